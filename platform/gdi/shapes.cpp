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
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

namespace qxgdi {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Styled outlines of taller ellipses are walked along their chords instead.
constexpr long long kMaxWalkedRows = 1 << 20;

struct Pixel {
    int x;
    int y;
    bool on;
};

/* The pixels of a one-pixel outline through rounded points that lie in `box`, as
 * visit(x, y, on); each segment leaves out its last pixel, which the next one starts on. */
template <class F>
void VisitOutline(const Contour& contour, bool closed, int style, long long& styleIndex, const ClipBox& box, F visit)
{
    std::vector<DevicePoint> pts;
    pts.reserve(contour.size());
    for (const QPointF& p : contour) {
        DevicePoint q{DeviceRound(p.x()), DeviceRound(p.y())};
        if (pts.empty() || pts.back().x != q.x || pts.back().y != q.y) pts.push_back(q);
    }
    if (closed && pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y) pts.pop_back();
    if (pts.size() == 1) {
        if (closed && box.Contains(pts[0].x, pts[0].y)) visit(int(pts[0].x), int(pts[0].y), true);
        return;
    }
    size_t segments = closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
        LinePixels(pts[i], pts[(i + 1) % pts.size()], box, style, styleIndex, visit);
    }
}

long long ISqrt(__int128 v)
{
    if (v <= 0) return 0;
    long long r = (long long)std::sqrt((long double)v);
    while (__int128(r) * r > v) --r;
    while (__int128(r + 1) * (r + 1) <= v) ++r;
    return r;
}

/* The pixels of the ellipse in the pixel box l..r x t..b (bounds in): those whose centres lie
 * within the ellipse through the box's outer pixel edges, a centre on it counting as inside.
 * Worked in doubled units about the centre (X = 2x - l - r), so that the rows are mirror
 * images of each other both ways. */
class EllipseRows
{
public:
    EllipseRows(long long l, long long t, long long r, long long b)
        : m_l(l), m_t(t), m_r(r), m_b(b), m_a(r - l + 1), m_bv(b - t + 1), m_parity((r - l) & 1)
    {
        m_exact = m_a < (1LL << 31) && m_bv < (1LL << 31);
        m_small = m_a < (1LL << 15) && m_bv < (1LL << 15);
    }
    bool Empty() const { return m_r < m_l || m_b < m_t; }
    long long Top() const { return m_t; }
    long long Bottom() const { return m_b; }
    /* The last row of the upper half (the centre row, if there is one). */
    long long Middle() const { return FloorHalf(m_t + m_b); }

    /* Works out the rows y0 - 1 to y1 + 1 once, for the passes that follow (the fill and the
     * outline each ask for every row and the next one outwards). A tall range is left to be
     * worked out row by row. */
    void Keep(long long y0, long long y1)
    {
        y0 = std::max(y0 - 1, m_t);
        y1 = std::min(y1 + 1, m_b);
        if (y0 > y1 || y1 - y0 >= kMaxKeptRows)
            return;
        m_kept.resize(size_t(y1 - y0 + 1));
        for (long long y = y0; y <= y1; ++y)
            m_kept[size_t(y - y0)] = Compute(y);
        m_keptFrom = y0;
    }
    /* Half the width of row y in doubled units (its pixels run from -h to h); -1: none. */
    long long Half(long long y) const
    {
        if (Empty() || y < m_t || y > m_b) return -1;
        if (y >= m_keptFrom && y - m_keptFrom < (long long)m_kept.size())
            return m_kept[size_t(y - m_keptFrom)];
        return Compute(y);
    }

    /* The outline pixels of row y: those with a neighbour outside the ellipse, beside them or
     * in the next row outwards. Runs [-h, -s] and [s, h] in doubled units, one run [-h, h]
     * when s <= 1. */
    void Outline(long long y, long long& h, long long& s) const
    {
        h = Half(y);
        if (h < 0) return;
        long long outer = 2 * y - m_t - m_b <= 0 ? y - 1 : y + 1;
        long long ho = Half(outer);
        s = ho < 0 ? -h : std::min(h, ho + 2);
    }
    /* The pixel x of a doubled offset. */
    long long X(long long offset) const { return (offset + m_l + m_r) / 2; }
    /* Half(y) of rows `from` to `to` into out[0] to out[to - from], each row worked out once:
     * a row below the centre takes its mirror image's. */
    void Halves(long long from, long long to, long long* out) const
    {
        for (long long y = from; y <= to; ++y) {
            long long& h = out[y - from];
            if (Empty() || y < m_t || y > m_b) {
                h = -1;
                continue;
            }
            const long long mirror = m_t + m_b - y;
            h = mirror >= from && mirror < y ? out[mirror - from] : Compute(y);
        }
    }

private:
    static constexpr long long kMaxKeptRows = 1 << 16;
    long long Compute(long long y) const
    {
        long long h;
        if (m_small) {
            // The largest h with (h b)^2 <= a^2 n, in 64 bits: no 128-bit division per row.
            long long Y = 2 * y - m_t - m_b, n = m_bv * m_bv - Y * Y;
            if (n < 0)
                return -1;
            uint64_t an = uint64_t(m_a * m_a) * uint64_t(n), bb = uint64_t(m_bv * m_bv);
            auto k = uint64_t(double(m_a) * std::sqrt(double(n)) / double(m_bv));
            while (k > 0 && k * k * bb > an)
                --k;
            while ((k + 1) * (k + 1) * bb <= an)
                ++k;
            h = (long long)k;
            if ((h & 1) != m_parity)
                --h;
            return h;
        }
        __int128 Y = 2 * __int128(y) - m_t - m_b;
        __int128 n = __int128(m_bv) * m_bv - Y * Y;
        if (n < 0)
            return -1;
        if (m_exact) {
            h = ISqrt(__int128(m_a) * m_a * n / (__int128(m_bv) * m_bv));
        } else {
            h = (long long)std::floor((long double)m_a * std::sqrt((long double)n) / (long double)m_bv);
        }
        if ((h & 1) != m_parity)
            --h;
        return h;
    }

    static long long FloorHalf(long long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }
    long long m_l, m_t, m_r, m_b;
    long long m_a, m_bv; // doubled radii to the outer pixel edges
    long long m_parity;
    bool m_exact;
    bool m_small; // both doubled radii below 2^15: every product fits 64 bits
    std::vector<long long> m_kept;
    long long m_keptFrom = 0;
};

/* Adds pixels x0..x1 of row y (bounds in) as a span cut to the box, if anything is left.
 * Written in place: a span built aside and copied in is read back before its stores land. */
void AddBoxSpan(std::vector<Span>& spans, const ClipBox& box, long long y, long long x0, long long x1)
{
    if (y < box.y0 || y > box.y1)
        return;
    x0 = std::max(x0, box.x0);
    x1 = std::min(x1, box.x1);
    if (x0 > x1)
        return;
    Span& span = spans.emplace_back();
    span.y = int(y);
    span.x0 = int(x0);
    span.x1 = int(x1 + 1);
}

/* Pixels p[0] to p[n - 1] set to v: a few one by one, more in vector stores (the last one
 * overlapping the one before). */
[[gnu::always_inline]] inline void FillRun32(uint32_t* p, long long n, uint32_t v)
{
    using V4 = uint32_t __attribute__((vector_size(16)));
    if (n < 4) {
        for (long long i = 0; i < n; ++i)
            p[i] = v;
        return;
    }
    const V4 x = V4{} + v;
    for (long long i = 0; i + 4 < n; i += 4)
        std::memcpy(p + i, &x, sizeof x);
    std::memcpy(p + n - 4, &x, sizeof x);
}

/* An ellipse's one-pixel outline in `pen` and its inside in `*brush` (null: left as it is),
 * both copied onto 32-bit pixels through one clip rectangle: one pass over the rows, each row's
 * outline runs and the inside between them written together from its half-width and the next
 * row's outwards, each row worked out once. The pixels of EllipseSpans' outline and inside. */
void PaintEllipseRows(const Raster& r, const EllipseRows& e, const ClipBox& box, uint32_t pen,
                      const uint32_t* brush)
{
    const QRect& c = r.single;
    const long long y0 = std::max({e.Top(), box.y0, (long long)c.top() - r.offY});
    const long long y1 = std::min({e.Bottom(), box.y1, (long long)c.bottom() - r.offY});
    const long long xlo = std::max(box.x0, (long long)c.left() - r.offX);
    const long long xhi = std::min(box.x1, (long long)c.right() - r.offX);
    if (e.Empty() || y0 > y1 || xlo > xhi)
        return;
    // The half-widths of rows y0 - 1 to y1 + 1 (the clip's rows: a few thousand at most).
    long long local[512];
    std::vector<long long> heap;
    long long* half = local;
    if (size_t(y1 - y0 + 3) > std::size(local)) {
        heap.resize(size_t(y1 - y0 + 3));
        half = heap.data();
    }
    e.Halves(y0 - 1, y1 + 1, half);
    const long long centre = e.Top() + e.Bottom(); // doubled
    const uint32_t penValue = pen | 0xFF000000u, brushValue = brush ? *brush | 0xFF000000u : 0;
    for (long long y = y0; y <= y1; ++y) {
        const long long h = half[y - y0 + 1];
        if (h < 0)
            continue;
        // The next row outwards: above the centre, the one before.
        const long long ho = half[y - y0 + (2 * y <= centre ? 0 : 2)];
        const long long s = ho < 0 ? -h : std::min(h, ho + 2);
        uint32_t* row = reinterpret_cast<uint32_t*>(r.view.Row(int(y) + r.offY));
        auto run = [&](long long a, long long b, uint32_t v) {
            a = std::max(a, xlo);
            b = std::min(b, xhi);
            if (a <= b)
                FillRun32(row + (a + r.offX), b - a + 1, v);
        };
        if (s <= 1) {
            run(e.X(-h), e.X(h), penValue);
            continue;
        }
        run(e.X(-h), e.X(-s), penValue);
        if (brush)
            run(e.X(-s) + 1, e.X(s) - 1, brushValue);
        run(e.X(s), e.X(h), penValue);
    }
}

enum class EllipsePart { Whole, Inside, Outline };

/* Spans of the ellipse's rows within the box: all its pixels, those inside the outline, or
 * the outline's. */
std::vector<Span> EllipseSpans(const EllipseRows& e, const ClipBox& box, EllipsePart part)
{
    std::vector<Span> spans;
    if (e.Empty()) return spans;
    long long y0 = std::max(e.Top(), box.y0), y1 = std::min(e.Bottom(), box.y1);
    if (y0 <= y1)
        spans.reserve(size_t(std::min(y1 - y0 + 1, 1LL << 16)) * (part == EllipsePart::Outline ? 2 : 1));
    for (long long y = y0; y <= y1; ++y) {
        long long h, s = 0;
        if (part == EllipsePart::Whole) {
            h = e.Half(y);
            if (h >= 0)
                AddBoxSpan(spans, box, y, e.X(-h), e.X(h));
            continue;
        }
        e.Outline(y, h, s);
        if (h < 0) continue;
        if (part == EllipsePart::Inside) {
            if (s >= 2)
                AddBoxSpan(spans, box, y, e.X(-(s - 2)), e.X(s - 2));
        } else if (s <= 1) {
            AddBoxSpan(spans, box, y, e.X(-h), e.X(h));
        } else {
            AddBoxSpan(spans, box, y, e.X(-h), e.X(-s));
            AddBoxSpan(spans, box, y, e.X(s), e.X(h));
        }
    }
    return spans;
}

/* The ellipse's spans on the rows a wide pen leaves partly bare: a huge pen may cover most of
 * the box, and the rows it covers whole need no fill. */
std::vector<Span> EllipseSpansBesidePen(const EllipseRows& e, const ClipBox& box,
                                        const std::vector<Span>& pen)
{
    std::vector<bool> covered(size_t(box.y1 - box.y0 + 1));
    for (const Span& s : pen) {
        if (s.y >= box.y0 && s.y <= box.y1 && s.x0 <= box.x0 && s.x1 > box.x1)
            covered[size_t(s.y - box.y0)] = true;
    }
    std::vector<Span> spans;
    for (long long y = box.y0; y <= box.y1;) {
        if (covered[size_t(y - box.y0)]) {
            ++y;
            continue;
        }
        ClipBox rows = box;
        rows.y0 = y;
        while (y <= box.y1 && !covered[size_t(y - box.y0)])
            ++y;
        rows.y1 = y - 1;
        std::vector<Span> part = EllipseSpans(e, rows, EllipsePart::Whole);
        spans.insert(spans.end(), part.begin(), part.end());
    }
    return spans;
}

/* The outline of the ellipse in drawing order, for styled pens: from the rightmost pixel of
 * the upper half counter-clockwise (on the screen) round to it; visit(x, y, on) for the pixels
 * in the box, the dash phase counted along the whole outline. */
template <class F> void WalkEllipse(const EllipseRows& e, const ClipBox& box, int style, long long& index, F visit)
{
    // Pixels `from` to `to` of row y (doubled offsets), in that order.
    auto run = [&](long long y, long long from, long long to) {
        long long n = (from < to ? to - from : from - to) / 2 + 1;
        if (y >= box.y0 && y <= box.y1) {
            long long x = e.X(from);
            int dir = from <= to ? 1 : -1;
            long long k0 = dir > 0 ? box.x0 - x : x - box.x1, k1 = dir > 0 ? box.x1 - x : x - box.x0;
            k0 = std::max(k0, 0LL);
            k1 = std::min(k1, n - 1);
            for (long long k = k0; k <= k1; ++k) visit(int(x + dir * k), int(y), StyleOn(style, index + k));
        }
        index += n;
    };
    long long mid = e.Middle(), h, s = 0;
    for (long long y = mid; y >= e.Top(); --y) { // up the right side and along the top
        e.Outline(y, h, s);
        if (h >= 0) run(y, h, s <= 1 ? -h : s);
    }
    for (long long y = e.Top(); y <= mid; ++y) { // down the left side
        e.Outline(y, h, s);
        if (h >= 0 && s > 1) run(y, -s, -h);
    }
    for (long long y = mid + 1; y <= e.Bottom(); ++y) { // on down, and along the bottom
        e.Outline(y, h, s);
        if (h >= 0) run(y, -h, s <= 1 ? h : -s);
    }
    for (long long y = e.Bottom(); y > mid; --y) { // up the right side
        e.Outline(y, h, s);
        if (h >= 0 && s > 1) run(y, s, h);
    }
}

std::vector<Span> PixelSpans(const std::vector<Pixel>& pixels)
{
    std::vector<Span> spans;
    spans.reserve(pixels.size());
    for (const Pixel& p : pixels) spans.push_back(Span{p.y, p.x, p.x + 1});
    return NormaliseSpans(std::move(spans));
}

/* The point of segment a-b where it meets the line x = at (alongX) or y = at. Exact to the
 * last bit for integer ends, however far they lie. */
