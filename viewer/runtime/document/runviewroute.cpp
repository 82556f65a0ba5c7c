// The run view's routing of its control windows: notifications and scrolls to their objects,
// Enter, access keys and dialog navigation, the focus, and the argument blocks of event scripts.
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

BOOL CHyperRunView::PreTranslateMessage(MSG* msg)
{
    XEntry entry(*this);
    if (CRunViewPart::PreTranslateMessage(msg))
        return TRUE;
    if (IsEditMode())
        return FALSE;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && RouteEnterKey(*this))
        return TRUE;
    if (msg->message == WM_SYSCHAR && RouteAccessKey(*this, UINT(msg->wParam)))
        return TRUE;
    // Dialog navigation between the control windows (Tab, arrows).
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && msg->message != WM_CHAR &&
        m_hWnd != nullptr)
        return ::IsDialogMessageA(m_hWnd, msg);
    return FALSE;
}

BOOL CHyperRunView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    // A cancelled form forwards nothing more; its controls' commands are still its own.
    if (m_runState == RunCancelled && FindControlObject(*this, id) != nullptr)
        return TRUE;
    if (lParam != 0 && ForwardControlNotify(*this, id, int(HIWORD(wParam))))
        return TRUE;
    return CRunViewPart::OnCommand(wParam, lParam);
}

BOOL CHyperRunView::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    if (m_runState != RunCancelled && RouteControlEvent(this, id, code, extra))
        return TRUE;
    return CRunViewPart::OnCmdMsg(id, code, extra, handlerInfo);
}

DROPEFFECT CHyperRunView::IsDropAcceptable(COleDataObject* data, DWORD keyState)
{
    if (data == nullptr)
        return 0;
    return (keyState & MK_CONTROL) ? 1 : 2;
}

DISPPARAMS* CHyperRunView::MakeMouseEventArgs(CHyperOb*, int x, int y, int buttons, int shift)
{
    return MakeEventArgBlock(buttons, shift, x, y);
}

DISPPARAMS* CHyperRunView::MakeMouseEventArgsEx(CHyperOb*, COleDataObject*, int x, int y, LONG* effect,
                                                CLongObject* dragData)
{
    return MakeEventArgBlock(1, 0, x, y, TRUE, effect, dragData);
}
