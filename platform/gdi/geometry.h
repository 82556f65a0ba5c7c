/* The framework's geometry classes over the Win32 point, size and rectangle, and the Win32
 * rectangle functions. A rectangle's right and bottom edges are exclusive: (0,0,2,2) covers
 * four pixels, and a rectangle whose right <= left or bottom <= top is empty. */
#ifndef QX_GDI_GEOMETRY_H
#define QX_GDI_GEOMETRY_H

#include "base/windefs.h"

// Like the other functions declared here, these return FALSE when the rectangle pointer is null.
QX_EXTERN_C QX_EXPORT BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
QX_EXTERN_C QX_EXPORT BOOL SetRectEmpty(LPRECT rect);
QX_EXTERN_C QX_EXPORT BOOL CopyRect(LPRECT dst, LPCRECT src);
QX_EXTERN_C QX_EXPORT BOOL IsRectEmpty(LPCRECT rect);
QX_EXTERN_C QX_EXPORT BOOL EqualRect(LPCRECT a, LPCRECT b);
QX_EXTERN_C QX_EXPORT BOOL PtInRect(LPCRECT rect, POINT pt);
QX_EXTERN_C QX_EXPORT BOOL OffsetRect(LPRECT rect, int dx, int dy);
QX_EXTERN_C QX_EXPORT BOOL InflateRect(LPRECT rect, int dx, int dy);
/* The common part of a and b; FALSE and an empty result when they do not overlap. */
QX_EXTERN_C QX_EXPORT BOOL IntersectRect(LPRECT dst, LPCRECT a, LPCRECT b);
/* The smallest rectangle holding both; an empty operand is ignored. */
QX_EXTERN_C QX_EXPORT BOOL UnionRect(LPRECT dst, LPCRECT a, LPCRECT b);
/* a without b when b removes a whole band of a; otherwise a itself. */
QX_EXTERN_C QX_EXPORT BOOL SubtractRect(LPRECT dst, LPCRECT a, LPCRECT b);

#ifdef __cplusplus

// Declared ahead so that CPoint can name them; the operators that return them are defined after
// CRect.
class CSize;
class CRect;

// Derives from POINT with no added fields, so a CPoint can be passed wherever a POINT or POINT
// pointer is expected.
class CPoint : public tagPOINT
{
public:
    CPoint() : tagPOINT{0, 0} {}
    CPoint(int x0, int y0) : tagPOINT{x0, y0} {}
    CPoint(POINT pt) : tagPOINT(pt) {}
    // Takes cx as x and cy as y, so an offset held as a SIZE becomes a point.
    CPoint(SIZE size) : tagPOINT{size.cx, size.cy} {}
    /* Low word x, high word y, as a message's lParam carries a point. */
    explicit CPoint(LPARAM packed) : tagPOINT{(short)LOWORD(packed), (short)HIWORD(packed)} {}

    void Offset(int dx, int dy) { x += dx; y += dy; }
    void Offset(POINT pt) { Offset(pt.x, pt.y); }
    void Offset(SIZE size) { Offset(size.cx, size.cy); }
    void SetPoint(int x0, int y0) { x = x0; y = y0; }

    bool operator==(POINT pt) const { return x == pt.x && y == pt.y; }
    bool operator!=(POINT pt) const { return !(*this == pt); }
    // Exact matches, so that C++20's reversed candidates leave no tie between two points.
    bool operator==(const CPoint& pt) const { return x == pt.x && y == pt.y; }
    bool operator!=(const CPoint& pt) const { return !(*this == pt); }
    void operator+=(SIZE size) { Offset(size); }
    void operator-=(SIZE size) { Offset(-size.cx, -size.cy); }
    void operator+=(POINT pt) { Offset(pt); }
    void operator-=(POINT pt) { Offset(-pt.x, -pt.y); }
    CPoint operator+(SIZE size) const { return CPoint(x + size.cx, y + size.cy); }
    CPoint operator-(SIZE size) const { return CPoint(x - size.cx, y - size.cy); }
    CPoint operator-() const { return CPoint(-x, -y); }
    CPoint operator+(POINT pt) const { return CPoint(x + pt.x, y + pt.y); }
    // Only declared here, because CSize and CRect are incomplete at this point; the bodies follow
    // the CRect class.
    inline CSize operator-(POINT pt) const;
    inline CRect operator+(const RECT* rect) const;
    inline CRect operator-(const RECT* rect) const;
};

