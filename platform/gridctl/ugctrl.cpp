// The grid window: storage, geometry, scrolling, the current cell, input and the notifications.
// Drawing is in ugpaint.cpp.
#include "gridctl/ugctrl.h"

#include "gridctl/ugedit.h"

#include "ui/controls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace {
// Posted to the grid: give the editor the focus again after a refused entry; start the next edit.
constexpr UINT kRefocusEdit = WM_USER + 0x5A1;
constexpr UINT kContinueEdit = WM_USER + 0x5A2;
constexpr UINT kEditorId = 0x7FF0;
constexpr UINT kDropListId = 0x7FF1;
constexpr UINT kVScrollId = 0x7FF2;
constexpr UINT kHScrollId = 0x7FF3;
// How many rows the wheel moves per notch.
constexpr int kWheelRows = 3;

LRESULT CALLBACK GridDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcA(window, message, wParam, lParam);
}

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

int Width(const RECT& r)
{
    return int(r.right - r.left);
}
} // namespace

CUGCtrl::CUGCtrl()
    : m_gridDefault(MakeDefault(::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_WINDOWTEXT),
                                UG_ALIGNLEFT | UG_ALIGNVCENTER)),
      m_headingDefault(MakeDefault(::GetSysColor(COLOR_BTNFACE), ::GetSysColor(COLOR_BTNTEXT),
                                   UG_ALIGNCENTER | UG_ALIGNVCENTER))
{
}

CUGCtrl::~CUGCtrl()
{
    if (m_hWnd)
        DestroyWindow();
}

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
    m_vScroll->CWnd::Create(WC_SCROLLBARA, nullptr, WS_CHILD | WS_VISIBLE | SBS_VERT, none, this, kVScrollId);
    m_hScroll->CWnd::Create(WC_SCROLLBARA, nullptr, WS_CHILD | WS_VISIBLE | SBS_HORZ, none, this, kHScrollId);
    if (!m_menu.GetSafeHmenu())
        m_menu.CreatePopupMenu();
    Relayout();
    if (!m_setupDone) {
        m_setupDone = true;
        OnSetup();
    }
    return TRUE;
}

// ---- storage

bool CUGCtrl::ValidCell(int col, long row) const
{
    return col >= 0 && col < GetNumberCols() && row >= 0 && row < GetNumberRows();
}

CUGCell* CUGCtrl::CellSlot(int col, long row, bool make)
{
    if (col < -1 || col >= GetNumberCols() || row < -1 || row >= GetNumberRows())
        return nullptr;
    if (col == -1 && row == -1)
        return &m_corner;
    if (row == -1)
        return &m_cols[size_t(col)].heading;
    std::unique_ptr<CUGCell>& slot =
        col == -1 ? m_sideCells[size_t(row)] : m_cols[size_t(col)].cells[size_t(row)];
    if (!slot && make)
        slot = std::make_unique<CUGCell>();
    return slot.get();
}

const CUGCell* CUGCtrl::FindCell(int col, long row) const
{
    return const_cast<CUGCtrl*>(this)->CellSlot(col, row, false);
}

void CUGCtrl::Effective(int col, long row, CUGCell* cell) const
{
    *cell = (col == -1 || row == -1) ? m_headingDefault : m_gridDefault;
    if (col >= 0 && row >= 0)
        cell->CopyInfoFrom(m_cols[size_t(col)].defaults);
    if (const CUGCell* own = FindCell(col, row))
        cell->CopyInfoFrom(*own);
}

