/*
 * Turns polygon contours into rows of half-open pixel spans. Scan builds an edge from each point
 * to the next, closing the last to the first, and walks the rows with a list of the edges crossing
 * each integer row. It sorts the crossings and picks spans by even-odd or nonzero winding. Runs of
 * rows crossed only by the same vertical edges are reported once, with an end row. ScanContours
 * expands those runs to one span per row, while ScanBands keeps them as bands and gives up past a
 * band limit. NormaliseSpans and SubtractSpans work on span lists sorted by row, then by x.
 */
#include "gdi/scan.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qxgdi {

namespace {

struct Edge {
    double yTop;    // the upper end
    double yBottom; // the lower end
    double xAtTop;
    double slope; // dx per dy
    int dir;      // +1 downwards, -1 upwards
    // Both ends on integer points: crossings are computed exactly.
    bool exact;
    // Integer copies of the ends, set only when exact and left at zero otherwise.
    long long x0, y0, x1, y1;
    bool Vertical() const { return exact && x0 == x1; }
};

bool Integral(double v)
{
    // The bound lies below 2^53, so such a value is exact as a double and fits in long long.
    return std::abs(v) < 9.0e15 && v == std::floor(v);
}

// Integer division truncates toward zero, so a positive inexact quotient is raised by one; with a
// negative one, truncation already rounds up. The divisor here is always positive. For example,
// 7/2 gives 4 and -7/2 gives -3. The clamp to ±2^62 keeps x0 plus the result within long long.
long long CeilDiv(__int128 a, __int128 b)
{
    __int128 q = a / b;
    if (a % b != 0 && a > 0) ++q;
    return (long long)std::clamp<__int128>(q, -(__int128(1) << 62), __int128(1) << 62);
}

int ClampSpan(long long x)
{
    return int(std::clamp<long long>(x, -kSpanLimit, kSpanLimit));
}

int CeilRow(double y)
{
    double c = std::ceil(y);
    // The ±1 margin leaves room for the -1 and +1 taken on these rows later.
    return int(std::clamp(c, double(INT_MIN) + 1, double(INT_MAX) - 1));
}

/* The scan itself: out(yFirst, yEnd, spans of row yFirst) for each run of rows that share
 * spans; stops (false) when out says so. */
template <class Out>
bool Scan(const std::vector<Contour>& contours, int fillMode, int y0, int y1, double maxRows, Out out)
{
    std::vector<Edge> edges;
    double minY = 1e300, maxY = -1e300;
    for (const Contour& c : contours) {
        size_t n = c.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            QPointF a = c[i], b = c[(i + 1) % n];
            // Level edges cross no row, and edges wholly above or below the rows asked for
            // none that matters.
            if (a.y() == b.y() || std::max(a.y(), b.y()) <= y0 || std::min(a.y(), b.y()) >= y1) continue;
            Edge e;
            e.dir = b.y() > a.y() ? 1 : -1;
            // Each edge is stored top to bottom, while dir keeps its drawn direction for nonzero
            // winding.
            if (e.dir < 0) std::swap(a, b);
            e.yTop = a.y();
            e.yBottom = b.y();
            e.xAtTop = a.x();
            // Level edges were skipped, so the divisor is never zero.
            e.slope = (b.x() - a.x()) / (b.y() - a.y());
            e.exact = Integral(a.x()) && Integral(a.y()) && Integral(b.x()) && Integral(b.y());
            e.x0 = e.exact ? (long long)a.x() : 0;
            e.y0 = e.exact ? (long long)a.y() : 0;
            e.x1 = e.exact ? (long long)b.x() : 0;
            e.y1 = e.exact ? (long long)b.y() : 0;
            edges.push_back(e);
            minY = std::min(minY, e.yTop);
            maxY = std::max(maxY, e.yBottom);
        }
    }
    if (edges.empty() || y0 >= y1) return true;
    // Each row that a slanted edge crosses is a band of its own.
    if (maxRows < 1e300) {
        std::vector<std::pair<double, double>> spans;
        for (const Edge& e : edges) {
            if (!e.Vertical()) spans.emplace_back(std::max(e.yTop, double(y0)), std::min(e.yBottom, double(y1)));
        }
        std::sort(spans.begin(), spans.end());
        double rows = 0, reach = -1e300;
        for (auto [top, bottom] : spans) {
            top = std::max(top, reach);
            if (bottom > top) rows += bottom - top;
            reach = std::max(reach, bottom);
        }
        if (rows > maxRows + 1.0) return false;
    }
    // A row y is crossed by an edge when yTop <= y < yBottom.
    int first = std::max(y0, CeilRow(minY));
    int last = std::min(y1 - 1, CeilRow(maxY) - 1);
    if (first > last) return true;
    // Sorted by top so that each row only has to add edges from the front of the list.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.yTop < b.yTop; });

