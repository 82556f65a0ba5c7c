/* Scan conversion: polygons to spans of pixels, and sets of spans. Internal to the drawing
 * layer. Coordinates are device pixel indices: a pixel is painted when its integer point lies
 * inside the outline, a point on a left or top edge counting as inside and one on a right or
 * bottom edge as outside. So the polygon (0,0) (4,0) (4,4) (0,4) covers pixels 0 to 3, as
 * GDI fills a polygon without its outline. */
#ifndef QX_GDI_SCAN_H
#define QX_GDI_SCAN_H

#include <QPointF>

#include <vector>

namespace qxgdi {

struct Span {
    int y;
    int x0; // first pixel
    int x1; // one past the last
};

using Contour = std::vector<QPointF>;

/* Spans inside closed contours, by ALTERNATE (1) or WINDING (2) filling, rows y0 <= y < y1
 * only; sorted by row, then x, and not overlapping. Crossings of edges between integer points
 * are exact; span ends are kept within +-kSpanLimit. */
std::vector<Span> ScanContours(const std::vector<Contour>& contours, int fillMode, int y0, int y1);

constexpr int kSpanLimit = 1 << 30;

/* Rows y0 <= y < y1 that share their spans. */
struct Band {
    int y0;
    int y1;
    std::vector<Span> spans; // the spans of row y0
};
/* The same spans as bands: rows crossed only by vertical edges between integer points make
 * one band, whatever their number. False (and no bands) when more than `maxBands` bands
 * would be needed. */
bool ScanBands(const std::vector<Contour>& contours, int fillMode, int y0, int y1, size_t maxBands,
               std::vector<Band>& bands);

/* Spans sorted by row then x, overlaps merged. */
std::vector<Span> NormaliseSpans(std::vector<Span> spans);
/* a without the pixels of b (both normalised). */
std::vector<Span> SubtractSpans(const std::vector<Span>& a, const std::vector<Span>& b);

} // namespace qxgdi

#endif
