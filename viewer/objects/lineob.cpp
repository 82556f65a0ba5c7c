#include "objects/lineob.h"

#include "model/geometry.h"
#include "model/versioninfo.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>

IMPLEMENT_SERIAL(C1DOb, CHyperDrawOb, 0)
IMPLEMENT_SERIAL(CLineOb, C1DOb, 0)

namespace {

// The angle between an arrowhead's side and the line, in radians (150 degrees).
constexpr double kBarbAngle = 2.618;

// A pen style the drawing layer makes with CreatePen; anything else from a form is solid.
int DrawablePenStyle(LONG style)
{
    return style >= PS_SOLID && style <= PS_INSIDEFRAME ? int(style) : PS_SOLID;
}

// The colour of the tied end's anchor while its colour flag is set; -1 otherwise.
COLORREF TiedAnchorColour(CHyperOb* object, LONG id)
{
    if (object == nullptr || id < 0)
        return COLORREF(-1);
    CAnchorAsst* anchors = object->GetAnchorAsst(FALSE);
    const CAnchorOb* anchor = anchors ? anchors->FindAnchor(id) : nullptr;
    return anchor != nullptr && anchor->m_colorFlag != 0 ? anchor->m_color : COLORREF(-1);
}

} // namespace

// ---- C1DOb

C1DOb::C1DOb() = default;

C1DOb::~C1DOb() = default;

void C1DOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperDrawOb::CopyFrom(base);
    const auto* other = dynamic_cast<const C1DOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_arrowhead = other->m_arrowhead;
    m_arrowheadHeight = other->m_arrowheadHeight;
    m_anchorColour = other->m_anchorColour;
}

BOOL C1DOb::GetForeColor(COLORREF& color)
{
    const BOOL answer = CHyperDrawOb::GetForeColor(color);
    if (m_foreColor == COLORREF(-1) && m_anchorColour != COLORREF(-1))
        color = m_anchorColour;
    return answer;
}

void C1DOb::GetBoundsRect(CRect& rect, CDC* dc)
{
    CHyperDrawOb::GetBoundsRect(rect, dc);
    if (m_arrowhead == 0)
        return;
    // A height from a form or a script may be anything; the rectangle stays within an int.
    const int grow = int(std::clamp<LONG>(m_arrowheadHeight, 1, kCoordinateLimit));
    InflateRectWithin(rect, grow, grow);
}

void C1DOb::DrawArrowhead(CDC* dc, int fromX, int fromY, int tipX, int tipY, int length)
{
    const double dx = double(tipX) - fromX;
    const double dy = double(tipY) - fromY;
    const double distance = std::hypot(dx, dy);
    // A line of no length has no direction to point an arrowhead in.
    if (!(distance > 0.0))
        return;
    const double g = length == kArrowheadFifth ? 0.2 : double(length) / distance;
    const double vx = g * dx;
    const double vy = g * dy;
    const double a = vx == 0.0 && vy == 0.0 ? 0.0 : std::atan2(vy, vx);
    const double r = std::hypot(vx, vy);
    const POINT points[4] = {
        {tipX, tipY},
        {CoordinateFromDouble(tipX + r * std::cos(a - kBarbAngle)),
         CoordinateFromDouble(tipY + r * std::sin(a - kBarbAngle))},
        {CoordinateFromDouble(tipX + r * std::cos(a + kBarbAngle)),
         CoordinateFromDouble(tipY + r * std::sin(a + kBarbAngle))},
        {tipX, tipY},
    };
    LOGPEN current{};
    if (CPen* pen = dc->GetCurrentPen())
        pen->GetLogPen(&current);
    CPen outline(PS_SOLID, int(current.lopnWidth.x), current.lopnColor);
    CPen* oldPen = dc->SelectObject(&outline);
    dc->Polygon(points, 4);
    dc->SelectObject(oldPen);
}

void C1DOb::UpdateAnchorColour()
{
    CSnapTiesAsst* ties = GetSnapTies();
    COLORREF colour = COLORREF(-1);
    if (ties != nullptr) {
        LONG id = -1;
        CHyperOb* object = ties->GetEndObject(&id);
        colour = TiedAnchorColour(object, id);
        if (colour == COLORREF(-1)) {
            id = -1;
            object = ties->GetStartObject(&id);
            colour = TiedAnchorColour(object, id);
        }
    }
    m_anchorColour = colour;
}

