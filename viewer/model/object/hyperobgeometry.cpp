// CHyperOb: rectangles, rotation, hit testing, repainting and painting.
#include "model/object/hyperob.h"

#include "model/geometry.h"
#include "model/object/anchors.h"
#include "model/object/groupinfo.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// v + 0.5 cut toward zero, as turned points are placed; an absurd angle or size from a file
// leaves the point at the coordinates' limit.
int RoundToCoordinate(double v)
{
    // Adding 0.5 before the cut rounds a positive value to the nearest unit: 2.6 gives 3 and 2.4
    // gives 2.
    return CoordinateFromDouble(v + 0.5);
}

// The centre of a rectangle, each half cut toward zero; in 64 bits so that no rectangle overflows.
CPoint CentreOf(const RECT& r)
{
    // For left 10 and right 15, half of 5 is cut to 2, so x is 12.
    return CPoint(ClampToLong(r.left + (LONGLONG(r.right) - r.left) / 2),
                  ClampToLong(r.top + (LONGLONG(r.bottom) - r.top) / 2));
}

// The rectangle with each edge within the coordinates' limit.
CRect WithinLimit(const RECT& r)
{
    return CRect(ClampCoordinate(r.left), ClampCoordinate(r.top), ClampCoordinate(r.right),
                 ClampCoordinate(r.bottom));
}

// The rectangle moved by (dx, dy), each edge kept within the coordinates' limit.
CRect OffsetWithin(const RECT& r, LONGLONG dx, LONGLONG dy)
{
    return CRect(ClampCoordinate(r.left + dx), ClampCoordinate(r.top + dy), ClampCoordinate(r.right + dx),
                 ClampCoordinate(r.bottom + dy));
}

// Compares width and height only, each difference taken in 64 bits. Position is ignored, which
// lets SetRect and ApplyRect tell a move from a resize.
bool SameSize(const RECT& a, const RECT& b)
{
    return LONGLONG(a.right) - a.left == LONGLONG(b.right) - b.left &&
           LONGLONG(a.bottom) - a.top == LONGLONG(b.bottom) - b.top;
}

} // namespace

// ---- Rectangles

CHyperTransform* CHyperOb::EnsureTransform()
{
    // The transform is made on first use, so every method here except GetCenter may read it
    // without a null check.
    if (!m_transform)
        m_transform = std::make_unique<CHyperTransform>();
    return m_transform.get();
}

// The rectangle is given in device units only for an on-screen DC of a scaled view. With a null
// DC, when printing, or in an unscaled view it stays in logical units, which is what the callers
// that pass null rely on.
void CHyperOb::GetDeviceRect(CRect& rect, CDC* dc)
{
    rect = EnsureTransform()->m_rect;
    IHyperRunView* view = GetOwner();
    if (dc != nullptr && !dc->IsPrinting() && view != nullptr && view->IsScaled())
        view->LPtoDPRect(&rect);
}

// After zooming, edges that meet, as for a straight line, are pulled apart within the coordinates'
// limit, so the area still covers pixels.
void CHyperOb::GetBoundsRect(CRect& rect, CDC* dc)
{
    rect = EnsureTransform()->m_rect;
    IHyperRunView* view = GetOwner();
    if (dc != nullptr && !dc->IsPrinting() && view != nullptr && view->IsScaled()) {
        // A zoomed rectangle may reach the ends of an int.
        view->LPtoDPRect(&rect);
        if (rect.right == rect.left)
            InflateRectWithin(rect, 1, 0);
        if (rect.bottom == rect.top)
            InflateRectWithin(rect, 0, 1);
    }
}

void CHyperOb::GetGroupOrOwnRect(CRect& rect, BOOL own)
{
    if (m_groupInfo && !own)
        m_groupInfo->GetRect(rect);
    else
        rect = EnsureTransform()->m_rect;
}

