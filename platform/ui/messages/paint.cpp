// Invalidation and painting: each window's update region, WM_PAINT generated while a window
// has one, BeginPaint and EndPaint, and device contexts over the window's backing surface.
#include "ui/backend.h"
#include "ui/uicore.h"

#include "base/lasterror.h"
#include "gdi/surface.h"
#include "gdi/wingdi.h"
#include "kernel/sync.h"

#include <QImage>
#include <QPainter>
#include <QRect>

using namespace qxui;

namespace {

// A caller's rectangle within a window's client area (any RECT, without overflow).
QRect ClientPart(const WindowPtr& window, const RECT& rect)
{
    // Invalidation adds client-coordinate regions, cut to what is visible, to each window record's
    // update region under the window lock. It then registers the window with AddPaintWindow so
    // that its queue generates WM_PAINT, and Validate removes regions and deregisters the window
    // once nothing is left. BeginPaint takes the pending region and erase flag, validates, and
    // returns a DC from CreateWindowDC clipped to that region over the window's backing surface.
    // EndPaint and ReleaseDC delete the DC and ask the backend to show what was drawn. Backend
    // calls are made only from the thread that owns the window.
    RECT client = ClientRectOf(window);
    // Computed in 64 bits so extreme LONG edges can be clamped and subtracted without overflow;
    // for example, rect {-5,10,500,20} in a 300x200 client becomes QRect(0,10,300,10).
    int64_t left = std::max<int64_t>(rect.left, 0), top = std::max<int64_t>(rect.top, 0);
    int64_t right = std::min<int64_t>(rect.right, client.right);
    int64_t bottom = std::min<int64_t>(rect.bottom, client.bottom);
    // An inverted rectangle, or one wholly outside the client area, gives an empty QRect, which
    // invalidates nothing.
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

QRect WholeClient(const WindowPtr& window)
{
    RECT client = ClientRectOf(window);
    return QRect(0, 0, client.right, client.bottom);
}

RECT ToRect(const QRect& rect)
{
    // QRect's right() and bottom() are inclusive, so one is added to get RECT's exclusive edges,
    // widened to 64 bits first: QRect(2,3,10,5) becomes {2,3,12,8}.
    if (rect.isEmpty())
        return RECT{};
    return RECT{rect.left(), rect.top(), SaturateLong(int64_t(rect.right()) + 1),
                SaturateLong(int64_t(rect.bottom()) + 1)};
}

// The visible part of a window's client area, in client coordinates.
QRect VisibleClient(const WindowPtr& window)
{
    int left, top, right, bottom;
    // The visible area is in window coordinates; shifting it back by the client offset gives
    // client coordinates, and the result is then cut to the client rectangle.
    ClientOffset(window, left, top, right, bottom);
    QRect area = VisibleAreaOf(window);
    if (area.isEmpty())
        return QRect();
    return area.translated(-left, -top) & WholeClient(window);
}

void AddToUpdate(const WindowPtr& window, const QRegion& region, bool erase, bool children)
{
    // A window nobody sees has nothing to repaint; showing it invalidates it whole.
    if (!IsWindowVisible(window->handle))
        return;
    // Only what can be seen is ever painted, however large the window is.
    QRegion clipped = region.intersected(VisibleClient(window));
    // The child list is copied under the lock, so AddPaintWindow, the backend call and the
    // recursion into children all run after the lock is released.
    std::vector<HWND> childList;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        // While redraw is off, the request is dropped entirely, including the part meant for
        // children.
        if (window->redrawOff)
            return;
        if (!clipped.isEmpty()) {
            window->update += clipped;
            window->eraseBackground |= erase;
            changed = true;
        }
        if (children)
            childList = window->children;
    }
    if (changed) {
        AddPaintWindow(window);
        // The surface is shown only from the thread that owns the window, because the backend's
        // widget lives on that thread.
        if (window->backend && window->threadId == GetCurrentThreadId())
            window->backend->ShowSurface(clipped);
    }
    for (HWND child : childList) {
        WindowPtr record = LookupWindow(child);
        if (!record || !(record->style & WS_VISIBLE))
            continue;
        // Cut to the child first: what is left lies within the child's rectangle, so it moves
        // into the child's coordinates without leaving the range of int.
        RECT place;
        {
            std::lock_guard<std::recursive_mutex> guard(WindowLock());
            place = record->rect;
        }
        int64_t width = int64_t(place.right) - place.left, height = int64_t(place.bottom) - place.top;
        if (width <= 0 || height <= 0)
            continue;
        QRegion inChild = clipped.intersected(
            QRect(QPoint(place.left, place.top), QPoint(place.right - 1, place.bottom - 1)));
        if (inChild.isEmpty())
            continue;
        int left, top, right, bottom;
        ClientOffset(record, left, top, right, bottom);
        // Subtracting the child's position turns parent client coordinates into child window
        // coordinates, and subtracting its ClientOffset turns those into child client coordinates.
        // Grandchildren are always offered the region, whatever the child's style.
        AddToUpdate(record, inChild.translated(-place.left, -place.top).translated(-left, -top), erase, true);
    }
}

void Validate(const WindowPtr& window, const QRegion* region)
{
    bool empty;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        // A null region validates everything.
        if (region)
            window->update -= *region;
        else
            window->update = QRegion();
        empty = window->update.isEmpty();
        // Only an empty update region clears the erase and internal-paint flags; validating part
        // of the region keeps both flags for the rest.
        if (empty) {
            window->eraseBackground = false;
            window->internalPaint = false;
        }
    }
    // Taken off its queue's paint list, so no WM_PAINT is generated for the window until something
    // invalidates it again.
    if (empty)
        RemovePaintWindow(*window->queue, window->handle);
}

} // namespace

