/*
 * A button that holds an OLE colour, paints it as a swatch and lets the user pick a new one. A
 * click reflected back from the parent runs PickColor, which opens the colour dialog, stores the
 * choice through SetColor and then sends the parent a WM_COMMAND carrying kColorWellChanged.
 * DrawItem paints the owner-drawn face from m_color on every repaint. DDX_ColorWell moves the
 * colour between the control and a dialog's member in either direction.
 */
#include "ui/colorwell.h"

#include "ui/colordlg.h"
#include "ui/commctrl.h"

#include "gdi/dc.h"

IMPLEMENT_DYNAMIC(CColorWell, CButton)

BEGIN_MESSAGE_MAP(CColorWell, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &CColorWell::OnClickedReflect)
END_MESSAGE_MAP()

void CColorWell::SetColor(OLE_COLOR color)
{
    m_color = color;
    // Before the window exists only the field changes; the first paint then shows the new colour.
    if (m_hWnd)
        Invalidate();
}

BOOL CColorWell::PickColor()
{
    COLORREF shown = 0;
    // An OLE colour can name a system colour rather than an RGB value, so it is resolved first; if
    // that fails the dialog starts on black.
    if (FAILED(OleTranslateColor(m_color, nullptr, &shown)))
        shown = 0;
    CColorDialog dialog(shown, CC_FULLOPEN, GetParent());
    if (dialog.DoModal() != IDOK)
        return FALSE;
    SetColor(OLE_COLOR(dialog.GetColor()));
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), kColorWellChanged), LPARAM(m_hWnd));
    return TRUE;
}

BOOL CColorWell::OnClickedReflect()
{
    PickColor();
    // The parent hears the click too.
    return FALSE;
}

void CColorWell::DrawItem(LPDRAWITEMSTRUCT item)
{
    CDC* dc = CDC::FromHandle(item->hDC);
    if (!dc)
        return;
    CRect bounds(item->rcItem);
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    dc->DrawEdge(&bounds, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    bounds.DeflateRect(3, 3);
    COLORREF shown = 0;
    if (FAILED(OleTranslateColor(m_color, nullptr, &shown)))
        shown = 0;
    const bool disabled = (item->itemState & ODS_DISABLED) != 0;
    // A disabled well shows the button face instead of its colour, so the colour cannot be read
    // while it cannot be changed.
    dc->FillSolidRect(&bounds, disabled ? ::GetSysColor(COLOR_BTNFACE) : shown);
    dc->Draw3dRect(&bounds, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    if (item->itemState & ODS_FOCUS) {
        CRect focus(item->rcItem);
        focus.DeflateRect(2, 2);
        dc->DrawFocusRect(&focus);
    }
}

void DDX_ColorWell(CDataExchange* dx, CColorWell& well, OLE_COLOR& color)
{
    if (dx->m_bSaveAndValidate)
        color = well.GetColor();
    else
        well.SetColor(color);
}
