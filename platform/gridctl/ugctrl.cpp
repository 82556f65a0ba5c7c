// The grid window: storage, geometry, scrolling, the current cell, input and the notifications.
// The cells are in ugcells.cpp, editing in ugediting.cpp, drawing in ugpaint.cpp.
#include "gridctl/ugctrl.h"

#include "gridctl/ugedit.h"
#include "gridctl/ugmessages.h"
#include "gridctl/uginternal.h"

#include "ui/controls.h"
#include "ui/tooltips.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace {
// How many rows the wheel moves per notch.
constexpr int kWheelRows = 3;

LRESULT CALLBACK GridDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// Registers the window class on the first call only, through a function-local static initialiser,
// and every later call answers the same name. CS_DBLCLKS is what makes the window receive
// WM_LBUTTONDBLCLK, which OnMouse handles.
const char* GridClassName()
{
    static const char* name = [] {
        WNDCLASSA cls{};
        cls.style = CS_DBLCLKS;
        cls.lpfnWndProc = GridDefaultProc;
        cls.lpszClassName = "QxGridControl";
        cls.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        ::RegisterClassA(&cls);
        return "QxGridControl";
    }();
    return name;
}

// Builds the base cell for the grid and heading defaults. It sets each property explicitly: empty
// text, mask and list, no border, normal type, text data, and the given colours and alignment.
CUGCell MakeDefault(COLORREF back, COLORREF fore, short alignment)
{
    CUGCell cell;
    cell.SetText("");
    cell.SetBackColor(back);
    cell.SetTextColor(fore);
    cell.SetBorder(0);
    cell.SetAlignment(alignment);
    cell.SetMask("");
    cell.SetCellType(UG_CELLTYPE_NORMAL);
    cell.SetCellTypeEx(0);
    cell.SetListItems("");
    cell.SetDataType(UG_DATA_TEXT);
    return cell;
}
} // namespace

// Grid cells start with the system window colours, aligned left and centred vertically. Headings
// start with the button-face colours, centred both ways.
CUGCtrl::CUGCtrl()
    : m_gridDefault(MakeDefault(::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_WINDOWTEXT),
                                UG_ALIGNLEFT | UG_ALIGNVCENTER)),
      m_headingDefault(MakeDefault(::GetSysColor(COLOR_BTNFACE), ::GetSysColor(COLOR_BTNTEXT),
                                   UG_ALIGNCENTER | UG_ALIGNVCENTER))
{
}

CUGCtrl::~CUGCtrl()
{
    // Nothing open reports back while the windows go.
    *m_alive = false;
    // The list is marked shut and the editor detached before DestroyWindow. Any message handled
    // while the window goes then sees no open list or editor.
    m_dropOpen = FALSE;
    SetEditCtrl(nullptr);
    if (m_hWnd)
        DestroyWindow();
}

// Creates the window and records its client size. It then makes the two scroll bars, creates the
// popup menu once, lays the window out and switches on tooltips. OnSetup runs only on the first
// successful creation.
BOOL CUGCtrl::CreateGrid(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CWnd::Create(GridClassName(), "", style | WS_CHILD, rect, parent, id))
        return FALSE;
    RECT client{};
    GetClientRect(&client);
    m_width = int(client.right);
    m_height = int(client.bottom);
    m_vScroll = std::make_unique<CScrollBar>();
    m_hScroll = std::make_unique<CScrollBar>();
    RECT none{0, 0, 0, 0};
    // Zero rectangles are enough here: BarShown starts with place -1, which never equals them, so
    // the first UpdateScrollBars moves both bars to their place.
    m_vScroll->CWnd::Create(WC_SCROLLBARA, nullptr, WS_CHILD | WS_VISIBLE | SBS_VERT, none, this, kVScrollId);
    m_hScroll->CWnd::Create(WC_SCROLLBARA, nullptr, WS_CHILD | WS_VISIBLE | SBS_HORZ, none, this, kHScrollId);
    if (!m_menu.GetSafeHmenu())
        m_menu.CreatePopupMenu();
    Relayout();
    // Calling EnableHints before the window exists only sets m_hints. The tooltips need a window,
    // so they are switched on here.
    if (m_hints)
        EnableHints(TRUE);
    // m_setupDone keeps OnSetup to one call, even if CreateGrid runs again.
    if (!m_setupDone) {
        m_setupDone = true;
        OnSetup();
    }
    return TRUE;
}

