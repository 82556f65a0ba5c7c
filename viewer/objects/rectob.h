// CRectOb: a frame around a group of a form's objects: a plain, etched, sunken or raised border
// with an optional caption set into its top edge.
#ifndef QX_OBJECTS_RECTOB_H
#define QX_OBJECTS_RECTOB_H

#include "model/object/hyperob.h"
#include "objects/textalign.h"

// Kind id of the run view, also the string id of the type name.
enum : UINT { IDS_TYPE_RECTOB = 60451 };

class CRectOb : public CHyperOb
{
    DECLARE_SERIAL(CRectOb)
public:
    // The stock names DISPID_BORDERCOLOR and DISPID_BORDERWIDTH stand for other ids.
    enum {
        DISPID_HILITECOLOR = 1329,
        DISPID_TEXTPROPERTY = 1331,
        DISPID_BORDERCOLOUR = 1332,
        DISPID_ALIGNMENT = 1333,
        DISPID_BORDERWIDTHPROPERTY = 1335,
    };
    enum { kVersion = 0 };
    enum : LONG { StylePlain = 0, StyleEtched = 1, StyleSunken = 2, StyleRaised = 3 };
    enum : LONG { AlignLeft = kAlignLeft, AlignRight = kAlignRight, AlignCentre = kAlignCentre };
    // The least band of a transparent interior that stays hit-sensitive.
    enum { kMinHitMargin = 10 };

    CRectOb();
    ~CRectOb() override;

    // The CHyperOb share, then the tag, back colour, frame colour, border width and style,
    // caption, alignment, fore colour, font and highlight colour. Without a tag the highlight
    // colour is there only behind the marker 0x22222222.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // The rectangle, except the interior of a transparent frame inside the hit margin.
    int HitTestPoint(int x, int y) override;
    void Draw(CDC* dc) override;
    void SetText(LPCTSTR text) override { m_text = text ? text : ""; }
    BOOL GetText(CString& text) override
    {
        text = m_text;
        return TRUE;
    }

    // Draws the border along outer and shrinks inner past it.
    virtual void DrawBorder(CDC* dc, CRect& inner, const CRect& outer);
    // DT_LEFT for left, DT_RIGHT for right, DT_CENTER for anything else: a script's value never
    // reaches DrawText as flags of its own.
    virtual UINT GetDrawTextAlign() const;

    COLORREF m_frameColor = COLORREF(-1);
    LONG m_borderWidth = 2;
    COLORREF m_hiliteColor = COLORREF(-1);
    LONG m_borderStyle = StyleEtched;
    CString m_text = "?";
    LONG m_alignment = AlignLeft;
    // The band around a transparent interior that is still hit: the border width + 1, or the
    // caption's height once drawn with one.
    int m_hitMargin;
    // Where the caption was last written: the inner text rectangle and the caption's.
    CRect m_textArea;
    CRect m_captionRect;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

#endif
