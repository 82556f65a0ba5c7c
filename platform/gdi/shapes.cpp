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

/* The pixels of a one-pixel outline through rounded points, as visit(x, y, on); each segment
 * leaves out its last pixel, which the next one starts on. */
template <class F> void VisitOutline(const Contour& contour, bool closed, int style, long long& styleIndex, F visit)
{
    std::vector<POINT> pts;
    pts.reserve(contour.size());
    for (const QPointF& p : contour) {
        POINT q{LONG(std::floor(p.x() + 0.5)), LONG(std::floor(p.y() + 0.5))};
        if (pts.empty() || pts.back().x != q.x || pts.back().y != q.y) pts.push_back(q);
    }
    if (closed && pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y) pts.pop_back();
    if (pts.size() == 1) {
        if (closed) visit(int(pts[0].x), int(pts[0].y), true);
        return;
    }
    size_t segments = closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
        POINT a = pts[i], b = pts[(i + 1) % pts.size()];
        LinePixels(a, b, style, styleIndex, visit);
    }
}

/* The spans inside an ellipse by its equation, with the same edge rule as polygons. */
std::vector<Span> EllipseSpans(double cx, double cy, double rx, double ry, int y0, int y1)
{
    std::vector<Span> spans;
    if (rx <= 0 || ry <= 0) return spans;
    int first = std::max(y0, int(std::ceil(cy - ry)));
    int last = std::min(y1 - 1, int(std::ceil(cy + ry)) - 1);
    for (int y = first; y <= last; ++y) {
        double t = (y - cy) / ry;
        double w = rx * std::sqrt(std::max(0.0, 1 - t * t));
        int a = int(std::ceil(cx - w)), b = int(std::ceil(cx + w));
        if (a < b) spans.push_back(Span{y, a, b});
    }
    return spans;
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
    // Chords of about two pixels: they stray from the curve by less than a tenth of a pixel
    // once the radius passes five pixels.
    double radius = std::max(std::abs(rx), std::abs(ry));
    int n = std::max(8, int(std::ceil(std::abs(sweep) * std::max(1.0, radius) / 2)));
    n = std::min(n, 100000);
    Contour c;
    c.reserve(size_t(n) + 1);
    // Each point is the last one turned by one step: no trigonometry per point.
    double step = sweep / n, cs = std::cos(step), sn = std::sin(step);
    double x = std::cos(start), y = std::sin(start);
    for (int i = 0; i < n; ++i) {
        c.emplace_back(cx + rx * x, cy - ry * y);
        double nx = x * cs - y * sn;
        y = y * cs + x * sn;
        x = nx;
    }
    // The end lies exactly at its angle.
    c.emplace_back(cx + rx * std::cos(start + sweep), cy - ry * std::sin(start + sweep));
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

    long long local = 0;
    long long& phase = styleIndex ? *styleIndex : local;
    auto paintPixel = [&](int x, int y, bool on) {
        if (on) r.Pixel(x, y, pen.on);
        else if (pen.opaqueGaps) r.Pixel(x, y, pen.gap);
    };
    // The brush stays off the outline's pixels only where that shows: a mix mode that
    // combines rather than replaces, or a styled pen's transparent gaps.
    bool styled = pen.style != PS_SOLID && pen.style != PS_INSIDEFRAME;
    bool exclude = fill && drawPen && (pen.on.rop2 != R2_COPYPEN || (styled && !pen.opaqueGaps && pen.width <= 1));
    std::vector<Pixel> outline;
    std::vector<Span> penSpans;
    if (drawPen) {
        if (pen.width > 1) {
            penSpans = StrokeSpans(figure, gdiPen, pen.width, y0, y1);
        } else if (exclude) {
            for (const Contour& c : figure.contours) {
                VisitOutline(c, figure.closed, pen.style, phase, [&](int x, int y, bool on) { outline.push_back(Pixel{x, y, on}); });
            }
            penSpans = PixelSpans(outline);
        }
    }
    if (fill) {
        std::vector<Span> inside = figure.ellipse ? EllipseSpans(figure.cx, figure.cy, figure.rx, figure.ry, y0, y1)
                                                  : ScanContours(figure.contours, figure.fillMode, y0, y1);
        if (exclude || pen.width > 1) inside = SubtractSpans(inside, penSpans);
        Paint paint = dc.BrushPaint(*brush, r.view.format);
        if (IsDcBrush(dc.m_state.brushHandle)) paint.value = DeviceValue(r.view.format, dc.m_state.dcBrushColor);
        PaintSpans(r, inside, paint);
    }
    if (!drawPen) return;
    if (pen.width > 1) {
        PaintSpans(r, penSpans, pen.on);
    } else if (exclude) {
        for (const Pixel& p : outline) paintPixel(p.x, p.y, p.on);
    } else {
        for (const Contour& c : figure.contours) VisitOutline(c, figure.closed, pen.style, phase, paintPixel);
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

/* A rectangle with a solid one-pixel pen or none: its edges and inside as spans, directly. */
bool PlainRectangle(DeviceContext& dc, const QRectF& box)
{
    const GdiPen& gdiPen = *dc.m_state.pen;
    int style = gdiPen.Style();
    bool noPen = style == PS_NULL;
    if (!noPen && (style != PS_SOLID && style != PS_INSIDEFRAME)) return false;
    Raster r = dc.GetRaster();
    if (!r.valid) return true;
    PenPaint pen = MakePenPaint(dc, r.view.format);
    if (!noPen && pen.width > 1) return false;
    int l = int(box.left()), t = int(box.top()), rr = int(box.right()), b = int(box.bottom());
    auto brush = dc.m_state.brush;
    if (brush && brush->m_style != BS_NULL) {
        Paint paint = dc.BrushPaint(*brush, r.view.format);
        if (IsDcBrush(dc.m_state.brushHandle)) paint.value = DeviceValue(r.view.format, dc.m_state.dcBrushColor);
        // Without a pen the inside reaches the left and top edges, not the right and bottom.
        int il = noPen ? l : l + 1, it = noPen ? t : t + 1;
        for (int y = it; y < b; ++y) r.Span(y, il, rr, paint);
    }
    if (noPen) return true;
    r.Span(t, l, rr + 1, pen.on);
    if (b > t) r.Span(b, l, rr + 1, pen.on);
    for (int y = t + 1; y < b; ++y) {
        r.Pixel(l, y, pen.on);
        if (rr > l) r.Pixel(rr, y, pen.on);
    }
    return true;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    auto again = [=](HDC t) { Rectangle(t, left, top, right, bottom); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        QRectF box = ShapeBox(dc, left, top, right, bottom);
        if (PlainRectangle(dc, box)) return;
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
        f.ellipse = true;
        f.cx = c.x();
        f.cy = c.y();
        f.rx = box.width() / 2;
        f.ry = box.height() / 2;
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
