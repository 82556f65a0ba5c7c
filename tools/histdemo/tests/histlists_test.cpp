// The chronology list and the sampling table through histdemo against the simulated unit: every
// row compared with the records the unit holds, for an older unit (its chronology a ring in its
// memory) and a newer one (history sessions), with records appended between downloads, a
// clock set back, records in one millisecond, the end of daylight saving and a link falling
// silent mid-table.
#include "histdemorun.h"

#include "../../common/tests/registeredstore.h"

#include "faults.h"
#include "unitsim.h"

#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using histdemorun::RunDemo;
using histdemorun::SRun;

constexpr char kUtc[] = "UTC0";
// Central European time: summer time ends at 01:00 UTC on the last Sunday of October.
constexpr char kEuropean[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Local seconds of a UTC time in kEuropean, 2024 (worked out here, not by the C library:
// 2024-03-31 01:00 UTC and 2024-10-27 01:00 UTC are 1711846800 and 1729990800).
int64_t EuropeanLocal(int64_t utc)
{
    return utc + (utc >= 1711846800 && utc < 1729990800 ? 7200 : 3600);
}

// The list's time text of local seconds: the user's short date and time (en-US), with
// milliseconds after the seconds when asked.
std::string TimeText(int64_t local, unsigned ms, bool withMs)
{
    const time_t seconds = time_t(local);
    struct tm fields;
    gmtime_r(&seconds, &fields);
    char text[48];
    std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &fields);
    std::string result = text;
    if (withMs) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03u", ms);
        result += fraction;
    }
    return result;
}

// Newest first; of equal times the one logged last first, as the unit reads them out.
std::vector<unitsim::CLoggedRecord> NewestFirst(std::vector<unitsim::CLoggedRecord> records)
{
    std::reverse(records.begin(), records.end());
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.time * 1000 + a.ms > b.time * 1000 + b.ms;
    });
    return records;
}

// The rows a digital chronology list shows: time|On or Off|address, newest first.
std::vector<std::string> DigitalRows(const std::vector<unitsim::CLoggedRecord>& records, bool withMs)
{
    std::vector<std::string> rows;
    for (const unitsim::CLoggedRecord& record : NewestFirst(records))
        rows.push_back(TimeText(record.time, record.ms, withMs) + (record.value != 0 ? "|On|" : "|Off|") +
                       std::to_string(record.id));
    return rows;
}

// The rows of an analog chronology list: time|value|address, the value a signed word (the
// space before the units stays when they are empty; 0 counts as fractional: two decimals).
std::vector<std::string> AnalogRows(const std::vector<unitsim::CLoggedRecord>& records, bool withMs)
{
    std::vector<std::string> rows;
    for (const unitsim::CLoggedRecord& record : NewestFirst(records)) {
        const int32_t value = int32_t(record.value);
        rows.push_back(TimeText(record.time, record.ms, withMs) + "|" + (value == 0 ? "0.00" : std::to_string(value)) +
                       " |" + std::to_string(record.id));
    }
    return rows;
}

constexpr char kHistListsStore[] = "qx-histlists-registry";

class HistDemoLists : public tooltest::TRegisteredStoreTest<kHistListsStore>
{
protected:
    void Start(const std::string& unitText)
    {
        ASSERT_TRUE(s_registered);
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    std::vector<std::string> Args(std::initializer_list<std::string> more) const
    {
        std::vector<std::string> args{"--socket", "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort())};
        args.insert(args.end(), more);
        return args;
    }
    std::vector<unitsim::CLoggedRecord> Records(unitsim::CTableKey table) const { return m_sim.LoggedRecords(table); }

    unitsim::CUnitSim m_sim;
};

// ---- Chronologies of an older and a newer unit

struct SChronoCase
{
    const char* name;
    const char* unit;
    bool analog;
    bool withMs; // the newer unit's records carry milliseconds
};

const SChronoCase kChronoCases[] = {
    {"OlderDigital",
     "device family=0 version=5402\nclock 2024-06-01 12:00:00 frozen\n"
     "chrono digital count=40 step=20 seed=7 variables=3\n",
     false, false},
    {"OlderAnalog",
     "device family=0 version=5402\nclock 2024-06-01 12:00:00 frozen\n"
     "chrono analog count=30 step=500ms seed=3 variables=3\n",
     true, false},
    {"NewerDigital",
     "device family=7\nclock 2024-06-01 12:00:00 frozen\n"
     "chrono digital count=40 step=250ms seed=7 variables=3 ms=1\n",
     false, true},
    {"NewerAnalog",
     "device family=7\nclock 2024-06-01 12:00:00 frozen\n"
     "chrono analog count=30 step=1500ms seed=3 variables=3 ms=1 datatype=2\n",
     true, true},
};

class HistDemoChronologies : public HistDemoLists, public ::testing::WithParamInterface<SChronoCase>
{
protected:
    unitsim::CTableKey Table() const { return GetParam().analog ? unitsim::AnalogChrono : unitsim::DigitalChrono; }
    std::vector<std::string> ControlArgs(bool commands) const
    {
        std::vector<std::string> args = Args({"--control", "chrono", commands ? "--commands" : "--dump"});
        if (GetParam().analog)
            args.push_back("--analog");
        if (GetParam().withMs)
            args.push_back("--ms");
        return args;
    }
    std::vector<std::string> Expected() const
    {
        return GetParam().analog ? AnalogRows(Records(Table()), GetParam().withMs)
                                 : DigitalRows(Records(Table()), GetParam().withMs);
    }
    // One record like the table's last, of variable `id`, at `time`.`ms`, with `value`.
    unitsim::CLoggedRecord Like(uint16_t id, int64_t time, uint16_t ms, uint32_t value) const
    {
        unitsim::CLoggedRecord record = Records(Table()).back();
        record.id = id;
        record.time = time;
        record.ms = GetParam().withMs ? ms : 0;
        record.value = value;
        return record;
    }
};

TEST_P(HistDemoChronologies, TheListShowsEveryRecordNewestFirst)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam().unit));
    const SRun run = RunDemo(ControlArgs(false), s_store->Path(), kUtc);
    EXPECT_EQ(run.status, 0) << run.Events();
    const auto dumps = run.RowDumps();
    ASSERT_EQ(dumps.size(), 1u) << run.Events();
    const std::vector<std::string> expected = Expected();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(dumps[0], expected);
}

