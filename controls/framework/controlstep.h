// A control's steps that must not run inside the message they answer. The engine thread (and a
// chart's download thread) hands values and results to a control by SendMessage and waits until
// the handler returns: a box or dialog opened there, or any of the container's code (a control's
// event runs the form's or page's script, which may open a box or run long), would hold every
// poll, every other control's values and a stop on the operator. So such a handler copies what
// the message carries into the control's own state and returns; what runs the container's code
// follows as a step, found again by the control's window and dropped when that window went (the
// control released, the page closed).
//
//  - PostControlStep: one step posted on its own (a box or dialog that asks the operator).
//  - RunControlStep: a step of the control's events and what they decide (the text a RequestText
//    answers), run at once when nothing holds it back, else queued behind the module's steps
//    still waiting, in the order asked: a poll's values cost one posted task, not one a value,
//    and a control's values and statuses keep their order. CPellinxCtrl0::FireEvent goes this
//    way, so no control fires an event inside another thread's send.
#ifndef QX_PELLINX_FRAMEWORK_CONTROLSTEP_H
#define QX_PELLINX_FRAMEWORK_CONTROLSTEP_H

#include "base/trace.h"
#include "ui/olectl.h"
#include "ui/winthread.h"
#include "ui/wnd.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace ControlSteps {
// Steps posted or queued and not yet run or dropped: the module's code is still to be called.
inline std::atomic<int> g_pending{0};

struct SPending
{
    SPending() { ++g_pending; }
    ~SPending() { --g_pending; }
    SPending(const SPending&) = delete;
    SPending& operator=(const SPending&) = delete;
};

// Whether a step of the control of `window` must wait in the queue: the thread is inside a
// message another thread sent and waits for (the engine's, a download's), or steps of that
// control wait there already and it is not one of them that asks. False for a control without
// a window, and off the user-interface thread, where the queue is not run.
bool MustWait(HWND window);
// Queues the step behind every step waiting; the queue runs from one task of the
// user-interface thread, at its next message retrieval (a modal loop's included), in order. A
// step runs with its control held by a reference, once that control's window is still there.
void Queue(HWND window, std::function<void(COleControl&)> step);
} // namespace ControlSteps

// Whether a posted or queued step is still to run (the module must stay loaded for it).
inline bool ControlStepsPending()
{
    return ControlSteps::g_pending.load() > 0;
}

// Runs step(TControl&) on the user-interface thread at its next message retrieval, once the
// current message is answered, with the control that owns `window` then; nothing when the window
// is gone or holds another class. FALSE when there is no user-interface thread to run it.
template <class TControl, class TStep> bool PostControlStep(HWND window, TStep step)
{
    auto pending = std::make_shared<ControlSteps::SPending>();
    const BOOL posted = AfxPostUiThreadTask([window, pending, step = std::move(step)]() mutable {
        if (auto* control = dynamic_cast<TControl*>(CWnd::FromHandlePermanent(window)))
            step(*control);
    });
    if (!posted)
        Trace("pellinx", "no user-interface thread to run a control's step");
    return posted != FALSE;
}

// Runs step(control) now when nothing holds it back (ControlSteps::MustWait), else queues it:
// it then runs with the control found again by its window, after the steps queued before it.
template <class TControl, class TStep> void RunControlStep(TControl& control, TStep step)
{
    const HWND window = control.GetSafeHwnd();
    if (!ControlSteps::MustWait(window)) {
        step(control);
        return;
    }
    ControlSteps::Queue(window, [step = std::move(step)](COleControl& found) mutable {
        if (auto* typed = dynamic_cast<TControl*>(&found))
            step(*typed);
    });
}

#endif
