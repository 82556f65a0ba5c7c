#include "framework/writtenvalue.h"

#include "framework/basectrl.h"
#include "framework/modulehelpers.h"
#include "value/labelformat.h"

#include "operatornumber.h"
#include "resstring.h"

#include "base/textconv.h"
#include "com/bstr.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Text tags, string variables and the register text of display format 10.
bool IsTextTag(int type, int format)
{
    return type == kAddressString || type == kAddressTextTag || format == 10;
}

// What a value that is no value of a tag is, for the words about it.
CString Described(VARTYPE vt)
{
    if (vt == VT_NULL)
        return "Null";
    if (vt & VT_ARRAY)
        return "an array";
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN)
        return "an object";
    return "an error value";
}

HRESULT Refuse(HRESULT code, CString& why, const CString& text)
{
    why = text;
    return code;
}

CString NumberText(double number)
{
    return CString(OperatorNumberText(number).c_str());
}

CString RangeText(long long value)
{
    return CString(std::to_string(value).c_str());
}

// The typed text in the words about it, as the operator or the script gave it.
CString TypedWords(const std::string& text)
{
    CString words(text.c_str());
    words.Trim();
    return words;
}

// One character in UTF-8.
std::string CharText(char32_t c)
{
    std::u16string unit;
    if (c > 0xFFFF) {
        unit += char16_t(0xD800 + ((c - 0x10000) >> 10));
        unit += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        unit += char16_t(c);
    }
    return Utf16ToUtf8(unit);
}

// A float of the unit's keeps no minus zero: the unit shows one oddly.
} // namespace

float UnitFloat(double number)
{
    // Past the largest float but rounding to it (RoundsToFloat): the conversion itself would be
    // undefined there.
    if (std::fabs(number) > double(FLT_MAX))
        return number < 0 ? -FLT_MAX : FLT_MAX;
    const float single = float(number);
    return single == 0 ? 0.0f : single;
}

bool RoundsToFloat(double number)
{
    // Exactly half a step past is a tie, which rounds to the even neighbour: infinity.
    return std::fabs(number) < double(FLT_MAX) + 0x1p103;
}

bool TagTypeRange(int type, long long& low, long long& high)
{
    switch (type) {
    case kAddressDigital:
        low = 0, high = 1;
        return true;
    case kAddressByte:
        low = 0, high = 255;
        return true;
    case kAddressInt:
        low = SHRT_MIN, high = SHRT_MAX;
        return true;
    case kAddressWord:
    case kAddressChoice:
        low = 0, high = 65535;
        return true;
    case kAddressSignedByte:
        low = -128, high = 127;
        return true;
    case kAddressDWord:
        low = 0, high = 4294967295LL;
        return true;
    case kAddressFloat:
    case kAddressString:
    case kAddressTextTag:
        return false;
    default:
        low = INT_MIN, high = INT_MAX;
        return true;
    }
}

namespace {

// A copy of the caller's value, references followed (the caller keeps what it gave), and
// refused when it is no value of a tag at all.
class CGivenValue
{
public:
    CGivenValue() { VariantInit(&m_value); }
    ~CGivenValue() { VariantClear(&m_value); }
    CGivenValue(const CGivenValue&) = delete;
    CGivenValue& operator=(const CGivenValue&) = delete;

    HRESULT Take(const VARIANT& given, CString& why)
    {
        if (FAILED(VariantCopyInd(&m_value, &given)))
            return Refuse(CTL_E_TYPEMISMATCH, why,
                          FormatResourceMessage(IDS_WRITE_NOT_A_VALUE, Described(VT_ERROR)));
        const VARTYPE vt = m_value.vt;
        if (vt == VT_NULL || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_ERROR || (vt & VT_ARRAY))
            return Refuse(CTL_E_TYPEMISMATCH, why,
                          FormatResourceMessage(IDS_WRITE_NOT_A_VALUE, Described(vt)));
        return S_OK;
    }
    VARIANT& Get() { return m_value; }

private:
    VARIANT m_value;
};

// The text a text tag takes.
HRESULT TextOfValue(VARIANT& value, std::string& out, CString& why)
{
    VARIANT text;
    VariantInit(&text);
    // A Boolean is the language's word for it ("True"), as a script shows it, not "-1".
    if (FAILED(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR)))
        return Refuse(CTL_E_TYPEMISMATCH, why,
                      FormatResourceMessage(IDS_WRITE_NOT_A_VALUE, Described(value.vt)));
    out = Utf8FromBstr(text.bstrVal);
    VariantClear(&text);
    return S_OK;
}

