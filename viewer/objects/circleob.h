// CCircleOb and CArcOb: ellipses (circles when square) and elliptic arcs of a form, drawn with
// the pen and brush of CHyperDrawOb. The arc keeps its own geometry (centre, radii, angles) and
// fits it to the rectangle it is given.
#ifndef QX_OBJECTS_CIRCLEOB_H
#define QX_OBJECTS_CIRCLEOB_H

#include "model/object/anchors.h"
#include "model/object/drawob.h"

#include <vector>

// Kind ids of the run view, also the string ids of the type names.
enum : UINT {
    IDS_TYPE_CIRCLEOB = 60471,
    IDS_TYPE_ARCOB = 60478,
};

// An angle into (-180, 180]: whole turns taken off first. Not-a-number stays what it is.
double NormalizeArcAngle(double degrees);

class CCircleOb : public CHyperDrawOb
{
    DECLARE_SERIAL(CCircleOb)
public:
    enum { kVersion = 0 };
    // The offset of a shadow, in logical units.
    enum { kShadowOffset = 10 };
    // The points of a turned ellipse's outline (the first point again at the end).
    enum { kOutlinePoints = 129 };

    CCircleOb();
    ~CCircleOb() override;

    // The CHyperOb share, then version 0 (read also without its tag): back and fore colour, pen
    // width and style, hatch and shadow in one DWORD.
    void Serialize(CArchive& ar) override;
    CString GetTypeName() const override;
    // Inside the ellipse only, while not turned.
    int HitTestPoint(int x, int y) override;
    void Draw(CDC* dc) override;
    // A turned circle is turned back: it looks the same.
    void Invalidate(int recalculate, CDC* dc) override;
    int BuildOutline() override;
    // Not while ungrouped and round.
    BOOL CanRotate() const override;
    BOOL IsTransparent() const override;
    CAnchorAsst* GetAnchorAsst(BOOL own) override;
    BOOL GetHatchStyle(LONG* hatch) override;
    // FALSE while the object is turned.
    BOOL GetShadowStyle(LONG* shadow) override;

    CAnchorAsst m_anchors;
    int m_hitMargin;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT SetRotateAngle(double value);
};

class CArcOb : public CHyperDrawOb
{
    DECLARE_SERIAL(CArcOb)
public:
    enum {
        DISPID_WEDGE = 1329,
        DISPID_STARTANGLE = 1330,
        DISPID_ENDANGLE = 1331,
    };
    enum { kVersion = 1 };

    CArcOb();
    ~CArcOb() override;

    // The CHyperOb share, then version 1: colours, pen, wedge, angles, radii and the centre from
    // the reference rectangle's top-left corner. Version 0 and untagged records have a quadrant
    // code in place of the geometry.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // Inside the outline only, while filled and not turned.
    int HitTestPoint(int x, int y) override;
    void Draw(CDC* dc) override;
    void Invalidate(int recalculate, CDC* dc) override;
    // Fits, scales or mirrors the arc to the object's new rectangle.
    void UpdateRotatedBounds() override;
    int BuildOutline() override;
    BOOL CanRotate() const override { return TRUE; }
    BOOL IsTransparent() const override;

    // The point of the ellipse at the angle, relative to its centre.
    CPoint PointAt(double degrees) const;
    // The arc's bounds at its centre.
    CRect ComputeBounds() const;
    // The geometry of a version-0 record's quadrant code in the reference rectangle.
    void ApplyQuadrantCode(WORD code);
    // The bounds become the reference rectangle, the object's rectangle and its rotated bounds.
    void ApplyGeometry();

    BOOL m_wedge = FALSE;
    double m_startAngle = 0.0;
    double m_endAngle = -90.0;
    BOOL m_lastWedge = FALSE;
    double m_lastStartAngle = 0.0;
    double m_lastEndAngle = 0.0;
    BOOL m_initialised = FALSE;
    CRect m_reference;
    LONG m_rx = 0;
    LONG m_ry = 0;
    CPoint m_centre;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    // The outline about the ellipse's centre plus the offset; the wedge's centre and closing
    // point when asked.
    std::vector<CPoint> OutlineAbout(CPoint offset, BOOL withWedge) const;
    void ScaleTo(float sx, float sy, const CRect& bounds);
    void FitTo(const CRect& bounds);
    HRESULT GetWedge(LONG* value);
    HRESULT SetWedge(LONG value);
    HRESULT GetStartAngle(double* value);
    HRESULT SetStartAngle(double value);
    HRESULT GetEndAngle(double* value);
    HRESULT SetEndAngle(double value);
    HRESULT SetRotateAngle(double value);
};

#endif
