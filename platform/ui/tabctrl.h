// The tab control: a row of tabs over a display area, one of them selected. The control keeps
// its items (text, state, data) and draws itself; a click or an arrow key asks the parent with
// TCN_SELCHANGING (TRUE keeps the old tab) and tells it TCN_SELCHANGE. Values are Win32's.
#ifndef QX_UI_TABCTRL_H
#define QX_UI_TABCTRL_H

#include "ui/commctrl.h"
#include "ui/wnd.h"

#define WC_TABCONTROLA "SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLA

#define TCS_FOCUSNEVER 0x8000
#define TCS_FOCUSONBUTTONDOWN 0x1000
#define TCS_FIXEDWIDTH 0x0400
#define TCS_SINGLELINE 0x0000

#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010

#define TCIS_BUTTONPRESSED 0x0001
#define TCIS_HIGHLIGHTED 0x0002

#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_GETITEMA (TCM_FIRST + 5)
#define TCM_SETITEMA (TCM_FIRST + 6)
#define TCM_INSERTITEMA (TCM_FIRST + 7)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEM TCM_GETITEMA
#define TCM_SETITEM TCM_SETITEMA
#define TCM_INSERTITEM TCM_INSERTITEMA

#define TCN_FIRST (0U - 550)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)

#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEMICON 0x0002
#define TCHT_ONITEMLABEL 0x0004
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)

typedef struct tagTCITEMA
{
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
} TCITEMA, *LPTCITEMA;
typedef TCITEMA TCITEM;
typedef LPTCITEMA LPTCITEM;

typedef struct tagTCHITTESTINFO
{
    POINT pt;
    UINT flags;
} TCHITTESTINFO, *LPTCHITTESTINFO;

class QX_EXPORT CTabCtrl : public CWnd
{
    DECLARE_DYNAMIC(CTabCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_TABCONTROLA, nullptr, style, rect, parent, id);
    }
    int GetItemCount() const { return int(SendMessage(TCM_GETITEMCOUNT, 0, 0)); }
    BOOL GetItem(int item, TCITEMA* info) const
    {
        return BOOL(SendMessage(TCM_GETITEMA, WPARAM(item), LPARAM(info)));
    }
    BOOL SetItem(int item, TCITEMA* info)
    {
        return BOOL(SendMessage(TCM_SETITEMA, WPARAM(item), LPARAM(info)));
    }
    LONG InsertItem(int item, TCITEMA* info)
    {
        return LONG(SendMessage(TCM_INSERTITEMA, WPARAM(item), LPARAM(info)));
    }
    LONG InsertItem(int item, LPCSTR text)
    {
        TCITEMA info{};
        info.mask = TCIF_TEXT;
        info.pszText = const_cast<LPSTR>(text);
        return InsertItem(item, &info);
    }
    BOOL DeleteItem(int item) { return BOOL(SendMessage(TCM_DELETEITEM, WPARAM(item), 0)); }
    BOOL DeleteAllItems() { return BOOL(SendMessage(TCM_DELETEALLITEMS, 0, 0)); }
    BOOL GetItemRect(int item, LPRECT rect) const
    {
        return BOOL(SendMessage(TCM_GETITEMRECT, WPARAM(item), LPARAM(rect)));
    }
    int GetCurSel() const { return int(SendMessage(TCM_GETCURSEL, 0, 0)); }
    // Selects a tab without telling the parent; the old selection, -1 when `item` is no tab.
    int SetCurSel(int item) { return int(SendMessage(TCM_SETCURSEL, WPARAM(item), 0)); }
    int GetCurFocus() const { return int(SendMessage(TCM_GETCURFOCUS, 0, 0)); }
    void SetCurFocus(int item) { SendMessage(TCM_SETCURFOCUS, WPARAM(item), 0); }
    int HitTest(TCHITTESTINFO* info) const { return int(SendMessage(TCM_HITTEST, 0, LPARAM(info))); }
    int GetRowCount() const { return int(SendMessage(TCM_GETROWCOUNT, 0, 0)); }
    // larger FALSE: a window rectangle to its display area; TRUE: the reverse.
    void AdjustRect(BOOL larger, LPRECT rect) { SendMessage(TCM_ADJUSTRECT, WPARAM(larger), LPARAM(rect)); }
};

#endif
