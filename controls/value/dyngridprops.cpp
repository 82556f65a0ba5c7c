// The grid's dispatch interface: its properties, the checks of every value and index a script
// gives, and what a change sets off.
#include "value/dyngridctrl.h"

#include "framework/containerservices.h"
#include "framework/engine.h"
#include "value/valueaddress.h"
#include "value/valueconvert.h"
#include "value/writelevel.h"

#include "com/bstr.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace {

// The values count up from 1 in this order, so inserting a member in the middle shifts the id of
// every later property that scripts see. Only kDispAlignment is pinned, at 200.
enum : DISPID {
    kDispColumns = 1,
    kDispRowsNb,
    kDispDefaultVAlignment,
    kDispDefaultHAlignment,
    kDispStationFile,
    kDispRowHeadingFormatString,
    kDispCellDefaultBackColor,
    kDispCellDefaultHeight,
    kDispWatermarkBorder,
    kDispDefaultHeadingTextColor,
    kDispPollVisible,
    kDispRowHeadingBase,
    kDispRowHeadingIncrement,
    kDispRowHeight,
    kDispRowTopBorder,
    kDispRowBottomBorder,
    kDispRowHeading,
    kDispCellAddress,
    kDispCellType,
    kDispCellFormat,
    kDispCellFormatString,
    kDispCellBackColor,
    kDispCellForeColor,
    kDispCellTopBorder,
    kDispCellBottomBorder,
    kDispCellLeftBorder,
    kDispCellRightBorder,
    kDispCellDoPolling,
    kDispCellWriteLevelReq,
    kDispCellCheckRange,
    kDispCellRangeMin,
    kDispCellRangeMax,
    kDispCellvalue,
    kDispCellIndirect,
    kDispCellDoCommunication,
    kDispCellCheckLength,
    kDispCellLengthMax,
    kDispAppearance,
    kDispCellFormattedValue,
    kDispAlignment = 200,
};

// A null BSTR gives empty text; any other BSTR goes through Utf8FromBstr.
CString TextOf(BSTR value)
{
    return CString(value ? Utf8FromBstr(value) : std::string());
}

// The caller owns the BSTR returned. A null result is reported as E_OUTOFMEMORY.
HRESULT GiveText(const CString& text, BSTR* value)
{
    *value = BstrFromUtf8(text.Str());
    return *value ? S_OK : E_OUTOFMEMORY;
}

