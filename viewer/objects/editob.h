// Edit boxes: a CHyperEdit on the form.
//  - CEditCtrlL0: the plain single-line edit (text, colours, border, alignment, read-only,
//    accelerator, help hot button); only a form file names it.
//  - CEditCtrlOb: its text bound to a variable of the data server, pulled at every binding and
//    pushed at a record only when the user changed it since the pull.
//  - CEditLongOb, CEditDblOb: integer and decimal input, checked against a minimum and a
//    maximum formula when the form records.
//  - CMLEditOb: the multi-line edit, with line and caret methods for scripts.
//
// Files: editob.cpp (records, window, binding), editimitation.cpp (the imitation),
// editdispatch.cpp (automation).
#ifndef QX_OBJECTS_EDITOB_H
#define QX_OBJECTS_EDITOB_H

#include "model/ctrl/ctrlwindows.h"
#include "model/ctrl/hyperctrl.h"
#include "objects/valuebinding.h"

#include <memory>

// Type names, and the kind ids under which the run view makes the bound classes.
enum : UINT {
    IDS_TYPENAME_EDIT = 60453,
    IDS_TYPENAME_EDITLONG = 60456,
    IDS_TYPENAME_EDITDOUBLE = 60457,
    IDS_TYPENAME_MLEDIT = 60468,
};

// Variable types an edit takes (as IVarGet::GetType reports them), as a mask.
enum : DWORD {
    kEditAcceptsAny = 31, // BOOL, double, DWORD, long, string
    kEditAcceptsLong = 8,
    kEditAcceptsDouble = 2,
    kEditAcceptsString = 16,
};

// The EN_CHANGE and EN_KILLFOCUS notifications of an edit window, and the view's code for Enter
// in it, as its object's Execute gets them.
constexpr LPARAM kEditChangeCode = 0x300;
constexpr LPARAM kEditKillFocusCode = 0x200;
constexpr LPARAM kEditEnterCode = 0;
// At most this much of the window text is read for the range check.
constexpr int kEditRangeTextLimit = 131;
// GetLineOfText's buffer, in bytes of the window's text.
constexpr int kEditLineBuffer = 240;

class CEditCtrlL0 : public CHyperCtrl
{
    DECLARE_SERIAL(CEditCtrlL0)
public:
    enum {
        DISPID_GETWINDOWTEXT = 1329,
        DISPID_SETWINDOWTEXT = 1330,
        DISPID_ACCELERATOR = 1331,
        DISPID_USECOLORS = 1332,
        DISPID_BORDERDRAWN = 1333,
        DISPID_TEXTPROPERTY = 1334,
        DISPID_RUNCHANGE = 1335,
        DISPID_READONLY = 1337,
    };
    enum { kVersion = 2 };
    enum { LineSingle = 1, LineMulti = 2 };
    enum { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

    CEditCtrlL0();
    ~CEditCtrlL0() override;

    // Version 2, after the CHyperCtrl record: Text, UseColors, BackColor, ForeColor, the font,
    // ValueID, HelpHotButton, Accelerator, the extra style word, the alignment, BorderDrawn and
    // the read-only style. UseColors and the colours only above version 1, the extra style,
    // alignment and BorderDrawn only behind a tag, the read-only style from version 1.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Registering makes the window (form start, shown again); leaving, the window's text
    // becomes Text before the window goes.
    void RegisterName(BOOL remove) override;
    // EN_CHANGE: the window's text becomes Text and the view hears of a user's change, a step of
    // an entry when it was typed; Enter and EN_KILLFOCUS end the entry (AutoRecord 1 records).
    void Execute(UINT controlId, LPARAM notification) override;
    CString GetTypeName() const override;
    void UpdateHotSpots() override;
    // A new font: the window takes it, and the object's height follows a changed default height.
    void OnUpdate() override;
    void SetRect(const RECT& rect) override;
    void PlaceControlWindow() override;
    BOOL UsesColors() override { return m_useColors != 0; }
    // Text, unless Text is empty and the text is the object's name.
    void SetText(LPCTSTR text) override;
    BOOL GetText(CString& text) override;
    // The window's colour unless UseColors is set and BackColor is not -1.
    BOOL GetBackColor(COLORREF& color) override;

    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    // A flat-framed edit's window has no frame of its own: the imitation draws it around it.
    BOOL PaintsItself() override { return !IsFlatFramed(); }
    void DrawImitation(CDC* dc) override;
    UINT GetAccelerator() override { return AcceleratorKey(m_accelerator); }
    DWORD GetWndStyle() override;

