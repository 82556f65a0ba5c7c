// CTextOb: a static text in a bordered rectangle, word-wrapped and aligned, turned through the
// font's escapement, growing downwards so that the whole text fits. CTextRt: the same showing
// the formatted value of a formula (a constant, an expression or a data-server variable),
// refreshed by every update pass.
#ifndef QX_OBJECTS_TEXTOB_H
#define QX_OBJECTS_TEXTOB_H

#include "objects/borderob.h"
#include "objects/textalign.h"
#include "objects/valuebinding.h"

// Strings of the text objects.
enum : UINT {
    IDS_TEXT_EMPTY_VALUE = 26624,   // shown for an empty value
    IDS_TEXT_DEFAULT_VALUE = 26634, // a new bound text's text
};

class CTextOb : public CBorderOb
{
    DECLARE_SERIAL(CTextOb)
public:
    enum {
        DISPID_TEXTPROPERTY = 1329,
        DISPID_ALIGNMENT = 1330,
        DISPID_ORIENTATION = 1331,
    };
    enum { kVersion = 1 };
    // Alignment values: those of the text-align flags.
    enum : LONG { AlignLeft = kAlignLeft, AlignRight = kAlignRight, AlignCentre = kAlignCentre };

    CTextOb();
    ~CTextOb() override;

    // The CBorderOb share, then version 1: text, alignment, the font record and the font's
    // escapement. A share of version 0 (or none) has fore and back colour after the alignment.
    void Serialize(CArchive& ar) override;
    // Grows downwards to fit the wrapped text (never shrinks), then repaints.
    void Invalidate(int recalculate, CDC* dc) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // The whole rectangle: a text is hit inside, also where it is transparent.
    int HitTestPoint(int x, int y) override;
    void Draw(CDC* dc) override;
    // A single line in a font that can turn.
    BOOL CanRotate() const override;
    void SetText(LPCTSTR text) override { m_text = text ? text : ""; }
    BOOL GetText(CString& text) override
    {
        text = m_text;
        return TRUE;
    }

    // DT_LEFT, DT_RIGHT or DT_CENTER for the alignment.
    virtual UINT GetDrawTextAlign() const;
    virtual BOOL IsTextObject() const { return TRUE; }
    // FALSE: the text is centred vertically.
    virtual BOOL KeepTextAtTop() const { return FALSE; }

    CString m_text = "?";
    LONG m_alignment = AlignCentre;
    // Set by every drawing: the font is a vector or TrueType one, so it can turn.
    BOOL m_scalableFont = TRUE;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The rectangle inside the outline: shrunk by the pen width + 1.
    CRect GetTextArea();

private:
    HRESULT GetOrientation(LONG* escapement);
    HRESULT SetOrientation(LONG escapement);
};

class CTextRt : public CTextOb
{
    DECLARE_SERIAL(CTextRt)
public:
    enum { DISPID_FORMAT = 1337 };
    enum { kVersion = 1 };
    // A new value refers to the variable under this kind through "$".
    enum : LONG { kDefaultValueKind = 26625 };

    CTextRt();
    ~CTextRt() override;

    // The CTextOb share, then version 1: the value's record and the format. A share of version
    // 0 (or none) has only the value's kind (a DWORD; its text is "$") before the format.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // The PumpData script, then the value formatted with Format: TRUE when the text shown
    // changed (an empty value shows string 26624).
    BOOL PumpData(int flag) override;
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    void GetScriptList(CScriptList& list) override;
    // Drawn over the resolved back colour, so that a changing text erases its old pixels.
    void Draw(CDC* dc) override;
    // The text comes only from the value.
    void SetText(LPCTSTR) override {}

    CBasicRun m_value;
    CString m_format;
    // The value as a formula of the shared binding: bound, reset and listed with it; its text
    // is taken as it is, not evaluated as a number.
    CFormulaSet m_formulas;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

#endif
