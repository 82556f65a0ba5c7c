// Reading and setting the unit's clock, family by family, with the word and long accesses of
// tag access.
#include "clock.h"

#include "clocktime.h"
#include "commerror.h"
#include "diaglog.h"
#include "tagexchange.h"
#include "tagframes.h"

namespace unitclock {

namespace {

// Values that did not parse are logged as they stand.
void LogInvalidTime(const CLocalTime& t)
{
    WriteDiagnosticLog(1, "Invalid time information %d-%d-%d %d:%d.%d", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

// One absolute read of count values of the given unit, which DecodeValues stores into values.
void ReadValues(HANDLE handle, uint8_t station, int32_t unit, uint16_t address, int32_t count,
                int32_t* values, DWORD flags)
{
    tags::CRequestFrame frame =
        tags::BuildReadRequest(tags::AccessKind::Absolute, station, unit, address, count);
    tags::CReplyFrame reply = tags::ExchangeTagFrame(handle, frame, flags != 0);
    tags::DecodeValues(reply, unit, count, values);
}

// The reply is only awaited; a failed exchange throws, and nothing of its content is used.
void WriteValues(HANDLE handle, uint8_t station, int32_t unit, uint16_t address, int32_t count,
                 const int32_t* values, DWORD flags)
{
    tags::CRequestFrame frame = tags::BuildWriteRequest(false, station, unit, address, count, values);
    tags::ExchangeTagFrame(handle, frame, flags != 0);
}

struct CTarget
{
    ClockPlace place;
    uint8_t station;
};

// The family decides before anything is sent; an unknown device type or station is learned first.
CTarget Target(HANDLE handle, int32_t deviceType, uint8_t station, DWORD flags)
{
    // -1 means the device type is not known; any other value outside 0 to 0xFFFF is refused before
    // the logon.
    if (deviceType != -1 && (deviceType < 0 || deviceType > 0xFFFF))
        throw CError(PELLIN_ERR_INVALID_DEVICE_TYPE);
    // Station 0 also calls for a logon, and then the logon's device type replaces the one given.
    if (deviceType == -1 || station == 0) {
        CUnitIdentity identity = LearnUnitByLogon(handle, station, flags);
        deviceType = identity.deviceType;
        station = identity.station;
    }
    // A family without a clock is refused only here, after any logon.
    return {ClockPlaceOf(deviceType), station};
}

} // namespace

// The family is the high byte: 0x0005 is family 0 (Words), 0x0101 is MinuteLong, 0x0102 is
// refused, and 0x0603 (family 6) is Long.
ClockPlace ClockPlaceOf(int32_t deviceType)
{
    if (deviceType >= 0 && deviceType <= 0xFFFF) {
        int family = deviceType >> 8;
        if (family == 0)
            return ClockPlace::Words;
        if (deviceType == 0x0101)
            return ClockPlace::MinuteLong;
        if (family >= 5 && family <= 8)
            return ClockPlace::Long;
    }
    throw CError(PELLIN_ERR_INVALID_DEVICE_TYPE);
}

int64_t DecodeWordClock(const std::array<int32_t, kWordClockReadCount>& words)
{
    CLocalTime local;
    local.second = words[0];
    local.minute = words[1];
    local.hour = words[2];
    local.day = words[3];
    local.month = words[4];
    // The year word is widened as on the alerts: 24 gives 2024; a word above 99 is left as it is
    // and gives no time.
    local.year = words[5] <= 99 ? FullYearOfTwoDigits(words[5]) : words[5];
    // LocalToEpoch refuses the other out-of-range fields; words {30, 15, 8, 12, 3, 24} give local
    // 2024-03-12 08:15:30.
    std::optional<int64_t> time = words[5] <= 99 ? LocalToEpoch(local) : std::nullopt;
    if (!time) {
        LogInvalidTime(local);
        throw CNonRecoverableError(PELLIN_ERR_REQUEST_NOT_COMPLETED);
    }
    return *time;
}

std::array<int32_t, kWordClockWriteCount> EncodeWordClock(int64_t time)
{
    CLocalTime local;
    int weekday = 0;
    // The years 1970 to 2069 are those FullYearOfTwoDigits gives back from two digits; 2070 would
    // be written as 70 and read back as 1970.
    if (!EpochToLocal(time, local, weekday) || local.year < 1970 || local.year > 2069)
        RefuseArgument();
    // The seventh word is the weekday, Monday 1 to Sunday 7; it is written but not read back.
    return {local.second, local.minute, local.hour, local.day, local.month, local.year % 100, weekday};
}

int64_t DecodeLongClock(int32_t value)
{
    // The signed word is read as unsigned: -1 gives 4294967295.
    return static_cast<int64_t>(static_cast<uint32_t>(value));
}

int32_t EncodeLongClock(int64_t time)
{
    if (time < 0 || time > int64_t{0xFFFFFFFF})
        RefuseArgument();
    // The inverse of DecodeLongClock: 4294967295 goes out as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(time));
}

int32_t LocalMinuteOfDay(int64_t time)
{
    CLocalTime local;
    int weekday = 0;
    if (!EpochToLocal(time, local, weekday))
        RefuseArgument();
    // 08:15 local gives 8 * 60 + 15 = 495.
    return local.hour * 60 + local.minute;
}

CMinuteLongWrite PlanMinuteLongWrite(int64_t time, int32_t unitValue)
{
    // Callers pass a time of 0 or more, so the remainder is never negative: 1000 becomes 960.
    int64_t rounded = time - time % 60;
    CMinuteLongWrite plan;
    plan.clock = EncodeLongClock(rounded);
    // The unit's long is compared with the rounded time, so a unit already inside the same minute
    // is left alone.
    plan.needed = plan.clock != unitValue;
    plan.minuteOfDay = LocalMinuteOfDay(rounded);
    return plan;
}

} // namespace unitclock

using namespace unitclock;

extern "C" {

PELLIN_API int PellinGetTime(PellinHandle handle, int32_t deviceType, uint8_t station, int64_t* time,
                             uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // A null time is refused before any logon is sent.
        if (!time)
            RefuseArgument();
        CTarget target = Target(handle, deviceType, station, flags);
        switch (target.place) {
        case ClockPlace::Words: {
            std::array<int32_t, kWordClockReadCount> words{};
            // Only six words are read; the weekday word is only written.
            ReadValues(handle, target.station, PELLIN_UNIT_WORD, kWordClockAddress, kWordClockReadCount,
                       words.data(), flags);
            *time = DecodeWordClock(words);
            break;
        }
        case ClockPlace::MinuteLong:
        case ClockPlace::Long: {
            int32_t value = 0;
            // MinuteLong and Long are read alike and differ only in the long's address.
            uint16_t address = target.place == ClockPlace::Long ? kLongClockAddress : kMinuteLongAddress;
            ReadValues(handle, target.station, PELLIN_UNIT_LONG, address, 1, &value, flags);
            *time = DecodeLongClock(value);
            break;
        }
        }
        return TRUE;
    });
}

PELLIN_API int PellinSetTime(PellinHandle handle, int32_t deviceType, uint8_t station, int64_t time,
                             uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // A time of 0 means the host's current time.
        if (time == 0)
            time = Now();
        // What the unit cannot hold is refused before anything is sent, the logon included.
        if (time < 0 || time > int64_t{0xFFFFFFFF})
            RefuseArgument();
        CTarget target = Target(handle, deviceType, station, flags);
        switch (target.place) {
        case ClockPlace::Words: {
            // EncodeWordClock refuses a year outside 1970 to 2069 before anything is written.
            std::array<int32_t, kWordClockWriteCount> words = EncodeWordClock(time);
            WriteValues(handle, target.station, PELLIN_UNIT_WORD, kWordClockAddress, kWordClockWriteCount,
                        words.data(), flags);
            break;
        }
        case ClockPlace::MinuteLong: {
            int32_t unitValue = 0;
            // The unit's long is read first so that a unit already on the time's minute gets no
            // write.
            ReadValues(handle, target.station, PELLIN_UNIT_LONG, kMinuteLongAddress, 1, &unitValue, flags);
            CMinuteLongWrite plan = PlanMinuteLongWrite(time, unitValue);
            if (!plan.needed)
                break;
            const int32_t zero = 0;
            // Three writes follow in this order, each its own exchange; a failure in one leaves
            // the writes before it done.
            WriteValues(handle, target.station, PELLIN_UNIT_LONG, kMinuteLongAddress, 1, &plan.clock, flags);
            WriteValues(handle, target.station, PELLIN_UNIT_WORD, kMinuteOfDayAddress, 1, &plan.minuteOfDay,
                        flags);
            WriteValues(handle, target.station, PELLIN_UNIT_WORD, kMinuteLongClearAddress, 1, &zero, flags);
            break;
        }
        case ClockPlace::Long: {
            // The range was checked above, so EncodeLongClock does not refuse here.
            int32_t value = EncodeLongClock(time);
            WriteValues(handle, target.station, PELLIN_UNIT_LONG, kLongClockAddress, 1, &value, flags);
            break;
        }
        }
        return TRUE;
    });
}

} // extern "C"
