// Where windows are: window and client rectangles, the frame a style gives, showing, enabling,
// moving, sizing and restacking, and mapping points between windows.
#include "ui/backend.h"
#include "ui/ncmetrics.h"
#include "ui/uicore.h"

#include "base/lasterror.h"
#include "gdi/wingdi.h"
#include "kernel/sync.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

using namespace qxui;

namespace {

// Handle that these functions treat as the desktop; it never goes through CheckWindow.
const HWND kDesktopWindow = reinterpret_cast<HWND>(uintptr_t(0x10010));

// The window's rectangle in screen coordinates.
RECT ScreenRectOf(const WindowPtr& window)
{
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    // A child's rect is relative to its parent's client area, so the parent's client origin on
    // screen is added; a top-level rect is already on screen.
    RECT rect = window->rect;
    if (window->parent) {
        // A parent handle that no longer resolves leaves the rectangle unconverted.
        if (WindowPtr parent = LookupWindow(window->parent)) {
            POINT origin = ClientOriginOnScreen(parent);
            // The sums are done in 64 bits and saturated, so extreme offsets stop at the LONG
            // limits instead of wrapping.
            rect = RECT{
                SaturateLong(int64_t(rect.left) + origin.x), SaturateLong(int64_t(rect.top) + origin.y),
                SaturateLong(int64_t(rect.right) + origin.x), SaturateLong(int64_t(rect.bottom) + origin.y)};
        }
    }
    return rect;
}

// A rectangle of a window (the desktop's is the screen).
BOOL RectOf(HWND handle, LPRECT rect, RECT (*of)(const WindowPtr&))
{
    // A null output sets ERROR_INVALID_PARAMETER; a bad handle returns FALSE with whatever error
    // CheckWindow leaves.
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (handle == kDesktopWindow) {
        *rect = DesktopRect();
        return TRUE;
    }
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    *rect = of(window);
    return TRUE;
}

bool RectsEqual(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Restacks a window among its siblings, front first: the top and topmost markers put it first,
// HWND_BOTTOM last, and a handle puts it just behind that sibling. A handle that is not a sibling
// puts it last.
void ApplyZOrder(const WindowPtr& window, HWND insertAfter)
{
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    std::vector<HWND>* siblings = nullptr;
    if (window->parent) {
        WindowPtr parent = LookupWindow(window->parent);
        // With no parent record or no list entry, the order is left unchanged.
        if (!parent)
            return;
        siblings = &parent->children;
    } else {
        siblings = &TopLevelOrder();
    }
    auto it = std::find(siblings->begin(), siblings->end(), window->handle);
    if (it == siblings->end())
        return;
    siblings->erase(it);
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        siblings->insert(siblings->begin(), window->handle);
    } else if (insertAfter == HWND_BOTTOM) {
        siblings->push_back(window->handle);
    } else {
        auto after = std::find(siblings->begin(), siblings->end(), insertAfter);
        // With [A,B,C], putting C after A erases C to leave [A,B], then inserts at index 1 to give
        // [A,C,B].
        siblings->insert(after == siblings->end() ? siblings->end() : after + 1, window->handle);
    }
}

} // namespace