// ---- view

CUGCtrl::Layout CUGCtrl::ComputeLayout() const
{
    // The cells' area is the client size less the scroll bar strips, never negative. For example,
    // a width of 300 with a 17-pixel bar gives right = 283.
    Layout l;
    l.right = std::max(0, m_width - GetVScrollWidth());
    l.bottom = std::max(0, m_height - GetHScrollHeight());
    return l;
}

// Adds row heights from the top row until the running y reaches the cells' bottom; the last row
// added is the answer. With a top heading of 20, a bottom of 100 and rows of 20, y runs 40, 60,
// 80, 100, and the answer is top+3. With no rows it answers -1.
long CUGCtrl::GetBottomRow() const
{
    Layout l = ComputeLayout();
    long rows = GetNumberRows();
    if (rows == 0)
        return -1;
    long row = m_topRow;
    int y = m_topHeight + m_rowHeights[size_t(row)];
    // Rows of no height are not walked past what a screen could show.
    while (row + 1 < rows && y < l.bottom && row - m_topRow < l.bottom)
        y += m_rowHeights[size_t(++row)];
    return row;
}

// Same walk across the column widths, from the left column to the last column that starts left of
// the cells' right edge. With no columns it answers -1.
int CUGCtrl::GetRightCol() const
{
    Layout l = ComputeLayout();
    int cols = GetNumberCols();
    if (cols == 0)
        return -1;
    int col = m_leftCol;
    int x = m_sideWidth + m_cols[size_t(col)].width;
    while (col + 1 < cols && x < l.right && col - m_leftCol < l.right)
        x += m_cols[size_t(++col)].width;
    return col;
}

// Finds the smallest top row that still fills the view, walking up from the last row while the
// rows taken fit under the top heading. With 10 rows of 20 and 80 pixels of room, four rows fit,
// so the answer is 6. When every row fits, or there are no rows, it answers 0.
long CUGCtrl::MaxTopRow() const
{
    int room = ComputeLayout().bottom - m_topHeight;
    long row = GetNumberRows();
    int used = 0;
    while (row > 0 && used + m_rowHeights[size_t(row - 1)] <= room && GetNumberRows() - row <= room)
        used += m_rowHeights[size_t(--row)];
    return std::min(row, std::max(0L, GetNumberRows() - 1));
}

// Same for columns: the left column from which the last columns just fit beside the side heading.
int CUGCtrl::MaxLeftCol() const
{
    int room = ComputeLayout().right - m_sideWidth;
    int col = GetNumberCols();
    int used = 0;
    while (col > 0 && used + m_cols[size_t(col - 1)].width <= room && GetNumberCols() - col <= room)
        used += m_cols[size_t(--col)].width;
    return std::min(col, std::max(0, GetNumberCols() - 1));
}

// Rejects a row outside the grid, but accepts 0 when there are no rows. A row past MaxTopRow is
// lowered to it, so scrolling never leaves blank space under the last row. On a real change,
// taking the focus first ends an open edit or list. Then the bars update, the window repaints and
// OnTopRowChange runs.
int CUGCtrl::SetTopRow(long row)
{
    if (row < 0 || row >= std::max(1L, GetNumberRows()))
        return UG_ERROR;
    row = std::min(row, MaxTopRow());
    if (row == m_topRow)
        return UG_SUCCESS;
    if (m_editing || m_dropOpen)
        SetFocus();
    long old = m_topRow;
    m_topRow = row;
    UpdateScrollBars();
    RedrawAll();
    OnTopRowChange(old, row);
    return UG_SUCCESS;
}

// Same rules as SetTopRow for columns, using MaxLeftCol and OnLeftColChange.
int CUGCtrl::SetLeftCol(int col)
{
    if (col < 0 || col >= std::max(1, GetNumberCols()))
        return UG_ERROR;
    col = std::min(col, MaxLeftCol());
    if (col == m_leftCol)
        return UG_SUCCESS;
    if (m_editing || m_dropOpen)
        SetFocus();
    int old = m_leftCol;
    m_leftCol = col;
    UpdateScrollBars();
    RedrawAll();
    OnLeftColChange(old, col);
    return UG_SUCCESS;
}

