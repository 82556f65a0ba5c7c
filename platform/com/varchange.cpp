// Type change between the scalar types, VT_CY, VT_DATE, VT_DECIMAL, VT_BOOL and VT_BSTR.
// Numbers are written and read in the invariant conventions unless the caller names a locale:
// the values travel between programs and units, so a machine's locale must not change what
// "1.5" means. Dates have no such text: they are written and read as the user's locale (or the
// one named) writes them.
#include "com/variant.h"

#include "com/varlocale.h"
#include "vartypes.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

constexpr UInt128 kDecimalLimit = (UInt128(1) << 96); // a DECIMAL's mantissa is below it
constexpr int kDecimalMaxScale = 28;

// A source value, read through any reference.
struct SScalar
{
    enum EKind {
        Empty,
        Null,
        Error,
        Signed,
        Unsigned,
        Real,
        Bool,
        Text,
        Currency,
        Date,
        Decimal
    } kind = Empty;
    int64_t i = 0; // Signed; Currency's ten-thousandths; Error's code
    uint64_t u = 0;
    double d = 0;        // Real; Date
    bool single = false; // Real came from VT_R4: its text has 7 significant digits
    VARIANT_BOOL b = VARIANT_FALSE;
    std::u16string_view text;
    DECIMAL dec = {};
};

// The conventions of one change: the locale's, found when a date or a named locale's number
// needs them.
class CChangeLocale
{
public:
    CChangeLocale(LCID lcid, USHORT flags) : m_lcid(lcid), m_flags(flags) {}

    // Numbers in the C forms unless the caller named a locale.
    bool NumbersByLocale() const
    {
        return m_lcid != 0 && m_lcid != LOCALE_USER_DEFAULT && m_lcid != LOCALE_SYSTEM_DEFAULT &&
               m_lcid != LOCALE_INVARIANT;
    }
    // Null only for an identifier of no known locale, which the change refused first.
    const qxcom::SLocaleConventions* Conventions()
    {
        if (!m_conventions)
            m_conventions = qxcom::LocaleConventions(m_lcid);
        return m_conventions.get();
    }
    USHORT Flags() const { return m_flags; }

private:
    LCID m_lcid;
    USHORT m_flags;
    qxcom::LocalePtr m_conventions;
};

template <class T> T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

SScalar Of(SScalar::EKind kind)
{
    SScalar v;
    v.kind = kind;
    return v;
}

SScalar Signed(int64_t i)
{
    SScalar v = Of(SScalar::Signed);
    v.i = i;
    return v;
}

SScalar Unsigned(uint64_t u)
{
    SScalar v = Of(SScalar::Unsigned);
    v.u = u;
    return v;
}

SScalar Real(double d, bool single)
{
    SScalar v = Of(SScalar::Real);
    v.d = d;
    v.single = single;
    return v;
}

