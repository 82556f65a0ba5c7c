// The message queue of each thread: posting, sending within and across threads, retrieval in
// Win32's order (sent messages first, then posted messages, input, WM_QUIT, WM_PAINT and, last,
// WM_TIMER), message-aware waits, timers and the tasks handed to a thread.
#include "ui/pumphooks.h"
#include "ui/uicore.h"
#include "ui/winhook.h"
#include "ui/winthread.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/timebase.h"
#include "base/trace.h"
#include "kernel/sync.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// On x86 the pause instruction eases the spin on the processor; elsewhere it is only a compiler
// barrier.
#define CpuRelax() _mm_pause()
#else
#define CpuRelax() std::atomic_signal_fence(std::memory_order_seq_cst)
#endif

using namespace qxui;

namespace {

// Win32's limit of posted messages per queue: a runaway poster fails instead of eating memory.
constexpr size_t kMaxPostedMessages = 10000;
// How often a thread that Qt drives lets Qt look at its own events while our loops run.
constexpr uint64_t kQtProcessingInterval = 10;
// Slices of a wait that cannot see everything it waits for at once (Qt's own events on the UI
// thread, a wait for all objects).
constexpr DWORD kWaitSlice = 10;
// First id SetTimer hands out to timers without a window; the counter restarts here when it wraps
// to 0.
constexpr UINT_PTR kFirstThreadTimerId = 0x7FFF0001;

// Guards g_queues and g_nextThreadTimerId.
std::mutex g_queuesLock;
// Lets other threads find a thread's queue by id; a thread's entry leaves when that thread ends.
std::unordered_map<DWORD, std::shared_ptr<CThreadQueue>> g_queues;
UINT_PTR g_nextThreadTimerId = kFirstThreadTimerId;

void EndThreadQueue(const std::shared_ptr<CThreadQueue>& queue);

// Its thread_local instance is destroyed at thread exit, which is how a queue ends with its
// thread.
struct SThreadQueueHolder
{
    std::shared_ptr<CThreadQueue> queue;
    ~SThreadQueueHolder()
    {
        if (queue)
            EndThreadQueue(queue);
    }
};
thread_local SThreadQueueHolder t_holder;

// Whether this thread owns the window: a window's queue is its maker's, and asking the thread's
// id costs a system call on every send.
bool OwnedHere(const WindowPtr& window)
{
    return t_holder.queue && window->queue == t_holder.queue;
}

// True when the sender was still looking for the reply.
bool Complete(SSentMessage& sent, LRESULT result)
{
    // A send already completed (by ReplyMessage or by the queue ending) keeps its first result.
    // Example: ReplyMessage(5) and then the procedure returning 9 leaves the sender with 5.
    if (sent.done.load(std::memory_order_acquire))
        return false;
    sent.result = result;
    // A sender still looking for the reply sees it without being woken; one that stopped
    // looking cleared its flag before its last look (both orders sequentially consistent).
    sent.done.store(true);
    // No sender: a notify send, or a send whose sender gave up after a time-out; nobody needs
    // waking.
    if (!sent.sender)
        return false;
    // True only when the sender is still spinning, which tells ServeSentMessages to yield to it.
    if (sent.senderLooking.load())
        return true;
    sent.sender->Wake();
    return false;
}

// The thread's windows die with it. Their procedures are not called: the thread that would run
// them is gone.
void EndThreadQueue(const std::shared_ptr<CThreadQueue>& queue)
{
    DestroyThreadWindows(queue->m_threadId);
    std::deque<std::shared_ptr<SSentMessage>> sent;
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> guard(queue->m_lock);
        // Posting, sending and task hand-over all check m_alive under this same lock, so nothing
        // reaches the queue after the swap below.
        queue->m_alive = false;
        sent.swap(queue->m_sent);
        tasks.swap(queue->m_tasks);
        queue->m_posted.clear();
        queue->m_input.clear();
        queue->m_timers.clear();
    }
    // Senders waiting on this thread are released with 0, outside the queue lock.
    for (auto& message : sent)
        Complete(*message, 0);
    // The tasks are destroyed without running, and what they captured is released here on the
    // ending thread.
    tasks.clear();
    std::lock_guard<std::mutex> guard(g_queuesLock);
    auto it = g_queues.find(queue->m_threadId);
    // The entry is erased only if it is still this queue: thread ids can be reused, and a newer
    // thread with the same id may already have registered its own queue.
    if (it != g_queues.end() && it->second == queue)
        g_queues.erase(it);
}

bool InRange(UINT message, UINT min, UINT max)
{
    // A 0, 0 range means no filter. Example: 0, 0 accepts anything; WM_KEYFIRST..WM_KEYLAST
    // accepts only key messages.
    if (min == 0 && max == 0)
        return true;
    return message >= min && message <= max;
}

// The kinds of messages a PeekMessage takes (its PM_QS_ flags; none: all of them).
UINT ProcessMask(UINT flags)
{
    // PeekMessage's PM_QS_ flags are QS_ bits shifted into the high word.
    UINT mask = HIWORD(flags);
    return mask ? mask : UINT(QS_ALLINPUT);
}

