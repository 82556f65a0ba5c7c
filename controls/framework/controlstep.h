// A control's step that must not run inside the message it answers. The engine thread (and a
// chart's download thread) hands results to a control by SendMessage and waits until the
// handler returns: a box or dialog opened there would hold every poll, every other control's
// values and a stop on the operator. So such a handler copies what the message carries, returns,
// and posts the step that asks the operator; the step finds the control again by its window and
// does nothing when that window went (the control released, the page closed).
#ifndef QX_PELLINX_FRAMEWORK_CONTROLSTEP_H
#define QX_PELLINX_FRAMEWORK_CONTROLSTEP_H

#include "base/trace.h"
#include "ui/winthread.h"
#include "ui/wnd.h"

#include <atomic>
#include <memory>
#include <utility>

namespace ControlSteps {
// Steps posted and not yet run or dropped: the module's code is still to be called.
inline std::atomic<int> g_pending{0};

struct SPending
{
    SPending() { ++g_pending; }
    ~SPending() { --g_pending; }
    SPending(const SPending&) = delete;
    SPending& operator=(const SPending&) = delete;
};
} // namespace ControlSteps

// Whether a posted step is still to run (the module must stay loaded for it).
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

#endif
