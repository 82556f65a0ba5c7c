// The chart's tool bar: its buttons in order, pictures drawn once into a strip, the tracking
// combo over position 8 and the milliseconds check box over position 19.
#include "toolbarchart.h"

#include "charter.h"
#include "vistrelmodule.h"

#include "gdi/dc.h"
#include "gdi/gdiobj.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace {

// Builds the chart's tool bar from kButtons and draws every picture once into a 17 x 18 strip, one
// cell per non-separator button, which SetBitmap takes. The tracking combo, the empty 32818 place
// and the milliseconds check box sit over separator places, whose widths Arrange resets on each
// WM_SIZE: the check box gets its text's ideal width, and the combo gives up width before the
// check box does. The combo is owner drawn: its draw messages reach the bar's WindowProc, and
// DrawComboItem paints each curve's name in that curve's colour, taken from m_chart.
// SetCursorButtons keeps the cursor buttons and the combo's enabled state in step with the chart's
// cursor count.
constexpr int kImageWidth = 17;
constexpr int kImageHeight = 18;
// The combo's full width. It is also the check box's width until Create has measured the check
// box's text.
constexpr int kWideWidth = 150;
// The combo gives up width down to this when the bar is narrower than its buttons, so that the
// check box after it stays whole.
constexpr int kNarrowestCombo = 70;
// Fills the strip wherever no picture draws.
constexpr COLORREF kStripBackground = RGB(255, 0, 255);

// The buttons in order; 0 is a separator.
const UINT kButtons[] = {ID_CHART_LEGEND,
                         ID_SEPARATOR,
                         ID_CHART_PRINT,
                         ID_CHART_COPY,
                         ID_SEPARATOR,
                         ID_CHART_POINTS_MENU,
                         ID_CHART_CURSORS_0,
                         ID_CHART_CURSORS_1,
                         ID_CHART_CURSORS_2,
                         ID_CHART_TRACKING,
                         ID_SEPARATOR,
                         ID_CHART_VSCROLL_UP,
                         ID_CHART_VSCROLL_DOWN,
                         ID_CHART_SCROLL_LEFT,
                         ID_CHART_LONG_SCROLL_LEFT,
                         ID_CHART_LONG_SCROLL_RIGHT,
                         ID_CHART_SCROLL_RIGHT,
                         ID_SEPARATOR,
                         ID_CHART_ZOOM_IN,
                         ID_CHART_ZOOM_OUT,
                         32818,
                         ID_CHART_DATA_VIEW,
                         ID_SEPARATOR,
                         ID_CHART_SHOW_MSEC};

// Only the sign of dx or dy matters, and dx wins when it is non-zero. For example, Arrow(dc, left
// + 5, 9, -1, 0) puts the tip at left + 5 and the base at left + 10, from row 4 to row 14.
void Arrow(CDC& dc, int x, int y, int dx, int dy)
{
    // A filled triangle pointing (dx, dy) with its tip at (x, y).
    POINT p[3];
    if (dx != 0) {
        p[0] = {x, y};
        p[1] = {x - 5 * dx, y - 5};
        p[2] = {x - 5 * dx, y + 5};
    } else {
        p[0] = {x, y};
        p[1] = {x - 5, y - 5 * dy};
        p[2] = {x + 5, y - 5 * dy};
    }
    dc.Polygon(p, 3);
}

