// The running unit's commands on its logged tables and clock, run in-process as the program
// runs them from standard input: what `records` prints, what `append` and `clock` change, and
// that a refused command changes nothing.
#include "simcommands.h"
#include "unitsim.h"
#include "utczone.h"

#include <gtest/gtest.h>

#include <bit>

using namespace unitsim;

namespace {

class UnitCommands : public ::testing::Test
{
protected:
    void Load(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(m_sim.LoadUnitText(text, &error)) << error;
    }

    // The command's output; a failure when it is refused.
    std::string Run(const std::string& line)
    {
        std::string out, error;
        EXPECT_EQ(RunUnitCommand(m_sim, line, out, error), CommandOutcome::Done) << line << ": " << error;
        return out;
    }

    // The reason a command is refused.
    std::string Refused(const std::string& line)
    {
        std::string out, error;
        EXPECT_EQ(RunUnitCommand(m_sim, line, out, error), CommandOutcome::Refused) << line;
        EXPECT_EQ(out, "");
        return error;
    }

    void Append(CTableKey key, int64_t time, uint16_t ms, uint16_t id, uint8_t dataType, uint32_t value)
    {
        CLoggedRecord r;
        r.time = time;
        r.ms = ms;
        r.id = id;
        r.dataType = dataType;
        r.value = value;
        std::string error;
        ASSERT_TRUE(m_sim.AppendLoggedRecord(key, r, &error)) << error;
    }

    CUnitSim m_sim;
};

constexpr int64_t T = 1717243200; // 2024-06-01 12:00:00 UTC

} // namespace

// Each value as a download types it: signed history types and 16-bit samples signed, reals
// with nine digits, the rest unsigned; oldest first, then the count.
TEST_F(UnitCommands, RecordsTypeValuesAsADownloadDoes)
{
    Load("device family=7\nhistory 20 0xFFFF variables=4 datatype=mixed\n");
    const CTableKey key{20, 0xFFFF};
    Append(key, T, 5, 1, 2, 0xFFFE);                        // i16: -2
    Append(key, T, 5, 2, 4, std::bit_cast<uint32_t>(0.1f)); // real
    Append(key, T + 1, 0, 3, 10, 0xFFFF);                   // u16
    Append(key, T + 2, 999, 4, 3, 0x80000000u);             // i32
    Append(key, T + 3, 0, 5, 0, 1);                         // bool
    Append(key, T + 4, 0, 6, 4, std::bit_cast<uint32_t>(-1e30f));
    EXPECT_EQ(Run("records history 20 0xFFFF"), "record 1717243200 5 1 s -2\n"
                                                "record 1717243200 5 2 f 0.100000001\n"
                                                "record 1717243201 0 3 u 65535\n"
                                                "record 1717243202 999 4 s -2147483648\n"
                                                "record 1717243203 0 5 u 1\n"
                                                "record 1717243204 0 6 f -1.00000002e+30\n"
                                                "records 6\n");

    CUtcZone utc;
    Load("device family=0 version=5402\n"
         "chrono analog count=0\n"
         "sampling 1 period=60 format=2\n"
         "sampling 2 period=60 format=3 variable=0x5A10\n"
         "sampling 3 period=60 format=1\n");
    Append(AnalogChrono, T, 0, 9, 0, 0xFFFB); // held sign-extended, typed unsigned
    Append(SamplingTable(1), 0, 0, 0, 0, 0xFFFF);
    Append(SamplingTable(2), 0, 0, 0, 0, std::bit_cast<uint32_t>(2.5f));
    Append(SamplingTable(3), 0, 0, 0, 0, 0xFFFF);
    EXPECT_EQ(Run("records analog"), "record 1717243200 0 9 u 4294967291\nrecords 1\n");
    // A sample goes at the table's own period after its start.
    EXPECT_EQ(Run("records sampling 1"), "record 1704067200 0 257 s -1\nrecords 1\n");
    EXPECT_EQ(Run("records sampling 2"), "record 1704067200 0 23056 f 2.5\nrecords 1\n");
    EXPECT_EQ(Run("records sampling 3"), "record 1704067200 0 259 u 65535\nrecords 1\n");
}

// What records prints is what the unit holds: a wrapped ring gives only its newest entries.
TEST_F(UnitCommands, RecordsOfAWrappedRingAreTheHeldOnes)
{
    CUtcZone utc;
    Load("device family=0\nchrono digital count=300 capacity=256 step=20 seed=7\n");
    std::string out = Run("records digital");
    std::vector<CLoggedRecord> held = m_sim.LoggedRecords(DigitalChrono);
    ASSERT_EQ(held.size(), 256u);
    std::string want;
    std::optional<CLoggedTable> table = m_sim.LoggedTable(DigitalChrono);
    for (const CLoggedRecord& r : held)
        want += RecordLine(*table, r) + "\n";
    EXPECT_EQ(out, want + "records 256\n");
    EXPECT_EQ(out.substr(0, out.find(' ', 7)), "record " + std::to_string(1704067200 + 44 * 20));
}