// A task stands for a posted thread message: it runs only in a retrieval that would take one.
bool TakesTasks(HWND filterWindow, UINT min, UINT max, UINT flags)
{
    // A task is judged as WM_QX_TASK: it needs a window filter of null or -1, a range holding
    // WM_QX_TASK and a mask taking posted messages.
    return (!filterWindow || filterWindow == reinterpret_cast<HWND>(intptr_t(-1))) &&
           InRange(WM_QX_TASK, min, max) && (ProcessMask(flags) & QS_POSTMESSAGE);
}

// Which windows a retrieval with this window filter accepts.
struct SWindowFilter
{
    HWND window = nullptr; // null: any; (HWND)-1: thread messages only
    std::unordered_set<HWND> accepted;

    // The descendants are collected once, under WindowLock so the tree cannot change meanwhile,
    // with an explicit stack instead of recursion.
    explicit SWindowFilter(HWND filter) : window(filter)
    {
        if (!filter || filter == reinterpret_cast<HWND>(intptr_t(-1)))
            return;
        // A window's filter takes its descendants' messages too.
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        std::vector<HWND> pending{filter};
        while (!pending.empty()) {
            HWND next = pending.back();
            pending.pop_back();
            accepted.insert(next);
            if (WindowPtr window = LookupWindow(next))
                pending.insert(pending.end(), window->children.begin(), window->children.end());
        }
    }
    bool Accepts(HWND target) const
    {
        if (!window)
            return true;
        // The -1 filter accepts only entries without a window, which includes thread timers.
        if (window == reinterpret_cast<HWND>(intptr_t(-1)))
            return target == nullptr;
        return accepted.count(target) != 0;
    }
};

void UpdateKeyState(CThreadQueue& queue, const SQueuedMessage& entry)
{
    const MSG& msg = entry.msg;
    // A negative modifiers value means the state of Shift, Ctrl and Alt is not known; otherwise
    // bits 1, 2 and 4 give it.
    if (entry.modifiers >= 0) {
        auto set = [&](int vk, bool down) {
            queue.m_keyState[vk] =
                BYTE(down ? (queue.m_keyState[vk] | 0x80) : (queue.m_keyState[vk] & ~0x80));
        };
        set(VK_SHIFT, entry.modifiers & 1);
        set(VK_CONTROL, entry.modifiers & 2);
        set(VK_MENU, entry.modifiers & 4);
    }
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // The toggle bit flips only when the key goes from up to down, so auto-repeat leaves it
        // alone. Example: 0x00, first down 0x81, repeat stays 0x81, up 0x01.
        if (!(queue.m_keyState[msg.wParam & 0xFF] & 0x80))
            queue.m_keyState[msg.wParam & 0xFF] ^= 0x01;
        queue.m_keyState[msg.wParam & 0xFF] |= 0x80;
        // Kept so TranslateMessage can recognise this key message and use the text that came with
        // it.
        queue.m_lastKey = entry;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        queue.m_keyState[msg.wParam & 0xFF] &= BYTE(~0x80);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    // Mouse messages carry the state of all three buttons in their MK_ wParam bits, and the key
    // state follows it.
    case WM_MOUSEMOVE: {
        auto set = [&](int vk, bool down) {
            queue.m_keyState[vk] =
                BYTE(down ? (queue.m_keyState[vk] | 0x80) : (queue.m_keyState[vk] & ~0x80));
        };
        set(VK_LBUTTON, msg.wParam & MK_LBUTTON);
        set(VK_RBUTTON, msg.wParam & MK_RBUTTON);
        set(VK_MBUTTON, msg.wParam & MK_MBUTTON);
        break;
    }
    default:
        break;
    }
}

// Finds the next message in the thread's queue for a retrieval. Sent messages and tasks have
// been served by the caller.
bool PeekInternal(CThreadQueue& queue, MSG* out, HWND filterWindow, UINT min, UINT max, UINT flags)
{
    const bool remove = flags & PM_REMOVE;
    const UINT mask = ProcessMask(flags);
    SWindowFilter filter(filterWindow);
    std::vector<HWND> paint;
    {
        std::lock_guard<std::mutex> guard(queue.m_lock);
        // Every look clears the new bits, so a wait or status query for new messages reports only
        // what came after the last retrieval.
        queue.m_newBits = 0;
        // Posted messages are searched before input, and each list in arrival order.
        for (auto* list : {&queue.m_posted, &queue.m_input}) {
            if (!(mask & (list == &queue.m_posted ? UINT(QS_POSTMESSAGE) : UINT(QS_INPUT))))
                continue;
            for (auto it = list->begin(); it != list->end(); ++it) {
                if (!InRange(it->msg.message, min, max) || !filter.Accepts(it->msg.hwnd))
                    continue;
                *out = it->msg;
                // Message time and position follow the found message even when it is only peeked.
                queue.m_messageTime = it->msg.time;
                queue.m_messagePos = it->msg.pt;
                if (remove) {
                    if (list == &queue.m_input)
                        UpdateKeyState(queue, *it);
                    // The iterator is dead after erase, which is why the function returns at once.
                    list->erase(it);
                }
                return true;
            }
        }
        // WM_QUIT is reported only when no matching posted or input message is left, and its range
        // and the window filter are not checked.
        if (queue.m_quit && (mask & QS_POSTMESSAGE)) {
            *out = MSG{nullptr, WM_QUIT, WPARAM(queue.m_quitCode), 0, GetTickCount(), queue.m_messagePos};
            if (remove)
                queue.m_quit = false;
            return true;
        }
        // The paint list is copied so LookupWindow below runs without the queue lock.
        if (InRange(WM_PAINT, min, max) && (mask & QS_PAINT))
            paint = queue.m_paint;
    }
    // Retrieval never takes a window out of m_paint, even with PM_REMOVE: its WM_PAINT keeps
    // coming until RemovePaintWindow or DropWindowFromQueue drops it.
    for (HWND candidate : paint) {
        WindowPtr window = LookupWindow(candidate);
        if (!window) {
            RemovePaintWindow(queue, candidate);
            continue;
        }
        if (!filter.Accepts(candidate))
            continue;
        *out = MSG{candidate, WM_PAINT, 0, 0, GetTickCount(), queue.m_messagePos};
        return true;
    }
    if (!InRange(WM_TIMER, min, max) || !(mask & QS_TIMER))
        return false;
    // The lock was dropped for the paint windows, so the timers are looked at afresh.
    std::lock_guard<std::mutex> guard(queue.m_lock);
    const uint64_t now = GetTickCount64();
    STimer* due = nullptr;
    for (STimer& timer : queue.m_timers) {
        // The overdue timer with the earliest due time wins. Example: now 1000, timers due 990 and
        // 970: the one due at 970.
        if (timer.due <= now && filter.Accepts(timer.window) && (!due || timer.due < due->due))
            due = &timer;
    }
    if (!due)
        return false;
    *out = MSG{due->window, WM_TIMER, due->id, LPARAM(due->proc), DWORD(now), queue.m_messagePos};
    if (remove)
        due->due = now + due->elapse;
    return true;
}

