// Dates: days since 30 December 1899 with the time as the fraction of a day, their parts, and
// their text as a locale writes and reads it.
#include "com/varlocale.h"

#include "datepattern.h"

#include "base/civildate.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

namespace qxcom {

namespace {

// Day number of the date epoch on DaysFromCivil's scale; subtracting it turns a civil day count
// into a date number, and adding it turns one back.
const int64_t kDateEpoch = DaysFromCivil(1899, 12, 30);

// Decimal text of n, left-padded with '0' to width and never cut: DateDigits(7, 2) is "07",
// DateDigits(2024, 1) is "2024". Sixteen chars hold any int with its sign, so to_chars cannot run
// out of room and its error code is ignored.
std::u16string DateDigits(int n, int width)
{
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    (void)ec;
    std::u16string out;
    for (int pad = int(end - buffer); pad < width; ++pad)
        out += u'0';
    // Appending the char range widens each ASCII digit to a char16_t.
    out.append(buffer, end);
    return out;
}

} // namespace

// Splits a date number into calendar and clock parts; false, with p untouched, outside
// IsDateInRange. The whole part counts days and the fraction's absolute value is the time, so
// -1.25 is 29 December 1899 at 06:00.
bool DateToParts(double date, SDateParts& p)
{
    if (!IsDateInRange(date))
        return false;
    const double dayPart = std::trunc(date);
    const double fraction = std::fabs(date - dayPart);
    // Rounds to the nearest second; a fraction such as 0.999999 rounds to 86400, which is carried
    // into the next day below so the hour never reads 24.
    int64_t seconds = int64_t(std::llround(fraction * 86400.0));
    int64_t days = int64_t(dayPart);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += 1;
    }
    const int64_t z = days + kDateEpoch;
    const SCivilDate civil = CivilFromDays(z);
    p.year = int(civil.year);
    p.month = civil.month;
    p.day = civil.day;
    p.hour = int(seconds / 3600);
    p.minute = int(seconds / 60 % 60);
    p.second = int(seconds % 60);
    // (z + 4) mod 7 plus 1, a weekday from 1 to 7. C++ % truncates toward zero, so below z = -4
    // the sum is shifted to stay in 0..6: z = -6 gives (-1) % 7 + 6 = 5, the same as -2 mod 7.
    p.weekday = int(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6) + 1;
    // 1 for January 1 of the year.
    p.dayOfYear = int(z - DaysFromCivil(p.year, 1, 1)) + 1;
    return true;
}

// Whole-day date number of a calendar day, with no time; false, with out untouched, when it falls
// outside kMinDate..kMaxDate. Months and days out of range roll over: month 14 of 2023 is February
// 2024, month 0 is December of the year before, and day 0 is the last day of the month before.
bool DateFromParts(int year, int month, int day, double& out)
{
    int64_t y = year;
    int64_t m = int64_t(month) - 1;
    // Floor division of the zero-based month: m = -1 moves back one year, where a truncating -1 /
    // 12 would give 0.
    y += m >= 0 ? m / 12 : (m - 11) / 12;
    m = ((m % 12) + 12) % 12 + 1;
    const int64_t days = DaysFromCivil(y, m, 1) + int64_t(day) - 1 - kDateEpoch;
    if (days < int64_t(kMinDate) || days > int64_t(kMaxDate))
        return false;
    out = double(days);
    return true;
}

// Fraction of a day, e.g. 18:00:00 gives 64800 / 86400 = 0.75; the parts are not range-checked, so
// callers check them.
double TimeFromParts(int hour, int minute, int second)
{
    return (double(hour) * 3600.0 + double(minute) * 60.0 + double(second)) / 86400.0;
}

double CombineDateTime(double datePart, double timePart)
{
    // A negative date carries its time away from zero, the form DateToParts reads: day -1 at 06:00
    // is -1.25, not -0.75.
    return datePart >= 0 ? datePart + timePart : datePart - timePart;
}

double DateNow()
{
    // Local time, to the whole second.
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    double date = 0;
    DateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    return CombineDateTime(date, TimeFromParts(local.tm_hour, local.tm_min, local.tm_sec));
}

