#include "value/labelformat.h"

#include "format.h"
#include "framework/basectrl.h"
#include "framework/modulehelpers.h"
#include "operatornumber.h"
#include "resstring.h"
#include "textutil.h"
#include "timetext.h"

#include "base/textconv.h"
#include "base/trace.h"
#include "com/bstr.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

IMPLEMENT_DYNAMIC(CCrtException, CStringException)

namespace {

// The text shown for any value that cannot be converted or formatted.
const char kCannotFormat[] = "???";

// A VARIANT that clears itself.
class CVariantCopy
{
public:
    CVariantCopy() { VariantInit(&m_value); }
    ~CVariantCopy() { VariantClear(&m_value); }
    CVariantCopy(const CVariantCopy&) = delete;
    CVariantCopy& operator=(const CVariantCopy&) = delete;

    // The value changed to the type; false when it cannot be.
    bool Change(const VARIANT& from, VARTYPE type)
    {
        // The previous result is released before the conversion writes a new one.
        VariantClear(&m_value);
        // Success needs both a successful HRESULT and a resulting vt of exactly the requested
        // type.
        return SUCCEEDED(VariantChangeType(&m_value, &from, 0, type)) && m_value.vt == type;
    }
    const VARIANT& Get() const { return m_value; }

private:
    VARIANT m_value;
};

bool ToText(const VARIANT& value, CString& text)
{
    CVariantCopy copy;
    if (!copy.Change(value, VT_BSTR))
        return false;
    BSTR bstr = copy.Get().bstrVal;
    // A null BSTR counts as empty; the UTF-16 text is read by its SysStringLen length and
    // converted to UTF-8.
    text = CString(Utf16ToUtf8(std::u16string_view(bstr ? bstr : u"", bstr ? SysStringLen(bstr) : 0)));
    return true;
}

bool ToFloat(const VARIANT& value, float& number)
{
    CVariantCopy copy;
    if (!copy.Change(value, VT_R4))
        return false;
    number = copy.Get().fltVal;
    return true;
}

bool ToBool(const VARIANT& value, bool& flag)
{
    CVariantCopy copy;
    if (!copy.Change(value, VT_BOOL))
        return false;
    flag = copy.Get().boolVal != VARIANT_FALSE;
    return true;
}

bool ToUnsigned(const VARIANT& value, DWORD& number)
{
    CVariantCopy copy;
    if (!copy.Change(value, VT_UI4))
        return false;
    number = copy.Get().ulVal;
    return true;
}

// The value as a 32-bit signed integer. A DWord above 0x7FFFFFFF does not fit that, yet is a
// value of its type: its 32 bits are taken.
bool ToInteger(const VARIANT& value, int type, int32_t& number)
{
    CVariantCopy copy;
    if (copy.Change(value, VT_I4)) {
        number = copy.Get().lVal;
        return true;
    }
    DWORD bits = 0;
    // Only a DWord falls back: 0xFFFFFFFF refuses VT_I4, converts to VT_UI4 and becomes -1 as
    // int32_t; callers that show DWords read it back through uint32_t.
    if (type == kAddressDWord && ToUnsigned(value, bits)) {
        number = int32_t(bits);
        return true;
    }
    // On failure number is zeroed, and the failed flag built from this result steers the callers.
    number = 0;
    return false;
}

// "%f" as the C locale writes it, shown in the operator's decimal sign, which the value's dialog
// reads back.
CString FloatText(float number)
{
    char buffer[64];
    // A float's largest "%f" text is 46 characters; the buffer holds it whole.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, double(number), std::chars_format::fixed, 6);
    return CString(OperatorNumberShown(std::string_view(buffer, size_t(written.ptr - buffer))));
}

// Texts put into a format stand for themselves: their percent signs are doubled.
CString Literal(const CString& text)
{
    CString doubled = text;
    // A unit "50%" becomes "50%%", so the format prints "50%" instead of reading a conversion.
    doubled.Replace("%", "%%");
    return doubled;
}

CString Apply(const CString& format, const CMessageArg& value)
{
    CString text;
    // Only a real argument gets the operator's decimal sign; integer and text arguments pass an
    // empty one.
    const std::string sign = value.GetKind() == CMessageArg::Real ? OperatorDecimalSign() : std::string();
    if (!FormatOutsideValue(format.Str(), value, text, sign))
        return CString(kCannotFormat);
    return text;
}

CString LocaleName(LCTYPE type)
{
    char buffer[128] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, int(sizeof buffer)) <= 0)
        return CString(kCannotFormat);
    return CString(buffer);
}

