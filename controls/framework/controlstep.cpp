// The queue of the controls' steps (controlstep.h). One queue for the user-interface thread, so
// that a poll that hands many controls their values posts one task; it is touched only on that
// thread.
#include "framework/controlstep.h"

#include "base/trace.h"
#include "kernel/sync.h"
#include "ui/winuser.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

namespace ControlSteps {
namespace {

struct SStep
{
    HWND window;
    std::function<void(COleControl&)> run;
};

struct SQueue
{
    std::deque<SStep> steps;
    // How many of the steps are each window's: a control without any runs its steps at once.
    std::unordered_map<HWND, size_t> waitingOf;
    // The windows whose step runs now, the innermost last (a step's box lets others run).
    std::vector<HWND> running;
    // A task that runs the queue is posted and has not started yet.
    bool posted = false;
};

thread_local SQueue t_queue;

void Drain();

void PostDrain(SQueue& queue)
{
    if (queue.posted)
        return;
    queue.posted = true;
    if (!AfxPostUiThreadTask([] { Drain(); })) {
        queue.posted = false;
        Trace("pellinx", "no user-interface thread to run the controls' %zu steps", queue.steps.size());
    }
}

// A control's step running: it is held for the step, and what it asks of its own runs at once.
class CRunning
{
public:
    CRunning(SQueue& queue, HWND window, COleControl& control)
        : m_queue(queue), m_control(control), m_hold(control.RefCount() > 0)
    {
        if (m_hold)
            m_control.ExternalAddRef();
        m_queue.running.push_back(window);
    }
    ~CRunning()
    {
        m_queue.running.pop_back();
        if (!m_hold)
            return;
        try {
            m_control.ExternalRelease();
        } catch (...) {
            // The step's own exception, if any, is the one its caller must see.
        }
    }
    CRunning(const CRunning&) = delete;
    CRunning& operator=(const CRunning&) = delete;

private:
    SQueue& m_queue;
    COleControl& m_control;
    bool m_hold;
};

void Drain()
{
    SQueue& queue = t_queue;
    queue.posted = false;
    // Never inside a send: the steps would run the container's code while that thread waits.
    // No control's handler waits inside a send, so this does not happen; should it, the steps
    // keep waiting for the next one queued, which posts again.
    if (::InSendMessage()) {
        Trace("pellinx", "the controls' steps wait: their task ran inside another thread's send");
        return;
    }
    // A step that throws leaves the others to a task of their own.
    struct CRepost
    {
        SQueue& queue;
        ~CRepost()
        {
            if (!queue.steps.empty())
                PostDrain(queue);
        }
    } repost{queue};
    while (!queue.steps.empty()) {
        SStep next = std::move(queue.steps.front());
        queue.steps.pop_front();
        const auto waiting = queue.waitingOf.find(next.window);
        if (waiting != queue.waitingOf.end() && --waiting->second == 0)
            queue.waitingOf.erase(waiting);
        --g_pending;
        auto* control = dynamic_cast<COleControl*>(CWnd::FromHandlePermanent(next.window));
        if (!control)
            continue; // released, or its page closed: nothing to show, nobody to tell
        CRunning running(queue, next.window, *control);
        next.run(*control);
    }
}

} // namespace

bool MustWait(HWND window)
{
    if (!window)
        return false;
    if (::InSendMessage())
        return GetCurrentThreadId() == AfxGetUiThreadId();
    const SQueue& queue = t_queue;
    if (queue.steps.empty() || queue.waitingOf.find(window) == queue.waitingOf.end())
        return false;
    // What a step of the control asks while it runs is part of it.
    return std::find(queue.running.begin(), queue.running.end(), window) == queue.running.end();
}

void Queue(HWND window, std::function<void(COleControl&)> step)
{
    SQueue& queue = t_queue;
    queue.steps.push_back({window, std::move(step)});
    ++queue.waitingOf[window];
    ++g_pending;
    PostDrain(queue);
}

} // namespace ControlSteps