std::u16string ShortDateText(const SDateParts& p, const SLocaleConventions& c)
{
    // Day and month are padded to two digits as the conventions ask, the year never: 2 January
    // 2024 in day-month-year order with "/" is "02/01/2024" with both pads, "2/1/2024" without.
    const std::u16string day = DateDigits(p.day, c.padDay ? 2 : 1);
    const std::u16string month = DateDigits(p.month, c.padMonth ? 2 : 1);
    const std::u16string year = DateDigits(p.year, 1);
    const std::u16string& s = c.dateSeparator;
    switch (c.dateOrder) {
    case SLocaleConventions::DateOrder::DayMonthYear:
        return day + s + month + s + year;
    case SLocaleConventions::DateOrder::YearMonthDay:
        return year + s + month + s + day;
    // Month-day-year for that order and for any other value.
    default:
        return month + s + day + s + year;
    }
}

std::u16string LongTimeText(const SDateParts& p, const SLocaleConventions& c)
{
    // Minutes and seconds always take two digits, the hour one or two.
    const int width = c.padHour ? 2 : 1;
    const std::u16string rest = u":" + DateDigits(p.minute, 2) + u":" + DateDigits(p.second, 2);
    if (!c.twelveHour)
        return DateDigits(p.hour, width) + rest;
    // Twelve-hour clock: hour 0 reads 12 with the AM word, 12 reads 12 with the PM word, and
    // 13:05:09 reads "1:05:09", a blank, then the PM word.
    const int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    return DateDigits(h12, width) + rest + u" " + (p.hour < 12 ? c.am : c.pm);
}

// Splits a date pattern into runs of one letter, each field carrying its letter, run length and
// the literal text since the previous field; the last entry, letter 0, holds the trailing text. "d
// 'de' MMMM" gives {d, 1, ""}, {M, 4, " de "}, {0, 0, ""}.
std::vector<SPatternField> DatePatternFields(std::u16string_view pattern)
{
    std::vector<SPatternField> fields;
    std::u16string literal;
    for (size_t i = 0; i < pattern.size();) {
        const char16_t c = pattern[i];
        if (c == u'\'') {
            // 'text', and '' for a quote itself.
            const size_t end = std::min(pattern.find(u'\'', i + 1), pattern.size());
            literal += end == i + 1 ? std::u16string_view(u"'") : pattern.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            size_t n = i;
            while (n < pattern.size() && pattern[n] == c)
                ++n;
            // Clearing literal here keeps each field's text to what lies between it and the field
            // before.
            fields.push_back({c, int(n - i), literal});
            literal.clear();
            i = n;
        } else {
            literal += c;
            ++i;
        }
    }
    fields.push_back({0, 0, literal});
    return fields;
}

std::u16string LongDateText(const SDateParts& p, const SLocaleConventions& c)
{
    // E the day's name, M (or L) the month's number or name, d the day, y the year; other
    // fields (an era, a time zone) are left out.
    std::u16string out;
    for (const SPatternField& f : DatePatternFields(c.longDate)) {
        out += f.before;
        switch (f.letter) {
        case u'E':
        case u'c':
            // Four or more letters give the day's full name, fewer the abbreviation; weekday 1..7
            // indexes 0..6.
            out += f.count >= 4 ? c.days[size_t(p.weekday - 1)] : c.dayAbbreviations[size_t(p.weekday - 1)];
            break;
        case u'M':
        case u'L':
            // MMMM takes the month's name as written inside a date, LLLL the name standing alone,
            // MMM the abbreviation, and M or MM the number padded to the run length.
            if (f.count >= 4)
                out += (f.letter == u'M' ? c.monthsInDate : c.months)[size_t(p.month - 1)];
            else if (f.count == 3)
                out += c.monthAbbreviations[size_t(p.month - 1)];
            else
                out += DateDigits(p.month, f.count);
            break;
        case u'd':
            out += DateDigits(p.day, f.count);
            break;
        case u'y':
            // yy gives the last two digits (2024 gives "24"); any other run pads the full year to
            // its length, so y and yyyy both give "2024".
            out += f.count == 2 ? DateDigits(p.year % 100, 2) : DateDigits(p.year, f.count);
            break;
        // Other letters add nothing, though the literal text before them was already appended.
        default:
            break;
        }
    }
    // A field left out may leave a blank or a comma at an end.
    const size_t first = out.find_first_not_of(u" ,");
    const size_t last = out.find_last_not_of(u" ,");
    // Text made only of blanks and commas gives an empty string.
    return first == std::u16string::npos ? std::u16string() : out.substr(first, last - first + 1);
}

