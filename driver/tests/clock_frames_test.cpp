// The unit's clock through canned replies: the requests of every family worked out by hand,
// the conversion of the unit's local time across daylight-saving changes (in Paris's zone),
// and what is refused before anything is sent.
#include "clock_support.h"
#include "logon_support.h"

#include "clock.h"
#include "clocktime.h"

#include <string>

using namespace clocktest;
using tagtest::CCannedUnit;
using tagtest::CountedReply;
using tagtest::FixedReply;

namespace {

// Family 0's six words (second, minute, hour, day, month, two-digit year), high byte first.
Bytes ClockWords(int second, int minute, int hour, int day, int month, int year)
{
    // Each value becomes two bytes, high then low, so ClockWords(0, 30, 3, 31, 3, 24) gives the
    // twelve data bytes 00 00 00 1E 00 03 00 1F 00 03 00 18 of a six-word read reply.
    Bytes data;
    for (int v : {second, minute, hour, day, month, year}) {
        data.push_back(uint8_t(v >> 8));
        data.push_back(uint8_t(v));
    }
    return data;
}

// Four bytes, most significant first; the replies built from 0x6608BC98 are expected back as
// kAfterSpringChange, so the count travels in this order.
Bytes LongData(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// Every test of the fixture runs in Paris's zone for its whole length, and m_handle is the one
// through which CCannedUnit answers with queued replies and records each request.
class ClockFrames : public testing::Test
{
protected:
    CLocalZone m_zone{ParisZone()};
    PellinHandle m_handle = CCannedUnit::Handle();
};

TEST_F(ClockFrames, GetSendsTheFamilysRead)
{
    struct CCase
    {
        const char* name;
        int32_t deviceType;
        uint8_t station;
        Bytes reply;
        const char* request;
        int64_t time;
    };
    const CCase cases[] = {
        {"family 0: six words at 0x5600", 0x0001, 1, CountedReply(1, 0x04, ClockWords(0, 30, 3, 31, 3, 24)),
         "01 04 56 00 00 06 61 80", kAfterSpringChange},
        {"family 1: the long at 0x4F0B", 0x0101, 1, CountedReply(1, 0x04, LongData(0x6608BC98)),
         "01 04 4F 0B 00 02 16 DD", kAfterSpringChange},
        {"family 5: the long at 0xFF0C", 0x0500, 7, CountedReply(7, 0x04, LongData(0x6608BC98)),
         "07 04 FF 0C 00 02 81 BA", kAfterSpringChange},
        {"family 8, and 32 unsigned bits (2106)", 0x08FF, 1, CountedReply(1, 0x04, LongData(0xFFFFFFF0)),
         "01 04 FF 0C 00 02 81 DC", 4294967280},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        unit.Queue(c.reply);
        // Starting from -5, a call that reported success without storing a time would fail the
        // comparison below.
        int64_t time = -5;
        ASSERT_TRUE(PellinGetTime(m_handle, c.deviceType, c.station, &time, 0))
            << "error 0x" << std::hex << GetLastError();
        // Each case has a fresh CCannedUnit, so the recorded requests are this call's only: one
        // read at the family's address, to the station given.
        EXPECT_EQ(Hexes(unit.Requests()), std::string(c.request) + "\n");
        // The last case shows the long is taken unsigned: 0xFFFFFFF0 is 4294967280 seconds, not a
        // negative count before 1970.
        EXPECT_EQ(time, c.time);
    }
}

// The unit's words are Paris's wall clock: each date takes its own daylight-saving offset.
TEST_F(ClockFrames, WordClockReadAsLocalTimeOfItsDate)
{
    // One unit serves every case: each get takes exactly one queued reply, so the next case finds
    // its own reply next in line.
    CCannedUnit unit;
    struct CCase
    {
        const char* name;
        Bytes words;
        int64_t time;
    };
    const CCase cases[] = {
        {"winter", ClockWords(0, 0, 12, 15, 1, 24), kJanuary2024Noon},
        {"the night of the spring change, before it", ClockWords(0, 30, 1, 31, 3, 24), kBeforeSpringChange},
        {"the night of the spring change, after it", ClockWords(0, 30, 3, 31, 3, 24), kAfterSpringChange},
        {"the day before the autumn change", ClockWords(0, 0, 12, 26, 10, 24), kSummerNoon},
        {"the day of the autumn change", ClockWords(0, 0, 12, 27, 10, 24), kWinterNoon},
        {"year 69 is 2069", ClockWords(0, 0, 12, 1, 6, 69), kJune2069Noon},
        {"year 70 is 1970", ClockWords(0, 0, 12, 15, 1, 70), kJanuary1970Noon},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        unit.Queue(CountedReply(1, 0x04, c.words));
        int64_t time = 0;
        ASSERT_TRUE(PellinGetTime(m_handle, 0, 1, &time, 0)) << "error 0x" << std::hex << GetLastError();
        EXPECT_EQ(time, c.time);
    }
    // A frozen daylight-saving flag would make these 24 hours apart.
    EXPECT_EQ(kWinterNoon - kSummerNoon, 25 * 3600);
}

TEST_F(ClockFrames, WordClockThatIsNoDateFails)
{
    CCannedUnit unit;
    struct CCase
    {
        const char* name;
        Bytes data;
        DWORD error;
    };
    // Each date has the right number of words but is no real calendar day or time, so decoding
    // fails after the exchange with REQUEST_NOT_COMPLETED; only the ten-byte reply, five words
    // instead of six, is refused for its length.
    const CCase cases[] = {
        {"month 13", ClockWords(0, 0, 12, 1, 13, 24), PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"month 0", ClockWords(0, 0, 12, 1, 0, 24), PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"31 February", ClockWords(0, 0, 12, 31, 2, 24), PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"29 February of a common year", ClockWords(0, 0, 12, 29, 2, 23), PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"hour 24", ClockWords(0, 0, 24, 1, 1, 24), PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"minute 60", ClockWords(0, 60, 12, 1, 1, 24), PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"second 60", ClockWords(60, 0, 12, 1, 1, 24), PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"year 100", ClockWords(0, 0, 12, 1, 1, 100), PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"five words", Bytes(10, 1), PELLIN_ERR_ILLEGAL_REPLY_LENGTH},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        unit.Queue(CountedReply(1, 0x04, c.data));
        // 77 shows that a failed get leaves the caller's value untouched.
        int64_t time = 77;
        EXPECT_FALSE(PellinGetTime(m_handle, 0, 1, &time, 0));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(time, 77);
    }
}

TEST_F(ClockFrames, SetWritesTheFamilysClock)
{
    struct CCase
    {
        const char* name;
        int32_t deviceType;
        uint8_t station;
        int64_t time;
        std::vector<Bytes> replies;
        std::string requests;
    };
    // For family 1 the set first reads the unit's long and writes only if it is not already that
    // minute: the long cut to whole minutes (kAfterSpringChange + 17 goes out as 66 08 BC 98),
    // then the local minute of day at 0x4F1A (0x00D2 = 210), then 0 at 0x4F0D.
    const CCase cases[] = {
        {"family 0: local wall clock and weekday (Sunday 7)",
         0x0002,
         1,
         kAfterSpringChange,
         {FixedReply(1, 0x10)},
         "01 10 56 00 00 07 0E 00 00 00 1E 00 03 00 1F 00 03 00 18 00 07 43 37\n"},
        {"family 1: the minute, the local minute of day (03:30 = 210), then 0",
         0x0101,
         1,
         kAfterSpringChange + 17,
         {CountedReply(1, 0x04, LongData(0)), FixedReply(1, 0x10), FixedReply(1, 0x06), FixedReply(1, 0x06)},
         "01 04 4F 0B 00 02 16 DD\n"
         "01 10 4F 0B 00 02 04 66 08 BC 98 2C 0F\n"
         "01 06 4F 1A 00 D2 3E 84\n"
         "01 06 4F 0D 00 00 0E DD\n"},
        {"family 1 before the change: 01:30 = 90, not the UTC minute 30",
         0x0101,
         1,
         kBeforeSpringChange,
         {CountedReply(1, 0x04, LongData(0)), FixedReply(1, 0x10), FixedReply(1, 0x06), FixedReply(1, 0x06)},
         "01 04 4F 0B 00 02 16 DD\n"
         "01 10 4F 0B 00 02 04 66 08 AE 88 21 63\n"
         "01 06 4F 1A 00 5A 3E E2\n"
         "01 06 4F 0D 00 00 0E DD\n"},
        {"family 1 already on that minute: nothing written",
         0x0101,
         1,
         kAfterSpringChange + 59,
         {CountedReply(1, 0x04, LongData(0x6608BC98))},
         "01 04 4F 0B 00 02 16 DD\n"},
        {"family 7: the long",
         0x0700,
         7,
         kAfterSpringChange,
         {FixedReply(7, 0x10)},
         "07 10 FF 0C 00 02 04 66 08 BC 98 46 A6\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        for (const Bytes& reply : c.replies)
            unit.Queue(reply);
        ASSERT_TRUE(PellinSetTime(m_handle, c.deviceType, c.station, c.time, 0))
            << "error 0x" << std::hex << GetLastError();
        // Hexes puts a newline after each frame, so the expected text lists every request in the
        // order sent.
        EXPECT_EQ(Hexes(unit.Requests()), c.requests);
    }
}

TEST_F(ClockFrames, SetTimeZeroIsNow)
{
    CCannedUnit unit;
    unit.Queue(FixedReply(1, 0x10));
    // Time zero stands for the current time: the long sent must fall between the clock readings
    // taken around the call.
    int64_t before = time(nullptr);
    ASSERT_TRUE(PellinSetTime(m_handle, 0x0500, 1, 0, 0));
    int64_t after = time(nullptr);
    Bytes request = unit.LastRequest();
    // A two-register write is 13 bytes: station, function, address and count of two bytes each,
    // byte count, four data bytes and two CRC bytes, so the long sits at bytes 7 to 10.
    ASSERT_EQ(request.size(), 13u);
    int64_t sent = int64_t(request[7]) << 24 | request[8] << 16 | request[9] << 8 | request[10];
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);
}

// An unknown device type or station is learned first, by a logon with the kept credentials.
TEST_F(ClockFrames, UnknownUnitLearnedByLogon)
{
    // A reply of version 2: station 9, device type 0x0501 (family 5).
    Bytes logonData(97, 0);
    logonData[1] = 0x42;
    logonData[2] = 2;
    logonData[3] = 0x05;
    logonData[4] = 0x01;
    const Bytes logonReply = CountedReply(9, 0x1F, logonData);
    logontest::CSharedCredentialsScope credentials;
    // The kept name "OP" appears in the logon frame as 4F 50, right after station and function.
    ASSERT_TRUE(PellinSetLoginInfoA("OP", 0x12AB));

    struct CCase
    {
        const char* name;
        int32_t deviceType;
        uint8_t station;
        std::vector<Bytes> probe; // the station probe's reply, when one is sent
        const char* logon;
    };
    // With device type -1 the logon goes at once to the station given; with station 0 a read to
    // station 0 comes first and its reply from station 9 names the station, and the clock read
    // then uses family 5's address 0xFF0C though 0x0000 was given.
    const CCase cases[] = {
        {"device type -1", -1, 9, {}, "09 1F 4F 50 00 00 00 00 00 00 31 32 41 42 02 2F 60\n"},
        {"station 0: the station probed first, the logon's type wins over the one given",
         0x0000,
         0,
         {CountedReply(9, 0x01, {0x00})},
         "00 01 00 00 00 01 FC 1B\n09 1F 4F 50 00 00 00 00 00 00 31 32 41 42 02 2F 60\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        for (const Bytes& reply : c.probe)
            unit.Queue(reply);
        unit.Queue(logonReply);
        // The last reply answers the clock read, sent to station 9 as family 5 once the logon
        // reported it.
        unit.Queue(CountedReply(9, 0x04, LongData(0x6608BC98)));
        int64_t time = 0;
        ASSERT_TRUE(PellinGetTime(m_handle, c.deviceType, c.station, &time, 0))
            << "error 0x" << std::hex << GetLastError();
        EXPECT_EQ(Hexes(unit.Requests()), std::string(c.logon) + "09 04 FF 0C 00 02 80 94\n");
        EXPECT_EQ(time, kAfterSpringChange);
    }
    {
        SCOPED_TRACE("a refused logon is the call's failure");
        CCannedUnit unit;
        // An exception reply to the logon makes the set fail with ACCESS_DENIED, and nothing is
        // sent after the logon.
        unit.Queue(tagtest::WithCrc({9, 0x9F, 0x84}));
        EXPECT_FALSE(PellinSetTime(m_handle, -1, 9, kAfterSpringChange, 0));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_ACCESS_DENIED);
        EXPECT_EQ(unit.Requests().size(), 1u);
    }
    {
        SCOPED_TRACE("a logon that reports a family without a clock");
        Bytes family2 = logonData;
        // Byte 3 is the device type's high byte, so 0x02 has the logon report family 2, which has
        // no clock; the get fails without a read.
        family2[3] = 0x02;
        CCannedUnit unit;
        unit.Queue(CountedReply(9, 0x1F, family2));
        int64_t time = 0;
        EXPECT_FALSE(PellinGetTime(m_handle, -1, 9, &time, 0));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_DEVICE_TYPE);
        EXPECT_EQ(unit.Requests().size(), 1u);
    }
}

// Nothing goes to the unit for what it cannot take.
TEST_F(ClockFrames, RefusedBeforeAnythingIsSent)
{
    struct CCase
    {
        const char* name;
        bool set;
        int32_t deviceType;
        int64_t time;
        DWORD error;
    };
    // A set takes 0 to 0xFFFFFFFF seconds, and family 0's two-digit year covers 1970 to 2069 (70
    // reads as 1970, 69 as 2069), so kJune2069Noon plus 366 days, in 2070, cannot be written.
    const CCase cases[] = {
        {"get, family 2", false, 0x0200, 0, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"get, family 4", false, 0x0400, 0, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"get, family 9", false, 0x0900, 0, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"get, family 1 other than 0x0101", false, 0x0102, 0, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"get, a device type past 16 bits", false, 0x10000, 0, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"set, family 3", true, 0x0300, kAfterSpringChange, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"set, a time before 1970", true, 0x0500, -60, PELLIN_ERR_INVALID_ARGUMENT},
        {"set, a time past 32 unsigned bits", true, 0x0500, int64_t{1} << 32, PELLIN_ERR_INVALID_ARGUMENT},
        {"set, family 0 in 2070 (two-digit years end in 2069)", true, 0x0000, kJune2069Noon + 366 * 86400,
         PELLIN_ERR_INVALID_ARGUMENT},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        // Always answers any request, so the empty request list below proves the refusal came
        // before sending and not from the unit.
        unit.Always(FixedReply(1, 0x10));
        int64_t time = 0;
        BOOL ok = c.set ? PellinSetTime(m_handle, c.deviceType, 1, c.time, 0)
                        : PellinGetTime(m_handle, c.deviceType, 1, &time, 0);
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_TRUE(unit.Requests().empty());
    }
    EXPECT_FALSE(PellinGetTime(m_handle, 0, 1, nullptr, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
}

TEST_F(ClockFrames, FailuresOfTheUnitPassThrough)
{
    CCannedUnit unit;
    unit.Queue(tagtest::WithCrc({1, 0x84, 0x02}));
    int64_t time = 0;
    EXPECT_FALSE(PellinGetTime(m_handle, 0x0500, 1, &time, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_DATA_ADDRESS);

    // Family 1: a failed read of the unit's value writes nothing.
    unit.Queue({});
    // The empty reply makes the set's first read fail with COMMUNICATION; the two requests counted
    // are the earlier get and this read, so nothing was written.
    EXPECT_FALSE(PellinSetTime(m_handle, 0x0101, 1, kAfterSpringChange, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_COMMUNICATION);
    EXPECT_EQ(unit.Requests().size(), 2u);
}

// The mappings alone, in the same zone.
TEST_F(ClockFrames, MappingsOfTheUnitsValues)
{
    using namespace unitclock;
    // Minutes of the local wall clock, not UTC: 01:30 CET is 90, 03:30 CEST is 210, noon is 720.
    EXPECT_EQ(LocalMinuteOfDay(kBeforeSpringChange), 90);
    EXPECT_EQ(LocalMinuteOfDay(kAfterSpringChange), 210);
    EXPECT_EQ(LocalMinuteOfDay(kWinterNoon), 720);
    // The 32 bits are taken unsigned, so -1 becomes 4294967295.
    EXPECT_EQ(DecodeLongClock(-1), int64_t{0xFFFFFFFF});
    // The seventh field is the weekday with Sunday as 7: Sunday 27 October 2024 gives 7 and the
    // Saturday before gives 6.
    auto words = EncodeWordClock(kWinterNoon);
    EXPECT_EQ(std::vector<int32_t>(words.begin(), words.end()),
              (std::vector<int32_t>{0, 0, 12, 27, 10, 24, 7}));
    words = EncodeWordClock(kSummerNoon);
    EXPECT_EQ(std::vector<int32_t>(words.begin(), words.end()),
              (std::vector<int32_t>{0, 0, 12, 26, 10, 24, 6}));
}

} // namespace

namespace {

// The converter of a table's many entries gives LocalToEpoch's answer for every second, across
// the changes of the offset too (an hour skipped and an hour met twice in Paris; half an hour
// in a zone that moves by half an hour).
TEST(ClockLocalTimes, ConverterAgreesWithEveryConversion)
{
    struct CZoneCase
    {
        const char* zone;
        unitclock::CLocalTime from;
    };
    // The second zone is a POSIX TZ string, 10:30 ahead in standard time and 11 in summer time,
    // from the first Sunday of October to the first Sunday of April (6 October and 7 April in
    // 2024), changing at the default 02:00: spring skips 02:00 to 02:30, autumn repeats 01:30 to
    // 02:00.
    const CZoneCase cases[] = {
        {clocktest::ParisZone(), {2024, 3, 31, 1, 50, 0}},
        {clocktest::ParisZone(), {2024, 10, 27, 1, 50, 0}},
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", {2024, 10, 6, 1, 50, 0}},
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", {2024, 4, 7, 1, 20, 0}},
    };
    for (const CZoneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.from.month);
        clocktest::CLocalZone zone(c.zone);
        // One converter takes every second in turn, so whatever it carries from one call to the
        // next is checked against LocalToEpoch called alone.
        unitclock::CLocalTimeConverter converter;
        unitclock::CLocalTime local = c.from;
        // Seventy minutes, second by second, oldest last as a table is read.
        for (int step = 70 * 60; step-- > 0;) {
            local = c.from;
            // From 01:50:00, step 4199 gives total 7199, that is 02:59:59, and step 0 gives
            // 01:50:00; the hour carries up from the seconds added to the start's minute.
            int total = local.minute * 60 + step;
            local.hour += total / 3600;
            local.minute = (total / 60) % 60;
            local.second = total % 60;
            ASSERT_EQ(converter.ToEpoch(local), unitclock::LocalToEpoch(local))
                << local.hour << ":" << local.minute << ":" << local.second;
        }
    }
}

} // namespace
