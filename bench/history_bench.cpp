// Records per second that the history controls download from the simulated unit (Modbus/TCP
// over loopback) into their appearances, each next to the driver's bare PellinDownloadDB2 of
// the same table on the engine's own connection, under its port lock. Each iteration runs the
// bare download and then the control's (from its download call to its final status, so the
// engine's cycle, the thread, the blocks sent to the window and the appearance's insertions all
// count); the ratios are printed, never asserted. The control must end with status 5 and the
// bare download bring the whole table, else the run is an error.
//
// The unit's tables are filled with its append before each size: a trend of one digital tag,
// the chronology list of the digital chronology (its records of eight variables, also with half
// of them older than the other half), and the unit's sampling table 0 (the driver's table 3).
//
// The alarm list: its full read of the unit's alarm table and the merge into its rows, against
// the driver's bare HistDownloadTable of that table. The bench runs the control's full read
// request itself, as the engine would, so that no cycle's wait is counted; the measured reads
// find the alarms the first one showed, so they write no row.
//
// Targets: the chronology list and the sampling table at least 0.9 at every size (the trend and
// the alarm list are there to compare with). docs/controls-history.md says what holds the
// lines below it.
//
// The engine's TCP cycle period is set as a user sets it, in the settings of the bench's own
// registry store (0 ms; HISTORY_BENCH_TCP_CYCLE_PERIOD=<ms> for another). It spaces the polls of
// registered controls only: a chart unregisters as it queues its download, so with no other
// control on the page its requests, and the presentation reads its thread asks for, are served
// without that pause, whatever the period.
#include "kernel/testing/privateruntimedir.h" // this run's own runtime directory

#include "history/alarmlistctrl.h"
#include "history/alarmrequests.h"
#include "history/dynchartctrl.h"
#include "history/dynchartdownload.h"
#include "history/dynchronoctrl.h"
#include "history/dynsamplingctrl.h"

#include "framework/basectrl.h"
#include "framework/driverbinding.h"
#include "framework/engine.h"

#include "bundleresources.h"

#include "simcommands.h"
#include "unitsim.h"

#include "com/ocidl.h"
#include "com/unknwn.h"
#include "portserver.h"
#include "registry/registry.h"
#include "ui/modal.h"
#include "ui/wnd.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The cycle period the engine is given (ms) and the bench's own registry store ("" when it
// could not be made), both set before the engine reads its settings.
constexpr DWORD kBenchTcpCyclePeriodMs = 0;
DWORD g_tcpCyclePeriod = kBenchTcpCyclePeriodMs;
char g_settingsStore[sizeof g_privateRuntimeDir + sizeof "/registry"];

// The engine reads the user's cycle periods once, as its objects are initialised (before main,
// after this program's runtime directory is made): its TcpCyclePeriod is written before that,
// into a registry store in the runtime directory that the rest of the run also uses.
__attribute__((constructor(102))) void WriteBenchSettings()
{
    if (const char* asked = getenv("HISTORY_BENCH_TCP_CYCLE_PERIOD"); asked && *asked) {
        char* end = nullptr;
        const unsigned long ms = strtoul(asked, &end, 10);
        if (*end == '\0' && ms <= 60000)
            g_tcpCyclePeriod = DWORD(ms);
    }
    if (!g_privateRuntimeDir[0])
        return;
    snprintf(g_settingsStore, sizeof g_settingsStore, "%s/registry", g_privateRuntimeDir);
    setenv("QX_REGISTRY_DIR", g_settingsStore, 1);
    HKEY key = nullptr;
    bool written =
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillmark\\PellinX", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (written) {
        written = RegSetValueExA(key, "TcpCyclePeriod", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&g_tcpCyclePeriod),
                                 sizeof g_tcpCyclePeriod) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    if (!written)
        g_settingsStore[0] = '\0';
}

using SteadyClock = std::chrono::steady_clock;

constexpr int64_t kFirstRecordMs = int64_t(1717200000) * 1000; // 2024-06-01 00:00:00 UTC
constexpr uint32_t kSpacingMs = 1000;
constexpr std::chrono::seconds kEndTimeout{30};

struct CTally
{
    int64_t records = 0;
    double seconds = 0;
    double PerSecond() const { return seconds > 0 ? double(records) / seconds : 0; }
};
std::map<std::string, CTally> g_tallies;

