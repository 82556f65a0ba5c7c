// Small window classes of the module's pages (pagehelpers.h).
#include "framework/pagehelpers.h"

#include "exceptions.h"

#include "gdi/wingdi.h"
#include "ui/commctrl.h"
#include "ui/winuser.h"

// The record's time is left at 0 and its point comes from lParam, so the tooltip's hit test
// depends only on the message and the window.
void RelayToolTipEvent(CToolTipCtrl* tip, CWnd* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A tooltip with no window yet, as before MakeTip has created it, gets nothing.
    if (!tip || !tip->m_hWnd)
        return;
    MSG msg{};
    msg.hwnd = window ? window->m_hWnd : nullptr;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = 0;
    // Each half of lParam is read as a signed 16-bit value, so a point left of or above the window
    // stays negative: a low word of 0xFFFF gives x = -1, not 65535.
    msg.pt.x = SHORT(LOWORD(lParam));
    msg.pt.y = SHORT(HIWORD(lParam));
    tip->RelayEvent(&msg);
}

// ---- CColorListBox

int CColorListBox::AddColor(LPCSTR text, COLORREF color)
{
    // A negative index (no entry added) stores no colour, and the caller gets that index back
    // unchanged.
    const int index = AddString(text);
    if (index >= 0)
        SetItemData(index, color);
    return index;
}

int CColorListBox::InsertColor(int index, LPCSTR text, COLORREF color)
{
    const int inserted = InsertString(index, text);
    if (inserted >= 0)
        SetItemData(inserted, color);
    return inserted;
}

void CColorListBox::SetColor(int index, COLORREF color)
{
    // RDW_UPDATENOW repaints before returning, so the new swatch shows without waiting for the
    // message loop.
    SetItemData(index, color);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CColorListBox::MeasureItem(LPMEASUREITEMSTRUCT item)
{
    // Every entry is as tall as a menu check mark, and that height also sets the swatch's size in
    // DrawItem.
    item->itemHeight = UINT(::GetSystemMetrics(SM_CYMENUCHECK));
}

void CColorListBox::DrawItem(LPDRAWITEMSTRUCT item)
{
    // itemID is -1 when the list has no entries and only focus is drawn; there is nothing to paint
    // then.
    if (int(item->itemID) < 0)
        return;
    HDC dc = item->hDC;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const COLORREF background = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    COLORREF textColor = ::GetSysColor(COLOR_WINDOWTEXT);
    // A selected entry's text takes the inverse of the window text colour in its 24 colour bits:
    // black 0x000000 becomes white 0x00FFFFFF, and the mask keeps the top byte clear.
    if (selected)
        textColor = ~textColor & 0x00FFFFFF;
    const RECT rect = item->rcItem;
    HBRUSH fill = ::CreateSolidBrush(background);
    ::FillRect(dc, &rect, fill);
    ::DeleteObject(fill);
    if (item->itemState & ODS_FOCUS)
        ::DrawFocusRect(dc, &rect);

    // For an item height of 15 the swatch value is 13: the box is {left+2, top+2, 13, bottom-2},
    // and the text starts at left+15.
    const int swatch = (rect.bottom - rect.top) - 2;
    RECT box{rect.left + 2, rect.top + 2, swatch, rect.bottom - 2};
    // An itemID past the count still gets its background and focus, but no text or swatch.
    if (int(item->itemID) >= GetCount())
        return;
    CString text;
    GetText(int(item->itemID), text);
    COLORREF swatchColor = COLORREF(item->itemData);
    // A disabled entry hides its own colour: the swatch and the text both take the inactive
    // caption text colour.
    if (item->itemState & ODS_DISABLED) {
        swatchColor = ::GetSysColor(COLOR_INACTIVECAPTIONTEXT);
        textColor = swatchColor;
    }
    // The old background mode and text colour are put back because the DC belongs to the list and
    // is used again for the next entry.
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = ::SetTextColor(dc, textColor);
    ::TextOutA(dc, rect.left + swatch + 2, rect.top + 2, text.GetString(), text.GetLength());
    ::SetTextColor(dc, oldColor);
    ::SetBkMode(dc, oldMode);
    HBRUSH swatchBrush = ::CreateSolidBrush(swatchColor);
    ::FillRect(dc, &box, swatchBrush);
    ::DeleteObject(swatchBrush);
    ::FrameRect(dc, &box, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
}

// ---- CButtonTip

BEGIN_MESSAGE_MAP(CButtonTip, CButton)
ON_WM_CREATE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CButtonTip::MakeTip()
{
    // MakeTip runs from both OnCreate and PreSubclassWindow, and a tooltip that already has a
    // window makes a second call do nothing; a failed Create leaves the button without a tooltip.
    if (m_tip.m_hWnd || !m_tip.Create(this, TTS_ALWAYSTIP))
        return;
    m_tip.Activate(TRUE);
    // With no tip text set, the button's window text at this moment is used and kept in m_tipText.
    if (m_tipText.IsEmpty())
        GetWindowText(m_tipText);
    m_tip.AddTool(this, m_tipText);
}

int CButtonTip::OnCreate(LPCREATESTRUCT create)
{
    if (CButton::OnCreate(create) == -1)
        return -1;
    MakeTip();
    return 0;
}

void CButtonTip::PreSubclassWindow()
{
    CButton::PreSubclassWindow();
    MakeTip();
}

void CButtonTip::Relay()
{
    // The message being handled is relayed as it came, with its original wParam and lParam rather
    // than the handler's decoded flags and point.
    const MSG* current = GetCurrentMessage();
    if (m_tip.m_hWnd)
        RelayToolTipEvent(&m_tip, this, current->message, current->wParam, current->lParam);
}

void CButtonTip::OnMouseMove(UINT, CPoint)
{
    // Default runs after the relay, so the button keeps its normal hover and click handling.
    Relay();
    Default();
}

void CButtonTip::OnLButtonDown(UINT, CPoint)
{
    Relay();
    Default();
}

void CButtonTip::OnLButtonUp(UINT, CPoint)
{
    Relay();
    Default();
}

void FillDlgComboBox(CWnd& dialog, int id, const std::vector<CString>& texts)
{
    // An id with no control in the dialog changes nothing; otherwise the old entries are cleared
    // before the texts are added.
    HWND combo = ::GetDlgItem(dialog.m_hWnd, id);
    if (!combo)
        return;
    ::SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (const CString& text : texts)
        ::SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(text.GetString()));
}

void RaiseStringException(LPCSTR text)
{
    throw CStringException(text);
}
