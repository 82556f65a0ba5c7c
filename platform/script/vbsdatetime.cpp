// The date and time functions. Dates are days since 30 December 1899 with the time as the
// fraction of a day; the clock is the machine's local time.
#include "script/vbsbuiltins.h"
#include "script/vbsconvert.h"

#include <cmath>
#include <ctime>

namespace qxvbs {

namespace {

CValue DateResult(double d)
{
    // Dates outside the range the component layer accepts raise error 5 rather than becoming a
    // Date value.
    if (!IsDateInRange(d))
        Raise(errInvalidCall);
    return CValue::Date(d);
}

std::u16string Number(int n, int width = 1)
{
    // Pads with zeros on the left up to the given width, so Number(7, 2) gives "07"; digits past
    // the width are kept.
    std::u16string digits = U16(std::to_string(n));
    while (int(digits.size()) < width)
        digits.insert(digits.begin(), u'0');
    return digits;
}

// Whole days and seconds from the start of day 0, for arithmetic that crosses days.
int64_t AbsoluteSeconds(double date)
{
    // The fractional seconds below a whole second are dropped. For example, date 1.5 has day 1 and
    // hour 12, giving 86400 + 43200 = 129600.
    const SDateParts p = DateParts(date);
    double day = 0;
    DateFromParts(p.year, p.month, p.day, day);
    return int64_t(day) * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
}

double FromAbsoluteSeconds(int64_t seconds)
{
    // Floor division keeps the remainder within 0 to 86399 for negative totals. For example, -3600
    // gives days -1 and rest 82800, which is 23:00 on day -1; truncating division would leave a
    // negative time.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int64_t rest = seconds - days * 86400;
    const double date = CombineDateTime(double(days), double(rest) / 86400.0);
    if (!IsDateInRange(date))
        Raise(errInvalidCall);
    return date;
}

int64_t DayNumber(double date)
{
    // The calendar day of a date with its time dropped, rebuilt from its parts rather than cut
    // from the double.
    const SDateParts p = DateParts(date);
    double day = 0;
    DateFromParts(p.year, p.month, p.day, day);
    return int64_t(day);
}

// The first day of the week: 1 (Sunday) to 7, Sunday when none is given, the user's own for
// 0 (vbUseSystemDayOfWeek).
int FirstDay(CBuiltinCall& c, size_t i)
{
    // A missing argument defaults to 1 (Sunday); anything outside 0 to 7 raises error 5.
    const int32_t first = LongArg(c, i, 1);
    if (first < 0 || first > 7)
        Raise(errInvalidCall);
    return first == 0 ? UserConventions().firstWeekday : first;
}

// The first week of the year: 1 the week of 1 January (when none is given), 2 the first week
// with four days in the year, 3 the first full week; 0 is the user's own.
int FirstWeek(CBuiltinCall& c, size_t i)
{
    // A missing argument defaults to 1; anything outside 0 to 3 raises error 5.
    const int32_t first = LongArg(c, i, 1);
    if (first < 0 || first > 3)
        Raise(errInvalidCall);
    return first == 0 ? UserConventions().firstWeek : first;
}

bool IsLeapYear(int64_t year)
{
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Weekday 1 (Sunday) to 7 of a day number (day 0, 30 December 1899, was a Saturday).
int WeekdayOfDay(int64_t day)
{
    // C++ % can be negative, so 7 is added before the final modulo. Day 0 gives (0 + 13) % 7 + 1 =
    // 7 (Saturday); day -1 gives (-1 + 13) % 7 + 1 = 6 (Friday).
    return int(((day % 7) + 7 + 6) % 7) + 1;
}

std::u16string Interval(CBuiltinCall& c)
{
    // Upper-cased so the interval letters match in any case.
    return UpperText(ToText(c[0]));
}

CValue FnNow(CBuiltinCall&)
{
    return CValue::Date(DateNow());
}

CValue FnDate(CBuiltinCall&)
{
    return CValue::Date(std::trunc(DateNow()));
}

CValue FnTime(CBuiltinCall&)
{
    const double now = DateNow();
    return CValue::Date(now - std::trunc(now));
}

CValue FnTimer(CBuiltinCall&)
{
    // Seconds since local midnight, with the nanoseconds cut down to hundredths. For example,
    // 13:00:05.678 gives 46805.67, returned as a Single.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    const double seconds =
        local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + std::floor(now.tv_nsec / 1e7) / 100.0;
    return CValue::Single(float(seconds));
}

template <int SDateParts::*Field> CValue FnPart(CBuiltinCall& c)
{
    // Shared by Day, Hour, Minute, Month, Second and Year through a pointer to the SDateParts
    // field; Null gives Null.
    if (IsNullArg(c, 0))
        return CValue::Null();
    return CValue::Integer(DateParts(ToDate(c[0])).*Field);
}

CValue FnWeekday(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    const int weekday = DateParts(ToDate(c[0])).weekday;
    // The weekday counted from the chosen first day. Sunday (1) with Monday (2) first gives (1 - 2
    // + 7) % 7 + 1 = 7.
    return CValue::Integer((weekday - FirstDay(c, 1) + 7) % 7 + 1);
}

// The week of the year of a day, weeks beginning on `first`. A day before the first week of
// its year is in the last week of the year before. With the four-day rule a day of late December
// may already be in week 1 of the next year; by the other rules the year's weeks run on to 53
// or 54.
int WeekOfYear(int64_t day, int year, int first, int firstWeek)
{
    // Steps back to the nearest day, on or before d, whose weekday is `first`.
    auto weekStart = [first](int64_t d) { return d - (WeekdayOfDay(d) - first + 7) % 7; };
    double jan1 = 0;
    DateFromParts(year, 1, 1, jan1);
    auto firstWeekStart = [&](int64_t january1) {
        const int64_t start = weekStart(january1);
        switch (firstWeek) {
        case 2:
            // Jan 1 at most three days after the week's start leaves four or more days of that
            // week in the year. With Monday first and Jan 1 on a Thursday, the difference is 3, so
            // week 1 starts on the Monday of late December.
            return january1 - start <= 3 ? start : start + 7; // four days or more in the year
        case 3:
            // Under the full-week rule, week 1 must begin on Jan 1 itself; otherwise it begins at
            // the following week start.
            return start == january1 ? start : start + 7;
        default:
            return start;
        }
    };
    const int64_t thisJan1 = int64_t(jan1);
    int64_t start = firstWeekStart(thisJan1);
    if (day < start) {
        // A day before this year's week 1 is counted from the week 1 of the previous year, whose
        // Jan 1 lies 365 or 366 days earlier.
        start = firstWeekStart(thisJan1 - (IsLeapYear(year - 1) ? 366 : 365));
    } else if (firstWeek == 2) {
        // Only the four-day rule can put late December days into the next year's week 1.
        const int64_t next = firstWeekStart(thisJan1 + (IsLeapYear(year) ? 366 : 365));
        if (day >= next)
            start = next;
    }
    // start never exceeds day here, so the division truncates a non-negative span.
    return int((day - start) / 7) + 1;
}

CValue FnDatePart(CBuiltinCall& c)
{
    const std::u16string interval = Interval(c);
    // The first-day and first-week arguments are checked before the Null test, so a bad one raises
    // error 5 even for a Null date.
    const int first = FirstDay(c, 2);
    const int firstWeek = FirstWeek(c, 3);
    if (IsNullArg(c, 1))
        return CValue::Null();
    const double date = ToDate(c[1]);
    const SDateParts p = DateParts(date);
    int r;
    // YYYY year, Q quarter, M month, Y day of year, D day, W weekday, WW week of year, H hour, N
    // minute, S second; any other interval raises error 5.
    if (interval == u"YYYY")
        r = p.year;
    else if (interval == u"Q")
        r = (p.month - 1) / 3 + 1;
    else if (interval == u"M")
        r = p.month;
    else if (interval == u"Y")
        r = p.dayOfYear;
    else if (interval == u"D")
        r = p.day;
    else if (interval == u"W")
        r = (p.weekday - first + 7) % 7 + 1;
    else if (interval == u"WW")
        r = WeekOfYear(DayNumber(date), p.year, first, firstWeek);
    else if (interval == u"H")
        r = p.hour;
    else if (interval == u"N")
        r = p.minute;
    else if (interval == u"S")
        r = p.second;
    else
        Raise(errInvalidCall);
    return CValue::Integer(r);
}

CValue FnDateSerial(CBuiltinCall& c)
{
    int32_t year = ToLong(c[0]);
    // Two-digit years are windowed: 0 to 29 become 2000 to 2029, and 30 to 99 become 1930 to 1999.
    if (year >= 0 && year <= 99)
        year += year < 30 ? 2000 : 1900;
    double date;
    if (!DateFromParts(year, ToLong(c[1]), ToLong(c[2]), date))
        Raise(errInvalidCall);
    return DateResult(date);
}

CValue FnTimeSerial(CBuiltinCall& c)
{
    // 64-bit arithmetic so large Long arguments cannot overflow. Totals past a day carry into the
    // date: 25 hours gives day 1 at 01:00, and -1 hour gives day -1 at 23:00.
    const int64_t seconds = int64_t(ToLong(c[0])) * 3600 + int64_t(ToLong(c[1])) * 60 + ToLong(c[2]);
    return DateResult(FromAbsoluteSeconds(seconds));
}

CValue FnDateAdd(CBuiltinCall& c)
{
    const std::u16string interval = Interval(c);
    // The count is converted before the date's Null test, so a count that cannot convert raises
    // even when the date is Null.
    const int64_t n = ToLong(c[1]);
    if (IsNullArg(c, 2))
        return CValue::Null();
    const double date = ToDate(c[2]);
    int64_t months = 0;
    if (interval == u"YYYY")
        months = n * 12;
    else if (interval == u"Q")
        months = n * 3;
    else if (interval == u"M")
        months = n;
    if (interval == u"YYYY" || interval == u"Q" || interval == u"M") {
        const SDateParts p = DateParts(date);
        // Months counted from year 0, then split back with floor division. For example, 31 Jan
        // 2024 + 1 M gives year 2024, month 2, and the day is cut to 29 because 2024 is a leap
        // year.
        const int64_t total = int64_t(p.year) * 12 + (p.month - 1) + months;
        const int64_t year = total >= 0 ? total / 12 : -((-total + 11) / 12);
        const int month = int(total - year * 12) + 1;
        if (year < 100 || year > 9999)
            Raise(errInvalidCall);
        // The day stays, cut to the last day of a shorter month.
        static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int last = month == 2 && leap ? 29 : kLength[month - 1];
        double day;
        if (!DateFromParts(int(year), month, std::min(p.day, last), day))
            Raise(errInvalidCall);
        // The time of day is carried over from the parts, without fractions of a second.
        return DateResult(CombineDateTime(day, (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0));
    }
    int64_t seconds;
    // Y, D and W all add days; WW adds weeks.
    if (interval == u"Y" || interval == u"D" || interval == u"W")
        seconds = n * 86400;
    else if (interval == u"WW")
        seconds = n * 7 * 86400;
    else if (interval == u"H")
        seconds = n * 3600;
    else if (interval == u"N")
        seconds = n * 60;
    else if (interval == u"S")
        seconds = n;
    else
        Raise(errInvalidCall);
    return DateResult(FromAbsoluteSeconds(AbsoluteSeconds(date) + seconds));
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    // Rounds toward negative infinity for a positive b, so FloorDiv(-1, 3600) is -1 rather than 0.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

CValue FnDateDiff(CBuiltinCall& c)
{
    const std::u16string interval = Interval(c);
    if (IsNullArg(c, 1) || IsNullArg(c, 2))
        return CValue::Null();
    const double d1 = ToDate(c[1]), d2 = ToDate(c[2]);
    const int first = FirstDay(c, 3);
    const SDateParts p1 = DateParts(d1), p2 = DateParts(d2);
    int64_t r;
    if (interval == u"YYYY") {
        // Counts boundaries crossed rather than elapsed spans: 31 Dec to 1 Jan counts 1 year. The
        // same holds for Q, M, H and N, so 10:59:59 to 11:00:00 counts 1 hour.
        r = p2.year - p1.year;
    } else if (interval == u"Q") {
        r = (p2.year * 4 + (p2.month - 1) / 3) - (p1.year * 4 + (p1.month - 1) / 3);
    } else if (interval == u"M") {
        r = (p2.year * 12 + p2.month) - (p1.year * 12 + p1.month);
    } else if (interval == u"Y" || interval == u"D") {
        r = DayNumber(d2) - DayNumber(d1);
    } else if (interval == u"W") {
        // W counts whole 7-day spans, truncated toward zero.
        r = (DayNumber(d2) - DayNumber(d1)) / 7;
    } else if (interval == u"WW") {
        auto weekStart = [first](int64_t day, int weekday) { return day - (weekday - first + 7) % 7; };
        // WW counts the week starts, on the chosen first day, that lie between the two dates.
        r = (weekStart(DayNumber(d2), p2.weekday) - weekStart(DayNumber(d1), p1.weekday)) / 7;
    } else if (interval == u"H") {
        r = FloorDiv(AbsoluteSeconds(d2), 3600) - FloorDiv(AbsoluteSeconds(d1), 3600);
    } else if (interval == u"N") {
        r = FloorDiv(AbsoluteSeconds(d2), 60) - FloorDiv(AbsoluteSeconds(d1), 60);
    } else if (interval == u"S") {
        r = AbsoluteSeconds(d2) - AbsoluteSeconds(d1);
    } else {
        Raise(errInvalidCall);
    }
    // Results beyond the Long range raise errOverflow.
    if (r < INT32_MIN || r > INT32_MAX)
        Raise(errOverflow);
    return CValue::Long(int32_t(r));
}

CValue FnFormatDateTime(CBuiltinCall& c)
{
    // Unlike the other functions, a Null date here raises errInvalidNull instead of returning
    // Null.
    if (IsNullArg(c, 0))
        Raise(errInvalidNull);
    const double date = ToDate(c[0]);
    const int32_t format = LongArg(c, 1, 0);
    const SDateParts p = DateParts(date);
    // 0 the general form, 1 long date, 2 short date, 3 long time, 4 hours and minutes as
    // zero-padded hh:mm; other formats raise error 5.
    switch (format) {
    case 0:
        return CValue::String(FormatDate(date));
    case 1:
        return CValue::String(qxcom::LongDateText(p, UserConventions()));
    case 2:
        return CValue::String(ShortDateText(p));
    case 3:
        return CValue::String(LongTimeText(p));
    case 4:
        return CValue::String(Number(p.hour, 2) + u":" + Number(p.minute, 2));
    default:
        Raise(errInvalidCall);
    }
}

CValue FnDateValue(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    return CValue::Date(std::trunc(ToDate(c[0])));
}

CValue FnTimeValue(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    const double d = ToDate(c[0]);
    // fabs yields the positive time for a negative date: -1.25 gives -0.25, which becomes 0.25.
    return CValue::Date(std::fabs(d - std::trunc(d)));
}

// A month's or day's name in the conventions in force, its abbreviation when the second
// argument is True.
template <size_t N>
CValue Named(CBuiltinCall& c, const std::array<std::u16string, N>& names,
             const std::array<std::u16string, N>& abbreviations, size_t index)
{
    // The abbreviation is used only when the second argument is present and converts to True.
    return CValue::String(c.Has(1) && ToBool(c[1]) ? abbreviations[index] : names[index]);
}

CValue FnMonthName(CBuiltinCall& c)
{
    const int32_t month = ToLong(c[0]);
    if (month < 1 || month > 12)
        Raise(errInvalidCall);
    const SUserConventions& user = UserConventions();
    return Named(c, user.months, user.monthAbbreviations, size_t(month - 1));
}

CValue FnWeekdayName(CBuiltinCall& c)
{
    const int32_t day = ToLong(c[0]);
    if (day < 1 || day > 7)
        Raise(errInvalidCall);
    const int first = FirstDay(c, 2);
    const SUserConventions& user = UserConventions();
    // The name index is shifted by the first day: day 1 with first 2 picks index (0 + 1) % 7 = 1.
    return Named(c, user.days, user.dayAbbreviations, size_t((day - 1 + first - 1) % 7));
}

// Each entry gives a name, the fewest and most arguments, and the handler; DATEDIFF, for example,
// takes 3 to 5.
const SBuiltin kDateBuiltins[] = {
    {u"DATE", 0, 0, FnDate},
    {u"DATEADD", 3, 3, FnDateAdd},
    {u"DATEDIFF", 3, 5, FnDateDiff},
    {u"DATEPART", 2, 4, FnDatePart},
    {u"DATESERIAL", 3, 3, FnDateSerial},
    {u"DATEVALUE", 1, 1, FnDateValue},
    {u"DAY", 1, 1, FnPart<&SDateParts::day>},
    {u"FORMATDATETIME", 1, 2, FnFormatDateTime},
    {u"HOUR", 1, 1, FnPart<&SDateParts::hour>},
    {u"MINUTE", 1, 1, FnPart<&SDateParts::minute>},
    {u"MONTH", 1, 1, FnPart<&SDateParts::month>},
    {u"MONTHNAME", 1, 2, FnMonthName},
    {u"NOW", 0, 0, FnNow},
    {u"SECOND", 1, 1, FnPart<&SDateParts::second>},
    {u"TIME", 0, 0, FnTime},
    {u"TIMER", 0, 0, FnTimer},
    {u"TIMESERIAL", 3, 3, FnTimeSerial},
    {u"TIMEVALUE", 1, 1, FnTimeValue},
    {u"WEEKDAY", 1, 2, FnWeekday},
    {u"WEEKDAYNAME", 1, 3, FnWeekdayName},
    {u"YEAR", 1, 1, FnPart<&SDateParts::year>},
};

} // namespace

std::span<const SBuiltin> DateBuiltins()
{
    return kDateBuiltins;
}

} // namespace qxvbs
