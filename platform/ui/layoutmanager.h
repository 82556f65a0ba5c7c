// A layout manager: edges of a window's child controls tied to edges of the window's client area
// or of other controls, each at a fixed distance. An edge without a constraint keeps the control's
// size when the opposite edge is tied, else stays where it is.
#ifndef QX_UI_LAYOUTMANAGER_H
#define QX_UI_LAYOUTMANAGER_H

#include "ui/wnd.h"

#include <vector>

enum LayoutSide : int { LM_LEFT = 0, LM_TOP = 1, LM_RIGHT = 2, LM_BOTTOM = 3 };

class QX_EXPORT CLayoutManager
{
public:
    // The window whose children are laid out; its WM_SIZE should call RedrawLayout.
    void Attach(CWnd* container);
    void Detach();
    // Ties edge `side` of control `id` to edge `baseSide` of control `baseId` (0: the container's
    // client area) plus `offset` pixels (negative: left or up). FALSE for a missing control, a
    // control tied to itself, or sides of different axes.
    BOOL SetConstraint(UINT id, LayoutSide side, LayoutSide baseSide, int offset, UINT baseId = 0);
    void RemoveAllConstraints() { m_constraints.clear(); }
    // Places the tied controls, a control after those it is tied to; controls tied in a cycle
    // stay where they are. FALSE when the container is gone.
    BOOL RedrawLayout();

private:
    struct SConstraint
    {
        UINT id;
        LayoutSide side;
        LayoutSide baseSide;
        int offset;
        UINT baseId;
    };
    CWnd* m_container = nullptr;
    std::vector<SConstraint> m_constraints;
};

#endif
