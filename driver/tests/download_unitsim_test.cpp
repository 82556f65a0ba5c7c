// Downloads against the simulated unit, compared with what its generators wrote: full
// downloads of family 0 and history units with exact times, partial downloads in a row that
// take only the new records (also those of the last second), records written while a download
// runs, and an image recorded from the unit that extracts to the same records.
#include "clock_support.h"
#include "coresupport.h"
#include "download_support.h"
#include "download_unitsim_support.h"

#include "timestamps.h"
#include "unitsim.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

using namespace dltest;

namespace {

// The station every download here addresses; StartUnit writes "station 7" ahead of each unit text,
// so the simulated unit answers at this same number.
constexpr uint8_t kDownloadStation = 7;

// Each test starts a simulated unit from a text description, talks to it over an RTU-over-TCP
// socket, and compares what the driver delivers with the records the simulator says it logged or
// wrote. TearDown closes the handle and stops the simulator.
class DownloadUnitSim : public testing::Test
{
protected:
    // The ASSERTs here only leave this helper on failure, so the calling test carries on with
    // whatever state was reached. The timestamp file is set only after the socket opens, and it
    // sits in this fixture's own temporary directory, so each test's partial downloads start from
    // an empty file of positions.
    void StartUnit(const std::string& text)
    {
        unitsim::CUnitSimOptions options;
        options.unitText = "station 7\n" + text;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        m_handle = PellinOpenSocketExA("127.0.0.1", m_sim.RtuTcpPort(), PELLIN_SOCKET_RTU_TCP);
        ASSERT_NE(m_handle, PELLIN_INVALID_HANDLE) << std::hex << GetLastError();
        ASSERT_TRUE(PellinSetTimestampFile());
    }
    bool PellinSetTimestampFile() { return PellinSetTimeStampFilenameA((m_dir / "TimeStmp.dat").c_str()); }
    // Closes the handle only when StartUnit got as far as opening it. The image test also calls
    // TearDown by hand between its cases and then resets m_handle, so the framework's own call
    // does not close the same handle twice.
    void TearDown() override
    {
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinCloseCom(m_handle);
        m_sim.Stop();
    }

    // A synchronous PellinDownloadDB2 from firstTable. The driver's array is owned by a
    // CDriverArray and freed when the helper returns, after Records has copied it out. Records are
    // 14 bytes with PELLIN_DB_MILLISECS and 12 without, matching the size at which Records starts
    // reading the milliseconds. On failure the EXPECT reports it and count stays 0, so the result
    // is empty.
    std::vector<CRecord> Download(int32_t deviceType, uint32_t firstTable, int32_t os, uint32_t flags,
                                  PellinDownloadCallback2 callback = nullptr, uintptr_t user = 0)
    {
        CDriverArray records;
        int32_t count = 0;
        EXPECT_TRUE(PellinDownloadDB2(m_handle, deviceType, kDownloadStation, 0, firstTable, os, flags, 0,
                                      callback, user, records.Out(), &count, 0, 0))
            << std::hex << GetLastError();
        return Records(records.Get(), count, (flags & PELLIN_DB_MILLISECS) ? 14 : 12);
    }

    // Builds what a full family 0 download should give. Both chronologies are mapped as
    // non-sampling records. Each of the first `sampling` sampling tables is mapped with the value
    // type from its own spec. The result is sorted so that it can be compared with a sorted
    // download.
    std::vector<CRecord> Family0Expected(int sampling)
    {
        std::vector<CRecord> want;
        for (const auto& r : m_sim.LoggedRecords(unitsim::DigitalChrono))
            want.push_back(Family0Record(r, false, 0));
        for (const auto& r : m_sim.LoggedRecords(unitsim::AnalogChrono))
            want.push_back(Family0Record(r, false, 0));
        for (int n = 0; n < sampling; ++n) {
            std::optional<unitsim::CLoggedTable> table =
                m_sim.LoggedTable(unitsim::SamplingTable(uint16_t(n)));
            for (const auto& r : m_sim.LoggedRecords(unitsim::SamplingTable(uint16_t(n))))
                want.push_back(Family0Record(r, true, table->spec.valueType));
        }
        return Sorted(want);
    }

