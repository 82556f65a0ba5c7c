/*
 * Tests text conversion among code pages 1252, 850 and 437, UTF-8 and UTF-16, including how
 * unmappable or ill-formed input becomes '?' or U+FFFD. Tests the Win32-style calls
 * MultiByteToWideChar, WideCharToMultiByte, lstrcpynA/W and CharToOemA/OemToCharA for sizes, NUL
 * handling, buffer limits and the codes they leave in GetLastError. Tests the cutting helpers that
 * stop on character boundaries. Byte strings are compared through Hex, so a failure prints the
 * bytes instead of raw text.
 */
#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Writes each byte as two uppercase hex digits and a space, e.g. "A\x80" gives "41 80 " and an
// empty input gives "". The trailing space explains why hand-written expectations such as "80 00
// 23 " end in one.
std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned char so that bytes from 0x80 up index digits 8 to F rather than
    // shifting a negative value.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// Bytes of a code page and the same text in UTF-8, written out by hand from the code charts.
struct SPageCase
{
    UINT page;
    // A NUL-terminated C string, so no case here can hold byte 0; the round-trip test below covers
    // that byte.
    const char* bytes;
    const char* utf8;
};

std::ostream& operator<<(std::ostream& os, const SPageCase& c)
{
    return os << "page " << c.page << " bytes " << Hex(c.bytes);
}

class CodePageTest : public testing::TestWithParam<SPageCase>
{
};

// Each case is checked in both directions: code page to UTF-8, and UTF-8 back to the code page.
TEST_P(CodePageTest, DecodesAndEncodesBothWays)
{
    const SPageCase& c = GetParam();
    EXPECT_EQ(Hex(CodePageToUtf8(c.bytes, c.page)), Hex(c.utf8));
    EXPECT_EQ(Hex(Utf8ToCodePage(c.utf8, c.page)), Hex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Charts, CodePageTest,
    testing::Values(SPageCase{1252, "A\x01\x7F", "A\x01\x7F"},
                    SPageCase{1252, "\x80", "\xE2\x82\xAC"}, // euro sign
                    SPageCase{1252, "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"}, // C1
                    SPageCase{1252, "\x92\x96\x9F", "\xE2\x80\x99\xE2\x80\x93\xC5\xB8"},    // ’ – Ÿ
                    SPageCase{1252, "\xA0\xE9\xFF", "\xC2\xA0\xC3\xA9\xC3\xBF"},            // nbsp é ÿ
                    SPageCase{850, "\x82", "\xC3\xA9"},                                     // é
                    SPageCase{850, "\xD5", "\xC4\xB1"},                                     // dotless i
                    SPageCase{850, "\x9B\x9E\xF2", "\xC3\xB8\xC3\x97\xE2\x80\x97"},         // ø × ‗
                    SPageCase{850, "\xB5\xC6\xF0\xFF", "\xC3\x81\xC3\xA3\xC2\xAD\xC2\xA0"}, // Á ã shy nbsp
                    SPageCase{437, "\x82", "\xC3\xA9"},                                     // é
                    SPageCase{437, "\x9E\xE0\xB5", "\xE2\x82\xA7\xCE\xB1\xE2\x95\xA1"},     // ₧ α ╡
                    SPageCase{437, "\xE1\xFB\xFE", "\xC3\x9F\xE2\x88\x9A\xE2\x96\xA0"}));   // ß √ ■

// All 256 bytes of each page, byte 0 included, pass through as a one-byte std::string; decoding
// then encoding must return the same byte, which also covers bytes that the chart cases leave out.
TEST(CodePage, EveryByteSurvivesARoundTrip)
{
    for (UINT page : {1252u, 850u, 437u}) {
        for (int b = 0; b < 256; ++b) {
            std::string byte(1, static_cast<char>(b));
            std::string utf8 = CodePageToUtf8(byte, page);
            EXPECT_EQ(Hex(Utf8ToCodePage(utf8, page)), Hex(byte)) << "page " << page << " byte " << b;
        }
    }
}

TEST(CodePage, Cp850HoldsEveryLatin1Character)
{
    // Covers U+00A0 to U+00FF, building each character's UTF-8 through Utf16ToUtf8. Each must
    // become exactly one byte, and since '?' is outside this range, a '?' can only mean the
    // character was missing from 850.
    for (char32_t c = 0xA0; c <= 0xFF; ++c) {
        std::string utf8 = Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c)));
        std::string byte = Utf8ToCodePage(utf8, 850);
        ASSERT_EQ(byte.size(), 1u);
        EXPECT_NE(byte[0], '?') << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

