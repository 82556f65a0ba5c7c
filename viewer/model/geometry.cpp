/*
 * Normalizes angles, snaps integers to a grid, rounds axis limits to 1-2-5 steps, keeps
 * coordinates and rectangle edges within int range, and builds the point outline of a ring sector.
 * The rectangle helpers widen edges to 64 bits before adding or subtracting, then bring each
 * result back through ClampToLong, so no step overflows on the way. Each angle conversion
 * normalizes before it scales, so it always lands in the half-open range of its unit.
 * ComputeRingSector relies on NormalizeRadians to turn any sweep short of a full turn into a
 * positive one.
 */
#include "model/geometry.h"

#include "model/numtext.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// Sweeps above this close the ring.
constexpr double kFullTurnSweep = 6.280043714525997;

// One correction by 2 * half. With half = pi, x = 4 becomes 4 - 2pi ≈ -2.28, while x = 10 becomes
// 3.72, still above pi, so the result is 0. NaN fails every comparison and comes back unchanged.
double NormalizeOnce(double x, double half)
{
    if (x <= -half)
        x += 2 * half;
    else if (x > half)
        x -= 2 * half;
    return (x <= -half || x > half) ? 0.0 : x;
}

// The system rule of MulDiv: a * b / c rounded half away from zero, -1 when c is 0 or the
// result overflows.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // Two ints multiplied in 64 bits cannot overflow.
    const long long product = (long long)a * b;
    long long q = product / c;
    const long long r = product % c;
    // Half away from zero, as the system's MulDiv rounds.
    if (2 * std::llabs(r) >= std::llabs((long long)c))
        q += ((product < 0) != (c < 0)) ? -1 : 1;
    return (q < INT_MIN || q > INT_MAX) ? -1 : int(q);
}

} // namespace

double NormalizeRadians(double x)
{
    return NormalizeOnce(x, kPi);
}

double RadiansToDegrees(double x)
{
    // Normalizing first gives (-180, 180]: 3pi/2 becomes -pi/2, which is -90.
    return NormalizeRadians(x) * 180.0 / kPi;
}

double NormalizeDegrees(double x)
{
    return NormalizeOnce(x, 180.0);
}

double DegreesToRadians(double x)
{
    return NormalizeDegrees(x) * kPi / 180.0;
}

void RoundToMultiple(int& value, int step)
{
    if (step == 0)
        return;
    // In 64 bits, so that a value near the ends of the range cannot overflow on its way.
    const long long v = value;
    const long long s = step;
    // The division truncates toward zero. With step 5, 7 gives (7 + 2) / 5 = 1, so 5, and 8 gives
    // 10. With step 5, -7 gives -5 / 5 = -1, so -5, and -8 gives -6 / 5 = -1, also -5.
    const long long rounded = s * ((v + s / 2) / s);
    // Near the top of the range the nearest multiple may not fit. INT_MAX with step 10 rounds to
    // 2147483650, which is clamped to INT_MAX and is then not a multiple of 10.
    value = int(std::clamp<long long>(rounded, INT_MIN, INT_MAX));
}

int RoundedToMultiple(int value, int step)
{
    RoundToMultiple(value, step);
    return value;
}

BOOL HasSmallFraction(LPCSTR text)
{
    const double value = ParseDouble(text);
    const double fraction = std::fabs(value - std::trunc(value));
    // "12.05" gives 0.05, so TRUE. "3.5" and "4" give FALSE.
    return fraction > 0.0 && fraction < 0.1;
}

void CRescale125::RoundToDigits(double& value, int direction)
{
    if (value == 0.0 || !std::isfinite(value))
        return;
    const double sign = value < 0 ? -1.0 : 1.0;
    const double x = std::fabs(value);
    // The nudge of 0.001 keeps a log10 that lands just beside an integer, as with 0.1, from
    // dropping the exponent by one.
    const double e = std::floor(std::log10(x) + sign * 0.001);
    const double p = e == 0 ? 1.0 : std::pow(10.0, e);
    // Upward example: 37 gives e = 1 and p = 10, then ceil(3.699) = 4, which becomes 5 below, so
    // 50. The 0.001 keeps an exact 1 or 2 from being pushed a step by float error.
    double m = direction >= 0 ? std::ceil(x / p - 0.001) : std::floor(x / p + 0.001);
    // A mantissa above 5 goes to 10, one in (2, 5] goes to 5, and 1 and 2 stay.
    if (m > 5)
        m = 10;
    else if (m > 2)
        m = 5;
    value = sign * m * p;
}

double CRescale125::Rescale(double value, int steps)
{
    // The rule's recursion, unrolled: each level doubles (or halves) and rounds with the steps
    // still to go as its direction, and the last level rounds upward.
    for (;;) {
        if (value == 0.0)
            return 1.0;
        if (steps == 0) {
            RoundToDigits(value, 0);
            return value;
        }
        if (steps > 0) {
            value *= 2;
            // The post-decrement passes the count before it drops, which is still positive, so
            // each level rounds upward. For value 3 and steps 1, 3 doubles to 6, rounds to 10, and
            // the final round with direction 0 keeps 10.
            RoundToDigits(value, steps--);
        } else {
            value *= 0.5;
            // The count passed is still negative, so each level rounds downward.
            RoundToDigits(value, steps++);
        }
    }
}

LONG ClampCoordinate(LONGLONG value)
{
    return LONG(std::clamp<LONGLONG>(value, -kCoordinateLimit, kCoordinateLimit));
}

