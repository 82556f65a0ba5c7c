// The run view's focus: the control that had it when the frame was left, and the Tab message
// of its edits; the pump of the thread's waiting messages.
#include "hyperrunview.h"

#include "model/ctrl/hyperctrl.h"
#include "model/services/viewpasses.h"

#include "ui/winuser.h"

namespace {

// A pump of a run view is under way on this thread.
thread_local bool t_runViewPumping = false;

} // namespace

int CHyperRunView::FocusNext(int start, int step)
{
    return FocusNextControl(*this, start, step);
}

void CHyperRunView::OnActivateFrame(UINT state, CFrameWnd* frame)
{
    if (state == WA_INACTIVE && !IsEditMode()) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && m_hWnd != nullptr && ::IsChild(m_hWnd, focus))
            m_savedFocus = focus;
    }
    CRunViewPart::OnActivateFrame(state, frame);
}

void CHyperRunView::OnActivateView(BOOL activate, CView* activateView, CView* deactiveView)
{
    if (!IsEditMode() && m_hWnd != nullptr) {
        if (activate && m_savedFocus == nullptr)
            FocusNext(-1, 0);
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(m_hWnd, focus))
            m_savedFocus = focus;
    }
    CRunViewPart::OnActivateView(activate, activateView, deactiveView);
}

LRESULT CHyperRunView::OnMoveFocus(WPARAM wParam, LPARAM)
{
    MoveFocusOnTab(*this, wParam != 0);
    return 0;
}

int CHyperRunView::PumpMessages(UINT first, UINT last)
{
    // Not while the view reads its record or is busy changing its own objects and controls (the
    // start and stop of a form): a dispatched message would meet them half made. Nor inside
    // another pump: a handler that pumps again would nest without end.
    if (m_loading || m_busy || t_runViewPumping)
        return 0;
    t_runViewPumping = true;
    struct SPumping
    {
        ~SPumping() { t_runViewPumping = false; }
    } pumping;
    // The pump is an entry into the form: an end of the form it dispatches waits until it
    // returns, as inside a script's message box.
    const HWND window = m_hWnd;
    ++m_entryDepth;
    const auto viewLives = [window] { return window == nullptr || ::IsWindow(window); };
    try {
        // A message that posts itself again is met at most kMaxPumpedMessages times. Each is
        // taken without waiting: a sent message served before the take may have taken what a
        // look saw.
        MSG msg;
        for (int n = 0; n < kMaxPumpedMessages && ::PeekMessageA(&msg, nullptr, first, last, PM_REMOVE);
             ++n) {
            if (msg.message == WM_QUIT) {
                // Not ours to end: the loop outside sees it.
                ::PostQuitMessage(int(msg.wParam));
                break;
            }
            ::DispatchMessageA(&msg);
            // A message that destroyed the view's window took the view with it.
            if (!viewLives())
                return 0;
        }
    } catch (...) {
        if (viewLives())
            LeaveEntry();
        throw;
    }
    LeaveEntry();
    return 0;
}
