#include "script/vbsconvert.h"

#include "script/scriptvalue.h"
#include "script/vbserrors.h"
#include "script/vbsruntime.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <sys/time.h>

namespace qxvbs {

// ---- Limits of the run on this thread ----

namespace {
// Null outside any scope, and CurrentLimits then falls back to the defaults.
thread_local const SCRIPTLIMITS* t_limits = nullptr;
} // namespace

const SCRIPTLIMITS& CurrentLimits()
{
    static const SCRIPTLIMITS defaults = ScriptDefaultLimits();
    return t_limits ? *t_limits : defaults;
}

// Scopes nest: the destructor restores the previous pointer, so a scope made with nullptr inside a
// run clears the limits until it ends.
CLimitsScope::CLimitsScope(const SCRIPTLIMITS* limits) : m_saved(t_limits)
{
    t_limits = limits;
    // An entry from the host: the user's conventions are read again at their next use.
    if (!m_saved)
        ConventionsChanged();
}

CLimitsScope::~CLimitsScope()
{
    t_limits = m_saved;
}

void CheckStringLength(size_t length)
{
    // Lengths are counted in UTF-16 units; a length above the limit raises out of memory.
    if (length > CurrentLimits().maxStringLength)
        Raise(errOutOfMemory);
}

// ---- Characters ----

char16_t UpperChar(char16_t c)
{
    // Maps one UTF-16 unit through a fixed set of ranges; anything outside them, including
    // surrogates, comes back unchanged.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 32);
    if (c == 0xFF)
        return 0x178;
    // Case pairs in this block alternate, mostly with the lower case odd, so an odd unit steps
    // down one (0x101 gives 0x100). The two sub-ranges tested first pair the other way round, and
    // the units listed below have no pair.
    if (c >= 0x100 && c <= 0x17F) {
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? c : char16_t(c - 1);
        if (c == 0x131)
            return 'I';
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x178)
            return c;
        return (c & 1) ? char16_t(c - 1) : c;
    }
    // In these ranges upper and lower case differ by a fixed 32 or 80.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return char16_t(c - 32);
    if (c >= 0x430 && c <= 0x44F)
        return char16_t(c - 32);
    if (c >= 0x450 && c <= 0x45F)
        return char16_t(c - 80);
    return c;
}

// Undoes UpperChar over the matching ranges. 0x130 lowers to 'i' while 0x131 stays, so a trip
// through both functions need not return the starting unit: 0x131 goes to 'I' and then to 'i'.
char16_t LowerChar(char16_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 32);
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? char16_t(c + 1) : c;
        if (c == 0x130)
            return 'i';
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return (c & 1) ? c : char16_t(c + 1);
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return char16_t(c + 32);
    if (c >= 0x410 && c <= 0x42F)
        return char16_t(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 80);
    return c;
}

std::u16string UpperText(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = UpperChar(c);
    return out;
}

std::u16string LowerText(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = LowerChar(c);
    return out;
}