unitsim::CUnitSim* g_unit = nullptr;
CWnd* g_page = nullptr;

void Pump(DWORD ms)
{
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT) == WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

void Add(CTally& tally, int64_t records, SteadyClock::time_point start)
{
    tally.records += records;
    tally.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The table emptied and filled again with `count` records one second apart; with `setBack`,
// the second half is older than the first (the unit's clock set back between them).
bool Fill(const unitsim::CTableSpec& empty, size_t count, bool setBack, std::string& error)
{
    if (!g_unit->AddLoggedTable(empty, &error))
        return false;
    if (!setBack)
        return g_unit->AppendLogged(empty.key, count, kFirstRecordMs, kSpacingMs, &error);
    const size_t newer = count / 2;
    const int64_t olderStart = kFirstRecordMs - int64_t(count) * kSpacingMs;
    return g_unit->AppendLogged(empty.key, newer, kFirstRecordMs, kSpacingMs, &error) &&
           g_unit->AppendLogged(empty.key, count - newer, olderStart, kSpacingMs, &error);
}

// Counts the control's OnEndDownload events: status 1 is both "requested" and the end of a
// download whose every request failed early, so only the event tells that a download ended.
class CEndCounter : public CComObjectRoot<IDispatch>
{
public:
    explicit CEndCounter(const IID& events) : m_events(events) {}
    int ends = 0;

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id == kChartEventEndDownload)
            ++ends;
        return S_OK;
    }

protected:
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        if (!IsEqualIID(iid, m_events))
            return CComObjectRoot::QueryOtherInterface(iid, object);
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }

private:
    IID m_events;
};

