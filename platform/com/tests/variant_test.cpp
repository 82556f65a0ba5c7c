/*
 * Checks the VARIANT helpers: the layout in memory, VariantClear and VariantCopy. Each test builds
 * a variant with VariantInit, sets vt and the matching union member by hand, then checks the
 * result code and what the call left in the variant. The clear tests fix who owns the string: a
 * by-value BSTR belongs to the variant and is freed, while a VT_BYREF one stays with the caller.
 * The copy tests check that a BSTR is duplicated rather than shared, and that a refused source
 * leaves the destination as it was.
 */
#include "com/variant.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Variant, LayoutIsTypeThenValueAtEight)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 0x11223344;
    unsigned char bytes[16];
    // The expected table puts the VARTYPE in bytes 0 and 1 and the 32-bit value from byte 8 on,
    // least significant byte first, so 0x11223344 reads 44 33 22 11.
    std::memcpy(bytes, &v, sizeof bytes);
    const unsigned char expected[16] = {0x03, 0, 0, 0, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 16));

    v.vt = VT_R8;
    v.dblVal = 1.0; // 0x3FF0000000000000
    std::memcpy(bytes, &v, sizeof bytes);
    // The eight bytes from offset 8 hold the double low byte first, so the top two bytes of 1.0's
    // pattern land in bytes 14 and 15.
    EXPECT_EQ(bytes[0], 0x05);
    EXPECT_EQ(bytes[14], 0xF0);
    EXPECT_EQ(bytes[15], 0x3F);
}

TEST(Variant, ClearFreesTheBstrAndEmpties)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8("owned by the variant");
    ASSERT_NE(v.bstrVal, nullptr);
    // The sanitizer's leak check fails the program if this does not free the string.
    EXPECT_EQ(VariantClear(&v), S_OK);
    // A successful clear leaves the type VT_EMPTY and nulls the string pointer rather than leaving
    // it dangling.
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(v.bstrVal, nullptr);
}

TEST(Variant, ClearOfAReferenceFreesNothing)
{
    BSTR owned = BstrFromUtf8("caller's");
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = &owned;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // Still ours: a free inside VariantClear would make this a double free.
    EXPECT_EQ(Utf8FromBstr(owned), "caller's");
    SysFreeString(owned);
}

TEST(Variant, ClearChecksTheType)
{
    struct SCase
    {
        VARTYPE vt;
        HRESULT expected;
    };
    // Each row pairs a type word with VariantClear's answer; the loop expects accepted types to
    // come back VT_EMPTY and refused ones to keep their type word unchanged.
    const SCase cases[] = {
        {VT_EMPTY, S_OK},
        {VT_NULL, S_OK},
        {VT_UI8, S_OK},
        {VT_DECIMAL, S_OK},
        {VT_BYREF | VT_VARIANT, S_OK},
        {VT_ARRAY | VT_I4, S_OK}, // no array attached
        {15, DISP_E_BADVARTYPE},
        {VT_UINT + 1, DISP_E_BADVARTYPE},
        {VT_VARIANT, DISP_E_BADVARTYPE}, // only by reference or in an array
        {VT_BYREF | VT_EMPTY, DISP_E_BADVARTYPE},
        {VT_BYREF | VT_NULL, DISP_E_BADVARTYPE},
        {0x8000 | VT_I4, DISP_E_BADVARTYPE},
    };
    for (const SCase& c : cases) {
        VARIANT v;
        VariantInit(&v);
        v.vt = c.vt;
        // The type is printed in hex so that a failing row can be told apart from the others.
        EXPECT_EQ(VariantClear(&v), c.expected) << std::hex << c.vt;
        EXPECT_EQ(v.vt, c.expected == S_OK ? VARTYPE(VT_EMPTY) : c.vt) << std::hex << c.vt;
    }
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(Variant, CopyDuplicatesTheBstr)
{
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocStringByteLen("abc", 3); // odd byte length must survive the copy

    VARIANT dest;
    VariantInit(&dest);
    dest.vt = VT_BSTR;
    dest.bstrVal = BstrFromUtf8("replaced: freed by the copy");

    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    ASSERT_EQ(dest.vt, VT_BSTR);
    // A different pointer from the source shows that the string was duplicated rather than shared.
    ASSERT_NE(dest.bstrVal, src.bstrVal);
    EXPECT_EQ(SysStringByteLen(dest.bstrVal), 3u);
    EXPECT_EQ(0, std::memcmp(dest.bstrVal, "abc", 3));

    // A write into the source after the copy must not show through the destination, because the
    // two buffers are separate.
    src.bstrVal[0] = u'X';
    EXPECT_EQ(reinterpret_cast<const char*>(dest.bstrVal)[0], 'a');
    EXPECT_EQ(VariantClear(&src), S_OK);
    EXPECT_EQ(0, std::memcmp(dest.bstrVal, "abc", 3)); // still alive after the source is gone
    EXPECT_EQ(VariantClear(&dest), S_OK);
}

TEST(Variant, CopyOfScalarsNullBstrAndReferences)
{
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_R8;
    src.dblVal = 2.75;
    VARIANT dest;
    VariantInit(&dest);
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    EXPECT_EQ(dest.vt, VT_R8);
    EXPECT_EQ(dest.dblVal, 2.75);

    src.vt = VT_BSTR;
    src.bstrVal = nullptr;
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(dest.bstrVal, nullptr);

    LONG target = 9;
    src.vt = VT_BYREF | VT_I4;
    src.plVal = &target;
    ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
    EXPECT_EQ(dest.plVal, &target); // a reference copies the reference
    // Copying a variant onto itself is accepted and answers S_OK.
    EXPECT_EQ(VariantCopy(&dest, &dest), S_OK);
}

TEST(Variant, CopyFromABadTypeLeavesDestAlone)
{
    VARIANT dest;
    VariantInit(&dest);
    dest.vt = VT_BSTR;
    dest.bstrVal = BstrFromUtf8("kept");
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 15;
    // Type 15 is refused before dest is touched, so dest keeps its type and its string.
    EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
    ASSERT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(dest.bstrVal), "kept");
    // A null destination answers E_INVALIDARG, as VariantClear does for nullptr.
    EXPECT_EQ(VariantCopy(nullptr, &dest), E_INVALIDARG);
    VariantClear(&dest);
}

} // namespace
