// The grid's cells: rows and columns that keep their cells, the defaults a cell falls back on,
// sizes, and sorting.
#include "gridctl/ugctrl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <type_traits>

// ---- storage

bool CUGCtrl::ValidCell(int col, long row) const
{
    // Headings (-1) are not valid cells here.
    return col >= 0 && col < GetNumberCols() && row >= 0 && row < GetNumberRows();
}

// A column or row of -1 names a heading. The corner and the column headings live in fixed members,
// so they are returned even when make is false. Side headings and grid cells are allocated only on
// first set, so without make an unset one gives nullptr, as does anything out of range.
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
    // With make false, CellSlot writes nothing, so casting away const changes no state.
    return const_cast<CUGCtrl*>(this)->CellSlot(col, row, false);
}

// Layers run from the least to the most specific. For example, if the grid default sets a white
// back, column 2's default a grey back, and cell (2, 0) only a text, the result has the grey back
// and the cell's text. Headings take the heading default and skip column defaults.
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
    // CellsFit bounds rows and columns together, not only each count.
    if (rows < 0 || rows > kUGMaxRows || !CellsFit(rows, GetNumberCols()))
        return UG_ERROR;
    // Added rows are null slots, allocated on first set. Shrinking drops the cells of the rows
    // that are cut.
    for (Column& c : m_cols)
        c.cells.resize(size_t(rows));
    // Only rows added here take the default height.
    m_rowHeights.resize(size_t(rows), m_defRowHeight);
    m_sideCells.resize(size_t(rows));
    // When the edit row is cut off, the edit column passed on becomes -1.
    Changed(m_editRow < rows ? m_editCol : -1, m_editRow);
    if (!redraw)
        return UG_SUCCESS;
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::SetNumberCols(int cols, BOOL redraw)
{
    if (cols < 0 || cols > kUGMaxCols || !CellsFit(GetNumberRows(), cols))
        return UG_ERROR;
    size_t old = m_cols.size();
    m_cols.resize(size_t(cols));
    // Added columns need a slot for each row. m_rowHeights.size() is the row count.
    for (size_t c = old; c < m_cols.size(); ++c)
        m_cols[c].cells.resize(m_rowHeights.size());
    Changed(m_editCol < cols ? m_editCol : -1, m_editRow);
    if (redraw)
        RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::InsertCol(int col)
{
    // A col equal to the count appends.
    if (col < 0 || col > GetNumberCols() || GetNumberCols() >= kUGMaxCols ||
        !CellsFit(GetNumberRows(), GetNumberCols() + 1))
        return UG_ERROR;
    Column added;
    added.cells.resize(m_rowHeights.size());
    m_cols.insert(m_cols.begin() + col, std::move(added));
    // An edit column at or after the inserted one moves right by one.
    Changed(m_editCol >= col ? m_editCol + 1 : m_editCol, m_editRow);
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
    // Deleting the edit column passes -1, and an edit column past it moves left by one.
    Changed(m_editCol == col ? -1 : m_editCol > col ? m_editCol - 1 : m_editCol, m_editRow);
    RedrawAll();
    return UG_SUCCESS;
}

int CUGCtrl::InsertRow(long row)
{
    if (row < 0 || row > GetNumberRows() || GetNumberRows() >= kUGMaxRows ||
        !CellsFit(GetNumberRows() + 1, GetNumberCols()))
        return UG_ERROR;
    for (Column& c : m_cols)
        c.cells.insert(c.cells.begin() + row, nullptr);
    m_rowHeights.insert(m_rowHeights.begin() + row, m_defRowHeight);
    m_sideCells.insert(m_sideCells.begin() + row, nullptr);
    Changed(m_editCol, m_editRow >= row ? m_editRow + 1 : m_editRow);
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
    // Deleting the edit row passes -1, and an edit row below it moves up by one.
    Changed(m_editCol, m_editRow == row ? -1 : m_editRow > row ? m_editRow - 1 : m_editRow);
    RedrawAll();
    return UG_SUCCESS;
}

// ---- cells

int CUGCtrl::QuickSetText(int col, long row, LPCSTR text)
{
    // Makes the cell if needed. A -1 reaches the headings.
    CUGCell* cell = CellSlot(col, row, true);
    if (!cell)
        return UG_ERROR;
    cell->SetText(text);
    RedrawCell(col, row);
    return UG_SUCCESS;
}

// Reads the layers directly, without OnGetCell. It returns the cell's own text if flagged, then
// the column default's, then the grid or heading default's even when unset. The pointer points
// into the grid's storage, so a later change to that text can invalidate it.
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

// T is deduced from both the setter and the value, so the two must agree, for example short for
// SetAlignment.
template <class T> int CUGCtrl::QuickSet(int col, long row, void (CUGCell::*setter)(T), T value)
{
    CUGCell* cell = CellSlot(col, row, true);
    if (!cell)
        return UG_ERROR;
    (cell->*setter)(value);
    RedrawCell(col, row);
    return UG_SUCCESS;
}

int CUGCtrl::QuickSetBackColor(int col, long row, COLORREF color)
{
    return QuickSet(col, row, &CUGCell::SetBackColor, color);
}

int CUGCtrl::QuickSetTextColor(int col, long row, COLORREF color)
{
    return QuickSet(col, row, &CUGCell::SetTextColor, color);
}

int CUGCtrl::QuickSetBorder(int col, long row, int bits)
{
    return QuickSet(col, row, &CUGCell::SetBorder, bits);
}

int CUGCtrl::QuickSetAlignment(int col, long row, short flags)
{
    return QuickSet(col, row, &CUGCell::SetAlignment, flags);
}

int CUGCtrl::QuickSetMask(int col, long row, LPCSTR mask)
{
    return QuickSet(col, row, &CUGCell::SetMask, mask);
}

int CUGCtrl::QuickSetCellType(int col, long row, int type)
{
    return QuickSet(col, row, &CUGCell::SetCellType, type);
}

int CUGCtrl::QuickSetCellTypeEx(int col, long row, long options)
{
    return QuickSet(col, row, &CUGCell::SetCellTypeEx, options);
}

int CUGCtrl::GetCell(int col, long row, CUGCell* cell) const
{
    if (!cell || col < -1 || col >= GetNumberCols() || row < -1 || row >= GetNumberRows())
        return UG_ERROR;
    // Only the cell's own properties, without defaults. An unset cell reads as a fresh one with no
    // flags.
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
    // OnGetCell comes last, so it can change what the layers give.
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
    // Merged, not replaced: properties set before and absent from cell stay set.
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
    // Replaces the column default wholly.
    m_cols[size_t(col)].defaults = *cell;
    RedrawCol(col);
    return UG_SUCCESS;
}

// ---- sizes

void CUGCtrl::SetDefFont(CFont* font)
{
    // A null font falls back to the stock GUI font through GetDefFont.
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
    // There is no relayout here: only rows added later take this height.
    m_defRowHeight = height;
    return UG_SUCCESS;
}

int CUGCtrl::SetRowHeight(long row, int height)
{
    // Row -1 is the top heading.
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

namespace {

// A side heading as wide as its widest text, a few pixels either side, as the texts are drawn.
int SideWidthFor(int widest)
{
    // A widest text of 40 pixels gives 46, and no text gives 0.
    return widest ? std::min(widest + 6, kUGMaxSize) : 0;
}

} // namespace

int CUGCtrl::BestFitSideHeading(int mode)
{
    // A memory DC holding the grid font measures the texts as they are drawn.
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, GetDefFont());
    int widest = 0;
    auto measure = [&](int col, long row) {
        CUGCell cell;
        // Goes through GetCellIndirect, so defaults and OnGetCell count.
        GetCellIndirect(col, row, &cell);
        const char* text = cell.GetText();
        SIZE size{};
        if (*text && ::GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size))
            widest = std::max(widest, int(size.cx));
    };
    // Without UG_BESTFIT_ALLROWS, only the rows from top to bottom on screen are measured. The row
    // < count guard also ends the loop in an empty grid.
    long first = (mode & UG_BESTFIT_ALLROWS) ? 0 : m_topRow;
    long last = (mode & UG_BESTFIT_ALLROWS) ? GetNumberRows() - 1 : GetBottomRow();
    for (long row = first; row <= last && row < GetNumberRows(); ++row)
        measure(-1, row);
    if (mode & UG_BESTFIT_CORNER)
        measure(-1, -1);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // The width can shrink, down to 0 when no text is found.
    SetSideHeadingWidth(SideWidthFor(widest));
    return m_sideWidth;
}

