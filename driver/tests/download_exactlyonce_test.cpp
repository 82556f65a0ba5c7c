// Partial downloads as a plant runs them, against the simulated unit: run after run with new
// records in between, the link failing under some runs, the caller stopping at each of the
// events, the unit's clock set back once, a caller whose process ends inside a download. Across
// all of it every record the unit logged reaches the caller exactly once.
#include "clock_support.h"
#include "coresupport.h"
#include "download_unitsim_support.h"

#include "unitsim.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace dltest;
using namespace std::chrono_literals;
using unitsim::CFault;
using unitsim::FaultKind;

namespace {

constexpr uint8_t kOnceStation = 9;
constexpr int32_t kDeviceType = 0x0005;
constexpr int32_t kOs = 5402;
constexpr uint32_t kFlags = PELLIN_DB_PARTIAL | PELLIN_DB_ALLTABLES | PELLIN_DB_CLOCKEVENTS;

const char* const kUnit = "station 9\n"
                          "device family=0 version=5402\n"
                          "clock 2024-06-01 12:00:00 frozen\n"
                          "chrono digital count=40 capacity=400 step=5 seed=3 bottom=0x1000\n"
                          "chrono analog count=25 capacity=200 step=7 variables=3 bottom=0x2000\n"
                          "sampling 0 period=60 format=2 count=30 capacity=400\n";

using CKey = decltype(Key(CRecord{}));

// The callback of a run: stops at the nth event of a kind, and keeps the steps back reported.
struct CCaller
{
    uint32_t stopEvent = 0;
    int nth = 0;
    int seen = 0;
    std::vector<int32_t> stepsBack;

    static int32_t Callback(uintptr_t user, uint32_t, uint32_t, uint32_t event, int32_t, int32_t,
                            int32_t code, const void*, int32_t, int32_t)
    {
        auto* caller = reinterpret_cast<CCaller*>(user);
        if (event == PELLIN_DB_EVENT_CLOCK_BACK)
            caller->stepsBack.push_back(code);
        return event == caller->stopEvent && ++caller->seen == caller->nth ? 0 : 1;
    }
};

class ExactlyOnce : public testing::Test
{
protected:
    void SetUp() override
    {
        unitsim::CUnitSimOptions options;
        options.unitText = kUnit;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        m_handle = PellinOpenSocketExA("127.0.0.1", m_sim.RtuTcpPort(), PELLIN_SOCKET_RTU_TCP);
        ASSERT_NE(m_handle, PELLIN_INVALID_HANDLE) << std::hex << GetLastError();
        ASSERT_TRUE(PellinSetTimeout(m_handle, 250));
        ASSERT_TRUE(PellinSetTimeStampFilenameA(StampsPath().c_str()));
    }
    void TearDown() override
    {
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinCloseCom(m_handle);
        m_sim.Stop();
    }
    std::string StampsPath() const { return m_dir / "TimeStmp.dat"; }

    // One partial download on this thread; what it handed out, on success or failure.
    std::vector<CRecord> Run(CCaller& caller)
    {
        CDriverArray records;
        int32_t count = 0;
        PellinDownloadDB2(m_handle, kDeviceType, kOnceStation, 0, 1, kOs, kFlags, 0, &CCaller::Callback,
                          reinterpret_cast<uintptr_t>(&caller), records.Out(), &count, 0, 0);
        return Records(records.Get(), count, 12);
    }

    // Every record the unit ever wrote to its tables, as a download gives it.
    std::multiset<CKey> Logged()
    {
        std::multiset<CKey> all;
        for (unitsim::CTableKey table : {unitsim::DigitalChrono, unitsim::AnalogChrono})
            for (const auto& r : m_sim.WrittenRecords(table))
                all.insert(Key(Family0Record(r, false, 0)));
        uint8_t valueType = m_sim.LoggedTable(unitsim::SamplingTable(0))->spec.valueType;
        for (const auto& r : m_sim.WrittenRecords(unitsim::SamplingTable(0)))
            all.insert(Key(Family0Record(r, true, valueType)));
        return all;
    }

    void ExpectExactlyOnce(const std::multiset<CKey>& delivered)
    {
        std::multiset<CKey> logged = Logged();
        std::vector<CKey> missing, twice;
        std::set_difference(logged.begin(), logged.end(), delivered.begin(), delivered.end(),
                            std::back_inserter(missing));
        std::set_difference(delivered.begin(), delivered.end(), logged.begin(), logged.end(),
                            std::back_inserter(twice));
        EXPECT_TRUE(missing.empty()) << missing.size() << " records never delivered, of " << logged.size();
        EXPECT_TRUE(twice.empty()) << twice.size() << " records delivered more than once (or never logged)";
    }

