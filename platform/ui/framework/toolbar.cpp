// The tool bar: button places from left to right, pictures from the strip, and the mouse.
#include "ui/toolbar.h"

#include "gdi/dc.h"
#include "gdi/gdiobj.h"

namespace {

// Width in pixels that SetButtons gives each separator; it is stored in the separator's image
// field, which Layout reads as its width.
constexpr int kSeparatorWidth = 8;
// Space above every button's rectangle; CreateEx adds it twice to the bar's height.
constexpr int kTopGap = 2;

} // namespace

// The strip bitmap belongs to the bar once SetBitmap has taken it, so it is deleted here.
CToolBar::~CToolBar()
{
    if (m_strip)
        ::DeleteObject(m_strip);
}

// The passed rectangle is ignored: the bar is as wide as the parent's client area and as tall as a
// button plus two gaps plus 3, e.g. 22 + 4 + 3 = 29 for 22-pixel buttons.
BOOL CToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, CRect, UINT id)
{
    if (!parent)
        return FALSE;
    CRect client;
    parent->GetClientRect(&client);
    CRect place(0, 0, client.Width(), m_buttonSize.cy + 2 * kTopGap + 3);
    return CWnd::Create(nullptr, "", style | WS_CHILD, place, parent, id);
}

void CToolBar::SetSizes(SIZE button, SIZE image)
{
    // A zero or negative size in either pair leaves both pairs unchanged.
    if (button.cx <= 0 || button.cy <= 0 || image.cx <= 0 || image.cy <= 0)
        return;
    m_buttonSize = button;
    m_imageSize = image;
    Layout();
}

// Picture numbers are counted over real buttons only, e.g. ids {A, ID_SEPARATOR, B} give A picture
// 0, the separator width 8 and B picture 1. Null ids make count separators, and a count of 0
// empties the bar.
BOOL CToolBar::SetButtons(const UINT* ids, int count)
{
    if (count < 0)
        return FALSE;
    m_buttons.clear();
    int image = 0;
    for (int i = 0; i < count; ++i) {
        Button b;
        b.id = ids ? ids[i] : ID_SEPARATOR;
        if (b.id == ID_SEPARATOR) {
            b.style = TBBS_SEPARATOR;
            b.image = kSeparatorWidth;
        } else {
            b.style = TBBS_BUTTON;
            b.image = image++;
        }
        m_buttons.push_back(b);
    }
    Layout();
    return TRUE;
}

// Deletes the previous strip, takes ownership of the new one and returns TRUE only for a non-null
// handle.
BOOL CToolBar::SetBitmap(HBITMAP strip)
{
    if (m_strip)
        ::DeleteObject(m_strip);
    m_strip = strip;
    if (m_hWnd)
        Invalidate(FALSE);
    return strip != nullptr;
}

// The first button with that id wins; -1 when none has it.
int CToolBar::CommandToIndex(UINT id) const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].id == id)
            return int(i);
    return -1;
}

// These accessors answer 0, an empty rectangle or nothing for an index out of range.
UINT CToolBar::GetItemID(int index) const
{
    return index >= 0 && index < GetCount() ? m_buttons[size_t(index)].id : 0;
}

void CToolBar::GetItemRect(int index, LPRECT rect) const
{
    if (!rect)
        return;
    *rect = index >= 0 && index < GetCount() ? RECT(m_buttons[size_t(index)].rect) : RECT{0, 0, 0, 0};
}

UINT CToolBar::GetButtonStyle(int index) const
{
    return index >= 0 && index < GetCount() ? m_buttons[size_t(index)].style : 0;
}

void CToolBar::SetButtonStyle(int index, UINT style)
{
    if (index < 0 || index >= GetCount())
        return;
    Button& b = m_buttons[size_t(index)];
    // Only the separator bit changes widths, so only a change of it needs a new layout; any other
    // style change repaints just that button.
    bool relayout = (b.style & TBBS_SEPARATOR) != (style & TBBS_SEPARATOR);
    b.style = style;
    if (relayout)
        Layout();
    else if (m_hWnd)
        InvalidateRect(&b.rect, FALSE);
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image)
{
    if (index < 0 || index >= GetCount())
        return;
    Button& b = m_buttons[size_t(index)];
    b.id = id;
    b.style = style;
    // For a separator the image field is its width, so a negative value becomes 0.
    b.image = (style & TBBS_SEPARATOR) && image < 0 ? 0 : image;
    Layout();
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const
{
    if (index < 0 || index >= GetCount())
        return;
    const Button& b = m_buttons[size_t(index)];
    id = b.id;
    style = b.style;
    image = b.image;
}

// Places buttons side by side from x = 0, e.g. 23-pixel buttons [button, separator, button] get
// 0–23, 23–31 and 31–54. HitTest, painting and GetItemRect all read these stored rectangles, so
// every change to sizes, styles or the list runs this.
void CToolBar::Layout()
{
    int x = 0;
    for (Button& b : m_buttons) {
        int width = (b.style & TBBS_SEPARATOR) ? b.image : m_buttonSize.cx;
        b.rect = CRect(x, kTopGap, x + width, kTopGap + m_buttonSize.cy);
        x += width;
    }
    if (m_hWnd)
        Invalidate(FALSE);
}

int CToolBar::HitTest(CPoint point) const
{
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const Button& b = m_buttons[i];
        // Separators and disabled buttons never take a click.
        if (!(b.style & (TBBS_SEPARATOR | TBBS_DISABLED)) && b.rect.PtInRect(point))
            return int(i);
    }
    return -1;
}

