// The text of a tag value as the label and the grid's cells show it: by the tag's type, the
// control's format and its format string, with the unit, description and value text that the
// unit supplies. Format strings arrive with downloaded forms and texts from the unit: they are
// data, applied only through util's checked formatter, never handed to printf.
#ifndef QX_PELLINX_VALUE_LABELFORMAT_H
#define QX_PELLINX_VALUE_LABELFORMAT_H

#include "exceptions.h"

#include "archive/cstring.h"
#include "base/systemtime.h"
#include "base/windefs.h"
#include "com/variant.h"

#include <cstdint>
#include <functional>

// ---- Formats of the type library (FORMATTYPE) and the types the type library does not name.
enum : int {
    kFormatDefault = 0,
    kFormatCustom = 1,
    kFormatDay = 2,
    kFormatMonth = 3,
    kFormatTime = 4,
    kFormatOnOff = 5,
    kFormatColorSpot = 6,
    kFormatState = 7,
    kFormatBinary = 8,
    kFormatEngineer = 9,
    kFormatStringWide = 10,
    kFormatValueUnit = 11,
    kFormatBooleanText = 12,
    kFormatIPAddress = 13,     // byte order by the unit's family
    kFormatIPAddressAsIs = 14, // never swapped
    kFormatIPAddressSwapped = 15,
};
enum : int {
    kAddressWideString = 8,  // internal
    kAddressBoolOrText = 11, // internal: a boolean or a text value
};

// ---- Status of a bound tag (_STATUS).
enum : int {
    kStatusOK = 0,
    kStatusCommError = 1,
    kStatusNoValue = 2,
    kStatusBadAddress = 3,
    kStatusBadValue = 4,
};

// Texts of strings of the module's bundle that the formatting and the label use.
constexpr UINT IDS_ON_TEXT = 284;
constexpr UINT IDS_OFF_TEXT = 285;
constexpr UINT IDS_VALUE_TIME_FAILED = 31015;

// The unit, description and value text of a tag: they stand for "%U", "%D" and "%V" in a
// format string. Empty when the unit gave none.
struct PresentationTexts
{
    CString m_unit;
    CString m_description;
    CString m_valueText;
};

// The unit's device type word (high byte: the unit's family), for the byte order of format 13.
// Throws when it cannot be had (no port, HTTP mode, a failed logon); the address then keeps the
// value's own order. An empty function is the same as one that throws.
using DeviceTypeQuery = std::function<WORD()>;

// The text of a value; "???" for anything it cannot format, "?" is the caller's for no value.
// Never throws.
CString FormatTagValue(const DeviceTypeQuery& deviceType, int type, int format, const CString& formatString,
                       const VARIANT& value, const PresentationTexts& texts, bool useValueText);

// A custom format as it is applied: "%" alone becomes empty, "% " becomes "%% ".
CString PrepareCustomFormat(const CString& formatString);
// A digital tag's custom format "off/on": exactly two parts around "/", leading spaces removed
// from each. False (and the texts untouched) when the format does not split so.
bool SplitDigitalFormat(const CString& formatString, CString& offText, CString& onText);

// The local time of a value's time stamp (100-ns intervals since 1601), milliseconds kept.
// Throws CCrtException when the time cannot be had in local time.
void ValueTimeToLocal(uint64_t timeStamp, SYSTEMTIME& local);
// The time stamp as the user's short date, a space and the user's time; "???" for a part that
// cannot be formatted and for a time stamp that cannot be converted. Never throws: it runs in
// the handlers of the engine's messages.
CString FormatValueTime(uint64_t timeStamp);

// A failure of the C library: a context text, a separator (a line break when asked, else two
// spaces after a non-empty context), then the library's error text and number.
class CCrtException : public CStringException
{
    DECLARE_DYNAMIC(CCrtException)
public:
    CCrtException(int error, const CString& context, bool lineBreak);
    int GetError() const { return m_error; }

private:
    int m_error;
};

#endif
