// The clock of each family on the wire, and the host-time view of it under a time zone with
// daylight saving.
#include "familytest.h"
#include "unitsim.h"

#include <cstdlib>
#include <ctime>
#include <thread>

using namespace unitsim;

TEST(Clock, Family0KeepsLocalFields)
{
    CUnitModel model = UnitFrom("device family=0\nclock 2024-03-31 01:59:58 frozen\n");
    RunSteps(
        model,
        {
            {"seven words", "01 04 56 00 00 07 A0 40",
             "01 04 0E 00 3A 00 3B 00 01 00 1F 00 03 00 18 00 07 48 6D"},
            {"six words by function 3", "01 03 56 00 00 06 D4 40",
             "01 03 0C 00 3A 00 3B 00 01 00 1F 00 03 00 18 1F 91"},
            {"one second, function 6", "01 06 56 00 00 10 99 8E", "01 06 56 00 00 10 99 8E"},
            {"the second is taken", "01 04 56 00 00 07 A0 40",
             "01 04 0E 00 10 00 3B 00 01 00 1F 00 03 00 18 00 07 2F 07"},
            {"set 2024-10-27 02:30:00, a Sunday",
             "01 10 56 00 00 07 0E 00 00 00 1E 00 02 00 1B 00 0A 00 18 00 07 D7 66",
             "01 10 56 00 00 07 90 43"},
            {"read back", "01 04 56 00 00 07 A0 40",
             "01 04 0E 00 00 00 1E 00 02 00 1B 00 0A 00 18 00 07 26 AA"},
            {"a Monday that is a Sunday",
             "01 10 56 00 00 07 0E 00 00 00 1E 00 02 00 1B 00 0A 00 18 00 01 57 64", "01 90 03 0C 01"},
            {"30 February", "01 10 56 00 00 07 0E 00 00 00 00 00 00 00 1E 00 02 00 18 00 05 9B 2E",
             "01 90 03 0C 01"},
            {"refused writes changed nothing", "01 04 56 00 00 07 A0 40",
             "01 04 0E 00 00 00 1E 00 02 00 1B 00 0A 00 18 00 07 26 AA"},
            {"year 69 is 2069, no day of week written",
             "01 10 56 00 00 06 0C 00 3B 00 3B 00 17 00 1F 00 0C 00 45 DB 41", "01 10 56 00 00 06 51 83"},
            {"2069-12-31 is a Tuesday", "01 04 56 00 00 07 A0 40",
             "01 04 0E 00 3B 00 3B 00 17 00 1F 00 0C 00 45 00 02 A9 5C"},
            {"a write across the clock's first word", "01 10 55 FF 00 02 04 12 34 00 05 FB 4D",
             "01 10 55 FF 00 02 60 34"},
            {"the word after the clock is a plain word", "01 04 56 07 00 01 91 83", "01 04 02 00 00 B9 30"},
        });
    // The write that straddled the clock's start left its first value in the plain word below the
    // clock, so only its second value reached the clock.
    EXPECT_EQ(model.words[0x55FF], 0x1234);
    // The year stays 2069 from the earlier six-word write, while the second of 5 comes from the
    // straddling write's second word, which shows a write that begins outside the clock still sets
    // the clock word it covers.
    CClockFields f = model.clock.Fields(true);
    EXPECT_EQ(f.year, 2069);
    EXPECT_EQ(f.second, 5);
}

