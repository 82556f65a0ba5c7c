#include "gdi/scan.h"

#include <algorithm>
#include <cmath>

namespace qxgdi {

namespace {

struct Edge {
    double yTop;    // the upper end
    double yBottom; // the lower end
    double xAtTop;
    double slope; // dx per dy
    int dir;      // +1 downwards, -1 upwards
};

} // namespace

std::vector<Span> ScanContours(const std::vector<Contour>& contours, int fillMode, int y0, int y1)
{
    std::vector<Edge> edges;
    double minY = 1e300, maxY = -1e300;
    for (const Contour& c : contours) {
        size_t n = c.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            QPointF a = c[i], b = c[(i + 1) % n];
            if (a.y() == b.y()) continue;
            Edge e;
            e.dir = b.y() > a.y() ? 1 : -1;
            if (e.dir < 0) std::swap(a, b);
            e.yTop = a.y();
            e.yBottom = b.y();
            e.xAtTop = a.x();
            e.slope = (b.x() - a.x()) / (b.y() - a.y());
            edges.push_back(e);
            minY = std::min(minY, e.yTop);
            maxY = std::max(maxY, e.yBottom);
        }
    }
    std::vector<Span> spans;
    if (edges.empty()) return spans;
    // A row y is crossed by an edge when yTop <= y < yBottom.
    int first = std::max(y0, int(std::ceil(minY)));
    int last = std::min(y1 - 1, int(std::ceil(maxY)) - 1);
    if (first > last) return spans;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.yTop < b.yTop; });

    std::vector<const Edge*> active;
    std::vector<std::pair<double, int>> crossings;
    size_t next = 0;
    for (int y = first; y <= last; ++y) {
        while (next < edges.size() && edges[next].yTop <= y) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->yBottom <= y; }),
                     active.end());
        crossings.clear();
        for (const Edge* e : active) {
            if (e->yTop > y) continue;
            // Exact for integer vertices: the quotient is correctly rounded.
            double x = e->xAtTop + (y - e->yTop) * e->slope;
            crossings.emplace_back(x, e->dir);
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += fillMode == 2 ? crossings[i].second : 1;
            bool inside = fillMode == 2 ? winding != 0 : (winding & 1) != 0;
            if (!inside) continue;
            int a = int(std::ceil(crossings[i].first));
            int b = int(std::ceil(crossings[i + 1].first));
            if (a < b) {
                if (!spans.empty() && spans.back().y == y && spans.back().x1 >= a) {
                    spans.back().x1 = std::max(spans.back().x1, b);
                } else {
                    spans.push_back(Span{y, a, b});
                }
            }
        }
    }
    return spans;
}

std::vector<Span> NormaliseSpans(std::vector<Span> spans)
{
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
