// CColumnTreeCtrl: items owned by their parents; rows are the shown items in order, drawn one
// under the other below an optional header row.
#include "ui/columntree.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cstring>
#include <functional>

IMPLEMENT_DYNAMIC(CColumnTreeCtrl, CWnd)

BEGIN_MESSAGE_MAP(CColumnTreeCtrl, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYDOWN()
ON_WM_GETDLGCODE()
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

namespace {

// The class procedure does nothing of its own; every message it gets goes to DefWindowProcA.
LRESULT ColumnTreeDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcA(window, message, wParam, lParam);
}

constexpr COLORREF LineColour = RGB(128, 128, 128);
constexpr COLORREF HeaderColour = RGB(224, 224, 224);

} // namespace

const char* CColumnTreeCtrl::ClassName()
{
    // The lambda runs once, on the first call, so the class is registered once per process; every
    // later call returns the same name, whatever RegisterClassA returned. CS_DBLCLKS is what makes
    // WM_LBUTTONDBLCLK reach OnLButtonDblClk.
    static const char* name = [] {
        WNDCLASSA cls{};
        cls.style = CS_DBLCLKS;
        cls.lpfnWndProc = ColumnTreeDefaultProc;
        cls.lpszClassName = "QxColumnTree";
        cls.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        ::RegisterClassA(&cls);
        return "QxColumnTree";
    }();
    return name;
}

CColumnTreeCtrl::CColumnTreeCtrl()
{
    // Column 0 is the tree column and always exists; each item keeps text only for columns 1 and
    // up, so item->columns always has GetColumnCount() - 1 entries.
    m_columns.push_back(SColumn{CString(), 100});
}

CColumnTreeCtrl::~CColumnTreeCtrl()
{
    DestroyWindow();
}

BOOL CColumnTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(ClassName(), "", style | WS_CHILD, rect, parent, id);
}

// Takes the place of a dialog control with the same id: copies its rectangle in the parent's
// client coordinates and its visible, tab-stop, border and disabled bits, adds a vertical scroll
// bar, then destroys it. Fails with FALSE if the parent has no window or no child with that id.
BOOL CColumnTreeCtrl::CreateOver(UINT id, CWnd* parent)
{
    if (!parent || !parent->m_hWnd)
        return FALSE;
    HWND item = ::GetDlgItem(parent->m_hWnd, int(id));
    if (!item)
        return FALSE;
    RECT rect{};
    ::GetWindowRect(item, &rect);
    ::MapWindowPoints(nullptr, parent->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    const DWORD style =
        DWORD(::GetWindowLongA(item, GWL_STYLE)) & (WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_DISABLED);
    // Read before the old item is destroyed, since afterwards its place in the z-order is gone.
    HWND before = ::GetWindow(item, GW_HWNDPREV);
    if (!Create(style | WS_CHILD | WS_VSCROLL, rect, parent, id))
        return FALSE;
    ::DestroyWindow(item);
    // The tab order is the item's.
    ::SetWindowPos(m_hWnd, before ? before : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}

// New columns go before an existing one from index 1 up; column 0 cannot be displaced and gives
// -1. The index is clamped to the count, so InsertColumn(9, ...) with three columns appends at 3.
// A negative width becomes 0.
int CColumnTreeCtrl::InsertColumn(int column, LPCSTR title, int width)
{
    if (column < 1)
        return -1;
    column = std::min(column, GetColumnCount());
    m_columns.insert(m_columns.begin() + column, SColumn{CString(title ? title : ""), std::max(0, width)});
    // A std::function so the lambda can call itself for each level of children.
    std::function<void(std::vector<std::unique_ptr<SColumnTreeItem>>&)> widen =
        [&](std::vector<std::unique_ptr<SColumnTreeItem>>& list) {
            for (auto& item : list) {
                // Item column strings are offset by one from column indices, so new column 2
                // inserts at item->columns[1], at every depth.
                item->columns.insert(item->columns.begin() + (column - 1), CString());
                widen(item->children);
            }
        };
    widen(m_top);
    Changed();
    return column;
}

int CColumnTreeCtrl::GetColumnWidth(int column) const
{
    return column >= 0 && column < GetColumnCount() ? m_columns[size_t(column)].width : 0;
}

BOOL CColumnTreeCtrl::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= GetColumnCount())
        return FALSE;
    m_columns[size_t(column)].width = std::max(0, width);
    Changed();
    return TRUE;
}

