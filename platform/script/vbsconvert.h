// Conversions between the interpreter's subtypes, text and dates, with the language's rules:
// numbers round half to even when they become integers, ranges are checked (error 6), Null is
// refused where a value is needed (error 94), text that is no number is a type mismatch (13).
// Text is written in the invariant conventions ("." as decimal point) and dates in the
// English (United States) forms, whatever the process's locale.
#ifndef QX_SCRIPT_VBSCONVERT_H
#define QX_SCRIPT_VBSCONVERT_H

#include "script/scriptengine.h"
#include "script/vbsvalue.h"

#include <string>
#include <string_view>

namespace qxvbs {

// The limits of the run on this thread (the defaults outside a run).
const SCRIPTLIMITS& CurrentLimits();
class CLimitsScope
{
public:
    explicit CLimitsScope(const SCRIPTLIMITS* limits);
    ~CLimitsScope();
    CLimitsScope(const CLimitsScope&) = delete;
    CLimitsScope& operator=(const CLimitsScope&) = delete;

private:
    const SCRIPTLIMITS* m_saved;
};
// Error 7 when a string of that length would pass the limit.
void CheckStringLength(size_t length);

// Characters and names.
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);
std::u16string UpperText(std::u16string_view text);
std::u16string LowerText(std::u16string_view text);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
std::u16string U16(std::string_view ascii);

// The value itself, or for an object its default property's value (error 91 for Nothing,
// 438 when it has none).
CValue DefaultValue(const CValue& v);

double ToDouble(const CValue& v);
float ToSingle(const CValue& v);
int32_t ToLong(const CValue& v);
int16_t ToInteger(const CValue& v);
uint8_t ToByte(const CValue& v);
bool ToBool(const CValue& v);
double ToDate(const CValue& v);
CStrPtr ToStr(const CValue& v);
std::u16string ToText(const CValue& v);
// Null stays Null; anything else converts.
CValue ToStringValue(const CValue& v);

// Blanks (space, tab, the no-break and ideographic spaces) around text, and the text without them.
bool IsBlank(char16_t c);
std::u16string_view Trimmed(std::u16string_view text);

// Half to even; error 6 beyond the range.
int32_t RoundToLong(double value);
double RoundHalfEven(double value);

// A number in text: blanks around, a sign, digits with a point and an exponent, or &H / &O
// digits. False for anything else.
bool ParseNumber(std::u16string_view text, double& out);
bool ParseDate(std::u16string_view text, double& out);
// Empty, Boolean, Byte, Integer, Long, Single, Double and Date: what arithmetic and
// comparisons treat as numbers.
bool IsNumberSubtype(uint16_t type);
// IsNumeric: a number (not a date) or text that reads as one.
bool IsNumericValue(const CValue& v);
bool IsDateValue(const CValue& v);

std::u16string FormatDouble(double value);
std::u16string FormatSingle(float value);
std::u16string FormatDate(double date);

// Dates: days since 30 December 1899, the time as the fraction of a day.
struct SDateParts
{
    int year, month, day, hour, minute, second;
    int weekday; // 1 Sunday .. 7 Saturday
    int dayOfYear;
};
constexpr double kMinDate = -657434.0;      // 1 January 100
constexpr double kMaxDate = 2958465.999999; // 31 December 9999, one second before its end
// Error 5 outside the range of dates.
SDateParts DateParts(double date);
// Month and day may lie outside their ranges and carry over (month 13 is January of the next
// year, day 0 the last day of the previous month); false outside the range of dates.
bool DateFromParts(int year, int month, int day, double& out);
double TimeFromParts(int hour, int minute, int second);
double CombineDateTime(double datePart, double timePart);
double DateNow();
// English names: month 1 to 12, weekday 1 (Sunday) to 7.
const char16_t* MonthName(int month);
const char16_t* DayName(int weekday);

// The VARIANT that carries a value across an interface; false (DISP_E_TYPEMISMATCH) for an
// array, which the component layer cannot carry yet.
HRESULT ToVariant(const CValue& v, VARIANT* out);
// The value of a VARIANT (references read through); error 458 for a type the language lacks.
CValue FromVariant(const VARIANT& v);

} // namespace qxvbs

#endif