// One picture a button, in the order of the buttons that are not separators.
void DrawPicture(CDC& dc, UINT id, int left)
{
    // Strip coordinates: each picture's cell starts at `left`. With a 17 x 18 cell, cx is left + 8
    // and cy is 9.
    const int cx = left + kImageWidth / 2, cy = kImageHeight / 2;
    switch (id) {
    case ID_CHART_LEGEND:
        dc.Rectangle(left + 2, 2, left + 15, 16);
        for (int y = 5; y <= 12; y += 3) {
            dc.MoveTo(left + 4, y);
            dc.LineTo(left + 13, y);
        }
        break;
    case ID_CHART_PRINT:
        dc.Rectangle(left + 5, 2, left + 12, 8);
        dc.Rectangle(left + 2, 7, left + 15, 14);
        dc.Rectangle(left + 5, 12, left + 12, 17);
        break;
    case ID_CHART_COPY:
        dc.Rectangle(left + 2, 3, left + 15, 15);
        dc.MoveTo(left + 3, 13);
        dc.LineTo(left + 7, 8);
        dc.LineTo(left + 10, 11);
        dc.LineTo(left + 14, 5);
        break;
    case ID_CHART_POINTS_MENU:
        for (int i = 0; i < 4; ++i)
            dc.Rectangle(left + 2 + 4 * i, 12 - 3 * i, left + 5 + 4 * i, 15 - 3 * i);
        break;
    case ID_CHART_CURSORS_0:
    case ID_CHART_CURSORS_1:
    case ID_CHART_CURSORS_2: {
        // The three cursor ids must be consecutive (SetCursorButtons relies on this too). n = 1
        // draws one line at left + 8; n = 2 draws lines at left + 5 and left + 12.
        int n = int(id - ID_CHART_CURSORS_0);
        dc.MoveTo(left + 1, 15);
        dc.LineTo(left + 16, 15);
        for (int k = 0; k < n; ++k) {
            int x = left + (n == 1 ? 8 : 5 + 7 * k);
            dc.MoveTo(x, 2);
            dc.LineTo(x, 15);
        }
        break;
    }
    case ID_CHART_VSCROLL_UP:
        Arrow(dc, cx, 3, 0, -1);
        break;
    case ID_CHART_VSCROLL_DOWN:
        Arrow(dc, cx, 14, 0, 1);
        break;
    case ID_CHART_SCROLL_LEFT:
        Arrow(dc, left + 5, cy, -1, 0);
        break;
    case ID_CHART_SCROLL_RIGHT:
        Arrow(dc, left + 12, cy, 1, 0);
        break;
    case ID_CHART_LONG_SCROLL_LEFT:
        Arrow(dc, left + 3, cy, -1, 0);
        Arrow(dc, left + 9, cy, -1, 0);
        break;
    case ID_CHART_LONG_SCROLL_RIGHT:
        Arrow(dc, left + 8, cy, 1, 0);
        Arrow(dc, left + 14, cy, 1, 0);
        break;
    case ID_CHART_ZOOM_IN:
    case ID_CHART_ZOOM_OUT:
        dc.Ellipse(left + 2, 2, left + 12, 12);
        dc.MoveTo(left + 10, 10);
        dc.LineTo(left + 15, 15);
        dc.MoveTo(left + 4, 7);
        dc.LineTo(left + 10, 7);
        if (id == ID_CHART_ZOOM_IN) {
            dc.MoveTo(left + 7, 4);
            dc.LineTo(left + 7, 10);
        }
        break;
    case ID_CHART_DATA_VIEW:
        dc.Rectangle(left + 2, 2, left + 15, 16);
        dc.MoveTo(left + 7, 2);
        dc.LineTo(left + 7, 16);
        for (int y = 6; y <= 13; y += 4) {
            dc.MoveTo(left + 2, y);
            dc.LineTo(left + 15, y);
        }
        break;
    // The tracking, 32818 and milliseconds ids land here, so their cells stay background, but they
    // still take a cell and keep the later pictures aligned.
    default:
        break;
    }
}

// The pictures side by side on the strip's background colour.
HBITMAP MakeStrip(const std::vector<UINT>& ids)
{
    // 32-bit rows whatever the screen is, so the pictures keep their colours.
    int width = kImageWidth * int(ids.size());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the top row, as DrawPicture's
    // coordinates expect.
    info.bmiHeader.biHeight = -kImageHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap strip;
    if (!strip.Attach(::CreateDIBSection(dc.m_hDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0)))
        return nullptr;
    // The pen and brush selections are undone and the bitmap deselected before returning, so the
    // DC's destructor deletes a DC that no longer holds the strip.
    CBitmap* old = dc.SelectObject(&strip);
    dc.FillSolidRect(0, 0, width, kImageHeight, kStripBackground);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush brush(RGB(0, 0, 0));
    CPen* oldPen = dc.SelectObject(&pen);
    CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
    // Polygon fills with the selected brush, so ids in this numeric range get solid triangles.
    // Everything else draws with NULL_BRUSH, so rectangles and ellipses stay hollow.
    for (size_t i = 0; i < ids.size(); ++i) {
        // Arrows are filled; the other pictures are outlines.
        if (ids[i] >= ID_CHART_VSCROLL_UP && ids[i] <= ID_CHART_LONG_SCROLL_RIGHT)
            dc.SelectObject(&brush);
        else
            dc.SelectStockObject(NULL_BRUSH);
        DrawPicture(dc, ids[i], int(i) * kImageWidth);
    }
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    dc.SelectObject(old);
    // Detach hands the handle to the caller, so CBitmap's destructor does not delete it.
    return HBITMAP(strip.Detach());
}

} // namespace