// Reads a value of base type vt at p (the value union, or what a reference points at; a
// DECIMAL in place fills the whole VARIANT, so its caller passes the VARIANT itself).
HRESULT LoadScalar(VARTYPE vt, const void* p, SScalar& out)
{
    switch (vt) {
    case VT_EMPTY:
        out = Of(SScalar::Empty);
        return S_OK;
    case VT_NULL:
        out = Of(SScalar::Null);
        return S_OK;
    case VT_ERROR:
        out = Of(SScalar::Error);
        out.i = Load<SCODE>(p);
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
    case VT_CY:
        out = Of(SScalar::Currency);
        out.i = Load<CY>(p).int64;
        return S_OK;
    case VT_DATE:
        out = Of(SScalar::Date);
        out.d = Load<DATE>(p);
        return S_OK;
    case VT_DECIMAL:
        out = Of(SScalar::Decimal);
        out.dec = Load<DECIMAL>(p);
        // A scale the type cannot have is no value.
        return out.dec.scale > kDecimalMaxScale ? E_INVALIDARG : S_OK;
    case VT_BOOL:
        out = Of(SScalar::Bool);
        out.b = Load<VARIANT_BOOL>(p);
        return S_OK;
    case VT_BSTR: {
        BSTR s = Load<BSTR>(p);
        out = Of(SScalar::Text);
        out.text = std::u16string_view(s ? s : u"", SysStringLen(s));
        return S_OK;
    }
    default:
        // Interfaces: no value property is asked for.
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ReadSource(const VARIANT* src, SScalar& out, int depth = 0)
{
    const VARTYPE vt = src->vt;
    if (vt & VT_ARRAY)
        return DISP_E_TYPEMISMATCH;
    if (!(vt & VT_BYREF))
        return LoadScalar(vt, vt == VT_DECIMAL ? static_cast<const void*>(src) : &src->llVal, out);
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

// The integer nearest to the decimal, half to even; false when it has more than 38 digits.
bool RoundDecimal(const SDecimal& dec, Int128& value)
{
    const int64_t len = static_cast<int64_t>(dec.digits.size());
    if (len == 0) {
        value = 0;
        return true;
    }
    const int64_t intLen = len + dec.exponent;
    if (intLen > 38)
        return false;
    UInt128 mag = 0;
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

// ---- numbers of every kind as one exact decimal

std::string DigitsOf(UInt128 value)
{
    std::string digits;
    for (; value; value /= 10)
        digits.insert(digits.begin(), char('0' + int(value % 10)));
    return digits;
}

SDecimal ExactDecimal(bool negative, UInt128 magnitude, int64_t exponent)
{
    SDecimal dec;
    dec.negative = negative;
    dec.digits = DigitsOf(magnitude);
    dec.exponent = dec.digits.empty() ? 0 : exponent;
    return dec;
}

UInt128 DecimalMantissa(const DECIMAL& dec)
{
    return UInt128(dec.Hi32) << 64 | dec.Lo64;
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
    // Capitals, as the script engine writes a number (1E+300, NAN, -INF): a script that puts a
    // value into a text reads back the text it would have made of it.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A text's number: the C forms, or the named locale's way of writing numbers.
HRESULT TextNumber(std::u16string_view text, CChangeLocale& locale, SDecimal& out)
{
    if (!locale.NumbersByLocale())
        return ParseDecimal(text, out) ? S_OK : DISP_E_TYPEMISMATCH;
    std::string number;
    if (!qxcom::ScanLocaleNumber(text, *locale.Conventions(), false, number))
        return DISP_E_TYPEMISMATCH;
    return ParseDecimal(std::u16string(number.begin(), number.end()), out) ? S_OK : DISP_E_TYPEMISMATCH;
}

// Any number as an exact decimal; a real as the digits its text has (15 significant, a VT_R4's
// 7), as the platform takes a double into a decimal.
HRESULT ToExact(const SScalar& v, CChangeLocale& locale, SDecimal& out)
{
    switch (v.kind) {
    case SScalar::Empty:
        out = SDecimal();
        return S_OK;
    case SScalar::Signed:
        out = ExactDecimal(v.i < 0, v.i < 0 ? UInt128(0) - UInt128(Int128(v.i)) : UInt128(v.i), 0);
        return S_OK;
    case SScalar::Unsigned:
        out = ExactDecimal(false, v.u, 0);
        return S_OK;
    case SScalar::Bool:
        out = ExactDecimal(v.b != 0, v.b != 0 ? 1 : 0, 0);
        return S_OK;
    case SScalar::Currency:
        out = ExactDecimal(v.i < 0, v.i < 0 ? UInt128(0) - UInt128(Int128(v.i)) : UInt128(v.i), -4);
        return S_OK;
    case SScalar::Decimal:
        out = ExactDecimal((v.dec.sign & DECIMAL_NEG) != 0, DecimalMantissa(v.dec), -int64_t(v.dec.scale));
        return S_OK;
    case SScalar::Real:
    case SScalar::Date: {
        if (!std::isfinite(v.d))
            return DISP_E_OVERFLOW;
        const std::string text = FormatReal(v.d, v.single);
        ParseDecimal(std::u16string(text.begin(), text.end()), out);
        return S_OK;
    }
    case SScalar::Text:
        return TextNumber(v.text, locale, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// ---- conversions

HRESULT ToInteger(const SScalar& v, CChangeLocale& locale, Int128 lo, Int128 hi, Int128& out)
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
    case SScalar::Real:
    case SScalar::Date: {
        if (std::isnan(v.d))
            return DISP_E_OVERFLOW;
        // The default rounding mode rounds half to even, as the platform does.
        const double r = std::nearbyint(v.d);
        if (!(r >= static_cast<double>(lo) && r < static_cast<double>(hi) + 1.0))
            return DISP_E_OVERFLOW;
        out = static_cast<Int128>(r);
        break;
    }
    case SScalar::Text:
    case SScalar::Currency:
    case SScalar::Decimal: {
        SDecimal dec;
        const HRESULT hr = ToExact(v, locale, dec);
        if (FAILED(hr))
            return hr;
        if (!RoundDecimal(dec, out))
            return DISP_E_OVERFLOW;
        break;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
    return out < lo || out > hi ? DISP_E_OVERFLOW : S_OK;
}

HRESULT ToReal(const SScalar& v, CChangeLocale& locale, double& out)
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
    case SScalar::Date:
        out = v.d;
        return S_OK;
    case SScalar::Text:
    case SScalar::Currency:
    case SScalar::Decimal: {
        SDecimal dec;
        const HRESULT hr = ToExact(v, locale, dec);
        return FAILED(hr) ? hr : DecimalToReal(dec, out);
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ToSingle(const SScalar& v, CChangeLocale& locale, float& out)
{
    if (v.kind == SScalar::Signed || v.kind == SScalar::Unsigned) {
        // Straight from the integer: through a double would round twice.
        out = v.kind == SScalar::Signed ? static_cast<float>(v.i) : static_cast<float>(v.u);
        return S_OK;
    }
    double d;
    HRESULT hr = ToReal(v, locale, d);
    if (FAILED(hr))
        return hr;
    out = static_cast<float>(d);
    if (std::isinf(out) && !std::isinf(d))
        return DISP_E_OVERFLOW;
    return S_OK;
}

HRESULT ToBool(const SScalar& v, CChangeLocale& locale, VARIANT_BOOL& out)
{
    bool value = false;
    switch (v.kind) {
    case SScalar::Empty:
        break;
    case SScalar::Signed:
    case SScalar::Currency:
        value = v.i != 0;
        break;
    case SScalar::Unsigned:
        value = v.u != 0;
        break;
    case SScalar::Bool:
        value = v.b != 0;
        break;
    case SScalar::Real:
    case SScalar::Date:
        value = v.d != 0;
        break;
    case SScalar::Decimal:
        value = DecimalMantissa(v.dec) != 0;
        break;
    case SScalar::Text: {
        const std::u16string_view t = Trim(v.text);
        if (EqualsNoCase(t, "true")) {
            value = true;
        } else if (!EqualsNoCase(t, "false")) {
            double d;
            HRESULT hr = ToReal(v, locale, d);
            if (FAILED(hr))
                return hr;
            value = d != 0;
        }
        break;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
    out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ToCurrency(const SScalar& v, CChangeLocale& locale, int64_t& out)
{
    if (v.kind == SScalar::Real || v.kind == SScalar::Date) {
        // Scaled, then half to even: what the platform does with a double.
        const double scaled = v.d * 10000.0;
        if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
            return DISP_E_OVERFLOW;
        const double rounded = std::nearbyint(scaled);
        if (rounded >= 9223372036854775808.0)
            return DISP_E_OVERFLOW;
        out = static_cast<int64_t>(rounded);
        return S_OK;
    }
    SDecimal dec;
    const HRESULT hr = ToExact(v, locale, dec);
    if (FAILED(hr))
        return hr;
    dec.exponent += 4;
    Int128 value = 0;
    if (!RoundDecimal(dec, value) || value < INT64_MIN || value > INT64_MAX)
        return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(value);
    return S_OK;
}

HRESULT ToDate(const SScalar& v, CChangeLocale& locale, DATE& out)
{
    if (v.kind == SScalar::Text) {
        double date = 0;
        if (!qxcom::ParseDate(v.text, *locale.Conventions(), date))
            return DISP_E_TYPEMISMATCH;
        const double day = std::trunc(date);
        if (locale.Flags() & VAR_DATEVALUEONLY)
            date = day;
        else if (locale.Flags() & VAR_TIMEVALUEONLY)
            date = std::fabs(date - day);
        out = date;
        return S_OK;
    }
    double d = 0;
    const HRESULT hr = ToReal(v, locale, d);
    if (FAILED(hr))
        return hr;
    if (!qxcom::IsDateInRange(d))
        return DISP_E_OVERFLOW;
    out = d;
    return S_OK;
}

// The exact decimal in a DECIMAL: at most 28 decimals, the last ones rounded half to even
// where the mantissa would not fit 96 bits.
HRESULT ToDecimalValue(const SScalar& v, CChangeLocale& locale, DECIMAL& out)
{
    SDecimal dec;
    HRESULT hr = ToExact(v, locale, dec);
    if (FAILED(hr))
        return hr;
    const int64_t wholeDigits = static_cast<int64_t>(dec.digits.size()) + dec.exponent;
    if (wholeDigits > 29)
        return DISP_E_OVERFLOW;
    int64_t scale = dec.exponent < 0 ? std::min<int64_t>(-dec.exponent, kDecimalMaxScale) : 0;
    for (;; --scale) {
        SDecimal scaled = dec;
        scaled.negative = false;
        scaled.exponent += scale;
        Int128 mantissa = 0;
        if (RoundDecimal(scaled, mantissa) && UInt128(mantissa) < kDecimalLimit) {
            out = DECIMAL{};
            out.scale = static_cast<BYTE>(scale);
            out.sign = dec.negative && mantissa != 0 ? DECIMAL_NEG : 0;
            out.Hi32 = static_cast<ULONG>(UInt128(mantissa) >> 64);
            out.Lo64 = static_cast<ULONGLONG>(mantissa);
            return S_OK;
        }
        if (scale == 0)
            return DISP_E_OVERFLOW;
    }
}

// The decimal's digits with the separator, trailing zeros of the fraction left out.
std::u16string ExactText(const SDecimal& dec, std::u16string_view separator)
{
    std::string digits = dec.digits;
    int64_t exponent = dec.exponent;
    while (exponent < 0 && !digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (digits.empty())
        return u"0";
    std::u16string out = dec.negative ? u"-" : u"";
    if (exponent >= 0) {
        out.append(digits.begin(), digits.end());
        out.append(static_cast<size_t>(exponent), u'0');
        return out;
    }
    const int64_t whole = static_cast<int64_t>(digits.size()) + exponent;
    if (whole > 0)
        out.append(digits.begin(), digits.begin() + whole);
    else
        out += u'0';
    out += separator;
    if (whole < 0)
        out.append(static_cast<size_t>(-whole), u'0');
    out.append(digits.begin() + std::max<int64_t>(whole, 0), digits.end());
    return out;
}

HRESULT ToText(const SScalar& v, CChangeLocale& locale, BSTR& out)
{
    std::u16string text;
    std::u16string_view decimal = u".";
    if (locale.NumbersByLocale())
        decimal = locale.Conventions()->decimal;
    switch (v.kind) {
    case SScalar::Empty:
        break;
    case SScalar::Signed: {
        const std::string digits = std::to_string(v.i);
        text.assign(digits.begin(), digits.end());
        break;
    }
    case SScalar::Unsigned: {
        const std::string digits = std::to_string(v.u);
        text.assign(digits.begin(), digits.end());
        break;
    }
    case SScalar::Bool: {
        // The words only when asked for; otherwise the number the value holds (-1 for true).
        const bool words = locale.Flags() & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL);
        text = words ? (v.b ? u"True" : u"False") : (v.b ? u"-1" : u"0");
        break;
    }
    case SScalar::Real: {
        const std::string digits = FormatReal(v.d, v.single);
        for (const char c : digits) {
            if (c == '.')
                text += decimal;
            else
                text += char16_t(c);
        }
        break;
    }
    case SScalar::Currency:
        text = qxcom::CurrencyText(v.i, decimal);
        break;
    case SScalar::Decimal: {
        SDecimal dec;
        ToExact(v, locale, dec);
        text = ExactText(dec, decimal);
        break;
    }
    case SScalar::Date: {
        // The flags' bits for a date's text are the platform's VAR_ ones.
        const USHORT flags = locale.Flags();
        const auto parts = flags & VAR_DATEVALUEONLY   ? qxcom::DateTextParts::DateOnly
                           : flags & VAR_TIMEVALUEONLY ? qxcom::DateTextParts::TimeOnly
                                                       : qxcom::DateTextParts::Natural;
        if (!qxcom::DateText(v.d, *locale.Conventions(), text, parts))
            return DISP_E_OVERFLOW;
        break;
    }
    case SScalar::Text:
        // A copy of the whole text, embedded NULs included.
        out = SysAllocStringLen(v.text.data(), static_cast<UINT>(v.text.size()));
        return out ? S_OK : E_OUTOFMEMORY;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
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
HRESULT Convert(const VARIANT* src, VARTYPE vt, CChangeLocale& locale, VARIANT& result)
{
    if (vt == src->vt)
        return VariantCopy(&result, src);
    if (vt == VT_EMPTY)
        return S_OK;
    SScalar v;
    HRESULT hr = ReadSource(src, v);
    if (FAILED(hr))
        return hr;
    // Null is no value of any type (Empty becomes it); a missing argument's error only itself.
    if (v.kind == SScalar::Null || v.kind == SScalar::Error || vt == VT_NULL || vt == VT_ERROR) {
        if (vt == VT_NULL && (v.kind == SScalar::Empty || v.kind == SScalar::Null)) {
            result.vt = VT_NULL;
            return S_OK;
        }
        if (vt == VT_ERROR && v.kind == SScalar::Error) {
            result.vt = VT_ERROR;
            result.scode = static_cast<SCODE>(v.i);
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    SRange range;
    if (IntegerRange(vt, range)) {
        Int128 value = 0;
        hr = ToInteger(v, locale, range.lo, range.hi, value);
        if (SUCCEEDED(hr))
            StoreInteger(result, vt, value);
    } else if (vt == VT_R4) {
        hr = ToSingle(v, locale, result.fltVal);
    } else if (vt == VT_R8) {
        hr = ToReal(v, locale, result.dblVal);
    } else if (vt == VT_BOOL) {
        hr = ToBool(v, locale, result.boolVal);
    } else if (vt == VT_BSTR) {
        hr = ToText(v, locale, result.bstrVal);
    } else if (vt == VT_CY) {
        hr = ToCurrency(v, locale, result.cyVal.int64);
    } else if (vt == VT_DATE) {
        hr = ToDate(v, locale, result.date);
    } else if (vt == VT_DECIMAL) {
        // The DECIMAL overlays the type word: stored whole, the type after it.
        hr = ToDecimalValue(v, locale, result.decVal);
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    if (SUCCEEDED(hr))
        result.vt = vt;
    return hr;
}

} // namespace

extern "C" {

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (!qxcom::IsValidVariantType(src->vt) || !qxcom::IsValidVariantType(vt))
        return DISP_E_BADVARTYPE;
    if (vt & (VT_BYREF | VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    CChangeLocale locale(lcid, flags);
    if (locale.NumbersByLocale() && !locale.Conventions())
        return E_INVALIDARG;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = Convert(src, vt, locale, result);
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
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

} // extern "C"

namespace qxcom {

HRESULT CurrencyFromNumberText(std::string_view number, int64_t& out)
{
    // The same exact reading as a text's change to VT_CY in the C forms.
    const std::u16string text(number.begin(), number.end());
    SScalar v = Of(SScalar::Text);
    v.text = text;
    CChangeLocale invariant(LOCALE_INVARIANT, 0);
    return ToCurrency(v, invariant, out);
}

} // namespace qxcom
