// Angles, rectangles and numbers shared by the form objects and the form runtime: each
// function follows one exact rule.
#ifndef QX_MODEL_GEOMETRY_H
#define QX_MODEL_GEOMETRY_H

#include "base/windefs.h"

#include <vector>

// Into (-pi, pi]: one correction by 2 pi; a result still outside gives 0.
double NormalizeRadians(double x);
double RadiansToDegrees(double x);
// Into (-180, 180] the same way.
double NormalizeDegrees(double x);
double DegreesToRadians(double x);

// value = step * ((value + step / 2) / step) in integer divisions (the view's grid snap).
// A step of 0 leaves the value as it is.
void RoundToMultiple(int& value, int step);
int RoundedToMultiple(int value, int step);

// TRUE when the number the text begins with has a fractional part whose absolute value lies
// strictly between 0 and 0.1.
BOOL HasSmallFraction(LPCSTR text);

// 1-2-5 steps of axis limits.
class CRescale125
{
public:
    // Rounds |value| to 1, 2 or 5 times a power of ten: upward for direction >= 0, downward
    // below, keeping the sign. 0 and values that are not finite stay as they are.
    static void RoundToDigits(double& value, int direction);
    // steps > 0: doubles and rounds up steps times; steps < 0: halves and rounds down; 0 rounds
    // up once. A value of 0 gives 1.
    static double Rescale(double value, int steps);
};

// Objects' coordinates are kept within +-kCoordinateLimit, whatever a file or a script gives,
// so that the sum or difference of two of them (a width, a centre, an edge grown by a few
// units) still fits in an int.
constexpr LONG kCoordinateLimit = 0x3FFFFFFF;
LONG ClampCoordinate(LONGLONG value);
// A coordinate from arithmetic on doubles: cut toward zero, kept within the limit; NaN gives 0.
LONG CoordinateFromDouble(double value);
// The value kept within the ends of an int.
LONG ClampToLong(LONGLONG value);
// The smallest rectangle holding the points, at least 1 wide and high (an edge grown by 1 stops
// at the end of an int); (0, 0, 1, 1) for none.
template <class Point> RECT BoundingRectOfPoints(const std::vector<Point>& points)
{
    if (points.empty())
        return RECT{0, 0, 1, 1};
    RECT box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        box.left = p.x < box.left ? p.x : box.left;
        box.top = p.y < box.top ? p.y : box.top;
        box.right = p.x > box.right ? p.x : box.right;
        box.bottom = p.y > box.bottom ? p.y : box.bottom;
    }
    if (box.right == box.left)
        box.right = ClampToLong(LONGLONG(box.left) + 1);
    if (box.bottom == box.top)
        box.bottom = ClampToLong(LONGLONG(box.top) + 1);
    return box;
}
// Grows the rectangle by dx and dy on each side; an edge stops at the ends of an int (a device
// rectangle of a zoomed view may already lie there).
void InflateRectWithin(RECT& rect, int dx, int dy);

// Makes a rectangle square while sizing handle 0 to 7 is dragged; FALSE when it changed. Edges
// that would pass the ends of an int stop there.
BOOL SquareRect(int handle, RECT& rect);
// Moves the rectangle's centre to centre * percent / 100, keeping its size; edges stop at the
// ends of an int.
void ZoomRectCentre(RECT& rect, int percent);

// The outline of a ring sector for DrawRingSector: angles in radians from the upward vertical.
// FALSE (no points) when the outer radius is below the inner one or the sweep is below 0.01.
// Otherwise 2m + 2 points: m + 1 on the inner radius from start to end, then m + 1 on the
// outer radius back to start, m = floor(segments * sweep / 2 pi + 0.5) but at least 1 and at
// most kMaxRingSegments. fullTurn is set when the sweep covers the whole circle.
constexpr int kMaxRingSegments = 4096;
BOOL ComputeRingSector(int centreX, int centreY, int innerRadius, int outerRadius, double start, double end,
                       int segments, std::vector<POINT>& points, BOOL& fullTurn);

#endif
