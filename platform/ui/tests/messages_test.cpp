// The message rules on their own: sends within and across threads, nested both ways, a worker
// blocked in a send while the window's thread waits for that worker, sends and posts to
// destroyed windows, retrieval order with timers, thread queues and their end.
//
// Each case runs with its "window thread" both on the Qt UI thread (the test's main thread,
// driven through Qt's event loop) and on a plain thread, since both must keep the same rules.
#include "uitest.h"

#include "base/lasterror.h"
#include "ui/winthread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace uitest;

namespace {

enum class EHome { QtThread, PlainThread };

class MessageRules : public testing::TestWithParam<EHome>
{
protected:
    // Runs body as the thread that owns the windows under test.
    void OnWindowThread(const std::function<void()>& body)
    {
        if (GetParam() == EHome::QtThread) {
            body();
        } else {
            CTestThread thread(body);
            ASSERT_EQ(WaitForSingleObject(thread.Handle(), 30000), WAIT_OBJECT_0);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Home, MessageRules, testing::Values(EHome::QtThread, EHome::PlainThread),
                         [](const auto& info) { return info.param == EHome::QtThread ? "Qt" : "Plain"; });

// The deadlock the rules exist for: the window's thread waits for a worker while that worker
// is blocked sending to one of its windows. The wait serves the send.
TEST_P(MessageRules, WorkerSendServedWhileOwnerWaitsForIt)
{
    OnWindowThread([] {
        DWORD owner = GetCurrentThreadId();
        DWORD servedOn = 0;
        HWND window =
            CreateTestWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message != WM_APP)
                    return std::nullopt;
                servedOn = GetCurrentThreadId();
                return LRESULT(wParam * 2);
            });
        ASSERT_NE(window, nullptr);
        LRESULT reply = 0;
        CTestThread worker([&] { reply = SendMessageA(window, WM_APP, 21, 0); });
        HANDLE handles[] = {worker.Handle()};
        DWORD waited = MsgWaitForMultipleObjects(1, handles, FALSE, 10000, QS_ALLINPUT);
        while (waited == WAIT_OBJECT_0 + 1) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            waited = MsgWaitForMultipleObjects(1, handles, FALSE, 10000, QS_ALLINPUT);
        }
        EXPECT_EQ(waited, WAIT_OBJECT_0);
        EXPECT_EQ(reply, 42);
        EXPECT_EQ(servedOn, owner);
        DestroyWindow(window);
    });
}

// A sends to B, B's handler sends back to A, A's handler sends to B again: each blocked
// sender serves the sends that reach it, and every reply finds its sender.
TEST_P(MessageRules, NestedSendsBothWays)
{
    OnWindowThread([] {
        std::vector<std::string> trail;
        HWND workerWindow = nullptr;
        CTestEvent workerReady, workerDone;
        HWND mine =
            CreateTestWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message != WM_APP)
                    return std::nullopt;
                trail.push_back("ui" + std::to_string(wParam));
                if (wParam == 1)
                    return SendMessageA(workerWindow, WM_APP, 2, 0) + 100;
                if (wParam == 3)
                    return SendMessageA(workerWindow, WM_APP, 4, 0) + 1000;
                return 0;
            });
        LRESULT outer = 0;
        CTestThread worker([&] {
            workerWindow =
                CreateTestWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                    if (message != WM_APP)
                        return std::nullopt;
                    trail.push_back("worker" + std::to_string(wParam));
                    if (wParam == 2)
                        return SendMessageA(mine, WM_APP, 3, 0) + 10;
                    return 7;
                });
            workerReady.Set();
            outer = SendMessageA(mine, WM_APP, 1, 0);
            DestroyWindow(workerWindow);
            workerDone.Set();
        });
        ASSERT_TRUE(workerReady.Wait());
        ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(workerDone.Handle(), 0) == WAIT_OBJECT_0; }));
        EXPECT_EQ(outer, 7 + 1000 + 10 + 100);
        EXPECT_EQ(trail, (std::vector<std::string>{"ui1", "worker2", "ui3", "worker4"}));
        DestroyWindow(mine);
    });
}

