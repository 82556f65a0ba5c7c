// CBitmapOb: a picture of a form (embedded, or a file under the forms folder) placed at a
// corner of its rectangle, centred, stretched, or at its own size with the object sized to it;
// with a transparent colour, and turned with the object.
#ifndef QX_OBJECTS_BITMAPOB_H
#define QX_OBJECTS_BITMAPOB_H

#include "model/draw/offscreen.h"
#include "model/object/anchors.h"
#include "model/object/drawob.h"

class CBitmapOb : public CHyperDrawOb
{
    DECLARE_SERIAL(CBitmapOb)
public:
    enum {
        DISPID_LAYOUT = 1329,
        DISPID_BITMAP = 1330,
        DISPID_TRANSPARENTCOLOR = 1332,
    };
    enum { kVersion = 0 };
    // Layout values.
    enum : LONG {
        LayoutTopLeft = 0,
        LayoutBottomRight = 2,
        LayoutCentred = 6,
        LayoutStretched = 8,
        LayoutOwnSize = 255, // centred at its own size, the object sized to the picture
    };

    CBitmapOb();
    ~CBitmapOb() override;

    // The CHyperOb share, then version 0: back colour, the picture's record, layout; read also
    // without the tag.
    void Serialize(CArchive& ar) override;
    // The off-screen picture made again when the picture changed since it was last shown.
    void Invalidate(int recalculate, CDC* dc) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    void CollectSubObjects(CObArray& objects) override;
    void Draw(CDC* dc) override;
    CAnchorAsst* GetAnchorAsst(BOOL own) override;
    BOOL CanRotate() const override { return TRUE; }
    // A picture has no font, colours or pen to offer.
    BOOL CopyLogFont(LOGFONT&, BOOL) override { return FALSE; }
    BOOL GetForeColor(COLORREF&) override { return FALSE; }
    BOOL GetBackColor(COLORREF&) override { return FALSE; }
    BOOL GetPenWidth(LONG*) override { return FALSE; }
    BOOL GetPenStyle(LONG*) override { return FALSE; }
    // Takes a copy of a picture (a CDib or derived); anything else is left.
    void TakePicture(CObject* object) override;

    // Makes the off-screen picture when forced or missing; then, unless the view's layout is
    // locked, an unturned object of layout 255 takes the picture's size.
    void ReloadPicture(BOOL force);

    CExtDib m_picture;
    LONG m_layout = LayoutOwnSize;
    CAnchorAsst m_anchors;
    COffscreenPicture m_offscreen;
    // The picture as it was when the off-screen picture was last made.
    CExtDib m_lastShown;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetBitmap(BSTR* path);
    HRESULT SetBitmap(BSTR path);
    HRESULT GetTransparentColor(LONG* colour);
    HRESULT SetTransparentColor(LONG colour);
    void DrawTurned(CDC* dc);
};

#endif
