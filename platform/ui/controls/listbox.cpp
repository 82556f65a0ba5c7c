// The list box: its items, selection and search are kept here (sorted lists compare without
// regard to case), a QListWidget shows them. Clicks, arrows and typed prefixes select and, with
// LBS_NOTIFY, tell the parent.
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"

#include "base/timebase.h"

#include <QListWidget>
#include <QScrollBar>
#include <cstring>

using namespace qxui;

namespace {

// Typed characters that follow each other within this time search as one prefix.
constexpr uint64_t kTypeAheadMs = 1000;

class CListBoxState : public CControlState
{
public:
    CItemList list;
    int caret = 0;
    int anchor = 0;
    int top = 0;
    int itemHeight = 16;
    HFONT font = nullptr;
    std::string typed;
    uint64_t typedAt = 0;
};

bool Multiple(HWND list)
{
    return StyleOf(list) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
}

void Show(HWND list)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    auto* widget = WidgetAs<QListWidget>(list);
    if (!state || !widget)
        return;
    QSignalBlocker block(widget);
    if (widget->count() != state->list.Count()) {
        widget->clear();
        for (const SListItem& item : state->list.items)
            widget->addItem(QString::fromStdString(item.text));
    } else {
        for (int i = 0; i < state->list.Count(); ++i)
            widget->item(i)->setText(QString::fromStdString(state->list.items[size_t(i)].text));
    }
    widget->setSelectionMode(Multiple(list) ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    for (int i = 0; i < state->list.Count(); ++i) {
        bool selected = Multiple(list) ? state->list.items[size_t(i)].selected : i == state->list.current;
        widget->item(i)->setSelected(selected);
    }
    if (state->list.Valid(state->caret))
        widget->setCurrentRow(state->caret, QItemSelectionModel::NoUpdate);
    if (state->list.Valid(state->top))
        widget->verticalScrollBar()->setValue(state->top);
}

void EnsureVisible(HWND list, CListBoxState& state, int index)
{
    RECT client;
    GetClientRect(list, &client);
    int visible = std::max(1, int(client.bottom) / std::max(1, state.itemHeight));
    if (index < state.top)
        state.top = index;
    else if (index >= state.top + visible)
        state.top = index - visible + 1;
    state.top = std::max(0, state.top);
}

// Selects an item of a single-selection list; TRUE when the selection moved.
bool Select(HWND list, int index)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    if (!state)
        return false;
    if (!state->list.Valid(index))
        index = -1;
    bool moved = state->list.current != index;
    state->list.current = index;
    if (index >= 0) {
        state->caret = index;
        EnsureVisible(list, *state, index);
    }
    Show(list);
    return moved;
}

void UserSelect(HWND list, int index)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    if (!state || !state->list.Valid(index))
        return;
    bool changed;
    if (Multiple(list)) {
        state->list.items[size_t(index)].selected = !state->list.items[size_t(index)].selected;
        state->caret = index;
        EnsureVisible(list, *state, index);
        Show(list);
        changed = true;
    } else {
        changed = Select(list, index);
    }
    if (changed && (StyleOf(list) & LBS_NOTIFY))
        NotifyParent(list, LBN_SELCHANGE);
}

int ItemAt(HWND list, LPARAM lParam)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    auto* widget = WidgetAs<QListWidget>(list);
    if (!state)
        return -1;
    int y = GET_Y_LPARAM(lParam);
    if (widget) {
        POINT point{GET_X_LPARAM(lParam), y};
        ClientToScreen(list, &point);
        QPoint local = widget->viewport()->mapFromGlobal(QPoint(point.x, point.y));
        QModelIndex index = widget->indexAt(local);
        return index.isValid() ? index.row() : -1;
    }
    int index = state->top + y / std::max(1, state->itemHeight);
    return state->list.Valid(index) ? index : -1;
}

LRESULT CopyItemText(const CItemList& list, int index, LPARAM buffer)
{
    if (!list.Valid(index))
        return LB_ERR;
    const std::string& text = list.items[size_t(index)].text;
    if (buffer)
        std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
    return LRESULT(text.size());
}

