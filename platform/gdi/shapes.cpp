/* Shapes over figures: rectangles with the pen inside, ellipses, round rectangles, arcs,
 * chords and pies in either direction, polygons and polylines, and wide pens stroked into
 * polygons with their caps and joins. */
#include "gdi/shapes.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/gdiinternal.h"
#include "gdi/lines.h"

#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace qxgdi {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pixel {
    int x;
    int y;
    bool on;
};

/* The pixels of a one-pixel outline through rounded points; each segment leaves out its
 * last pixel, which the next one starts on. */
void OutlinePixels(const Contour& contour, bool closed, int style, long long& styleIndex, std::vector<Pixel>& out)
{
    std::vector<POINT> pts;
    for (const QPointF& p : contour) {
        POINT q{LONG(std::lround(p.x())), LONG(std::lround(p.y()))};
        if (pts.empty() || pts.back().x != q.x || pts.back().y != q.y) pts.push_back(q);
    }
    if (closed && pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y) pts.pop_back();
    if (pts.size() == 1) {
        if (closed) out.push_back(Pixel{pts[0].x, pts[0].y, true});
        return;
    }
    size_t segments = closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
        POINT a = pts[i], b = pts[(i + 1) % pts.size()];
        LinePixels(a, b, style, styleIndex, [&](int x, int y, bool on) { out.push_back(Pixel{x, y, on}); });
    }
}

std::vector<Span> PixelSpans(const std::vector<Pixel>& pixels)
{
    std::vector<Span> spans;
    spans.reserve(pixels.size());
    for (const Pixel& p : pixels) spans.push_back(Span{p.y, p.x, p.x + 1});
    return NormaliseSpans(std::move(spans));
}

std::vector<Span> StrokeSpans(const Figure& figure, const GdiPen& pen, int width, int y0, int y1)
{
    QPainterPath path;
    for (const Contour& c : figure.contours) {
        if (c.empty()) continue;
        path.moveTo(c[0]);
        for (size_t i = 1; i < c.size(); ++i) path.lineTo(c[i]);
        if (figure.closed) path.closeSubpath();
    }
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    switch (pen.m_style & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE:
        stroker.setCapStyle(Qt::SquareCap);
        break;
    case PS_ENDCAP_FLAT:
        stroker.setCapStyle(Qt::FlatCap);
        break;
    default:
        stroker.setCapStyle(Qt::RoundCap);
        break;
    }
    switch (pen.m_style & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL:
        stroker.setJoinStyle(Qt::BevelJoin);
        break;
    case PS_JOIN_MITER:
        stroker.setJoinStyle(Qt::MiterJoin);
        stroker.setMiterLimit(10);
        break;
    default:
        stroker.setJoinStyle(Qt::RoundJoin);
        break;
    }
    QPainterPath stroke = stroker.createStroke(path);
    std::vector<Contour> polys;
    for (const QPolygonF& poly : stroke.toSubpathPolygons()) polys.emplace_back(poly.begin(), poly.end());
    return ScanContours(polys, WINDING, y0, y1);
}

void PaintSpans(const Raster& r, const std::vector<Span>& spans, const Paint& paint)
{
    for (const Span& s : spans) r.Span(s.y, s.x0, s.x1, paint);
}

} // namespace

Contour EllipseArc(double cx, double cy, double rx, double ry, double start, double sweep)
{
    double radius = std::max(std::abs(rx), std::abs(ry));
    int n = std::max(4, int(std::ceil(std::abs(sweep) * std::max(1.0, radius))));
    n = std::min(n, 100000);
    Contour c;
    c.reserve(size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        double a = start + sweep * i / n;
        c.emplace_back(cx + rx * std::cos(a), cy - ry * std::sin(a));
    }
    return c;
}

void DrawFigure(DeviceContext& dc, const Figure& figure, long long* styleIndex)
{
    Raster r = dc.GetRaster();
    if (!r.valid) return;
    // Rows that can reach the surface, in device coordinates.
    int y0 = -r.offY, y1 = r.view.height - r.offY;
    PenPaint pen = MakePenPaint(dc, r.view.format);
    const GdiPen& gdiPen = *dc.m_state.pen;
    bool drawPen = pen.style != PS_NULL;
    auto brush = dc.m_state.brush;
    bool fill = figure.filled && brush && brush->m_style != BS_NULL;

    std::vector<Pixel> outline;
    std::vector<Span> penSpans;
    if (drawPen) {
        if (pen.width <= 1) {
            long long local = 0;
            long long& phase = styleIndex ? *styleIndex : local;
            for (const Contour& c : figure.contours) OutlinePixels(c, figure.closed, pen.style, phase, outline);
            if (fill) penSpans = PixelSpans(outline);
        } else {
            penSpans = StrokeSpans(figure, gdiPen, pen.width, y0, y1);
        }
    }
    if (fill) {
        std::vector<Span> inside = ScanContours(figure.contours, figure.fillMode, y0, y1);
        if (!penSpans.empty()) inside = SubtractSpans(inside, penSpans);
        Paint paint = dc.BrushPaint(*brush, r.view.format);
        if (IsDcBrush(dc.m_state.brushHandle)) paint.value = DeviceValue(r.view.format, dc.m_state.dcBrushColor);
        PaintSpans(r, inside, paint);
    }
    if (!drawPen) return;
    if (pen.width <= 1) {
        for (const Pixel& p : outline) {
            if (p.on) r.Pixel(p.x, p.y, pen.on);
            else if (pen.opaqueGaps) r.Pixel(p.x, p.y, pen.gap);
        }
    } else {
        PaintSpans(r, penSpans, pen.on);
    }
}

} // namespace qxgdi