    // Declared first: the zone is in force for the unit's whole life.
    clocktest::CLocalZone m_zone{"UTC0"};
    // Holds TimeStmp.dat; it is declared before m_sim, so it outlives the unit.
    coretest::CTempDir m_dir;
    unitsim::CUnitSim m_sim;
    // Stays invalid until StartUnit opens the socket; TearDown relies on this.
    PellinHandle m_handle = PELLIN_INVALID_HANDLE;
};

// The digital chronology writes 300 entries into a capacity of 256, so it has wrapped. Sampling
// table 1 is extended in bank 1, with a bottom address above its top. The first test below gives
// the counts each table holds.
const char* const kFamily0Unit =
    "device family=0 version=5402\n"
    "clock 2024-06-01 12:00:00 frozen\n"
    "chrono digital count=300 capacity=256 step=20 seed=7\n"
    "chrono analog count=40 step=500ms variables=3\n"
    "sampling 0 period=60 format=2 count=100\n"
    "sampling 1 period=10 format=3 variable=0x5A10 bank=1 extended=1 bottom=0xBF00 "
    "top=0x0200 count=200\n";

// Device type 0x0005 and os 5402 match the unit's family 0 and version 5402. Starting at table 1
// with PELLIN_DB_ALLTABLES should bring every chronology and both sampling tables.
TEST_F(DownloadUnitSim, Family0FullDownloadEqualsTheGenerators)
{
    StartUnit(kFamily0Unit);
    std::vector<CRecord> got = Download(0x0005, 1, 5402, PELLIN_DB_ALLTABLES);
    std::vector<CRecord> want = Family0Expected(2);
    // 256 digital (wrapped), 40 analog, 100 samples, and the 192 samples the extended table holds.
    EXPECT_EQ(want.size(), 256u + 40u + 100u + 192u);
    // Content is compared after sorting, while the raw order is checked only by time, so records
    // that share a second may come in any order.
    EXPECT_EQ(Sorted(got), want);
    // Sorted by time as delivered.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                               [](const CRecord& a, const CRecord& b) { return a.time < b.time; }));
}

// Here the unit is version 5200 and its extended sampling table gives base=0xC000. The download
// asks for table 3 alone (no PELLIN_DB_ALLTABLES), and the expected list holds only sampling table
// 0's records, value type 1.
TEST_F(DownloadUnitSim, Family0BeforeOs5300TakesTheBankLimitFromTheUnit)
{
    StartUnit(
        "device family=0 version=5200\n"
        "clock 2024-06-01 12:00:00 frozen\n"
        "sampling 0 period=60 format=1 bank=0 extended=1 bottom=0xBF80 top=0x0040 count=90 base=0xC000\n");
    std::vector<CRecord> got = Download(0x0005, 3, 5200, 0);
    std::vector<CRecord> want;
    for (const auto& r : m_sim.LoggedRecords(unitsim::SamplingTable(0)))
        want.push_back(Family0Record(r, true, 1));
    EXPECT_EQ(want.size(), 90u); // of the 96 the table holds
    EXPECT_EQ(Sorted(got), Sorted(want));
}

// Passing family0 = false means analog chronology entries are not marked signed and REAL is never
// set. Both sampling tables are expected with value type 1.
TEST_F(DownloadUnitSim, Type0101FullDownload)
{
    StartUnit("device family=1 type=0x0101\n"
              "chrono digital count=50 step=7\n"
              "chrono analog count=30 step=3 variables=2\n"
              "sampling 0 period=60 format=3 count=20\n"
              "sampling 1 period=120 format=0 count=300 capacity=256\n");
    // Device type 0x0101 with os 1.
    std::vector<CRecord> got = Download(0x0101, 1, 1, PELLIN_DB_ALLTABLES);
    std::vector<CRecord> want;
    for (const auto& r : m_sim.LoggedRecords(unitsim::DigitalChrono))
        want.push_back(Family0Record(r, false, 0, false));
    for (const auto& r : m_sim.LoggedRecords(unitsim::AnalogChrono))
        want.push_back(Family0Record(r, false, 0, false));
    for (uint16_t n : {0, 1}) {
        for (const auto& r : m_sim.LoggedRecords(unitsim::SamplingTable(n)))
            want.push_back(Family0Record(r, true, 1, false));
    }
    EXPECT_EQ(Sorted(got), Sorted(want));
}

// Table 20 at 0x0100 mixes data types and qualities, so HistoryRecord's status and id mapping is
// exercised across all its branches. It is joined by a chronology with milliseconds and a
// compressed sampling table.
const char* const kHistoryUnit = "device family=7\n"
                                 "clock 2024-06-01 12:00:00 frozen\n"
                                 "history 20 0x0100 count=50 step=1500ms datatype=mixed quality=mixed\n"
                                 "chrono digital count=30 step=250ms ms=1\n"
                                 "sampling 0 period=10 count=500 compress=1\n";

TEST_F(DownloadUnitSim, HistoryFullDownloadWithMilliseconds)
{
    StartUnit(kHistoryUnit);
    // The download starts at the history table and, with PELLIN_DB_ALLTABLES, goes on to the
    // chronology and the sampling table. PELLIN_DB_MILLISECS makes the records 14 bytes.
    std::vector<CRecord> got =
        Download(0x0701, PELLIN_DB_HISTORY_TABLE(20, 0x0100), 1, PELLIN_DB_ALLTABLES | PELLIN_DB_MILLISECS);
    std::vector<CRecord> want;
    for (unitsim::CTableKey key :
         {unitsim::CTableKey{20, 0x0100}, unitsim::DigitalChrono, unitsim::SamplingTable(0)}) {
        for (const auto& r : m_sim.LoggedRecords(key))
            want.push_back(HistoryRecord(r));
    }
    EXPECT_EQ(want.size(), 50u + 30u + 500u);
    EXPECT_EQ(Sorted(got), Sorted(want));
    // Sorted by time, then milliseconds.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const CRecord& a, const CRecord& b) {
        // Widened to 64 bits because time * 1000 does not fit 32 bits: 1717243200 s is already
        // about 1.7e12 ms.
        return uint64_t(a.time) * 1000 + a.ms < uint64_t(b.time) * 1000 + b.ms;
    }));
    // Every history session the download opened must have been closed on the unit.
    EXPECT_EQ(m_sim.OpenHistorySessions(), 0u);
}