void CHyperOb::GetGroupRect(CRect& rect, CDC* dc)
{
    if (m_groupInfo && m_groupInfo->GetAnchorAsst() != nullptr)
        m_groupInfo->GetRect(rect);
    else
        GetDeviceRect(rect, dc);
}

// The one-unit margin lets a rectangle that only touches an edge still count, since IntersectRect
// treats an empty overlap as no overlap.
BOOL CHyperOb::IntersectsRect(const RECT& rect)
{
    CRect grown = EnsureTransform()->m_rect;
    grown.InflateRect(1, 1);
    CRect common;
    return common.IntersectRect(&grown, &rect);
}

BOOL CHyperOb::GetPageRect(CRect& rect)
{
    rect = EnsureTransform()->m_rect;
    return TRUE;
}

// GetBoundsRect with no DC stays in logical units, and the owner then maps the rectangle to client
// and then screen pixels. Without an owner the logical rectangle is returned, still with TRUE.
BOOL CHyperOb::GetScreenRect(CRect& rect)
{
    GetBoundsRect(rect, nullptr);
    if (IHyperRunView* view = GetOwner()) {
        view->LPtoDPRect(&rect);
        view->ClientToScreen(&rect);
    }
    return TRUE;
}

// Sends the current rectangle back through SetRect, which clamps it and reruns ApplyRect. A
// rotated object ignores the command.
void CHyperOb::OnCommand(UINT commandId)
{
    if (commandId >= ID_REAPPLY_RECT_FIRST && commandId <= ID_REAPPLY_RECT_LAST && !IsRotated())
        SetRect(EnsureTransform()->m_rect);
}

// Notifies only for a named object whose view isn't suppressing notifications, and only on a
// change: going from (0,0,10,10) to (5,5,20,20) gives both OnObjectMoved and OnObjectSized. Both
// fire before the new rectangle is stored, so a handler still reads the old one.
void CHyperOb::SetRect(const RECT& rect)
{
    CHyperTransform* transform = EnsureTransform();
    const CRect old = transform->m_rect;
    const CRect now = WithinLimit(rect);
    IHyperRunView* view = GetOwner();
    if (view != nullptr && !view->SuppressesNotifications() && !m_name.IsEmpty() && !now.EqualRect(&old)) {
        if (now.left != old.left || now.top != old.top)
            view->OnObjectMoved(this);
        if (!SameSize(now, old))
            view->OnObjectSized(this);
    }
    // The group's rectangle moves by the same offset as the top-left corner and keeps its size.
    if (m_groupInfo)
        m_groupInfo->m_rect =
            OffsetWithin(m_groupInfo->m_rect, LONGLONG(now.left) - old.left, LONGLONG(now.top) - old.top);
    // Must come before ApplyRect, which compares the new m_rect with old to choose between moving
    // and resizing the turned shape.
    transform->m_rect = now;
    ApplyRect(old);
}

void CHyperOb::SetRotatedBounds(const RECT& rect)
{
    EnsureTransform()->m_rotatedBounds = rect;
}

void CHyperOb::SetAngle(double angle)
{
    EnsureTransform()->m_angle = angle;
}

// ---- Rotation

BOOL CHyperOb::IsRotated() const
{
    // Only a rectangular shape that can rotate and has a nonzero angle counts as turned.
    return CanRotate() && GetAngle() != 0.0 && GetShapeCode() == kShapeRectangular;
}

BOOL CHyperOb::DrawsUnrotated() const
{
    // Also TRUE for a turned object that can resize while rotated, so this is not just the
    // negation of IsRotated.
    return !CanRotate() || GetAngle() == 0.0 || GetShapeCode() != kShapeRectangular || CanResizeRotated();
}

CPoint CHyperOb::GetCenter() const
{
    return m_transform ? CentreOf(m_transform->m_rotatedBounds) : CPoint();
}