class CSize : public tagSIZE
{
public:
    CSize() : tagSIZE{0, 0} {}
    CSize(int cx0, int cy0) : tagSIZE{cx0, cy0} {}
    CSize(SIZE size) : tagSIZE(size) {}
    // The reverse of CPoint(SIZE): x becomes cx and y becomes cy, the form a difference of two
    // points takes.
    CSize(POINT pt) : tagSIZE{pt.x, pt.y} {}

    void SetSize(int cx0, int cy0) { cx = cx0; cy = cy0; }
    bool operator==(SIZE size) const { return cx == size.cx && cy == size.cy; }
    bool operator!=(SIZE size) const { return !(*this == size); }
    bool operator==(const CSize& size) const { return cx == size.cx && cy == size.cy; }
    bool operator!=(const CSize& size) const { return !(*this == size); }
    void operator+=(SIZE size) { cx += size.cx; cy += size.cy; }
    void operator-=(SIZE size) { cx -= size.cx; cy -= size.cy; }
    CSize operator+(SIZE size) const { return CSize(cx + size.cx, cy + size.cy); }
    CSize operator-(SIZE size) const { return CSize(cx - size.cx, cy - size.cy); }
    CSize operator-() const { return CSize(-cx, -cy); }
    // Adding a point to a size yields a point, so a size can shift a position from either side of
    // the plus.
    CPoint operator+(POINT pt) const { return CPoint(cx + pt.x, cy + pt.y); }
    CPoint operator-(POINT pt) const { return CPoint(cx - pt.x, cy - pt.y); }
};

