// CBtnCtrlOb: a push button of a form, an owner-drawn button window whose face the object paints
// itself: a 3-D or tab-shaped frame, a picture and a caption laid out against each other.
// CBtnRteOb: the run-time button, with a fixed action (record the form's input, go to another
// form or file, open help) and a click script.
#ifndef QX_OBJECTS_BTNOB_H
#define QX_OBJECTS_BTNOB_H

#include "model/ctrl/hyperctrl.h"
#include "model/draw/offscreen.h"

// Kind id of the run view, also the string id of the type name of both classes.
enum : UINT { IDS_TYPE_BTNOB = 60454 };

// The notification of a double click on a button window.
constexpr int kButtonDoubleClicked = 5;

// Where the layout rule places a button's picture and caption inside the frame.
struct SButtonLayout
{
    CPoint picture;
    CPoint caption;
    // The free width (height) left is positive: everything fits.
    BOOL fits = TRUE;
};

// The layout rule of a button's face: inner is the room inside the frame; a picture or caption
// that is missing has no size given (nullptr). Positions are kept within the coordinates' limit.
SButtonLayout LayOutButtonFace(const CRect& inner, LONG layout, LONG alignment, LONG spacerWidth,
                               const CSize* picture, const CSize* caption);

class CBtnCtrlOb : public CHyperCtrl
{
    DECLARE_SERIAL(CBtnCtrlOb)
public:
    enum {
        DISPID_TEXTPROPERTY = 1329,
        DISPID_BITMAP = 1330,
        DISPID_DEFAULT = 1331,
        DISPID_BUTTONSHAPE = 1332,
        DISPID_LAYOUT = 1333,
        DISPID_ALIGNMENT = 1335,
        DISPID_SPACERWIDTH = 1336,
    };
    enum { kVersion = 1 };
    // Layout values: where the picture stands against the caption.
    enum : LONG {
        LayoutPictureLeft = 0,
        LayoutPictureRight = 2,
        LayoutCentred = 6,
        LayoutPictureBelow = 8,
        LayoutPictureAbove = 24,
    };
    // The style word's default-button bit; the state bit drawn as the default button.
    enum : DWORD { kStyleDefault = 0x0001, kStateDefault = 0x4000 };
    // What the frame takes on each side.
    enum { kFrameInset = 4 };

    CBtnCtrlOb();
    ~CBtnCtrlOb() override;

    // The CHyperCtrl share, then version 1: text, font, style word, back and fore colours, the
    // picture, layout, shape, alignment, spacer width. Without a tag the shape follows only
    // behind the marker 0x22222222, and alignment and spacer keep their defaults.
    void Serialize(CArchive& ar) override;
    // The off-screen picture is made again at every repaint.
    void Invalidate(int recalculate, CDC* dc) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Form start: the button window; form end: its caption back into Text. Then the base.
    void RegisterName(BOOL remove) override;
    CString GetTypeName() const override;
    void CollectSubObjects(CObArray& objects) override;
    void SetText(LPCTSTR text) override { m_text = text ? text : ""; }
    BOOL GetText(CString& text) override
    {
        text = m_text;
        return TRUE;
    }
    // The back colour, the system's button face when it is -1.
    BOOL GetBackColor(COLORREF& colour) override;
    // The object paints the face, also over its live window.
    BOOL PaintsItself() override { return FALSE; }
    BOOL CreatesOwnWindow() override { return TRUE; }
    void DrawImitation(CDC* dc) override;
    // The caption's mnemonic, upper-case as the view's accelerator map keeps keys.
    INT_PTR CollectAccelerators(CWordArray& keys) override;
    // Group, tab stop, child, owner-drawn, and the style word's other bits.
    DWORD GetWndStyle() override;
    BOOL IsDefaultButton() override { return (m_style & kStyleDefault) != 0; }