namespace qxui {

HDC CreateWindowDC(const WindowPtr& window, bool wholeWindow, const QRegion& clip)
{
    RECT client = ClientRectOf(window);
    int left, top, right, bottom;
    ClientOffset(window, left, top, right, bottom);
    QRect area = VisibleAreaOf(window);
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    // The surface covers only the visible area, and is at least 1x1 so that a wholly hidden window
    // still has an image for a DC to point at.
    QSize size(std::max(1, area.width()), std::max(1, area.height()));
    if (!window->surface) {
        window->surface = std::make_unique<QImage>(size, QImage::Format_RGB32);
        window->surface->fill(Qt::white);
    } else if (window->surface->size() != size || window->visibleArea.topLeft() != area.topLeft()) {
        // Kept where it is still seen; replaced in place, as a DC that is out points to it.
        QImage moved(size, QImage::Format_RGB32);
        moved.fill(Qt::white);
        QPainter painter(&moved);
        // Old pixels move by the shift of the visible area's corner: if the area moved from (0,0)
        // to (20,0), old pixel (20,0) lands at new (0,0). Parts newly uncovered stay white.
        painter.drawImage(window->visibleArea.topLeft() - area.topLeft(), *window->surface);
        painter.end();
        *window->surface = std::move(moved);
    }
    window->visibleArea = area;
    // The surface's pixel (0,0) is the window's point area.topLeft().
    POINT origin =
        wholeWindow ? POINT{-area.left(), -area.top()} : POINT{left - area.left(), top - area.top()};
    QRegion allowed;
    if (wholeWindow) {
        allowed = QRegion(area); // device coordinates are the window's
    } else {
        // A client DC is limited to the client rectangle, to its visible part, and to the caller's
        // clip (BeginPaint's update region) when one is given.
        allowed = QRegion(0, 0, client.right, client.bottom) & QRegion(area.translated(-left, -top));
        if (!clip.isEmpty())
            allowed &= clip;
    }
    // An empty region would clip nothing; nothing is what may be drawn: a pixel off the surface.
    if (allowed.isEmpty())
        allowed = QRegion(-origin.x - 2, -origin.y - 2, 1, 1);
    // The lock is still held, so the surface cannot be replaced before the DC exists.
    return CreateSurfaceDC(window->surface.get(), origin, allowed);
}

void ReleaseWindowDC(const WindowPtr& window, HDC dc, const QRegion& shown)
{
    if (dc)
        DeleteDC(dc);
    if (window->backend && window->threadId == GetCurrentThreadId())
        window->backend->ShowSurface(shown);
}

LRESULT DefaultEraseBackground(const WindowPtr& window, HDC dc)
{
    HBRUSH brush = window->cls->background;
    // Returns 0 when nothing was erased; BeginPaint then leaves fErase TRUE for the window
    // procedure.
    if (!brush || !dc)
        return 0;
    // A class brush may be a system colour index plus one.
    if (uintptr_t(brush) <= COLOR_MENUBAR + 1)
        brush = GetSysColorBrush(int(uintptr_t(brush)) - 1);
    RECT client = ClientRectOf(window);
    FillRect(dc, &client, brush);
    return 1;
}

LRESULT DefaultCtlColor(UINT message, HDC dc)
{
    // Edit and list box controls get the window colour, scroll bars get the scroll bar colour, and
    // everything else gets the 3D face colour. The returned brush matches the background colour
    // set on the DC.
    int back = COLOR_3DFACE;
    if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX)
        back = COLOR_WINDOW;
    else if (message == WM_CTLCOLORSCROLLBAR)
        back = COLOR_SCROLLBAR;
    if (dc) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(back));
    }
    return LRESULT(GetSysColorBrush(back));
}

} // namespace qxui

