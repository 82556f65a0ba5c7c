/* Pens and fills over a DC's raster. Internal to the drawing layer. */
#ifndef QX_GDI_LINES_H
#define QX_GDI_LINES_H

#include "gdi/devicecontext.h"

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

/* The pixels of a one-pixel line from a towards b, b left out, as `visit(x, y, on)`;
 * `styleIndex` carries the dash phase from line to line. */
template <class F> void LinePixels(POINT a, POINT b, int style, long long& styleIndex, F visit)
{
    long long dx = a.x < b.x ? b.x - a.x : a.x - b.x;
    long long dy = a.y < b.y ? b.y - a.y : a.y - b.y;
    int sx = b.x > a.x ? 1 : -1, sy = b.y > a.y ? 1 : -1;
    long long steps = dx > dy ? dx : dy;
    long long x = a.x, y = a.y, err = 0;
    bool solid = style == PS_SOLID || style == PS_INSIDEFRAME;
    for (long long i = 0; i < steps; ++i) {
        visit(int(x), int(y), solid || StyleOn(style, styleIndex + i));
        if (dx >= dy) {
            x += sx;
            err += 2 * dy;
            if (err > dx) {
                y += sy;
                err -= 2 * dx;
            }
        } else {
            y += sy;
            err += 2 * dx;
            if (err > dy) {
                x += sx;
                err -= 2 * dy;
            }
        }
    }
    styleIndex += steps;
}
/* Draws the pen along logical points (open polyline). */
void StrokePolyline(DeviceContext& dc, const POINT* points, int count);
void FillDeviceRect(const Raster& r, RECT device, const Paint& paint);
/* The brush of a handle, or of a system colour given as its index plus one. */
std::shared_ptr<GdiBrush> BrushOf(HBRUSH handle);

} // namespace qxgdi

#endif
