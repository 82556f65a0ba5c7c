// CHyperSpinner and CHyperSlider: the control windows of the spinner and slider objects.
#include "model/ctrl/ctrlwindows.h"

#include "model/ctrl/hyperctrl.h"

namespace {

// Offers a message to the object first; TRUE (with its answer) when the object handled it.
BOOL OfferToObject(CHyperCtrl* owner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (owner == nullptr)
        return FALSE;
    const LRESULT handled = owner->WindowProc(message, wParam, lParam);
    if (handled == 0)
        return FALSE;
    if (result != nullptr)
        *result = handled;
    return TRUE;
}

} // namespace

IMPLEMENT_DYNAMIC(CHyperSpinner, CSpinButtonCtrl)

BOOL CHyperSpinner::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (OfferToObject(m_owner, message, wParam, lParam, result))
        return TRUE;
    return CSpinButtonCtrl::OnWndMsg(message, wParam, lParam, result);
}

IMPLEMENT_DYNAMIC(CHyperSlider, CSliderCtrl)

BOOL CHyperSlider::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (OfferToObject(m_owner, message, wParam, lParam, result))
        return TRUE;
    return CSliderCtrl::OnWndMsg(message, wParam, lParam, result);
}
