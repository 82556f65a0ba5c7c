// CCheckOb: one check box of a form, two-state or three-state, with its caption. CCheckRt: the
// same following and writing an integer variable of the data server, with the help hot button.
#ifndef QX_OBJECTS_CHECKOB_H
#define QX_OBJECTS_CHECKOB_H

#include "objects/bmpbtnob.h"

class CCheckOb : public CBmpBtnOb
{
    DECLARE_SERIAL(CCheckOb)
public:
    enum {
        DISPID_CHECK = 1345,
        DISPID_VALUE_CHECK = 1346,
        DISPID_INCRVALUE = 1347,
        DISPID_TEXTPROPERTY = 1348,
        DISPID_ALIGNTEXTLEFT = 1349,
        DISPID_RUNCHANGE = 1350,
    };
    // Check styles: two states, or three (unless owner-drawn).
    enum : DWORD { kTwoState = 3, kThreeState = 6 };

    CCheckOb();
    ~CCheckOb() override;

    // The CBmpBtnOb share, then (no tag) the check style, AlignTextLeft and Text.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    void Invalidate(int recalculate, CDC* dc) override;
    // Form stop: the window's text back into Text; form start: the window.
    void RegisterName(BOOL remove) override;
    // A click (BN_CLICKED, BN_DOUBLECLICKED) on the box's window: the next state.
    void Execute(UINT controlId, LPARAM notification) override;
    void SetText(LPCTSTR text) override { m_text = text ? text : ""; }
    BOOL GetText(CString& text) override
    {
        text = m_text;
        return TRUE;
    }
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    BOOL CreateCtrlWindow() override;
    void DrawImitation(CDC* dc) override;
    INT_PTR CollectAccelerators(CWordArray& keys) override;
    DWORD GetWndStyle() override;
    void SetRect(const RECT& rect) override;

    virtual void DrawGlyph(CDC* dc, const CRect& box, BOOL enabled);
    virtual LONG GetCheck() { return m_value; }
    // 3 for a three-state box drawn by the system, else 2.
    DWORD GetStateCount() const;
    // The Value and Check setter: a changed value, taken modulo the state count; with a window
    // the box shows it and the view hears of it when the value changed.
    void SetValue(LONG value);
    // The next state; nothing without a window.
    void IncrementValue();
    // The window's check state for a value.
    int WindowCheckOf(LONG value) const;
    // Where the window stands in the view's client area.
    virtual CRect GetCheckWindowPlace();

    LONG m_value = 0;
    DWORD m_checkStyle = BS_AUTOCHECKBOX;
    DWORD m_alignTextLeft = 0;
    CString m_text;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The window shows the value.
    void ShowCheck();

private:
    HRESULT GetValueProperty(LONG* value);
    HRESULT SetValueProperty(LONG value);
    HRESULT DispIncrValue();
    HRESULT GetTextProperty(BSTR* text);
    HRESULT SetTextProperty(BSTR text);
    HRESULT DispRunChange();
};

class CCheckRt : public CCheckOb
{
    DECLARE_SERIAL(CCheckRt)
public:
    enum {
        DISPID_VALUEID = 1361,
        DISPID_HELPHOTBUTTON = 1362,
    };
    // How much narrower the box stands beside the help hot spot: text right of the glyph, left.
    enum { kHelpMarginTextRight = 20, kHelpMarginTextLeft = 30 };

    CCheckRt();
    ~CCheckRt() override;

    // The CCheckOb record, then (no tag) Value, ValueID and HelpHotButton.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    LONG RefreshState(CDataExchange* dx) override;
    void UpdateHotSpots() override;
    BOOL OnHotSpot(UINT commandId, CHotSpotOb* hotSpot, int x, int y, UINT message) override;
    // Narrowed on the right while the help hot button is shown.
    void GetDeviceRect(CRect& rect, CDC* dc) override;

    LONG m_valueId = 0;
    LONG m_helpHotButton = 0;
    IVarGet* m_variable = nullptr;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT SetValueIdProperty(LONG value);
    HRESULT SetHelpHotButtonProperty(LONG value);
};

#endif
