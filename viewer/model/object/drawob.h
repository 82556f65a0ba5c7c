// CHyperDrawOb: the base of the form objects drawn with a pen and a brush (bordered rectangles
// and text, bitmaps, polygons, shapes, lines). It keeps the pen, hatch and shadow; each drawn
// class writes them in its own share of the record where it uses them.
#ifndef QX_MODEL_OBJECT_DRAWOB_H
#define QX_MODEL_OBJECT_DRAWOB_H

#include "model/object/hyperob.h"

// The hatch style of a solid fill.
constexpr LONG kSolidHatch = 99;

class CHyperDrawOb : public CHyperOb
{
    DECLARE_SERIAL(CHyperDrawOb)
public:
    enum {
        DISPID_PENWIDTH = DISPID_BORDERWIDTH,
        DISPID_PENSTYLE = DISPID_BORDERSTYLE,
        DISPID_HATCHSTYLE = 1313,
        DISPID_SHADOWSTYLE = 1314,
        DISPID_RUNCLICK = 1315,
    };

    CHyperDrawOb();
    ~CHyperDrawOb() override;

    // The CHyperOb copy and the four drawing members.
    void CopyFrom(const CHyperBaseOb* other) override;
    // Grown by 10 on every side while a shadow is drawn.
    void GetBoundsRect(CRect& rect, CDC* dc) override;
    BOOL GetPenWidth(LONG* width) override;
    BOOL GetPenStyle(LONG* style) override;
    void SetPenWidth(LONG width) override { m_penWidth = width; }
    void SetPenStyle(LONG style) override { m_penStyle = style; }
    void SetHatchStyle(LONG hatch) override { m_hatchStyle = hatch; }
    void SetShadowStyle(LONG shadow) override { m_shadowStyle = shadow; }

    LONG m_penWidth = 1;
    // A Windows pen style; 0 is solid.
    LONG m_penStyle = 0;
    // A Windows hatch style, or 99 for a solid fill.
    LONG m_hatchStyle = kSolidHatch;
    // 0: no shadow.
    LONG m_shadowStyle = 0;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT DispRunClick();
};

#endif