bool HasSomething(CThreadQueue& queue, UINT mask, bool newOnly)
{
    std::lock_guard<std::mutex> guard(queue.m_lock);
    UINT present = 0;
    // For new only, posted messages and input count only by the bits set since the last retrieval;
    // paint, WM_QUIT and due timers always count. Tasks count as posted messages.
    if (newOnly) {
        present = queue.m_newBits;
    } else {
        if (!queue.m_posted.empty() || !queue.m_tasks.empty())
            present |= QS_POSTMESSAGE;
        if (!queue.m_input.empty())
            present |= QS_INPUT;
    }
    if (!queue.m_paint.empty())
        present |= QS_PAINT;
    if (queue.m_quit)
        present |= QS_POSTMESSAGE;
    const uint64_t now = GetTickCount64();
    for (const STimer& timer : queue.m_timers) {
        if (timer.due <= now)
            present |= QS_TIMER;
    }
    return (present & mask) != 0;
}

bool IsQtDriven(CThreadQueue& queue)
{
    std::lock_guard<std::mutex> guard(queue.m_lock);
    return queue.m_driver != nullptr;
}

// On the UI thread our loops let Qt handle its own events now and then, so that widgets keep
// painting and input keeps arriving while messages flow.
void LetQtRun(CThreadQueue& queue, bool force)
{
    IQueueDriver* driver;
    {
        std::lock_guard<std::mutex> guard(queue.m_lock);
        driver = queue.m_driver;
    }
    if (!driver)
        return;
    // Outside every window procedure nothing of ours is inside a destroyed window's handlers any
    // more: its widget goes now. Qt's loop would delete it only on its way back to a loop that
    // was running when the window went, and a thread whose loop is ours never gets there.
    if (queue.m_procedureDepth == 0)
        driver->DeleteReleasedWidgets();
    uint64_t now = GetTickCount64();
    if (!force && now - queue.m_lastQtProcessing < kQtProcessingInterval)
        return;
    queue.m_lastQtProcessing = now;
    driver->ProcessPendingEvents();
}

struct SLoopDepth
{
    CThreadQueue& queue;
    // The count follows the nesting of our loops and drops again on return or exception.
    explicit SLoopDepth(CThreadQueue& q) : queue(q) { ++queue.m_loopDepth; }
    ~SLoopDepth() { --queue.m_loopDepth; }
};

BOOL PostToQueue(const std::shared_ptr<CThreadQueue>& queue, HWND window, UINT message, WPARAM wParam,
                 LPARAM lParam)
{
    {
        std::lock_guard<std::mutex> guard(queue->m_lock);
        if (!queue->m_alive) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        // Example: with 10000 messages waiting, the next post fails with ERROR_NOT_ENOUGH_QUOTA
        // until the thread retrieves one.
        if (queue->m_posted.size() >= kMaxPostedMessages) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
        POINT pt{};
        GetCursorPos(&pt);
        queue->m_posted.push_back(
            SQueuedMessage{MSG{window, message, wParam, lParam, GetTickCount(), pt}, {}});
        queue->m_newBits |= QS_POSTMESSAGE;
    }
    // Wake is called after the lock is released because it takes m_lock itself.
    queue->Wake();
    return TRUE;
}

constexpr auto kReplySpin = std::chrono::microseconds(40);

// The time is checked only between batches of 64 looks, so a spin can run a little past
// kReplySpin.
bool SpinUntilDone(SSentMessage& sent)
{
    const auto until = std::chrono::steady_clock::now() + kReplySpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (sent.done.load(std::memory_order_acquire))
                return true;
            CpuRelax();
        }
        // The receiver, just woken, is often queued on this very processor: spinning on would
        // keep it from running until the spin ends.
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    // After this store, Complete either sees false and wakes the sender, or the sender's later
    // checks in WaitForReply see done; with sequentially consistent stores and loads one of them
    // always happens.
    sent.senderLooking.store(false);
    return false;
}

