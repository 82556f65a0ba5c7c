// What the built-in controls share (private to qxui): their state beside the window record,
// notifications to the parent, item lists of list and combo boxes, and text drawing.
#ifndef QX_UI_CONTROLS_CONTROLSTATE_H
#define QX_UI_CONTROLS_CONTROLSTATE_H

#include "ui/commctrl.h"
#include "ui/uicore.h"

#include <cstdint>
#include <string>
#include <vector>

class QPainter;
class QRect;

class CControlState
{
public:
    virtual ~CControlState() = default;
    HFONT font = nullptr; // what WM_SETFONT gave
};

namespace qxui {

// The control's state of type T, made on first use; null for a dead window.
template <class T> T* StateOf(HWND control)
{
    WindowPtr window = LookupWindow(control);
    if (!window)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    if (!window->control)
        window->control = std::make_unique<T>();
    return dynamic_cast<T*>(window->control.get());
}

// What every built-in control does alike with the messages it leaves: keeps its font
// (WM_SETFONT, WM_GETFONT) and, when Qt paints it, only validates on WM_PAINT; the rest go
// to DefWindowProcA.
LRESULT DefControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// After the focus moved: in a dialog, a push button with the focus looks like the default
// button, and the dialog's default (DM_GETDEFID) does when the focus is on anything else.
void DefaultButtonFollowsFocus(HWND focus);

// An owner-drawn item: the control's parent draws it (WM_DRAWITEM with `draw`, whose DC and
// rectangle are filled in here) on a 32-bit bitmap the painter then shows at `place`. Nothing
// for a place beyond 4096 pixels a side.
void PaintOwnerDrawnItem(HWND control, DRAWITEMSTRUCT draw, QPainter* painter, const QRect& place);

// WM_COMMAND with a notification code to the control's parent.
LRESULT NotifyParent(HWND control, UINT code);
// WM_NOTIFY to the control's parent; the header's window, id and code are filled in.
LRESULT NotifyParent(HWND control, NMHDR& header, UINT code);
DWORD StyleOf(HWND control);
UINT IdOf(HWND control);
std::string TextOf(HWND control);

// Items of a list box or of a combo box's list.
struct SListItem
{
    std::string text;
    ULONG_PTR data = 0;
    bool selected = false;
};

class CItemList
{
public:
    CItemList() = default;
    CItemList(const CItemList&) = delete;
    CItemList& operator=(const CItemList&) = delete;
    ~CItemList() { Clear(); }

    // The list's own items, by plain pointer: an insertion then moves the rest with one memmove
    // rather than item by item, which is what a long list spends its filling on.
    std::vector<SListItem*> items;
    int current = -1; // the selected item of a single-selection list; -1 for none

    // Inserts in sorted order (without regard to case) or at `index` (-1: the end).
    int Add(const std::string& text, bool sorted);
    int Insert(int index, const std::string& text, ULONG_PTR data = 0);
    int Delete(int index);
    void Clear();
    // The first item after `start` (-1: from the top), wrapping, whose text begins with
    // `prefix` (or equals it), without regard to case; -1 when none does.
    int Find(int start, const std::string& prefix, bool exact) const;
    // The first item after `start`, wrapping as Find does, whose data is `data`; -1 when none.
    int FindData(int start, ULONG_PTR data) const;
    bool Valid(int index) const { return index >= 0 && size_t(index) < items.size(); }
    int Count() const { return int(items.size()); }
    // Copies item `index`'s text with its terminator to `buffer` (when not null) and gives its
    // length; -1 (LB_ERR, CB_ERR) for no such item.
    LRESULT CopyText(int index, LPARAM buffer) const;
    // The same for a list of data items: the item's data in its own bytes, unterminated.
    LRESULT CopyData(int index, LPARAM buffer) const;
    // Where a navigation key moves the selection from `from` (-1: none), with `page` items a
    // page, kept within the list; -1 for other keys or an empty list.
    int KeyTarget(WPARAM key, int from, int page) const;
    // Adds a typed character to the prefix being searched (after a pause of a second it starts
    // a new one) and gives the next item from `from` that begins with it; -1 when none does.
    int TypeAhead(int from, WPARAM character);

private:
    std::string m_typed;
    uint64_t m_typedAt = 0;
};

// Whether a list box (or a combo box's list) keeps texts: an owner-drawn one without
// LBS_HASSTRINGS (CBS_HASSTRINGS) keeps the program's value per item instead, and the lParam of
// its item messages is that value, never a text.
bool ListHoldsText(HWND control, bool combo);

// Compares two texts without regard to case, as the sorted lists order their items.
int CompareNoCase(const std::string& a, const std::string& b);

// Draws a control's text in a rectangle: left, centred or right; word-wrapped unless
// `singleLine`; '&' marks a mnemonic (not drawn) unless `noPrefix`.
void DrawControlText(HDC dc, const RECT& rect, const std::string& text, int align, bool singleLine,
                     bool noPrefix);

// Paints a self-drawn control: BeginPaint, the parent's colours for the control (a reflected
// WM_CTLCOLOR* may change them), the background brush, then `paint`, then EndPaint.
template <class F> void PaintWithParentColors(HWND control, UINT colorMessage, F paint);
HBRUSH AskParentColors(HWND control, HDC dc, UINT colorMessage);
// Copies the parent's pixels under the control into the control's DC (a transparent control).
void PaintParentBackground(HWND control, HDC dc);

// A window procedure that sits in front of another window's (a buddy or a tool): it sees
// each message first and hands on what it does not take.
using FrontProc = bool (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                           void* owner);
void InstallFrontProc(HWND window, FrontProc proc, void* owner);
void RemoveFrontProc(HWND window, void* owner);

void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClass();
void RegisterScrollBarClass();
void RegisterUpDownClass();
void RegisterTrackbarClass();
void RegisterProgressClass();
void RegisterTooltipClass();
void RegisterStatusBarClass();
void RegisterListViewClass();
void RegisterTabClass();
void RegisterDateTimeClass();
void RegisterIPAddressClass();
void RegisterDialogClass();

} // namespace qxui

template <class F> void qxui::PaintWithParentColors(HWND control, UINT colorMessage, F paint)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(control, &ps);
    if (dc) {
        HBRUSH brush = AskParentColors(control, dc, colorMessage);
        RECT client;
        GetClientRect(control, &client);
        paint(dc, client, brush);
    }
    EndPaint(control, &ps);
}

#endif