CString CColumnTreeCtrl::GetColumnTitle(int column) const
{
    return column >= 0 && column < GetColumnCount() ? m_columns[size_t(column)].title : CString();
}

void CColumnTreeCtrl::SetTreeStyle(DWORD style)
{
    m_treeStyle = style;
    Changed();
}

void CColumnTreeCtrl::ShowHeader(BOOL show)
{
    m_header = show;
    Changed();
}

void CColumnTreeCtrl::SetImageList(CImageList* images)
{
    m_images = images;
    Changed();
}

// Checks a handle by a full depth-first search of the tree; every accessor taking an item calls
// it, so a deleted or foreign handle gets a failure value instead of being dereferenced. Null and
// CTI_ROOT are never owned.
bool CColumnTreeCtrl::Owns(HCTITEM item) const
{
    if (!item || item == CTI_ROOT)
        return false;
    std::function<bool(const std::vector<std::unique_ptr<SColumnTreeItem>>&)> search =
        [&](const std::vector<std::unique_ptr<SColumnTreeItem>>& list) {
            for (const auto& child : list)
                if (child.get() == item || search(child->children))
                    return true;
            return false;
        };
    return search(m_top);
}

HCTITEM CColumnTreeCtrl::InsertItem(LPCSTR text, int image, HCTITEM parent)
{
    // Null or CTI_ROOT puts the item at the top level; a parent not in this tree gives nullptr and
    // inserts nothing.
    if (parent && parent != CTI_ROOT && !Owns(parent))
        return nullptr;
    auto item = std::make_unique<SColumnTreeItem>();
    item->text = text ? text : "";
    // One image serves both states until SetItemImage gives a separate selected image.
    item->image = item->selectedImage = image;
    item->parent = parent == CTI_ROOT ? nullptr : parent;
    item->columns.resize(size_t(GetColumnCount() - 1));
    // Taken before the move; the item keeps its address inside the unique_ptr, so the handle stays
    // valid.
    HCTITEM handle = item.get();
    (item->parent ? item->parent->children : m_top).push_back(std::move(item));
    Changed();
    return handle;
}

void CColumnTreeCtrl::DeleteAllItems()
{
    // The selection is cleared first so the parent's CTN_SELCHANGED names the old item while it
    // still exists.
    if (m_selected)
        SelectItem(nullptr);
    m_top.clear();
    m_scroll = 0;
    Changed();
}

BOOL CColumnTreeCtrl::SetSubItemText(HCTITEM item, int column, LPCSTR text)
{
    if (!Owns(item) || column < 0 || column >= GetColumnCount())
        return FALSE;
    if (column == 0)
        item->text = text ? text : "";
    else
        item->columns[size_t(column - 1)] = text ? text : "";
    Changed();
    return TRUE;
}

CString CColumnTreeCtrl::GetItemText(HCTITEM item, int column) const
{
    if (!Owns(item) || column < 0 || column >= GetColumnCount())
        return CString();
    return column == 0 ? item->text : item->columns[size_t(column - 1)];
}

BOOL CColumnTreeCtrl::SetItemImage(HCTITEM item, int image, int selectedImage)
{
    if (!Owns(item))
        return FALSE;
    item->image = image;
    item->selectedImage = selectedImage;
    Changed();
    return TRUE;
}

int CColumnTreeCtrl::GetItemImage(HCTITEM item) const
{
    return Owns(item) ? item->image : -1;
}

BOOL CColumnTreeCtrl::SetItemData(HCTITEM item, DWORD_PTR data)
{
    if (!Owns(item))
        return FALSE;
    item->data = data;
    return TRUE;
}

DWORD_PTR CColumnTreeCtrl::GetItemData(HCTITEM item) const
{
    return Owns(item) ? item->data : 0;
}

HCTITEM CColumnTreeCtrl::GetRootItem() const
{
    return m_top.empty() ? nullptr : m_top.front().get();
}

HCTITEM CColumnTreeCtrl::GetChildItem(HCTITEM item) const
{
    // Null or CTI_ROOT asks for the children of the invisible root, that is the first top-level
    // item.
    if (item == CTI_ROOT || !item)
        return GetRootItem();
    return Owns(item) && !item->children.empty() ? item->children.front().get() : nullptr;
}