// A table of more records than one download takes: a caller that does not ask for its newest
// records gets the failure, and the unit is left with no session; one that asks
// (PELLIN_DB_CUTEVENTS) gets the newest 100000 and event 9, with the records the unit holds,
// before the data. Through the session export and through a database download.
TEST_F(DownloadUnitSim, ATableTooLargeFailsOrGivesItsNewestWhenAskedFor)
{
    // The sampling table holds 100001 records, one more than the limit the test expects in the cut
    // event's total.
    StartUnit("device family=7\n"
              "clock 2024-06-01 12:00:00 frozen\n"
              "sampling 0 period=10 count=100001 compress=1\n");
    const unitsim::CTableKey table = unitsim::SamplingTable(0);
    const std::vector<unitsim::CLoggedRecord> held = m_sim.LoggedRecords(table);
    ASSERT_EQ(held.size(), 100001u);
    std::vector<CRecord> newest;
    // Everything but held[0] is expected, since the cut drops that one record.
    for (size_t i = 1; i < held.size(); ++i)
        newest.push_back(HistoryRecord(held[i]));
    newest = Sorted(newest);

    // Both entry points are tried, each without and with PELLIN_DB_CUTEVENTS. That makes four
    // runs, each with its own event log and array.
    const struct
    {
        const char* what;
        bool database;
    } callers[] = {{"HistDownloadTable", false}, {"PellinDownloadDB2", true}};
    for (const auto& caller : callers)
        for (const uint32_t flags : {0u, PELLIN_DB_CUTEVENTS}) {
            SCOPED_TRACE(std::string(caller.what) + (flags ? ", the newest asked for" : ""));
            CEventLog log;
            CDriverArray records;
            // Starts at 9 rather than 0, so that the failing case really shows the driver
            // resetting it to 0.
            int32_t count = 9;
            const bool ok =
                caller.database
                    ? PellinDownloadDB2(m_handle, 0x0701, kDownloadStation, 0,
                                        PELLIN_DB_HISTORY_TABLE(table.type, table.address), 1, flags, 0,
                                        &CEventLog::Callback, log.User(), records.Out(), &count, 0, 0)
                    : HistDownloadTable(m_handle, kDownloadStation, table.type, table.address, flags, nullptr,
                                        nullptr, &CEventLog::Callback, log.User(), records.Out(), &count,
                                        nullptr, 0, 0);
            // Checked before the outcome is examined, so it holds for the failing runs as well as
            // the successful ones.
            EXPECT_EQ(m_sim.OpenHistorySessions(), 0u);
            const std::vector<CEvent> events = log.Events();
            const auto cut = std::find_if(events.begin(), events.end(), [](const CEvent& e) {
                return e.event == uint32_t(PELLIN_DB_EVENT_TABLE_CUT);
            });
            // Without the flag: the call fails with PELLIN_ERR_TABLE_TOO_LARGE, hands back no
            // array and a count of 0, and raises no cut event.
            if (!flags) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(GetLastError(), PELLIN_ERR_TABLE_TOO_LARGE);
                EXPECT_EQ(records.Get(), nullptr);
                EXPECT_EQ(count, 0);
                EXPECT_EQ(cut, events.end());
                continue;
            }
            ASSERT_TRUE(ok) << std::hex << GetLastError();
            EXPECT_EQ(Sorted(Records(records.Get(), count, 12)), newest);
            ASSERT_NE(cut, events.end());
            // The cut event's code carries how many records the unit holds (100001), and its total
            // carries the limit that is delivered.
            EXPECT_EQ(cut->code, 100001);
            EXPECT_EQ(cut->total, PELLIN_HIST_MAX_RECORDS);
            // Before the table's data.
            const auto data = std::find_if(events.begin(), events.end(), [](const CEvent& e) {
                return e.event == uint32_t(PELLIN_DB_EVENT_DATA) ||
                       e.event == uint32_t(PELLIN_DB_EVENT_PROGRESS);
            });
            // Compares positions in the event list. The cut must come earlier than the first data
            // or progress event.
            EXPECT_LT(cut - events.begin(), data - events.begin());
        }
}