// A call handed to a window's thread runs there as a sent message is handled: its sends to that
// thread's windows are direct calls in order, InSendMessage is TRUE, a ReplyMessage inside it
// answers nobody (the caller waits for the whole call), and the caller serves what the call
// sends back to it.
TEST_P(MessageRules, CallHandedToTheWindowThread)
{
    OnWindowThread([] {
        const DWORD owner = GetCurrentThreadId();
        std::vector<std::string> trail;
        HWND window =
            CreateTestWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message != WM_APP)
                    return std::nullopt;
                trail.push_back("app" + std::to_string(wParam));
                return LRESULT(wParam * 10);
            });
        ASSERT_NE(window, nullptr);
        HWND workerWindow = nullptr;
        CTestEvent workerReady;
        std::atomic<bool> workerDone{false};
        LRESULT result = 0;
        CTestThread worker([&] {
            workerWindow =
                CreateTestWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                    if (message != WM_APP)
                        return std::nullopt;
                    trail.push_back("worker" + std::to_string(wParam));
                    return 7;
                });
            workerReady.Set();
            result = SendCallToWindowThread(window, [&]() -> LRESULT {
                EXPECT_EQ(GetCurrentThreadId(), owner);
                EXPECT_TRUE(InSendMessage());
                EXPECT_FALSE(ReplyMessage(99));
                LRESULT sum = SendMessageA(window, WM_APP, 1, 0);
                sum += SendMessageA(workerWindow, WM_APP, 2, 0);
                sum += SendMessageA(window, WM_APP, 3, 0);
                return sum;
            });
            DestroyWindow(workerWindow);
            workerDone = true;
        });
        ASSERT_TRUE(workerReady.Wait());
        ASSERT_TRUE(PumpUntil([&] { return workerDone.load(); }));
        EXPECT_EQ(result, 10 + 7 + 30);
        EXPECT_EQ(trail, (std::vector<std::string>{"app1", "worker2", "app3"}));
        // On the window's own thread the call runs at once.
        EXPECT_EQ(SendCallToWindowThread(window, [] { return LRESULT(5); }), 5);
        DestroyWindow(window);
    });
}

// A sender looks for its reply a short while before it sleeps: replies that come before, around
// and after that moment each reach their sender, which is never left asleep.
TEST_P(MessageRules, RepliesAroundTheSendersSpinAllArrive)
{
    OnWindowThread([] {
        HWND window =
            CreateTestWindow([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (message != WM_APP)
                    return std::nullopt;
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(wParam % 97);
                while (std::chrono::steady_clock::now() < until) {
                }
                return LRESULT(wParam * 3);
            });
        ASSERT_NE(window, nullptr);
        std::atomic<int> wrong{0};
        std::atomic<bool> done{false};
        CTestThread worker([&] {
            for (WPARAM i = 0; i < 3000; ++i) {
                if (SendMessageA(window, WM_APP, i, 0) != LRESULT(i * 3))
                    ++wrong;
            }
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 60000));
        EXPECT_EQ(wrong.load(), 0);
        DestroyWindow(window);
    });
}

// A call for a window that is gone, or that goes before the call's turn, is not run: 0.
TEST_P(MessageRules, CallForAWindowGoneIsNotRun)
{
    OnWindowThread([] {
        HWND window = CreateTestWindow(nullptr);
        ASSERT_NE(window, nullptr);
        std::atomic<int> ran{0};
        std::atomic<LRESULT> pending{-1};
        CTestEvent sending;
        CTestThread worker([&] {
            sending.Set();
            pending = SendCallToWindowThread(window, [&]() -> LRESULT {
                ++ran;
                return 3;
            });
        });
        ASSERT_TRUE(sending.Wait());
        Sleep(50); // the call waits in our queue: nothing here has looked at it
        ASSERT_TRUE(DestroyWindow(window));
        ASSERT_TRUE(PumpUntil([&] { return pending.load() != -1; }));
        EXPECT_EQ(pending.load(), 0);
        CTestThread late(
            [&] { pending = SendCallToWindowThread(window, [&]() -> LRESULT { return ++ran; }); });
        ASSERT_EQ(WaitForSingleObject(late.Handle(), 10000), WAIT_OBJECT_0);
        EXPECT_EQ(pending.load(), 0);
        EXPECT_EQ(ran.load(), 0);
    });
}