// For the row, starts from the current top, or from the row itself if it is above the top. It sums
// heights down to the row, then drops rows off the top while they overflow, so the row becomes the
// last one shown. With top 0, row 5, rows of 20 and 80 pixels of room, the sum is 120; dropping
// rows 0 and 1 gives top 2. A row already in view leaves the top as it is.
void CUGCtrl::EnsureVisible(int col, long row)
{
    Layout l = ComputeLayout();
    if (row >= 0 && row < GetNumberRows()) {
        long top = std::min(m_topRow, row);
        int used = 0;
        for (long r = top; r <= row; ++r)
            used += m_rowHeights[size_t(r)];
        while (top < row && used > l.bottom - m_topHeight)
            used -= m_rowHeights[size_t(top++)];
        SetTopRow(top);
    }
    if (col >= 0 && col < GetNumberCols()) {
        int left = std::min(m_leftCol, col);
        int used = 0;
        for (int c = left; c <= col; ++c)
            used += m_cols[size_t(c)].width;
        while (left < col && used > l.right - m_sideWidth)
            used -= m_cols[size_t(left++)].width;
        SetLeftCol(left);
    }
}

// Brings the view and the current cell back into range after a change of counts or sizes. With no
// rows or no columns, the current index becomes 0.
void CUGCtrl::Clamp()
{
    m_topRow = std::clamp(m_topRow, 0L, MaxTopRow());
    m_leftCol = std::clamp(m_leftCol, 0, MaxLeftCol());
    m_curRow = std::clamp(m_curRow, 0L, std::max(0L, GetNumberRows() - 1));
    m_curCol = std::clamp(m_curCol, 0, std::max(0, GetNumberCols() - 1));
}

void CUGCtrl::Changed(int editCol, long editRow)
{
    // An entry is typed for a cell: the editor stays on it wherever it went, and one whose cell
    // went ends without taking it, which the subclass hears (the operator typed for nothing).
    if (m_editing && editCol >= 0 && editRow >= 0) {
        m_editCol = m_curCol = editCol;
        m_editRow = m_curRow = editRow;
    } else if (m_editing) {
        m_editing = FALSE;
        if (m_edit && m_edit->m_hWnd)
            m_edit->ShowWindow(SW_HIDE);
        OnEditDropped(m_editCol, m_editRow);
    }
    // A list offers the items of its cell as they were: it ends.
    if (m_dropOpen) {
        m_dropOpen = FALSE;
        m_dropList->Dismiss();
    }
    // By now the editor's indices are on its cell, so Relayout moves the editor there.
    Relayout();
}

void CUGCtrl::Relayout()
{
    // Clamp runs first so that the bars and the editor's rectangle use indices in range.
    Clamp();
    UpdateScrollBars();
    // An open editor follows its cell when rows and columns are sized.
    RECT rect{};
    // GetCellRect fails for a cell out of view; the editor then stays where it was.
    if (m_editing && m_edit && m_edit->m_hWnd && GetCellRect(m_editCol, m_editRow, &rect) == UG_SUCCESS)
        m_edit->MoveWindow(&rect);
}

void CUGCtrl::UpdateScrollBars()
{
    // Does nothing until CreateGrid has made the bars. The vertical range is 0..MaxTopRow counted
    // in rows, so a thumb position is a top row index.
    if (!m_hWnd || !m_vScroll || !m_vScroll->m_hWnd)
        return;
    int vw = GetVScrollWidth(), hh = GetHScrollHeight();
    const int right = std::max(0, m_width - vw), bottom = std::max(0, m_height - hh);
    ShowBar(*m_vScroll, m_vShown, RECT{right, 0, right + vw, bottom}, int(MaxTopRow()), int(m_topRow));
    ShowBar(*m_hScroll, m_hShown, RECT{0, bottom, right, bottom + hh}, MaxLeftCol(), m_leftCol);
}

void CUGCtrl::ShowBar(CScrollBar& bar, BarShown& shown, const RECT& place, int maximum, int position)
{
    // Each part goes to the bar only when it differs from what BarShown recorded. The -1 start
    // values make the first call send all four parts.
    if (!::EqualRect(&place, &shown.place)) {
        bar.MoveWindow(place.left, place.top, place.right - place.left, place.bottom - place.top);
        shown.place = place;
    }
    if (maximum != shown.maximum) {
        bar.SetScrollRange(0, maximum);
        shown.maximum = maximum;
        // The range may have moved the position.
        shown.position = -1;
    }
    if (position != shown.position) {
        bar.SetScrollPos(position);
        shown.position = position;
    }
    // enabled is kept as 0 or 1, so its -1 start differs from both.
    if (int(maximum > 0) != shown.enabled) {
        bar.EnableWindow(maximum > 0);
        shown.enabled = int(maximum > 0);
    }
}

