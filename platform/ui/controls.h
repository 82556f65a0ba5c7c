// The framework's control classes: CWnd objects over the built-in controls, each a thin set of
// calls that send the control's messages. They add no data, so a CWnd from FromHandle or
// GetDlgItem may be used as one of them, as the framework's code does.
#ifndef QX_UI_CONTROLS_H
#define QX_UI_CONTROLS_H

#include "ui/commctrl.h"
#include "ui/wnd.h"

// A wrapper over a static control. Create's default id of 0xFFFF lets labels that nothing
// addresses be made without picking an id, and all such labels share that one id.
class QX_EXPORT CStatic : public CWnd
{
    DECLARE_DYNAMIC(CStatic)

public:
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF)
    {
        return CWnd::Create(WC_STATICA, text, style, rect, parent, id);
    }
    // STM_SETICON answers the icon shown before, which comes back cast from the message result.
    HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, WPARAM(icon), 0)); }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON, 0, 0)); }
};

class QX_EXPORT CButton : public CWnd
{
    DECLARE_DYNAMIC(CButton)

public:
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_BUTTONA, text, style, rect, parent, id);
    }
    // Answers BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE. The button proc answers 0 for a
    // window it holds no state for.
    int GetCheck() const { return int(SendMessage(BM_GETCHECK, 0, 0)); }
    // In the button proc, push buttons and group boxes ignore this. BST_INDETERMINATE on a
    // two-state box or a radio button is stored as BST_CHECKED. An automatic radio button also
    // gains or loses WS_TABSTOP with its check.
    void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check), 0); }
    // The check bits with BST_PUSHED and BST_FOCUS added on top. For example, a checked box held
    // down with focus answers BST_CHECKED | BST_PUSHED | BST_FOCUS.
    UINT GetState() const { return UINT(SendMessage(BM_GETSTATE, 0, 0)); }
    // Any nonzero highlight draws the button pressed. A button with BS_NOTIFY then tells its
    // parent BN_HILITE or BN_UNHILITE, but only when the pressed state actually changes.
    void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, WPARAM(highlight), 0); }
    // The low 16 bits of the window style. These include flags such as BS_NOTIFY, BS_ICON and
    // BS_BITMAP beside the type, so compare against BS_TYPEMASK bits when only the type matters.
    UINT GetButtonStyle() const { return UINT(GetStyle() & 0xFFFF); }
    // The button proc replaces only the BS_TYPEMASK bits of the window style with those of style.
    // Every other flag of the window stays as it was, and any non-type bits passed in style are
    // dropped.
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    // The picture the button shows (BS_ICON, BS_BITMAP); the one it showed before. The caller
    // keeps the handle alive while the button shows it.
    HICON SetIcon(HICON icon)
    {
        // BM_SETIMAGE answers the previous image whatever its kind. After a SetBitmap, this result
        // is therefore an HBITMAP cast to HICON.
        return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, LPARAM(icon)));
    }
    // Null while the button holds a bitmap, since BM_GETIMAGE answers only an image of the kind
    // asked for.
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(BM_GETIMAGE, IMAGE_ICON, 0)); }
    HBITMAP SetBitmap(HBITMAP bitmap)
    {
        // Like SetIcon, the handle answered is whichever image was set before, icon or bitmap.
        return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap)));
    }
    // Null while the button holds an icon.
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP, 0)); }
    // An owner-drawn button draws itself here (WM_DRAWITEM reflected to it).
    virtual void DrawItem(LPDRAWITEMSTRUCT item);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class QX_EXPORT CEdit : public CWnd
{
    DECLARE_DYNAMIC(CEdit)

public:
    // An edit control is created empty; its text is set afterwards.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_EDITA, nullptr, style, rect, parent, id);
    }
    // Selects the characters from start up to end. Unless noScroll is set, EM_SCROLLCARET then
    // brings the caret into view.
    void SetSel(int start, int end, BOOL noScroll = FALSE)
    {
        SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
        if (!noScroll)
            SendMessage(EM_SCROLLCARET, 0, 0);
    }
    void GetSel(int& start, int& end) const
    {
        DWORD s = 0, e = 0;
        // EM_GETSEL writes both ends through the two pointers, so they are read back from locals
        // before being narrowed to int.
        SendMessage(EM_GETSEL, WPARAM(&s), LPARAM(&e));
        start = int(s);
        end = int(e);
    }
    // canUndo travels in wParam. With TRUE, the replacement can be undone by EM_UNDO.
    void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE) { SendMessage(EM_REPLACESEL, canUndo, LPARAM(text)); }
    void LimitText(int maxChars = 0) { SendMessage(EM_LIMITTEXT, WPARAM(maxChars), 0); }
    UINT GetLimitText() const { return UINT(SendMessage(EM_GETLIMITTEXT, 0, 0)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return BOOL(SendMessage(EM_SETREADONLY, readOnly, 0)); }
    BOOL GetModify() const { return BOOL(SendMessage(EM_GETMODIFY, 0, 0)); }
    void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified, 0); }
    BOOL CanUndo() const { return BOOL(SendMessage(EM_CANUNDO, 0, 0)); }
    BOOL Undo() { return BOOL(SendMessage(EM_UNDO, 0, 0)); }
    void Cut() { SendMessage(WM_CUT, 0, 0); }
    void Copy() { SendMessage(WM_COPY, 0, 0); }
    void Paste() { SendMessage(WM_PASTE, 0, 0); }
    void Clear() { SendMessage(WM_CLEAR, 0, 0); }
    int GetLineCount() const { return int(SendMessage(EM_GETLINECOUNT, 0, 0)); }
    // Win32 reads -1 as the line that holds the caret.
    int LineIndex(int line = -1) const { return int(SendMessage(EM_LINEINDEX, WPARAM(line), 0)); }
    int LineFromChar(int index = -1) const { return int(SendMessage(EM_LINEFROMCHAR, WPARAM(index), 0)); }
    // Unlike LineIndex, the argument is a character index, not a line number. The answer is the
    // length of the line that holds that character.
    int LineLength(int index = -1) const { return int(SendMessage(EM_LINELENGTH, WPARAM(index), 0)); }
};