CString OnOffText(bool on)
{
    return LoadResString(on ? IDS_ON_TEXT : IDS_OFF_TEXT);
}

CString TimeText(int64_t minutes)
{
    const int64_t total = minutes;
    // The sign is written once and hours and minutes come from the magnitude: -75 gives "-01:15",
    // 125 gives "02:05".
    const int64_t magnitude = total < 0 ? -total : total;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld", total < 0 ? "-" : "",
                  static_cast<long long>(magnitude / 60), static_cast<long long>(magnitude % 60));
    return CString(buffer);
}

CString BinaryText(int type, int32_t number)
{
    // The digit count follows the address type; any other type gets an empty text.
    int width = 0;
    switch (type) {
    case kAddressDigital:
        width = 1;
        break;
    case kAddressByte:
        width = 8;
        break;
    case kAddressInt:
    case kAddressWord:
        width = 16;
        break;
    case kAddressLong:
        width = 32;
        break;
    default:
        return CString();
    }
    const uint32_t bits = uint32_t(number);
    std::string text;
    for (int bit = width - 1; bit >= 0; --bit) {
        text += (bits >> bit) & 1 ? '1' : '0';
        // A blank after every fourth bit from the low end: a Byte holding 5 gives "0000 0101".
        if (bit > 0 && bit % 4 == 0)
            text += ' ';
    }
    return CString(std::move(text));
}

CString DefaultText(int type, const VARIANT& value, int32_t number, bool failed,
                    const PresentationTexts& texts, bool useValueText)
{
    // A non-empty value text replaces the number only when the caller asks for it.
    if (useValueText && !texts.m_valueText.IsEmpty())
        return texts.m_valueText;
    CString text;
    // These types are converted from the VARIANT itself, so the integer conversion and its failed
    // flag do not matter to them.
    switch (type) {
    case kAddressDigital: {
        bool flag = false;
        if (!ToBool(value, flag))
            return CString(kCannotFormat);
        return CString(flag ? "1" : "0");
    }
    case kAddressFloat: {
        float real = 0;
        if (!ToFloat(value, real))
            return CString(kCannotFormat);
        return FloatText(real);
    }
    case kAddressBoolOrText: {
        // A VT_BOOL shows as 1 or 0; anything else as its string conversion.
        if (value.vt == VT_BOOL)
            return CString(value.boolVal != VARIANT_FALSE ? "1" : "0");
        return ToText(value, text) ? text : CString(kCannotFormat);
    }
    case kAddressTextTag:
        return ToText(value, text) ? text : CString(kCannotFormat);
    default:
        break;
    }
    // The remaining types need the integer conversion.
    if (failed)
        return CString(kCannotFormat);
    switch (type) {
    case kAddressByte:
        // Unsigned types show their masked bits: a Byte of -1 gives "255", a Word "65535", a DWord
        // its 32 bits unsigned.
        return CString(std::to_string(uint32_t(number) & 0xFF));
    case kAddressWord:
        return CString(std::to_string(uint32_t(number) & 0xFFFF));
    case kAddressDWord:
        return CString(std::to_string(uint32_t(number)));
    default:
        return CString(std::to_string(number));
    }
}

CString ValueUnitText(int type, const VARIANT& value, int32_t number, bool failed,
                      const PresentationTexts& texts, bool useValueText)
{
    // A Digital has no value-unit text.
    if (type == kAddressDigital)
        return CString();
    CString text;
    if (useValueText && !texts.m_valueText.IsEmpty()) {
        text = texts.m_valueText;
    } else if (type == kAddressFloat) {
        float real = 0;
        if (!ToFloat(value, real))
            return CString(kCannotFormat);
        text = FloatText(real);
    } else if (type == kAddressTextTag) {
        if (!ToText(value, text))
            return CString(kCannotFormat);
    } else {
        if (failed)
            return CString(kCannotFormat);
        text = CString(std::to_string(number));
    }
    // The unit follows a blank: 12 with unit "kg" gives "12 kg".
    if (!texts.m_unit.IsEmpty())
        text += " " + texts.m_unit;
    return text;
}