namespace qxui {

// Non-client thickness on each side: frame, then caption and menu bar on top, an inner edge all
// round, and scroll bars right and bottom. For example, a frame of 4, caption 23, edge 2 and
// vertical bar 17 give left 6, top 29, right 23, bottom 6.
void ClientOffset(const WindowPtr& window, int& left, int& top, int& right, int& bottom)
{
    DWORD style, exStyle;
    bool hasMenu, vscroll, hscroll;
    {
        // Style fields are copied under the lock so the metric calls below run without it.
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        style = window->style;
        exStyle = window->exStyle;
        // Only a window that is not a child gets a menu bar.
        hasMenu = !(style & WS_CHILD) && window->menu;
        vscroll = (style & WS_VSCROLL) != 0;
        hscroll = (style & WS_HSCROLL) != 0;
    }
    int frame = FrameWidth(style, exStyle);
    left = top = right = bottom = frame;
    if ((style & WS_CAPTION) == WS_CAPTION)
        top += CaptionHeight(exStyle);
    if (hasMenu)
        top += MenuBarHeight();
    // The edge is added after caption and menu, so it lies between them and the client area.
    int edge = InnerEdgeWidth(exStyle);
    left += edge;
    top += edge;
    right += edge;
    bottom += edge;
    if (vscroll)
        right += VScrollWidth();
    if (hscroll)
        bottom += HScrollHeight();
}

RECT ClientRectOf(const WindowPtr& window)
{
    int left, top, right, bottom;
    ClientOffset(window, left, top, right, bottom);
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    int width = window->rect.right - window->rect.left - left - right;
    int height = window->rect.bottom - window->rect.top - top - bottom;
    // The client rect always starts at 0,0; a window smaller than its frame gets width or height
    // 0, not a negative value.
    return RECT{0, 0, std::max(0, width), std::max(0, height)};
}

POINT ClientOriginOnScreen(const WindowPtr& window)
{
    RECT rect = ScreenRectOf(window);
    int left, top, right, bottom;
    ClientOffset(window, left, top, right, bottom);
    return POINT{SaturateLong(int64_t(rect.left) + left), SaturateLong(int64_t(rect.top) + top)};
}

SIZE MaxTrackSize()
{
    // The frame is counted on both sides.
    int frameX = 2 * GetSystemMetrics(SM_CXFRAME);
    int frameY = 2 * GetSystemMetrics(SM_CYFRAME);
    // The tracking limit is at least the virtual screen plus both frames, so a window can cover
    // the whole virtual screen with its frame outside it.
    return SIZE{std::max(GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CXVIRTUALSCREEN) + frameX),
                std::max(GetSystemMetrics(SM_CYMAXTRACK), GetSystemMetrics(SM_CYVIRTUALSCREEN) + frameY)};
}

MINMAXINFO DefaultMinMaxInfo()
{
    RECT screen = DesktopRect();
    SIZE track = MaxTrackSize();
    // The minimum tracking size stays 0,0 from the zero-initialisation.
    MINMAXINFO info{};
    info.ptMaxSize = POINT{screen.right, screen.bottom};
    info.ptMaxTrackSize = POINT{track.cx, track.cy};
    return info;
}

QRect VisibleAreaOf(const WindowPtr& window)
{
    // Gives the part of the window, in its own coordinates, that lies inside every ancestor's
    // client area. For example, a child at (10,10), 100x50, in a parent client of 80x40 gives dx
    // 10, x1 = min(100, 70) = 70 and y1 = 30, so the result is 0,0,70x30.
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    // The window's rectangle in its own coordinates, cut by each ancestor's client area on the
    // way up; (dx, dy) takes it into the coordinates of the ancestor reached.
    int64_t x0 = 0, y0 = 0;
    int64_t x1 = int64_t(window->rect.right) - window->rect.left;
    int64_t y1 = int64_t(window->rect.bottom) - window->rect.top;
    int64_t dx = 0, dy = 0;
    WindowPtr walk = window;
    // The walk stops at a window without WS_CHILD, so a parent does not clip a popup.
    while ((walk->style & WS_CHILD) && walk->parent) {
        WindowPtr parent = LookupWindow(walk->parent);
        if (!parent)
            break;
        dx += walk->rect.left;
        dy += walk->rect.top;
        RECT client = ClientRectOf(parent);
        // Whatever lies left of or above the ancestor's client origin is cut off.
        x0 = std::max(x0, -dx);
        y0 = std::max(y0, -dy);
        x1 = std::min(x1, client.right - dx);
        y1 = std::min(y1, client.bottom - dy);
        int left, top, right, bottom;
        ClientOffset(parent, left, top, right, bottom);
        // Adding the parent's client offset puts (dx, dy) in the parent's window coordinates; the
        // next pass adds the parent's own rect position.
        dx += left;
        dy += top;
        walk = parent;
    }
    // However large a top-level window was made, only its largest tracking size is kept (and a
    // child cut off from its top-level window keeps no more).
    SIZE track = MaxTrackSize();
    // At this point (dx, dy) is measured from the top-level window's corner, so the limit counts
    // from there.
    x1 = std::min(x1, track.cx - dx);
    y1 = std::min(y1, track.cy - dy);
    // An empty QRect means nothing of the window can be seen.
    if (x1 <= x0 || y1 <= y0)
        return QRect();
    return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

} // namespace qxui