BOOL CToolBarChart::Create(CWnd* parent)
{
    // Buttons are 24 x 24 around the 17 x 18 pictures. The sizes are set before the bar's window
    // is created.
    SetSizes(CSize(kImageWidth + 7, kImageHeight + 6), CSize(kImageWidth, kImageHeight));
    if (!CreateEx(parent, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), kId))
        return FALSE;
    SetButtons(kButtons, int(std::size(kButtons)));
    // Each non-separator button, including the three window places, takes the next cell, so the
    // n-th picture matches the n-th non-separator button.
    std::vector<UINT> pictures;
    for (UINT id : kButtons)
        if (id != ID_SEPARATOR)
            pictures.push_back(id);
    SetBitmap(MakeStrip(pictures));
    // The combo, the empty place and the check box take separators' places.
    SetButtonInfo(CommandToIndex(ID_CHART_TRACKING), ID_CHART_TRACKING, TBBS_SEPARATOR, kWideWidth);
    SetButtonInfo(CommandToIndex(32818), 32818, TBBS_SEPARATOR, 0);
    SetButtonInfo(CommandToIndex(ID_CHART_SHOW_MSEC), ID_CHART_SHOW_MSEC, TBBS_SEPARATOR, kWideWidth);

    if (!m_combo.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
                            CBS_HASSTRINGS,
                        CRect(0, 0, kWideWidth, 200), this, ID_CHART_TRACKING))
        return FALSE;
    // Item 0 is the no-tracking entry, so curve k is item k + 1, as DrawComboItem assumes.
    m_combo.AddString(MakeVistrelString(8021));
    m_combo.SetCurSel(0);
    // Stays disabled until SetCursorButtons gets a count of 1 or 2.
    m_combo.EnableWindow(FALSE);
    if (!m_check.Create(MakeVistrelString(8002), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                        CRect(0, 0, kWideWidth, kImageHeight), this, ID_CHART_SHOW_MSEC))
        return FALSE;
    HFONT font = HFONT(::GetStockObject(DEFAULT_GUI_FONT));
    m_combo.SendMessage(WM_SETFONT, WPARAM(font), 0);
    m_check.SendMessage(WM_SETFONT, WPARAM(font), 0);
    // The check box's place is as wide as its text in its font needs, whatever the language.
    SIZE ideal{};
    // If the message fails, m_checkWidth keeps its current value. An ideal width of 100 gives a
    // place 104 wide, and the place is never narrower than one picture.
    if (m_check.SendMessage(BCM_GETIDEALSIZE, 0, LPARAM(&ideal)))
        m_checkWidth = std::max(int(ideal.cx) + 4, kImageWidth);
    CRect bar;
    GetClientRect(&bar);
    // A zero client width here skips the narrowing in Arrange, since it requires barWidth > 0.
    Arrange(bar.Width());
    SetPressed(ID_CHART_CURSORS_0, true);
    return TRUE;
}