void CToolBar::DrawButton(CDC& dc, int index, const CRect& rect)
{
    const Button& b = m_buttons[size_t(index)];
    // Pressed, checked, or held down by the mouse right now all draw sunken.
    const bool down = (b.style & (TBBS_PRESSED | TBBS_CHECKED)) || m_tracking == index;
    if (b.style & TBBS_CHECKED)
        dc.FillSolidRect(&rect, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    if (down)
        dc.Draw3dRect(&rect, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    if (!m_strip || b.image < 0)
        return;
    CDC source;
    source.CreateCompatibleDC(&dc);
    HGDIOBJ old = ::SelectObject(source.m_hDC, m_strip);
    // The strip's top-left pixel is its see-through colour.
    COLORREF background = source.GetPixel(0, 0);
    // Centres the picture in the button and moves it 1 pixel right and down while sunken.
    int x = rect.left + (rect.Width() - m_imageSize.cx) / 2 + (down ? 1 : 0);
    int y = rect.top + (rect.Height() - m_imageSize.cy) / 2 + (down ? 1 : 0);
    // Pictures sit in one row in the strip, so picture 2 of 16-pixel pictures starts at source x
    // 32.
    dc.TransparentBlt(x, y, m_imageSize.cx, m_imageSize.cy, &source, b.image * m_imageSize.cx, 0,
                      m_imageSize.cx, m_imageSize.cy, background);
    ::SelectObject(source.m_hDC, old);
}

// Converts each visible child window's screen rectangle into the bar's client coordinates and
// reports whether any of them overlaps the place.
bool CToolBar::HoldsWindow(const CRect& place) const
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(child))
            continue;
        CRect placed;
        ::GetWindowRect(child, &placed);
        POINT corners[2] = {{placed.left, placed.top}, {placed.right, placed.bottom}};
        ::ScreenToClient(m_hWnd, &corners[0]);
        ::ScreenToClient(m_hWnd, &corners[1]);
        placed.SetRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
        CRect common;
        if (common.IntersectRect(&placed, &place))
            return true;
    }
    return false;
}

LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    CPoint at(short(LOWORD(lParam)), short(HIWORD(lParam)));
    switch (message) {
    // WM_PAINT fills the whole client area, so erasing first would only make it flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
        for (int i = 0; i < GetCount(); ++i) {
            const Button& b = m_buttons[size_t(i)];
            if (b.style & TBBS_SEPARATOR) {
                // A separator's place that holds a window (a combo, a check box) shows the window,
                // not a line through it.
                if (b.rect.Width() >= 4 && !HoldsWindow(b.rect))
                    dc.Draw3dRect(b.rect.CenterPoint().x - 1, b.rect.top + 2, 2, b.rect.Height() - 4,
                                  ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
                continue;
            }
            DrawButton(dc, i, b.rect);
        }
        return 0;
    }
    // Capture makes sure the button-up reaches the bar even when the mouse is released outside it.
    case WM_LBUTTONDOWN:
        m_tracking = HitTest(at);
        if (m_tracking >= 0) {
            ::SetCapture(m_hWnd);
            InvalidateRect(&m_buttons[size_t(m_tracking)].rect, FALSE);
        }
        return 0;
    case WM_LBUTTONUP: {
        int pressed = m_tracking;
        m_tracking = -1;
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        if (pressed < 0)
            return 0;
        Button& b = m_buttons[size_t(pressed)];
        InvalidateRect(&b.rect, FALSE);
        // The command fires only when the mouse goes up over the same button it went down on.
        if (!b.rect.PtInRect(at))
            return 0;
        // A check box flips its checked state before the parent hears the command, so the handler
        // already sees the new state.
        if (b.style & TBBS_CHECKBOX)
            b.style ^= TBBS_CHECKED;
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, WPARAM(b.id), LPARAM(m_hWnd));
        return 0;
    }
    // Losing the capture ends the press without a command; the message still goes on to CWnd.
    case WM_CAPTURECHANGED:
        m_tracking = -1;
        break;
    case WM_COMMAND:
        // The windows placed over the buttons are the parent's controls too.
        if (CWnd* parent = GetParent())
            return parent->SendMessage(WM_COMMAND, wParam, lParam);
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
