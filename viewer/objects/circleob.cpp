/*
 * Draws ellipses (CCircleOb) and elliptic arcs, chords and wedges (CArcOb) as form drawing
 * objects, keeping every coordinate within kCoordinateLimit. CCircleOb takes its shape from the
 * transform's rotated bounds and builds m_outline as points spaced evenly along the ellipse.
 * CArcOb keeps its own geometry in a centre, two radii, start and end angles and the wedge flag:
 * ComputeBounds derives the rectangle from these, while UpdateRotatedBounds turns a rectangle the
 * view changed back into geometry through ScaleTo or FitTo, with m_reference holding the bounds
 * last derived. Both draw ellipses too large for GDI curves as point polygons.
 */
#include "objects/circleob.h"

#include "model/geometry.h"
#include "model/versioninfo.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

IMPLEMENT_SERIAL(CCircleOb, CHyperDrawOb, 0)
IMPLEMENT_SERIAL(CArcOb, CHyperDrawOb, 0)

namespace {

constexpr double kPi = std::numbers::pi;

// A record's radius and centre decide coordinates of every outline point and of the bounds:
// kept small enough that a centre plus a radius never reaches the coordinates' limit.
constexpr LONGLONG kMaxRadius = kCoordinateLimit / 4;
// With a centre at most half the limit and a radius at most a quarter, their sum stays within
// three quarters of kCoordinateLimit.
constexpr LONGLONG kMaxCentre = kCoordinateLimit / 2;

LONG ClampRadius(LONGLONG r)
{
    // Clamping works on the 64-bit value and keeps the sign, so a radius that does not fit a LONG
    // becomes plus or minus kMaxRadius instead of wrapping.
    return LONG(std::clamp(r, -kMaxRadius, kMaxRadius));
}

LONG ClampCentre(LONGLONG v)
{
    return LONG(std::clamp(v, -kMaxCentre, kMaxCentre));
}

LONGLONG Width(const RECT& r)
{
    // 64-bit so that right - left of two extreme LONGs cannot overflow; a mirrored rectangle gives
    // a negative width.
    return LONGLONG(r.right) - r.left;
}

LONGLONG Height(const RECT& r)
{
    return LONGLONG(r.bottom) - r.top;
}

// A coordinate of an outline point: cut toward zero.
LONG Truncated(double v)
{
    return CoordinateFromDouble(v);
}

// A pen of one unit stays one device pixel below 100 %. A form's pen width decides the cost of
// the layer's stroke: past twice the span of the figure and the DC's clip box together, a wider
// pen covers nothing more that can be seen.
int ZoomedPenWidth(CHyperOb& object, CDC* dc, LONG width, const CRect& figure)
{
    IHyperRunView* view = object.GetOwner();
    if (width == 1 && view != nullptr && view->GetZoom() < 100)
        return 0;
    CRect span = figure;
    span.NormalizeRect();
    CRect clip;
    if (dc->GetClipBox(&clip) != ERROR && !clip.IsRectEmpty()) {
        span = CRect(std::min(span.left, clip.left), std::min(span.top, clip.top),
                     std::max(span.right, clip.right), std::max(span.bottom, clip.bottom));
    }
    // Example: a 30 by 40 figure whose clip box lies inside it spans hypot(30, 40) = 50, so the
    // limit is 102; a pen of 500 becomes 102 and one of -500 becomes -102, keeping its sign.
    const double limit = 2.0 * std::hypot(double(Width(span)), double(Height(span))) + 2.0;
    if (std::abs(double(width)) <= limit)
        return int(width);
    const int bounded = CoordinateFromDouble(limit);
    return width < 0 ? -bounded : bounded;
}

// The points of an ellipse of half-axes a and b, one every 360 / count degrees turning
// upwards from (a, 0): what a flat ellipse is, the segment or point it has become.
std::vector<CPoint> ParametricEllipse(double a, double b, int count, int points)
{
    std::vector<CPoint> outline;
    outline.reserve(size_t(points));
    for (int k = 0; k < points; ++k) {
        // The angle runs negative because device y grows downward: k = 90 of 360 gives (0, -b),
        // the top. With points = count + 1 the last point repeats the first and closes the
        // outline.
        const double t = -double(k) * 2.0 * kPi / count;
        outline.emplace_back(Truncated(a * std::cos(t)), Truncated(b * std::sin(t)));
    }
    return outline;
}

// Beyond this radius the drawing layer's curves cost in proportion to their size: such an
// ellipse (far larger than any page; only a hostile record or script makes one) is drawn as its
// outline's polygon.
constexpr LONGLONG kMaxCurveRadius = 0xFFFF;

// The points moved by the offset.
std::vector<CPoint> Offset(std::vector<CPoint> points, CPoint offset)
{
    for (CPoint& p : points)
        p = CPoint(ClampCoordinate(LONGLONG(p.x) + offset.x), ClampCoordinate(LONGLONG(p.y) + offset.y));
    return points;
}

// An ellipse over the rectangle: the layer's curve, or the polygon of a huge one.
void DrawEllipse(CDC* dc, const CRect& r, BOOL filled)
{
    if (Width(r) / 2 <= kMaxCurveRadius && Height(r) / 2 <= kMaxCurveRadius) {
        // An outline-only ellipse uses Arc with equal start and end points, which GDI draws as the
        // whole ellipse without filling it; the start is the left point at mid height.
        if (filled) {
            dc->Ellipse(&r);
        } else {
            const CPoint start(r.left, ClampToLong((LONGLONG(r.top) + 1 + r.bottom) / 2));
            dc->Arc(&r, start, start);
        }
        return;
    }
    // The huge case: 361 points about the centre, the last repeating the first, so Polyline closes
    // the outline as Polygon does.
    const CPoint centre(ClampToLong(r.left + Width(r) / 2), ClampToLong(r.top + Height(r) / 2));
    const std::vector<CPoint> points = Offset(
        ParametricEllipse(std::abs(double(Width(r))) / 2, std::abs(double(Height(r))) / 2, 360, 361), centre);
    if (filled)
        dc->Polygon(points.data(), int(points.size()));
    else
        dc->Polyline(points.data(), int(points.size()));
}

// The 360 points of the outline of an ellipse with radii rx and ry (not equal), spaced evenly
// along it rather than by angle: the ellipse in polar form about a focus, weighted by the
// inverse radius.
std::vector<CPoint> EllipseTable(LONG rx, LONG ry)
{
    const double ax = std::abs(double(rx)), ay = std::abs(double(ry));
    const double rmax = std::max(ax, ay), rmin = std::min(ax, ay);
    if (rmin == 0.0)
        return ParametricEllipse(ax, ay, 360, 360);
    // c is the focal distance and e the eccentricity; l = c / e - c² / rmax reduces to rmin² /
    // rmax, the semi-latus rectum.
    const double c = std::sqrt(std::abs(ax * ax - ay * ay));
    const double e = c / rmax;
    const double l = c / e - c * c / rmax;
    // r(theta) is the distance to the outline from the focus at (-c, 0), which is why each point's
    // x is r·cos minus c.
    auto r = [&](double theta) { return l / (1.0 - e * std::cos(theta)); };
    // phi is the focal angle of the top point: r(-phi) = rmax and rmax·cos(phi) - c = 0, giving
    // (0, -rmin). Example rx = 5, ry = 3: c = 4, e = 0.8, l = 1.8, r(0) = 9 gives (9 - 4, 0) = (5,
    // 0), and phi = acos(0.8), about 36.9 degrees, gives (0, -3).
    const double phi = std::acos(c / rmax);
    std::array<double, 91> sums{};
    // A step of focal angle dt covers about r·dt of outline, so angles spaced in proportion to 1/r
    // put the 91 points of the quarter at about equal distances along it.
    for (int i = 1; i <= 90; ++i)
        sums[size_t(i)] = sums[size_t(i) - 1] + 1.0 / r(-i * phi / 90.0);
    const double total = sums[90];
    std::array<CPoint, 91> p{};
    for (int k = 0; k <= 90; ++k) {
        const double t = phi * sums[size_t(k)] / total;
        p[size_t(k)] = CPoint(Truncated(r(-t) * std::cos(-t) - c), Truncated(r(-t) * std::sin(-t)));
    }
    std::vector<CPoint> table(360);
    const LONG x = LONG(ax), y = LONG(ay);
    // The computed quarter runs from (rmax, 0) to (0, -rmin), the top-right quarter of a wide
    // ellipse; the four axis points are set exactly.
    if (ax > ay) {
        for (int k = 1; k <= 89; ++k)
            table[size_t(k)] = p[size_t(k)];
        table[0] = CPoint(x, 0);
        table[90] = CPoint(0, -y);
        table[180] = CPoint(-x, 0);
        table[270] = CPoint(0, y);
    } else {
        // For a tall ellipse the quarter is transposed into the left-to-bottom quarter, so this
        // table starts at the left point and passes the bottom at 90, while a wide one starts at
        // the right point and passes the top at 90; both run the same way round.
        for (int k = 1; k <= 89; ++k)
            table[size_t(90 - k)] = CPoint(p[size_t(k)].y, p[size_t(k)].x);
        table[0] = CPoint(-x, 0);
        table[90] = CPoint(0, y);
        table[180] = CPoint(x, 0);
        table[270] = CPoint(0, -y);
    }
    // The second quarter mirrors the first across the vertical axis; the second half is the first
    // turned by 180 degrees, each point negated.
    for (int j = 91; j <= 179; ++j)
        table[size_t(j)] = CPoint(-table[size_t(180 - j)].x, table[size_t(180 - j)].y);
    for (int k = 1; k <= 89; ++k) {
        table[size_t(180 + k)] = CPoint(-table[size_t(k)].x, -table[size_t(k)].y);
        table[size_t(270 + k)] = CPoint(-table[size_t(90 + k)].x, -table[size_t(90 + k)].y);
    }
    return table;
}

// The outline index of an angle: whole degrees, counted from 0 turning upwards.
int AngleIndex(double degrees)
{
    // Example: 90 gives index 270 and -90 gives 90, since positive arc angles point down; 45.4
    // rounds to 45 and gives 315. A non-finite angle gives 0, and the clamp keeps the int
    // conversion defined.
    const double a = std::floor(NormalizeArcAngle(degrees) + 0.5);
    const int whole = std::isfinite(a) ? int(std::clamp(a, -180.0, 180.0)) : 0;
    return whole > 0 ? 360 - whole : -whole;
}

// 180 - a for a >= 0, else -180 - a: the angle seen in a vertical mirror.
double MirroredHorizontally(double a)
{
    // Example: 30 gives 150, -30 gives -150, 0 gives 180 and 180 gives 0.
    return NormalizeArcAngle(a >= 0.0 ? 180.0 - a : -180.0 - a);
}

double MirroredVertically(double a)
{
    // Example: 30 gives -30; 180 gives -180, which normalises back to 180.
    return NormalizeArcAngle(-a);
}

// A script's angle: refused unless it is a number.
bool AcceptableAngle(double value)
{
    return std::isfinite(value);
}

// A record's angle: one that is no number is the default.
double AngleFromRecord(double value, double fallback)
{
    return std::isfinite(value) ? NormalizeArcAngle(value) : fallback;
}

CPoint CentreOfRect(const RECT& r)
{
    // The halves are cut toward zero: a rectangle from 0 to 5 has its centre at 2.
    return CPoint(ClampToLong(r.left + Width(r) / 2), ClampToLong(r.top + Height(r) / 2));
}

} // namespace

