// The unit's clock: where each family keeps it and how its values map to the host's times.
// The pieces are pure so that every mapping can be checked without a unit.
#pragma once

#include "base/wintypes.h"

#include <array>
#include <cstdint>

namespace unitclock {

// Where a family keeps its clock.
enum class ClockPlace {
    Words,      // family 0: second, minute, hour, day, month, two-digit year (and weekday when set)
    MinuteLong, // family 1 (device type 0x0101): a long, the minute of day and a word beside it
    Long,       // families 5 to 8: one long
};

constexpr uint16_t kWordClockAddress = 0x5600;
constexpr int32_t kWordClockReadCount = 6;
constexpr int32_t kWordClockWriteCount = 7;
constexpr uint16_t kMinuteLongAddress = 0x4F0B;
constexpr uint16_t kMinuteOfDayAddress = 0x4F1A;
constexpr uint16_t kMinuteLongClearAddress = 0x4F0D;
constexpr uint16_t kLongClockAddress = 0xFF0C;

// The place of a device type's clock; a family without one is PELLIN_ERR_INVALID_DEVICE_TYPE.
ClockPlace ClockPlaceOf(int32_t deviceType);

// Family 0: the six words read at the clock; a date that is no date is logged and fails
// with PELLIN_ERR_REQUEST_NOT_COMPLETED.
int64_t DecodeWordClock(const std::array<int32_t, kWordClockReadCount>& words);
// The seven words that set the clock; a year the two digits cannot carry (before 1970, after
// 2069) is PELLIN_ERR_INVALID_ARGUMENT.
std::array<int32_t, kWordClockWriteCount> EncodeWordClock(int64_t time);

// The 32-bit clocks count seconds since 1970 unsigned (to 2106).
int64_t DecodeLongClock(int32_t value);
// PELLIN_ERR_INVALID_ARGUMENT outside what 32 unsigned bits hold.
int32_t EncodeLongClock(int64_t time);

// Family 1's minute of the day, in local time like the rest of the unit's clock.
int32_t LocalMinuteOfDay(int64_t time);

// What family 1's set writes after reading the unit's long: nothing when the unit already
// holds the time's minute.
struct CMinuteLongWrite
{
    bool needed = false;
    int32_t clock = 0;       // the time rounded down to its minute
    int32_t minuteOfDay = 0; // local
};
CMinuteLongWrite PlanMinuteLongWrite(int64_t time, int32_t unitValue);

// The device type and station a logon reports for a station (station 0: whichever answers).
struct CUnitIdentity
{
    int32_t deviceType = -1;
    uint8_t station = 0;
};
// Logs on with the credentials kept in the shared section (information only: nothing is kept).
CUnitIdentity LearnUnitByLogon(HANDLE handle, uint8_t station, DWORD flags);

} // namespace unitclock
