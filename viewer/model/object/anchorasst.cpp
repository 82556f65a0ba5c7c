// Anchors of an object: where each lies, and the lines of the view that follow them.
#include "model/object/anchors.h"

#include "model/geometry.h"
#include "model/object/groupinfo.h"
#include "model/object/hyperob.h"

#include <algorithm>

namespace {

LONGLONG Half(LONG a, LONG b)
{
    // Summed in 64 bits so that two large coordinates cannot overflow; the division cuts toward
    // zero, so Half(-3, 0) is -1 and Half(3, 0) is 1.
    return (LONGLONG(a) + b) / 2;
}

// The anchors of the object's group take the group's rectangle and are not turned with it.
BOOL GroupTakesAnchors(const CHyperOb& object)
{
    CGroupInfo* group = object.GetGroupInfo();
    return group != nullptr && group->GetAnchorAsst() != nullptr;
}

} // namespace

CPoint GetReferencePoint(const RECT& r, int code)
{
    switch (code) {
    case REF_TOPLEFT:
        return CPoint(r.left, r.top);
    case REF_TOPRIGHT:
        return CPoint(r.right, r.top);
    case REF_BOTTOMRIGHT:
        return CPoint(r.right, r.bottom);
    case REF_BOTTOMLEFT:
        return CPoint(r.left, r.bottom);
    case REF_TOPCENTRE:
        return CPoint(ClampToLong(Half(r.left, r.right)), r.top);
    case REF_MIDDLERIGHT:
        return CPoint(r.right, ClampToLong(Half(r.top, r.bottom)));
    case REF_BOTTOMCENTRE:
        return CPoint(ClampToLong(Half(r.left, r.right)), r.bottom);
    case REF_MIDDLELEFT:
        return CPoint(r.left, ClampToLong(Half(r.top, r.bottom)));
    case REF_CENTRE:
        return CPoint(ClampToLong(Half(r.left, r.right)), ClampToLong(Half(r.top, r.bottom)));
    default:
        return CPoint(0, 0);
    }
}

LONG& TieCountOf(CAnchorOb& anchor, int end)
{
    // Returns a reference, so callers can raise or lower the count in place; any end other than 0
    // picks the end count.
    return end == 0 ? anchor.m_startTies : anchor.m_endTies;
}

void CAnchorFmt::DeleteAt(INT_PTR index)
{
    // The entry is fetched and freed before RemoveAt, which shifts every later anchor down one
    // index.
    delete GetEntry(index);
    m_elements.RemoveAt(index);
}

BOOL CAnchorAsst::IsEndFull(const CAnchorOb& anchor, int end) const
{
    const LONG limit = end == 0 ? anchor.m_startLimit : anchor.m_endLimit;
    const LONG count = end == 0 ? anchor.m_startTies : anchor.m_endTies;
    // Example: with a limit of 99, 99 ties make the end full; a limit of -1 never does, whatever
    // the count.
    return limit != -1 && count >= limit;
}

CAnchorOb* CAnchorAsst::FindAnchor(LONG id) const
{
    // A linear scan; when ids repeat, the first match in list order wins.
    for (INT_PTR i = 0; i < m_list.GetSize(); ++i) {
        if (m_list.GetEntry(i)->m_id == id)
            return m_list.GetEntry(i);
    }
    return nullptr;
}

BOOL CAnchorAsst::GetAnchorPoint(CPoint& point, LONG& key, COLORREF* colour, BOOL byIndex)
{
    // An index outside the list turns the key into -1 before the lookup.
    if (byIndex)
        key = key >= 0 && key < m_list.GetSize() ? m_list.GetEntry(key)->m_id : -1;
    const CAnchorOb* anchor = m_owner ? FindAnchor(key) : nullptr;
    if (anchor == nullptr) {
        key = -1;
        return FALSE;
    }
    CRect rect;
    m_owner->GetGroupRect(rect, nullptr);
    const double angle = m_owner->GetAngle();
    // Rotation applies only when the owner is turned and its own anchors are asked for; then the
    // rectangle is the rotated bounds, and at the end the point is turned about the owner's
    // centre.
    const BOOL turned = angle != 0.0 && !GroupTakesAnchors(*m_owner);
    if (turned)
        rect = m_owner->EnsureTransform()->m_rotatedBounds;

    // Offsets come from the file: the point stays where a line's end may lie.
    CPoint at = GetReferencePoint(rect, anchor->m_code);
    if (anchor->m_absolute) {
        at.x = ClampCoordinate(LONGLONG(at.x) + anchor->m_offsetX);
        at.y = ClampCoordinate(LONGLONG(at.y) + anchor->m_offsetY);
    } else {
        // Percentages of the width and height, rounded up from .51.
        const LONGLONG width = LONGLONG(rect.right) - rect.left;
        const LONGLONG height = LONGLONG(rect.bottom) - rect.top;
        // Example: width 51 with offset 1 gives (51 + 49) / 100 = 1, width 50 gives 0, and width
        // 200 with offset 25 gives 50.
        at.x = ClampCoordinate(at.x + (width * anchor->m_offsetX + 49) / 100);
        at.y = ClampCoordinate(at.y + (height * anchor->m_offsetY + 49) / 100);
    }
    if (colour != nullptr)
        *colour = anchor->m_colorFlag ? anchor->m_color : COLORREF(-1);
    if (turned)
        at = CHyperOb::RotatePoint(at, m_owner->GetCenter(), angle);
    // Compared with the caller's previous point before that point is overwritten.
    const BOOL moved = at != point;
    point = at;
    return moved;
}