namespace {

// Follows a new visible area: keeps the pixels that are still seen, and gives back the part of
// the window that is seen now and was not before (window coordinates).
QRegion MoveVisibleArea(const WindowPtr& window, const QRect& area, QRect& old)
{
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    old = window->visibleArea;
    // When the area is unchanged, the surface is untouched and nothing is exposed.
    if (old == area)
        return QRegion();
    window->visibleArea = area;
    if (window->surface) {
        // The image is at least 1x1 even for an empty area; parts not carried over stay white.
        QImage moved(std::max(1, area.width()), std::max(1, area.height()), QImage::Format_RGB32);
        moved.fill(Qt::white);
        if (old.intersects(area)) {
            QPainter painter(&moved);
            // The old image is offset by old origin minus new origin, so each pixel keeps its
            // window coordinates; an old area at (0,0) and a new one at (10,0) draw it at (-10,0).
            painter.drawImage(old.topLeft() - area.topLeft(), *window->surface);
        }
        // In place: a device context that is out keeps a pointer to the image.
        *window->surface = std::move(moved);
    }
    // Exposed means seen now and not before, in window coordinates.
    return QRegion(area).subtracted(QRegion(old));
}

// `placeAgain`: the widget of the parent moved its origin, so the children's widgets follow.
void RefreshSubtree(const WindowPtr& window, bool placeAgain)
{
    QRect old;
    QRect area = VisibleAreaOf(window);
    QRegion exposed = MoveVisibleArea(window, area, old);
    // Only the owning thread repaints or touches the backend; other threads still update
    // visibleArea.
    const bool own = window->threadId == GetCurrentThreadId();
    if (!exposed.isEmpty() && own) {
        int left, top, right, bottom;
        ClientOffset(window, left, top, right, bottom);
        // The exposed parts are shifted from window to client coordinates for RedrawWindow, so
        // parts over the frame get negative coordinates.
        for (const QRect& part : exposed.translated(-left, -top)) {
            RECT r{part.left(), part.top(), part.left() + part.width(), part.top() + part.height()};
            // Children are left out here because each one is refreshed in the loop below.
            RedrawWindow(window->handle, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN);
        }
    }
    // Placement is synced when this area changed or an ancestor's origin moved.
    if (own && window->backend && (placeAgain || old != area))
        window->backend->SyncPlacement();
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        children = window->children;
    }
    // A shifted visible origin makes every descendant re-place its widget.
    const bool originMoved = old.topLeft() != area.topLeft();
    for (HWND child : children) {
        if (WindowPtr record = LookupWindow(child))
            RefreshSubtree(record, placeAgain || originMoved);
    }
}

} // namespace

namespace qxui {

void RefreshVisibleAreas(const WindowPtr& window)
{
    RefreshSubtree(window, false);
}

} // namespace qxui