QPointF CutPoint(QPointF a, QPointF b, bool alongX, double at)
{
    double a0 = alongX ? a.x() : a.y(), a1 = alongX ? a.y() : a.x();
    double b0 = alongX ? b.x() : b.y(), b1 = alongX ? b.y() : b.x();
    double other;
    auto integral = [](double v) { return std::abs(v) <= double(kDeviceLimit) && v == std::floor(v); };
    if (integral(a0) && integral(a1) && integral(b0) && integral(b1) && integral(at)) {
        __int128 num = __int128((long long)at - (long long)a0) * ((long long)b1 - (long long)a1);
        __int128 den = (long long)b0 - (long long)a0;
        __int128 q = num / den, rem = num % den;
        other = double((long long)a1 + (long long)q) + double(rem) / double(den);
    } else {
        other = double((long double)a1 + ((long double)at - a0) * ((long double)b1 - a1) / ((long double)b0 - a0));
    }
    return alongX ? QPointF(at, other) : QPointF(other, at);
}

/* The part of segment a-b within the box [x0, x1] x [y0, y1]; false when none. */
bool ClipSegment(QPointF& a, QPointF& b, double x0, double y0, double x1, double y1)
{
    QPointF p = a, q = b;
    for (int side = 0; side < 4; ++side) {
        bool alongX = side < 2;
        double edge = side == 0 ? x0 : side == 1 ? x1 : side == 2 ? y0 : y1;
        auto out = [&](QPointF v) {
            double c = alongX ? v.x() : v.y();
            return side % 2 == 0 ? c < edge : c > edge;
        };
        bool po = out(p), qo = out(q);
        if (po && qo) return false;
        if (po) p = CutPoint(p, q, alongX, edge);
        else if (qo) q = CutPoint(p, q, alongX, edge);
    }
    a = p;
    b = q;
    return true;
}

/* The distance from point p to segment a-b, in long double so that points far out stay exact
 * enough. */
long double SegmentDistance(QPointF p, QPointF a, QPointF b)
{
    long double dx = (long double)b.x() - a.x(), dy = (long double)b.y() - a.y();
    long double px = (long double)p.x() - a.x(), py = (long double)p.y() - a.y();
    long double len = dx * dx + dy * dy;
    long double t = len > 0 ? std::clamp((px * dx + py * dy) / len, (long double)0, (long double)1) : 0;
    return std::hypot(px - t * dx, py - t * dy);
}

/* The distance from segment a-b to the rectangle [x0, x1] x [y0, y1] (0 when they meet). */
long double SegmentBoxDistance(QPointF a, QPointF b, double x0, double y0, double x1, double y1)
{
    QPointF p = a, q = b;
    if (ClipSegment(p, q, x0, y0, x1, y1))
        return 0;
    auto toBox = [&](QPointF v) {
        long double dx = std::max<long double>({(long double)x0 - v.x(), 0, (long double)v.x() - x1});
        long double dy = std::max<long double>({(long double)y0 - v.y(), 0, (long double)v.y() - y1});
        return std::hypot(dx, dy);
    };
    long double d = std::min(toBox(a), toBox(b));
    for (QPointF c : {QPointF(x0, y0), QPointF(x1, y0), QPointF(x0, y1), QPointF(x1, y1)})
        d = std::min(d, SegmentDistance(c, a, b));
    return d;
}

/* The same two in double: near enough to tell most segments far from a limit without the long
 * arithmetic (see WithinLimit). */
double SegmentDistanceQuick(QPointF p, QPointF a, QPointF b)
{
    double dx = b.x() - a.x(), dy = b.y() - a.y(), px = p.x() - a.x(), py = p.y() - a.y();
    double len = dx * dx + dy * dy;
    double t = len > 0 ? std::clamp((px * dx + py * dy) / len, 0.0, 1.0) : 0;
    return std::hypot(px - t * dx, py - t * dy);
}

double SegmentBoxDistanceQuick(QPointF a, QPointF b, double x0, double y0, double x1, double y1)
{
    QPointF p = a, q = b;
    if (ClipSegment(p, q, x0, y0, x1, y1))
        return 0;
    auto toBox = [&](QPointF v) {
        return std::hypot(std::max({x0 - v.x(), 0.0, v.x() - x1}), std::max({y0 - v.y(), 0.0, v.y() - y1}));
    };
    double d = std::min(toBox(a), toBox(b));
    for (QPointF c : {QPointF(x0, y0), QPointF(x1, y0), QPointF(x0, y1), QPointF(x1, y1)})
        d = std::min(d, SegmentDistanceQuick(c, a, b));
    return d;
}

/* Whether a distance worked out in double, `quick`, is at most `limit`, asking the exact one
 * only when the two lie too close for double's rounding (far below a pixel on any device
 * coordinates) to decide. */
template <class Exact> bool WithinLimit(double quick, double limit, double scale, Exact exact)
{
    double slack = 0.5 + scale * 1e-12;
    if (quick <= limit - slack)
        return true;
    if (quick > limit + slack)
        return false;
    return exact() <= (long double)limit;
}

double SegmentScale(QPointF a, QPointF b)
{
    return std::abs(a.x()) + std::abs(a.y()) + std::abs(b.x()) + std::abs(b.y());
}

/* With round caps and joins a stroke is the union of its segments' capsules, `half` wide each
 * side. Whether one of them holds the whole box (a pixel to spare): the stroke covers it. */
bool CapsuleCoversBox(const Figure& figure, const ClipBox& box, double half)
{
    const QPointF corners[] = {
        QPointF(double(box.x0) - 1, double(box.y0) - 1), QPointF(double(box.x1) + 1, double(box.y0) - 1),
        QPointF(double(box.x0) - 1, double(box.y1) + 1), QPointF(double(box.x1) + 1, double(box.y1) + 1)};
    for (const Contour& c : figure.contours) {
        size_t n = c.size(), segments = c.empty() ? 0 : figure.closed ? n : std::max<size_t>(n - 1, 1);
        for (size_t i = 0; i < segments; ++i) {
            QPointF a = c[i], b = c[(i + 1) % n];
            double scale = SegmentScale(a, b) + SegmentScale(corners[0], corners[3]);
            if (std::all_of(std::begin(corners), std::end(corners), [&](QPointF p) {
                    return WithinLimit(SegmentDistanceQuick(p, a, b), half - 1, scale,
                                [&] { return SegmentDistance(p, a, b); });
                }))
                return true;
        }
    }
    return false;
}

/* The contours of a round pen's figure down to the segments whose capsules, `reach` wide, meet
 * the box: the union of the others lies outside it, and the caps of the new ends are capsule
 * ends already. A contour keeping every segment stays as it is. */
std::vector<Contour> KeepNearSegments(Figure& figure, const ClipBox& box, double reach, std::vector<bool>& closed)
{
    double x0 = double(box.x0), y0 = double(box.y0), x1 = double(box.x1), y1 = double(box.y1);
    std::vector<Contour> out;
    for (Contour& c : figure.contours) {
        if (c.empty())
            continue;
        size_t n = c.size(), segments = figure.closed ? n : n - 1;
        if (n == 1 || segments == 0) {
            out.push_back(std::move(c));
            closed.push_back(figure.closed);
            continue;
        }
        std::vector<bool> keep(segments);
        for (size_t i = 0; i < segments; ++i) {
            QPointF a = c[i], b = c[(i + 1) % n];
            keep[i] = WithinLimit(SegmentBoxDistanceQuick(a, b, x0, y0, x1, y1), reach,
                           SegmentScale(a, b) + SegmentScale(QPointF(x0, y0), QPointF(x1, y1)),
                           [&] { return SegmentBoxDistance(a, b, x0, y0, x1, y1); });
        }
        if (std::all_of(keep.begin(), keep.end(), [](bool k) { return k; })) {
            out.push_back(std::move(c));
            closed.push_back(figure.closed);
            continue;
        }
        Contour piece;
        for (size_t i = 0; i < segments; ++i) {
            if (!keep[i]) {
                if (!piece.empty())
                    out.push_back(std::move(piece)), closed.push_back(false);
                piece.clear();
                continue;
            }
            if (piece.empty())
                piece.push_back(c[i]);
            piece.push_back(c[(i + 1) % n]);
        }
        if (!piece.empty())
            out.push_back(std::move(piece)), closed.push_back(false);
    }
    return out;
}

/* The contours of a figure cut to what a pen `margin` wide around the box can reach: a contour
 * wholly inside stays as it is, others become open pieces cut at the grown box (their new ends
 * lie so far out that their caps stay outside the box). */
std::vector<Contour> CutForStroke(const Figure& figure, const ClipBox& box, double margin, std::vector<bool>& closed)
{
    double x0 = double(box.x0) - margin, y0 = double(box.y0) - margin;
    double x1 = double(box.x1) + margin, y1 = double(box.y1) + margin;
    auto inside = [&](QPointF p) { return p.x() >= x0 && p.x() <= x1 && p.y() >= y0 && p.y() <= y1; };
    std::vector<Contour> out;
    for (const Contour& c : figure.contours) {
        if (c.empty()) continue;
        if (std::all_of(c.begin(), c.end(), inside)) {
            out.push_back(c);
            closed.push_back(figure.closed);
            continue;
        }
        size_t n = c.size(), segments = figure.closed ? n : n - 1, first = out.size();
        Contour piece;
        for (size_t i = 0; i < segments; ++i) {
            QPointF a = c[i], b = c[(i + 1) % n];
            if (!ClipSegment(a, b, x0, y0, x1, y1)) {
                if (!piece.empty()) out.push_back(std::move(piece)), closed.push_back(false);
                piece.clear();
                continue;
            }
            if (piece.empty() || piece.back() != a) {
                if (!piece.empty()) out.push_back(std::move(piece)), closed.push_back(false);
                piece.clear();
                piece.push_back(a);
            }
            piece.push_back(b);
        }
        // A closed outline's first and last pieces meet at its first point: one piece, so that
        // the pen joins them there rather than ending both.
        if (figure.closed && !piece.empty() && out.size() > first && piece.back() == c[0] &&
            out[first].front() == c[0]) {
            piece.insert(piece.end(), out[first].begin() + 1, out[first].end());
            out[first] = std::move(piece);
            piece.clear();
        }
        if (!piece.empty()) out.push_back(std::move(piece)), closed.push_back(false);
    }
    return out;
}

// Beyond this many segments near the box (a curve longer than any page's) a round pen's cover
// is worked out directly; for a pen wider than any surface, beyond an eighth of them: the
// toolkit's stroker costs more a segment the wider the pen, and strays by pixels once it is huge.
// Below, the stroker draws, as the other pens.
constexpr size_t kStrokedSegments = 8192;
constexpr int kHugeWidth = 1 << 12;
thread_local size_t t_strokedSegments = kStrokedSegments;

/* The cover of a round pen: the pixels whose integer points lie within `half` of a segment of
 * the figure, found by halving the box while more than a few segments can decide a part of it.
 * A part that one capsule holds whole is painted at once; a segment that lies further from
 * every point of a part than another segment's furthest point does adds nothing there, so
 * only near ties are carried down (at a single pixel, the nearest segments alone). */
class RoundCover
{
public:
    RoundCover(const std::vector<Contour>& contours, const std::vector<bool>& closed, const ClipBox& box,
               double half)
        : m_box(box), m_half(half), m_half2(half * half)
    {
        // Worked relative to the box: the segments left lie within the pen's half-width of it.
        double ox = double(box.x0), oy = double(box.y0);
        for (size_t k = 0; k < contours.size(); ++k) {
            const Contour& c = contours[k];
            size_t n = c.size(), segments = n < 2 ? n : closed[k] ? n : n - 1;
            for (size_t i = 0; i < segments; ++i) {
                // The stroker draws nothing for a segment without length, nor for a lone point.
                QPointF a = c[i], b = c[(i + 1) % n];
                if (a.x() != b.x() || a.y() != b.y())
                    m_segments.push_back(Segment{a.x() - ox, a.y() - oy, b.x() - ox, b.y() - oy});
            }
        }
    }

