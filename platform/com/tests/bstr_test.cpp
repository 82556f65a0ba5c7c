/*
 * Tests check the BSTR layout: a four-byte byte count just before the pointer, then the UTF-16
 * text, then a NUL character. They also cover allocation by character and byte length, null and
 * empty inputs, sizes too large for the prefix, reallocation from inside the old string, and UTF-8
 * conversion in both directions. The last test checks how Win32 error codes map to HRESULTs.
 * SBstrPtr frees each string at scope end, even when an ASSERT returns early.
 */
#include "com/bstr.h"
#include "com/hresult.h"

#include "base/winerror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Uses memcpy so the read makes no alignment assumption. The value is a count of bytes, not
// characters: "AB" gives 4.
uint32_t PrefixOf(BSTR b)
{
    uint32_t len;
    std::memcpy(&len, reinterpret_cast<const unsigned char*>(b) - 4, 4);
    return len;
}

// The bytes of the text area, from the pointer through the terminating NUL character.
std::vector<unsigned char> BytesOf(BSTR b, size_t n)
{
    // Callers pass twice the character count plus two, to include the NUL: "AB" gives 6.
    const auto* p = reinterpret_cast<const unsigned char*>(b);
    return std::vector<unsigned char>(p, p + n);
}

struct SBstrPtr
{
    BSTR b;
    explicit SBstrPtr(BSTR v) : b(v) {}
    ~SBstrPtr() { SysFreeString(b); }
};

TEST(Bstr, LayoutIsPrefixTextAndNul)
{
    SBstrPtr s(SysAllocString(u"AB"));
    ASSERT_NE(s.b, nullptr);
    EXPECT_EQ(PrefixOf(s.b), 4u);
    EXPECT_EQ(BytesOf(s.b, 6), (std::vector<unsigned char>{'A', 0, 'B', 0, 0, 0}));
    EXPECT_EQ(SysStringLen(s.b), 2u);
    EXPECT_EQ(SysStringByteLen(s.b), 4u);
}

TEST(Bstr, EmbeddedNulsCountInTheLength)
{
    const char16_t text[] = {u'a', 0, u'b', 0, u'c'};
    SBstrPtr s(SysAllocStringLen(text, 5));
    ASSERT_NE(s.b, nullptr);
    EXPECT_EQ(SysStringLen(s.b), 5u);
    // Five characters make ten bytes; the embedded NULs do not shorten the count.
    EXPECT_EQ(PrefixOf(s.b), 10u);
    EXPECT_EQ(s.b[4], u'c');
    EXPECT_EQ(s.b[5], 0);
    // Converts by length, not up to the first NUL, so all five bytes come back.
    EXPECT_EQ(Utf8FromBstr(s.b), std::string("a\0b\0c", 5));
}

TEST(Bstr, ByteLengthStrings)
{
    struct SCase
    {
        const char* bytes;
        UINT len;
        UINT chars;
    };
    // The character count is the byte length halved and rounded down: 3 gives 1, 1 gives 0. With a
    // null source, 5 zeroed bytes give 2 characters.
    const SCase cases[] = {
        {"abc", 3, 1}, // odd: the last byte is not a whole character
        {"abcd", 4, 2}, {"a", 1, 0}, {"", 0, 0}, {nullptr, 5, 2}, // no source: zeroed
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.len);
        SBstrPtr s(SysAllocStringByteLen(c.bytes, c.len));
        ASSERT_NE(s.b, nullptr);
        EXPECT_EQ(PrefixOf(s.b), c.len);
        EXPECT_EQ(SysStringByteLen(s.b), c.len);
        EXPECT_EQ(SysStringLen(s.b), c.chars);
        const auto* p = reinterpret_cast<const unsigned char*>(s.b);
        for (UINT k = 0; k < c.len; ++k)
            EXPECT_EQ(p[k], c.bytes ? static_cast<unsigned char>(c.bytes[k]) : 0) << k;
        // A whole NUL character follows the bytes, even after an odd length.
        EXPECT_EQ(p[c.len], 0);
        // Both bytes after the text are zero, so an odd length still ends in a whole NUL
        // character.
        EXPECT_EQ(p[c.len + 1], 0);
    }
}

