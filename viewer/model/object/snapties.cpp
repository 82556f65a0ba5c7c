// The ties of a line's ends: where the ends lie, snapping them to anchors, following the tied
// objects, untying.
#include "model/object/anchors.h"

#include "model/object/hyperob.h"

#include <utility>

namespace {

// The reference codes of the two ends of each orientation, the first end first.
struct SOrientation
{
    LONG orientation;
    int first;
    int second;
};
// GetEndPoints finds the line's ends only for these four orientation values and writes nothing for
// any other, so callers preset the codes to -1.
constexpr SOrientation kOrientations[] = {
    {0, REF_TOPLEFT, REF_BOTTOMRIGHT},
    {2, REF_TOPRIGHT, REF_BOTTOMLEFT},
    {6, REF_MIDDLELEFT, REF_MIDDLERIGHT},
    {8, REF_TOPCENTRE, REF_BOTTOMCENTRE},
};

} // namespace

// Reads the line's rectangle in logical units and takes the reference points of its orientation's
// two ends; swap exchanges the points and codes together. With no line, the outputs are left as
// they were.
void CSnapTiesAsst::GetEndPoints(CPoint& first, CPoint& second, BOOL swap, int* firstCode, int* secondCode)
{
    if (m_line == nullptr)
        return;
    for (const SOrientation& o : kOrientations) {
        if (o.orientation != m_orientation)
            continue;
        CRect rect;
        m_line->GetDeviceRect(rect, nullptr);
        int codes[2] = {o.first, o.second};
        CPoint points[2] = {GetReferencePoint(rect, o.first), GetReferencePoint(rect, o.second)};
        if (swap) {
            std::swap(codes[0], codes[1]);
            std::swap(points[0], points[1]);
        }
        first = points[0];
        second = points[1];
        if (firstCode != nullptr)
            *firstCode = codes[0];
        if (secondCode != nullptr)
            *secondCode = codes[1];
        return;
    }
}

// Both ends honour m_reversed, so the start may be the second reference point.
CPoint CSnapTiesAsst::GetStartPoint()
{
    CPoint first, second;
    GetEndPoints(first, second, m_reversed, nullptr, nullptr);
    return first;
}

CPoint CSnapTiesAsst::GetEndPoint()
{
    CPoint first, second;
    GetEndPoints(first, second, m_reversed, nullptr, nullptr);
    return second;
}

// Each end's code names the edges its point writes, with the second end writing after the first;
// the exchange flags then swap edges. For ends TOPCENTRE (50,10) and BOTTOMCENTRE (30,90), the
// first sets right 50 and top 10, the second sets left 30 and bottom 90, and the swap gives left
// 50 and right 30. An unknown code writes nothing, and an unchanged rectangle returns FALSE
// without calling SetRect.
BOOL CSnapTiesAsst::SetEndPoints(const CPoint& first, const CPoint& second, int firstCode, int secondCode)
{
    if (m_line == nullptr)
        return FALSE;
    CRect old;
    m_line->GetDeviceRect(old, nullptr);
    CRect rect = old;
    BOOL exchangeX = FALSE;
    BOOL exchangeY = FALSE;
    const std::pair<const CPoint&, int> ends[] = {{first, firstCode}, {second, secondCode}};
    for (const auto& [p, code] : ends) {
        switch (code) {
        case REF_TOPLEFT:
            rect.left = p.x;
            rect.top = p.y;
            break;
        case REF_TOPRIGHT:
            rect.right = p.x;
            rect.top = p.y;
            break;
        case REF_BOTTOMRIGHT:
            rect.right = p.x;
            rect.bottom = p.y;
            break;
        case REF_BOTTOMLEFT:
        case REF_MIDDLELEFT:
            rect.left = p.x;
            rect.bottom = p.y;
            break;
        case REF_TOPCENTRE:
            rect.right = p.x;
            rect.top = p.y;
            exchangeX = TRUE;
            break;
        case REF_MIDDLERIGHT:
            rect.right = p.x;
            rect.top = p.y;
            exchangeY = TRUE;
            break;
        case REF_BOTTOMCENTRE:
            rect.left = p.x;
            rect.bottom = p.y;
            exchangeX = TRUE;
            break;
        default:
            break;
        }
    }
    if (exchangeX)
        std::swap(rect.left, rect.right);
    if (exchangeY)
        std::swap(rect.top, rect.bottom);
    if (rect == old)
        return FALSE;
    m_line->SetRect(rect);
    return TRUE;
}