HCTITEM CColumnTreeCtrl::GetNextSiblingItem(HCTITEM item) const
{
    if (!Owns(item))
        return nullptr;
    const auto& list = item->parent ? item->parent->children : m_top;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& child) { return child.get() == item; });
    return it != list.end() && it + 1 != list.end() ? (it + 1)->get() : nullptr;
}

HCTITEM CColumnTreeCtrl::GetParentItem(HCTITEM item) const
{
    return Owns(item) ? item->parent : nullptr;
}

int CColumnTreeCtrl::GetCount() const
{
    std::function<int(const std::vector<std::unique_ptr<SColumnTreeItem>>&)> count =
        [&](const std::vector<std::unique_ptr<SColumnTreeItem>>& list) {
            int total = 0;
            for (const auto& child : list)
                total += 1 + count(child->children);
            return total;
        };
    return count(m_top);
}

BOOL CColumnTreeCtrl::Expand(HCTITEM item, BOOL expand)
{
    if (!Owns(item))
        return FALSE;
    item->expanded = expand != FALSE;
    // A selection hidden by the collapse moves to the collapsed item.
    for (HCTITEM up = m_selected ? m_selected->parent : nullptr; up && !expand; up = up->parent)
        if (up == item) {
            SelectItem(item);
            break;
        }
    Changed();
    return TRUE;
}

BOOL CColumnTreeCtrl::IsExpanded(HCTITEM item) const
{
    return Owns(item) && item->expanded;
}

void CColumnTreeCtrl::Notify(UINT code, HCTITEM oldItem, HCTITEM newItem)
{
    // Without a window or a parent no notification goes out. The send is synchronous, so the
    // parent's handler runs before the caller continues.
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!parent)
        return;
    NMCOLUMNTREE info{};
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    info.hdr.code = code;
    info.oldItem = oldItem;
    info.newItem = newItem;
    ::SendMessageA(parent, WM_NOTIFY, WPARAM(info.hdr.idFrom), LPARAM(&info));
}

BOOL CColumnTreeCtrl::SelectItem(HCTITEM item)
{
    if (item && !Owns(item))
        return FALSE;
    // Selecting the current item again sends no notification.
    if (item == m_selected)
        return TRUE;
    HCTITEM old = m_selected;
    m_selected = item;
    // State and display are updated before the parent is told, so a handler reading the selection
    // sees the new one.
    Changed();
    Notify(CTN_SELCHANGED, old, item);
    return TRUE;
}

// A pre-order walk that enters only expanded items; an item's index here is its row number, with
// the first top-level item at row 0. It is rebuilt on every call.
std::vector<HCTITEM> CColumnTreeCtrl::VisibleItems() const
{
    std::vector<HCTITEM> rows;
    std::function<void(const std::vector<std::unique_ptr<SColumnTreeItem>>&)> walk =
        [&](const std::vector<std::unique_ptr<SColumnTreeItem>>& list) {
            for (const auto& child : list) {
                rows.push_back(child.get());
                if (child->expanded)
                    walk(child->children);
            }
        };
    walk(m_top);
    return rows;
}

int CColumnTreeCtrl::RowsShown() const
{
    RECT client{};
    if (m_hWnd)
        GetClientRect(&client);
    // At least one row, so paging always moves and a window not yet created still counts one row.
    return std::max(1, int((client.bottom - Top()) / RowHeight));
}

BOOL CColumnTreeCtrl::EnsureVisible(HCTITEM item)
{
    if (!Owns(item))
        return FALSE;
    // Every ancestor is expanded so the item has a row at all.
    for (HCTITEM up = item->parent; up; up = up->parent)
        up->expanded = true;
    std::vector<HCTITEM> rows = VisibleItems();
    const int row = int(std::find(rows.begin(), rows.end(), item) - rows.begin());
    // Scrolls as little as needed: an item above the view becomes the top row, one below becomes
    // the bottom row. With 10 rows shown, m_scroll 0 and the item at row 15, m_scroll becomes 6.
    if (row < m_scroll)
        m_scroll = row;
    else if (row >= m_scroll + RowsShown())
        m_scroll = row - RowsShown() + 1;
    Changed();
    return TRUE;
}

