/*
 * Keeps a polygon or polyline as points relative to the shape's centre and turns them into
 * absolute points for drawing, hit testing, scripts and archive records. GetPoint adds GetCenter()
 * back, or takes the point from GetRotatedPoint when the shape is turned. A script that moves a
 * point goes through SetPointAt and then UpdateRectFromPoints(TRUE): the points are made absolute,
 * the rectangle is set from their box, and the points are made relative to the new centre, so
 * these steps must stay in that order. CPolyLineOb adds anchors, a flag for old records that is
 * set only while reading, and a cached turned outline (m_rotatedOutline). Serialize, CopyFrom and
 * SetPoints clear that cache, and it is rebuilt whenever its size differs from the points'. A
 * shape counts as closed only with more than two points whose first and last are equal, and only
 * then is it filled, hatched or shadowed.
 */
#include "objects/polyob.h"

#include "model/geometry.h"
#include "model/versioninfo.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <array>

IMPLEMENT_SERIAL(CBasePolyOb, C1DOb, 0)
IMPLEMENT_SERIAL(CPolyLineOb, CBasePolyOb, 0)

namespace {

// A pen style the drawing layer makes with CreatePen; anything else from a form is solid.
int DrawablePolyPenStyle(LONG style)
{
    // PS_SOLID through PS_INSIDEFRAME pass unchanged; any other stored value, negative or too
    // large, draws a solid pen.
    return style >= PS_SOLID && style <= PS_INSIDEFRAME ? int(style) : PS_SOLID;
}

CPoint Offset(const CPoint& p, LONGLONG dx, LONGLONG dy)
{
    // The sum is made in LONGLONG, so a point near the limit plus a centre or offset cannot
    // overflow an int before it is clamped.
    return CPoint(ClampCoordinate(p.x + dx), ClampCoordinate(p.y + dy));
}

} // namespace

// ---- CBasePolyOb

CBasePolyOb::CBasePolyOb() = default;

CBasePolyOb::~CBasePolyOb() = default;

void CBasePolyOb::Serialize(CArchive& ar)
{
    C1DOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // The hatch style goes in the low word and the shadow style in the high word of one DWORD:
        // hatch 3 with shadow 2 is stored as 0x00020003. The arrowhead height is a WORD, so -1 is
        // written as 0xFFFF.
        ar << DWORD(m_penStyle) << DWORD(m_penWidth) << DWORD(m_backColor) << DWORD(m_foreColor)
           << DWORD(m_arrowhead) << WORD(m_arrowheadHeight)
           << DWORD((DWORD(m_hatchStyle) & 0xFFFF) | (DWORD(m_shadowStyle) << 16));
        // Each point follows as two LONGs, eight bytes, which is what the reading side multiplies
        // the count by.
        ar << WORD(m_outline.size());
        for (const CPoint& p : m_outline)
            ar << p.x << p.y;
        return;
    }
    version.ReadTag();
    DWORD style = 0, width = 0, back = 0, fore = 0, arrowhead = 0, styles = 0;
    WORD height = 0, count = 0;
    // The reads must follow the storing order above exactly.
    ar >> style >> width >> back >> fore >> arrowhead >> height >> styles >> count;
    m_penStyle = LONG(style);
    m_penWidth = LONG(width);
    m_backColor = back;
    m_foreColor = fore;
    m_arrowhead = LONG(arrowhead);
    // All ones is how -1 (a fifth of the line) is stored.
    m_arrowheadHeight = height == 0xFFFF ? LONG(kArrowheadFifth) : LONG(height);
    m_hatchStyle = LONG(styles & 0xFFFF);
    m_shadowStyle = LONG(styles >> 16);
    // The count is checked against what the file holds before anything is made of it.
    if (ar.GetBytesLeft() < ULONGLONG(count) * 8)
        AfxThrowArchiveException(CArchiveException::endOfFile, nullptr);
    std::vector<CPoint> points(count);
    for (CPoint& p : points) {
        LONG x = 0, y = 0;
        ar >> x >> y;
        // Kept within the limit so that the centre added stays within an int.
        p = CPoint(ClampCoordinate(x), ClampCoordinate(y));
    }
    m_outline = std::move(points);
    // The cached turned outline belongs to the old points; clearing it makes GetRotatedPoint
    // rebuild it.
    m_rotatedOutline.clear();
}

void CBasePolyOb::CopyFrom(const CHyperBaseOb* base)
{
    C1DOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CBasePolyOb*>(base);
    // When the other object is not a poly shape, or is this one, only the share copied by C1DOb
    // changes.
    if (other == nullptr || other == this)
        return;
    m_outline = other->m_outline;
    m_rotatedOutline.clear();
}