// Moving to a different cell first ends any open edit or list, then asks OnCanMove. If either
// refuses, the current cell stays and the call answers UG_ERROR. After a move, the old cell
// repaints, OnCellChange runs, and OnColChange or OnRowChange runs only for an index that changed.
// Going to the current cell only scrolls it into view and repaints it.
int CUGCtrl::GotoCell(int col, long row)
{
    if (!ValidCell(col, row))
        return UG_ERROR;
    if (col != m_curCol || row != m_curRow) {
        if (!EndOpen() || !OnCanMove(m_curCol, m_curRow, col, row))
            return UG_ERROR;
        int oldCol = m_curCol;
        long oldRow = m_curRow;
        m_curCol = col;
        m_curRow = row;
        RedrawCell(oldCol, oldRow);
        OnCellChange(oldCol, col, oldRow, row);
        if (oldCol != col)
            OnColChange(oldCol, col);
        if (oldRow != row)
            OnRowChange(oldRow, row);
    }
    EnsureVisible(col, row);
    RedrawCell(col, row);
    return UG_SUCCESS;
}

// Answers section 0 with -2 indices for a point outside the cells' area or past the last column or
// row. A point over a heading gives -1. With a side heading of 40, left column 3 and widths of 75,
// x = 130 lies past 40..115 and inside 115..190, so it is column 4.
int CUGCtrl::GetCellFromPoint(int x, int y, int* col, long* row) const
{
    Layout l = ComputeLayout();
    int c = -2;
    long r = -2;
    if (x >= 0 && x < l.right && y >= 0 && y < l.bottom) {
        if (x < m_sideWidth) {
            c = -1;
        } else {
            int left = m_sideWidth;
            for (int i = m_leftCol; i < GetNumberCols() && left < l.right && i - m_leftCol <= l.right; ++i) {
                if (x < left + m_cols[size_t(i)].width) {
                    c = i;
                    break;
                }
                left += m_cols[size_t(i)].width;
            }
        }
        if (y < m_topHeight) {
            r = -1;
        } else {
            int top = m_topHeight;
            for (long i = m_topRow; i < GetNumberRows() && top < l.bottom && i - m_topRow <= l.bottom; ++i) {
                if (y < top + m_rowHeights[size_t(i)]) {
                    r = i;
                    break;
                }
                top += m_rowHeights[size_t(i)];
            }
        }
    }
    if (col)
        *col = c;
    if (row)
        *row = r;
    // Either index at -2 means no section; otherwise the pair decides the section.
    return c == -2 || r == -2 ? 0 : Section(c, r);
}

int CUGCtrl::Section(int col, long row) const
{
    if (col == -1 && row == -1)
        return UG_CORNERBUTTON;
    if (row == -1)
        return UG_TOPHEADING;
    if (col == -1)
        return UG_SIDEHEADING;
    return UG_GRID;
}

// ---- hints

void CUGCtrl::EnableHints(BOOL on)
{
    // m_tipsOn records that the window's tooltips now ask for hints, which OnMouse checks before
    // asking on its own.
    m_hints = on;
    if (!on)
        m_hintText.clear();
    if (m_hWnd) {
        EnableToolTips(on);
        m_tipsOn = on;
    }
}

// OnHint is asked only for a point in a section. The text is kept in m_hintText for OnNotify to
// hand to the tooltip, and is emptied when there is none.
bool CUGCtrl::AskHint(int x, int y)
{
    int col = -2;
    long row = -2;
    int section = GetCellFromPoint(x, y, &col, &row);
    CString hint;
    m_hintText = section && OnHint(col, row, section, &hint) ? std::string(hint) : std::string();
    return !m_hintText.empty();
}