CSize CAnchorAsst::GetMargins() const
{
    // In 64 bits: a file's offset may be the most negative long. The margins grow a rectangle,
    // so they stay within the coordinates' limit.
    LONGLONG x = 0;
    LONGLONG y = 0;
    for (INT_PTR i = 0; i < m_list.GetSize(); ++i) {
        const CAnchorOb* a = m_list.GetEntry(i);
        // Only anchors that point outward count: middle left going left, bottom right or middle
        // right going right, top centre going up, bottom centre going down. Example: -30 at middle
        // left and 20 at middle right give a width margin of 40.
        if (a->m_code == REF_MIDDLELEFT && a->m_offsetX < 0)
            x = std::max(x, -LONGLONG(a->m_offsetX));
        if ((a->m_code == REF_BOTTOMRIGHT || a->m_code == REF_MIDDLERIGHT) && a->m_offsetX > 0)
            x = std::max(x, LONGLONG(a->m_offsetX));
        if (a->m_code == REF_TOPCENTRE && a->m_offsetY < 0)
            y = std::max(y, -LONGLONG(a->m_offsetY));
        if (a->m_code == REF_BOTTOMCENTRE && a->m_offsetY > 0)
            y = std::max(y, LONGLONG(a->m_offsetY));
    }
    return CSize(ClampCoordinate(x + 10), ClampCoordinate(y + 10));
}

BOOL CAnchorAsst::UpdateTiedLines(CObArray* objects)
{
    bool tied = false;
    // Stops at the first anchor with a tie; when no anchor has one, no line needs to follow.
    for (INT_PTR i = 0; i < m_list.GetSize() && !tied; ++i)
        tied = m_list.GetEntry(i)->m_startTies > 0 || m_list.GetEntry(i)->m_endTies > 0;
    CHyperOb* owner = m_owner;
    IHyperRunView* view = owner ? owner->GetOwner() : nullptr;
    if (!tied || view == nullptr)
        return FALSE;
    CObArray found;
    if (objects == nullptr) {
        // When no array is given, the view fills a local one with its objects.
        view->GetObjectsWithList94(found, TRUE);
        objects = &found;
    }
    // The owner and its name are taken once, so every line follows the same object even when a
    // call hands the group's anchors to another member.
    const CString name = owner->m_name;
    BOOL moved = FALSE;
    for (INT_PTR i = 0; i < objects->GetSize(); ++i) {
        auto* line = dynamic_cast<CHyperOb*>(objects->GetAt(i));
        CSnapTiesAsst* ties = line ? line->GetSnapTies() : nullptr;
        // A group's anchors are handed to whichever member asks; a line that moves may ask.
        m_owner = owner;
        if (ties != nullptr && ties->FollowObject(name, this))
            moved = TRUE;
    }
    // Restored after the loop for the same reason.
    m_owner = owner;
    return moved;
}

void CAnchorAsst::CreateAnchors(UINT mask)
{
    m_list.RemoveAll();
    // Goes through codes 0 to 8 in order; ids keep counting up from m_nextId, which is not reset.
    // Example: mask 0x11 gives a top-left anchor and a top-centre anchor.
    for (int code = REF_TOPLEFT; code <= REF_CENTRE; ++code) {
        if ((mask & (1u << code)) == 0)
            continue;
        auto* anchor = static_cast<CAnchorOb*>(m_list.NewElement());
        anchor->m_code = code;
        anchor->m_id = m_list.m_nextId++;
        m_list.Add(anchor);
    }
}

BOOL CAnchorAsst::RemoveAnchor(LONG id)
{
    for (INT_PTR i = 0; i < m_list.GetSize(); ++i) {
        const CAnchorOb* anchor = m_list.GetEntry(i);
        if (anchor->m_id != id)
            continue;
        // A tied anchor is kept, so no line is left pointing at a missing id.
        if (anchor->m_startTies != 0 || anchor->m_endTies != 0)
            return FALSE;
        m_list.DeleteAt(i);
        return TRUE;
    }
    return FALSE;
}

int CAnchorAsst::ReleaseTies()
{
    IHyperRunView* view = m_owner ? m_owner->GetOwner() : nullptr;
    if (view == nullptr)
        return 0;
    CObArray lines;
    view->GetObjectsWithList94(lines, TRUE);
    int released = 0;
    for (INT_PTR i = 0; i < lines.GetSize(); ++i) {
        auto* line = dynamic_cast<CHyperOb*>(lines.GetAt(i));
        CSnapTiesAsst* ties = line ? line->GetSnapTies() : nullptr;
        if (ties == nullptr)
            continue;
        for (int end = 0; end < 2; ++end) {
            CSnapTiesAsst::STie& tie = ties->m_ties[end];
            // Only ends whose tie names this owner are freed; free ends are skipped.
            if (tie.m_object.IsEmpty() || tie.m_object != m_owner->m_name)
                continue;
            const LONG anchorId = tie.m_anchorId;
            tie = CSnapTiesAsst::STie();
            // The tie is cleared before the view hears of it; the view gets 1 for a freed start
            // and 0 for a freed end.
            view->OnTieBroken(line, 1 - end, m_owner, int(anchorId));
            ++released;
        }
    }
    return released;
}
