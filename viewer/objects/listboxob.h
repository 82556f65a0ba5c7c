// CListBoxOb: a list box on the form; its items are one text of lines, and it keeps the text of
// the item the user selected. CListBoxRt: the same bound to two string variables of the data
// server, one holding the items and one receiving the selected text; on a record it can also take
// the selected item out of the items variable, so that each item is handed out once.
#ifndef QX_OBJECTS_LISTBOXOB_H
#define QX_OBJECTS_LISTBOXOB_H

#include "model/ctrl/ctrlwindows.h"
#include "model/ctrl/hyperctrl.h"
#include "model/services/server.h"

#include "gdi/dc.h"

#include <vector>

// Type name (and kind id) of both list classes.
enum : UINT { IDS_TYPE_LISTBOXOB = 60467 };

// One line of an items text: where it starts, how long it is and where the next one starts (past
// its line end).
struct CListLine
{
    int start;
    int length;
    int next;
};

// The lines of an items text: a line ends at CR LF or at a lone CR, the next starts right after
// that line end; empty lines are kept; a final line end starts no new line. At most maxLines.
std::vector<CListLine> SplitListLines(const CString& items, size_t maxLines);
// The items text without its first line equal to line (compared exactly), that line's end going
// with it; FALSE (items unchanged) when no line is equal.
BOOL RemoveListLine(CString& items, const CString& line, size_t maxLines);

class CListBoxOb : public CHyperCtrl
{
    DECLARE_SERIAL(CListBoxOb)
public:
    enum {
        DISPID_VALUE_TEXT = 1329,
        DISPID_GETTEXT = 1330,
        DISPID_ACCELERATOR = 1331,
        DISPID_USECOLORS = 1332,
        DISPID_SORT = 1333,
        DISPID_HORIZONTALSCROLL = 1334,
        DISPID_VERTICALSCROLL = 1335,
        DISPID_USETABSTOPS = 1336,
        DISPID_WANTKEYINPUT = 1337,
        DISPID_ADDSTRING = 1338,
        DISPID_DELETESTRING = 1339,
        DISPID_RESETCONTENT = 1340,
        DISPID_SELECTION = 1341,
        DISPID_RUNCHANGE = 1342,
        DISPID_BORDERDRAWN = 1343,
        DISPID_GETNUMITEMS = 1345,
        DISPID_INSERTSTRING = 1346,
        DISPID_GETCURSEL = 1347,
        DISPID_SETCURSEL = 1348,
        DISPID_GETCOUNT = 1349,
    };
    enum { kVersion = 4 };
    // A list shows at most this many lines of its items text; the rest are not made items.
    static constexpr size_t kMaxLines = 32767;

    CListBoxOb();
    ~CListBoxOb() override;

    // The CHyperCtrl record, then version 4: items (v > 2), selected text (v > 3), Accelerator,
    // UseColors, BackColor, ForeColor (v > 0), font, the unused word, the extra style word, Sort,
    // HorizontalScroll, VerticalScroll, UseTabstops, WantKeyInput, BorderDrawn (v > 1).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Registering makes the window (with WantKeyInput) and fills it, unless the items come from
    // a variable.
    void RegisterName(BOOL remove) override;
    // LBN_SELCHANGE (1): the user's selection.
    void Execute(UINT controlId, LPARAM notification) override;
    CString GetTypeName() const override;
    BOOL UsesColors() override { return m_useColors != 0; }
    // The items text; an empty one is not replaced by the object's name.
    void SetText(LPCTSTR text) override;
    BOOL GetText(CString& text) override
    {
        text = m_items;
        return TRUE;
    }
    BOOL GetBackColor(COLORREF& color) override;
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    BOOL CreateWndDefault() override { return CreateWnd(0, WantKeyStyle()); }
    BOOL PaintsItself() override;
    void DrawImitation(CDC* dc) override;
    UINT GetAccelerator() override;
    DWORD GetWndStyle() override;

