// The engine's thread against fake ports and a fake driver, for what the simulated unit cannot
// show: the message order of a poll, the life of a request, stops while a control is busy, the
// driver's retries, the socket's pause by an injected clock, a failed logon, a failed open.
#include "enginetest.h"

#include "framework/commrequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
    // The words 10 and 11 are one read, in every poll made before the stop took effect.
    std::lock_guard<std::mutex> guard(FakeUnit().lock);
    EXPECT_GE(std::count(FakeUnit().calls.begin(), FakeUnit().calls.end(), "read 1 10 2"), 1);
    for (const char* alone : {"read 1 10 1", "read 1 11 1"})
        EXPECT_EQ(std::count(FakeUnit().calls.begin(), FakeUnit().calls.end(), alone), 0) << alone;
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

// A stop's wait serves the controls' posted messages, and a control's event there may stop and
// start the engine again (a script's Close, then Open): the inner stop reaps the thread the outer
// one waits for and the inner start makes another. The outer stop then leaves that new thread be.
TEST_F(FakeEngine, AStopOvertakenInsideItsWaitLeavesTheThreadTheInnerStartMade)
{
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(release, nullptr);
    std::atomic<int> reads{0};
    {
        std::lock_guard<std::mutex> guard(FakeUnit().lock);
        // The first read holds the thread until the control's event lets it go.
        FakeUnit().onRead = [&] {
            if (reads++ == 0)
                WaitForSingleObject(release, 20000);
        };
    }
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 0x10);
    bool restarted = false;
    control.m_onOwn = [&](UINT) {
        SetEvent(release);
        m_engine.StopThread();
        restarted = m_engine.StartThread() != FALSE;
    };
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return reads.load() >= 1; }));
    ASSERT_TRUE(PostMessageA(control.Handle(), WM_APP + 0x100, 0, 0));
    m_engine.StopThread();
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(m_engine.IsThreadRunning());
    EXPECT_TRUE(PumpUntil([&] { return reads.load() >= 2; })) << "the new thread polls";
    m_engine.StopThread();
    EXPECT_FALSE(m_engine.IsThreadRunning());
    control.DestroyWindow();
    {
        std::lock_guard<std::mutex> guard(FakeUnit().lock);
        FakeUnit().onRead = nullptr;
    }
    CloseHandle(release);
}