VARIANT_BOOL Bool(BOOL value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace

// Nearly every property has a get and a put entry under one name and id. Columns and
// CellFormattedValue refuse puts. RowHeadingFormatString is also reachable as HeadingFormatString
// under the same id.
void CDynGridCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CDynGridCtrl;
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetColumns>("Columns", kDispColumns),
        DispPutNotSupported("Columns", kDispColumns),
        DispGet<T, &T::GetRowsNb>("RowsNb", kDispRowsNb),
        DispPut<T, &T::SetRowsNb>("RowsNb", kDispRowsNb),
        DispGet<T, &T::GetDefaultVAlignment>("DefaultVAlignment", kDispDefaultVAlignment),
        DispPut<T, &T::SetDefaultVAlignment>("DefaultVAlignment", kDispDefaultVAlignment),
        DispGet<T, &T::GetDefaultHAlignment>("DefaultHAlignment", kDispDefaultHAlignment),
        DispPut<T, &T::SetDefaultHAlignment>("DefaultHAlignment", kDispDefaultHAlignment),
        DispGet<T, &T::GetStationFile>("StationFile", kDispStationFile),
        DispPut<T, &T::SetStationFile>("StationFile", kDispStationFile),
        DispGet<T, &T::GetRowHeadingFormatString>("RowHeadingFormatString", kDispRowHeadingFormatString),
        DispPut<T, &T::SetRowHeadingFormatString>("RowHeadingFormatString", kDispRowHeadingFormatString),
        DispGet<T, &T::GetRowHeadingFormatString>("HeadingFormatString", kDispRowHeadingFormatString),
        DispPut<T, &T::SetRowHeadingFormatString>("HeadingFormatString", kDispRowHeadingFormatString),
        DispGet<T, &T::GetCellDefaultBackColor>("CellDefaultBackColor", kDispCellDefaultBackColor),
        DispPut<T, &T::SetCellDefaultBackColor>("CellDefaultBackColor", kDispCellDefaultBackColor),
        DispGet<T, &T::GetCellDefaultHeight>("CellDefaultHeight", kDispCellDefaultHeight),
        DispPut<T, &T::SetCellDefaultHeight>("CellDefaultHeight", kDispCellDefaultHeight),
        DispGet<T, &T::GetWatermarkBorder>("WatermarkBorder", kDispWatermarkBorder, VT_BOOL),
        DispPut<T, &T::SetWatermarkBorder>("WatermarkBorder", kDispWatermarkBorder, VT_BOOL),
        DispGet<T, &T::GetDefaultHeadingTextColor>("DefaultHeadingTextColor", kDispDefaultHeadingTextColor),
        DispPut<T, &T::SetDefaultHeadingTextColor>("DefaultHeadingTextColor", kDispDefaultHeadingTextColor),
        DispGet<T, &T::GetPollVisible>("PollVisible", kDispPollVisible, VT_BOOL),
        DispPut<T, &T::SetPollVisible>("PollVisible", kDispPollVisible, VT_BOOL),
        DispGet<T, &T::GetRowHeadingBase>("RowHeadingBase", kDispRowHeadingBase),
        DispPut<T, &T::SetRowHeadingBase>("RowHeadingBase", kDispRowHeadingBase),
        DispGet<T, &T::GetRowHeadingIncrement>("RowHeadingIncrement", kDispRowHeadingIncrement),
        DispPut<T, &T::SetRowHeadingIncrement>("RowHeadingIncrement", kDispRowHeadingIncrement),
        DispGet<T, &T::GetRowHeight>("RowHeight", kDispRowHeight),
        DispPut<T, &T::SetRowHeight>("RowHeight", kDispRowHeight),
        DispGet<T, &T::GetRowTopBorder>("RowTopBorder", kDispRowTopBorder, VT_BOOL),
        DispPut<T, &T::SetRowTopBorder>("RowTopBorder", kDispRowTopBorder, VT_BOOL),
        DispGet<T, &T::GetRowBottomBorder>("RowBottomBorder", kDispRowBottomBorder, VT_BOOL),
        DispPut<T, &T::SetRowBottomBorder>("RowBottomBorder", kDispRowBottomBorder, VT_BOOL),
        DispGet<T, &T::GetRowHeading>("RowHeading", kDispRowHeading),
        DispPut<T, &T::SetRowHeading>("RowHeading", kDispRowHeading),
        DispGet<T, &T::GetCellAddress>("CellAddress", kDispCellAddress),
        DispPut<T, &T::SetCellAddress>("CellAddress", kDispCellAddress),
        DispGet<T, &T::GetCellType>("CellType", kDispCellType),
        DispPut<T, &T::SetCellType>("CellType", kDispCellType),
        DispGet<T, &T::GetCellFormat>("CellFormat", kDispCellFormat),
        DispPut<T, &T::SetCellFormat>("CellFormat", kDispCellFormat),
        DispGet<T, &T::GetCellFormatString>("CellFormatString", kDispCellFormatString),
        DispPut<T, &T::SetCellFormatString>("CellFormatString", kDispCellFormatString),
        DispGet<T, &T::GetCellBackColor>("CellBackColor", kDispCellBackColor),
        DispPut<T, &T::SetCellBackColor>("CellBackColor", kDispCellBackColor),
        DispGet<T, &T::GetCellForeColor>("CellForeColor", kDispCellForeColor),
        DispPut<T, &T::SetCellForeColor>("CellForeColor", kDispCellForeColor),
        DispGet<T, &T::GetCellTopBorder>("CellTopBorder", kDispCellTopBorder, VT_BOOL),
        DispPut<T, &T::SetCellTopBorder>("CellTopBorder", kDispCellTopBorder, VT_BOOL),
        DispGet<T, &T::GetCellBottomBorder>("CellBottomBorder", kDispCellBottomBorder, VT_BOOL),
        DispPut<T, &T::SetCellBottomBorder>("CellBottomBorder", kDispCellBottomBorder, VT_BOOL),
        DispGet<T, &T::GetCellLeftBorder>("CellLeftBorder", kDispCellLeftBorder, VT_BOOL),
        DispPut<T, &T::SetCellLeftBorder>("CellLeftBorder", kDispCellLeftBorder, VT_BOOL),
        DispGet<T, &T::GetCellRightBorder>("CellRightBorder", kDispCellRightBorder, VT_BOOL),
        DispPut<T, &T::SetCellRightBorder>("CellRightBorder", kDispCellRightBorder, VT_BOOL),
        DispGet<T, &T::GetCellDoPolling>("CellDoPolling", kDispCellDoPolling, VT_BOOL),
        DispPut<T, &T::SetCellDoPolling>("CellDoPolling", kDispCellDoPolling, VT_BOOL),
        DispGet<T, &T::GetCellWriteLevelReq>("CellWriteLevelReq", kDispCellWriteLevelReq),
        DispPut<T, &T::SetCellWriteLevelReq>("CellWriteLevelReq", kDispCellWriteLevelReq),
        DispGet<T, &T::GetCellCheckRange>("CellCheckRange", kDispCellCheckRange, VT_BOOL),
        DispPut<T, &T::SetCellCheckRange>("CellCheckRange", kDispCellCheckRange, VT_BOOL),
        DispGet<T, &T::GetCellRangeMin>("CellRangeMin", kDispCellRangeMin),
        DispPut<T, &T::SetCellRangeMin>("CellRangeMin", kDispCellRangeMin),
        DispGet<T, &T::GetCellRangeMax>("CellRangeMax", kDispCellRangeMax),
        DispPut<T, &T::SetCellRangeMax>("CellRangeMax", kDispCellRangeMax),
        DispGet<T, &T::GetCellvalue>("Cellvalue", kDispCellvalue),
        DispPut<T, &T::SetCellvalue>("Cellvalue", kDispCellvalue),
        DispGet<T, &T::GetCellIndirect>("CellIndirect", kDispCellIndirect, VT_BOOL),
        DispPut<T, &T::SetCellIndirect>("CellIndirect", kDispCellIndirect, VT_BOOL),
        DispGet<T, &T::GetCellDoCommunication>("CellDoCommunication", kDispCellDoCommunication, VT_BOOL),
        DispPut<T, &T::SetCellDoCommunication>("CellDoCommunication", kDispCellDoCommunication, VT_BOOL),
        DispGet<T, &T::GetCellCheckLength>("CellCheckLength", kDispCellCheckLength, VT_BOOL),
        DispPut<T, &T::SetCellCheckLength>("CellCheckLength", kDispCellCheckLength, VT_BOOL),
        DispGet<T, &T::GetCellLengthMax>("CellLengthMax", kDispCellLengthMax),
        DispPut<T, &T::SetCellLengthMax>("CellLengthMax", kDispCellLengthMax),
        DispGet<T, &T::GetAppearanceProperty>("Appearance", kDispAppearance),
        DispPut<T, &T::SetAppearanceProperty>("Appearance", kDispAppearance),
        DispGet<T, &T::GetCellFormattedValue>("CellFormattedValue", kDispCellFormattedValue),
        DispPutNotSupported("CellFormattedValue", kDispCellFormattedValue),
        DispGet<T, &T::GetAlignment>("Alignment", kDispAlignment),
        DispPut<T, &T::SetAlignment>("Alignment", kDispAlignment),
        DispGet<T, &T::GetGridBackColor>("BackColor", DISPID_BACKCOLOR),
        DispPut<T, &T::SetGridBackColor>("BackColor", DISPID_BACKCOLOR),
        DispGet<T, &T::GetGridForeColor>("ForeColor", DISPID_FORECOLOR),
        DispPut<T, &T::SetGridForeColor>("ForeColor", DISPID_FORECOLOR),
        DispMethod<T, &T::AboutBox>("AboutBox", DISPID_ABOUTBOX),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    // The base class's members are added after this grid's part.
    CPellinxCtrl::GetDispatchMap(parts);
}