class QX_EXPORT CListBox : public CWnd
{
    DECLARE_DYNAMIC(CListBox)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_LISTBOXA, nullptr, style, rect, parent, id);
    }
    int GetCount() const { return int(SendMessage(LB_GETCOUNT, 0, 0)); }
    // Answers the new item's index; in a sorted list box that index is the item's sorted place.
    // LB_ERR or LB_ERRSPACE comes back on failure.
    int AddString(LPCSTR text) { return int(SendMessage(LB_ADDSTRING, 0, LPARAM(text))); }
    int InsertString(int index, LPCSTR text)
    {
        return int(SendMessage(LB_INSERTSTRING, WPARAM(index), LPARAM(text)));
    }
    // Answers the count of items left after the deletion, or LB_ERR.
    int DeleteString(UINT index) { return int(SendMessage(LB_DELETESTRING, index, 0)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT, 0, 0); }
    int GetCurSel() const { return int(SendMessage(LB_GETCURSEL, 0, 0)); }
    int SetCurSel(int index) { return int(SendMessage(LB_SETCURSEL, WPARAM(index), 0)); }
    // buffer must hold GetTextLen(index) + 1 characters, because the message writes the text and
    // its terminating zero. The answer is the length without the zero.
    int GetText(int index, LPSTR buffer) const
    {
        return int(SendMessage(LB_GETTEXT, WPARAM(index), LPARAM(buffer)));
    }
    void GetText(int index, CString& text) const;
    int GetTextLen(int index) const { return int(SendMessage(LB_GETTEXTLEN, WPARAM(index), 0)); }
    DWORD_PTR GetItemData(int index) const
    {
        return DWORD_PTR(SendMessage(LB_GETITEMDATA, WPARAM(index), 0));
    }
    int SetItemData(int index, DWORD_PTR data)
    {
        return int(SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(data)));
    }
    int GetItemHeight(int index) const { return int(SendMessage(LB_GETITEMHEIGHT, WPARAM(index), 0)); }
    // The height travels in the low word of lParam. Win32 uses index only for
    // LBS_OWNERDRAWVARIABLE lists.
    int SetItemHeight(int index, UINT height)
    {
        return int(SendMessage(LB_SETITEMHEIGHT, WPARAM(index), MAKELPARAM(height, 0)));
    }
    // An owner-drawn list box's item, drawn or measured by the list itself: its parent reflects
    // WM_DRAWITEM and WM_MEASUREITEM to it. Default nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT item);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT item);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Finds the first item whose text begins with text, without regard to case. The search starts
    // after start, with -1 meaning the whole list, and wraps to the top.
    int FindString(int start, LPCSTR text) const
    {
        return int(SendMessage(LB_FINDSTRING, WPARAM(start), LPARAM(text)));
    }
    // Like FindString, but the item's whole text must match.
    int FindStringExact(int start, LPCSTR text) const
    {
        return int(SendMessage(LB_FINDSTRINGEXACT, WPARAM(start), LPARAM(text)));
    }
    // Selects the item FindString would find and answers its index, or LB_ERR when nothing
    // matches, in which case the selection is left alone.
    int SelectString(int start, LPCSTR text)
    {
        return int(SendMessage(LB_SELECTSTRING, WPARAM(start), LPARAM(text)));
    }
    int GetTopIndex() const { return int(SendMessage(LB_GETTOPINDEX, 0, 0)); }
    int SetTopIndex(int index) { return int(SendMessage(LB_SETTOPINDEX, WPARAM(index), 0)); }
};