LONG CoordinateFromDouble(double value)
{
    if (std::isnan(value))
        return 0;
    // The cast cuts toward zero after the clamp, so -2.7 gives -2.
    return LONG(std::clamp(value, -double(kCoordinateLimit), double(kCoordinateLimit)));
}

LONG ClampToLong(LONGLONG value)
{
    return LONG(std::clamp<LONGLONG>(value, INT_MIN, INT_MAX));
}

void InflateRectWithin(RECT& rect, int dx, int dy)
{
    // A negative dx or dy shrinks the rectangle instead of growing it.
    rect.left = ClampToLong(LONGLONG(rect.left) - dx);
    rect.top = ClampToLong(LONGLONG(rect.top) - dy);
    rect.right = ClampToLong(LONGLONG(rect.right) + dx);
    rect.bottom = ClampToLong(LONGLONG(rect.bottom) + dy);
}

BOOL SquareRect(int handle, RECT& rect)
{
    // In 64 bits: a rectangle's edges may lie anywhere in an int.
    const LONGLONG width = LONGLONG(rect.right) - rect.left;
    const LONGLONG height = LONGLONG(rect.bottom) - rect.top;
    if (width == height)
        return TRUE;
    // The corner handles take the longer side for both moving edges and keep the opposite corner
    // fixed. The side handles copy the other dimension onto the edge they move. For example,
    // handle 2 on (0, 0, 30, 20) gives (0, 0, 30, 30).
    const LONGLONG side = std::max(width, height);
    auto from = [](LONG edge, LONGLONG by) { return ClampToLong(LONGLONG(edge) + by); };
    switch (handle) {
    case 0:
        rect.left = from(rect.right, -side);
        rect.top = from(rect.bottom, -side);
        break;
    case 1:
        rect.right = from(rect.left, side);
        rect.top = from(rect.bottom, -side);
        break;
    case 2:
        rect.right = from(rect.left, side);
        rect.bottom = from(rect.top, side);
        break;
    case 3:
        rect.left = from(rect.right, -side);
        rect.bottom = from(rect.top, side);
        break;
    case 4:
        rect.right = from(rect.left, height);
        break;
    case 5:
        rect.bottom = from(rect.top, width);
        break;
    case 6:
        rect.left = from(rect.right, -height);
        break;
    case 7:
        rect.top = from(rect.bottom, -width);
        break;
    // An unknown handle leaves the rectangle as it is and reports no change.
    default:
        return TRUE;
    }
    return FALSE;
}

void ZoomRectCentre(RECT& rect, int percent)
{
    const LONGLONG width = LONGLONG(rect.right) - rect.left;
    const LONGLONG height = LONGLONG(rect.bottom) - rect.top;
    // The mid-point of two ints, taken in 64 bits, always fits back into an int. For example, (10,
    // 10, 30, 20) at 200 percent moves the centre from (20, 15) to (40, 30), which gives (30, 25,
    // 50, 35).
    const int x = MulDiv(int((LONGLONG(rect.left) + rect.right) / 2), percent, 100);
    const int y = MulDiv(int((LONGLONG(rect.top) + rect.bottom) / 2), percent, 100);
    const LONGLONG left = x - width / 2;
    const LONGLONG top = y - height / 2;
    rect.left = ClampToLong(left);
    rect.right = ClampToLong(left + width);
    rect.top = ClampToLong(top);
    rect.bottom = ClampToLong(top + height);
}

BOOL ComputeRingSector(int centreX, int centreY, int innerRadius, int outerRadius, double start, double end,
                       int segments, std::vector<POINT>& points, BOOL& fullTurn)
{
    points.clear();
    fullTurn = FALSE;
    // Moves the zero angle from the upward vertical to the x axis used by cos and sin. Start 0
    // becomes -pi/2, where sin is -1, which is upward in y-down coordinates.
    start -= kPi / 2;
    end -= kPi / 2;
    double sweep = end - start;
    if (sweep > kFullTurnSweep) {
        sweep = 2 * kPi;
        fullTurn = TRUE;
    } else {
        // A reversed pair becomes a positive sweep. Start 0 with end -pi/2 gives -pi/2, and adding
        // 2pi gives 3pi/2.
        sweep = NormalizeRadians(sweep);
        if (sweep < 0)
            sweep += 2 * kPi;
    }
    // Written as !(>=) so that a NaN sweep is refused as well.
    if (outerRadius < innerRadius || !(sweep >= 0.01))
        return FALSE;
    // At least one segment: the step angle divides by the count.
    const double wanted = std::floor(double(segments) * sweep / (2 * kPi) + 0.5);
    const int m = int(std::clamp(wanted, 1.0, double(kMaxRingSegments)));
    const double stop = start + sweep;
    auto at = [&](double radius, double angle) {
        return POINT{ClampDoubleToLong(double(centreX) + std::floor(radius * std::cos(angle) + 0.5)),
                     ClampDoubleToLong(double(centreY) + std::floor(radius * std::sin(angle) + 0.5))};
    };
    points.reserve(size_t(2 * m + 2));
    for (int k = 0; k <= m; ++k)
        points.push_back(at(innerRadius, k == m ? stop : start + sweep * k / m));
    for (int k = 0; k <= m; ++k)
        points.push_back(at(outerRadius, k == m ? start : stop - sweep * k / m));
    return TRUE;
}