// Between two downloads the unit logs with its clock set back an hour: three records in one
// millisecond (an On, an On, an Off of one address), and records of an address that had none
// at the first download. The second download shows every record once, in its place.
TEST_P(HistDemoChronologies, RecordsLoggedAfterTheClockWasSetBackShowOnceInTheirPlace)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam().unit));
    std::vector<std::string> first;
    int64_t setBack = 0;
    auto append = [&] {
        first = Expected();
        int64_t newest = 0;
        for (const unitsim::CLoggedRecord& record : Records(Table()))
            newest = std::max(newest, record.time);
        const int64_t back = newest - 3600;
        setBack = back;
        for (uint32_t value : {1u, 1u, 0u}) {
            std::string error;
            EXPECT_TRUE(m_sim.AppendLoggedRecord(Table(), Like(2, back, 417, value), &error)) << error;
        }
        // An address that begins to log (the unit's variables are 1 to 3).
        for (int k = 0; k < 2; ++k) {
            std::string error;
            EXPECT_TRUE(m_sim.AppendLoggedRecord(Table(), Like(9, back - 60 + k, 5, uint32_t(k)), &error)) << error;
        }
    };
    const SRun run = RunDemo(ControlArgs(true), s_store->Path(), kUtc, "wait\ndump\n",
                             {{"rows ", append, "download\nwait\ndump\nquit\n"}});
    EXPECT_EQ(run.status, 0) << run.Events();
    const auto dumps = run.RowDumps();
    ASSERT_EQ(dumps.size(), 2u) << run.Events();
    EXPECT_EQ(dumps[0], first);
    const std::vector<std::string> expected = Expected();
    ASSERT_EQ(expected.size(), first.size() + 5);
    EXPECT_EQ(dumps[1], expected) << "the old and the new records, each once, in their places";
    // The three in one millisecond together, the one logged last first.
    if (!GetParam().analog) {
        const std::string text = TimeText(setBack, GetParam().withMs ? 417 : 0, GetParam().withMs);
        std::vector<std::string> together;
        for (const std::string& row : dumps[1])
            if (row.rfind(text + "|", 0) == 0 && row.substr(row.size() - 2) == "|2")
                together.push_back(row);
        EXPECT_EQ(together, (std::vector<std::string>{text + "|Off|2", text + "|On|2", text + "|On|2"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Units, HistDemoChronologies, ::testing::ValuesIn(kChronoCases),
                         [](const ::testing::TestParamInfo<SChronoCase>& info) { return info.param.name; });

// ---- The sampling table across the end of daylight saving

// Two tables of a newer unit (their times in UTC) logging from 01:30 summer time until after
// the hour that repeats. Each sample shows once; a row never holds two samples of one table.
TEST_F(HistDemoLists, TheSamplingTableAcrossTheEndOfSummerTimeHoldsEachSampleOnce)
{
    // 2024-10-26 23:30 UTC is 01:30 summer time; 26 samples of ten minutes run to 03:40 UTC.
    ASSERT_NO_FATAL_FAILURE(Start("device family=7\nclock 2024-10-27 06:00:00 frozen\n"
                                  "sampling 0 period=600 count=26 start=1729985400 seed=4\n"
                                  "sampling 1 period=1200 count=13 start=1729985400 seed=5\n"));
    const SRun run = RunDemo(Args({"--control", "sampling", "--tag", "table:1", "--tag", "table:2", "--dump"}),
                             s_store->Path(), kEuropean);
    EXPECT_EQ(run.status, 0) << run.Events();
    const auto dumps = run.RowDumps();
    ASSERT_EQ(dumps.size(), 1u) << run.Events();

    // The cells the unit's samples must give: (local time, column, value), and how many rows
    // each local time needs (the most samples one table has at it).
    std::multiset<std::string> expectedCells;
    std::map<std::string, std::map<int, int>> perTime;
    for (int table : {0, 1})
        for (const unitsim::CLoggedRecord& record : Records(unitsim::SamplingTable(uint16_t(table)))) {
            const std::string time = TimeText(EuropeanLocal(record.time), 0, false);
            expectedCells.insert(time + "|" + std::to_string(table + 1) + "|" + std::to_string(int32_t(record.value)));
            ++perTime[time][table];
        }
    ASSERT_EQ(expectedCells.size(), 39u);
    size_t expectedRows = 0;
    bool repeated = false;
    for (const auto& [time, tables] : perTime) {
        int most = 0;
        for (const auto& [table, count] : tables)
            most = std::max(most, count);
        expectedRows += size_t(most);
        repeated = repeated || most > 1;
    }
    ASSERT_TRUE(repeated) << "the unit's samples must cross the repeated hour";

    std::multiset<std::string> shownCells;
    std::map<std::string, size_t> rowsPerTime;
    std::string previous;
    for (const std::string& row : dumps[0]) {
        std::vector<std::string> cells;
        size_t from = 0;
        for (size_t bar = row.find('|'); ; bar = row.find('|', from)) {
            cells.push_back(row.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        ASSERT_EQ(cells.size(), 3u) << row;
        ++rowsPerTime[cells[0]];
        // Newest first (the texts sort as times within one month).
        if (!previous.empty()) {
            EXPECT_LE(cells[0], previous) << row;
        }
        previous = cells[0];
        for (int column : {1, 2})
            if (!cells[size_t(column)].empty())
                shownCells.insert(cells[0] + "|" + std::to_string(column) + "|" + cells[size_t(column)]);
    }
    EXPECT_EQ(shownCells, expectedCells);
    EXPECT_EQ(dumps[0].size(), expectedRows);
    for (const auto& [time, tables] : perTime) {
        int most = 0;
        for (const auto& [table, count] : tables)
            most = std::max(most, count);
        EXPECT_EQ(rowsPerTime[time], size_t(most)) << time;
    }
}

// ---- A link falling silent mid-table

struct SSilentCase
{
    const char* name;
    std::vector<std::string> control;
};

class HistDemoSilent : public HistDemoLists, public ::testing::WithParamInterface<SSilentCase>
{
};

const SSilentCase kSilentCases[] = {
    {"Chronology", {"--control", "chrono"}},
    {"Sampling", {"--control", "sampling", "--tag", "table:1"}},
};

// The unit stops answering at its third read of the table's memory: the first download ends
// failed and shows nothing it did not read whole; the next shows every record once.
TEST_P(HistDemoSilent, TheFirstDownloadEndsFailedAndTheNextShowsEveryRecordOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start("device family=0 version=5402\nclock 2024-06-01 12:00:00 frozen\n"
                                  "chrono digital count=200 capacity=256 step=20 seed=7 variables=3\n"
                                  "sampling 0 period=60 format=2 count=200 capacity=256\n"));
    unitsim::CFault fault{unitsim::FaultKind::Silence};
    fault.times = 0;
    fault.after = 2;
    fault.match = {0x63};
    m_sim.InjectFault(fault);
    std::vector<std::string> args = Args({"--commands", "--timeout", "60"});
    args.insert(args.end(), GetParam().control.begin(), GetParam().control.end());
    const SRun run = RunDemo(args, s_store->Path(), kUtc, "wait\ndump\n",
                             {{"rows ", [&] { m_sim.ClearFaults(); }, "download\nwait\ndump\nquit\n"}});
    EXPECT_EQ(run.status, 0) << run.Events();
    EXPECT_TRUE(run.Has("end FALSE")) << run.Events();
    EXPECT_TRUE(run.Has("end TRUE")) << run.Events();
    const auto dumps = run.RowDumps();
    ASSERT_EQ(dumps.size(), 2u) << run.Events();

    std::vector<std::string> expected;
    if (GetParam().control[1] == "chrono") {
        expected = DigitalRows(Records(unitsim::DigitalChrono), false);
    } else {
        for (const unitsim::CLoggedRecord& record : NewestFirst(Records(unitsim::SamplingTable(0))))
            expected.push_back(TimeText(record.time, 0, false) + "|" + std::to_string(int32_t(record.value)));
    }
    ASSERT_EQ(expected.size(), 200u);
    // What the failed download shows is the unit's (no invented or doubled row) ...
    std::multiset<std::string> all(expected.begin(), expected.end());
    for (const std::string& row : dumps[0])
        EXPECT_TRUE(all.count(row) > 0) << row;
    std::multiset<std::string> shown(dumps[0].begin(), dumps[0].end());
    for (const std::string& row : shown)
        EXPECT_LE(shown.count(row), all.count(row)) << row;
    // ... and the next download all of it, each once.
    EXPECT_EQ(dumps[1], expected);
}

INSTANTIATE_TEST_SUITE_P(Controls, HistDemoSilent, ::testing::ValuesIn(kSilentCases),
                         [](const ::testing::TestParamInfo<SSilentCase>& info) { return info.param.name; });

} // namespace
