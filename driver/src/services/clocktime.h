// Broken-down local times of the unit and the host's 64-bit times. The unit keeps its clock
// and stamps its alerts in local time; the host's times count seconds since 1970 UTC. Every
// conversion asks the time zone about daylight saving for that very date, so a time on either
// side of a change converts alike whenever it is converted.
#pragma once

#include <cstdint>
#include <optional>

namespace unitclock {

struct CLocalTime
{
    int year = 0;   // full year, e.g. 2024
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0; // 0 to 59
    int second = 0; // 0 to 59
};

// The unit's two-digit years: below 70 is 20yy, else 19yy.
int FullYearOfTwoDigits(int twoDigits);

// Seconds since 1970 UTC of a local time; nullopt when a field is out of its range (a day
// past its month's end included) or the time zone cannot place it. A local time that a
// daylight-saving change skips is taken as the time zone gives it (an hour on).
std::optional<int64_t> LocalToEpoch(const CLocalTime& local);

// LocalToEpoch for the many entries of one table: one conversion by the time zone per minute met
// (each asks the system about the zone again), the seconds added to it. A minute inside which the
// zone's offset changes is converted second by second, so the result is always LocalToEpoch's.
class CLocalTimeConverter
{
public:
    std::optional<int64_t> ToEpoch(const CLocalTime& local);

private:
    bool m_cached = false;
    CLocalTime m_minute; // its second is 0
    int64_t m_minuteStart = 0;
};

// The local time of seconds since 1970 UTC, and its day of the week (Monday 1 to Sunday 7);
// false when the time zone cannot give it.
bool EpochToLocal(int64_t seconds, CLocalTime& local, int& weekdayMonday1);

// The current time, seconds since 1970 UTC.
int64_t Now();

} // namespace unitclock