void C1DOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = C1DOb;
    static const std::array members = {
        DispMemberGet<T, &T::m_arrowhead>("Arrowhead", DISPID_ARROWHEAD),
        DispMemberPut<T, &T::m_arrowhead, &T::OnUpdate>("Arrowhead", DISPID_ARROWHEAD),
        DispMemberGet<T, &T::m_arrowheadHeight>("ArrowheadHeight", DISPID_ARROWHEADHEIGHT),
        DispMemberPut<T, &T::m_arrowheadHeight, &T::OnUpdate>("ArrowheadHeight", DISPID_ARROWHEADHEIGHT),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperDrawOb::GetDispatchMap(parts);
}

// ---- CLineOb

CLineOb::CLineOb() : m_ties(this)
{
    m_ties.m_orientation = 0;
    m_ties.m_reversed = 1;
}

CLineOb::~CLineOb() = default;

CLineOb* CLineOb::CreateOfKind(UINT kind)
{
    return kind == IDS_TYPE_LINEOB || kind == IDS_TYPE_POLYLINEOB ? new CLineOb : nullptr;
}

void CLineOb::Serialize(CArchive& ar)
{
    C1DOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        LONG style = 0, width = 0;
        GetPenStyle(&style);
        GetPenWidth(&width);
        ar << DWORD(style) << DWORD(width) << DWORD(m_foreColor) << DWORD(m_arrowhead)
           << WORD(m_arrowheadHeight) << DWORD(m_anchorColour);
        return;
    }
    const BOOL tagged = version.ReadTag();
    const int v = version.GetVersion();
    DWORD style = 0, width = 0, fore = 0;
    ar >> style >> width >> fore;
    SetPenStyle(LONG(style));
    SetPenWidth(LONG(width));
    m_foreColor = fore;
    if (!tagged || v == 0) {
        // Older files kept the orientation here rather than in the snap ties.
        DWORD orientation = 0;
        ar >> orientation;
        m_ties.m_orientation = LONG(orientation);
    }
    if (tagged && v >= 1) {
        DWORD arrowhead = 0;
        WORD height = 0;
        ar >> arrowhead >> height;
        m_arrowhead = LONG(arrowhead);
        // The record has no sign for the height: its all-ones WORD is what -1 (a fifth of the
        // line) is stored as, not a head of 65,535 units.
        m_arrowheadHeight = height == 0xFFFF ? LONG(kArrowheadFifth) : LONG(height);
    }
    if (tagged && v >= 2) {
        DWORD colour = 0;
        ar >> colour;
        m_anchorColour = colour;
    }
}

void CLineOb::CopyFrom(const CHyperBaseOb* other)
{
    C1DOb::CopyFrom(other);
}

CString CLineOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_LINEOB);
}

void CLineOb::GetEnds(CPoint& first, CPoint& second)
{
    CRect rect;
    GetDeviceRect(rect, nullptr);
    first = rect.TopLeft();
    second = rect.BottomRight();
    m_ties.GetEndPoints(first, second, m_ties.m_reversed, nullptr, nullptr);
}

void CLineOb::Invalidate(int recalculate, CDC* dc)
{
    // The reversed flag stays as it is, also when the two ends look alike: setting it would
    // exchange the ends, so X1 and X2 would read each other's values after the next repaint
    // and each tie would name the other end, which then jumps to the tied anchor.
    C1DOb::Invalidate(recalculate, dc);
    UpdateAnchorColour();
}

BOOL CLineOb::IsNearSegment(CPoint p, CPoint a, CPoint b, int tolerance)
{
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y, px = p.x, py = p.y;
    double fx = 0.0, fy = 0.0;
    if (std::fabs(bx - ax) < FLT_MIN) {
        fx = ax;
        fy = py;
    } else if (std::fabs(by - ay) < FLT_MIN) {
        fx = px;
        fy = ay;
    } else {
        const double s = (by - ay) / (bx - ax);
        const double u = ay - s * ax;
        fx = (px + s * (py - u)) / (s * s + 1.0);
        fy = u + s * fx;
    }
    fx = std::clamp(fx, std::min(ax, bx), std::max(ax, bx));
    fy = std::clamp(fy, std::min(ay, by), std::max(ay, by));
    // The distance counts in whole units, cut toward zero.
    return double(tolerance) >= std::trunc(std::hypot(px - fx, py - fy));
}