INT_PTR CUGCtrl::OnToolHitTest(CPoint point, tagTOOLINFOA* info) const
{
    // The hit test runs on every mouse move: the hint asked here is the one kept.
    auto* self = const_cast<CUGCtrl*>(this);
    int col = -2;
    long row = -2;
    // With hints off, or no hint text for the cell, the window's default hit test answers.
    if (!m_hints || !self->AskHint(point.x, point.y))
        return CWnd::OnToolHitTest(point, info);
    GetCellFromPoint(point.x, point.y, &col, &row);
    // One tool per cell, so that moving to another cell shows that cell's hint.
    INT_PTR tool = INT_PTR(row + 1) * (kUGMaxCols + 1) + (col + 1);
    // The tool id packs the row and column, with headings shifted to 0. Column 2, row 0 gives 1 ×
    // 32768 + 3 = 32771. A null info asks only for the id.
    if (info == nullptr)
        return tool;
    info->hwnd = m_hWnd;
    info->uId = UINT_PTR(tool);
    info->uFlags |= TTF_NOTBUTTON | TTF_ALWAYSTIP;
    // A cell out of view gets an empty rectangle.
    if (GetCellRect(col, row, &info->rect) != UG_SUCCESS)
        ::SetRectEmpty(&info->rect);
    // The text comes later through TTN_NEEDTEXTA, which OnNotify answers from m_hintText.
    info->lpszText = LPSTR_TEXTCALLBACKA;
    return tool;
}

BOOL CUGCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && header->code == TTN_NEEDTEXTA && m_hints) {
        auto* request = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        // Points the tooltip at m_hintText's own buffer, so the tip shows whatever the last
        // AskHint kept.
        request->lpszText = const_cast<char*>(m_hintText.c_str());
        *result = 0;
        return TRUE;
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

// Column or row -1 puts a heading at 0. A cell left of the left column, above the top row, or
// starting at or past the cells' edge is out of view. With a side heading of 40, left column 3 and
// widths of 75, column 5 starts at 190. A partly visible cell gets its full size, so the rectangle
// can reach past the cells' area.
int CUGCtrl::GetCellRect(int col, long row, RECT* rect) const
{
    if (!rect || col < -1 || col >= GetNumberCols() || row < -1 || row >= GetNumberRows())
        return UG_ERROR;
    Layout l = ComputeLayout();
    int left = 0, top = 0;
    if (col >= 0) {
        if (col < m_leftCol || col - m_leftCol > l.right)
            return UG_ERROR;
        left = m_sideWidth;
        for (int i = m_leftCol; i < col && left < l.right; ++i)
            left += m_cols[size_t(i)].width;
        if (left >= l.right)
            return UG_ERROR;
    }
    if (row >= 0) {
        if (row < m_topRow || row - m_topRow > l.bottom)
            return UG_ERROR;
        top = m_topHeight;
        for (long i = m_topRow; i < row && top < l.bottom; ++i)
            top += m_rowHeights[size_t(i)];
        if (top >= l.bottom)
            return UG_ERROR;
    }
    *rect = RECT{left, top, left + GetColWidth(col), top + GetRowHeight(row)};
    return UG_SUCCESS;
}

void CUGCtrl::RedrawCell(int col, long row)
{
    RECT rect{};
    // Invalidates without erasing; a cell out of view is skipped.
    if (m_hWnd && GetCellRect(col, row, &rect) == UG_SUCCESS)
        InvalidateRect(&rect, FALSE);
}

void CUGCtrl::RedrawCol(int col)
{
    RECT rect{};
    // The heading cell's rectangle gives the column's x range, stretched to the window's bottom;
    // RedrawRow does the same across.
    if (m_hWnd && GetCellRect(col, -1, &rect) == UG_SUCCESS) {
        rect.bottom = m_height;
        InvalidateRect(&rect, FALSE);
    }
}

void CUGCtrl::RedrawRow(long row)
{
    RECT rect{};
    if (m_hWnd && GetCellRect(-1, row, &rect) == UG_SUCCESS) {
        rect.right = m_width;
        InvalidateRect(&rect, FALSE);
    }
}

void CUGCtrl::RedrawAll()
{
    if (m_hWnd)
        Invalidate(FALSE);
}

// ---- input

void CUGCtrl::OnMouse(UINT message, WPARAM wParam, int x, int y)
{
    POINT point{x, y};
    int col = -2;
    long row = -2;
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        // Taking the focus ends an edit or closes a list; a refused entry keeps the cell.
        if (::GetFocus() != m_hWnd)
            SetFocus();
        // The focus change left a refused edit open, so the press does nothing more.
        if (m_editing)
            return;
    }
    int section = GetCellFromPoint(x, y, &col, &row);
    RECT rect{};
    // For a point outside the grid, GetCellRect fails and rect stays zero.
    GetCellRect(col, row, &rect);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        int updn = message == WM_LBUTTONDOWN ? 1 : 0;
        if (section == UG_TOPHEADING) {
            OnTopHeadingClicked(col, updn, &rect, &point);
        } else if (section == UG_SIDEHEADING) {
            OnSideHeadingClicked(row, updn, &rect, &point);
        } else if (section == UG_GRID) {
            // wasCurrent is taken before GotoCell moves the cell. A press on the current drop-list
            // cell opens its list anywhere; a press on another cell opens it only over the button.
            bool wasCurrent = col == m_curCol && row == m_curRow;
            // processed tells OnLClicked that the grid moved its current cell for this press; a
            // refused move leaves it FALSE.
            BOOL processed = updn && !wasCurrent && GotoCell(col, row) == UG_SUCCESS;
            OnLClicked(col, row, updn, &rect, &point, processed);
            if (updn && col == m_curCol && row == m_curRow) {
                CUGCell cell;
                GetCellIndirect(col, row, &cell);
                // The button is the right-hand square of the cell, at most 16 pixels wide. For a
                // cell 20 high ending at x = 300, the button starts at x = 284.
                // UG_DROPLIST_HIDEBUTTON removes it.
                bool button = !(cell.GetCellTypeEx() & UG_DROPLIST_HIDEBUTTON) &&
                              x >= rect.right - std::min(16, int(rect.bottom - rect.top));
                if (cell.GetCellType() == UG_CELLTYPE_DROPLIST && (wasCurrent || button))
                    StartDropList();
            }
        }
        break;
    }
    case WM_LBUTTONDBLCLK:
        if (section == UG_GRID)
            OnDClicked(col, row, &rect, &point, FALSE);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        if (section == UG_GRID)
            OnRClicked(col, row, message == WM_RBUTTONDOWN ? 1 : 0, &rect, &point, FALSE);
        // The menu shows on the release, for any section, headings and corner included.
        if (message == WM_RBUTTONUP && section)
            ShowMenu(col, row, section, point);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(col, row, &point, UINT(wParam), FALSE);
        // With the window's tooltips on, the tooltip's hit test has asked for this move.
        if (m_hints && !m_tipsOn)
            AskHint(x, y);
        break;
    default:
        break;
    }
}

