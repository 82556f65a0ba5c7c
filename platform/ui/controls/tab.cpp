// The tab control: one row of tabs along the top of its window, each as wide as its text, over a
// framed display area where the owner puts what the selected tab shows. It draws itself; the
// selection changes by a click or the arrow keys (the parent may refuse with TCN_SELCHANGING) or
// by TCM_SETCURSEL, which tells nobody.
#include "ui/controls/controlstate.h"
#include "ui/tabctrl.h"

#include "gdi/wingdi.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace qxui;

namespace {

// Held so that an item's texts and a window's row stay within what anyone reads.
constexpr size_t kMaxItems = 256;
// CopyItemIn stops reading a caller's string after this many bytes even when no terminator comes
// first, and TCM_INSERTITEMA returns -1 once kMaxItems tabs exist.
constexpr size_t kMaxText = 1024;
// A tab is its text's width plus twice this, and RowHeight adds twice this less 2 to the font
// height, so a 13-pixel font gives 23-pixel rows.
constexpr int kTabPadding = 6;   // each side of a tab's text
// AdjustRect moves each side of the display rectangle by this much, and Paint inflates by it again
// to draw the frame lines at the area's outer edge.
constexpr int kFrame = 2;        // the display area's frame and margin, each side
// Tabs start this far in from the left and top so that the selected one, which Paint widens by
// this on both sides and raises by this, still fits inside the client area.
constexpr int kSelectedRise = 2; // the selected tab stands that much higher and wider

// One tab as the TCITEMA messages see it. The caller updates state under a mask, and image and
// data are stored and returned but never drawn.
struct STabItem
{
    std::string text;
    DWORD state = 0;
    int image = -1;
    LPARAM data = 0;
};

// Per-window data reached through StateOf. current is the selected index, or -1 when none is
// selected, and every handler that changes current also sets focus to the same value.
class CTabState : public CControlState
{
public:
    std::vector<STabItem> items;
    int current = -1;
    int focus = -1;
};

// Measures the control's font, or the default GUI font when WM_GETFONT returns none, and puts the
// old object back before releasing the DC. Without a DC the height falls back to 13.
int RowHeight(HWND tab)
{
    HDC dc = GetDC(tab);
    int height = 13;
    if (dc) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(tab, WM_GETFONT, 0, 0));
        HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICA metrics{};
        if (GetTextMetricsA(dc, &metrics))
            height = int(metrics.tmHeight);
        SelectObject(dc, old);
        ReleaseDC(tab, dc);
    }
    // The text height plus padding on both sides, less 2: a 16-pixel font gives 16 + 12 - 2 = 26.
    return height + 2 * kTabPadding - 2;
}

// The tabs' rectangles in client coordinates, in item order.
std::vector<RECT> TabRects(HWND tab, const CTabState& state)
{
    // Tabs are laid left to right with no gap and no wrapping, so however many items there are
    // they stay in one row.
    std::vector<RECT> rects;
    HDC dc = GetDC(tab);
    HGDIOBJ old = nullptr;
    if (dc) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(tab, WM_GETFONT, 0, 0));
        // The font stays selected through the whole loop so every extent is measured with it, and
        // the old object is restored at the end.
        old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    }
    // RowHeight opens its own DC and measures only the font, so every tab has the same height
    // whatever its text.
    int height = RowHeight(tab);
    int x = kSelectedRise;
    for (const STabItem& item : state.items) {
        SIZE extent{0, 0};
        if (dc && !item.text.empty())
            GetTextExtentPoint32A(dc, item.text.c_str(), int(item.text.size()), &extent);
        // The extent is clamped to 4096 so one long text keeps a bounded width. An empty text, or
        // no DC, gives a 12-pixel tab made of padding alone.
        int width = int(std::min<LONG>(extent.cx, 4096)) + 2 * kTabPadding;
        rects.push_back(RECT{x, kSelectedRise, x + width, kSelectedRise + height});
        x += width;
    }
    if (dc) {
        SelectObject(dc, old);
        ReleaseDC(tab, dc);
    }
    return rects;
}