// Compares the UpperChar values unit by unit, so the order follows code units and not a locale; on
// a common prefix the shorter text is less, so "ab" < "ABC".
int CompareNoCase(std::u16string_view a, std::u16string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = UpperChar(a[i]), y = UpperChar(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    // The size test skips the loop for texts of different lengths.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// Widens each byte unchanged, so only ASCII input keeps its meaning.
std::u16string U16(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// ---- Default values of objects ----

CValue DefaultValue(const CValue& v)
{
    // Non-objects come back unchanged. An object is asked for DISPID_VALUE, with no arguments, up
    // to four times; a null object at any step, or a result that is still an object after four
    // steps, raises an error.
    if (v.type != vkObject)
        return v;
    CValue current = v;
    // A default property may itself give an object; follow a few steps, never a cycle.
    for (int depth = 0; depth < 4 && current.type == vkObject; ++depth) {
        if (!current.o)
            Raise(errObjectNotSet);
        CRun::StopBeforeHostOnThread();
        DISPPARAMS params = {nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info = {};
        UINT argErr = 0;
        HRESULT hr = current.o->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                                       &params, &result, &info, &argErr);
        // A missing default member raises errNoMember; any other failure goes through
        // RaiseFromInvoke with the EXCEPINFO.
        if (FAILED(hr)) {
            VariantClear(&result);
            if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME)
                Raise(errNoMember);
            RaiseFromInvoke(hr, info, u"");
        }
        CValue next;
        // The VARIANT is cleared on both paths, including when FromVariant raises.
        try {
            next = FromVariant(result);
        } catch (...) {
            VariantClear(&result);
            throw;
        }
        VariantClear(&result);
        current = std::move(next);
    }
    if (current.type == vkObject)
        Raise(errNoMember);
    return current;
}

// ---- Numbers ----

double RoundHalfEven(double value)
{
    // From 2^52 on every Double is whole, and adding the half could round it up.
    if (!(std::fabs(value) < 4503599627370496.0))
        return value;
    // Adds a half and floors, then steps back from an odd result on an exact tie. 2.5 gives 3,
    // which is odd, so 2; 3.5 gives 4, which is kept; -2.5 gives -2, which is even. NaN and
    // infinities fail the test above and come back unchanged.
    double r = std::floor(value + 0.5);
    if (r - value == 0.5 && std::fmod(r, 2.0) != 0.0)
        r -= 1.0;
    return r;
}

int32_t RoundToLong(double value)
{
    // The first test rejects NaN and out-of-range values before rounding; the second catches ties
    // at the edges. 2147483647.5 rounds to 2147483648 and overflows, while -2147483648.5 rounds to
    // -2147483648 and passes.
    if (!(value >= -2147483648.5 && value <= 2147483647.5))
        Raise(errOverflow);
    const double r = RoundHalfEven(value);
    if (r < -2147483648.0 || r > 2147483647.0)
        Raise(errOverflow);
    return int32_t(r);
}

namespace {

int HexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits build up in 64 bits and are refused past 32 bits. &HFFFF (four digits) is the Integer -1,
// &H0FFFF is the Long 65535, and &HFFFFFFFF is the Long -1.
bool ParseRadix(std::u16string_view digits, int radix, double& out)
{
    if (digits.empty())
        return false;
    uint64_t value = 0;
    for (char16_t c : digits) {
        const int d = HexDigit(c);
        if (d < 0 || d >= radix)
            return false;
        value = value * radix + d;
        if (value > 0xFFFFFFFFu)
            return false;
    }
    // Up to the width of an Integer the digits are an Integer's bits, else a Long's.
    if (value <= 0xFFFF && ((radix == 16 && digits.size() <= 4) || (radix == 8 && digits.size() <= 6)))
        out = double(int16_t(uint16_t(value)));
    else
        out = double(int32_t(uint32_t(value)));
    return true;
}

} // namespace

// Accepts either an &H or &O literal, or a sign, digits with an optional point and an optional
// exponent marked E or D, with nothing after; the locale plays no part. For example "-1.5D3" is
// copied as "1.5e3", parsed, and negated to -1500.
bool ParseNumber(std::u16string_view text, double& out)
{
    text = Trimmed(text);
    // The text after &H or &O goes to ParseRadix whole, so a sign there fails.
    if (text.size() >= 2 && text[0] == '&') {
        if (text[1] == 'h' || text[1] == 'H')
            return ParseRadix(text.substr(2), 16, out);
        if (text[1] == 'o' || text[1] == 'O')
            return ParseRadix(text.substr(2), 8, out);
        return false;
    }
    // The 400-unit cap keeps every copied character within buffer, because each unit is copied at
    // most once.
    if (text.empty() || text.size() > 400)
        return false;
    char buffer[408];
    size_t n = 0;
    size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        buffer[n++] = char(text[i++]);
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        buffer[n++] = '.';
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            buffer[n++] = char(text[i++]);
            ++digits;
        }
    }
    // At least one digit is needed on either side of the point, so "." and "+" fail.
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        buffer[n++] = 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            buffer[n++] = char(text[i++]);
        size_t expDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            buffer[n++] = char(text[i++]);
            ++expDigits;
        }
        // An exponent marker needs at least one digit.
        if (expDigits == 0)
            return false;
    }
    if (i != text.size())
        return false;
    double value = 0;
    // from_chars reads the C locale's point, so the buffer always uses '.'; an exponent out of
    // range gives an error code and the text is refused.
    auto [end, ec] = std::from_chars(buffer, buffer + n, value);
    if (ec != std::errc() || end != buffer + n)
        return false;
    out = negative ? -value : value;
    return true;
}

