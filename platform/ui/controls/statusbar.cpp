// The status bar: a strip along the bottom of its parent, divided into parts (each ends at a
// given right edge, -1 for the window's edge) that show texts.
#include "ui/controls/controlstate.h"

#include "gdi/wingdi.h"

#include <cstring>

using namespace qxui;

namespace {

// SB_SETPARTS rejects any part count above this limit, as well as zero.
constexpr int kMaxParts = 256;

// right is the part's right edge in the bar's client coordinates, and -1 runs it to the client
// edge. flags holds the high-byte bits of SB_SETTEXTA's wParam.
struct SPart
{
    int right = -1;
    std::string text;
    UINT flags = 0;
};

class CStatusState : public CControlState
{
public:
    // The bar starts with one full-width part. Since SB_SETPARTS never allows zero parts, parts[0]
    // always exists, which WM_SETTEXT relies on.
    std::vector<SPart> parts{SPart{}};
    bool simple = false;
    std::string simpleText;
    // Set while Place runs, so a WM_SIZE raised by its SetWindowPos does not start Place again.
    bool placing = false;
};

// The bar keeps itself at its parent's bottom, across its whole width, unless its styles say
// that its owner places it.
void Place(HWND bar)
{
    HWND parent = GetParent(bar);
    const DWORD style = StyleOf(bar);
    // Nothing is done only when both CCS_NORESIZE and CCS_NOPARENTALIGN are set. With just one,
    // the other dimension is still managed.
    if (!parent || ((style & CCS_NORESIZE) && (style & CCS_NOPARENTALIGN)))
        return;
    RECT client;
    GetClientRect(parent, &client);
    TEXTMETRICA metrics{};
    HDC dc = GetDC(bar);
    GetTextMetricsA(dc, &metrics);
    ReleaseDC(bar, dc);
    // The height follows the font, at least 20 pixels. For example, tmHeight 16 gives 24, and
    // tmHeight 10 gives 20.
    int height = std::max<int>(20, metrics.tmHeight + 8);
    RECT own{};
    GetWindowRect(bar, &own);
    // The bar's own rectangle is converted into parent coordinates so that CCS_NORESIZE and
    // CCS_NOPARENTALIGN can keep its current size or place.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&own), 2);
    if (style & CCS_NORESIZE)
        height = own.bottom - own.top;
    const int width = (style & CCS_NORESIZE) ? int(own.right - own.left) : int(client.right);
    const int x = (style & CCS_NOPARENTALIGN) ? int(own.left) : 0;
    // Without CCS_NOPARENTALIGN the bar sits on the parent's bottom edge. For example, a client
    // bottom of 400 and a height of 24 give y 376.
    const int y = (style & CCS_NOPARENTALIGN) ? int(own.top) : int(client.bottom) - height;
    SetWindowPos(bar, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT PartRect(HWND bar, const CStatusState& state, size_t index)
{
    RECT client;
    GetClientRect(bar, &client);
    // A part starts where the previous one ends. The std::max keeps a right edge left of the start
    // from giving negative width.
    int left = index == 0 ? 0 : state.parts[index - 1].right;
    int right = state.parts[index].right < 0 ? client.right : state.parts[index].right;
    return RECT{left, client.top, std::max(left, right), client.bottom};
}

LRESULT StatusProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    CStatusState* state = message == WM_NCDESTROY ? nullptr : StateOf<CStatusState>(bar);
    switch (message) {
    case WM_CREATE:
        Place(bar);
        return 0;
    case WM_SIZE:
        // The parent passes its own WM_SIZE on to the bar, which takes its place again.
        if (state && !state->placing) {
            state->placing = true;
            Place(bar);
            state->placing = false;
        }
        return 0;
    case SB_SETPARTS: {
        auto* rights = reinterpret_cast<const int*>(lParam);
        if (!state || !rights || wParam == 0 || wParam > kMaxParts)
            return FALSE;
        // rights must point to wParam ints. Parts that already existed keep their text and flags,
        // new ones start empty, and parts beyond the new count are dropped.
        std::vector<SPart> parts(wParam);
        for (size_t i = 0; i < parts.size(); ++i) {
            parts[i].right = rights[i];
            if (i < state->parts.size()) {
                parts[i].text = state->parts[i].text;
                parts[i].flags = state->parts[i].flags;
            }
        }
        state->parts = std::move(parts);
        InvalidateRect(bar, nullptr, TRUE);
        return TRUE;
    }
    case SB_GETPARTS: {
        if (!state)
            return 0;
        auto* rights = reinterpret_cast<int*>(lParam);
        // At most wParam edges are copied, but the result is always the full part count.
        for (size_t i = 0; rights && i < std::min<size_t>(wParam, state->parts.size()); ++i)
            rights[i] = state->parts[i].right;
        return LRESULT(state->parts.size());
    }
    case SB_SETTEXTA: {
        // The low byte of wParam is the part index, and 0xFF targets the simple-mode text. The
        // next byte holds the drawing flags, which are stored only for real parts.
        size_t part = wParam & 0xFF;
        std::string text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        if (!state)
            return FALSE;
        if (part == 0xFF) {
            state->simpleText = text;
        } else if (part < state->parts.size()) {
            state->parts[part].text = text;
            state->parts[part].flags = UINT(wParam & 0xFF00);
        } else {
            return FALSE;
        }
        InvalidateRect(bar, nullptr, TRUE);
        return TRUE;
    }
    case SB_GETTEXTA:
    case SB_GETTEXTLENGTHA: {
        size_t part = wParam & 0xFF;
        if (!state || part >= state->parts.size())
            return 0;
        const SPart& entry = state->parts[part];
        if (message == SB_GETTEXTA && lParam)
            std::memcpy(reinterpret_cast<char*>(lParam), entry.text.c_str(), entry.text.size() + 1);
        return MAKELRESULT(WORD(entry.text.size()), WORD(entry.flags));
    }
    case SB_SIMPLE:
        if (state) {
            state->simple = wParam != 0;
            InvalidateRect(bar, nullptr, TRUE);
        }
        return 0;
    case SB_GETRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!state || !rect || wParam >= state->parts.size())
            return FALSE;
        *rect = PartRect(bar, *state, wParam);
        return TRUE;
    }
    case WM_SETTEXT:
        if (state) {
            // Window text always goes to part 0, and the default procedure then stores it as the
            // window text too.
            state->parts[0].text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
            InvalidateRect(bar, nullptr, TRUE);
        }
        return DefWindowProcA(bar, message, wParam, lParam);
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintWithParentColors(bar, WM_CTLCOLORSTATIC, [&](HDC dc, const RECT& client, HBRUSH) {
            // The background is always the 3D face colour; the brush from WM_CTLCOLORSTATIC is not
            // used.
            FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
            if (!state)
                return;
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            if (state->simple) {
                // Simple mode draws only simpleText, inset 4 pixels from the left and 3 from the
                // top, and no part dividers.
                RECT text{client.left + 4, client.top + 3, client.right, client.bottom};
                DrawControlText(dc, text, state->simpleText, 0, true, true);
                return;
            }
            HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
            HGDIOBJ old = SelectObject(dc, shadow);
            for (size_t i = 0; i < state->parts.size(); ++i) {
                RECT part = PartRect(bar, *state, i);
                if (!(state->parts[i].flags & SBT_NOBORDERS)) {
                    MoveToEx(dc, part.right - 2, part.top + 2, nullptr);
                    LineTo(dc, part.right - 2, part.bottom - 2);
                }
                // The text is inset 4 pixels on each side and 3 from the top, and drawn on a
                // single line without prefix processing.
                RECT text{part.left + 4, part.top + 3, part.right - 4, part.bottom};
                DrawControlText(dc, text, state->parts[i].text, 0, true, true);
            }
            SelectObject(dc, old);
            DeleteObject(shadow);
        });
        return 0;
    default:
        return DefControlProc(bar, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterStatusBarClass()
{
    RegisterSystemClass(STATUSCLASSNAMEA, StatusProc, EWindowKind::StatusBar, CS_DBLCLKS,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