struct SLossCase
{
    UINT page;
    const char* utf8;
    const char* bytes;
};

std::ostream& operator<<(std::ostream& os, const SLossCase& c)
{
    return os << "page " << c.page << " utf8 " << Hex(c.utf8);
}

class UnmappableTest : public testing::TestWithParam<SLossCase>
{
};

TEST_P(UnmappableTest, BecomesQuestionMark)
{
    EXPECT_EQ(Hex(Utf8ToCodePage(GetParam().utf8, GetParam().page)), Hex(GetParam().bytes));
}

// Counting follows the existing notes: a whole four-byte character gives one '?', a cut sequence
// gives one, each stray byte gives one, and the encoded surrogate gives three.
INSTANTIATE_TEST_SUITE_P(Cases, UnmappableTest,
                         testing::Values(SLossCase{850, "\xE2\x82\xAC", "?"},  // euro: not in 850
                                         SLossCase{1252, "a\xC4\xB1z", "a?z"}, // dotless i: not in 1252
                                         SLossCase{437, "\xC3\x81", "?"},      // Á: not in 437
                                         SLossCase{1252, "\xC2\x80", "?"},     // U+0080 has no byte in 1252
                                         SLossCase{1252, "\xE4\xB8\xAD", "?"}, // CJK
                                         SLossCase{1252, "\xF0\x9F\x98\x80!", "?!"}, // one '?' per character
                                         SLossCase{1252, "a\xC3", "a?"},             // cut sequence
                                         SLossCase{850, "\x80\xFF", "??"},           // stray bytes
                                         SLossCase{1252, "\xED\xA0\x80", "???"}));   // an encoded surrogate

// What would become '?' is found before the conversion, named by the first such character, so
// that a caller can refuse the text instead of sending it changed.
TEST(CodePage, TheFirstCharacterAPageLacksIsNamed)
{
    // `lacking` must stay 0 when nothing is missing, and the first missing character in text order
    // is named: the euro sign before the CJK character. A cut sequence is named as U+FFFD, and
    // CP_UTF8 lacks nothing.
    const struct
    {
        UINT page;
        const char* utf8;
        bool lacks;
        char32_t first;
    } cases[] = {
        {850, "Caf\xC3\xA9 5", false, 0},
        {850, "Caf\xC3\xA9 5 \xE2\x82\xAC \xE4\xB8\xAD", true, 0x20AC},
        {1252, "\xE2\x82\xAC a\xC4\xB1z", true, 0x131},
        {1252, "\xF0\x9F\x98\x80", true, 0x1F600},
        {850, "a\xC3", true, 0xFFFD},
        {CP_UTF8, "\xE2\x82\xAC", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.utf8));
        char32_t lacking = 0;
        EXPECT_EQ(FindCharLackingInCodePage(c.utf8, c.page, lacking), c.lacks);
        // Cast to uint32_t so that both sides compare and print as plain numbers.
        EXPECT_EQ(uint32_t(lacking), uint32_t(c.first));
        // Cross-checks the finder against the conversion; none of these texts holds a literal '?',
        // so a '?' appears exactly when a character is missing.
        EXPECT_EQ(Utf8ToCodePage(c.utf8, c.page).find('?') != std::string::npos, c.lacks);
    }
}

