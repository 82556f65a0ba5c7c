// The engine's thread against fake ports and a fake driver, for what the simulated unit cannot
// show: the message order of a poll, the life of a request, stops while a control is busy, the
// driver's retries, the socket's pause by an injected clock, a failed logon, a failed open.
#include "enginetest.h"

#include "framework/commrequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace enginetest;

namespace {

class FakeEngine : public EngineTest
{
protected:
    void SetUp() override
    {
        UseFakePorts();
        m_engine.SetControlStart(TRUE);
        m_engine.SetCommPort("/dev/fake");
        m_engine.ApplyCommState(19200);
    }
    bool WaitPolls(DWORD polls)
    {
        return PumpUntil([&] { return m_engine.GetPollCount() >= polls; });
    }

    CFakeDriver m_driver;
};

// A request that notes what happened to it.
struct SRequestTrace
{
    std::atomic<int> executed{0};
    std::atomic<int> results{0};
    std::atomic<int> deleted{0};
    int error = -1;
    std::function<void()> onExecute;
};

class CTracedRequest : public CCommRequest
{
public:
    CTracedRequest(HWND owner, SRequestTrace& trace) : CCommRequest(owner), m_trace(trace) {}
    ~CTracedRequest() override { ++m_trace.deleted; }
    void Execute() override
    {
        ++m_trace.executed;
        if (m_trace.onExecute)
            m_trace.onExecute();
    }
    void OnResult() override
    {
        ++m_trace.results;
        m_trace.error = m_error;
    }

private:
    SRequestTrace& m_trace;
};

} // namespace

TEST_F(FakeEngine, OnePollAsksReadsAndOffersARequestInOrder)
{
    {
        std::lock_guard<std::mutex> guard(FakeUnit().lock);
        FakeUnit().values[{1, 10}] = 1234;
        FakeUnit().values[{1, 11}] = 42;
        FakeUnit().values[{0, 3}] = 1;
        FakeUnit().values[{2, 20}] = 0x12345678;
    }
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 10);
    control.Watch(PolledTagSets::kWords, 11);
    control.Watch(PolledTagSets::kBits, 3);
    control.Watch(PolledTagSets::kLongs, 20);
    std::map<std::pair<DWORD, WORD>, DWORD> seen;
    control.m_onValues = [&](const PolledValuesBlock& block) {
        for (WORD a = block.firstAddress; a < block.firstAddress + block.count; ++a) {
            DWORD value;
            if (block.Find(a, value))
                seen[{block.group, a}] = value;
        }
    };
    SRequestTrace queued;
    m_engine.m_requestQueue.Add(new CTracedRequest(control.Handle(), queued));
    SRequestTrace held;
    control.HoldRequest(new CTracedRequest(control.Handle(), held));
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    m_engine.StopThread();

    const std::vector<std::string> firstPoll(control.m_log.begin(), control.m_log.begin() + 7);
    EXPECT_EQ(firstPoll, (std::vector<std::string>{"done", "collect", "values", "values", "values",
                                                   "getrequest", "done"}));
    EXPECT_EQ(seen[std::make_pair(DWORD(1), WORD(10))], 1234u);
    EXPECT_EQ(seen[std::make_pair(DWORD(1), WORD(11))], 42u);
    EXPECT_EQ(seen[std::make_pair(DWORD(0), WORD(3))], 1u);
    EXPECT_EQ(seen[std::make_pair(DWORD(2), WORD(20))], 0x12345678u);
    for (SRequestTrace* trace : {&queued, &held}) {
        EXPECT_EQ(trace->executed.load(), 1);
        EXPECT_EQ(trace->results.load(), 1);
        EXPECT_EQ(trace->deleted.load(), 1);
        EXPECT_EQ(trace->error, 0);
    }
    // The words 10 and 11 are one read.
    std::lock_guard<std::mutex> guard(FakeUnit().lock);
    EXPECT_EQ(std::count(FakeUnit().calls.begin(), FakeUnit().calls.end(), "read 1 10 2"), 1);
    EXPECT_NE(std::find(FakeUnit().calls.begin(), FakeUnit().calls.end(), "read 2 20 1"),
              FakeUnit().calls.end());
}

