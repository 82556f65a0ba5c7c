/* Pens and fills over a DC's raster. Internal to the drawing layer. */
#ifndef QX_GDI_LINES_H
#define QX_GDI_LINES_H

#include "gdi/devicecontext.h"

#include <algorithm>

namespace qxgdi {

/* What the selected pen paints with, on this DC's surface. */
struct PenPaint {
    Paint on;
    Paint gap; // the background colour, drawn in the gaps of styled pens in OPAQUE mode
    bool opaqueGaps = false;
    int style = PS_SOLID;
    int width = 1; // device pixels
};
PenPaint MakePenPaint(const DeviceContext& dc, PixelFormat format);

/* Whether pixel `index` along a line of a pen style is drawn (false: a gap). */
bool StyleOn(int style, long long index);

/* Device points of the primitives: 64-bit, so that a logical point at the integer limits
 * keeps its place under any mapping. Kept within +-kDeviceLimit, where doubles still hold
 * them exactly and products of two of them fit 128 bits. */
constexpr long long kDeviceLimit = 1LL << 50;
struct DevicePoint {
    long long x = 0;
    long long y = 0;
};
DevicePoint ToDevice64(const DeviceContext& dc, POINT logical);
/* A device coordinate of a shape (a double from a contour) as a device point coordinate. */
long long DeviceRound(double v);

/* The pixels that can be painted, in device coordinates, bounds included. */
struct ClipBox {
    long long x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool Empty() const { return x0 > x1 || y0 > y1; }
    bool Contains(long long x, long long y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
ClipBox DeviceClipBox(const Raster& r);

/* floor(a / b) for b > 0. */
inline __int128 FloorDiv(__int128 a, __int128 b)
{
    __int128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

/* The pixels of a one-pixel line from a towards b, b left out, that lie in `box`, as
 * `visit(x, y, on)` in the order of the walk; `styleIndex` carries the dash phase from line to
 * line, counted over the whole line whatever the box cuts off. The pixels are those of the
 * unclipped walk: the minor coordinate of step i is the Bresenham offset ceil((2 minor i -
 * major) / (2 major)), so the walk can start at the first step inside the box. */
template <class F>
void LinePixels(DevicePoint a, DevicePoint b, const ClipBox& box, int style, long long& styleIndex, F visit)
{
    long long dx = a.x < b.x ? b.x - a.x : a.x - b.x;
    long long dy = a.y < b.y ? b.y - a.y : a.y - b.y;
    int sx = b.x > a.x ? 1 : -1, sy = b.y > a.y ? 1 : -1;
    bool xMajor = dx >= dy;
    long long major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    long long steps = major;
    long long first = styleIndex;
    styleIndex += steps;
    if (steps == 0 || box.Empty()) return;
    // Most chords of a large curve miss the box altogether.
    if (std::max(a.x, b.x) < box.x0 || std::min(a.x, b.x) > box.x1 || std::max(a.y, b.y) < box.y0 ||
        std::min(a.y, b.y) > box.y1) {
        return;
    }
    long long ma = xMajor ? a.x : a.y, mi = xMajor ? a.y : a.x;
    int smaj = xMajor ? sx : sy, smin = xMajor ? sy : sx;
    long long lo = xMajor ? box.x0 : box.y0, hi = xMajor ? box.x1 : box.y1;
    long long lo2 = xMajor ? box.y0 : box.x0, hi2 = xMajor ? box.y1 : box.x1;
    // Steps whose major coordinate lies in the box.
    __int128 i0 = 0, i1 = steps - 1;
    if (smaj > 0) {
        i0 = std::max<__int128>(i0, __int128(lo) - ma);
        i1 = std::min<__int128>(i1, __int128(hi) - ma);
    } else {
        i0 = std::max<__int128>(i0, __int128(ma) - hi);
        i1 = std::min<__int128>(i1, __int128(ma) - lo);
    }
    // Offsets k along the minor axis that lie in the box, then the steps that have them.
    __int128 kmin = smin > 0 ? __int128(lo2) - mi : __int128(mi) - hi2;
    __int128 kmax = smin > 0 ? __int128(hi2) - mi : __int128(mi) - lo2;
    if (minor == 0) {
        if (kmin > 0 || kmax < 0) return;
    } else {
        i0 = std::max(i0, FloorDiv(2 * __int128(major) * kmin - major, 2 * __int128(minor)) + 1);
        i1 = std::min(i1, FloorDiv(2 * __int128(major) * kmax + major, 2 * __int128(minor)));
    }
    if (i0 > i1) return;
    __int128 k = minor == 0 ? 0 : -FloorDiv(-(2 * __int128(minor) * i0 - major), 2 * __int128(major));
    long long err = (long long)(2 * __int128(minor) * i0 - 2 * __int128(major) * k);
    long long m = (long long)(ma + smaj * i0), n = (long long)(mi + smin * k);
    bool solid = style == PS_SOLID || style == PS_INSIDEFRAME;
    for (long long i = (long long)i0; i <= (long long)i1; ++i) {
        int x = int(xMajor ? m : n), y = int(xMajor ? n : m);
        visit(x, y, solid || StyleOn(style, first + i));
        m += smaj;
        err += 2 * minor;
        if (err > major) {
            n += smin;
            err -= 2 * major;
        }
    }
}
/* Draws the pen along logical points (open polyline). */
void StrokePolyline(DeviceContext& dc, const POINT* points, int count);
/* Fills the device rectangle (right and bottom edges out, either order), cut to the clip box
 * first. */
void FillDeviceRect(const Raster& r, RECT device, const Paint& paint);
/* The brush of a handle, or of a system colour given as its index plus one. */
std::shared_ptr<GdiBrush> BrushOf(HBRUSH handle);

} // namespace qxgdi

#endif