    // Declared first: the zone is in force for the unit's whole life.
    clocktest::CLocalZone m_zone{"UTC0"};
    coretest::CTempDir m_dir;
    unitsim::CUnitSim m_sim;
    PellinHandle m_handle = PELLIN_INVALID_HANDLE;
};

struct CRunCase
{
    const char* what;
    // Requests answered before the fault strikes, and the fault; none: a clean link.
    int skip;
    std::optional<CFault> fault;
    uint32_t stopEvent; // 0: the caller never stops
    int nth;
    bool clockBack; // the records of this run are logged two hours before the last ones
};

TEST_F(ExactlyOnce, EveryRecordOnceAcrossRunsOfFaultsAndStops)
{
    const CRunCase runs[] = {
        {"first download", 0, std::nullopt, 0, 0, false},
        {"stop before the second table", 0, std::nullopt, PELLIN_DB_EVENT_TABLE_START, 2, false},
        {"stop after the first table", 0, std::nullopt, PELLIN_DB_EVENT_TABLE_END, 1, false},
        {"stop inside a table", 0, std::nullopt, PELLIN_DB_EVENT_PROGRESS, 2, false},
        {"stop at the start of a table's data", 0, std::nullopt, PELLIN_DB_EVENT_DATA, 3, false},
        {"silent unit in the second table", 8, CFault{FaultKind::Silence, 1}, 0, 0, false},
        {"stop before sorting", 0, std::nullopt, PELLIN_DB_EVENT_SORTING, 1, false},
        {"late reply in the first table", 4, CFault{FaultKind::Delay, 1, 400ms}, 0, 0, false},
        {"stop at the end", 0, std::nullopt, PELLIN_DB_EVENT_DONE, 1, false},
        {"peer drops mid-reply", 6, CFault{FaultKind::DropMidReply, 1}, 0, 0, false},
        {"unit's clock set back", 0, std::nullopt, 0, 0, true},
        {"oversized reply", 3, CFault{FaultKind::Oversized, 1}, PELLIN_DB_EVENT_TABLE_END, 3, false},
        {"connection dropped", 12, CFault{FaultKind::DropConnection, 1}, 0, 0, false},
        {"stop after the last table", 0, std::nullopt, PELLIN_DB_EVENT_TABLE_END, 3, false},
    };
    std::multiset<CKey> delivered;
    int64_t nextMs = int64_t(m_sim.WrittenRecords(unitsim::DigitalChrono).back().time + 60) * 1000;
    std::vector<int32_t> stepsBack;
    for (const CRunCase& run : runs) {
        SCOPED_TRACE(run.what);
        if (run.clockBack)
            nextMs -= 2 * 3600 * 1000;
        ASSERT_TRUE(m_sim.AppendLogged(unitsim::DigitalChrono, 3, nextMs));
        ASSERT_TRUE(m_sim.AppendLogged(unitsim::AnalogChrono, 2, nextMs + 500, 1000));
        ASSERT_TRUE(m_sim.AppendLogged(unitsim::SamplingTable(0), 1));
        nextMs += 30000;
        m_sim.ClearFaults();
        if (run.fault) {
            if (run.skip)
                m_sim.InjectFault(CFault{FaultKind::Delay, run.skip, 0ms});
            m_sim.InjectFault(*run.fault);
        }
        CCaller caller{run.stopEvent, run.nth, 0, {}};
        for (const CRecord& r : Run(caller))
            delivered.insert(Key(r));
        stepsBack.insert(stepsBack.end(), caller.stepsBack.begin(), caller.stepsBack.end());
        m_sim.ClearFaults();
    }
    CCaller last{};
    for (const CRecord& r : Run(last))
        delivered.insert(Key(r));
    ExpectExactlyOnce(delivered);
    // The step back was seen and reported, by the digital and the analog chronology.
    ASSERT_FALSE(stepsBack.empty());
    for (int32_t step : stepsBack)
        EXPECT_GE(step, 2 * 3600 - 60 * 30);
}

// More entries than the ring holds were written since the last download: the slot it resumed
// from is gone, and every entry the ring holds now is new.
TEST_F(ExactlyOnce, RingOverwrittenPastItsSlot)
{
    CCaller caller{};
    EXPECT_EQ(Run(caller).size(), 40u + 25u + 30u);
    ASSERT_TRUE(m_sim.AppendLogged(unitsim::DigitalChrono, 450));
    std::vector<CRecord> got = Run(caller);
    std::multiset<CKey> want, delivered;
    for (const auto& r : m_sim.LoggedRecords(unitsim::DigitalChrono))
        want.insert(Key(Family0Record(r, false, 0)));
    for (const CRecord& r : got)
        delivered.insert(Key(r));
    EXPECT_EQ(want.size(), 400u);
    EXPECT_EQ(delivered, want);
}

// The caller's process ends inside a download (at its end, or killed inside a table): the next
// download, by another process, still delivers every record.
TEST_F(ExactlyOnce, ACallerThatEndsInsideTheDownloadLosesNothing)
{
    const char* runtime = getenv("QX_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    std::multiset<CKey> delivered;
    for (const char* end : {"done", "table"}) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(m_sim.AppendLogged(unitsim::DigitalChrono, 4));
        ASSERT_TRUE(m_sim.AppendLogged(unitsim::SamplingTable(0), 2));
        {
            coretest::CHelperProcess probe(PELLIN_TEST_PROBE,
                                           {"download", StampsPath(), std::to_string(m_sim.RtuTcpPort()),
                                            std::to_string(kOnceStation), std::to_string(kDeviceType),
                                            std::to_string(kOs), end},
                                           coretest::CHelperProcess::Options{runtime, ""});
            ASSERT_TRUE(probe.Started());
            std::string line;
            ASSERT_TRUE(probe.ReadLine(line, 60000));
            EXPECT_EQ(line.rfind(std::string(end) == "done" ? "records " : "in table", 0), 0u) << line;
            // Leaving the scope kills what still runs.
        }
        CCaller caller{};
        for (const CRecord& r : Run(caller))
            delivered.insert(Key(r));
    }
    ExpectExactlyOnce(delivered);
}

} // namespace
