// CHiliteOb: a highlighter laid over part of a form page. What lies beneath it (the page and the
// objects after it in the view's list) is painted again off screen with one colour channel
// taken out, so white turns to the highlight colour and dark text stays legible.
#ifndef QX_OBJECTS_HILITEOB_H
#define QX_OBJECTS_HILITEOB_H

#include "model/object/hyperob.h"

// Kind id of the run view, also the string id of the type name.
enum : UINT { IDS_TYPE_HILITEOB = 60480 };

class CHiliteOb : public CHyperOb
{
    DECLARE_SERIAL(CHiliteOb)
public:
    enum { DISPID_HILITECOLOR = 1329 };
    enum { kVersion = 0 };
    // The highlights: the channel each removes leaves this colour over white.
    enum : LONG { HiliteYellow = 13, HiliteMagenta = 9, HiliteCyan = 5 };
    // Highlights beneath highlights repaint what lies under them in turn. Past this depth, or
    // once one highlight's drawing has made kMaxPictures off-screen pictures, a highlight
    // beneath is a plain fill: a stack of them in a form costs a bounded number of pictures.
    enum { kMaxNesting = 4, kMaxPictures = 16 };

    CHiliteOb();
    ~CHiliteOb() override;

    // The CHyperOb share, then the tag and the highlight (read whatever the tag).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    void Draw(CDC* dc) override;
    BOOL IsTransparent() const override { return TRUE; }
    // A highlight has no font or colours of its own.
    BOOL CopyLogFont(LOGFONT&, BOOL) override { return FALSE; }
    BOOL GetForeColor(COLORREF&) override { return FALSE; }
    BOOL GetBackColor(COLORREF&) override { return FALSE; }

    // The colour a highlight leaves over white; FALSE for a value that is no highlight.
    static BOOL HiliteColorOf(LONG hilite, COLORREF& colour);
    // Takes the highlight's channel out of 24-bit pixels (blue, green, red); a value that is no
    // highlight changes nothing.
    static void RemoveChannel(BYTE* pixels, size_t byteCount, LONG hilite);

    LONG m_hiliteColor = HiliteYellow;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    // The object's rectangle in the highlight colour, nothing for a value that is no highlight.
    void DrawPlain(CDC* dc, const CRect& rect);
};

#endif