TEST(Clock, LongClocksCountUtcSeconds)
{
    // Each case pairs a device line with its read frame, a two-word write and the reply that write
    // owes; both devices answer the same read replies, so they hold the same count.
    const struct
    {
        const char* name;
        std::string device;
        const char* read;
        const char* write;
        const char* written;
    } cases[] = {
        {"family 5 at 0xFF0C", "device family=5", "01 04 FF 0C 00 02 81 DC",
         "01 10 FF 0C 00 02 04 66 08 C3 9E F8 1C", "01 10 FF 0C 00 02 B1 DF"},
        {"type 0x0101 at 0x4F0B", "device family=1", "01 04 4F 0B 00 02 16 DD",
         "01 10 4F 0B 00 02 04 66 08 C3 9E 8C 3D", "01 10 4F 0B 00 02 26 DE"},
    };
    // The clock is frozen, so the read-back returns exactly the written count rather than a count
    // that has since advanced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitModel model = UnitFrom(c.device + "\nclock 2024-01-02 03:04:05 frozen\n");
        RunSteps(model, {{"read", c.read, "01 04 04 65 93 7D 25 F5 EE"},
                         {"write", c.write, c.written},
                         {"read back", c.read, "01 04 04 66 08 C3 9E B5 96"}});
        // The written long comes back as the host time unchanged, with no zone offset applied to
        // it.
        EXPECT_EQ(model.clock.HostTime(false), 0x6608C39E);
    }

    // Only one word of the long: the other keeps the clock's.
    CUnitModel family5 = UnitFrom("device family=5\nclock 2024-01-02 03:04:05 frozen\n");
    // Writing only the word at 0xFF0D replaces that half of the long; the read that follows shows
    // the other half still taken from the frozen clock.
    RunSteps(family5, {{"low word 0", "01 06 FF 0D 00 00 28 1D", "01 06 FF 0D 00 00 28 1D"},
                       {"read", "01 04 FF 0C 00 02 81 DC", "01 04 04 65 93 00 00 15 65"}});

    // The minute of the day and word 0x4F0D are plain words the host writes.
    CUnitModel family1 = UnitFrom("device family=1\nclock 2024-01-02 03:04:05 frozen\n");
    // The minute-of-day word takes 180, yet the host time below stays at the frozen value, so this
    // word does not feed the clock.
    RunSteps(family1, {{"minute of the day", "01 06 4F 1A 00 B4 BE AE", "01 06 4F 1A 00 B4 BE AE"}});
    EXPECT_EQ(family1.words[0x4F1A], 180);
    EXPECT_EQ(family1.clock.HostTime(false), 0x65937D25);

    // Other types of family 1 and families without a clock have plain words there.
    for (const char* device : {"device family=1 type=0x0102", "device family=2"}) {
        // For these devices the same read answers zeros, since no clock sits at 0x4F0B.
        SCOPED_TRACE(device);
        CUnitModel model = UnitFrom(std::string(device) + "\nclock 2024-01-02 03:04:05 frozen\n");
        RunSteps(model, {{"plain", "01 04 4F 0B 00 02 16 DD", "01 04 04 00 00 00 00 FB 84"}});
    }
}

namespace {

// Runs a test under a time zone and puts the old one back.
class CTimeZone
{
public:
    // Saves TZ when it is set, then sets the new zone and calls tzset so the C library's
    // local-time conversions use it at once.
    explicit CTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the saved TZ, or removes TZ when none was saved, and calls tzset again so later
    // tests do not run under this zone.
    ~CTimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was unset, which tells the destructor to unset it rather than restore it.
    std::optional<std::string> m_old;
};

} // namespace

TEST(Clock, HostTimeAcrossDaylightSaving)
{
    // The zone object lives to the end of the test, so every case and the family-0 model at the
    // end run under Paris time.
    CTimeZone paris("Europe/Paris");
    const struct
    {
        const char* name;
        int64_t utc;
        // The weekday counts Monday as 1 and Sunday as 7, as the dates in the cases show.
        CClockFields local; // what a family-0 unit shows
    } cases[] = {
        {"winter", 1711846798, {2024, 3, 31, 1, 59, 58, 7}}, // 00:59:58 UTC
        {"the hour after the jump", 1711846800, {2024, 3, 31, 3, 0, 0, 7}},
        {"summer", 1719835200, {2024, 7, 1, 14, 0, 0, 1}},           // 12:00 UTC
        {"back to winter", 1729996200, {2024, 10, 27, 3, 30, 0, 7}}, // 02:30 UTC
    };
    // Worked example: 1711846798 is 00:59:58 UTC, or 01:59:58 at UTC+1; two seconds later,
    // 1711846800 is 01:00 UTC and the zone is now UTC+2, giving 03:00:00, so no local 02:xx
    // reading appears.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitSim sim;
        std::string error;
        ASSERT_TRUE(sim.LoadUnitText("device family=0\n", &error)) << error;
        sim.SetClock(c.utc);
        CClockFields f = sim.ClockFields();
        EXPECT_EQ(f.year, c.local.year);
        EXPECT_EQ(f.month, c.local.month);
        EXPECT_EQ(f.day, c.local.day);
        EXPECT_EQ(f.hour, c.local.hour);
        EXPECT_EQ(f.minute, c.local.minute);
        EXPECT_EQ(f.second, c.local.second);
        EXPECT_EQ(f.weekday, c.local.weekday);
        // The UTC count comes back unchanged in every case, including the ones next to the jump
        // and the one on the October night.
        EXPECT_EQ(sim.Clock(), c.utc);

        // A unit counting UTC keeps the count whatever the zone.
        ASSERT_TRUE(sim.LoadUnitText("device family=6\n", &error)) << error;
        sim.SetClock(c.utc);
        EXPECT_EQ(sim.Clock(), c.utc);
        // For family 6 the hour is the UTC hour: in summer, 1719835200 / 3600 = 477732, and 477732
        // mod 24 = 12, where family 0 showed 14.
        EXPECT_EQ(sim.ClockFields().hour, static_cast<int>(c.utc / 3600 % 24));
    }

    // A family-0 clock runs through the night of the jump without it: 01:59:59 is followed by
    // 02:00:00, an hour that the host's clock skips.
    CUnitModel model = UnitFrom("device family=0\nclock 2024-03-31 01:59:59 frozen\n");
    // One second past 01:59:59 must read 02:00, an hour that does not exist in Paris that night,
    // so the family-0 reading cannot pass through the host's local time here.
    model.clock.SetReading(model.clock.Reading(true) + 1, false);
    CClockFields f = model.clock.Fields(true);
    EXPECT_EQ(f.hour, 2);
    EXPECT_EQ(f.minute, 0);
}

