#include "com/variant.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// A value written the short way: its type and the one field that matters.
struct SVal
{
    VARTYPE vt = VT_EMPTY;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string s;
};

SVal Int(VARTYPE vt, int64_t i)
{
    SVal v;
    v.vt = vt;
    v.i = i;
    return v;
}
SVal I1(int64_t i)
{
    return Int(VT_I1, i);
}
SVal I2(int64_t i)
{
    return Int(VT_I2, i);
}
SVal I4(int64_t i)
{
    return Int(VT_I4, i);
}
SVal I8(int64_t i)
{
    return Int(VT_I8, i);
}
SVal Intv(int64_t i)
{
    return Int(VT_INT, i);
}
SVal Uns(VARTYPE vt, uint64_t u)
{
    SVal v;
    v.vt = vt;
    v.u = u;
    return v;
}
SVal UI1(uint64_t u)
{
    return Uns(VT_UI1, u);
}
SVal UI2(uint64_t u)
{
    return Uns(VT_UI2, u);
}
SVal UI4(uint64_t u)
{
    return Uns(VT_UI4, u);
}
SVal UI8(uint64_t u)
{
    return Uns(VT_UI8, u);
}
SVal Uint(uint64_t u)
{
    return Uns(VT_UINT, u);
}
SVal R4(double d)
{
    SVal v;
    v.vt = VT_R4;
    v.d = d;
    return v;
}
SVal R8(double d)
{
    SVal v;
    v.vt = VT_R8;
    v.d = d;
    return v;
}
SVal Bool(bool b)
{
    return Int(VT_BOOL, b ? VARIANT_TRUE : VARIANT_FALSE);
}
SVal Str(std::string s)
{
    SVal v;
    v.vt = VT_BSTR;
    v.s = std::move(s);
    return v;
}
SVal Empty()
{
    return SVal{};
}
SVal Null()
{
    return Int(VT_NULL, 0);
}

VARIANT Make(const SVal& s)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = s.vt;
    switch (s.vt) {
    case VT_I1:
        v.cVal = static_cast<CHAR>(s.i);
        break;
    case VT_I2:
        v.iVal = static_cast<SHORT>(s.i);
        break;
    case VT_I4:
        v.lVal = static_cast<LONG>(s.i);
        break;
    case VT_INT:
        v.intVal = static_cast<INT>(s.i);
        break;
    case VT_I8:
        v.llVal = s.i;
        break;
    case VT_BOOL:
        v.boolVal = static_cast<VARIANT_BOOL>(s.i);
        break;
    case VT_UI1:
        v.bVal = static_cast<BYTE>(s.u);
        break;
    case VT_UI2:
        v.uiVal = static_cast<USHORT>(s.u);
        break;
    case VT_UI4:
        v.ulVal = static_cast<ULONG>(s.u);
        break;
    case VT_UINT:
        v.uintVal = static_cast<UINT>(s.u);
        break;
    case VT_UI8:
        v.ullVal = s.u;
        break;
    case VT_R4:
        v.fltVal = static_cast<float>(s.d);
        break;
    case VT_R8:
        v.dblVal = s.d;
        break;
    case VT_BSTR:
        v.bstrVal = BstrFromUtf8(s.s);
        break;
    default:
        break;
    }
    return v;
}

// Compares a converted VARIANT with the expected value; "" when they match.
std::string Differs(const VARIANT& v, const SVal& e)
{
    if (v.vt != e.vt)
        return "type " + std::to_string(v.vt) + " instead of " + std::to_string(e.vt);
    const VARIANT want = Make(e);
    bool same = true;
    std::string got;
    switch (e.vt) {
    case VT_BSTR:
        got = Utf8FromBstr(v.bstrVal);
        same = got == e.s;
        break;
    case VT_R4:
        same = v.fltVal == want.fltVal;
        got = std::to_string(v.fltVal);
        break;
    case VT_R8:
        same = v.dblVal == want.dblVal || (std::isnan(v.dblVal) && std::isnan(want.dblVal));
        got = std::to_string(v.dblVal);
        break;
    default:
        same = v.ullVal == want.ullVal; // the whole value field: no stray upper bytes either
        got = std::to_string(v.llVal);
        break;
    }
    VARIANT tmp = want;
    VariantClear(&tmp);
    return same ? "" : "value " + got;
}