// A poll's blocks reach the controls together after its reads, in the order read; at most 8
// wait, and on a slow line (a read of 60 ms here) each goes out before the next read.
TEST_F(FakeEngine, BlocksAreHandedOverAfterTheReadsAtMostEightAtATimeOrOnceOld)
{
    struct SCase
    {
        const char* what;
        DWORD readTicks;
        std::vector<int> readsSeen; // by block: the reads made when it reached the control
    };
    const std::vector<SCase> cases = {
        {"fast line", 0, {8, 8, 8, 8, 8, 8, 8, 8, 10, 10}},
        {"slow line", 60, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<DWORD> now{5000};
        m_engine.SetTickSource([&] { return now.load(); });
        std::atomic<int> reads{0};
        {
            std::lock_guard<std::mutex> guard(FakeUnit().lock);
            FakeUnit().onRead = [&, c] {
                now += c.readTicks;
                ++reads;
            };
        }
        CEngineStandIn control(m_engine);
        // Ten words two apart: ten batches.
        for (WORD a = 0; a < 20; a += 2)
            control.Watch(PolledTagSets::kWords, a);
        std::vector<int> seen;
        std::vector<WORD> firsts;
        control.m_onValues = [&](const PolledValuesBlock& block) {
            if (seen.size() < 10) {
                seen.push_back(reads.load());
                firsts.push_back(block.firstAddress);
            }
        };
        ASSERT_TRUE(m_engine.StartThread());
        ASSERT_TRUE(WaitPolls(1));
        m_engine.StopThread();
        EXPECT_EQ(seen, c.readsSeen);
        EXPECT_EQ(firsts, (std::vector<WORD>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
        control.DestroyWindow();
        std::lock_guard<std::mutex> guard(FakeUnit().lock);
        FakeUnit().onRead = nullptr;
        m_engine.SetTickSource(nullptr);
    }
}

TEST_F(FakeEngine, RequestWithoutAccessIsAnsweredWithError1AndNeverExecuted)
{
    m_calls.accessFails = true;
    CEngineStandIn control(m_engine);
    SRequestTrace trace;
    m_engine.m_requestQueue.Add(new CTracedRequest(control.Handle(), trace));
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return trace.deleted == 1; }));
    EXPECT_EQ(trace.executed.load(), 0);
    EXPECT_EQ(trace.results.load(), 1);
    EXPECT_EQ(trace.error, kRequestCommError);
}

TEST_F(FakeEngine, RequestOfAWindowGoneIsExecutedAndDeletedWithoutAnswer)
{
    CEngineStandIn control(m_engine);
    CEngineStandIn other(m_engine); // keeps the cycle polling after the first window goes
    SRequestTrace trace;
    CEvent executing(FALSE, TRUE);
    CEvent windowGone(FALSE, TRUE);
    trace.onExecute = [&] {
        executing.SetEvent();
        windowGone.Lock(20000);
    };
    control.HoldRequest(new CTracedRequest(control.Handle(), trace));
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return executing.Lock(0); }));
    control.DestroyWindow();
    windowGone.SetEvent();
    ASSERT_TRUE(PumpUntil([&] { return trace.deleted == 1; }));
    EXPECT_EQ(trace.executed.load(), 1);
    EXPECT_EQ(trace.results.load(), 0);
}

TEST_F(FakeEngine, StopCompletesWhileTheEngineWaitsOnABusyControl)
{
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 1);
    ASSERT_TRUE(m_engine.StartThread());
    // The user-interface thread is busy (it does not pump) while the engine sends to it.
    const uint64_t start = GetTickCount64();
    while (!(GetQueueStatus(QS_SENDMESSAGE) & (QS_SENDMESSAGE << 16)) && GetTickCount64() - start < 20000)
        std::this_thread::yield();
    ASSERT_TRUE(GetQueueStatus(QS_SENDMESSAGE) & (QS_SENDMESSAGE << 16));
    m_engine.StopThread();
    EXPECT_FALSE(m_engine.IsThreadRunning());
    // The send the stop served reached the control.
    ASSERT_FALSE(control.m_log.empty());
    EXPECT_STREQ(control.m_log.front(), "collect");
}

TEST_F(FakeEngine, DriverRetriesAreOneWhileCyclingAndComeBackAfter)
{
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 1);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    m_engine.StopThread();
    std::lock_guard<std::mutex> guard(FakeUnit().lock);
    EXPECT_EQ(FakeUnit().retries, (std::vector<int>{1, 3}));
    EXPECT_EQ(FakeUnit().retriesNow, 3);
}