// The rectangles do not overlap, so the first one that contains the point is the only one. Points
// in the display area or past the last tab report TCHT_NOWHERE and -1.
int HitTab(HWND tab, const CTabState& state, POINT point, UINT* flags)
{
    std::vector<RECT> rects = TabRects(tab, state);
    for (size_t i = 0; i < rects.size(); ++i) {
        if (PtInRect(&rects[i], point)) {
            if (flags)
                *flags = TCHT_ONITEMLABEL;
            return int(i);
        }
    }
    if (flags)
        *flags = TCHT_NOWHERE;
    return -1;
}

// Moves the selection as the user does: the parent may refuse it.
void UserSelect(HWND tab, CTabState& state, int item)
{
    // Out-of-range indices, including the -1 of a miss, and the tab already selected return at
    // once with no notification at all.
    if (item < 0 || size_t(item) >= state.items.size() || item == state.current)
        return;
    NMHDR header{};
    // A nonzero reply to TCN_SELCHANGING vetoes the change, and current stays as it was.
    if (NotifyParent(tab, header, TCN_SELCHANGING))
        return;
    // The parent's handler may have changed the items meanwhile.
    CTabState* now = StateOf<CTabState>(tab);
    // The state is checked again because after the parent's handler ran it may be gone or hold
    // fewer items.
    if (!now || size_t(item) >= now->items.size())
        return;
    now->current = now->focus = item;
    InvalidateRect(tab, nullptr, TRUE);
    NMHDR changed{};
    // TCN_SELCHANGE goes out only after the new index is stored, so a parent calling TCM_GETCURSEL
    // from its handler sees the new tab.
    NotifyParent(tab, changed, TCN_SELCHANGE);
}

// Converts between a window rectangle and the display area. FALSE shrinks the rectangle by the
// frame on three sides and by the tab row on top, and TRUE grows it by the same amounts; with a
// 23-pixel row the top moves by 23 + 2 + 2 = 27.
void AdjustRect(HWND tab, BOOL larger, RECT& rect)
{
    int top = RowHeight(tab) + kSelectedRise + kFrame;
    if (larger) {
        rect.left -= kFrame;
        rect.right += kFrame;
        rect.top -= top;
        rect.bottom += kFrame;
    } else {
        rect.left += kFrame;
        rect.right -= kFrame;
        rect.top += top;
        rect.bottom -= kFrame;
    }
}

void Line(HDC dc, int x0, int y0, int x1, int y1)
{
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// Fills the whole client area first, because WM_ERASEBKGND does no erasing, then draws the display
// frame and each tab over it.
void Paint(HWND tab, CTabState& state)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(tab, &ps);
    if (dc) {
        RECT client;
        GetClientRect(tab, &client);
        // The parent may supply a background brush through WM_CTLCOLORDLG. When it returns none,
        // the 3D face brush is used both here and for the tab fills.
        HBRUSH brush = AskParentColors(tab, dc, WM_CTLCOLORDLG);
        FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
        RECT display = client;
        AdjustRect(tab, FALSE, display);
        // AdjustRect gives the inside of the frame, and inflating by kFrame puts the frame lines
        // back at the area's outer edge, just below the tab row.
        InflateRect(&display, kFrame, kFrame);
        HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DHILIGHT));
        HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
        // The highlight pen draws the left and top edges and the shadow pen the right and bottom
        // edges; the tabs reuse both pens.
        HGDIOBJ oldPen = SelectObject(dc, light);
        Line(dc, display.left, display.bottom - 1, display.left, display.top);
        Line(dc, display.left, display.top, display.right - 1, display.top);
        SelectObject(dc, dark);
        Line(dc, display.right - 1, display.top, display.right - 1, display.bottom - 1);
        Line(dc, display.right - 1, display.bottom - 1, display.left, display.bottom - 1);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(IsWindowEnabled(tab) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        std::vector<RECT> rects = TabRects(tab, state);
        for (size_t i = 0; i < rects.size(); ++i) {
            RECT r = rects[i];
            bool selected = int(i) == state.current;
            // The selected tab grows by kSelectedRise on each side, rises by the same amount, and
            // reaches one pixel lower so its fill covers the display frame's top line where the
            // two meet.
            if (selected)
                InflateRect(&r, kSelectedRise, 0), r.top -= kSelectedRise, r.bottom += 1;
            // The fill stays inside the side lines, and no bottom edge is drawn, leaving each tab
            // open toward the display area.
            RECT fill{r.left + 1, r.top + 1, r.right - 1, r.bottom};
            FillRect(dc, &fill, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
            SelectObject(dc, light);
            Line(dc, r.left, r.bottom - 1, r.left, r.top);
            Line(dc, r.left, r.top, r.right - 1, r.top);
            SelectObject(dc, dark);
            Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1);
            DrawControlText(dc, r, state.items[i].text, 1, true, false);
        }
        // The pens are deselected before they are deleted, because GDI objects must not be deleted
        // while selected into a DC.
        SelectObject(dc, oldPen);
        DeleteObject(light);
        DeleteObject(dark);
    }
    EndPaint(tab, &ps);
}