// The control's events (of its own interface: the chart's, the chronology's or the sampling
// control's) advised to a counter for as long as it lives.
class CEndWatch
{
public:
    CEndWatch(CDynChartCtrl& control, const IID& events) : m_counter(new CEndCounter(events))
    {
        CComPtr<IConnectionPointContainer> container;
        IConnectionPointContainer* raw = nullptr;
        if (SUCCEEDED(control.ExternalQueryInterface(IConnectionPointContainer::QxIid(),
                                                     reinterpret_cast<void**>(&raw))))
            container.Attach(raw);
        if (container && SUCCEEDED(container->FindConnectionPoint(events, &m_point)) &&
            FAILED(m_point->Advise(static_cast<IDispatch*>(m_counter.Get()), &m_cookie)))
            m_point.Release();
    }
    ~CEndWatch()
    {
        if (m_point)
            m_point->Unadvise(m_cookie);
    }
    CEndWatch(const CEndWatch&) = delete;
    CEndWatch& operator=(const CEndWatch&) = delete;
    bool Advised() const { return m_point != nullptr; }
    int Ends() const { return m_counter->ends; }

private:
    CComPtr<CEndCounter> m_counter;
    CComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

// Waits for the control's next OnEndDownload after `before` of them; its final status, or -1
// after the time-out.
SHORT WaitEnd(const CDynChartCtrl& control, const CEndWatch& watch, int before)
{
    const auto deadline = SteadyClock::now() + kEndTimeout;
    while (watch.Ends() == before) {
        if (SteadyClock::now() > deadline)
            return -1;
        Pump(1);
    }
    return control.GetStatus();
}

// The unit as the engine's logon found it, for the bare download: the control's download goes
// with the same.
bool LogonRecord(PellinQuorixInfoShort& info)
{
    try {
        info = GetCommEngine().Logon();
        return true;
    } catch (...) {
        return false;
    }
}

struct SCase
{
    std::string name;
    unitsim::CTableSpec table;
    uint32_t bareTable; // the driver's table number for the same table
    bool setBack;
    const IID* events; // the control's event interface
    std::function<CDynChartCtrl*()> makeControl;
};

CLoggedTag* NewTag(bool chronology, LONG number, bool analog)
{
    auto* tag = new CLoggedTag();
    tag->m_isChronology = chronology;
    tag->m_isAnalog = analog;
    if (chronology)
        tag->m_tagAddress = number;
    else
        tag->m_tableIndex = number;
    return tag;
}

void Measure(benchmark::State& state, const SCase& bench)
{
    const size_t count = size_t(state.range(0));
    std::string error;
    if (!Fill(bench.table, count, bench.setBack, error)) {
        state.SkipWithError(("the unit's table: " + error).c_str());
        return;
    }
    CCommEngine& engine = GetCommEngine();
    CDynChartCtrl* control = bench.makeControl();
    auto watch = std::make_unique<CEndWatch>(*control, *bench.events);
    // Its window made, the control downloads once: a warm-up, not measured.
    const bool created =
        watch->Advised() && control->CreateEx(0, nullptr, "history", WS_CHILD | WS_VISIBLE, 0, 0, 780, 460,
                                              g_page->m_hWnd, HMENU(intptr_t(kChartAppearanceWindowId)));
    const SHORT first = created ? WaitEnd(*control, *watch, 0) : SHORT(-1);
    PellinQuorixInfoShort unit{};
    if (!watch->Advised()) {
        state.SkipWithError("the control's events could not be advised");
    } else if (!created) {
        state.SkipWithError("the control's window could not be made");
    } else if (first != kChartSucceeded) {
        state.SkipWithError(("the control's first download ended with status " + std::to_string(first)).c_str());
    } else if (!LogonRecord(unit)) {
        state.SkipWithError("the engine could not log on");
    } else {
        CTally bare, downloaded;
        for (auto _ : state) {
            auto start = SteadyClock::now();
            void* records = nullptr;
            int32_t got = 0;
            int ok = 0;
            {
                CCommAccessLock lock(engine);
                if (lock.IsValid())
                    ok = PellinDriver().PellinDownloadDB2(lock.GetHandle(), int32_t(unit.deviceType), 1, 0,
                                                          bench.bareTable, int32_t(unit.versionNumber),
                                                          kChartDownloadFlags, 0, nullptr, 0, &records, &got,
                                                          0, 0);
            }
            Add(bare, got, start);
            if (ok)
                PellinDriver().PellinFree(records);
            if (!ok || size_t(got) != count) {
                state.SkipWithError("the bare download failed");
                break;
            }
            start = SteadyClock::now();
            VARIANT_BOOL started = VARIANT_FALSE;
            const int ends = watch->Ends();
            control->DownloadData(&started);
            const SHORT status = started ? WaitEnd(*control, *watch, ends) : SHORT(-1);
            Add(downloaded, int64_t(count), start);
            if (status != kChartSucceeded) {
                state.SkipWithError(("the control ended with status " + std::to_string(status)).c_str());
                break;
            }
        }
        const std::string size = std::to_string(count);
        state.counters["control records/s"] = downloaded.PerSecond();
        state.counters["bare records/s"] = bare.PerSecond();
        g_tallies[bench.name + " " + size] = downloaded;
        g_tallies["bare " + bench.name + " " + size] = bare;
    }
    watch.reset();
    control->DestroyWindow();
    control->InternalRelease();
    Pump(0);
}

unitsim::CTableSpec EmptyTable(unitsim::CTableKey key, uint16_t variables)
{
    unitsim::CTableSpec table;
    table.key = key;
    table.variables = variables;
    if (key.type == unitsim::SamplingTable(0).type)
        table.stepMs = kSpacingMs;
    return table;
}

const SCase kTrend{"trend", EmptyTable(unitsim::DigitalChrono, 1), 1, false, &DIID_DDynChartEvents, [] {
                       auto* control = new CDynChartCtrl();
                       CLoggedTag* tag = NewTag(true, 1, false);
                       control->GetLoggedTags()->Add(tag);
                       tag->InternalRelease();
                       return control;
                   }};
const SCase kChronology{
    "chronology list", EmptyTable(unitsim::DigitalChrono, 8), 1, false, &DIID_DDynChronoEvents, [] {
        return static_cast<CDynChartCtrl*>(new CDynChronoCtrl());
    }};
const SCase kChronologySetBack{
    "chronology list set back", EmptyTable(unitsim::DigitalChrono, 8), 1, true, &DIID_DDynChronoEvents, [] {
        return static_cast<CDynChartCtrl*>(new CDynChronoCtrl());
    }};
// The unit's sampling table 0 is the driver's table 3, a tag's table index 1.
const SCase kSampling{
    "sampling table", EmptyTable(unitsim::SamplingTable(0), 1), 3, false, &DIID_DDynSamplingEvents, [] {
        auto* control = static_cast<CDynChartCtrl*>(new CDynSamplingCtrl());
        CLoggedTag* tag = NewTag(false, 1, true);
        control->GetLoggedTags()->Add(tag);
        tag->InternalRelease();
        return control;
    }};

void BM_Trend(benchmark::State& state)
{
    Measure(state, kTrend);
}
void BM_ChronologyList(benchmark::State& state)
{
    Measure(state, kChronology);
}
void BM_ChronologyListSetBack(benchmark::State& state)
{
    Measure(state, kChronologySetBack);
}
void BM_SamplingTable(benchmark::State& state)
{
    Measure(state, kSampling);
}
// A download of 50000 records takes a good part of a second on each side: a few alternations
// are enough, whatever the minimum time asked. The trend's ratios are compared with each
// other, so they get more alternations against the machine's noise.
BENCHMARK(BM_Trend)->Arg(5000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trend)->Arg(50000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChronologyList)->Arg(5000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChronologyList)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChronologyListSetBack)->Arg(5000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChronologyListSetBack)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplingTable)->Arg(5000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplingTable)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- The alarm list ----