// Short date, long time or both as text; false, with out untouched, when DateToParts refuses the
// date.
bool DateText(double date, const SLocaleConventions& c, std::u16string& out, DateTextParts parts)
{
    SDateParts p{};
    if (!DateToParts(date, p))
        return false;
    // Natural picks the parts from the value: midnight gives the date alone, day 0 the time alone
    // (day 0 at midnight reads as a time of zero), and anything else both.
    if (parts == DateTextParts::Natural) {
        const bool hasTime = p.hour || p.minute || p.second;
        // Day 0 (30 December 1899) is the date of a time alone.
        const bool hasDate = !(p.year == 1899 && p.month == 12 && p.day == 30);
        parts = !hasDate   ? DateTextParts::TimeOnly
                : !hasTime ? DateTextParts::DateOnly
                           : DateTextParts::Natural;
    }
    switch (parts) {
    case DateTextParts::DateOnly:
        out = ShortDateText(p, c);
        break;
    case DateTextParts::TimeOnly:
        out = LongTimeText(p, c);
        break;
    // Date, one blank, then time.
    default:
        out = ShortDateText(p, c) + u" " + LongTimeText(p, c);
        break;
    }
    return true;
}

// ---- Reading dates ----

namespace {

// A word or mark of the text: a number with its value and digit count (the count tells a year from
// a day), a month 1..12, an AM/PM word whose value is the hour to add (0 or 12), or a colon.
struct SDateToken
{
    enum Kind { Number, Month, AmPm, Colon } kind;
    int value;
    int digits;
};

// ASCII letters, and any non-ASCII character that is not a blank, U+202F (narrow no-break space,
// which ParseDate skips as a separator), a digit or punctuation, so accented and non-Latin names
// read as one word.
bool IsWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           (c >= 0x80 && !IsTextBlank(c) && c != 0x202F && !u_isdigit(c) && !u_ispunct(c));
}

char16_t FoldChar(char16_t c)
{
    // A fold outside the 16-bit range cannot fit a char16_t, so the character is kept unfolded.
    const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    return folded <= 0xFFFF ? char16_t(folded) : c;
}

// The word is the name without case; `prefix`: or its start of at least three characters. A
// trailing dot of an abbreviation ("janv.") is no part of it.
bool NameMatches(std::u16string_view word, std::u16string_view name, bool prefix)
{
    // Only the name loses its dot: in the text a '.' is a separator, so the word never carries
    // one.
    if (!name.empty() && name.back() == u'.')
        name.remove_suffix(1);
    // The word may not be longer; it may be shorter only as a prefix of at least three characters,
    // so "Sept" matches "September" and "Ju" matches nothing. An empty name never matches, so an
    // empty am or pm word in the conventions is passed over.
    if (name.empty() || word.size() > name.size() ||
        (word.size() < name.size() && (!prefix || word.size() < 3)))
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (FoldChar(word[i]) != FoldChar(name[i]))
            return false;
    return true;
}

// A month of the word (1 to 12), 0 for none: English names or the locale's.
int MonthOfWord(std::u16string_view word, const SLocaleConventions& c)
{
    // Months are tried from January on and the first match wins; full names take a prefix,
    // abbreviations must match whole. "Jun" is June by the prefix of the full name.
    const SLocaleConventions& english = InvariantLocaleConventions();
    for (int m = 0; m < 12; ++m) {
        if (NameMatches(word, english.months[size_t(m)], true) ||
            NameMatches(word, c.months[size_t(m)], true) ||
            NameMatches(word, c.monthsInDate[size_t(m)], true) ||
            NameMatches(word, c.monthAbbreviations[size_t(m)], false))
            return m + 1;
    }
    return 0;
}

