// Type change between the scalar types, VT_BOOL and VT_BSTR. Text is written and read in the
// invariant conventions only: the values travel between programs and units, so a machine's
// locale must not change what "1.5" means.
#include "com/variant.h"

#include "vartypes.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using Int128 = __int128;

// A source value, read through any reference.
struct SScalar
{
    enum EKind { Empty, Signed, Unsigned, Real, Bool, Text } kind = Empty;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    bool single = false; // Real came from VT_R4: its text has 7 significant digits
    VARIANT_BOOL b = VARIANT_FALSE;
    std::u16string_view text;
};

template <class T> T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

SScalar Signed(int64_t i)
{
    SScalar v;
    v.kind = SScalar::Signed;
    v.i = i;
    return v;
}

SScalar Unsigned(uint64_t u)
{
    SScalar v;
    v.kind = SScalar::Unsigned;
    v.u = u;
    return v;
}

SScalar Real(double d, bool single)
{
    SScalar v;
    v.kind = SScalar::Real;
    v.d = d;
    v.single = single;
    return v;
}

// Reads a value of base type vt at p (the value union, or what a reference points at).
HRESULT LoadScalar(VARTYPE vt, const void* p, SScalar& out)
{
    switch (vt) {
    case VT_EMPTY:
        out.kind = SScalar::Empty;
        return S_OK;
    case VT_I1:
        out = Signed(Load<int8_t>(p));
        return S_OK;
    case VT_I2:
        out = Signed(Load<int16_t>(p));
        return S_OK;
    case VT_I4:
    case VT_INT:
        out = Signed(Load<int32_t>(p));
        return S_OK;
    case VT_I8:
        out = Signed(Load<int64_t>(p));
        return S_OK;
    case VT_UI1:
        out = Unsigned(Load<uint8_t>(p));
        return S_OK;
    case VT_UI2:
        out = Unsigned(Load<uint16_t>(p));
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        out = Unsigned(Load<uint32_t>(p));
        return S_OK;
    case VT_UI8:
        out = Unsigned(Load<uint64_t>(p));
        return S_OK;
    case VT_R4:
        out = Real(Load<float>(p), true);
        return S_OK;
    case VT_R8:
        out = Real(Load<double>(p), false);
        return S_OK;
    case VT_BOOL:
        out.kind = SScalar::Bool;
        out.b = Load<VARIANT_BOOL>(p);
        return S_OK;
    case VT_BSTR: {
        BSTR s = Load<BSTR>(p);
        out.kind = SScalar::Text;
        out.text = std::u16string_view(s ? s : u"", SysStringLen(s));
        return S_OK;
    }
    default:
        // VT_NULL, and types this layer does not convert yet (currency, date, decimal, error,
        // interfaces).
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ReadSource(const VARIANT* src, SScalar& out, int depth = 0)
{
    const VARTYPE vt = src->vt;
    if (vt & VT_ARRAY)
        return DISP_E_TYPEMISMATCH;
    if (!(vt & VT_BYREF))
        return LoadScalar(vt, &src->llVal, out);
    if (!src->byref)
        return E_INVALIDARG;
    if ((vt & VT_TYPEMASK) == VT_VARIANT) {
        // One level of VARIANT reference, as a by-reference argument carries; no chains.
        if (depth > 0)
            return DISP_E_TYPEMISMATCH;
        if (!qxcom::IsValidVariantType(src->pvarVal->vt))
            return DISP_E_BADVARTYPE;
        return ReadSource(src->pvarVal, out, depth + 1);
    }
    return LoadScalar(vt & VT_TYPEMASK, src->byref, out);
}

// ---- text in

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// A decimal number as digits * 10^exponent, leading zeros removed (no digits: zero).
struct SDecimal
{
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
};

// [ws][+|-]digits[.digits][(e|E)[+|-]digits][ws], at least one mantissa digit.
bool ParseDecimal(std::u16string_view s, SDecimal& out)
{
    s = Trim(s);
    size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        out.negative = s[i++] == u'-';
    size_t mantissaDigits = 0;
    int64_t fraction = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i])) {
            ++mantissaDigits;
            if (point)
                ++fraction;
            // A leading zero adds nothing; after the point it still counts in the fraction.
            if (!out.digits.empty() || s[i] != u'0')
                out.digits.push_back(static_cast<char>(s[i]));
        } else if (s[i] == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0)
        return false;
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool negExp = false;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            negExp = s[i++] == u'-';
        const size_t start = i;
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            // Saturate: far past any double's range, and no int64 overflow below.
            if (exponent < 1000000000)
                exponent = exponent * 10 + (s[i] - u'0');
        }
        if (i == start)
            return false;
        if (negExp)
            exponent = -exponent;
    }
    if (i != s.size())
        return false;
    out.exponent = exponent - fraction;
    return true;
}