TEST_P(MessageRules, DestroyedWindowsAnswerNothing)
{
    OnWindowThread([] {
        int dispatched = 0;
        HWND window = CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_APP)
                ++dispatched;
            return message == WM_APP ? std::optional<LRESULT>(5) : std::nullopt;
        });
        // A post that was queued before the window went is never delivered.
        ASSERT_TRUE(PostMessageA(window, WM_APP, 0, 0));
        // A worker's send that waits in the queue when the window goes gets 0.
        std::atomic<LRESULT> pending{-1};
        CTestEvent sending;
        CTestThread worker([&] {
            sending.Set();
            pending = SendMessageA(window, WM_APP, 0, 0);
        });
        ASSERT_TRUE(sending.Wait());
        // The worker is now blocked (or about to be) in its send; destroy without serving.
        Sleep(50);
        ASSERT_TRUE(DestroyWindow(window));
        ASSERT_TRUE(PumpUntil([&] { return pending.load() != -1; }));
        EXPECT_EQ(pending.load(), 0);
        EXPECT_EQ(dispatched, 0);

        SetLastError(0);
        EXPECT_EQ(SendMessageA(window, WM_APP, 0, 0), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(PostMessageA(window, WM_APP, 0, 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(IsWindow(window));
        // A handle is never given out again, so a stale copy names nothing.
        HWND next = CreateTestWindow(nullptr);
        EXPECT_NE(next, window);
        DestroyWindow(next);
    });
}

// Posted messages come in order, WM_QUIT after them, and WM_TIMER only when nothing else is
// waiting; a timer is one message however long it was overdue.
TEST_P(MessageRules, RetrievalOrderWithTimersAndQuit)
{
    OnWindowThread([] {
        HWND window = CreateTestWindow(nullptr);
        ASSERT_NE(SetTimer(window, 7, 10, nullptr), 0u);
        Sleep(60); // several periods overdue
        PostMessageA(window, WM_APP + 1, 0, 0);
        PostThreadMessageA(GetCurrentThreadId(), WM_APP + 2, 0, 0);
        PostMessageA(window, WM_APP + 3, 0, 0);
        PostQuitMessage(9);
        std::vector<UINT> order;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            order.push_back(msg.message);
        order.push_back(msg.message);
        EXPECT_EQ(order, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_APP + 3, WM_QUIT}));
        EXPECT_EQ(msg.wParam, 9u);
        // Now only the timer is left: one WM_TIMER, then nothing until the next period.
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, UINT(WM_TIMER));
        EXPECT_EQ(msg.wParam, 7u);
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
        EXPECT_TRUE(KillTimer(window, 7));
        EXPECT_FALSE(KillTimer(window, 7));
        Sleep(20);
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
        DestroyWindow(window);
    });
}

TEST_P(MessageRules, TimerProceduresAndThreadTimers)
{
    OnWindowThread([] {
        static std::vector<UINT_PTR> fired;
        fired.clear();
        TIMERPROC proc = [](HWND, UINT, UINT_PTR id, DWORD) { fired.push_back(id); };
        UINT_PTR first = SetTimer(nullptr, 0, 10, proc);
        UINT_PTR second = SetTimer(nullptr, 0, 10, proc);
        EXPECT_NE(first, 0u);
        EXPECT_NE(first, second);
        ASSERT_TRUE(PumpUntil([] { return fired.size() >= 2; }));
        KillTimer(nullptr, first);
        KillTimer(nullptr, second);
        EXPECT_NE(std::find(fired.begin(), fired.end(), first), fired.end());
        EXPECT_NE(std::find(fired.begin(), fired.end(), second), fired.end());
        // A WM_TIMER whose procedure this thread never registered calls nothing.
        MSG forged{nullptr, WM_TIMER, 99, LPARAM(proc), 0, {}};
        size_t before = fired.size();
        DispatchMessageA(&forged);
        EXPECT_EQ(fired.size(), before);
        // A window's timer cannot be set from another thread.
        HWND window = CreateTestWindow(nullptr);
        UINT_PTR fromWorker = 1;
        CTestThread worker([&] { fromWorker = SetTimer(window, 1, 10, nullptr); });
        WaitForSingleObject(worker.Handle(), 10000);
        EXPECT_EQ(fromWorker, 0u);
        DestroyWindow(window);
    });
}