TEST_F(DownloadUnitSim, AlertsAndLogs)
{
    // The unit has an alarm table of 12 alarms, 3600 s apart, and log table 1 2 with 5 entries.
    StartUnit("device family=7\nalarmtable count=12 step=3600\nlogtable 1 2 count=5\n");
    CDriverArray alerts;
    int32_t count = 0;
    ASSERT_TRUE(PellinDownloadAlerts(m_handle, 0x0701, kDownloadStation, 0, 0, nullptr, nullptr, nullptr, 0,
                                     alerts.Out(), &count, 0))
        << std::hex << GetLastError();
    std::vector<unitsim::CLoggedRecord> written = m_sim.LoggedRecords(unitsim::AlarmTable);
    ASSERT_EQ(size_t(count), written.size());
    const PellinHistAlarmRecord* a = static_cast<const PellinHistAlarmRecord*>(alerts.Get());
    // Multisets compare the first value of each alarm while ignoring delivery order, but keep the
    // count of any repeated value.
    std::multiset<uint32_t> got, want;
    for (int i = 0; i < count; ++i)
        got.insert(a[i].values[0]);
    for (const auto& r : written)
        want.insert(r.longs[0]);
    EXPECT_EQ(got, want);

    CDriverArray logs;
    // Reuses count; PellinDownloadLogs overwrites it with the number of log records.
    ASSERT_TRUE(PellinDownloadLogs(m_handle, 0x0701, kDownloadStation, 0, 1, 2, nullptr, nullptr, nullptr, 0,
                                   logs.Out(), &count, 0))
        << std::hex << GetLastError();
    EXPECT_EQ(size_t(count), m_sim.LoggedRecords(unitsim::LogTable(1, 2)).size());
}

