// The run view's focus: the control that had it when the frame was left, and the Tab message
// of its edits.
#include "hyperrunview.h"

#include "model/ctrl/hyperctrl.h"
#include "model/services/viewpasses.h"

#include "ui/winuser.h"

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
