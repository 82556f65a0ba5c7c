#include "framework/valuewrite.h"

#include "web/httprequests.h"

#include "archive/exceptions.h"
#include "base/lasterror.h"
#include "base/timebase.h"
#include "base/winerror.h"
#include "base/trace.h"
#include "kernel/sync.h"
#include "ui/winuser.h"

#include "pellin.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

// One write's state, shared by its asker and the writer: whoever moves it from Queued first
// decides whether it is sent; once the asker was told (Dropped or Told), no attempt begins.
struct CWriteGate::SState
{
    enum : int { kQueued, kBegun, kDropped, kTold };
    std::mutex phaseLock;
    int phase = kQueued;
    ULONGLONG deadline = 0;
    ValueWriteJob job;
    SWriteOutcome outcome;
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CHttpStop* stop = nullptr;
    // The job told its outcome itself (CWriteGate::Tell): the writer thread only.
    bool told = false;

    // The outcome the asker is given: a job that never began sent nothing, whatever it answered
    // (a refusal aside). Then the asker's wait ends.
    void Settle(SWriteOutcome given)
    {
        const int now = Phase();
        if ((now == kQueued || now == kDropped) && given.end != EWriteEnd::Failed)
            given = {EWriteEnd::NotSent, kWriteNotSentError, {}};
        outcome = std::move(given);
        told = true;
        SetEvent(ended);
    }

    int Phase()
    {
        std::lock_guard guard(phaseLock);
        return phase;
    }

    ~SState()
    {
        if (ended)
            CloseHandle(ended);
    }
};

bool CWriteGate::Begin()
{
    std::lock_guard guard(m_state.phaseLock);
    if (m_state.phase == SState::kQueued)
        m_state.phase = SState::kBegun;
    return m_state.phase == SState::kBegun;
}

void CWriteGate::Tell(const SWriteOutcome& outcome)
{
    if (!m_state.told)
        m_state.Settle(outcome);
}

ULONGLONG CWriteGate::Deadline() const
{
    return m_state.deadline;
}

CHttpStop& CWriteGate::HttpStop() const
{
    return *m_state.stop;
}

// The process's writer: a thread that lives while writes wait and ends when the queue is
// empty; the next write starts another.
class CValueWriter
{
public:
    using StatePtr = std::shared_ptr<CWriteGate::SState>;

    ~CValueWriter()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // The module goes: what waits is dropped, an HTTP request under way stopped, and the thread
    // given a moment to end; true when it has (the writer can go then).
    bool EndForUnload(DWORD waitMs)
    {
        std::unique_lock lock(m_lock);
        m_unloading = true;
        m_stop.Stop();
        for (const StatePtr& state : m_queue)
            Drop(*state);
        m_queue.clear();
        return m_idle.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_running; });
    }

    // False when the write is refused at once (unloading, or the queue full).
    bool Add(const StatePtr& state)
    {
        std::lock_guard lock(m_lock);
        if (m_unloading || m_queue.size() >= kMaxQueuedWrites)
            return false;
        state->stop = &m_stop;
        m_queue.push_back(state);
        ++m_started;
        if (m_running)
            return true;
        if (m_thread.joinable())
            m_thread.join(); // ended already: it set m_running false on its way out
        m_running = true;
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            m_running = false;
            m_queue.pop_back();
            --m_started;
            return false;
        }
        return true;
    }

    // The asker stopped waiting: a write still queued goes at once, so that it frees its place.
    void Forget(const StatePtr& state)
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (*it == state) {
                m_queue.erase(it);
                ++m_done;
                m_idle.notify_all();
                return;
            }
        }
    }

    bool WaitIdle(DWORD timeoutMs)
    {
        std::unique_lock lock(m_lock);
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_done == m_started; });
    }

    bool Busy()
    {
        std::lock_guard lock(m_lock);
        return m_running;
    }

private:
    static void Drop(CWriteGate::SState& state)
    {
        state.outcome = {EWriteEnd::NotSent, kWriteNotSentError, {}};
        SetEvent(state.ended);
    }

    void Run()
    {
        std::unique_lock lock(m_lock);
        while (!m_queue.empty()) {
            StatePtr state = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            Execute(*state);
            lock.lock();
            ++m_done;
            m_idle.notify_all();
        }
        m_running = false;
        m_idle.notify_all();
    }

    static void Execute(CWriteGate::SState& state)
    {
        CWriteGate gate(state);
        SWriteOutcome outcome;
        if (state.Phase() == CWriteGate::SState::kDropped) {
            outcome = {EWriteEnd::NotSent, kWriteNotSentError, {}};
        } else {
            try {
                outcome = state.job(gate);
            } catch (CException& e) {
                outcome = {EWriteEnd::Failed, 0, GetExceptionText(e)};
            } catch (const std::exception& e) {
                outcome = {EWriteEnd::Failed, 0, e.what()};
            }
        }
        // What the job holds (a value, a host) goes on this thread, before the asker may (a job
        // that told its outcome early holds nothing the asker uses).
        state.job = nullptr;
        if (!state.told)
            state.Settle(outcome);
    }

    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<StatePtr> m_queue;
    std::thread m_thread;
    bool m_running = false;
    bool m_unloading = false;
    uint64_t m_started = 0;
    uint64_t m_done = 0;
    CHttpStop m_stop;
};