CString CustomText(int type, const CString& formatString, const VARIANT& value, int32_t number, bool failed,
                   const PresentationTexts& texts)
{
    if (type == kAddressDigital) {
        CString offText, onText;
        // A format with exactly one slash picks a text by the number: "Closed/ Open" with 1 gives
        // "Open", because each part loses its leading blanks.
        if (SplitDigitalFormat(formatString, offText, onText))
            return failed ? CString(kCannotFormat) : number != 0 ? onText : offText;
        CString format = PrepareCustomFormat(formatString);
        // Without the slash form these placeholder codes get no text for a Digital and are
        // removed.
        for (const char* code : {"%U", "%D", "%V", "%C"})
            format.Replace(code, "");
        if (failed)
            return CString(kCannotFormat);
        return Apply(format, CMessageArg(number));
    }
    CString format = PrepareCustomFormat(formatString);
    // Unit, description and value text are inserted with their percent signs doubled, so Apply
    // prints them literally.
    format.Replace("%U", Literal(texts.m_unit).GetString());
    format.Replace("%D", Literal(texts.m_description).GetString());
    format.Replace("%V", Literal(texts.m_valueText).GetString());
    if (type == kAddressFloat) {
        float real = 0;
        if (!ToFloat(value, real))
            return CString(kCannotFormat);
        return Apply(format, CMessageArg(double(real)));
    }
    if (type == kAddressTextTag) {
        CString text;
        if (!ToText(value, text))
            return CString(kCannotFormat);
        return Apply(format, CMessageArg(text));
    }
    if (failed) {
        // A number held as a real that the integer conversion refused (out of range, say) is
        // truncated when it fits; anything else has no integer to show.
        CVariantCopy real;
        if (value.vt != VT_R8 && value.vt != VT_R4)
            return CString(kCannotFormat);
        if (!real.Change(value, VT_R8))
            return CString(kCannotFormat);
        const double truncated = std::trunc(real.Get().dblVal);
        if (!(truncated >= double(std::numeric_limits<int32_t>::min()) &&
              truncated <= double(std::numeric_limits<int32_t>::max())))
            return CString(kCannotFormat);
        number = int32_t(truncated);
    }
    // With "%u" a signed narrow type shows its unsigned bits: an Int of -1 gives 65535, a
    // SignedByte of -1 gives 255.
    if (format.Find("%u") >= 0) {
        if (type == kAddressByte || type == kAddressSignedByte)
            number &= 0xFF;
        else if (type == kAddressInt || type == kAddressWord)
            number &= 0xFFFF;
    }
    return Apply(format, CMessageArg(number));
}

CString BooleanText(const CString& formatString, int32_t number, bool failed, const PresentationTexts& texts)
{
    // A value without an integer has no on or off state.
    if (failed)
        return CString(kCannotFormat);
    const bool on = number != 0;
    CString text = formatString;
    text.Replace("%D", texts.m_description.GetString());
    text.Replace("%V", texts.m_valueText.GetString());
    text.Replace("%d", on ? "1" : "0");
    const int code = text.Find("%C");
    if (code < 0)
        return text;
    std::string work = text.Str();
    // The "%C(off,on)" form: "%C(Closed,Open)" gives "Open" when on, splitting at the first comma,
    // so the on text may hold commas.
    if (size_t(code) + 2 < work.size() && work[size_t(code) + 2] == '(') {
        const size_t open = size_t(code) + 2;
        const size_t close = work.find(')', open + 1);
        // A missing closing parenthesis or comma leaves the text with "%C" unreplaced.
        if (close == std::string::npos)
            return text;
        const std::string inside = work.substr(open + 1, close - open - 1);
        const size_t comma = inside.find(',');
        if (comma == std::string::npos)
            return text;
        work.replace(size_t(code), close + 1 - size_t(code),
                     on ? inside.substr(comma + 1) : inside.substr(0, comma));
        return CString(std::move(work));
    }
    // A bare "%C" becomes the On or Off text from the resources.
    text.Replace("%C", OnOffText(on).GetString());
    return text;
}