int CLineOb::HitTestPoint(int x, int y)
{
    if (m_groupIndex >= 0)
        return C1DOb::HitTestPoint(x, y);
    IHyperRunView* view = GetOwner();
    const int zoom = view != nullptr ? view->GetZoom() : 100;
    const int tolerance = std::max(zoom > 0 ? int(kHitTolerance * 100) / zoom : int(kHitTolerance), 1);
    CRect rect;
    GetDeviceRect(rect, nullptr);
    if (std::llabs(LONGLONG(rect.right) - rect.left) < tolerance ||
        std::llabs(LONGLONG(rect.bottom) - rect.top) < tolerance) {
        // The rectangle grown by the tolerance, tested here rather than set on the object: a
        // hit test must not tell the view of a move.
        rect.NormalizeRect();
        InflateRectWithin(rect, tolerance, tolerance);
        return rect.PtInRect(CPoint(x, y)) ? HIT_INSIDE : HIT_NOTHING;
    }
    const int hit = C1DOb::HitTestPoint(x, y);
    if (hit == HIT_NOTHING)
        return hit;
    const LONG o = m_ties.m_orientation;
    if (o == 0 && !IsNearSegment(CPoint(x, y), rect.TopLeft(), rect.BottomRight(), tolerance))
        return HIT_NOTHING;
    if (o == 2 &&
        !IsNearSegment(CPoint(x, y), CPoint(rect.left, rect.bottom), CPoint(rect.right, rect.top), tolerance))
        return HIT_NOTHING;
    return hit;
}

void CLineOb::Draw(CDC* dc)
{
    COLORREF colour = 0;
    GetForeColor(colour);
    LONG width = 0;
    LONG style = 0;
    GetPenWidth(&width);
    GetPenStyle(&style);
    IHyperRunView* view = GetOwner();
    // Below 100 % a pen of one unit would vanish: it becomes one device pixel.
    if (width == 1 && view != nullptr && view->GetZoom() < 100)
        width = 0;
    CPen pen(DrawablePenStyle(style), int(std::max<LONG>(width, 0)), colour);
    CPen* oldPen = dc->SelectObject(&pen);
    const int oldMode = dc->SetBkMode(TRANSPARENT);

    CPoint first, second;
    GetEnds(first, second);
    if (m_ties.m_orientation == 2) {
        first.y = ClampCoordinate(LONGLONG(first.y) - 1);
        second.y = ClampCoordinate(LONGLONG(second.y) - 1);
    }
    const CPoint& from = second.x < first.x ? second : first;
    const CPoint& to = second.x < first.x ? first : second;
    dc->MoveTo(from.x, from.y);
    dc->LineTo(to.x, to.y);

    CBrush brush(colour);
    CBrush* oldBrush = dc->SelectObject(&brush);
    const int length = int(std::clamp<LONG>(m_arrowheadHeight, -kCoordinateLimit, kCoordinateLimit));
    if (m_arrowhead & ARROWHEAD_FIRST)
        DrawArrowhead(dc, second.x, second.y, first.x, first.y, length);
    if (m_arrowhead & ARROWHEAD_SECOND)
        DrawArrowhead(dc, first.x, first.y, second.x, second.y, length);
    dc->SelectObject(oldBrush);
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldPen);
}

void CLineOb::UpdateRotatedBounds()
{
    IHyperRunView* view = GetOwner();
    if (view == nullptr || !view->IsLoading()) {
        m_ties.Normalize(TRUE);
        if (IsFreeInDesign() && m_ties.Snap(FALSE))
            m_ties.Normalize(TRUE);
    }
    CPoint first, second;
    GetEnds(first, second);
    const CPoint& from = second.x < first.x ? second : first;
    const CPoint& to = second.x < first.x ? first : second;
    const double dx = double(to.x) - from.x;
    const double dy = double(to.y) - from.y;
    EnsureTransform()->m_angle = RadiansToDegrees(dx == 0.0 && dy == 0.0 ? 0.0 : std::atan2(dy, dx));
    C1DOb::UpdateRotatedBounds();
}

int CLineOb::BuildOutline()
{
    CPoint first, second;
    GetEnds(first, second);
    const CPoint centre = GetCenter();
    auto relative = [&](const CPoint& p) {
        return CPoint(ClampCoordinate(LONGLONG(p.x) - centre.x), ClampCoordinate(LONGLONG(p.y) - centre.y));
    };
    m_outline = {relative(first), relative(second)};
    return int(m_outline.size());
}

