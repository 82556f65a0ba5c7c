// The clock against the simulated unit, family by family, in Paris's zone: what the driver
// sets, the unit keeps in its own convention (local fields for family 0, seconds since 1970
// and a local minute of the day for family 1, seconds since 1970 for families 5 to 8), and
// reads back the same on either side of a daylight-saving change.
#include "clock_support.h"
#include "unitsim_fixture.h"

#include <string>

using namespace clocktest;

namespace {

constexpr uint8_t kClockStation = 7;

struct CFamily
{
    const char* name;
    const char* device;
    int32_t deviceType;
};

const CFamily kFamilies[] = {
    {"Family0", "device family=0 type=0x0005", 0x0005},
    {"Family1", "device family=1 type=0x0101", 0x0101},
    {"Family5", "device family=5 type=0x0501", 0x0501},
    {"Family8", "device family=8 type=0x0801", 0x0801},
};

class ClockUnitSim : public simtest::CUnitSimTest<CFamily>
{
protected:
    void SetUp() override
    {
        StartAndOpen(std::string("station 7\n") + GetParam().device + "\nclock 2020-01-01 00:00:00 frozen\n",
                     simtest::Carrier::Serial);
    }
    bool IsFamily(int family) const { return GetParam().deviceType >> 8 == family; }

    // The zone is in force for the unit's whole life: set at construction, before SetUp starts
    // the unit's thread, and put back only after TearDown stopped it.
    CLocalZone m_zone{ParisZone()};
};

TEST_P(ClockUnitSim, SetAndGetAcrossDaylightSavingChanges)
{
    struct CCase
    {
        const char* name;
        int64_t time;
        int localHour, localMinute, localDay, localMonth;
    };
    const CCase cases[] = {
        {"before the spring change", kBeforeSpringChange + 17, 1, 30, 31, 3},
        {"after the spring change", kAfterSpringChange + 17, 3, 30, 31, 3},
        {"the day before the autumn change", kSummerNoon, 12, 0, 26, 10},
        {"the day of the autumn change", kWinterNoon, 12, 0, 27, 10},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_DRIVER(PellinSetTime(m_handle, GetParam().deviceType, kClockStation, c.time, 0));
        // Family 1 keeps whole minutes.
        int64_t expected = IsFamily(1) ? c.time - c.time % 60 : c.time;
        int64_t time = 0;
        ASSERT_DRIVER(PellinGetTime(m_handle, GetParam().deviceType, kClockStation, &time, 0));
        // The unit's clock may run on from what was set.
        EXPECT_GE(time, expected);
        EXPECT_LE(time, expected + 2);
        if (IsFamily(0)) {
            EXPECT_EQ(m_sim.Word(0x5602), c.localHour) << "the unit's hour is Paris's";
            EXPECT_EQ(m_sim.Word(0x5603), c.localDay);
            EXPECT_EQ(m_sim.Word(0x5604), c.localMonth);
        }
        if (IsFamily(1)) {
            EXPECT_EQ(m_sim.Word(0x4F1A), c.localHour * 60 + c.localMinute)
                << "the unit's minute of day is Paris's";
        }
    }
}

TEST_P(ClockUnitSim, UnknownTypeAndStationLearnedByLogon)
{
    ASSERT_TRUE(PellinSetLoginInfoA("", 0));
    ASSERT_DRIVER(PellinSetTime(m_handle, -1, kClockStation, kWinterNoon, 0));
    int64_t time = 0;
    ASSERT_DRIVER(PellinGetTime(m_handle, GetParam().deviceType, 0, &time, 0));
    EXPECT_GE(time, IsFamily(1) ? kWinterNoon - kWinterNoon % 60 : kWinterNoon);
    EXPECT_LE(time, kWinterNoon + 2);
}

TEST_P(ClockUnitSim, FamilyWithoutAClockSendsNothing)
{
    int64_t time = 0;
    size_t before = m_sim.RequestLog().size();
    EXPECT_FALSE(PellinGetTime(m_handle, 0x0300, kClockStation, &time, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_DEVICE_TYPE);
    EXPECT_EQ(m_sim.RequestLog().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Families, ClockUnitSim, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<CFamily>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