// Copies only the fields the mask asks for. Text is cut to cchTextMax - 1 bytes and terminated, so
// a cchTextMax of 5 turns "Hello" into "Hell".
void CopyItemOut(const STabItem& item, TCITEMA& info)
{
    if ((info.mask & TCIF_TEXT) && info.pszText && info.cchTextMax > 0) {
        size_t n = std::min(item.text.size(), size_t(info.cchTextMax - 1));
        // Never half a UTF-8 character.
        while (n > 0 && n < item.text.size() && (static_cast<unsigned char>(item.text[n]) & 0xC0) == 0x80)
            --n;
        item.text.copy(info.pszText, n);
        info.pszText[n] = '\0';
    }
    if (info.mask & TCIF_IMAGE)
        info.iImage = item.image;
    if (info.mask & TCIF_PARAM)
        info.lParam = item.data;
    // Only the bits named by dwStateMask come back, and every other bit of dwState is cleared.
    if (info.mask & TCIF_STATE)
        info.dwState = item.state & info.dwStateMask;
}

// Sets only the masked fields. A null text pointer keeps the old text, and a text longer than
// kMaxText bytes is cut there.
void CopyItemIn(STabItem& item, const TCITEMA& info)
{
    if ((info.mask & TCIF_TEXT) && info.pszText) {
        std::string text(info.pszText, strnlen(info.pszText, kMaxText));
        item.text = std::move(text);
    }
    if (info.mask & TCIF_IMAGE)
        item.image = info.iImage;
    if (info.mask & TCIF_PARAM)
        item.data = info.lParam;
    // Bits outside dwStateMask keep their old values.
    if (info.mask & TCIF_STATE)
        item.state = (item.state & ~info.dwStateMask) | (info.dwState & info.dwStateMask);
}

