// CBmpBtnOb: the base of the check boxes and radio groups of a form. Their windows are standard
// buttons, drawn by the system or, with the button style BS_OWNERDRAW, by the object; an
// owner-drawn one may show a picture for the checked state and one for the unchecked state in
// place of the standard glyph.
#ifndef QX_OBJECTS_BMPBTNOB_H
#define QX_OBJECTS_BMPBTNOB_H

#include "model/ctrl/ctrlwindows.h"
#include "model/ctrl/hyperctrl.h"
#include "model/draw/offscreen.h"
#include "model/services/server.h"

class CBmpBtnOb : public CHyperCtrl
{
    DECLARE_SERIAL(CBmpBtnOb)
public:
    enum {
        DISPID_BITMAP = 1329,
        DISPID_BITMAPOFFSTATE = 1330,
    };
    // The button style of an object that draws its own face.
    enum : DWORD { kOwnerDrawn = 11 };
    // Picture 0 shows the checked state, picture 1 the unchecked one.
    enum { kPictureCount = 2, kCheckedPicture = 0, kUncheckedPicture = 1 };
    // The side of the standard glyph, in logical units.
    enum { kStandardGlyphSize = 13 };
    // AlignTextLeft: the text stands left of the glyph.
    enum : DWORD { kTextLeft = 0x20 };

    CBmpBtnOb();
    ~CBmpBtnOb() override;

    // The CHyperCtrl share, then (no tag) the font, the button style, BackColor, ForeColor and
    // the two pictures.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // The pictures are made again before the window shows the object.
    void Invalidate(int recalculate, CDC* dc) override;
    void CollectSubObjects(CObArray& objects) override;
    BOOL PaintsItself() override;
    BOOL CreatesOwnWindow() override { return TRUE; }
    DWORD GetWndStyle() override;

    // Makes the object's font into font, selects it and answers the font it replaced.
    virtual CFont* SelectFont(CDC* dc, CFont& font);
    // The off-screen pictures, both or none: two square pictures of one size are used, anything
    // else leaves the standard glyph.
    virtual void RebuildPictures();
    virtual void ReleasePictures();
    BOOL HasPictures() const;
    // The side of the glyph box: the pictures' while they are used, else the standard glyph's.
    int GetGlyphSize() const;
    BOOL IsOwnerDrawn() const { return m_buttonStyle == kOwnerDrawn; }
    // The state picture into the box, dimmed for a disabled item.
    void DrawStatePicture(CDC* dc, int index, const CRect& box, COLORREF back, UINT itemState);
    // The form page's 3D look: the glyphs are the system's frame controls.
    BOOL UsesLook3D();
    // The back colour of the face: the stored one when the run settings ask for plain colours.
    COLORREF GetFaceBackColor();

    LONG m_pictureCount = kPictureCount;
    DWORD m_buttonStyle = kOwnerDrawn;
    CExtDib m_pictures[kPictureCount];
    COffscreenPicture m_offscreen[kPictureCount];
    // The font the windows are given.
    CFont m_windowFont;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // Serialize's share after the CHyperCtrl share.
    void SerializeButtonShare(CArchive& ar);
    // A button window of the object, placed at a rectangle of the view's client area; none
    // when the view has no window.
    std::unique_ptr<CHyperButton> MakeButtonWindow(LPCTSTR text, DWORD style, const CRect& place, UINT id,
                                                   BOOL notEditMode);
    // A rectangle in logical units as the view's client area shows it.
    CRect ToWindowPlace(const CRect& logical);
    // The font the windows are given, made through a screen DC.
    void MakeWindowFont();

private:
    HRESULT GetPicturePath(int index, BSTR* path);
    HRESULT SetPicturePath(int index, BSTR path);
    HRESULT GetBitmap(BSTR* path) { return GetPicturePath(kCheckedPicture, path); }
    HRESULT SetBitmap(BSTR path) { return SetPicturePath(kCheckedPicture, path); }
    HRESULT GetBitmapOffState(BSTR* path) { return GetPicturePath(kUncheckedPicture, path); }
    HRESULT SetBitmapOffState(BSTR path) { return SetPicturePath(kUncheckedPicture, path); }
};

// The integer value of a variable as the check and radio objects see it: types 1, 4 and 8;
// 0 for any other type.
LONG ReadButtonValue(IVarGet* variable);
BOOL IsButtonValueVariable(IVarGet* variable);
// Writes the value into an integer variable; FALSE (nothing written) for any other type.
BOOL WriteButtonValue(IVarGet* variable, LONG value);

#endif