using namespace qxgdi;

namespace {

/* The device box of a bounding-rectangle shape in pixel indices (right and bottom inclusive),
 * shrunk for an inside-frame pen so that the whole pen stays within the rectangle. */
QRectF ShapeBox(DeviceContext& dc, int l, int t, int r, int b)
{
    RECT d = dc.ToDevice(RECT{l, t, r, b});
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    double left = d.left, top = d.top, right = d.right - 1, bottom = d.bottom - 1;
    const GdiPen& pen = *dc.m_state.pen;
    if (pen.Style() == PS_INSIDEFRAME && pen.m_width > 1) {
        int w = dc.DeviceLengthX(pen.m_width);
        if (w > 1) {
            left += w / 2;
            top += w / 2;
            right -= (w - 1) / 2;
            bottom -= (w - 1) / 2;
            if (right < left) left = right = (left + right) / 2;
            if (bottom < top) top = bottom = (top + bottom) / 2;
        }
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

/* The parameter angle of the ellipse point on the ray from the centre through p. */
double RayAngle(const QRectF& box, QPointF p)
{
    QPointF c = box.center();
    double rx = box.width() / 2, ry = box.height() / 2;
    double theta = std::atan2(-(p.y() - c.y()), p.x() - c.x());
    if (rx <= 0 || ry <= 0) return theta;
    return std::atan2(rx * std::sin(theta), ry * std::cos(theta));
}

/* The arc of an Arc, Chord or Pie call, in the DC's arc direction. */
Contour ArcContour(DeviceContext& dc, const QRectF& box, POINT startRay, POINT endRay)
{
    POINT s = dc.ToDevice(startRay), e = dc.ToDevice(endRay);
    double a0 = RayAngle(box, QPointF(s.x, s.y));
    double a1 = RayAngle(box, QPointF(e.x, e.y));
    double sweep;
    if (dc.m_state.arcDirection == AD_CLOCKWISE) {
        sweep = std::fmod(a0 - a1, 2 * kPi);
        if (sweep <= 1e-12) sweep += 2 * kPi;
        sweep = -sweep;
    } else {
        sweep = std::fmod(a1 - a0, 2 * kPi);
        if (sweep <= 1e-12) sweep += 2 * kPi;
    }
    QPointF c = box.center();
    return EllipseArc(c.x(), c.y(), box.width() / 2, box.height() / 2, a0, sweep);
}

Contour DevicePoints(DeviceContext& dc, const POINT* points, int count)
{
    Contour c;
    c.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        POINT d = dc.ToDevice(points[i]);
        c.emplace_back(d.x, d.y);
    }
    return c;
}

template <class R, class F> BOOL WithDc(HDC hdc, R record, F draw)
{
    auto dc = DcOf(hdc);
    if (!dc) return FALSE;
    dc->Record(record);
    draw(*dc);
    return TRUE;
}

} // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    auto again = [=](HDC t) { Rectangle(t, left, top, right, bottom); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        QRectF box = ShapeBox(dc, left, top, right, bottom);
        Figure f;
        f.contours.push_back(Contour{box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()});
        DrawFigure(dc, f);
    });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom)
{
    auto again = [=](HDC t) { Ellipse(t, left, top, right, bottom); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        QRectF box = ShapeBox(dc, left, top, right, bottom);
        QPointF c = box.center();
        Figure f;
        f.contours.push_back(EllipseArc(c.x(), c.y(), box.width() / 2, box.height() / 2, 0, 2 * kPi));
        DrawFigure(dc, f);
    });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height)
{
    auto again = [=](HDC t) { RoundRect(t, left, top, right, bottom, width, height); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        QRectF box = ShapeBox(dc, left, top, right, bottom);
        double rx = std::min(double(dc.DeviceLengthX(width)) - 1, box.width()) / 2;
        double ry = std::min(double(dc.DeviceLengthY(height)) - 1, box.height()) / 2;
        rx = std::max(rx, 0.0);
        ry = std::max(ry, 0.0);
        Contour c;
        auto corner = [&](double cx, double cy, double from) {
            Contour arc = EllipseArc(cx, cy, rx, ry, from, kPi / 2);
            c.insert(c.end(), arc.begin(), arc.end());
        };
        corner(box.right() - rx, box.top() + ry, 0);
        corner(box.left() + rx, box.top() + ry, kPi / 2);
        corner(box.left() + rx, box.bottom() - ry, kPi);
        corner(box.right() - rx, box.bottom() - ry, 3 * kPi / 2);
        Figure f;
        f.contours.push_back(std::move(c));
        DrawFigure(dc, f);
    });
}

BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    auto again = [=](HDC t) { Arc(t, left, top, right, bottom, xStart, yStart, xEnd, yEnd); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        Figure f;
        f.closed = false;
        f.filled = false;
        f.contours.push_back(ArcContour(dc, ShapeBox(dc, left, top, right, bottom), POINT{xStart, yStart}, POINT{xEnd, yEnd}));
        DrawFigure(dc, f);
    });
}

BOOL Chord(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    auto again = [=](HDC t) { Chord(t, left, top, right, bottom, xStart, yStart, xEnd, yEnd); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        Figure f;
        f.contours.push_back(ArcContour(dc, ShapeBox(dc, left, top, right, bottom), POINT{xStart, yStart}, POINT{xEnd, yEnd}));
        DrawFigure(dc, f);
    });
}

BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    auto again = [=](HDC t) { Pie(t, left, top, right, bottom, xStart, yStart, xEnd, yEnd); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        QRectF box = ShapeBox(dc, left, top, right, bottom);
        Figure f;
        f.contours.push_back(ArcContour(dc, box, POINT{xStart, yStart}, POINT{xEnd, yEnd}));
        f.contours.back().push_back(box.center());
        DrawFigure(dc, f);
    });
}

BOOL Polygon(HDC hdc, const POINT* points, int count)
{
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<POINT> kept(points, points + count);
    auto again = [kept](HDC t) { Polygon(t, kept.data(), int(kept.size())); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        Figure f;
        f.fillMode = dc.m_state.polyFillMode;
        f.contours.push_back(DevicePoints(dc, points, count));
        DrawFigure(dc, f);
    });
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons)
{
    if (!points || !counts || polygons <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    int total = 0;
    for (int i = 0; i < polygons; ++i) total += counts[i];
    std::vector<POINT> keptPoints(points, points + total);
    std::vector<INT> keptCounts(counts, counts + polygons);
    auto again = [keptPoints, keptCounts](HDC t) {
        PolyPolygon(t, keptPoints.data(), keptCounts.data(), int(keptCounts.size()));
    };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        Figure f;
        f.fillMode = dc.m_state.polyFillMode;
        const POINT* p = points;
        for (int i = 0; i < polygons; ++i) {
            f.contours.push_back(DevicePoints(dc, p, counts[i]));
            p += counts[i];
        }
        DrawFigure(dc, f);
    });
}

BOOL Polyline(HDC hdc, const POINT* points, int count)
{
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<POINT> kept(points, points + count);
    auto again = [kept](HDC t) { Polyline(t, kept.data(), int(kept.size())); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        Figure f;
        f.closed = false;
        f.filled = false;
        f.contours.push_back(DevicePoints(dc, points, count));
        DrawFigure(dc, f);
    });
}

BOOL PolylineTo(HDC hdc, const POINT* points, DWORD count)
{
    if (!points || count == 0) return FALSE;
    std::vector<POINT> kept(points, points + count);
    auto again = [kept](HDC t) { PolylineTo(t, kept.data(), DWORD(kept.size())); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        std::vector<POINT> all{dc.m_state.position};
        all.insert(all.end(), points, points + count);
        StrokePolyline(dc, all.data(), int(all.size()));
        dc.m_state.position = points[count - 1];
    });
}

int SetPolyFillMode(HDC hdc, int mode)
{
    auto dc = DcOf(hdc);
    if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
    dc->Record([=](HDC t) { SetPolyFillMode(t, mode); });
    return std::exchange(dc->m_state.polyFillMode, mode);
}

int GetPolyFillMode(HDC hdc)
{
    auto dc = DcOf(hdc);
    return dc ? dc->m_state.polyFillMode : 0;
}

int SetArcDirection(HDC hdc, int direction)
{
    auto dc = DcOf(hdc);
    if (!dc || (direction != AD_CLOCKWISE && direction != AD_COUNTERCLOCKWISE)) return 0;
    dc->Record([=](HDC t) { SetArcDirection(t, direction); });
    return std::exchange(dc->m_state.arcDirection, direction);
}

int GetArcDirection(HDC hdc)
{
    auto dc = DcOf(hdc);
    return dc ? dc->m_state.arcDirection : 0;
}

BOOL PolyBezier(HDC hdc, const POINT* points, DWORD count)
{
    if (!points || count < 4 || (count - 1) % 3 != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<POINT> kept(points, points + count);
    auto again = [kept](HDC t) { PolyBezier(t, kept.data(), DWORD(kept.size())); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        QPainterPath path;
        POINT s = dc.ToDevice(points[0]);
        path.moveTo(s.x, s.y);
        for (DWORD i = 1; i + 2 < count; i += 3) {
            POINT a = dc.ToDevice(points[i]), b = dc.ToDevice(points[i + 1]), c = dc.ToDevice(points[i + 2]);
            path.cubicTo(a.x, a.y, b.x, b.y, c.x, c.y);
        }
        Figure f;
        f.closed = false;
        f.filled = false;
        for (const QPolygonF& poly : path.toSubpathPolygons()) f.contours.emplace_back(poly.begin(), poly.end());
        DrawFigure(dc, f);
    });
}