// A text the unit takes (a string variable, a text tag, a register text): every character one of
// the unit's code page, which would otherwise keep "?" in its place.
HRESULT CheckUnitText(const std::string& text, CString& why)
{
    char32_t lacking = 0;
    if (!FindCharLackingInCodePage(text, CP_OEMCP, lacking))
        return S_OK;
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(lacking));
    return Refuse(CTL_E_INVALIDPROPERTYVALUE, why,
                  FormatResourceMessage(IDS_WRITE_NOT_IN_CODE_PAGE, CString(CharText(lacking).c_str()),
                                        CString(code), RangeText(OemCodePage())));
}

// A typed number as the tag's type holds it, read exactly: a fraction for a whole-number type
// however small or deep in its digits and a value beyond the type's range are refused with the
// text as typed.
HRESULT CheckTypedNumber(const SOperatorNumber& read, const std::string& text, int type, CString& why)
{
    if (type == kAddressFloat) {
        // The float's own limits, judged on the float the whole text rounds to: a double between
        // would round a text just below half a step past the largest float onto that half step.
        if (!std::isfinite(read.single))
            return Refuse(CTL_E_OVERFLOW, why,
                          FormatResourceMessage(IDS_WRITE_OUT_OF_RANGE, TypedWords(text), NumberText(-FLT_MAX),
                                                NumberText(FLT_MAX)));
        // What the float rounds to 0 is its +0, as 0.1 is its nearest float: the type's own
        // precision, not a value lost.
        return S_OK;
    }
    long long low = 0;
    long long high = 0;
    if (!TagTypeRange(type, low, high))
        return S_OK;
    if (read.decimals > 0)
        return Refuse(CTL_E_INVALIDPROPERTYVALUE, why, FormatResourceMessage(IDS_WRITE_NOT_WHOLE, TypedWords(text)));
    if (!(read.value >= double(low) && read.value <= double(high)))
        return Refuse(CTL_E_OVERFLOW, why,
                      FormatResourceMessage(IDS_WRITE_OUT_OF_RANGE, TypedWords(text), RangeText(low),
                                            RangeText(high)));
    return S_OK;
}

// A text read as a number: whole, in the operator's decimal sign, exactly as the type holds it; a
// two-state tag also takes the language's own words for its states.
HRESULT NumberOfText(VARIANT& value, int type, double& number, CString& why)
{
    const std::string text = Utf8FromBstr(value.bstrVal);
    SOperatorNumber read;
    if (ReadOperatorNumber(text, read)) {
        if (const HRESULT hr = CheckTypedNumber(read, text, type, why); FAILED(hr))
            return hr;
        // A Float's text is rounded once, to the float: through the nearest double first, a text
        // just past the midpoint of two floats would land on it and round to the even one.
        number = type == kAddressFloat ? double(read.single) : read.value;
        return S_OK;
    }
    VARIANT state;
    VariantInit(&state);
    if (type != kAddressDigital || FAILED(VariantChangeType(&state, &value, 0, VT_BOOL)))
        return Refuse(CTL_E_TYPEMISMATCH, why,
                      FormatResourceMessage(IDS_WRITE_NOT_A_NUMBER, CString(text.c_str()),
                                            CString(OperatorDecimalSign().c_str())));
    number = state.boolVal != VARIANT_FALSE ? 1 : 0;
    return S_OK;
}

} // namespace

HRESULT ReadTypedNumber(const std::string& text, int type, double& number, CString& why)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8(text);
    const HRESULT hr = NumberOfText(value, type, number, why);
    VariantClear(&value);
    return hr;
}