extern "C" {

BOOL InvalidateRect(HWND handle, LPCRECT rect, BOOL erase)
{
    // A null handle invalidates every top-level window, each through this same function, so their
    // children follow each window's WS_CLIPCHILDREN rule.
    if (!handle) {
        for (const WindowPtr& window : AllWindows()) {
            if (!(window->style & WS_CHILD))
                InvalidateRect(window->handle, rect, erase);
        }
        return TRUE;
    }
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    QRegion region = rect ? QRegion(ClientPart(window, *rect)) : QRegion(WholeClient(window));
    // Children are invalidated as well unless the window clips them.
    AddToUpdate(window, region, erase, !(window->style & WS_CLIPCHILDREN));
    return TRUE;
}

BOOL ValidateRect(HWND handle, LPCRECT rect)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    if (rect) {
        QRegion region(ClientPart(window, *rect));
        Validate(window, &region);
    } else {
        Validate(window, nullptr);
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND handle, LPRECT rect, BOOL erase)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    QRect bounds;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        // Only the bounding rectangle is reported, not the region's shape.
        bounds = window->update.boundingRect();
    }
    if (rect)
        *rect = bounds.isEmpty() ? RECT{} : ToRect(bounds);
    // Erasing sends WM_ERASEBKGND with a client DC, and the pending flag is cleared whatever the
    // procedure returns.
    if (erase && !bounds.isEmpty() && window->eraseBackground) {
        HDC dc = GetDC(handle);
        CallWindowProcedure(window, WM_ERASEBKGND, WPARAM(dc), 0);
        ReleaseDC(handle, dc);
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        window->eraseBackground = false;
    }
    return !bounds.isEmpty();
}

BOOL UpdateWindow(HWND handle)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    bool pending;
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        // An internal paint request counts as pending even when the update region is empty.
        pending = !window->update.isEmpty() || window->internalPaint;
        children = window->children;
    }
    // WM_PAINT is called directly rather than queued, and only on the window's own thread.
    // Children are updated either way, each under its own check.
    if (pending && window->threadId == GetCurrentThreadId())
        CallWindowProcedure(window, WM_PAINT, 0, 0);
    for (HWND child : children)
        UpdateWindow(child);
    return TRUE;
}

