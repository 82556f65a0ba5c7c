// Threads meeting in the engine (run under ThreadSanitizer by scripts/tsan.sh): stops and
// restarts racing the user-interface thread's writes, the port access taken from several
// threads while the connection closes, a stop and a restart while another thread holds the
// access, requests queued from several threads.
#include "enginetest.h"

#include <gtest/gtest.h>

#include <thread>

using namespace enginetest;

namespace {

class EngineThreads : public EngineTest
{
protected:
    void SetUp() override
    {
        UseFakePorts();
        m_engine.SetControlStart(TRUE);
        m_engine.SetCommPort("/dev/fake");
        m_engine.ApplyCommState(19200);
    }
    CFakeDriver m_driver;
};

class CCountedRequest : public CCommRequest
{
public:
    CCountedRequest(HWND owner, std::atomic<int>& executed) : CCommRequest(owner), m_executed(executed) {}
    void Execute() override { ++m_executed; }

private:
    std::atomic<int>& m_executed;
};

} // namespace

TEST_F(EngineThreads, StopsAndStartsRacingWritesLeaveNoAccessHeld)
{
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 5);
    control.m_keepLog = false;
    int writes = 0;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(m_engine.StartThread());
        ASSERT_TRUE(PumpUntil([&] { return m_engine.GetPollCount() >= 1 || !m_engine.IsThreadRunning(); }));
        // Writes while the thread polls, and a port that may be closing under them.
        writes += m_engine.WriteAbsolute(WORD(0x30 + round), DWORD(round), FALSE, 1, 0) ? 1 : 0;
        m_engine.SetSlaveAddress(round % 2 ? 1 : 2);
        m_engine.StopThread();
        m_engine.WriteAbsolute(0x60, 1, FALSE, 1, 0); // no port: fails at once
    }
    EXPECT_EQ(writes, 20);
    EXPECT_EQ(m_calls.accesses.load(), m_calls.releases.load());
    EXPECT_EQ(m_calls.alive.load(), 0);
}

TEST_F(EngineThreads, AccessFromSeveralThreadsWhileTheConnectionRestarts)
{
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 5);
    control.m_keepLog = false;
    ASSERT_TRUE(m_engine.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return m_engine.GetPollCount() >= 1; }));
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::vector<std::thread> users;
    for (int i = 0; i < 3; ++i) {
        users.emplace_back([&] {
            while (!done) {
                const PellinHandle handle = m_engine.GetCommAccess();
                if (handle != kNoCommAccess) {
                    ++taken;
                    m_engine.ReleaseCommAccess();
                }
            }
        });
    }
    // Polls go on meanwhile; a restart closes and reopens the connection under the users.
    for (int restart = 0; restart < 5; ++restart) {
        const int closes = m_calls.closes;
        m_engine.RequestRestart();
        ASSERT_TRUE(PumpUntil([&] { return m_calls.closes > closes; }));
        const DWORD polls = m_engine.GetPollCount();
        ASSERT_TRUE(PumpUntil([&] { return m_engine.GetPollCount() > polls; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return taken > 10; }));
    m_engine.StopThread();
    done = true;
    for (std::thread& user : users)
        user.join();
    EXPECT_EQ(m_calls.accesses.load(), m_calls.releases.load());
    EXPECT_EQ(m_calls.alive.load(), 0);
}

// Another thread holds the port's access (the writer in a silent unit's driver call, a page's
// script) while the engine is stopped, then while it restarts: the engine thread waits for no
// holder, so the stop finds it ended; the port it leaves is closed by the holder as it lets go,
// not under its call, and each access taken is given back once.
TEST_F(EngineThreads, AStopOrRestartWaitsForNoOtherHolderOfTheAccessWhoClosesThePort)
{
    CEngineStandIn control(m_engine);
    control.Watch(PolledTagSets::kWords, 5);
    control.m_keepLog = false;
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "stop");
        ASSERT_TRUE(m_engine.StartThread());
        ASSERT_TRUE(PumpUntil([&] { return m_engine.GetPollCount() >= 1; }));
        std::atomic<int> phase{0}; // 1: taken, 2: let go
        std::thread holder([&] {
            const PellinHandle handle = m_engine.GetCommAccess();
            phase = 1;
            while (phase == 1)
                std::this_thread::yield();
            if (handle != kNoCommAccess)
                m_engine.ReleaseCommAccess();
        });
        ASSERT_TRUE(PumpUntil([&] { return phase == 1; }));
        const int closes = m_calls.closes;
        if (restart) {
            m_engine.RequestRestart();
            // The connection went from the engine, still open under the holder.
            ASSERT_TRUE(PumpUntil([&] { return !m_engine.HasPort(); }));
        } else {
            m_engine.StopThread();
            EXPECT_FALSE(m_engine.IsThreadRunning());
        }
        EXPECT_EQ(m_calls.closes, closes);
        phase = 2;
        holder.join();
        EXPECT_EQ(m_calls.closes, closes + 1);
        if (restart) {
            // It opens again once the holder let go.
            ASSERT_TRUE(PumpUntil([&] { return m_engine.HasPort(); }));
            m_engine.StopThread();
        }
    }
    EXPECT_EQ(m_calls.accesses.load(), m_calls.releases.load());
    EXPECT_EQ(m_calls.alive.load(), 0);
}

TEST_F(EngineThreads, RequestsQueuedFromSeveralThreadsAreEachAnsweredOnce)
{
    CEngineStandIn control(m_engine);
    control.m_keepLog = false;
    std::atomic<int> executed{0};
    int answered = 0;
    control.m_onRequestDone = [&](CCommRequest&) { ++answered; };
    ASSERT_TRUE(m_engine.StartThread());
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> senders;
    for (int i = 0; i < kThreads; ++i) {
        senders.emplace_back([&] {
            for (int j = 0; j < kEach; ++j)
                m_engine.m_requestQueue.Add(new CCountedRequest(control.Handle(), executed));
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_TRUE(PumpUntil([&] { return answered == kThreads * kEach; }));
    m_engine.StopThread();
    EXPECT_EQ(executed.load(), kThreads * kEach);
    EXPECT_EQ(answered, kThreads * kEach);
}
