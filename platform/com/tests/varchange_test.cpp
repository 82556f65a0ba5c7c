/*
 * Checks VariantChangeType and VariantChangeTypeEx against tables of expected conversions between
 * VARIANT types. Test values are written as compact SVal records through small builder functions.
 * Make turns an SVal into a real VARIANT, and Differs compares a converted VARIANT with an SVal
 * field by field, returning "" on a match. Each table row names a source, a target type, the
 * expected HRESULT and, on success, the expected value. The table tests convert, compare, require
 * that a failure leaves the destination VT_EMPTY and the source unchanged, and then clear both.
 * Further tests cover boolean text flags, in-place conversion, references, and how the process
 * locale and the locale environment variables steer dates and decimal signs.
 */
#include "com/variant.h"
#include "com/varlocale.h"

#include "com/testing/userlocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <ostream>
#include <string>
#include <utility>

namespace {

// A value written the short way: its type and the one field that matters.
struct SVal
{
    // Chooses which of the other fields Make reads: one of i, u, d or s for most types, and u, hi,
    // scale and negative together for a decimal; fields the type does not use keep their defaults.
    VARTYPE vt = VT_EMPTY;
    // Make narrows this with static_cast to the width of the union member that vt selects, so
    // I1(-128) ends up in cVal as a CHAR.
    int64_t i = 0;  // and a currency's ten-thousandths
    uint64_t u = 0; // and a decimal's low 64 bits
    double d = 0;   // and a date
    std::string s;
    uint32_t hi = 0; // a decimal's high 32 bits, scale and sign
    // Power of ten that divides the mantissa: Dec(125, 1) is 125 / 10^1 = 12.5. Make casts it to
    // BYTE.
    int scale = 0;
    // Make writes DECIMAL_NEG into the sign byte when set and 0 otherwise, so Dec(1, 4, true) is
    // -0.0001.
    bool negative = false;
};

// Builder for any type whose payload lives in i; besides the signed integers it also builds
// VT_BOOL, VT_CY, VT_NULL and VT_ERROR values.
SVal Int(VARTYPE vt, int64_t i)
{
    SVal v;
    v.vt = vt;
    v.i = i;
    return v;
}
// Shorthands that fix vt for each signed integer type; the value is narrowed only later, in Make.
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
// Counterpart of Int for the unsigned types; Dec also starts from it so that the low 64 bits land
// in u.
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
// The value is kept as a double and only Make narrows it to float, so R4(12.345) is compared as
// the float nearest 12.345, not as the double.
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
// Stores VARIANT_TRUE or VARIANT_FALSE rather than 1 or 0, so true is compared with the same
// encoding that the table's rows expect as text "-1" and as I4(-1).
SVal Bool(bool b)
{
    return Int(VT_BOOL, b ? VARIANT_TRUE : VARIANT_FALSE);
}
// Text stays UTF-8 here. Make turns it into a BSTR with BstrFromUtf8 and Differs reads it back
// with Utf8FromBstr, so every expectation is written in UTF-8.
SVal Str(std::string s)
{
    SVal v;
    v.vt = VT_BSTR;
    v.s = std::move(s);
    return v;
}
// Takes the raw 64-bit currency count in ten-thousandths: Cy(125000) is 125000 / 10000 = 12.5.
SVal Cy(int64_t scaled)
{
    return Int(VT_CY, scaled);
}
// Whole days go before the point and the time of day after it: 0.4375 of a day is 0.4375 × 24 =
// 10.5 hours.
SVal Date(double d)
{
    SVal v;
    v.vt = VT_DATE;
    v.d = d;
    return v;
}
// A decimal of mantissa hi:lo, divided by 10^scale.
SVal Dec(uint64_t lo, int scale, bool negative = false, uint32_t hi = 0)
{
    // Built on Uns so that lo sits in u, which Make copies into Lo64; hi, scale and sign complete
    // the 96-bit value.
    SVal v = Uns(VT_DECIMAL, lo);
    v.hi = hi;
    v.scale = scale;
    v.negative = negative;
    return v;
}
// A default SVal has vt VT_EMPTY and every field zero. It is the same value as the `{}`
// expectation of failing rows, which is never compared.
SVal Empty()
{
    return SVal{};
}
SVal Null()
{
    return Int(VT_NULL, 0);
}

// Returns a VARIANT that owns any BSTR it holds, so the caller must VariantClear it. Only vt is
// set for types outside the switch, such as VT_EMPTY and VT_NULL.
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
        // Allocates a BSTR that now belongs to the VARIANT; a later VariantClear releases it.
        v.bstrVal = BstrFromUtf8(s.s);
        break;
    case VT_CY:
        v.cyVal.int64 = s.i;
        break;
    case VT_DATE:
        v.date = s.d;
        break;
    case VT_DECIMAL:
        // Lo64, Hi32, scale and sign together give the 96-bit mantissa and its divisor;
        // Dec(UINT64_MAX, 0, false, UINT32_MAX) fills all 96 bits.
        v.decVal.Lo64 = s.u;
        v.decVal.Hi32 = s.hi;
        v.decVal.scale = static_cast<BYTE>(s.scale);
        v.decVal.sign = s.negative ? DECIMAL_NEG : 0;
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
    // For a text expectation want owns a BSTR, which is released through a non-const copy at the
    // end.
    const VARIANT want = Make(e);
    bool same = true;
    std::string got;
    switch (e.vt) {
    case VT_BSTR:
        // Text is compared after converting back to UTF-8, so an embedded NUL or a different
        // character shows up in got.
        got = Utf8FromBstr(v.bstrVal);
        same = got == e.s;
        break;
    case VT_R4:
        same = v.fltVal == want.fltVal;
        got = std::to_string(v.fltVal);
        break;
    case VT_R8:
    case VT_DATE:
        // VT_DATE shares the branch with VT_R8 because date and dblVal overlay the same double in
        // the union. NaN never equals itself, so two NaNs are counted as a match explicitly; -0.0
        // == 0.0 already matches.
        same = v.dblVal == want.dblVal || (std::isnan(v.dblVal) && std::isnan(want.dblVal));
        got = std::to_string(v.dblVal);
        break;
    case VT_DECIMAL:
        // The representation is compared, not the number, so Dec(125, 1) and Dec(1250, 2) count as
        // different even though both are 12.5.
        same = v.decVal.Lo64 == want.decVal.Lo64 && v.decVal.Hi32 == want.decVal.Hi32 &&
               v.decVal.scale == want.decVal.scale && v.decVal.sign == want.decVal.sign;
        got = std::to_string(v.decVal.Hi32) + ":" + std::to_string(v.decVal.Lo64) + " scale " +
              std::to_string(v.decVal.scale) + " sign " + std::to_string(v.decVal.sign);
        break;
    default:
        same = v.ullVal == want.ullVal; // the whole value field: no stray upper bytes either
        got = std::to_string(v.llVal);
        break;
    }
    // want is const, so it is copied before clearing; the clear frees the BSTR that Make allocated
    // for a text expectation.
    VARIANT tmp = want;
    VariantClear(&tmp);
    return same ? "" : "value " + got;
}