class QX_EXPORT CComboBox : public CWnd
{
    DECLARE_DYNAMIC(CComboBox)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_COMBOBOXA, nullptr, style, rect, parent, id);
    }
    int GetCount() const { return int(SendMessage(CB_GETCOUNT, 0, 0)); }
    int AddString(LPCSTR text) { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(text))); }
    int InsertString(int index, LPCSTR text)
    {
        return int(SendMessage(CB_INSERTSTRING, WPARAM(index), LPARAM(text)));
    }
    int DeleteString(UINT index) { return int(SendMessage(CB_DELETESTRING, index, 0)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT, 0, 0); }
    int GetCurSel() const { return int(SendMessage(CB_GETCURSEL, 0, 0)); }
    int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(index), 0)); }
    // The same buffer rule as CListBox::GetText: the buffer needs room for GetLBTextLen(index) + 1
    // characters.
    int GetLBText(int index, LPSTR buffer) const
    {
        return int(SendMessage(CB_GETLBTEXT, WPARAM(index), LPARAM(buffer)));
    }
    void GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const { return int(SendMessage(CB_GETLBTEXTLEN, WPARAM(index), 0)); }
    DWORD_PTR GetItemData(int index) const
    {
        return DWORD_PTR(SendMessage(CB_GETITEMDATA, WPARAM(index), 0));
    }
    int SetItemData(int index, DWORD_PTR data)
    {
        return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data)));
    }
    int FindString(int start, LPCSTR text) const
    {
        return int(SendMessage(CB_FINDSTRING, WPARAM(start), LPARAM(text)));
    }
    int FindStringExact(int start, LPCSTR text) const
    {
        return int(SendMessage(CB_FINDSTRINGEXACT, WPARAM(start), LPARAM(text)));
    }
    int SelectString(int start, LPCSTR text)
    {
        return int(SendMessage(CB_SELECTSTRING, WPARAM(start), LPARAM(text)));
    }
    // Limits the text the user may type into the combo box's edit field.
    BOOL LimitText(int maxChars) { return BOOL(SendMessage(CB_LIMITTEXT, WPARAM(maxChars), 0)); }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show, 0); }
    BOOL GetDroppedState() const { return BOOL(SendMessage(CB_GETDROPPEDSTATE, 0, 0)); }
    // The rectangle of the dropped-down list, in screen coordinates.
    void GetDroppedControlRect(LPRECT rect) const { SendMessage(CB_GETDROPPEDCONTROLRECT, 0, LPARAM(rect)); }
};

