// The combo box: a list of items (kept here, as in the list box) and, for the drop-down and
// simple kinds, an edit window of its own with id 1001. A QComboBox shows it and opens the
// drop-down list. Its window is as high as its selection field; the height asked for at
// creation or when moved is the height of the dropped-down list.
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"

#include "base/timebase.h"
#include "gdi/wingdi.h"

#include <QComboBox>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstring>

using namespace qxui;

namespace {

// State of one combo box window, reached through StateOf by the procedure and the helpers below.
class CComboState : public CControlState
{
public:
    // The items and, in list.current, the selected index or -1.
    CItemList list;
    // The child edit of the drop-down and simple kinds; null for a drop-down list.
    HWND edit = nullptr;
    // The height asked for at creation or in the last resize, kept because the window itself is
    // held at fieldHeight.
    int droppedHeight = 0;
    // The actual window height for the non-simple kinds, and the edit's height for the simple
    // kind.
    int fieldHeight = 21;
    // The height offered to the parent in WM_MEASUREITEM before it answers.
    int itemHeight = 16;
    bool dropped = false;
    bool redraw = true; // WM_SETREDRAW
    bool stale = false; // changed while not redrawing: the widget is rebuilt when redrawing resumes
    int quietEdit = 0;  // while the combo itself sets its edit's text: no CBN_EDITUPDATE, CBN_EDITCHANGE
};

// The combo's own changes of its edit's text are not the user's: their notifications are held back
// while one is made.
LRESULT SendToEditQuietly(CComboState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A counter rather than a flag, so a quiet send made during another still leaves the
    // notifications held back until the outer one returns.
    ++state.quietEdit;
    const LRESULT result = SendMessageA(state.edit, message, wParam, lParam);
    --state.quietEdit;
    return result;
}

DWORD KindStyle(HWND combo)
{
    // The low two style bits give the kind: simple, drop-down or drop-down list.
    return StyleOf(combo) & 3;
}

bool HasEdit(HWND combo)
{
    DWORD kind = KindStyle(combo);
    return kind == CBS_DROPDOWN || kind == CBS_SIMPLE;
}

// The widget to show a change in, or null: while the combo box does not redraw, its widget is
// left alone and rebuilt once when redrawing resumes.
QComboBox* Shown(HWND combo, CComboState& state)
{
    auto* widget = WidgetAs<QComboBox>(combo);
    if (widget && !state.redraw) {
        // Marked stale only when there is a widget to rebuild later.
        state.stale = true;
        return nullptr;
    }
    return widget;
}

void ShowSelection(HWND combo, CComboState& state)
{
    if (QComboBox* widget = Shown(combo, state)) {
        // Blocking the widget's signals keeps a change made here from being reported back through
        // its connections, such as the activated handler.
        QSignalBlocker block(widget);
        widget->setCurrentIndex(state.list.current);
    }
}

// Shows one new item (Qt selects the first item put into an empty box; ours stays as it is).
void ShowInserted(HWND combo, CComboState& state, int index)
{
    QComboBox* widget = Shown(combo, state);
    if (!widget || !state.list.Valid(index))
        return;
    QSignalBlocker block(widget);
    widget->insertItem(index, QString::fromStdString(state.list.items[size_t(index)]->text));
    if (widget->currentIndex() != state.list.current)
        widget->setCurrentIndex(state.list.current);
}

void ShowDeleted(HWND combo, CComboState& state, int index)
{
    QComboBox* widget = Shown(combo, state);
    if (!widget)
        return;
    QSignalBlocker block(widget);
    // Valid because the widget's rows and list's items are changed at the same indices.
    widget->removeItem(index);
    if (widget->currentIndex() != state.list.current)
        widget->setCurrentIndex(state.list.current);
}

// Rebuilds the widget's items in one go.
void ShowAll(HWND combo, CComboState& state)
{
    QComboBox* widget = Shown(combo, state);
    if (!widget)
        return;
    QSignalBlocker block(widget);
    QStringList texts;
    texts.reserve(state.list.Count());
    for (const auto& item : state.list.items)
        texts.append(QString::fromStdString(item->text));
    widget->clear();
    widget->addItems(texts);
    widget->setCurrentIndex(state.list.current);
}

void SetEditText(HWND combo, const std::string& text)
{
    CComboState* state = StateOf<CComboState>(combo);
    if (state && state->edit) {
        // The edit tells its parent (us) about the change; that is not the user's change.
        SendToEditQuietly(*state, WM_SETTEXT, 0, LPARAM(text.c_str()));
        // The whole text is selected, as after picking an item.
        SendMessageA(state->edit, EM_SETSEL, 0, -1);
    }
}

// Selects without notifying and returns whether the selection moved; callers decide on
// CBN_SELCHANGE. An invalid index clears the selection and empties the text. The item's text goes
// to the edit, to the window's stored text and to the widget.
bool ComboSelect(HWND combo, int index)
{
    CComboState* state = StateOf<CComboState>(combo);
    if (!state)
        return false;
    if (!state->list.Valid(index))
        index = -1;
    bool moved = state->list.current != index;
    state->list.current = index;
    std::string text = index >= 0 ? state->list.items[size_t(index)]->text : std::string();
    if (state->edit)
        SetEditText(combo, text);
    {
        // The window record is fetched outside the lock; the lock guards only the text assignment,
        // since the record is shared.
        WindowPtr window = LookupWindow(combo);
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        if (window)
            window->text = text;
    }
    ShowSelection(combo, *state);
    return moved;
}

void ComboUserSelect(HWND combo, int index)
{
    if (ComboSelect(combo, index))
        NotifyParent(combo, CBN_SELCHANGE);
}

void Drop(HWND combo, bool drop)
{
    CComboState* state = StateOf<CComboState>(combo);
    auto* widget = WidgetAs<QComboBox>(combo);
    // A simple combo has no list to drop, and asking for the state it is already in sends nothing.
    if (!state || state->dropped == drop || KindStyle(combo) == CBS_SIMPLE)
        return;
    state->dropped = drop;
    if (drop) {
        // CBN_DROPDOWN precedes showing the list and CBN_CLOSEUP follows hiding it, so the parent
        // can fill the list before it opens.
        NotifyParent(combo, CBN_DROPDOWN);
        if (widget)
            widget->showPopup();
    } else {
        if (widget)
            widget->hidePopup();
        NotifyParent(combo, CBN_CLOSEUP);
    }
}

void PlaceEdit(HWND combo)
{
    CComboState* state = StateOf<CComboState>(combo);
    if (!state || !state->edit)
        return;
    RECT client;
    GetClientRect(combo, &client);
    // The edit sits 3 pixels inside the client area and leaves room on the right for the arrow. If
    // the client area is 120 by 21 and the arrow 17 wide, the edit is 94 by 15 at (3, 3).
    int arrow = KindStyle(combo) == CBS_SIMPLE ? 0 : GetSystemMetrics(SM_CXVSCROLL);
    int height = KindStyle(combo) == CBS_SIMPLE ? state->fieldHeight : client.bottom;
    MoveWindow(state->edit, 3, 3, std::max(0, int(client.right) - arrow - 6), std::max(0, height - 6), TRUE);
}

void ComboKeyMove(HWND combo, WPARAM key)
{
    CComboState* state = StateOf<CComboState>(combo);
    if (!state)
        return;
    // The dropped list shows eight items a page.
    int to = state->list.KeyTarget(key, state->list.current, 8);
    // A negative target means the key does not move the selection.
    if (to >= 0)
        ComboUserSelect(combo, to);
}

// The dropped list of an owner-drawn combo box: its parent measures the items (WM_MEASUREITEM)
// and draws each (WM_DRAWITEM, ODT_COMBOBOX) on a 32-bit bitmap the list then shows.
class COwnerDrawnComboItems : public QStyledItemDelegate
{
public:
    COwnerDrawnComboItems(HWND combo, QObject* parent) : QStyledItemDelegate(parent), m_combo(combo) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        CComboState* state = StateOf<CComboState>(m_combo);
        // Fields in order: type, control id, item index, width, the height to start from, and the
        // item's data; the parent may change itemHeight.
        MEASUREITEMSTRUCT measure{ODT_COMBOBOX,
                                  UINT(IdOf(m_combo)),
                                  UINT(index.row()),
                                  UINT(option.rect.width()),
                                  UINT(state ? state->itemHeight : 16),
                                  ULONG_PTR(SendMessageA(m_combo, CB_GETITEMDATA, WPARAM(index.row()), 0))};
        SendToParent(m_combo, WM_MEASUREITEM, measure.CtlID, LPARAM(&measure));
        // The parent's answer is held to 1 through 4096 pixels.
        return QSize(option.rect.width(), int(std::clamp<UINT>(measure.itemHeight, 1, 4096)));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A selected row is reported as both selected and focused.
        const UINT state = (option.state & QStyle::State_Selected ? ODS_SELECTED | ODS_FOCUS : 0) |
                           (IsWindowEnabled(m_combo) ? 0 : ODS_DISABLED);
        DRAWITEMSTRUCT draw{ODT_COMBOBOX,
                            UINT(IdOf(m_combo)),
                            UINT(index.row()),
                            ODA_DRAWENTIRE,
                            state,
                            m_combo,
                            nullptr,
                            RECT{},
                            ULONG_PTR(SendMessageA(m_combo, CB_GETITEMDATA, WPARAM(index.row()), 0))};
        PaintOwnerDrawnItem(m_combo, draw, painter, option.rect);
    }

private:
    HWND m_combo;
};