// Waits for the reply of a cross-thread send, serving the sends that reach this thread
// meanwhile (the receiver may send back to us). FALSE on time-out.
bool WaitForReply(CThreadQueue& self, SSentMessage& sent, DWORD timeout)
{
    const uint64_t start = GetTickCount64();
    // Most receivers answer within microseconds; putting this thread to sleep and waking it
    // again costs far more than that, so look for the reply a little while before blocking.
    if (SpinUntilDone(sent))
        return true;
    for (;;) {
        // Resetting before the checks means a Wake that comes after them leaves the event set, so
        // the wait below returns at once.
        ResetEvent(self.m_wake);
        if (sent.done.load(std::memory_order_acquire))
            return true;
        // When something was served the loop checks again without waiting: the handler may have
        // taken time or have let the reply arrive.
        if (ServeSentMessages(self))
            continue;
        if (sent.done.load(std::memory_order_acquire))
            return true;
        // The time left counts from before the spin. Example: timeout 100, 30 spent: wait 70; at
        // 100 or more it is a time-out.
        DWORD wait = INFINITE;
        if (timeout != INFINITE) {
            uint64_t spent = GetTickCount64() - start;
            if (spent >= timeout)
                return false;
            wait = DWORD(timeout - spent);
        }
        WaitForSingleObject(self.m_wake, wait);
    }
}

// Queues a send for the window's thread; nullptr (and the last error) when that thread is gone.
std::shared_ptr<SSentMessage> QueueSend(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam,
                                        std::shared_ptr<CThreadQueue> sender,
                                        std::function<LRESULT()> call = {})
{
    auto sent = std::make_shared<SSentMessage>();
    sent->call = std::move(call);
    sent->window = window->handle;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    // Only a send with a sender starts out looking for the reply; waited marks it for
    // InWaitedSend.
    sent->senderLooking.store(sender != nullptr);
    sent->waited = sender != nullptr;
    sent->sender = std::move(sender);
    {
        std::lock_guard<std::mutex> guard(window->queue->m_lock);
        if (!window->queue->m_alive) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        window->queue->m_sent.push_back(sent);
        window->queue->m_newBits |= QS_SENDMESSAGE;
    }
    window->queue->Wake();
    return sent;
}

LRESULT SendAcross(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout,
                   bool* timedOut, std::function<LRESULT()> call = {})
{
    std::shared_ptr<CThreadQueue> self = CurrentQueue();
    std::shared_ptr<SSentMessage> sent = QueueSend(window, message, wParam, lParam, self, std::move(call));
    if (!sent)
        return 0;
    if (!WaitForReply(*self, *sent, timeout)) {
        // The receiver still handles it later; nobody waits for the result.
        sent->sender.reset();
        if (timedOut)
            *timedOut = true;
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    return sent->result;
}

} // namespace

CThreadQueue::CThreadQueue(DWORD threadId) : m_threadId(threadId)
{
    // Manual-reset and not signalled at first: it stays set until a waiter resets it, so a wake
    // cannot be missed between a check and a wait.
    m_wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CThreadQueue::~CThreadQueue()
{
    if (m_wake)
        CloseHandle(m_wake);
}

// Each kind of waiter gets its signal: the flag and condition for WaitForWake, the event for waits
// on handles, and a pump request for the Qt driver.
void CThreadQueue::Wake()
{
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_woken = true;
    }
    m_wakeSignal.notify_one();
    SetEvent(m_wake);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_driver)
        m_driver->RequestPump();
}

void CThreadQueue::ResetWake()
{
    std::lock_guard<std::mutex> guard(m_wakeLock);
    m_woken = false;
}

void CThreadQueue::WaitForWake(DWORD milliseconds)
{
    // The predicate also covers a Wake that came before the wait began, since m_woken stays set
    // until ResetWake.
    std::unique_lock<std::mutex> lock(m_wakeLock);
    if (milliseconds == INFINITE)
        m_wakeSignal.wait(lock, [this] { return m_woken; });
    else
        m_wakeSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_woken; });
}