void CLineOb::SetAngle(double angle)
{
    // An angle that is no number would turn the ends to no place.
    if (!std::isfinite(angle))
        return;
    CHyperTransform* transform = EnsureTransform();
    const double old = transform->m_angle;
    CRect before;
    GetDeviceRect(before, nullptr);
    transform->m_angle = angle;
    CPoint first, second;
    int firstCode = 0, secondCode = 0;
    m_ties.GetEndPoints(first, second, m_ties.m_reversed, &firstCode, &secondCode);
    const CPoint middle(ClampCoordinate((LONGLONG(first.x) + second.x + 1) / 2),
                        ClampCoordinate((LONGLONG(first.y) + second.y + 1) / 2));
    const double turn = std::isfinite(old) ? angle - old : angle;
    m_ties.SetEndPoints(RotatePoint(first, middle, turn), RotatePoint(second, middle, turn), firstCode,
                        secondCode);
    CRect after;
    GetDeviceRect(after, nullptr);
    const CPoint was = before.CenterPoint();
    const CPoint now = after.CenterPoint();
    if (was.x != now.x || was.y != now.y) {
        after.OffsetRect(was.x - now.x, was.y - now.y);
        SetRect(after);
    }
}

// ---- Automation

HRESULT CLineOb::GetX1(LONG* value)
{
    CPoint first, second;
    GetEnds(first, second);
    *value = second.x;
    return S_OK;
}

HRESULT CLineOb::GetY1(LONG* value)
{
    CPoint first, second;
    GetEnds(first, second);
    *value = second.y;
    return S_OK;
}

HRESULT CLineOb::GetX2(LONG* value)
{
    CPoint first, second;
    GetEnds(first, second);
    *value = first.x;
    return S_OK;
}

HRESULT CLineOb::GetY2(LONG* value)
{
    CPoint first, second;
    GetEnds(first, second);
    *value = first.y;
    return S_OK;
}

HRESULT CLineOb::SetX1(LONG value)
{
    return SetCoordinate(TRUE, FALSE, value);
}

HRESULT CLineOb::SetY1(LONG value)
{
    return SetCoordinate(TRUE, TRUE, value);
}

HRESULT CLineOb::SetX2(LONG value)
{
    return SetCoordinate(FALSE, FALSE, value);
}

HRESULT CLineOb::SetY2(LONG value)
{
    return SetCoordinate(FALSE, TRUE, value);
}

HRESULT CLineOb::SetCoordinate(BOOL second, BOOL y, LONG value)
{
    CPoint ends[2];
    GetEnds(ends[0], ends[1]);
    CPoint& changed = ends[second ? 1 : 0];
    (y ? changed.y : changed.x) = ClampCoordinate(value);
    // The ends are placed as SetEndPoints places them: a rectangle from the one to the other
    // that the normalisation turns into the orientation and reversed flag. Exchanging edges
    // only when the coordinate passes the other end's would miss a flat or upright line
    // leaving its level, which swaps its ends.
    return DispSetEndPoints(ends[1].x, ends[1].y, ends[0].x, ends[0].y);
}

HRESULT CLineOb::DispSetEndPoints(LONG x1, LONG y1, LONG x2, LONG y2)
{
    SetRect(CRect(x1, y1, x2, y2));
    m_ties.m_orientation = 0;
    m_ties.m_reversed = 1;
    Invalidate(1, nullptr);
    return S_OK;
}

void CLineOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CLineOb;
    static const std::array members = {
        DispGet<T, &T::GetX1>("X1", DISPID_X1),
        DispPut<T, &T::SetX1>("X1", DISPID_X1),
        DispGet<T, &T::GetY1>("Y1", DISPID_Y1),
        DispPut<T, &T::SetY1>("Y1", DISPID_Y1),
        DispGet<T, &T::GetX2>("X2", DISPID_X2),
        DispPut<T, &T::SetX2>("X2", DISPID_X2),
        DispGet<T, &T::GetY2>("Y2", DISPID_Y2),
        DispPut<T, &T::SetY2>("Y2", DISPID_Y2),
        DispMethod<T, &T::DispSetEndPoints>("SetEndPoints", DISPID_SETENDPOINTS),
    };
    parts.push_back(DispatchMapPart<T>(members));
    C1DOb::GetDispatchMap(parts);
}