BOOL CBasePolyOb::IsTransparent() const
{
    // The shape is transparent only with no background colour (all bits set) and a solid hatch. A
    // hatched shape without a background still counts as opaque.
    return m_backColor == COLORREF(-1) && m_hatchStyle == kSolidHatch;
}

BOOL CBasePolyOb::IsClosed()
{
    // Two equal points make a line of no length, not a closed shape, so more than two points are
    // needed.
    return m_outline.size() > 2 && m_outline.front().x == m_outline.back().x &&
           m_outline.front().y == m_outline.back().y;
}

CPoint CBasePolyOb::GetPoint(int index)
{
    // An index out of range reads (0,0) instead of failing; the script getters rely on this.
    if (index < 0 || index >= GetPointCount())
        return CPoint(0, 0);
    if (IsRotated())
        return GetRotatedPoint(index);
    const CPoint centre = GetCenter();
    return Offset(m_outline[size_t(index)], centre.x, centre.y);
}

void CBasePolyOb::SetPointAt(int index, int x, int y)
{
    // The points of a turned shape cannot be moved one at a time.
    if (IsRotated() || index < 0 || index >= GetPointCount())
        return;
    const CPoint centre = GetCenter();
    // Relative to a centre within the limit, a point within it still fits in an int.
    m_outline[size_t(index)] = CPoint(ClampToLong(LONGLONG(ClampCoordinate(x)) - centre.x),
                                      ClampToLong(LONGLONG(ClampCoordinate(y)) - centre.y));
}

void CBasePolyOb::SetPoints(const std::vector<CPoint>& points)
{
    // Points beyond kMaxPoints are dropped, and the rest are clamped into the coordinate limit.
    const size_t count = std::min(points.size(), size_t(kMaxPoints));
    m_outline.assign(points.begin(), points.begin() + std::ptrdiff_t(count));
    for (CPoint& p : m_outline)
        p = CPoint(ClampCoordinate(p.x), ClampCoordinate(p.y));
    m_rotatedOutline.clear();
}

// Going through GetPoint means a turned shape yields its turned points.
std::vector<CPoint> CBasePolyOb::AbsolutePoints()
{
    std::vector<CPoint> points(m_outline.size());
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = GetPoint(int(i));
    return points;
}

CRect CBasePolyOb::BoundingRectOfPoints(const std::vector<CPoint>& points)
{
    return ::BoundingRectOfPoints(points);
}

void CBasePolyOb::MakePointsAbsolute()
{
    const CPoint centre = GetCenter();
    for (CPoint& p : m_outline)
        p = Offset(p, centre.x, centre.y);
}

void CBasePolyOb::MakePointsRelative()
{
    const CPoint centre = GetCenter();
    for (CPoint& p : m_outline)
        p = CPoint(ClampToLong(LONGLONG(p.x) - centre.x), ClampToLong(LONGLONG(p.y) - centre.y));
}

// The centre is the rectangle's. A point at relative (10,0) under centre (50,50) becomes (60,50);
// if the new box has centre (55,50), it is stored again as (5,0).
void CBasePolyOb::UpdateRectFromPoints(BOOL absoluteFirst)
{
    if (m_outline.empty())
        return;
    if (absoluteFirst)
        MakePointsAbsolute();
    const CRect box = BoundingRectOfPoints(m_outline);
    if (IsRotated()) {
        // The points stay as they are: their box becomes the shape's own rectangle, which the
        // turn then encloses. Setting the rectangle here would fold the turn into the points
        // while they are absolute.
        SetRotatedBounds(box);
        MakePointsRelative();
        UpdateRotatedBounds();
        return;
    }
    SetRect(box);
    MakePointsRelative();
}

void CBasePolyOb::FitPointsToRect()
{
    if (IsRotated() || m_outline.empty())
        return;
    // The points are relative to the centre, so scaling them scales about the centre. With a rect
    // 200 wide and a point box 100 wide, sx is 2 and x = -25 becomes -50.
    const CRect& rect = EnsureTransform()->m_rect;
    const double width = double(rect.right) - rect.left;
    const double height = double(rect.bottom) - rect.top;
    const CRect box = BoundingRectOfPoints(m_outline);
    const double boxWidth = double(box.right) - box.left;
    const double boxHeight = double(box.bottom) - box.top;
    if (width == boxWidth && height == boxHeight)
        return;
    const double sx = width / boxWidth;
    const double sy = height / boxHeight;
    for (CPoint& p : m_outline)
        p = CPoint(CoordinateFromDouble(p.x * sx), CoordinateFromDouble(p.y * sy));
}

