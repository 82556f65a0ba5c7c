// The list box: its items, selection and search are kept here (sorted lists compare without
// regard to case), a QListWidget shows them. Clicks, arrows and typed prefixes select and, with
// LBS_NOTIFY, tell the parent. Rows are as high as the list's font (an owner-drawn list keeps the
// height its owner set), and the widget draws them at exactly that height, so that the item
// rectangles, hit tests and what the user sees agree.
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"

#include "base/timebase.h"
#include "gdi/surface.h"
#include "gdi/wingdi.h"

#include <QImage>
#include <QListWidget>
#include <QRegion>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <cstring>

using namespace qxui;

namespace {

class CListBoxState : public CControlState
{
public:
    CItemList list;
    int caret = 0;
    int anchor = 0;
    int top = 0;
    int itemHeight = 16; // the system font's height until WM_SETFONT
    bool redraw = true;  // WM_SETREDRAW, LBS_NOREDRAW
    bool stale = false;  // changed while not redrawing: the widget is rebuilt when redrawing resumes
};

bool OwnerDrawn(HWND list);

// Rows of the widget at the list's item height, whatever its font asks. An owner-drawn list's
// rows are drawn by its parent (WM_DRAWITEM, ODT_LISTBOX) on a 32-bit bitmap the row then shows.
class CRowDelegate : public QStyledItemDelegate
{
public:
    CRowDelegate(HWND list, QObject* parent) : QStyledItemDelegate(parent), m_list(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!OwnerDrawn(m_list)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int row = index.row();
        const bool selected = SendMessageA(m_list, LB_GETSEL, WPARAM(row), 0) > 0;
        const bool focused = GetFocus() == m_list && SendMessageA(m_list, LB_GETCARETINDEX, 0, 0) == row;
        const UINT state = (selected ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) |
                           (IsWindowEnabled(m_list) ? 0 : ODS_DISABLED);
        DRAWITEMSTRUCT draw{ODT_LISTBOX,
                            UINT(IdOf(m_list)),
                            UINT(row),
                            ODA_DRAWENTIRE,
                            state,
                            m_list,
                            nullptr,
                            RECT{},
                            ULONG_PTR(SendMessageA(m_list, LB_GETITEMDATA, WPARAM(row), 0))};
        PaintOwnerDrawnItem(m_list, draw, painter, option.rect);
    }
    int height = 16;

private:
    HWND m_list;
};

// The height of an item in a font (null: the system font), as the list measures it: the font's
// cell height. `pixelSize` is its character height, for the widget's font.
int MeasureItemHeight(HFONT font, int& pixelSize)
{
    static QImage scratch(1, 1, QImage::Format_RGB32);
    int height = 16;
    pixelSize = 0;
    HDC dc = CreateSurfaceDC(&scratch, POINT{0, 0}, QRegion());
    if (!dc)
        return height;
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICA metrics{};
    if (GetTextMetricsA(dc, &metrics) && metrics.tmHeight > 0) {
        // Item heights stay below 256, as LB_SETITEMHEIGHT holds them.
        height = std::clamp(int(metrics.tmHeight), 1, 255);
        pixelSize = std::clamp(int(metrics.tmHeight - metrics.tmInternalLeading), 1, height);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return height;
}

bool Multiple(HWND list)
{
    return StyleOf(list) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
}

bool OwnerDrawn(HWND list)
{
    return StyleOf(list) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
}

// How many whole items the client area shows (at least one).
int VisibleItems(HWND list, const CListBoxState& state)
{
    RECT client;
    GetClientRect(list, &client);
    return std::max(1, int(client.bottom) / std::max(1, state.itemHeight));
}

// The highest top item: the last page is always full, as far as there are items.
int LastTop(HWND list, const CListBoxState& state)
{
    return std::max(0, state.list.Count() - VisibleItems(list, state));
}

// The widget to show a change in, or null: while the list does not redraw, its widget is left
// alone and rebuilt once when redrawing resumes, so that filling a list costs one update.
QListWidget* Shown(HWND list, CListBoxState& state)
{
    auto* widget = WidgetAs<QListWidget>(list);
    if (widget && !state.redraw) {
        state.stale = true;
        return nullptr;
    }
    return widget;
}

// Shows the selection, the caret and the top item.
void ShowSelection(HWND list, CListBoxState& state)
{
    QListWidget* widget = Shown(list, state);
    if (!widget)
        return;
    QSignalBlocker block(widget);
    bool multiple = Multiple(list);
    widget->setSelectionMode(multiple ? QAbstractItemView::MultiSelection
                                      : QAbstractItemView::SingleSelection);
    if (multiple) {
        for (int i = 0; i < state.list.Count(); ++i) {
            QListWidgetItem* item = widget->item(i);
            bool selected = state.list.items[size_t(i)]->selected;
            if (item && item->isSelected() != selected)
                item->setSelected(selected);
        }
    } else {
        widget->clearSelection();
        if (QListWidgetItem* item = widget->item(state.list.current))
            item->setSelected(true);
    }
    if (state.list.Valid(state.caret))
        widget->setCurrentRow(state.caret, QItemSelectionModel::NoUpdate);
    if (state.list.Valid(state.top))
        widget->verticalScrollBar()->setValue(state.top);
}

// The widget's frame is exactly the window's border, so that its rows start at the client area's
// top and as many fit as the list counts.
void FitFrame(HWND list)
{
    auto* widget = WidgetAs<QListWidget>(list);
    if (!widget)
        return;
    RECT window;
    POINT origin{0, 0};
    GetWindowRect(list, &window);
    ClientToScreen(list, &origin);
    int edge = std::max(0, int(origin.y - window.top));
    if (edge > 0) {
        widget->setFrameStyle(QFrame::Panel | (edge > 1 ? QFrame::Sunken : QFrame::Plain));
        widget->setLineWidth(edge);
    } else {
        widget->setFrameStyle(QFrame::NoFrame);
    }
}

// Shows the rows at the item height, in the list's font, and the top item again.
void ShowRows(HWND list, CListBoxState& state, HFONT font)
{
    auto* widget = WidgetAs<QListWidget>(list);
    if (!widget)
        return;
    FitFrame(list);
    auto* rows = dynamic_cast<CRowDelegate*>(widget->itemDelegate());
    if (!rows) {
        rows = new CRowDelegate(list, widget);
        widget->setItemDelegate(rows);
    }
    int pixelSize = 0;
    MeasureItemHeight(font, pixelSize);
    QFont shown;
    LOGFONTA log{};
    if (font && GetObjectA(font, sizeof(log), &log) == int(sizeof(log))) {
        log.lfFaceName[LF_FACESIZE - 1] = '\0';
        shown = QFont(QString::fromLatin1(log.lfFaceName));
        shown.setWeight(
            QFont::Weight(std::clamp(log.lfWeight == 0 ? FW_NORMAL : int(log.lfWeight), 1, 1000)));
        shown.setItalic(log.lfItalic != 0);
        shown.setUnderline(log.lfUnderline != 0);
        shown.setStrikeOut(log.lfStrikeOut != 0);
    }
    if (pixelSize > 0)
        shown.setPixelSize(pixelSize);
    QSignalBlocker block(widget);
    rows->height = std::max(1, state.itemHeight);
    widget->setFont(shown);
    // The rows' uniform size is cached by the view: a new layout measures them again.
    widget->doItemsLayout();
    ShowSelection(list, state);
}

// After the item height, the size or the items changed: the top item keeps the last page full.
void KeepTop(HWND list, CListBoxState& state)
{
    state.top = std::clamp(state.top, 0, LastTop(list, state));
}

// Shows one new item.
void ShowInserted(HWND list, CListBoxState& state, int index)
{
    QListWidget* widget = Shown(list, state);
    if (!widget || !state.list.Valid(index))
        return;
    QSignalBlocker block(widget);
    widget->insertItem(index, QString::fromStdString(state.list.items[size_t(index)]->text));
}

void ShowDeleted(HWND list, CListBoxState& state, int index)
{
    QListWidget* widget = Shown(list, state);
    if (!widget)
        return;
    QSignalBlocker block(widget);
    delete widget->takeItem(index);
    // Qt selects the row that takes the place of a selected one; the list box does not.
    if (!Multiple(list)) {
        widget->clearSelection();
        if (QListWidgetItem* item = widget->item(state.list.current))
            item->setSelected(true);
    }
}

// Rebuilds the widget's items in one go.
void ShowAll(HWND list, CListBoxState& state)
{
    if (QListWidget* widget = Shown(list, state)) {
        QSignalBlocker block(widget);
        QStringList texts;
        texts.reserve(state.list.Count());
        for (const auto& item : state.list.items)
            texts.append(QString::fromStdString(item->text));
        widget->clear();
        widget->addItems(texts);
    }
    ShowSelection(list, state);
}

void EnsureVisible(HWND list, CListBoxState& state, int index)
{
    int visible = VisibleItems(list, state);
    if (index < state.top)
        state.top = index;
    else if (index >= state.top + visible)
        state.top = index - visible + 1;
    KeepTop(list, state);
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
    ShowSelection(list, *state);
    return moved;
}

void UserSelect(HWND list, int index)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    if (!state || !state->list.Valid(index))
        return;
    bool changed;
    if (Multiple(list)) {
        state->list.items[size_t(index)]->selected = !state->list.items[size_t(index)]->selected;
        state->caret = index;
        EnsureVisible(list, *state, index);
        ShowSelection(list, *state);
        changed = true;
    } else {
        changed = Select(list, index);
    }
    if (changed && (StyleOf(list) & LBS_NOTIFY))
        NotifyParent(list, LBN_SELCHANGE);
}

// The item nearest to a point of the client area, and whether the point is off the items (outside
// the client area or below the last item): LB_ITEMFROMPOINT's answer. -1 for an empty list.
int NearestItem(HWND list, const CListBoxState& state, POINT point, bool& off)
{
    RECT client;
    GetClientRect(list, &client);
    off = point.x < 0 || point.x >= client.right || point.y < 0 || point.y >= client.bottom;
    if (state.list.Count() == 0) {
        off = true;
        return -1;
    }
    int height = std::max(1, state.itemHeight);
    // Above the client area counts from its top row, as a division towards zero would not.
    int row = point.y < 0 ? -1 - (-1 - point.y) / height : point.y / height;
    long long index = (long long)state.top + row;
    if (index >= state.list.Count())
        off = true;
    return int(std::clamp<long long>(index, 0, state.list.Count() - 1));
}

// The item under a click, -1 for none.
int ItemAt(HWND list, LPARAM lParam)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    if (!state)
        return -1;
    bool off = false;
    int index = NearestItem(list, *state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, off);
    return off ? -1 : index;
}

