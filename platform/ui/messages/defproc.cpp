// The default window procedure: what a window does with a message its own procedure leaves.
#include "ui/ncmetrics.h"
#include "ui/uicore.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "kernel/sync.h"

#include <algorithm>

using namespace qxui;

namespace {

// A child window passes some messages up until a window answers them.
LRESULT AskParent(const WindowPtr& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A top-level window, or a child whose parent handle is empty, gets 0, which every caller here
    // reads as "no answer".
    if (!(window->style & WS_CHILD) || !window->parent)
        return 0;
    return SendToParent(window->handle, message, wParam, lParam);
}

// Classifies a screen point, packed as signed x and y in lParam, in a fixed order: outside the
// window rectangle gives HTNOWHERE, then the client area, the scroll-bar strips and the caption,
// and anything else inside the window gives HTBORDER.
LRESULT HitTest(const WindowPtr& window, LPARAM lParam)
{
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT outer;
    GetWindowRect(window->handle, &outer);
    // Right and bottom edges are exclusive, so a point on them is outside.
    if (point.x < outer.left || point.y < outer.top || point.x >= outer.right || point.y >= outer.bottom)
        return HTNOWHERE;
    POINT origin = ClientOriginOnScreen(window);
    RECT client = ClientRectOf(window);
    // Client-relative coordinates; they are negative above or left of the client area.
    int x = point.x - origin.x;
    int y = point.y - origin.y;
    if (x >= 0 && y >= 0 && x < client.right && y < client.bottom)
        return HTCLIENT;
    // The strip right of the client area, in the client's rows only; the corner where both bars
    // meet matches neither test and falls through to HTBORDER.
    if ((window->style & WS_VSCROLL) && x >= client.right && y >= 0 && y < client.bottom)
        return HTVSCROLL;
    if ((window->style & WS_HSCROLL) && y >= client.bottom && x >= 0 && x < client.right)
        return HTHSCROLL;
    // WS_CAPTION is two style bits, so both must be set; any point above the client area, menu bar
    // included, counts as caption.
    if ((window->style & WS_CAPTION) == WS_CAPTION && y < 0) {
        // The close button ends the caption, inside the frame, when the window has a system menu.
        const int frame = FrameWidth(window->style, window->exStyle);
        const int captionTop = outer.top + frame;
        // For example, with outer.right 300, a frame of 4 and a close width of 18, HTCLOSE covers
        // x from 278 up to 296 within the caption band.
        if ((window->style & WS_SYSMENU) && point.y >= captionTop &&
            point.y < captionTop + CaptionHeight(window->exStyle) && point.x < outer.right - frame &&
            point.x >= outer.right - frame - CloseButtonWidth(window->exStyle))
            return HTCLOSE;
        return HTCAPTION;
    }
    return HTBORDER;
}

} // namespace