// The alarm table is read by change number: "from" gives what changed after it, "to" comes back
// as the unit's last change number, also when nothing changed; an acknowledgement is a change.
TEST_F(DownloadUnitSim, AlarmChangesSinceALastIndex)
{
    StartUnit("device family=7\nalarmtable count=12 step=3600\n");
    // `from` is a copy, so its address can be passed in and out. `to` starts at 0x7FFFFFFF as the
    // upper bound and comes back as the unit's last change number. The lambda returns the sorted
    // alarm indexes from words[0].
    auto download = [&](uint32_t from, std::vector<uint16_t>& indexes) {
        CDriverArray alarms;
        int32_t count = 0;
        uint32_t to = 0x7FFFFFFF;
        EXPECT_TRUE(HistDownloadTable(m_handle, kDownloadStation, PELLIN_HIST_TYPE_ALARMS, 0xFFFF, 0, &from,
                                      &to, nullptr, 0, alarms.Out(), &count, nullptr, 0, 0))
            << std::hex << GetLastError();
        indexes.clear();
        const auto* a = static_cast<const PellinHistAlarmRecord*>(alarms.Get());
        for (int i = 0; i < count; ++i)
            indexes.push_back(a[i].words[0]);
        std::sort(indexes.begin(), indexes.end());
        return to;
    };
    std::vector<uint16_t> indexes;
    // From 0, all 12 alarms come, and the last change is 12. From 12 none come, but `to` is still
    // 12.
    EXPECT_EQ(download(0, indexes), 12u);
    EXPECT_EQ(indexes.size(), 12u);
    EXPECT_EQ(download(12, indexes), 12u);
    EXPECT_TRUE(indexes.empty());
    // One appended alarm and one acknowledgement make changes 13 and 14. Reading from 12 then
    // gives two records, the new alarm 13 and the acknowledged one, and `to` becomes 14.
    ASSERT_TRUE(m_sim.AppendAlarms(1));
    std::string why;
    const auto held = m_sim.LoggedRecords(unitsim::AlarmTable);
    // Picks the first held alarm with bit 0 of flags clear; this is the one the test acknowledges.
    auto open = std::find_if(held.begin(), held.end(), [](const auto& r) { return !(r.flags & 1); });
    ASSERT_NE(open, held.end());
    ASSERT_TRUE(m_sim.AcknowledgeAlarm(open->words[0], &why)) << why;
    EXPECT_EQ(download(12, indexes), 14u);
    std::vector<uint16_t> want{open->words[0], 13};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(indexes, want);
}

// ---- Partial downloads ----

struct CPartialCase
{
    // Used both as the generated test name and by PrintTo.
    const char* name;
    const char* unit;
    int32_t deviceType;
    int32_t os;
    // ORed onto PELLIN_DB_PARTIAL in every download of the case.
    uint32_t flags;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const CPartialCase& c, std::ostream* out)
{
    *out << c.name;
}

class PartialUnitSim : public DownloadUnitSim, public testing::WithParamInterface<CPartialCase>
{
protected:
    // Always starts at table 1 with PELLIN_DB_PARTIAL plus the case's flags, and returns the
    // records sorted.
    std::vector<CRecord> Partial()
    {
        return Sorted(
            Download(GetParam().deviceType, 1, GetParam().os, PELLIN_DB_PARTIAL | GetParam().flags));
    }
    // Device type 0x0005 uses the family 0 mapping; every other case uses the history mapping.
    CRecord Expected(const unitsim::CLoggedRecord& r)
    {
        return GetParam().deviceType == 0x0005 ? Family0Record(r, false, 0) : HistoryRecord(r);
    }
    // Takes the last `count` records of the chronology's written sequence (WrittenRecords, not
    // only those still held). `count` must not exceed the number written, or the start index wraps
    // around.
    std::vector<CRecord> Newest(size_t count)
    {
        std::vector<unitsim::CLoggedRecord> written = m_sim.WrittenRecords(unitsim::DigitalChrono);
        std::vector<CRecord> out;
        for (size_t i = written.size() - count; i < written.size(); ++i)
            out.push_back(Expected(written[i]));
        return Sorted(out);
    }
};

