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

/* A one-pixel line from a towards b, b left out; `styleIndex` carries the dash phase. */
void CosmeticLine(const Raster& r, POINT a, POINT b, const PenPaint& pen, long long& styleIndex);
/* Draws the pen along logical points (open polyline). */
void StrokePolyline(DeviceContext& dc, const POINT* points, int count);
void FillDeviceRect(const Raster& r, RECT device, const Paint& paint);
/* The brush of a handle, or of a system colour given as its index plus one. */
std::shared_ptr<GdiBrush> BrushOf(HBRUSH handle);

} // namespace qxgdi

#endif