    // ---- The face
    // Hooks of derived faces: before the frame, before the clip region, before the picture.
    virtual void BeforeFrame(CDC*, UINT) {}
    virtual void BeforeClipRegion(CDC*, UINT) {}
    virtual void BeforePicture(CDC*, UINT) {}
    // A region the face is cut to (the caller deletes it); none here.
    virtual CRgn* GetClipRegion(UINT) { return nullptr; }
    // The caption's size without its mnemonic marks, one unit wider on each side.
    virtual CSize MeasureText(CDC* dc);
    // Where the layout rule puts the picture in the last inner rectangle; empty without one.
    virtual CRect GetPictureRect();
    // DT_LEFT, DT_RIGHT or DT_CENTER for the alignment.
    virtual UINT GetDrawTextAlign() const;
    virtual CWnd* CreateButtonWindow();
    // The picture as a device bitmap, made again; nothing while the picture is empty.
    virtual void RebuildDevicePicture();
    virtual BOOL HasPicture() const { return m_picture.m_kind != CExtDib::kindNone; }
    virtual BOOL HasText() const { return !m_text.IsEmpty(); }
    // The back colour, then the classic box or the tab frame; the rectangle inside it.
    virtual CRect DrawFrame(CDC* dc, UINT state, CRgn* region);
    virtual void DrawCaption(CDC* dc, CPoint position, CSize size, UINT state);
    // The state the face is drawn in: the window's item state (its focus as the default
    // button's frame); a design view's is the default bit; with no window to draw for, disabled
    // while the object is.
    UINT GetFaceState(CDC* dc);

    CString m_text = "?";
    CExtDib m_picture;
    LONG m_layout = LayoutCentred;
    DWORD m_style = 0;
    LONG m_buttonShape = 0;
    LONG m_alignment = LayoutCentred;
    LONG m_spacerWidth = 5;
    COffscreenPicture m_offscreen;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The picture's size when one is ready to draw.
    const CSize* GetPictureSize() const { return m_offscreen.IsReady() ? &m_offscreen.m_size : nullptr; }

private:
    HRESULT PutText(BSTR text);
    HRESULT GetBitmap(BSTR* path);
    HRESULT SetBitmap(BSTR path);
};

class CBtnRteOb : public CBtnCtrlOb
{
    DECLARE_SERIAL(CBtnRteOb)
public:
    enum {
        DISPID_BUTTONTYPE = 1344,
        DISPID_GOTOPATH = 1345,
        DISPID_RUNCLICK = 1346,
    };
    enum { kVersion = 3 };
    // ButtonType values with an action of their own; any other only goes to GotoPath.
    enum : LONG {
        TypeRecordAndGo = 1,
        TypeGo = 2,
        TypeOld = 5, // read as TypeDefault
        TypeRecord = 6,
        TypeFileLink = 7,
        TypeHelp = 9,
        TypeDefault = 11,
    };

    CBtnRteOb();
    ~CBtnRteOb() override;

    static CBtnRteOb* CreateOfKind(UINT kind);

    // The CBtnCtrlOb share, then version 3: type, GotoPath, the click script. Versions 0 to 2
    // have a legacy script id (a command of the data server) in place of the script, 1 and 2 a
    // help context after it; without a tag the id follows only behind the marker 0x22222222.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    void BindScripts() override;
    // Form end resets the click script; form start sets what the button is available for.
    void RegisterName(BOOL remove) override;
    // The button's action, on a click or double click (and the view's Enter, code 0) only.
    void Execute(UINT controlId, LPARAM notification) override;
    void GetScriptList(CScriptList& list) override;
    // Record buttons of a form that records by change mark wait for a change; a button that
    // its availability took out stays out when the windows are brought in line with it.
    BOOL IsEnabled() override;
    LONG RefreshState(CDataExchange* dx) override;
    void OnRecorded() override;

    BOOL IsRecordButton() const { return m_buttonType == TypeRecordAndGo || m_buttonType == TypeRecord; }
    // The file a file link names, confined to the forms folder: the lower-cased file name of
    // GotoPath, its file name, then GotoPath itself; FALSE when none is there.
    BOOL FindLinkedFile(CString& path) const;

    LONG m_buttonType = TypeDefault;
    CString m_gotoPath;
    CBasicRun m_clickScript;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    // The page's AutoRecord (2 without a page).
    LONG GetAutoRecord() const;
    void EnableWindowOf(BOOL enable);
    void SetAvailability();
    HRESULT DispRunClick();

    // What the availability rules (form start, record, commit) last decided.
    BOOL m_available = TRUE;
};

#endif