double NormalizeArcAngle(double degrees)
{
    // The result lies in (-180, 180]. Example: 540 gives fmod 180, kept; -540 gives -180, which
    // becomes 180; 190 becomes -170. Infinity and NaN both come back as NaN, so callers test
    // isfinite first.
    if (std::abs(degrees) >= 360.0)
        degrees = std::fmod(degrees, 360.0);
    if (degrees > 180.0)
        degrees -= 360.0;
    else if (degrees <= -180.0)
        degrees += 360.0;
    return degrees;
}

// ---- CCircleOb

CCircleOb::CCircleOb() : m_anchors(this)
{
    // Hit tests reach one unit beyond the pen.
    m_hitMargin = int(m_penWidth) + 1;
}

CCircleOb::~CCircleOb() = default;

void CCircleOb::Serialize(CArchive& ar)
{
    CHyperDrawOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // Hatch and shadow share one DWORD, the hatch in the low 16 bits and the shadow in the
        // high 16: hatch 2 and shadow 3 store 0x00030002.
        ar << DWORD(m_backColor) << DWORD(m_foreColor) << m_penWidth << DWORD(m_penStyle)
           << DWORD((DWORD(m_hatchStyle) & 0xFFFFu) | (DWORD(m_shadowStyle) << 16));
        return;
    }
    // The tag is read, but the fields are the same for every version.
    version.ReadTag();
    DWORD back = 0, fore = 0, penStyle = 0, styles = 0;
    ar >> back >> fore >> m_penWidth >> penStyle >> styles;
    m_backColor = back;
    m_foreColor = fore;
    m_penStyle = LONG(penStyle);
    m_hatchStyle = LONG(styles & 0xFFFFu);
    m_shadowStyle = LONG(styles >> 16);
}