TEST_P(PartialUnitSim, TwoInARowTakeOnlyTheNewRecords)
{
    StartUnit(GetParam().unit);
    std::vector<CRecord> first = Partial();
    std::vector<CRecord> held;
    for (const auto& r : m_sim.LoggedRecords(unitsim::DigitalChrono))
        held.push_back(Expected(r));
    EXPECT_EQ(first, Sorted(held));
    unitsim::CLoggedRecord newest = m_sim.LoggedRecords(unitsim::DigitalChrono).back();
    int64_t newestMs = newest.time * 1000 + newest.ms;
    // Keeps newestMs + 100 inside the same second. For example, ms 850 becomes 950, still in that
    // second, while 950 would have moved on to the next one.
    ASSERT_LT(newest.ms, 900);

    // One record in the very second of the last one delivered, one a second later.
    ASSERT_TRUE(m_sim.AppendLogged(unitsim::DigitalChrono, 1, newestMs + 100));
    ASSERT_TRUE(m_sim.AppendLogged(unitsim::DigitalChrono, 1, newestMs + 1000));
    // Both records appended since the first download come back: the one sharing the last delivered
    // second, and the one a second later.
    EXPECT_EQ(Partial(), Newest(2));

    // Nothing new: nothing, and the table keeps its position.
    EXPECT_TRUE(Partial().empty());
    // Repeated to show that an empty partial download does not move the table's stored position.
    EXPECT_TRUE(Partial().empty());
    // Two more records, starting at the same millisecond as one already delivered. Both still
    // come, because they are new.
    ASSERT_TRUE(m_sim.AppendLogged(unitsim::DigitalChrono, 2, newestMs + 1000));
    EXPECT_EQ(Partial(), Newest(2));
}

// "Family0Wrapped" writes 100 entries into a capacity of 32 on version 4000. "HistoryMilliseconds"
// adds PELLIN_DB_MILLISECS, so the milliseconds are compared too.
const CPartialCase kPartialCases[] = {
    {"Family0",
     "device family=0 version=5402\nclock 2024-06-01 12:00:00 frozen\nchrono digital count=20 step=5\n",
     0x0005, 5402, 0},
    {"Family0Wrapped",
     "device family=0 version=4000\nclock 2024-06-01 12:00:00 frozen\nchrono digital count=100 capacity=32 "
     "step=1\n",
     0x0005, 4000, 0},
    {"History", "device family=7\nclock 2024-06-01 12:00:00 frozen\nchrono digital count=20 step=5 ms=0\n",
     0x0701, 1, 0},
    {"HistoryMilliseconds",
     "device family=7\nclock 2024-06-01 12:00:00 frozen\nchrono digital count=20 step=400ms ms=1\n", 0x0701,
     1, PELLIN_DB_MILLISECS},
};

INSTANTIATE_TEST_SUITE_P(Units, PartialUnitSim, testing::ValuesIn(kPartialCases),
                         [](const testing::TestParamInfo<CPartialCase>& info) { return info.param.name; });

TEST_F(DownloadUnitSim, RecordsWrittenDuringTheDownloadAreNeitherLostNorDuplicated)
{
    StartUnit("device family=0 version=5402\nclock 2024-06-01 12:00:00 frozen\n"
              "chrono digital count=100 capacity=64 step=1\n");
    struct CContext
    {
        unitsim::CUnitSim* sim;
        bool appended = false;
    } context{&m_sim};
    // Has no captures, so it converts to the plain callback pointer; the context travels through
    // `user`. At the first progress event only, it appends ten records to the chronology starting
    // at kJan2024 + 4000 s.
    auto appendOnce = [](uintptr_t user, uint32_t, uint32_t, uint32_t event, int32_t, int32_t, int32_t,
                         const void*, int32_t, int32_t) -> int32_t {
        auto* c = reinterpret_cast<CContext*>(user);
        if (event == PELLIN_DB_EVENT_PROGRESS && !c->appended) {
            c->appended = true;
            c->sim->AppendLogged(unitsim::DigitalChrono, 10, int64_t(kJan2024 + 4000) * 1000, 1000);
        }
        return 1;
    };
    std::vector<CRecord> first =
        Download(0x0005, 1, 5402, PELLIN_DB_PARTIAL, appendOnce, reinterpret_cast<uintptr_t>(&context));
    ASSERT_TRUE(context.appended);
    std::vector<CRecord> second = Download(0x0005, 1, 5402, PELLIN_DB_PARTIAL);

    std::vector<CRecord> all = first;
    all.insert(all.end(), second.begin(), second.end());
    // Keys of every record from both downloads; a failed insert means the same record was
    // delivered twice.
    std::set<std::tuple<uint32_t, uint16_t, uint16_t, uint32_t, uint16_t>> unique;
    for (const CRecord& r : all)
        EXPECT_TRUE(unique.insert(Key(r)).second) << "twice: " << r;
    // What the unit holds now all came, and the ten written meanwhile came once, in the
    // second download (the first dropped what they overwrote).
    for (const auto& r : m_sim.LoggedRecords(unitsim::DigitalChrono))
        EXPECT_TRUE(unique.count(Key(Family0Record(r, false, 0)))) << "lost: " << Family0Record(r, false, 0);
    // The second download brings exactly the ten records appended during the first.
    EXPECT_EQ(second.size(), 10u);
    // In a chronology of 64 entries, the ten appended records overwrite older ones, so the first
    // download can keep at most 54.
    EXPECT_LE(first.size(), 64u - 10u);
}