BOOL RedrawWindow(HWND handle, LPCRECT rect, HRGN, UINT flags)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return FALSE;
    QRegion region = rect ? QRegion(ClientPart(window, *rect)) : QRegion(WholeClient(window));
    // RDW_ALLCHILDREN brings children in even under WS_CLIPCHILDREN; otherwise either
    // RDW_NOCHILDREN or WS_CLIPCHILDREN leaves them out.
    bool children =
        (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(window->style & WS_CLIPCHILDREN));
    // The steps run in a fixed order: invalidate, internal paint, validate, update. So
    // RDW_INVALIDATE together with RDW_VALIDATE adds the region and then removes it again.
    if (flags & RDW_INVALIDATE)
        AddToUpdate(window, region, flags & RDW_ERASE, children);
    if (flags & RDW_INTERNALPAINT) {
        {
            std::lock_guard<std::recursive_mutex> guard(WindowLock());
            window->internalPaint = true;
        }
        AddPaintWindow(window);
    }
    if (flags & RDW_VALIDATE)
        Validate(window, rect ? &region : nullptr);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        UpdateWindow(handle);
    return TRUE;
}

HDC BeginPaint(HWND handle, LPPAINTSTRUCT paint)
{
    WindowPtr window = CheckWindow(handle);
    if (!window || !paint)
        return nullptr;
    QRegion update;
    bool erase;
    {
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        // The region and erase flag are copied before validating, so anything invalidated while
        // the procedure paints goes into a new update region and a later WM_PAINT.
        update = window->update;
        erase = window->eraseBackground;
    }
    Validate(window, nullptr);
    *paint = PAINTSTRUCT{};
    paint->hdc = CreateWindowDC(window, false, update);
    paint->rcPaint = ToRect(update.boundingRect());
    // fErase stays TRUE unless WM_ERASEBKGND was sent and the procedure reported that it erased;
    // it is also TRUE when no erase was pending.
    paint->fErase = TRUE;
    if (erase && paint->hdc)
        paint->fErase = !CallWindowProcedure(window, WM_ERASEBKGND, WPARAM(paint->hdc), 0);
    return paint->hdc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint)
{
    WindowPtr window = LookupWindow(handle);
    if (!window || !paint)
        return FALSE;
    RECT r = paint->rcPaint;
    // Only rcPaint, cut to the client area, is shown rather than the whole surface.
    ReleaseWindowDC(window, paint->hdc, QRegion(ClientPart(window, r)));
    return TRUE;
}

HDC GetDC(HWND handle)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return nullptr;
    // There is no extra clip: the DC covers the whole visible client area.
    return CreateWindowDC(window, false, QRegion());
}

HDC GetWindowDC(HWND handle)
{
    WindowPtr window = CheckWindow(handle);
    if (!window)
        return nullptr;
    // Device coordinates are window coordinates here, so the frame can be drawn as well.
    return CreateWindowDC(window, true, QRegion());
}

int ReleaseDC(HWND handle, HDC dc)
{
    WindowPtr window = LookupWindow(handle);
    if (!window)
        return 0;
    ReleaseWindowDC(window, dc, QRegion());
    // Returns 1 whenever the window still exists, even for a null DC. The whole surface is shown,
    // since no region is passed.
    return 1;
}

BOOL ScrollWindow(HWND handle, int dx, int dy, LPCRECT scroll, LPCRECT clip)
{
    // Scrolling the whole client area moves the child windows with it; the area is painted
    // again rather than its pixels moved.
    if (!scroll && !clip && (dx || dy)) {
        // Each child keeps its place relative to the client area: its screen rectangle is mapped
        // into this window's client coordinates and moved by dx, dy.
        for (HWND child = GetWindow(handle, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT rect;
            GetWindowRect(child, &rect);
            MapWindowPoints(nullptr, handle, reinterpret_cast<LPPOINT>(&rect), 2);
            SetWindowPos(child, nullptr, rect.left + dx, rect.top + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // With a scroll or clip rectangle, or with both deltas zero, no child moves; in every case the
    // whole client area is invalidated with erase.
    return InvalidateRect(handle, nullptr, TRUE);
}

} // extern "C"