// Builds a closed outline about the origin with the first point repeated, so it has 5 points. A
// box 101 by 40 gives half sizes 50 and 20: (-50,-20), (50,-20), (50,20), (-50,20), (-50,-20).
// With a nonzero angle the size comes from the unturned rectangle, because m_rect then holds the
// box around the turned shape.
int CHyperOb::BuildOutline()
{
    const CHyperTransform* transform = EnsureTransform();
    const CRect& from = transform->m_angle != 0.0 ? transform->m_rotatedBounds : transform->m_rect;
    const int halfWidth = ClampToLong((LONGLONG(from.right) - from.left) / 2);
    const int halfHeight = ClampToLong((LONGLONG(from.bottom) - from.top) / 2);
    m_outline = {CPoint(-halfWidth, -halfHeight), CPoint(halfWidth, -halfHeight),
                 CPoint(halfWidth, halfHeight), CPoint(-halfWidth, halfHeight),
                 CPoint(-halfWidth, -halfHeight)};
    return int(m_outline.size());
}

// An empty turned outline means the object is unrotated or the outline isn't built yet;
// HitTestPoint and DrawRotated rebuild it when they find it empty.
void CHyperOb::RebuildRotatedOutline()
{
    RebuildOutline();
    m_rotatedOutline.clear();
    if (!IsRotated())
        return;
    const CPoint centre = GetCenter();
    for (const CPoint& p : m_outline)
        m_rotatedOutline.push_back(RotateOffset(p.x, p.y, centre, GetAngle()));
}

// The angle is negated, so 90 degrees takes the offset (10,0) about the centre (100,100) to
// (100,110): from right of the centre to below it when y grows downward.
CPoint CHyperOb::RotateOffset(double dx, double dy, CPoint centre, double degrees)
{
    const double radians = -degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return CPoint(RoundToCoordinate(c * dx + s * dy + centre.x),
                  RoundToCoordinate(-s * dx + c * dy + centre.y));
}

// A rotated object's m_rect becomes the box around its turned outline while m_rotatedBounds keeps
// the unturned rectangle. For any other object, m_rect is reset to m_rotatedBounds.
void CHyperOb::UpdateRotatedBounds()
{
    RebuildRotatedOutline();
    CHyperTransform* transform = EnsureTransform();
    transform->m_rect =
        IsRotated() ? CRect(BoundingRectOfPoints(m_rotatedOutline)) : transform->m_rotatedBounds;
}

// For an unrotated object, the unturned rectangle copies m_rect. For a resized object that allows
// it, ResizeRotated scales the rectangle and returns the current angle, so the angle stays the
// same. Otherwise the rectangle moves by m_rect's top-left offset.
void CHyperOb::ApplyRect(const RECT& old)
{
    CHyperTransform* transform = EnsureTransform();
    const CRect before(old);
    const CRect& now = transform->m_rect;
    if (!IsRotated()) {
        SetRotatedBounds(now);
        return;
    }
    if (CanResizeRotated() && !SameSize(now, before)) {
        SetAngle(ResizeRotated(old));
        return;
    }
    SetRotatedBounds(OffsetWithin(transform->m_rotatedBounds, LONGLONG(now.left) - before.left,
                                  LONGLONG(now.top) - before.top));
}

// Width alone sets the scale, which is applied to both sides and centred on the new box. Width
// going from 100 to 150 is a scale of 1.5, so 80 by 40 becomes 120 by 60, and a centre of
// (200,100) gives (140,70,260,130).
double CHyperOb::ResizeRotated(const RECT& old)
{
    CHyperTransform* transform = EnsureTransform();
    const CRect& now = transform->m_rect;
    const double oldWidth = double(old.right) - old.left;
    // An object that had no width keeps the size of its turned shape.
    const double scale = oldWidth != 0.0 ? (double(now.right) - now.left) / oldWidth : 1.0;
    const CRect& bounds = transform->m_rotatedBounds;
    const int width = CoordinateFromDouble((double(bounds.right) - bounds.left) * scale);
    const int height = CoordinateFromDouble((double(bounds.bottom) - bounds.top) * scale);
    const CPoint centre = CentreOf(now);
    const int left = ClampCoordinate(LONGLONG(centre.x) - width / 2);
    const int top = ClampCoordinate(LONGLONG(centre.y) - height / 2);
    SetRotatedBounds(
        CRect(left, top, ClampCoordinate(LONGLONG(left) + width), ClampCoordinate(LONGLONG(top) + height)));
    RebuildOutline();
    return transform->m_angle;
}