// Moves the caret of a multiple-selection list, or the selection of a single one (telling the
// parent with LBS_NOTIFY), to `to`.
void MoveTo(HWND list, CListBoxState& state, int to)
{
    if (to < 0)
        return;
    if (Multiple(list)) {
        state.caret = to;
        EnsureVisible(list, state, to);
        ShowSelection(list, state);
    } else if (Select(list, to) && (StyleOf(list) & LBS_NOTIFY)) {
        NotifyParent(list, LBN_SELCHANGE);
    }
}

void KeyMove(HWND list, WPARAM key)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    if (!state)
        return;
    int page = VisibleItems(list, *state);
    MoveTo(list, *state,
           state->list.KeyTarget(key, Multiple(list) ? state->caret : state->list.current, page));
}

// Typing selects the next item whose text begins with what was typed.
void TypeAhead(HWND list, WPARAM character)
{
    CListBoxState* state = StateOf<CListBoxState>(list);
    if (state)
        MoveTo(list, *state,
               state->list.TypeAhead(Multiple(list) ? state->caret : state->list.current, character));
}

LRESULT ListBoxProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    CListBoxState* state = message == WM_NCDESTROY ? nullptr : StateOf<CListBoxState>(list);
    switch (message) {
    case WM_NCCREATE:
        if (state)
            state->redraw = !(StyleOf(list) & LBS_NOREDRAW);
        // Items are as high as each other (no variable owner-drawn items), which spares Qt
        // measuring each one.
        if (auto* widget = WidgetAs<QListWidget>(list))
            widget->setUniformItemSizes(true);
        if (state) {
            int pixelSize = 0;
            state->itemHeight = MeasureItemHeight(nullptr, pixelSize);
            ShowRows(list, *state, nullptr);
        }
        return DefWindowProcA(list, message, wParam, lParam);
    case WM_CREATE:
        // An owner-drawn list asks its parent once for the height of its items.
        if (state && OwnerDrawn(list)) {
            RECT client{};
            GetClientRect(list, &client);
            MEASUREITEMSTRUCT measure{ODT_LISTBOX,
                                      UINT(IdOf(list)),
                                      0,
                                      UINT(std::max(0L, long(client.right))),
                                      UINT(state->itemHeight),
                                      0};
            SendToParent(list, WM_MEASUREITEM, measure.CtlID, LPARAM(&measure));
            // Item heights stay below 256, as LB_SETITEMHEIGHT holds them.
            state->itemHeight = int(std::clamp<UINT>(measure.itemHeight, 1, 255));
            KeepTop(list, *state);
            ShowRows(list, *state, nullptr);
        }
        return DefControlProc(list, message, wParam, lParam);
    case WM_SETFONT: {
        LRESULT result = DefControlProc(list, message, wParam, lParam);
        // An owner-drawn list keeps the height its owner gave; the others measure the font.
        if (state && !OwnerDrawn(list)) {
            int pixelSize = 0;
            state->itemHeight = MeasureItemHeight(reinterpret_cast<HFONT>(wParam), pixelSize);
            KeepTop(list, *state);
        }
        if (state)
            ShowRows(list, *state, reinterpret_cast<HFONT>(wParam));
        return result;
    }
    case WM_SIZE:
        FitFrame(list);
        if (state) {
            KeepTop(list, *state);
            ShowSelection(list, *state);
        }
        return DefControlProc(list, message, wParam, lParam);
    case WM_STYLECHANGED:
        if (state)
            ShowRows(list, *state, state->font);
        return 0;
    case WM_SETREDRAW:
        if (state) {
            state->redraw = wParam != 0;
            if (state->redraw && state->stale) {
                state->stale = false;
                ShowAll(list, *state);
            }
        }
        return DefControlProc(list, message, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING: {
        if (!state)
            return LB_ERR;
        // A sorted list of data items would ask its owner to compare them (WM_COMPAREITEM);
        // here they keep the order they came in.
        int index =
            !ListHoldsText(list, false)
                ? state->list.Insert(-1, std::string(), ULONG_PTR(lParam))
                : state->list.Add(lParam ? reinterpret_cast<LPCSTR>(lParam) : "", StyleOf(list) & LBS_SORT);
        ShowInserted(list, *state, index);
        return index;
    }
    case LB_INSERTSTRING: {
        if (!state)
            return LB_ERR;
        int at = int(wParam);
        if (at > state->list.Count())
            return LB_ERR;
        int index = !ListHoldsText(list, false)
                        ? state->list.Insert(at, std::string(), ULONG_PTR(lParam))
                        : state->list.Insert(at, lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        ShowInserted(list, *state, index);
        return index;
    }
    case LB_DELETESTRING: {
        if (!state)
            return LB_ERR;
        int left = state->list.Delete(int(wParam));
        if (left < 0)
            return LB_ERR;
        state->caret = std::min(state->caret, std::max(0, left - 1));
        ShowDeleted(list, *state, int(wParam));
        KeepTop(list, *state);
        ShowSelection(list, *state);
        return left;
    }
    case LB_RESETCONTENT:
        if (state) {
            state->list.Clear();
            state->caret = state->top = 0;
            if (QListWidget* widget = Shown(list, *state)) {
                QSignalBlocker block(widget);
                widget->clear();
            }
        }
        return 0;
    case LB_GETCOUNT:
        return state ? state->list.Count() : 0;
    case LB_GETTEXT:
        if (!state)
            return LB_ERR;
        return ListHoldsText(list, false) ? state->list.CopyText(int(wParam), lParam)
                                          : state->list.CopyData(int(wParam), lParam);
    case LB_GETTEXTLEN:
        if (!state || !state->list.Valid(int(wParam)))
            return LB_ERR;
        return ListHoldsText(list, false) ? LRESULT(state->list.items[wParam]->text.size())
                                          : LRESULT(sizeof(ULONG_PTR));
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
        return state && state->list.Valid(int(wParam)) ? LRESULT(state->list.items[wParam]->data) : LB_ERR;
    case LB_SETITEMDATA:
        if (!state || !state->list.Valid(int(wParam)))
            return LB_ERR;
        state->list.items[wParam]->data = ULONG_PTR(lParam);
        return TRUE;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        if (!state)
            return LB_ERR;
        // A list of data items finds the item whose data it is given (a sorted one would ask
        // its owner with WM_COMPAREITEM).
        if (!ListHoldsText(list, false))
            return state->list.FindData(int(wParam), ULONG_PTR(lParam));
        if (!lParam)
            return LB_ERR;
        return state->list.Find(int(wParam), reinterpret_cast<LPCSTR>(lParam), message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
        if (!state || Multiple(list))
            return LB_ERR;
        int found = -1;
        if (!ListHoldsText(list, false))
            found = state->list.FindData(int(wParam), ULONG_PTR(lParam));
        else if (lParam)
            found = state->list.Find(int(wParam), reinterpret_cast<LPCSTR>(lParam), false);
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
            for (auto& item : state->list.items)
                item->selected = wParam != 0;
            ShowSelection(list, *state);
        } else if (state->list.Valid(index)) {
            state->list.items[size_t(index)]->selected = wParam != 0;
            if (QListWidget* widget = Shown(list, *state)) {
                QSignalBlocker block(widget);
                if (QListWidgetItem* item = widget->item(index))
                    item->setSelected(wParam != 0);
            }
        } else {
            return LB_ERR;
        }
        return 0;
    }
    case LB_GETSEL:
        if (!state || !state->list.Valid(int(wParam)))
            return LB_ERR;
        return Multiple(list) ? state->list.items[wParam]->selected : int(wParam) == state->list.current;
    case LB_GETSELCOUNT: {
        if (!state || !Multiple(list))
            return LB_ERR;
        return std::count_if(state->list.items.begin(), state->list.items.end(),
                             [](const auto& item) { return item->selected; });
    }
    case LB_GETSELITEMS: {
        if (!state || !Multiple(list))
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int count = 0;
        for (int i = 0; i < state->list.Count() && count < int(wParam); ++i) {
            if (state->list.items[size_t(i)]->selected && out)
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
        KeepTop(list, *state);
        ShowSelection(list, *state);
        return 0;
    case LB_GETCARETINDEX:
        return state ? state->caret : 0;
    case LB_SETCARETINDEX:
        if (!state || !state->list.Valid(int(wParam)))
            return LB_ERR;
        state->caret = int(wParam);
        ShowSelection(list, *state);
        return 0;
    case LB_GETITEMHEIGHT:
        return state ? state->itemHeight : 0;
    case LB_SETITEMHEIGHT:
        if (!state || LOWORD(lParam) == 0 || LOWORD(lParam) > 255)
            return LB_ERR;
        state->itemHeight = LOWORD(lParam);
        KeepTop(list, *state);
        ShowRows(list, *state, state->font);
        return 0;
    case LB_ITEMFROMPOINT: {
        if (!state)
            return MAKELRESULT(0, 1);
        bool off = false;
        int index = NearestItem(list, *state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, off);
        return MAKELRESULT(WORD(std::max(0, index)), off ? 1 : 0);
    }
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
            state->top = std::clamp(state->top + lines, 0, LastTop(list, *state));
            ShowSelection(list, *state);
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
    default:
        return DefControlProc(list, message, wParam, lParam);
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