// Invalid UTF-8: each maximal ill-formed piece becomes one U+FFFD, the rest is kept.
struct SUtf8Case
{
    const char* utf8;
    std::u16string utf16;
};

std::ostream& operator<<(std::ostream& os, const SUtf8Case& c)
{
    return os << Hex(c.utf8);
}

class InvalidUtf8Test : public testing::TestWithParam<SUtf8Case>
{
};

TEST_P(InvalidUtf8Test, BecomesReplacementCharacter)
{
    EXPECT_EQ(Utf8ToUtf16(GetParam().utf8), GetParam().utf16);
}

// An overlong form gives one U+FFFD per byte, as do the surrogate and the value above U+10FFFF,
// while a valid four-byte sequence becomes a surrogate pair.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidUtf8Test,
                         testing::Values(SUtf8Case{"a\x80z", u"a\uFFFDz"}, SUtf8Case{"\xC3", u"\uFFFD"},
                                         SUtf8Case{"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong '/'
                                         SUtf8Case{"\xE2\x82z", u"\uFFFDz"},               // cut euro
                                         SUtf8Case{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // surrogate
                                         SUtf8Case{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                                         SUtf8Case{"\xFF\xFE", u"\uFFFD\uFFFD"},
                                         SUtf8Case{"\xF0\x9F\x98\x80", u"\U0001F600"}));

TEST(Utf16, SurrogatePairsBothWays)
{
    const std::u16string pair = u"\xD83D\xDE00";
    EXPECT_EQ(Utf16ToUtf8(pair), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), pair);
    // The highest code point must still become a pair, D BFF and DFFF as the literal shows.
    EXPECT_EQ(Utf8ToUtf16("\xF4\x8F\xBF\xBF"), std::u16string(u"\xDBFF\xDFFF")); // U+10FFFF
}

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacter)
{
    // A lone high surrogate, a lone low one, and a pair in reversed order each become U+FFFD,
    // whose UTF-8 is EF BF BD; the characters around them are kept.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xD800z")), "\xEF\xBF\xBDz");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"A\xDC00")), "A\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xDE00\xD83D")), "\xEF\xBF\xBD\xEF\xBF\xBD"); // reversed pair
}

// The Win32 calls: sizes, NUL handling, buffers and errors.
class Win32ConversionTest : public testing::Test
{
protected:
    // Clearing the code first means each error check sees only what that test's own calls set.
    void SetUp() override { SetLastError(ERROR_SUCCESS); }
};

TEST_F(Win32ConversionTest, MinusOneLengthConvertsAndCountsTheNul)
{
    // With length -1 the NUL is converted and counted: é is one UTF-16 unit, plus the NUL, giving
    // 2. wide[2] stays '#', so nothing is written past that.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9", -1, nullptr, 0), 2);
    char16_t wide[4] = {u'#', u'#', u'#', u'#'};
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9", -1, wide, 4), 2);
    EXPECT_EQ(wide[0], u'\u00E9');
    EXPECT_EQ(wide[1], u'\0');
    EXPECT_EQ(wide[2], u'#');

    // The euro sign needs three UTF-8 bytes plus the NUL, giving 4, but one 1252 byte plus the
    // NUL, giving 2.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_1252, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 2);
    char bytes[4] = {'#', '#', '#', '#'};
    ASSERT_EQ(WideCharToMultiByte(CP_1252, 0, u"\u20AC", -1, bytes, 4, nullptr, nullptr), 2);
    EXPECT_EQ(Hex(std::string_view(bytes, 3)), "80 00 23 ");
}