int CUGCtrl::SideHeadingWidthFor(LPCSTR text) const
{
    if (!text || !*text)
        return 0;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, GetDefFont());
    SIZE size{};
    const BOOL measured = ::GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // A failed measure gives 0.
    return measured ? SideWidthFor(int(size.cx)) : 0;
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

// ---- sorting

int CUGCtrl::OnSortEvaluate(CUGCell* cell1, CUGCell* cell2, int flags)
{
    // Swapping the cells reverses every answer, so descending needs no other path. The data kind
    // is read from the first cell after the swap.
    if (flags & UG_SORT_DESCENDING)
        std::swap(cell1, cell2);
    const char* a = cell1->GetText();
    const char* b = cell2->GetText();
    int kind = cell1->GetDataType();
    if (kind == UG_DATA_NUMBER || kind == UG_DATA_INTEGER || kind == UG_DATA_CURRENCY) {
        // strtod gives 0 for a text that is not a number, so such texts sort as 0.
        double x = std::strtod(a, nullptr), y = std::strtod(b, nullptr);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Empty texts come after the others: "" against "a" gives 1, and two empties give 0. After the
    // swap for descending, empties come first.
    if (!*a || !*b)
        return (*a ? 0 : 1) - (*b ? 0 : 1);
    return std::strcmp(a, b);
}

int CUGCtrl::SortBy(int col, int flags)
{
    if (col < 0 || col >= GetNumberCols())
        return UG_ERROR;
    size_t rows = m_rowHeights.size();
    // The keys are the effective cells, defaults and OnGetCell included, read once before any row
    // moves.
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
            // The right run's entry is taken only when it compares strictly less, so equal keys
            // keep their order. With 3 rows, width 1 merges rows 0 and 1 and leaves row 2 alone,
            // then width 2 merges that pair with row 2.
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
    // order[r] is the old row that becomes row r, and each vector is rebuilt in that order.
    auto permute = [&](auto& v) {
        std::remove_reference_t<decltype(v)> sorted(v.size());
        for (size_t r = 0; r < rows; ++r)
            sorted[r] = std::move(v[order[r]]);
        v = std::move(sorted);
    };
    // Whole rows move together: the cells of every column, the heights and the side headings.
    // Column headings stay in place.
    for (Column& c : m_cols)
        permute(c.cells);
    permute(m_rowHeights);
    permute(m_sideCells);
    Changed();
    RedrawAll();
    return UG_SUCCESS;
}
