// CHyperListBox and CHyperComboBox: the control windows of the list and combo objects.
#include "model/ctrl/ctrlwindows.h"

#include "model/ctrl/hyperctrl.h"

IMPLEMENT_DYNAMIC(CHyperListBox, CListBox)

BOOL CHyperListBox::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The owning object sees each message first; only what OfferToOwner does not take goes on to
    // the list box's own handling.
    if (OfferToOwner(m_owner, message, wParam, lParam, result))
        return TRUE;
    return CListBox::OnWndMsg(message, wParam, lParam, result);
}

IMPLEMENT_DYNAMIC(CHyperComboBox, CComboBox)

BOOL CHyperComboBox::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The drop-down list asks for its colours through the combo; the view's window answers
    // instead, given the combo's handle rather than the list's. A zero brush falls back to the
    // default handling, and this message is never offered to the owner.
    if (message == WM_CTLCOLORLISTBOX) {
        IHyperRunView* view = m_owner != nullptr ? m_owner->GetOwner() : nullptr;
        const HWND viewWindow = view != nullptr ? view->GetSafeHwnd() : nullptr;
        if (viewWindow != nullptr) {
            if (const LRESULT brush =
                    ::SendMessageA(viewWindow, WM_CTLCOLORLISTBOX, wParam, LPARAM(m_hWnd))) {
                if (result != nullptr)
                    *result = brush;
                return TRUE;
            }
        }
        return CComboBox::OnWndMsg(message, wParam, lParam, result);
    }
    if (OfferToOwner(m_owner, message, wParam, lParam, result))
        return TRUE;
    return CComboBox::OnWndMsg(message, wParam, lParam, result);
}