CString CCircleOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_CIRCLEOB);
}

CAnchorAsst* CCircleOb::GetAnchorAsst(BOOL own)
{
    return GetGroupAnchorAsst(own, &m_anchors);
}

BOOL CCircleOb::IsTransparent() const
{
    // Only a solid hatch with no back colour counts: a hatched shape still fills with its hatch in
    // the fore colour.
    return m_backColor == COLORREF(-1) && m_hatchStyle == kSolidHatch;
}

BOOL CCircleOb::GetHatchStyle(LONG* hatch)
{
    if (hatch != nullptr)
        *hatch = m_hatchStyle;
    return TRUE;
}

BOOL CCircleOb::GetShadowStyle(LONG* shadow)
{
    if (shadow != nullptr)
        *shadow = m_shadowStyle;
    // The style is always written out, but the result is FALSE while the shape is rotated, so
    // callers treat a rotated ellipse as having no shadow.
    return !IsRotated();
}

BOOL CCircleOb::CanRotate() const
{
    // A grouped shape, or one with no transform yet, may always rotate; otherwise only one whose
    // bounds are not square, since a turned circle looks the same.
    if (m_groupIndex >= 0 || !m_transform)
        return TRUE;
    const CRect& bounds = m_transform->m_rotatedBounds;
    return Width(bounds) != Height(bounds);
}

void CCircleOb::Invalidate(int recalculate, CDC* dc)
{
    const CRect bounds = EnsureTransform()->m_rotatedBounds;
    // A circle carrying an angle is reset to 0 before invalidation, matching CanRotate.
    if (Width(bounds) == Height(bounds) && GetAngle() != 0.0)
        SetAngle(0.0);
    CHyperDrawOb::Invalidate(recalculate, dc);
}

int CCircleOb::BuildOutline()
{
    const CRect& bounds = EnsureTransform()->m_rotatedBounds;
    // The half sizes are cut toward zero before abs, so a rectangle 7 wide gives a = 3.
    const double a = std::abs(double(Width(bounds) / 2));
    const double b = std::abs(double(Height(bounds) / 2));
    if (a == b || std::min(a, b) == 0.0) {
        // A circle, or an ellipse flattened to its segment (or a point).
        m_outline = ParametricEllipse(a, b, kOutlinePoints - 1, kOutlinePoints);
        return int(m_outline.size());
    }
    const double big = std::max(a, b);
    const double c = std::sqrt(std::abs(a * a - b * b));
    const double e = c / big;
    // e·p = big - c²/big = small²/big, the same focal polar form as EllipseTable with the focus at
    // (-c, 0); a tall ellipse is built wide and transposed point by point.
    const double p = big / e - c;
    auto r = [&](double theta) { return e * p / (1.0 - e * std::cos(theta)); };
    const double step = 2.0 * kPi / (kOutlinePoints - 1);
    std::array<double, kOutlinePoints + 1> w{};
    double total = 0.0;
    // w[i] is 1/r at evenly spaced sample angles. Before the last point t has added w[1] to
    // w[kOutlinePoints - 1], exactly total, so that point sits at 2π over the first; the zero
    // w[kOutlinePoints] only feeds the final, unused step.
    for (int i = 1; i < kOutlinePoints; ++i) {
        w[size_t(i)] = 1.0 / r(-i * step);
        total += w[size_t(i)];
    }
    m_outline.clear();
    double t = 0.0;
    for (int j = 0; j < kOutlinePoints; ++j) {
        CPoint point(Truncated(std::cos(-t) * r(-t) - c), Truncated(std::sin(-t) * r(-t)));
        if (b > a)
            std::swap(point.x, point.y);
        m_outline.push_back(point);
        t += w[size_t(j) + 1] * 2.0 * kPi / total;
    }
    // The outline closes on its first point.
    if (b > a)
        ++m_outline.back().x;
    else
        ++m_outline.back().y;
    return int(m_outline.size());
}

int CCircleOb::HitTestPoint(int x, int y)
{
    const int hit = CHyperDrawOb::HitTestPoint(x, y);
    if (hit != HIT_INSIDE || IsRotated())
        return hit;
    // Only an unrotated hit inside the bounds is refined; the elliptic region uses the normalised
    // rectangle, and a region that cannot be made counts as no hit.
    CRect rect = EnsureTransform()->m_rect;
    rect.NormalizeRect();
    CRgn ellipse;
    if (!ellipse.CreateEllipticRgnIndirect(&rect))
        return HIT_NOTHING;
    return ellipse.PtInRegion(x, y) ? HIT_INSIDE : HIT_NOTHING;
}