    // The class's own styles: the scroll styles (a multi-line edit adds ES_MULTILINE and
    // ES_WANTRETURN).
    virtual DWORD GetClassStyle() { return DWORD(m_hScrollStyle) | DWORD(m_vScrollStyle); }
    // ES_CENTER or ES_RIGHT by the alignment; ES_LEFT (0) for anything else.
    virtual DWORD GetAlignmentStyle();
    // The window, with the class's filter word.
    virtual std::unique_ptr<CHyperEdit> MakeEditWindow();
    virtual BOOL HasHorizontalScrollBar() { return (DWORD(m_hScrollStyle) & WS_HSCROLL) != 0; }
    virtual BOOL HasVerticalScrollBar() { return (DWORD(m_vScrollStyle) & WS_VSCROLL) != 0; }
    // A variable's text as the edit shows it: without trailing blanks and tabs.
    virtual void ConvertValueText(CString& text);

    // The window's text; Text without a window.
    CString GetWindowTextOrText();
    // Sets the window's text as the object's own doing: no user's change is reported.
    void SetWindowTextQuietly(const CString& text);
    // A border drawn by the object itself: BorderDrawn set while the page has no 3D look.
    BOOL IsFlatFramed();
    // The font's heights: line height tmHeight + 2; default height the line height, + 17 with
    // a horizontal scroll bar, + 8, - 4 without a WS_BORDER border.
    void ComputeHeights();

    LONG m_lineHeight = -1;
    LONG m_defaultHeight = -1;
    CString m_text;
    LONG m_accelerator = 0;
    LONG m_useColors = 1;
    LONG m_helpHotButton = 0;
    LONG m_lineMode = LineSingle;
    LONG m_hScrollStyle = ES_AUTOHSCROLL;
    LONG m_vScrollStyle = 0;
    LONG m_borderDrawn = WS_BORDER;
    LONG m_extraStyle = 0;
    LONG m_alignment = AlignLeft;
    LONG m_readOnlyStyle = 0;
    LONG m_valueId = 0;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The window's place: the control's place less the help hot spot, less 2 on every side
    // while the object draws a flat frame around it.
    CRect GetEditPlace();
    // What the imitation covers: the object's rectangle (logical units) less the help hot spot.
    // (The hot spot itself stands at the right end of the object's rectangle.)
    CRect GetImitationRect();
    // The window's font from the object's resolved font.
    void ApplyWindowFont();

    // The font the window shows.
    CFont m_windowFont;
    // Set while the object itself writes the window's text.
    BOOL m_settingText = FALSE;
    // Set while the view hears of a change: a Change script that sets the text again is not
    // reported again.
    BOOL m_notifying = FALSE;
    // Set while a script gives the window its text: a whole change, not a key of an entry.
    BOOL m_scriptText = FALSE;

private:
    HRESULT DispGetWindowText(BSTR* text);
    HRESULT DispSetWindowText(BSTR text);
    HRESULT GetAcceleratorProperty(LONG* value);
    HRESULT SetAcceleratorProperty(LONG value);
    HRESULT GetTextProperty(BSTR* text);
    HRESULT SetTextProperty(BSTR text);
    HRESULT DispRunChange();
    HRESULT GetReadOnly(BOOL* value);
    HRESULT SetReadOnly(BOOL value);
    void OnUseColorsChanged();
};

class CEditCtrlOb : public CEditCtrlL0
{
    DECLARE_SERIAL(CEditCtrlOb)
public:
    enum { DISPID_VALUEID = 1343 };

    CEditCtrlOb();
    ~CEditCtrlOb() override;

    void CopyFrom(const CHyperBaseOb* other) override;
    // The base binding, then the pull: the variable's text, converted, into the window (only
    // when it shows something else); the window is enabled only while the variable can be used.
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    BOOL OnHotSpot(UINT commandId, CHotSpotOb* hotSpot, int x, int y, UINT message) override;
    // Saving: a text to push into a numeric variable must read whole as its type, else the
    // framework's parse message fails the record.
    BOOL ExchangeData(CDataExchange* dx) override;
    // Saving: the window's text into the variable when it differs from the text pulled; the
    // variable's store mask, 0 when nothing was written.
    LONG RefreshState(CDataExchange* dx) override;
    virtual DWORD GetAcceptedTypes() { return kEditAcceptsAny; }

    // The variable found at the last binding (not owned), none without one.
    IVarGet* GetVariable() const { return m_variable; }
    // What the last pull put into the window; whether there was a pull since the binding.
    const CString& GetPulledText() const { return m_pulledText; }
    // The window's text when the user changed it since the pull (TRUE), else FALSE.
    BOOL GetTextToPush(CString& text);

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // A CDataExchange over the window's parent, the edit prepared: a failure gives the edit the
    // focus with its text selected.
    HWND PrepareExchange(CDataExchange& local);