void CToolBarChart::Arrange(int barWidth)
{
    const int tracking = CommandToIndex(ID_CHART_TRACKING);
    // Both places are reset to full width first, so `over` is measured from a 150-wide combo, and
    // a chart that widens gets the whole combo back.
    SetButtonInfo(CommandToIndex(ID_CHART_SHOW_MSEC), ID_CHART_SHOW_MSEC, TBBS_SEPARATOR, m_checkWidth);
    SetButtonInfo(tracking, ID_CHART_TRACKING, TBBS_SEPARATOR, kWideWidth);
    // A narrow chart: the combo narrows first, the buttons keep their size.
    const int over = GetButtonRect(ID_CHART_SHOW_MSEC).right - barWidth;
    if (barWidth > 0 && over > 0)
        SetButtonInfo(tracking, ID_CHART_TRACKING, TBBS_SEPARATOR,
                      std::max(kNarrowestCombo, kWideWidth - over));
    if (m_combo.m_hWnd) {
        CRect combo = GetButtonRect(ID_CHART_TRACKING);
        // The combo sits 2 pixels in from the place's left edge and ends 4 pixels short of its
        // right edge. The height of 200 is the dropped list's height.
        m_combo.MoveWindow(combo.left + 2, combo.top, combo.Width() - 6, 200);
    }
    if (m_check.m_hWnd) {
        CRect check = GetButtonRect(ID_CHART_SHOW_MSEC);
        // Keeps a 2-pixel margin inside the place.
        check.DeflateRect(2, 2);
        m_check.MoveWindow(&check);
    }
}

CRect CToolBarChart::GetButtonRect(UINT id) const
{
    CRect rect(0, 0, 0, 0);
    GetItemRect(CommandToIndex(id), &rect);
    return rect;
}

void CToolBarChart::SetPressed(UINT id, bool pressed)
{
    int index = CommandToIndex(id);
    if (index < 0)
        return;
    UINT style = GetButtonStyle(index);
    SetButtonStyle(index, pressed ? (style | TBBS_PRESSED) : (style & ~TBBS_PRESSED));
}

bool CToolBarChart::IsPressed(UINT id) const
{
    return (GetButtonStyle(CommandToIndex(id)) & TBBS_PRESSED) != 0;
}

void CToolBarChart::SetCursorButtons(int count)
{
    // The button at index `count` is pressed and the others released, so a count outside 0..2
    // leaves all three up.
    for (int k = 0; k < 3; ++k)
        SetPressed(ID_CHART_CURSORS_0 + UINT(k), k == count);
    if (m_combo.m_hWnd)
        m_combo.EnableWindow(count == 1 || count == 2);
}

LRESULT CToolBarChart::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The owner-drawn combo is the bar's child, so its draw request arrives here, with the control
    // id in wParam.
    if (message == WM_DRAWITEM && wParam == ID_CHART_TRACKING) {
        DrawComboItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    if (message == WM_MEASUREITEM && wParam == ID_CHART_TRACKING)
        return TRUE; // the list's own height
    if (message == WM_SIZE) {
        // The base tool bar lays out its buttons first, then Arrange places the children at the
        // new width.
        const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
        Arrange(LOWORD(lParam));
        return result;
    }
    return CToolBar::WindowProc(message, wParam, lParam);
}

void CToolBarChart::DrawComboItem(const DRAWITEMSTRUCT& item)
{
    // Each curve in its colour on the panel's, so the list reads as the chart does.
    CDC* dc = CDC::FromHandle(item.hDC);
    CRect r(item.rcItem);
    dc->FillSolidRect(&r, COLORREF(m_chart->GetPanelColor()));
    COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT);
    // A disabled combo draws its text grey. Item 0, and any item past the curve count, keeps the
    // window text colour.
    if (item.itemState & ODS_DISABLED)
        text = ::GetSysColor(COLOR_INACTIVECAPTIONTEXT);
    else if (item.itemID >= 1 && int(item.itemID) <= m_chart->GetCurveCount())
        text = COLORREF(m_chart->GetCurveLineColor(int(item.itemID) - 1));
    CString label;
    // An empty list sends itemID -1, and the range check then leaves the label empty.
    if (int(item.itemID) >= 0 && int(item.itemID) < m_combo.GetCount())
        m_combo.GetLBText(int(item.itemID), label);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(text);
    dc->DrawText(label, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // Selection is shown by a focus frame rather than a highlight fill, so the curve's colour
    // stays readable.
    if (item.itemState & ODS_SELECTED)
        dc->DrawFocusRect(&r);
}