namespace {

// The module's writer. One still in a driver call at the end of the process (a silent unit's)
// keeps what it uses, left to the exit: the module stays loaded while it runs.
struct SModuleWriter
{
    CValueWriter* writer = new CValueWriter;
    ~SModuleWriter()
    {
        if (writer->EndForUnload(500))
            delete writer;
        else
            Trace("pellinx", "a value write is still in a driver call at the end");
    }
};

CValueWriter& Writer()
{
    static SModuleWriter module;
    return *module.writer;
}

thread_local HWND t_asker = nullptr;

// Waits for the event while the thread serves its messages; false when the time ran out, a
// WM_QUIT came first or `ended` answered nonzero (kept in `why`).
bool WaitServingMessages(HANDLE event, DWORD boundMs, const std::function<DWORD()>& ended, DWORD& why)
{
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    for (;;) {
        if ((why = ended()) != 0)
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        const DWORD result = MsgWaitForMultipleObjects(1, &event, FALSE, DWORD(deadline - now), QS_ALLINPUT);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam));
                return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0)
                return true;
            if ((why = ended()) != 0)
                return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        }
    }
}

} // namespace

CWriteAsker::CWriteAsker(HWND window) : m_previous(t_asker)
{
    t_asker = window;
}

CWriteAsker::~CWriteAsker()
{
    t_asker = m_previous;
}

SWriteOutcome RunValueWrite(ValueWriteJob job, DWORD boundMs, WriteWaitEnd endNow)
{
    auto state = std::make_shared<CWriteGate::SState>();
    if (!state->ended)
        return {EWriteEnd::NotSent, ERROR_NOT_ENOUGH_MEMORY, {}};
    state->job = std::move(job);
    state->deadline = GetTickCount64() + boundMs;
    if (!Writer().Add(state)) {
        Trace("pellinx", "a value write was refused: %zu writes wait already", kMaxQueuedWrites);
        return {EWriteEnd::NotSent, kWriteQueueFullError, {}};
    }
    // The page or form of the window that asked closes: nobody waits for the answer any more, and
    // a page's close waits for no silent unit. The write's connection goes: one not begun never
    // will, while one sent is answered over the connection it went on, within the bound.
    const HWND asker = t_asker;
    bool askerGone = false;
    const auto ended = [&]() -> DWORD {
        if (asker && !::IsWindow(asker)) {
            askerGone = true;
            return kWriteClosedError;
        }
        return endNow && state->Phase() == CWriteGate::SState::kQueued ? endNow() : 0;
    };
    DWORD why = 0;
    if (WaitServingMessages(state->ended, boundMs, ended, why))
        return state->outcome;
    // Whoever moves the write out of Queued first decides: dropped here, it is never sent; begun,
    // it is told as unanswered, and no attempt of it begins from now on.
    bool dropped = false;
    {
        std::lock_guard guard(state->phaseLock);
        if (state->phase == CWriteGate::SState::kQueued) {
            state->phase = CWriteGate::SState::kDropped;
            dropped = true;
        } else if (state->phase == CWriteGate::SState::kBegun) {
            state->phase = CWriteGate::SState::kTold;
        }
    }
    if (dropped) {
        Writer().Forget(state);
        return {EWriteEnd::NotSent, why ? why : kWriteNotSentError, {}};
    }
    // Begun meanwhile: it may even have ended since the wait gave up.
    if (WaitForSingleObject(state->ended, 0) == WAIT_OBJECT_0)
        return state->outcome;
    return {EWriteEnd::Unanswered, askerGone ? kWriteCutShortError : kWriteUnansweredError, {}};
}

bool IsLostWriteReply(DWORD error)
{
    return error == DWORD(WSAETIMEDOUT) || error == DWORD(ERROR_TIMEOUT) || error == PELLIN_ERR_COMMUNICATION;
}

SWriteOutcome SendWhileAsked(CWriteGate& gate, const std::function<BOOL()>& attempt)
{
    DWORD error = 0;
    for (int tried = 0; tried < kMaxWriteAttempts; ++tried) {
        if (!gate.Begin()) {
            // Told before the first attempt: nothing went. Told after one: it ends here, and what
            // the last attempt met is only traced.
            if (tried == 0)
                return {EWriteEnd::NotSent, kWriteNotSentError, {}};
            Trace("pellinx", "a write told as unanswered is not sent again (0x%08X)", unsigned(error));
            return {EWriteEnd::Failed, error, {}};
        }
        if (attempt())
            return {EWriteEnd::Written, 0, {}};
        error = GetLastError();
        if (!IsLostWriteReply(error))
            break;
    }
    return {EWriteEnd::Failed, error, {}};
}

SWriteOutcome WriteHttpTagValue(const CString& host, DWORD tagId, const VARIANT& value, DWORD boundMs,
                                WriteTargetCheck check, WriteWaitEnd endNow)
{
    // The job's own copies: it may outlive the caller's wait.
    return RunValueWrite(
        [host, tagId, sent = CHttpValue(value), check = std::move(check)](CWriteGate& gate) -> SWriteOutcome {
            if (check) {
                if (const DWORD refused = check(gate))
                    return {EWriteEnd::Failed, refused, {}};
            }
            if (!gate.Begin())
                return {EWriteEnd::NotSent, kWriteNotSentError, {}};
            SendTagValue(host, tagId, sent, &gate.HttpStop());
            return {EWriteEnd::Written, 0, {}};
        },
        boundMs, std::move(endNow));
}

bool WaitForValueWrites(DWORD timeoutMs)
{
    return Writer().WaitIdle(timeoutMs);
}

bool IsValueWriteUnderWay()
{
    return Writer().Busy();
}