extern "C" {

BOOL GetWindowRect(HWND handle, LPRECT rect)
{
    return RectOf(handle, rect, ScreenRectOf);
}

BOOL GetClientRect(HWND handle, LPRECT rect)
{
    return RectOf(handle, rect, ClientRectOf);
}

BOOL ClientToScreen(HWND handle, LPPOINT point)
{
    // Desktop mapping is the identity; only a null point fails.
    if (handle == kDesktopWindow)
        return point != nullptr;
    WindowPtr window = CheckWindow(handle);
    if (!window || !point)
        return FALSE;
    POINT origin = ClientOriginOnScreen(window);
    // Client coordinates become screen coordinates by adding the client origin, with saturation.
    point->x = SaturateLong(int64_t(point->x) + origin.x);
    point->y = SaturateLong(int64_t(point->y) + origin.y);
    return TRUE;
}

BOOL ScreenToClient(HWND handle, LPPOINT point)
{
    if (handle == kDesktopWindow)
        return point != nullptr;
    WindowPtr window = CheckWindow(handle);
    if (!window || !point)
        return FALSE;
    POINT origin = ClientOriginOnScreen(window);
    point->x = SaturateLong(int64_t(point->x) - origin.x);
    point->y = SaturateLong(int64_t(point->y) - origin.y);
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    POINT fromOrigin{}, toOrigin{};
    if (from && from != kDesktopWindow) {
        WindowPtr window = CheckWindow(from);
        if (!window)
            return 0;
        fromOrigin = ClientOriginOnScreen(window);
    }
    if (to && to != kDesktopWindow) {
        WindowPtr window = CheckWindow(to);
        if (!window)
            return 0;
        toOrigin = ClientOriginOnScreen(window);
    }
    // For example, a from origin at (100,50) and a to origin at (30,20) give dx 70 and dy 30, so
    // point (5,5) becomes (75,35) and the result packs 70 and 30.
    int64_t dx = int64_t(fromOrigin.x) - toOrigin.x;
    int64_t dy = int64_t(fromOrigin.y) - toOrigin.y;
    // With null points, nothing is mapped but the offset is still returned.
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x = SaturateLong(points[i].x + dx);
        points[i].y = SaturateLong(points[i].y + dy);
    }
    // Each offset is cut to 16 bits for the packed return value.
    return MAKELONG(WORD(SHORT(dx)), WORD(SHORT(dy)));
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
        return FALSE;
    // The frame and inner edge are added on all four sides, while caption and menu are added only
    // above; scroll bars are not counted, unlike in ClientOffset. With frame 4, edge 2, caption 23
    // and menu 19, (0,0,200,100) becomes (-6,-48,206,106).
    int64_t frame = FrameWidth(style, exStyle) + InnerEdgeWidth(exStyle);
    int64_t above =
        frame + ((style & WS_CAPTION) == WS_CAPTION ? CaptionHeight(exStyle) : 0) + (menu ? MenuBarHeight() : 0);
    *rect = RECT{SaturateLong(rect->left - frame), SaturateLong(rect->top - above),
                 SaturateLong(rect->right + frame), SaturateLong(rect->bottom + frame)};
    return TRUE;
}

BOOL IsWindowVisible(HWND handle)
{
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    WindowPtr window = LookupWindow(handle);
    if (!window)
        return FALSE;
    // Visible only if the window and every ancestor reached have WS_VISIBLE; a parent handle that
    // does not resolve ends the walk.
    for (WindowPtr walk = window; walk; walk = walk->parent ? LookupWindow(walk->parent) : nullptr) {
        if (!(walk->style & WS_VISIBLE))
            return FALSE;
    }
    return TRUE;
}

BOOL IsWindowEnabled(HWND handle)
{
    WindowPtr window = LookupWindow(handle);
    if (!window)
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    // Only the window's own flag counts, not its ancestors'.
    return !(window->style & WS_DISABLED);
}

BOOL IsIconic(HWND handle)
{
    WindowPtr window = LookupWindow(handle);
    return window && (window->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND handle)
{
    WindowPtr window = LookupWindow(handle);
    return window && (window->style & WS_MAXIMIZE);
}

BOOL ShowWindow(HWND handle, int command)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    LRESULT across;
    // If RunOnOwner takes the call, this function runs again through the lambda, and its result
    // comes back in `across`.
    if (RunOnOwner(
            window, [&] { return LRESULT(ShowWindow(handle, command)); }, across))
        return BOOL(across);
    bool wasVisible;
    // Only SW_HIDE and SW_MINIMIZE hide; every other command shows, SW_SHOWMINNOACTIVE included.
    bool show = command != SW_HIDE && command != SW_MINIMIZE;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        wasVisible = window->style & WS_VISIBLE;
    }
    if (show != wasVisible) {
        // WM_SHOWWINDOW goes out before the style changes; if the procedure destroys the window,
        // nothing more is done.
        CallWindowProcedure(window, WM_SHOWWINDOW, show, 0);
        if (!IsWindow(handle))
            return wasVisible;
        {
            std::lock_guard<std::recursive_mutex> guard(WindowLock());
            if (show)
                window->style |= WS_VISIBLE;
            else
                window->style &= ~DWORD(WS_VISIBLE);
        }
        if (window->backend)
            window->backend->SyncVisible();
        // Shown, the window is exposed whole, and so are its visible children: one made or shown
        // while this window was hidden had nothing to repaint then and has not been painted yet
        // (its background never erased), whether or not this window clips its children.
        if (show)
            RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        else if (window->parent)
            InvalidateRect(window->parent, nullptr, TRUE);
    }
    // Activation runs even when the window was already visible, unless the command is one of the
    // no-activate ones.
    if (show && !(window->style & WS_CHILD) && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
        command != SW_SHOWMINNOACTIVE)
        SetActiveWindow(handle);
    if (!show && GetActiveWindow() == handle)
        SetActiveWindow(window->owner);
    return wasVisible;
}

