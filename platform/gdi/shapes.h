/* Figures: outlines drawn with the selected pen and insides filled with the selected brush,
 * in device pixel indices. Internal to the drawing layer. */
#ifndef QX_GDI_SHAPES_H
#define QX_GDI_SHAPES_H

#include "gdi/devicecontext.h"
#include "gdi/scan.h"

#include <QRectF>

namespace qxgdi {

/* A piece of an outline of elliptic arcs joined by straight sides: the arc about (cx, cy) from
 * parameter angle `start` over `sweep` radians, or the point (cx, cy). */
struct OutlineArc
{
    double cx = 0, cy = 0, rx = 0, ry = 0, start = 0, sweep = 0;
    bool point = false;
};

struct Figure {
    std::vector<Contour> contours;
    bool closed = true; // each contour's outline returns to its start
    bool filled = true; // the brush fills the inside
    int fillMode = ALTERNATE;
    // A whole ellipse in the pixel box l..r x t..b (bounds in): drawn by its equation, the
    // contour standing in only for wide pens (made from the box when none is given).
    bool ellipse = false;
    long long l = 0, t = 0, r = 0, b = 0;
    // An outline of arcs joined by straight sides (round rectangles, chords, pies), convex when
    // `convex`: its contour is made by DrawFigure when the pen needs one (none given then).
    std::vector<OutlineArc> arcs;
    bool convex = false;
};

/* Fills the figure with the brush (the outline's pixels excepted, so that a raster operation
 * meets every pixel once) and draws its outline with the pen. */
void DrawFigure(DeviceContext& dc, const Figure& figure, long long* styleIndex = nullptr);

/* Points of an elliptic arc around (cx, cy), from parameter angle `start` over `sweep`
 * radians (positive: counter-clockwise on the screen); the ends included. */
Contour EllipseArc(double cx, double cy, double rx, double ry, double start, double sweep);
/* The same, made only near `window` (device coordinates) when the curve is too long to
 * flatten whole: the stretches that stay outside it turn round its edge instead, so that
 * every point inside keeps its winding. Null: the whole curve. */
Contour EllipseArc(double cx, double cy, double rx, double ry, double start, double sweep,
                   const QRectF* window);

/* Tests: a round wide pen near more than `segments` segments of its figure has its cover worked
 * out directly instead of through the toolkit's stroker (this thread only; 0: always, to compare
 * the two). Returns the limit it replaces. */
QX_EXPORT size_t SetStrokedSegments(size_t segments);
/* Tests: whether that cover takes the short way round a convex outline holding the whole clip
 * box (this thread only; off: the general way, to compare the two). Returns the setting it
 * replaces. */
QX_EXPORT bool SetConvexCover(bool on);
/* Tests: whether a whole ellipse, or a convex outline of arcs and sides, whose outline is too
 * long to stroke has its wide pen's cover worked out from the curves row by row (this thread
 * only; off: from its flattened outline, as any figure, to compare the two). Returns the
 * setting it replaces. */
QX_EXPORT bool SetEllipseCover(bool on);
/* Tests: whether an ellipse with a one-pixel solid pen and a solid brush or none, copied onto
 * 32-bit pixels through one clip rectangle, is painted in one pass over its rows (this thread
 * only; off: its outline's and inside's spans apart, to compare the two). Returns the setting
 * it replaces. */
QX_EXPORT bool SetEllipseOnePass(bool on);

} // namespace qxgdi

#endif
