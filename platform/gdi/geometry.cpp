/*
 * Implements the Win32 rectangle functions over plain RECT values, with no state of their own.
 * Every function that writes a result returns FALSE when any pointer it needs is null; IsRectEmpty
 * instead treats a null rectangle as empty, and PtInRect reports no hit. IntersectRect and
 * UnionRect decide emptiness through IsRectEmpty, and SubtractRect builds on IntersectRect, so all
 * three share one rule for what counts as empty.
 */
#include "gdi/geometry.h"

#include <algorithm>

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom)
{
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect)
{
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT dst, LPCRECT src)
{
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}

BOOL IsRectEmpty(LPCRECT rect)
{
    // Null and inverted rectangles both count as empty, so (5,0,2,3) is empty just as (0,0,0,0)
    // is.
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL EqualRect(LPCRECT a, LPCRECT b)
{
    if (!a || !b) return FALSE;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL PtInRect(LPCRECT rect, POINT pt)
{
    // Right and bottom are exclusive: in (0,0,2,2) the point (1,1) is inside and (2,0) is not.
    return rect && pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top && pt.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy)
{
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy)
{
    if (!rect) return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT dst, LPCRECT a, LPCRECT b)
{
    if (!dst || !a || !b) return FALSE;
    // The overlap is built before any checks: a (0,0,4,4) and b (2,2,6,6) give (2,2,4,4), while a
    // (0,0,2,2) and b (3,3,5,5) give the empty (3,3,2,2).
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(a) || IsRectEmpty(b) || IsRectEmpty(&r)) {
        SetRectEmpty(dst);
        return FALSE;
    }
    *dst = r;
    return TRUE;
}

BOOL UnionRect(LPRECT dst, LPCRECT a, LPCRECT b)
{
    if (!dst || !a || !b) return FALSE;
    bool emptyA = IsRectEmpty(a), emptyB = IsRectEmpty(b);
    if (emptyA && emptyB) {
        SetRectEmpty(dst);
        return FALSE;
    }
    // An empty operand does not stretch the result: a (0,0,0,0) and b (5,5,6,6) give (5,5,6,6),
    // not (0,0,6,6).
    if (emptyA) {
        *dst = *b;
    } else if (emptyB) {
        *dst = *a;
    } else {
        *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return TRUE;
}

BOOL SubtractRect(LPRECT dst, LPCRECT a, LPCRECT b)
{
    if (!dst || !a || !b) return FALSE;
    RECT r = *a;
    RECT common;
    if (IntersectRect(&common, a, b)) {
        // A band is removed only when the overlap spans all of a in one direction and touches an
        // edge: a (0,0,10,10) minus b (0,0,10,4) gives (0,4,10,10), while b (0,3,10,6) in the
        // middle leaves a whole.
        bool fullWidth = common.left == a->left && common.right == a->right;
        bool fullHeight = common.top == a->top && common.bottom == a->bottom;
        if (fullWidth && fullHeight) {
            SetRectEmpty(dst);
            return FALSE;
        }
        if (fullWidth) {
            if (common.top == a->top) r.top = common.bottom;
            else if (common.bottom == a->bottom) r.bottom = common.top;
        } else if (fullHeight) {
            if (common.left == a->left) r.left = common.right;
            else if (common.right == a->right) r.right = common.left;
        }
    }
    *dst = r;
    // TRUE whenever something is left, including an unchanged a when b does not overlap it.
    return !IsRectEmpty(dst);
}