// A day's name, which a long date carries and a reading passes over.
bool IsDayWord(std::u16string_view word, const SLocaleConventions& c)
{
    // Full names take a prefix of three or more characters, abbreviations must match whole.
    const SLocaleConventions& english = InvariantLocaleConventions();
    for (size_t d = 0; d < 7; ++d) {
        if (NameMatches(word, english.days[d], true) || NameMatches(word, c.days[d], true) ||
            NameMatches(word, c.dayAbbreviations[d], false))
            return true;
    }
    return false;
}

} // namespace

// Reads text as a date, a time or both into a date number. The text is cut into tokens, the time
// (numbers joined by colons, or a number with AM/PM) is taken out, and the numbers and month word
// left over are placed as year, month and day by digit count and the locale's order. False, with
// out untouched, on anything it cannot place.
bool ParseDate(std::u16string_view text, const SLocaleConventions& c, double& out)
{
    text = TrimBlanks(text);
    if (text.empty() || text.size() > 100)
        return false;
    std::vector<SDateToken> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t ch = text[i];
        if (ch >= '0' && ch <= '9') {
            int value = 0, digits = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                // A run of more than four digits fails, so every value is 0..9999 and fits an int.
                if (++digits > 4)
                    return false;
                value = value * 10 + (text[i++] - '0');
            }
            tokens.push_back({SDateToken::Number, value, digits});
        } else if (IsWordChar(ch)) {
            const size_t start = i;
            while (i < text.size() && IsWordChar(text[i]))
                ++i;
            const std::u16string_view word = text.substr(start, i - start);
            // AM and PM words are tried before month names, then day names; a word that is none of
            // these fails the whole text. "A" and "P" match only whole words, so "April" stays a
            // month.
            if (NameMatches(word, u"AM", false) || NameMatches(word, u"A", false) ||
                NameMatches(word, c.am, false)) {
                tokens.push_back({SDateToken::AmPm, 0, 0});
            } else if (NameMatches(word, u"PM", false) || NameMatches(word, u"P", false) ||
                       NameMatches(word, c.pm, false)) {
                tokens.push_back({SDateToken::AmPm, 12, 0});
            } else if (const int month = MonthOfWord(word, c)) {
                tokens.push_back({SDateToken::Month, month, 0});
            } else if (!IsDayWord(word, c)) {
                return false;
            }
        } else if (ch == ':') {
            tokens.push_back({SDateToken::Colon, 0, 0});
            ++i;
        } else if (ch == '/' || ch == '-' || ch == '.' || ch == ',' || IsTextBlank(ch) || ch == 0x202F) {
            ++i;
        } else {
            return false;
        }
    }
    // The time: numbers joined by colons, then an optional AM/PM.
    int hour = -1, minute = 0, second = 0, ampm = -1;
    std::vector<SDateToken> dateTokens;
    for (size_t t = 0; t < tokens.size(); ++t) {
        // H:M, then an optional :S and AM/PM; a second time, or a colon not followed by a number,
        // fails. "2:30:15 PM" gives 2, 30, 15 and 12.
        if (tokens[t].kind == SDateToken::Number && t + 1 < tokens.size() &&
            tokens[t + 1].kind == SDateToken::Colon) {
            if (hour >= 0 || t + 2 >= tokens.size() || tokens[t + 2].kind != SDateToken::Number)
                return false;
            hour = tokens[t].value;
            minute = tokens[t + 2].value;
            t += 2;
            if (t + 2 < tokens.size() && tokens[t + 1].kind == SDateToken::Colon &&
                tokens[t + 2].kind == SDateToken::Number) {
                second = tokens[t + 2].value;
                t += 2;
            }
            if (t + 1 < tokens.size() && tokens[t + 1].kind == SDateToken::AmPm) {
                ampm = tokens[t + 1].value;
                ++t;
            }
        } else if (tokens[t].kind == SDateToken::Number && t + 1 < tokens.size() &&
                   tokens[t + 1].kind == SDateToken::AmPm && hour < 0) {
            hour = tokens[t].value;
            ampm = tokens[t + 1].value;
            ++t;
        } else if (tokens[t].kind == SDateToken::Colon || tokens[t].kind == SDateToken::AmPm) {
            return false;
        } else {
            dateTokens.push_back(tokens[t]);
        }
    }
    double timePart = 0;
    if (hour >= 0) {
        if (ampm >= 0) {
            if (hour < 1 || hour > 12)
                return false;
            // With AM/PM the hour must be 1..12: 12 AM becomes 0, 12 PM 12, 3 PM 15.
            hour = hour % 12 + ampm;
        }
        // Minutes and seconds may carry up to four digits, so they are range-checked here.
        if (hour > 23 || minute > 59 || second > 59)
            return false;
        timePart = TimeFromParts(hour, minute, second);
    }
    // No date tokens: a time alone is its fraction on day 0; text of only day names and
    // separators, as "Monday", fails.
    if (dateTokens.empty()) {
        if (hour < 0)
            return false;
        out = timePart;
        return true;
    }
    int year = -1, month = -1, day = -1;
    int monthIndex = -1;
    // A second month word fails.
    for (size_t t = 0; t < dateTokens.size(); ++t) {
        if (dateTokens[t].kind == SDateToken::Month) {
            if (monthIndex >= 0)
                return false;
            monthIndex = int(t);
        }
    }
    std::vector<SDateToken> numbers;
    for (const SDateToken& t : dateTokens) {
        if (t.kind == SDateToken::Number)
            numbers.push_back(t);
    }
    // One or two digits are windowed: 0 to 29 into the 2000s, 30 to 99 into the 1900s ("24" is
    // 2024, "85" 1985); three or four digits are taken as written, so "0024" is 24 and fails the
    // range check below.
    auto fullYear = [](const SDateToken& t) {
        if (t.digits <= 2)
            return t.value < 30 ? 2000 + t.value : 1900 + t.value;
        return t.value;
    };
    // The year of the local clock, for text that names none.
    auto currentYear = [] {
        SDateParts now{};
        DateToParts(DateNow(), now);
        return now.year;
    };
    using DateOrder = SLocaleConventions::DateOrder;
    const DateOrder order = c.dateOrder;
    if (monthIndex >= 0) {
        month = dateTokens[size_t(monthIndex)].value;
        // Where the month word stands is not looked at, only the order of the numbers. "January
        // 2024" has one number and reads as day 2024 of this year, which fails below.
        if (numbers.size() == 2) {
            // "2 January 2024", "January 2, 2024", "2024 January 2"
            if (numbers[0].digits > 2) {
                year = numbers[0].value;
                day = numbers[1].value;
            } else {
                day = numbers[0].value;
                year = fullYear(numbers[1]);
            }
        } else if (numbers.size() == 1) {
            day = numbers[0].value;
            year = currentYear();
        } else {
            return false;
        }
    } else if (numbers.size() == 3) {
        // A first number of three or four digits is the year whatever the locale's order;
        // otherwise the order decides: "02/01/24" is 2 January 2024 day-first, 1 February 2024
        // month-first.
        if (numbers[0].digits > 2 || order == DateOrder::YearMonthDay) {
            year = fullYear(numbers[0]);
            month = numbers[1].value;
            day = numbers[2].value;
        } else if (order == DateOrder::DayMonthYear) {
            day = numbers[0].value;
            month = numbers[1].value;
            year = fullYear(numbers[2]);
        } else {
            month = numbers[0].value;
            day = numbers[1].value;
            year = fullYear(numbers[2]);
        }
    } else if (numbers.size() == 2) {
        // Two numbers are day and month in the locale's order, with year-month-day taken as month
        // then day, in the current year.
        const bool dayFirst = order == DateOrder::DayMonthYear;
        month = numbers[dayFirst ? 1 : 0].value;
        day = numbers[dayFirst ? 0 : 1].value;
        year = currentYear();
    } else {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || year < 100 || year > 9999)
        return false;
    // 29 for February; day 29 is then refused outside Gregorian leap years (1900 is not one, 2000
    // is). Without this, DateFromParts would roll 31 April into 1 May.
    static const int kDaysOfMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDaysOfMonth[month - 1] || (month == 2 && day == 29 && !leap))
        return false;
    double datePart;
    // DateFromParts can still fail on the kMinDate..kMaxDate range.
    if (!DateFromParts(year, month, day, datePart))
        return false;
    out = CombineDateTime(datePart, timePart);
    return true;
}

} // namespace qxcom
