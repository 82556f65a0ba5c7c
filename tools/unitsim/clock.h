/* The unit's clock. It holds the unit's own reading and runs from the moment it was set (or
 * stands, when frozen). How the reading is to be understood depends on the family: a family-0
 * unit keeps local wall-clock fields and knows nothing of daylight saving, so its reading is
 * those fields counted as seconds since 1970 as if they were UTC; the other families count
 * seconds since 1970 (UTC), the host's time_t. */
#ifndef QX_UNITSIM_CLOCK_H
#define QX_UNITSIM_CLOCK_H

#include <chrono>
#include <cstdint>
#include <optional>

namespace unitsim {

struct CClockFields
{
    int year = 1970; // full year
    int month = 1;   // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 4; // Monday 1 to Sunday 7 (1970-01-01 was a Thursday)
};

// Fields to seconds since 1970 counted as UTC; none when they are not a real date and time.
std::optional<int64_t> FieldsToSeconds(const CClockFields& fields);
CClockFields SecondsToFields(int64_t seconds);

class CUnitClock
{
public:
    // The reading now. `localFields`: the unit keeps local fields (family 0); it decides only
    // the reading of a clock never set, which starts at the host's now.
    int64_t Reading(bool localFields) const;
    // Sets the reading; it runs on from here unless frozen.
    void SetReading(int64_t reading, bool running);
    // Keeps the running state.
    void SetReading(int64_t reading) { SetReading(reading, m_running); }
    bool Running() const { return m_running; }

    // The reading as the host's time_t: local fields through mktime (daylight saving decided
    // per date), others as they are.
    int64_t HostTime(bool localFields) const;
    // Sets the clock to the host's time_t: a local-fields unit takes localtime() of it.
    void SetHostTime(int64_t time, bool localFields);
    // The fields the unit shows: its own for local fields, else the UTC fields of its count.
    CClockFields Fields(bool localFields) const { return SecondsToFields(Reading(localFields)); }

private:
    std::optional<int64_t> m_reading; // none: never set, it shows the host's now
    bool m_running = true;
    std::chrono::steady_clock::time_point m_setAt{};
};

// Host time_t to the seconds of its local fields, and back (mktime with tm_isdst = -1).
int64_t HostToLocalSeconds(int64_t time);
int64_t LocalSecondsToHost(int64_t seconds);

} // namespace unitsim

#endif