extern "C" {

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    // An unknown handle answers 0 to every message.
    WindowPtr window = LookupWindow(handle);
    if (!window)
        return 0;
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // A null name leaves the window's text as it was.
        if (create && create->lpszName)
            SetWindowTextInternal(window, create->lpszName);
        return TRUE;
    }
    case WM_SETTEXT:
        // A null lParam clears the text.
        SetWindowTextInternal(window, lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        return TRUE;
    case WM_GETTEXT: {
        std::string text;
        {
            std::lock_guard<std::recursive_mutex> guard(WindowLock());
            // The text is copied under the lock so that CopyTextOut writes the caller's buffer
            // without holding it; wParam is the buffer size.
            text = window->text;
        }
        return CopyTextOut(text, reinterpret_cast<LPSTR>(lParam), int(wParam));
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        // The length is in bytes of the stored narrow text.
        return LRESULT(window->text.size());
    }
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // Nothing is drawn; the window only begins and ends a paint.
        BeginPaint(handle, &paint);
        EndPaint(handle, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return DefaultEraseBackground(window, reinterpret_cast<HDC>(wParam));
    case WM_SETCURSOR: {
        // A parent that answers nonzero has set the cursor itself.
        if (AskParent(window, message, wParam, lParam))
            return TRUE;
        // The low word of lParam is the hit-test code; only over the client area is the window's
        // own cursor used, and without one FALSE lets others choose.
        if (LOWORD(lParam) == HTCLIENT) {
            HCURSOR cursor;
            {
                std::lock_guard<std::recursive_mutex> guard(WindowLock());
                cursor = window->cursor;
            }
            if (cursor) {
                SetCursor(cursor);
                return TRUE;
            }
        }
        return FALSE;
    }
    case WM_MOUSEACTIVATE: {
        LRESULT answer = AskParent(window, message, wParam, lParam);
        // A parent's nonzero answer wins; otherwise the click activates.
        return answer ? answer : MA_ACTIVATE;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !(window->style & WS_MINIMIZE)) {
            HWND focus = GetFocus();
            // Focus is taken only if neither the window nor one of its descendants holds it, so a
            // focused child control keeps it.
            if (focus != handle && !IsDescendant(handle, focus))
                SetFocus(handle);
        }
        return 0;
    case WM_WINDOWPOSCHANGING: {
        // A top-level window is held to the sizes its procedure allows (WM_GETMINMAXINFO).
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        // Only a top-level window that is being sized is held to limits.
        if (!pos || (pos->flags & SWP_NOSIZE) || (window->style & WS_CHILD))
            return 0;
        RECT screen = DesktopRect();
        MINMAXINFO info{};
        info.ptMaxSize = POINT{screen.right, screen.bottom};
        // Defaults the procedure may change: maximized size is the screen, and the tracking range
        // runs from 0 to the screen plus 8 each way (1920x1080 gives 1928x1088).
        info.ptMaxTrackSize = POINT{screen.right + 8, screen.bottom + 8};
        info.ptMinTrackSize = POINT{0, 0};
        CallWindowProcedure(window, WM_GETMINMAXINFO, 0, LPARAM(&info));
        // The upper bound is never below the lower one, because std::clamp needs lo <= hi; with
        // min 200 and max 100, cx becomes 200.
        pos->cx = std::clamp(pos->cx, int(info.ptMinTrackSize.x),
                             std::max<int>(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
        pos->cy = std::clamp(pos->cy, int(info.ptMinTrackSize.y),
                             std::max<int>(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos)
            return 0;
        if (!(pos->flags & SWP_NOMOVE)) {
            // A child reports its client origin relative to its parent's client origin; a
            // top-level window reports screen coordinates.
            POINT origin = ClientOriginOnScreen(window);
            if (window->parent) {
                if (WindowPtr parent = LookupWindow(window->parent)) {
                    POINT parentOrigin = ClientOriginOnScreen(parent);
                    origin.x -= parentOrigin.x;
                    origin.y -= parentOrigin.y;
                }
            }
            CallWindowProcedure(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        }
        if (!(pos->flags & SWP_NOSIZE)) {
            RECT client = ClientRectOf(window);
            // Only WS_MAXIMIZE gives SIZE_MAXIMIZED; any other state reports SIZE_RESTORED.
            WPARAM kind = (window->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
            CallWindowProcedure(window, WM_SIZE, kind, MAKELPARAM(client.right, client.bottom));
        }
        return 0;
    }
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(handle, WM_CLOSE, 0, 0);
        return 0;
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_HELP:
        return AskParent(window, message, wParam, lParam);
    case WM_NCHITTEST:
        return HitTest(window, lParam);
    case WM_NCLBUTTONDOWN:
        // A click on the close button (HTCLOSE from HitTest) goes through WM_SYSCOMMAND, then
        // WM_CLOSE.
        if (wParam == HTCLOSE)
            SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, lParam);
        return 0;
    case WM_SETREDRAW: {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        // A zero wParam turns redrawing off.
        window->redrawOff = !wParam;
        return 0;
    }
    default:
        // Control-colour messages get the default answer for the given device context.
        if (IsCtlColorMessage(message))
            return DefaultCtlColor(message, reinterpret_cast<HDC>(wParam));
        return 0;
    }
}

LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT: {
        // The converted text lives until DefWindowProcA returns.
        std::string text = Utf8FromWide(reinterpret_cast<LPCWSTR>(lParam));
        return DefWindowProcA(handle, message, wParam, LPARAM(text.c_str()));
    }
    case WM_GETTEXT: {
        if (!lParam || !wParam)
            return 0;
        // The whole narrow text is fetched with room for its terminator, converted, and then cut
        // to wParam wide units by lstrcpynW. For example, "héllo" is 6 bytes and 5 wide units;
        // with wParam 4, "hél" is copied and 3 is returned.
        std::string text(size_t(DefWindowProcA(handle, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
        DefWindowProcA(handle, WM_GETTEXT, text.size(), LPARAM(text.data()));
        std::u16string wide = WideFromUtf8(text.c_str());
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        lstrcpynW(buffer, wide.c_str(), int(wParam));
        return lstrlenW(buffer);
    }
    case WM_GETTEXTLENGTH: {
        // The length is counted in UTF-16 units, so for "héllo" it is 5 here but 6 from
        // DefWindowProcA.
        std::string text(size_t(DefWindowProcA(handle, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
        DefWindowProcA(handle, WM_GETTEXT, text.size(), LPARAM(text.data()));
        return LRESULT(WideFromUtf8(text.c_str()).size());
    }
    case WM_NCCREATE:
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // Without a structure, the call passes through unchanged.
        if (!create)
            return DefWindowProcA(handle, message, wParam, lParam);
        std::string name = Utf8FromWide(create->lpszName);
        // The structure is narrowed field by field, and its name points into `name`, which
        // outlives the call.
        CREATESTRUCTA narrow{};
        narrow.lpCreateParams = create->lpCreateParams;
        narrow.hInstance = create->hInstance;
        narrow.hMenu = create->hMenu;
        narrow.hwndParent = create->hwndParent;
        narrow.cy = create->cy;
        narrow.cx = create->cx;
        narrow.y = create->y;
        narrow.x = create->x;
        narrow.style = create->style;
        narrow.lpszName = name.c_str();
        narrow.dwExStyle = create->dwExStyle;
        return DefWindowProcA(handle, message, wParam, LPARAM(&narrow));
    }
    default:
        return DefWindowProcA(handle, message, wParam, lParam);
    }
}

} // extern "C"