    std::vector<const Edge*> active;
    struct Crossing {
        double x;
        long long edge; // the first pixel at or right of the crossing
        int dir;
        bool operator<(const Crossing& o) const { return x < o.x; }
    };
    std::vector<Crossing> crossings;
    std::vector<Span> row;
    size_t next = 0;
    for (int y = first; y <= last;) {
        while (next < edges.size() && edges[next].yTop <= y) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->yBottom <= y; }),
                     active.end());
        crossings.clear();
        bool vertical = true;
        long long end = (long long)last + 1;
        for (const Edge* e : active) {
            Crossing c;
            c.dir = e->dir;
            if (e->exact) {
                // Exact crossing in 128-bit arithmetic, with the first pixel found by exact
                // ceiling. For edge (0,0)-(3,2) at row 1, num is 3 and den is 2, so x is 1.5 and
                // the first pixel is 2.
                __int128 num = __int128(y - e->y0) * (e->x1 - e->x0);
                __int128 den = e->y1 - e->y0;
                c.edge = e->x0 + CeilDiv(num, den);
                c.x = double(e->x0) + double(num) / double(den);
            } else {
                c.x = e->xAtTop + (y - e->yTop) * e->slope;
                // The crossing is clamped before ceil, so the cast to long long cannot overflow.
                c.edge = (long long)std::ceil(std::clamp(c.x, -4.0 * kSpanLimit, 4.0 * kSpanLimit));
            }
            crossings.push_back(c);
            vertical = vertical && e->Vertical();
            end = std::min(end, (long long)std::ceil(e->yBottom));
        }
        // Rows crossed by the same vertical edges, up to the next edge that starts, share spans.
        if (next < edges.size()) end = std::min(end, (long long)std::ceil(std::max(edges[next].yTop, double(y) + 1)));
        // A run ends at the first bottom among the active edges or at the next edge's start,
        // whichever comes first, and is never shorter than one row. Two vertical edges over y
        // 0..100 with nothing starting between them give one call for rows 0 to 99.
        int yEnd = vertical ? int(std::max<long long>(end, y + 1)) : y + 1;
        std::sort(crossings.begin(), crossings.end());
        row.clear();
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            // fillMode 2 sums edge directions for nonzero winding; any other mode counts crossings
            // for even-odd parity.
            winding += fillMode == 2 ? crossings[i].dir : 1;
            bool inside = fillMode == 2 ? winding != 0 : (winding & 1) != 0;
            if (!inside) continue;
            // The span runs from ceil(x_i) to ceil(x_{i+1}), so pixel x is taken when x_i <= x <
            // x_{i+1}. Crossings at 1.5 and 4 give pixels 2 and 3.
            int a = ClampSpan(crossings[i].edge);
            int b = ClampSpan(crossings[i + 1].edge);
            if (a < b) {
                // Under nonzero winding, neighbouring inside stretches can touch or overlap; they
                // are merged into one span.
                if (!row.empty() && row.back().x1 >= a) {
                    row.back().x1 = std::max(row.back().x1, b);
                } else {
                    row.push_back(Span{y, a, b});
                }
            }
        }
        if (!out(y, yEnd, row)) return false;
        y = yEnd;
    }
    return true;
}

} // namespace

std::vector<Span> ScanContours(const std::vector<Contour>& contours, int fillMode, int y0, int y1)
{
    std::vector<Span> spans;
    Scan(contours, fillMode, y0, y1, 1e300, [&](int y, int yEnd, const std::vector<Span>& row) {
        // Each row of a run gets its own copy of the run's spans.
        for (int r = y; r < yEnd; ++r) {
            for (const Span& s : row) spans.push_back(Span{r, s.x0, s.x1});
        }
        return true;
    });
    return spans;
}

bool ScanBands(const std::vector<Contour>& contours, int fillMode, int y0, int y1, size_t maxBands,
               std::vector<Band>& bands)
{
    bands.clear();
    auto keep = [&](int y, int yEnd, const std::vector<Span>& row) {
        // Empty rows make no band, so bands may leave gaps. Passing the limit empties the list and
        // returns false.
        if (row.empty()) return true;
        if (bands.size() >= maxBands) return false;
        bands.push_back(Band{y, yEnd, row});
        return true;
    };
    bool ok = Scan(contours, fillMode, y0, y1, double(maxBands), keep);
    if (!ok) bands.clear();
    return ok;
}

std::vector<Span> NormaliseSpans(std::vector<Span> spans)
{
    // Sorted by row, then start. Empty spans are dropped, and touching or overlapping spans in a
    // row are joined. [0,3), [3,5) and [7,8) become [0,5) and [7,8).
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (s.x0 >= s.x1) continue;
        if (!out.empty() && out.back().y == s.y && out.back().x1 >= s.x0) {
            out.back().x1 = std::max(out.back().x1, s.x1);
        } else {
            out.push_back(s);
        }
    }
    return out;
}

std::vector<Span> SubtractSpans(const std::vector<Span>& a, const std::vector<Span>& b)
{
    std::vector<Span> out;
    size_t j = 0;
    for (const Span& s : a) {
        while (j < b.size() && (b[j].y < s.y || (b[j].y == s.y && b[j].x1 <= s.x0))) ++j;
        // Both lists must be normalised, since j only ever moves forward. a = [0,10) minus b =
        // [2,4) and [6,7) leaves [0,2), [4,6) and [7,10).
        int x = s.x0;
        for (size_t k = j; k < b.size() && b[k].y == s.y && b[k].x0 < s.x1; ++k) {
            if (b[k].x0 > x) out.push_back(Span{s.y, x, b[k].x0});
            x = std::max(x, b[k].x1);
        }
        if (x < s.x1) out.push_back(Span{s.y, x, s.x1});
    }
    return out;
}

} // namespace qxgdi
