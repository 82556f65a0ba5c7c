// Connectors: polylines whose first and last points can be tied to anchors of other objects, so
// that two objects stay visibly joined when they move. CConnectL0 is the bare connector,
// CConnectOb the connector with a caption at the middle of its path.
#ifndef QX_OBJECTS_CONNECTOB_H
#define QX_OBJECTS_CONNECTOB_H

#include "objects/polyob.h"

// Kind id of the run view, also the string id of the type name.
enum : UINT { IDS_TYPE_CONNECTOB = 60481 };

// The ties of a connector: its ends are the polyline's first and last points. The orientation
// and reversed flag are kept and stored but place nothing.
class CConnectSnapTiesAsst : public CSnapTiesAsst
{
public:
    explicit CConnectSnapTiesAsst(CBasePolyOb* poly) : CSnapTiesAsst(poly), m_poly(poly) {}

    // The first and last points; swap is ignored and no reference codes are given.
    void GetEndPoints(CPoint& first, CPoint& second, BOOL swap, int* firstCode, int* secondCode) override;
    // Moves the first and last points only (the points between stay); the rectangle becomes the
    // points' box. TRUE.
    BOOL SetEndPoints(const CPoint& first, const CPoint& second, int firstCode, int secondCode) override;

private:
    CBasePolyOb* m_poly;
};

class CConnectL0 : public CBasePolyOb
{
    DECLARE_SERIAL(CConnectL0)
public:
    enum { kVersion = 0 };

    CConnectL0();
    ~CConnectL0() override;

    // The CBasePolyOb record (its object share holding the ties), then a tag and, when the tag
    // is there, the anchor colour.
    void Serialize(CArchive& ar) override;
    CString GetTypeName() const override;
    // In the rectangle, then on the path; never near the path outside the rectangle.
    int HitTestPoint(int x, int y) override;
    // Outside loading, the points follow the rectangle and the ends snap to anchors in reach.
    void UpdateRotatedBounds() override;
    CSnapTiesAsst* GetSnapTies() override { return &m_ties; }
    BOOL DrawsUnrotated() const override { return FALSE; }
    BOOL HotSpotsActive() override { return FALSE; }
    BOOL GetBackColor(COLORREF& color) override
    {
        color = 0;
        return TRUE;
    }
    BOOL IsTransparent() const override { return TRUE; }

    CConnectSnapTiesAsst m_ties;
    // Kept for the editor; the viewer reads nothing from it.
    LONG m_editorValue = 0;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

class CConnectOb : public CConnectL0
{
    DECLARE_SERIAL(CConnectOb)
public:
    // The same id as C1DOb's Arrowhead: each class level answers its own name.
    enum { DISPID_TEXTPROPERTY = 1329 };
    enum { kVersion = 0 };
    // How far the repaint rectangle reaches beside the caption.
    enum { kRepaintMargin = 30 };

    CConnectOb();
    ~CConnectOb() override;

    // The CConnectL0 record, then a tag and, when the tag is there, Text, alignment, font and
    // ForeColor.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Then the caption is laid out again and its repaint rectangle invalidated.
    void Invalidate(int recalculate, CDC* dc) override;
    // Also anywhere on the caption.
    int HitTestPoint(int x, int y) override;
    void Draw(CDC* dc) override;
    // With the caption.
    void GetBoundsRect(CRect& rect, CDC* dc) override;
    void SetText(LPCTSTR text) override { m_text = text; }
    BOOL GetText(CString& text) override
    {
        text = m_text;
        return TRUE;
    }
    // A connector has a font, unlike the other lines.
    BOOL CopyLogFont(LOGFONT& font, BOOL resolve) override { return CHyperOb::CopyLogFont(font, resolve); }

    // DT_LEFT, DT_RIGHT or DT_CENTER by the alignment.
    UINT GetDrawTextAlign() const;
    // The caption rectangle centred on the middle of the path, measured with the font selected
    // into dc (the view's client DC without one). Emptied for a blank caption and for a path of
    // no length, which has no middle. The font of dc is left as it was.
    void LayoutCaption(CDC* dc);

    CString m_text;
    LONG m_alignment = 6;
    CRect m_captionRect;
    CRect m_repaintRect;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

#endif