TEST_F(FakeEngine, SocketPollsPauseForTheRestOfThePeriodAtLeast20Ms)
{
    struct SCase
    {
        DWORD pollTicks;
        DWORD pause;
    };
    for (const SCase& c : {SCase{100, 900}, SCase{1500, 20}, SCase{995, 20}}) {
        SCOPED_TRACE(c.pollTicks);
        std::atomic<DWORD> now{5000};
        m_engine.SetTickSource([&] { return now.load(); });
        {
            std::lock_guard<std::mutex> guard(FakeUnit().lock);
            FakeUnit().onRead = [&, c] { now += c.pollTicks; };
        }
        m_engine.SetTcpCyclePeriod(1000);
        m_engine.ApplyCommState(0);
        m_engine.SetCommPort("127.0.0.1:502");
        CEngineStandIn control(m_engine);
        control.Watch(PolledTagSets::kWords, 1);
        ASSERT_TRUE(m_engine.StartThread());
        ASSERT_TRUE(WaitPolls(1));
        ASSERT_TRUE(PumpUntil([&] { return m_engine.GetLastPause() != 0; }));
        EXPECT_EQ(m_engine.GetLastPause(), c.pause);
        m_engine.StopThread();
        control.DestroyWindow();
        std::lock_guard<std::mutex> guard(FakeUnit().lock);
        FakeUnit().onRead = nullptr;
        m_engine.SetTickSource(nullptr);
    }
}

TEST_F(FakeEngine, FailedLogonFailsThePollsBatchesAndIsTriedAgainLater)
{
    FakeUnit().logonFailures = 1;
    std::atomic<DWORD> now{1000};
    m_engine.SetTickSource([&] { return now.load(); });
    {
        std::lock_guard<std::mutex> guard(FakeUnit().lock);
        FakeUnit().values[{1, 7}] = 77;
    }
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 7);
    std::vector<int> outcomes;
    control.m_onValues = [&](const PolledValuesBlock& block) { outcomes.push_back(block.success); };
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(3));
    // Within a second of the failure the logon is not tried again: every poll fails.
    EXPECT_EQ(FakeUnit().logons.load(), 1);
    now += 1000;
    ASSERT_TRUE(PumpUntil([&] { return !outcomes.empty() && outcomes.back() == 1; }));
    m_engine.StopThread();
    EXPECT_EQ(FakeUnit().logons.load(), 2);
    EXPECT_EQ(outcomes.front(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !m_boxes.m_boxes.empty(); }));
    EXPECT_EQ(m_boxes.m_boxes.size(), 1u);
    EXPECT_NE(m_boxes.m_boxes[0].find("Pellin: Communication error"), std::string::npos);
    // The stop told the control.
    ASSERT_TRUE(PumpUntil([&] { return control.m_log.back() == std::string("stopped"); }));
}

TEST_F(EngineTest, FailedOpenAnswersQueuedRequestsPostsStoppedAndLetsTheEngineStartAgain)
{
    CFakeDriver driver;
    UseFakePorts(HRESULT(0x80070002));
    m_engine.SetCommPort("/dev/ttyS7");
    CEngineStandIn control(m_engine);
    SRequestTrace traces[3];
    for (SRequestTrace& trace : traces)
        m_engine.m_requestQueue.Add(new CTracedRequest(control.Handle(), trace));
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(
        PumpUntil([&] { return !control.m_log.empty() && control.m_log.back() == std::string("stopped"); }));
    for (SRequestTrace& trace : traces) {
        EXPECT_EQ(trace.executed.load(), 0);
        EXPECT_EQ(trace.results.load(), 1);
        EXPECT_EQ(trace.deleted.load(), 1);
        EXPECT_EQ(trace.error, kRequestCommError);
    }
    ASSERT_TRUE(PumpUntil([&] { return m_boxes.m_boxes.size() >= 2; }));
    // The port that failed, by name and kind; and the engine's own text, as no control started it.
    std::sort(m_boxes.m_boxes.begin(), m_boxes.m_boxes.end());
    EXPECT_EQ(m_boxes.m_boxes,
              (std::vector<std::string>{"Failed to open the serial port /dev/ttyS7, error 80070002",
                                        "The connection to the unit could not be opened."}));
    // The ended thread is reaped by the next start.
    ASSERT_TRUE(PumpUntil([&] { return !m_engine.IsThreadRunning(); }));
    EXPECT_TRUE(m_engine.StartThread());
}

TEST_F(FakeEngine, OpenPassesTimeOutAndParityByTheSettings)
{
    struct SCase
    {
        DWORD baud;
        BOOL even;
        const char* open;
    };
    for (const SCase& c :
         {SCase{2400, TRUE, "serial /dev/fake 2400 2 2000"},
          SCase{2401, FALSE, "serial /dev/fake 2401 0 500"}, SCase{0, TRUE, "socket /dev/fake"}}) {
        m_engine.ApplyCommState(c.baud);
        m_engine.SetParity(c.even);
        ASSERT_TRUE(m_engine.StartThread());
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard<std::mutex> guard(m_calls.lock);
            return !m_calls.opens.empty();
        }));
        m_engine.StopThread();
        std::lock_guard<std::mutex> guard(m_calls.lock);
        EXPECT_EQ(m_calls.opens.back(), c.open);
        m_calls.opens.clear();
    }
}