// Two controls see a poll's messages one after the other in the order of the protocol, however
// the engine hands them over; a stop asked in the handler of any of them ends the poll right
// there, and a request a control had just handed over is answered with error 1, not lost.
TEST_F(FakeEngine, APollsMessagesToTwoControlsInOrderAndAStopEndsThePollAtAnyOfThem)
{
    const std::vector<std::string> wholePoll = {"A collect",    "B collect", "A values",
                                                "B values",     "A values",  "B values",
                                                "A getrequest", "A done 0",  "B getrequest"};
    struct SCase
    {
        const char* stopAt; // the message whose handler stops the engine; null: none
        int occurrence;     // of that message in the poll, from 1
        std::vector<std::string> seen;
        bool handedOver; // A's request reached the engine (else A still holds it)
        bool executed;
    };
    const std::vector<SCase> cases = {
        {nullptr, 0, wholePoll, true, true},
        {"A collect", 1, {"A collect"}, false, false},
        {"B collect", 1, {"A collect", "B collect"}, false, false},
        {"A values", 1, {"A collect", "B collect", "A values"}, false, false},
        {"B values",
         2,
         {"A collect", "B collect", "A values", "B values", "A values", "B values"},
         false,
         false},
        // The request A hands over with this answer is not executed, but answered.
        {"A getrequest",
         1,
         {"A collect", "B collect", "A values", "B values", "A values", "B values", "A getrequest",
          "A done 1"},
         true,
         false},
        {"B getrequest", 1, wholePoll, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.stopAt ? c.stopAt : "no stop");
        CEngineStandIn a(m_engine);
        CEngineStandIn b(m_engine);
        std::vector<std::string> seen;
        bool stopped = false;
        std::map<std::string, int> counts;
        auto note = [&](const char* who, const char* what) {
            if (stopped)
                return;
            const std::string entry = std::string(who) + " " + what;
            seen.push_back(entry);
            if (c.stopAt && entry == c.stopAt && ++counts[entry] == c.occurrence) {
                stopped = true;
                m_engine.StopThread();
            }
        };
        for (CEngineStandIn* control : {&a, &b}) {
            const char* who = control == &a ? "A" : "B";
            // Two batches: the words 1 and 3.
            control->Watch(PolledTagSets::kWords, 1);
            control->Watch(PolledTagSets::kWords, 3);
            control->m_onCollect = [&, who] { note(who, "collect"); };
            control->m_onValues = [&, who](const PolledValuesBlock&) { note(who, "values"); };
            control->m_onGetRequest = [&, who] { note(who, "getrequest"); };
        }
        // A request never handed over is deleted with the engine's stand-in, after this body:
        // its trace outlives both.
        static std::deque<SRequestTrace> traces;
        SRequestTrace& trace = traces.emplace_back();
        a.m_onRequestDone = [&](CCommRequest& request) {
            // Noted also after a stop: the answer of a request belongs to the poll it was taken in.
            seen.push_back("A done " + std::to_string(request.m_error));
        };
        a.HoldRequest(new CTracedRequest(a.Handle(), trace));
        ASSERT_TRUE(m_engine.StartThread());
        if (c.stopAt) {
            ASSERT_TRUE(PumpUntil([&] { return !m_engine.IsThreadRunning(); }));
            ASSERT_TRUE(
                PumpUntil([&] { return !a.m_log.empty() && a.m_log.back() == std::string("stopped"); }));
        } else {
            ASSERT_TRUE(WaitPolls(1));
            m_engine.StopThread();
        }
        std::vector<std::string> firstPoll = seen;
        if (!c.stopAt)
            firstPoll.resize(std::min(firstPoll.size(), wholePoll.size()));
        EXPECT_EQ(firstPoll, c.seen);
        // A request the engine took was answered once and deleted, whatever ended the poll.
        EXPECT_EQ(trace.results.load(), c.handedOver ? 1 : 0);
        EXPECT_EQ(trace.deleted.load(), c.handedOver ? 1 : 0);
        EXPECT_EQ(trace.executed.load(), c.executed ? 1 : 0);
        m_engine.StopThread();
    }
}

// A control that destroys another's window while it handles its values: the other gets nothing
// more of the poll (no values, no GETREQUEST), and the first goes on.
TEST_F(FakeEngine, AWindowDestroyedDuringAPollGetsNothingMoreOfIt)
{
    CEngineStandIn a(m_engine);
    CEngineStandIn b(m_engine);
    std::vector<std::string> seen;
    bool destroyed = false;
    for (CEngineStandIn* control : {&a, &b}) {
        const char* who = control == &a ? "A" : "B";
        control->Watch(PolledTagSets::kWords, 1);
        control->Watch(PolledTagSets::kWords, 3);
        control->m_onCollect = [&, who] { seen.push_back(std::string(who) + " collect"); };
        control->m_onValues = [&, who](const PolledValuesBlock&) {
            seen.push_back(std::string(who) + " values");
            if (!destroyed) {
                destroyed = true;
                b.DestroyWindow();
            }
        };
        control->m_onGetRequest = [&, who] { seen.push_back(std::string(who) + " getrequest"); };
    }
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    m_engine.StopThread();
    seen.resize(std::min<size_t>(seen.size(), 5));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"A collect", "B collect", "A values", "A values", "A getrequest"}));
}