// A thread without windows gets a queue on its first message call, and then takes thread
// messages; the filter (HWND)-1 takes only those.
TEST_P(MessageRules, ThreadQueues)
{
    OnWindowThread([] {
        CTestEvent go, hasQueue;
        std::vector<std::pair<UINT, WPARAM>> got;
        CTestThread worker([&] {
            ASSERT_TRUE(go.Wait());
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
            hasQueue.Set();
            while (GetMessageA(&msg, reinterpret_cast<HWND>(intptr_t(-1)), 0, 0) > 0)
                got.emplace_back(msg.message, msg.wParam);
        });
        SetLastError(0);
        EXPECT_FALSE(PostThreadMessageA(worker.Id(), WM_APP, 1, 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID));
        go.Set();
        ASSERT_TRUE(hasQueue.Wait());
        EXPECT_TRUE(PostThreadMessageA(worker.Id(), WM_APP, 1, 0));
        EXPECT_TRUE(PostThreadMessageA(worker.Id(), WM_APP + 1, 2, 0));
        EXPECT_TRUE(PostThreadMessageA(worker.Id(), WM_QUIT, 0, 0));
        ASSERT_EQ(WaitForSingleObject(worker.Handle(), 10000), WAIT_OBJECT_0);
        EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{WM_APP, 1}, {WM_APP + 1, 2}}));
        // The thread is gone, and so is its queue (its handle is signalled when its routine
        // returns, a moment before the thread's own clean-up has run).
        uint64_t start = GetTickCount64();
        while (PostThreadMessageA(worker.Id(), WM_APP, 1, 0) && GetTickCount64() - start < 5000)
            Sleep(5);
        EXPECT_FALSE(PostThreadMessageA(worker.Id(), WM_APP, 1, 0));
    });
}

// A queue holds at most 10000 posted messages; a runaway poster gets an error, not memory.
TEST_P(MessageRules, PostedMessageQuota)
{
    OnWindowThread([] {
        HWND window = CreateTestWindow(nullptr);
        int accepted = 0;
        while (PostMessageA(window, WM_APP, 0, 0) && accepted < 20000)
            ++accepted;
        EXPECT_EQ(accepted, 10000);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_QUOTA));
        DestroyWindow(window);
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    });
}

// Sends reach a thread before anything posted earlier, and a window's messages are retrieved
// with its descendants' when a loop filters on it.
TEST_P(MessageRules, SendsBeforePostsAndWindowFilter)
{
    OnWindowThread([] {
        std::vector<UINT> handled;
        auto record = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message >= WM_APP)
                handled.push_back(message);
            return std::nullopt;
        };
        HWND parent = CreateTestWindow(record);
        HWND child = CreateTestWindow(record, parent);
        HWND other = CreateTestWindow(record);
        PostMessageA(other, WM_APP + 1, 0, 0);
        PostMessageA(child, WM_APP + 2, 0, 0);
        CTestEvent sending;
        CTestThread worker([&] {
            sending.Set();
            SendMessageA(parent, WM_APP + 3, 0, 0);
        });
        ASSERT_TRUE(sending.Wait());
        Sleep(50); // the send is waiting in our queue behind nothing: it was posted last
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, parent, 0, 0, PM_REMOVE));
        EXPECT_EQ(handled, (std::vector<UINT>{WM_APP + 3}));
        EXPECT_EQ(msg.hwnd, child);
        EXPECT_FALSE(PeekMessageA(&msg, parent, 0, 0, PM_REMOVE));
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.hwnd, other);
        DestroyWindow(parent);
        DestroyWindow(other);
    });
}

} // namespace

// A thread that ends takes its windows and its queue with it; a send still waiting for it
// returns 0 instead of blocking for ever.
TEST(MessageThreads, EndOfThreadReleasesSenders)
{
    HWND window = nullptr;
    CTestEvent created, release;
    std::atomic<LRESULT> reply{-1};
    {
        CTestThread owner([&] {
            window = CreateTestWindow(nullptr);
            created.Set();
            release.Wait();
        });
        ASSERT_TRUE(created.Wait());
        CTestThread sender([&] { reply = SendMessageA(window, WM_APP, 0, 0); });
        Sleep(50);
        EXPECT_EQ(reply.load(), -1); // blocked: the owner does not look at its queue
        release.Set();
        WaitForSingleObject(owner.Handle(), 10000);
        ASSERT_EQ(WaitForSingleObject(sender.Handle(), 10000), WAIT_OBJECT_0);
    }
    EXPECT_EQ(reply.load(), 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST(MessageThreads, SendTimeout)
{
    HWND window = nullptr;
    CTestEvent created, release;
    CTestThread owner([&] {
        window = CreateTestWindow(nullptr);
        created.Set();
        release.Wait();
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); // serves the abandoned send
        DestroyWindow(window);
    });
    ASSERT_TRUE(created.Wait());
    DWORD_PTR result = 77;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutA(window, WM_APP, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_EQ(result, 77u);
    release.Set();
}