// One conversion row for TableOfConversions. expected is read only when both the actual and the
// expected HRESULT are S_OK.
struct SCase
{
    SVal from;
    VARTYPE to;
    HRESULT hr;
    SVal expected; // when hr is S_OK
};

// Quiet NaN and infinity, for rows whose source is no finite number; Differs counts two NaNs as
// equal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Every row runs with flags 0 through VariantChangeType. Reals round half to even before the range
// check: R8(2.5) to I4 gives 2 and R8(3.5) gives 4. 32767.4 fits VT_I2, but 32767.5 rounds to
// 32768 and overflows, while -32768.5 rounds to the even -32768 and fits.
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
    // The script engine's words for the values that are no number.
    {R8(kNaN), VT_BSTR, S_OK, Str("NAN")},
    {R8(-kInf), VT_BSTR, S_OK, Str("-INF")},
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
    {I4(1), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
    {I4(1), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
    {I4(1), VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH, {}},
    {I4(1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, {}},
    {I4(1), 15, DISP_E_BADVARTYPE, {}},
    {I4(1), VT_VARIANT, DISP_E_BADVARTYPE, {}},
    {I4(1), 0x1234, DISP_E_BADVARTYPE, {}},
};

// For each row: build the source, convert with flags 0, check the HRESULT, then check the value or
// the untouched destination, and finally confirm the source itself is unchanged.
TEST(VariantChangeType, TableOfConversions)
{
    for (const SCase& c : kCases) {
        VARIANT src = Make(c.from);
        // All rows share one test, so the trace tags each failure with the row's source fields and
        // target type.
        SCOPED_TRACE("from vt " + std::to_string(c.from.vt) + " \"" + c.from.s +
                     "\" i=" + std::to_string(c.from.i) + " d=" + std::to_string(c.from.d) + " to vt " +
                     std::to_string(c.to));
        VARIANT dest;
        VariantInit(&dest);
        const HRESULT hr = VariantChangeType(&dest, &src, 0, c.to);
        EXPECT_EQ(hr, c.hr) << std::hex << hr;
        // Both must be S_OK. If a failing row unexpectedly succeeds, its `{}` expectation would
        // only add a misleading second failure.
        if (hr == S_OK && c.hr == S_OK) {
            EXPECT_EQ(Differs(dest, c.expected), "");
        }
        // dest began VT_EMPTY from VariantInit, so this checks that a failed conversion writes
        // nothing into it.
        if (FAILED(c.hr)) {
            EXPECT_EQ(dest.vt, VT_EMPTY);
        }
        // The source is never changed by a conversion into another VARIANT.
        EXPECT_EQ(Differs(src, c.from), "");
        // dest may own a converted BSTR and src one made by Make. After a failure dest is still
        // VT_EMPTY and clearing it changes nothing.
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
    // Flags 0, or VARIANT_NOUSEROVERRIDE alone, give the number. VARIANT_ALPHABOOL or
    // VARIANT_LOCALBOOL give the words, with or without NOUSEROVERRIDE.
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
        // ASSERT rather than EXPECT: if this conversion fails, there is no text to check or read
        // back.
        ASSERT_EQ(VariantChangeType(&text, &src, c.flags, VT_BSTR), S_OK);
        EXPECT_EQ(Differs(text, Str(c.text)), "");
        VARIANT back;
        VariantInit(&back);
        // Reads back with flags 0 for every row, so text to VT_BOOL has to accept both "-1" and
        // the words "True" and "False".
        ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_BOOL), S_OK);
        EXPECT_EQ(Differs(back, c.from), "");
        VariantClear(&text);
    }
}