void CCircleOb::Draw(CDC* dc)
{
    if (IsRotated()) {
        DrawRotated(dc);
        return;
    }
    CRect r;
    GetDeviceRect(r, nullptr);
    LONG shadow = 0;
    if (GetShadowStyle(&shadow) && shadow >= 1 && shadow <= 4) {
        // Shadow styles 1 to 4 offset the shade by kShadowOffset up-left, down-right, down-left
        // and up-right; the shade is drawn first, in the button shadow colour, so the ellipse
        // covers part of it.
        static constexpr int dx[] = {-1, 1, -1, 1}, dy[] = {-1, 1, 1, -1};
        CRect shade(ClampCoordinate(LONGLONG(r.left) + dx[shadow - 1] * kShadowOffset),
                    ClampCoordinate(LONGLONG(r.top) + dy[shadow - 1] * kShadowOffset),
                    ClampCoordinate(LONGLONG(r.right) + dx[shadow - 1] * kShadowOffset),
                    ClampCoordinate(LONGLONG(r.bottom) + dy[shadow - 1] * kShadowOffset));
        const COLORREF colour = ::GetSysColor(COLOR_BTNSHADOW);
        CBrush brush(colour);
        CPen pen(PS_SOLID, 1, colour);
        CPen* oldPen = dc->SelectObject(&pen);
        CBrush* oldBrush = dc->SelectObject(&brush);
        DrawEllipse(dc, shade, TRUE);
        dc->SelectObject(oldBrush);
        dc->SelectObject(oldPen);
    }
    COLORREF fill = 0, line = 0;
    GetBackColor(fill);
    GetForeColor(line);
    LONG width = 0;
    GetPenWidth(&width);
    CPen pen;
    CPen* oldPen = nullptr;
    // Pen width 0 draws no outline; any other width is bounded by ZoomedPenWidth.
    if (width == 0) {
        oldPen = static_cast<CPen*>(dc->SelectStockObject(NULL_PEN));
    } else {
        pen.CreatePen(int(m_penStyle), ZoomedPenWidth(*this, dc, width, r), line);
        oldPen = dc->SelectObject(&pen);
    }
    CBrush brush;
    // A hatch brush uses the line colour; the back colour set below shows between hatch lines
    // while the background mode is opaque.
    if (m_hatchStyle == kSolidHatch)
        brush.CreateSolidBrush(fill);
    else
        brush.CreateHatchBrush(int(m_hatchStyle), line);
    CBrush* oldBrush = dc->SelectObject(&brush);
    if (!IsTransparent()) {
        const COLORREF oldBack = dc->SetBkColor(fill);
        DrawEllipse(dc, r, TRUE);
        dc->SetBkColor(oldBack);
    } else {
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        // A transparent ellipse is drawn as its outline only.
        DrawEllipse(dc, r, FALSE);
        dc->SetBkMode(oldMode);
    }
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

HRESULT CCircleOb::SetRotateAngle(double value)
{
    // A value that is no number is refused; any other is brought into (-180, 180].
    if (!AcceptableAngle(value))
        return E_INVALIDARG;
    SetAngle(NormalizeArcAngle(value));
    OnUpdate();
    return S_OK;
}

void CCircleOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CCircleOb;
    static const std::array members = {
        DispPut<T, &T::SetRotateAngle>("RotateAngle", DISPID_ROTATEANGLE),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperDrawOb::GetDispatchMap(parts);
}

// ---- CArcOb

CArcOb::CArcOb() = default;

CArcOb::~CArcOb() = default;

void CArcOb::Serialize(CArchive& ar)
{
    CHyperDrawOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_backColor) << DWORD(m_foreColor) << m_penWidth << DWORD(m_penStyle)
           << BYTE(m_wedge ? 1 : 0) << m_startAngle << m_endAngle << m_rx << m_ry
           << LONG(LONGLONG(m_centre.x) - m_reference.left) << LONG(LONGLONG(m_centre.y) - m_reference.top);
        return;
    }
    const CHyperTransform* transform = EnsureTransform();
    // m_reference must be set before the geometry is read, since the stored offsets are added to
    // its corner; a rotated arc measures from its rotated bounds unless these are still null.
    // Example: left 100 and a stored dx of 20 place the centre at x = 120.
    m_reference = transform->m_angle != 0.0 && !transform->m_rotatedBounds.IsRectNull()
                      ? transform->m_rotatedBounds
                      : transform->m_rect;
    const BOOL tagged = version.ReadTag();
    DWORD back = 0, fore = 0, penStyle = 0;
    ar >> back >> fore >> m_penWidth >> penStyle;
    m_backColor = back;
    m_foreColor = fore;
    m_penStyle = LONG(penStyle);
    // Records without a tag or older than version 1 carry only a quadrant code, which
    // ApplyQuadrantCode turns into geometry.
    if (tagged && version.GetVersion() >= 1) {
        BYTE wedge = 0;
        double start = 0.0, end = 0.0;
        LONG rx = 0, ry = 0, dx = 0, dy = 0;
        ar >> wedge >> start >> end >> rx >> ry >> dx >> dy;
        m_wedge = wedge != 0;
        // Angles that are no number fall back to 0 for the start and -90 for the end, the quarter
        // from the right point up to the top.
        m_startAngle = AngleFromRecord(start, 0.0);
        m_endAngle = AngleFromRecord(end, -90.0);
        m_rx = ClampRadius(rx);
        m_ry = ClampRadius(ry);
        m_centre =
            CPoint(ClampCentre(LONGLONG(dx) + m_reference.left), ClampCentre(LONGLONG(dy) + m_reference.top));
        ApplyGeometry();
    } else {
        WORD code = 0;
        ar >> code;
        ApplyQuadrantCode(code);
    }
    // The last values match the new ones and m_initialised is set, so UpdateRotatedBounds neither
    // rebuilds the arc from its rectangle nor takes the load as an angle change.
    m_lastStartAngle = m_startAngle;
    m_lastEndAngle = m_endAngle;
    m_lastWedge = m_wedge;
    m_initialised = TRUE;
}

void CArcOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperDrawOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CArcOb*>(base);
    if (other == nullptr || other == this)
        return;
    // Every geometry and bookkeeping field is copied, so the copy's next UpdateRotatedBounds
    // compares against the same reference and last values.
    m_wedge = other->m_wedge;
    m_startAngle = other->m_startAngle;
    m_endAngle = other->m_endAngle;
    m_lastWedge = other->m_lastWedge;
    m_lastStartAngle = other->m_lastStartAngle;
    m_lastEndAngle = other->m_lastEndAngle;
    m_initialised = other->m_initialised;
    m_reference = other->m_reference;
    m_rx = other->m_rx;
    m_ry = other->m_ry;
    m_centre = other->m_centre;
    m_lastPainted = other->m_lastPainted;
}

CString CArcOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_ARCOB);
}

BOOL CArcOb::IsTransparent() const
{
    return m_backColor == COLORREF(-1) && m_hatchStyle == kSolidHatch;
}

