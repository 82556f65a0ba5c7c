// The alert ring of a family-0 unit against the simulated unit: single alerts in both reply
// forms, and ranges over a ring that has wrapped, with an empty entry left out.
#include "clock_support.h"
#include "unitsim_fixture.h"

#include <string>

using namespace clocktest;
using simtest::Carrier;

namespace {

constexpr uint8_t kStation = 3;
// The first decoded alert time must equal this Paris time.
constexpr int64_t kMarchAlertAt = 1710404130; // 14/03/24 09:15:30 in Paris (CET)
constexpr int64_t kJulyAlertAt = 1720941330;  // 14/07/24 09:15:30 in Paris (CEST)

// Four stored, the newest at 1: the ring holds 254, 255, 0 and 1, and 255 is empty.
const char* const kUnitText = R"(
station 3
device family=0
alarmring newest=1 stored=4
alarm 254 code=11 class=2 flags=0x80 field=PUMP1 time="14/03/24 09:15:30" message="Pump 1 overload"
alarm 0 form=new class=9 flags=0x40 field=TANK time="14/07/24 09:15:30" message="Tank high"
alarm 1 code=13 time="27/10/24 12:00:00" message="Arrêt"
alarm 100 code=99 time="01/01/24 00:00:00" message="not stored"
)";

class AlarmUnitSim : public simtest::CUnitSimTest<Carrier>
{
protected:
    // Each test starts the simulated unit from kUnitText over the carrier given as the test
    // parameter.
    void SetUp() override { StartAndOpen(kUnitText, GetParam()); }

    CLocalZone m_zone{ParisZone()};
};

TEST_P(AlarmUnitSim, SingleAlerts)
{
    PellinAlertRecord record{};
    // Position 254 is in the older form. Flags 0x80 give bit 7 only, and the field PUMP1 is padded
    // to eight characters before the two blanks.
    ASSERT_DRIVER(PellinReadAlertByAbsoluteCode(m_handle, -1, kStation, 254, &record, 0));
    EXPECT_EQ(record.code, 11);
    EXPECT_EQ(record.alertClass, 2);
    EXPECT_EQ(record.statusBit7, 1);
    EXPECT_EQ(record.statusBit6, 0);
    EXPECT_EQ(int64_t{record.time}, kMarchAlertAt);
    EXPECT_EQ(std::string(record.message), "Pump 1 overload");
    EXPECT_EQ(std::string(record.text), "PUMP1     14/03/24 09:15:30 Pump 1 overload");

    // Position 0 uses the newer form, so the code comes back as the 0 asked for and not as a
    // stored value.
    ASSERT_DRIVER(PellinReadAlertByAbsoluteCode(m_handle, 0, kStation, 0, &record, 0));
    EXPECT_EQ(record.code, 0) << "the newer form's code is the number asked for";
    EXPECT_EQ(record.alertClass, 9);
    EXPECT_EQ(record.statusBit7, 0);
    EXPECT_EQ(record.statusBit6, 1);
    EXPECT_EQ(int64_t{record.time}, kJulyAlertAt);
    EXPECT_EQ(std::string(record.message), "Tank high");

    ASSERT_DRIVER(PellinReadAlertByAbsoluteCode(m_handle, 0, kStation, 1, &record, 0));
    // 27/10/24 12:00:00 in Paris must decode to kWinterNoon.
    EXPECT_EQ(int64_t{record.time}, kWinterNoon);
    EXPECT_EQ(std::string(record.message), "Arrêt") << "through the unit's code page";

    // Position 255 is left empty in kUnitText, so reading it alone fails.
    EXPECT_FALSE(PellinReadAlertByAbsoluteCode(m_handle, 0, kStation, 255, &record, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_DATA_VALUE) << "an empty entry";
}

TEST_P(AlarmUnitSim, RangesOverTheWrappedRing)
{
    struct CCase
    {
        const char* name;
        int32_t first, last;
        std::vector<int32_t> codes;
    };
    // The ring holds 254 (code 11), an empty 255, 0 (code 0) and 1 (code 13). The two oldest are
    // therefore 254 and the empty 255, which gives only 11. From 90 to 0, the only stored
    // positions are 254, 255 and 0, which gives 11 and 0. Alarm 100 is never read.
    const CCase cases[] = {
        {"the stored part, oldest first, the empty entry left out", -1000, -1000, {11, 0, 13}},
        {"the two newest", -2, -1000, {0, 13}},
        {"ten newest of four", -10, -1000, {11, 0, 13}},
        {"the two oldest", -1000, -2, {11}},
        {"absolute across 255, what is not stored skipped", 90, 0, {11, 0}},
        {"one position", 1, 1, {13}},
        {"a position not stored", 100, 100, {}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        PellinAlertRecord* records = nullptr;
        int32_t count = -1;
        ASSERT_DRIVER(PellinReadMultipleAlerts(m_handle, -1, kStation, c.first, c.last, &records, &count, 0));
        // Even a range with nothing stored must hand out a non-null array.
        ASSERT_NE(records, nullptr);
        std::vector<int32_t> codes;
        for (int32_t i = 0; i < count; ++i)
            codes.push_back(records[i].code);
        EXPECT_EQ(codes, c.codes);
        PellinFree(records);
    }
}

TEST_P(AlarmUnitSim, ARingStateNoRingHoldsIsRefused)
{
    unitsim::CAlarmRing ring = m_sim.AlarmRing();
    // A stored count of 300 is more than the 256-slot ring can hold.
    ring.stored = 300;
    m_sim.SetAlarmRing(ring);
    PellinAlertRecord* records = nullptr;
    int32_t count = 0;
    size_t before = m_sim.RequestLog().size();
    EXPECT_FALSE(PellinReadMultipleAlerts(m_handle, -1, kStation, -1000, -1000, &records, &count, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_MEMORY_CORRUPTED);
    EXPECT_EQ(records, nullptr);
    // The refusal comes right after the state reply, so no alert is asked for.
    EXPECT_EQ(m_sim.RequestLog().size(), before + 1) << "only the ring's state was asked for";
}

// Each test runs twice, once over serial and once over Modbus TCP.
INSTANTIATE_TEST_SUITE_P(Carriers, AlarmUnitSim, testing::Values(Carrier::Serial, Carrier::ModbusTcp),
                         simtest::Carriers);

} // namespace
