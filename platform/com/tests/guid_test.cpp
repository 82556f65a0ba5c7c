#include "com/guid.h"
#include "com/unknwn.h"

#include "base/textconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

DEFINE_GUID(kSample, 0x494923CD, 0x1146, 0x41CE, 0x92, 0x75, 0x12, 0x63, 0x04, 0x79, 0x47, 0x41);

TEST(Guid, LayoutIsWin32s)
{
    // Data1..Data3 in the machine's (little-endian) order, then Data4 as bytes: this is how a
    // GUID sits in a file or record written on the other side.
    const unsigned char expected[16] = {0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    EXPECT_EQ(0, std::memcmp(&IID_IDispatch, expected, 16));
}

TEST(Guid, PublishedIdentifiersReadAsTheSystemWritesThem)
{
    struct Case
    {
        const GUID* guid;
        const char* text;
    };
    const Case cases[] = {
        {&IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {&IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
        {&IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
        {&GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuidToString(*c.guid), c.text);
        auto parsed = GuidFromString(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_TRUE(IsEqualGUID(*parsed, *c.guid)) << c.text;
    }
}

TEST(Guid, TextRoundTripsInBothWidths)
{
    OLECHAR wide[CHARS_IN_GUID];
    ASSERT_EQ(StringFromGUID2(kSample, wide, CHARS_IN_GUID), CHARS_IN_GUID);
    EXPECT_EQ(std::u16string(wide), u"{494923CD-1146-41CE-9275-126304794741}");
    GUID back;
    ASSERT_EQ(CLSIDFromString(wide, &back), S_OK);
    EXPECT_EQ(back, kSample);
    ASSERT_EQ(IIDFromString(u"{494923cd-1146-41ce-9275-126304794741}", &back), S_OK); // lower case read too
    EXPECT_EQ(back, kSample);

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &allocated), S_OK);
    EXPECT_EQ(std::u16string(allocated), u"{494923CD-1146-41CE-9275-126304794741}");
    CoTaskMemFree(allocated);
}

TEST(Guid, BufferTooSmallWritesNothing)
{
    OLECHAR wide[CHARS_IN_GUID];
    wide[0] = u'x';
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, wide, CHARS_IN_GUID - 1), 0); // no room for the NUL
    EXPECT_EQ(wide[0], u'x');
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, nullptr, 100), 0);
}

TEST(Guid, MalformedTextIsRefused)
{
    const char16_t* cases[] = {
        u"",
        u"00020400-0000-0000-C000-000000000046",    // no braces
        u"{00020400-0000-0000-C000-000000000046",   // no closing brace
        u"{00020400-0000-0000-C000-000000000046} ", // trailing space
        u" {00020400-0000-0000-C000-000000000046}", // leading space
        u"{00020400-0000-0000-C000-00000000004}",   // one digit short
        u"{00020400-0000-0000-C000-0000000000466}", // one digit too many
        u"{00020400-0000-0000-C0000-00000000046}",  // dash in the wrong place
        u"{00020400+0000-0000-C000-000000000046}",  // not a dash
        u"{0002040G-0000-0000-C000-000000000046}",  // not hex
        u"{0x020400-0000-0000-C000-000000000046}",  // a prefix is not a digit
    };
    for (const char16_t* text : cases) {
        GUID out = IID_IDispatch;
        EXPECT_EQ(IIDFromString(text, &out), CO_E_CLASSSTRING) << Utf16ToUtf8(text);
        EXPECT_EQ(out, GUID_NULL); // a failed read leaves no stale value behind
        EXPECT_FALSE(GuidFromString(Utf16ToUtf8(text)));
    }
    GUID out;
    EXPECT_EQ(IIDFromString(nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(IIDFromString(u"{00020400-0000-0000-C000-000000000046}", nullptr), E_INVALIDARG);
}

TEST(Guid, EmbeddedNulEndsTheText)
{
    // The text ends at its NUL: a valid GUID followed by more after a NUL is still valid,
    // and a NUL inside the GUID makes it too short.
    const char16_t withTail[] = u"{00020400-0000-0000-C000-000000000046}\0junk";
    GUID out;
    EXPECT_EQ(IIDFromString(withTail, &out), S_OK);
    const char16_t cut[] = u"{00020400-0000-0000-C000-0000000\0000046}";
    EXPECT_EQ(IIDFromString(cut, &out), CO_E_CLASSSTRING);
}

} // namespace