// Literals starting with & go to ParseNumber. Any other text is normalised by ScanLocaleNumber
// under the user's conventions into text that from_chars can read.
bool ReadNumber(std::u16string_view text, double& out)
{
    text = Trimmed(text);
    if (text.size() >= 2 && text[0] == '&')
        return ParseNumber(text, out);
    std::string number;
    if (!qxcom::ScanLocaleNumber(text, UserConventions(), true, number))
        return false;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
    return ec == std::errc() && end == number.data() + number.size();
}

// ---- Currency ----

namespace {

constexpr double kCurrencyBound = 9223372036854775808.0; // 2^63 ten-thousandths

} // namespace

// Scales to ten-thousandths, so 1.23456 becomes 12345.6 and rounds half-even to 12346. The range
// check before rounding makes NaN and huge values overflow, and the second check catches a value
// that rounds up onto 2^63.
int64_t CurrencyFromDouble(double value)
{
    const double scaled = value * 10000.0;
    if (!(scaled >= -kCurrencyBound && scaled < kCurrencyBound))
        Raise(errOverflow);
    const double rounded = RoundHalfEven(scaled);
    if (rounded >= kCurrencyBound)
        Raise(errOverflow);
    return int64_t(rounded);
}

double CurrencyToDouble(int64_t scaled)
{
    return double(scaled) / 10000.0;
}

int64_t ToCurrency(const CValue& v)
{
    switch (v.type) {
    case vkEmpty:
        return 0;
    case vkInteger:
    case vkLong:
    case vkByte:
    case vkBoolean:
        // Whole subtypes scale exactly, so Integer 3 becomes 30000.
        return int64_t(v.l) * 10000;
    case vkCurrency:
        return v.cy;
    case vkSingle:
        return CurrencyFromDouble(v.f);
    case vkDouble:
    case vkDate:
        return CurrencyFromDouble(v.d);
    case vkString: {
        const std::u16string_view text = Trimmed(v.StringView());
        double d;
        // &H and &O text is parsed as a whole number and then scaled.
        if (text.size() >= 2 && text[0] == '&') {
            if (!ParseNumber(text, d))
                Raise(errTypeMismatch);
            return CurrencyFromDouble(d);
        }
        // Digit by digit: a Currency keeps every digit text gives it, which a Double would not.
        std::string number;
        int64_t scaled = 0;
        if (!qxcom::ScanLocaleNumber(text, UserConventions(), true, number))
            Raise(errTypeMismatch);
        const HRESULT hr = qxcom::CurrencyFromNumberText(number, scaled);
        // Overflow in the digit conversion raises an overflow error; any other failure raises a
        // type mismatch.
        if (hr == DISP_E_OVERFLOW)
            Raise(errOverflow);
        if (FAILED(hr))
            Raise(errTypeMismatch);
        return scaled;
    }
    case vkNull:
        Raise(errInvalidNull);
    case vkObject:
        return ToCurrency(DefaultValue(v));
    default:
        Raise(errTypeMismatch);
    }
}

std::u16string FormatCurrencyValue(int64_t scaled)
{
    return qxcom::CurrencyText(scaled, UserConventions().decimal);
}

double ToDouble(const CValue& v)
{
    // Empty is 0, Null raises errInvalidNull, text goes through ReadNumber, and a Date passes its
    // serial number through unchanged.
    switch (v.type) {
    case vkEmpty:
        return 0.0;
    case vkInteger:
    case vkLong:
    case vkByte:
    case vkBoolean:
        return v.l;
    case vkSingle:
        return v.f;
    case vkDouble:
    case vkDate:
        return v.d;
    case vkCurrency:
        return CurrencyToDouble(v.cy);
    case vkString: {
        double out;
        if (!ReadNumber(v.StringView(), out))
            Raise(errTypeMismatch);
        return out;
    }
    case vkNull:
        Raise(errInvalidNull);
    case vkObject:
        return ToDouble(DefaultValue(v));
    default:
        Raise(errTypeMismatch);
    }
}

float ToSingle(const CValue& v)
{
    const double d = ToDouble(v);
    // Checks against the largest finite float before narrowing; NaN fails that test and narrows to
    // NaN.
    if (std::fabs(d) > 3.402823466e38)
        Raise(errOverflow);
    return float(d);
}

int32_t ToLong(const CValue& v)
{
    // Integral subtypes keep their value, and all others round half-even, so 2.5 gives 2 and 3.5
    // gives 4.
    if (v.IsIntegral())
        return v.l;
    return RoundToLong(ToDouble(v));
}

