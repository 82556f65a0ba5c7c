// The list view in report style and its header: columns, items with their sub-item texts,
// selection and focus are kept here and told to the parent as Win32's list view tells them; a
// QTreeView shows them through a model over the list's own rows, so a row costs nothing until it
// is drawn. Rows are as high as the list's font asks, and the widget draws them
// at that height below a header of the list's own height, so that item rectangles, hit tests
// and what the user sees agree. The header window answers the header messages from the list's
// columns: there is one set of columns, whichever window is asked. Owner-drawn header items are
// drawn by the list's owner (WM_DRAWITEM) into the header's place, and what a subclass draws
// after the list's own WM_PAINT lies over the rows: the list's painting leaves its surface
// "not drawn" (a key colour), and a layer over the widget shows every other pixel.
#include "ui/listview.h"
#include "ui/controls/controlstate.h"
#include "ui/imagelist.h"
#include "ui/qtbridge.h"

#include "gdi/surface.h"
#include "gdi/wingdi.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QImage>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace qxui;

namespace {

struct SListColumn
{
    std::string text;
    int width = 0;
    int format = LVCFMT_LEFT;
    int subItem = 0;
    bool ownerDraw = false; // HDF_OWNERDRAW: the list's owner draws the header item
};

// Where a row's texts lie in its list's text store; an empty block when the row has none.
struct SRowTexts
{
    uint32_t chunk = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The rows' texts of one list, each row's a block in a chunk of 64 KiB (a longer block gets a
// chunk of its own). A list of 10^5 rows so makes a few dozen allocations rather than one a
// row, touches no memory that it does not fill, and keeps its rows small: opening a list that
// size is mostly the cost of the fresh memory it touches. A block that is replaced or dropped
// is left where it is and counted, and the list copies its live blocks into a new store once
// they are outnumbered (CompactTexts).
class CRowTextStore
{
public:
    // Room for a block of `size` bytes, to be filled at the pointer; null when refused (a block of
    // 4 GiB or more).
    char* Place(size_t size, SRowTexts& where)
    {
        where = SRowTexts{};
        if (size == 0)
            return nullptr;
        if (size >= std::numeric_limits<uint32_t>::max())
            return nullptr;
        if (m_chunks.empty() || m_room < size) {
            const size_t capacity = std::max(size, kChunk);
            m_chunks.push_back(std::unique_ptr<char[]>(new char[capacity]));
            m_used = 0;
            m_room = capacity;
        }
        where = SRowTexts{uint32_t(m_chunks.size() - 1), uint32_t(m_used), uint32_t(size)};
        char* at = m_chunks.back().get() + m_used;
        m_used += size;
        m_room -= size;
        m_live += size;
        return at;
    }
    SRowTexts Add(std::string_view texts)
    {
        SRowTexts where;
        if (char* at = Place(texts.size(), where))
            std::memcpy(at, texts.data(), texts.size());
        return where;
    }
    std::string_view Get(const SRowTexts& where) const
    {
        if (where.size == 0 || where.chunk >= m_chunks.size())
            return {};
        return std::string_view(m_chunks[where.chunk].get() + where.offset, where.size);
    }
    void Drop(const SRowTexts& where)
    {
        m_live -= std::min<size_t>(m_live, where.size);
        m_dropped += where.size;
    }
    void Clear() { *this = CRowTextStore(); }
    // More dropped bytes than live ones, and enough of them to be worth a copy.
    bool Wasteful() const { return m_dropped > kChunk && m_dropped > m_live; }

private:
    static constexpr size_t kChunk = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_used = 0; // in the last chunk
    size_t m_room = 0; // left in the last chunk
    size_t m_live = 0;
    size_t m_dropped = 0;
};

struct SListViewItem
{
    // The sub-items' texts from 0 in one block of the list's store, each ended by a NUL (a text
    // holds none). Missing ones are empty.
    SRowTexts texts;
    UINT state = 0;
    int image = 0;
    LPARAM data = 0;
    // By sub-item from 1; -1 where none was given (read as 0). Kept apart: few rows have any.
    std::unique_ptr<std::vector<int>> subImages;
};

class CListViewState : public CControlState
{
public:
    std::vector<SListColumn> columns;
    std::vector<SListViewItem> items;
    CRowTextStore texts; // the items' texts
    HWND header = nullptr;
    DWORD exStyle = 0;
    CImageList* smallImages = nullptr; // LVM_SETIMAGELIST, not owned
    int top = 0;
    int mark = -1;
    std::vector<int> order; // the columns by their place in the header
    int pressed = -1;       // the header item under the pressed button
    bool dragRefused = false;
    bool layerReady = false; // the list painted its surface: the owner's layer can be shown
    int itemHeight = 17;
    int headerHeight = 20;
    bool configured = false;           // the widget has its delegate and header
    bool redraw = true;                // WM_SETREDRAW: while off, changes are kept and shown when it is on
    bool stale = false;                // the widget lags the state
    COLORREF background = CLR_DEFAULT; // LVM_SETBKCOLOR; the window colour by default
    COLORREF textColor = CLR_DEFAULT;
    COLORREF textBackground = CLR_DEFAULT;
    // Custom draw within one paint: the parent's answer to CDDS_PREPAINT, and to the row
    // drawn last (its cells are drawn one after another).
    DWORD paintAnswer = CDRF_DODEFAULT;
    int rowAsked = -1;
    DWORD rowAnswer = CDRF_DODEFAULT;
    COLORREF rowText = CLR_DEFAULT;
    COLORREF rowBackground = CLR_DEFAULT;

    bool Valid(int index) const { return index >= 0 && size_t(index) < items.size(); }
    int Count() const { return int(items.size()); }
};

CListViewState* StateOfList(HWND list)
{
    return StateOf<CListViewState>(list);
}

std::string_view CellText(const CListViewState& state, const SListViewItem& item, int subItem);
std::string ItemText(HWND list, const CListViewState& state, int row, int subItem);
Qt::Alignment AlignmentOf(int format);
int HeaderHeight(HWND list, const CListViewState& state);

COLORREF ColorOr(COLORREF color, COLORREF fallback)
{
    return color == CLR_DEFAULT || color == CLR_NONE ? fallback : color;
}

QColor QColorOf(COLORREF color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

HFONT ListFont(const CListViewState& state)
{
    return state.font ? state.font : HFONT(GetStockObject(DEFAULT_GUI_FONT));
}

// Rows of the widget at the list's item height, whatever its font asks. A parent that answers
// NM_CUSTOMDRAW gets each row and cell to colour, to give a font or to draw itself; the cell is
// then drawn by GDI on a DC over its place, as the parent left the DC. A list with a small image
// list is drawn by GDI too, its images with its texts.
class CListRowDelegate : public QStyledItemDelegate
{
public:
    CListRowDelegate(HWND list, QObject* parent) : QStyledItemDelegate(parent), m_list(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        CListViewState* state = StateOfList(m_list);
        // The list's own drawing serves the parent's custom draw and the images of a small
        // image list; Qt's plain cell knows neither.
        if (!state || !((state->paintAnswer & CDRF_NOTIFYITEMDRAW) || state->smallImages) ||
            !state->Valid(index.row()) || index.column() < 0 ||
            size_t(index.column()) >= state->columns.size() || option.rect.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        PaintCell(painter, option.rect, index.row(), index.column());
    }
    int height = 17;

protected:
    // The column's alignment for every row, rather than kept in each of them.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        CListViewState* state = StateOfList(m_list);
        if (state && index.column() >= 0 && size_t(index.column()) < state->columns.size())
            option->displayAlignment = AlignmentOf(state->columns[size_t(index.column())].format);
    }

private:
    void PaintCell(QPainter* painter, const QRect& place, int row, int column) const;
    HWND m_list;
};

// Asks the parent about one stage of custom draw; the parent's answer (0 when the list is gone).
LRESULT AskCustomDraw(HWND list, NMLVCUSTOMDRAW& draw, DWORD stage)
{
    draw.nmcd.dwDrawStage = stage;
    return NotifyParent(list, draw.nmcd.hdr, NM_CUSTOMDRAW);
}

void CListRowDelegate::PaintCell(QPainter* painter, const QRect& place, int row, int column) const
{
    CListViewState* state = StateOfList(m_list);
    const SListColumn& shown = state->columns[size_t(column)];
    const int subItem = shown.subItem;
    const int format = shown.format;
    const std::string text = ItemText(m_list, *state, row, subItem);
    // An owner-data list's parent answered: the list may have changed meanwhile.
    if (!(state = StateOfList(m_list)) || !state->Valid(row))
        return;
    const LPARAM data = state->items[size_t(row)].data;
    const UINT itemState = ((state->items[size_t(row)].state & LVIS_SELECTED) ? CDIS_SELECTED : 0) |
                           ((state->items[size_t(row)].state & LVIS_FOCUSED) ? CDIS_FOCUS : 0);

    QImage image(place.size(), QImage::Format_RGB32);
    // The cell in the list's client coordinates: the rows start below the header.
    const QPoint origin = place.topLeft() + QPoint(0, HeaderHeight(m_list, *state));
    HDC dc = CreateSurfaceDC(&image, POINT{-origin.x(), -origin.y()}, QRegion());
    if (!dc)
        return;
    HGDIOBJ oldFont = SelectObject(dc, ListFont(*state));
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdc = dc;
    draw.nmcd.rc = RECT{origin.x(), origin.y(), origin.x() + place.width(), origin.y() + place.height()};
    draw.nmcd.dwItemSpec = DWORD_PTR(row);
    draw.nmcd.uItemState = itemState;
    draw.nmcd.lItemlParam = data;
    draw.clrText = ColorOr(state->textColor, GetSysColor(COLOR_WINDOWTEXT));
    draw.clrTextBk = ColorOr(state->textBackground, ColorOr(state->background, GetSysColor(COLOR_WINDOW)));
    DWORD answer = CDRF_DODEFAULT;
    if (state->rowAsked != row) {
        // A parent that did not ask for its rows at the paint's start is not asked for them.
        state->rowAnswer = (state->paintAnswer & CDRF_NOTIFYITEMDRAW)
                               ? DWORD(AskCustomDraw(m_list, draw, CDDS_ITEMPREPAINT))
                               : DWORD(CDRF_DODEFAULT);
        if (!(state = StateOfList(m_list))) {
            DeleteDC(dc);
            return;
        }
        state->rowAsked = row;
        state->rowText = draw.clrText;
        state->rowBackground = draw.clrTextBk;
    }
    answer = state->rowAnswer;
    draw.clrText = state->rowText;
    draw.clrTextBk = state->rowBackground;
    const bool cellAsked = answer & CDRF_NOTIFYSUBITEMDRAW;
    if (cellAsked) {
        draw.iSubItem = subItem;
        draw.nmcd.uItemState = itemState;
        answer = DWORD(AskCustomDraw(m_list, draw, CDDS_ITEMPREPAINT | CDDS_SUBITEM));
        if (!(state = StateOfList(m_list))) {
            DeleteDC(dc);
            return;
        }
    }
    if (!(answer & CDRF_SKIPDEFAULT)) {
        COLORREF ink = draw.clrText, paper = draw.clrTextBk;
        if (draw.nmcd.uItemState & CDIS_SELECTED) {
            ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
            paper = GetSysColor(COLOR_HIGHLIGHT);
        }
        HBRUSH brush = CreateSolidBrush(paper);
        FillRect(dc, &draw.nmcd.rc, brush);
        DeleteObject(brush);
        // Without a new font the list's own is drawn, whatever the parent left selected.
        if (!(answer & CDRF_NEWFONT))
            SelectObject(dc, ListFont(*state));
        SetTextColor(dc, ink);
        SetBkMode(dc, TRANSPARENT);
        RECT inner = draw.nmcd.rc;
        inner.left += 6;
        inner.right -= 6;
        if (const CImageList* images = state->Valid(row) ? state->smallImages : nullptr) {
            const SListViewItem& item = state->items[size_t(row)];
            int shown = -1;
            if (subItem == 0)
                shown = item.image;
            else if ((state->exStyle & LVS_EX_SUBITEMIMAGES) && item.subImages &&
                     size_t(subItem) < item.subImages->size())
                shown = (*item.subImages)[size_t(subItem)];
            if (subItem == 0 || shown >= 0) {
                const int top = draw.nmcd.rc.top + (place.height() - images->Height()) / 2;
                images->Draw(dc, shown, POINT{draw.nmcd.rc.left + 2, top});
                inner.left = draw.nmcd.rc.left + 2 + images->Width() + 2;
            }
        }
        UINT align = (format & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? DT_RIGHT
                     : (format & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                                      : DT_LEFT;
        DrawTextA(dc, text.c_str(), int(std::min<size_t>(text.size(), 1u << 16)), &inner,
                  align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (answer & CDRF_NOTIFYPOSTPAINT)
        AskCustomDraw(m_list, draw, CDDS_ITEMPOSTPAINT | (cellAsked ? CDDS_SUBITEM : 0));
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    painter->drawImage(place.topLeft(), image);
}

// Each paint of the rows starts with the parent's CDDS_PREPAINT.
class CPaintStart : public QObject
{
public:
    CPaintStart(HWND list, QObject* parent) : QObject(parent), m_list(list) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (CListViewState* state = StateOfList(m_list)) {
                state->rowAsked = -1;
                state->paintAnswer = CDRF_DODEFAULT;
                NMLVCUSTOMDRAW draw{};
                const DWORD answer = DWORD(AskCustomDraw(m_list, draw, CDDS_PREPAINT));
                if ((state = StateOfList(m_list)))
                    state->paintAnswer = answer;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    HWND m_list;
};

// What the list's own painting leaves on its surface: pixels of this colour are not the owner's.
constexpr COLORREF kNotDrawn = RGB(0x0D, 0x0B, 0x0C);
constexpr QRgb kNotDrawnPixel = 0x0D0B0C;

// The columns in header order: the kept order when it is a permutation of the columns, else
// their own order.
std::vector<int> ColumnOrder(const CListViewState& state)
{
    std::vector<int> order = state.order;
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> identity(state.columns.size());
    std::iota(identity.begin(), identity.end(), 0);
    return sorted == identity ? order : identity;
}

// The owner's drawing after the list's own, over the rows and the header; clicks go through.
class COwnerLayer : public QWidget
{
public:
    COwnerLayer(HWND list, QWidget* over) : QWidget(over), m_list(list)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        over->installEventFilter(this);
        setGeometry(over->rect());
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        WindowPtr window = LookupWindow(m_list);
        CListViewState* state = window ? StateOfList(m_list) : nullptr;
        if (!state || !state->layerReady)
            return;
        QImage part;
        QPoint at;
        {
            std::lock_guard<std::recursive_mutex> guard(WindowLock());
            if (!window->surface)
                return;
            // The surface's pixel (0,0) is the window's point visibleArea.topLeft(), and the
            // widget's corner is the window's.
            QRect area(window->visibleArea.topLeft(), window->surface->size());
            QRect wanted = event->rect() & area;
            if (wanted.isEmpty())
                return;
            part = window->surface->copy(wanted.translated(-area.topLeft()))
                       .convertToFormat(QImage::Format_ARGB32);
            at = wanted.topLeft();
        }
        for (int y = 0; y < part.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            for (int x = 0; x < part.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == kNotDrawnPixel)
                    line[x] = 0;
            }
        }
        QPainter painter(this);
        painter.drawImage(at, part);
    }

private:
    HWND m_list;
};

// The header the tree widget shows: owner-drawn items are drawn by the list's owner through
// WM_DRAWITEM on a DC over the item's place.
class CListHeaderView : public QHeaderView
{
public:
    CListHeaderView(HWND list, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), m_list(list) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override
    {
        CListViewState* state = StateOfList(m_list);
        if (!state || logical < 0 || size_t(logical) >= state->columns.size() ||
            !state->columns[size_t(logical)].ownerDraw || rect.isEmpty()) {
            QHeaderView::paintSection(painter, rect, logical);
            return;
        }
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        HDC dc = CreateSurfaceDC(&image, POINT{-rect.x(), -rect.y()}, QRegion());
        if (!dc)
            return;
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_HEADER;
        item.CtlID = 0;
        item.itemID = UINT(logical);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = state->pressed == logical ? ODS_SELECTED : 0;
        item.hwndItem = state->header;
        item.hDC = dc;
        item.rcItem = RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
        SendMessageA(m_list, WM_DRAWITEM, 0, LPARAM(&item));
        DeleteDC(dc);
        painter->drawImage(rect.topLeft(), image);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QHeaderView::mouseReleaseEvent(event);
        if (CListViewState* state = StateOfList(m_list)) {
            state->pressed = -1;
            if (state->dragRefused) {
                state->dragRefused = false;
                setSectionsMovable(state->exStyle & LVS_EX_HEADERDRAGDROP);
            }
        }
        viewport()->update();
    }

private:
    HWND m_list;
};

void ConnectHeader(HWND list, CListViewState& state, QHeaderView* header);
void ShowColors(HWND list, CListViewState& state);

// Runs `measure` on a scratch DC with the list's font (the system font without one).
template <class F> void WithListFont(HFONT font, F measure)
{
    static QImage scratch(1, 1, QImage::Format_RGB32);
    HDC dc = CreateSurfaceDC(&scratch, POINT{0, 0}, QRegion());
    if (!dc)
        return;
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    measure(dc);
    SelectObject(dc, old);
    DeleteDC(dc);
}

int TextWidth(HFONT font, const std::string& text)
{
    int width = 0;
    WithListFont(font, [&](HDC dc) {
        SIZE size{};
        if (GetTextExtentPoint32A(dc, text.c_str(), int(std::min<size_t>(text.size(), 1u << 20)), &size))
            width = int(size.cx);
    });
    return width;
}

void MeasureRows(CListViewState& state)
{
    WithListFont(state.font, [&](HDC dc) {
        TEXTMETRICA metrics{};
        if (GetTextMetricsA(dc, &metrics) && metrics.tmHeight > 0) {
            state.itemHeight = std::clamp(int(metrics.tmHeight) + 4, 1, 1000);
            state.headerHeight = std::clamp(int(metrics.tmHeight) + 7, 1, 1000);
        }
    });
}

// Where sub-item `subItem`'s text starts in the row's block; npos when the row has none.
size_t CellStart(std::string_view texts, int subItem)
{
    size_t start = 0;
    for (int n = 0; n < subItem && start < texts.size(); ++n) {
        const size_t end = texts.find('\0', start);
        start = end == std::string_view::npos ? texts.size() : end + 1;
    }
    return subItem >= 0 && start < texts.size() ? start : std::string_view::npos;
}

std::string_view CellText(const CListViewState& state, const SListViewItem& item, int subItem)
{
    const std::string_view texts = state.texts.Get(item.texts);
    const size_t start = CellStart(texts, subItem);
    if (start == std::string_view::npos)
        return {};
    const size_t end = texts.find('\0', start);
    return texts.substr(start, end == std::string_view::npos ? end : end - start);
}

// The live blocks into a new store, in the rows' order.
void CompactTexts(CListViewState& state)
{
    CRowTextStore fresh;
    for (SListViewItem& item : state.items)
        item.texts = fresh.Add(state.texts.Get(item.texts));
    state.texts = std::move(fresh);
}

void SetCellText(CListViewState& state, SListViewItem& item, int subItem, std::string_view text)
{
    std::string texts(state.texts.Get(item.texts));
    size_t start = CellStart(texts, subItem);
    if (start == std::string::npos) {
        const auto cells = size_t(std::count(texts.begin(), texts.end(), '\0'));
        texts.append(size_t(subItem) - cells, '\0');
        start = texts.size();
        texts.push_back('\0');
    }
    texts.replace(start, texts.find('\0', start) - start, text);
    state.texts.Drop(item.texts);
    item.texts = state.texts.Add(texts);
    if (state.texts.Wasteful())
        CompactTexts(state);
}

// Copies a text into the caller's buffer of `size` bytes, terminated, never splitting a UTF-8
// character; the number of bytes copied.
int CopyOut(std::string_view text, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    size_t length = std::min(text.size(), size_t(size - 1));
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    if (length > 0)
        std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return int(length);
}

bool OwnerData(HWND list)
{
    return StyleOf(list) & LVS_OWNERDATA;
}

// A cell's text: the item's own, or for an LVS_OWNERDATA list what the parent gives.
std::string ItemText(HWND list, const CListViewState& state, int row, int subItem)
{
    if (!OwnerData(list))
        return std::string(CellText(state, state.items[size_t(row)], subItem));
    char buffer[1024] = "";
    NMLVDISPINFOA info{};
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = subItem;
    info.item.pszText = buffer;
    info.item.cchTextMax = int(sizeof buffer);
    NotifyParent(list, info.hdr, LVN_GETDISPINFOA);
    const LPCSTR text = info.item.pszText;
    if (text == buffer)
        return std::string(buffer, strnlen(buffer, sizeof buffer));
    if (!text || text == reinterpret_cast<LPCSTR>(intptr_t(-1)))
        return {};
    return text;
}

// A caller's text: LPSTR_TEXTCALLBACK ((LPSTR)-1) is taken as empty, the list asks nobody.
std::string_view TextIn(LPCSTR text)
{
    if (!text || text == reinterpret_cast<LPCSTR>(intptr_t(-1)))
        return {};
    return text;
}

// The list's rows and columns as the view sees them. Texts are read from the list's state when a
// cell is drawn; the counts are those last told to the view, so that while WM_SETREDRAW holds the
// view it keeps what it has (a cell past the list's end reads empty) until it is shown whole.
class CListModel : public QAbstractTableModel
{
public:
    CListModel(HWND list, QObject* parent) : QAbstractTableModel(parent), m_list(list) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_columns;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const CListViewState* state = StateOfList(m_list);
        if (!state || !index.isValid() || !state->Valid(index.row()) || index.column() < 0 ||
            size_t(index.column()) >= state->columns.size())
            return {};
        const SListColumn& column = state->columns[size_t(index.column())];
        if (role == Qt::DisplayRole) {
            const std::string text = ItemText(m_list, *state, index.row(), column.subItem);
            return QString::fromUtf8(text.data(), qsizetype(text.size()));
        }
        if (role == Qt::TextAlignmentRole)
            return int(AlignmentOf(column.format)); // as an int: every reader of the role takes that
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        const CListViewState* state = StateOfList(m_list);
        if (!state || orientation != Qt::Horizontal || section < 0 ||
            size_t(section) >= state->columns.size())
            return {};
        const SListColumn& column = state->columns[size_t(section)];
        if (role == Qt::DisplayRole)
            return QString::fromStdString(column.text);
        if (role == Qt::TextAlignmentRole)
            return int(AlignmentOf(column.format)); // as an int: every reader of the role takes that
        return {};
    }

    // Everything anew: the columns, the rows or their order changed.
    void ShowAll(int rows, int columns)
    {
        beginResetModel();
        m_rows = rows;
        m_columns = columns;
        endResetModel();
    }
    void RowsInserted(int row, int count)
    {
        if (count <= 0)
            return;
        beginInsertRows(QModelIndex(), row, row + count - 1);
        m_rows += count;
        endInsertRows();
    }
    void RowRemoved(int row) { RowsRemoved(row, 1); }
    void RowsRemoved(int row, int count)
    {
        if (row < 0 || count <= 0 || row + count > m_rows)
            return;
        beginRemoveRows(QModelIndex(), row, row + count - 1);
        m_rows -= count;
        endRemoveRows();
    }
    void AllRowsChanged()
    {
        if (m_rows > 0 && m_columns > 0)
            emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1), {Qt::DisplayRole});
    }
    void RowsCleared()
    {
        if (m_rows == 0)
            return;
        beginRemoveRows(QModelIndex(), 0, m_rows - 1);
        m_rows = 0;
        endRemoveRows();
    }
    void RowChanged(int row)
    {
        if (row >= 0 && row < m_rows && m_columns > 0)
            emit dataChanged(index(row, 0), index(row, m_columns - 1), {Qt::DisplayRole});
    }

private:
    HWND m_list;
    int m_rows = 0;
    int m_columns = 0;
};

CListModel* ModelOf(QTreeView* tree)
{
    return tree ? dynamic_cast<CListModel*>(tree->model()) : nullptr;
}

QTreeView* TreeOf(HWND list, CListViewState& state)
{
    auto* tree = WidgetAs<QTreeView>(list);
    if (tree && !state.configured) {
        state.configured = true;
        tree->setModel(new CListModel(list, tree));
        tree->setRootIsDecorated(false);
        tree->setItemsExpandable(false);
        tree->setUniformRowHeights(true);
        tree->setSelectionMode(QAbstractItemView::MultiSelection);
        tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        tree->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        tree->setItemDelegate(new CListRowDelegate(list, tree));
        tree->viewport()->installEventFilter(new CPaintStart(list, tree));
        tree->setHeader(new CListHeaderView(list, tree));
        tree->header()->setStretchLastSection(false);
        tree->header()->setSectionsMovable(state.exStyle & LVS_EX_HEADERDRAGDROP);
        tree->header()->setSectionsClickable(!(StyleOf(list) & LVS_NOSORTHEADER));
        tree->header()->setMinimumSectionSize(0);
        tree->setFrameShape((StyleOf(list) & WS_BORDER) ? QFrame::Box : QFrame::NoFrame);
        ConnectHeader(list, state, tree->header());
        SetSurfaceLayer(list, new COwnerLayer(list, tree));
        ShowColors(list, state);
    }
    return tree;
}

Qt::Alignment AlignmentOf(int format)
{
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The widget when it follows the state; null while WM_SETREDRAW holds it (it is then shown
// whole when redrawing is on again).
QTreeView* ShownTree(HWND list, CListViewState& state)
{
    if (!state.redraw || state.stale) {
        state.stale = true;
        return nullptr;
    }
    return TreeOf(list, state);
}

void ShowColors(HWND list, CListViewState& state)
{
    QTreeView* tree = TreeOf(list, state);
    if (!tree)
        return;
    QPalette palette = tree->palette();
    palette.setColor(QPalette::Base, QColorOf(ColorOr(state.background, GetSysColor(COLOR_WINDOW))));
    palette.setColor(QPalette::Text, QColorOf(ColorOr(state.textColor, GetSysColor(COLOR_WINDOWTEXT))));
    tree->setPalette(palette);
}

void ShowSelection(HWND list, CListViewState& state)
{
    QTreeView* tree = ShownTree(list, state);
    CListModel* model = ModelOf(tree);
    if (!model || !tree->selectionModel())
        return;
    // The selected items as runs of rows: one range for each run, not one for each item.
    QItemSelection selection;
    const int rows = std::min(state.Count(), model->rowCount());
    const int last = model->columnCount() - 1;
    for (int i = 0; last >= 0 && i < rows;) {
        if (!(state.items[size_t(i)].state & LVIS_SELECTED)) {
            ++i;
            continue;
        }
        int end = i;
        while (end + 1 < rows && (state.items[size_t(end + 1)].state & LVIS_SELECTED))
            ++end;
        selection.select(model->index(i, 0), model->index(end, last));
        i = end + 1;
    }
    if (selection != tree->selectionModel()->selection())
        tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    tree->verticalScrollBar()->setValue(state.top);
}

// Shows everything again: after the columns or the font changed.
void ShowAll(HWND list, CListViewState& state)
{
    if (!state.redraw) {
        state.stale = true;
        return;
    }
    state.stale = false;
    QTreeView* tree = TreeOf(list, state);
    CListModel* model = ModelOf(tree);
    if (!model)
        return;
    QSignalBlocker block(tree);
    model->ShowAll(state.Count(), int(state.columns.size()));
    for (size_t c = 0; c < state.columns.size(); ++c)
        tree->setColumnWidth(int(c), std::max(0, state.columns[c].width));
    tree->setHeaderHidden(StyleOf(list) & LVS_NOCOLUMNHEADER);
    std::vector<int> order = ColumnOrder(state);
    QSignalBlocker quietHeader(tree->header());
    for (size_t v = 0; v < order.size(); ++v)
        tree->header()->moveSection(tree->header()->visualIndex(order[v]), int(v));
    tree->header()->setFixedHeight(state.headerHeight);
    if (auto* rows = dynamic_cast<CListRowDelegate*>(tree->itemDelegate()))
        rows->height = state.itemHeight;
    tree->doItemsLayout();
    ShowSelection(list, state);
}

// The owner paints again after the rows changed (an empty list's text comes and goes).
void Repaint(HWND list)
{
    CListViewState* state = StateOfList(list);
    if (state && state->redraw)
        InvalidateRect(list, nullptr, TRUE);
}

// Clicks on the header become LVN_COLUMNCLICK; a drag of a column asks the list (HDN_BEGINDRAG,
// HDN_ENDDRAG, either may refuse it with TRUE) before the new order is kept.
void ConnectHeader(HWND list, CListViewState& state, QHeaderView* view)
{
    HWND header = state.header;
    QObject::connect(view, &QHeaderView::sectionPressed, view, [list, header, view](int logical) {
        CListViewState* state = StateOfList(list);
        if (!state)
            return;
        state->pressed = logical;
        view->viewport()->update();
        if (!view->sectionsMovable() || !header)
            return;
        NMHEADERA begin{};
        begin.iItem = logical;
        if (NotifyParent(header, begin.hdr, HDN_BEGINDRAG) && (state = StateOfList(list))) {
            state->dragRefused = true;
            view->setSectionsMovable(false);
        }
    });
    QObject::connect(view, &QHeaderView::sectionClicked, view, [list](int logical) {
        NMLISTVIEW notice{};
        notice.iItem = -1;
        notice.iSubItem = logical;
        NotifyParent(list, notice.hdr, LVN_COLUMNCLICK);
    });
    QObject::connect(view, &QHeaderView::sectionMoved, view,
                     [list, header, view](int logical, int oldVisual, int newVisual) {
                         HDITEMA item{};
                         item.mask = HDI_ORDER;
                         item.iOrder = newVisual;
                         NMHEADERA end{};
                         end.iItem = logical;
                         end.pitem = &item;
                         bool refused = header && NotifyParent(header, end.hdr, HDN_ENDDRAG);
                         CListViewState* state = StateOfList(list);
                         if (refused && state) {
                             QSignalBlocker quiet(view);
                             view->moveSection(newVisual, oldVisual);
                             return;
                         }
                         if (!state)
                             return;
                         state->order.clear();
                         for (int v = 0; v < view->count(); ++v)
                             state->order.push_back(view->logicalIndex(v));
                         Repaint(list);
                     });
}

// Sorts the items with the caller's comparison of their data, as a stable merge that stays
// within the list whatever the comparison answers. The comparison sees a snapshot: a list that
// it changed is left as it is (FALSE).
BOOL SortItems(HWND list, LPARAM data, PFNLVCOMPARE compare)
{
    CListViewState* state = StateOfList(list);
    if (!state || !compare || OwnerData(list))
        return FALSE;
    const size_t count = state->items.size();
    std::vector<LPARAM> keys;
    keys.reserve(count);
    for (const SListViewItem& item : state->items)
        keys.push_back(item.data);
    std::vector<size_t> order(count), merged(count);
    std::iota(order.begin(), order.end(), size_t(0));
    for (size_t width = 1; width < count; width *= 2) {
        for (size_t low = 0; low < count; low += 2 * width) {
            size_t middle = std::min(low + width, count), high = std::min(low + 2 * width, count);
            size_t i = low, j = middle, k = low;
            while (i < middle && j < high)
                merged[k++] = compare(keys[order[i]], keys[order[j]], data) > 0 ? order[j++] : order[i++];
            while (i < middle)
                merged[k++] = order[i++];
            while (j < high)
                merged[k++] = order[j++];
        }
        order.swap(merged);
    }
    state = StateOfList(list);
    if (!state || state->items.size() != count)
        return FALSE;
    std::vector<SListViewItem> sorted;
    sorted.reserve(count);
    int mark = -1;
    for (size_t i = 0; i < count; ++i) {
        if (int(order[i]) == state->mark)
            mark = int(i);
        sorted.push_back(std::move(state->items[order[i]]));
    }
    state->items = std::move(sorted);
    state->mark = mark;
    ShowAll(list, *state);
    Repaint(list);
    return TRUE;
}

BOOL SetColumnOrder(HWND list, CListViewState& state, WPARAM count, const int* order)
{
    if (!order || count != state.columns.size())
        return FALSE;
    std::vector<int> wanted(order, order + count);
    std::vector<int> kept = std::exchange(state.order, wanted);
    if (ColumnOrder(state) != wanted) {
        state.order = std::move(kept);
        return FALSE;
    }
    ShowAll(list, state);
    Repaint(list);
    return TRUE;
}

BOOL GetColumnOrder(const CListViewState& state, WPARAM count, int* out)
{
    std::vector<int> order = ColumnOrder(state);
    if (!out || count != order.size())
        return FALSE;
    std::copy(order.begin(), order.end(), out);
    return TRUE;
}

bool NoHeader(HWND list)
{
    return StyleOf(list) & LVS_NOCOLUMNHEADER;
}

int HeaderHeight(HWND list, const CListViewState& state)
{
    return NoHeader(list) ? 0 : state.headerHeight;
}

int RowsPerPage(HWND list, const CListViewState& state)
{
    RECT client;
    GetClientRect(list, &client);
    return std::max(1, int(client.bottom - HeaderHeight(list, state)) / std::max(1, state.itemHeight));
}

int TotalWidth(const CListViewState& state)
{
    int64_t width = 0;
    for (const SListColumn& column : state.columns)
        width += std::max(0, column.width);
    return int(std::min<int64_t>(width, INT32_MAX));
}

RECT ItemRect(HWND list, const CListViewState& state, int index)
{
    int64_t top = int64_t(HeaderHeight(list, state)) + int64_t(index - state.top) * state.itemHeight;
    auto clampLong = [](int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return RECT{0, clampLong(top), TotalWidth(state), clampLong(top + state.itemHeight)};
}

int HitItem(HWND list, const CListViewState& state, POINT point)
{
    int header = HeaderHeight(list, state);
    if (point.y < header || point.x < 0 || point.x >= TotalWidth(state))
        return -1;
    int index = state.top + (point.y - header) / std::max(1, state.itemHeight);
    return state.Valid(index) ? index : -1;
}

void EnsureVisible(HWND list, CListViewState& state, int index)
{
    if (!state.Valid(index))
        return;
    int page = RowsPerPage(list, state);
    if (index < state.top)
        state.top = index;
    else if (index >= state.top + page)
        state.top = index - page + 1;
    state.top = std::clamp(state.top, 0, std::max(0, state.Count() - page));
}

// Changes item `index`'s state bits in `mask` to `state` with the notifications: the parent may
// refuse the change in LVN_ITEMCHANGING. False when refused, unchanged or gone.
bool ChangeItemState(HWND list, int index, UINT newState, UINT mask)
{
    CListViewState* state = StateOfList(list);
    if (!state || !state->Valid(index))
        return false;
    UINT old = state->items[size_t(index)].state;
    UINT wanted = (old & ~mask) | (newState & mask);
    if (wanted == old)
        return false;
    NMLISTVIEW notice{};
    notice.iItem = index;
    notice.uNewState = wanted;
    notice.uOldState = old;
    notice.uChanged = LVIF_STATE;
    notice.lParam = state->items[size_t(index)].data;
    if (NotifyParent(list, notice.hdr, LVN_ITEMCHANGING))
        return false;
    state = StateOfList(list); // the parent may have changed the list meanwhile
    if (!state || !state->Valid(index))
        return false;
    state->items[size_t(index)].state = wanted;
    ShowSelection(list, *state);
    notice = NMLISTVIEW{};
    notice.iItem = index;
    notice.uNewState = wanted;
    notice.uOldState = old;
    notice.uChanged = LVIF_STATE;
    notice.lParam = state->items[size_t(index)].data;
    NotifyParent(list, notice.hdr, LVN_ITEMCHANGED);
    return true;
}

// Sets an item's state as LVM_SETITEMSTATE does (-1: every item); one focused item, and one
// selected item in a single-selection list, whatever is asked.
BOOL SetItemState(HWND list, int index, UINT newState, UINT mask)
{
    CListViewState* state = StateOfList(list);
    if (!state)
        return FALSE;
    if (index == -1) {
        // "All" can take the focus away but never give it to every item, nor select every item
        // of a single-selection list.
        UINT bits = mask;
        if (newState & LVIS_FOCUSED)
            bits &= ~UINT(LVIS_FOCUSED);
        if ((newState & LVIS_SELECTED) && (StyleOf(list) & LVS_SINGLESEL))
            bits &= ~UINT(LVIS_SELECTED);
        for (int i = 0; state && i < state->Count(); ++i) {
            ChangeItemState(list, i, newState, bits);
            state = StateOfList(list);
        }
        return TRUE;
    }
    if (!state->Valid(index))
        return FALSE;
    if ((mask & LVIS_FOCUSED) && (newState & LVIS_FOCUSED)) {
        for (int i = 0; state && i < state->Count(); ++i) {
            if (i != index && (state->items[size_t(i)].state & LVIS_FOCUSED))
                ChangeItemState(list, i, 0, LVIS_FOCUSED);
            state = StateOfList(list);
        }
    }
    if (state && (mask & LVIS_SELECTED) && (newState & LVIS_SELECTED) && (StyleOf(list) & LVS_SINGLESEL)) {
        for (int i = 0; state && i < state->Count(); ++i) {
            if (i != index && (state->items[size_t(i)].state & LVIS_SELECTED))
                ChangeItemState(list, i, 0, LVIS_SELECTED);
            state = StateOfList(list);
        }
    }
    ChangeItemState(list, index, newState, mask);
    if ((state = StateOfList(list)) && (mask & LVIS_SELECTED) && (newState & LVIS_SELECTED))
        state->mark = index;
    return TRUE;
}

// What the user's click or key does: `index` alone selected and focused (-1: nothing selected).
void SelectOnly(HWND list, int index)
{
    CListViewState* state = StateOfList(list);
    for (int i = 0; state && i < state->Count(); ++i) {
        if (i != index)
            ChangeItemState(list, i, 0, LVIS_SELECTED);
        state = StateOfList(list);
    }
    if (state && state->Valid(index)) {
        SetItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        if ((state = StateOfList(list))) {
            EnsureVisible(list, *state, index);
            ShowSelection(list, *state);
        }
    }
}

int Focused(const CListViewState& state)
{
    for (int i = 0; i < state.Count(); ++i) {
        if (state.items[size_t(i)].state & LVIS_FOCUSED)
            return i;
    }
    return -1;
}

// An owner-data list's rows are its parent's: the list keeps only their states, and tells the
// view that every row may have changed, since rows may have been inserted anywhere.
BOOL SetOwnerDataCount(HWND list, CListViewState& state, WPARAM wanted)
{
    const int count = int(std::min<WPARAM>(wanted, 1u << 22));
    const int old = state.Count();
    for (size_t i = size_t(count); i < state.items.size(); ++i)
        state.texts.Drop(state.items[i].texts);
    state.items.resize(size_t(count));
    if (state.mark >= count)
        state.mark = -1;
    state.top = std::clamp(state.top, 0, std::max(0, count - 1));
    if (CListModel* model = ModelOf(ShownTree(list, state))) {
        if (count > old)
            model->RowsInserted(old, count - old);
        else
            model->RowsRemoved(count, old - count);
        model->AllRowsChanged();
    }
    Repaint(list);
    return TRUE;
}

int InsertItem(HWND list, const LVITEMA* in)
{
    CListViewState* state = StateOfList(list);
    if (!state || !in || in->iItem < 0 || in->iSubItem != 0 || OwnerData(list))
        return -1;
    SListViewItem item;
    std::string texts;
    if (in->mask & LVIF_TEXT)
        texts = TextIn(in->pszText);
    texts.push_back('\0');
    item.texts = state->texts.Add(texts);
    if (in->mask & LVIF_PARAM)
        item.data = in->lParam;
    if (in->mask & LVIF_IMAGE)
        item.image = in->iImage;
    UINT wantedState = (in->mask & LVIF_STATE) ? (in->state & in->stateMask) : 0;
    int index = std::min(in->iItem, state->Count());
    state->items.insert(state->items.begin() + index, std::move(item));
    if (state->mark >= index)
        ++state->mark;
    if (CListModel* model = ModelOf(ShownTree(list, *state)))
        model->RowsInserted(index, 1);
    NMLISTVIEW notice{};
    notice.iItem = index;
    notice.lParam = state->items[size_t(index)].data;
    NotifyParent(list, notice.hdr, LVN_INSERTITEM);
    Repaint(list);
    if (wantedState)
        SetItemState(list, index, wantedState, wantedState);
    return index;
}

int AppendRows(HWND list, const LVQXROWSA* in)
{
    CListViewState* state = StateOfList(list);
    if (!state || OwnerData(list) || !in || in->rows < 0 || in->cells < 1 || in->cells > 256 ||
        (in->rows > 0 && !in->texts) || in->rows > std::numeric_limits<int>::max() - state->Count())
        return -1;
    const int first = state->Count();
    // Rows come in blocks: the store grows by doubling, not by each block.
    const size_t wanted = state->items.size() + size_t(in->rows);
    if (wanted > state->items.capacity())
        state->items.reserve(std::max(wanted, state->items.capacity() * 2));
    const LPCSTR* text = in->texts;
    std::vector<std::string_view> cells(size_t(in->cells));
    for (int r = 0; r < in->rows; ++r) {
        SListViewItem& item = state->items.emplace_back();
        size_t length = 0;
        for (int c = 0; c < in->cells; ++c)
            length += (cells[size_t(c)] = TextIn(text[c])).size() + 1;
        if (char* at = state->texts.Place(length, item.texts)) {
            for (int c = 0; c < in->cells; ++c) {
                const std::string_view cell = cells[size_t(c)];
                if (!cell.empty()) // an absent text has no bytes to copy from
                    std::memcpy(at, cell.data(), cell.size());
                at += cell.size();
                *at++ = '\0';
            }
        }
        text += in->cells;
        item.data = in->data ? in->data[r] : 0;
    }
    if (CListModel* model = ModelOf(ShownTree(list, *state)))
        model->RowsInserted(first, in->rows);
    Repaint(list);
    return first;
}

BOOL DeleteItem(HWND list, int index)
{
    CListViewState* state = StateOfList(list);
    if (!state || !state->Valid(index))
        return FALSE;
    NMLISTVIEW notice{};
    notice.iItem = index;
    notice.lParam = state->items[size_t(index)].data;
    NotifyParent(list, notice.hdr, LVN_DELETEITEM);
    state = StateOfList(list);
    if (!state || !state->Valid(index))
        return FALSE;
    state->texts.Drop(state->items[size_t(index)].texts);
    state->items.erase(state->items.begin() + index);
    if (state->texts.Wasteful())
        CompactTexts(*state);
    if (state->mark == index)
        state->mark = -1;
    else if (state->mark > index)
        --state->mark;
    state->top = std::clamp(state->top, 0, std::max(0, state->Count() - 1));
    if (CListModel* model = ModelOf(ShownTree(list, *state)))
        model->RowRemoved(index);
    Repaint(list);
    return TRUE;
}

BOOL DeleteAllItems(HWND list)
{
    CListViewState* state = StateOfList(list);
    if (!state)
        return FALSE;
    NMLISTVIEW notice{};
    notice.iItem = -1;
    // A parent that answers TRUE wants no LVN_DELETEITEM for each item.
    bool each = !NotifyParent(list, notice.hdr, LVN_DELETEALLITEMS);
    for (int i = 0; each && (state = StateOfList(list)) && i < state->Count(); ++i) {
        NMLISTVIEW item{};
        item.iItem = i;
        item.lParam = state->items[size_t(i)].data;
        NotifyParent(list, item.hdr, LVN_DELETEITEM);
    }
    if (!(state = StateOfList(list)))
        return FALSE;
    state->items.clear();
    state->texts.Clear();
    state->mark = -1;
    state->top = 0;
    if (CListModel* model = ModelOf(ShownTree(list, *state)))
        model->RowsCleared();
    Repaint(list);
    return TRUE;
}

BOOL SetItem(HWND list, const LVITEMA* in)
{
    CListViewState* state = StateOfList(list);
    if (!state || !in || !state->Valid(in->iItem) || in->iSubItem < 0 || in->iSubItem > 0xFFFF)
        return FALSE;
    SListViewItem& item = state->items[size_t(in->iItem)];
    if (in->mask & LVIF_TEXT) {
        SetCellText(*state, item, in->iSubItem, TextIn(in->pszText));
        if (CListModel* model = ModelOf(ShownTree(list, *state)))
            model->RowChanged(in->iItem);
    }
    if (in->iSubItem > 0 && (in->mask & LVIF_IMAGE)) {
        if (!item.subImages)
            item.subImages = std::make_unique<std::vector<int>>();
        if (item.subImages->size() <= size_t(in->iSubItem))
            item.subImages->resize(size_t(in->iSubItem) + 1, -1);
        (*item.subImages)[size_t(in->iSubItem)] = in->iImage;
    }
    if (in->iSubItem == 0) {
        if (in->mask & LVIF_PARAM)
            item.data = in->lParam;
        if (in->mask & LVIF_IMAGE)
            item.image = in->iImage;
        if (in->mask & LVIF_STATE)
            SetItemState(list, in->iItem, in->state, in->stateMask);
    }
    return TRUE;
}

BOOL GetItem(HWND list, LVITEMA* out)
{
    CListViewState* state = StateOfList(list);
    if (!state || !out || !state->Valid(out->iItem))
        return FALSE;
    if (out->mask & LVIF_TEXT) {
        CopyOut(ItemText(list, *state, out->iItem, out->iSubItem), out->pszText, out->cchTextMax);
        if (!(state = StateOfList(list)) || !state->Valid(out->iItem))
            return FALSE;
    }
    const SListViewItem& item = state->items[size_t(out->iItem)];
    if (out->mask & LVIF_PARAM)
        out->lParam = item.data;
    if ((out->mask & LVIF_IMAGE) && out->iSubItem > 0)
        out->iImage = item.subImages && size_t(out->iSubItem) < item.subImages->size()
                          ? std::max((*item.subImages)[size_t(out->iSubItem)], 0)
                          : 0;
    else if (out->mask & LVIF_IMAGE)
        out->iImage = item.image;
    if (out->mask & LVIF_STATE)
        out->state = item.state & out->stateMask;
    return TRUE;
}

int GetNextItem(const CListViewState& state, int start, UINT flags)
{
    UINT wanted = flags & (LVNI_SELECTED | LVNI_FOCUSED);
    int step = (flags & LVNI_ABOVE) ? -1 : 1;
    for (int i = start + step; i >= 0 && i < state.Count(); i += step) {
        if ((state.items[size_t(i)].state & wanted) == wanted)
            return i;
    }
    return -1;
}

// LVSCW_AUTOSIZE: as wide as the widest cell; LVSCW_AUTOSIZE_USEHEADER: the heading too, and
// the last column fills what is left of the client area.
int AutoWidth(HWND list, const CListViewState& state, int index, bool useHeader)
{
    const SListColumn& column = state.columns[size_t(index)];
    int width = 0;
    // One DC for every row, and one measure for texts that differ only in their digits when the
    // font's digits are all as wide: a column of 10^5 times or values is measured in a few goes.
    WithListFont(state.font, [&](HDC dc) {
        auto extent = [dc](std::string_view text) {
            SIZE size{};
            GetTextExtentPoint32A(dc, text.data(), int(std::min<size_t>(text.size(), 1u << 20)), &size);
            return int(size.cx);
        };
        bool evenDigits = true;
        const int zero = extent("0");
        for (char digit = '1'; digit <= '9' && evenDigits; ++digit)
            evenDigits = extent(std::string(1, digit)) == zero;
        auto shapeOf = [evenDigits](char c) { return evenDigits && c >= '1' && c <= '9' ? '0' : c; };
        std::unordered_map<std::string, int> measured;
        std::string key; // the last text's shape: the next of the same shape is neither copied nor looked up
        int keyWidth = -1;
        auto measure = [&](std::string_view text) {
            if (keyWidth < 0 || text.size() != key.size() ||
                !std::equal(text.begin(), text.end(), key.begin(),
                            [&](char c, char shaped) { return shapeOf(c) == shaped; })) {
                key.assign(text);
                std::transform(key.begin(), key.end(), key.begin(), shapeOf);
                auto found = measured.find(key);
                if (found == measured.end())
                    found = measured.emplace(key, extent(text)).first;
                keyWidth = found->second;
            }
            width = std::max(width, keyWidth + 12);
        };
        if (useHeader)
            measure(column.text);
        if (OwnerData(list)) {
            for (int row = 0; row < state.Count(); ++row)
                measure(ItemText(list, state, row, column.subItem));
        } else {
            for (const SListViewItem& item : state.items)
                measure(CellText(state, item, column.subItem));
        }
    });
    if (useHeader && size_t(index) + 1 == state.columns.size()) {
        RECT client;
        GetClientRect(list, &client);
        int others = TotalWidth(state) - std::max(0, column.width);
        width = std::max(width, int(client.right) - others);
    }
    return width;
}

BOOL SetColumnWidth(HWND list, CListViewState& state, int index, int width)
{
    if (index < 0 || size_t(index) >= state.columns.size())
        return FALSE;
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
        width = AutoWidth(list, state, index, width == LVSCW_AUTOSIZE_USEHEADER);
    state.columns[size_t(index)].width = std::max(0, width);
    if (QTreeView* tree = TreeOf(list, state))
        tree->setColumnWidth(index, state.columns[size_t(index)].width);
    return TRUE;
}

int InsertColumn(HWND list, CListViewState& state, int index, const LVCOLUMNA* in)
{
    if (!in || index < 0 || state.columns.size() >= 0x7FFF)
        return -1;
    SListColumn column;
    index = std::min(index, int(state.columns.size()));
    column.subItem = (in->mask & LVCF_SUBITEM) ? std::clamp(in->iSubItem, 0, 0xFFFF) : index;
    if (in->mask & LVCF_TEXT)
        column.text = TextIn(in->pszText);
    if (in->mask & LVCF_WIDTH)
        column.width = std::max(0, in->cx);
    if (in->mask & LVCF_FMT)
        column.format = in->fmt & LVCFMT_JUSTIFYMASK;
    std::vector<int> order = ColumnOrder(state);
    for (int& c : order)
        c += c >= index ? 1 : 0;
    order.insert(order.begin() + index, index);
    state.order = std::move(order);
    state.columns.insert(state.columns.begin() + index, std::move(column));
    ShowAll(list, state);
    return index;
}

BOOL SetColumn(HWND list, CListViewState& state, int index, const LVCOLUMNA* in)
{
    if (!in || index < 0 || size_t(index) >= state.columns.size())
        return FALSE;
    SListColumn& column = state.columns[size_t(index)];
    if (in->mask & LVCF_TEXT)
        column.text = TextIn(in->pszText);
    if (in->mask & LVCF_WIDTH)
        column.width = std::max(0, in->cx);
    if (in->mask & LVCF_FMT)
        column.format = in->fmt & LVCFMT_JUSTIFYMASK;
    if (in->mask & LVCF_SUBITEM)
        column.subItem = std::clamp(in->iSubItem, 0, 0xFFFF);
    ShowAll(list, state);
    return TRUE;
}

BOOL GetColumn(const CListViewState& state, int index, LVCOLUMNA* out)
{
    if (!out || index < 0 || size_t(index) >= state.columns.size())
        return FALSE;
    const SListColumn& column = state.columns[size_t(index)];
    if (out->mask & LVCF_TEXT)
        CopyOut(column.text, out->pszText, out->cchTextMax);
    if (out->mask & LVCF_WIDTH)
        out->cx = column.width;
    if (out->mask & LVCF_FMT)
        out->fmt = column.format;
    if (out->mask & LVCF_SUBITEM)
        out->iSubItem = column.subItem;
    return TRUE;
}

// Where a navigation key moves the focus from `from`; -1 for other keys or an empty list.
int KeyTarget(HWND list, const CListViewState& state, WPARAM key, int from)
{
    if (state.Count() == 0)
        return -1;
    int page = RowsPerPage(list, state);
    int target;
    switch (key) {
    case VK_UP:
        target = from < 0 ? 0 : from - 1;
        break;
    case VK_DOWN:
        target = from < 0 ? 0 : from + 1;
        break;
    case VK_PRIOR:
        target = from - page + 1;
        break;
    case VK_NEXT:
        target = from + page - 1;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = state.Count() - 1;
        break;
    default:
        return -1;
    }
    return std::clamp(target, 0, state.Count() - 1);
}

void NotifyActivate(HWND list, UINT code, int index, LPARAM lParam)
{
    NMITEMACTIVATE notice{};
    notice.iItem = index;
    notice.ptAction = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    NotifyParent(list, notice.hdr, code);
}

LRESULT HeaderProc(HWND header, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT ListViewProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    CListViewState* state = StateOfList(list);
    switch (message) {
    case WM_CREATE:
        if (state) {
            MeasureRows(*state);
            state->header =
                CreateWindowExA(0, WC_HEADERA, "", WS_CHILD, 0, 0, 0, 0, list, nullptr, nullptr, nullptr);
            ShowAll(list, *state);
        }
        return state && state->header ? 0 : -1;
    case WM_SETFONT:
        if (state) {
            state->font = reinterpret_cast<HFONT>(wParam);
            MeasureRows(*state);
            ShowAll(list, *state);
        }
        return DefControlProc(list, message, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETREDRAW:
        if (state) {
            state->redraw = wParam != 0;
            if (state->redraw && state->stale) {
                ShowAll(list, *state);
                Repaint(list);
            }
        }
        return DefControlProc(list, message, wParam, lParam);
    case LVM_GETBKCOLOR:
        return state ? ColorOr(state->background, GetSysColor(COLOR_WINDOW)) : 0;
    case LVM_GETTEXTCOLOR:
        return state ? ColorOr(state->textColor, GetSysColor(COLOR_WINDOWTEXT)) : 0;
    case LVM_GETTEXTBKCOLOR:
        return state ? ColorOr(state->textBackground, ColorOr(state->background, GetSysColor(COLOR_WINDOW)))
                     : 0;
    case LVM_SETBKCOLOR:
    case LVM_SETTEXTCOLOR:
    case LVM_SETTEXTBKCOLOR:
        if (!state)
            return FALSE;
        (message == LVM_SETBKCOLOR     ? state->background
         : message == LVM_SETTEXTCOLOR ? state->textColor
                                       : state->textBackground) = COLORREF(lParam);
        ShowColors(list, *state);
        Repaint(list);
        return TRUE;
    case LVM_GETHEADER:
        return state ? LRESULT(state->header) : 0;
    case LVM_GETITEMCOUNT:
        return state ? state->Count() : 0;
    case LVM_INSERTITEMA:
        return InsertItem(list, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_SETITEMCOUNT:
        if (state && OwnerData(list))
            return SetOwnerDataCount(list, *state, wParam);
        // Room for the items about to come, so that adding them does not move them all.
        if (state)
            state->items.reserve(std::min<size_t>(wParam, 1u << 20));
        return state ? TRUE : FALSE;
    case LVM_QXAPPENDROWSA:
        return AppendRows(list, reinterpret_cast<const LVQXROWSA*>(lParam));
    case LVM_SETITEMA:
        return SetItem(list, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_GETITEMA:
        return GetItem(list, reinterpret_cast<LVITEMA*>(lParam));
    case LVM_SETITEMTEXTA: {
        auto* in = reinterpret_cast<const LVITEMA*>(lParam);
        if (!in)
            return FALSE;
        LVITEMA item = *in;
        item.iItem = int(wParam);
        item.mask = LVIF_TEXT;
        return SetItem(list, &item);
    }
    case LVM_GETITEMTEXTA: {
        auto* out = reinterpret_cast<LVITEMA*>(lParam);
        if (!state || !out || !state->Valid(int(wParam)))
            return 0;
        return CopyOut(ItemText(list, *state, int(wParam), out->iSubItem), out->pszText, out->cchTextMax);
    }
    case LVM_DELETEITEM:
        return DeleteItem(list, int(wParam));
    case LVM_DELETEALLITEMS:
        return DeleteAllItems(list);
    case LVM_SETITEMSTATE: {
        auto* in = reinterpret_cast<const LVITEMA*>(lParam);
        return in ? SetItemState(list, int(wParam), in->state, in->stateMask) : FALSE;
    }
    case LVM_GETITEMSTATE:
        return state && state->Valid(int(wParam)) ? LRESULT(state->items[size_t(wParam)].state & UINT(lParam))
                                                  : 0;
    case LVM_GETNEXTITEM:
        return state ? GetNextItem(*state, int(wParam), UINT(LOWORD(lParam))) : -1;
    case LVM_GETSELECTEDCOUNT:
        return state ? std::count_if(state->items.begin(), state->items.end(),
                                     [](const SListViewItem& item) { return item.state & LVIS_SELECTED; })
                     : 0;
    case LVM_GETSELECTIONMARK:
        return state ? state->mark : -1;
    case LVM_SETSELECTIONMARK: {
        if (!state)
            return -1;
        int old = state->mark;
        state->mark = state->Valid(int(lParam)) ? int(lParam) : -1;
        return old;
    }
    case LVM_INSERTCOLUMNA:
        return state ? InsertColumn(list, *state, int(wParam), reinterpret_cast<const LVCOLUMNA*>(lParam))
                     : -1;
    case LVM_SETCOLUMNA:
        return state ? SetColumn(list, *state, int(wParam), reinterpret_cast<const LVCOLUMNA*>(lParam))
                     : FALSE;
    case LVM_GETCOLUMNA:
        return state ? GetColumn(*state, int(wParam), reinterpret_cast<LVCOLUMNA*>(lParam)) : FALSE;
    case LVM_DELETECOLUMN: {
        if (!state || wParam >= state->columns.size())
            return FALSE;
        std::vector<int> order = ColumnOrder(*state);
        order.erase(std::find(order.begin(), order.end(), int(wParam)));
        for (int& c : order)
            c -= c > int(wParam) ? 1 : 0;
        state->order = std::move(order);
        state->columns.erase(state->columns.begin() + ptrdiff_t(wParam));
        ShowAll(list, *state);
        return TRUE;
    }
    case LVM_SORTITEMS:
        return SortItems(list, LPARAM(wParam), reinterpret_cast<PFNLVCOMPARE>(lParam));
    case LVM_SETCOLUMNORDERARRAY:
        return state ? SetColumnOrder(list, *state, wParam, reinterpret_cast<const int*>(lParam)) : FALSE;
    case LVM_GETCOLUMNORDERARRAY:
        return state ? GetColumnOrder(*state, wParam, reinterpret_cast<int*>(lParam)) : FALSE;
    case WM_PAINT: {
        // The rows are the widget's; the surface is left "not drawn" for the owner's layer.
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(list, &ps)) {
            HBRUSH notDrawn = CreateSolidBrush(kNotDrawn);
            FillRect(dc, &ps.rcPaint, notDrawn);
            DeleteObject(notDrawn);
        }
        EndPaint(list, &ps);
        if ((state = StateOfList(list)))
            state->layerReady = true;
        return 0;
    }
    case LVM_GETCOLUMNWIDTH:
        return state && wParam < state->columns.size() ? state->columns[wParam].width : 0;
    case LVM_SETCOLUMNWIDTH:
        return state ? SetColumnWidth(list, *state, int(wParam), int(SHORT(LOWORD(lParam)))) : FALSE;
    case LVM_GETSTRINGWIDTHA:
        return state && lParam ? TextWidth(state->font, reinterpret_cast<LPCSTR>(lParam)) : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        if (!state)
            return 0;
        DWORD old = state->exStyle;
        DWORD mask = wParam ? DWORD(wParam) : ~DWORD(0);
        state->exStyle = (old & ~mask) | (DWORD(lParam) & mask);
        if (QTreeView* tree = TreeOf(list, *state))
            tree->header()->setSectionsMovable(state->exStyle & LVS_EX_HEADERDRAGDROP);
        return old;
    }
    case LVM_SETIMAGELIST: {
        if (!state || wParam != LVSIL_SMALL)
            return 0;
        CImageList* old = state->smallImages;
        state->smallImages = reinterpret_cast<CImageList*>(lParam);
        Repaint(list);
        return LRESULT(old);
    }
    case LVM_GETIMAGELIST:
        return state && wParam == LVSIL_SMALL ? LRESULT(state->smallImages) : 0;
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return state ? state->exStyle : 0;
    case LVM_GETTOPINDEX:
        return state ? state->top : 0;
    case LVM_GETCOUNTPERPAGE:
        return state ? RowsPerPage(list, *state) : 0;
    case LVM_ENSUREVISIBLE:
        if (!state || !state->Valid(int(wParam)))
            return FALSE;
        EnsureVisible(list, *state, int(wParam));
        ShowSelection(list, *state);
        return TRUE;
    case LVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!state || !rect || !state->Valid(int(wParam)))
            return FALSE;
        *rect = ItemRect(list, *state, int(wParam));
        return TRUE;
    }
    case LVM_HITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!state || !info)
            return -1;
        info->iItem = HitItem(list, *state, info->pt);
        info->iSubItem = 0;
        info->flags = info->iItem >= 0 ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
        return info->iItem;
    }
    case WM_LBUTTONDOWN: {
        SetFocus(list);
        if (!(state = StateOfList(list)))
            return 0;
        int index = HitItem(list, *state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        bool toggle = (wParam & MK_CONTROL) && !(StyleOf(list) & LVS_SINGLESEL);
        if (toggle && index >= 0) {
            UINT selected = state->items[size_t(index)].state & LVIS_SELECTED;
            SetItemState(list, index, (selected ^ LVIS_SELECTED) | LVIS_FOCUSED,
                         LVIS_SELECTED | LVIS_FOCUSED);
        } else {
            SelectOnly(list, index);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        if (state)
            NotifyActivate(list, NM_CLICK,
                           HitItem(list, *state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), lParam);
        return 0;
    case WM_RBUTTONUP:
        // The parent that handles the click answers non-zero; otherwise the context menu follows.
        if (state) {
            NMITEMACTIVATE notice{};
            notice.iItem = HitItem(list, *state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            notice.ptAction = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (NotifyParent(list, notice.hdr, NM_RCLICK))
                return 0;
        }
        return DefControlProc(list, message, wParam, lParam);
    case WM_LBUTTONDBLCLK:
        if (state)
            NotifyActivate(list, NM_DBLCLK,
                           HitItem(list, *state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), lParam);
        return 0;
    case WM_KEYDOWN: {
        NMLVKEYDOWN notice{};
        notice.wVKey = WORD(wParam);
        NotifyParent(list, notice.hdr, LVN_KEYDOWN);
        if (!(state = StateOfList(list)))
            return 0;
        int target = KeyTarget(list, *state, wParam, Focused(*state));
        if (target >= 0)
            SelectOnly(list, target);
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (state) {
            int lines = -SHORT(HIWORD(wParam)) / WHEEL_DELTA * 3;
            state->top =
                std::clamp(state->top + lines, 0, std::max(0, state->Count() - RowsPerPage(list, *state)));
            ShowSelection(list, *state);
        }
        return 0;
    case WM_SETFOCUS: {
        if (QWidget* widget = WidgetOf(list))
            widget->setFocus(Qt::OtherFocusReason);
        NMHDR notice{};
        NotifyParent(list, notice, NM_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS: {
        NMHDR notice{};
        NotifyParent(list, notice, NM_KILLFOCUS);
        return 0;
    }
    case WM_STYLECHANGED:
        if (state)
            ShowAll(list, *state);
        return 0;
    default:
        return DefControlProc(list, message, wParam, lParam);
    }
}

// The header answers from its list view's columns.
LRESULT HeaderProc(HWND header, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND list = GetParent(header);
    CListViewState* state =
        list && KindOf(LookupWindow(list)) == EWindowKind::ListView ? StateOfList(list) : nullptr;
    switch (message) {
    case HDM_GETITEMCOUNT:
        return state ? LRESULT(state->columns.size()) : -1;
    case HDM_GETITEMA: {
        auto* out = reinterpret_cast<HDITEMA*>(lParam);
        if (!state || !out || wParam >= state->columns.size())
            return FALSE;
        const SListColumn& column = state->columns[wParam];
        if (out->mask & HDI_WIDTH)
            out->cxy = column.width;
        if (out->mask & HDI_TEXT)
            CopyOut(column.text, out->pszText, out->cchTextMax);
        if (out->mask & HDI_FORMAT)
            out->fmt =
                HDF_STRING | (column.format & HDF_JUSTIFYMASK) | (column.ownerDraw ? HDF_OWNERDRAW : 0);
        if (out->mask & HDI_ORDER) {
            std::vector<int> order = ColumnOrder(*state);
            out->iOrder = int(std::find(order.begin(), order.end(), int(wParam)) - order.begin());
        }
        return TRUE;
    }
    case HDM_SETITEMA: {
        auto* in = reinterpret_cast<const HDITEMA*>(lParam);
        if (!state || !in || wParam >= state->columns.size())
            return FALSE;
        LVCOLUMNA column{};
        column.mask = ((in->mask & HDI_WIDTH) ? LVCF_WIDTH : 0) | ((in->mask & HDI_TEXT) ? LVCF_TEXT : 0) |
                      ((in->mask & HDI_FORMAT) ? LVCF_FMT : 0);
        column.cx = in->cxy;
        column.pszText = in->pszText;
        column.fmt = in->fmt & HDF_JUSTIFYMASK;
        if (in->mask & HDI_FORMAT)
            state->columns[wParam].ownerDraw = in->fmt & HDF_OWNERDRAW;
        return SetColumn(list, *state, int(wParam), &column);
    }
    case HDM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!state || !rect || wParam >= state->columns.size())
            return FALSE;
        int left = 0;
        for (int c : ColumnOrder(*state)) {
            if (c == int(wParam))
                break;
            left += std::max(0, state->columns[size_t(c)].width);
        }
        *rect = RECT{left, 0, left + state->columns[wParam].width, state->headerHeight};
        return TRUE;
    }
    case HDM_ORDERTOINDEX: {
        std::vector<int> order = state ? ColumnOrder(*state) : std::vector<int>();
        return wParam < order.size() ? order[wParam] : LRESULT(wParam);
    }
    case HDM_GETORDERARRAY:
        return state ? GetColumnOrder(*state, wParam, reinterpret_cast<int*>(lParam)) : FALSE;
    case HDM_SETORDERARRAY:
        return state ? SetColumnOrder(list, *state, wParam, reinterpret_cast<const int*>(lParam)) : FALSE;
    default:
        return DefControlProc(header, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterListViewClass()
{
    RegisterSystemClass(WC_LISTVIEWA, ListViewProc, EWindowKind::ListView, CS_DBLCLKS,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
    RegisterSystemClass(WC_HEADERA, HeaderProc, EWindowKind::Plain, CS_DBLCLKS,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