namespace qxui {

std::shared_ptr<CThreadQueue> CurrentQueue()
{
    // Made on first use; LastErrorKeeper keeps the creation from changing the last error that the
    // caller sees.
    if (!t_holder.queue) {
        LastErrorKeeper keep;
        auto queue = std::make_shared<CThreadQueue>(GetCurrentThreadId());
        {
            std::lock_guard<std::mutex> guard(g_queuesLock);
            g_queues[queue->m_threadId] = queue;
        }
        t_holder.queue = queue;
        BindQueueToQt(queue);
    }
    return t_holder.queue;
}

std::shared_ptr<CThreadQueue> QueueOfThread(DWORD threadId)
{
    std::lock_guard<std::mutex> guard(g_queuesLock);
    auto it = g_queues.find(threadId);
    return it == g_queues.end() ? nullptr : it->second;
}

bool ServeSentMessages(CThreadQueue& queue)
{
    bool served = false;
    // Sends are served oldest first; each is taken under the lock and handled without it, so the
    // handler may post and send itself.
    for (;;) {
        std::shared_ptr<SSentMessage> sent;
        {
            std::lock_guard<std::mutex> guard(queue.m_lock);
            if (queue.m_sent.empty())
                break;
            sent = queue.m_sent.front();
            queue.m_sent.pop_front();
        }
        served = true;
        WindowPtr window = LookupWindow(sent->window);
        // The window is gone, or its handle now belongs to another thread's window.
        if (!window || window->threadId != queue.m_threadId) {
            // Destroyed before its turn: the sender gets 0.
            Complete(*sent, 0);
            continue;
        }
        // m_receiving is the stack of sends being handled, innermost last, read by InSendMessage
        // and ReplyMessage.
        queue.m_receiving.push_back(sent.get());
        try {
            LRESULT result = sent->call
                                 ? sent->call()
                                 : CallWindowProcedure(window, sent->message, sent->wParam, sent->lParam);
            queue.m_receiving.pop_back();
            // The sender often spins on this very processor: let it go on now, not when this
            // thread next sleeps.
            if (Complete(*sent, result))
                std::this_thread::yield();
        } catch (...) {
            // A throwing handler still releases its sender, with 0, before the exception goes on.
            queue.m_receiving.pop_back();
            Complete(*sent, 0);
            throw;
        }
    }
    return served;
}

bool InWaitedSend()
{
    const std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    // True when a send being handled here still has a sender waiting and has not been replied to.
    return std::any_of(queue->m_receiving.begin(), queue->m_receiving.end(), [](const SSentMessage* sent) {
        return sent->waited && !sent->done.load(std::memory_order_acquire);
    });
}

bool RunQueuedTasks(CThreadQueue& queue)
{
    bool ran = false;
    // Tasks handed over while a task runs are taken in the same call; each one runs without the
    // queue lock.
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> guard(queue.m_lock);
            if (queue.m_tasks.empty())
                break;
            task = std::move(queue.m_tasks.front());
            queue.m_tasks.pop_front();
        }
        ran = true;
        task();
    }
    return ran;
}

bool PostTask(DWORD threadId, std::function<void()> task)
{
    // Only a thread that already has a queue can take tasks; no queue is made for it.
    std::shared_ptr<CThreadQueue> queue = QueueOfThread(threadId);
    if (!queue)
        return false;
    {
        std::lock_guard<std::mutex> guard(queue->m_lock);
        if (!queue->m_alive)
            return false;
        queue->m_tasks.push_back(std::move(task));
        queue->m_newBits |= QS_POSTMESSAGE;
    }
    queue->Wake();
    return true;
}

bool WaitMessageUntil(const std::function<bool()>& ended)
{
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    SLoopDepth depth(*queue);
    for (;;) {
        queue->ResetWake();
        LetQtRun(*queue, false);
        ServeSentMessages(*queue);
        // Any present message ends the wait, not only a new one; ended is checked after that.
        if (HasSomething(*queue, QS_ALLEVENTS, false))
            return true;
        // Checked after the reset: whatever ends the wait also wakes the thread.
        if (ended && ended())
            return false;
        // The wait lasts at most until the next timer is due, so a due timer ends it.
        WaitOnQueue(*queue, NextTimerDelay(*queue));
    }
}

void WaitOnQueue(CThreadQueue& queue, DWORD milliseconds)
{
    IQueueDriver* driver;
    {
        std::lock_guard<std::mutex> guard(queue.m_lock);
        driver = queue.m_driver;
    }
    if (driver) {
        driver->WaitForEvents(milliseconds);
        // Qt handled its events during the wait, so the throttle in LetQtRun counts from now.
        queue.m_lastQtProcessing = GetTickCount64();
    } else {
        queue.WaitForWake(milliseconds);
    }
}

DWORD NextTimerDelay(CThreadQueue& queue)
{
    std::lock_guard<std::mutex> guard(queue.m_lock);
    if (queue.m_timers.empty())
        return INFINITE;
    uint64_t first = UINT64_MAX;
    for (const STimer& timer : queue.m_timers)
        first = std::min(first, timer.due);
    uint64_t now = GetTickCount64();
    // The cap keeps a far timer from reading as INFINITE. Example: due 1500, now 1200: 300; due
    // 1100: 0.
    return first <= now ? 0 : DWORD(std::min<uint64_t>(first - now, 0x7FFFFFFF));
}

