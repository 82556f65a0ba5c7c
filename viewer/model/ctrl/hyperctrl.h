// CHyperCtrl: the base of the form objects that a real control window shows (buttons, edits,
// lists, check boxes, hosted controls). The object owns its child window in the form's view,
// keeps its style, place, enabled and visible state in step with the object, registers its
// control id and accelerator key with the view, hands the window's mouse messages to the view's
// routing, and draws an imitation of the control where no live window shows it (printing, a
// design view, no window).
//
// Files: hyperctrl.cpp (record, style, the window's life, routing), ctrlimitation.cpp (the
// imitations).
#ifndef QX_MODEL_CTRL_HYPERCTRL_H
#define QX_MODEL_CTRL_HYPERCTRL_H

#include "model/object/hyperob.h"

#include "ui/wnd.h"

#include <memory>
#include <utility>

class CDataExchange;

// Texts of the imitation of a control: the font in its text form, and what precedes the view's
// description of the object.
constexpr UINT IDS_IMITATION_FONT = 26645;
constexpr UINT IDS_IMITATION_PREFIX = 27010;

// The id of the edit window inside a combo box, whose id the view also notes.
constexpr int kComboEditId = 1001;

class CHyperCtrl : public CHyperOb
{
    DECLARE_SERIAL(CHyperCtrl)
public:
    enum {
        DISPID_ONUPDATESTYLE = 1313,
        DISPID_SETFOCUS = 1314,
        DISPID_GETDLGCTRLID = 1315,
        DISPID_GROUP = 1316,
    };
    // m_ctrlFlags: the imitation of a check or radio label draws a focus rectangle.
    enum { CTRLFLAG_FOCUSRECT = 0x10 };

    CHyperCtrl();
    ~CHyperCtrl() override;

    // The CHyperOb record, then the group and tab-stop styles (DWORDs); no tag of its own.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    void Invalidate(int recalculate, CDC* dc) override;
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    // Nothing over a live window that paints itself (unless printing); else the imitation.
    void Draw(CDC* dc) override;
    // Also moves the window, to the device rectangle less the scroll position.
    void SetRect(const RECT& rect) override;
    void PlaceControlWindow() override;

    // ---- The control window
    // Creates the window, its style GetWndStyle merged with the bits (MergeStyle); FALSE here.
    virtual BOOL CreateWnd(DWORD clearBits, DWORD setBits);
    // At form start: the window without its visible bit, placed and then shown (see .cpp).
    virtual BOOL CreateCtrlWindow();
    virtual BOOL CreateWndDefault() { return CreateWnd(0, 0); }
    // The window style becomes style (the visible bit left as it is) and the window moves to
    // rect without repainting.
    virtual BOOL ApplyStyle(DWORD style, const RECT& rect);
    virtual void DestroyCtrlWindow();
    virtual BOOL PaintsItself() { return TRUE; }
    // Classes that make their window themselves at form start (buttons, check boxes, radios).
    virtual BOOL CreatesOwnWindow() { return FALSE; }
    virtual void DrawImitation(CDC* dc);
    // The view's data exchange: validation (FALSE stops it) ...
    virtual BOOL ExchangeData(CDataExchange* dx);
    // ... and the value's way to its variable (saving) or back (loading: the scripts are bound
    // again); the store mask of what was written.
    virtual LONG RefreshState(CDataExchange* dx);
    // The view committed the form's input.
    virtual void OnRecorded() {}
    // The upper-case key that gives the window the focus with Alt; 0 for none.
    virtual UINT GetAccelerator() { return 0; }
    // Appends the accelerator when there is one; the array's size.
    virtual INT_PTR CollectAccelerators(CWordArray& keys);
    // Group OR tab stop OR WS_CHILD; derived classes add their own bits.
    virtual DWORD GetWndStyle();
    virtual BOOL WantsReturn() { return FALSE; }
    virtual BOOL IsDefaultButton() { return FALSE; }
    // While the object reports a step of an operator's entry that goes on (a key typed into an
    // edit, the thumb of a slider moving): the view records such a change when the entry ends
    // (Enter, the focus leaving the edit, the thumb let go), not at each step.
    BOOL IsEntryUnderWay() const { return m_entryUnderWay; }
    // A record took the control's value: an entry under way is over.
    void DropEntry() { m_entryPending = FALSE; }
    // Whether the variable refused the value of the last saving RefreshState (nothing was
    // written: the record fails); asking forgets it.
    BOOL TakeValueRefused() { return std::exchange(m_valueRefused, FALSE); }
    // Each message of the control window comes here first; non-zero: handled.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The label of a check or radio imitation in textRect, its mnemonic underlined, with a
    // focus rectangle when the control flags ask for one.
    virtual void DrawCheckLabel(CDC* dc, LPCTSTR text, const CRect& textRect, const CRect& glyphBox);
    // Background, glyph box and label of a check or radio imitation within rect; answers the
    // glyph box and gives the label's rectangle in captionRect.
    virtual CRect DrawCheckLayout(CDC* dc, COLORREF back, const CRect& rect, int glyphSize, LPCTSTR text,
                                  BOOL textLeft, CRect* captionRect);

    static DWORD MergeStyle(DWORD style, DWORD clearBits, DWORD setBits)
    {
        return (style & ~clearBits) | setBits;
    }

    // ---- Automation
    // The window style becomes exactly GetWndStyle (its visible and disabled state kept).
    void OnUpdateStyle();
    HRESULT DispOnUpdateStyle();
    HRESULT DispSetFocus();
    HRESULT DispGetDlgCtrlID(LONG* id);

    CWnd* GetCtrlWindow() const { return m_wnd.get(); }
    BOOL HasWindow() const { return m_wnd && m_wnd->m_hWnd; }
    // The rectangle a control window takes in the view's client area: the object rectangle in
    // device units, less the scroll position.
    CRect GetWindowPlace();

    DWORD m_groupStyle = 0;
    DWORD m_tabStopStyle = WS_TABSTOP;
    // While an owner-drawn window asks the object to paint: the record's item state (ODS_) and
    // the window's control id (-1 outside).
    UINT m_itemState = 0;
    int m_paintingId = -1;
    DWORD m_ctrlFlags = 0;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The view's window as the parent of control windows; none before it exists.
    CWnd* GetParentWnd() const;
    // Enables and shows the window as the object is.
    void SyncWindowState(BOOL enable, BOOL showAlways);
    // Tells the view when the window's handle changed since before.
    void ReportWindowChange(HWND before);
    // Tells the view of a change of the object's value (OnObjectChanged): a step of the
    // operator's entry under way, or a whole change (a script's, a click's).
    void ReportChange(BOOL underWay);
    // The operator's entry ended: when a step of it was reported since, the view hears once
    // more, without an object (no Change script), and records under AutoRecord 1.
    void EndEntry();
    // A step of an entry was reported and no record took it since.
    BOOL IsEntryPending() const { return m_entryPending; }
    // RefreshState: the variable refused the control's value.
    void RefuseValue() { m_valueRefused = TRUE; }

    std::unique_ptr<CWnd> m_wnd;

private:
    BOOL m_entryUnderWay = FALSE;
    BOOL m_entryPending = FALSE;
    BOOL m_valueRefused = FALSE;
};

// What the run view's command routing does with an event of a hosted control (CN_EVENT, an
// AFX_EVENT of the kind event): outside edit mode, the object noted under the control id, when
// it has its control window and answers IsExternalWindow, gets it through Execute. TRUE when an
// object got it; the view's own routing goes on either way.
BOOL RouteControlEvent(IHyperRunView* view, UINT id, int code, void* extra);

#endif