TEST_F(Win32ConversionTest, ExplicitLengthWritesNoNul)
{
    char16_t wide[4] = {u'#', u'#', u'#', u'#'};
    // An explicit length of 2 converts only "ab" and adds no NUL, so the rest of the buffer keeps
    // its '#'.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, wide, 4), 2);
    EXPECT_EQ(std::u16string(wide, 4), u"ab##");

    char bytes[4] = {'#', '#', '#', '#'};
    // Length 1 converts only the é, which is byte 0x82 in 850, and the byte after it stays
    // untouched.
    ASSERT_EQ(WideCharToMultiByte(CP_850, 0, u"\u00E9x", 1, bytes, 4, nullptr, nullptr), 1);
    EXPECT_EQ(Hex(std::string_view(bytes, 2)), "82 23 ");
}

TEST_F(Win32ConversionTest, SurrogatePairsThroughTheWin32Calls)
{
    char16_t wide[3] = {};
    // Four UTF-8 bytes become two UTF-16 units, and those two units turn back into the same four
    // bytes.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide, 3), 2);
    EXPECT_EQ(wide[0], 0xD83D);
    EXPECT_EQ(wide[1], 0xDE00);
    char bytes[5] = {};
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 2, bytes, 5, nullptr, nullptr), 4);
    EXPECT_EQ(Hex(std::string_view(bytes, 4)), "F0 9F 98 80 ");
}

TEST_F(Win32ConversionTest, TooSmallBufferFailsWithoutOverrun)
{
    char16_t wide[3] = {u'#', u'#', u'#'};
    // "abc" with its NUL needs 4 units but only 2 are offered, so the call returns 0 with
    // ERROR_INSUFFICIENT_BUFFER and leaves wide[2] alone.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(wide[2], u'#');

    // Reset so that the second check cannot pass on the code left by the first call.
    SetLastError(ERROR_SUCCESS);
    char bytes[3] = {'#', '#', '#'};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, bytes, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(bytes[2], '#');
}

TEST_F(Win32ConversionTest, BadArgumentsAndUnknownCodePagesFail)
{
    char16_t wide[8];
    char bytes[8];
    struct SCall
    {
        const char* what;
        int result;
    };
    // The calls run in order while the array is initialised; each must return 0.
    const SCall calls[] = {
        {"code page 1250", MultiByteToWideChar(1250, 0, "a", 1, wide, 8)},
        {"code page 65000", WideCharToMultiByte(65000, 0, u"a", 1, bytes, 8, nullptr, nullptr)},
        {"null source", MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 8)},
        {"zero source length", MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8)},
        {"source length -2", WideCharToMultiByte(CP_UTF8, 0, u"a", -2, bytes, 8, nullptr, nullptr)},
        {"negative buffer size", MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, -1)},
        {"null buffer with a size", WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 8, nullptr, nullptr)},
    };
    for (const SCall& call : calls) {
        EXPECT_EQ(call.result, 0) << call.what;
    }
    // This sees only the code left by the last call; the unknown code page is checked on its own
    // next, and again through Utf8ToCodePage, which then gives an empty string.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(1250, 0, "a", 1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Utf8ToCodePage("a", 1250), "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Win32ConversionTest, DefaultCharacterIsUsedAndReported)
{
    char bytes[8] = {};
    BOOL used = TRUE;
    // é maps to E9, but dotless i has no byte in 1252, so with no default character given it
    // becomes '?' (3F) and `used` is set.
    ASSERT_EQ(WideCharToMultiByte(CP_1252, 0, u"\u00E9\u0131", 2, bytes, 8, nullptr, &used), 2);
    EXPECT_EQ(Hex(std::string_view(bytes, 2)), "E9 3F ");
    EXPECT_EQ(used, TRUE);

    // A given default, "*" here, replaces the lone surrogate in 437.
    ASSERT_EQ(WideCharToMultiByte(CP_437, 0, u"a\xD800z", 3, bytes, 8, "*", &used), 3);
    EXPECT_EQ(std::string(bytes, 3), "a*z");
    EXPECT_EQ(used, TRUE);

    ASSERT_EQ(WideCharToMultiByte(CP_850, 0, u"\u00E9", 1, bytes, 8, nullptr, &used), 1);
    // `used` was TRUE before this call, so FALSE shows that the call resets it when every
    // character maps.
    EXPECT_EQ(used, FALSE);

    // CP_ACP is UTF-8 here: code written for an 8-bit ANSI page still passes these arguments.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\xDC00", 1, bytes, 8, "?", &used), 3);
    // For a UTF-8 target the lone surrogate becomes U+FFFD as three bytes; the "?" default is not
    // written.
    EXPECT_EQ(Hex(std::string_view(bytes, 3)), "EF BF BD ");
    EXPECT_EQ(used, TRUE);
}