int16_t ToInteger(const CValue& v)
{
    const int32_t l = ToLong(v);
    // Narrows after rounding, so 32767.5 rounds to 32768 and overflows.
    if (l < -32768 || l > 32767)
        Raise(errOverflow);
    return int16_t(l);
}

uint8_t ToByte(const CValue& v)
{
    const int32_t l = ToLong(v);
    // -0.5 rounds to 0 and passes, while 255.5 rounds to 256 and overflows.
    if (l < 0 || l > 255)
        Raise(errOverflow);
    return uint8_t(l);
}

bool ToBool(const CValue& v)
{
    switch (v.type) {
    case vkEmpty:
        return false;
    case vkInteger:
    case vkLong:
    case vkByte:
    case vkBoolean:
        return v.l != 0;
    case vkSingle:
        return v.f != 0;
    case vkDouble:
    case vkDate:
        return v.d != 0;
    case vkCurrency:
        return v.cy != 0;
    case vkString: {
        // After trimming, True or False is accepted in any case, otherwise any number text, so "
        // true " is true and "0" is false.
        const std::u16string_view t = Trimmed(v.StringView());
        if (EqualNoCase(t, u"True"))
            return true;
        if (EqualNoCase(t, u"False"))
            return false;
        double out;
        if (!ReadNumber(t, out))
            Raise(errTypeMismatch);
        return out != 0;
    }
    case vkNull:
        Raise(errInvalidNull);
    case vkObject:
        return ToBool(DefaultValue(v));
    default:
        Raise(errTypeMismatch);
    }
}

double ToDate(const CValue& v)
{
    double d;
    switch (v.type) {
    case vkString:
        if (!ReadDate(v.StringView(), d))
            Raise(errTypeMismatch);
        return d;
    case vkNull:
        Raise(errInvalidNull);
    case vkObject:
        return ToDate(DefaultValue(v));
    default:
        // Non-text values are taken as a serial date, which must pass IsDateInRange.
        d = ToDouble(v);
        if (!IsDateInRange(d))
            Raise(errOverflow);
        return d;
    }
}

// ---- Text ----

namespace {

std::u16string Ascii(const char* text, size_t n)
{
    return std::u16string(text, text + n);
}

// Writes the value in general format at the given number of significant digits, then replaces '.'
// with the user's decimal separator and 'e' with 'E', so 1e20 at 15 digits becomes "1E+20". NaN,
// infinities and zero have fixed texts, and -0 takes the zero path.
std::u16string FormatGeneral(double value, int precision)
{
    if (std::isnan(value))
        return u"NAN";
    if (std::isinf(value))
        return value < 0 ? u"-INF" : u"INF";
    if (value == 0)
        return u"0";
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    if (ec != std::errc())
        return u"0";
    const std::u16string& decimal = UserConventions().decimal;
    std::u16string out;
    for (char* p = buffer; p != end; ++p) {
        if (*p == '.')
            out += decimal;
        else
            out += char16_t(*p == 'e' ? 'E' : *p);
    }
    return out;
}

} // namespace

std::u16string FormatDouble(double value)
{
    // With 15 digits for a Double and 7 for a Single, the Single 0.1 shows as "0.1" rather than
    // its longer binary value.
    return FormatGeneral(value, 15);
}

std::u16string FormatSingle(float value)
{
    return FormatGeneral(double(value), 7);
}

std::u16string ToText(const CValue& v)
{
    // Empty gives empty text, Null raises errInvalidNull, and an Error value shows as "Error "
    // followed by its code, for example "Error 5".
    switch (v.type) {
    case vkEmpty:
        return {};
    case vkString:
        return std::u16string(v.StringView());
    case vkBoolean:
        return v.l ? u"True" : u"False";
    case vkInteger:
    case vkLong:
    case vkByte: {
        char buffer[16];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v.l);
        (void)ec;
        return Ascii(buffer, size_t(end - buffer));
    }
    case vkSingle:
        return FormatSingle(v.f);
    case vkDouble:
        return FormatDouble(v.d);
    case vkCurrency:
        return FormatCurrencyValue(v.cy);
    case vkDate:
        return FormatDate(v.d);
    case vkError: {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v.l);
        (void)ec;
        return u"Error " + Ascii(buffer, size_t(end - buffer));
    }
    case vkNull:
        Raise(errInvalidNull);
    case vkObject:
        return ToText(DefaultValue(v));
    default:
        Raise(errTypeMismatch);
    }
}