    std::vector<Span> Spans()
    {
        std::vector<uint32_t> all(m_segments.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = uint32_t(i);
        Part(0, 0, m_box.x1 - m_box.x0, m_box.y1 - m_box.y0, all, 0);
        return NormaliseSpans(std::move(m_spans));
    }

private:
    struct Segment
    {
        double ax, ay, bx, by;
    };
    struct Near
    {
        uint32_t i;
        double d, gx, gy; // the distance from the part's centre, and its gradient there
    };
    static constexpr size_t kFewSegments = 8;
    static constexpr double kBelow = 1e-8, kRight = 1e-6;

    /* The pixels of rows y0..y1, columns x0..x1 (relative, bounds in) that a segment covers. */
    void Leaf(long long x0, long long y0, long long x1, long long y1, const std::vector<uint32_t>& segments)
    {
        double h = m_half;
        for (long long y = y0; y <= y1; ++y) {
            // Sampled a hair below the row and right of the pixel, as the fill rule takes a
            // left or top edge in and a right or bottom one out.
            double py = double(y) + kBelow;
            for (uint32_t i : segments) {
                const Segment& s = m_segments[i];
                // The capsule is convex: its row is one run, spanning those of its two discs and
                // of the band between them.
                double lo = HUGE_VAL, hi = -HUGE_VAL;
                for (auto [cx, cy] : {std::pair(s.ax, s.ay), std::pair(s.bx, s.by)}) {
                    double r2 = m_half2 - (py - cy) * (py - cy);
                    if (r2 >= 0) {
                        double w = std::sqrt(r2);
                        lo = std::min(lo, cx - w);
                        hi = std::max(hi, cx + w);
                    }
                }
                double dx = s.bx - s.ax, dy = s.by - s.ay, len = std::sqrt(dx * dx + dy * dy);
                if (len > 0) {
                    // 0 <= (p - a).d <= |d|^2 and |(p - a) x d| <= h |d|, each linear in x.
                    double bl = -HUGE_VAL, bh = HUGE_VAL;
                    auto slab = [&](double coef, double base, double from, double to) {
                        if (coef == 0) {
                            if (base < from || base > to)
                                bl = HUGE_VAL;
                            return;
                        }
                        double u = (from - base) / coef, v = (to - base) / coef;
                        bl = std::max(bl, std::min(u, v));
                        bh = std::min(bh, std::max(u, v));
                    };
                    double qy = py - s.ay;
                    slab(dx, -s.ax * dx + qy * dy, 0, len * len);
                    slab(-dy, s.ax * dy + qy * dx, -h * len, h * len);
                    if (bl <= bh) {
                        lo = std::min(lo, bl);
                        hi = std::max(hi, bh);
                    }
                }
                if (!(lo <= hi))
                    continue;
                double from = std::clamp(std::floor(lo - kRight) + 1, double(x0), double(x1) + 1);
                double to = std::clamp(std::ceil(hi - kRight) - 1, double(x0) - 1, double(x1));
                if (from <= to)
                    AddSpan(y, (long long)from, (long long)to);
            }
        }
    }

    void AddSpan(long long y, long long x0, long long x1)
    {
        m_spans.push_back(Span{int(m_box.y0 + y), int(m_box.x0 + x0), int(m_box.x0 + x1 + 1)});
    }

    void Part(long long x0, long long y0, long long x1, long long y1, const std::vector<uint32_t>& given,
              size_t depth)
    {
        // Each segment's distance is bounded over the part from its centre: from below by its
        // tangent plane (the distance to a segment is convex), from above by the distance to
        // the segment's point nearest the centre.
        double wx = double(x1 - x0) / 2, wy = double(y1 - y0) / 2, cx = double(x0) + wx, cy = double(y0) + wy;
        double r2 = wx * wx + wy * wy, r = std::sqrt(r2);
        std::vector<Near>& near = m_near;
        near.clear();
        double least = HUGE_VAL; // the least upper bound of a segment's distance over the part
        size_t best = 0;         // the segment nearest the centre
        for (uint32_t i : given) {
            const Segment& s = m_segments[i];
            double dx = s.bx - s.ax, dy = s.by - s.ay, len = dx * dx + dy * dy;
            double t = len > 0 ? std::clamp(((cx - s.ax) * dx + (cy - s.ay) * dy) / len, 0.0, 1.0) : 0;
            double vx = cx - (s.ax + t * dx), vy = cy - (s.ay + t * dy), d = std::sqrt(vx * vx + vy * vy);
            double gx = d > 0 ? vx / d : 0, gy = d > 0 ? vy / d : 0;
            double spread = std::abs(gx) * wx + std::abs(gy) * wy;
            if (d - spread > m_half + kRight)
                continue;
            double high = d > 0 ? std::min(d + r, d + spread + r2 / (2 * d)) : r;
            if (high < m_half - kRight) {
                for (long long y = y0; y <= y1; ++y)
                    AddSpan(y, x0, x1);
                return;
            }
            least = std::min(least, high);
            if (near.empty() || d < near[best].d)
                best = near.size();
            near.push_back(Near{i, d, gx, gy});
        }
        if (near.empty())
            return;
        // A segment that is further than the best one from every point of the part adds nothing.
        const Near top = near[best];
        // Each depth keeps its list in a buffer of its own, reused part after part.
        if (m_kept.size() <= depth)
            m_kept.resize(depth + 1);
        std::vector<uint32_t>& kept = m_kept[depth];
        kept.clear();
        kept.reserve(near.size());
        for (const Near& n : near) {
            if (n.d - (std::abs(n.gx) * wx + std::abs(n.gy) * wy) > least + kRight)
                continue;
            if (top.d > 0 && n.d - top.d - r2 / (2 * top.d) >
                                 std::abs(top.gx - n.gx) * wx + std::abs(top.gy - n.gy) * wy + kRight)
                continue;
            kept.push_back(n.i);
        }
        if (kept.size() <= kFewSegments || (x1 - x0 < 2 && y1 - y0 < 2)) {
            Leaf(x0, y0, x1, y1, kept);
            return;
        }
        long long mx = x0 + (x1 - x0) / 2, my = y0 + (y1 - y0) / 2;
        if (x1 - x0 >= y1 - y0) {
            Part(x0, y0, mx, y1, kept, depth + 1);
            Part(mx + 1, y0, x1, y1, kept, depth + 1);
        } else {
            Part(x0, y0, x1, my, kept, depth + 1);
            Part(x0, my + 1, x1, y1, kept, depth + 1);
        }
    }

    ClipBox m_box;
    double m_half, m_half2;
    std::vector<Segment> m_segments;
    std::vector<Span> m_spans;
    std::vector<Near> m_near;
    std::deque<std::vector<uint32_t>> m_kept; // growing keeps the shallower lists in place
};

thread_local bool t_convexCover = true;

/* The cover of a round pen around a closed convex contour that holds the whole box: from a
 * point inside, the nearest point of the outline lies on the nearest edge's line, so a pixel
 * stays bare only where it is further than `half` from every edge's line, which cuts each row
 * to one run. The row's bounds come from the edges that bound the row before (a row they
 * close needs nothing more), else from every edge. Nothing when the contour is not convex or
 * does not hold the box: the general cover then decides. Pixels are sampled as RoundCover's. */
std::optional<std::vector<Span>> ConvexRoundCover(const Contour& given, const ClipBox& box, double half)
{
    // Relative to the box, as RoundCover works.
    double ox = double(box.x0), oy = double(box.y0);
    std::vector<QPointF> pts;
    pts.reserve(given.size());
    // Points are told apart exactly, as the general cover drops only edges without length.
    auto same = [](QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); };
    for (const QPointF& p : given) {
        QPointF q(p.x() - ox, p.y() - oy);
        if (pts.empty() || !same(pts.back(), q))
            pts.push_back(q);
    }
    while (pts.size() > 1 && same(pts.front(), pts.back()))
        pts.pop_back();
    size_t n = pts.size();
    if (n < 3)
        return std::nullopt;
    // Convex and turning once round: every turn one way, and the edges' direction passing
    // from the upper half of the circle to the lower once.
    int sign = 0, wraps = 0;
    auto upper = [&](size_t i) {
        QPointF a = pts[i], b = pts[(i + 1) % n];
        return b.y() > a.y() || (b.y() == a.y() && b.x() > a.x());
    };
    for (size_t i = 0; i < n; ++i) {
        QPointF a = pts[i], b = pts[(i + 1) % n], c = pts[(i + 2) % n];
        double cross = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
        int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s != 0) {
            if (sign != 0 && s != sign)
                return std::nullopt;
            sign = s;
        }
        wraps += upper(i) && !upper((i + 1) % n);
    }
    if (sign == 0 || wraps != 1)
        return std::nullopt;
    constexpr double kBelow = 1e-8, kRight = 1e-6;
    long long w = box.x1 - box.x0, h = box.y1 - box.y0;
    // Each edge's line as nx x + ny y - c, the distance of a point inside from it. A pixel is
    // bare where nx x > half + c - ny y for every edge: x beyond (half + c) / nx - (ny / nx) y,
    // a lower bound where nx > 0, an upper one where nx < 0.
    std::vector<double> lowB, lowC, highB, highC, flatNy, flatC;
    for (size_t i = 0; i < n; ++i) {
        QPointF a = pts[i], b = pts[(i + 1) % n];
        double dx = b.x() - a.x(), dy = b.y() - a.y(), len = std::sqrt(dx * dx + dy * dy);
        double nx = -dy * sign / len, ny = dx * sign / len, c = nx * a.x() + ny * a.y();
        // The samples of the box's corner pixels all inside the contour.
        for (double sx : {kRight, double(w) + kRight}) {
            for (double sy : {kBelow, double(h) + kBelow}) {
                if (nx * sx + ny * sy - c < 0)
                    return std::nullopt;
            }
        }
        if (nx > 0) {
            lowB.push_back((half + c) / nx);
            lowC.push_back(ny / nx);
        } else if (nx < 0) {
            highB.push_back((half + c) / nx);
            highC.push_back(ny / nx);
        } else {
            flatNy.push_back(ny);
            flatC.push_back(c);
        }
    }
    std::vector<Span> spans;
    // The bounds that closed the last row closed by every edge: most rows close by them too.
    size_t left = SIZE_MAX, right = SIZE_MAX;
    for (long long y = 0; y <= h; ++y) {
        double py = double(y) + kBelow;
        bool open = true;
        for (size_t i = 0; i < flatNy.size() && open; ++i)
            open = half + flatC[i] - flatNy[i] * py < 0;
        double lo = -HUGE_VAL, hi = HUGE_VAL;
        if (open && left != SIZE_MAX && right != SIZE_MAX)
            open = lowB[left] - lowC[left] * py < highB[right] - highC[right] * py;
        if (open) {
            for (size_t i = 0; i < lowB.size(); ++i)
                lo = std::max(lo, lowB[i] - lowC[i] * py);
            for (size_t i = 0; i < highB.size(); ++i)
                hi = std::min(hi, highB[i] - highC[i] * py);
            open = lo < hi;
            if (!open) {
                left = size_t(std::find_if(lowB.begin(), lowB.end(), [&](const double& b) {
                                  size_t i = size_t(&b - lowB.data());
                                  return lowB[i] - lowC[i] * py == lo;
                              }) - lowB.begin());
                right = size_t(std::find_if(highB.begin(), highB.end(), [&](const double& b) {
                                   size_t i = size_t(&b - highB.data());
                                   return highB[i] - highC[i] * py == hi;
                               }) - highB.begin());
                if (left == lowB.size() || right == highB.size())
                    left = right = SIZE_MAX;
            }
        }
        // Bare pixels: lo < x + kRight < hi.
        long long from = 0, to = -1;
        if (open) {
            from = (long long)std::clamp(std::floor(lo - kRight) + 1, 0.0, double(w) + 1);
            to = (long long)std::clamp(std::ceil(hi - kRight) - 1, -1.0, double(w));
        }
        long long sy = box.y0 + y;
        if (from > to) {
            spans.push_back(Span{int(sy), int(box.x0), int(box.x1) + 1});
            continue;
        }
        if (from > 0)
            spans.push_back(Span{int(sy), int(box.x0), int(box.x0 + from)});
        if (to < w)
            spans.push_back(Span{int(sy), int(box.x0 + to + 1), int(box.x1) + 1});
    }
    return spans;
}

thread_local bool t_ellipseCover = true;
thread_local bool t_ellipseOnePass = true;

/* A parameter t in [a, b] where rising(t) = want, rising increasing there with rising(a) <= want
 * <= rising(b); `step(t)` gives rising(t) and its derivative. Newton's steps from `guess`, kept
 * within the bracket (halving it when a step leaves it), until the bracket is down to rounding
 * or rising(t) within `near` of want. */
template <class F> double SolveRising(F step, double want, double a, double b, double guess, double near = 0)
{
    double t = std::clamp(guess, a, b);
    for (int i = 0; i < 100 && a < b; ++i) {
        auto [f, slope] = step(t);
        if (std::abs(f - want) <= near)
            return t;
        if (f < want)
            a = t;
        else
            b = t;
        double next = slope > 0 ? t - (f - want) / slope : HUGE_VAL;
        if (!(next > a && next < b))
            next = a + (b - a) / 2;
        if (next == t || next <= a || next >= b)
            break;
        t = next;
    }
    return t;
}

/* The cover of a round pen `half` wide each side round the whole ellipse about (cx, cy) with
 * radii rx, ry: the pixels whose samples (as RoundCover takes them) lie within `half` of the
 * curve itself, worked out row by row. They are the pixels of the ellipse grown by `half`, less
 * those of the ellipse shrunk by it (the points further than `half` inside); both are convex
 * and mirror images about the ellipse's axes, so each row holds one run of the first less one
 * run of the second, centred on cx. Their edges on a row are the points of the curves offset by
 * `half` along the ellipse's normals, found by their parameter (the y of each offset point
 * rises with it); the shrunk ellipse keeps the offset points whose normal has not yet crossed
 * an axis, where the nearest point of the curve stops being the one it is offset from. So the
 * work follows the rows of the box, whatever the ellipse's and the pen's sizes. */
std::vector<Span> EllipseRoundCover(double cx, double cy, double rx, double ry, const ClipBox& box,
                                    double half)
{
    constexpr double kBelow = 1e-8, kRight = 1e-6, kQuarter = kPi / 2;
    std::vector<Span> spans;
    spans.reserve(size_t(std::min(box.y1 - box.y0 + 1, 1LL << 16)) * 2);
    const bool flat = rx <= 0 || ry <= 0; // a segment (or a point): the pen is its capsule
    // The offset point of parameter t in the upper right quarter, `k` along the outward normal
    // (-half: inwards): its x and y from the centre, and the derivative of y.
    auto norm = [&](double t) {
        double c = std::cos(t), s = std::sin(t);
        return std::sqrt(ry * ry * c * c + rx * rx * s * s);
    };
    auto offsetY = [&](double t, double k) {
        double c = std::cos(t), s = std::sin(t), n = std::sqrt(ry * ry * c * c + rx * rx * s * s);
        double dn = (rx * rx - ry * ry) * s * c / n;
        return std::pair(s * (ry + k * rx / n), c * (ry + k * rx / n) - s * k * rx * dn / (n * n));
    };
    auto offsetX = [&](double t, double k) { return std::cos(t) * (rx + k * ry / norm(t)); };
    // The shrunk ellipse: none once the pen reaches the centre from the nearest point. Its
    // offset points run from ta (on the x axis, or where the normal of a flat ellipse reaches
    // it) to tb (on the y axis, or where a tall ellipse's normal reaches it).
    bool inner = !flat && half < std::min(rx, ry);
    double ta = 0, tb = kQuarter, innerTop = -1;
    if (inner) {
        // The parameter whose norm sqrt(ry^2 cos^2 + rx^2 sin^2) is n.
        auto withNorm = [&](double n) {
            return std::asin(std::sqrt(std::clamp((n * n - ry * ry) / (rx * rx - ry * ry), 0.0, 1.0)));
        };
        if (rx > ry && half * rx / ry > ry)
            ta = withNorm(half * rx / ry);
        if (ry > rx && half * ry / rx > rx)
            tb = withNorm(half * ry / rx);
        ta = std::min(ta, tb);
        innerTop = rx == ry ? rx - half : offsetY(tb, -half).first;
    }
    // A disc the grown ellipse holds whole: rows whose samples on the box's ends lie in it are
    // covered from end to end without a search.
    const double disc = flat ? half : std::min(rx, ry) + half;
    const double left = double(box.x0) - cx + kRight, right = double(box.x1) - cx + kRight;
    double tOuter = 0, tInner = ta;
    auto clampX = [&](double v) { return std::clamp(v, double(box.x0) - 1, double(box.x1) + 1); };
    for (long long y = box.y0; y <= box.y1; ++y) {
        const double Y = std::abs(double(y) - cy + kBelow);
        // The grown ellipse's run, as offsets from the centre: -w..w.
        double w;
        if (flat) {
            // The capsule of the segment cx - rx..cx + rx (or cy - ry..cy + ry).
            double over = std::max(Y - std::max(ry, 0.0), 0.0);
            if (over > half)
                continue;
            w = std::max(rx, 0.0) + std::sqrt(half * half - over * over);
        } else if (Y > ry + half) {
            continue;
        } else if (left * left + Y * Y <= disc * disc && right * right + Y * Y <= disc * disc) {
            w = HUGE_VAL;
        } else if (rx == ry) {
            w = std::sqrt(std::max((rx + half) * (rx + half) - Y * Y, 0.0)); // a circle stays one
        } else {
            tOuter = SolveRising([&](double t) { return offsetY(t, half); }, Y, 0, kQuarter, tOuter);
            w = offsetX(tOuter, half);
        }
        long long from = w == HUGE_VAL ? box.x0 : (long long)clampX(std::ceil(cx - w - kRight));
        long long to = w == HUGE_VAL ? box.x1 : (long long)clampX(std::floor(cx + w - kRight));
        from = std::max(from, box.x0);
        to = std::min(to, box.x1);
        if (from > to)
            continue;
        // The shrunk ellipse's run, bare: -wi < x - cx < wi.
        long long bareFrom = 1, bareTo = 0;
        if (inner && Y < innerTop) {
            double wi;
            if (rx == ry) {
                wi = std::sqrt(std::max((rx - half) * (rx - half) - Y * Y, 0.0));
            } else {
                tInner = SolveRising([&](double t) { return offsetY(t, -half); }, Y, ta, tb, tInner);
                wi = offsetX(tInner, -half);
            }
            bareFrom = (long long)clampX(std::floor(cx - wi - kRight) + 1);
            bareTo = (long long)clampX(std::ceil(cx + wi - kRight) - 1);
        }
        if (bareFrom > bareTo || bareTo < from || bareFrom > to) {
            spans.push_back(Span{int(y), int(from), int(to) + 1});
            continue;
        }
        if (from < bareFrom)
            spans.push_back(Span{int(y), int(from), int(bareFrom)});
        if (bareTo < to)
            spans.push_back(Span{int(y), int(bareTo) + 1, int(to) + 1});
    }
    return spans;
}

