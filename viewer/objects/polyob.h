// CBasePolyOb: a form object drawn through a list of points, an open line with arrowheads at
// its ends or, when its last point is its first, a closed polygon that can be filled and cast
// a shadow; scripts read and move its points. Connectors build on it. CPolyLineOb: the
// polyline that form files name, with anchors, an older record form and turning folded into
// its points.
#ifndef QX_OBJECTS_POLYOB_H
#define QX_OBJECTS_POLYOB_H

#include "model/object/anchors.h"
#include "objects/lineob.h"

class CBasePolyOb : public C1DOb
{
    DECLARE_SERIAL(CBasePolyOb)
public:
    enum {
        DISPID_NUMBEROFPOINTS = 1345,
        DISPID_SETPOINT = 1346,
        DISPID_GETPOINTX = 1347,
        DISPID_GETPOINTY = 1348,
    };
    enum { kVersion = 0 };
    // The tolerance of a hit on the line at 100 %; it grows as the view zooms out.
    enum { kHitTolerance = 5 };
    // How far a shadow falls.
    enum { kShadowOffset = 10 };

    CBasePolyOb();
    ~CBasePolyOb() override;

    // The CHyperOb share, then the tag, pen style and width, BackColor, ForeColor, Arrowhead,
    // ArrowheadHeight (WORD), HatchStyle and ShadowStyle (16 bits each), the point count (WORD)
    // and the points relative to the centre. The fields follow whether or not a tag is there.
    void Serialize(CArchive& ar) override;
    // The C1DOb copy and the points.
    void CopyFrom(const CHyperBaseOb* other) override;
    void Draw(CDC* dc) override;
    // The points are the outline.
    int BuildOutline() override { return GetPointCount(); }
    BOOL IsTransparent() const override;

    // HIT_INSIDE within the tolerance of a segment of an open or unfilled polyline, or code
    // inside a filled polygon; HIT_NOTHING otherwise.
    virtual int HitTestPoly(int x, int y, int code);
    // The absolute point; (0, 0) for an index out of range.
    virtual CPoint GetPoint(int index);
    // Only while not turned and for an index in range.
    virtual void SetPointAt(int index, int x, int y);
    virtual void DrawShadow(CDC* dc);
    // Nothing for a closed polyline, nor where an end has no segment to point along.
    virtual void DrawArrowheads(CDC* dc);
    // More than 2 points and the last equal to the first.
    virtual BOOL IsClosed();
    virtual CPoint GetRotatedPoint(int) { return CPoint(0, 0); }

    // After the rectangle was resized: the points scaled about the centre to fill it. Nothing
    // while turned.
    void FitPointsToRect();
    // The rectangle becomes the points' bounding box (a zero width or height counting as 1)
    // and the points relative to its centre; absoluteFirst when they are relative now.
    void UpdateRectFromPoints(BOOL absoluteFirst);
    void MakePointsAbsolute();
    void MakePointsRelative();
    // The points replaced (relative to the centre); at most kMaxPoints are kept.
    void SetPoints(const std::vector<CPoint>& points);

    // The record counts its points in a WORD.
    static constexpr int kMaxPoints = 0xFFFF;
    // The bounding box of the points; a zero width or height counts as 1.
    static CRect BoundingRectOfPoints(const std::vector<CPoint>& points);

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The points in absolute coordinates (turned while the object is).
    std::vector<CPoint> AbsolutePoints();

private:
    HRESULT DispNumberOfPoints(LONG* count);
    HRESULT DispSetPoint(LONG index, LONG x, LONG y);
    HRESULT DispGetPointX(LONG index, LONG* x);
    HRESULT DispGetPointY(LONG index, LONG* y);
};

class CPolyLineOb : public CBasePolyOb
{
    DECLARE_SERIAL(CPolyLineOb)
public:
    enum { kVersion = 99 };
    // Stored where the object's share keeps its legacy data; older files kept attributed
    // records there instead.
    static constexpr DWORD kLegacyMarker = 0xABCD1234u;

    CPolyLineOb();
    ~CPolyLineOb() override;

    // The tag (version 99), then the CBasePolyOb share. A tag of version 98 or less is the
    // object share's own: an old record, read without anchors.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // The points follow the rectangle first, unless turned.
    void Invalidate(int recalculate, CDC* dc) override;
    void InvalidateRect(BOOL recalculate) override;
    // In the rectangle, then HitTestPoly on the points (turned while the object is).
    int HitTestPoint(int x, int y) override;
    CAnchorAsst* GetAnchorAsst(BOOL own) override;
    void ReadLegacyExtra(CArchive& ar) override;
    BOOL CanResizeRotated() const override { return TRUE; }
    // Folds the turn into the points: the angle becomes 0.
    double ResizeRotated(const RECT& old) override;
    BOOL CanRotate() const override { return TRUE; }
    // Answered for a closed polyline only; the shadow also only while not turned.
    BOOL GetHatchStyle(LONG* hatch) override;
    BOOL GetShadowStyle(LONG* shadow) override;
    CPoint GetRotatedPoint(int index) override;

    CAnchorAsst m_anchors;
    // Set only while an old record is read.
    BOOL m_oldRecord = FALSE;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

#endif