LRESULT TabProc(HWND tab, UINT message, WPARAM wParam, LPARAM lParam)
{
    // state is left null on WM_NCDESTROY, and that message then reaches DefControlProc through the
    // default case.
    CTabState* state = message == WM_NCDESTROY ? nullptr : StateOf<CTabState>(tab);
    // For most messages wParam is the item index, and valid holds only when it names an existing
    // item.
    int index = int(wParam);
    bool valid = state && index >= 0 && size_t(index) < state->items.size();
    switch (message) {
    case TCM_GETITEMCOUNT:
        return state ? LRESULT(state->items.size()) : 0;
    case TCM_INSERTITEMA: {
        auto* info = reinterpret_cast<const TCITEMA*>(lParam);
        if (!state || !info || index < 0 || state->items.size() >= kMaxItems)
            return -1;
        // An index past the end appends the item, and the return value is where the item actually
        // went.
        size_t at = std::min(size_t(index), state->items.size());
        STabItem item;
        CopyItemIn(item, *info);
        state->items.insert(state->items.begin() + ptrdiff_t(at), std::move(item));
        // The first tab is selected; later ones keep the selected item selected.
        if (state->current < 0)
            state->current = state->focus = 0;
        else if (int(at) <= state->current)
            ++state->current, state->focus = state->current;
        InvalidateRect(tab, nullptr, TRUE);
        return LRESULT(at);
    }
    case TCM_GETITEMA:
    case TCM_SETITEMA: {
        auto* info = reinterpret_cast<TCITEMA*>(lParam);
        if (!valid || !info)
            return FALSE;
        if (message == TCM_GETITEMA)
            CopyItemOut(state->items[size_t(index)], *info);
        else {
            CopyItemIn(state->items[size_t(index)], *info);
            InvalidateRect(tab, nullptr, TRUE);
        }
        return TRUE;
    }
    case TCM_DELETEITEM:
        if (!valid)
            return FALSE;
        // Deleting the selected tab leaves no tab selected. Deleting one before it shifts the
        // index down, so the same tab stays selected.
        state->items.erase(state->items.begin() + index);
        if (index == state->current)
            state->current = -1;
        else if (index < state->current)
            --state->current;
        state->focus = state->current;
        InvalidateRect(tab, nullptr, TRUE);
        return TRUE;
    case TCM_DELETEALLITEMS:
        if (!state)
            return FALSE;
        state->items.clear();
        state->current = state->focus = -1;
        InvalidateRect(tab, nullptr, TRUE);
        return TRUE;
    case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!valid || !rect)
            return FALSE;
        *rect = TabRects(tab, *state)[size_t(index)];
        return TRUE;
    }
    case TCM_GETCURSEL:
        return state ? state->current : -1;
    case TCM_SETCURSEL: {
        if (!valid)
            return -1;
        int old = state->current;
        // Unlike a click, this sends neither TCN_SELCHANGING nor TCN_SELCHANGE. It returns the
        // previous index, which is -1 if no tab was selected.
        state->current = state->focus = index;
        InvalidateRect(tab, nullptr, TRUE);
        return old;
    }
    case TCM_GETCURFOCUS:
        return state ? state->focus : -1;
    // This goes through UserSelect, so the parent is asked and then told, and the reply is 0
    // whatever happens.
    case TCM_SETCURFOCUS:
        if (valid)
            UserSelect(tab, *state, index);
        return 0;
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!state || !info)
            return -1;
        return HitTab(tab, *state, info->pt, &info->flags);
    }
    case TCM_GETROWCOUNT:
        // Tabs never wrap, so there is one row.
        return 1;
    case TCM_ADJUSTRECT:
        // TRUE in wParam grows a display rectangle into a window rectangle, and FALSE shrinks it
        // the other way.
        if (auto* rect = reinterpret_cast<RECT*>(lParam))
            AdjustRect(tab, BOOL(wParam), *rect);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!state || !IsWindowEnabled(tab))
            return 0;
        // Focus is taken only when a tab was hit. A click elsewhere still reaches UserSelect,
        // which ignores -1.
        int hit = HitTab(tab, *state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, nullptr);
        if (hit >= 0 && !(StyleOf(tab) & TCS_FOCUSNEVER))
            SetFocus(tab);
        UserSelect(tab, *state, hit);
        return 0;
    }
    case WM_KEYDOWN: {
        if (!state || state->items.empty())
            return 0;
        NMHDR header{};
        // The parent sees the key first and may destroy the window or change the items, so the
        // window and the state are checked again afterwards.
        NotifyParent(tab, header, TCN_KEYDOWN);
        if (!IsWindow(tab) || !(state = StateOf<CTabState>(tab)))
            return 0;
        int count = int(state->items.size());
        // With no tab selected, keys count from the first tab: Right goes to 1, while Left gives
        // -1, which is dropped like any other key.
        int from = state->current < 0 ? 0 : state->current;
        int to = wParam == VK_LEFT    ? from - 1
                 : wParam == VK_RIGHT ? from + 1
                 : wParam == VK_HOME  ? 0
                 : wParam == VK_END   ? count - 1
                                      : -1;
        if (to >= 0 && to < count)
            UserSelect(tab, *state, to);
        return 0;
    }
    case WM_GETDLGCODE:
        // Arrow keys reach WM_KEYDOWN in a dialog instead of moving focus.
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        // The whole control repaints on these messages; the enable state decides the text colour
        // in Paint.
        InvalidateRect(tab, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        // The background is reported as erased because Paint fills it itself.
        return 1;
    case WM_PAINT:
        // Without state, the update region is still validated so that WM_PAINT does not keep
        // coming back.
        if (state)
            Paint(tab, *state);
        else
            ValidateRect(tab, nullptr);
        return 0;
    default:
        return DefControlProc(tab, message, wParam, lParam);
    }
}

} // namespace

IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)

namespace qxui {

void RegisterTabClass()
{
    // CS_DBLCLKS lets double clicks arrive, and they are handled like single clicks. CS_HREDRAW
    // and CS_VREDRAW repaint on resize because the frame follows the client size.
    RegisterSystemClass(WC_TABCONTROLA, TabProc, EWindowKind::Plain, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