int CUGCtrl::SetNumberRows(long rows, BOOL redraw)
{
    if (rows < 0 || rows > kUGMaxRows)
        return UG_ERROR;
    for (Column& c : m_cols)
        c.cells.resize(size_t(rows));
    m_rowHeights.resize(size_t(rows), m_defRowHeight);
    m_sideCells.resize(size_t(rows));
    Changed();
    if (!redraw)
        return UG_SUCCESS;
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::SetNumberCols(int cols, BOOL redraw)
{
    if (cols < 0 || cols > kUGMaxCols)
        return UG_ERROR;
    size_t old = m_cols.size();
    m_cols.resize(size_t(cols));
    for (size_t c = old; c < m_cols.size(); ++c)
        m_cols[c].cells.resize(m_rowHeights.size());
    Changed();
    if (redraw)
        RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::InsertCol(int col)
{
    if (col < 0 || col > GetNumberCols() || GetNumberCols() >= kUGMaxCols)
        return UG_ERROR;
    Column added;
    added.cells.resize(m_rowHeights.size());
    m_cols.insert(m_cols.begin() + col, std::move(added));
    Changed();
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::AppendCol()
{
    return InsertCol(GetNumberCols());
}

int CUGCtrl::DeleteCol(int col)
{
    if (col < 0 || col >= GetNumberCols())
        return UG_ERROR;
    m_cols.erase(m_cols.begin() + col);
    Changed();
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::InsertRow(long row)
{
    if (row < 0 || row > GetNumberRows() || GetNumberRows() >= kUGMaxRows)
        return UG_ERROR;
    for (Column& c : m_cols)
        c.cells.insert(c.cells.begin() + row, nullptr);
    m_rowHeights.insert(m_rowHeights.begin() + row, m_defRowHeight);
    m_sideCells.insert(m_sideCells.begin() + row, nullptr);
    Changed();
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::AppendRow()
{
    return InsertRow(GetNumberRows());
}

int CUGCtrl::DeleteRow(long row)
{
    if (row < 0 || row >= GetNumberRows())
        return UG_ERROR;
    for (Column& c : m_cols)
        c.cells.erase(c.cells.begin() + row);
    m_rowHeights.erase(m_rowHeights.begin() + row);
    m_sideCells.erase(m_sideCells.begin() + row);
    Changed();
    RedrawAll();
    return UG_SUCCESS;
}

// ---- cells

int CUGCtrl::QuickSetText(int col, long row, LPCSTR text)
{
    CUGCell* cell = CellSlot(col, row, true);
    if (!cell)
        return UG_ERROR;
    cell->SetText(text);
    RedrawCell(col, row);
    return UG_SUCCESS;
}

LPCSTR CUGCtrl::QuickGetText(int col, long row) const
{
    if (col < -1 || col >= GetNumberCols() || row < -1 || row >= GetNumberRows())
        return nullptr;
    const CUGCell* own = FindCell(col, row);
    if (own && own->IsPropertySet(CUGCell::kText))
        return own->GetText();
    if (col >= 0 && row >= 0 && m_cols[size_t(col)].defaults.IsPropertySet(CUGCell::kText))
        return m_cols[size_t(col)].defaults.GetText();
    return (col == -1 || row == -1) ? m_headingDefault.GetText() : m_gridDefault.GetText();
}

#define QX_UG_QUICKSET(Name, Type, Setter)                                                                   \
    int CUGCtrl::Name(int col, long row, Type value)                                                         \
    {                                                                                                        \
        CUGCell* cell = CellSlot(col, row, true);                                                            \
        if (!cell)                                                                                           \
            return UG_ERROR;                                                                                 \
        cell->Setter(value);                                                                                 \
        RedrawCell(col, row);                                                                                \
        return UG_SUCCESS;                                                                                   \
    }
QX_UG_QUICKSET(QuickSetBackColor, COLORREF, SetBackColor)
QX_UG_QUICKSET(QuickSetTextColor, COLORREF, SetTextColor)
QX_UG_QUICKSET(QuickSetBorder, int, SetBorder)
QX_UG_QUICKSET(QuickSetAlignment, short, SetAlignment)
QX_UG_QUICKSET(QuickSetMask, LPCSTR, SetMask)
QX_UG_QUICKSET(QuickSetCellType, int, SetCellType)
QX_UG_QUICKSET(QuickSetCellTypeEx, long, SetCellTypeEx)
#undef QX_UG_QUICKSET

int CUGCtrl::GetCell(int col, long row, CUGCell* cell) const
{
    if (!cell || col < -1 || col >= GetNumberCols() || row < -1 || row >= GetNumberRows())
        return UG_ERROR;
    const CUGCell* own = FindCell(col, row);
    *cell = own ? *own : CUGCell();
    return UG_SUCCESS;
}

int CUGCtrl::SetCell(int col, long row, const CUGCell* cell)
{
    CUGCell* slot = cell ? CellSlot(col, row, true) : nullptr;
    if (!slot)
        return UG_ERROR;
    *slot = *cell;
    RedrawCell(col, row);
    return UG_SUCCESS;
}

int CUGCtrl::GetCellIndirect(int col, long row, CUGCell* cell)
{
    if (!cell || col < -1 || col >= GetNumberCols() || row < -1 || row >= GetNumberRows())
        return UG_ERROR;
    Effective(col, row, cell);
    OnGetCell(col, row, cell);
    return UG_SUCCESS;
}

int CUGCtrl::GetGridDefault(CUGCell* cell) const
{
    if (!cell)
        return UG_ERROR;
    *cell = m_gridDefault;
    return UG_SUCCESS;
}

int CUGCtrl::SetGridDefault(const CUGCell* cell)
{
    if (!cell)
        return UG_ERROR;
    m_gridDefault.CopyInfoFrom(*cell);
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::GetHeadingDefault(CUGCell* cell) const
{
    if (!cell)
        return UG_ERROR;
    *cell = m_headingDefault;
    return UG_SUCCESS;
}

int CUGCtrl::SetHeadingDefault(const CUGCell* cell)
{
    if (!cell)
        return UG_ERROR;
    m_headingDefault.CopyInfoFrom(*cell);
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::GetColDefault(int col, CUGCell* cell) const
{
    if (!cell || col < 0 || col >= GetNumberCols())
        return UG_ERROR;
    *cell = m_cols[size_t(col)].defaults;
    return UG_SUCCESS;
}

int CUGCtrl::SetColDefault(int col, const CUGCell* cell)
{
    if (!cell || col < 0 || col >= GetNumberCols())
        return UG_ERROR;
    m_cols[size_t(col)].defaults = *cell;
    RedrawCol(col);
    return UG_SUCCESS;
}

// ---- sizes

void CUGCtrl::SetDefFont(CFont* font)
{
    SetDefFont(font ? static_cast<HFONT>(font->GetSafeHandle()) : nullptr);
}

void CUGCtrl::SetDefFont(HFONT font)
{
    m_font = font;
    RedrawAll();
}

HFONT CUGCtrl::GetDefFont() const
{
    return m_font ? m_font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

int CUGCtrl::SetDefRowHeight(int height)
{
    if (height < 0 || height > kUGMaxSize)
        return UG_ERROR;
    m_defRowHeight = height;
    return UG_SUCCESS;
}

int CUGCtrl::SetRowHeight(long row, int height)
{
    if (row == -1)
        return SetTopHeadingHeight(height);
    if (row < 0 || row >= GetNumberRows() || height < 0 || height > kUGMaxSize)
        return UG_ERROR;
    m_rowHeights[size_t(row)] = height;
    Relayout();
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::GetRowHeight(long row) const
{
    if (row == -1)
        return m_topHeight;
    return row >= 0 && row < GetNumberRows() ? m_rowHeights[size_t(row)] : 0;
}

int CUGCtrl::SetColWidth(int col, int width)
{
    if (col == -1)
        return SetSideHeadingWidth(width);
    if (col < 0 || col >= GetNumberCols() || width < 0 || width > kUGMaxSize)
        return UG_ERROR;
    m_cols[size_t(col)].width = width;
    Relayout();
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::GetColWidth(int col) const
{
    if (col == -1)
        return m_sideWidth;
    return col >= 0 && col < GetNumberCols() ? m_cols[size_t(col)].width : 0;
}

int CUGCtrl::SetTopHeadingHeight(int height)
{
    if (height < 0 || height > kUGMaxSize)
        return UG_ERROR;
    m_topHeight = height;
    Relayout();
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::SetSideHeadingWidth(int width)
{
    if (width < 0 || width > kUGMaxSize)
        return UG_ERROR;
    m_sideWidth = width;
    Relayout();
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::BestFitSideHeading(int mode)
{
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, GetDefFont());
    int widest = 0;
    auto measure = [&](int col, long row) {
        CUGCell cell;
        GetCellIndirect(col, row, &cell);
        const char* text = cell.GetText();
        SIZE size{};
        if (*text && ::GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size))
            widest = std::max(widest, int(size.cx));
    };
    long first = (mode & UG_BESTFIT_ALLROWS) ? 0 : m_topRow;
    long last = (mode & UG_BESTFIT_ALLROWS) ? GetNumberRows() - 1 : GetBottomRow();
    for (long row = first; row <= last && row < GetNumberRows(); ++row)
        measure(-1, row);
    if (mode & UG_BESTFIT_CORNER)
        measure(-1, -1);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // A few pixels either side, as the texts are drawn.
    SetSideHeadingWidth(widest ? std::min(widest + 6, kUGMaxSize) : 0);
    return m_sideWidth;
}

int CUGCtrl::GetVScrollWidth() const
{
    return ::GetSystemMetrics(SM_CXVSCROLL);
}

int CUGCtrl::GetHScrollHeight() const
{
    return ::GetSystemMetrics(SM_CYHSCROLL);
}

void CUGCtrl::SetGridLines(BOOL on)
{
    m_gridLines = on;
    RedrawAll();
}

// ---- view

CUGCtrl::Layout CUGCtrl::ComputeLayout() const
{
    Layout l;
    l.right = std::max(0, m_width - GetVScrollWidth());
    l.bottom = std::max(0, m_height - GetHScrollHeight());
    return l;
}

long CUGCtrl::GetBottomRow() const
{
    Layout l = ComputeLayout();
    long rows = GetNumberRows();
    if (rows == 0)
        return -1;
    long row = m_topRow;
    int y = m_topHeight + m_rowHeights[size_t(row)];
    while (row + 1 < rows && y < l.bottom)
        y += m_rowHeights[size_t(++row)];
    return row;
}

int CUGCtrl::GetRightCol() const
{
    Layout l = ComputeLayout();
    int cols = GetNumberCols();
    if (cols == 0)
        return -1;
    int col = m_leftCol;
    int x = m_sideWidth + m_cols[size_t(col)].width;
    while (col + 1 < cols && x < l.right)
        x += m_cols[size_t(++col)].width;
    return col;
}

long CUGCtrl::MaxTopRow() const
{
    int room = ComputeLayout().bottom - m_topHeight;
    long row = GetNumberRows();
    int used = 0;
    while (row > 0 && used + m_rowHeights[size_t(row - 1)] <= room)
        used += m_rowHeights[size_t(--row)];
    return std::min(row, std::max(0L, GetNumberRows() - 1));
}

int CUGCtrl::MaxLeftCol() const
{
    int room = ComputeLayout().right - m_sideWidth;
    int col = GetNumberCols();
    int used = 0;
    while (col > 0 && used + m_cols[size_t(col - 1)].width <= room)
        used += m_cols[size_t(--col)].width;
    return std::min(col, std::max(0, GetNumberCols() - 1));
}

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

void CUGCtrl::Clamp()
{
    m_topRow = std::clamp(m_topRow, 0L, MaxTopRow());
    m_leftCol = std::clamp(m_leftCol, 0, MaxLeftCol());
    m_curRow = std::clamp(m_curRow, 0L, std::max(0L, GetNumberRows() - 1));
    m_curCol = std::clamp(m_curCol, 0, std::max(0, GetNumberCols() - 1));
}

void CUGCtrl::Changed()
{
    // A structural change ends what was open on the old cells without taking an entry.
    if (m_editing) {
        m_editing = FALSE;
        if (m_edit && m_edit->m_hWnd)
            m_edit->ShowWindow(SW_HIDE);
    }
    if (m_dropOpen) {
        m_dropOpen = FALSE;
        m_dropList->Dismiss();
    }
    Relayout();
}

void CUGCtrl::Relayout()
{
    Clamp();
    UpdateScrollBars();
}

void CUGCtrl::UpdateScrollBars()
{
    if (!m_hWnd || !m_vScroll || !m_vScroll->m_hWnd)
        return;
    int vw = GetVScrollWidth(), hh = GetHScrollHeight();
    m_vScroll->MoveWindow(std::max(0, m_width - vw), 0, vw, std::max(0, m_height - hh));
    m_hScroll->MoveWindow(0, std::max(0, m_height - hh), std::max(0, m_width - vw), hh);
    long maxTop = MaxTopRow();
    m_vScroll->SetScrollRange(0, int(maxTop));
    m_vScroll->SetScrollPos(int(m_topRow));
    m_vScroll->EnableWindow(maxTop > 0);
    int maxLeft = MaxLeftCol();
    m_hScroll->SetScrollRange(0, maxLeft);
    m_hScroll->SetScrollPos(m_leftCol);
    m_hScroll->EnableWindow(maxLeft > 0);
}

int CUGCtrl::GotoCell(int col, long row)
{
    if (!ValidCell(col, row))
        return UG_ERROR;
    if (col != m_curCol || row != m_curRow) {
        if (m_editing || m_dropOpen) {
            SetFocus();
            if (m_editing)
                return UG_ERROR;
        }
        if (!OnCanMove(m_curCol, m_curRow, col, row))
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
            for (int i = m_leftCol; i < GetNumberCols() && left < l.right; ++i) {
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
            for (long i = m_topRow; i < GetNumberRows() && top < l.bottom; ++i) {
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

int CUGCtrl::GetCellRect(int col, long row, RECT* rect) const
{
    if (!rect || col < -1 || col >= GetNumberCols() || row < -1 || row >= GetNumberRows())
        return UG_ERROR;
    Layout l = ComputeLayout();
    int left = 0, top = 0;
    if (col >= 0) {
        if (col < m_leftCol)
            return UG_ERROR;
        left = m_sideWidth;
        for (int i = m_leftCol; i < col && left < l.right; ++i)
            left += m_cols[size_t(i)].width;
        if (left >= l.right)
            return UG_ERROR;
    }
    if (row >= 0) {
        if (row < m_topRow)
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
    if (m_hWnd && GetCellRect(col, row, &rect) == UG_SUCCESS)
        InvalidateRect(&rect, FALSE);
}

void CUGCtrl::RedrawCol(int col)
{
    RECT rect{};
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

// ---- editing

void CUGCtrl::SetEditCtrl(CUGMaskedEdit* edit)
{
    m_edit = edit;
    if (!edit)
        return;
    edit->m_ctrl = this;
    if (edit->m_hWnd)
        edit->ShowWindow(SW_HIDE);
}

CUGMaskedEdit* CUGCtrl::GetEditCtrl()
{
    return m_edit;
}

CUGMaskedEdit* CUGCtrl::Editor()
{
    if (!m_edit) {
        m_ownEdit = std::make_unique<CUGMaskedEdit>();
        RECT none{0, 0, 0, 0};
        m_ownEdit->Create(WS_CHILD | ES_AUTOHSCROLL, none, this, kEditorId);
        SetEditCtrl(m_ownEdit.get());
    }
    return m_edit;
}

int CUGCtrl::StartEdit(LPCSTR text)
{
    if (!m_hWnd || !ValidCell(m_curCol, m_curRow))
        return UG_ERROR;
    if (m_editing || m_dropOpen) {
        SetFocus();
        if (m_editing)
            return UG_ERROR;
    }
    CUGCell cell;
    GetCellIndirect(m_curCol, m_curRow, &cell);
    if (cell.GetCellType() == UG_CELLTYPE_DROPLIST)
        return StartDropList();
    CUGMaskedEdit* edit = Editor();
    CWnd* asked = edit;
    if (!edit->m_hWnd || !OnEditStart(m_curCol, m_curRow, &asked))
        return UG_ERROR;
    EnsureVisible(m_curCol, m_curRow);
    RECT rect{};
    if (GetCellRect(m_curCol, m_curRow, &rect) != UG_SUCCESS)
        return UG_ERROR;
    Layout l = ComputeLayout();
    rect.right = std::min(rect.right, LONG(l.right));
    rect.bottom = std::min(rect.bottom, LONG(l.bottom));
    CUGCell bounded;
    bounded.SetText(text ? text : cell.GetText());
    edit->SetMask(cell.GetMask());
    edit->LimitText(int(kUGMaxText));
    edit->SendMessage(WM_SETFONT, WPARAM(GetDefFont()), FALSE);
    edit->SetWindowText(bounded.GetText());
    edit->MoveWindow(&rect);
    edit->ShowWindow(SW_SHOW);
    m_editing = TRUE;
    m_editCol = m_curCol;
    m_editRow = m_curRow;
    edit->SetFocus();
    edit->SetSel(0, -1);
    return UG_SUCCESS;
}

void CUGCtrl::EditCtrlFinished(LPCSTR text, BOOL cancelFlag, BOOL continueFlag)
{
    if (!m_editing || m_finishing)
        return;
    int col = m_editCol;
    long row = m_editRow;
    std::string entry = text ? text : "";
    m_finishing = true;
    int accepted = OnEditFinish(col, row, m_edit, entry.c_str(), cancelFlag);
    m_finishing = false;
    if (!m_editing)
        return;
    if (!accepted) {
        PostMessage(kRefocusEdit, 0, 0);
        return;
    }
    m_editing = FALSE;
    m_edit->ShowWindow(SW_HIDE);
    if (!cancelFlag)
        QuickSetText(col, row, entry.c_str());
    RedrawCell(col, row);
    if (continueFlag && !cancelFlag) {
        int nextCol = col + 1;
        long nextRow = row;
        if (nextCol >= GetNumberCols()) {
            nextCol = 0;
            ++nextRow;
        }
        if (ValidCell(nextCol, nextRow) && OnEditContinue(col, row, &nextCol, &nextRow) &&
            GotoCell(nextCol, nextRow) == UG_SUCCESS)
            PostMessage(kContinueEdit, 0, 0);
    }
}

// ---- drop-down lists

int CUGCtrl::StartDropList()
{
    if (!m_hWnd || !ValidCell(m_curCol, m_curRow))
        return UG_ERROR;
    if (m_editing || m_dropOpen) {
        SetFocus();
        if (m_editing)
            return UG_ERROR;
    }
    CUGCell cell;
    GetCellIndirect(m_curCol, m_curRow, &cell);
    if (cell.GetCellType() != UG_CELLTYPE_DROPLIST)
        return UG_ERROR;
    std::vector<std::string> items;
    const char* p = cell.GetListItems();
    while (*p && items.size() < kUGMaxListItems) {
        const char* end = std::strchr(p, '\n');
        size_t length = end ? size_t(end - p) : std::strlen(p);
        items.emplace_back(p, length);
        p += length + (end ? 1 : 0);
    }
    if (!OnCellTypeNotify(UG_CELLTYPE_DROPLIST, m_curCol, m_curRow, UG_DROPLIST_START, LONG_PTR(&items)))
        return UG_ERROR;
    if (items.size() > kUGMaxListItems)
        items.resize(kUGMaxListItems);
    if (items.empty())
        return UG_ERROR;
    if (!m_dropList) {
        m_dropList = std::make_unique<CUGDropListType>(this);
        RECT none{0, 0, 0, 0};
        m_dropList->Create(WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS, none, this,
                           kDropListId);
    }
    CUGDropListType& list = *m_dropList;
    list.ResetContent();
    int selected = -1;
    for (std::string& item : items) {
        CUGCell bounded;
        bounded.SetText(item.c_str());
        item = bounded.GetText();
        int index = list.AddString(item.c_str());
        if (selected < 0 && item == cell.GetText())
            selected = index;
    }
    list.SetCurSel(selected);
    EnsureVisible(m_curCol, m_curRow);
    RECT cellRect{};
    GetCellRect(m_curCol, m_curRow, &cellRect);
    Layout l = ComputeLayout();
    int itemHeight = std::max(1, list.GetItemHeight(0));
    int height = int(std::min<size_t>(items.size(), 8)) * itemHeight + 2;
    int width = std::max(Width(cellRect), 60);
    int x = std::max(0, std::min(int(cellRect.left), l.right - width));
    int y = int(cellRect.bottom);
    if (y + height > l.bottom && cellRect.top - height >= 0)
        y = int(cellRect.top) - height;
    list.MoveWindow(x, y, width, height);
    list.ShowWindow(SW_SHOW);
    list.BringWindowToTop();
    m_dropItems = std::move(items);
    m_dropCol = m_curCol;
    m_dropRow = m_curRow;
    m_dropOpen = TRUE;
    list.SetFocus();
    return UG_SUCCESS;
}

void CUGCtrl::DropListSelected(int index)
{
    if (!m_dropOpen)
        return;
    m_dropOpen = FALSE;
    m_dropList->Dismiss();
    SetFocus();
    if (index < 0 || size_t(index) >= m_dropItems.size() || !ValidCell(m_dropCol, m_dropRow))
        return;
    std::string chosen = m_dropItems[size_t(index)];
    if (OnCellTypeNotify(UG_CELLTYPE_DROPLIST, m_dropCol, m_dropRow, UG_DROPLIST_SELECT, LONG_PTR(&chosen)))
        QuickSetText(m_dropCol, m_dropRow, chosen.c_str());
    RedrawCell(m_dropCol, m_dropRow);
}

void CUGCtrl::DropListClosed()
{
    if (!m_dropOpen)
        return;
    m_dropOpen = FALSE;
    bool hadFocus = ::GetFocus() == m_dropList->m_hWnd;
    m_dropList->Dismiss();
    if (hadFocus)
        SetFocus();
}

// ---- menu

void CUGCtrl::EmptyMenu()
{
    if (!m_menu.GetSafeHmenu()) {
        m_menu.CreatePopupMenu();
        return;
    }
    for (int i = int(m_menu.GetMenuItemCount()) - 1; i >= 0; --i)
        m_menu.DeleteMenu(UINT(i), MF_BYPOSITION);
}

int CUGCtrl::AddMenuItem(int id, LPCSTR text)
{
    if (!m_menu.GetSafeHmenu())
        m_menu.CreatePopupMenu();
    CUGCell bounded;
    bounded.SetText(text);
    return m_menu.AppendMenu(MF_STRING, UINT_PTR(id), bounded.GetText()) ? UG_SUCCESS : UG_ERROR;
}

void CUGCtrl::ShowMenu(int col, long row, int section, POINT point)
{
    if (!OnMenuStart(col, row, section) || !m_menu.GetSafeHmenu() || m_menu.GetMenuItemCount() == 0)
        return;
    ClientToScreen(&point);
    int item = int(m_menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN | TPM_RIGHTBUTTON, int(point.x),
                                         int(point.y), this));
    if (item)
        OnMenuCommand(col, row, section, item);
}

// ---- sorting

int CUGCtrl::OnSortEvaluate(CUGCell* cell1, CUGCell* cell2, int flags)
{
    if (flags & UG_SORT_DESCENDING)
        std::swap(cell1, cell2);
    const char* a = cell1->GetText();
    const char* b = cell2->GetText();
    int kind = cell1->GetDataType();
    if (kind == UG_DATA_NUMBER || kind == UG_DATA_INTEGER || kind == UG_DATA_CURRENCY) {
        double x = std::strtod(a, nullptr), y = std::strtod(b, nullptr);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (!*a || !*b)
        return (*a ? 0 : 1) - (*b ? 0 : 1);
    return std::strcmp(a, b);
}

int CUGCtrl::SortBy(int col, int flags)
{
    if (col < 0 || col >= GetNumberCols())
        return UG_ERROR;
    size_t rows = m_rowHeights.size();
    std::vector<CUGCell> keys(rows);
    for (size_t r = 0; r < rows; ++r)
        GetCellIndirect(col, long(r), &keys[r]);
    // A bottom-up merge: stable, and within bounds whatever the evaluation answers.
    std::vector<size_t> order(rows), merged(rows);
    std::iota(order.begin(), order.end(), size_t(0));
    for (size_t width = 1; width < rows; width *= 2) {
        for (size_t lo = 0; lo < rows; lo += 2 * width) {
            size_t mid = std::min(lo + width, rows), hi = std::min(lo + 2 * width, rows);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                merged[k++] =
                    OnSortEvaluate(&keys[order[j]], &keys[order[i]], flags) < 0 ? order[j++] : order[i++];
            while (i < mid)
                merged[k++] = order[i++];
            while (j < hi)
                merged[k++] = order[j++];
        }
        order.swap(merged);
    }
    auto permute = [&](auto& v) {
        std::remove_reference_t<decltype(v)> sorted(v.size());
        for (size_t r = 0; r < rows; ++r)
            sorted[r] = std::move(v[order[r]]);
        v = std::move(sorted);
    };
    for (Column& c : m_cols)
        permute(c.cells);
    permute(m_rowHeights);
    permute(m_sideCells);
    Changed();
    RedrawAll();
    return UG_SUCCESS;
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
        if (m_editing)
            return;
    }
    int section = GetCellFromPoint(x, y, &col, &row);
    RECT rect{};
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
            bool wasCurrent = col == m_curCol && row == m_curRow;
            BOOL processed = updn && !wasCurrent && GotoCell(col, row) == UG_SUCCESS;
            OnLClicked(col, row, updn, &rect, &point, processed);
            if (updn && col == m_curCol && row == m_curRow) {
                CUGCell cell;
                GetCellIndirect(col, row, &cell);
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
        if (message == WM_RBUTTONUP && section)
            ShowMenu(col, row, section, point);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(col, row, &point, UINT(wParam), FALSE);
        if (m_hints) {
            CString hint;
            m_hintText = section && OnHint(col, row, section, &hint) ? std::string(hint) : std::string();
        }
        break;
    default:
        break;
    }
}

void CUGCtrl::OnKey(UINT message, WPARAM wParam)
{
    UINT key = UINT(wParam);
    if (message == WM_CHAR) {
        OnCharDown(&key, FALSE);
        return;
    }
    int col = m_curCol;
    long row = m_curRow;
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
    BOOL processed = (col != m_curCol || row != m_curRow) && GotoCell(col, row) == UG_SUCCESS;
    OnKeyDown(&key, processed);
}

void CUGCtrl::OnScroll(bool vertical, int code, int position)
{
    long pos = vertical ? m_topRow : m_leftCol;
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
    int x = int(short(LOWORD(lParam))), y = int(short(HIWORD(lParam)));
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        CPaintDC dc(this);
        DrawGrid(&dc);
        return 0;
    }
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
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