void KeyMove(HWND list, WPARAM key)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    if (!state || state->list.Count() == 0)
        return;
    RECT client;
    GetClientRect(list, &client);
    int page = std::max(1, int(client.bottom) / std::max(1, state->itemHeight));
    int from = Multiple(list) ? state->caret : state->list.current;
    int to = from;
    switch (key) {
    case VK_UP:
    case VK_LEFT:
        to = from < 0 ? 0 : from - 1;
        break;
    case VK_DOWN:
    case VK_RIGHT:
        to = from + 1;
        break;
    case VK_PRIOR:
        to = from - page;
        break;
    case VK_NEXT:
        to = from < 0 ? page - 1 : from + page;
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = state->list.Count() - 1;
        break;
    default:
        return;
    }
    to = std::clamp(to, 0, state->list.Count() - 1);
    if (Multiple(list)) {
        state->caret = to;
        EnsureVisible(list, *state, to);
        Show(list);
        return;
    }
    if (Select(list, to) && (StyleOf(list) & LBS_NOTIFY))
        NotifyParent(list, LBN_SELCHANGE);
}

// Typing selects the next item whose text begins with what was typed.
void TypeAhead(HWND list, WPARAM character)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    if (!state)
        return;
    uint64_t now = GetTickCount64();
    if (now - state->typedAt > kTypeAheadMs)
        state->typed.clear();
    state->typedAt = now;
    state->typed += QString(QChar(char16_t(character))).toStdString();
    int from = Multiple(list) ? state->caret : state->list.current;
    // A longer prefix may still match the current item; a first letter looks past it.
    int start = state->typed.size() > 1 ? from - 1 : from;
    int found = state->list.Find(start, state->typed, false);
    if (found < 0)
        return;
    if (Multiple(list)) {
        state->caret = found;
        EnsureVisible(list, *state, found);
        Show(list);
    } else if (Select(list, found) && (StyleOf(list) & LBS_NOTIFY)) {
        NotifyParent(list, LBN_SELCHANGE);
    }
}