/* Whether the pen of a whole ellipse is worked out from the curve: an outline that would be
 * flattened into more chords than the stroker takes (see StrokeSpans). A closed outline has no
 * caps; a mitred or bevelled join strays from the round one by less than half the width times
 * an eighth of the square of the turn between two chords (outwards, resp. inwards), so those
 * pens are taken where that stays within a thousandth of a pixel (the stray of the chords from
 * the curve is of that order); a sharper turn keeps its outline. */
bool EllipseTakesCover(const Figure& f, const GdiPen& pen, int width)
{
    if (!t_ellipseCover || width <= 1)
        return false;
    double rx = double(f.r - f.l) / 2, ry = double(f.b - f.t) / 2;
    size_t chords = size_t(std::clamp(std::ceil(2 * kPi * std::max({1.0, rx, ry}) / 2), 8.0, 100000.0));
    if (chords <= t_strokedSegments && (chords <= t_strokedSegments / 8 || width <= kHugeWidth))
        return false;
    if ((pen.m_style & PS_JOIN_MASK) == PS_JOIN_ROUND)
        return true;
    if (std::min(rx, ry) <= 0)
        return false;
    // The tangent turns at most max/min radians per radian of the parameter.
    double turn = 2 * kPi / double(chords) * std::max(rx, ry) / std::min(rx, ry);
    return turn < 0.1 && width / 2.0 * turn * turn / 8 <= 1e-3;
}

/* The offset point of parameter t of the ellipse with radii rx, ry (y upwards, t in the first
 * quarter), `k` along the outward normal (-k: inwards): its y and the derivative of y, its x,
 * and the slope of the normal (its y over its x). */
struct OffsetCurve
{
    double rx, ry, k;
    double Norm(double t) const
    {
        double c = std::cos(t), s = std::sin(t);
        return std::sqrt(ry * ry * c * c + rx * rx * s * s);
    }
    std::pair<double, double> Y(double t) const
    {
        double c = std::cos(t), s = std::sin(t), n = std::sqrt(ry * ry * c * c + rx * rx * s * s);
        double dn = (rx * rx - ry * ry) * s * c / n;
        return std::pair(s * (ry + k * rx / n), c * (ry + k * rx / n) - s * k * rx * dn / (n * n));
    }
    double X(double t) const { return std::cos(t) * (rx + k * ry / Norm(t)); }
};

/* An arc of a convex outline within one quarter of its ellipse, seen mirrored into the first
 * quarter: x' = mx (x - cx), y' = my (cy - y), its parameters a..b within 0..pi/2. */
struct QuarterArc
{
    double cx, cy, rx, ry, a, b;
    int mx, my;
    double cusp; // where the inner offset curve turns back (its y: a dip or a peak), or -1
    double lastOuter = 0, lastInner[2] = {0, 0};
    // Worked out once: the outer offset curve's y at a and b; the inner one's at a, the cusp
    // (or b) and b; the inner tangents' x at y = 0 and slope at a and b (NaN at pi/2).
    double outerY[2] = {0, 0}, innerY[3] = {0, 0, 0}, cuts[3] = {0, 0, 0}, endX[2] = {0, 0},
           endSlope[2] = {0, 0};
    double nearX = 0, nearY = 0; // the arc's point on the way from its centre to the box's
    double invRx = 0, invRy = 0;
    bool idle = false; // its tangents bound no bare run
    QPointF ends[2] = {}; // the points of parameters a and b
};

/* Splits the arc start..start + sweep into its quarters. */
void AddQuarters(const OutlineArc& arc, std::vector<QuarterArc>& out)
{
    constexpr double kQuarter = kPi / 2;
    double t0 = arc.sweep >= 0 ? arc.start : arc.start + arc.sweep, t1 = t0 + std::abs(arc.sweep);
    double shift = 2 * kPi * std::floor(t0 / (2 * kPi));
    t0 -= shift;
    t1 -= shift;
    for (double q = std::floor(t0 / kQuarter) * kQuarter; q < t1; q += kQuarter) {
        double p0 = std::max(t0, q), p1 = std::min(t1, q + kQuarter);
        if (!(p0 <= p1))
            continue;
        int quarter = int(std::lround(q / kQuarter)) % 4;
        QuarterArc a{arc.cx, arc.cy, arc.rx, arc.ry, 0, 0, 1, 1, -1};
        double s0 = p0 - q, s1 = p1 - q; // within the quarter
        switch (quarter) {
        case 0:
            a.a = s0, a.b = s1;
            break;
        case 1: // x mirrored: t' = pi - t
            a.a = kQuarter - s1, a.b = kQuarter - s0, a.mx = -1;
            break;
        case 2: // both: t' = t - pi
            a.a = s0, a.b = s1, a.mx = -1, a.my = -1;
            break;
        default: // y mirrored: t' = 2 pi - t
            a.a = kQuarter - s1, a.b = kQuarter - s0, a.my = -1;
            break;
        }
        a.a = std::clamp(a.a, 0.0, kQuarter);
        a.b = std::clamp(a.b, a.a, kQuarter);
        out.push_back(a);
    }
}

/* A closed convex outline of elliptic arcs joined by straight sides (a round rectangle, a chord,
 * a pie of at most half a turn) and a round pen `half` wide each side round it, row by row over
 * the box. A pixel is under the pen where its sample lies within `half` of the outline: in the
 * figure grown by `half`, not in the figure shrunk by it. Both are convex, so each row is one
 * run less one run. The grown figure's run on a row spans the sides' capsules and the points
 * where the arcs' outer offset curves cross the row. The shrunk figure is where every line
 * bounding the figure, moved in by `half`, leaves the point inside: the sides' lines, and the
 * tangents of each arc, whose bound on a row is least where the inner offset curve crosses the
 * row rising (the bound falls while that curve is below the row, rises above it) or at the
 * arc's ends; the curve rises and falls at most once each in a quarter (it turns back where the
 * curvature's radius passes `half`). A circle's offset curves are circles, crossed in closed
 * form. Rows whose ends both lie inside the figure, or within `half` of one point of the
 * outline, are spanned by the grown figure, and rows beyond the figure's bounds moved in by
 * `half` hold nothing of the shrunk one: both are told from bounds worked out once. So the work
 * follows the rows of the box, a few steps per arc on the rows the pen's edges cross, whatever
 * the sizes of the figure and the pen. Rows are asked for from the top down. */
class ConvexArcs
{
public:
    ConvexArcs(const std::vector<OutlineArc>& arcs, const ClipBox& box, double half);
    /* The pixels of row y in the grown figure: from..to, within the box (none: from > to). */
    void Grown(long long y, long long& from, long long& to);
    /* The pixels of row y in the shrunk figure within from..to (none: first > last). */
    void Bare(long long y, long long from, long long to, long long& first, long long& last);
    /* The last row from y on down to which every row is whole in the grown figure (y - 1: row y
     * is not), as far as the bounds worked out once tell. */
    long long WholeGrownUntil(long long y);
    /* The same, every row also holding nothing of the shrunk figure. */
    long long WholeUntil(long long y);
    /* Whether row y may hold anything of the shrunk figure. */
    bool MayBeBare(long long y) const { return y >= m_bareTop && y <= m_bareBottom; }
    /* The first row below y that may (none: LLONG_MAX). */
    long long NextBare(long long y) const
    {
        return m_bareTop <= m_bareBottom && y < m_bareTop ? m_bareTop : LLONG_MAX;
    }
    /* The first and last rows the grown figure may reach, within the box. */
    long long Top() const { return std::max(m_grownTop, m_box.y0); }
    long long Bottom() const { return std::min(m_grownBottom, m_box.y1); }

private:
    static constexpr double kBelow = 1e-8, kRight = 1e-6, kQuarter = kPi / 2;
    struct Side
    {
        double ax, ay, bx, by, nx, ny, c; // n: outward, unit (0 for no length); c = n.a
    };
    /* Rows whose samples lie within lo..hi (y), cut to the box, as whole rows of the grown run. */
    void AddWhole(double lo, double hi);

    ClipBox m_box;
    double m_half;
    std::vector<Side> m_sides;
    std::vector<QuarterArc> m_quarters;
    std::vector<std::pair<long long, long long>> m_whole; // sorted, apart
    size_t m_next = 0;                                    // the first of them not above the row
    long long m_bareTop = 1, m_bareBottom = 0;
    long long m_grownTop = 0, m_grownBottom = -1; // rows the grown figure may reach
    bool m_solid = false;                         // not all on a line: it has an inside
    double m_inLeft = 0, m_inRight = 0, m_inTop = 0, m_inBottom = 0; // the bounds moved in
    // The sides' lines moved in by `half` as bounds on x in a row: below a - b y (highs), above
    // it (lows); and those of level sides as ny y < c - half (flats).
    std::vector<std::pair<double, double>> m_highs, m_lows, m_flats;
};

