// CLayoutManager: rectangles worked out in rounds, a control once every control it is tied to
// has its rectangle, then the windows moved.
#include "ui/layoutmanager.h"

#include "ui/winuser.h"

#include <algorithm>
#include <map>

void CLayoutManager::Attach(CWnd* container)
{
    m_container = container;
}

void CLayoutManager::Detach()
{
    m_container = nullptr;
    m_constraints.clear();
}

BOOL CLayoutManager::SetConstraint(UINT id, LayoutSide side, LayoutSide baseSide, int offset, UINT baseId)
{
    // baseId 0 stands for the container's client area; a control cannot be tied to itself.
    if (!m_container || !m_container->m_hWnd || id == 0 || id == baseId)
        return FALSE;
    // side and baseSide must have the same low bit in their enum values.
    if ((int(side) & 1) != (int(baseSide) & 1))
        return FALSE;
    if (!::GetDlgItem(m_container->m_hWnd, int(id)) ||
        (baseId && !::GetDlgItem(m_container->m_hWnd, int(baseId))))
        return FALSE;
    // At most one constraint per control and side: setting it again replaces the old one.
    for (SConstraint& constraint : m_constraints) {
        if (constraint.id == id && constraint.side == side) {
            constraint = SConstraint{id, side, baseSide, offset, baseId};
            return TRUE;
        }
    }
    m_constraints.push_back(SConstraint{id, side, baseSide, offset, baseId});
    return TRUE;
}

namespace {

LONG& Edge(RECT& rect, LayoutSide side)
{
    switch (side) {
    case LM_LEFT:
        return rect.left;
    case LM_TOP:
        return rect.top;
    case LM_RIGHT:
        return rect.right;
    default:
        return rect.bottom;
    }
}

} // namespace

// Each pass places every pending control whose bases are all placed; it stops once nothing is
// pending or a pass places nothing, so controls in a cycle or tied to an unplaced base stay where
// they are, and TRUE is still returned.
BOOL CLayoutManager::RedrawLayout()
{
    if (!m_container || !::IsWindow(m_container->m_hWnd))
        return FALSE;
    HWND container = m_container->m_hWnd;
    std::map<UINT, RECT> placed;
    RECT client{};
    ::GetClientRect(container, &client);
    // Seeding id 0 with the client rectangle makes client-tied constraints ready in the first
    // pass.
    placed[0] = client;
    std::vector<UINT> pending;
    for (const SConstraint& constraint : m_constraints)
        if (std::find(pending.begin(), pending.end(), constraint.id) == pending.end())
            pending.push_back(constraint.id);
    auto current = [&](UINT id) {
        RECT rect{};
        HWND control = ::GetDlgItem(container, int(id));
        ::GetWindowRect(control, &rect);
        ::MapWindowPoints(nullptr, container, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    };
    bool progress = true;
    while (!pending.empty() && progress) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const UINT id = *it;
            bool ready = true;
            for (const SConstraint& constraint : m_constraints)
                if (constraint.id == id && !placed.count(constraint.baseId))
                    ready = false;
            // A control missing from the container stays pending, and so do all controls tied to
            // it.
            if (!ready || !::GetDlgItem(container, int(id))) {
                ++it;
                continue;
            }
            const RECT before = current(id);
            RECT rect = before;
            bool tied[4] = {false, false, false, false};
            for (const SConstraint& constraint : m_constraints) {
                if (constraint.id != id)
                    continue;
                RECT base = placed[constraint.baseId];
                if (constraint.baseId == 0) {
                    // The client area's own edges, not its rectangle's in its parent.
                    base = client;
                }
                Edge(rect, constraint.side) = Edge(base, constraint.baseSide) + constraint.offset;
                tied[constraint.side] = true;
            }
            // An edge tied alone keeps the control's size. Example: 80 wide with only its right
            // tied to a 300-wide client's right at -10 gives right 290 and left 210.
            const LONG width = before.right - before.left;
            const LONG height = before.bottom - before.top;
            if (tied[LM_RIGHT] && !tied[LM_LEFT])
                rect.left = rect.right - width;
            if (tied[LM_LEFT] && !tied[LM_RIGHT])
                rect.right = rect.left + width;
            if (tied[LM_BOTTOM] && !tied[LM_TOP])
                rect.top = rect.bottom - height;
            if (tied[LM_TOP] && !tied[LM_BOTTOM])
                rect.bottom = rect.top + height;
            // Opposite edges that cross collapse to zero size rather than a negative one.
            rect.right = std::max(rect.right, rect.left);
            rect.bottom = std::max(rect.bottom, rect.top);
            ::SetWindowPos(::GetDlgItem(container, int(id)), nullptr, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
            // The rectangle is read back after the move, so dependent controls use where it
            // actually landed.
            placed[id] = current(id);
            it = pending.erase(it);
            progress = true;
        }
    }
    return TRUE;
}