TEST(Clock, RunsUnlessFrozen)
{
    CUnitModel running = UnitFrom("device family=5\nclock 2024-01-02 03:04:05\n");
    CUnitModel frozen = UnitFrom("device family=5\nclock 2024-01-02 03:04:05 frozen\n");
    // Sleeping just over a second lets the running clock move on by at least one whole second,
    // while the frozen one must not move.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_GE(running.clock.Reading(false), 0x65937D26);
    // The 30-second ceiling leaves room for a slow machine.
    EXPECT_LE(running.clock.Reading(false), 0x65937D25 + 30);
    EXPECT_EQ(frozen.clock.Reading(false), 0x65937D25);

    // Never set: the host's now.
    CUnitModel unset = UnitFrom("device family=5\n");
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Two seconds of slack cover the time between building the model and reading the host's clock.
    EXPECT_LE(std::abs(unset.clock.Reading(false) - now), 2);
}

// Valid fields must convert to seconds and back again with the same weekday; impossible fields
// give nullopt, and their weekday of 0 is never compared.
TEST(Clock, FieldConversions)
{
    const struct
    {
        CClockFields fields;
        std::optional<int64_t> seconds;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0, 4}, 0},
        {{2000, 2, 29, 12, 0, 0, 2}, 951825600},
        {{2024, 2, 29, 0, 0, 0, 4}, 1709164800},
        {{2100, 2, 28, 23, 59, 59, 7}, 4107542399},
        {{2106, 2, 7, 6, 28, 15, 7}, 4294967295}, // the last second of the unsigned 32-bit count
        {{2023, 2, 29, 0, 0, 0, 0}, std::nullopt},
        {{2100, 2, 29, 0, 0, 0, 0}, std::nullopt},
        {{2024, 13, 1, 0, 0, 0, 0}, std::nullopt},
        {{2024, 4, 31, 0, 0, 0, 0}, std::nullopt},
        {{2024, 1, 1, 24, 0, 0, 0}, std::nullopt},
        {{2024, 1, 1, 0, 60, 0, 0}, std::nullopt},
        {{2024, 1, 0, 0, 0, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        const CClockFields& f = c.fields;
        SCOPED_TRACE(testing::Message()
                     << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute);
        // 2000 is a leap year and 2100 is not, so 29 February converts for 2000 and 2024 but is
        // refused for 2100 and 2023.
        EXPECT_EQ(FieldsToSeconds(f), c.seconds);
        // Refused fields have no seconds to convert back, so the round trip is skipped for them.
        if (!c.seconds)
            continue;
        CClockFields back = SecondsToFields(*c.seconds);
        EXPECT_EQ(
            std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second, back.weekday),
            std::tie(f.year, f.month, f.day, f.hour, f.minute, f.second, f.weekday));
    }
}
