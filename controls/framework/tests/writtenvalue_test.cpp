// What a written value becomes for each tag type, whoever writes it: texts read whole in the
// operator's decimal sign, numbers within the type, no value of a tag refused with the error a
// script is told; the value stays the caller's.
#include "framework/basectrl.h"
#include "framework/writtenvalue.h"
#include "value/labelformat.h"

#include "com/bstr.h"
#include "com/testing/userlocale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

namespace {

// A value of the table: its kind and the text or number it holds.
struct SGiven
{
    VARTYPE vt;
    const char* text = "";
    double number = 0;
};

void Make(const SGiven& given, VARIANT& out)
{
    VariantInit(&out);
    out.vt = given.vt;
    switch (given.vt) {
    case VT_BSTR:
        out.bstrVal = BstrFromUtf8(given.text);
        break;
    case VT_I4:
        out.lVal = LONG(given.number);
        break;
    case VT_R8:
        out.dblVal = given.number;
        break;
    case VT_DATE:
        out.date = given.number;
        break;
    case VT_BOOL:
        out.boolVal = given.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    default:
        break;
    }
}

DWORD FloatBits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(WrittenValue, EachTypeTakesOnlyWhatItHolds)
{
    const qxtesting::CUserLocaleScope locale("C");
    const struct
    {
        const char* what;
        SGiven given;
        int type;
        HRESULT told;
        DWORD item;
    } cases[] = {
        {"a number as text", {VT_BSTR, "12"}, kAddressWord, S_OK, 12},
        {"blanks around", {VT_BSTR, " 12 "}, kAddressWord, S_OK, 12},
        {"trailing letters", {VT_BSTR, "12abc"}, kAddressWord, CTL_E_TYPEMISMATCH, 0},
        {"a comma where the sign is a point", {VT_BSTR, "7,5"}, kAddressWord, CTL_E_TYPEMISMATCH, 0},
        {"a fraction for a whole-number type", {VT_BSTR, "7.5"}, kAddressWord, CTL_E_INVALIDPROPERTYVALUE, 0},
        {"beyond a double", {VT_BSTR, "1e400"}, kAddressWord, CTL_E_OVERFLOW, 0},
        {"beyond the type", {VT_BSTR, "1e300"}, kAddressLong, CTL_E_OVERFLOW, 0},
        {"minus zero", {VT_BSTR, "-0"}, kAddressWord, S_OK, 0},
        {"an empty text", {VT_BSTR, ""}, kAddressWord, CTL_E_TYPEMISMATCH, 0},
        {"a Word's largest", {VT_BSTR, "65535"}, kAddressWord, S_OK, 65535},
        {"past a Word", {VT_BSTR, "65536"}, kAddressWord, CTL_E_OVERFLOW, 0},
        {"an Int's smallest", {VT_BSTR, "-32768"}, kAddressInt, S_OK, 0xFFFF8000},
        {"below an Int", {VT_BSTR, "-32769"}, kAddressInt, CTL_E_OVERFLOW, 0},
        {"a Long's smallest", {VT_BSTR, "-2147483648"}, kAddressLong, S_OK, 0x80000000},
        {"a DWord's largest", {VT_BSTR, "4294967295"}, kAddressDWord, S_OK, 0xFFFFFFFF},
        {"past a DWord", {VT_BSTR, "4294967296"}, kAddressDWord, CTL_E_OVERFLOW, 0},
        {"a SignedByte's smallest", {VT_BSTR, "-128"}, kAddressSignedByte, S_OK, 0xFFFFFF80},
        {"a bit's words", {VT_BSTR, "True"}, kAddressDigital, S_OK, 1},
        {"a bit beyond 1", {VT_I4, "", 5}, kAddressDigital, CTL_E_OVERFLOW, 0},
        {"the viewer's type is a coil over the port", {VT_I4, "", 1}, kAddressBoolOrText, S_OK, 1},
        {"the viewer's type beyond a coil", {VT_I4, "", 12}, kAddressBoolOrText, CTL_E_OVERFLOW, 0},
        {"a script's number is rounded", {VT_R8, "", 7.5}, kAddressWord, S_OK, 8},
        {"a Boolean is 1", {VT_BOOL, "", 1}, kAddressWord, S_OK, 1},
        {"Empty is 0", {VT_EMPTY}, kAddressWord, S_OK, 0},
        {"a date is its serial number", {VT_DATE, "", 46085}, kAddressWord, S_OK, 46085},
        {"a date past an Int", {VT_DATE, "", 46085}, kAddressInt, CTL_E_OVERFLOW, 0},
        {"Null", {VT_NULL}, kAddressWord, CTL_E_TYPEMISMATCH, 0},
        {"Nothing", {VT_DISPATCH}, kAddressWord, CTL_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VARIANT value;
        Make(c.given, value);
        SWrittenValue written;
        CString why;
        EXPECT_EQ(PrepareWrittenValue(value, c.type, 0, 0, written, why), c.told);
        if (c.told == S_OK) {
            EXPECT_EQ(written.kind, SWrittenValue::kItem);
            EXPECT_EQ(written.item, c.item);
        }
        // The caller's value is as it gave it.
        EXPECT_EQ(value.vt, c.given.vt);
        if (value.vt == VT_BSTR) {
            EXPECT_EQ(Utf8FromBstr(value.bstrVal), c.given.text);
        }
        VariantClear(&value);
    }
}

TEST(WrittenValue, FloatsAndTextsAndTheOperatorsSign)
{
    const struct
    {
        const char* what;
        const char* locale;
        SGiven given;
        int type;
        int format;
        int length;
        HRESULT told;
        DWORD floatBits;
        const char* text;
    } cases[] = {
        {"a float", "C", {VT_BSTR, "7.5"}, kAddressFloat, 0, 0, S_OK, FloatBits(7.5f), ""},
        {"a float's largest",
         "C",
         {VT_R8, "", double(FLT_MAX)},
         kAddressFloat,
         0,
         0,
         S_OK,
         FloatBits(FLT_MAX),
         ""},
        {"past a float", "C", {VT_BSTR, "1e300"}, kAddressFloat, 0, 0, CTL_E_OVERFLOW, 0, ""},
        {"minus zero is zero", "C", {VT_BSTR, "-0"}, kAddressFloat, 0, 0, S_OK, 0, ""},
        {"the German sign", "de_DE.UTF-8", {VT_BSTR, "7,5"}, kAddressFloat, 0, 0, S_OK, FloatBits(7.5f), ""},
        {"a point where the sign is a comma",
         "de_DE.UTF-8",
         {VT_BSTR, "7.5"},
         kAddressFloat,
         0,
         0,
         CTL_E_TYPEMISMATCH,
         0,
         ""},
        {"a text as it is", "C", {VT_BSTR, "Valve"}, kAddressString, 0, 0, S_OK, 0, "Valve"},
        {"an empty text", "C", {VT_BSTR, ""}, kAddressString, 0, 0, S_OK, 0, ""},
        {"a number as a text", "C", {VT_I4, "", 12}, kAddressString, 0, 0, S_OK, 0, "12"},
        {"Empty as a text", "C", {VT_EMPTY}, kAddressTextTag, 0, 8, S_OK, 0, ""},
        {"a text tag cut to its length", "C", {VT_BSTR, "ABCDEFG"}, kAddressTextTag, 0, 4, S_OK, 0, "ABCD"},
        // Its length is the unit's bytes, one a character of its code page, not UTF-8's two.
        {"a text tag's 6 characters in its 10 bytes",
         "C",
         {VT_BSTR, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
         kAddressTextTag,
         0,
         10,
         S_OK,
         0,
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"a text tag cut to its bytes between characters",
         "C",
         {VT_BSTR, "A\u00E9B\u00E9C"},
         kAddressTextTag,
         0,
         4,
         S_OK,
         0,
         "A\u00E9B\u00E9"},
        {"a register text", "C", {VT_BSTR, "Pump"}, kAddressWord, 10, 8, S_OK, 0, "Pump"},
        {"Null as a text", "C", {VT_NULL}, kAddressString, 0, 0, CTL_E_TYPEMISMATCH, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qxtesting::CUserLocaleScope locale(c.locale);
        VARIANT value;
        Make(c.given, value);
        SWrittenValue written;
        CString why;
        EXPECT_EQ(PrepareWrittenValue(value, c.type, c.format, c.length, written, why), c.told);
        if (c.told == S_OK && c.type == kAddressFloat) {
            EXPECT_EQ(written.kind, SWrittenValue::kFloat);
            EXPECT_EQ(written.floatBits, c.floatBits);
        } else if (c.told == S_OK) {
            EXPECT_EQ(written.kind, SWrittenValue::kText);
            EXPECT_EQ(written.text, c.text);
        }
        VariantClear(&value);
    }
}

// A fraction a double would round away for a whole-number type is refused with the entry as
// given, and a text the unit's code page cannot hold with the character: never written as 0, as
// another number or with "?" in it. What a float keeps only as 0 is written as +0.
TEST(WrittenValue, TypedNumbersReadExactlyAndTextsInTheUnitsCodePage)
{
    const struct
    {
        const char* what;
        SGiven given;
        int type;
        int format;
        HRESULT told;
        DWORD written; // the item or the float's bits
        const char* words; // the refusal's gist, as the host shows it
    } cases[] = {
        {"below a double, for a Word", {VT_BSTR, "1e-400"}, kAddressWord, 0, CTL_E_INVALIDPROPERTYVALUE, 0,
         "1e-400 is not a whole number"},
        {"a fraction past a double's digits", {VT_BSTR, "4294967295.0000000000000001"}, kAddressDWord, 0,
         CTL_E_INVALIDPROPERTYVALUE, 0, "4294967295.0000000000000001 is not a whole number"},
        {"beyond a double, for a Long", {VT_BSTR, "-1e400"}, kAddressLong, 0, CTL_E_OVERFLOW, 0,
         "-1e400 is outside the range"},
        {"a whole number with an exponent", {VT_BSTR, "1.2e3"}, kAddressWord, 0, S_OK, 1200, ""},
        {"typed too small for a float is +0", {VT_BSTR, "-1E-300"}, kAddressFloat, 0, S_OK, 0, ""},
        {"below a double, for a Float", {VT_BSTR, "-1e-400"}, kAddressFloat, 0, S_OK, 0, ""},
        {"a float's smallest", {VT_BSTR, "1.5e-45"}, kAddressFloat, 0, S_OK, 1, ""},
        {"a script's tiny number is +0", {VT_R8, "", -1e-300}, kAddressFloat, 0, S_OK, 0, ""},
        {"the code page's own accents", {VT_BSTR, "Caf\xC3\xA9"}, kAddressString, 0, S_OK, 0, ""},
        {"a string without the euro", {VT_BSTR, "5 \xE2\x82\xAC"}, kAddressString, 0,
         CTL_E_INVALIDPROPERTYVALUE, 0, "has no \"\xE2\x82\xAC\" (U+20AC)"},
        {"a register text without the euro", {VT_BSTR, "\xE2\x82\xAC"}, kAddressWord, 10,
         CTL_E_INVALIDPROPERTYVALUE, 0, "(U+20AC)"},
        {"a text tag without the euro", {VT_BSTR, "A\xE2\x82\xAC"}, kAddressTextTag, 0, CTL_E_INVALIDPROPERTYVALUE,
         0, "(U+20AC)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qxtesting::CUserLocaleScope locale("C");
        VARIANT value;
        Make(c.given, value);
        SWrittenValue written;
        CString why;
        EXPECT_EQ(PrepareWrittenValue(value, c.type, c.format, 0, written, why), c.told);
        if (c.told == S_OK && c.type == kAddressFloat) {
            EXPECT_EQ(written.floatBits, c.written);
        } else if (c.told == S_OK && written.kind == SWrittenValue::kItem) {
            EXPECT_EQ(written.item, c.written);
        }
        VariantClear(&value);
    }
}

// A Float's text is rounded once, from all its digits to the float: by way of the nearest double
// a text just past the midpoint of two floats lands on it and goes to the even one, and one just
// below the largest float and half its step is refused. Every way a text comes in reads alike:
// a put or an entry (PrepareWrittenValue), the dialogs (ReadTypedNumber), the web server's value.
TEST(WrittenValue, AFloatsTextIsRoundedOnceToTheFloat)
{
    const struct
    {
        const char* locale;
        const char* text;
        HRESULT told;
        DWORD bits;
    } cases[] = {
        {"C", "1.00000005960464477539062500000001", S_OK, 0x3F800001},
        {"C", "1.000000059604644775390625", S_OK, 0x3F800000}, // the midpoint itself: the even one
        {"C", "16777217.000000001", S_OK, 0x4B800001},
        {"de_DE.UTF-8", "16777217,000000001", S_OK, 0x4B800001},
        {"C", "3.4028235677973366e38", S_OK, 0x7F7FFFFF},
        {"C", "-3.4028235677973366e38", S_OK, 0xFF7FFFFF},
        {"C", "3.40282356779733661637539395458142568448e38", CTL_E_OVERFLOW, 0},
        {"C", "7.0064923216240853546186480e-46", S_OK, 0x00000001}, // past half the smallest
        {"C", "-7.0064923216240853546186e-46", S_OK, 0},             // below it: +0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.text);
        const qxtesting::CUserLocaleScope locale(c.locale);
        VARIANT value;
        Make({VT_BSTR, c.text}, value);
        SWrittenValue written;
        CString why;
        EXPECT_EQ(PrepareWrittenValue(value, kAddressFloat, 0, 0, written, why), c.told);
        double read = 0;
        EXPECT_EQ(ReadTypedNumber(c.text, kAddressFloat, read, why), c.told);
        VARIANT web;
        EXPECT_EQ(PrepareHttpValue(value, kAddressFloat, 0, web, why), c.told);
        if (c.told == S_OK) {
            EXPECT_EQ(written.floatBits, c.bits);
            EXPECT_EQ(FloatBits(UnitFloat(read)), c.bits);
            ASSERT_EQ(web.vt, VT_R8);
            EXPECT_EQ(FloatBits(float(web.dblVal)), c.bits);
        }
        VariantClear(&web);
        VariantClear(&value);
    }
}

} // namespace
