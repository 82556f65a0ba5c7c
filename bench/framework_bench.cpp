// Values per second that the control module's engine delivers to a stand-in control through
// its driver cycle on the simulated unit's pseudo-terminal (no pause between polls), next to
// the same batches read with the bare driver under the same port's lock; and requests per
// second served from the engine's queue, next to the same reads made bare. The sides alternate
// within each iteration, so that both meet the same load of the machine; the ratios are
// printed, never asserted, with where a queued request's time goes.
//
// Target: queued requests, engine / bare driver >= 0.9.
#include "kernel/testing/privateruntimedir.h" // this run's own runtime directory

#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/enginestandin.h"

#include "unitsim.h"

#include "com/bstr.h"
#include "kernel/testing/tempdir.h"

#include "portserver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Two batches of words (123 and 77), one of bits.
constexpr int kWords = 200;
constexpr int kBits = 64;
constexpr int kPollsPerSlice = 20;
constexpr int kRequestsPerSlice = 40;

struct CTally
{
    int64_t items = 0;
    double seconds = 0;
    double PerSecond() const { return seconds > 0 ? double(items) / seconds : 0; }
};
std::map<std::string, CTally> g_tallies;
int64_t g_failedRequests = 0;
// Where a queued request's time goes: its read, and its answer's way to the control's thread.
SteadyClock::duration g_requestReads{};
SteadyClock::duration g_requestAnswers{};
int64_t g_requestsTimed = 0;

unitsim::CUnitSim* g_unit = nullptr;

void Pump(DWORD ms)
{
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT) == WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
}

void SetUpEngine(CCommEngine& engine)
{
    engine.SetControlStart(TRUE);
    engine.ApplyCommState(19200);
    engine.SetParity(FALSE);
    engine.SetCommPort(g_unit->PtyPath().c_str());
}

// The same reads a poll makes, each under the port's lock, with the bare driver.
int64_t BareBatches(CCommEngine& engine, int polls)
{
    const SPellinDriver& driver = PellinDriver();
    int32_t values[1600];
    int64_t delivered = 0;
    for (int poll = 0; poll < polls; ++poll) {
        for (const auto& [unit, first, count] :
             {std::tuple{1, 0, 123}, std::tuple{1, 123, kWords - 123}, std::tuple{0, 0, kBits}}) {
            CCommAccessLock lock(engine);
            if (lock.IsValid() &&
                driver.PellinReadAbsolute(lock.GetHandle(), 1, unit, WORD(first), count, values, 0) == 1)
                delivered += count;
        }
    }
    return delivered;
}

class CBatchRequest : public CCommRequest
{
public:
    CBatchRequest(HWND owner, int64_t& done, int64_t& answered)
        : CCommRequest(owner), m_done(done), m_answered(answered)
    {
    }
    void Execute() override
    {
        int32_t values[123];
        const auto start = SteadyClock::now();
        m_ok = PellinDriver().PellinReadAbsolute(m_handle, 1, 1, 0, 123, values, 0) == 1;
        m_read = SteadyClock::now();
        g_requestReads += m_read - start;
    }
    void OnResult() override
    {
        // On the control's thread: the answer's way there (the engine waits for it).
        g_requestAnswers += SteadyClock::now() - m_read;
        m_done += m_ok ? 1 : 0;
        ++m_answered;
    }

private:
    int64_t& m_done;
    int64_t& m_answered;
    bool m_ok = false;
    SteadyClock::time_point m_read;
};

// The engine keeps its connection open while no control is registered: its cycle then waits,
// and the bare side uses the same open port.
struct SRig
{
    CCommEngine engine;
    CEngineStandIn control{engine};
    int64_t values = 0;
    int64_t requests = 0;
    int64_t answered = 0;

    SRig()
    {
        SetUpEngine(engine);
        control.m_keepLog = false;
        for (int a = 0; a < kWords; ++a)
            control.Watch(PolledTagSets::kWords, WORD(a));
        for (int a = 0; a < kBits; ++a)
            control.Watch(PolledTagSets::kBits, WORD(a));
        control.m_onValues = [this](const PolledValuesBlock& block) {
            values += block.success ? block.count : 0;
        };
        engine.StartThread();
        while (engine.GetPollCount() < 1 && engine.IsThreadRunning())
            Pump(20);
        engine.UnregisterWindow(control.Handle());
    }
    ~SRig() { engine.StopThread(); }
};

SRig* g_rig = nullptr;