TEST_F(Win32ConversionTest, InvalidUtf8InTheWin32Call)
{
    char16_t wide[4] = {};
    // The cut sequence after 'a' still yields a unit, U+FFFD, so 2 bytes give 2 units.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xC3", 2, wide, 4), 2);
    EXPECT_EQ(wide[1], 0xFFFD);
}

struct SCopyCase
{
    const char* src;
    int maxLen;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const SCopyCase& c)
{
    return os << Hex(c.src) << "max " << c.maxLen;
}

class LstrcpynATest : public testing::TestWithParam<SCopyCase>
{
};

TEST_P(LstrcpynATest, CutsOnCharacterBoundaries)
{
    const SCopyCase& c = GetParam();
    // The source in a buffer of its exact size, so that reading past its NUL is caught.
    std::vector<char> src(c.src, c.src + std::strlen(c.src) + 1);
    char dst[16];
    // The '#' fill lets the check below see whether anything was written past the terminating NUL.
    std::memset(dst, '#', sizeof dst);
    // lstrcpynA returns the destination it was given.
    EXPECT_EQ(lstrcpynA(dst, src.data(), c.maxLen), dst);
    EXPECT_EQ(Hex(dst), Hex(c.expected));
    EXPECT_EQ(dst[std::strlen(c.expected) + 1], '#');
}

// maxLen counts the NUL, so "abc" with 3 gives "ab". A multi-byte character that does not fit
// whole is dropped entirely, while stray continuation bytes are cut like single bytes: 5 keeps
// "ab" and two of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, LstrcpynATest,
    testing::Values(SCopyCase{"abc", 4, "abc"}, SCopyCase{"abc", 3, "ab"}, SCopyCase{"abc", 1, ""},
                    SCopyCase{"abc", 12, "abc"}, SCopyCase{"a\xC3\xA9", 3, "a"}, // é needs 2 bytes, 1 left
                    SCopyCase{"a\xC3\xA9", 4, "a\xC3\xA9"},
                    SCopyCase{"a\xE2\x82\xAC", 3, "a"}, // € needs 3 bytes, 1 left
                    SCopyCase{"a\xE2\x82\xAC", 4, "a"}, // 2 left
                    SCopyCase{"a\xE2\x82\xAC", 5, "a\xE2\x82\xAC"}, SCopyCase{"\xF0\x9F\x98\x80x", 4, ""},
                    SCopyCase{"ab\x80\x80\x80\x80z", 5, "ab\x80\x80"})); // stray bytes: plain cut