// The integer nearest to the decimal, half to even; false when its magnitude passes 2^64 * 10.
bool RoundDecimal(const SDecimal& dec, Int128& value)
{
    const int64_t len = static_cast<int64_t>(dec.digits.size());
    if (len == 0) {
        value = 0;
        return true;
    }
    const int64_t intLen = len + dec.exponent;
    if (intLen > 20)
        return false;
    unsigned __int128 mag = 0;
    for (int64_t k = 0; k < intLen; ++k)
        mag = mag * 10 + (k < len ? dec.digits[k] - '0' : 0);
    if (intLen >= 0 && intLen < len) {
        const char first = dec.digits[intLen];
        bool sticky = false;
        for (int64_t k = intLen + 1; k < len && !sticky; ++k)
            sticky = dec.digits[k] != '0';
        if (first > '5' || (first == '5' && (sticky || (mag & 1))))
            ++mag;
    }
    // intLen < 0: below 0.1, which rounds to 0.
    value = dec.negative ? -static_cast<Int128>(mag) : static_cast<Int128>(mag);
    return true;
}

HRESULT DecimalToReal(const SDecimal& dec, double& out)
{
    if (dec.digits.empty()) {
        out = 0;
        return S_OK;
    }
    std::string ascii;
    if (dec.negative)
        ascii.push_back('-');
    ascii += dec.digits;
    ascii += 'e';
    ascii += std::to_string(dec.exponent);
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), out);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double is zero; too large is an overflow.
        if (static_cast<int64_t>(dec.digits.size()) + dec.exponent > 0)
            return DISP_E_OVERFLOW;
        out = 0;
        return S_OK;
    }
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

bool EqualsNoCase(std::u16string_view s, std::string_view ascii)
{
    if (s.size() != ascii.size())
        return false;
    for (size_t k = 0; k < s.size(); ++k) {
        char16_t c = s[k];
        if (c >= u'A' && c <= u'Z')
            c = c - u'A' + u'a';
        if (c != static_cast<char16_t>(ascii[k]))
            return false;
    }
    return true;
}

// ---- conversions

HRESULT ToInteger(const SScalar& v, Int128 lo, Int128 hi, Int128& out)
{
    switch (v.kind) {
    case SScalar::Empty:
        out = 0;
        break;
    case SScalar::Signed:
        out = v.i;
        break;
    case SScalar::Unsigned:
        out = v.u;
        break;
    case SScalar::Bool:
        out = v.b;
        break;
    case SScalar::Real: {
        if (std::isnan(v.d))
            return DISP_E_OVERFLOW;
        // The default rounding mode rounds half to even, as the platform does.
        const double r = std::nearbyint(v.d);
        if (!(r >= static_cast<double>(lo) && r < static_cast<double>(hi) + 1.0))
            return DISP_E_OVERFLOW;
        out = static_cast<Int128>(r);
        break;
    }
    case SScalar::Text: {
        SDecimal dec;
        if (!ParseDecimal(v.text, dec))
            return DISP_E_TYPEMISMATCH;
        if (!RoundDecimal(dec, out))
            return DISP_E_OVERFLOW;
        break;
    }
    }
    return out < lo || out > hi ? DISP_E_OVERFLOW : S_OK;
}

HRESULT ToReal(const SScalar& v, double& out)
{
    switch (v.kind) {
    case SScalar::Empty:
        out = 0;
        return S_OK;
    case SScalar::Signed:
        out = static_cast<double>(v.i);
        return S_OK;
    case SScalar::Unsigned:
        out = static_cast<double>(v.u);
        return S_OK;
    case SScalar::Bool:
        out = v.b;
        return S_OK;
    case SScalar::Real:
        out = v.d;
        return S_OK;
    case SScalar::Text: {
        SDecimal dec;
        if (!ParseDecimal(v.text, dec))
            return DISP_E_TYPEMISMATCH;
        return DecimalToReal(dec, out);
    }
    }
    return E_UNEXPECTED;
}

HRESULT ToSingle(const SScalar& v, float& out)
{
    if (v.kind == SScalar::Signed || v.kind == SScalar::Unsigned) {
        // Straight from the integer: through a double would round twice.
        out = v.kind == SScalar::Signed ? static_cast<float>(v.i) : static_cast<float>(v.u);
        return S_OK;
    }
    double d;
    HRESULT hr = ToReal(v, d);
    if (FAILED(hr))
        return hr;
    out = static_cast<float>(d);
    if (std::isinf(out) && !std::isinf(d))
        return DISP_E_OVERFLOW;
    return S_OK;
}

HRESULT ToBool(const SScalar& v, VARIANT_BOOL& out)
{
    bool value = false;
    switch (v.kind) {
    case SScalar::Empty:
        break;
    case SScalar::Signed:
        value = v.i != 0;
        break;
    case SScalar::Unsigned:
        value = v.u != 0;
        break;
    case SScalar::Bool:
        value = v.b != 0;
        break;
    case SScalar::Real:
        value = v.d != 0;
        break;
    case SScalar::Text: {
        const std::u16string_view t = Trim(v.text);
        if (EqualsNoCase(t, "true")) {
            value = true;
        } else if (!EqualsNoCase(t, "false")) {
            double d;
            HRESULT hr = ToReal(v, d);
            if (FAILED(hr))
                return hr;
            value = d != 0;
        }
        break;
    }
    }
    out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Up to `digits` significant digits, no trailing zeros, "." and an exponent as "E+20".
std::string FormatReal(double d, bool single)
{
    if (d == 0)
        return "0"; // no "-0"
    char buf[64];
    auto res =
        single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d), std::chars_format::general, 7)
               : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    for (char& c : s) {
        if (c == 'e')
            c = 'E';
    }
    return s;
}

