/* Lines and rectangle fills: the current position, cosmetic lines with GDI's pixel rules
 * (the last pixel left out, styles counted along the major axis), FillRect and the opaque
 * fill the framework's FillSolidRect uses. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/gdiinternal.h"
#include "gdi/lines.h"

#include <algorithm>
#include <cstdlib>

namespace qxgdi {

namespace {

struct DashPattern {
    int count;
    int lengths[6];
};

const DashPattern kStyles[] = {
    {0, {}},                  // PS_SOLID
    {2, {18, 6}},             // PS_DASH
    {2, {3, 3}},              // PS_DOT
    {4, {9, 6, 3, 6}},        // PS_DASHDOT
    {6, {9, 3, 3, 3, 3, 3}},  // PS_DASHDOTDOT
};

/* Whether pixel `index` of a styled line is drawn (on) or a gap. */
bool StyleOn(const DashPattern& pattern, long long index)
{
    int total = 0;
    for (int i = 0; i < pattern.count; ++i) total += pattern.lengths[i];
    long long at = index % total;
    for (int i = 0; i < pattern.count; ++i) {
        if (at < pattern.lengths[i]) return i % 2 == 0;
        at -= pattern.lengths[i];
    }
    return true;
}

} // namespace

PenPaint MakePenPaint(const DeviceContext& dc, PixelFormat format)
{
    PenPaint pp;
    const GdiPen& pen = *dc.m_state.pen;
    COLORREF color = IsDcPen(dc.m_state.penHandle) ? dc.m_state.dcPenColor : pen.m_color;
    pp.on = dc.SolidPaint(color, format);
    pp.gap = dc.SolidPaint(dc.m_state.bkColor, format);
    pp.opaqueGaps = dc.m_state.bkMode == OPAQUE;
    pp.style = pen.Style();
    pp.width = pen.m_width <= 1 ? 1 : std::max(1, dc.DeviceLengthX(pen.m_width));
    return pp;
}

void CosmeticLine(const Raster& r, POINT a, POINT b, const PenPaint& pen, long long& styleIndex)
{
    if (pen.style == PS_NULL) return;
    const DashPattern* dashes = nullptr;
    DashPattern alternate{2, {1, 1}};
    if (pen.style >= PS_DASH && pen.style <= PS_DASHDOTDOT) dashes = &kStyles[pen.style];
    else if (pen.style == PS_ALTERNATE) dashes = &alternate;

    int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    int sx = b.x > a.x ? 1 : -1, sy = b.y > a.y ? 1 : -1;
    int steps = std::max(dx, dy);
    int x = a.x, y = a.y;
    long long err = 0;
    for (int i = 0; i < steps; ++i) {
        if (!dashes || StyleOn(*dashes, styleIndex + i)) r.Pixel(x, y, pen.on);
        else if (pen.opaqueGaps) r.Pixel(x, y, pen.gap);
        if (dx >= dy) {
            x += sx;
            err += 2LL * dy;
            if (err > dx) {
                y += sy;
                err -= 2LL * dx;
            }
        } else {
            y += sy;
            err += 2LL * dx;
            if (err > dy) {
                x += sx;
                err -= 2LL * dy;
            }
        }
    }
    styleIndex += steps;
}

void FillDeviceRect(const Raster& r, RECT d, const Paint& paint)
{
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    for (int y = d.top; y < d.bottom; ++y) r.Span(y, d.left, d.right, paint);
}

std::shared_ptr<GdiBrush> BrushOf(HBRUSH handle)
{
    // A system colour index plus one stands for that colour's brush.
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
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
    dc->m_state.position = POINT{x, y};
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
    POINT from = dc->m_state.position;
    POINT to{x, y};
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
    Raster r = dc->GetRaster();
    Paint paint = dc->BrushPaint(*brush, r.view.format);
    paint.rop2 = R2_COPYPEN; // FillRect ignores the DC's mix mode
    if (IsDcBrush(handle)) paint.value = DeviceValue(r.view.format, dc->m_state.dcBrushColor);
    FillDeviceRect(r, dc->ToDevice(*rect), paint);
    return 1;
}

namespace qxgdi {

void StrokePolyline(DeviceContext& dc, const POINT* points, int count)
{
    if (count < 2 || dc.m_state.pen->Style() == PS_NULL) return;
    Raster r = dc.GetRaster();
    if (!r.valid) return;
    PenPaint pen = MakePenPaint(dc, r.view.format);
    POINT a = dc.ToDevice(points[0]);
    for (int i = 1; i < count; ++i) {
        POINT b = dc.ToDevice(points[i]);
        CosmeticLine(r, a, b, pen, dc.m_styleIndex);
        a = b;
    }
}

} // namespace qxgdi