CPoint CArcOb::PointAt(double degrees) const
{
    const double rx = std::abs(double(m_rx)), ry = std::abs(double(m_ry));
    // The point where a ray from the centre at this angle meets the outline; positive angles point
    // down, as device y does. Axis angles are returned exactly.
    const double a = std::isfinite(degrees) ? NormalizeArcAngle(degrees) : 0.0;
    if (a == 0.0)
        return CPoint(LONG(rx), 0);
    if (a == 90.0)
        return CPoint(0, LONG(ry));
    if (a == -90.0)
        return CPoint(0, -LONG(ry));
    if (a == 180.0 || a == -180.0)
        return CPoint(-LONG(rx), 0);
    // From y = t·x and x²/rx² + y²/ry² = 1 follows x² = rx²ry² / (ry² + t²rx²). Example rx = ry =
    // 10 at 45 degrees: t = 1, x = sqrt(10000 / 200), about 7.07, rounded to 7, and y = 7.
    const double t = std::tan(a * kPi / 180.0);
    const double denominator = ry * ry + t * t * rx * rx;
    // A flat ellipse (a radius of 0) has its point at the centre.
    const double x = denominator > 0.0 ? std::floor(std::sqrt(rx * rx * ry * ry / denominator) + 0.5) : 0.0;
    const double y = std::floor(t * x + 0.5);
    // Past 90 degrees either way the point lies left of the centre, so both coordinates are
    // negated.
    const bool back = (a > 90.0 && a <= 180.0) || (a >= -180.0 && a < -90.0);
    const LONG px = CoordinateFromDouble(x), py = CoordinateFromDouble(y);
    return back ? CPoint(-px, -py) : CPoint(px, py);
}

std::vector<CPoint> CArcOb::OutlineAbout(CPoint o, BOOL withWedge) const
{
    // Start and end become outline indices. Equal indices mean the whole ellipse; otherwise the
    // end is moved past the start, so start 90 (index 270) to end 0 (index 0, taken as 360) gives
    // 91 points from the bottom to the right point.
    const int s = AngleIndex(m_startAngle);
    int e = AngleIndex(m_endAngle);
    const bool whole = s == e;
    if (e < s)
        e += 360;
    const int n = whole ? 360 : e - s + 1;
    std::vector<CPoint> points;
    points.reserve(size_t(n) + 2);
    auto add = [&](CPoint p) {
        points.emplace_back(ClampCoordinate(LONGLONG(p.x) + o.x), ClampCoordinate(LONGLONG(p.y) + o.y));
    };
    const LONG rx = std::abs(m_rx), ry = std::abs(m_ry);
    if (rx == ry) {
        // A circle is computed directly, one point per degree from the start index.
        for (int i = 0; i < n; ++i) {
            const double t = -double(s + i) * kPi / 180.0;
            add(CPoint(Truncated(rx * std::cos(t)), Truncated(rx * std::sin(t))));
        }
    } else {
        const std::vector<CPoint> table = EllipseTable(rx, ry);
        if (whole)
            return table;
        // The nearest table point by squared distance, searched linearly over the table; of equal
        // distances the first wins.
        auto nearest = [&](CPoint target) {
            size_t best = 0;
            double bestDistance = -1.0;
            for (size_t i = 0; i < table.size(); ++i) {
                const double dx = double(table[i].x) - target.x, dy = double(table[i].y) - target.y;
                const double d = dx * dx + dy * dy;
                if (bestDistance < 0.0 || d < bestDistance) {
                    best = i;
                    bestDistance = d;
                }
            }
            return best;
        };
        const size_t is = nearest(PointAt(m_startAngle));
        const size_t ie = nearest(PointAt(m_endAngle));
        // Equal ends give 361 points, once round and back to the start; otherwise the count wraps,
        // so 350 to 10 takes 21 points.
        const size_t count = is == ie ? 361 : (ie + 360 - is) % 360 + 1;
        for (size_t k = 0; k < count; ++k)
            add(table[(is + k) % 360]);
    }
    // A wedge closes through the centre back to its first point; a whole ellipse gets no wedge.
    if (withWedge && m_wedge && !whole) {
        points.push_back(o);
        points.push_back(points.front());
    }
    return points;
}

int CArcOb::BuildOutline()
{
    // The outline is kept relative to the middle of the rotated bounds, the same origin
    // HitTestPoint subtracts from the point it tests.
    const CPoint middle = CentreOfRect(EnsureTransform()->m_rotatedBounds);
    m_outline = OutlineAbout(
        CPoint(ClampToLong(LONGLONG(m_centre.x) - middle.x), ClampToLong(LONGLONG(m_centre.y) - middle.y)),
        TRUE);
    return int(m_outline.size());
}

CRect CArcOb::ComputeBounds() const
{
    const LONG rx = std::abs(m_rx), ry = std::abs(m_ry);
    const double start = NormalizeArcAngle(m_startAngle), end = NormalizeArcAngle(m_endAngle);
    auto either = [&](double a) { return start == a || end == a; };
    CRect reach(0, 0, 0, 0);
    // An end lying exactly on an axis angle reaches out to the full radius on that side.
    if (either(0.0))
        reach.right = rx;
    if (either(-90.0))
        reach.top = -ry;
    if (either(180.0))
        reach.left = -rx;
    if (either(90.0))
        reach.bottom = ry;

    const std::vector<CPoint> outline = OutlineAbout(CPoint(0, 0), FALSE);
    size_t first = 0, last = outline.size();
    // Five points at each end of an outline longer than 20 are left out of the box; each side the
    // rest reaches is then widened to the whole radius, so every side of the bounds lies at 0 or a
    // full radius.
    if (outline.size() > 20) {
        first = 5;
        last -= 5;
    }
    CRect box(0, 0, 0, 0);
    if (first < last) {
        box = CRect(outline[first].x, outline[first].y, outline[first].x, outline[first].y);
        for (size_t i = first; i < last; ++i) {
            box.left = std::min(box.left, outline[i].x);
            box.top = std::min(box.top, outline[i].y);
            box.right = std::max(box.right, outline[i].x);
            box.bottom = std::max(box.bottom, outline[i].y);
        }
    }
    const CRect widened(box.left < 0 ? -rx : 0, box.top < 0 ? -ry : 0, box.right > 0 ? rx : 0,
                        box.bottom >= 2 ? ry : 0);
    CRect bounds(std::min(reach.left, widened.left), std::min(reach.top, widened.top),
                 std::max(reach.right, widened.right), std::max(reach.bottom, widened.bottom));
    // An arc that reaches no side gets a two-unit box about the centre, and a wedge's box always
    // takes in the centre itself. Example: start 0, end -90, rx 50, ry 30, centre (100, 200) gives
    // (0, -30, 50, 0) about the centre, so (100, 170, 150, 200).
    if (bounds.IsRectEmpty())
        bounds = CRect(-1, -1, 1, 1);
    if (m_wedge) {
        bounds.left = std::min(bounds.left, LONG(0));
        bounds.top = std::min(bounds.top, LONG(0));
        bounds.right = std::max(bounds.right, LONG(0));
        bounds.bottom = std::max(bounds.bottom, LONG(0));
    }
    return CRect(ClampCoordinate(LONGLONG(bounds.left) + m_centre.x),
                 ClampCoordinate(LONGLONG(bounds.top) + m_centre.y),
                 ClampCoordinate(LONGLONG(bounds.right) + m_centre.x),
                 ClampCoordinate(LONGLONG(bounds.bottom) + m_centre.y));
}