struct SCase
{
    SVal from;
    VARTYPE to;
    HRESULT hr;
    SVal expected; // when hr is S_OK
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const SCase kCases[] = {
    // numbers to text: decimal integers; reals with 7 (R4) or 15 (R8) significant digits, no
    // trailing zeros, "." and an E exponent
    {I4(42), VT_BSTR, S_OK, Str("42")},
    {I2(-7), VT_BSTR, S_OK, Str("-7")},
    {I8(INT64_MIN), VT_BSTR, S_OK, Str("-9223372036854775808")},
    {UI8(UINT64_MAX), VT_BSTR, S_OK, Str("18446744073709551615")},
    {I1(-128), VT_BSTR, S_OK, Str("-128")},
    {R4(12.345), VT_BSTR, S_OK, Str("12.345")},
    {R8(12.345), VT_BSTR, S_OK, Str("12.345")},
    {R8(0.1 + 0.2), VT_BSTR, S_OK, Str("0.3")},
    {R8(1.0 / 3), VT_BSTR, S_OK, Str("0.333333333333333")},
    {R4(1.0 / 3), VT_BSTR, S_OK, Str("0.3333333")},
    {R8(100), VT_BSTR, S_OK, Str("100")},
    {R8(-2.5), VT_BSTR, S_OK, Str("-2.5")},
    {R8(-0.0), VT_BSTR, S_OK, Str("0")},
    {R8(123456789012345), VT_BSTR, S_OK, Str("123456789012345")},
    {R8(1e20), VT_BSTR, S_OK, Str("1E+20")},
    {R8(1.5e-7), VT_BSTR, S_OK, Str("1.5E-07")},
    {Bool(true), VT_BSTR, S_OK, Str("-1")}, // the words only with a flag (below)
    {Bool(false), VT_BSTR, S_OK, Str("0")},
    {Empty(), VT_BSTR, S_OK, Str("")},
    {Str("h\xC3\xA9llo"), VT_BSTR, S_OK, Str("h\xC3\xA9llo")},

    // VT_BOOL to numbers: -1 and 0, within the target's range
    {Bool(true), VT_I4, S_OK, I4(-1)},
    {Bool(true), VT_I2, S_OK, I2(-1)},
    {Bool(false), VT_I8, S_OK, I8(0)},
    {Bool(true), VT_R8, S_OK, R8(-1)},
    {Bool(true), VT_UI1, DISP_E_OVERFLOW, {}},
    {Bool(false), VT_UI4, S_OK, UI4(0)},

    // numbers to VT_BOOL: nonzero is true
    {I4(5), VT_BOOL, S_OK, Bool(true)},
    {I4(0), VT_BOOL, S_OK, Bool(false)},
    {UI8(1ull << 63), VT_BOOL, S_OK, Bool(true)},
    {R8(0.1), VT_BOOL, S_OK, Bool(true)},
    {R8(0.0), VT_BOOL, S_OK, Bool(false)},

    // VT_EMPTY is zero, VT_NULL is no value at all
    {Empty(), VT_I4, S_OK, I4(0)},
    {Empty(), VT_R8, S_OK, R8(0)},
    {Empty(), VT_BOOL, S_OK, Bool(false)},
    {Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    {Null(), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    {Null(), VT_NULL, S_OK, Null()},
    {I4(3), VT_EMPTY, S_OK, Empty()},
    {I4(3), VT_NULL, DISP_E_TYPEMISMATCH, {}},

    // reals to integers: half to even, range checked after rounding
    {R8(2.5), VT_I4, S_OK, I4(2)},
    {R8(3.5), VT_I4, S_OK, I4(4)},
    {R8(-2.5), VT_I4, S_OK, I4(-2)},
    {R8(2.4999), VT_I4, S_OK, I4(2)},
    {R8(2.5000001), VT_I4, S_OK, I4(3)},
    {R4(0.5), VT_I2, S_OK, I2(0)},
    {R8(1.5), VT_UI1, S_OK, UI1(2)},
    {R8(32767.4), VT_I2, S_OK, I2(32767)},
    {R8(32767.5), VT_I2, DISP_E_OVERFLOW, {}},
    {R8(-32768.5), VT_I2, S_OK, I2(-32768)},
    {R8(-32768.6), VT_I2, DISP_E_OVERFLOW, {}},
    {R8(-0.4), VT_UI1, S_OK, UI1(0)},
    {R8(-0.6), VT_UI1, DISP_E_OVERFLOW, {}},
    {R8(kNaN), VT_I4, DISP_E_OVERFLOW, {}},
    {R8(kInf), VT_I4, DISP_E_OVERFLOW, {}},
    {R8(9.2e18), VT_I8, S_OK, I8(9200000000000000000)},
    {R8(9.3e18), VT_I8, DISP_E_OVERFLOW, {}},
    {R8(18446744073709551616.0), VT_UI8, DISP_E_OVERFLOW, {}},
    {R8(4294967295.0), VT_UINT, S_OK, Uint(4294967295u)},

    // integers to integers: range checked
    {I4(255), VT_UI1, S_OK, UI1(255)},
    {I4(256), VT_UI1, DISP_E_OVERFLOW, {}},
    {I4(-1), VT_UI4, DISP_E_OVERFLOW, {}},
    {UI4(0xFFFFFFFFu), VT_I4, DISP_E_OVERFLOW, {}},
    {I8(int64_t(1) << 31), VT_I4, DISP_E_OVERFLOW, {}},
    {I8(-(int64_t(1) << 31)), VT_INT, S_OK, Intv(INT32_MIN)},
    {UI8(UINT64_MAX), VT_I8, DISP_E_OVERFLOW, {}},
    {I2(-129), VT_I1, DISP_E_OVERFLOW, {}},
    {I2(-128), VT_I1, S_OK, I1(-128)},
    {UI2(65535), VT_I2, DISP_E_OVERFLOW, {}},
    {I4(65535), VT_UI2, S_OK, UI2(65535)},

    // to reals
    {I4(7), VT_R4, S_OK, R4(7)},
    {UI8(UINT64_MAX), VT_R8, S_OK, R8(18446744073709551615.0)},
    {R8(1e39), VT_R4, DISP_E_OVERFLOW, {}},
    {R8(-1e39), VT_R4, DISP_E_OVERFLOW, {}},
    {R8(3.4e38), VT_R4, S_OK, R4(3.4e38)},
    {R8(1e-50), VT_R4, S_OK, R4(0)},

    // text to numbers: bounded, junk refused
    {Str("42"), VT_I4, S_OK, I4(42)},
    {Str("  -17\t"), VT_I2, S_OK, I2(-17)},
    {Str("+5"), VT_UI1, S_OK, UI1(5)},
    {Str("2.5"), VT_I4, S_OK, I4(2)},
    {Str("3.5"), VT_I4, S_OK, I4(4)},
    {Str("0.5"), VT_I4, S_OK, I4(0)},
    {Str("0.51"), VT_I4, S_OK, I4(1)},
    {Str("2.50000000000000000000001"), VT_I4, S_OK, I4(3)},
    {Str("254.5"), VT_UI1, S_OK, UI1(254)},
    {Str("255.5"), VT_UI1, DISP_E_OVERFLOW, {}},
    {Str("-0.4"), VT_UI2, S_OK, UI2(0)},
    {Str("0.000001"), VT_I4, S_OK, I4(0)},
    {Str("1e3"), VT_I2, S_OK, I2(1000)},
    {Str("1.5E+2"), VT_I4, S_OK, I4(150)},
    {Str("12000e-3"), VT_I4, S_OK, I4(12)},
    {Str(".5e1"), VT_I4, S_OK, I4(5)},
    {Str("7."), VT_I4, S_OK, I4(7)},
    {Str("32767"), VT_I2, S_OK, I2(32767)},
    {Str("32768"), VT_I2, DISP_E_OVERFLOW, {}},
    {Str("-32768"), VT_I2, S_OK, I2(-32768)},
    {Str("-1"), VT_UI4, DISP_E_OVERFLOW, {}},
    {Str("9223372036854775807"), VT_I8, S_OK, I8(INT64_MAX)},
    {Str("-9223372036854775808"), VT_I8, S_OK, I8(INT64_MIN)},
    {Str("9223372036854775808"), VT_I8, DISP_E_OVERFLOW, {}},
    {Str("18446744073709551615"), VT_UI8, S_OK, UI8(UINT64_MAX)},
    {Str("18446744073709551616"), VT_UI8, DISP_E_OVERFLOW, {}},
    {Str("00000000000000000000000000042"), VT_I4, S_OK, I4(42)},
    {Str("99999999999999999999999"), VT_I4, DISP_E_OVERFLOW, {}},
    {Str("1e99999999999999999999"), VT_I4, DISP_E_OVERFLOW, {}},
    {Str("1e-99999999999999999999"), VT_I4, S_OK, I4(0)},
    {Str("12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str(""), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str("   "), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str("."), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str("-"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str("1e"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str("1e+"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {Str("--1"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str("1.2.3"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {Str("1,5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {Str("1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str("0x10"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str("nan"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {Str("inf"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {Str(std::string("1\0", 2)), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {Str("\xEF\xBC\x91"), VT_I4, DISP_E_TYPEMISMATCH, {}}, // a full-width digit is not a digit
    {Str("1.5"), VT_R8, S_OK, R8(1.5)},
    {Str("-12.345"), VT_R4, S_OK, R4(-12.345)},
    {Str("0.1"), VT_R8, S_OK, R8(0.1)},
    {Str("1e-400"), VT_R8, S_OK, R8(0)},
    {Str("1e400"), VT_R8, DISP_E_OVERFLOW, {}},
    {Str("1e39"), VT_R4, DISP_E_OVERFLOW, {}},

    // text to VT_BOOL: the words, or a number
    {Str("True"), VT_BOOL, S_OK, Bool(true)},
    {Str(" TRUE "), VT_BOOL, S_OK, Bool(true)},
    {Str("false"), VT_BOOL, S_OK, Bool(false)},
    {Str("0"), VT_BOOL, S_OK, Bool(false)},
    {Str("-1"), VT_BOOL, S_OK, Bool(true)},
    {Str("2.5"), VT_BOOL, S_OK, Bool(true)},
    {Str("yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    {Str("Truth"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    {Str(""), VT_BOOL, DISP_E_TYPEMISMATCH, {}},

    // types outside this layer's conversions, and types that do not exist
    {I4(1), VT_CY, DISP_E_TYPEMISMATCH, {}},
    {I4(1), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {I4(1), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
    {I4(1), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
    {I4(1), VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH, {}},
    {I4(1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, {}},
    {I4(1), 15, DISP_E_BADVARTYPE, {}},
    {I4(1), VT_VARIANT, DISP_E_BADVARTYPE, {}},
    {I4(1), 0x1234, DISP_E_BADVARTYPE, {}},
};

TEST(VariantChangeType, TableOfConversions)
{
    for (const SCase& c : kCases) {
        VARIANT src = Make(c.from);
        SCOPED_TRACE("from vt " + std::to_string(c.from.vt) + " \"" + c.from.s +
                     "\" i=" + std::to_string(c.from.i) + " d=" + std::to_string(c.from.d) + " to vt " +
                     std::to_string(c.to));
        VARIANT dest;
        VariantInit(&dest);
        const HRESULT hr = VariantChangeType(&dest, &src, 0, c.to);
        EXPECT_EQ(hr, c.hr) << std::hex << hr;
        if (hr == S_OK && c.hr == S_OK) {
            EXPECT_EQ(Differs(dest, c.expected), "");
        }
        if (FAILED(c.hr)) {
            EXPECT_EQ(dest.vt, VT_EMPTY);
        }
        // The source is never changed by a conversion into another VARIANT.
        EXPECT_EQ(Differs(src, c.from), "");
        VariantClear(&dest);
        VariantClear(&src);
    }
}

// A boolean's text follows the flags: its number by default, the words when asked for; both
// read back as the same boolean.
TEST(VariantChangeType, BooleanTextFollowsTheFlags)
{
    struct Case
    {
        SVal from;
        USHORT flags;
        const char* text;
    };
    const Case cases[] = {
        {Bool(true), 0, "-1"},
        {Bool(false), 0, "0"},
        {Bool(true), VARIANT_ALPHABOOL, "True"},
        {Bool(false), VARIANT_ALPHABOOL, "False"},
        {Bool(true), VARIANT_LOCALBOOL, "True"},
        {Bool(false), VARIANT_LOCALBOOL | VARIANT_NOUSEROVERRIDE, "False"},
        {Bool(true), VARIANT_NOUSEROVERRIDE, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VARIANT src = Make(c.from);
        VARIANT text;
        VariantInit(&text);
        ASSERT_EQ(VariantChangeType(&text, &src, c.flags, VT_BSTR), S_OK);
        EXPECT_EQ(Differs(text, Str(c.text)), "");
        VARIANT back;
        VariantInit(&back);
        ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_BOOL), S_OK);
        EXPECT_EQ(Differs(back, c.from), "");
        VariantClear(&text);
    }
}

TEST(VariantChangeType, InPlaceReplacesOnlyOnSuccess)
{
    VARIANT v = Make(Str(" 42 "));
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK); // the text is freed (leak check)
    EXPECT_EQ(Differs(v, I4(42)), "");

    VARIANT junk = Make(Str("forty-two"));
    EXPECT_EQ(VariantChangeType(&junk, &junk, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Differs(junk, Str("forty-two")), ""); // nothing lost
    VariantClear(&junk);

    VARIANT big = Make(I4(300));
    EXPECT_EQ(VariantChangeType(&big, &big, 0, VT_UI1), DISP_E_OVERFLOW);
    EXPECT_EQ(Differs(big, I4(300)), "");
}

TEST(VariantChangeType, DestHoldingATextIsFreedOnSuccessKeptOnFailure)
{
    VARIANT dest = Make(Str("old"));
    VARIANT src = Make(Null());
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Differs(dest, Str("old")), "");
    src = Make(R8(1.25));
    ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Differs(dest, Str("1.25")), "");
    VariantClear(&dest);
}

TEST(VariantChangeType, ReadsThroughReferences)
{
    LONG number = 7;
    BSTR text = BstrFromUtf8("12");
    VARIANT inner = Make(R8(2.5));

    struct SCase
    {
        VARTYPE vt;
        void* target;
        VARTYPE to;
        HRESULT hr;
        SVal expected;
    };
    const SCase cases[] = {
        {VT_BYREF | VT_I4, &number, VT_BSTR, S_OK, Str("7")},
        {VT_BYREF | VT_BSTR, &text, VT_I2, S_OK, I2(12)},
        {VT_BYREF | VT_VARIANT, &inner, VT_I4, S_OK, I4(2)},
        {VT_BYREF | VT_I4, nullptr, VT_I2, E_INVALIDARG, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.vt);
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = c.vt;
        ref.byref = c.target;
        VARIANT dest;
        VariantInit(&dest);
        EXPECT_EQ(VariantChangeType(&dest, &ref, 0, c.to), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(Differs(dest, c.expected), "");
        }
        VariantClear(&dest);
    }
    // A reference to a reference to a VARIANT is not followed.
    VARIANT outer;
    VariantInit(&outer);
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    VARIANT chain;
    VariantInit(&chain);
    chain.vt = VT_BYREF | VT_VARIANT;
    chain.pvarVal = &outer;
    VARIANT dest;
    VariantInit(&dest);
    EXPECT_EQ(VariantChangeType(&dest, &chain, 0, VT_I4), DISP_E_TYPEMISMATCH);
    SysFreeString(text);
}

TEST(VariantChangeType, TextIgnoresTheProcessLocale)
{
    // A program that sets a locale with a decimal comma must still read and write "1.5".
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        FAIL() << "no locale with a decimal comma: scripts/setup.sh generates de_DE.UTF-8";
    VARIANT v = Make(R8(1.5));
    VARIANT dest;
    VariantInit(&dest);
    EXPECT_EQ(VariantChangeTypeEx(&dest, &v, LOCALE_USER_DEFAULT, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Differs(dest, Str("1.5")), "");
    VARIANT back;
    VariantInit(&back);
    EXPECT_EQ(VariantChangeTypeEx(&back, &dest, LOCALE_USER_DEFAULT, 0, VT_R8), S_OK);
    EXPECT_EQ(Differs(back, R8(1.5)), "");
    std::setlocale(LC_NUMERIC, saved.c_str());
    VariantClear(&dest);
}

} // namespace