ConvexArcs::ConvexArcs(const std::vector<OutlineArc>& arcs, const ClipBox& box, double half)
    : m_box(box), m_half(half)
{
    std::vector<QPointF> ends; // each piece's first and last point
    double mx = 0, my = 0;
    for (const OutlineArc& arc : arcs) {
        QPointF first(arc.cx, arc.cy), last = first;
        if (!arc.point) {
            first = QPointF(arc.cx + arc.rx * std::cos(arc.start), arc.cy - arc.ry * std::sin(arc.start));
            last = QPointF(arc.cx + arc.rx * std::cos(arc.start + arc.sweep),
                           arc.cy - arc.ry * std::sin(arc.start + arc.sweep));
            // An arc of no width or height within a quarter is the segment between its ends.
            if (arc.rx > 0 && arc.ry > 0)
                AddQuarters(arc, m_quarters);
            double mid = arc.start + arc.sweep / 2;
            mx += arc.cx + arc.rx * std::cos(mid);
            my += arc.cy - arc.ry * std::sin(mid);
        } else {
            mx += arc.cx;
            my += arc.cy;
        }
        ends.push_back(first);
        ends.push_back(last);
    }
    // A point inside: the mean of points of the outline.
    mx /= double(arcs.size());
    my /= double(arcs.size());
    auto addSide = [&](QPointF a, QPointF b) {
        Side s{a.x(), a.y(), b.x(), b.y(), 0, 0, 0};
        double dx = s.bx - s.ax, dy = s.by - s.ay, len = std::hypot(dx, dy);
        if (len > 0) {
            s.nx = dy / len;
            s.ny = -dx / len;
            if (s.nx * (mx - s.ax) + s.ny * (my - s.ay) > 0) {
                s.nx = -s.nx;
                s.ny = -s.ny;
            }
            s.c = s.nx * s.ax + s.ny * s.ay;
        }
        m_sides.push_back(s);
    };
    for (size_t i = 0; i < arcs.size(); ++i) {
        if (!arcs[i].point && !(arcs[i].rx > 0 && arcs[i].ry > 0))
            addSide(ends[2 * i], ends[2 * i + 1]); // the arc of no width or height
        addSide(ends[2 * i + 1], ends[(2 * i + 2) % ends.size()]);
    }
    for (const Side& s : m_sides) {
        if (s.nx > 0)
            m_highs.emplace_back((s.c - half) / s.nx, s.ny / s.nx);
        else if (s.nx < 0)
            m_lows.emplace_back((s.c - half) / s.nx, s.ny / s.nx);
        else if (s.ny != 0)
            m_flats.emplace_back(s.ny, s.c);
    }
    // Where each quarter's inner offset curve turns back: the curvature's radius n^3 / (rx ry)
    // is monotonic over a quarter.
    for (QuarterArc& q : m_quarters) {
        if (q.rx == q.ry)
            continue;
        double n = std::cbrt(half * q.rx * q.ry);
        double lo = std::min(q.rx, q.ry), hi = std::max(q.rx, q.ry);
        if (n <= lo || n >= hi)
            continue;
        double t =
            std::asin(std::sqrt(std::clamp((n * n - q.ry * q.ry) / (q.rx * q.rx - q.ry * q.ry), 0.0, 1.0)));
        if (t > q.a && t < q.b)
            q.cusp = t;
    }
    for (QuarterArc& q : m_quarters) {
        double bx = q.mx * ((double(box.x0) + double(box.x1)) / 2 - q.cx),
               by = q.my * (q.cy - (double(box.y0) + double(box.y1)) / 2);
        double toward = std::clamp(std::atan2(by / q.ry, bx / q.rx), q.a, q.b);
        q.lastOuter = toward;
        q.invRx = 1 / q.rx;
        q.invRy = 1 / q.ry;
        for (int k = 0; k < 2; ++k) {
            double t = k ? q.b : q.a;
            q.ends[k] = QPointF(q.cx + q.mx * q.rx * std::cos(t), q.cy - q.my * q.ry * std::sin(t));
        }
        q.nearX = q.cx + q.mx * q.rx * std::cos(toward);
        q.nearY = q.cy - q.my * q.ry * std::sin(toward);
        OffsetCurve out{q.rx, q.ry, half}, in{q.rx, q.ry, -half};
        q.outerY[0] = out.Y(q.a).first;
        q.outerY[1] = out.Y(q.b).first;
        q.cuts[0] = q.a;
        q.cuts[1] = q.cusp > 0 ? q.cusp : q.b;
        q.cuts[2] = q.b;
        for (int k = 0; k < 3; ++k)
            q.innerY[k] = in.Y(q.cuts[k]).first;
        // The tangent of parameter t moved in: x' < X(t) + slope(t) (y(t) - y'), as
        // X0 - slope y' with X0 = X(t) + slope(t) y(t).
        for (int k = 0; k < 2; ++k) {
            double t = k ? q.b : q.a;
            if (t >= kQuarter) {
                q.endSlope[k] = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            q.endSlope[k] = q.rx * std::sin(t) / (q.ry * std::cos(t));
            q.endX[k] = in.X(t) + q.endSlope[k] * in.Y(t).first;
        }
    }
    // Rows the grown figure spans: both ends of the row within `half` of the arcs' points towards
    // the box, or of the sides' ends (a disc the grown figure holds: convex, it holds the row
    // between them), or both inside the figure.
    const double x0 = double(box.x0) + kRight, x1 = double(box.x1) + kRight;
    auto disc = [&](double px, double py) {
        double d = std::max(std::abs(x0 - px), std::abs(x1 - px)), m = half * half - d * d;
        if (m >= 0)
            AddWhole(py - std::sqrt(m), py + std::sqrt(m));
    };
    for (const QuarterArc& q : m_quarters)
        disc(q.nearX, q.nearY);
    for (const Side& s : m_sides) {
        disc(s.ax, s.ay);
        disc(s.bx, s.by);
        // Or within the side's band: 0 <= (p - a).d <= |d|^2 and |(p - a).n| <= half, each
        // linear in y.
        double dx = s.bx - s.ax, dy = s.by - s.ay;
        if (s.nx == 0 && s.ny == 0)
            continue;
        double lo = -HUGE_VAL, hi = HUGE_VAL;
        auto slab = [&](double coef, double base, double from, double to) {
            if (coef == 0) {
                if (base < from || base > to)
                    lo = HUGE_VAL;
                return;
            }
            double u = (from - base) / coef, v = (to - base) / coef;
            lo = std::max(lo, std::min(u, v));
            hi = std::min(hi, std::max(u, v));
        };
        for (double x : {x0, x1}) {
            slab(dy, (x - s.ax) * dx - s.ay * dy, 0, dx * dx + dy * dy);
            slab(s.ny, (x - s.ax) * s.nx - s.ay * s.ny, -half, half);
        }
        if (lo <= hi)
            AddWhole(lo, hi);
    }
    // A point inside, the mean of the ends of the sides and of the quarters; none when it lies on
    // one of their lines (a figure of no width or height): then nothing is inside.
    std::vector<QPointF> corners = ends;
    for (const QuarterArc& q : m_quarters)
        corners.insert(corners.end(), {q.ends[0], q.ends[1]});
    double gx = 0, gy = 0, reach = 0;
    for (const QPointF& p : corners)
        gx += p.x(), gy += p.y();
    gx /= double(corners.size());
    gy /= double(corners.size());
    for (const QPointF& p : corners)
        reach = std::max(reach, std::abs(p.x() - gx) + std::abs(p.y() - gy));
    // Rounding of the points' coordinates, with room.
    const double near = 1e-10 * (reach + std::abs(gx) + std::abs(gy));
    bool& solid = m_solid;
    solid = reach > 0;
    std::vector<std::pair<QPointF, QPointF>> chords; // the convex polygon's edges
    for (const Side& s : m_sides)
        chords.emplace_back(QPointF(s.ax, s.ay), QPointF(s.bx, s.by));
    for (const QuarterArc& q : m_quarters) {
        chords.emplace_back(q.ends[0], q.ends[1]);
    }
    for (const auto& [a, b] : chords) {
        double dx = b.x() - a.x(), dy = b.y() - a.y(), len = std::hypot(dx, dy);
        if (len > 0 && !(std::abs(dy * (gx - a.x()) - dx * (gy - a.y())) / len > near))
            solid = false;
    }
    double lo = solid ? -HUGE_VAL : HUGE_VAL, hi = HUGE_VAL;
    for (double x : {x0, x1}) {
        for (const QuarterArc& q : m_quarters) {
            double u = (x - q.cx) * q.invRx, v = 1 - u * u;
            if (!(v >= 0)) {
                lo = HUGE_VAL;
                break;
            }
            lo = std::max(lo, q.cy - q.ry * std::sqrt(v));
            hi = std::min(hi, q.cy + q.ry * std::sqrt(v));
        }
        for (const Side& s : m_sides) {
            double v = s.c - s.nx * x; // ny y <= v
            if (s.ny > 0)
                hi = std::min(hi, v / s.ny);
            else if (s.ny < 0)
                lo = std::max(lo, v / s.ny);
            else if (!(v >= 0))
                lo = HUGE_VAL;
        }
    }
    if (lo <= hi)
        AddWhole(lo, hi);
    // Or both inside the convex polygon through the ends of the sides and of the quarters,
    // which the figure holds (a round rectangle's corners' ellipses hold little of it).
    lo = solid ? -HUGE_VAL : HUGE_VAL, hi = HUGE_VAL;
    for (const auto& [a, b] : chords) {
        double dx = b.x() - a.x(), dy = b.y() - a.y(), len = std::hypot(dx, dy);
        if (!(len > 0))
            continue;
        double nx = dy / len, ny = -dx / len;
        if (nx * (gx - a.x()) + ny * (gy - a.y()) > 0)
            nx = -nx, ny = -ny;
        double c = nx * a.x() + ny * a.y();
        for (double x : {x0, x1}) {
            double v = c - nx * x; // ny y <= v
            if (ny > 0)
                hi = std::min(hi, v / ny);
            else if (ny < 0)
                lo = std::max(lo, v / ny);
            else if (!(v >= 0))
                lo = HUGE_VAL;
        }
    }
    if (lo <= hi)
        AddWhole(lo, hi);
    std::sort(m_whole.begin(), m_whole.end());
    size_t kept = 0;
    for (const auto& w : m_whole) {
        if (kept > 0 && w.first <= m_whole[kept - 1].second + 1)
            m_whole[kept - 1].second = std::max(m_whole[kept - 1].second, w.second);
        else
            m_whole[kept++] = w;
    }
    m_whole.resize(kept);
    // Rows the shrunk figure may reach: within the figure's bounds moved in by `half` (a row
    // more each way, against rounding). The bounds are those of the sides' ends and the
    // quarters' ends, each quarter running one way in x and in y.
    double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
    auto bound = [&](double x, double y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    for (const QPointF& p : ends)
        bound(p.x(), p.y());
    for (const QuarterArc& q : m_quarters) {
        for (const QPointF& p : q.ends)
            bound(p.x(), p.y());
    }
    const double above = double(box.y0) - 1, below = double(box.y1) + 1;
    m_grownTop = (long long)std::clamp(std::floor(top - half) - 1, above, below);
    m_grownBottom = (long long)std::clamp(std::ceil(bottom + half) + 1, above, below);
    if (left + half <= double(box.x1) + 1 && right - half >= double(box.x0) - 1 &&
        left + half <= right - half && top + half <= bottom - half) {
        double t = std::max(std::floor(top + half) - 1, double(box.y0)),
               b = std::min(std::ceil(bottom - half) + 1, double(box.y1));
        if (t <= b) {
            m_bareTop = (long long)t;
            m_bareBottom = (long long)b;
        }
    }
    // The shrunk figure lies within the figure's bounds moved in by `half`: a bound of its own
    // on a row's bare run. A circle's quarter whose tangents, moved in, all hold that rectangle
    // (cut to the box) bounds no bare run within it: none of its tangents' normals points nearer
    // the rectangle's corner furthest along them than the radius less `half` (a round
    // rectangle's corner whose end tangents are the sides' lines, within rounding).
    m_inLeft = left + half;
    m_inRight = right - half;
    m_inTop = top + half;
    m_inBottom = bottom - half;
    const double x0r = std::max(left + half, double(box.x0) - 1),
                 x1r = std::min(right - half, double(box.x1) + 1),
                 y0r = std::max(top + half, double(box.y0) - 1),
                 y1r = std::min(bottom - half, double(box.y1) + 1);
    for (QuarterArc& q : m_quarters) {
        if (q.rx != q.ry || !(x0r <= x1r && y0r <= y1r))
            continue;
        double kx = q.mx > 0 ? x1r - q.cx : q.cx - x0r, ky = q.my > 0 ? q.cy - y0r : y1r - q.cy;
        double phi = std::atan2(ky, kx), most;
        if (phi > q.a && phi < q.b)
            most = std::hypot(kx, ky);
        else
            most = std::max(kx * std::cos(q.a) + ky * std::sin(q.a), kx * std::cos(q.b) + ky * std::sin(q.b));
        q.idle = most <= q.rx - half + 1e-14 * (std::abs(kx) + std::abs(ky) + q.rx + half);
    }
}

void ConvexArcs::AddWhole(double lo, double hi)
{
    double a = std::max(std::ceil(lo - kBelow), double(m_box.y0)),
           b = std::min(std::floor(hi - kBelow), double(m_box.y1));
    if (a <= b)
        m_whole.emplace_back((long long)a, (long long)b);
}

long long ConvexArcs::WholeGrownUntil(long long y)
{
    if (m_next > 0 && m_whole[m_next - 1].first > y)
        m_next = 0; // asked out of order
    while (m_next < m_whole.size() && m_whole[m_next].second < y)
        ++m_next;
    return m_next == m_whole.size() || m_whole[m_next].first > y ? y - 1 : m_whole[m_next].second;
}

long long ConvexArcs::WholeUntil(long long y)
{
    long long until = WholeGrownUntil(y);
    if (until < y || MayBeBare(y))
        return y - 1;
    return m_bareTop <= m_bareBottom && y < m_bareTop ? std::min(until, m_bareTop - 1) : until;
}

void ConvexArcs::Grown(long long y, long long& from, long long& to)
{
    const ClipBox& box = m_box;
    const double half = m_half;
    if (WholeGrownUntil(y) >= y) {
        from = box.x0;
        to = box.x1;
        return;
    }
    from = 1;
    to = 0;
    if (y < m_grownTop || y > m_grownBottom)
        return;
    const double py = double(y) + kBelow;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    // A run that already spans the box needs nothing more.
    auto spansBox = [&] { return lo - kRight <= double(box.x0) && hi - kRight >= double(box.x1); };
    for (const Side& s : m_sides) {
        if (spansBox())
            break;
        for (auto [cx, cy] : {std::pair(s.ax, s.ay), std::pair(s.bx, s.by)}) {
            double r2 = half * half - (py - cy) * (py - cy);
            if (r2 >= 0) {
                double w = std::sqrt(r2);
                lo = std::min(lo, cx - w);
                hi = std::max(hi, cx + w);
            }
        }
        if (s.nx == 0 && s.ny == 0)
            continue;
        // Within the band: 0 <= (p - a).d <= |d|^2 and |(p - a).n| <= half, each linear in x.
        double dx = s.bx - s.ax, dy = s.by - s.ay, bl = -HUGE_VAL, bh = HUGE_VAL;
        auto slab = [&](double coef, double base, double from, double to) {
            if (coef == 0) {
                if (base < from || base > to)
                    bl = HUGE_VAL;
                return;
            }
            double u = (from - base) / coef, v = (to - base) / coef;
            bl = std::max(bl, std::min(u, v));
            bh = std::min(bh, std::max(u, v));
        };
        double qy = py - s.ay;
        slab(dx, -s.ax * dx + qy * dy, 0, dx * dx + dy * dy);
        slab(s.nx, -s.ax * s.nx + qy * s.ny, -half, half);
        if (bl <= bh) {
            lo = std::min(lo, bl);
            hi = std::max(hi, bh);
        }
    }
    for (QuarterArc& q : m_quarters) {
        if (spansBox())
            break;
        double Y = q.my * (q.cy - py);
        if (q.outerY[0] <= Y && Y <= q.outerY[1]) {
            double x;
            if (q.rx == q.ry) {
                x = std::sqrt(std::max((q.rx + half) * (q.rx + half) - Y * Y, 0.0));
            } else {
                OffsetCurve out{q.rx, q.ry, half};
                q.lastOuter = SolveRising([&](double t) { return out.Y(t); }, Y, q.a, q.b, q.lastOuter);
                x = out.X(q.lastOuter);
            }
            x = q.cx + q.mx * x;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    if (!(lo <= hi))
        return;
    from = (long long)std::clamp(std::ceil(lo - kRight), double(box.x0), double(box.x1) + 1);
    to = (long long)std::clamp(std::floor(hi - kRight), double(box.x0) - 1, double(box.x1));
}

void ConvexArcs::Bare(long long y, long long from, long long to, long long& first, long long& last)
{
    const ClipBox& box = m_box;
    const double half = m_half;
    first = 1;
    last = 0;
    if (!m_solid || y < m_bareTop || y > m_bareBottom || from > to)
        return;
    const double py = double(y) + kBelow;
    // The shrunk figure's run, bare: bl < x < bh.
    if (!(py > m_inTop && py < m_inBottom))
        return;
    double bl = m_inLeft, bh = m_inRight;
    for (const auto& [a, b] : m_highs)
        bh = std::min(bh, a - b * py);
    for (const auto& [a, b] : m_lows)
        bl = std::max(bl, a - b * py);
    for (const auto& [ny, c] : m_flats) {
        if (!(c - half - ny * py > 0))
            bh = -HUGE_VAL;
    }
    for (QuarterArc& q : m_quarters) {
        // Nothing left bare in the run: no bound can give any back.
        if (!(bl < bh) || bh <= double(from) + kRight || bl >= double(to) + kRight)
            break;
        if (q.idle)
            continue;
        OffsetCurve in{q.rx, q.ry, -half};
        double Y = q.my * (q.cy - py);
        // The tangent of parameter t moved in: x' < F(t).
        auto bound = [&](double t) {
            if (t >= kQuarter)
                return Y < q.ry - half ? HUGE_VAL : -HUGE_VAL;
            return in.X(t) + q.rx * std::sin(t) / (q.ry * std::cos(t)) * (in.Y(t).first - Y);
        };
        auto endBound = [&](int k) {
            if (std::isnan(q.endSlope[k]))
                return Y < q.ry - half ? HUGE_VAL : -HUGE_VAL;
            return q.endX[k] - q.endSlope[k] * Y;
        };
        // Whether the run is left with no bare pixel once x' < l: every tangent is a bound,
        // so a row the last row's tangent already closes needs no search.
        auto closes = [&](double l) {
            double low = q.mx > 0 ? bl : std::max(bl, q.cx - l),
                   high = q.mx > 0 ? std::min(bh, q.cx + l) : bh;
            return !(low < high) || high <= double(from) + kRight || low >= double(to) + kRight;
        };
        double least = std::min(endBound(0), endBound(1));
        for (int k = 0; k < 2 && !closes(least); ++k) {
            double p0 = q.cuts[k], p1 = q.cuts[k + 1];
            double y0 = q.innerY[k], y1 = q.innerY[k + 1];
            if (!(p0 < p1) || !(y0 < y1) || Y < y0 || Y > y1)
                continue;
            if (q.rx == q.ry) {
                // A circle's inner offset curve is a circle (rising: its radius is positive),
                // and the tangent where it crosses the row is vertical.
                double r = q.rx - half;
                least = std::min(least, std::sqrt(std::max(r * r - Y * Y, 0.0)));
                continue;
            }
            q.lastInner[k] = std::clamp(q.lastInner[k], p0, p1);
            least = std::min(least, bound(q.lastInner[k]));
            if (closes(least))
                break;
            // The bound is stationary where the curve crosses the row: a parameter 10^-7
            // short of it in y moves the bound by far less than rounding.
            q.lastInner[k] = SolveRising([&](double t) { return in.Y(t); }, Y, p0, p1, q.lastInner[k], 1e-7);
            least = std::min(least, bound(q.lastInner[k]));
        }
        if (q.mx > 0)
            bh = std::min(bh, q.cx + least);
        else
            bl = std::max(bl, q.cx - least);
    }
    if (!(bl < bh))
        return;
    first = (long long)std::clamp(std::floor(bl - kRight) + 1, double(box.x0) - 1, double(box.x1) + 1);
    last = (long long)std::clamp(std::ceil(bh - kRight) - 1, double(box.x0) - 1, double(box.x1) + 1);
    first = std::max(first, from);
    last = std::min(last, to);
}

/* Row y's pixels from..to less the runs `cut` (sorted, apart; none: first > last). */
void AddRunLess(std::vector<Span>& out, long long y, long long from, long long to,
                std::initializer_list<std::pair<long long, long long>> cut)
{
    for (auto [a, b] : cut) {
        if (a > b || b < from || a > to)
            continue;
        if (a > from)
            out.push_back(Span{int(y), int(from), int(a)});
        from = b + 1;
    }
    if (from <= to)
        out.push_back(Span{int(y), int(from), int(to) + 1});
}

/* The cover of a round pen `half` wide each side round a closed convex outline of arcs and sides
 * (ConvexArcs), row by row over the box; `bare` gets the pixels inside that the pen leaves,
 * which are what the brush shows. */
std::vector<Span> ArcsRoundCover(const std::vector<OutlineArc>& arcs, const ClipBox& box, double half,
                                 std::vector<Span>& bare)
{
    ConvexArcs figure(arcs, box, half);
    std::vector<Span> spans;
    spans.reserve(size_t(std::min(box.y1 - box.y0 + 1, 1LL << 16)) * 2);
    for (long long y = figure.Top(), end = figure.Bottom(); y <= end; ++y) {
        // Rows the pen covers from end to end, at once.
        for (long long until = figure.WholeUntil(y); y <= until; ++y)
            spans.push_back(Span{int(y), int(box.x0), int(box.x1) + 1});
        if (y > end)
            break;
        long long from, to, first, last;
        figure.Grown(y, from, to);
        if (from > to)
            continue;
        figure.Bare(y, from, to, first, last);
        if (first <= last)
            bare.push_back(Span{int(y), int(first), int(last) + 1});
        AddRunLess(spans, y, from, to, {{first, last}});
    }
    return spans;
}

/* The same round a pie of more than half a turn, which has a notch. Its pen is the pie grown by
 * `half` less the pie shrunk by it. The grown pie is the union of its two halves grown (each a
 * pie of at most half a turn: convex), at most two runs a row; the shrunk pie is the ellipse
 * shrunk less the missing sector (convex) grown, one run less one run. */
std::vector<Span> NotchedPieRoundCover(const OutlineArc& arc, const OutlineArc& centre, const ClipBox& box,
                                       double half, std::vector<Span>& bare)
{
    OutlineArc first = arc, second = arc, missing = arc, whole = arc;
    first.sweep = second.sweep = arc.sweep / 2;
    second.start = arc.start + arc.sweep / 2;
    missing.start = arc.start + arc.sweep;
    missing.sweep = std::copysign(2 * kPi - std::abs(arc.sweep), arc.sweep);
    whole.sweep = 2 * kPi;
    ConvexArcs halves[2] = {ConvexArcs({first, centre}, box, half), ConvexArcs({second, centre}, box, half)};
    ConvexArcs notch({missing, centre}, box, half), ellipse({whole}, box, half);
    std::vector<Span> spans;
    spans.reserve(size_t(std::min(box.y1 - box.y0 + 1, 1LL << 16)) * 2);
    for (long long y = box.y0; y <= box.y1; ++y) {
        // Rows the pen covers from end to end, at once: whole in either half grown, and with
        // nothing bare (beyond the ellipse's shrunk rows, or whole in the missing sector grown).
        for (long long until = std::max(halves[0].WholeGrownUntil(y), halves[1].WholeGrownUntil(y));
             y <= until;) {
            long long stop = until;
            if (ellipse.MayBeBare(y)) {
                long long whole = notch.WholeGrownUntil(y);
                if (whole < y)
                    break;
                stop = std::min(stop, whole);
            } else {
                stop = std::min(stop, ellipse.NextBare(y) - 1);
            }
            for (; y <= stop; ++y)
                spans.push_back(Span{int(y), int(box.x0), int(box.x1) + 1});
        }
        if (y > box.y1)
            break;
        long long from[2], to[2];
        halves[0].Grown(y, from[0], to[0]);
        halves[1].Grown(y, from[1], to[1]);
        if (from[0] > to[0] || (from[1] <= to[1] && from[1] < from[0])) {
            std::swap(from[0], from[1]);
            std::swap(to[0], to[1]);
        }
        if (from[0] > to[0])
            continue;
        // Two runs, or one when they meet.
        if (from[1] <= to[1] && from[1] <= to[0] + 1) {
            to[0] = std::max(to[0], to[1]);
            from[1] = 1;
            to[1] = 0;
        }
        long long hull = from[1] <= to[1] ? to[1] : to[0];
        long long first = 1, last = 0, cutFrom, cutTo;
        // Nothing bare where the missing sector grown spans the run.
        notch.Grown(y, cutFrom, cutTo);
        if (cutFrom > from[0] || cutTo < hull)
            ellipse.Bare(y, from[0], hull, first, last);
        // The bare runs: first..last less cutFrom..cutTo.
        std::pair<long long, long long> left{first, std::min(last, cutFrom - 1)},
            right{std::max(first, cutTo + 1), last};
        if (cutFrom > cutTo)
            left = {first, last}, right = {1, 0};
        for (auto [a, b] : {left, right}) {
            if (a <= b)
                bare.push_back(Span{int(y), int(a), int(b) + 1});
        }
        for (int k = 0; k < 2; ++k) {
            if (from[k] <= to[k])
                AddRunLess(spans, y, from[k], to[k], {left, right});
        }
    }
    return spans;
}

/* A chord or a pie: one arc, and for the pie its centre. */
bool ChordOrPie(const Figure& f)
{
    return (f.arcs.size() == 1 && !f.arcs[0].point) ||
           (f.arcs.size() == 2 && !f.arcs[0].point && f.arcs[1].point);
}

/* A chord or a pie of no width or height: all of it lies on one line. */
bool FlatChordOrPie(const Figure& f)
{
    return ChordOrPie(f) && !(f.arcs[0].rx > 0 && f.arcs[0].ry > 0);
}

/* The segment a chord or pie of no width or height covers: the stretch of its line the arc runs
 * along (the extremes of the cosine and sine over its parameters), and the pie's centre; as its
 * two ends. */
std::vector<OutlineArc> FlatFigure(const Figure& f)
{
    constexpr double kQuarter = kPi / 2;
    const OutlineArc& a = f.arcs[0];
    double t0 = std::min(a.start, a.start + a.sweep), t1 = std::max(a.start, a.start + a.sweep);
    double cmin = std::min(std::cos(t0), std::cos(t1)), cmax = std::max(std::cos(t0), std::cos(t1));
    double smin = std::min(std::sin(t0), std::sin(t1)), smax = std::max(std::sin(t0), std::sin(t1));
    long long k0 = (long long)std::ceil(t0 / kQuarter);
    for (long long k = k0; double(k) * kQuarter <= t1 && k < k0 + 5; ++k) {
        switch (((k % 4) + 4) % 4) {
        case 0:
            cmax = 1;
            break;
        case 1:
            smax = 1;
            break;
        case 2:
            cmin = -1;
            break;
        default:
            smin = -1;
            break;
        }
    }
    OutlineArc from, to;
    from.point = to.point = true;
    if (a.rx > 0) {
        from.cx = a.cx + a.rx * cmin, to.cx = a.cx + a.rx * cmax;
        from.cy = to.cy = a.cy;
    } else {
        from.cx = to.cx = a.cx;
        from.cy = a.cy - a.ry * smax, to.cy = a.cy - a.ry * smin;
    }
    if (f.arcs.size() == 2) {
        from.cx = std::min(from.cx, a.cx), to.cx = std::max(to.cx, a.cx);
        from.cy = std::min(from.cy, a.cy), to.cy = std::max(to.cy, a.cy);
    }
    return {from, to};
}

/* A bevelled pen round a chord or pie of no width or height: its outline runs along the segment
 * `ends` (FlatFigure) and back, turning about at its ends, where a bevelled join ends the pen
 * square. So its cover is the segment's band, `half` each side, without caps; no brush. */
std::vector<Span> FlatBevelCover(const std::vector<OutlineArc>& ends, const ClipBox& box, double half)
{
    constexpr double kBelow = 1e-8, kRight = 1e-6;
    std::vector<Span> spans;
    const double ax = ends[0].cx, ay = ends[0].cy, dx = ends[1].cx - ax, dy = ends[1].cy - ay;
    const double len = std::hypot(dx, dy);
    if (!(len > 0))
        return spans;
    const double nx = -dy / len, ny = dx / len;
    // The rows the band reaches, and those whose ends both lie in it (whole: the band is convex):
    // the same bounds, linear in y at the row's ends.
    double top = HUGE_VAL, bottom = -HUGE_VAL;
    for (double sy : {ay - half * ny, ay + half * ny, ay + dy - half * ny, ay + dy + half * ny}) {
        top = std::min(top, sy);
        bottom = std::max(bottom, sy);
    }
    double wholeLo = -HUGE_VAL, wholeHi = HUGE_VAL;
    for (double x : {double(box.x0) + kRight, double(box.x1) + kRight}) {
        auto slab = [&](double coef, double base, double from, double to) {
            if (coef == 0) {
                if (base < from || base > to)
                    wholeLo = HUGE_VAL;
                return;
            }
            double u = (from - base) / coef, v = (to - base) / coef;
            wholeLo = std::max(wholeLo, std::min(u, v));
            wholeHi = std::min(wholeHi, std::max(u, v));
        };
        slab(dy, (x - ax) * dx - ay * dy, 0, len * len);
        slab(ny, (x - ax) * nx - ay * ny, -half, half);
    }
    const double y0 = std::max(std::floor(top) - 1, double(box.y0)),
                 y1 = std::min(std::ceil(bottom) + 1, double(box.y1));
    if (!(y0 <= y1))
        return spans;
    for (long long y = (long long)y0; y <= (long long)y1; ++y) {
        if (double(y) + kBelow >= wholeLo && double(y) + kBelow <= wholeHi) {
            spans.push_back(Span{int(y), int(box.x0), int(box.x1) + 1});
            continue;
        }
        // Within the band: 0 <= (p - a).d <= |d|^2 and |(p - a).n| <= half, each linear in x.
        const double qy = double(y) + kBelow - ay;
        double lo = -HUGE_VAL, hi = HUGE_VAL;
        auto slab = [&](double coef, double base, double from, double to) {
            if (coef == 0) {
                if (base < from || base > to)
                    lo = HUGE_VAL;
                return;
            }
            double u = (from - base) / coef, v = (to - base) / coef;
            lo = std::max(lo, std::min(u, v));
            hi = std::min(hi, std::max(u, v));
        };
        slab(dx, -ax * dx + qy * dy, 0, len * len);
        slab(nx, -ax * nx + qy * ny, -half, half);
        if (!(lo <= hi))
            continue;
        long long from = (long long)std::clamp(std::ceil(lo - kRight), double(box.x0), double(box.x1) + 1);
        long long to = (long long)std::clamp(std::floor(hi - kRight), double(box.x0) - 1, double(box.x1));
        if (from <= to)
            spans.push_back(Span{int(y), int(from), int(to) + 1});
    }
    return spans;
}

/* Whether a mitred or bevelled pen round an outline of arcs and sides paints within the box what
 * a round one does. Its joins between the chords an arc is flattened into stray from round ones
 * by half the width times an eighth of the square of the turn between two chords (as round the
 * ellipse, see EllipseTakesCover), as do those where an arc meets a side along its tangent (a
 * round rectangle's corners); there the pen is taken where that stays within a thousandth of a
 * pixel. At a sharp corner (a chord's or a pie's) the join differs from a round one within
 * half the width of the corner (bevelled) or within the mitre's reach (the stroker's limit of
 * ten widths): it is taken only where no such corner comes that near the box. */
bool JoinsLikeRound(const Figure& f, double half, const ClipBox& box, bool mitred)
{
    // The largest turn between two chords whose join strays less than that.
    const double most = std::min(0.1, std::sqrt(8e-3 / half));
    struct Piece
    {
        QPointF from, to, in, out; // its ends and its directions there (none: a point)
    };
    std::vector<Piece> pieces;
    for (const OutlineArc& a : f.arcs) {
        if (a.point) {
            QPointF p(a.cx, a.cy);
            pieces.push_back(Piece{p, p, {}, {}});
            continue;
        }
        if (!(a.rx > 0 && a.ry > 0))
            return false;
        double chords =
            std::clamp(std::ceil(std::abs(a.sweep) * std::max({1.0, a.rx, a.ry}) / 2), 8.0, 100000.0);
        if (std::abs(a.sweep) / chords * std::max(a.rx, a.ry) / std::min(a.rx, a.ry) > most)
            return false;
        double t0 = a.start, t1 = a.start + a.sweep, sign = a.sweep < 0 ? -1 : 1;
        auto at = [&](double t) { return QPointF(a.cx + a.rx * std::cos(t), a.cy - a.ry * std::sin(t)); };
        auto along = [&](double t) { return QPointF(-a.rx * std::sin(t), -a.ry * std::cos(t)) * sign; };
        pieces.push_back(Piece{at(t0), at(t1), along(t0), along(t1)});
    }
    // The directions round the outline: each arc's, and each side's between them.
    struct Turn
    {
        QPointF at, in, out;
    };
    std::vector<Piece> path;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (!p.in.isNull())
            path.push_back(p);
        const QPointF a = p.to, b = pieces[(i + 1) % pieces.size()].from;
        if (a != b)
            path.push_back(Piece{a, b, b - a, b - a});
    }
    const double x0 = double(box.x0), x1 = double(box.x1) + 1, y0 = double(box.y0), y1 = double(box.y1) + 1;
    for (size_t i = 0; i < path.size(); ++i) {
        QPointF at = path[i].to, in = path[i].out, out = path[(i + 1) % path.size()].in;
        double cross = in.x() * out.y() - in.y() * out.x(), dot = in.x() * out.x() + in.y() * out.y();
        double turn = std::abs(std::atan2(cross, dot));
        if (turn <= most)
            continue;
        // A sharp corner, far enough from the box? A mitre's tip lies half the width over the
        // cosine of half the turn from it, and the stroker cuts it at ten widths.
        double reach = half;
        if (mitred) {
            double tip = std::cos(turn / 2) > 0 ? half / std::cos(turn / 2) : HUGE_VAL;
            reach = tip > 20 * half ? 22 * half : tip;
        }
        double dx = std::max({x0 - at.x(), 0.0, at.x() - x1}), dy = std::max({y0 - at.y(), 0.0, at.y() - y1});
        if (!(std::hypot(dx, dy) > reach + 2))
            return false;
    }
    return true;
}

/* Whether an outline of arcs has its pen worked out from the curves: as for the ellipse, arcs
 * that would be flattened into more chords than the stroker takes, and radii that are not
 * nothing; the outline convex, a pie with a notch, or a chord or pie of no width or height; the
 * pen round, or mitred or bevelled where its joins paint in the box what round ones do. */
bool ArcsTakeCover(const Figure& f, const GdiPen& pen, int width, const ClipBox& box)
{
    if (!t_ellipseCover || width <= 1)
        return false;
    bool flat = FlatChordOrPie(f), notched = !f.convex && f.arcs.size() == 2 && ChordOrPie(f);
    if (!f.convex && !flat && !notched)
        return false;
    double chords = 0;
    for (const OutlineArc& a : f.arcs) {
        if (a.point)
            continue;
        // An arc of no width or height is taken only as a round rectangle's corner, a quarter
        // from an axis (the segment between its ends), or as a chord or pie (FlatFigure).
        bool quarter = std::abs(a.sweep) <= kPi / 2 && std::abs(std::remainder(a.start, kPi / 2)) <= 1e-12;
        if (!(a.rx > 0 && a.ry > 0) && !((quarter || flat) && a.rx >= 0 && a.ry >= 0))
            return false;
        // As EllipseArc flattens it.
        chords += std::clamp(std::ceil(std::abs(a.sweep) * std::max({1.0, a.rx, a.ry}) / 2), 8.0, 100000.0);
    }
    if (chords <= double(t_strokedSegments) &&
        (chords <= double(t_strokedSegments / 8) || width <= kHugeWidth))
        return false;
    int join = pen.m_style & PS_JOIN_MASK;
    return join == PS_JOIN_ROUND || (flat && join == PS_JOIN_BEVEL) ||
           (!flat && JoinsLikeRound(f, width / 2.0, box, join == PS_JOIN_MITER));
}

/* The pen's cover of an outline ArcsTakeCover takes. */
std::vector<Span> ArcsCover(const Figure& f, const GdiPen& pen, const ClipBox& box, double half,
                            std::vector<Span>& bare)
{
    if (FlatChordOrPie(f)) {
        if ((pen.m_style & PS_JOIN_MASK) == PS_JOIN_BEVEL)
            return FlatBevelCover(FlatFigure(f), box, half);
        return ArcsRoundCover(FlatFigure(f), box, half, bare);
    }
    if (!f.convex)
        return NotchedPieRoundCover(f.arcs[0], f.arcs[1], box, half, bare);
    return ArcsRoundCover(f.arcs, box, half, bare);
}

std::vector<Span> StrokeSpans(const Figure& figure, const GdiPen& pen, int width, const ClipBox& box)
{
    // A pen's cost follows the segments near the box, not its width: a round pen reaches half
    // its width (and covers the box from one segment when it is wide enough), the others'
    // square caps and mitres reach further.
    bool round =
        (pen.m_style & PS_ENDCAP_MASK) == PS_ENDCAP_ROUND && (pen.m_style & PS_JOIN_MASK) == PS_JOIN_ROUND;
    std::vector<bool> closed;
    std::vector<Contour> contours;
    if (round) {
        if (CapsuleCoversBox(figure, box, width / 2.0)) {
            std::vector<Span> all;
            for (long long y = box.y0; y <= box.y1; ++y)
                all.push_back(Span{int(y), int(box.x0), int(box.x1) + 1});
            return all;
        }
        std::vector<bool> cutClosed;
        std::vector<Contour> cut = CutForStroke(figure, box, width / 2.0 + 4, cutClosed);
        for (size_t k = 0; k < cut.size(); ++k) {
            Figure piece;
            piece.closed = cutClosed[k];
            piece.contours.push_back(std::move(cut[k]));
            for (Contour& c : KeepNearSegments(piece, box, width / 2.0 + 4, closed))
                contours.push_back(std::move(c));
        }
        size_t segments = 0;
        for (size_t k = 0; k < contours.size(); ++k)
            segments += closed[k] || contours[k].size() < 2 ? contours[k].size() : contours[k].size() - 1;
        if (segments > t_strokedSegments || (segments > t_strokedSegments / 8 && width > kHugeWidth)) {
            if (t_convexCover && contours.size() == 1 && closed[0]) {
                if (auto spans = ConvexRoundCover(contours[0], box, width / 2.0))
                    return *spans;
            }
            return RoundCover(contours, closed, box, width / 2.0).Spans();
        }
    } else {
        contours = CutForStroke(figure, box, 6.0 * width + 4, closed);
    }
    QPainterPath path;
    for (size_t k = 0; k < contours.size(); ++k) {
        const Contour& c = contours[k];
        path.moveTo(c[0]);
        for (size_t i = 1; i < c.size(); ++i) path.lineTo(c[i]);
        if (closed[k]) path.closeSubpath();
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
    return ScanContours(polys, WINDING, int(box.y0), int(box.y1) + 1);
}

void PaintSpans(const Raster& r, const std::vector<Span>& spans, const Paint& paint)
{
    if (r.valid && !paint.pattern && paint.rop2 == R2_COPYPEN && r.view.format == PixelFormat::Rgb32 &&
        !r.single.isEmpty()) {
        // A solid pen or brush through one clip rectangle: an outline's runs of a few pixels
        // go straight to the row, longer ones to the vector fill.
        const QRect& c = r.single;
        const uint32_t value = paint.value | 0xFF000000u;
        for (const Span& s : spans) {
            int sy = s.y + r.offY;
            if (sy < c.top() || sy > c.bottom())
                continue;
            int a = std::max(s.x0 + r.offX, c.left()), b = std::min(s.x1 + r.offX, c.right() + 1);
            if (b - a >= 8) {
                r.Span(s.y, s.x0, s.x1, paint);
                continue;
            }
            auto* row = reinterpret_cast<uint32_t*>(r.view.Row(sy));
            for (int x = a; x < b; ++x)
                row[x] = value;
        }
        return;
    }
    for (const Span& s : spans) r.Span(s.y, s.x0, s.x1, paint);
}

/* A wide pen's spans: rows of the same span one under another (a huge pen covering the box)
 * painted as one rectangle, the others as spans. */
void PaintWideSpans(const Raster& r, const std::vector<Span>& spans, const Paint& paint)
{
    std::vector<Span> rest;
    for (size_t i = 0, j; i < spans.size(); i = j) {
        const Span& s = spans[i];
        for (j = i + 1; j < spans.size(); ++j) {
            const Span& t = spans[j];
            if (t.y != spans[j - 1].y + 1 || t.x0 != s.x0 || t.x1 != s.x1)
                break;
        }
        if (j - i > 1)
            r.Rect(s.x0, s.y, s.x1, spans[j - 1].y + 1, paint);
        else
            rest.push_back(s);
    }
    PaintSpans(r, rest, paint);
}

} // namespace

Contour EllipseArc(double cx, double cy, double rx, double ry, double start, double sweep)
{
    return EllipseArc(cx, cy, rx, ry, start, sweep, nullptr);
}

namespace {

/* The angle of p about c, y upwards. */
double AngleAbout(QPointF c, QPointF p)
{
    return std::atan2(-(p.y() - c.y()), p.x() - c.x());
}

double Wrapped(double a)
{
    return std::remainder(a, 2 * kPi);
}

/* The arc's points every `step` from `start` whose index lies in the kept ranges, the gaps
 * between them (wholly outside the window) walked round the window's edge instead, turning
 * about its centre as far as the curve does. */
Contour SparseArc(double cx, double cy, double rx, double ry, double start, double step, long long n,
                  const std::vector<std::pair<long long, long long>>& kept, const QRectF& window)
{
    auto at = [&](long long i) {
        if (i == n)
            return QPointF(cx + rx * std::cos(start + n * step), cy - ry * std::sin(start + n * step));
        double t = start + double(i) * step;
        return QPointF(cx + rx * std::cos(t), cy - ry * std::sin(t));
    };
    QPointF c = window.center();
    // Seen from a point inside the ellipse the curve turns one way all along; from outside, a
    // convex curve never turns half a turn.
    double ux = (c.x() - cx) / rx, uy = (c.y() - cy) / ry;
    bool inside = ux * ux + uy * uy < 1;
    auto clamp = [&](QPointF p) {
        return QPointF(std::clamp(p.x(), window.left(), window.right()),
                       std::clamp(p.y(), window.top(), window.bottom()));
    };
    const QPointF corners[] = {window.topRight(), window.topLeft(), window.bottomLeft(),
                               window.bottomRight()};
    Contour out;
    long long last = -1;
    for (const auto& [i0, i1] : kept) {
        if (last >= 0 && i0 > last + 1) {
            QPointF p = at(last), q = at(i0);
            double turn = Wrapped(AngleAbout(c, q) - AngleAbout(c, p));
            if (inside && step > 0 && turn <= 0)
                turn += 2 * kPi;
            if (inside && step < 0 && turn >= 0)
                turn -= 2 * kPi;
            QPointF pc = clamp(p), qc = clamp(q);
            double from = AngleAbout(c, pc);
            double to = from + turn - Wrapped(from - AngleAbout(c, p)) -
                        Wrapped(AngleAbout(c, q) - AngleAbout(c, qc));
            out.push_back(pc);
            // The window's corners passed on the way, in order.
            std::vector<std::pair<double, int>> passed;
            double lo = std::min(from, to), hi = std::max(from, to);
            for (int k = 0; k < 4; ++k) {
                double a = AngleAbout(c, corners[k]);
                for (double v = a + 2 * kPi * std::ceil((lo - a) / (2 * kPi)); v < hi; v += 2 * kPi)
                    if (v > lo)
                        passed.emplace_back(v, k);
            }
            std::sort(passed.begin(), passed.end());
            if (to < from)
                std::reverse(passed.begin(), passed.end());
            for (const auto& v : passed)
                out.push_back(corners[v.second]);
            out.push_back(qc);
        }
        for (long long i = std::max(i0, last + 1); i <= i1; ++i)
            out.push_back(at(i));
        last = std::max(last, i1);
    }
    return out;
}

} // namespace

Contour EllipseArc(double cx, double cy, double rx, double ry, double start, double sweep,
                   const QRectF* window)
{
    // Chords of about two pixels: they stray from the curve by less than a tenth of a pixel
    // once the radius passes five pixels.
    double radius = std::max(std::abs(rx), std::abs(ry));
    double wanted = std::ceil(std::abs(sweep) * std::max(1.0, radius) / 2);
    if (window && wanted > 100000 && rx > 0 && ry > 0 && !window->isEmpty()) {
        // A curve too long to flatten whole: only its points near the window are made, found
        // from where it crosses the window's edges.
        long long n = (long long)std::min(wanted, 1e18);
        double step = sweep / double(n);
        std::vector<double> cuts{0, 2 * kPi};
        auto crossings = [&](double v, bool alongX) {
            double u = alongX ? (v - cx) / rx : (cy - v) / ry;
            if (u < -1 || u > 1)
                return;
            double a = alongX ? std::acos(u) : std::asin(u);
            double b = alongX ? -a : kPi - a;
            for (double t : {a, b})
                cuts.push_back(t - 2 * kPi * std::floor(t / (2 * kPi)));
        };
        crossings(window->left(), true);
        crossings(window->right(), true);
        crossings(window->top(), false);
        crossings(window->bottom(), false);
        std::sort(cuts.begin(), cuts.end());
        std::vector<std::pair<long long, long long>> kept{{0, 0}, {n, n}};
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            double mid = (cuts[k] + cuts[k + 1]) / 2;
            QPointF p(cx + rx * std::cos(mid), cy - ry * std::sin(mid));
            if (!window->contains(p))
                continue;
            for (int m = -2; m <= 2; ++m) {
                double a = (cuts[k] + 2 * kPi * m - start) / step,
                       b = (cuts[k + 1] + 2 * kPi * m - start) / step;
                // Two points either side: the chords that cross the edge stay whole.
                long long i0 = (long long)std::max(0.0, std::floor(std::min(a, b)) - 2);
                long long i1 = (long long)std::min(double(n), std::ceil(std::max(a, b)) + 2);
                if (std::max(a, b) >= -2 && std::min(a, b) <= double(n) + 2 && i0 <= i1)
                    kept.emplace_back(i0, i1);
            }
        }
        std::sort(kept.begin(), kept.end());
        // A window as large as the curve (a pen as wide as it): the whole curve, as below.
        double count = 0;
        for (const auto& [i0, i1] : kept)
            count += double(i1 - i0) + 1;
        if (count <= 100000)
            return SparseArc(cx, cy, rx, ry, start, step, n, kept, *window);
    }
    int n = int(std::clamp(wanted, 8.0, 100000.0));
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

namespace {

/* Where a curve drawn with the DC's pen can show: the clip box grown by what the pen reaches.
 * None for a styled one-pixel pen, whose dashes count along the whole curve. */
std::optional<QRectF> CurveWindow(DeviceContext& dc)
{
    Raster r = dc.GetRaster();
    if (!r.valid)
        return std::nullopt;
    ClipBox box = DeviceClipBox(r);
    if (box.Empty())
        return std::nullopt;
    PenPaint pen = MakePenPaint(dc, r.view.format);
    bool styled = pen.style != PS_SOLID && pen.style != PS_INSIDEFRAME && pen.style != PS_NULL;
    if (styled && pen.width <= 1)
        return std::nullopt;
    double margin = (pen.style != PS_NULL && pen.width > 1 ? 6.0 * pen.width : 0) + 8;
    return QRectF(QPointF(double(box.x0) - margin, double(box.y0) - margin),
                  QPointF(double(box.x1) + margin, double(box.y1) + margin));
}

/* The contour of an outline of arcs and sides. */
Contour ArcsContour(const Figure& f, const std::optional<QRectF>& window)
{
    Contour c;
    for (const OutlineArc& a : f.arcs) {
        if (a.point) {
            c.emplace_back(a.cx, a.cy);
            continue;
        }
        Contour arc = EllipseArc(a.cx, a.cy, a.rx, a.ry, a.start, a.sweep, window ? &*window : nullptr);
        c.insert(c.end(), arc.begin(), arc.end());
    }
    return c;
}

/* The contour of a whole ellipse figure, for the pens its rows do not draw. */
Contour EllipseContour(const Figure& f, const std::optional<QRectF>& window)
{
    QRectF q(QPointF(double(f.l), double(f.t)), QPointF(double(f.r), double(f.b)));
    QPointF c = q.center();
    return EllipseArc(c.x(), c.y(), q.width() / 2, q.height() / 2, 0, 2 * kPi, window ? &*window : nullptr);
}

} // namespace

void DrawFigure(DeviceContext& dc, const Figure& given, long long* styleIndex)
{
    Raster r = dc.GetRaster();
    if (!r.valid) return;
    // Only what falls in the clip box is worked out, whatever the figure's size.
    ClipBox box = DeviceClipBox(r);
    if (box.Empty()) return;
    int y0 = int(box.y0), y1 = int(box.y1) + 1;
    PenPaint pen = MakePenPaint(dc, r.view.format);
    const GdiPen& gdiPen = *dc.m_state.pen;
    bool drawPen = pen.style != PS_NULL;
    auto brush = dc.m_state.brush;
    bool fill = given.filled && brush && brush->m_style != BS_NULL;

    long long local = 0;
    long long& phase = styleIndex ? *styleIndex : local;
    auto paintPixel = [&](int x, int y, bool on) {
        if (on) r.Pixel(x, y, pen.on);
        else if (pen.opaqueGaps) r.Pixel(x, y, pen.gap);
    };
    bool styled = pen.style != PS_SOLID && pen.style != PS_INSIDEFRAME;
    // An ellipse's outline comes from its rows; a styled one is walked row by row from its
    // start, up to a height.
    EllipseRows ellipse(given.l, given.t, given.r, given.b);
    // Most ellipses: a one-pixel solid pen and a solid brush (or none) copied onto a window's
    // pixels through one clip rectangle, the rows straight to the pixels in one pass.
    auto plainCopy = [](const Paint& p) { return !p.pattern && p.rop2 == R2_COPYPEN; };
    if (given.ellipse && t_ellipseOnePass && drawPen && !styled && pen.width <= 1 && plainCopy(pen.on) &&
        r.view.format == PixelFormat::Rgb32 && !r.single.isEmpty() && !r.vectors) {
        Paint inside;
        if (fill) {
            inside = dc.BrushPaint(*brush, r.view.format);
            if (IsDcBrush(dc.m_state.brushHandle))
                inside.value = DeviceValue(r.view.format, dc.m_state.dcBrushColor);
        }
        if (!fill || plainCopy(inside)) {
            PaintEllipseRows(r, ellipse, box, pen.on.value, fill ? &inside.value : nullptr);
            return;
        }
    }
    bool ellipseRows = given.ellipse && pen.width <= 1 && (!styled || given.b - given.t < kMaxWalkedRows);
    if (ellipseRows)
        ellipse.Keep(box.y0, box.y1);
    // A long outline's wide pen is worked out from the curve, row by row: no contour.
    bool ellipseCover = given.ellipse && given.contours.empty() && drawPen && pen.width > 1 &&
                        EllipseTakesCover(given, gdiPen, pen.width);
    // So is a long convex outline of arcs and sides.
    bool arcsCover = !given.arcs.empty() && given.contours.empty() && drawPen && pen.width > 1 &&
                     ArcsTakeCover(given, gdiPen, pen.width, box);
    // An ellipse's contour is made only for the pens its rows do not draw, an outline of arcs'
    // for all but that cover.
    Figure withContour;
    bool needContour = given.ellipse && given.contours.empty() && drawPen && !ellipseRows && !ellipseCover;
    bool arcsContour = !given.arcs.empty() && given.contours.empty() && !arcsCover;
    if (needContour) {
        withContour = given;
        withContour.contours.push_back(EllipseContour(given, CurveWindow(dc)));
    } else if (arcsContour) {
        withContour = given;
        withContour.contours.push_back(ArcsContour(given, CurveWindow(dc)));
        needContour = true;
    }
    const Figure& figure = needContour ? withContour : given;
    // The brush stays off the outline's pixels only where that shows: a mix mode that
    // combines rather than replaces, or a styled pen's transparent gaps. The rows of an
    // ellipse keep its inside off its outline anyway.
    bool exclude = fill && drawPen && !ellipseRows &&
                   (pen.on.rop2 != R2_COPYPEN || (styled && !pen.opaqueGaps && pen.width <= 1));
    std::vector<Pixel> outline;
    std::vector<Span> penSpans, bare;
    if (drawPen) {
        if (arcsCover) {
            penSpans = ArcsCover(given, gdiPen, box, pen.width / 2.0, bare);
        } else if (ellipseCover) {
            penSpans = EllipseRoundCover((double(given.l) + double(given.r)) / 2,
                                         (double(given.t) + double(given.b)) / 2,
                                         (double(given.r) - double(given.l)) / 2,
                                         (double(given.b) - double(given.t)) / 2, box, pen.width / 2.0);
        } else if (pen.width > 1) {
            penSpans = StrokeSpans(figure, gdiPen, pen.width, box);
        } else if (exclude) {
            for (const Contour& c : figure.contours) {
                VisitOutline(c, figure.closed, pen.style, phase, box,
                             [&](int x, int y, bool on) { outline.push_back(Pixel{x, y, on}); });
            }
            penSpans = PixelSpans(outline);
        }
    }
    if (fill) {
        std::vector<Span> inside;
        if (arcsCover) {
            inside = std::move(bare); // what the pen leaves of the inside
        } else if (!figure.ellipse) {
            inside = ScanContours(figure.contours, figure.fillMode, y0, y1);
        } else if (!drawPen) {
            // Without a pen, one pixel smaller on the right and below, as a rectangle.
            inside = EllipseSpans(EllipseRows(figure.l, figure.t, figure.r - 1, figure.b - 1), box, EllipsePart::Whole);
        } else if (pen.width > 1) {
            inside = EllipseSpansBesidePen(ellipse, box, penSpans);
        } else {
            inside = EllipseSpans(ellipse, box, EllipsePart::Inside);
        }
        // The bare runs of the arcs' cover lie off its pen already.
        if (!arcsCover && (exclude || pen.width > 1))
            inside = SubtractSpans(inside, penSpans);
        Paint paint = dc.BrushPaint(*brush, r.view.format);
        if (IsDcBrush(dc.m_state.brushHandle)) paint.value = DeviceValue(r.view.format, dc.m_state.dcBrushColor);
        PaintSpans(r, inside, paint);
    }
    if (!drawPen) return;
    if (pen.width > 1) {
        PaintWideSpans(r, penSpans, pen.on);
    } else if (exclude) {
        for (const Pixel& p : outline) paintPixel(p.x, p.y, p.on);
    } else if (ellipseRows && !styled) {
        PaintSpans(r, EllipseSpans(ellipse, box, EllipsePart::Outline), pen.on);
    } else if (ellipseRows) {
        WalkEllipse(ellipse, box, pen.style, phase, paintPixel);
    } else {
        for (const Contour& c : figure.contours) VisitOutline(c, figure.closed, pen.style, phase, box, paintPixel);
    }
}

size_t SetStrokedSegments(size_t segments)
{
    return std::exchange(t_strokedSegments, segments);
}

bool SetConvexCover(bool on)
{
    return std::exchange(t_convexCover, on);
}

bool SetEllipseCover(bool on)
{
    return std::exchange(t_ellipseCover, on);
}

bool SetEllipseOnePass(bool on)
{
    return std::exchange(t_ellipseOnePass, on);
}

} // namespace qxgdi

using namespace qxgdi;

namespace {

/* The device box of a bounding-rectangle shape in pixel indices (right and bottom inclusive),
 * shrunk for an inside-frame pen so that the whole pen stays within the rectangle. Empty
 * (right < left) when the rectangle has no width or height. */
struct PixelBox {
    long long l, t, r, b;
    bool Empty() const { return r < l || b < t; }
    QRectF Rect() const { return QRectF(QPointF(double(l), double(t)), QPointF(double(r), double(b))); }
};

PixelBox ShapeBox(DeviceContext& dc, int l, int t, int r, int b)
{
    DevicePoint a = ToDevice64(dc, POINT{l, t}), c = ToDevice64(dc, POINT{r, b});
    if (a.x > c.x) std::swap(a.x, c.x);
    if (a.y > c.y) std::swap(a.y, c.y);
    PixelBox box{a.x, a.y, c.x - 1, c.y - 1};
    if (box.Empty()) return box;
    const GdiPen& pen = *dc.m_state.pen;
    if (pen.Style() == PS_INSIDEFRAME && pen.m_width > 1) {
        int w = dc.DeviceLengthX(pen.m_width);
        if (w > 1) {
            box.l += w / 2;
            box.t += w / 2;
            box.r -= (w - 1) / 2;
            box.b -= (w - 1) / 2;
            if (box.r < box.l) box.l = box.r = box.l + (box.r - box.l) / 2;
            if (box.b < box.t) box.t = box.b = box.t + (box.b - box.t) / 2;
        }
    }
    return box;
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
OutlineArc CallArc(DeviceContext& dc, const QRectF& box, POINT startRay, POINT endRay)
{
    DevicePoint s = ToDevice64(dc, startRay), e = ToDevice64(dc, endRay);
    double a0 = RayAngle(box, QPointF(double(s.x), double(s.y)));
    double a1 = RayAngle(box, QPointF(double(e.x), double(e.y)));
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
    return OutlineArc{c.x(), c.y(), box.width() / 2, box.height() / 2, a0, sweep};
}

Contour ArcContour(DeviceContext& dc, const QRectF& box, POINT startRay, POINT endRay)
{
    OutlineArc a = CallArc(dc, box, startRay, endRay);
    std::optional<QRectF> window = CurveWindow(dc);
    return EllipseArc(a.cx, a.cy, a.rx, a.ry, a.start, a.sweep, window ? &*window : nullptr);
}

Contour DevicePoints(DeviceContext& dc, const POINT* points, int count)
{
    Contour c;
    c.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        DevicePoint d = ToDevice64(dc, points[i]);
        c.emplace_back(double(d.x), double(d.y));
    }
    return c;
}

template <class R, class F> BOOL WithDc(HDC hdc, R record, F draw)
{
    DeviceContext* dc = DrawingDc(hdc); // no reference: drawing does not delete the DC
    if (!dc) return FALSE;
    dc->Record(record);
    draw(*dc);
    return TRUE;
}

/* Paints device pixels x0 <= x < x1, y0 <= y < y1, cut to the clip box first. */
void PaintClipped(const Raster& r, const ClipBox& box, long long x0, long long y0, long long x1, long long y1,
                  const Paint& paint)
{
    x0 = std::max(x0, box.x0);
    y0 = std::max(y0, box.y0);
    x1 = std::min(x1, box.x1 + 1);
    y1 = std::min(y1, box.y1 + 1);
    if (x0 < x1 && y0 < y1) r.Rect(int(x0), int(y0), int(x1), int(y1), paint);
}

/* A rectangle with a solid one-pixel pen or none: its edges and inside as rectangles cut to the
 * clip box, directly. */
bool PlainRectangle(DeviceContext& dc, const PixelBox& box)
{
    const GdiPen& gdiPen = *dc.m_state.pen;
    int style = gdiPen.Style();
    bool noPen = style == PS_NULL;
    if (!noPen && (style != PS_SOLID && style != PS_INSIDEFRAME)) return false;
    Raster r = dc.GetRaster();
    if (!r.valid) return true;
    PenPaint pen = MakePenPaint(dc, r.view.format);
    if (!noPen && pen.width > 1) return false;
    ClipBox clip = DeviceClipBox(r);
    long long l = box.l, t = box.t, rr = box.r, b = box.b;
    auto brush = dc.m_state.brush;
    if (brush && brush->m_style != BS_NULL) {
        Paint paint = dc.BrushPaint(*brush, r.view.format);
        if (IsDcBrush(dc.m_state.brushHandle)) paint.value = DeviceValue(r.view.format, dc.m_state.dcBrushColor);
        // Without a pen the inside reaches the left and top edges, not the right and bottom.
        long long il = noPen ? l : l + 1, it = noPen ? t : t + 1;
        PaintClipped(r, clip, il, it, rr, b, paint);
    }
    if (noPen) return true;
    PaintClipped(r, clip, l, t, rr + 1, t + 1, pen.on);
    if (b > t) PaintClipped(r, clip, l, b, rr + 1, b + 1, pen.on);
    PaintClipped(r, clip, l, t + 1, l + 1, b, pen.on);
    if (rr > l) PaintClipped(r, clip, rr, t + 1, rr + 1, b, pen.on);
    return true;
}

} // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    auto again = [=](HDC t) { Rectangle(t, left, top, right, bottom); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        PixelBox box = ShapeBox(dc, left, top, right, bottom);
        if (box.Empty() || PlainRectangle(dc, box)) return;
        QRectF q = box.Rect();
        Figure f;
        f.contours.push_back(Contour{q.topLeft(), q.topRight(), q.bottomRight(), q.bottomLeft()});
        DrawFigure(dc, f);
    });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom)
{
    auto again = [=](HDC t) { Ellipse(t, left, top, right, bottom); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        PixelBox box = ShapeBox(dc, left, top, right, bottom);
        if (box.Empty()) return;
        Figure f; // its contour is made by DrawFigure when the pen needs it
        f.ellipse = true;
        f.l = box.l;
        f.t = box.t;
        f.r = box.r;
        f.b = box.b;
        DrawFigure(dc, f);
    });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height)
{
    auto again = [=](HDC t) { RoundRect(t, left, top, right, bottom, width, height); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        PixelBox pixels = ShapeBox(dc, left, top, right, bottom);
        if (pixels.Empty()) return;
        QRectF box = pixels.Rect();
        double rx = std::min(double(dc.DeviceLengthX(width)) - 1, box.width()) / 2;
        double ry = std::min(double(dc.DeviceLengthY(height)) - 1, box.height()) / 2;
        rx = std::max(rx, 0.0);
        ry = std::max(ry, 0.0);
        Figure f; // its contour is made by DrawFigure when the pen needs it
        f.convex = true;
        auto corner = [&](double cx, double cy, double from) {
            f.arcs.push_back(OutlineArc{cx, cy, rx, ry, from, kPi / 2});
        };
        corner(box.right() - rx, box.top() + ry, 0);
        corner(box.left() + rx, box.top() + ry, kPi / 2);
        corner(box.left() + rx, box.bottom() - ry, kPi);
        corner(box.right() - rx, box.bottom() - ry, 3 * kPi / 2);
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
        PixelBox box = ShapeBox(dc, left, top, right, bottom);
        if (box.Empty()) return;
        f.contours.push_back(ArcContour(dc, box.Rect(), POINT{xStart, yStart}, POINT{xEnd, yEnd}));
        DrawFigure(dc, f);
    });
}