BOOL EnableWindow(HWND handle, BOOL enable)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    LRESULT across;
    if (RunOnOwner(
            window, [&] { return LRESULT(EnableWindow(handle, enable)); }, across))
        return BOOL(across);
    bool wasDisabled;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        wasDisabled = window->style & WS_DISABLED;
        // If nothing changes, the previous state is returned without WM_ENABLE.
        if (bool(enable) == !wasDisabled)
            return wasDisabled;
        if (enable)
            window->style &= ~DWORD(WS_DISABLED);
        else
            window->style |= WS_DISABLED;
    }
    if (!enable) {
        CThreadQueue& queue = *window->queue;
        // Focus held by the window or one of its descendants is dropped, but only on the owning
        // thread, where the queue's focus is its own.
        if (window->threadId == GetCurrentThreadId() &&
            (queue.m_focus == handle || (queue.m_focus && IsDescendant(handle, queue.m_focus))))
            SetFocus(nullptr);
        if (queue.m_capture == handle && window->threadId == GetCurrentThreadId())
            ReleaseCapture();
    }
    if (window->backend && window->threadId == GetCurrentThreadId())
        window->backend->SyncEnabled();
    // WM_ENABLE follows the style and backend updates, so its handler sees the new state.
    SendTo(window, WM_ENABLE, enable, 0);
    return wasDisabled;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    LRESULT across;
    if (RunOnOwner(
            window, [&] { return LRESULT(SetWindowPos(handle, insertAfter, x, y, cx, cy, flags)); }, across))
        return BOOL(across);
    RECT old;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        old = window->rect;
    }
    WINDOWPOS pos{handle, insertAfter, x, y, cx, cy, flags};
    // Missing position or size is filled from the current rect, so WM_WINDOWPOSCHANGING sees
    // complete values it may change.
    if (flags & SWP_NOMOVE) {
        pos.x = old.left;
        pos.y = old.top;
    }
    if (flags & SWP_NOSIZE) {
        pos.cx = old.right - old.left;
        pos.cy = old.bottom - old.top;
    }
    if (!(flags & SWP_NOSENDCHANGING)) {
        CallWindowProcedure(window, WM_WINDOWPOSCHANGING, 0, LPARAM(&pos));
        if (!IsWindow(handle))
            return FALSE;
    }
    // Negative sizes are cut to 0 only after the procedure has had its say.
    pos.cx = std::max(0, pos.cx);
    pos.cy = std::max(0, pos.cy);
    RECT now = RectFromSize(pos.x, pos.y, pos.cx, pos.cy);
    // Any change in position or size counts as moved; sized is true only when width or height
    // changed. Moving (0,0,100,100) to x 10 is moved but not sized, so it is not invalidated.
    const bool moved = !RectsEqual(old, now);
    const bool sized =
        (old.right - old.left) != (now.right - now.left) || (old.bottom - old.top) != (now.bottom - now.top);
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        window->rect = now;
    }
    // These checks read pos.flags, which the procedure may have changed.
    if (!(pos.flags & SWP_NOZORDER))
        ApplyZOrder(window, pos.hwndInsertAfter);
    if (window->backend && (moved || !(pos.flags & SWP_NOZORDER) || (pos.flags & SWP_FRAMECHANGED)))
        window->backend->SyncGeometry();
    // Visible areas are recomputed before any show or hide below.
    if (moved || (pos.flags & SWP_FRAMECHANGED))
        RefreshVisibleAreas(window);
    if (pos.flags & SWP_SHOWWINDOW)
        ShowWindow(handle, (pos.flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (pos.flags & SWP_HIDEWINDOW)
        ShowWindow(handle, SW_HIDE);
    if (moved || (pos.flags & SWP_FRAMECHANGED)) {
        if (!(pos.flags & SWP_NOREDRAW) && sized)
            InvalidateRect(handle, nullptr, TRUE);
        // A change of z-order, showing or hiding alone sends no WM_WINDOWPOSCHANGED.
        CallWindowProcedure(window, WM_WINDOWPOSCHANGED, 0, LPARAM(&pos));
    }
    return TRUE;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint)
{
    // MoveWindow never restacks or activates.
    return SetWindowPos(handle, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND handle)
{
    // Neither moved nor sized, so this only restacks and sends no WM_WINDOWPOSCHANGED.
    return SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    WindowPtr window = CheckWindow(parent);
    if (!window)
        return nullptr;
    RECT client = ClientRectOf(window);
    // The point is in the parent's client coordinates; outside the client area the result is null.
    if (point.x < client.left || point.y < client.top || point.x >= client.right || point.y >= client.bottom)
        return nullptr;
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        children = window->children;
    }
    // The first child in sibling order whose rect holds the point wins, hidden ones included; if
    // none does, the parent itself is returned.
    for (HWND child : children) {
        WindowPtr record = LookupWindow(child);
        if (!record)
            continue;
        const RECT& r = record->rect;
        if (point.x >= r.left && point.y >= r.top && point.x < r.right && point.y < r.bottom)
            return child;
    }
    return parent;
}

HWND WindowFromPoint(POINT point)
{
    std::vector<HWND> tops;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        tops = TopLevelOrder();
    }
    // Top-level windows are tried front first; the first visible one containing the point is
    // searched downward, and no later window is tried.
    for (HWND top : tops) {
        WindowPtr window = LookupWindow(top);
        if (!window || !IsWindowVisible(top))
            continue;
        RECT r = ScreenRectOf(window);
        if (point.x < r.left || point.y < r.top || point.x >= r.right || point.y >= r.bottom)
            continue;
        HWND found = top;
        for (;;) {
            WindowPtr current = LookupWindow(found);
            POINT origin = ClientOriginOnScreen(current);
            POINT local{SaturateLong(int64_t(point.x) - origin.x), SaturateLong(int64_t(point.y) - origin.y)};
            HWND child = nullptr;
            std::vector<HWND> children;
            {
                std::lock_guard<std::recursive_mutex> guard(WindowLock());
                children = current->children;
            }
            for (HWND each : children) {
                WindowPtr record = LookupWindow(each);
                // Only visible children are descended into.
                if (!record || !(record->style & WS_VISIBLE))
                    continue;
                const RECT& cr = record->rect;
                if (local.x >= cr.left && local.y >= cr.top && local.x < cr.right && local.y < cr.bottom) {
                    child = each;
                    break;
                }
            }
            // The deepest window containing the point is returned.
            if (!child)
                return found;
            found = child;
        }
    }
    return nullptr;
}