// The control's requests, caught before the engine's queue: the bench runs its full reads
// itself, and the polling requests of its cycles go unanswered.
struct SCaughtRequests
{
    std::vector<std::unique_ptr<CCommRequest>> requests;
    std::unique_ptr<CAlarmListCommRequest> TakeFullRead()
    {
        for (auto& request : requests)
            if (auto* read = dynamic_cast<CAlarmListCommRequest*>(request.get())) {
                request.release();
                requests.clear();
                return std::unique_ptr<CAlarmListCommRequest>(read);
            }
        requests.clear();
        return nullptr;
    }
};

// The control's full read as the engine runs it (under the port lock, on the engine's
// connection), then its result merged into the control; false when either failed.
bool FullRead(CAlarmListCtrl& control, SCaughtRequests& caught)
{
    control.QueueFullRead();
    std::unique_ptr<CAlarmListCommRequest> read = caught.TakeFullRead();
    if (!read)
        return false;
    CCommEngine& engine = GetCommEngine();
    read->m_engine = &engine;
    read->m_ownerControl = &control;
    {
        CCommAccessLock lock(engine);
        if (!lock.IsValid())
            return false;
        read->m_handle = lock.GetHandle();
        read->Execute();
    }
    read->OnResult();
    return read->m_error == kRequestOk;
}

void BM_AlarmList(benchmark::State& state)
{
    const int count = int(state.range(0));
    // The unit's alarm table only grows: the alarms missing up to this size are appended.
    static int s_alarms = 0;
    std::string out, error;
    if (count > s_alarms &&
        unitsim::RunUnitCommand(*g_unit, "append alarms " + std::to_string(count - s_alarms), out, error) !=
            unitsim::CommandOutcome::Done) {
        state.SkipWithError(("the unit's alarms: " + error).c_str());
        return;
    }
    s_alarms = count;
    SCaughtRequests caught;
    auto* control = new CAlarmListCtrl();
    control->SetRequestSinkForTesting([&caught](CCommRequest* request) { caught.requests.emplace_back(request); });
    // The first full read (the logon, every row written) is a warm-up; the measured ones find
    // the same alarms.
    if (!control->CreateEx(0, nullptr, "alarms", WS_CHILD | WS_VISIBLE, 0, 0, 780, 460, g_page->m_hWnd,
                           HMENU(intptr_t(1))) ||
        !FullRead(*control, caught) || control->GetRows().GetCount() != count) {
        state.SkipWithError("the control's first full read failed");
    } else {
        CTally bare, read;
        const SPellinDriver& driver = PellinDriver();
        for (auto _ : state) {
            auto start = SteadyClock::now();
            void* records = nullptr;
            int32_t got = 0;
            int ok = 0;
            {
                CCommAccessLock lock(GetCommEngine());
                uint32_t last = 0;
                int32_t proposition = -1;
                if (lock.IsValid())
                    ok = driver.HistDownloadTable(lock.GetHandle(), 1, kAlarmTableType, 0xFFFF, 0, nullptr, &last,
                                                  nullptr, 0, &records, &got, &proposition, 0, 0);
            }
            Add(bare, got, start);
            driver.PellinFree(records);
            if (!ok || got != count) {
                state.SkipWithError("the bare read failed");
                break;
            }
            start = SteadyClock::now();
            const bool done = FullRead(*control, caught);
            Add(read, count, start);
            if (!done || control->GetRows().GetCount() != count) {
                state.SkipWithError("the control's full read failed");
                break;
            }
        }
        state.counters["control alarms/s"] = read.PerSecond();
        state.counters["bare alarms/s"] = bare.PerSecond();
        g_tallies["alarm list " + std::to_string(count)] = read;
        g_tallies["bare alarm list " + std::to_string(count)] = bare;
    }
    control->SetRequestSinkForTesting([](CCommRequest* request) { delete request; });
    control->DestroyWindow();
    control->InternalRelease();
    Pump(0);
}
BENCHMARK(BM_AlarmList)->Arg(5000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlarmList)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond);