// On a serial line one poll follows the other; what the cycle meets between them (a request
// queued by another thread, a restart, a stop, all asked while the controls answer the request
// round) comes before the next poll's collect round, and a poll that ended is counted before it
// (one a restart cut short is not).
TEST_F(FakeEngine, WhatComesBetweenTwoPollsIsMetBeforeTheNextCollect)
{
    struct SCase
    {
        const char* what;
        std::vector<std::string> afterFirstRequestRound; // the log from the first "getrequest" on
        size_t opensAtSecondCollect; // 0: no second collect
        DWORD pollsAtSecondCollect;
    };
    const std::vector<SCase> cases = {
        {"nothing", {"getrequest", "collect", "values", "getrequest"}, 1, 1},
        {"request queued by another thread", {"getrequest", "done", "collect", "values"}, 1, 1},
        {"restart", {"getrequest", "collect", "values", "getrequest"}, 2, 0},
        {"stop", {"getrequest", "stopped"}, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        {
            std::lock_guard<std::mutex> guard(m_calls.lock);
            m_calls.opens.clear();
        }
        CEngineStandIn control(m_engine);
        control.Watch(PolledTagSets::kWords, 1);
        SRequestTrace trace;
        std::vector<DWORD> pollsAtCollect;
        std::vector<size_t> opensAtCollect;
        control.m_onCollect = [&] {
            pollsAtCollect.push_back(m_engine.GetPollCount());
            std::lock_guard<std::mutex> guard(m_calls.lock);
            opensAtCollect.push_back(m_calls.opens.size());
        };
        bool asked = false;
        control.m_onGetRequest = [&] {
            if (asked)
                return;
            asked = true;
            if (what == "request queued by another thread")
                std::thread([&] { m_engine.m_requestQueue.Add(new CTracedRequest(control.Handle(), trace)); })
                    .join();
            else if (what == "restart")
                m_engine.RequestRestart();
            else if (what == "stop")
                m_engine.StopThread();
        };
        ASSERT_TRUE(m_engine.StartThread());
        auto firstRequestRound = [&] {
            return std::find(control.m_log.begin(), control.m_log.end(), std::string("getrequest"));
        };
        ASSERT_TRUE(PumpUntil([&] {
            return size_t(control.m_log.end() - firstRequestRound()) >= c.afterFirstRequestRound.size() ||
                   (!control.m_log.empty() && control.m_log.back() == std::string("stopped"));
        }));
        m_engine.StopThread();
        std::vector<std::string> seen(firstRequestRound(), control.m_log.end());
        seen.resize(std::min(seen.size(), c.afterFirstRequestRound.size()));
        EXPECT_EQ(seen, c.afterFirstRequestRound);
        if (c.opensAtSecondCollect) {
            ASSERT_GE(pollsAtCollect.size(), 2u);
            EXPECT_EQ(pollsAtCollect[1], c.pollsAtSecondCollect);
            EXPECT_EQ(opensAtCollect[1], c.opensAtSecondCollect);
        } else {
            EXPECT_EQ(pollsAtCollect.size(), 1u);
        }
        EXPECT_EQ(trace.results.load(), what == "request queued by another thread" ? 1 : 0);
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

// A polled value is stale once older than three poll periods, and never sooner than 2 s, while
// the engine has read nothing for as long: the period is a socket's cycle period or, when longer,
// the span of the last poll that read everything, so a slow line's long polls age their values
// more slowly; a poll whose reads fail (a silent unit's time-outs) does not stretch it. Only
// while the driver cycle runs.
TEST_F(FakeEngine, PolledValuesAgeByThreePollPeriodsWhileTheEngineReadsNothing)
{
    struct SCase
    {
        const char* what;
        DWORD baudRate;
        DWORD pollTicks;
        DWORD staleAfter;
    };
    for (const SCase& c : {SCase{"socket, quick polls", 0, 100, 3000}, SCase{"socket, long polls", 0, 1500, 4500},
                           SCase{"line, quick polls", 19200, 100, 2000},
                           SCase{"line, long polls", 19200, 1500, 4500}}) {
        SCOPED_TRACE(c.what);
        std::atomic<DWORD> now{5000};
        m_engine.SetTickSource([&] { return now.load(); });
        std::atomic<DWORD> readTicks{c.pollTicks};
        {
            std::lock_guard<std::mutex> guard(FakeUnit().lock);
            FakeUnit().onRead = [&] { now += readTicks.load(); };
        }
        m_engine.SetTcpCyclePeriod(1000);
        m_engine.ApplyCommState(c.baudRate);
        m_engine.SetCommPort(c.baudRate ? "/dev/fake" : "127.0.0.1:502");
        CEngineStandIn control(m_engine);
        control.Watch(PolledTagSets::kWords, 1);
        ASSERT_TRUE(m_engine.StartThread());
        ASSERT_TRUE(WaitPolls(2));
        EXPECT_EQ(m_engine.GetStaleAfterMs(), c.staleAfter);
        // The engine reads: no value is stale, however old.
        ULONGLONG before = 0;
        EXPECT_FALSE(m_engine.GetStaleCutoff(100000, before));

        // The unit falls silent: each read fails after 20 s (failing first, or a poll in between
        // reads everything in 20 s and stretches the period).
        FakeUnit().readFailuresError = WSAETIMEDOUT;
        readTicks = 20000;
        ASSERT_TRUE(WaitPolls(m_engine.GetPollCount() + 2));
        EXPECT_EQ(m_engine.GetStaleAfterMs(), c.staleAfter);
        ASSERT_TRUE(m_engine.GetStaleCutoff(100000, before));
        EXPECT_EQ(before, 100000u - c.staleAfter);
        m_engine.StopThread();
        EXPECT_FALSE(m_engine.GetStaleCutoff(100000, before)) << "no cycle runs";

        control.DestroyWindow();
        FakeUnit().readFailuresError = 0;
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

// What a container asks to tell a page that read nothing: the engine's own record of its
// unit's answers, kept while the engine lives, so that a unit that answered once and went is not
// one that never answered.
TEST_F(FakeEngine, WhatTheUnitAnsweredTellsAPageThatReadNothingFromOneThatLostItsUnit)
{
    std::atomic<DWORD> now{1000};
    m_engine.SetTickSource([&] { return now.load(); });
    m_engine.SetSlaveAddress(7);
    CString reason;
    EXPECT_EQ(m_engine.GetUnitAnswers(reason), kUnitNotAsked) << "not started";

    // Started with no control asking: nothing is asked of the unit.
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return m_engine.IsConnectionOpen() != FALSE; }));
    EXPECT_EQ(m_engine.GetUnitAnswers(reason), kUnitNotAsked);

    FakeUnit().logonFailures = 1000;
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 7);
    ASSERT_TRUE(PumpUntil([&] { return FakeUnit().logons.load() >= 1; }));
    EXPECT_EQ(m_engine.GetUnitAnswers(reason), kUnitAwaited) << "asked just now";
    EXPECT_TRUE(reason.IsEmpty());
    now += 2000;
    ASSERT_EQ(m_engine.GetUnitAnswers(reason), kUnitSilent);
    // The driver counts the logon before it fails: the engine notes the failure after the call.
    ASSERT_TRUE(PumpUntil([&] {
        return m_engine.GetUnitAnswers(reason) == kUnitSilent &&
               std::string(reason.GetString()).find(": ") != std::string::npos;
    }));
    EXPECT_EQ(std::string(reason.GetString())
                  .rfind("Station 7 on the serial port /dev/fake has answered no read in 2.0 s: Pellin: "
                         "Communication error",
                         0),
              0u)
        << "the last failure met: " << reason.GetString();

    // The unit answers at last, then goes: the page read something.
    // A logon under way when the unit came back fails still, and puts its retry a second past the
    // engine's clock as it then reads it: the clock goes on until the retry answers.
    FakeUnit().logonFailures = 0;
    ASSERT_TRUE(PumpUntil([&] {
        now += 100;
        return m_engine.GetUnitAnswers(reason) == kUnitAnswered;
    }));
    EXPECT_TRUE(reason.IsEmpty());
    FakeUnit().logonFailures = 1000;
    const int logons = FakeUnit().logons.load();
    m_engine.SetSlaveAddress(8);
    now += 60000;
    ASSERT_TRUE(PumpUntil([&] { return FakeUnit().logons.load() > logons; }));
    m_engine.StopThread();
    EXPECT_EQ(m_engine.GetUnitAnswers(reason), kUnitAnswered);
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
    // The port that failed, by name and kind, with the driver's text for the system's code; and
    // the engine's own text, as no control started it.
    std::sort(m_boxes.m_boxes.begin(), m_boxes.m_boxes.end());
    EXPECT_EQ(m_boxes.m_boxes, (std::vector<std::string>{"Failed to open the serial port /dev/ttyS7, error "
                                                         "80070002: The file or device was not found.",
                                                         "The connection to the unit could not be opened."}));
    // The ended thread is reaped by the next start, which fails as the first did: its boxes are
    // awaited here, or they come up in whatever test runs next in this process.
    ASSERT_TRUE(PumpUntil([&] { return !m_engine.IsThreadRunning(); }));
    EXPECT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return m_boxes.m_boxes.size() >= 4 && !m_engine.IsThreadRunning(); }));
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

