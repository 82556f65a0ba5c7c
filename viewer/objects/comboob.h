// CComboOb: a combo box on the form; its items are a choice list of texts, each with a 32-bit key
// (the item data), and its value is the key of the selected item. CComboRt: the same bound to a
// data-server variable read and written as an unsigned decimal number, so that a combo box offers
// the named states of a numeric tag.
#ifndef QX_OBJECTS_COMBOOB_H
#define QX_OBJECTS_COMBOOB_H

#include "model/ctrl/ctrlwindows.h"
#include "model/ctrl/hyperctrl.h"
#include "model/locallists.h"
#include "model/services/server.h"

#include "gdi/dc.h"

// Type name (and kind id) of both combo classes.
enum : UINT { IDS_TYPE_COMBOOB = 60461 };

// The key that stands for no selection.
constexpr DWORD kNoSelectionKey = 0xCDCDCDCDu;

// A variable's text read as the combo's key, as "%lu" reads it: blanks, an optional sign, digits;
// a negative number wraps, one beyond 32 bits stops at 0xFFFFFFFF; 0 when there are no digits.
DWORD ParseComboKey(const CString& text);

class CComboOb : public CHyperCtrl
{
    DECLARE_SERIAL(CComboOb)
public:
    enum {
        DISPID_VALUE_KEY = 1329,
        DISPID_ACCELERATOR = 1330,
        DISPID_USECOLORS = 1331,
        DISPID_ADDSTRING = 1332,
        DISPID_DELETESTRING = 1333,
        DISPID_RESETCONTENT = 1334,
        DISPID_SELECTION = 1335,
        DISPID_RUNCHANGE = 1336,
        DISPID_GETNUMITEMS = 1337,
        DISPID_TEXTVALUE = 1338,
        DISPID_GETTEXT = 1339,
        DISPID_EDITITEM = 1352,
        DISPID_ADDITEM = 1353,
        DISPID_DELETEITEM = 1360,
    };
    enum { kVersion = 2 };
    // The drop-down list is made at most this many lines high, whatever a form asks.
    static constexpr int kMaxVisibleLines = 256;

    CComboOb();
    ~CComboOb() override;

    // The CHyperCtrl record, then version 2: Accelerator; UseColors, BackColor, ForeColor (v > 0);
    // font; style word; the choice list; visible lines (WORD); second style word and combo type
    // (v > 1). Without a tag: Accelerator only behind the marker 0x22222222.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    void RegisterName(BOOL remove) override;
    // CBN_SELCHANGE (1) and CBN_EDITCHANGE (5): the user's choice or typing.
    void Execute(UINT controlId, LPARAM notification) override;
    CString GetTypeName() const override;
    BOOL UsesColors() override { return m_useColors != 0; }
    BOOL GetBackColor(COLORREF& color) override;
    int GetTextList(CStringList& texts) override;
    void SetTextList(const CStringList& texts) override;
    void SetRect(const RECT& rect) override;
    void PlaceControlWindow() override;
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    // The base, then the item of the stored text when the stored key found none.
    BOOL CreateCtrlWindow() override;
    BOOL PaintsItself() override;
    void DrawImitation(CDC* dc) override;
    UINT GetAccelerator() override;
    DWORD GetWndStyle() override;

    // The selected key and text from the window: the item's text and data, or the window's text
    // and kNoSelectionKey without a selection. The key.
    virtual DWORD RefreshSelection();
    virtual CWnd* MakeWindow();
    // Where the window stands: its device place less the scroll position (a bound combo leaves
    // room for its help hot spot).
    virtual CRect GetControlPlace();

    CComboBox* GetComboBox() const { return static_cast<CComboBox*>(GetCtrlWindow()); }
    // The window item carrying the key (the choice list's order no longer holds once scripts
    // changed the window's items); -1 without one.
    int FindItemByKey(DWORD key);
    // Selects the first item with the key, none when no item has it; then the selected key and
    // text follow the window. With notify, the view hears of the change unless the selection
    // already had the key.
    void SelectByKey(DWORD key, BOOL notify);
    LONG GetLineHeight() const { return m_lineHeight; }

    DWORD m_selectedKey = kNoSelectionKey;
    LONG m_accelerator = 0;
    LONG m_useColors = 1;
    DWORD m_style = 0;
    CChoiceFmt m_choices;
    LONG m_visibleLines = 2;
    DWORD m_style2 = 0;
    DWORD m_comboType = CBS_DROPDOWNLIST;
    CString m_selectedText;
    LONG m_lineHeight = 0;
    // Set by a choice the user (or a script) made since the value was last pulled; only such a
    // choice is written.
    BOOL m_userChanged = FALSE;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // The window's place with the drop-down list's height below it.
    CRect GetDroppedPlace();

    CFont m_ctrlFont;

private:
    HRESULT GetValue(LONG* key);
    HRESULT PutValue(LONG key);
    HRESULT GetAcceleratorProp(LONG* value);
    HRESULT PutAcceleratorProp(LONG value);
    HRESULT DispAddString(BSTR text, LONG* index);
    HRESULT DispDeleteString(LONG index, LONG* left);
    HRESULT DispResetContent();
    HRESULT GetSelection(LONG* index);
    HRESULT PutSelection(LONG index);
    HRESULT DispRunChange();
    HRESULT DispGetNumItems(LONG* count);
    HRESULT DispTextValue(BSTR* text);
    HRESULT DispGetText(LONG index, BSTR* text);
    HRESULT DispEditItem(BSTR text, LONG key);
    HRESULT DispAddItem(BSTR text, LONG key);
    HRESULT DispDeleteItem(LONG key);
    void OnRepaint() { Invalidate(1, nullptr); }
    // The window's items become the choice list's, each with its key.
    void FillItems();
};

class CComboRt : public CComboOb
{
    DECLARE_SERIAL(CComboRt)
public:
    enum {
        DISPID_VALUEID = 1345,
        DISPID_HELPHOTBUTTON = 1346,
    };
    enum { kVersion = 1 };

    CComboRt();
    ~CComboRt() override;

    // The CComboOb share, then version 1: selected key, selected text (v > 0), ValueID,
    // HelpHotButton.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // The pull: the item whose key the variable holds, no Change script; enabled as the variable
    // lets the user change it.
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    void UpdateHotSpots() override;
    BOOL OnHotSpot(UINT commandId, CHotSpotOb* hotSpot, int x, int y, UINT message) override;
    CRect GetControlPlace() override;
    // The push: only a choice the user made since the pull, and only an item's key (no
    // selection writes nothing).
    LONG RefreshState(CDataExchange* dx) override;

    LONG m_helpHotButton = 0;
    LONG m_valueId = 0;
    IVarGet* m_variable = nullptr;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT PutValueId(LONG value);
    HRESULT PutHelpHotButton(LONG value);
};

#endif