// "<what> N <unit>[, clock set back]: R" for the case's two sizes.
void PrintRatios(const std::string& name, const char* what, const char* unit, const char* suffix = "",
                 std::initializer_list<int> counts = {5000, 50000})
{
    for (int count : counts) {
        const std::string key = name + ' ' + std::to_string(count);
        const double a = g_tallies[key].PerSecond();
        const double b = g_tallies["bare " + key].PerSecond();
        if (a <= 0 || b <= 0)
            printf("%s %d %s%s: n/a\n", what, count, unit, suffix);
        else
            printf("%s %d %s%s: %.2f  (%.0f / %.0f %s per second)\n", what, count, unit, suffix, a / b, a, b, unit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!g_settingsStore[0]) {
        fprintf(stderr, "the bench's registry store (its TcpCyclePeriod) could not be written\n");
        return 1;
    }
    if (!RegisterPortServer(g_settingsStore))
        return 1;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A box (a failure's message) must not stop the run: answered at once.
    SetModalLoopHook([](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox)
            fprintf(stderr, "message: %s\n", loop.text.c_str());
        return IDOK;
    });

    // The module's texts and dialog templates (the program's own bundle, copied beside it), as
    // a control's first client site would choose them: the chronology list and the sampling
    // table are dialogs made from them.
    CopyLanguageHelpFile(0x0409, FALSE);
    ReloadModuleResources();

    unitsim::CUnitSim unit;
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=7\n"
                       "clock 2024-06-02 00:00:00 frozen\n"
                       "chrono digital count=0\n"
                       "sampling 0 count=0 period=1\n"
                       "alarmtable count=0\n";
    if (!unit.Start(options)) {
        fprintf(stderr, "simulated unit: %s\n", unit.Error().c_str());
        return 1;
    }
    g_unit = &unit;
    CCommEngine& engine = GetCommEngine();
    engine.AddRef();
    engine.SetControlStart(TRUE);
    engine.SetSlaveAddress(1);
    engine.ApplyCommState(0);
    engine.SetCommPort(("127.0.0.1:" + std::to_string(unit.ModbusTcpPort())).c_str());
    int result = 0;
    {
        CWnd page;
        if (!page.CreateEx(0, nullptr, "history_bench", WS_OVERLAPPEDWINDOW, 0, 0, 800, 500, nullptr, nullptr)) {
            fprintf(stderr, "the page window could not be made\n");
            result = 1;
        } else {
            engine.StartThread();
            g_page = &page;
            benchmark::RunSpecifiedBenchmarks();
            g_page = nullptr;
            engine.StopThread();
            page.DestroyWindow();
        }
    }
    engine.Release();
    benchmark::Shutdown();
    g_unit = nullptr;
    unit.Stop();
    if (result)
        return result;
    printf(
        "\nDownloads from the simulated unit over Modbus/TCP on loopback, the engine's TcpCyclePeriod %lu ms "
        "(the bench's own settings), control rate / the bare driver call's rate on the same table "
        "(alternating); targets: chronology list and sampling table >= 0.9 at every size:\n",
        static_cast<unsigned long>(g_tcpCyclePeriod));
    PrintRatios(kTrend.name, "trend", "records");
    PrintRatios("alarm list", "alarm list", "alarms", "", {5000, 20000});
    PrintRatios(kChronology.name, "chronology list", "records");
    PrintRatios(kChronologySetBack.name, "chronology list", "records", ", clock set back");
    PrintRatios(kSampling.name, "sampling table", "samples");
    return 0;
}