CString IpAddressText(const DeviceTypeQuery& deviceType, int type, int format, const VARIANT& value,
                      int32_t number, bool failed)
{
    bool swap = format == kFormatIPAddressSwapped;
    // The plain IP format swaps by the device type when a query is given; the as-is format never
    // swaps, the swapped format always does.
    if (format == kFormatIPAddress && deviceType) {
        try {
            swap = (deviceType() >> 8) == 0x07;
        } catch (...) {
            // No logon information (no port, HTTP mode): the value's own order.
            swap = false;
        }
    }
    (void)type;
    uint32_t address = uint32_t(number);
    // A type whose integer conversion failed may still hold an address as an unsigned value, one
    // above 0x7FFFFFFF for example.
    if (failed) {
        DWORD bits = 0;
        if (!ToUnsigned(value, bits))
            return CString(kCannotFormat);
        address = bits;
    }
    if (swap)
        address = ((address & 0xFF) << 24) | ((address & 0xFF00) << 8) | ((address >> 8) & 0xFF00) |
                  (address >> 24);
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF,
                  (address >> 16) & 0xFF, address >> 24);
    return CString(buffer);
}

CString FormatNumberValue(const DeviceTypeQuery& deviceType, int type, int format,
                          const CString& formatString, const VARIANT& value, const PresentationTexts& texts,
                          bool useValueText)
{
    int32_t number = 0;
    // The integer conversion happens once here; each helper decides whether the failed flag
    // matters to it.
    const bool failed = !ToInteger(value, type, number);
    switch (format) {
    case kFormatDefault:
    case kFormatEngineer:
        return DefaultText(type, value, number, failed, texts, useValueText);
    case kFormatCustom:
        return CustomText(type, formatString, value, number, failed, texts);
    case kFormatDay:
        if (failed || number < 1 || number > 7)
            return CString(kCannotFormat);
        return LocaleName(LOCALE_SDAYNAME1 + LCTYPE(number - 1));
    case kFormatMonth:
        // Numbers 1 to 12 select LOCALE_SMONTHNAME1 to LOCALE_SMONTHNAME12.
        if (failed || number < 1 || number > 12)
            return CString(kCannotFormat);
        return LocaleName(LOCALE_SMONTHNAME1 + LCTYPE(number - 1));
    case kFormatTime:
        // A DWord's minutes past an int's are minutes still, not a negative time.
        return failed ? CString(kCannotFormat)
                      : TimeText(type == kAddressDWord ? int64_t(uint32_t(number)) : int64_t(number));
    case kFormatOnOff:
        return failed ? CString(kCannotFormat) : OnOffText(number != 0);
    case kFormatColorSpot:
        // The text form of a colour spot: "##" when the value is non-zero, "--" when it is zero.
        return failed ? CString(kCannotFormat) : CString(number != 0 ? "##" : "--");
    case kFormatState:
        // The state format has no text of its own.
        return CString();
    case kFormatBinary:
        return failed ? CString(kCannotFormat) : BinaryText(type, number);
    case kFormatValueUnit:
        return ValueUnitText(type, value, number, failed, texts, useValueText);
    case kFormatBooleanText:
        return BooleanText(formatString, number, failed, texts);
    case kFormatIPAddress:
    case kFormatIPAddressAsIs:
    case kFormatIPAddressSwapped:
        return IpAddressText(deviceType, type, format, value, number, failed);
    default:
        return CString(kCannotFormat);
    }
}

// The 1601-based seconds of 1 January 1970.
constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;

} // namespace

CCrtException::CCrtException(int error, const CString& context, bool lineBreak)
    : CStringException(nullptr), m_error(error)
{
    // The context is followed by a line break, by two blanks, or by nothing when it is empty, then
    // by the C library's text and the error number, such as "... (22)".
    const char* separator = lineBreak ? "\n" : context.IsEmpty() ? "" : "  ";
    m_message = context + separator + FormatMessageString("%1 (%2!d!)", std::strerror(error), error);
}