TEST_F(FakeEngine, OnASocketWithoutWindowsEachQueuedRequestIsServedWithoutThePause)
{
    // A download queues its requests after its control has unregistered, then one more per tag
    // it describes: none of them may wait for the pause that spaces the polls of a socket.
    m_engine.SetTcpCyclePeriod(60000);
    m_engine.ApplyCommState(0);
    m_engine.SetCommPort("127.0.0.1:502");
    CEngineStandIn control(m_engine);
    m_engine.UnregisterWindow(control.Handle());
    ASSERT_TRUE(m_engine.StartThread());
    SRequestTrace trace;
    for (int served = 1; served <= 3; ++served) {
        m_engine.m_requestQueue.Add(new CTracedRequest(control.Handle(), trace));
        ASSERT_TRUE(PumpUntil([&] { return trace.deleted == served; }, 5000)) << served;
    }
    // With a window registered again, its polls are spaced by the period once more.
    m_engine.RegisterWindow(control.Handle());
    ASSERT_TRUE(PumpUntil([&] { return m_engine.GetLastPause() > 59000; }, 5000));
    m_engine.StopThread();
    EXPECT_EQ(trace.results.load(), 3);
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

// The next form's start comes at once after the first form's last control stopped the engine
// from its handler, while that thread may still be ending: it waits for that end and starts a
// thread of its own (it used to find the old one running and start nothing).
TEST_F(FakeEngine, AStartRightAfterAStopFromAHandlerGetsAThreadOfItsOwn)
{
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 1);
    bool asked = false;
    control.m_onValues = [&](const PolledValuesBlock&) {
        if (!asked) {
            asked = true;
            m_engine.StopThread();
        }
    };
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return asked; }));
    EXPECT_TRUE(m_engine.StartThread());
    EXPECT_TRUE(m_engine.OwnsConnection());
    ASSERT_TRUE(WaitPolls(1));
    m_engine.StopThread();
    EXPECT_FALSE(m_engine.IsThreadRunning());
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