// With source and destination the same VARIANT, a success must replace the value and a failure
// must leave the original in place.
TEST(VariantChangeType, InPlaceReplacesOnlyOnSuccess)
{
    VARIANT v = Make(Str(" 42 "));
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK); // the text is freed (leak check)
    EXPECT_EQ(Differs(v, I4(42)), "");

    VARIANT junk = Make(Str("forty-two"));
    // The text "forty-two" is no number, so the call fails and the BSTR must still be there,
    // unfreed, for the next check.
    EXPECT_EQ(VariantChangeType(&junk, &junk, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Differs(junk, Str("forty-two")), ""); // nothing lost
    VariantClear(&junk);

    // A range failure leaves the VT_I4 untouched as well: 300 does not fit in 0 to 255.
    VARIANT big = Make(I4(300));
    EXPECT_EQ(VariantChangeType(&big, &big, 0, VT_UI1), DISP_E_OVERFLOW);
    EXPECT_EQ(Differs(big, I4(300)), "");
}

// dest already holds a BSTR before each call. A failure must keep "old", and a success must
// overwrite it with the new text.
TEST(VariantChangeType, DestHoldingATextIsFreedOnSuccessKeptOnFailure)
{
    VARIANT dest = Make(Str("old"));
    // VT_NULL to VT_I4 is a type mismatch, so this call fails without touching dest.
    VARIANT src = Make(Null());
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Differs(dest, Str("old")), "");
    // Overwriting src needs no clear, since the VT_NULL it held owns nothing.
    src = Make(R8(1.25));
    ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_BSTR), S_OK);
    // 1.25 comes out with no trailing zeros, in the C form with a point.
    EXPECT_EQ(Differs(dest, Str("1.25")), "");
    VariantClear(&dest);
}

// Each VT_BYREF source points at storage this test owns. The conversion reads the pointee, and the
// test frees text only once, at the end.
TEST(VariantChangeType, ReadsThroughReferences)
{
    LONG number = 7;
    BSTR text = BstrFromUtf8("12");
    VARIANT inner = Make(R8(2.5));

    // Local row type that shadows the table's SCase; target becomes the VARIANT's byref pointer.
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
        // byref shares the union's pointer storage with plVal, pbstrVal and pvarVal, so this one
        // assignment serves every referenced type.
        ref.byref = c.target;
        VARIANT dest;
        VariantInit(&dest);
        // A VT_BYREF whose pointer is null is expected to give E_INVALIDARG, not a type mismatch.
        EXPECT_EQ(VariantChangeType(&dest, &ref, 0, c.to), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(Differs(dest, c.expected), "");
        }
        VariantClear(&dest);
    }
    // A reference to a reference to a VARIANT is not followed.
    VARIANT outer;
    VariantInit(&outer);
    // A VT_BYREF | VT_VARIANT whose pointee is itself a VT_BYREF | VT_VARIANT: only one level is
    // dereferenced, so the call reports a mismatch instead of reaching the 2.5.
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    VARIANT chain;
    VariantInit(&chain);
    chain.vt = VT_BYREF | VT_VARIANT;
    chain.pvarVal = &outer;
    VARIANT dest;
    VariantInit(&dest);
    EXPECT_EQ(VariantChangeType(&dest, &chain, 0, VT_I4), DISP_E_TYPEMISMATCH);
    // text belonged to this test throughout; inner holds a double and needs no clearing.
    SysFreeString(text);
}

TEST(VariantChangeType, TextIgnoresTheProcessLocale)
{
    // A program that sets a locale with a decimal comma must still read and write "1.5".
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string setlocale returns may be overwritten by the next setlocale call, so it is copied
    // first, falling back to "C" when it is null.
    const std::string saved = previous ? previous : "C";
    // Tries two decimal-comma locales. A setlocale that fails leaves the locale as it was, so the
    // early FAIL has nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        FAIL() << "no locale with a decimal comma: scripts/setup.sh generates de_DE.UTF-8";
    }
    VARIANT v = Make(R8(1.5));
    VARIANT dest;
    VariantInit(&dest);
    // LC_NUMERIC now asks for a decimal comma, yet the text must still use a point; the value is
    // then read back from that text.
    EXPECT_EQ(VariantChangeTypeEx(&dest, &v, LOCALE_USER_DEFAULT, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Differs(dest, Str("1.5")), "");
    VARIANT back;
    VariantInit(&back);
    EXPECT_EQ(VariantChangeTypeEx(&back, &dest, LOCALE_USER_DEFAULT, 0, VT_R8), S_OK);
    EXPECT_EQ(Differs(back, R8(1.5)), "");
    // Restores the saved LC_NUMERIC. EXPECT does not return early, so the restore runs even when a
    // check above failed.
    std::setlocale(LC_NUMERIC, saved.c_str());
    VariantClear(&dest);
}