int CBasePolyOb::HitTestPoly(int x, int y, int code)
{
    if (m_outline.empty())
        return HIT_NOTHING;
    if (IsTransparent() || !IsClosed()) {
        IHyperRunView* view = GetOwner();
        const int zoom = view != nullptr ? view->GetZoom() : 100;
        // A tolerance of 4 at zoom 200 gives 400/200 = 2 units; at zoom 400 it gives 1, and any
        // result below 2 is set to 1.
        int tolerance = zoom > 0 ? int(kHitTolerance * 100) / zoom : int(kHitTolerance);
        if (tolerance < 2)
            tolerance = 1;
        const std::vector<CPoint> points = AbsolutePoints();
        // Only consecutive points form segments, so an open polyline's ends are never joined for
        // the test.
        for (size_t i = 1; i < points.size(); ++i)
            if (CLineOb::IsNearSegment(CPoint(x, y), points[i - 1], points[i], tolerance))
                return HIT_INSIDE;
        return HIT_NOTHING;
    }
    const std::vector<CPoint> points = AbsolutePoints();
    CRgn region;
    // With WINDING, areas that the outline crosses over itself still count as inside. A hit
    // returns the caller's code.
    if (!region.CreatePolygonRgn(points.data(), int(points.size()), WINDING))
        return HIT_NOTHING;
    return region.PtInRegion(x, y) ? code : HIT_NOTHING;
}

void CBasePolyOb::Draw(CDC* dc)
{
    // Turned, the points are drawn turned the same way: the object base's turned outline would
    // close and fill an open polyline.
    if (m_outline.empty())
        return;
    COLORREF back = 0, line = 0;
    LONG hatch = kSolidHatch, width = 0, style = 0;
    GetBackColor(back);
    GetForeColor(line);
    GetHatchStyle(&hatch);
    GetPenWidth(&width);
    GetPenStyle(&style);
    // With no pen width and a solid fill, the outline takes the background colour and merges with
    // the fill.
    if (width == 0 && hatch == kSolidHatch)
        line = back;
    if (IsTransparent() && width == 0)
        return;
    const std::vector<CPoint> points = AbsolutePoints();
    DrawShadow(dc);
    IHyperRunView* view = GetOwner();
    // Below 100 % a pen of one unit would vanish: it becomes one device pixel.
    if (width == 1 && view != nullptr && view->GetZoom() < 100)
        width = 0;
    CPen pen(DrawablePolyPenStyle(style), int(std::clamp<LONG>(width, 0, kCoordinateLimit)), line);
    CPen* oldPen = dc->SelectObject(&pen);
    const int count = int(points.size());
    // The polyline path is used for open or transparent shapes. TRANSPARENT mode leaves the gaps
    // of dashed pens unpainted.
    if (!IsClosed() || IsTransparent()) {
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        dc->Polyline(points.data(), count);
        dc->SetBkMode(oldMode);
    } else {
        CBrush brush;
        if (hatch == kSolidHatch)
            brush.CreateSolidBrush(back);
        else
            brush.CreateHatchBrush(int(hatch), line);
        CBrush* oldBrush = dc->SelectObject(&brush);
        // A hatch brush paints its gaps in the background colour, so that colour is set for the
        // polygon and restored afterwards.
        const COLORREF oldBack = dc->SetBkColor(back);
        dc->Polygon(points.data(), count);
        dc->SetBkColor(oldBack);
        dc->SelectObject(oldBrush);
    }
    dc->SelectObject(oldPen);
    // Arrowheads come after the shape's pen is restored and select their own pen and brush.
    DrawArrowheads(dc);
}

