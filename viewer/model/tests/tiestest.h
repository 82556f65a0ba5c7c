// Objects of the kinds that anchors and ties work between: an object with anchors of its own
// (as bordered and bitmap objects have, handing out their group's while grouped), and a line
// whose ends may be tied (brought in line with its rectangle whenever its geometry is, as
// lines are).
#pragma once

#include "objecttest.h"

#include "model/object/groupinfo.h"

class CAnchoredOb : public CHyperDrawOb
{
public:
    CAnchoredOb() : m_anchors(this) {}
    CAnchorAsst* GetAnchorAsst(BOOL own) override { return GetGroupAnchorAsst(own, &m_anchors); }

    // Adds an anchor at a reference code, absolute offsets by default.
    CAnchorOb* AddAnchor(LONG id, int code, LONG dx = 0, LONG dy = 0, LONG absolute = 1)
    {
        auto* anchor = new CAnchorOb;
        anchor->m_id = id;
        anchor->m_code = code;
        anchor->m_offsetX = dx;
        anchor->m_offsetY = dy;
        anchor->m_absolute = absolute;
        m_anchors.m_list.Add(anchor);
        return anchor;
    }

    CAnchorAsst m_anchors;
};

class CTestLine : public CHyperDrawOb
{
public:
    CTestLine() : m_ties(this) {}
    CSnapTiesAsst* GetSnapTies() override { return &m_ties; }
    void UpdateRotatedBounds() override
    {
        IHyperRunView* view = GetOwner();
        if (view == nullptr || !view->IsLoading())
            m_ties.Normalize(TRUE);
        CHyperOb::UpdateRotatedBounds();
    }
    // The points as a script reads them: (X1, Y1) the end, (X2, Y2) the start.
    CPoint Start() { return m_ties.GetStartPoint(); }
    CPoint End() { return m_ties.GetEndPoint(); }

    CSnapTiesAsst m_ties;
};

// Places an object in the stage's view under a name, as form start does.
inline void Place(CObjectStage& stage, CHyperOb& object, const char* name, const CRect& rect)
{
    object.m_name = name;
    object.InitObject(&stage.view, &rect, TRUE);
    object.RegisterName(FALSE);
    stage.view.GetObjectList().Add(&object);
}