void CUGCtrl::OnKey(UINT message, WPARAM wParam)
{
    UINT key = UINT(wParam);
    // Characters go to OnCharDown unchanged; only WM_KEYDOWN moves the current cell.
    if (message == WM_CHAR) {
        OnCharDown(&key, FALSE);
        return;
    }
    int col = m_curCol;
    long row = m_curRow;
    // A page is the rows in view less one, at least 1. From top 10 with bottom row 25, PageDown
    // moves 15 rows.
    long page = std::max(1L, GetBottomRow() - m_topRow);
    switch (key) {
    case VK_UP:
        --row;
        break;
    case VK_DOWN:
        ++row;
        break;
    case VK_LEFT:
        --col;
        break;
    case VK_RIGHT:
        ++col;
        break;
    case VK_PRIOR:
        row = std::max(0L, row - page);
        break;
    case VK_NEXT:
        row = std::min(GetNumberRows() - 1, row + page);
        break;
    case VK_HOME:
        col = 0;
        break;
    case VK_END:
        col = GetNumberCols() - 1;
        break;
    default:
        break;
    }
    // Every key reaches OnKeyDown. processed is TRUE only when the grid moved to a new cell for
    // it.
    BOOL processed = (col != m_curCol || row != m_curRow) && GotoCell(col, row) == UG_SUCCESS;
    OnKeyDown(&key, processed);
}

void CUGCtrl::OnScroll(bool vertical, int code, int position)
{
    long pos = vertical ? m_topRow : m_leftCol;
    // The page is the rows or columns in view less one, at least 1. The result is clamped to the
    // bar's own range, so a thumb position maps straight to a top row or left column.
    long page = vertical ? std::max(1L, GetBottomRow() - m_topRow) : std::max(1, GetRightCol() - m_leftCol);
    long last = vertical ? MaxTopRow() : MaxLeftCol();
    switch (code) {
    case SB_LINEUP:
        --pos;
        break;
    case SB_LINEDOWN:
        ++pos;
        break;
    case SB_PAGEUP:
        pos -= page;
        break;
    case SB_PAGEDOWN:
        pos += page;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        pos = position;
        break;
    case SB_TOP:
        pos = 0;
        break;
    case SB_BOTTOM:
        pos = last;
        break;
    default:
        // Other codes, such as SB_ENDSCROLL, change nothing.
        return;
    }
    pos = std::clamp(pos, 0L, last);
    if (vertical)
        SetTopRow(pos);
    else
        SetLeftCol(int(pos));
}