// The anchor id is reported even for an untied end. The object is found by name through the line's
// view, and the result is null when the end is untied or the line has no view.
CHyperOb* CSnapTiesAsst::GetTiedObject(int end, LONG* anchorId)
{
    const STie& tie = m_ties[end];
    if (anchorId != nullptr)
        *anchorId = tie.m_anchorId;
    IHyperRunView* view = m_line ? m_line->GetOwner() : nullptr;
    if (tie.m_object.IsEmpty() || view == nullptr)
        return nullptr;
    return view->FindObjectByName(tie.m_object, nullptr);
}

// Returns -1 when any step fails: no tied object, no anchor assistant, or no anchor with that id.
int CSnapTiesAsst::GetTiedAnchorCode(int end)
{
    LONG anchorId = -1;
    CHyperOb* object = GetTiedObject(end, &anchorId);
    CAnchorAsst* anchors = object ? object->GetAnchorAsst(FALSE) : nullptr;
    const CAnchorOb* anchor = anchors ? anchors->FindAnchor(anchorId) : nullptr;
    return anchor ? int(anchor->m_code) : -1;
}

// The low bit picks the end and the other bits are flags, so SnapEnd's plain 0 or 1 unties without
// notifying. The tie is cleared even when the object or anchor can't be found. OnTieBroken, given
// 1 - end as Snap does, fires only with kUntieNotify and a found anchor.
BOOL CSnapTiesAsst::Untie(int endAndFlags)
{
    const int end = endAndFlags & 1;
    STie& tie = m_ties[end];
    if (tie.m_object.IsEmpty())
        return FALSE;
    const LONG anchorId = tie.m_anchorId;
    CHyperOb* object = GetTiedObject(end, nullptr);
    CAnchorAsst* anchors = object ? object->GetAnchorAsst(FALSE) : nullptr;
    CAnchorOb* anchor = anchors ? anchors->FindAnchor(anchorId) : nullptr;
    // A count read from a file may already be 0: it never goes below.
    if (anchor != nullptr && TieCountOf(*anchor, end) > 0)
        --TieCountOf(*anchor, end);
    tie = STie();
    IHyperRunView* view = m_line ? m_line->GetOwner() : nullptr;
    if ((endAndFlags & kUntieNotify) && anchor != nullptr && view != nullptr)
        view->OnTieBroken(m_line, 1 - end, object, int(anchorId));
    return TRUE;
}

// A null name clears both ties. Unlike Untie, this leaves anchor counts as they are and notifies
// nothing.
void CSnapTiesAsst::UntieFrom(LPCTSTR name)
{
    for (STie& tie : m_ties) {
        if (name == nullptr || tie.m_object == name)
            tie = STie();
    }
}

// Accepts every tie.
BOOL CSnapTiesAsst::RefuseTie(CHyperOb*, CAnchorOb*, int)
{
    return FALSE;
}

// Frees the end first so that its old anchor's count drops. Every anchor of every object with an
// assistant is tried, and a later object's anchor can take the end from an earlier one, so the
// last anchor in reach wins.
BOOL CSnapTiesAsst::SnapEnd(int end, CPoint& point, int& anchorCode, const CObArray& objects, int tolerance)
{
    Untie(end);
    BOOL snapped = FALSE;
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        auto* object = dynamic_cast<CHyperOb*>(objects.GetAt(i));
        CAnchorAsst* anchors = object ? object->GetAnchorAsst(FALSE) : nullptr;
        if (anchors == nullptr)
            continue;
        const int count = anchors->GetCount();
        for (int index = 0; index < count; ++index) {
            CPoint at = point;
            LONG key = index;
            anchors->GetAnchorPoint(at, key, nullptr, TRUE);
            CAnchorOb* anchor = anchors->FindAnchor(key);
            if (anchor == nullptr)
                continue;
            // The box is tolerance wide around the anchor, and one more unit on each side still
            // counts: a tolerance of 8 at (100,100) gives the box (96,96,104,104) and the reach
            // (95,95,105,105).
            CRect box(at.x - tolerance / 2, at.y - tolerance / 2, 0, 0);
            box.right = box.left + tolerance;
            box.bottom = box.top + tolerance;
            CRect reach = box;
            reach.InflateRect(1, 1);
            if (!reach.PtInRect(point))
                continue;
            if (anchors->IsEndFull(*anchor, end) || RefuseTie(object, anchor, end)) {
                // Out of the way of the anchor: to the nearest corner of its box.
                point.x = point.x - box.left < box.right - point.x ? box.left : box.right;
                point.y = point.y - box.top < box.bottom - point.y ? box.top : box.bottom;
                continue;
            }
            // An anchor of an earlier object took the end in this scan: it gives its tie back.
            Untie(end);
            m_ties[end].m_object = object->m_name;
            m_ties[end].m_anchorId = anchor->m_id;
            ++TieCountOf(*anchor, end);
            point = at;
            anchorCode = int(anchor->m_code);
            snapped = TRUE;
            break;
        }
    }
    return snapped;
}