// Input goes to the queue of the window's thread and is dropped for an unknown window or an ended
// thread.
void QueueInput(HWND window, const MSG& msg, std::u16string text, int modifiers)
{
    WindowPtr target = LookupWindow(window);
    if (!target)
        return;
    {
        std::lock_guard<std::mutex> guard(target->queue->m_lock);
        if (!target->queue->m_alive)
            return;
        SQueuedMessage entry{msg, std::move(text), modifiers};
        target->queue->m_input.push_back(std::move(entry));
        target->queue->m_newBits |= (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ? QS_KEY
                                    : msg.message == WM_MOUSEMOVE                             ? QS_MOUSEMOVE
                                                                  : QS_MOUSEBUTTON;
    }
    target->queue->Wake();
}

void AddPaintWindow(const WindowPtr& window)
{
    {
        std::lock_guard<std::mutex> guard(window->queue->m_lock);
        auto& list = window->queue->m_paint;
        // A window is listed at most once, however often it is added.
        if (std::find(list.begin(), list.end(), window->handle) != list.end())
            return;
        list.push_back(window->handle);
        window->queue->m_newBits |= QS_PAINT;
    }
    window->queue->Wake();
}

void RemovePaintWindow(CThreadQueue& queue, HWND window)
{
    std::lock_guard<std::mutex> guard(queue.m_lock);
    auto& list = queue.m_paint;
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

// Sent messages stay queued: ServeSentMessages completes them with 0 once it finds the window
// gone.
void DropWindowFromQueue(const WindowPtr& window)
{
    CThreadQueue& queue = *window->queue;
    std::lock_guard<std::mutex> guard(queue.m_lock);
    auto gone = [&](const SQueuedMessage& entry) { return entry.msg.hwnd == window->handle; };
    queue.m_posted.erase(std::remove_if(queue.m_posted.begin(), queue.m_posted.end(), gone),
                         queue.m_posted.end());
    queue.m_input.erase(std::remove_if(queue.m_input.begin(), queue.m_input.end(), gone),
                        queue.m_input.end());
    queue.m_timers.erase(std::remove_if(queue.m_timers.begin(), queue.m_timers.end(),
                                        [&](const STimer& timer) { return timer.window == window->handle; }),
                         queue.m_timers.end());
    queue.m_paint.erase(std::remove(queue.m_paint.begin(), queue.m_paint.end(), window->handle),
                        queue.m_paint.end());
}

LRESULT SendTo(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // On the window's own thread the procedure is called directly; otherwise the call waits with
    // no time limit.
    if (OwnedHere(window))
        return CallWindowProcedure(window, message, wParam, lParam);
    return SendAcross(window, message, wParam, lParam, INFINITE, nullptr);
}

} // namespace qxui

// Runs call on the window's thread and returns its result; on another thread it travels as a send
// with message 0.
LRESULT SendCallToWindowThread(HWND window, std::function<LRESULT()> call)
{
    WindowPtr target = CheckWindow(window);
    if (!target || !call)
        return 0;
    if (OwnedHere(target))
        return call();
    return SendAcross(target, 0, 0, 0, INFINITE, nullptr, std::move(call));
}

extern "C" {

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window)
        return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
    if (window == HWND_BROADCAST) {
        for (const WindowPtr& target : AllWindows()) {
            // Broadcast reaches top-level windows that are not message-only, ignores failed posts
            // and always returns TRUE.
            if (!(target->style & WS_CHILD) && !target->messageOnly)
                PostToQueue(target->queue, target->handle, message, wParam, lParam);
        }
        return TRUE;
    }
    WindowPtr target = CheckWindow(window);
    if (!target)
        return FALSE;
    return PostToQueue(target->queue, window, message, wParam, lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageA(window, message, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The current thread gets a queue made on demand; another thread must already have one.
    std::shared_ptr<CThreadQueue> queue =
        threadId == GetCurrentThreadId() ? CurrentQueue() : QueueOfThread(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return PostToQueue(queue, nullptr, message, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostThreadMessageA(threadId, message, wParam, lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr target = CheckWindow(window);
    if (!target)
        return 0;
    return SendTo(target, message, wParam, lParam);
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            PDWORD_PTR result)
{
    WindowPtr target = CheckWindow(window);
    if (!target)
        return 0;
    LRESULT value;
    // The flags argument is ignored. The return is 1 when the procedure ran and 0 on a bad window
    // or time-out; only then is *result written.
    if (OwnedHere(target)) {
        value = CallWindowProcedure(target, message, wParam, lParam);
    } else {
        bool timedOut = false;
        value = SendAcross(target, message, wParam, lParam, timeout, &timedOut);
        if (timedOut)
            return 0;
    }
    if (result)
        *result = DWORD_PTR(value);
    return 1;
}

BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr target = CheckWindow(window);
    if (!target)
        return FALSE;
    if (OwnedHere(target)) {
        CallWindowProcedure(target, message, wParam, lParam);
        return TRUE;
    }
    // Without a sender nobody waits: TRUE only says that the send was queued.
    return QueueSend(target, message, wParam, lParam, nullptr) != nullptr;
}

BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    SLoopDepth depth(*queue);
    LetQtRun(*queue, false);
    // Sent messages are served whatever the filter asks for; tasks only where a posted thread
    // message would be taken (never in a poll for keys, say).
    ServeSentMessages(*queue);
    const bool takesTasks = TakesTasks(window, filterMin, filterMax, removeFlags);
    if (takesTasks)
        RunQueuedTasks(*queue);
    const bool found = PeekInternal(*queue, msg, window, filterMin, filterMax, removeFlags);
    if (takesTasks) {
        // A task handed over after the tasks ran and before the look cleared what is new stays
        // new, or a wait for new input would not tell of it until other input came.
        std::lock_guard<std::mutex> guard(queue->m_lock);
        if (!queue->m_tasks.empty())
            queue->m_newBits |= QS_POSTMESSAGE;
    }
    if (!found)
        return FALSE;
    // Hooks see only a message that was found, with PM_REMOVE passed through.
    qxui::CallMessageHooks(msg, removeFlags);
    return TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    return PeekMessageA(msg, window, filterMin, filterMax, removeFlags);
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Null and -1 need no window; any other filter must name a valid window, else -1.
    if (window && window != reinterpret_cast<HWND>(intptr_t(-1))) {
        WindowPtr target = CheckWindow(window);
        if (!target)
            return -1;
    }
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    SLoopDepth depth(*queue);
    for (;;) {
        queue->ResetWake();
        LetQtRun(*queue, false);
        ServeSentMessages(*queue);
        if (TakesTasks(window, filterMin, filterMax, PM_REMOVE))
            RunQueuedTasks(*queue);
        if (PeekInternal(*queue, msg, window, filterMin, filterMax, PM_REMOVE)) {
            qxui::CallMessageHooks(msg, PM_REMOVE);
            // FALSE for WM_QUIT ends the caller's loop; any other message gives TRUE.
            return msg->message != WM_QUIT;
        }
        WaitOnQueue(*queue, NextTimerDelay(*queue));
    }
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax)
{
    return GetMessageA(msg, window, filterMin, filterMax);
}

BOOL WaitMessage(void)
{
    return WaitMessageUntil(nullptr);
}

DWORD GetQueueStatus(UINT flags)
{
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    UINT current = 0;
    // Each kind is tested on its own because HasSomething says only whether any of the asked kinds
    // is present.
    for (UINT bit : {UINT(QS_POSTMESSAGE), UINT(QS_KEY), UINT(QS_MOUSEMOVE), UINT(QS_MOUSEBUTTON),
                     UINT(QS_PAINT), UINT(QS_TIMER), UINT(QS_SENDMESSAGE)}) {
        if (HasSomething(*queue, bit, false))
            current |= bit;
    }
    std::lock_guard<std::mutex> guard(queue->m_lock);
    if (!queue->m_sent.empty())
        current |= QS_SENDMESSAGE;
    // Low word: kinds new since the last retrieval; high word: kinds present now. Example: a key
    // peeked but left in the queue gives QS_KEY in the high word only.
    return MAKELONG(queue->m_newBits & flags, current & flags);
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a procedure this thread registered for that timer is ever called.
        std::shared_ptr<CThreadQueue> queue = CurrentQueue();
        TIMERPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> guard(queue->m_lock);
            for (const STimer& timer : queue->m_timers) {
                // Window, id and procedure must all match a timer of this thread; otherwise
                // nothing is called, and the window procedure is not called either.
                if (timer.window == msg->hwnd && timer.id == msg->wParam && LPARAM(timer.proc) == msg->lParam)
                    proc = timer.proc;
            }
        }
        if (proc)
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    WindowPtr window = CheckWindow(msg->hwnd);
    if (!window)
        return 0;
    // A window of another thread is refused rather than called on this thread.
    if (window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    return CallWindowProcedure(window, msg->message, msg->wParam, msg->lParam);
}

LRESULT DispatchMessageW(const MSG* msg)
{
    return DispatchMessageA(msg);
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    std::u16string text;
    const MSG& last = queue->m_lastKey.msg;
    // A message equal to the last key removed from the input gets the text that came with that
    // input.
    if (last.hwnd == msg->hwnd && last.message == msg->message && last.wParam == msg->wParam &&
        last.lParam == msg->lParam && last.time == msg->time) {
        text = queue->m_lastKey.text;
    } else {
        // A key press that did not come from the keyboard: the plain characters of its key.
        WPARAM vk = msg->wParam;
        bool shift = queue->m_keyState[VK_SHIFT] & 0x80;
        // Letters follow Shift only, digits and space map to their own codes, and Return,
        // Backspace, Tab and Escape keys have virtual-key codes equal to their characters.
        // Example: 'A' without Shift gives 'a'.
        if (vk >= 'A' && vk <= 'Z')
            text = char16_t(shift ? vk : vk + ('a' - 'A'));
        else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE)
            text = char16_t(vk);
        else if (vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE)
            text = char16_t(vk);
    }
    if (text.empty())
        return FALSE;
    UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Each UTF-16 unit is posted on its own, so a surrogate pair gives two character messages.
    for (char16_t unit : text)
        PostToQueue(queue, msg->hwnd, charMessage, WPARAM(unit), msg->lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    {
        std::lock_guard<std::mutex> guard(queue->m_lock);
        // A flag, not a queue entry: repeated calls leave one WM_QUIT carrying the last code.
        queue->m_quit = true;
        queue->m_quitCode = exitCode;
        queue->m_newBits |= QS_POSTMESSAGE;
    }
    queue->Wake();
}

BOOL InSendMessage(void)
{
    // Also true while handling a notify send or a call from SendCallToWindowThread.
    return !CurrentQueue()->m_receiving.empty();
}

BOOL ReplyMessage(LRESULT result)
{
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    // Only the innermost send is replied to, and never one carrying a call; the result its
    // procedure returns later is ignored by Complete.
    if (queue->m_receiving.empty() || queue->m_receiving.back()->call)
        return FALSE;
    Complete(*queue->m_receiving.back(), result);
    return TRUE;
}

LONG GetMessageTime(void)
{
    return LONG(CurrentQueue()->m_messageTime);
}

DWORD GetMessagePos(void)
{
    POINT pt = CurrentQueue()->m_messagePos;
    return DWORD(MAKELONG(pt.x, pt.y));
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags)
{
    // One slot is kept free for the queue's own event, so count + 1 objects fit in a single wait.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const bool waitAll = flags & MWMO_WAITALL;
    // Without MWMO_INPUTAVAILABLE only messages new since the last retrieval end the wait.
    const bool anyPresent = flags & MWMO_INPUTAVAILABLE;
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    // A wait retrieves nothing: while Qt runs inside it, Qt's pump leaves the queue to the
    // caller, who retrieves when the wait says something came.
    SLoopDepth depth(*queue);
    const bool qtDriven = IsQtDriven(*queue);
    const uint64_t start = GetTickCount64();
    // Only a wait for any of several objects needs the queue's event; the others wait on the
    // queue's own signal.
    const bool withObjects = count && !waitAll;
    std::vector<HANDLE> all(handles, handles + count);
    all.push_back(queue->m_wake);
    for (;;) {
        queue->ResetWake();
        // The event is reset only when it is waited on with the objects; the other waits use the
        // flag reset above.
        if (withObjects)
            ResetEvent(queue->m_wake);
        if (qtDriven)
            LetQtRun(*queue, true);
        // Sends reaching this thread are served while it waits: the sender may be the very
        // thread this one waits for. Tasks wait for the retrieval that the caller makes when a
        // posted message wakes it.
        ServeSentMessages(*queue);
        if (count) {
            // The objects are polled without waiting; any result but a time-out, abandoned or
            // failed included, is returned as it is.
            DWORD result = WaitForMultipleObjects(count, handles, waitAll, 0);
            if (result != WAIT_TIMEOUT)
                return result;
        }
        // Example: a posted message peeked earlier but left in the queue ends the wait only with
        // MWMO_INPUTAVAILABLE.
        if (HasSomething(*queue, wakeMask, !anyPresent))
            return WAIT_OBJECT_0 + count;
        DWORD wait = NextTimerDelay(*queue);
        if (milliseconds != INFINITE) {
            uint64_t spent = GetTickCount64() - start;
            if (spent >= milliseconds)
                return WAIT_TIMEOUT;
            wait = std::min<DWORD>(wait, DWORD(milliseconds - spent));
        }
        // Qt's events and an all-objects wait do not signal the queue, so those waits run in short
        // slices and look again.
        if (qtDriven || waitAll)
            wait = std::min(wait, kWaitSlice);
        // Any object or a Wake ends this wait, and the loop then checks everything again.
        if (withObjects)
            WaitForMultipleObjects(count + 1, all.data(), FALSE, wait);
        else
            queue->WaitForWake(wait);
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask)
{
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    if (window) {
        WindowPtr target = CheckWindow(window);
        if (!target)
            return 0;
        if (target->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    // Out-of-range periods are clamped into USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM instead of
    // failing.
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    uint64_t first = UINT64_MAX;
    UINT_PTR result;
    {
        std::lock_guard<std::mutex> guard(queue->m_lock);
        if (!window) {
            bool known = std::any_of(queue->m_timers.begin(), queue->m_timers.end(),
                                     [&](const STimer& timer) { return !timer.window && timer.id == id; });
            // A thread timer keeps its id only when that id names one of its existing timers; id 0
            // or an unknown id gets a fresh one from the shared counter.
            if (!known || id == 0) {
                std::lock_guard<std::mutex> ids(g_queuesLock);
                id = g_nextThreadTimerId++;
                if (g_nextThreadTimerId == 0)
                    g_nextThreadTimerId = kFirstThreadTimerId;
            }
        }
        auto it = std::find_if(queue->m_timers.begin(), queue->m_timers.end(),
                               [&](const STimer& timer) { return timer.window == window && timer.id == id; });
        // Setting an existing timer again replaces it and restarts its period from now.
        STimer timer{window, id, elapse, proc, GetTickCount64() + elapse};
        if (it == queue->m_timers.end())
            queue->m_timers.push_back(timer);
        else
            *it = timer;
        for (const STimer& each : queue->m_timers)
            first = std::min(first, each.due);
        result = window ? (id ? id : 1) : id;
        // The driver is told the earliest due time over all timers, not just this one.
        if (queue->m_driver)
            queue->m_driver->TimersChanged(first);
    }
    return result;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    std::lock_guard<std::mutex> guard(queue->m_lock);
    // Only the calling thread's timers are searched, by exact window and id.
    auto it = std::find_if(queue->m_timers.begin(), queue->m_timers.end(),
                           [&](const STimer& timer) { return timer.window == window && timer.id == id; });
    if (it == queue->m_timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    queue->m_timers.erase(it);
    return TRUE;
}

UINT RegisterWindowMessageA(LPCSTR name)
{
    static std::mutex lock;
    static std::unordered_map<std::string, UINT> messages;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key(name);
    // Names are lower-cased byte by byte, so names differing only in ASCII case share a message.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::lock_guard<std::mutex> guard(lock);
    auto it = messages.find(key);
    if (it != messages.end())
        return it->second;
    // Ids run from 0xC000 upward, one per new name: the first name gets 0xC000, the second 0xC001,
    // and at most 0x3FFF names fit.
    if (messages.size() >= 0x3FFF) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return 0;
    }
    UINT message = 0xC000 + UINT(messages.size());
    messages.emplace(key, message);
    return message;
}

} // extern "C"