TEST_F(FakeEngine, LastReleaseStopsTheThreadAndTheAccessIsGivenBackExactly)
{
    m_engine.AddRef();
    m_engine.AddRef();
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 1);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(2));
    EXPECT_EQ(m_engine.Release(), 1);
    EXPECT_TRUE(m_engine.IsThreadRunning());
    EXPECT_EQ(m_engine.Release(), 0);
    EXPECT_FALSE(m_engine.IsThreadRunning());
    EXPECT_EQ(m_calls.accesses.load(), m_calls.releases.load());
    EXPECT_EQ(m_calls.closes.load(), 1);
    EXPECT_EQ(m_calls.alive.load(), 0);
    // Without a port, no access and no wait; releasing what was not taken does nothing.
    EXPECT_EQ(m_engine.GetCommAccess(), kNoCommAccess);
    m_engine.ReleaseCommAccess();
    EXPECT_EQ(m_calls.accesses.load(), m_calls.releases.load());
}

TEST_F(FakeEngine, ChangedSettingsLogOnAgainAtTheNextPoll)
{
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 1);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"slave address", [&] { m_engine.SetSlaveAddress(2); }},
        {"same slave address", nullptr},
        {"baud rate", [&] { m_engine.ApplyCommState(38400); }},
        {"parity", [&] { m_engine.SetParity(FALSE); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        const int logons = FakeUnit().logons;
        if (change)
            change();
        else
            m_engine.SetSlaveAddress(2);
        const DWORD polls = m_engine.GetPollCount();
        ASSERT_TRUE(WaitPolls(polls + 2));
        EXPECT_EQ(FakeUnit().logons.load(), logons + (change ? 1 : 0));
    }
}

TEST_F(FakeEngine, WindowsRegisterOnceAndRequestsAreServedWithoutAny)
{
    CEngineStandIn control(m_engine);
    m_engine.RegisterWindow(control.Handle());
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(2));
    m_engine.StopThread();
    // One window, however often registered: asked once per poll (the stop may cut the last).
    std::string order;
    for (const char* message : control.m_log)
        order += message == std::string("collect") ? "c" : message == std::string("getrequest") ? "g" : "";
    EXPECT_EQ(order.substr(0, 4), "cgcg");
    EXPECT_EQ(order.find("cc"), std::string::npos) << order;
    EXPECT_EQ(order.find("gg"), std::string::npos) << order;

    // Without a registered window the cycle sleeps, and wakes for a request at once.
    m_engine.UnregisterWindow(control.Handle());
    control.m_log.clear();
    ASSERT_TRUE(m_engine.StartThread());
    SRequestTrace trace;
    m_engine.m_requestQueue.Add(new CTracedRequest(control.Handle(), trace));
    ASSERT_TRUE(PumpUntil([&] { return trace.deleted == 1; }));
    EXPECT_EQ(trace.results.load(), 1);
    EXPECT_EQ(std::count(control.m_log.begin(), control.m_log.end(), std::string("collect")), 0);
}

TEST_F(FakeEngine, AccessLevelIsTheLastOfTheLogonAndTheContainer)
{
    EXPECT_EQ(m_engine.GetAccessLevel(), 1u);
    m_engine.SetAccessLevel(3);
    EXPECT_EQ(m_engine.GetAccessLevel(), 3u);
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 1);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    EXPECT_EQ(m_engine.GetAccessLevel(), 2u); // the fake unit grants 2
    m_engine.SetAccessLevel(0);
    EXPECT_EQ(m_engine.GetAccessLevel(), 0u);
    m_engine.SetHttpMode("unit.local", "Station");
    EXPECT_EQ(m_engine.GetAccessLevel(), 3u);
    EXPECT_EQ(m_engine.GetPortName(), CString("unit.local"));
}

TEST_F(FakeEngine, StopAskedFromAControlsHandlerDoesNotHangTheUserInterface)
{
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 1);
    bool asked = false;
    control.m_onValues = [&](const PolledValuesBlock&) {
        // A form closed while the control handles its values: the stop returns at once.
        if (!asked) {
            asked = true;
            m_engine.StopThread();
        }
    };
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return asked; }));
    ASSERT_TRUE(PumpUntil([&] { return !m_engine.IsThreadRunning(); }));
    ASSERT_TRUE(PumpUntil([&] { return control.m_log.back() == std::string("stopped"); }));
    // The ended thread is reaped by the next start.
    EXPECT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    m_engine.StopThread();
    EXPECT_FALSE(m_engine.IsThreadRunning());
}
