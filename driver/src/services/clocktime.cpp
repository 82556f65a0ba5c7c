// Local-time conversions of the clock and the alerts.
#include "clocktime.h"

#include <ctime>

namespace unitclock {

namespace {

bool IsLeapYear(int year)
{
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; LocalToEpoch checks it before calling, since || stops at the first
    // failing test.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

int FullYearOfTwoDigits(int twoDigits)
{
    // 69 gives 2069 and 70 gives 1970.
    return twoDigits < 70 ? 2000 + twoDigits : 1900 + twoDigits;
}

std::optional<int64_t> LocalToEpoch(const CLocalTime& local)
{
    // mktime folds a month 13 or a 31 February into another date without a word: check first.
    if (local.month < 1 || local.month > 12 || local.day < 1 ||
        local.day > DaysInMonth(local.year, local.month) || local.hour < 0 || local.hour > 23 ||
        local.minute < 0 || local.minute > 59 || local.second < 0 || local.second > 59 || local.year < 1900)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1; // the zone decides for this date
    tm.tm_wday = -1;  // mktime sets it on success: -1 is the only sure failure sign
    std::time_t seconds = std::mktime(&tm);
    // -1 is also a real time (one second before 1970 UTC), so only the untouched tm_wday marks a
    // failure.
    if (seconds == static_cast<std::time_t>(-1) && tm.tm_wday == -1)
        return std::nullopt;
    return static_cast<int64_t>(seconds);
}

std::optional<int64_t> CLocalTimeConverter::ToEpoch(const CLocalTime& local)
{
    // Checked here because a cache hit adds the second without LocalToEpoch's range check.
    if (local.second < 0 || local.second > 59)
        return std::nullopt;
    CLocalTime minute = local;
    minute.second = 0;
    const bool same = m_cached && minute.year == m_minute.year && minute.month == m_minute.month &&
                      minute.day == m_minute.day && minute.hour == m_minute.hour &&
                      minute.minute == m_minute.minute;
    // 08:15:30 after a cached 08:15 that started at S gives S + 30.
    if (same)
        return m_minuteStart + local.second;
    std::optional<int64_t> start = LocalToEpoch(minute);
    CLocalTime last = minute;
    last.second = 59;
    std::optional<int64_t> end = LocalToEpoch(last);
    // A minute whose :59 is not 59 seconds after its :00 has an offset change inside it; the cache
    // is dropped and that time is converted on its own.
    if (!start || !end || *end != *start + 59) {
        m_cached = false;
        return LocalToEpoch(local);
    }
    m_cached = true;
    m_minute = minute;
    m_minuteStart = *start;
    return *start + local.second;
}

bool EpochToLocal(int64_t seconds, CLocalTime& local, int& weekdayMonday1)
{
    std::time_t value = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&value, &tm))
        return false;
    local.year = tm.tm_year + 1900;
    local.month = tm.tm_mon + 1;
    local.day = tm.tm_mday;
    local.hour = tm.tm_hour;
    local.minute = tm.tm_min;
    local.second = tm.tm_sec;
    // tm_wday counts Sunday as 0, so Sunday becomes 7 and Monday stays 1.
    weekdayMonday1 = tm.tm_wday == 0 ? 7 : tm.tm_wday;
    return true;
}

int64_t Now()
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace unitclock