// Derives from RECT with no added fields, so the conversions to LPRECT below hand the object
// itself to the Win32 functions.
class CRect : public tagRECT
{
public:
    CRect() : tagRECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : tagRECT{l, t, r, b} {}
    CRect(const RECT& rect) : tagRECT(rect) {}
    // Dereferences the pointer, so rect must not be null.
    CRect(LPCRECT rect) : tagRECT(*rect) {}
    // The size gives the far corner: (2,3) with size (4,5) becomes (2,3,6,8).
    CRect(POINT topLeft, SIZE size) : tagRECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    CRect(POINT topLeft, POINT bottomRight) : tagRECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    // Negative for a rectangle with right below left; NormalizeRect makes it non-negative.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    // Treats left and top as the x and y of a point, which holds because RECT lays them out in
    // that order; writing through the reference moves the rectangle's edges.
    CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
    const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
    // Integer division truncates toward zero: (0,0,5,5) gives (2,2), and (-3,-3,0,0) gives
    // (-1,-1).
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }

    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }

    BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
    // Null is stricter than empty: (5,5,5,5) is empty but not null.
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    BOOL PtInRect(POINT pt) const { return ::PtInRect(this, pt); }
    BOOL EqualRect(LPCRECT rect) const { return ::EqualRect(this, rect); }

    void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
    void SetRect(POINT topLeft, POINT bottomRight) { SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y); }
    void SetRectEmpty() { ::SetRectEmpty(this); }
    void CopyRect(LPCRECT src) { ::CopyRect(this, src); }
    // Used by NormalizeRect; leaves top and bottom as they are.
    void SwapLeftRight() { LONG t = left; left = right; right = t; }

    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    void InflateRect(SIZE size) { InflateRect(size.cx, size.cy); }
    // Moves each edge by its own amount: by (1,2,3,4) on (10,10,20,20) gives (9,8,23,24).
    void InflateRect(LPCRECT by) { left -= by->left; top -= by->top; right += by->right; bottom += by->bottom; }
    void InflateRect(int l, int t, int r, int b) { left -= l; top -= t; right += r; bottom += b; }
    // Negates the amounts, so DeflateRect(1,1) on (0,0,10,10) gives (1,1,9,9).
    void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
    void DeflateRect(SIZE size) { DeflateRect(size.cx, size.cy); }
    void DeflateRect(LPCRECT by) { left += by->left; top += by->top; right -= by->right; bottom -= by->bottom; }
    void DeflateRect(int l, int t, int r, int b) { left += l; top += t; right -= r; bottom -= b; }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void OffsetRect(POINT pt) { OffsetRect(pt.x, pt.y); }
    void OffsetRect(SIZE size) { OffsetRect(size.cx, size.cy); }
    // Width is read before left changes, which keeps the width: (2,0,5,1) moved to x 10 becomes
    // (10,0,13,1).
    void MoveToX(int x) { right = Width() + x; left = x; }
    void MoveToY(int y) { bottom = Height() + y; top = y; }
    void MoveToXY(int x, int y) { MoveToX(x); MoveToY(y); }
    void MoveToXY(POINT pt) { MoveToXY(pt.x, pt.y); }
    /* Swaps edges so that left <= right and top <= bottom. */
    void NormalizeRect()
    {
        if (left > right) SwapLeftRight();
        if (top > bottom) { LONG t = top; top = bottom; bottom = t; }
    }

    // These write the result into this rectangle, so it may also be one of the operands.
    BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }
    BOOL SubtractRect(LPCRECT a, LPCRECT b) { return ::SubtractRect(this, a, b); }

    // Compares all four edges exactly, so two different empty rectangles are not equal.
    bool operator==(const RECT& rect) const { return ::EqualRect(this, &rect) != 0; }
    bool operator!=(const RECT& rect) const { return !(*this == rect); }
    bool operator==(const CRect& rect) const { return ::EqualRect(this, &rect) != 0; }
    bool operator!=(const CRect& rect) const { return !(*this == rect); }
    void operator+=(POINT pt) { OffsetRect(pt); }
    void operator+=(SIZE size) { OffsetRect(size); }
    // Adding a rectangle inflates by its four edges rather than offsetting.
    void operator+=(LPCRECT by) { InflateRect(by); }
    void operator-=(POINT pt) { OffsetRect(-pt.x, -pt.y); }
    void operator-=(SIZE size) { OffsetRect(-size.cx, -size.cy); }
    void operator-=(LPCRECT by) { DeflateRect(by); }
    // Aliasing this as both result and operand works because IntersectRect builds the overlap
    // before writing; with no overlap this becomes (0,0,0,0).
    void operator&=(const RECT& rect) { ::IntersectRect(this, this, &rect); }
    void operator|=(const RECT& rect) { ::UnionRect(this, this, &rect); }
    CRect operator+(POINT pt) const { CRect r(*this); r.OffsetRect(pt); return r; }
    CRect operator-(POINT pt) const { CRect r(*this); r.OffsetRect(-pt.x, -pt.y); return r; }
    CRect operator+(SIZE size) const { CRect r(*this); r.OffsetRect(size); return r; }
    CRect operator-(SIZE size) const { CRect r(*this); r.OffsetRect(-size.cx, -size.cy); return r; }
    CRect operator+(LPCRECT by) const { CRect r(*this); r.InflateRect(by); return r; }
    CRect operator-(LPCRECT by) const { CRect r(*this); r.DeflateRect(by); return r; }
    // No overlap gives an all-zero CRect, since IntersectRect empties its result.
    CRect operator&(const RECT& rect) const { CRect r; ::IntersectRect(&r, this, &rect); return r; }
    CRect operator|(const RECT& rect) const { CRect r; ::UnionRect(&r, this, &rect); return r; }
};

inline CSize CPoint::operator-(POINT pt) const { return CSize(x - pt.x, y - pt.y); }
// Offsets the rectangle by this point: (1,2) plus (0,0,3,3) gives (1,2,4,5).
inline CRect CPoint::operator+(const RECT* rect) const { CRect r(rect); r.OffsetRect(*this); return r; }
inline CRect CPoint::operator-(const RECT* rect) const { CRect r(rect); r.OffsetRect(-x, -y); return r; }

#endif

#endif