void CArcOb::ApplyGeometry()
{
    // The derived bounds become the rectangle, the rotated bounds and the reference at once, so
    // the next UpdateRotatedBounds sees a scale of 1.
    m_reference = ComputeBounds();
    SetRect(m_reference);
    SetRotatedBounds(m_reference);
}

void CArcOb::ApplyQuadrantCode(WORD code)
{
    CRect r = m_reference;
    r.NormalizeRect();
    // The old record spans one quarter: both radii take the rectangle's full size and the centre
    // sits on a corner. Code 0 puts it bottom-left with the arc from the right point up to the
    // top, which fills the rectangle; other values keep the current centre and angles and only
    // take the new radii.
    m_rx = ClampRadius(Width(r));
    m_ry = ClampRadius(Height(r));
    m_wedge = FALSE;
    switch (code) {
    case 0:
        m_centre = CPoint(ClampCentre(r.left), ClampCentre(r.bottom));
        m_startAngle = 0.0;
        m_endAngle = -90.0;
        break;
    case 1:
        m_centre = CPoint(ClampCentre(r.right), ClampCentre(r.bottom));
        m_startAngle = -90.0;
        m_endAngle = 180.0;
        break;
    case 2:
        m_centre = CPoint(ClampCentre(r.left), ClampCentre(r.top));
        m_startAngle = 90.0;
        m_endAngle = 0.0;
        break;
    case 3:
        m_centre = CPoint(ClampCentre(r.right), ClampCentre(r.top));
        m_startAngle = 180.0;
        m_endAngle = 90.0;
        break;
    default:
        break;
    }
    ApplyGeometry();
}

void CArcOb::ScaleTo(float sx, float sy, const CRect& b)
{
    const CRect& f = m_reference;
    // The product is rounded and bounded before the 64-bit conversion, then clamped to the radius
    // limit; a radius that rounds to 0 is not applied. Example: m_rx 40 and sx 2 give 80; m_rx 1
    // and sx 0.4 keep 1.
    const LONG rx = ClampRadius(LONGLONG(std::clamp(std::floor(double(m_rx) * sx + 0.5), -1e12, 1e12)));
    const LONG ry = ClampRadius(LONGLONG(std::clamp(std::floor(double(m_ry) * sy + 0.5), -1e12, 1e12)));
    LONGLONG cx = m_centre.x, cy = m_centre.y;
    // A centre on an edge of the reference that moved follows that edge.
    const bool onLeft = m_centre.x == f.left && b.left != f.left;
    const bool onRight = m_centre.x == f.right && b.right != f.right;
    if (sx < 0.0f) {
        const double start = m_startAngle;
        m_startAngle = MirroredHorizontally(m_endAngle);
        m_endAngle = MirroredHorizontally(start);
        // A negative scale is a flip: the angles are mirrored and swapped so the same part of the
        // outline is drawn mirrored, and a centre on a moving edge jumps across by the old and new
        // radius. Example: centre on the left, m_rx 40, sx -1: x moves right by 40 + 40 = 80.
        if (onLeft)
            cx += LONGLONG(std::abs(rx)) + std::abs(m_rx);
        else if (onRight)
            cx -= LONGLONG(std::abs(m_rx)) + std::abs(rx);
    } else if (onLeft) {
        cx = b.left;
    } else if (onRight) {
        cx = b.right;
    }
    const bool onTop = m_centre.y == f.top && b.top != f.top;
    const bool onBottom = m_centre.y == f.bottom && b.bottom != f.bottom;
    if (sy < 0.0f) {
        const double start = m_startAngle;
        m_startAngle = MirroredVertically(m_endAngle);
        m_endAngle = MirroredVertically(start);
        if (onTop)
            cy += LONGLONG(std::abs(ry)) + std::abs(m_ry);
        else if (onBottom)
            cy -= LONGLONG(std::abs(m_ry)) + std::abs(ry);
    } else if (onTop) {
        cy = b.top;
    } else if (onBottom) {
        cy = b.bottom;
    }
    m_centre = CPoint(ClampCentre(cx), ClampCentre(cy));
    if (rx != 0)
        m_rx = rx;
    if (ry != 0)
        m_ry = ry;
}

void CArcOb::FitTo(const CRect& b)
{
    CRect n = b;
    n.NormalizeRect();
    // A rectangle with no width or height changes nothing.
    if (Width(n) == 0 || Height(n) == 0)
        return;
    const bool flippedX = b.right < b.left, flippedY = b.bottom < b.top;
    if (flippedX) {
        const double start = m_startAngle;
        m_startAngle = MirroredHorizontally(m_endAngle);
        m_endAngle = MirroredHorizontally(start);
    }
    if (flippedY) {
        const double start = m_startAngle;
        m_startAngle = MirroredVertically(m_endAngle);
        m_endAngle = MirroredVertically(start);
    }
    const CRect& f = m_reference;
    const LONGLONG w = Width(n), h = Height(n);
    LONGLONG cx = n.left + w / 2, cy = n.top + h / 2;
    // A centre on the left or right edge makes the arc span the full width with one radius and the
    // height with two. Example: b from 0 to 100 by 0 to 60 with the centre on the left gives rx
    // 100, ry 30 and centre (0, 30).
    if (m_centre.x == f.left || m_centre.x == f.right) {
        m_rx = ClampRadius(w);
        m_ry = ClampRadius(h / 2);
        // A flip moves the centre to the opposite edge.
        const bool left = (m_centre.x == f.left) != flippedX;
        cx = left ? n.left : n.right;
    } else if (m_centre.y == f.top || m_centre.y == f.bottom) {
        m_rx = ClampRadius(w / 2);
        m_ry = ClampRadius(h);
        const bool top = (m_centre.y == f.top) != flippedY;
        cy = top ? n.top : n.bottom;
    } else {
        m_rx = ClampRadius(w / 2);
        m_ry = ClampRadius(h / 2);
    }
    m_centre = CPoint(ClampCentre(cx), ClampCentre(cy));
}