void Add(CTally& tally, int64_t items, SteadyClock::time_point start)
{
    tally.items += items;
    tally.seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void BM_DriverCycle(benchmark::State& state)
{
    SRig& rig = *g_rig;
    CTally engineSide;
    CTally bareSide;
    for (auto _ : state) {
        // The engine's slice: the values delivered from one poll's start to a later one's.
        rig.engine.RegisterWindow(rig.control.Handle());
        DWORD from = rig.engine.GetPollCount() + 1;
        while (rig.engine.GetPollCount() < from)
            Pump(1);
        rig.values = 0;
        auto start = SteadyClock::now();
        while (rig.engine.GetPollCount() < from + kPollsPerSlice)
            Pump(1);
        Add(engineSide, rig.values, start);
        rig.engine.UnregisterWindow(rig.control.Handle());
        // The poll under way when the window went still reads: the bare slice starts after it,
        // not sharing the port with it (it ends counted; a cycle already waiting counts none).
        const auto settle = SteadyClock::now() + std::chrono::milliseconds(20);
        while (rig.engine.GetPollCount() < from + kPollsPerSlice + 1 && SteadyClock::now() < settle)
            Pump(1);
        // The bare slice.
        start = SteadyClock::now();
        Add(bareSide, BareBatches(rig.engine, kPollsPerSlice), start);
    }
    state.counters["engine values/s"] = engineSide.PerSecond();
    state.counters["bare values/s"] = bareSide.PerSecond();
    g_tallies["engine cycle"] = engineSide;
    g_tallies["bare cycle"] = bareSide;
}
BENCHMARK(BM_DriverCycle)->Unit(benchmark::kMillisecond);

void BM_QueuedRequests(benchmark::State& state)
{
    SRig& rig = *g_rig;
    CTally engineSide;
    CTally bareSide;
    const SPellinDriver& driver = PellinDriver();
    g_requestReads = g_requestAnswers = {};
    g_requestsTimed = 0;
    for (auto _ : state) {
        rig.requests = 0;
        rig.answered = 0;
        auto start = SteadyClock::now();
        for (int i = 0; i < kRequestsPerSlice; ++i)
            rig.engine.m_requestQueue.Add(new CBatchRequest(rig.control.Handle(), rig.requests, rig.answered));
        // A failed read is answered too: wait for the answers, count the successes.
        while (rig.answered < kRequestsPerSlice && rig.engine.IsThreadRunning())
            Pump(1);
        Add(engineSide, rig.requests, start);
        g_requestsTimed += rig.answered;
        g_failedRequests += rig.answered - rig.requests;
        start = SteadyClock::now();
        int64_t bare = 0;
        int32_t values[123];
        for (int i = 0; i < kRequestsPerSlice; ++i) {
            CCommAccessLock lock(rig.engine);
            if (lock.IsValid() && driver.PellinReadAbsolute(lock.GetHandle(), 1, 1, 0, 123, values, 0) == 1)
                ++bare;
        }
        Add(bareSide, bare, start);
    }
    state.counters["engine requests/s"] = engineSide.PerSecond();
    state.counters["bare reads/s"] = bareSide.PerSecond();
    g_tallies["engine requests"] = engineSide;
    g_tallies["bare requests"] = bareSide;
}
BENCHMARK(BM_QueuedRequests)->Unit(benchmark::kMillisecond);

void PrintRatio(const char* what, const char* numerator, const char* denominator, const char* unit)
{
    const double a = g_tallies[numerator].PerSecond();
    const double b = g_tallies[denominator].PerSecond();
    if (a <= 0 || b <= 0) {
        printf("%-34s n/a\n", what);
        return;
    }
    printf("%-34s %6.2f  (%.0f / %.0f %s per second)\n", what, a / b, a, b, unit);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    qxtesting::CTempDir store("qx-framework-bench-registry");
    if (!RegisterPortServer(store.Path()))
        return 1;
    unitsim::CUnitSim unit;
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=1\n";
    if (!unit.Start(options)) {
        fprintf(stderr, "simulated unit: %s\n", unit.Error().c_str());
        return 1;
    }
    for (int i = 0; i < kWords; ++i)
        unit.SetWord(uint16_t(i), uint16_t(0x1000 + i));
    g_unit = &unit;
    {
        SRig rig;
        if (!rig.engine.IsThreadRunning()) {
            fprintf(stderr, "the engine could not open the unit's line\n");
            return 1;
        }
        g_rig = &rig;
        benchmark::RunSpecifiedBenchmarks();
        g_rig = nullptr;
    }
    benchmark::Shutdown();
    g_unit = nullptr;
    unit.Stop();
    printf("\nOn the pseudo-terminal, engine rate / bare driver rate (alternating):\n");
    PrintRatio("driver cycle (200 words, 64 bits)", "engine cycle", "bare cycle", "values");
    PrintRatio("queued requests (123 words)", "engine requests", "bare requests", "reads");
    if (g_requestsTimed > 0 && g_tallies["bare requests"].PerSecond() > 0) {
        auto us = [](SteadyClock::duration d) {
            return std::chrono::duration<double, std::micro>(d).count() / double(g_requestsTimed);
        };
        printf("a queued request: read %.0f us, its answer to the control's thread %.0f us; "
               "a bare read %.0f us\n",
               us(g_requestReads), us(g_requestAnswers), 1e6 / g_tallies["bare requests"].PerSecond());
    }
    if (g_failedRequests)
        printf("queued requests that failed: %lld\n", static_cast<long long>(g_failedRequests));
    return 0;
}