CStrPtr ToStr(const CValue& v)
{
    // A string shares its CStr by taking a reference; any other subtype is formatted by ToText
    // into a new one.
    if (v.type == vkString) {
        v.s->AddRef();
        return CStrPtr(v.s);
    }
    return CStrPtr(CStr::Make(ToText(v)));
}

CValue ToStringValue(const CValue& v)
{
    // Null stays Null here instead of raising as ToStr does.
    if (v.type == vkNull)
        return CValue::Null();
    return CValue::String(ToStr(v));
}

bool IsNumberSubtype(uint16_t type)
{
    // These subtypes count as numbers, Empty and Date included.
    switch (type) {
    case vkEmpty:
    case vkInteger:
    case vkLong:
    case vkByte:
    case vkBoolean:
    case vkSingle:
    case vkDouble:
    case vkCurrency:
    case vkDate:
        return true;
    default:
        return false;
    }
}

bool IsNumericValue(const CValue& v)
{
    // Text is numeric when ReadNumber accepts it, and an object is judged by its default value,
    // with any script error giving false. Date is excluded here even though IsNumberSubtype counts
    // it.
    if (v.type == vkString) {
        double out;
        return ReadNumber(v.StringView(), out);
    }
    if (v.type == vkObject) {
        try {
            return v.o && IsNumericValue(DefaultValue(v));
        } catch (const CScriptError&) {
            return false;
        }
    }
    return v.type != vkDate && IsNumberSubtype(v.type);
}

bool IsDateValue(const CValue& v)
{
    double d;
    // Text counts as a date when ReadDate reads it; a script error from an object's default value
    // gives false.
    switch (v.type) {
    case vkDate:
        return true;
    case vkString:
        return ReadDate(v.StringView(), d);
    case vkObject:
        try {
            return v.o && IsDateValue(DefaultValue(v));
        } catch (const CScriptError&) {
            return false;
        }
    default:
        return false;
    }
}

// ---- VARIANTs ----