TEST_F(UnitCommands, AppendWritesTheGeneratorsRecords)
{
    Load("device family=7\nclock 2024-06-01 12:00:00 frozen\n"
         "chrono digital count=2 variables=4\n"
         "history 20 0xFFFF variables=8 datatype=mixed\n"
         "sampling 0 period=10 count=3\n");
    struct CCase
    {
        const char* command;
        CTableKey key;
        std::vector<std::pair<int64_t, uint16_t>> times; // of the new records
        int id;                                          // -1: drawn
    };
    const CCase cases[] = {
        {"append digital 3", DigitalChrono, {{T, 0}, {T, 0}, {T, 0}}, -1},
        {"append digital 3 at=2024-06-01T13:00:00 step=500ms id=7",
         DigitalChrono,
         {{T + 3600, 0}, {T + 3600, 500}, {T + 3601, 0}},
         7},
        {"append history 20 0xFFFF 2 at=1717243000 step=2 id=300",
         {20, 0xFFFF},
         {{T - 200, 0}, {T - 198, 0}},
         300},
        {"append sampling 0 2 at=1717243000 step=10", SamplingTable(0), {{T - 200, 0}, {T - 190, 0}}, 0x100},
        {"append sampling 0 1 id=0x100", SamplingTable(0), {{T, 0}}, 0x100},
        {"append digital 0", DigitalChrono, {}, -1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.command);
        size_t before = m_sim.LoggedRecords(c.key).size();
        Run(c.command);
        std::vector<CLoggedRecord> held = m_sim.LoggedRecords(c.key);
        ASSERT_EQ(held.size(), before + c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i) {
            const CLoggedRecord& r = held[before + i];
            EXPECT_EQ(r.time, c.times[i].first);
            EXPECT_EQ(r.ms, c.times[i].second);
            if (c.id >= 0) {
                EXPECT_EQ(r.id, c.id);
            }
        }
    }
    // A variable of its own keeps the generator's data type for it.
    for (const CLoggedRecord& r : m_sim.LoggedRecords({20, 0xFFFF}))
        EXPECT_EQ(r.id, 300);
}

TEST_F(UnitCommands, RefusedCommandsChangeNothing)
{
    Load("device family=7\nclock 2024-06-01 12:00:00 frozen\nchrono digital count=2\nsampling 0 count=3\n"
         "alarmtable count=2\n");
    const struct
    {
        const char* command;
        const char* why; // a part of the reason
    } cases[] = {
        {"records", "a table"},
        {"records sampling", "a table number"},
        {"records sampling 256", "out of range"},
        {"records analog", "no table analog"},
        {"records history 7 0xFFFF", "no values"},
        {"records digital extra", ""},
        {"records weekly", "no table 'weekly'"},
        {"append digital", "a count"},
        {"append digital x", ""},
        {"append digital 2 at=yesterday", ""},
        {"append digital 2 at=2024-13-01T00:00:00", "not a date"},
        {"append digital 2 step=-1", ""},
        {"append digital 2 when=now", "when"},
        {"append sampling 0 1 id=5", "its one variable"},
        {"append alarms 1 id=5", "no variables"},
        {"append analog 1", "no table"},
        {"append digital 1000001", ""},
        {"clock", "a time"},
        {"clock soon", ""},
        {"clock 1717243200 later", "frozen expected"},
        {"clock 2024-02-30 12:00:00", "not a date"},
        {"clock 4294967296", ""},
    };
    const auto digital = m_sim.LoggedRecords(DigitalChrono);
    const auto sampling = m_sim.LoggedRecords(SamplingTable(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string why = Refused(c.command);
        EXPECT_NE(why, "");
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_EQ(m_sim.LoggedRecords(DigitalChrono), digital);
    EXPECT_EQ(m_sim.LoggedRecords(SamplingTable(0)), sampling);
    EXPECT_EQ(m_sim.Clock(), T);
    std::string out, error;
    EXPECT_EQ(RunUnitCommand(m_sim, "drop", out, error), CommandOutcome::NotMine);
}

// The clock is set forwards and back, frozen or running, in the time forms of the tables and
// in the unit description's own form; appended records take it.
TEST_F(UnitCommands, ClockSetsTheUnitsReading)
{
    Load("device family=7\nchrono digital\n");
    EXPECT_EQ(Run("clock 1717243200 frozen"), "clock 1717243200\n");
    EXPECT_EQ(m_sim.Clock(), T);
    Run("append digital 1");
    EXPECT_EQ(Run("clock 2024-06-01T11:00:00 frozen"), "clock 1717239600\n");
    Run("append digital 1");
    Run("clock 2024-06-01 10:00:00 frozen");
    EXPECT_EQ(m_sim.Clock(), T - 7200);
    auto held = m_sim.LoggedRecords(DigitalChrono);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].time, T);
    EXPECT_EQ(held[1].time, T - 3600);
    // Without frozen it runs on from the time set.
    Run("clock 2024-06-01T12:00:00");
    int64_t now = m_sim.Clock();
    EXPECT_GE(now, T);
    EXPECT_LE(now, T + 5);

    // A family-0 unit's description form is its own local reading.
    CUtcZone utc;
    Load("device family=0\n");
    Run("clock 2024-06-01 12:00:00 frozen");
    CClockFields f = m_sim.ClockFields();
    EXPECT_EQ(f.hour, 12);
    EXPECT_EQ(m_sim.Clock(), T);
}