TEST(Lstrcpyn, EdgeArguments)
{
    char dst[4] = {'#', '#', '#', '#'};
    // A size of 0 or below writes nothing and still returns dst; a null destination or source
    // returns nullptr without writing.
    EXPECT_EQ(lstrcpynA(dst, "abc", 0), dst);
    EXPECT_EQ(lstrcpynA(dst, "abc", -5), dst);
    EXPECT_EQ(dst[0], '#');
    EXPECT_EQ(lstrcpynA(nullptr, "abc", 4), nullptr);
    EXPECT_EQ(lstrcpynA(dst, nullptr, 4), nullptr);
    EXPECT_EQ(dst[0], '#');

    char16_t wide[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(lstrcpynW(wide, u"abc", 0), wide);
    EXPECT_EQ(wide[0], u'#');
    EXPECT_EQ(lstrcpynW(nullptr, u"abc", 4), nullptr);
    EXPECT_EQ(lstrcpynW(wide, nullptr, 4), nullptr);
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(Lstrcpyn, WideCopyKeepsSurrogatePairsWhole)
{
    const char16_t* src = u"ab\xD83D\xDE00";
    // lstrlenW counts UTF-16 units, so the pair counts 2 and the length is 4.
    EXPECT_EQ(lstrlenW(src), 4);
    char16_t dst[6];
    std::fill(std::begin(dst), std::end(dst), u'#');
    // Size 4 leaves room for 3 units, which would end inside the pair, so only "ab" and the NUL
    // are written and dst[3] keeps its '#'.
    lstrcpynW(dst, src, 4);
    EXPECT_EQ(std::u16string(dst, 4), std::u16string(u"ab\0#", 4));
    lstrcpynW(dst, src, 5);
    EXPECT_EQ(std::u16string(dst), src);
    lstrcpynW(dst, src, 3);
    EXPECT_EQ(std::u16string(dst), u"ab");
}

struct SCutCase
{
    const char* text;
    size_t maxBytes;
    size_t expected;
};

std::ostream& operator<<(std::ostream& os, const SCutCase& c)
{
    return os << Hex(c.text) << "max " << c.maxBytes;
}

class Utf8CutTest : public testing::TestWithParam<SCutCase>
{
};

// Gives the largest byte count up to maxBytes that ends on a character boundary, with no room kept
// for a NUL: "éé" with 3 gives 2, and with 2 also gives 2. Stray continuation bytes count one by
// one.
TEST_P(Utf8CutTest, FindsTheLastWholeCharacter)
{
    EXPECT_EQ(Utf8CutLength(GetParam().text, GetParam().maxBytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8CutTest,
                         testing::Values(SCutCase{"", 0, 0}, SCutCase{"abc", 10, 3}, SCutCase{"abc", 0, 0},
                                         SCutCase{"\xC3\xA9\xC3\xA9", 3, 2},
                                         SCutCase{"\xC3\xA9\xC3\xA9", 2, 2}, SCutCase{"x\xE2\x82\xAC", 2, 1},
                                         SCutCase{"x\xE2\x82\xAC", 3, 1}, SCutCase{"\xF0\x9F\x98\x80", 3, 0},
                                         SCutCase{"\x80\x80\x80", 1, 1}));

TEST(CopyUtf8, ReportsWhetherTheTextWasCut)
{
    char buf[4] = {'#', '#', '#', '#'};
    // CopyUtf8 is true only when the whole text fits with its NUL. "abé" needs 5 bytes in a 4-byte
    // buffer, so it is cut to "ab" and the result is false.
    EXPECT_TRUE(CopyUtf8(buf, sizeof buf, "abc"));
    EXPECT_STREQ(buf, "abc");
    EXPECT_FALSE(CopyUtf8(buf, sizeof buf, "ab\xC3\xA9"));
    EXPECT_STREQ(buf, "ab");
    EXPECT_FALSE(CopyUtf8(buf, 0, "a"));
    // With size 0, an empty text counts as copied whole but "a" does not; a null buffer gives
    // false.
    EXPECT_TRUE(CopyUtf8(buf, 0, ""));
    EXPECT_FALSE(CopyUtf8(nullptr, 4, "a"));
}

// A text's length in the unit is its bytes in the unit's code page (850 here), one a character,
// not UTF-8's: six "é" fill 6 of 10, and a cut falls between characters.
TEST(UnitBytes, CountedAndCutInTheUnitsCodePage)
{
    const struct
    {
        const char* utf8;
        size_t maxBytes;
        std::string bytes;
    } cases[] = {
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 10, std::string(6, '\x82')},
        {"A\u00E9B\u00E9C", 4,
         "A\x82"
         "B\x82"},
        {"\xC3\xA9\xE2\x82\xAC", 10, "\x82?"},
        {"abc", 0, ""},
        {"", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.utf8));
        EXPECT_EQ(Utf8ToUnitBytes(c.utf8, c.maxBytes), c.bytes);
    }
}

TEST(CodePage, Utf8TargetsGiveValidUtf8)
{
    // A UTF-8 target keeps valid text unchanged and turns an invalid byte into U+FFFD, and CP_ACP
    // is handled the same way as CP_UTF8.
    EXPECT_EQ(Utf8ToCodePage("caf\xC3\xA9", CP_UTF8), "caf\xC3\xA9");
    EXPECT_EQ(Utf8ToCodePage("a\xFF", CP_ACP), "a\xEF\xBF\xBD");
    EXPECT_EQ(CodePageToUtf8("a\xC3", CP_UTF8), "a\xEF\xBF\xBD");
}

// The OEM code page is read from the environment once, so each setting runs in a fresh process.
struct SOemCase
{
    const char* setting;
    UINT page;
    const char* decodedE0; // byte 0xE0 through CP_OEMCP, in UTF-8
};

std::ostream& operator<<(std::ostream& os, const SOemCase& c)
{
    return os << "QX_OEMCP=" << (c.setting ? c.setting : "(unset)");
}

class OemCodePageTest : public testing::TestWithParam<SOemCase>
{
};

// Runs in the death-test child. Each failed step exits with its own code (2, 3 or 4), so the exit
// status tells which one failed; only 0 passes.
void CheckOemCodePage(const SOemCase& c)
{
    // The variable is set before the first OemCodePage call in this process, since the page is
    // read only once.
    if (c.setting)
        setenv("QX_OEMCP", c.setting, 1);
    else
        unsetenv("QX_OEMCP");
    if (OemCodePage() != c.page)
        std::exit(2);
    if (CodePageToUtf8("\xE0", CP_OEMCP) != c.decodedE0)
        std::exit(3);
    char16_t wide[2] = {};
    // The same byte through the Win32 call must give one unit and the same character as
    // CodePageToUtf8.
    if (MultiByteToWideChar(CP_OEMCP, 0, "\xE0", 1, wide, 2) != 1 || Utf16ToUtf8(wide) != c.decodedE0)
        std::exit(4);
    std::exit(0);
}

TEST_P(OemCodePageTest, FollowsTheSetting)
{
    // The "threadsafe" style re-runs the test binary for the child, so each setting meets a
    // process that has not read the variable yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckOemCodePage(GetParam()), testing::ExitedWithCode(0), "");
}

// An unset variable and an unsupported page such as 866 both fall back to 850.
INSTANTIATE_TEST_SUITE_P(Settings, OemCodePageTest,
                         testing::Values(SOemCase{nullptr, 850, "\xC3\x93"}, // Ó
                                         SOemCase{"437", 437, "\xCE\xB1"},   // α
                                         SOemCase{"1252", 1252, "\xC3\xA0"}, // à
                                         SOemCase{"866", 850, "\xC3\x93"})); // unsupported: default

} // namespace

// The unit's texts cross in its OEM code page (850 here): 0x82 is é both ways, in place too.
TEST(CodePage, CharToOemAndBack)
{
    char buffer[16] = "d\xC3\xA9j\xC3\xA0";
    // Converts in place: each two-byte character here becomes one byte, so the output never
    // overtakes the input it still has to read.
    ASSERT_TRUE(CharToOemA(buffer, buffer));
    EXPECT_EQ(Hex(buffer), Hex("d\x82j\x85"));
    char back[16];
    ASSERT_TRUE(OemToCharA(buffer, back));
    EXPECT_STREQ(back, "d\xC3\xA9j\xC3\xA0");
    // A null source or destination makes either call return FALSE.
    EXPECT_FALSE(CharToOemA(nullptr, buffer));
    EXPECT_FALSE(OemToCharA(buffer, nullptr));
}