// Table 0 as a history table of its own (not one of the numbered tables) resumes too: each
// partial download brings only what was logged since the last.
TEST_F(DownloadUnitSim, Table0ResumesWhereItEnded)
{
    // Two history tables on the same station: 30 records of table 20 with milliseconds, and 5 of
    // table 21.
    StartUnit("device family=7\nclock 2024-06-01 12:00:00 frozen\n"
              "history 20 0x0100 count=30 step=1500ms ms=1\n"
              "history 21 0x0200 count=5 step=10\n");
    const unitsim::CTableKey table{20, 0x0100};
    auto partial = [&] {
        return Sorted(Download(0x0701, PELLIN_DB_HISTORY_TABLE(20, 0x0100), 1,
                               PELLIN_DB_PARTIAL | PELLIN_DB_MILLISECS));
    };
    // The `newest` last written records of table 20, mapped and sorted.
    auto expected = [&](size_t newest) {
        std::vector<unitsim::CLoggedRecord> written = m_sim.WrittenRecords(table);
        std::vector<CRecord> out;
        for (size_t i = written.size() - newest; i < written.size(); ++i)
            out.push_back(HistoryRecord(written[i]));
        return Sorted(out);
    };
    EXPECT_EQ(partial(), expected(30));
    EXPECT_TRUE(partial().empty());
    int64_t newestMs = int64_t(m_sim.WrittenRecords(table).back().time) * 1000 + 700;
    // Four records starting 700 ms into the second of the last written record, using the same step
    // argument of 400 as the unit text's style of steps.
    ASSERT_TRUE(m_sim.AppendLogged(table, 4, newestMs, 400));
    EXPECT_EQ(partial(), expected(4));
    // Another history table of the same station keeps a place of its own.
    EXPECT_EQ(Download(0x0701, PELLIN_DB_HISTORY_TABLE(21, 0x0200), 1, PELLIN_DB_PARTIAL).size(), 5u);
    EXPECT_TRUE(partial().empty());
}

TEST_F(DownloadUnitSim, LogonLearnsTheUnit)
{
    StartUnit(kFamily0Unit);
    // Device type -1 and os 0 leave the driver to log on and learn the unit. The result must still
    // equal the family 0 expectation.
    std::vector<CRecord> got = Download(-1, 1, 0, PELLIN_DB_ALLTABLES);
    EXPECT_EQ(Sorted(got), Family0Expected(2));
}

TEST_F(DownloadUnitSim, TheUnitsStateIsNoStationHighByte)
{
    // The record's byte after the station is the unit's state: the partial download keeps its
    // positions under the caller's high byte (0) and the station, whatever the state.
    StartUnit("device family=0 version=5402 state=0x5A\nclock 2024-06-01 12:00:00 frozen\n"
              "chrono digital count=10 step=5\n");
    // The first partial download of a 10-entry chronology brings all ten records.
    EXPECT_EQ(Download(-1, 1, 0, PELLIN_DB_PARTIAL).size(), 10u);
    EXPECT_EQ(stamps::ReadTimestamps(kDownloadStation, 1, 1)[0].time,
              m_sim.LoggedRecords(unitsim::DigitalChrono).back().time);
    // Nothing is stored under the key formed from the state byte 0x5A and the station.
    EXPECT_EQ(stamps::ReadTimestamps(0x5A00 | kDownloadStation, 1, 1)[0].time, 0u);
}