// ---- Dates, currency and decimals, by the locale

using qxtesting::CUserLocaleScope;

constexpr double kDec15 = 46371;                  // 15 December 2026
constexpr double kDec15Morning = kDec15 + 0.4375; // 10:30
// LCIDs handed to VariantChangeTypeEx. The named locale's ICU data sets both the date order and
// the decimal sign, as the "12,5" rows show.
constexpr LCID kFrench = 1036;
constexpr LCID kGerman = 1031;
constexpr int64_t kCyMax = INT64_MAX; // 922337203685477.5807

// One row of the parameterized suite. An lcid of 0 runs under the user locale, which the test pins
// to C. Currency to integer rounds half to even: Cy(125000) is exactly 12.5 and goes to the even
// 12, while Cy(125001) is 12.5001, past the half, and becomes 13.
struct SLocaleCase
{
    LCID lcid;
    USHORT flags;
    SVal from;
    VARTYPE to;
    HRESULT hr;
    SVal expected; // when hr is S_OK
};

// The user's locale is C here: English (United States) dates; numbers in the C forms unless a
// locale is named. French and German come from ICU's data, whether or not this machine has
// those locales (setup generates only de_DE).
const SLocaleCase kLocaleCases[] = {
    // dates to text: the date alone at midnight, the time alone on day 0, else both
    {0, 0, Date(kDec15Morning), VT_BSTR, S_OK, Str("12/15/2026 10:30:00 AM")},
    {0, 0, Date(kDec15), VT_BSTR, S_OK, Str("12/15/2026")},
    {0, 0, Date(0.4375), VT_BSTR, S_OK, Str("10:30:00 AM")},
    {0, 0, Date(0), VT_BSTR, S_OK, Str("12:00:00 AM")},
    {0, 0, Date(-1.5), VT_BSTR, S_OK, Str("12/29/1899 12:00:00 PM")},
    {0, 0, Date(2958465 + 86399.0 / 86400), VT_BSTR, S_OK, Str("12/31/9999 11:59:59 PM")},
    {0, 0, Date(2958466), VT_BSTR, DISP_E_OVERFLOW, {}},
    {0, 0, Date(-657434.5), VT_BSTR, S_OK, Str("1/1/100 12:00:00 PM")},
    {0, 0, Date(-657435), VT_BSTR, DISP_E_OVERFLOW, {}},
    {0, VAR_DATEVALUEONLY, Date(kDec15Morning), VT_BSTR, S_OK, Str("12/15/2026")},
    {0, VAR_TIMEVALUEONLY, Date(kDec15Morning), VT_BSTR, S_OK, Str("10:30:00 AM")},
    {LOCALE_INVARIANT, 0, Date(kDec15Morning), VT_BSTR, S_OK, Str("12/15/2026 10:30:00")},
    {kFrench, 0, Date(kDec15Morning), VT_BSTR, S_OK, Str("15/12/2026 10:30:00")},
    {kFrench, 0, Date(kDec15), VT_BSTR, S_OK, Str("15/12/2026")},
    {kGerman, 0, Date(kDec15Morning + 0.25), VT_BSTR, S_OK, Str("15.12.2026 16:30:00")},

    // text to dates: the locale's order, month names (its own or English), AM/PM
    {0, 0, Str("12/15/2026 10:30"), VT_DATE, S_OK, Date(kDec15Morning)},
    {0, 0, Str("12/15/2026 10:30:00 AM"), VT_DATE, S_OK, Date(kDec15Morning)},
    {0, 0, Str("2026-12-15"), VT_DATE, S_OK, Date(kDec15)},
    {0, 0, Str("December 15, 2026"), VT_DATE, S_OK, Date(kDec15)},
    {0, 0, Str("Tuesday, December 15, 2026"), VT_DATE, S_OK, Date(kDec15)},
    {0, 0, Str("10:30 PM"), VT_DATE, S_OK, Date(0.9375)},
    {0, VAR_DATEVALUEONLY, Str("12/15/2026 10:30"), VT_DATE, S_OK, Date(kDec15)},
    {0, VAR_TIMEVALUEONLY, Str("12/15/2026 10:30"), VT_DATE, S_OK, Date(0.4375)},
    {0, 0, Str("15/12/2026"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Str("2/30/2026"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Str("25:00"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Str("tomorrow"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Str(""), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {kFrench, 0, Str("15/12/2026"), VT_DATE, S_OK, Date(kDec15)},
    {kFrench, 0,
     Str("15 d\xC3\xA9"
         "cembre 2026 10:30"),
     VT_DATE, S_OK, Date(kDec15Morning)},
    {kFrench, 0,
     Str("mardi 15 D\xC3\x89"
         "C. 2026"),
     VT_DATE, S_OK, Date(kDec15)},
    {kGerman, 0, Str("15.12.2026"), VT_DATE, S_OK, Date(kDec15)},

    // numbers and dates: a date is its days; the range of dates is checked
    {0, 0, I4(46371), VT_DATE, S_OK, Date(kDec15)},
    {0, 0, R8(kDec15Morning), VT_DATE, S_OK, Date(kDec15Morning)},
    {0, 0, Bool(true), VT_DATE, S_OK, Date(-1)},
    {0, 0, Empty(), VT_DATE, S_OK, Date(0)},
    {0, 0, Cy(463714375), VT_DATE, S_OK, Date(kDec15Morning)},
    {0, 0, Dec(463714375, 4), VT_DATE, S_OK, Date(kDec15Morning)},
    {0, 0, R8(2958466), VT_DATE, DISP_E_OVERFLOW, {}},
    {0, 0, R8(-657435), VT_DATE, DISP_E_OVERFLOW, {}},
    {0, 0, R8(kNaN), VT_DATE, DISP_E_OVERFLOW, {}},
    {0, 0, UI8(UINT64_MAX), VT_DATE, DISP_E_OVERFLOW, {}},
    {0, 0, Null(), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Date(kDec15Morning), VT_I4, S_OK, I4(46371)},
    {0, 0, Date(kDec15 + 0.5), VT_I4, S_OK, I4(46372)}, // half to even
    {0, 0, Date(kDec15Morning), VT_R8, S_OK, R8(kDec15Morning)},
    {0, 0, Date(kDec15Morning), VT_CY, S_OK, Cy(463714375)},
    {0, 0, Date(kDec15Morning), VT_DECIMAL, S_OK, Dec(463714375, 4)},
    {0, 0, Date(0), VT_BOOL, S_OK, Bool(false)},
    {0, 0, Date(kDec15), VT_BOOL, S_OK, Bool(true)},
    {0, 0, Date(kDec15), VT_I2, DISP_E_OVERFLOW, {}},

    // currency to text: every decimal it has, no more
    {0, 0, Cy(125000), VT_BSTR, S_OK, Str("12.5")},
    {0, 0, Cy(120000), VT_BSTR, S_OK, Str("12")},
    {0, 0, Cy(-1), VT_BSTR, S_OK, Str("-0.0001")},
    {0, 0, Cy(0), VT_BSTR, S_OK, Str("0")},
    {0, 0, Cy(kCyMax), VT_BSTR, S_OK, Str("922337203685477.5807")},
    {0, 0, Cy(INT64_MIN), VT_BSTR, S_OK, Str("-922337203685477.5808")},
    {kFrench, 0, Cy(125000), VT_BSTR, S_OK, Str("12,5")},
    {kGerman, 0, Cy(-12345678), VT_BSTR, S_OK, Str("-1234,5678")},

    // text to currency: digit by digit, half to even at the fourth decimal
    {0, 0, Str("12.5"), VT_CY, S_OK, Cy(125000)},
    {0, 0, Str(" -0.0001 "), VT_CY, S_OK, Cy(-1)},
    {0, 0, Str("922337203685477.5807"), VT_CY, S_OK, Cy(kCyMax)},
    {0, 0, Str("-922337203685477.5808"), VT_CY, S_OK, Cy(INT64_MIN)},
    {0, 0, Str("922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, {}},
    {0, 0, Str("0.00005"), VT_CY, S_OK, Cy(0)},
    {0, 0, Str("0.00015"), VT_CY, S_OK, Cy(2)},
    {0, 0, Str("0.000050001"), VT_CY, S_OK, Cy(1)},
    {0, 0, Str("1e3"), VT_CY, S_OK, Cy(10000000)},
    {0, 0, Str("12,5"), VT_CY, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Str("$12.50"), VT_CY, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Str("abc"), VT_CY, DISP_E_TYPEMISMATCH, {}},
    {kFrench, 0, Str("12,5"), VT_CY, S_OK, Cy(125000)},
    {kFrench, 0,
     Str("1\xE2\x80\xAF"
         "234,50 \xE2\x82\xAC"),
     VT_CY, S_OK, Cy(12345000)},
    {kFrench, 0, Str("12.5"), VT_CY, DISP_E_TYPEMISMATCH, {}},
    {kGerman, 0, Str("1.234,5"), VT_CY, S_OK, Cy(12345000)},

    // numbers and currency: scaled by 10000, half to even, the range checked
    {0, 0, I4(12), VT_CY, S_OK, Cy(120000)},
    {0, 0, I8(922337203685477), VT_CY, S_OK, Cy(9223372036854770000)},
    {0, 0, I8(922337203685478), VT_CY, DISP_E_OVERFLOW, {}},
    {0, 0, UI8(UINT64_MAX), VT_CY, DISP_E_OVERFLOW, {}},
    {0, 0, R8(12.5), VT_CY, S_OK, Cy(125000)},
    {0, 0, R8(-0.00005), VT_CY, S_OK, Cy(0)},
    {0, 0, R8(1e15), VT_CY, DISP_E_OVERFLOW, {}},
    {0, 0, R8(kNaN), VT_CY, DISP_E_OVERFLOW, {}},
    {0, 0, Bool(true), VT_CY, S_OK, Cy(-10000)},
    {0, 0, Empty(), VT_CY, S_OK, Cy(0)},
    {0, 0, Dec(5, 5), VT_CY, S_OK, Cy(0)},
    {0, 0, Dec(15, 5), VT_CY, S_OK, Cy(2)},
    {0, 0, Dec(UINT64_MAX, 0, false, UINT32_MAX), VT_CY, DISP_E_OVERFLOW, {}},
    {0, 0, Null(), VT_CY, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Cy(125000), VT_I4, S_OK, I4(12)},
    {0, 0, Cy(135000), VT_I4, S_OK, I4(14)},
    {0, 0, Cy(-25000), VT_I2, S_OK, I2(-2)},
    {0, 0, Cy(125001), VT_I4, S_OK, I4(13)},
    {0, 0, Cy(kCyMax), VT_I8, S_OK, I8(922337203685478)},
    {0, 0, Cy(kCyMax), VT_I4, DISP_E_OVERFLOW, {}},
    {0, 0, Cy(-10000), VT_UI1, DISP_E_OVERFLOW, {}},
    {0, 0, Cy(125000), VT_R8, S_OK, R8(12.5)},
    {0, 0, Cy(125000), VT_R4, S_OK, R4(12.5)},
    {0, 0, Cy(125000), VT_DECIMAL, S_OK, Dec(125000, 4)},
    {0, 0, Cy(-1), VT_DECIMAL, S_OK, Dec(1, 4, true)},
    {0, 0, Cy(1), VT_BOOL, S_OK, Bool(true)},
    {0, 0, Cy(0), VT_BOOL, S_OK, Bool(false)},

    // decimals to text: their digits, trailing zeros of the fraction left out
    {0, 0, Dec(125, 1), VT_BSTR, S_OK, Str("12.5")},
    {0, 0, Dec(12500, 3, true), VT_BSTR, S_OK, Str("-12.5")},
    {0, 0, Dec(1, 28), VT_BSTR, S_OK, Str("0.0000000000000000000000000001")},
    {0, 0, Dec(UINT64_MAX, 0, false, UINT32_MAX), VT_BSTR, S_OK, Str("79228162514264337593543950335")},
    {0, 0, Dec(0, 5), VT_BSTR, S_OK, Str("0")},
    {kFrench, 0, Dec(125, 1), VT_BSTR, S_OK, Str("12,5")},
    {0, 0, Dec(1, 29), VT_BSTR, E_INVALIDARG, {}},

    // text to decimals: every digit that fits 96 bits and 28 decimals, the rest rounded
    {0, 0, Str("-12.50"), VT_DECIMAL, S_OK, Dec(1250, 2, true)},
    {0, 0, Str("79228162514264337593543950335"), VT_DECIMAL, S_OK, Dec(UINT64_MAX, 0, false, UINT32_MAX)},
    {0, 0, Str("79228162514264337593543950336"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {0, 0, Str("1e29"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {0, 0, Str("0.1234567890123456789012345678901"), VT_DECIMAL, S_OK,
     Dec(0x6d797a91be38f34full, 28, false, 0x3fd35eb)},
    {0, 0, Str("12345678901234567890.123456789"), VT_DECIMAL, S_OK,
     Dec(0x46bec9b16e398115ull, 9, false, 0x27e41b32)},
    {0, 0, Str("99999999999999999999.999999999"), VT_DECIMAL, S_OK,
     Dec(0x3e25026110000000ull, 8, false, 0x204fce5e)},
    {0, 0, Str("1,5"), VT_DECIMAL, DISP_E_TYPEMISMATCH, {}},
    {kGerman, 0, Str("1.234,5"), VT_DECIMAL, S_OK, Dec(12345, 1)},

    // numbers and decimals
    {0, 0, I8(INT64_MIN), VT_DECIMAL, S_OK, Dec(uint64_t(1) << 63, 0, true)},
    {0, 0, UI8(UINT64_MAX), VT_DECIMAL, S_OK, Dec(UINT64_MAX, 0)},
    {0, 0, R8(12.5), VT_DECIMAL, S_OK, Dec(125, 1)},
    {0, 0, R8(1.0 / 3), VT_DECIMAL, S_OK, Dec(333333333333333, 15)},
    {0, 0, R4(1.0 / 3), VT_DECIMAL, S_OK, Dec(3333333, 7)},
    {0, 0, R8(1e30), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {0, 0, R8(kInf), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {0, 0, Bool(true), VT_DECIMAL, S_OK, Dec(1, 0, true)},
    {0, 0, Null(), VT_DECIMAL, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Dec(125, 1), VT_I4, S_OK, I4(12)},
    {0, 0, Dec(135, 1, true), VT_I4, S_OK, I4(-14)},
    {0, 0, Dec(UINT64_MAX, 0, false, UINT32_MAX), VT_I8, DISP_E_OVERFLOW, {}},
    {0, 0, Dec(125, 1), VT_R8, S_OK, R8(12.5)},
    {0, 0, Dec(UINT64_MAX, 0, false, UINT32_MAX), VT_R8, S_OK, R8(79228162514264337593543950335.0)},
    {0, 0, Dec(0, 3), VT_BOOL, S_OK, Bool(false)},
    {0, 0, Dec(1, 28), VT_BOOL, S_OK, Bool(true)},

    // doubles by a named locale's conventions (the C forms otherwise, above)
    {kFrench, 0, R8(12.5), VT_BSTR, S_OK, Str("12,5")},
    {kFrench, 0, Str("12,5"), VT_R8, S_OK, R8(12.5)},
    {kFrench, 0, Str("12.5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {LOCALE_INVARIANT, 0, Str("1,5"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {LOCALE_INVARIANT, 0, R8(12.5), VT_BSTR, S_OK, Str("12.5")},

    // Null, Empty and a missing argument's error
    {0, 0, Empty(), VT_NULL, S_OK, Null()},
    {0, 0, Cy(1), VT_NULL, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Date(1), VT_EMPTY, S_OK, Empty()},
    {0, 0, Int(VT_ERROR, DISP_E_PARAMNOTFOUND), VT_ERROR, S_OK, Int(VT_ERROR, DISP_E_PARAMNOTFOUND)},
    {0, 0, Int(VT_ERROR, DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Int(VT_ERROR, DISP_E_PARAMNOTFOUND), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    {0, 0, Int(VT_ERROR, DISP_E_PARAMNOTFOUND), VT_EMPTY, S_OK, Empty()},

    // an identifier of no locale
    {0x3FF, 0, Date(kDec15), VT_BSTR, E_INVALIDARG, {}},
    {0x1000, 0, I4(1), VT_I2, E_INVALIDARG, {}},
};

// gtest finds this by argument-dependent lookup and uses it to describe a failing parameter. It
// prints only the source's scalar fields, not a decimal's hi, scale or sign.
void PrintTo(const SLocaleCase& c, std::ostream* os)
{
    *os << "lcid " << c.lcid << " flags " << c.flags << " from vt " << c.from.vt << " \"" << c.from.s
        << "\" i=" << c.from.i << " u=" << c.from.u << " d=" << c.from.d << " to vt " << c.to;
}

// Exists only to carry the SLocaleCase parameter; it has no setup of its own.
class VariantChangeTypeLocale : public ::testing::TestWithParam<SLocaleCase>
{
};

TEST_P(VariantChangeTypeLocale, DatesCurrencyAndDecimals)
{
    const SLocaleCase& c = GetParam();
    // Pins the user locale to C until user goes out of scope, so lcid 0 rows give the same results
    // on any machine.
    const CUserLocaleScope user("C");
    VARIANT src = Make(c.from);
    VARIANT dest;
    VariantInit(&dest);
    // The row's lcid and flags go to the Ex form; an lcid that names no locale is expected to give
    // E_INVALIDARG.
    const HRESULT hr = VariantChangeTypeEx(&dest, &src, c.lcid, c.flags, c.to);
    EXPECT_EQ(hr, c.hr) << std::hex << hr;
    if (hr == S_OK && c.hr == S_OK) {
        EXPECT_EQ(Differs(dest, c.expected), "");
        // A value that became text reads back as itself (the parts the text keeps).
        if (c.to == VT_BSTR && c.from.vt != VT_DECIMAL && c.from.vt != VT_R8 && c.flags == 0) {
            VARIANT back;
            VariantInit(&back);
            // Reads back with the same lcid, so French or German text is parsed by the conventions
            // it was written in.
            EXPECT_EQ(VariantChangeTypeEx(&back, &dest, c.lcid, 0, c.from.vt), S_OK);
            EXPECT_EQ(Differs(back, c.from), "");
            VariantClear(&back);
        }
    }
    // dest began VT_EMPTY, so a failing row must leave it that way.
    if (FAILED(c.hr)) {
        EXPECT_EQ(dest.vt, VT_EMPTY);
    }
    EXPECT_EQ(Differs(src, c.from), "");
    VariantClear(&dest);
    VariantClear(&src);
}

// Runs DatesCurrencyAndDecimals once for each kLocaleCases row.
INSTANTIATE_TEST_SUITE_P(Table, VariantChangeTypeLocale, ::testing::ValuesIn(kLocaleCases));

TEST(VariantChangeType, TheUsersDatesFollowTheEnvironment)
{
    // VariantChangeType writes and reads dates as the user does: the locale the environment
    // names, with ICU's conventions whether or not this machine has it installed (setup
    // generates de_DE, not fr_FR); a language ICU does not know, or a name that is no locale,
    // gives the English (United States) forms, as the C locale. Numbers stay in the C forms.
    const std::pair<const char*, const char*> cases[] = {
        {"C", "12/15/2026 10:30:00 AM"},        {"de_DE.UTF-8", "15.12.2026 10:30:00"},
        {"fr_FR.UTF-8", "15/12/2026 10:30:00"}, {"xx_YY.UTF-8", "12/15/2026 10:30:00 AM"},
        {"../fr_FR", "12/15/2026 10:30:00 AM"},
    };
    // For each user locale: the date text must match and read back to the same date, and currency
    // text must be "12.5".
    for (const auto& [locale, shown] : cases) {
        SCOPED_TRACE(locale);
        // Sets the user locale to this row's name only for this iteration; leaving the scope
        // undoes it.
        const CUserLocaleScope user(locale);
        VARIANT date = Make(Date(kDec15Morning));
        VARIANT text;
        VariantInit(&text);
        ASSERT_EQ(VariantChangeType(&text, &date, 0, VT_BSTR), S_OK);
        EXPECT_EQ(Differs(text, Str(shown)), "");
        VARIANT back;
        VariantInit(&back);
        ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_DATE), S_OK);
        EXPECT_EQ(Differs(back, Date(kDec15Morning)), "");
        VariantClear(&text);
        VARIANT money = Make(Cy(125000));
        // text was cleared after the date round trip, so it can take the currency's BSTR without
        // losing the old one.
        ASSERT_EQ(VariantChangeType(&text, &money, 0, VT_BSTR), S_OK);
        EXPECT_EQ(Differs(text, Str("12.5")), "");
        VariantClear(&text);
    }
}

// Each category takes its own locale in POSIX's order: LC_ALL, else the category's variable
// (LC_TIME for dates, LC_NUMERIC for the decimal sign), else LANG, else C; an empty variable
// counts as unset, and LC_MESSAGES decides neither. A category whose locale the machine lacks
// (fr_FR, en_GB: setup generates only de_DE) changes nothing of the others.
TEST(VariantChangeType, EachCategoryFollowsItsOwnVariable)
{
    const char* const de = "de_DE.UTF-8";
    const char* const fr = "fr_FR.UTF-8";
    const char* const gb = "en_GB.UTF-8";
    const char* const none = nullptr;
    const char* const c = "12/15/2026 10:30:00 AM";
    const char* const german = "15.12.2026 10:30:00";
    const char* const french = "15/12/2026 10:30:00";
    // Unset variables are none and empty ones are "". Example row {none, de, none, none, fr}:
    // LC_TIME de decides the German date, and with LC_NUMERIC unset, LANG fr gives the comma. In
    // {"", fr, ...} the empty LC_ALL counts as unset, so LC_TIME fr gives the French date.
    const struct
    {
        const char *all, *time, *numeric, *messages, *lang;
        const char* date;
        const char* decimal;
    } cases[] = {
        {none, none, none, none, none, c, "."},
        {none, de, none, none, gb, german, "."},
        {none, de, none, none, fr, german, ","},
        {none, fr, none, none, de, french, ","},
        {none, de, none, gb, none, german, "."},
        {none, de, fr, none, none, german, ","},
        {none, none, fr, none, none, c, ","},
        {none, none, de, none, none, c, ","},
        {none, "C", none, none, fr, c, ","},
        {none, fr, "C", none, de, french, "."},
        {gb, de, fr, de, de, "15/12/2026 10:30:00", "."},
        {"C", de, fr, none, de, c, "."},
        {"", fr, none, none, none, french, "."},
        {none, "", "", none, de, german, ","},
    };
    // Writes - for unset and '' for empty, so rows that differ only in this can still be told
    // apart in a failure trace.
    auto shown = [](const char* v) { return v ? (*v ? v : "''") : "-"; };
    for (const auto& e : cases) {
        SCOPED_TRACE(std::string("LC_ALL ") + shown(e.all) + " LC_TIME " + shown(e.time) + " LC_NUMERIC " +
                     shown(e.numeric) + " LC_MESSAGES " + shown(e.messages) + " LANG " + shown(e.lang));
        // Sets or unsets each variable for this iteration only. LC_MONETARY is unset in every row,
        // so the machine's own value stays out of the cases.
        const qxtesting::CLocaleVariablesScope environment({{"LC_ALL", e.all},
                                                            {"LC_TIME", e.time},
                                                            {"LC_NUMERIC", e.numeric},
                                                            {"LC_MONETARY", nullptr},
                                                            {"LC_MESSAGES", e.messages},
                                                            {"LANG", e.lang}});
        VARIANT date = Make(Date(kDec15Morning));
        VARIANT text;
        VariantInit(&text);
        ASSERT_EQ(VariantChangeType(&text, &date, 0, VT_BSTR), S_OK);
        EXPECT_EQ(Differs(text, Str(e.date)), "");
        VARIANT back;
        VariantInit(&back);
        // The date must read back under the same environment, whichever order of day and month it
        // was written in.
        ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_DATE), S_OK);
        EXPECT_EQ(Differs(back, Date(kDec15Morning)), "");
        VariantClear(&text);
        // Conventions built from the current environment. The check needs them, so a null result
        // stops the iteration.
        const qxcom::LocalePtr user = qxcom::UserLocaleConventions();
        ASSERT_TRUE(user);
        // decimal is UTF-16. The expected ASCII sign is widened one char at a time through the
        // u16string iterator constructor.
        EXPECT_EQ(user->decimal, std::u16string(e.decimal, e.decimal + std::strlen(e.decimal)));
    }
}

} // namespace
