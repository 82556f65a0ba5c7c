// CBorderOb: a filled, framed rectangle of a form, with an optional etched or two-colour
// border and a drop shadow. The text objects and the viewer's hot-spot areas stand on it.
#ifndef QX_OBJECTS_BORDEROB_H
#define QX_OBJECTS_BORDEROB_H

#include "model/object/anchors.h"
#include "model/object/drawob.h"

// BorderStyle bits.
enum : LONG {
    BORDER_ETCHED = 0x0001,
    BORDER_HILITE_LOWER = 0x0002, // highlight lines along the bottom and right edges
    BORDER_HILITE_UPPER = 0x0004, // highlight lines along the left and top edges
    BORDER_NONE = 0x8000,         // nothing drawn: no border, shadow, outline or fill
};

// Kind ids of the run view, also the string ids of the type names.
enum : UINT {
    IDS_TYPE_TEXTOB = 60448,
    IDS_TYPE_TEXTRT = 60449,
    IDS_TYPE_BITMAPOB = 60462,
    IDS_TYPE_BORDEROB = 60473,
};

class CBorderOb : public CHyperDrawOb
{
    DECLARE_SERIAL(CBorderOb)
public:
    // BorderStyle has the stock id DISPID_BORDERSTYLE, which PenStyle of CHyperDrawOb also
    // uses: a name reaches the member of the class that declares it.
    enum { DISPID_HILITECOLOR = 1320 };
    enum { kVersion = 1 };
    // The depth of a drop shadow, in logical units.
    enum { kShadowDepth = 10 };
    // The least band of a transparent interior that stays hit-sensitive.
    enum { kMinHitMargin = 10 };

    CBorderOb();
    ~CBorderOb() override;

    // The CHyperOb share, then version 1: back and fore colour, pen width and style, hatch and
    // shadow in one DWORD, border style, highlight colour. A share of version 0 (or none) has
    // none of them.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // The rectangle, except the interior of a transparent, ungrouped, unturned frame.
    int HitTestPoint(int x, int y) override;
    void Draw(CDC* dc) override;
    CAnchorAsst* GetAnchorAsst(BOOL own) override;
    BOOL CanRotate() const override { return TRUE; }
    BOOL IsTransparent() const override;
    // Always solid: the pen style slot of the record is kept but not drawn.
    BOOL GetPenStyle(LONG* style) override;
    BOOL GetHatchStyle(LONG* hatch) override;
    // FALSE while the object is turned: a turned frame has no shadow.
    BOOL GetShadowStyle(LONG* shadow) override;

    // Draws the decorated border along outer and shrinks inner past it.
    virtual void DrawBorder(CDC* dc, CRect& inner, const CRect& outer);
    virtual void DrawShadow(CDC* dc, const CRect& outer);
    // One round of the highlight lines along the rectangle's lower or upper edges.
    void DrawHiliteLines(CDC* dc, const CRect& r);

    COLORREF m_hiliteColor = COLORREF(-1);
    LONG m_borderStyle = 0;
    CAnchorAsst m_anchors;
    // The band around a transparent interior that is still hit (at least kMinHitMargin).
    int m_hitMargin;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

#endif