void CArcOb::UpdateRotatedBounds()
{
    CHyperTransform* transform = EnsureTransform();
    CRect r = transform->m_rect;
    CRect b = transform->m_rotatedBounds;
    // Before anything was painted, rotated bounds that differ from the rectangle are moved to
    // share its centre.
    if (!r.EqualRect(&b) && m_lastPainted.IsRectEmpty()) {
        const CPoint rc = CentreOfRect(r), bc = CentreOfRect(b);
        b = CRect(ClampCoordinate(LONGLONG(b.left) + rc.x - bc.x),
                  ClampCoordinate(LONGLONG(b.top) + rc.y - bc.y),
                  ClampCoordinate(LONGLONG(b.right) + rc.x - bc.x),
                  ClampCoordinate(LONGLONG(b.bottom) + rc.y - bc.y));
    }
    const bool mirrored = r.right < r.left || r.bottom < r.top;
    const bool mirroredX = r.right < r.left, mirroredY = r.bottom < r.top;
    r.NormalizeRect();
    bool force = false;
    // A new arc takes its quarter from the rectangle's direction: with right at least left and
    // bottom at least top, centre bottom-left and the arc 0 to -90; mirrored in x, centre
    // bottom-right and -90 to 180; in y, top-left and 90 to 0; in both, top-right and 180 to 90.
    if (!m_initialised) {
        m_rx = ClampRadius(Width(r));
        m_ry = ClampRadius(Height(r));
        if (mirroredX && mirroredY) {
            m_centre = CPoint(ClampCentre(r.right), ClampCentre(r.top));
            m_startAngle = 180.0;
            m_endAngle = 90.0;
        } else if (mirroredY) {
            m_centre = CPoint(ClampCentre(r.left), ClampCentre(r.top));
            m_startAngle = 90.0;
            m_endAngle = 0.0;
        } else if (mirroredX) {
            m_centre = CPoint(ClampCentre(r.right), ClampCentre(r.bottom));
            m_startAngle = -90.0;
            m_endAngle = 180.0;
        } else {
            m_centre = CPoint(ClampCentre(r.left), ClampCentre(r.bottom));
            m_startAngle = 0.0;
            m_endAngle = -90.0;
        }
        m_initialised = TRUE;
        m_lastStartAngle = m_startAngle;
        m_lastEndAngle = m_endAngle;
        m_lastWedge = m_wedge;
        // The rectangle drawn either way becomes the arc's bounds, normalised.
        force = true;
    } else {
        const LONGLONG fw = Width(m_reference), fh = Height(m_reference);
        // Scales compare the new bounds with the reference, 1 on an axis where the reference has
        // no size. A mirrored rectangle gives a negative scale, which ScaleTo and FitTo treat as a
        // flip.
        float sx = fw != 0 ? float(double(Width(b)) / double(fw)) : 1.0f;
        float sy = fh != 0 ? float(double(Height(b)) / double(fh)) : 1.0f;
        // A changed wedge flag counts as no resize but still forces new bounds, since a wedge
        // takes in the centre.
        if (m_wedge != m_lastWedge) {
            sx = sy = 1.0f;
            m_lastWedge = m_wedge;
            force = true;
        }
        if (sx == 1.0f && sy == 1.0f) {
            // Scale 1 is a move: the centre shifts by the change of the top-left corner. Example:
            // reference left 100, new left 130, centre x 150 becomes 180.
            m_centre = CPoint(ClampCentre(LONGLONG(m_centre.x) + b.left - m_reference.left),
                              ClampCentre(LONGLONG(m_centre.y) + b.top - m_reference.top));
        } else {
            // When the reference spans a whole diameter on a resized axis, FitTo lays the arc out
            // anew in the rectangle; otherwise ScaleTo scales the radii and follows edges.
            // Example: rx 50 with a reference 100 wide spans it.
            const bool spansX = fw == 2 * LONGLONG(std::abs(m_rx)) && sx != 1.0f;
            const bool spansY = fh == 2 * LONGLONG(std::abs(m_ry)) && sy != 1.0f;
            if (spansX || spansY)
                FitTo(b);
            else
                ScaleTo(sx, sy, b);
            force = true;
        }
    }
    b.NormalizeRect();
    // A mirrored rectangle drops the outline; HitTestPoint builds it again when empty.
    if (mirrored)
        m_outline.clear();
    m_reference = ComputeBounds();
    // The rectangle and rotated bounds follow the new geometry only when forced or when an angle
    // changed; the last angles are updated with them.
    if (force || m_startAngle != m_lastStartAngle || m_endAngle != m_lastEndAngle) {
        m_lastStartAngle = m_startAngle;
        m_lastEndAngle = m_endAngle;
        SetRect(m_reference);
        SetRotatedBounds(m_reference);
    }
    CHyperDrawOb::UpdateRotatedBounds();
}

void CArcOb::Invalidate(int recalculate, CDC* dc)
{
    // Angles written by scripts are stored as given and brought into (-180, 180] here, so 450
    // becomes 90.
    m_startAngle = NormalizeArcAngle(m_startAngle);
    m_endAngle = NormalizeArcAngle(m_endAngle);
    CHyperDrawOb::Invalidate(recalculate, dc);
}

