// Qt's event loop drives the UI thread's message queue: when a message arrives, a timer falls
// due or a window needs painting while the thread sits in Qt's loop (QApplication::exec, a Qt
// dialog), a pump event dispatches our messages there. When one of our own loops runs
// (GetMessage, a modal loop), it waits in Qt's loop instead, so Qt keeps painting and taking
// input while our rules hold.
#include "ui/pumphooks.h"
#include "ui/qtbridge.h"
#include "ui/uicore.h"

#include "base/timebase.h"
#include "kernel/sync.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>

using namespace qxui;

namespace {

// Messages dispatched per pump event before Qt gets its turn again.
constexpr int kPumpBatch = 64;

const QEvent::Type kPumpEvent = QEvent::Type(QEvent::registerEventType());

SPumpHooks g_pumpHooks;

class CQtQueueDriver : public QObject, public IQueueDriver
{
public:
    explicit CQtQueueDriver(std::weak_ptr<CThreadQueue> queue) : m_queue(std::move(queue))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Pump(); });
        m_waitTimer.setSingleShot(true);
        m_waitTimer.setTimerType(Qt::PreciseTimer);
    }

    void RequestPump() override
    {
        if (!m_pumpPosted.exchange(true))
            QCoreApplication::postEvent(this, new QEvent(kPumpEvent));
    }

    void WaitForEvents(DWORD milliseconds) override
    {
        if (milliseconds == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return;
        }
        if (milliseconds != INFINITE)
            m_waitTimer.start(int(std::min<DWORD>(milliseconds, 0x7FFFFFFF)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_waitTimer.stop();
    }

    void ProcessPendingEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    void DeleteReleasedWidgets() override { qxui::DeleteReleasedWidgets(); }

    void TimersChanged(uint64_t due) override
    {
        if (due == UINT64_MAX || due == 0) {
            m_timer.stop();
            return;
        }
        uint64_t now = GetTickCount64();
        m_timer.start(int(due > now ? std::min<uint64_t>(due - now, 0x7FFFFFFF) : 0));
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == kPumpEvent) {
            m_pumpPosted = false;
            Pump();
            return true;
        }
        return QObject::event(e);
    }

private:
    void Pump()
    {
        std::shared_ptr<CThreadQueue> queue = m_queue.lock();
        // One of our own loops is waiting in Qt's loop: it looks at the queue itself.
        if (!queue || queue->m_loopDepth > 0)
            return;
        ServeSentMessages(*queue);
        RunQueuedTasks(*queue);
        MSG msg;
        int count = 0;
        while (count < kPumpBatch && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++count;
            if (msg.message == WM_QUIT) {
                // Qt's loop is the thread's loop: a quit ends it.
                QCoreApplication::exit(int(msg.wParam));
                break;
            }
            if (g_pumpHooks.preTranslate && g_pumpHooks.preTranslate(&msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (count == kPumpBatch) {
            RequestPump();
        } else if (g_pumpHooks.onIdle) {
            for (LONG idle = 0; g_pumpHooks.onIdle(idle); ++idle) {
                if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
                    break;
            }
        }
        DWORD next = NextTimerDelay(*queue);
        if (next != INFINITE)
            m_timer.start(int(next));
    }

    std::weak_ptr<CThreadQueue> m_queue;
    std::atomic<bool> m_pumpPosted{false};
    QTimer m_timer;
    QTimer m_waitTimer;
};

QPointer<CQtQueueDriver> g_driver;
std::weak_ptr<CThreadQueue> g_uiQueue;

void DetachDriver()
{
    if (std::shared_ptr<CThreadQueue> queue = g_uiQueue.lock()) {
        std::lock_guard<std::mutex> guard(queue->m_lock);
        queue->m_driver = nullptr;
    }
    delete g_driver.data();
}

void ShutDownUiThread()
{
    // Qt goes away: the UI thread's windows go first, while their widgets can still be freed.
    if (std::shared_ptr<CThreadQueue> queue = g_uiQueue.lock()) {
        for (const WindowPtr& window : WindowsOfThread(queue->m_threadId)) {
            if (!(window->style & WS_CHILD) && IsWindow(window->handle))
                DestroyWindow(window->handle);
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DetachDriver();
}

} // namespace

// The UI thread's queue exists from the moment Qt's application does, so that other threads
// can hand it work at once (a message box asked for before the UI thread made any window).
void BindAtApplicationStart()
{
    if (qxui::IsUiThread())
        qxui::CurrentQueue();
}
Q_COREAPP_STARTUP_FUNCTION(BindAtApplicationStart)

namespace qxui {

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void BindQueueToQt(const std::shared_ptr<CThreadQueue>& queue)
{
    if (!IsUiThread() || queue->m_threadId != GetCurrentThreadId())
        return;
    {
        std::lock_guard<std::mutex> guard(queue->m_lock);
        if (queue->m_driver)
            return;
    }
    if (g_driver)
        DetachDriver();
    auto* driver = new CQtQueueDriver(queue);
    g_driver = driver;
    g_uiQueue = queue;
    static bool postRoutine = false;
    if (!postRoutine) {
        postRoutine = true;
        qAddPostRoutine(ShutDownUiThread);
    }
    {
        std::lock_guard<std::mutex> guard(queue->m_lock);
        queue->m_driver = driver;
    }
    driver->RequestPump();
}

DWORD UiThreadId()
{
    if (std::shared_ptr<CThreadQueue> queue = g_uiQueue.lock())
        return queue->m_threadId;
    return 0;
}

void SetPumpHooks(const SPumpHooks& hooks)
{
    g_pumpHooks = hooks;
}

} // namespace qxui