// A silent unit holds the thread in a driver call for as long as the call takes: the stop does
// not wait for it, and a start meanwhile (the next form's controls) takes the stop back, the same
// thread polling for them over a connection opened anew once the call ends.
TEST_F(FakeEngine, AStopLeavesAThreadHeldInADriverCallAndAStartMeanwhileTakesItBack)
{
    // Shared with the read, which may outlive a failed check; the test's end lets it go.
    struct SHold
    {
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> holding{false};
        std::atomic<int> held{0};
        ~SHold() { CloseHandle(release); }
    };
    const auto hold = std::make_shared<SHold>();
    ASSERT_NE(hold->release, nullptr);
    const std::unique_ptr<void, std::function<void(void*)>> releaseAtEnd(hold.get(),
                                                                          [hold](void*) { SetEvent(hold->release); });
    {
        std::lock_guard<std::mutex> guard(FakeUnit().lock);
        FakeUnit().onRead = [hold] {
            if (hold->holding.load()) {
                ++hold->held;
                WaitForSingleObject(hold->release, INFINITE);
            }
        };
    }
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 0x10);
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(WaitPolls(1));
    hold->holding = true;
    ASSERT_TRUE(PumpUntil([&] { return hold->held.load() >= 1; }));
    m_engine.StopThread();
    EXPECT_TRUE(m_engine.IsThreadRunning()) << "the stop returned with the thread in its call";
    const size_t opens = [&] {
        std::lock_guard<std::mutex> guard(m_calls.lock);
        return m_calls.opens.size();
    }();
    EXPECT_TRUE(m_engine.StartThread());
    const DWORD polls = m_engine.GetPollCount();
    hold->holding = false;
    SetEvent(hold->release);
    EXPECT_TRUE(PumpUntil([&] { return m_engine.GetPollCount() > polls; })) << "the same thread polls on";
    {
        std::lock_guard<std::mutex> guard(m_calls.lock);
        EXPECT_EQ(m_calls.opens.size(), opens + 1);
    }
    m_engine.StopThread();
    EXPECT_FALSE(m_engine.IsThreadRunning());
}