CString FormatTagValue(const DeviceTypeQuery& deviceType, int type, int format, const CString& formatString,
                       const VARIANT& value, const PresentationTexts& texts, bool useValueText)
{
    try {
        // Choice and string types and the wide-string format show as text; a custom format takes
        // that text as its single argument.
        if (type == kAddressChoice || type == kAddressString || format == kFormatStringWide) {
            CString text;
            if (!ToText(value, text))
                return CString(kCannotFormat);
            if (format == kFormatCustom)
                return Apply(PrepareCustomFormat(formatString), CMessageArg(text));
            return text;
        }
        return FormatNumberValue(deviceType, type, format, formatString, value, texts, useValueText);
    } catch (...) {
        // A text that cannot be had (memory) is shown as what it is: no value text.
        return CString(kCannotFormat);
    }
}

CString PrepareCustomFormat(const CString& formatString)
{
    // A lone "%" gives an empty format; "% " is doubled so a percent sign before a blank prints
    // literally: "50 % " becomes "50 %% ".
    if (formatString == "%")
        return CString();
    CString prepared = formatString;
    prepared.Replace("% ", "%% ");
    return prepared;
}

bool SplitDigitalFormat(const CString& formatString, CString& offText, CString& onText)
{
    const int slash = formatString.Find('/');
    // Exactly one slash is required: "a/b/c" or a text without a slash returns false and leaves
    // both outputs untouched.
    if (slash < 0 || formatString.Find('/', slash + 1) >= 0)
        return false;
    offText = formatString.Left(slash);
    onText = formatString.Mid(slash + 1);
    offText.TrimLeft(' ');
    onText.TrimLeft(' ');
    return true;
}

void ValueTimeToLocal(uint64_t timeStamp, SYSTEMTIME& local)
{
    // Cleared first, so a throw leaves the caller an all-zero SYSTEMTIME.
    local = SYSTEMTIME{};
    __time64_t seconds = 0;
    int milliseconds = 0;
    // The largest signed count maps to 0x7FFFFFFF seconds; a time stamp before 1970 keeps 0
    // seconds, the start of 1970.
    if (timeStamp == uint64_t(std::numeric_limits<int64_t>::max())) {
        seconds = 0x7FFFFFFF;
    } else if (timeStamp / kTicksPerSecond >= kSecondsFrom1601To1970) {
        // The ticks are 100 ns units: 116444736000000000 is the start of 1970 and gives 0 seconds.
        seconds = __time64_t(timeStamp / kTicksPerSecond - kSecondsFrom1601To1970);
        // Dividing by 10000 gives milliseconds, and the remainder by 1000 keeps the part below a
        // second.
        milliseconds = int(timeStamp / 10000 % 1000);
    }
    const auto fail = [timeStamp]() {
        return CCrtException(
            EINVAL, FormatResourceString(IDS_VALUE_TIME_FAILED, DWORD(timeStamp >> 32), DWORD(timeStamp)),
            true);
    };
    // Beyond the largest signed count there is no time.
    if (timeStamp > uint64_t(std::numeric_limits<int64_t>::max()))
        throw fail();
    try {
        LocalSystemTimeFromTime64(seconds, milliseconds, local);
    } catch (const CException&) {
        // Any CException from the local conversion is replaced by the CCrtException that names the
        // time stamp.
        throw fail();
    }
}

CString FormatValueTime(uint64_t timeStamp)
{
    SYSTEMTIME local{};
    try {
        ValueTimeToLocal(timeStamp, local);
    } catch (const CCrtException& failure) {
        Trace("pellinx", "%s", failure.GetErrorText().GetString());
        return CString(kCannotFormat);
    }
    char date[31] = {};
    char time[31] = {};
    CString text =
        GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, int(sizeof date)) > 0
            ? CString(date)
            : CString(kCannotFormat);
    text += " ";
    text += GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &local, nullptr, time, int(sizeof time)) > 0
                ? CString(time)
                : CString(kCannotFormat);
    return text;
}