HRESULT ToVariant(const CValue& v, VARIANT* out)
{
    // The VARIANT is initialised first, so every return leaves it valid; the two failures leave it
    // as VT_EMPTY.
    VariantInit(out);
    switch (v.type) {
    case vkEmpty:
        return S_OK;
    case vkNull:
        out->vt = VT_NULL;
        return S_OK;
    case vkInteger:
        out->vt = VT_I2;
        out->iVal = SHORT(v.l);
        return S_OK;
    case vkLong:
        out->vt = VT_I4;
        out->lVal = v.l;
        return S_OK;
    case vkByte:
        out->vt = VT_UI1;
        out->bVal = BYTE(v.l);
        return S_OK;
    case vkBoolean:
        out->vt = VT_BOOL;
        out->boolVal = v.l ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case vkSingle:
        out->vt = VT_R4;
        out->fltVal = v.f;
        return S_OK;
    case vkDouble:
        out->vt = VT_R8;
        out->dblVal = v.d;
        return S_OK;
    case vkDate:
        out->vt = VT_DATE;
        out->date = v.d;
        return S_OK;
    case vkCurrency:
        out->vt = VT_CY;
        out->cyVal.int64 = v.cy;
        return S_OK;
    case vkString:
        out->bstrVal = SysAllocStringLen(v.s->text, v.s->length);
        if (!out->bstrVal)
            return E_OUTOFMEMORY;
        out->vt = VT_BSTR;
        return S_OK;
    case vkObject:
        out->vt = VT_DISPATCH;
        out->pdispVal = v.o;
        // The VARIANT takes its own reference to the object, and the receiver releases it with
        // VariantClear.
        if (v.o)
            v.o->AddRef();
        return S_OK;
    case vkError:
        out->vt = VT_ERROR;
        out->scode = v.l;
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

CValue FromVariant(const VARIANT& v)
{
    // A by-reference VARIANT is read through its pointer, and a null pointer raises an error.
    const bool byRef = (v.vt & VT_BYREF) != 0;
    const VARTYPE vt = VARTYPE(v.vt & ~VT_BYREF);
    if (byRef && !v.byref)
        Raise(errUnsupportedType);
    // 64-bit and unsigned 32-bit integers become Long when they fit and Double otherwise, so
    // 4294967295 becomes a Double.
    auto whole = [](double d) {
        if (d >= -2147483648.0 && d <= 2147483647.0)
            return CValue::Long(int32_t(d));
        return CValue::Double(d);
    };
    switch (vt) {
    case VT_EMPTY:
        return CValue();
    case VT_NULL:
        return CValue::Null();
    case VT_I1:
        return CValue::Integer(byRef ? *v.pcVal : v.cVal);
    case VT_UI1:
        return CValue::Byte(byRef ? *v.pbVal : v.bVal);
    case VT_I2:
        return CValue::Integer(byRef ? *v.piVal : v.iVal);
    case VT_UI2:
        return CValue::Long(byRef ? *v.puiVal : v.uiVal);
    case VT_I4:
    case VT_INT:
        return CValue::Long(byRef ? *v.plVal : v.lVal);
    case VT_UI4:
    case VT_UINT:
        return whole(double(byRef ? *v.pulVal : v.ulVal));
    case VT_I8:
        return whole(double(byRef ? *v.pllVal : v.llVal));
    case VT_UI8:
        return whole(double(byRef ? *v.pullVal : v.ullVal));
    case VT_R4:
        return CValue::Single(byRef ? *v.pfltVal : v.fltVal);
    case VT_R8:
        return CValue::Double(byRef ? *v.pdblVal : v.dblVal);
    case VT_CY:
        return CValue::Currency((byRef ? *v.pcyVal : v.cyVal).int64);
    case VT_DATE:
        return CValue::Date(byRef ? *v.pdate : v.date);
    case VT_DECIMAL: {
        const DECIMAL& dec = byRef ? *v.pdecVal : v.decVal;
        // The 96-bit mantissa is divided by 10 to the scale, so Lo64 12345 with scale 2 gives
        // 123.45; digits beyond a Double's precision are lost.
        double value =
            (double(dec.Hi32) * 18446744073709551616.0 + double(dec.Lo64)) / std::pow(10.0, dec.scale);
        return CValue::Double(dec.sign ? -value : value);
    }
    case VT_BSTR: {
        BSTR b = byRef ? *v.pbstrVal : v.bstrVal;
        // A null BSTR has length 0 and becomes the empty string; the length is checked against the
        // limits before the copy.
        CheckStringLength(SysStringLen(b));
        return CValue::String(std::u16string_view(b ? b : u"", SysStringLen(b)));
    }
    case VT_BOOL:
        return CValue::Boolean((byRef ? *v.pboolVal : v.boolVal) != VARIANT_FALSE);
    case VT_ERROR:
        return CValue::Error(byRef ? *v.pscode : v.scode);
    case VT_DISPATCH:
        return CValue::Object(byRef ? *reinterpret_cast<IDispatch**>(v.byref) : v.pdispVal);
    case VT_UNKNOWN: {
        IUnknown* unknown = byRef ? *reinterpret_cast<IUnknown**>(v.byref) : v.punkVal;
        // A null IUnknown is Nothing; otherwise it must answer QueryInterface for IDispatch, or
        // the type is unsupported.
        if (!unknown)
            return CValue::Nothing();
        IDispatch* dispatch = nullptr;
        if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
            Raise(errUnsupportedType);
        CValue r = CValue::Object(dispatch);
        dispatch->Release();
        return r;
    }
    case VT_VARIANT:
        // Only a by-reference VARIANT is followed, one level per call; a plain VT_VARIANT is
        // unsupported.
        if (byRef)
            return FromVariant(*v.pvarVal);
        Raise(errUnsupportedType);
    default:
        Raise(errUnsupportedType);
    }
}

} // namespace qxvbs

HRESULT ScriptValueText(const VARIANT* value, BSTR* text)
{
    // Null pointers give E_POINTER, with *text cleared first when text is given. A script error
    // becomes DISP_E_TYPEMISMATCH and a failed allocation E_OUTOFMEMORY.
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (!value)
        return E_POINTER;
    try {
        // Outside a run this is an entry of its own: the user's conventions are read anew.
        const qxvbs::CLimitsScope scope(nullptr);
        const std::u16string s = qxvbs::ToText(qxvbs::FromVariant(*value));
        *text = SysAllocStringLen(s.data(), UINT(s.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    } catch (const qxvbs::CScriptError&) {
        return DISP_E_TYPEMISMATCH;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