BOOL CColumnTreeCtrl::GetItemRect(HCTITEM item, RECT* rect) const
{
    if (!rect || !Owns(item))
        return FALSE;
    std::vector<HCTITEM> rows = VisibleItems();
    auto it = std::find(rows.begin(), rows.end(), item);
    if (it == rows.end())
        return FALSE;
    // An item under a collapsed ancestor or scrolled above the view gives FALSE.
    const int row = int(it - rows.begin()) - m_scroll;
    if (row < 0)
        return FALSE;
    RECT client{};
    GetClientRect(&client);
    *rect = RECT{0, Top() + row * RowHeight, client.right, Top() + (row + 1) * RowHeight};
    // A row below the bottom still gets its rectangle filled, but the result is FALSE.
    return rect->top < client.bottom;
}

HCTITEM CColumnTreeCtrl::HitTest(POINT point) const
{
    if (point.y < Top() || point.x < 0)
        return nullptr;
    std::vector<HCTITEM> rows = VisibleItems();
    // The x position only has to be non-negative. With m_scroll 5, a point RowHeight * 2 below
    // Top() is row 7.
    const size_t row = size_t((point.y - Top()) / RowHeight + m_scroll);
    return row < rows.size() ? rows[row] : nullptr;
}

// Measured with DEFAULT_GUI_FONT, the font OnPaint selects. Each item needs (depth + 1) * Indent,
// plus the image width and 3 when there is an image list, plus its text and 4; the widest of all
// items becomes column 0's width, collapsed ones included.
int CColumnTreeCtrl::FitTreeColumn()
{
    CClientDC dc(this);
    CGdiObject* old = dc.SelectStockObject(DEFAULT_GUI_FONT);
    int widest = 0;
    std::function<void(const std::vector<std::unique_ptr<SColumnTreeItem>>&, int)> walk =
        [&](const std::vector<std::unique_ptr<SColumnTreeItem>>& list, int depth) {
            for (const auto& child : list) {
                const int text = dc.GetTextExtent(child->text, child->text.GetLength()).cx;
                widest = std::max(widest,
                                  (depth + 1) * Indent + (m_images ? m_images->Width() + 3 : 0) + text + 4);
                walk(child->children, depth + 1);
            }
        };
    walk(m_top, 0);
    dc.SelectObject(old);
    SetColumnWidth(0, widest);
    return widest;
}

int CColumnTreeCtrl::FitColumnToTitle(int column)
{
    // Column 0 and out-of-range columns give 0 and are not touched.
    if (column < 1 || column >= GetColumnCount())
        return 0;
    CClientDC dc(this);
    CGdiObject* old = dc.SelectStockObject(DEFAULT_GUI_FONT);
    const CString& title = m_columns[size_t(column)].title;
    // A title is drawn from 4 pixels in to 2 before the column's right edge.
    const int needed = int(dc.GetTextExtent(title, title.GetLength()).cx) + 4 + 2;
    dc.SelectObject(old);
    // A column is only ever widened to fit its title, never narrowed.
    if (needed > GetColumnWidth(column))
        SetColumnWidth(column, needed);
    return GetColumnWidth(column);
}