// Only a line in a view that isn't loading snaps. For a group snap the line must be outside any
// group; otherwise it must be free in design. The second end is snapped before the first.
BOOL CSnapTiesAsst::Snap(BOOL group)
{
    IHyperRunView* view = m_line ? m_line->GetOwner() : nullptr;
    if (view == nullptr || view->IsLoading())
        return FALSE;
    if (group ? m_line->m_groupIndex >= 0 : !m_line->IsFreeInDesign())
        return FALSE;
    CPoint points[2];
    int codes[2] = {-1, -1};
    GetEndPoints(points[0], points[1], m_reversed, &codes[0], &codes[1]);
    CObArray objects;
    view->GetObjectsWithList89(objects, FALSE);
    // Ties before and after are compared per end, so re-tying to the same anchor sends nothing,
    // while a change sends OnTieBroken for the old tie before OnTieMade for the new one.
    const STie before[2] = {m_ties[0], m_ties[1]};
    int anchorCodes[2] = {-1, -1};
    const BOOL endSnapped = SnapEnd(1, points[1], anchorCodes[1], objects, kSnapTolerance);
    const BOOL startSnapped = SnapEnd(0, points[0], anchorCodes[0], objects, kSnapTolerance);
    // Each end is placed by where it lies on the line's rectangle, whatever side of its object
    // the anchor is on.
    if (endSnapped || startSnapped)
        SetEndPoints(points[0], points[1], codes[0], codes[1]);
    for (int end = 0; end < 2; ++end) {
        const STie& now = m_ties[end];
        if (now.m_object == before[end].m_object && now.m_anchorId == before[end].m_anchorId)
            continue;
        if (!before[end].m_object.IsEmpty())
            view->OnTieBroken(m_line, 1 - end, view->FindObjectByName(before[end].m_object, nullptr),
                              int(before[end].m_anchorId));
        if (!now.m_object.IsEmpty())
            view->OnTieMade(m_line, 1 - end, view->FindObjectByName(now.m_object, nullptr),
                            int(now.m_anchorId));
    }
    return endSnapped || startSnapped;
}

// m_following turns away a nested call while this one is moving the line, and it is cleared on
// every exit, including an exception. Only ends tied to this object by an anchor id other than -1,
// whose point GetAnchorPoint gives back, count; the end points are read once, when the first such
// end is met.
BOOL CSnapTiesAsst::FollowObject(LPCTSTR name, CAnchorAsst* anchors)
{
    if (m_line == nullptr || anchors == nullptr || name == nullptr || m_following)
        return FALSE;
    CPoint points[2];
    int codes[2] = {-1, -1};
    BOOL known = FALSE;
    BOOL moved = FALSE;
    for (int end = 0; end < 2; ++end) {
        const STie& tie = m_ties[end];
        if (tie.m_object.IsEmpty() || tie.m_object != name || tie.m_anchorId == -1)
            continue;
        if (!known) {
            GetEndPoints(points[0], points[1], m_reversed, &codes[0], &codes[1]);
            known = TRUE;
        }
        LONG key = tie.m_anchorId;
        if (anchors->GetAnchorPoint(points[end], key, nullptr, FALSE))
            moved = TRUE;
    }
    if (!moved)
        return FALSE;
    m_following = TRUE;
    try {
        SetEndPoints(points[0], points[1], codes[0], codes[1]);
        m_line->EnsureTransform()->m_state = -1;
        // Invalidate with recalculation repaints both the line's old place and its new one.
        m_line->Invalidate(1, nullptr);
    } catch (...) {
        m_following = FALSE;
        throw;
    }
    m_following = FALSE;
    return TRUE;
}