LRESULT ComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam)
{
    // On WM_NCDESTROY no state is looked up, so that message goes to the default branch.
    CComboState* state = message == WM_NCDESTROY ? nullptr : StateOf<CComboState>(combo);
    switch (message) {
    case WM_NCCREATE: {
        if (auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam); state && create)
            state->droppedHeight = create->cy;
        if (auto* widget = WidgetAs<QComboBox>(combo)) {
            if (auto* view = qobject_cast<QListView*>(widget->view()))
                view->setUniformItemSizes(true);
            if (StyleOf(combo) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))
                widget->view()->setItemDelegate(new COwnerDrawnComboItems(combo, widget->view()));
            // Qt emits activated when the user picks an item. The list is marked closed first, the
            // selection set, then CBN_SELENDOK, CBN_CLOSEUP and, if it moved, CBN_SELCHANGE,
            // skipped if a handler destroyed the combo.
            QObject::connect(widget, qOverload<int>(&QComboBox::activated), widget, [combo](int index) {
                CComboState* current = StateOf<CComboState>(combo);
                if (!current)
                    return;
                current->dropped = false;
                // The item picked is the selection by the time the list tells it closed, as in
                // Win32: a parent reads CB_GETCURSEL on CBN_CLOSEUP.
                const bool moved = ComboSelect(combo, index);
                NotifyParent(combo, CBN_SELENDOK);
                NotifyParent(combo, CBN_CLOSEUP);
                if (moved && IsWindow(combo))
                    NotifyParent(combo, CBN_SELCHANGE);
            });
        }
        return DefWindowProcA(combo, message, wParam, lParam);
    }
    case WM_CREATE:
        if (state && HasEdit(combo)) {
            DWORD editStyle = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
            if (StyleOf(combo) & CBS_UPPERCASE)
                editStyle |= ES_UPPERCASE;
            if (StyleOf(combo) & CBS_LOWERCASE)
                editStyle |= ES_LOWERCASE;
            // The edit starts with the combo's creation text and has the id IDC_COMBO_EDIT.
            state->edit =
                CreateWindowExA(0, WC_EDITA, TextOf(combo).c_str(), editStyle, 0, 0, 10, 10, combo,
                                reinterpret_cast<HMENU>(uintptr_t(IDC_COMBO_EDIT)), nullptr, nullptr);
        }
        if (state && KindStyle(combo) != CBS_SIMPLE) {
            // The window is the selection field; the height asked for is the dropped list's.
            RECT rect;
            GetClientRect(combo, &rect);
            // This resize passes through WM_WINDOWPOSCHANGING below, which records the height as
            // droppedHeight again and replaces it with fieldHeight: a combo created 200 high ends
            // 21 high with a 200-high list.
            SetWindowPos(combo, nullptr, 0, 0, rect.right, state->droppedHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        PlaceEdit(combo);
        return 0;
    case WM_WINDOWPOSCHANGING: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        // Every resize of a non-simple combo becomes the list's height, and the window stays at
        // its field height.
        if (state && pos && !(pos->flags & SWP_NOSIZE) && KindStyle(combo) != CBS_SIMPLE) {
            state->droppedHeight = pos->cy;
            pos->cy = state->fieldHeight;
        }
        return 0;
    }
    case WM_SIZE:
        PlaceEdit(combo);
        return 0;
    case WM_SETREDRAW:
        if (state) {
            state->redraw = wParam != 0;
            // Changes made while redrawing was off are shown in one rebuild when it comes back on.
            if (state->redraw && state->stale) {
                state->stale = false;
                ShowAll(combo, *state);
            }
        }
        return DefControlProc(combo, message, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_COMMAND:
        // Notifications of our own edit become the combo's.
        if (state && reinterpret_cast<HWND>(lParam) == state->edit) {
            switch (HIWORD(wParam)) {
            case EN_UPDATE:
                if (state->quietEdit == 0)
                    NotifyParent(combo, CBN_EDITUPDATE);
                break;
            case EN_CHANGE: {
                WindowPtr window = LookupWindow(combo);
                std::string text = TextOf(state->edit);
                {
                    std::lock_guard<std::recursive_mutex> guard(WindowLock());
                    if (window)
                        window->text = text;
                }
                if (state->quietEdit == 0) {
                    // The user's text is no item's: the selection goes (a dropped list follows
                    // the text to the first item that begins with it).
                    state->list.current =
                        state->dropped && !text.empty() ? state->list.Find(-1, text, false) : -1;
                    ShowSelection(combo, *state);
                    NotifyParent(combo, CBN_EDITCHANGE);
                }
                break;
            }
            case EN_SETFOCUS:
                NotifyParent(combo, CBN_SETFOCUS);
                break;
            case EN_KILLFOCUS:
                // Focus moving to another child of the combo is not a loss of focus.
                if (!IsChild(combo, GetFocus()))
                    NotifyParent(combo, CBN_KILLFOCUS);
                break;
            default:
                break;
            }
        }
        return 0;
    case CB_ADDSTRING: {
        if (!state)
            return CB_ERR;
        // Data items keep the order they came in, as in the list box.
        int index =
            !ListHoldsText(combo, true)
                ? state->list.Insert(-1, std::string(), ULONG_PTR(lParam))
                : state->list.Add(lParam ? reinterpret_cast<LPCSTR>(lParam) : "", StyleOf(combo) & CBS_SORT);
        ShowInserted(combo, *state, index);
        return index;
    }
    case CB_INSERTSTRING: {
        // An index equal to the count appends; a larger one is refused.
        if (!state || int(wParam) > state->list.Count())
            return CB_ERR;
        int index = !ListHoldsText(combo, true)
                        ? state->list.Insert(int(wParam), std::string(), ULONG_PTR(lParam))
                        : state->list.Insert(int(wParam), lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        ShowInserted(combo, *state, index);
        return index;
    }
    case CB_DELETESTRING: {
        if (!state)
            return CB_ERR;
        int left = state->list.Delete(int(wParam));
        // Delete gives the number of items left, or a negative value for a bad index.
        if (left < 0)
            return CB_ERR;
        ShowDeleted(combo, *state, int(wParam));
        return left;
    }
    case CB_RESETCONTENT:
        if (state) {
            state->list.Clear();
            if (state->edit)
                SetEditText(combo, "");
            if (QComboBox* widget = Shown(combo, *state)) {
                QSignalBlocker block(widget);
                widget->clear();
            }
        }
        return CB_OKAY;
    case CB_GETCOUNT:
        return state ? state->list.Count() : 0;
    case CB_GETLBTEXT:
        if (!state)
            return CB_ERR;
        return ListHoldsText(combo, true) ? state->list.CopyText(int(wParam), lParam)
                                          : state->list.CopyData(int(wParam), lParam);
    case CB_GETLBTEXTLEN:
        if (!state || !state->list.Valid(int(wParam)))
            return CB_ERR;
        // A data item's length is the size of its data value.
        return ListHoldsText(combo, true) ? LRESULT(state->list.items[wParam]->text.size())
                                          : LRESULT(sizeof(ULONG_PTR));
    case CB_SETCURSEL:
        if (!state)
            return CB_ERR;
        ComboSelect(combo, int(wParam));
        // An invalid index still clears the selection above before CB_ERR is returned.
        return state->list.Valid(int(wParam)) ? LRESULT(wParam) : CB_ERR;
    case CB_GETCURSEL:
        return state ? state->list.current : CB_ERR;
    case CB_GETITEMDATA:
        return state && state->list.Valid(int(wParam)) ? LRESULT(state->list.items[wParam]->data) : CB_ERR;
    case CB_SETITEMDATA:
        if (!state || !state->list.Valid(int(wParam)))
            return CB_ERR;
        state->list.items[wParam]->data = ULONG_PTR(lParam);
        return CB_OKAY;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        if (!state)
            return CB_ERR;
        if (!ListHoldsText(combo, true))
            return state->list.FindData(int(wParam), ULONG_PTR(lParam));
        if (!lParam)
            return CB_ERR;
        return state->list.Find(int(wParam), reinterpret_cast<LPCSTR>(lParam), message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
        if (!state)
            return CB_ERR;
        int found = -1;
        if (!ListHoldsText(combo, true))
            found = state->list.FindData(int(wParam), ULONG_PTR(lParam));
        else if (lParam)
            found = state->list.Find(int(wParam), reinterpret_cast<LPCSTR>(lParam), false);
        if (found < 0)
            return CB_ERR;
        ComboSelect(combo, found);
        return found;
    }
    case CB_LIMITTEXT:
        return state && state->edit ? SendMessageA(state->edit, EM_LIMITTEXT, wParam, 0) : CB_ERR;
    case CB_GETEDITSEL:
        return state && state->edit ? SendMessageA(state->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
        if (!state || !state->edit)
            return CB_ERR;
        // The SHORT casts carry -1 in either word to EM_SETSEL as -1 rather than 65535.
        SendMessageA(state->edit, EM_SETSEL, WPARAM(SHORT(LOWORD(lParam))), LPARAM(SHORT(HIWORD(lParam))));
        return TRUE;
    case CB_SHOWDROPDOWN:
        Drop(combo, wParam != 0);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return state && state->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!state || !rect)
            return CB_ERR;
        GetWindowRect(combo, rect);
        if (KindStyle(combo) != CBS_SIMPLE)
            rect->bottom = rect->top + state->droppedHeight;
        return CB_OKAY;
    }
    case CB_GETITEMHEIGHT:
        // A wParam of -1 means the selection field; any other value means the items.
        return state ? (int(wParam) == -1 ? state->fieldHeight : state->itemHeight) : CB_ERR;
    case CB_SETITEMHEIGHT:
        if (!state)
            return CB_ERR;
        if (int(wParam) == -1)
            state->fieldHeight = int(LOWORD(lParam));
        else
            state->itemHeight = int(LOWORD(lParam));
        return CB_OKAY;
    case WM_SETTEXT:
        if (state && state->edit) {
            // With an edit the text goes to it without user notifications, and the combo's own
            // text is stored as well.
            SendToEditQuietly(*state, WM_SETTEXT, 0, lParam);
            return DefWindowProcA(combo, message, wParam, lParam);
        }
        if (state && lParam) {
            // A drop-down list shows only its items; data items have no text to match.
            if (!ListHoldsText(combo, true))
                return CB_ERR;
            int found = state->list.Find(-1, reinterpret_cast<LPCSTR>(lParam), true);
            if (found < 0)
                return CB_ERR;
            ComboSelect(combo, found);
        }
        return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (state && state->edit)
            return SendMessageA(state->edit, message, wParam, lParam);
        return DefWindowProcA(combo, message, wParam, lParam);
    case WM_LBUTTONDOWN:
        // Only a drop-down list takes focus itself on a click; with an edit, focus stays where it
        // is.
        if (state && !state->edit && GetFocus() != combo)
            SetFocus(combo);
        if (state && KindStyle(combo) != CBS_SIMPLE)
            Drop(combo, !state->dropped);
        return 0;
    case WM_KEYDOWN:
        // F4, or Down with Alt held (a negative GetKeyState), opens or closes the list; other keys
        // move the selection.
        if (wParam == VK_F4 || (wParam == VK_DOWN && GetKeyState(VK_MENU) < 0)) {
            if (state)
                Drop(combo, !state->dropped);
            return 0;
        }
        ComboKeyMove(combo, wParam);
        return 0;
    case WM_CHAR:
        // Type-ahead works only without an edit, and only for characters from space upward.
        if (state && !state->edit && wParam >= 0x20) {
            int found = state->list.TypeAhead(state->list.current, wParam);
            if (found >= 0)
                ComboUserSelect(combo, found);
        }
        return 0;
    case WM_SETFOCUS:
        if (state && state->edit) {
            // Focus goes on to the edit, whose EN_SETFOCUS then becomes CBN_SETFOCUS above.
            SetFocus(state->edit);
            return 0;
        }
        if (QWidget* widget = WidgetOf(combo))
            widget->setFocus(Qt::OtherFocusReason);
        NotifyParent(combo, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (state && !state->edit) {
            Drop(combo, false);
            NotifyParent(combo, CBN_KILLFOCUS);
        }
        return 0;
    case WM_SETFONT:
        if (state && state->edit)
            SendMessageA(state->edit, WM_SETFONT, wParam, lParam);
        // The combo passes the font to its edit and then handles it as any control does.
        [[fallthrough]];
    default:
        return DefControlProc(combo, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterComboBoxClass()
{
    // CS_DBLCLKS lets the combo receive double clicks; CS_PARENTDC lets it draw with its parent's
    // device context settings.
    RegisterSystemClass(WC_COMBOBOXA, ComboProc, EWindowKind::ComboBox, CS_DBLCLKS | CS_PARENTDC,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
