// The chart's tool bar: its buttons' places and states, the tracking combo over position 8 and
// the milliseconds check box over position 19.
#include "toolbarchart.h"

#include "charter.h"
#include "vistrelmodule.h"

namespace {

constexpr int kButtonWidth = 17 + 7; // a 17-pixel picture in a flat button's frame
constexpr int kSeparatorWidth = 8;
constexpr int kWideWidth = 150;

} // namespace

BOOL CToolBarChart::Create(CWnd* parent)
{
    const UINT ids[] = {ID_CHART_LEGEND,
                        0,
                        ID_CHART_PRINT,
                        ID_CHART_COPY,
                        0,
                        ID_CHART_POINTS_MENU,
                        ID_CHART_CURSORS_0,
                        ID_CHART_CURSORS_1,
                        ID_CHART_CURSORS_2,
                        ID_CHART_TRACKING,
                        0,
                        ID_CHART_VSCROLL_UP,
                        ID_CHART_VSCROLL_DOWN,
                        ID_CHART_SCROLL_LEFT,
                        ID_CHART_LONG_SCROLL_LEFT,
                        ID_CHART_LONG_SCROLL_RIGHT,
                        ID_CHART_SCROLL_RIGHT,
                        0,
                        ID_CHART_ZOOM_IN,
                        ID_CHART_ZOOM_OUT,
                        32818,
                        ID_CHART_DATA_VIEW,
                        0,
                        ID_CHART_SHOW_MSEC};
    int x = 0;
    for (UINT id : ids) {
        int width = id == 0 ? kSeparatorWidth : kButtonWidth;
        if (id == ID_CHART_TRACKING || id == ID_CHART_SHOW_MSEC)
            width = kWideWidth;
        else if (id == 32818)
            width = 0; // a separator of no width: the button has no function
        Button button{id, width, false, CRect(x, 2, x + width, 2 + 22)};
        m_buttons.push_back(button);
        x += width;
    }
    if (!CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, kId))
        return FALSE;
    CRect combo = GetButtonRect(ID_CHART_TRACKING);
    combo.left += 2;
    combo.right -= 4;
    combo.bottom = combo.top + 200;
    if (!m_combo.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
                            CBS_HASSTRINGS,
                        combo, this, ID_CHART_TRACKING))
        return FALSE;
    m_combo.AddString(MakeVistrelString(8021));
    m_combo.SetCurSel(0);
    m_combo.EnableWindow(FALSE);
    CRect check = GetButtonRect(ID_CHART_SHOW_MSEC);
    check.DeflateRect(2, 2);
    if (!m_check.Create(MakeVistrelString(8002), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, check, this,
                        ID_CHART_SHOW_MSEC))
        return FALSE;
    HFONT font = HFONT(::GetStockObject(DEFAULT_GUI_FONT));
    m_combo.SendMessage(WM_SETFONT, WPARAM(font), 0);
    m_check.SendMessage(WM_SETFONT, WPARAM(font), 0);
    SetPressed(ID_CHART_CURSORS_0, true);
    return TRUE;
}

CRect CToolBarChart::GetButtonRect(UINT id) const
{
    for (const Button& b : m_buttons)
        if (b.id == id)
            return b.rect;
    return CRect(0, 0, 0, 0);
}

void CToolBarChart::SetPressed(UINT id, bool pressed)
{
    for (Button& b : m_buttons)
        if (b.id == id && b.pressed != pressed) {
            b.pressed = pressed;
            if (m_hWnd)
                InvalidateRect(&b.rect, FALSE);
        }
}

bool CToolBarChart::IsPressed(UINT id) const
{
    for (const Button& b : m_buttons)
        if (b.id == id)
            return b.pressed;
    return false;
}

void CToolBarChart::SetCursorButtons(int count)
{
    for (int k = 0; k < 3; ++k)
        SetPressed(ID_CHART_CURSORS_0 + UINT(k), k == count);
    if (m_combo.m_hWnd)
        m_combo.EnableWindow(count == 1 || count == 2);
}

void CToolBarChart::Paint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
    for (const Button& b : m_buttons) {
        if (b.id == 0 || b.width == 0 || b.id == ID_CHART_TRACKING || b.id == ID_CHART_SHOW_MSEC)
            continue;
        CRect r = b.rect;
        if (b.pressed)
            dc.Draw3dRect(&r, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    }
}

LRESULT CToolBarChart::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_LBUTTONUP: {
        CPoint at(short(LOWORD(lParam)), short(HIWORD(lParam)));
        for (const Button& b : m_buttons)
            if (b.id != 0 && b.width > 0 && b.rect.PtInRect(at) && GetParent())
                GetParent()->PostMessage(WM_COMMAND, WPARAM(b.id), 0);
        return 0;
    }
    case WM_COMMAND:
        // The combo's and the check box's notifications are the chart's commands.
        if (GetParent())
            GetParent()->SendMessage(WM_COMMAND, wParam, lParam);
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