void CBasePolyOb::DrawShadow(CDC* dc)
{
    LONG shadow = 0;
    if (!GetShadowStyle(&shadow) || shadow == 0 || m_outline.empty())
        return;
    // Shadow style 1 offsets both axes negatively, 3 only x, 4 only y; 2 and any other style
    // offset both positively.
    int dx = kShadowOffset, dy = kShadowOffset;
    if (shadow == 1 || shadow == 3)
        dx = -kShadowOffset;
    if (shadow == 1 || shadow == 4)
        dy = -kShadowOffset;
    std::vector<CPoint> points = AbsolutePoints();
    for (CPoint& p : points)
        p = Offset(p, dx, dy);
    const COLORREF colour = ::GetSysColor(COLOR_BTNSHADOW);
    CPen pen(PS_SOLID, 1, colour);
    CBrush brush(colour);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    // The shadow is filled before the shape is drawn, so the shape covers all but the offset edge.
    dc->Polygon(points.data(), int(points.size()));
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

void CBasePolyOb::DrawArrowheads(CDC* dc)
{
    const int count = GetPointCount();
    // An end needs a segment to take its direction from: one point has none.
    if (m_arrowhead == 0 || count < 2 || IsClosed())
        return;
    COLORREF colour = 0;
    GetForeColor(colour);
    CPen pen(PS_SOLID, 1, colour);
    CBrush brush(colour);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    // A negative height, such as the -1 that stands for a fifth of the line, passes through
    // unchanged.
    const int length = int(std::clamp<LONG>(m_arrowheadHeight, -kCoordinateLimit, kCoordinateLimit));
    // A segment of no length leaves the arrowhead out (DrawArrowhead draws none there).
    if (m_arrowhead & ARROWHEAD_FIRST) {
        // The first arrowhead points from the second point to the first, and the last one from the
        // second-to-last point to the last.
        const CPoint tip = GetPoint(0), from = GetPoint(1);
        DrawArrowhead(dc, from.x, from.y, tip.x, tip.y, length);
    }
    if (m_arrowhead & ARROWHEAD_SECOND) {
        const CPoint tip = GetPoint(count - 1), from = GetPoint(count - 2);
        DrawArrowhead(dc, from.x, from.y, tip.x, tip.y, length);
    }
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

// ---- Automation

HRESULT CBasePolyOb::DispNumberOfPoints(LONG* count)
{
    *count = GetPointCount();
    return S_OK;
}

HRESULT CBasePolyOb::DispSetPoint(LONG index, LONG x, LONG y)
{
    if (index < 0 || index >= GetPointCount())
        return S_OK;
    SetPointAt(int(index), int(x), int(y));
    CRect area;
    InvalidateArea(area);
    // SetPointAt stored the point relative to the old centre, so all the points go absolute, the
    // rectangle is refitted, and they become relative to its new centre.
    UpdateRectFromPoints(TRUE);
    // The anchors lie on the rectangle the point may have changed: lines tied to them follow,
    // as they do when the object is moved.
    if (CAnchorAsst* anchors = GetAnchorAsst(FALSE))
        anchors->UpdateTiedLines(nullptr);
    InvalidateArea(area);
    return S_OK;
}

HRESULT CBasePolyOb::DispGetPointX(LONG index, LONG* x)
{
    *x = GetPoint(int(std::clamp<LONG>(index, -1, kMaxPoints))).x;
    return S_OK;
}

HRESULT CBasePolyOb::DispGetPointY(LONG index, LONG* y)
{
    *y = GetPoint(int(std::clamp<LONG>(index, -1, kMaxPoints))).y;
    return S_OK;
}

void CBasePolyOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CBasePolyOb;
    // The member table is built once and shared by every object of the class.
    static const std::array members = {
        DispMethod<T, &T::DispNumberOfPoints>("NumberOfPoints", DISPID_NUMBEROFPOINTS, VT_I4),
        DispMethod<T, &T::DispSetPoint>("SetPoint", DISPID_SETPOINT),
        DispMethod<T, &T::DispGetPointX>("GetPointX", DISPID_GETPOINTX, VT_I4),
        DispMethod<T, &T::DispGetPointY>("GetPointY", DISPID_GETPOINTY, VT_I4),
    };
    parts.push_back(DispatchMapPart<T>(members));
    // The class's own members come before those of C1DOb.
    C1DOb::GetDispatchMap(parts);
}

// ---- CPolyLineOb

CPolyLineOb::CPolyLineOb() : m_anchors(this) {}

CPolyLineOb::~CPolyLineOb() = default;

void CPolyLineOb::Serialize(CArchive& ar)
{
    // When storing, the polyline's own tag is written before the base share.
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        CBasePolyOb::Serialize(ar);
        return;
    }
    // A version of 98 or below means the tag just read is the base share's own. StepBack lets the
    // base read it again, and m_oldRecord makes GetAnchorAsst return null while that record is
    // read.
    if (version.ReadTag() && version.GetVersion() <= 98) {
        // The object share's own tag: a record from before the polyline had one.
        version.StepBack();
        m_oldRecord = TRUE;
    }
    struct SClear
    {
        BOOL& flag;
        // The guard resets the flag when reading ends, even when the base Serialize throws.
        ~SClear() { flag = FALSE; }
    } clear{m_oldRecord};
    CBasePolyOb::Serialize(ar);
}