TEST(Bstr, NullAndEmpty)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(Utf8FromBstr(nullptr), "");

    // Unlike SysAllocString(nullptr), a null source with length 0 gives a real empty string.
    SBstrPtr empty(SysAllocStringLen(nullptr, 0));
    ASSERT_NE(empty.b, nullptr);
    EXPECT_EQ(SysStringLen(empty.b), 0u);
    EXPECT_EQ(empty.b[0], 0);

    SBstrPtr zeroed(SysAllocStringLen(nullptr, 3));
    ASSERT_NE(zeroed.b, nullptr);
    EXPECT_EQ(SysStringLen(zeroed.b), 3u);
    for (int k = 0; k <= 3; ++k)
        EXPECT_EQ(zeroed.b[k], 0);
}

TEST(Bstr, LengthThatDoesNotFitThePrefixIsRefused)
{
    // 2^31 characters are 2^32 bytes: the prefix cannot hold it, and nothing is allocated.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    // The byte form of the largest count is refused too.
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, ReAllocFromInsideTheOldString)
{
    BSTR b = SysAllocString(u"hello");
    ASSERT_NE(b, nullptr);
    // The source points into the block being replaced, so the text must be copied out before the
    // old block goes: "hello" from offset 2 gives "llo".
    ASSERT_TRUE(SysReAllocString(&b, b + 2));
    EXPECT_EQ(Utf8FromBstr(b), "llo");
    EXPECT_EQ(SysStringLen(b), 3u);
    ASSERT_TRUE(SysReAllocStringLen(&b, b, 2));
    EXPECT_EQ(Utf8FromBstr(b), "ll");
    // A null source empties the variable and still reports success. A null variable address
    // reports failure.
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(Bstr, Utf8RoundTrips)
{
    struct SCase
    {
        const char* utf8;
        UINT chars;
    };
    const SCase cases[] = {
        {"", 0},
        {"Pump 3", 6},
        {"\xC3\xA9t\xC3\xA9", 3},        // été
        {"\xE2\x82\xAC 5", 3},           // € 5
        {"\xF0\x9D\x84\x9E", 2},         // U+1D11E: a surrogate pair
        {"\xE6\xB8\xA9\xE5\xBA\xA6", 2}, // CJK
    };
    // Counts are UTF-16 units, so each case's 2-byte and 3-byte characters count as one unit. The
    // four-byte character counts as two, because it becomes a surrogate pair.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.utf8);
        SBstrPtr s(BstrFromUtf8(c.utf8));
        ASSERT_NE(s.b, nullptr); // an empty text is an empty BSTR, not null
        EXPECT_EQ(SysStringLen(s.b), c.chars);
        EXPECT_EQ(s.b[c.chars], 0);
        EXPECT_EQ(Utf8FromBstr(s.b), c.utf8);
    }
}

TEST(Bstr, InvalidUtf8BecomesReplacementCharacter)
{
    // The literal is split so that "b" is not read as part of the hex escape. The bad byte becomes
    // a single U+FFFD, and its neighbours are kept.
    SBstrPtr s(BstrFromUtf8("a\xFF"
                            "b"));
    ASSERT_NE(s.b, nullptr);
    ASSERT_EQ(SysStringLen(s.b), 3u);
    EXPECT_EQ(s.b[1], 0xFFFD);
    EXPECT_EQ(s.b[2], u'b');
}

TEST(Hresult, Win32ErrorsMapToTheirHresults)
{
    struct SCase
    {
        unsigned long win32;
        HRESULT expected;
    };
    const SCase cases[] = {
        {ERROR_SUCCESS, S_OK},
        {ERROR_ACCESS_DENIED, E_ACCESSDENIED},
        {ERROR_INVALID_HANDLE, E_HANDLE},
        {ERROR_OUTOFMEMORY, E_OUTOFMEMORY},
        {ERROR_INVALID_PARAMETER, E_INVALIDARG},
        {0x80004005ul, E_FAIL}, // already an HRESULT
    };
    // A value that already has the failure bit passes through unchanged, as the last case shows.
    for (const SCase& c : cases)
        EXPECT_EQ(HRESULT_FROM_WIN32(c.win32), c.expected) << c.win32;
    // S_FALSE is a success code, even though it is not S_OK.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(DISP_E_OVERFLOW));
    EXPECT_FALSE(FAILED(S_OK));
}

} // namespace