// ---- Hit testing and hot spots

int CHyperOb::HitTestPoint(int x, int y)
{
    // The box test comes first. NormalizeRect keeps swapped edges working, and PtInRect leaves out
    // the right and bottom edges.
    CRect rect = EnsureTransform()->m_rect;
    rect.NormalizeRect();
    if (!rect.PtInRect(CPoint(x, y)))
        return HIT_NOTHING;
    if (!IsRotated())
        return HIT_INSIDE;
    if (m_rotatedOutline.empty())
        RebuildRotatedOutline();
    CRgn outline;
    // A region that cannot be made counts as a miss.
    if (!outline.CreatePolygonRgn(m_rotatedOutline.data(), int(m_rotatedOutline.size()), WINDING))
        return HIT_NOTHING;
    return outline.PtInRegion(x, y) ? HIT_INSIDE : HIT_NOTHING;
}

int CHyperOb::HitTestHotSpots(int x, int y, UINT message, UINT)
{
    return m_hotSpots.HitTest(x, y, message, FALSE) ? HIT_HOTSPOT : 0;
}

void CHyperOb::UpdateHotSpots()
{
    if (m_hotSpots.GetSize() > 0)
        m_hotSpots.RepositionAll();
}

BOOL CHyperOb::OnHotSpot(UINT, CHotSpotOb*, int, int, UINT)
{
    return FALSE;
}

// ---- Repainting

void CHyperOb::InvalidateOldArea(CRect& area)
{
    // m_lastBounds holds what SaveRects kept at the last recalculation, so the place the object
    // left gets repainted. The area is always returned in device units; the view is invalidated
    // here only when it can't paint now, otherwise Invalidate gathers the area.
    area = m_lastBounds;
    // Bounds may reach an int's edge (a script's huge arrowhead): the margin stays within it.
    InflateRectWithin(area, 3, 3);
    if (IHyperRunView* view = GetOwner()) {
        view->LPtoDPRect(&area);
        if (!view->CanPaintNow())
            view->InvalidateRect(&area, TRUE);
    }
}

void CHyperOb::InvalidateArea(CRect& area)
{
    GetBoundsRect(area, nullptr);
    InflateRectWithin(area, 3, 3);
    if (IHyperRunView* view = GetOwner()) {
        view->LPtoDPRect(&area);
        if (!view->CanPaintNow())
            view->InvalidateRect(&area, TRUE);
    }
}

// Both rectangles are kept with no DC, in logical units, and the invalidation methods map them
// when they are used.
void CHyperOb::SaveRects()
{
    GetDeviceRect(m_lastPainted, nullptr);
    GetBoundsRect(m_lastBounds, nullptr);
}