void CPolyLineOb::CopyFrom(const CHyperBaseOb* other)
{
    CBasePolyOb::CopyFrom(other);
}

CString CPolyLineOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_POLYLINEOB);
}

void CPolyLineOb::Invalidate(int recalculate, CDC* dc)
{
    // The points are fitted to the rectangle only when the shape is neither turned nor holding a
    // cached turned outline.
    if (!IsRotated() && m_rotatedOutline.empty())
        FitPointsToRect();
    CBasePolyOb::Invalidate(recalculate, dc);
}

void CPolyLineOb::InvalidateRect(BOOL recalculate)
{
    FitPointsToRect();
    CBasePolyOb::Invalidate(recalculate, nullptr);
}

int CPolyLineOb::HitTestPoint(int x, int y)
{
    if (!IsRotated()) {
        const int hit = CBasePolyOb::HitTestPoint(x, y);
        // The rectangle test comes first, and an inside hit is refined by the point test. Other
        // hits, such as handles, pass through unchanged.
        return hit == HIT_INSIDE ? HitTestPoly(x, y, HIT_INSIDE) : hit;
    }
    // Turned, the points are tested turned: the object base's turned outline would take the
    // whole area an open polyline encloses with its ends joined.
    CRect rect = EnsureTransform()->m_rect;
    rect.NormalizeRect();
    return rect.PtInRect(CPoint(x, y)) ? HitTestPoly(x, y, HIT_INSIDE) : HIT_NOTHING;
}

CAnchorAsst* CPolyLineOb::GetAnchorAsst(BOOL own)
{
    if (m_oldRecord)
        return nullptr;
    return GetGroupAnchorAsst(own, &m_anchors);
}

void CPolyLineOb::ReadLegacyExtra(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << DWORD(kLegacyMarker);
        return;
    }
    DWORD marker = 0;
    ar >> marker;
    // The marker means there is nothing more. Otherwise a kind byte and a count of key/text pairs
    // follow, and these are read and thrown away.
    if (marker == kLegacyMarker)
        return;
    // Attributed records of old editors, read past: each read consumes the file, so a
    // damaged count ends in end-of-file.
    BYTE kind = 0;
    WORD count = 0;
    ar >> kind >> count;
    for (WORD i = 0; i < count; ++i) {
        WORD key = 0;
        CString text;
        ar >> key >> text;
    }
}

double CPolyLineOb::ResizeRotated(const RECT&)
{
    CHyperTransform* transform = EnsureTransform();
    if (m_rotatedOutline.size() != m_outline.size())
        RebuildRotatedOutline();
    const CRect rect = transform->m_rect;
    // The centre rounds up: left 0 and right 9 give (0 + 9 + 1) / 2 = 5.
    const CPoint c(ClampCoordinate((LONGLONG(rect.left) + rect.right + 1) / 2),
                   ClampCoordinate((LONGLONG(rect.top) + rect.bottom + 1) / 2));
    if (m_rotatedOutline.size() == m_outline.size())
        for (size_t i = 0; i < m_outline.size(); ++i)
            m_outline[i] = Offset(m_rotatedOutline[i], -LONGLONG(c.x), -LONGLONG(c.y));
    transform->m_angle = 0.0;
    m_rotatedOutline.clear();
    SetRotatedBounds(rect);
    return 0.0;
}

BOOL CPolyLineOb::GetHatchStyle(LONG* hatch)
{
    if (hatch != nullptr)
        *hatch = m_hatchStyle;
    // The hatch is always reported, but it applies only when the shape is closed.
    return IsClosed();
}

BOOL CPolyLineOb::GetShadowStyle(LONG* shadow)
{
    if (shadow != nullptr)
        *shadow = m_shadowStyle;
    // Only a closed shape that is not turned takes a shadow.
    return IsClosed() && !IsRotated();
}

CPoint CPolyLineOb::GetRotatedPoint(int index)
{
    // A cache whose size differs from the points' is stale, so it is rebuilt before indexing.
    if (m_rotatedOutline.size() != m_outline.size())
        RebuildRotatedOutline();
    if (index < 0 || size_t(index) >= m_rotatedOutline.size())
        return CPoint(0, 0);
    return m_rotatedOutline[size_t(index)];
}

void CPolyLineOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    // No members of its own: the points' methods are the base's.
    parts.push_back(DispatchMapPart<CPolyLineOb>({}));
    CBasePolyOb::GetDispatchMap(parts);
}