int CArcOb::HitTestPoint(int x, int y)
{
    const int hit = CHyperDrawOb::HitTestPoint(x, y);
    // A transparent or rotated arc keeps the base's rectangle hit; a filled one hits only inside
    // its outline, built on demand.
    if (hit != HIT_INSIDE || IsTransparent() || IsRotated())
        return hit;
    if (m_outline.empty())
        BuildOutline();
    if (m_outline.size() < 3)
        return HIT_NOTHING;
    const CPoint middle = CentreOfRect(EnsureTransform()->m_rotatedBounds);
    CRgn outline;
    // The outline is relative to the middle of the rotated bounds, so the tested point is moved by
    // the same amount.
    if (!outline.CreatePolygonRgn(m_outline.data(), int(m_outline.size()), WINDING))
        return HIT_NOTHING;
    return outline.PtInRegion(ClampToLong(LONGLONG(x) - middle.x), ClampToLong(LONGLONG(y) - middle.y))
               ? HIT_INSIDE
               : HIT_NOTHING;
}

void CArcOb::Draw(CDC* dc)
{
    if (IsRotated()) {
        DrawRotated(dc);
        return;
    }
    COLORREF fill = 0, line = 0;
    GetBackColor(fill);
    GetForeColor(line);
    LONG width = 0;
    GetPenWidth(&width);
    CPen pen;
    CPen* oldPen = nullptr;
    if (width == 0) {
        oldPen = static_cast<CPen*>(dc->SelectStockObject(NULL_PEN));
    } else {
        // The pen is bounded against the full ellipse, not only the arc.
        CRect figure(ClampCoordinate(LONGLONG(m_centre.x) - std::abs(m_rx)),
                     ClampCoordinate(LONGLONG(m_centre.y) - std::abs(m_ry)),
                     ClampCoordinate(LONGLONG(m_centre.x) + std::abs(m_rx)),
                     ClampCoordinate(LONGLONG(m_centre.y) + std::abs(m_ry)));
        pen.CreatePen(int(m_penStyle), ZoomedPenWidth(*this, dc, width, figure), line);
        oldPen = dc->SelectObject(&pen);
    }
    const BOOL transparent = IsTransparent();
    CBrush brush;
    CBrush* oldBrush = nullptr;
    int oldMode = 0;
    COLORREF oldBack = 0;
    if (transparent) {
        // A transparent arc selects no brush, so even a transparent wedge is outlined without
        // filling.
        oldBrush = static_cast<CBrush*>(dc->SelectStockObject(NULL_BRUSH));
        oldMode = dc->SetBkMode(TRANSPARENT);
    } else {
        brush.CreateSolidBrush(fill);
        oldBrush = dc->SelectObject(&brush);
        oldBack = dc->SetBkColor(fill);
    }
    const LONG rx = std::abs(m_rx), ry = std::abs(m_ry);
    const CRect ellipse(
        ClampCoordinate(LONGLONG(m_centre.x) - rx), ClampCoordinate(LONGLONG(m_centre.y) - ry),
        ClampCoordinate(LONGLONG(m_centre.x) + rx), ClampCoordinate(LONGLONG(m_centre.y) + ry));
    // The ends are the outline's points at the two angles; Pie, Arc and Chord run between them in
    // the DC's arc direction.
    const CPoint s = PointAt(m_startAngle), e = PointAt(m_endAngle);
    const CPoint start(s.x + m_centre.x, s.y + m_centre.y), end(e.x + m_centre.x, e.y + m_centre.y);
    // Radii beyond kMaxCurveRadius use the outline polygon; an open transparent arc becomes a
    // Polyline so that it is not closed.
    if (rx > kMaxCurveRadius || ry > kMaxCurveRadius) {
        const std::vector<CPoint> points = Offset(OutlineAbout(CPoint(0, 0), TRUE), m_centre);
        if (transparent && !m_wedge)
            dc->Polyline(points.data(), int(points.size()));
        else
            dc->Polygon(points.data(), int(points.size()));
    } else if (m_wedge) {
        dc->Pie(&ellipse, start, end);
    } else if (transparent) {
        dc->Arc(&ellipse, start, end);
    } else {
        dc->Chord(&ellipse, start, end);
    }
    if (transparent)
        dc->SetBkMode(oldMode);
    else
        dc->SetBkColor(oldBack);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

HRESULT CArcOb::GetWedge(LONG* value)
{
    *value = m_wedge;
    return S_OK;
}

HRESULT CArcOb::SetWedge(LONG value)
{
    // Any nonzero value is stored as given. UpdateRotatedBounds compares the flag with m_lastWedge
    // and recomputes the bounds when they differ.
    if (value != m_wedge) {
        m_wedge = value;
        Invalidate(TRUE, nullptr);
    }
    return S_OK;
}

HRESULT CArcOb::GetStartAngle(double* value)
{
    *value = m_startAngle;
    return S_OK;
}

HRESULT CArcOb::SetStartAngle(double value)
{
    if (!AcceptableAngle(value))
        return E_INVALIDARG;
    // The value is stored unnormalised; Invalidate brings it into range.
    if (value != m_startAngle) {
        m_startAngle = value;
        Invalidate(TRUE, nullptr);
    }
    return S_OK;
}

HRESULT CArcOb::GetEndAngle(double* value)
{
    *value = m_endAngle;
    return S_OK;
}

HRESULT CArcOb::SetEndAngle(double value)
{
    if (!AcceptableAngle(value))
        return E_INVALIDARG;
    if (value != m_endAngle) {
        m_endAngle = value;
        Invalidate(TRUE, nullptr);
    }
    return S_OK;
}

HRESULT CArcOb::SetRotateAngle(double value)
{
    if (!AcceptableAngle(value))
        return E_INVALIDARG;
    SetAngle(NormalizeArcAngle(value));
    OnUpdate();
    return S_OK;
}

void CArcOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CArcOb;
    // RotateAngle is listed for writing only; this part has no getter for it.
    static const std::array members = {
        DispGet<T, &T::GetWedge>("Wedge", DISPID_WEDGE),
        DispPut<T, &T::SetWedge>("Wedge", DISPID_WEDGE),
        DispGet<T, &T::GetStartAngle>("StartAngle", DISPID_STARTANGLE),
        DispPut<T, &T::SetStartAngle>("StartAngle", DISPID_STARTANGLE),
        DispGet<T, &T::GetEndAngle>("EndAngle", DISPID_ENDANGLE),
        DispPut<T, &T::SetEndAngle>("EndAngle", DISPID_ENDANGLE),
        DispPut<T, &T::SetRotateAngle>("RotateAngle", DISPID_ROTATEANGLE),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperDrawOb::GetDispatchMap(parts);
}