    IVarGet* m_variable = nullptr;
    CString m_pulledText;
    BOOL m_pulled = FALSE;

private:
    HRESULT GetValueId(LONG* value);
    HRESULT SetValueIdProperty(LONG value);
};

class CEditLongOb : public CEditCtrlOb
{
    DECLARE_SERIAL(CEditLongOb)
public:
    enum { DISPID_MINIMUMEQ = 1345, DISPID_MAXIMUMEQ = 1346 };
    enum { kVersion = 1 };

    CEditLongOb();
    ~CEditLongOb() override;

    // Version 1: minimum and maximum (DWORDs), the two formula records. Version 0 and no tag:
    // the two DWORDs, the formulas' kinds (DWORDs) and texts.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    void GetScriptList(CScriptList& list) override;
    CString GetTypeName() const override;
    // The range check (the framework's range message), then the base's.
    BOOL ExchangeData(CDataExchange* dx) override;
    std::unique_ptr<CHyperEdit> MakeEditWindow() override;
    DWORD GetAcceptedTypes() override { return kEditAcceptsLong; }

    LONG m_minimum = 0;
    LONG m_maximum = 100;
    CBasicRun m_minimumEq; // "0"
    CBasicRun m_maximumEq; // "100"

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetMinimumEq(LONG* value);
    HRESULT SetMinimumEq(LONG value);
    HRESULT GetMaximumEq(LONG* value);
    HRESULT SetMaximumEq(LONG value);

    CFormulaSet m_formulas;
};

class CEditDblOb : public CEditCtrlOb
{
    DECLARE_SERIAL(CEditDblOb)
public:
    enum { DISPID_MINIMUMEQ = 1345, DISPID_MAXIMUMEQ = 1346 };
    enum { kVersion = 1 };

    CEditDblOb();
    ~CEditDblOb() override;

    // Version 1: minimum and maximum (doubles), the two formula records. Version 0 and no tag:
    // the two doubles, the formulas' kinds (DWORDs) and texts.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    void GetScriptList(CScriptList& list) override;
    CString GetTypeName() const override;
    BOOL ExchangeData(CDataExchange* dx) override;
    std::unique_ptr<CHyperEdit> MakeEditWindow() override;
    DWORD GetAcceptedTypes() override { return kEditAcceptsDouble; }
    // Trailing zeros cut down to one digit after the point; a whole number gets ".0".
    void ConvertValueText(CString& text) override;

    double m_minimum = 0.0;
    double m_maximum = 100.0;
    CBasicRun m_minimumEq; // "0.0"
    CBasicRun m_maximumEq; // "100.0"

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetMinimumEq(double* value);
    HRESULT SetMinimumEq(double value);
    HRESULT GetMaximumEq(double* value);
    HRESULT SetMaximumEq(double value);

    CFormulaSet m_formulas;
};

class CMLEditOb : public CEditCtrlOb
{
    DECLARE_SERIAL(CMLEditOb)
public:
    enum {
        DISPID_HORIZONTALSCROLL = 1345,
        DISPID_VERTICALSCROLL = 1346,
        DISPID_CURRLINE = 1347,
        DISPID_CURRCOL = 1348,
        DISPID_GETLINECOUNT = 1349,
        DISPID_GETLINEOFTEXT = 1350,
        DISPID_GETSELECTEDTEXT = 1351,
    };
    enum { kVersion = 0 };

    CMLEditOb();
    ~CMLEditOb() override;

    // Version 0 (and no tag): line mode, horizontal and vertical scroll styles (DWORDs).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // Enter makes a new line, it does not reach the view.
    BOOL WantsReturn() override { return TRUE; }
    DWORD GetClassStyle() override;
    DWORD GetAcceptedTypes() override { return kEditAcceptsString; }

    // The script methods, on the window (without one: -1 lines, empty texts, nothing moves).
    LONG GetLineCount();
    CString GetLineOfText(LONG line);
    CString GetSelectedText();
    LONG GetCurrLine();
    void SetCurrLine(LONG line);
    LONG GetCurrCol();
    void SetCurrCol(LONG column);

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    CEdit* Edit();
    HRESULT DispGetLineCount(LONG* count);
    HRESULT DispGetLineOfText(LONG line, BSTR* text);
    HRESULT DispGetSelectedText(BSTR* text);
    HRESULT DispGetCurrLine(LONG* line);
    HRESULT DispSetCurrLine(LONG line);
    HRESULT DispGetCurrCol(LONG* column);
    HRESULT DispSetCurrCol(LONG column);
};

#endif