LRESULT ListBoxProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    CListBoxState* state = message == WM_NCDESTROY ? nullptr : StateOf<CListBoxState>(list);
    switch (message) {
    case WM_NCCREATE:
        return DefWindowProcA(list, message, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING: {
        if (!state)
            return LB_ERR;
        int index = state->list.Add(lParam ? reinterpret_cast<LPCSTR>(lParam) : "", StyleOf(list) & LBS_SORT);
        Show(list);
        return index;
    }
    case LB_INSERTSTRING: {
        if (!state)
            return LB_ERR;
        int at = int(wParam);
        if (at > state->list.Count())
            return LB_ERR;
        int index = state->list.Insert(at, lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        Show(list);
        return index;
    }
    case LB_DELETESTRING: {
        if (!state)
            return LB_ERR;
        int left = state->list.Delete(int(wParam));
        if (left < 0)
            return LB_ERR;
        state->caret = std::min(state->caret, std::max(0, left - 1));
        state->top = std::min(state->top, std::max(0, left - 1));
        Show(list);
        return left;
    }
    case LB_RESETCONTENT:
        if (state) {
            state->list.Clear();
            state->caret = state->top = 0;
            Show(list);
        }
        return 0;
    case LB_GETCOUNT:
        return state ? state->list.Count() : 0;
    case LB_GETTEXT:
        return state ? CopyItemText(state->list, int(wParam), lParam) : LB_ERR;
    case LB_GETTEXTLEN:
        return state && state->list.Valid(int(wParam)) ? LRESULT(state->list.items[wParam].text.size()) : LB_ERR;
    case LB_SETCURSEL: {
        if (!state || Multiple(list))
            return LB_ERR;
        int index = int(wParam);
        Select(list, index);
        return state->list.Valid(index) ? index : LB_ERR;
    }
    case LB_GETCURSEL:
        if (!state)
            return LB_ERR;
        if (Multiple(list))
            return state->caret;
        return state->list.current;
    case LB_GETITEMDATA:
        return state && state->list.Valid(int(wParam)) ? LRESULT(state->list.items[wParam].data) : LB_ERR;
    case LB_SETITEMDATA:
        if (!state || !state->list.Valid(int(wParam)))
            return LB_ERR;
        state->list.items[wParam].data = ULONG_PTR(lParam);
        return TRUE;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        if (!state || !lParam)
            return LB_ERR;
        return state->list.Find(int(wParam), reinterpret_cast<LPCSTR>(lParam), message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
        if (!state || !lParam || Multiple(list))
            return LB_ERR;
        int found = state->list.Find(int(wParam), reinterpret_cast<LPCSTR>(lParam), false);
        if (found < 0)
            return LB_ERR;
        Select(list, found);
        return found;
    }
    case LB_SETSEL: {
        if (!state || !Multiple(list))
            return LB_ERR;
        int index = int(lParam);
        if (index == -1) {
            for (SListItem& item : state->list.items)
                item.selected = wParam != 0;
        } else if (state->list.Valid(index)) {
            state->list.items[size_t(index)].selected = wParam != 0;
        } else {
            return LB_ERR;
        }
        Show(list);
        return 0;
    }
    case LB_GETSEL:
        if (!state || !state->list.Valid(int(wParam)))
            return LB_ERR;
        return Multiple(list) ? state->list.items[wParam].selected : int(wParam) == state->list.current;
    case LB_GETSELCOUNT: {
        if (!state || !Multiple(list))
            return LB_ERR;
        return std::count_if(state->list.items.begin(), state->list.items.end(),
                             [](const SListItem& item) { return item.selected; });
    }
    case LB_GETSELITEMS: {
        if (!state || !Multiple(list))
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int count = 0;
        for (int i = 0; i < state->list.Count() && count < int(wParam); ++i) {
            if (state->list.items[size_t(i)].selected && out)
                out[count++] = i;
        }
        return count;
    }
    case LB_GETTOPINDEX:
        return state ? state->top : 0;
    case LB_SETTOPINDEX:
        if (!state || !state->list.Valid(int(wParam)))
            return LB_ERR;
        state->top = int(wParam);
        Show(list);
        return 0;
    case LB_GETCARETINDEX:
        return state ? state->caret : 0;
    case LB_SETCARETINDEX:
        if (!state || !state->list.Valid(int(wParam)))
            return LB_ERR;
        state->caret = int(wParam);
        Show(list);
        return 0;
    case LB_GETITEMHEIGHT:
        return state ? state->itemHeight : 0;
    case LB_SETITEMHEIGHT:
        if (state && LOWORD(lParam) > 0)
            state->itemHeight = LOWORD(lParam);
        return 0;
    case LB_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!state || !rect || !state->list.Valid(int(wParam)))
            return LB_ERR;
        RECT client;
        GetClientRect(list, &client);
        int y = (int(wParam) - state->top) * state->itemHeight;
        *rect = RECT{0, y, client.right, y + state->itemHeight};
        return 0;
    }
    case WM_LBUTTONDOWN: {
        if (GetFocus() != list)
            SetFocus(list);
        int index = ItemAt(list, lParam);
        if (index >= 0)
            UserSelect(list, index);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        if (StyleOf(list) & LBS_NOTIFY)
            NotifyParent(list, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN:
        KeyMove(list, wParam);
        return 0;
    case WM_CHAR:
        if (wParam >= 0x20)
            TypeAhead(list, wParam);
        return 0;
    case WM_MOUSEWHEEL:
        if (state) {
            int lines = -SHORT(HIWORD(wParam)) / WHEEL_DELTA * 3;
            state->top = std::clamp(state->top + lines, 0, std::max(0, state->list.Count() - 1));
            Show(list);
        }
        return 0;
    case WM_SETFOCUS:
        if (QWidget* widget = WidgetOf(list))
            widget->setFocus(Qt::OtherFocusReason);
        if (StyleOf(list) & LBS_NOTIFY)
            NotifyParent(list, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (StyleOf(list) & LBS_NOTIFY)
            NotifyParent(list, LBN_KILLFOCUS);
        return 0;
    case WM_SETFONT:
        if (state)
            state->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return state ? LRESULT(state->font) : 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(list, &ps);
        EndPaint(list, &ps);
        return 0;
    }
    default:
        return DefWindowProcA(list, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterListBoxClass()
{
    RegisterSystemClass(WC_LISTBOXA, ListBoxProc, EWindowKind::ListBox, CS_DBLCLKS | CS_PARENTDC,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
