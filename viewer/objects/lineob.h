// C1DOb: the base of the form objects drawn as lines (straight lines, polylines, connectors),
// with arrowheads at their ends and the colour of the anchor they are tied to. CLineOb: the
// straight line, kept as its rectangle plus the orientation and reversed flag of its snap ties.
#ifndef QX_OBJECTS_LINEOB_H
#define QX_OBJECTS_LINEOB_H

#include "model/object/anchors.h"
#include "model/object/drawob.h"

// Kind ids of the run view, also the string ids of the type names. Both kinds make a straight
// line; 60472 is also the polyline's type name.
enum : UINT {
    IDS_TYPE_LINEOB = 60450,
    IDS_TYPE_POLYLINEOB = 60472,
};

// Arrowhead bits.
enum : LONG {
    ARROWHEAD_FIRST = 0x0001, // at the first end point of the snap ties (with the reversed flag)
    ARROWHEAD_SECOND = 0x0002,
};

class C1DOb : public CHyperDrawOb
{
    DECLARE_SERIAL(C1DOb)
public:
    enum { DISPID_ARROWHEAD = 1329, DISPID_ARROWHEADHEIGHT = 1330 };
    // ArrowheadHeight: a fifth of the line's length.
    enum { kArrowheadFifth = -1 };

    C1DOb();
    ~C1DOb() override;

    void CopyFrom(const CHyperBaseOb* other) override;
    // The own colour; while it is unset (-1), the colour of the tied anchor when there is one.
    BOOL GetForeColor(COLORREF& color) override;
    // Grown on every side by ArrowheadHeight (at least 1) while an arrowhead is drawn.
    void GetBoundsRect(CRect& rect, CDC* dc) override;
    // Lines have no font.
    BOOL CopyLogFont(LOGFONT&, BOOL) override { return FALSE; }

    // A filled triangle at the tip, pointing away from from, with sides of length (or a fifth
    // of the distance for kArrowheadFifth), in the selected brush and the current pen's width
    // and colour. Nothing where from and tip are one point: the direction is unknown there.
    virtual void DrawArrowhead(CDC* dc, int fromX, int fromY, int tipX, int tipY, int length);
    // The anchor colour becomes that of the anchor the end, else the start, is tied to when
    // that anchor's colour flag is set; -1 when neither is.
    void UpdateAnchorColour();

    LONG m_arrowhead = 0;
    LONG m_arrowheadHeight = 8;
    COLORREF m_anchorColour = COLORREF(-1);

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

class CLineOb : public C1DOb
{
    DECLARE_SERIAL(CLineOb)
public:
    enum {
        DISPID_X1 = 1345,
        DISPID_Y1 = 1346,
        DISPID_X2 = 1347,
        DISPID_Y2 = 1348,
        DISPID_SETENDPOINTS = 1349,
    };
    enum { kVersion = 2 };
    // The hit tolerance at 100 %, in logical units; it grows as the view zooms out.
    enum { kHitTolerance = 5 };

    CLineOb();
    ~CLineOb() override;

    // A line of kind 60450 or 60472; none for another kind.
    static CLineOb* CreateOfKind(UINT kind);

    // The CHyperOb share (with the snap ties), then version 2: pen style, pen width, ForeColor,
    // Arrowhead, ArrowheadHeight (WORD), anchor colour. Version 0 and a share without a tag
    // hold the orientation after ForeColor and end there; version 1 has no anchor colour.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // Then the anchor colour is looked up again.
    void Invalidate(int recalculate, CDC* dc) override;
    // Within the tolerance of the segment; a line thinner than the tolerance is hit within its
    // rectangle grown by it.
    int HitTestPoint(int x, int y) override;
    void Draw(CDC* dc) override;
    // Normalises the rectangle against the ends and takes the line's direction as its angle.
    void UpdateRotatedBounds() override;
    CSnapTiesAsst* GetSnapTies() override { return &m_ties; }
    int GetShapeCode() const override { return int(m_ties.m_orientation); }
    // The two ends, relative to the rotation centre.
    int BuildOutline() override;
    // Turns the ends about their midpoint by the change of angle.
    void SetAngle(double angle) override;
    BOOL HotSpotsActive() override { return TRUE; }
    BOOL GetBackColor(COLORREF& color) override
    {
        color = 0;
        return TRUE;
    }

    // The first and second end points (the snap ties' order with the reversed flag). An
    // orientation that names no ends (a damaged record) gives the rectangle's top left and
    // bottom right.
    void GetEnds(CPoint& first, CPoint& second);
    // Whether the point lies within tolerance of the segment a-b.
    static BOOL IsNearSegment(CPoint p, CPoint a, CPoint b, int tolerance);

    CSnapTiesAsst m_ties;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetX1(LONG* value);
    HRESULT SetX1(LONG value);
    HRESULT GetY1(LONG* value);
    HRESULT SetY1(LONG value);
    HRESULT GetX2(LONG* value);
    HRESULT SetX2(LONG value);
    HRESULT GetY2(LONG* value);
    HRESULT SetY2(LONG value);
    HRESULT DispSetEndPoints(LONG x1, LONG y1, LONG x2, LONG y2);
    // One coordinate of an end changed (second: the X1/Y1 end; y: a y coordinate).
    HRESULT SetCoordinate(BOOL second, BOOL y, LONG value);
};

#endif