BOOL Chord(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    auto again = [=](HDC t) { Chord(t, left, top, right, bottom, xStart, yStart, xEnd, yEnd); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        Figure f; // its contour is made by DrawFigure when the pen needs it
        PixelBox box = ShapeBox(dc, left, top, right, bottom);
        if (box.Empty())
            return;
        f.arcs.push_back(CallArc(dc, box.Rect(), POINT{xStart, yStart}, POINT{xEnd, yEnd}));
        f.convex = true; // an ellipse cut by a line
        DrawFigure(dc, f);
    });
}

BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    auto again = [=](HDC t) { Pie(t, left, top, right, bottom, xStart, yStart, xEnd, yEnd); };
    return WithDc(hdc, again, [&](DeviceContext& dc) {
        PixelBox pixels = ShapeBox(dc, left, top, right, bottom);
        if (pixels.Empty()) return;
        QRectF box = pixels.Rect();
        Figure f; // its contour is made by DrawFigure when the pen needs it
        f.arcs.push_back(CallArc(dc, box, POINT{xStart, yStart}, POINT{xEnd, yEnd}));
        OutlineArc centre;
        centre.cx = box.center().x();
        centre.cy = box.center().y();
        centre.point = true;
        f.arcs.push_back(centre);
        f.convex = std::abs(f.arcs[0].sweep) <= kPi; // a wider pie has a notch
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
        Contour p = DevicePoints(dc, points, int(std::min<DWORD>(count, INT_MAX)));
        path.moveTo(p[0]);
        for (size_t i = 1; i + 2 < p.size(); i += 3) path.cubicTo(p[i], p[i + 1], p[i + 2]);
        Figure f;
        f.closed = false;
        f.filled = false;
        for (const QPolygonF& poly : path.toSubpathPolygons()) f.contours.emplace_back(poly.begin(), poly.end());
        DrawFigure(dc, f);
    });
}