HRESULT PrepareWrittenValue(const VARIANT& given, int type, int format, int length, SWrittenValue& out,
                            CString& why)
{
    out = SWrittenValue{};
    why.Empty();
    CGivenValue taken;
    if (const HRESULT hr = taken.Take(given, why); FAILED(hr))
        return hr;
    VARIANT& value = taken.Get();
    const VARTYPE vt = value.vt;

    if (IsTextTag(type, format)) {
        if (const HRESULT hr = TextOfValue(value, out.text, why); FAILED(hr))
            return hr;
        if (const HRESULT hr = CheckUnitText(out.text, why); FAILED(hr))
            return hr;
        out.kind = SWrittenValue::kText;
        // A text tag keeps its length in the unit's bytes: what is longer is cut to it, never
        // inside a character ("éééééé" is 6 of them, where its 12 UTF-8 bytes were cut to 5 é).
        if (type == kAddressTextTag && length >= 0)
            out.text = CodePageToUtf8(Utf8ToUnitBytes(out.text, size_t(length)), CP_OEMCP);
        return S_OK;
    }

    double number = 0;
    bool typed = false;
    if (vt == VT_BSTR) {
        typed = true;
        if (const HRESULT hr = NumberOfText(value, type, number, why); FAILED(hr))
            return hr;
    } else if (vt == VT_BOOL) {
        // True is 1 for the unit, whatever the language's -1.
        number = value.boolVal != VARIANT_FALSE ? 1 : 0;
    } else {
        VARIANT converted;
        VariantInit(&converted);
        const HRESULT hr = VariantChangeType(&converted, &value, 0, VT_R8);
        if (FAILED(hr))
            return Refuse(hr == DISP_E_OVERFLOW ? CTL_E_OVERFLOW : CTL_E_TYPEMISMATCH, why,
                          FormatResourceMessage(IDS_WRITE_NOT_A_VALUE, Described(vt)));
        number = converted.dblVal;
    }
    if (number == 0)
        number = 0; // no minus zero reaches the unit
    if (!std::isfinite(number))
        return Refuse(CTL_E_OVERFLOW, why,
                      FormatResourceMessage(IDS_WRITE_NOT_A_NUMBER, NumberText(number),
                                            CString(OperatorDecimalSign().c_str())));

    if (type == kAddressFloat) {
        if (!RoundsToFloat(number))
            return Refuse(CTL_E_OVERFLOW, why,
                          FormatResourceMessage(IDS_WRITE_OUT_OF_RANGE, NumberText(number),
                                                NumberText(-FLT_MAX), NumberText(FLT_MAX)));
        // A script's number too small for a float is the float's 0, as the language rounds it.
        const float single = UnitFloat(number);
        out.kind = SWrittenValue::kFloat;
        static_assert(sizeof(out.floatBits) == sizeof(single));
        std::memcpy(&out.floatBits, &single, sizeof single);
        return S_OK;
    }

    long long low = 0;
    long long high = 0;
    TagTypeRange(type, low, high);
    // The viewer's own type (a boolean or a text) reaches the port as a coil: a bit's range, where
    // any 32-bit number set the coil.
    if (type == kAddressBoolOrText)
        low = 0, high = 1;
    // Typed text is read as it stands: a fraction is no whole number. A script's number is
    // rounded as the language rounds it.
    if (typed && number != std::trunc(number))
        return Refuse(CTL_E_INVALIDPROPERTYVALUE, why,
                      FormatResourceMessage(IDS_WRITE_NOT_WHOLE, NumberText(number)));
    const double whole = typed ? number : std::nearbyint(number);
    if (whole < double(low) || whole > double(high))
        return Refuse(CTL_E_OVERFLOW, why,
                      FormatResourceMessage(IDS_WRITE_OUT_OF_RANGE, NumberText(number), RangeText(low),
                                            RangeText(high)));
    out.kind = SWrittenValue::kItem;
    out.item = DWORD(uint32_t(int64_t(whole)));
    return S_OK;
}

HRESULT PrepareHttpValue(const VARIANT& given, int type, int format, VARIANT& out, CString& why)
{
    VariantInit(&out);
    why.Empty();
    CGivenValue taken;
    if (const HRESULT hr = taken.Take(given, why); FAILED(hr))
        return hr;
    VARIANT& value = taken.Get();
    if (IsTextTag(type, format)) {
        std::string text;
        if (const HRESULT hr = TextOfValue(value, text, why); FAILED(hr))
            return hr;
        if (const HRESULT hr = CheckUnitText(text, why); FAILED(hr))
            return hr;
        out.vt = VT_BSTR;
        out.bstrVal = BstrFromUtf8(text);
        return S_OK;
    }
    if (value.vt == VT_BSTR) {
        double number = 0;
        if (const HRESULT hr = NumberOfText(value, type, number, why); FAILED(hr))
            return hr;
        out.vt = VT_R8;
        out.dblVal = type == kAddressFloat ? double(UnitFloat(number)) : number;
        return S_OK;
    }
    // Empty is the language's 0 for a number, as through the port; the unit takes no empty value.
    if (value.vt == VT_EMPTY) {
        out.vt = VT_I4;
        out.lVal = 0;
        return S_OK;
    }
    // The web server keeps a Float tag's value as the unit's float: one that rounds to 0 there
    // goes as 0, not as minus zero.
    if (type == kAddressFloat && (value.vt == VT_R4 || value.vt == VT_R8)) {
        const double number = value.vt == VT_R4 ? double(value.fltVal) : value.dblVal;
        if (std::isfinite(number) && UnitFloat(number) == 0) {
            out.vt = VT_R8;
            out.dblVal = 0;
            return S_OK;
        }
    }
    return VariantCopy(&out, &value);
}
