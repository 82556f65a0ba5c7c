// Tasks that workers hand to the UI thread (a message box asked for from a worker) run where a
// posted thread message would be taken, and nowhere else: not in a poll for keys, not in a
// retrieval for one window, not in a wait. Sends from other threads are served everywhere.
#include "uitest.h"

#include "ui/winthread.h"

#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(intptr_t(-1));

class UiThreadTasks : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(AfxGetUiThreadId(), GetCurrentThreadId());
        m_window = CreateTestWindow(nullptr);
        Drain();
    }
    void TearDown() override
    {
        Drain();
        DestroyWindow(m_window);
    }
    // A worker hands the UI thread a task, as a worker that wants a message box does.
    void HandTaskFromWorker()
    {
        CTestThread worker([this] { EXPECT_TRUE(AfxPostUiThreadTask([this] { ++m_ran; })); });
        ASSERT_EQ(WaitForSingleObject(worker.Handle(), 10000), WAIT_OBJECT_0);
    }
    // The thread's own loop runs whatever is left.
    void Drain()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        m_ran = 0;
    }

    HWND m_window = nullptr;
    int m_ran = 0;
};

TEST_F(UiThreadTasks, RunOnlyInARetrievalThatTakesPostedThreadMessages)
{
    struct SCase
    {
        const char* name;
        bool windowFilter;
        HWND filter;
        UINT min, max, flags;
        bool runs;
    };
    const SCase cases[] = {
        {"poll for keys", false, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE, false},
        {"look for mouse input", false, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE, false},
        {"input only", false, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT, false},
        {"painting only", false, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT, false},
        {"sends only", false, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE, false},
        {"one window's messages", true, nullptr, 0, 0, PM_REMOVE, false},
        {"an application range", false, nullptr, WM_APP, WM_APP + 10, PM_REMOVE, false},
        {"everything", false, nullptr, 0, 0, PM_REMOVE, true},
        {"everything, not removed", false, nullptr, 0, 0, PM_NOREMOVE, true},
        {"thread messages only", false, kThreadMessagesOnly, 0, 0, PM_REMOVE, true},
        {"posted messages", false, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE, true},
    };
    for (const SCase& c : cases) {
        HandTaskFromWorker();
        MSG msg;
        PeekMessageA(&msg, c.windowFilter ? m_window : c.filter, c.min, c.max, c.flags);
        EXPECT_EQ(m_ran, c.runs ? 1 : 0) << c.name;
        Drain();
    }
}

TEST_F(UiThreadTasks, WaitsWakeForThemWithoutRunningThem)
{
    HandTaskFromWorker();
    // A task counts as a posted message: the waits return, and leave it to the retrieval.
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        PostMessageA(m_window, WM_NULL, 0, 0);
    });
    guard.start(20000);
    EXPECT_TRUE(WaitMessage());
    EXPECT_FALSE(guardFired);
    guard.stop();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_POSTMESSAGE), DWORD(WAIT_OBJECT_0));
    EXPECT_NE(HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE, 0u);
    EXPECT_EQ(m_ran, 0);

    // GetMessage for one window takes its message and leaves the task.
    PostMessageA(m_window, WM_APP, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, m_window, 0, 0));
    EXPECT_EQ(msg.message, UINT(WM_APP));
    EXPECT_EQ(m_ran, 0);
    // The thread's loop takes it.
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(m_ran, 1);
}

// A poll for keys does not run tasks, but serves a worker's send as every retrieval must.
TEST_F(UiThreadTasks, SendsAreServedInAPollForKeys)
{
    std::atomic<bool> served{false};
    HWND window = CreateTestWindow([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_APP)
            return std::nullopt;
        served = true;
        return 5;
    });
    HandTaskFromWorker();
    LRESULT reply = 0;
    CTestThread sender([&] { reply = SendMessageA(window, WM_APP, 0, 0); });
    // Until the send is queued here.
    uint64_t start = GetTickCount64();
    while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) && GetTickCount64() - start < 10000)
        WaitForSingleObject(sender.Handle(), 1);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_TRUE(served);
    ASSERT_EQ(WaitForSingleObject(sender.Handle(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(reply, 5);
    EXPECT_EQ(m_ran, 0);
    DestroyWindow(window);
}

} // namespace