TEST_F(DownloadUnitSim, ImageRecordedFromTheUnitExtractsToTheSameRecords)
{
    struct CCase
    {
        const char* unit;
        int32_t deviceType;
        uint32_t firstTable;
        int32_t os;
    };
    const CCase cases[] = {
        {kFamily0Unit, 0x0005, 1, 5402},
        {kHistoryUnit, 0x0701, PELLIN_DB_HISTORY_TABLE(20, 0x0100), 1},
    };
    // Each case restarts the unit from its own text: TearDown closes and stops, and m_handle is
    // reset before StartUnit opens it again.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.deviceType);
        TearDown();
        m_handle = PELLIN_INVALID_HANDLE;
        StartUnit(c.unit);
        uint8_t* image = nullptr;
        uint32_t size = 0;
        CDriverArray downloaded;
        int32_t count = 0;
        // Downloads and records the exchange into an image in one call. The image and its size
        // come back through the last two arguments.
        ASSERT_TRUE(PellinRecordDB2(m_handle, c.deviceType, kDownloadStation, 0, c.firstTable, c.os,
                                    PELLIN_DB_ALLTABLES | PELLIN_DB_MILLISECS, 0, nullptr, 0,
                                    downloaded.Out(), &count, 0, &image, &size))
            << std::hex << GetLastError();
        CDriverArray extracted;
        int32_t extractedCount = 0;
        ASSERT_TRUE(PellinExtractDB2(image, size, c.deviceType, kDownloadStation, 0, c.firstTable, c.os,
                                     PELLIN_DB_ALLTABLES, 0, nullptr, extracted.Out(), &extractedCount))
            << std::hex << GetLastError();
        // The caller owns the recorded image, so it is freed here once extraction has finished.
        PellinFree(image);
        EXPECT_GT(count, 0);
        // Both arrays are read as 14-byte records.
        EXPECT_EQ(Records(extracted.Get(), extractedCount, 14), Records(downloaded.Get(), count, 14));
    }
}

// TakeDoneRecords is called before the start, so the log keeps the array that event 2 hands over
// and frees it when the log is destroyed.
TEST_F(DownloadUnitSim, AsynchronousWithProgressAndCancellation)
{
    StartUnit(kFamily0Unit);
    CEventLog done;
    done.TakeDoneRecords();
    void* records = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(PellinDownloadDB2(m_handle, 0x0005, kDownloadStation, 0, 1, 5402,
                                  PELLIN_DB_ALLTABLES | PELLIN_DB_ASYNC, 0, &CEventLog::Callback, done.User(),
                                  &records, &count, 0, 0));
    // Sixty seconds to wait for event 2, which ends the asynchronous download.
    ASSERT_TRUE(done.WaitDone(60000));
    EXPECT_TRUE(done.DoneOk());
    EXPECT_EQ(Sorted(done.DoneRecords(12)), Family0Expected(2));
    std::vector<uint32_t> kinds = done.Kinds();
    // At least four events of kind 5 were logged along the way.
    EXPECT_GE(std::count(kinds.begin(), kinds.end(), 5u), 4);

    // Stopped inside the sampling tables: the chronologies come back with the failure, as
    // asked for.
    CEventLog stopped;
    stopped.TakeDoneRecords();
    // The callback returns 0 at the fourth event of kind 3, which stops the download.
    stopped.StopAt(3, 4);
    ASSERT_TRUE(PellinDownloadDB2(m_handle, 0x0005, kDownloadStation, 0, 1, 5402,
                                  PELLIN_DB_ALLTABLES | PELLIN_DB_ASYNC | PELLIN_DB_PARTIALONFAILURE, 0,
                                  &CEventLog::Callback, stopped.User(), &records, &count, 0, 0));
    ASSERT_TRUE(stopped.WaitDone(60000));
    EXPECT_FALSE(stopped.DoneOk());
    // With PELLIN_DB_PARTIALONFAILURE, the tables finished before the stop come back: 256 digital,
    // 40 analog and sampling table 0's 100 records.
    EXPECT_EQ(stopped.DoneRecords(12).size(), 256u + 40u + 100u);
    // The asynchronous call does not fill the records out-parameter; results arrive only through
    // event 2.
    EXPECT_EQ(records, nullptr);
}

} // namespace