struct QxDeferPos
{
    std::vector<WINDOWPOS> moves;
};

HDWP BeginDeferWindowPos(int count)
{
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* info = new QxDeferPos;
    // The reservation is capped at 1024 so a large count does not allocate up front; further moves
    // still fit.
    info->moves.reserve(size_t(std::min(count, 1024)));
    return info;
}

HDWP DeferWindowPos(HDWP info, HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    if (!info)
        return nullptr;
    // An invalid window frees the whole batch and returns null, so the old handle must not be
    // passed on to EndDeferWindowPos.
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        delete info;
        return nullptr;
    }
    info->moves.push_back(WINDOWPOS{window, insertAfter, x, y, cx, cy, flags});
    return info;
}

BOOL EndDeferWindowPos(HDWP info)
{
    if (!info)
        return FALSE;
    BOOL ok = TRUE;
    // Moves are applied in the order they were queued; a failing one makes the result FALSE but
    // does not stop the rest.
    for (const WINDOWPOS& pos : info->moves) {
        if (!SetWindowPos(pos.hwnd, pos.hwndInsertAfter, pos.x, pos.y, pos.cx, pos.cy, pos.flags))
            ok = FALSE;
    }
    // The batch is freed in every case, so the handle is dead after this call.
    delete info;
    return ok;
}

} // extern "C"
