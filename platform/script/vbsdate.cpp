// Dates: days since 30 December 1899 with the time as the fraction of a day, their parts, and
// their text: the program's literals in the English (United States) forms, values as the user
// writes them.
#include "script/vbsconvert.h"

#include "script/vbserrors.h"

#include "base/civildate.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

namespace qxvbs {

// ---- Dates ----

namespace {

const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

const char16_t* const kMonthNames[] = {u"January",   u"February", u"March",    u"April",
                                       u"May",       u"June",     u"July",     u"August",
                                       u"September", u"October",  u"November", u"December"};
const char16_t* const kDayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                     u"Thursday", u"Friday", u"Saturday"};

} // namespace

const char16_t* MonthName(int month)
{
    return kMonthNames[(month - 1) % 12];
}

const char16_t* DayName(int weekday)
{
    return kDayNames[(weekday - 1) % 7];
}

SDateParts DateParts(double date)
{
    if (!(date >= kMinDate && date < kMaxDate + 1))
        Raise(errInvalidCall);
    double dayPart = std::trunc(date);
    const double fraction = std::fabs(date - dayPart);
    int64_t seconds = int64_t(std::llround(fraction * 86400.0));
    int64_t days = int64_t(dayPart);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += 1;
    }
    SDateParts p{};
    const int64_t z = days + kEpoch;
    const SCivilDate civil = CivilFromDays(z);
    p.year = int(civil.year);
    p.month = civil.month;
    p.day = civil.day;
    p.hour = int(seconds / 3600);
    p.minute = int(seconds / 60 % 60);
    p.second = int(seconds % 60);
    p.weekday = int(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6) + 1;
    p.dayOfYear = int(z - DaysFromCivil(p.year, 1, 1)) + 1;
    return p;
}

bool DateFromParts(int year, int month, int day, double& out)
{
    int64_t y = year;
    int64_t m = int64_t(month) - 1;
    y += m >= 0 ? m / 12 : (m - 11) / 12;
    m = ((m % 12) + 12) % 12 + 1;
    const int64_t days = DaysFromCivil(y, m, 1) + int64_t(day) - 1 - kEpoch;
    if (days < int64_t(kMinDate) || days > int64_t(kMaxDate))
        return false;
    out = double(days);
    return true;
}

double TimeFromParts(int hour, int minute, int second)
{
    return (double(hour) * 3600.0 + double(minute) * 60.0 + double(second)) / 86400.0;
}

double CombineDateTime(double datePart, double timePart)
{
    return datePart >= 0 ? datePart + timePart : datePart - timePart;
}

double DateNow()
{
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    double date = 0;
    DateFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    return CombineDateTime(date, TimeFromParts(local.tm_hour, local.tm_min, local.tm_sec));
}

namespace {

std::u16string Digits(int n, int width)
{
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    (void)ec;
    std::u16string out;
    for (int pad = int(end - buffer); pad < width; ++pad)
        out += u'0';
    out += U16(std::string_view(buffer, size_t(end - buffer)));
    return out;
}

} // namespace

std::u16string ShortDateText(const SDateParts& p)
{
    const SUserConventions& c = UserConventions();
    const int width = c.padDate ? 2 : 1;
    const std::u16string day = Digits(p.day, width), month = Digits(p.month, width);
    const std::u16string year = c.fullYear ? Digits(p.year, 1) : Digits(p.year % 100, 2);
    const std::u16string& s = c.dateSeparator;
    switch (c.dateOrder) {
    case SUserConventions::DateOrder::DayMonthYear:
        return day + s + month + s + year;
    case SUserConventions::DateOrder::YearMonthDay:
        return year + s + month + s + day;
    default:
        return month + s + day + s + year;
    }
}

std::u16string LongTimeText(const SDateParts& p)
{
    const SUserConventions& c = UserConventions();
    const int width = c.padHour ? 2 : 1;
    if (!c.twelveHour)
        return Digits(p.hour, width) + u":" + Digits(p.minute, 2) + u":" + Digits(p.second, 2);
    const int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    return Digits(h12, width) + u":" + Digits(p.minute, 2) + u":" + Digits(p.second, 2) + u" " +
           (p.hour < 12 ? c.am : c.pm);
}