    // Whether the items come from a variable (then the binding fills the window).
    virtual BOOL ItemsFromVariable() { return FALSE; }
    // The window's items become the lines of the items text, each with its start offset as item
    // data; the line equal to the selected text (exactly) is selected, none when no line is.
    virtual void FillItems();
    // The selected text, taken from the window first when refresh is set.
    virtual CString GetSelectedText(BOOL refresh);
    // Whether a selection change of the user is reported to the view (Change script, record).
    virtual BOOL ReportsSelectionChange() { return TRUE; }
    virtual CWnd* MakeWindow();

    CListBox* GetListBox() const { return static_cast<CListBox*>(GetCtrlWindow()); }
    LONG GetLineHeight() const { return m_lineHeight; }

    CString m_items;
    CString m_selectedText;
    LONG m_lineHeight = 0;
    LONG m_accelerator = 0;
    LONG m_useColors = 1;
    DWORD m_unusedWord = 1;
    DWORD m_sort = 0;
    DWORD m_extraStyle = 0;
    DWORD m_horizontalScroll = 0;
    DWORD m_verticalScroll = 0;
    DWORD m_useTabstops = 0;
    DWORD m_wantKeyInput = LBS_WANTKEYBOARDINPUT;
    DWORD m_borderDrawn = WS_BORDER;
    // Set by a selection the user (or a script) made since the items and selection were last
    // put into the window; only such a selection is written.
    BOOL m_userSelected = FALSE;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    DWORD WantKeyStyle() const { return m_wantKeyInput & LBS_WANTKEYBOARDINPUT; }
    // Selects the line equal to text, exactly; none when no line is. The index, or -1.
    int SelectExactly(const CString& text);

    CFont m_ctrlFont;

private:
    HRESULT DispValue(BSTR* text);
    HRESULT DispGetText(LONG index, BSTR* text);
    HRESULT GetAcceleratorProp(LONG* value);
    HRESULT PutAcceleratorProp(LONG value);
    HRESULT DispAddString(BSTR text, LONG* index);
    HRESULT DispDeleteString(LONG index, LONG* left);
    HRESULT DispResetContent();
    HRESULT GetSelection(LONG* index);
    HRESULT PutSelection(LONG index);
    HRESULT DispRunChange();
    HRESULT DispGetNumItems(LONG* count);
    HRESULT DispInsertString(LONG index, BSTR text, LONG* at);
    HRESULT DispSetCurSel(LONG index, LONG* result);
    HRESULT DispGetCount(LONG* count);
    void OnRepaint() { Invalidate(1, nullptr); }
};

class CListBoxRt : public CListBoxOb
{
    DECLARE_SERIAL(CListBoxRt)
public:
    enum {
        DISPID_REMOVESELECTION = 1361,
        DISPID_DOLBN_CHANGE = 1362,
        DISPID_LISTID = 1363,
        DISPID_VALUEID = 1364,
    };
    enum { kVersion = 0 };
    // An id of this value stands for no variable: the list shows its stored items.
    enum : LONG { kUnboundId = 26625 };

    CListBoxRt();
    ~CListBoxRt() override;

    // The CListBoxOb share, then version 0: ListID, ValueID, the unused word, RemoveSelection,
    // DoLBN_CHANGE.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // The pull: items and selected text from the variables, the window filled; enabled as the
    // value variable lets the user change it.
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    // The push: only a selection the user made since the pull is written; with RemoveSelection
    // the selected line also leaves the items variable.
    LONG RefreshState(CDataExchange* dx) override;
    BOOL ItemsFromVariable() override;
    BOOL ReportsSelectionChange() override { return m_doLbnChange != 0; }

    DWORD m_unusedRtWord = 0;
    LONG m_removeSelection = 0;
    LONG m_doLbnChange = 1;
    LONG m_listId = 0;
    LONG m_valueId = 0;
    IVarGet* m_listVariable = nullptr;
    IVarGet* m_valueVariable = nullptr;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT PutListId(LONG value);
    HRESULT PutValueId(LONG value);
    // Both ids name something: neither 0 nor the unbound kind.
    BOOL HasBoundIds() const;
};

#endif