void CColumnTreeCtrl::DrawItemRow(CDC& dc, HCTITEM item, int row, const RECT& client)
{
    int depth = 0;
    for (HCTITEM up = item->parent; up; up = up->parent)
        ++depth;
    const int top = Top() + row * RowHeight;
    const int middle = top + RowHeight / 2;
    const bool atRoot = (m_treeStyle & CTS_LINESATROOT) != 0;
    // With CTS_LINESATROOT top-level items get one Indent of room for their lines and button;
    // without it they start at x 0 and draw neither.
    const int level = depth + (atRoot ? 1 : 0);
    const int left = level * Indent;
    if (m_treeStyle & CTS_HASLINES && level > 0) {
        CPen pen(PS_SOLID, 1, LineColour);
        CPen* oldPen = dc.SelectObject(&pen);
        dc.MoveTo(left - Indent / 2, middle);
        dc.LineTo(left, middle);
        dc.MoveTo(left - Indent / 2, top);
        // The last of its siblings stops at the middle, giving an elbow; any other item carries
        // the line through the whole row for the siblings below.
        dc.LineTo(left - Indent / 2, GetNextSiblingItem(item) ? top + RowHeight : middle + 1);
        // Lines of the ancestors that have siblings still to come.
        int x = left - Indent / 2 - Indent;
        // The loop stops at the left edge once x is no longer positive.
        for (HCTITEM up = item->parent; up && x > 0; up = up->parent, x -= Indent) {
            if (GetNextSiblingItem(up)) {
                dc.MoveTo(x, top);
                dc.LineTo(x, top + RowHeight);
            }
        }
        dc.SelectObject(oldPen);
    }
    if (m_treeStyle & CTS_HASBUTTONS && !item->children.empty() && level > 0) {
        const int cx = left - Indent / 2;
        // A 9 by 9 box centred in the line column; the minus stroke is always drawn and the
        // vertical stroke only while collapsed, making a plus.
        RECT box{cx - 4, middle - 4, cx + 5, middle + 5};
        dc.FillSolidRect(&box, RGB(255, 255, 255));
        CPen pen(PS_SOLID, 1, LineColour);
        CPen* oldPen = dc.SelectObject(&pen);
        dc.MoveTo(box.left, box.top);
        dc.LineTo(box.right - 1, box.top);
        dc.LineTo(box.right - 1, box.bottom - 1);
        dc.LineTo(box.left, box.bottom - 1);
        dc.LineTo(box.left, box.top);
        dc.SelectObject(oldPen);
        CPen sign(PS_SOLID, 1, RGB(0, 0, 0));
        oldPen = dc.SelectObject(&sign);
        dc.MoveTo(cx - 2, middle);
        dc.LineTo(cx + 3, middle);
        if (!item->expanded) {
            dc.MoveTo(cx, middle - 2);
            dc.LineTo(cx, middle + 3);
        }
        dc.SelectObject(oldPen);
    }
    int x = left + 2;
    if (m_images) {
        const int image = item == m_selected ? item->selectedImage : item->image;
        m_images->Draw(&dc, image, POINT{x, top + (RowHeight - m_images->Height()) / 2});
        x += m_images->Width() + 3;
    }
    const int treeRight = GetColumnWidth(0);
    const bool selected = item == m_selected;
    CSize extent = dc.GetTextExtent(item->text, item->text.GetLength());
    // The highlight covers the text plus 4 pixels but never spills past the tree column's right
    // edge.
    RECT textRect{x, top + 1, std::min(int(x + extent.cx + 4), treeRight), top + RowHeight - 1};
    if (selected)
        dc.FillSolidRect(&textRect, GetSysColor(COLOR_HIGHLIGHT));
    dc.SetTextColor(selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : RGB(0, 0, 0));
    RECT inner = textRect;
    inner.left += 2;
    dc.DrawText(item->text, &inner, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    dc.SetTextColor(RGB(0, 0, 0));
    int columnLeft = treeRight;
    // Other columns start at the tree column's right edge and stop being drawn once they begin
    // past the client area.
    for (size_t column = 1; column < m_columns.size() && columnLeft < client.right; ++column) {
        RECT cell{columnLeft + 4, top, columnLeft + m_columns[column].width - 2, top + RowHeight};
        // Guards against an item holding fewer column strings than there are columns.
        if (column - 1 < item->columns.size())
            dc.DrawText(item->columns[column - 1], &cell,
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        columnLeft += m_columns[column].width;
    }
}

void CColumnTreeCtrl::OnPaint()
{
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    CGdiObject* oldFont = dc.SelectStockObject(DEFAULT_GUI_FONT);
    dc.SetBkMode(TRANSPARENT);
    if (m_header) {
        int left = 0;
        for (const SColumn& column : m_columns) {
            RECT cell{left, 0, left + column.width, RowHeight};
            dc.FillSolidRect(&cell, HeaderColour);
            dc.FillSolidRect(cell.right - 1, 0, 1, RowHeight, LineColour);
            RECT text{cell.left + 4, 0, cell.right - 2, RowHeight};
            dc.DrawText(column.title, &text,
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            left += column.width;
        }
        if (left < client.right)
            dc.FillSolidRect(left, 0, client.right - left, RowHeight, HeaderColour);
        dc.FillSolidRect(0, RowHeight - 1, client.right, 1, LineColour);
    }
    std::vector<HCTITEM> rows = VisibleItems();
    // Rows are drawn from m_scroll until they run past the client's bottom or out of items.
    for (int row = 0; row + m_scroll < int(rows.size()) && Top() + row * RowHeight < client.bottom; ++row)
        DrawItemRow(dc, rows[size_t(row + m_scroll)], row, client);
    dc.SelectObject(oldFont);
}

void CColumnTreeCtrl::OnLButtonDown(UINT, CPoint point)
{
    SetFocus();
    HCTITEM item = HitTest(point);
    if (!item)
        return;
    int depth = 0;
    for (HCTITEM up = item->parent; up; up = up->parent)
        ++depth;
    const int level = depth + ((m_treeStyle & CTS_LINESATROOT) ? 1 : 0);
    // A click on the button opens or closes the item.
    if (!item->children.empty() && level > 0 && point.x >= (level - 1) * Indent && point.x < level * Indent) {
        Expand(item, !item->expanded);
        return;
    }
    SelectItem(item);
}

void CColumnTreeCtrl::OnLButtonDblClk(UINT, CPoint point)
{
    HCTITEM item = HitTest(point);
    if (!item)
        return;
    SelectItem(item);
    Notify(NM_DBLCLK, item, item);
    // Checked because the parent's NM_DBLCLK handler may have destroyed the control.
    if (::IsWindow(m_hWnd) && !item->children.empty())
        Expand(item, !item->expanded);
}

void CColumnTreeCtrl::OnKeyDown(UINT key, UINT, UINT)
{
    std::vector<HCTITEM> rows = VisibleItems();
    if (rows.empty())
        return;
    auto it = std::find(rows.begin(), rows.end(), m_selected);
    // With no selection, row 0 is the starting row.
    size_t row = it == rows.end() ? 0 : size_t(it - rows.begin());
    switch (key) {
    case VK_DOWN:
        // Down with nothing selected selects row 0 instead of row 1.
        if (it != rows.end() && row + 1 < rows.size())
            ++row;
        break;
    case VK_UP:
        if (row > 0)
            --row;
        break;
    case VK_NEXT:
        // Page keys move by RowsShown and clamp to the first or last row.
        row = std::min(rows.size() - 1, row + size_t(RowsShown()));
        break;
    case VK_PRIOR:
        row = row > size_t(RowsShown()) ? row - size_t(RowsShown()) : 0;
        break;
    case VK_HOME:
        row = 0;
        break;
    case VK_END:
        row = rows.size() - 1;
        break;
    case VK_RIGHT:
        // Right expands the selected item; Left collapses it if open, otherwise selects its
        // parent.
        if (m_selected)
            Expand(m_selected, TRUE);
        return;
    case VK_LEFT:
        if (m_selected && m_selected->expanded)
            Expand(m_selected, FALSE);
        else if (m_selected && m_selected->parent)
            SelectItem(m_selected->parent);
        return;
    default:
        return;
    }
    SelectItem(rows[row]);
    EnsureVisible(rows[row]);
}

UINT CColumnTreeCtrl::OnGetDlgCode()
{
    // Arrow keys come here instead of moving focus between dialog controls.
    return DLGC_WANTARROWS;
}

void CColumnTreeCtrl::OnSize(UINT, int, int)
{
    Changed();
}

// Each change to items, columns, style, selection or size ends here. It clamps m_scroll so the
// last page is full: 25 rows with 10 shown allow 0 to 15; with fewer rows than fit it is 0. Then
// it updates the scroll bar and repaints.
void CColumnTreeCtrl::Changed()
{
    const int rows = int(VisibleItems().size());
    m_scroll = std::max(0, std::min(m_scroll, rows - RowsShown()));
    if (m_hWnd) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = std::max(0, rows - 1);
        info.nPage = UINT(RowsShown());
        info.nPos = m_scroll;
        ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
        Invalidate();
    }
}

// No range check here; Changed clamps, so callers may pass any row, as SB_BOTTOM passes the row
// count.
void CColumnTreeCtrl::ScrollTo(int row)
{
    m_scroll = row;
    Changed();
}

void CColumnTreeCtrl::OnVScroll(UINT code, UINT position, CScrollBar*)
{
    switch (code) {
    case SB_LINEUP:
        ScrollTo(m_scroll - 1);
        break;
    case SB_LINEDOWN:
        ScrollTo(m_scroll + 1);
        break;
    case SB_PAGEUP:
        ScrollTo(m_scroll - RowsShown());
        break;
    case SB_PAGEDOWN:
        ScrollTo(m_scroll + RowsShown());
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        ScrollTo(int(position));
        break;
    case SB_TOP:
        ScrollTo(0);
        break;
    case SB_BOTTOM:
        ScrollTo(int(VisibleItems().size()));
        break;
    default:
        break;
    }
}

BOOL CColumnTreeCtrl::OnMouseWheel(UINT, short delta, CPoint)
{
    // Three rows a notch, as lists scroll.
    ScrollTo(m_scroll - 3 * (delta / WHEEL_DELTA));
    return TRUE;
}