HRESULT ToText(const SScalar& v, USHORT flags, BSTR& out)
{
    std::string ascii;
    switch (v.kind) {
    case SScalar::Empty:
        break;
    case SScalar::Signed:
        ascii = std::to_string(v.i);
        break;
    case SScalar::Unsigned:
        ascii = std::to_string(v.u);
        break;
    case SScalar::Bool:
        // The words only when asked for; otherwise the number the value holds (-1 for true).
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
            ascii = v.b ? "True" : "False";
        else
            ascii = std::to_string(v.b);
        break;
    case SScalar::Real:
        ascii = FormatReal(v.d, v.single);
        break;
    case SScalar::Text:
        // A copy of the whole text, embedded NULs included.
        out = SysAllocStringLen(v.text.data(), static_cast<UINT>(v.text.size()));
        return out ? S_OK : E_OUTOFMEMORY;
    }
    out = BstrFromUtf8(ascii);
    return out ? S_OK : E_OUTOFMEMORY;
}

struct SRange
{
    Int128 lo;
    Int128 hi;
};

bool IntegerRange(VARTYPE vt, SRange& r)
{
    switch (vt) {
    case VT_I1:
        r = {INT8_MIN, INT8_MAX};
        return true;
    case VT_UI1:
        r = {0, UINT8_MAX};
        return true;
    case VT_I2:
        r = {INT16_MIN, INT16_MAX};
        return true;
    case VT_UI2:
        r = {0, UINT16_MAX};
        return true;
    case VT_I4:
    case VT_INT:
        r = {INT32_MIN, INT32_MAX};
        return true;
    case VT_UI4:
    case VT_UINT:
        r = {0, UINT32_MAX};
        return true;
    case VT_I8:
        r = {INT64_MIN, INT64_MAX};
        return true;
    case VT_UI8:
        r = {0, UINT64_MAX};
        return true;
    default:
        return false;
    }
}

void StoreInteger(VARIANT& v, VARTYPE vt, Int128 value)
{
    switch (vt) {
    case VT_I1:
        v.cVal = static_cast<CHAR>(value);
        break;
    case VT_UI1:
        v.bVal = static_cast<BYTE>(value);
        break;
    case VT_I2:
        v.iVal = static_cast<SHORT>(value);
        break;
    case VT_UI2:
        v.uiVal = static_cast<USHORT>(value);
        break;
    case VT_I4:
        v.lVal = static_cast<LONG>(value);
        break;
    case VT_INT:
        v.intVal = static_cast<INT>(value);
        break;
    case VT_UI4:
        v.ulVal = static_cast<ULONG>(value);
        break;
    case VT_UINT:
        v.uintVal = static_cast<UINT>(value);
        break;
    case VT_I8:
        v.llVal = static_cast<LONGLONG>(value);
        break;
    default:
        v.ullVal = static_cast<ULONGLONG>(value);
        break;
    }
}

// Builds the converted value into result (zeroed, VT_EMPTY on entry).
HRESULT Convert(const VARIANT* src, VARTYPE vt, USHORT flags, VARIANT& result)
{
    if (vt == src->vt)
        return VariantCopy(&result, src);
    if (vt == VT_EMPTY)
        return S_OK;
    SScalar v;
    HRESULT hr = ReadSource(src, v);
    if (FAILED(hr))
        return hr;
    SRange range;
    if (IntegerRange(vt, range)) {
        Int128 value = 0;
        hr = ToInteger(v, range.lo, range.hi, value);
        if (SUCCEEDED(hr))
            StoreInteger(result, vt, value);
    } else if (vt == VT_R4) {
        hr = ToSingle(v, result.fltVal);
    } else if (vt == VT_R8) {
        hr = ToReal(v, result.dblVal);
    } else if (vt == VT_BOOL) {
        hr = ToBool(v, result.boolVal);
    } else if (vt == VT_BSTR) {
        hr = ToText(v, flags, result.bstrVal);
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    if (SUCCEEDED(hr))
        result.vt = vt;
    return hr;
}

} // namespace

extern "C" {

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (!qxcom::IsValidVariantType(src->vt) || !qxcom::IsValidVariantType(vt))
        return DISP_E_BADVARTYPE;
    if (vt & (VT_BYREF | VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = Convert(src, vt, flags, result);
    if (FAILED(hr))
        return hr;
    // dest is replaced only now, so that a failed change loses nothing (dest may be src).
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt)
{
    return VariantChangeTypeEx(dest, src, LOCALE_INVARIANT, flags, vt);
}

} // extern "C"