// Gathers three areas in order: the current bounds before recalculation, then (when recalculating)
// the bounds saved last time, and finally the bounds after recalculation. A view that paints at
// once gets their union painted through its own DC in one pass. The repainting mark frames the
// work and is cleared before OnObjectInvalidated.
void CHyperOb::Invalidate(int recalculate, CDC* dc)
{
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return;
    if (dc != nullptr)
        view->PrepareObjectDC(dc, 0);
    view->SetRepaintingObject(this);
    // A view that paints at once collects the areas and paints them together below.
    const BOOL paintNow = view->CanPaintNow();
    // UnionRect skips an empty rectangle, so the first area gathered becomes the union.
    CRect update;
    auto collect = [&](const CRect& area) {
        if (paintNow)
            update.UnionRect(&update, &area);
    };
    CRect area;
    InvalidateArea(area);
    collect(area);
    if (recalculate) {
        // Lines tied to the object's anchors follow it; their own repaints end with the mark
        // cleared, so it is set again for the rest of this one.
        if (CAnchorAsst* anchors = GetAnchorAsst(FALSE); anchors && anchors->UpdateTiedLines(nullptr))
            view->SetRepaintingObject(this);
        InvalidateOldArea(area);
        collect(area);
        UpdateHotSpots();
        // Runs before SaveRects so that the saved bounds are those of the turned shape.
        UpdateRotatedBounds();
        SaveRects();
    }
    InvalidateArea(area);
    collect(area);
    if (paintNow && !view->IsPaintSuspended() && !update.IsRectEmpty()) {
        if (CDC* client = view->GetDC()) {
            view->OnPrepareDC(client, nullptr);
            view->PaintArea(client, update.left, update.top, update.right, update.bottom);
            view->ReleaseDC(client);
        }
    }
    view->SetRepaintingObject(nullptr);
    if (!view->SuppressesNotifications())
        view->OnObjectInvalidated(this);
}

// ---- Painting

void CHyperOb::ClipToBounds(CDC* dc)
{
    // Clips on screen only. The local region may be destroyed at return because SelectClipRgn
    // keeps a copy.
    if (dc == nullptr || dc->IsPrinting())
        return;
    CRect bounds;
    GetBoundsRect(bounds, nullptr);
    dc->LPtoDP(&bounds);
    CRgn clip;
    if (clip.CreateRectRgnIndirect(&bounds))
        dc->SelectClipRgn(&clip);
}

void CHyperOb::Paint(CDC* dc)
{
    // A selected object is drawn as a block of the button-text colour in its place, whether or not
    // it is visible.
    if (m_selected) {
        // Logical: the view's DC maps the zoom.
        CRect rect;
        GetDeviceRect(rect, nullptr);
        dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNTEXT));
        return;
    }
    if (!IsVisible())
        return;
    m_workRects[0].SetRectEmpty();
    m_workRects[1].SetRectEmpty();
    Draw(dc);
    // Hot spots are drawn after the object, so they appear over it.
    m_hotSpots.DrawAll(dc);
}

void CHyperOb::DrawRotated(CDC* dc)
{
    // Nothing is drawn while the outline stays empty, as for an unrotated object.
    if (m_rotatedOutline.empty())
        RebuildRotatedOutline();
    if (m_rotatedOutline.empty())
        return;
    LONG width = 1;
    LONG style = PS_SOLID;
    LONG hatch = 99;
    GetPenWidth(&width);
    GetPenStyle(&style);
    GetHatchStyle(&hatch);
    COLORREF fore = 0;
    COLORREF back = 0;
    GetForeColor(fore);
    GetBackColor(back);
    // A pen of width 0 takes the back colour.
    CPen pen(int(style), int(width), width != 0 ? fore : back);
    CBrush brush;
    // A hatch of 99 means a solid brush of the back colour; any other hatch is drawn in the fore
    // colour.
    if (hatch == 99)
        brush.CreateSolidBrush(back);
    else
        brush.CreateHatchBrush(int(hatch), fore);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    const int count = int(m_rotatedOutline.size());
    // A transparent object gets only its edge from Polyline. Otherwise Polygon fills with the
    // brush, and the opaque mode paints a hatch's gaps in the back colour.
    if (IsTransparent()) {
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        dc->Polyline(m_rotatedOutline.data(), count);
        dc->SetBkMode(oldMode);
    } else {
        const COLORREF oldBack = dc->SetBkColor(back);
        const int oldMode = dc->SetBkMode(OPAQUE);
        dc->Polygon(m_rotatedOutline.data(), count);
        dc->SetBkMode(oldMode);
        dc->SetBkColor(oldBack);
    }
    // The old objects are restored before the pen and brush are destroyed at return.
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}
