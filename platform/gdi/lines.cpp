/* Lines and rectangle fills: the current position, cosmetic lines with GDI's pixel rules
 * (the last pixel left out, styles counted along the major axis), FillRect and the opaque
 * fill the framework's FillSolidRect uses. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/gdiinternal.h"
#include "gdi/lines.h"
#include "gdi/record.h"
#include "gdi/shapes.h"

#include <algorithm>
#include <cstdlib>

namespace qxgdi {

namespace {

// One cosmetic style: count lengths that alternate dash, gap, starting with a dash.
struct DashPattern {
    int count;
    int lengths[6];
};

// Dash and gap lengths of the cosmetic styles, in pixels.
const DashPattern kStyles[] = {
    {0, {}},                 // PS_SOLID
    {2, {18, 6}},            // PS_DASH
    {2, {3, 3}},             // PS_DOT
    {4, {9, 6, 3, 6}},       // PS_DASHDOT
    {6, {9, 3, 3, 3, 3, 3}}, // PS_DASHDOTDOT
};

} // namespace

bool StyleOn(int style, long long index)
{
    // PS_ALTERNATE draws every other pixel, starting with the first.
    if (style == PS_ALTERNATE) return index % 2 == 0;
    // Styles outside the dashed range, PS_SOLID included, draw every pixel. Inside it, kStyles is
    // indexed by the style value itself.
    if (style < PS_DASH || style > PS_DASHDOTDOT) return true;
    const DashPattern& pattern = kStyles[style];
    int total = 0;
    for (int i = 0; i < pattern.count; ++i) total += pattern.lengths[i];
    // The index wraps at the pattern's total, and even entries are dashes. PS_DASHDOT totals 24:
    // index 10 lands 1 pixel into the 6-pixel gap (off), while index 30 wraps to 6, inside the
    // first dash (on).
    long long at = index % total;
    for (int i = 0; i < pattern.count; ++i) {
        if (at < pattern.lengths[i]) return i % 2 == 0;
        at -= pattern.lengths[i];
    }
    return true;
}

PenPaint MakePenPaint(const DeviceContext& dc, PixelFormat format)
{
    PenPaint pp;
    const GdiPen& pen = *dc.m_state.pen;
    // The DC pen takes its colour from the DC state, not from the pen object.
    COLORREF color = IsDcPen(dc.m_state.penHandle) ? dc.m_state.dcPenColor : pen.m_color;
    pp.on = dc.SolidPaint(color, format);
    pp.gap = dc.SolidPaint(dc.m_state.bkColor, format);
    pp.opaqueGaps = dc.m_state.bkMode == OPAQUE;
    pp.style = pen.Style();
    // Widths 0 and 1 are one-pixel cosmetic lines; wider pens are scaled to device units but never
    // drop below 1.
    pp.width = pen.m_width <= 1 ? 1 : std::max(1, dc.DeviceLengthX(pen.m_width));
    return pp;
}

ClipBox DeviceClipBox(const Raster& r)
{
    ClipBox box;
    // With no valid raster or an empty region, the default box is empty (x1 = -1 < x0).
    if (!r.valid || !r.region || r.region->isEmpty()) return box;
    QRect b = r.region->boundingRect();
    // QRect's right and bottom are inclusive, as the box is; subtracting the raster offset turns
    // surface coordinates into device ones.
    box.x0 = (long long)b.left() - r.offX;
    box.y0 = (long long)b.top() - r.offY;
    box.x1 = (long long)b.right() - r.offX;
    box.y1 = (long long)b.bottom() - r.offY;
    return box;
}

void FillDeviceRect(const Raster& r, RECT d, const Paint& paint)
{
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    ClipBox box = DeviceClipBox(r);
    // The clip box is inclusive, so adding 1 gives the exclusive right and bottom edges the
    // rectangle uses.
    long long x0 = std::max<long long>(d.left, box.x0), x1 = std::min<long long>(d.right, box.x1 + 1);
    long long y0 = std::max<long long>(d.top, box.y0), y1 = std::min<long long>(d.bottom, box.y1 + 1);
    if (x0 < x1 && y0 < y1) r.Rect(int(x0), int(y0), int(x1), int(y1), paint);
}

std::shared_ptr<GdiBrush> BrushOf(HBRUSH handle)
{
    // A system colour index plus one stands for that colour's brush.
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    // Values 1 to 31 select system colour index value-1.
    if (value >= 1 && value <= 31) return Find<GdiBrush>(GetSysColorBrush(int(value - 1)));
    return Find<GdiBrush>(handle);
}

} // namespace qxgdi

using namespace qxgdi;

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous)
{
    auto dc = DcOf(hdc);
    if (!dc) return FALSE;
    if (previous) *previous = dc->m_state.position;
    dc->Record([=](HDC t) { MoveToEx(t, x, y, nullptr); });
    dc->m_state.position = POINT{x, y};
    // A move restarts the dash phase; LineTo calls with no move between them carry it on.
    dc->m_styleIndex = 0;
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT position)
{
    auto dc = DcOf(hdc);
    if (!dc || !position) return FALSE;
    *position = dc->m_state.position;
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    auto dc = DcOf(hdc);
    if (!dc) return FALSE;
    dc->Record([=](HDC t) { LineTo(t, x, y); });
    POINT from = dc->m_state.position;
    POINT to{x, y};
    // The position moves to the end point before stroking, so consecutive LineTo calls chain into
    // one path.
    dc->m_state.position = to;
    POINT pts[2] = {from, to};
    StrokePolyline(*dc, pts, 2);
    return TRUE;
}

int FillRect(HDC hdc, LPCRECT rect, HBRUSH handle)
{
    auto dc = DcOf(hdc);
    auto brush = BrushOf(handle);
    if (!dc || !rect || !brush) return 0;
    if (dc->m_recording) {
        RECT kept = *rect;
        // The brush is kept with the recorded call, so the replayed call still gets a brush
        // handle.
        KeptObject keptBrush = Keep(handle);
        dc->Record([=](HDC t) { FillRect(t, &kept, static_cast<HBRUSH>(keptBrush.Realise())); });
    }
    Raster r = dc->GetRaster();
    Paint paint = dc->BrushPaint(*brush, r.view.format);
    paint.rop2 = R2_COPYPEN; // FillRect ignores the DC's mix mode
    // The DC brush paints in the DC's brush colour rather than the brush object's.
    if (IsDcBrush(handle)) paint.value = DeviceValue(r.view.format, dc->m_state.dcBrushColor);
    FillDeviceRect(r, dc->ToDevice(*rect), paint);
    return 1;
}

namespace qxgdi {

void StrokePolyline(DeviceContext& dc, const POINT* points, int count)
{
    // Fewer than two points, or a null pen, draws nothing.
    if (count < 2 || dc.m_state.pen->Style() == PS_NULL) return;
    Raster r = dc.GetRaster();
    if (!r.valid) return;
    PenPaint pen = MakePenPaint(dc, r.view.format);
    // Wider pens are drawn as an open, unfilled figure through the shape code.
    if (pen.width > 1) {
        Figure f;
        f.closed = false;
        f.filled = false;
        f.contours.emplace_back();
        for (int i = 0; i < count; ++i) {
            DevicePoint d = ToDevice64(dc, points[i]);
            f.contours.back().emplace_back(double(d.x), double(d.y));
        }
        DrawFigure(dc, f);
        return;
    }
    ClipBox box = DeviceClipBox(r);
    DevicePoint a = ToDevice64(dc, points[0]);
    for (int i = 1; i < count; ++i) {
        DevicePoint b = ToDevice64(dc, points[i]);
        // Each segment leaves out its end pixel, which is where the next segment starts. The
        // shared m_styleIndex carries the dash phase across segments and across calls.
        LinePixels(a, b, box, pen.style, dc.m_styleIndex, [&](int x, int y, bool on) {
            if (on) r.Pixel(x, y, pen.on);
            else if (pen.opaqueGaps) r.Pixel(x, y, pen.gap);
        });
        a = b;
    }
}

} // namespace qxgdi
