/*
 * Converts between calendar fields and a count of seconds since 1970 treated as UTC, and bridges
 * that count to the host's time_t through localtime_r and mktime. CUnitClock keeps an optional
 * reading and the steady-clock instant it was set. Each call computes the reading afresh: the
 * stored value plus whole seconds elapsed while running, the stored value alone when frozen, or
 * the host's now when never set. HostTime and SetHostTime pass local-fields units through the
 * conversions, so their reading holds wall-clock fields.
 */
#include "clock.h"

#include "base/civildate.h"

#include <ctime>

namespace unitsim {

namespace {

bool IsLeap(int year)
{
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; FieldsToSeconds checks that before calling.
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    // Rounds toward minus infinity: FloorDiv(-1, 86400) is 0 - 1 = -1, where plain division gives
    // 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

std::optional<int64_t> FieldsToSeconds(const CClockFields& f)
{
    // A second of 60 is rejected, so a leap second is not a valid time here.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > DaysInMonth(f.year, f.month) || f.hour < 0 ||
        f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59)
        return std::nullopt;
    return DaysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

CClockFields SecondsToFields(int64_t seconds)
{
    int64_t days = FloorDiv(seconds, 86400);
    // rest stays within 0 to 86399 even before 1970: -1 gives days -1 and rest 86399, that is
    // 23:59:59.
    int64_t rest = seconds - days * 86400;
    const SCivilDate date = CivilFromDays(days);
    CClockFields f;
    f.day = date.day;
    f.month = date.month;
    f.year = static_cast<int>(date.year);
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest / 60 % 60);
    f.second = static_cast<int>(rest % 60);
    // 1970-01-01 was a Thursday (4).
    f.weekday = static_cast<int>((days % 7 + 7 + 3) % 7) + 1;
    return f;
}

int64_t HostToLocalSeconds(int64_t time)
{
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    CClockFields f{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
    // Fields that fail the check, such as tm_sec 60 or a tm left zeroed with day 0, give 0.
    return FieldsToSeconds(f).value_or(0);
}

int64_t LocalSecondsToHost(int64_t seconds)
{
    CClockFields f = SecondsToFields(seconds);
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // -1 lets mktime decide daylight saving for the date itself.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

int64_t CUnitClock::Reading(bool localFields) const
{
    if (!m_reading) {
        int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        return localFields ? HostToLocalSeconds(now) : now;
    }
    if (!m_running)
        return *m_reading;
    auto elapsed = std::chrono::steady_clock::now() - m_setAt;
    // steady_clock keeps a running reading unmoved when the host clock is changed; elapsed time is
    // cut to whole seconds.
    return *m_reading + std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

void CUnitClock::SetReading(int64_t reading, bool running)
{
    m_reading = reading;
    m_running = running;
    m_setAt = std::chrono::steady_clock::now();
}

int64_t CUnitClock::HostTime(bool localFields) const
{
    int64_t reading = Reading(localFields);
    return localFields ? LocalSecondsToHost(reading) : reading;
}

void CUnitClock::SetHostTime(int64_t time, bool localFields)
{
    // The single-argument SetReading keeps the current running state.
    SetReading(localFields ? HostToLocalSeconds(time) : time);
}

} // namespace unitsim
