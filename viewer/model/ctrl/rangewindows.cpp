// CHyperSpinner and CHyperSlider: the control windows of the spinner and slider objects.
#include "model/ctrl/ctrlwindows.h"

#include "model/ctrl/hyperctrl.h"

IMPLEMENT_DYNAMIC(CHyperSpinner, CSpinButtonCtrl)

BOOL CHyperSpinner::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The owning object sees each message first; what OfferToOwner leaves goes to the spin
    // control's own handling.
    if (OfferToOwner(m_owner, message, wParam, lParam, result))
        return TRUE;
    return CSpinButtonCtrl::OnWndMsg(message, wParam, lParam, result);
}

IMPLEMENT_DYNAMIC(CHyperSlider, CSliderCtrl)

BOOL CHyperSlider::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // As for the spinner: the owner first, then the slider control's default handling.
    if (OfferToOwner(m_owner, message, wParam, lParam, result))
        return TRUE;
    return CSliderCtrl::OnWndMsg(message, wParam, lParam, result);
}