// A scroll bar control. There is no Create here, so the object wraps a window made elsewhere, for
// example one reached through GetDlgItem.
class QX_EXPORT CScrollBar : public CWnd
{
    DECLARE_DYNAMIC(CScrollBar)

public:
    int GetScrollPos() const { return int(SendMessage(SBM_GETPOS, 0, 0)); }
    int SetScrollPos(int pos, BOOL redraw = TRUE)
    {
        return int(SendMessage(SBM_SETPOS, WPARAM(pos), redraw));
    }
    void SetScrollRange(int minPos, int maxPos, BOOL = TRUE)
    {
        // SBM_SETRANGE takes the minimum in wParam and the maximum in lParam.
        SendMessage(SBM_SETRANGE, WPARAM(minPos), maxPos);
    }
};

class QX_EXPORT CSpinButtonCtrl : public CWnd
{
    DECLARE_DYNAMIC(CSpinButtonCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(UPDOWN_CLASSA, nullptr, style, rect, parent, id);
    }
    // UDM_SETRANGE packs the upper limit into the low word and the lower limit into the high word.
    // For example, SetRange(0, 100) sends lParam 0x00000064.
    void SetRange(short lower, short upper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower)); }
    void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, WPARAM(lower), upper); }
    void GetRange32(int& lower, int& upper) const
    {
        SendMessage(UDM_GETRANGE32, WPARAM(&lower), LPARAM(&upper));
    }
    // The old position comes back in the low word. SHORT sign-extends it, so an old position of -5
    // (low word 0xFFFB) is answered as -5 rather than 65531.
    int SetPos(int pos) { return int(SHORT(LOWORD(SendMessage(UDM_SETPOS, 0, MAKELPARAM(pos, 0))))); }
    // The message result is answered whole, high word included.
    int GetPos() const { return int(SendMessage(UDM_GETPOS, 0, 0)); }
    int SetPos32(int pos) { return int(SendMessage(UDM_SETPOS32, 0, pos)); }
    // When error is given, the control sets it to nonzero if the buddy's text is not a valid
    // position.
    int GetPos32(BOOL* error = nullptr) const { return int(SendMessage(UDM_GETPOS32, 0, LPARAM(error))); }
    // A null buddy clears the link. The buddy set before comes back through FromHandle, so the
    // answer may be a temporary CWnd.
    CWnd* SetBuddy(CWnd* buddy)
    {
        return FromHandle(
            reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, WPARAM(buddy ? buddy->m_hWnd : nullptr), 0)));
    }
    CWnd* GetBuddy() const { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY, 0, 0))); }
    // Win32 accepts 10 or 16 and answers the base set before, or 0 for any other value.
    int SetBase(int base) { return int(SendMessage(UDM_SETBASE, WPARAM(base), 0)); }
    UINT GetBase() const { return UINT(SendMessage(UDM_GETBASE, 0, 0)); }
    // accel points at count entries, each giving a number of seconds and the increment to use from
    // then on.
    BOOL SetAccel(int count, UDACCEL* accel)
    {
        return BOOL(SendMessage(UDM_SETACCEL, WPARAM(count), LPARAM(accel)));
    }
    // Fills at most count entries and answers how many entries the control holds in all.
    UINT GetAccel(int count, UDACCEL* accel) const
    {
        return UINT(SendMessage(UDM_GETACCEL, WPARAM(count), LPARAM(accel)));
    }
};