// Every cell property checks its indices here. Negative indices and rows at or past m_rows fail,
// the column is checked against the kit only when its window exists, and otherwise FindCell
// decides. A null result makes GRID_CELL_OR_FAIL return CTL_E_INVALIDPROPERTYVALUE.
CCell* CDynGridCtrl::ScriptCell(SHORT col, SHORT row)
{
    if (col < 0 || row < 0 || row >= m_rows || (m_cug.m_hWnd && col >= m_cug.GetNumberCols()))
        return nullptr;
    return FindCell(col, row);
}

HRESULT CDynGridCtrl::AboutBox()
{
    ShowAboutBox(IDS_DYNGRID_TYPENAME, IDB_DYNGRID);
    return S_OK;
}

HRESULT CDynGridCtrl::GetColumns(IDispatch** value)
{
    *value = GetColumnCollection()->GetIDispatch(TRUE);
    // A collection that yields no dispatch is reported as E_FAIL.
    return *value ? S_OK : E_FAIL;
}

HRESULT CDynGridCtrl::GetRowsNb(SHORT* value)
{
    *value = m_rows;
    return S_OK;
}

HRESULT CDynGridCtrl::SetRowsNb(SHORT value)
{
    // Zero rows are accepted; only a negative count is refused.
    if (value < 0)
        return CTL_E_INVALIDPROPERTYVALUE;
    // More rows take more of what the page's grids may hold.
    const long long wanted = GridBytes(value);
    // The budget for the new count is checked before anything changes, so a refusal leaves the
    // grid exactly as it was.
    if (!EnsureBytes(wanted))
        return E_OUTOFMEMORY;
    const SHORT old = m_rows;
    // m_rows takes the new count before the cells are filled, so a column whose fill throws still
    // counts the new rows.
    m_rows = value;
    if (value > old) {
        for (int col = 0; col < GetCellColumnCount(); ++col) {
            try {
                FillColumnCells(col, value);
            } catch (CException&) {
                // The rows filled so far stay.
            }
        }
    } else {
        // Shrinking bumps the shape, so a walk in progress such as OnHttpValues stops instead of
        // using cells that are gone.
        ++m_shape;
        for (auto& cells : m_cells)
            if (cells.size() > size_t(value))
                cells.resize(size_t(value));
    }
    // The kit is updated only when its window exists; without the window only the model changes.
    if (m_cug.m_hWnd) {
        m_cug.SetNumberRows(value, TRUE);
        // Only the added rows get a heading; column -1 is the heading column.
        if (value > old)
            for (long row = old; row < value; ++row)
                m_cug.QuickSetText(-1, row, GetRowHeadingText(row));
        m_cug.SideHeadingChanged();
        // The kit's new rows show what their cells show: "?" until read.
        for (int col = 0; col < GetCellColumnCount(); ++col)
            for (long row = old; row < value; ++row)
                m_cug.QuickSetText(col, row, "?");
        m_cug.FitColumnWidths();
        m_cug.FitRowHeights();
    }
    // Fewer rows give their share back.
    ReserveBytes(wanted);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetDefaultVAlignment(SHORT* value)
{
    *value = m_vAlignment;
    return S_OK;
}

HRESULT CDynGridCtrl::SetDefaultVAlignment(SHORT value)
{
    // Vertical alignment takes 0, 1 or 2.
    if (value < 0 || value > 2)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_vAlignment = value;
    ApplyAppearance(TRUE);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetDefaultHAlignment(SHORT* value)
{
    *value = m_hAlignment;
    return S_OK;
}

HRESULT CDynGridCtrl::SetDefaultHAlignment(SHORT value)
{
    // Horizontal alignment takes 0, 1 or 2, the same range as the vertical one.
    if (value < 0 || value > 2)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_hAlignment = value;
    ApplyAppearance(TRUE);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetAlignment(SHORT* value)
{
    *value = m_hAlignment == 0 ? 0 : m_hAlignment == 2 ? 2 : 6;
    return S_OK;
}

HRESULT CDynGridCtrl::SetAlignment(SHORT value)
{
    if (value != 0 && value != 2 && value != 6)
        return CTL_E_INVALIDPROPERTYVALUE;
    // Only 0, 2 and 6 are accepted, and 6 is stored as 1. Putting 6 and getting it back therefore
    // gives 6 again.
    m_hAlignment = value == 6 ? 1 : value;
    ApplyAppearance(TRUE);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetStationFile(BSTR* value)
{
    return GiveText(m_stationText, value);
}

HRESULT CDynGridCtrl::SetStationFile(BSTR value)
{
    // Any text is accepted, including none; a null BSTR stores empty text.
    m_stationText = TextOf(value);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetRowHeadingFormatString(BSTR* value)
{
    return GiveText(m_rowHeadingFormat, value);
}

HRESULT CDynGridCtrl::SetRowHeadingFormatString(BSTR value)
{
    // Every row's heading shows its text: a longer one takes more of what the grids may hold.
    const CString old = std::exchange(m_rowHeadingFormat, TextOf(value));
    if (!EnsureBytes(GridBytes(m_rows))) {
        m_rowHeadingFormat = old;
        return E_OUTOFMEMORY;
    }
    // Headings are rewritten and the column widths fitted again, since the heading column's width
    // follows its longest text.
    ApplyRowHeadings();
    m_cug.FitColumnWidths();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetRowHeadingBase(LONG* value)
{
    *value = m_rowHeadingBase;
    return S_OK;
}

HRESULT CDynGridCtrl::SetRowHeadingBase(LONG value)
{
    // Any base is accepted; the headings are recomputed from it.
    m_rowHeadingBase = value;
    ApplyRowHeadings();
    m_cug.FitColumnWidths();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetRowHeadingIncrement(LONG* value)
{
    *value = m_rowHeadingIncrement;
    return S_OK;
}

HRESULT CDynGridCtrl::SetRowHeadingIncrement(LONG value)
{
    // Any increment is accepted, negative or zero included; the headings are recomputed from it.
    m_rowHeadingIncrement = value;
    ApplyRowHeadings();
    m_cug.FitColumnWidths();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellDefaultBackColor(OLE_COLOR* value)
{
    *value = m_cellBackColor;
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellDefaultBackColor(OLE_COLOR value)
{
    // Colours that IsOleColor refuses fail before anything is stored.
    if (!IsOleColor(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_cellBackColor = value;
    ApplyAppearance(TRUE);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellDefaultHeight(LONG* value)
{
    *value = m_cellHeight;
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellDefaultHeight(LONG value)
{
    // The component's sizes end at 10000 pixels.
    if (value < 0 || value > 10000)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_cellHeight = value;
    if (m_cug.m_hWnd) {
        // Dropping all rows and adding them back makes every existing row take the new default
        // height. The headings are then written again and the grid redrawn.
        m_cug.SetDefRowHeight(int(value));
        m_cug.SetNumberRows(0, FALSE);
        m_cug.SetNumberRows(m_rows, FALSE);
        ApplyRowHeadings();
        m_cug.RedrawAll();
    }
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetWatermarkBorder(VARIANT_BOOL* value)
{
    *value = Bool(m_watermarkBorder);
    return S_OK;
}

HRESULT CDynGridCtrl::SetWatermarkBorder(VARIANT_BOOL value)
{
    // Any non-zero VARIANT_BOOL counts as true, not only VARIANT_TRUE; this holds for every
    // boolean put in this file.
    m_watermarkBorder = value != VARIANT_FALSE;
    ApplyAppearance(TRUE);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetDefaultHeadingTextColor(OLE_COLOR* value)
{
    *value = m_headingTextColor;
    return S_OK;
}

HRESULT CDynGridCtrl::SetDefaultHeadingTextColor(OLE_COLOR value)
{
    if (!IsOleColor(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_headingTextColor = value;
    ApplyAppearance(TRUE);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetPollVisible(VARIANT_BOOL* value)
{
    *value = Bool(m_pollVisible);
    return S_OK;
}

HRESULT CDynGridCtrl::SetPollVisible(VARIANT_BOOL value)
{
    // The flag is only stored; nothing is redrawn or read again here.
    m_pollVisible = value != VARIANT_FALSE;
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetRowHeight(SHORT row, SHORT* value)
{
    if (row < 0 || row >= m_rows)
        return CTL_E_INVALIDPROPERTYVALUE;
    *value = SHORT(m_cug.m_hWnd ? m_cug.GetRowHeight(row) : m_cellHeight);
    return S_OK;
}

HRESULT CDynGridCtrl::SetRowHeight(SHORT row, SHORT value)
{
    // The component's sizes end at 10000 pixels, as the default height's put says: a height past
    // it was answered success and the row kept the one it had.
    if (row < 0 || row >= m_rows || value < 0 || value > 10000)
        return CTL_E_INVALIDPROPERTYVALUE;
    // Without the kit's window the put succeeds but no height is kept.
    if (m_cug.m_hWnd) {
        m_cug.SetRowHeight(row, value);
        m_cug.RedrawAll();
    }
    return S_OK;
}

int CDynGridCtrl::KitBorderBit(SHORT col, SHORT row, int bit, VARIANT_BOOL* value)
{
    CUGCell cell;
    // The border is read through GetCellIndirect, so it is the border the cell shows, not only
    // what was set on it directly.
    m_cug.GetCellIndirect(col, row, &cell);
    *value = Bool((cell.GetBorder() & bit) != 0);
    return 0;
}

HRESULT CDynGridCtrl::SetKitBorderBit(SHORT col, SHORT row, int bit, VARIANT_BOOL value)
{
    CUGCell cell;
    m_cug.GetCell(col, row, &cell);
    CUGCell shown;
    m_cug.GetCellIndirect(col, row, &shown);
    // The new border starts from the shown border, so bits set elsewhere are kept and only the one
    // bit is switched. It is written back to the cell itself.
    const int border = value != VARIANT_FALSE ? (shown.GetBorder() | bit) : (shown.GetBorder() & ~bit);
    m_cug.QuickSetBorder(col, row, border);
    return S_OK;
}

HRESULT CDynGridCtrl::GetRowBorderBit(SHORT row, int bit, VARIANT_BOOL* value)
{
    if (row < 0 || row >= m_rows || !m_cug.m_hWnd)
        return CTL_E_INVALIDPROPERTYVALUE;
    // A row has the border when every cell of it has.
    *value = VARIANT_TRUE;
    // Every column is checked; the loop does not stop at the first cell without the bit.
    for (int col = 0; col < m_cug.GetNumberCols(); ++col) {
        VARIANT_BOOL one;
        KitBorderBit(SHORT(col), row, bit, &one);
        if (!one)
            *value = VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT CDynGridCtrl::SetRowBorderBit(SHORT row, int bit, VARIANT_BOOL value)
{
    if (row < 0 || row >= m_rows || !m_cug.m_hWnd)
        return CTL_E_INVALIDPROPERTYVALUE;
    // Each column of the row gets the bit set or cleared, and the row is redrawn once at the end.
    for (int col = 0; col < m_cug.GetNumberCols(); ++col)
        SetKitBorderBit(SHORT(col), row, bit, value);
    m_cug.RedrawRow(row);
    return S_OK;
}

HRESULT CDynGridCtrl::GetRowTopBorder(SHORT row, VARIANT_BOOL* value)
{
    return GetRowBorderBit(row, UG_BDR_TOP, value);
}

HRESULT CDynGridCtrl::SetRowTopBorder(SHORT row, VARIANT_BOOL value)
{
    return SetRowBorderBit(row, UG_BDR_TOP, value);
}

HRESULT CDynGridCtrl::GetRowBottomBorder(SHORT row, VARIANT_BOOL* value)
{
    return GetRowBorderBit(row, UG_BDR_BOTTOM, value);
}

HRESULT CDynGridCtrl::SetRowBottomBorder(SHORT row, VARIANT_BOOL value)
{
    return SetRowBorderBit(row, UG_BDR_BOTTOM, value);
}

HRESULT CDynGridCtrl::GetRowHeading(SHORT row, BSTR* value)
{
    if (row < 0 || row >= m_rows)
        return CTL_E_INVALIDPROPERTYVALUE;
    // With the window, the kit's own heading text is given back, which may be one a put replaced.
    // Without it, the computed heading is given.
    return GiveText(m_cug.m_hWnd ? CString(m_cug.QuickGetText(-1, row)) : GetRowHeadingText(row), value);
}

HRESULT CDynGridCtrl::SetRowHeading(SHORT row, BSTR value)
{
    if (row < 0 || row >= m_rows)
        return CTL_E_INVALIDPROPERTYVALUE;
    // Without the kit's window the put is accepted but changes nothing.
    if (m_cug.m_hWnd) {
        const LPCSTR was = m_cug.QuickGetText(-1, row);
        // A null text from the kit is treated as empty, both before and after the change.
        const CString before = was ? was : "";
        m_cug.QuickSetText(-1, row, TextOf(value));
        const LPCSTR now = m_cug.QuickGetText(-1, row);
        m_cug.SideHeadingRowChanged(before, now ? now : "");
        m_cug.FitColumnWidths();
    }
    return S_OK;
}

// ---- Cells

#define GRID_CELL_OR_FAIL(cell)                                                                              \
    CCell* cell = ScriptCell(col, row);                                                                      \
    if (!cell)                                                                                               \
    return CTL_E_INVALIDPROPERTYVALUE

HRESULT CDynGridCtrl::GetCellAddress(SHORT col, SHORT row, LONG* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = LONG(cell->address);
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellAddress(SHORT col, SHORT row, LONG value)
{
    GRID_CELL_OR_FAIL(cell);
    // The label's rule (valueaddress.h): a register is 16 bits (70000 would read 4464), and -1
    // is the cell that reads nothing.
    const EValueAddress kind = ClassifyValueAddress(value);
    if (kind == EValueAddress::Refused)
        return CTL_E_INVALIDPROPERTYVALUE;
    // Once accepted, the address makes the cell due for a read and drops its choice list.
    cell->address = DWORD(value);
    cell->MakeReadDue();
    cell->choices.clear();
    // Unbound, it shows what a cell that reads nothing shows, not the last value of its
    // register: "?" until a value is put; so does one whose value would pass the last register.
    if (kind == EValueAddress::Unbound || cell->ExtentRefused())
        ShowCellNoValue(col, row, *cell);
    else
        RequestTerminalInfo(col, row);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellType(SHORT col, SHORT row, LONG* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = cell->type;
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellType(SHORT col, SHORT row, LONG value)
{
    GRID_CELL_OR_FAIL(cell);
    // Types 0 to 8 are taken, and 8 is rewritten before it is stored.
    if (value < 0 || value > 8)
        return CTL_E_INVALIDPROPERTYVALUE;
    LONG format = cell->format;
    if (value == 8) {
        // A wide string is a word of format 10.
        value = kAddressWord;
        format = kFormatStringWide;
    }
    // A type other than 8 keeps the cell's current format.
    ConfigureCellEditing(col, row, value, format);
    cell->choices.clear();
    // The choice list is dropped and a read made due; a cell whose extent is refused is shown
    // without a value.
    cell->MakeReadDue();
    ShowCellIfExtentRefused(col, row, *cell);
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellFormat(SHORT col, SHORT row, LONG* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = cell->format;
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellFormat(SHORT col, SHORT row, LONG value)
{
    GRID_CELL_OR_FAIL(cell);
    // Formats 0 to 8 are accepted here. The wide-string format is reached only through a type of
    // 8.
    if (value < 0 || value > 8)
        return CTL_E_INVALIDPROPERTYVALUE;
    cell->format = value;
    cell->MakeReadDue();
    // A cell whose extent is now refused is shown without a value; any other cell asks the
    // terminal for its information.
    if (!ShowCellIfExtentRefused(col, row, *cell))
        RequestTerminalInfo(col, row);
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellFormatString(SHORT col, SHORT row, BSTR* value)
{
    GRID_CELL_OR_FAIL(cell);
    return GiveText(cell->formatString, value);
}

HRESULT CDynGridCtrl::SetCellFormatString(SHORT col, SHORT row, BSTR value)
{
    GRID_CELL_OR_FAIL(cell);
    // Any text is accepted. The read made due lets the next value be shown with it.
    cell->formatString = TextOf(value);
    cell->MakeReadDue();
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellBackColor(SHORT col, SHORT row, OLE_COLOR* value)
{
    GRID_CELL_OR_FAIL(cell);
    CUGCell kit;
    // The colour is read from the kit as the cell shows it, not from the model.
    m_cug.GetCellIndirect(col, row, &kit);
    *value = kit.GetBackColor();
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellBackColor(SHORT col, SHORT row, OLE_COLOR value)
{
    GRID_CELL_OR_FAIL(cell);
    if (!IsOleColor(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    // TranslateColor turns the OLE colour, system colours included, into the RGB value the kit
    // takes.
    m_cug.QuickSetBackColor(col, row, TranslateColor(value));
    m_cug.RedrawCell(col, row);
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellForeColor(SHORT col, SHORT row, OLE_COLOR* value)
{
    GRID_CELL_OR_FAIL(cell);
    CUGCell kit;
    m_cug.GetCellIndirect(col, row, &kit);
    *value = kit.GetTextColor();
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellForeColor(SHORT col, SHORT row, OLE_COLOR value)
{
    GRID_CELL_OR_FAIL(cell);
    if (!IsOleColor(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_cug.QuickSetTextColor(col, row, TranslateColor(value));
    m_cug.RedrawCell(col, row);
    return S_OK;
}

// The four cell border properties share one shape: check the cell, then read or switch one kit
// border bit and redraw that cell.
#define GRID_BORDER_PROPERTY(Name, bit)                                                                      \
    HRESULT CDynGridCtrl::Get##Name(SHORT col, SHORT row, VARIANT_BOOL* value)                               \
    {                                                                                                        \
        GRID_CELL_OR_FAIL(cell);                                                                             \
        KitBorderBit(col, row, bit, value);                                                                  \
        return S_OK;                                                                                         \
    }                                                                                                        \
    HRESULT CDynGridCtrl::Set##Name(SHORT col, SHORT row, VARIANT_BOOL value)                                \
    {                                                                                                        \
        GRID_CELL_OR_FAIL(cell);                                                                             \
        SetKitBorderBit(col, row, bit, value);                                                               \
        m_cug.RedrawCell(col, row);                                                                          \
        return S_OK;                                                                                         \
    }

GRID_BORDER_PROPERTY(CellTopBorder, UG_BDR_TOP)
GRID_BORDER_PROPERTY(CellBottomBorder, UG_BDR_BOTTOM)
GRID_BORDER_PROPERTY(CellLeftBorder, UG_BDR_LEFT)
GRID_BORDER_PROPERTY(CellRightBorder, UG_BDR_RIGHT)

HRESULT CDynGridCtrl::GetCellDoPolling(SHORT col, SHORT row, VARIANT_BOOL* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = Bool(cell->doPolling);
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellDoPolling(SHORT col, SHORT row, VARIANT_BOOL value)
{
    GRID_CELL_OR_FAIL(cell);
    // A change to polling makes the cell due for a read, so the next cycle follows the new
    // setting.
    cell->doPolling = value != VARIANT_FALSE;
    cell->MakeReadDue();
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellWriteLevelReq(SHORT col, SHORT row, SHORT* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = cell->writeLevel;
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellWriteLevelReq(SHORT col, SHORT row, SHORT value)
{
    GRID_CELL_OR_FAIL(cell);
    // WriteLevelTaken decides which levels exist; any other level fails before anything is stored.
    if (!WriteLevelTaken(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    cell->writeLevel = value;
    // What the operator may do with the cell follows its level at once.
    ApplyCellEditing(col, row);
    AskTerminalIfDue(col, row);
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellCheckRange(SHORT col, SHORT row, VARIANT_BOOL* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = Bool(cell->checkRange);
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellCheckRange(SHORT col, SHORT row, VARIANT_BOOL value)
{
    GRID_CELL_OR_FAIL(cell);
    // The flag is only stored; no read is made due.
    cell->checkRange = value != VARIANT_FALSE;
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellRangeMin(SHORT col, SHORT row, LONG* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = cell->rangeMin;
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellRangeMin(SHORT col, SHORT row, LONG value)
{
    GRID_CELL_OR_FAIL(cell);
    // Minimum and maximum are stored separately, and neither is compared with the other here.
    cell->rangeMin = value;
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellRangeMax(SHORT col, SHORT row, LONG* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = cell->rangeMax;
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellRangeMax(SHORT col, SHORT row, LONG value)
{
    GRID_CELL_OR_FAIL(cell);
    cell->rangeMax = value;
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellvalue(SHORT col, SHORT row, VARIANT* value)
{
    GRID_CELL_OR_FAIL(cell);
    // VariantCopy clears the destination before copying, so the caller's VARIANT must already be
    // valid.
    return VariantCopy(value, &cell->value);
}

HRESULT CDynGridCtrl::SetCellvalue(SHORT col, SHORT row, VARIANT value)
{
    GRID_CELL_OR_FAIL(cell);
    // The index is checked here; PutCellValue decides whether the value itself is accepted.
    return PutCellValue(col, row, value);
}

HRESULT CDynGridCtrl::GetCellIndirect(SHORT col, SHORT row, VARIANT_BOOL* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = Bool(cell->indirect);
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellIndirect(SHORT col, SHORT row, VARIANT_BOOL value)
{
    GRID_CELL_OR_FAIL(cell);
    // Changing indirection drops the choice list and makes a read due, since the cell's source
    // changes.
    cell->indirect = value != VARIANT_FALSE;
    cell->choices.clear();
    cell->MakeReadDue();
    ShowCellIfExtentRefused(col, row, *cell);
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellDoCommunication(SHORT col, SHORT row, VARIANT_BOOL* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = Bool(cell->doCommunication);
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellDoCommunication(SHORT col, SHORT row, VARIANT_BOOL value)
{
    GRID_CELL_OR_FAIL(cell);
    // The read made due lets the next cycle follow the new setting.
    cell->doCommunication = value != VARIANT_FALSE;
    cell->MakeReadDue();
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellCheckLength(SHORT col, SHORT row, VARIANT_BOOL* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = Bool(cell->checkLength);
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellCheckLength(SHORT col, SHORT row, VARIANT_BOOL value)
{
    GRID_CELL_OR_FAIL(cell);
    cell->checkLength = value != VARIANT_FALSE;
    // Editing is set up again so the length check takes effect at once.
    ConfigureCellEditing(col, row, cell->type, cell->format);
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellLengthMax(SHORT col, SHORT row, LONG* value)
{
    GRID_CELL_OR_FAIL(cell);
    *value = cell->lengthMax;
    return S_OK;
}

HRESULT CDynGridCtrl::SetCellLengthMax(SHORT col, SHORT row, LONG value)
{
    GRID_CELL_OR_FAIL(cell);
    // TextLengthTaken decides which lengths are allowed; any other length fails before anything is
    // stored.
    if (!TextLengthTaken(value))
        return CTL_E_INVALIDPROPERTYVALUE;
    cell->lengthMax = value;
    // Editing takes the new length first. Then a read is made due, and the cell is shown without a
    // value if its extent is now refused.
    ConfigureCellEditing(col, row, cell->type, cell->format);
    cell->MakeReadDue();
    ShowCellIfExtentRefused(col, row, *cell);
    return S_OK;
}

HRESULT CDynGridCtrl::GetAppearanceProperty(LONG* value)
{
    *value = m_appearance;
    return S_OK;
}

HRESULT CDynGridCtrl::SetAppearanceProperty(LONG value)
{
    // Only 0 and 1 are taken, and the control is invalidated only when the value actually changes.
    if (value < 0 || value > 1)
        return CTL_E_INVALIDPROPERTYVALUE;
    if (value != m_appearance) {
        m_appearance = value;
        InvalidateControl();
    }
    return S_OK;
}

HRESULT CDynGridCtrl::GetCellFormattedValue(SHORT col, SHORT row, BSTR* value)
{
    GRID_CELL_OR_FAIL(cell);
    // With the window this is the kit's text as shown; without it, "?", as an unread cell shows.
    return GiveText(m_cug.m_hWnd ? CString(m_cug.QuickGetText(col, row)) : CString("?"), value);
}

HRESULT CDynGridCtrl::GetGridBackColor(OLE_COLOR* value)
{
    *value = GetBackColor();
    return S_OK;
}

HRESULT CDynGridCtrl::SetGridBackColor(LONG value)
{
    // -1 is the container's colour; one that names none would be drawn black.
    if (value != -1 && !IsOleColor(OLE_COLOR(value)))
        return CTL_E_INVALIDPROPERTYVALUE;
    // Choosing -1 is remembered, and the system button-face colour is then set as the actual
    // colour.
    m_useAmbientBackColor = value == -1;
    SetBackColor(m_useAmbientBackColor ? OLE_COLOR(::GetSysColor(COLOR_BTNFACE)) : OLE_COLOR(value));
    return S_OK;
}

HRESULT CDynGridCtrl::GetGridForeColor(OLE_COLOR* value)
{
    *value = GetForeColor();
    return S_OK;
}

HRESULT CDynGridCtrl::SetGridForeColor(LONG value)
{
    // This follows the same rule as the back colour: -1 or a colour that IsOleColor accepts.
    if (value != -1 && !IsOleColor(OLE_COLOR(value)))
        return CTL_E_INVALIDPROPERTYVALUE;
    // Choosing -1 is remembered, and the system button-text colour is then set as the actual
    // colour.
    m_useAmbientForeColor = value == -1;
    SetForeColor(m_useAmbientForeColor ? OLE_COLOR(::GetSysColor(COLOR_BTNTEXT)) : OLE_COLOR(value));
    return S_OK;
}