std::u16string FormatDate(double date)
{
    const SDateParts p = DateParts(date);
    const bool hasTime = p.hour || p.minute || p.second;
    // Day 0 (30 December 1899) is the date of a time alone.
    const bool hasDate = !(p.year == 1899 && p.month == 12 && p.day == 30);
    if (!hasDate)
        return LongTimeText(p);
    if (!hasTime)
        return ShortDateText(p);
    return ShortDateText(p) + u" " + LongTimeText(p);
}

namespace {

struct SDateToken
{
    enum Kind { Number, Month, AmPm, Colon, Separator } kind;
    int value;
    int digits;
};

} // namespace

bool ReadDate(std::u16string_view text, double& out)
{
    return ParseDate(text, out, UserConventions().dateOrder);
}

bool ParseDate(std::u16string_view text, double& out, SUserConventions::DateOrder order)
{
    text = Trimmed(text);
    if (text.empty() || text.size() > 100)
        return false;
    std::vector<SDateToken> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c >= '0' && c <= '9') {
            int value = 0, digits = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                if (++digits > 4)
                    return false;
                value = value * 10 + (text[i++] - '0');
            }
            tokens.push_back({SDateToken::Number, value, digits});
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            size_t start = i;
            while (i < text.size() &&
                   ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z')))
                ++i;
            const std::u16string_view word = text.substr(start, i - start);
            if (EqualNoCase(word, u"AM") || EqualNoCase(word, u"A")) {
                tokens.push_back({SDateToken::AmPm, 0, 0});
            } else if (EqualNoCase(word, u"PM") || EqualNoCase(word, u"P")) {
                tokens.push_back({SDateToken::AmPm, 12, 0});
            } else {
                int month = 0;
                for (int m = 0; m < 12 && !month; ++m) {
                    const std::u16string_view name = kMonthNames[m];
                    if (word.size() >= 3 && word.size() <= name.size() &&
                        EqualNoCase(word, name.substr(0, word.size())))
                        month = m + 1;
                }
                if (!month)
                    return false;
                tokens.push_back({SDateToken::Month, month, 0});
            }
        } else if (c == ':') {
            tokens.push_back({SDateToken::Colon, 0, 0});
            ++i;
        } else if (c == '/' || c == '-' || c == '.' || c == ',' || IsBlank(c)) {
            ++i;
        } else {
            return false;
        }
    }
    // The time: numbers joined by colons, then an optional AM/PM.
    int hour = -1, minute = 0, second = 0, ampm = -1;
    std::vector<SDateToken> dateTokens;
    for (size_t t = 0; t < tokens.size(); ++t) {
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
            hour = hour % 12 + ampm;
        }
        if (hour > 23 || minute > 59 || second > 59)
            return false;
        timePart = TimeFromParts(hour, minute, second);
    }
    if (dateTokens.empty()) {
        if (hour < 0)
            return false;
        out = timePart;
        return true;
    }
    int year = -1, month = -1, day = -1;
    int monthIndex = -1;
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
    auto fullYear = [](const SDateToken& t) {
        if (t.digits <= 2)
            return t.value < 30 ? 2000 + t.value : 1900 + t.value;
        return t.value;
    };
    if (monthIndex >= 0) {
        month = dateTokens[size_t(monthIndex)].value;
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
            SDateParts now = DateParts(DateNow());
            year = now.year;
        } else {
            return false;
        }
    } else if (numbers.size() == 3) {
        if (numbers[0].digits > 2 || order == SUserConventions::DateOrder::YearMonthDay) {
            year = fullYear(numbers[0]);
            month = numbers[1].value;
            day = numbers[2].value;
        } else if (order == SUserConventions::DateOrder::DayMonthYear) {
            day = numbers[0].value;
            month = numbers[1].value;
            year = fullYear(numbers[2]);
        } else {
            month = numbers[0].value;
            day = numbers[1].value;
            year = fullYear(numbers[2]);
        }
    } else if (numbers.size() == 2) {
        const bool dayFirst = order == SUserConventions::DateOrder::DayMonthYear;
        month = numbers[dayFirst ? 1 : 0].value;
        day = numbers[dayFirst ? 0 : 1].value;
        year = DateParts(DateNow()).year;
    } else {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || year < 100 || year > 9999)
        return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap))
        return false;
    double datePart;
    if (!DateFromParts(year, month, day, datePart))
        return false;
    out = CombineDateTime(datePart, timePart);
    return true;
}

} // namespace qxvbs