class QX_EXPORT CSliderCtrl : public CWnd
{
    DECLARE_DYNAMIC(CSliderCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(TRACKBAR_CLASSA, nullptr, style, rect, parent, id);
    }
    int GetPos() const { return int(SendMessage(TBM_GETPOS, 0, 0)); }
    // TRUE in wParam redraws the thumb at its new place.
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    void SetRange(int minPos, int maxPos, BOOL redraw = FALSE)
    {
        // The minimum is set without a redraw, so that only the maximum's message, carrying
        // redraw, repaints once for both limits.
        SendMessage(TBM_SETRANGEMIN, FALSE, minPos);
        SendMessage(TBM_SETRANGEMAX, redraw, maxPos);
    }
    void GetRange(int& minPos, int& maxPos) const
    {
        minPos = int(SendMessage(TBM_GETRANGEMIN, 0, 0));
        maxPos = int(SendMessage(TBM_GETRANGEMAX, 0, 0));
    }
    int GetRangeMin() const { return int(SendMessage(TBM_GETRANGEMIN, 0, 0)); }
    int GetRangeMax() const { return int(SendMessage(TBM_GETRANGEMAX, 0, 0)); }
    void SetTicFreq(int frequency) { SendMessage(TBM_SETTICFREQ, WPARAM(frequency), 0); }
    // Answers the page size set before; the same holds for SetLineSize.
    int SetPageSize(int size) { return int(SendMessage(TBM_SETPAGESIZE, 0, size)); }
    int GetPageSize() const { return int(SendMessage(TBM_GETPAGESIZE, 0, 0)); }
    int SetLineSize(int size) { return int(SendMessage(TBM_SETLINESIZE, 0, size)); }
    int GetLineSize() const { return int(SendMessage(TBM_GETLINESIZE, 0, 0)); }
};

class QX_EXPORT CProgressCtrl : public CWnd
{
    DECLARE_DYNAMIC(CProgressCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(PROGRESS_CLASSA, nullptr, style, rect, parent, id);
    }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, WPARAM(lower), upper); }
    int SetPos(int pos) { return int(SendMessage(PBM_SETPOS, WPARAM(pos), 0)); }
    int GetPos() const { return int(SendMessage(PBM_GETPOS, 0, 0)); }
    // Moves the bar by delta and answers the position it had before.
    int OffsetPos(int delta) { return int(SendMessage(PBM_DELTAPOS, WPARAM(delta), 0)); }
    int SetStep(int step) { return int(SendMessage(PBM_SETSTEP, WPARAM(step), 0)); }
    // Advances by the step from SetStep. Win32 starts over from the minimum once the position
    // passes the maximum.
    int StepIt() { return int(SendMessage(PBM_STEPIT, 0, 0)); }
};

class QX_EXPORT CToolTipCtrl : public CWnd
{
    DECLARE_DYNAMIC(CToolTipCtrl)

public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    BOOL AddTool(CWnd* window, LPCSTR text, LPCRECT rect = nullptr, UINT_PTR id = 0);
    void DelTool(CWnd* window, UINT_PTR id = 0);
    void UpdateTipText(LPCSTR text, CWnd* window, UINT_PTR id = 0);
    // Hands a mouse message of a tool's window to the tooltip, so the tip can show and hide itself
    // as the pointer moves.
    void RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, LPARAM(msg)); }
    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate, 0); }
    int GetToolCount() const { return int(SendMessage(TTM_GETTOOLCOUNT, 0, 0)); }
    void Pop() { SendMessage(TTM_POP, 0, 0); }
};

class QX_EXPORT CStatusBarCtrl : public CWnd
{
    DECLARE_DYNAMIC(CStatusBarCtrl)

public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(STATUSCLASSNAMEA, nullptr, style, rect, parent, id);
    }
    // rights holds the right edge of each part in client coordinates, and -1 runs a part to the
    // bar's edge. For example, {100, 200, -1} makes three parts, the last filling the rest.
    BOOL SetParts(int count, int* rights)
    {
        return BOOL(SendMessage(SB_SETPARTS, WPARAM(count), LPARAM(rights)));
    }
    BOOL SetText(LPCSTR text, int part, int type = 0)
    {
        // The part index and the drawing type share wParam, so type must stay clear of the low
        // bits that hold the part. For example, part 2 with type 0 sends wParam 2.
        return BOOL(SendMessage(SB_SETTEXT, WPARAM(part | type), LPARAM(text)));
    }
    CString GetText(int part) const;
};

#endif
