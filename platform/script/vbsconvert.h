// Conversions between the interpreter's subtypes, text and dates, with the language's rules:
// numbers round half to even when they become integers, ranges are checked (error 6), Null is
// refused where a value is needed (error 94), text that is no number is a type mismatch (13).
// Values become text and text becomes values by the user's conventions (decimal and group
// separators, currency, date order), as the user's environment names them; the program's own
// literals are always read in the invariant forms ("." as decimal point, month/day/year).
#ifndef QX_SCRIPT_VBSCONVERT_H
#define QX_SCRIPT_VBSCONVERT_H

#include "com/varlocale.h"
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
// A Currency's ten-thousandths: numbers rounded half to even at the fourth decimal, text read
// digit for digit; error 6 beyond +-922337203685477.5807.
int64_t ToCurrency(const CValue& v);
int64_t CurrencyFromDouble(double value);
double CurrencyToDouble(int64_t scaled);
// A Currency as CStr writes it: every decimal it has (up to four), the user's separator.
std::u16string FormatCurrencyValue(int64_t scaled);
std::u16string ToText(const CValue& v);
// Null stays Null; anything else converts.
CValue ToStringValue(const CValue& v);

// Blanks (space, tab, the no-break and ideographic spaces) around text, and the text without them.
inline bool IsBlank(char16_t c)
{
    return qxcom::IsTextBlank(c);
}
inline std::u16string_view Trimmed(std::u16string_view text)
{
    return qxcom::TrimBlanks(text);
}

// Half to even; error 6 beyond the range.
int32_t RoundToLong(double value);
double RoundHalfEven(double value);

// ---- The user's conventions ----

// How the user writes numbers, money and dates (the component layer's conventions of a locale).
using SUserConventions = qxcom::SLocaleConventions;

// The conventions in force on this thread: the user's, read from the process's environment
// (LC_ALL, else LC_NUMERIC, LC_MONETARY or LC_TIME, else LANG) again after each outermost entry
// into script code, or those the running engine chose; ICU's data either way. The process-wide
// locale of the C library is neither read nor set.
const SUserConventions& UserConventions();
// Makes the next UserConventions read the environment again.
void ConventionsChanged();

// A script may choose other conventions for itself (SetLocale): the choice is its engine's (a
// locale identifier, 0 for the user's own), and while the engine's code runs on a thread the
// scope points the thread's conventions at it. Neither the environment nor the C library's
// locale changes, nor any other engine's conventions.
class CLocaleScope
{
public:
    explicit CLocaleScope(const LCID* chosen);
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    const LCID* m_saved;
};
// The identifier of the user's locale (LC_ALL, else LC_NUMERIC, else LANG): 1033 without a
// locale of its own, 1024 (the user's default) for one the table of known locales lacks.
LCID UserLocaleId();
// The locale a SetLocale argument names, or 0 for none known: an identifier of the table (0,
// 1024 and 2048 name the user's), or a tag "de", "de-DE" or "de_DE", without case.
LCID LocaleIdOfNumber(int32_t number);
LCID LocaleIdOfTag(std::u16string_view tag);

// A number in the program's own text (and &H / &O digits): blanks around, a sign, digits with
// a point and an exponent. False for anything else.
bool ParseNumber(std::u16string_view text, double& out);
// A number written by the user: as ParseNumber, with the user's decimal separator in place of
// the point, group separators between the digits of the whole part, a currency symbol before
// or after, a sign after the digits, or parentheses for a negative number.
bool ReadNumber(std::u16string_view text, double& out);
// A date (and time) in the program's own text: month/day/year, English names.
bool ParseDate(std::u16string_view text, double& out);
// A date written by the user, in the user's order and names (or English ones).
bool ReadDate(std::u16string_view text, double& out);
// Empty, Boolean, Byte, Integer, Long, Single, Double, Currency and Date: what arithmetic and
// comparisons treat as numbers.
bool IsNumberSubtype(uint16_t type);
// IsNumeric: a number (not a date) or text that reads as one.
bool IsNumericValue(const CValue& v);
bool IsDateValue(const CValue& v);

std::u16string FormatDouble(double value);
std::u16string FormatSingle(float value);
// A date as CStr writes it: the user's short date, the time, or both.
std::u16string FormatDate(double date);

// Dates: days since 30 December 1899, the time as the fraction of a day.
using qxcom::CombineDateTime;
using qxcom::DateFromParts;
using qxcom::DateNow;
using qxcom::IsDateInRange;
using qxcom::SDateParts;
using qxcom::TimeFromParts;
// Error 5 outside the range of dates.
SDateParts DateParts(double date);
// The user's short date and long time of a date's parts.
std::u16string ShortDateText(const SDateParts& p);
std::u16string LongTimeText(const SDateParts& p);

// The VARIANT that carries a value across an interface; false (DISP_E_TYPEMISMATCH) for an
// array, which the component layer cannot carry yet.
HRESULT ToVariant(const CValue& v, VARIANT* out);
// The value of a VARIANT (references read through); error 458 for a type the language lacks.
CValue FromVariant(const VARIANT& v);

} // namespace qxvbs

#endif