LRESULT CUGCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Mouse coordinates are sign-extended, so points left of or above the window come out
    // negative.
    int x = int(short(LOWORD(lParam))), y = int(short(HIWORD(lParam)));
    switch (message) {
    case WM_ERASEBKGND:
        // Answering 1 tells the system the background is handled, so it is not erased before
        // painting.
        return 1;
    case WM_DESTROY:
        // The thread's tooltip keeps no tool of a window that is gone.
        if (m_tipsOn) {
            EnableToolTips(FALSE);
            m_tipsOn = false;
        }
        break;
    case WM_PAINT: {
        CPaintDC dc(this);
        DrawGrid(&dc);
        return 0;
    }
    // A new size changes MaxTopRow and MaxLeftCol, so Relayout clamps the view before the full
    // repaint.
    case WM_SIZE:
        m_width = LOWORD(lParam);
        m_height = HIWORD(lParam);
        Relayout();
        RedrawAll();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE:
        OnMouse(message, wParam, x, y);
        return 0;
    case WM_MOUSEWHEEL: {
        // Each whole notch moves 3 rows. A delta of 240 is 2 notches forward and takes top row 10
        // to 4. Part of a notch is dropped.
        int notches = int(short(HIWORD(wParam))) / WHEEL_DELTA;
        if (notches)
            SetTopRow(std::clamp(m_topRow - long(notches) * kWheelRows, 0L, MaxTopRow()));
        return 0;
    }
    case WM_KEYDOWN:
    case WM_CHAR:
        OnKey(message, wParam);
        return 0;
    case WM_GETDLGCODE:
        // Inside a dialog, the grid takes every key, arrows and characters included.
        return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_VSCROLL:
    case WM_HSCROLL:
        OnScroll(message == WM_VSCROLL, int(LOWORD(wParam)), int(short(HIWORD(wParam))));
        return 0;
    case WM_SETFOCUS:
        OnSetFocus(UG_GRID);
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus(UG_GRID);
        return 0;
    case kRefocusEdit:
        // Puts the current cell back on the open edit's cell, scrolls it into view and moves the
        // editor onto it. It also gives the editor the focus. Once the edit has ended, it does
        // nothing.
        if (m_editing && m_edit && ValidCell(m_editCol, m_editRow)) {
            m_curCol = m_editCol;
            m_curRow = m_editRow;
            EnsureVisible(m_curCol, m_curRow);
            RECT rect{};
            if (GetCellRect(m_curCol, m_curRow, &rect) == UG_SUCCESS)
                m_edit->MoveWindow(&rect);
            m_edit->SetFocus();
        }
        return 0;
    case kContinueEdit:
        StartEdit();
        return 0;
    // Fills the caller's SUGCellQuery with the cell's effective text, cut to fit the buffer and
    // terminated. It also sets whether the cell is in view and its rectangle. A null query answers
    // TRUE; a failed cell fetch answers FALSE.
    case UGM_QUERYCELL: {
        auto* query = reinterpret_cast<SUGCellQuery*>(lParam);
        if (!query)
            return TRUE;
        CUGCell cell;
        if (GetCellIndirect(query->col, query->row, &cell) != UG_SUCCESS)
            return FALSE;
        // A cell's text is at most kUGMaxText bytes, so it fits whole.
        const size_t length = std::min(strlen(cell.GetText()), sizeof query->text - 1);
        memcpy(query->text, cell.GetText(), length);
        query->text[length] = '\0';
        query->inView = GetCellRect(query->col, query->row, &query->rect) == UG_SUCCESS;
        return TRUE;
    }
    // Answers true only when the current cell really is the one asked for (wParam is the column,
    // lParam the row), since OnCanMove can refuse the move.
    case UGM_GOTOCELL:
        return GotoCell(int(wParam), long(lParam)) == UG_SUCCESS && m_curCol == int(wParam) &&
               m_curRow == long(lParam);
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
