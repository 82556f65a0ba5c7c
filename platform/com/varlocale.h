// Values as a locale writes them: a locale's conventions for numbers, money and dates, taken
// from ICU's locale data (which every machine has, whether or not the C library has that
// locale), the user's locale as the environment names it, and the dates of the component
// layer (days since 30 December 1899, the time as the fraction of a day) with their text.
// The type change (VariantChangeTypeEx) and the script engine share them.
#ifndef QX_COM_VARLOCALE_H
#define QX_COM_VARLOCALE_H

#include "com/variant.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qxcom {

// How a locale writes numbers, money and dates. The defaults are English (United States), the
// conventions of a user without a locale of their own (C, POSIX).
struct SLocaleConventions
{
    enum class DateOrder : uint8_t { MonthDayYear, DayMonthYear, YearMonthDay };

    std::u16string decimal = u".";
    std::u16string group = u","; // empty: numbers are not grouped
    // Money: the symbol, where it goes and what separates it from the amount.
    std::u16string currency = u"$";
    std::u16string currencyDecimal = u".";
    std::u16string currencyGroup = u",";
    int currencyDigits = 2;
    bool symbolFirst = true;
    bool symbolSpace = false;
    bool negativeSymbolFirst = true;
    bool negativeSymbolSpace = false;
    // The minus of a negative amount: 0 parentheses around it all, 1 before it all, 2 after it
    // all, 3 just before the symbol, 4 just after the symbol.
    int negativeSign = 1;
    // The short date (always with the whole year) and the long time.
    DateOrder dateOrder = DateOrder::MonthDayYear;
    std::u16string dateSeparator = u"/";
    bool padDay = false; // two digits
    bool padMonth = false;
    bool twelveHour = true;
    bool padHour = false;
    std::u16string am = u"AM";
    std::u16string pm = u"PM";
    int firstWeekday = 1; // 1 Sunday .. 7 Saturday
    int firstWeek = 1;    // 1 the week of 1 January, 2 the first with four days, 3 the first full week
    // The long date as a pattern of fields (EEEE the day's name, MMMM the month's, d, M, y, text
    // in quotes), and the names: months as a name alone (MonthName) and inside a date (some
    // languages inflect them there), their abbreviations, days from Sunday.
    std::u16string longDate = u"EEEE, MMMM d, y";
    std::array<std::u16string, 12> months = {u"January",   u"February", u"March",    u"April",
                                             u"May",       u"June",     u"July",     u"August",
                                             u"September", u"October",  u"November", u"December"};
    std::array<std::u16string, 12> monthsInDate = months;
    std::array<std::u16string, 12> monthAbbreviations = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    std::array<std::u16string, 7> days = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                          u"Thursday", u"Friday", u"Saturday"};
    std::array<std::u16string, 7> dayAbbreviations = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
};
using LocalePtr = std::shared_ptr<const SLocaleConventions>;

// The conventions of a locale identifier: LOCALE_INVARIANT the invariant ones; 0,
// LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT the user's; any other a Windows locale
// identifier as ICU maps it (fr-FR for 1036). Null for an identifier ICU does not know.
QX_EXPORT LocalePtr LocaleConventions(LCID lcid);
// The user's conventions, read from the process's environment at each call: LC_ALL, else
// LC_NUMERIC, LC_MONETARY or LC_TIME for their part, else LANG, each locale's conventions from
// ICU whether or not the C library has it installed. A name of C, POSIX, C.*, or of a language
// ICU has no data for gives the English (United States) conventions; the C library's
// process-wide locale (setlocale) is neither read nor changed.
QX_EXPORT LocalePtr UserLocaleConventions();
// The invariant conventions: numbers with ".", dates MM/dd/yyyy HH:mm:ss, English names.
QX_EXPORT const SLocaleConventions& InvariantLocaleConventions();
// The name the environment gives the user's locale for a category (LC_NUMERIC, LC_TIME ...):
// LC_ALL, else the category's variable, else LANG, else "C".
QX_EXPORT std::string UserLocaleName(const char* categoryVariable);

// ---- Dates ----

struct SDateParts
{
    int year, month, day, hour, minute, second;
    int weekday; // 1 Sunday .. 7 Saturday
    int dayOfYear;
};
// The range of dates: the days of 1 January 100 and 31 December 9999 and those between, their
// times included (before day 0 the time counts away from zero, below the first day's number).
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958465.0;
inline bool IsDateInRange(double date)
{
    return date > kMinDate - 1 && date < kMaxDate + 1;
}
// The parts of a date, to the nearest second; false outside the range of dates.
QX_EXPORT bool DateToParts(double date, SDateParts& out);
// Month and day may lie outside their ranges and carry over (month 13 is January of the next
// year, day 0 the last day of the previous month); false outside the range of dates.
QX_EXPORT bool DateFromParts(int year, int month, int day, double& out);
QX_EXPORT double TimeFromParts(int hour, int minute, int second);
// A date and a time of day as one date (before day 0 the time counts away from zero).
QX_EXPORT double CombineDateTime(double datePart, double timePart);
// The machine's local time as a date.
QX_EXPORT double DateNow();

// The short date (order, separator and widths of the locale, the whole year), the long time
// (its 12 or 24 hours, seconds always) and the long date (its pattern and names).
QX_EXPORT std::u16string ShortDateText(const SDateParts& p, const SLocaleConventions& c);
QX_EXPORT std::u16string LongTimeText(const SDateParts& p, const SLocaleConventions& c);
QX_EXPORT std::u16string LongDateText(const SDateParts& p, const SLocaleConventions& c);
// What to write of a date: as the platform does, the date alone at midnight and the time alone
// on day 0 (30 December 1899), else both; or only one part.
enum class DateTextParts { Natural, DateOnly, TimeOnly };
// A date as the locale writes it; false outside the range of dates.
QX_EXPORT bool DateText(double date, const SLocaleConventions& c, std::u16string& out,
                        DateTextParts parts = DateTextParts::Natural);
// A date and/or time in text: numbers in the locale's date order, a month by its name (the
// locale's or English, whole or abbreviated) anywhere, times with colons and an optional AM/PM
// (the locale's words or English). A date without a year is in the current year; a time alone
// is on day 0. False for text that is no date.
QX_EXPORT bool ParseDate(std::u16string_view text, const SLocaleConventions& c, double& out);

// ---- Numbers ----

// Blanks around text: space, tab, the no-break and ideographic spaces.
QX_EXPORT bool IsTextBlank(char16_t c);
QX_EXPORT std::u16string_view TrimBlanks(std::u16string_view text);

// A number as the locale writes it turned into the C form from_chars reads ("-1234.5e3"):
// blanks around, a sign before or after, digits with the locale's decimal separator and an
// exponent (E, or also D with exponentD), the locale's group separator between digits of the
// whole part, its currency symbol before or after, parentheses for a negative number. False
// for anything else or for text of more than 400 characters.
QX_EXPORT bool ScanLocaleNumber(std::u16string_view text, const SLocaleConventions& c, bool exponentD,
                                std::string& out);
// A number in the C form (as ScanLocaleNumber gives) as a currency's ten-thousandths, every
// digit kept and rounded half to even at the fourth decimal. DISP_E_TYPEMISMATCH for text of
// another form, DISP_E_OVERFLOW beyond +-922337203685477.5807.
QX_EXPORT HRESULT CurrencyFromNumberText(std::string_view number, int64_t& out);
// A currency as a number's text: every decimal it has (up to four), no group separators.
QX_EXPORT std::u16string CurrencyText(int64_t scaled, std::u16string_view decimal);

} // namespace qxcom

#endif
