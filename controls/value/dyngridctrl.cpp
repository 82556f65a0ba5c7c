// The grid control (dyngridctrl.h): registration, persistence, columns and their cells, the
// appearance and the window. Its dispatch interface is in dyngridprops.cpp, reading and writing
// in dyngridvalues.cpp, the cell window in mycug.cpp.
#include "value/dyngridctrl.h"

#include "framework/containerservices.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "framework/scopeguard.h"
#include "value/dynlabelctrl.h"
#include "value/valueconvert.h"

#include "com/quorixdata.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "com/unknwn.h"
#include "gdi/wingdi.h"
#include "ui/winuser.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

namespace {

DEFINE_GUID(CLSID_GridStockFontPage, 0x0BE35200, 0x8F91, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);
DEFINE_GUID(CLSID_GridStockColorPage, 0x0BE35201, 0x8F91, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);

const CLSID kGridPages[] = {CLSID_DynGridPropPage, CLSID_DynGridPropPageLayout, CLSID_DynGridPropPageOptions,
                            CLSID_GridStockFontPage, CLSID_GridStockColorPage};

constexpr DWORD kVersion7_1 = 0x00070001;
constexpr DWORD kVersion8_0 = 0x00080000;
constexpr DWORD kVersion8_13 = 0x0008000D;

constexpr UINT kCellWindowId = 1234;
constexpr DWORD kCellWindowStyle = 0x56000000;

// The digit mask of the numeric cells.
// The tallest row the component draws.
constexpr SHORT kMaxCellHeight = 10000;

// What all grids of the process hold of kGridMaxBytes.
std::atomic<long long> g_gridBytesReserved{0};

// A grid that would pass the budget: nothing of it is made, and the host learns it was memory.
[[noreturn]] void RefuseGridBytes(const char* what, long long wanted)
{
    Trace("pellinx", "grid: %s of %lld bytes refused: the grids hold %lld of at most %lld", what, wanted,
          CDynGridCtrl::BytesReservedByGrids(), kGridMaxBytes);
    AfxThrowMemoryException();
}

// A text past what a string keeps in place costs its length and the allocator's share.
long long GridTextBytes(long long length)
{
    return length > 15 ? length + 17 : 0;
}

// The widest a conversion of a checked format makes a value's text: a float's 39 digits and 64
// decimals, its point and sign, or a width of 64.
constexpr long long kGridWidestValue = 112;

// A column and its cells: each cell copies the format string, shows a text as long and a value's
// width more, and a digital cell keeps its two texts (split from it) in its choices and its list;
// a text cell's length mask. The column keeps its heading twice (its own and the cell window's),
// its tag name and its template's format string.
long long GridColumnBytes(const CColumn& column, long rows)
{
    const CCell& cell = column.m_template;
    const long long format = cell.formatString.GetLength();
    long long perCell = kGridCellBytes + 3 * GridTextBytes(format) + GridTextBytes(format + kGridWidestValue);
    if (cell.checkLength)
        perCell += GridTextBytes(std::clamp<long long>(cell.lengthMax, 0, kGridMaxMaskLength));
    return kGridColumnBytes + 2 * GridTextBytes(column.m_heading.GetLength()) +
           GridTextBytes(column.m_tagName.GetLength()) + GridTextBytes(format) + (long long)rows * perCell;
}

} // namespace

HRESULT DynGridCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynGridCtrl>::Create(iid, object);
}

BEGIN_MESSAGE_MAP(CDynGridCtrl, CPellinxCtrl)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_MESSAGE(WM_COMM_REQUESTDONE, &CDynGridCtrl::OnRequestDone)
ON_MESSAGE(WM_COMM_GETREQUEST, &CDynGridCtrl::OnGetRequest)
ON_MESSAGE(WM_COMM_STOPPED, &CDynGridCtrl::OnEngineStopped)
ON_MESSAGE(WM_GRID_REFRESHCELL, &CDynGridCtrl::OnRefreshCell)
ON_MESSAGE(WM_COMM_COLLECTTAGS, &CDynGridCtrl::OnCollectTags)
ON_MESSAGE(WM_COMM_POLLEDVALUES, &CDynGridCtrl::OnPolledValues)
END_MESSAGE_MAP()

CDynGridCtrl::CDynGridCtrl()
    : m_cellBackColor(0x80000000 | COLOR_WINDOW), m_headingTextColor(0x80000000 | COLOR_BTNTEXT)
{
    InitializeIIDs(&DIID_DDynGrid, &DIID_DDynGridEvents);
    EnableStockProperties(STOCKPROP_BACKCOLOR | STOCKPROP_FORECOLOR | STOCKPROP_FONT);
    SetMiscStatus(kGridStatusBits);
    m_headingTextColor = GetForeColor();
    m_cug.SetOwnerGrid(this);
}

CDynGridCtrl::~CDynGridCtrl()
{
    if (m_columns) {
        m_columns->DetachGrid();
        m_columns->Release();
        m_columns = nullptr;
    }
    ReserveBytes(0);
}

long long CDynGridCtrl::GetCellCount() const
{
    long long count = 0;
    for (const auto& cells : m_cells)
        count += (long long)cells.size();
    return count;
}

long long CDynGridCtrl::RowBytes(long rows) const
{
    // A row's heading shows its format's text and a number's width more.
    return (long long)rows *
           (kGridRowBytes + GridTextBytes(m_rowHeadingFormat.GetLength() + kGridWidestValue));
}

long long CDynGridCtrl::GridBytes(long rows) const
{
    long long bytes = RowBytes(rows);
    if (m_columns)
        for (INT_PTR i = 0; i < m_columns->GetSize(); ++i)
            if (const CColumn* column = m_columns->GetColumn(i))
                bytes += GridColumnBytes(*column, rows);
    return bytes;
}

bool CDynGridCtrl::ReserveBytes(long long bytes)
{
    if (bytes < 0 || bytes > kGridMaxBytes)
        return false;
    const long long delta = bytes - m_reservedBytes;
    long long held = g_gridBytesReserved.load();
    do {
        if (delta > 0 && held + delta > kGridMaxBytes)
            return false;
    } while (!g_gridBytesReserved.compare_exchange_weak(held, held + delta));
    m_reservedBytes = bytes;
    return true;
}

long long CDynGridCtrl::BytesReservedByGrids()
{
    return g_gridBytesReserved.load();
}

HRESULT CDynGridCtrl::GetClassID(LPCLSID clsid)
{
    *clsid = CLSID_DynGridCtrl;
    return S_OK;
}

const CLSID* CDynGridCtrl::GetPropPageIDs(ULONG& count)
{
    count = ULONG(sizeof kGridPages / sizeof kGridPages[0]);
    return kGridPages;
}

CColumnCollection* CDynGridCtrl::GetColumnCollection()
{
    if (!m_columns)
        m_columns = new CColumnCollection(this);
    return m_columns;
}

bool CDynGridCtrl::HasViewerDocument() const
{
    try {
        CComPtr<IGlimmarViewDoc> document;
        document.Attach(GetContainerDoc());
        return bool(document);
    } catch (CException&) {
        return false;
    }
}

bool CDynGridCtrl::IsCreatedByViewer() const
{
    try {
        CComPtr<IGlimmarViewDoc> document;
        document.Attach(GetContainerDoc());
        CComPtr<IProperty> property;
        if (!document || FAILED(ComQuery(document.Get(), &property)) || !property)
            return false;
        VARIANT value;
        VariantInit(&value);
        BSTR name = BstrFromUtf8("CreatedBy");
        const HRESULT hr = property->GetProperty(name, &value);
        SysFreeString(name);
        const bool viewer =
            SUCCEEDED(hr) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)) && value.lVal == 1;
        VariantClear(&value);
        return viewer;
    } catch (CException&) {
        return false;
    }
}

bool CDynGridCtrl::CellWriteAllowed(const CCell& cell) const
{
    return IsLiveUserMode() && cell.writeLevel != 0 && GetCommEngine().ReachesAccessLevel(cell.writeLevel);
}

// ---- Persistence

void CDynGridCtrl::DoPropExchange(CPropExchange* px)
{
    ExchangeVersion(px, kPellinxControlVersion);
    COleControl::DoPropExchange(px);
    const bool loading = px->IsLoading();
    const DWORD version = loading ? px->GetVersion() : kPellinxControlVersion;

    SHORT rows = m_rows;
    PX_Short(px, "RowsNb", rows);
    PX_String(px, "RowHeadingFormatString", m_rowHeadingFormat);
    PX_Long(px, "RowHeadingBase", m_rowHeadingBase, 0);
    PX_Long(px, "RowHeadingIncrement", m_rowHeadingIncrement, 1);
    PX_Short(px, "DefaultVAlignment", m_vAlignment);
    PX_Short(px, "DefaultHAlignment", m_hAlignment);
    PX_String(px, "StationFile", m_stationText, "");
    PX_Color(px, "CellBackColor", m_cellBackColor);
    SHORT height = SHORT(m_cellHeight);
    PX_Short(px, "CellDefaultHeight", height);
    PX_Bool(px, "WatermarkBorder", m_watermarkBorder);
    PX_Color(px, "DefaultHeadingTextColor", m_headingTextColor);
    PX_Bool(px, "PollVisible", m_pollVisible);
    if (version >= kVersion7_1) {
        PX_Bool(px, "UseAmbientBackColor", m_useAmbientBackColor, FALSE);
        PX_Bool(px, "UseAmbientForeColor", m_useAmbientForeColor, FALSE);
    } else {
        m_useAmbientBackColor = FALSE;
        m_useAmbientForeColor = FALSE;
    }
    CColumnCollection* columns = GetColumnCollection();
    SHORT columnCount = SHORT(columns->GetSize());
    PX_Short(px, "ColumnsNb", columnCount, -1);
    if (loading) {
        // Stored sizes come from outside: a grid its puts would refuse is refused whole, before
        // anything of it is built.
        if (rows < 0 || height < 0 || height > kMaxCellHeight) {
            Trace("pellinx", "grid: stored grid of %d rows %d pixels high refused", int(rows), int(height));
            throw CPellinxDispatchException(0, LoadResString(IDS_GRID_INVALID_VALUE));
        }
        // Its share is taken before anything of it is built: the grids of a page all load before
        // their windows make the cells, and one that passes it must be refused here, cleanly.
        // First what its rows and columns cost before their texts, so that a grid far past the
        // budget makes none of its columns; then all of it, once their keys are read.
        const long long stored = columnCount == -1 ? 1 : std::max<SHORT>(columnCount, 0);
        const long long least =
            (long long)rows * kGridRowBytes + stored * (kGridColumnBytes + (long long)rows * kGridCellBytes);
        // A refused grid gives back what it took for this load.
        CDismissibleGuard giveBack(*this,
                                   [kept = m_reservedBytes](CDynGridCtrl& grid) { grid.ReserveBytes(kept); });
        if (!EnsureBytes(least))
            RefuseGridBytes("a stored grid", least);
        if (m_hAlignment < 0 || m_hAlignment > 2)
            m_hAlignment = 1;
        if (m_vAlignment < 0 || m_vAlignment > 2)
            m_vAlignment = 1;
        // A colour that names none draws black, as its put refuses it.
        if (!IsOleColor(GetBackColor()))
            SetBackColor(AmbientBackColor());
        if (!IsOleColor(GetForeColor()))
            SetForeColor(AmbientForeColor());
        m_cellBackColor = StoredColor(m_cellBackColor, 0x80000000 | COLOR_WINDOW);
        // As a new grid's: its text colour.
        m_headingTextColor = StoredColor(m_headingTextColor, GetForeColor());
        // Owned but not yet in the grid: their keys come first, then they are added.
        std::vector<CColumn*> loaded;
        auto release = [](std::vector<CColumn*>& made) {
            for (CColumn* column : made) {
                if (column) {
                    column->m_owner = nullptr;
                    column->ExternalRelease();
                }
            }
        };
        CDismissibleGuard guard(loaded, release);
        if (columnCount == -1) {
            auto* column = new CColumn;
            column->m_template.address = 0x5605;
            column->m_addressIncrement = -1;
            column->m_template.MakeReadDue();
            column->m_template.type = kAddressWord;
            loaded.push_back(column);
        } else {
            for (SHORT n = 0; n < std::max<SHORT>(columnCount, 0); ++n) {
                loaded.push_back(new CColumn);
                loaded.back()->m_owner = columns;
                loaded.back()->ExchangeProperties(px, n, version);
            }
        }
        long long bytes = RowBytes(rows);
        for (const CColumn* column : loaded)
            bytes += GridColumnBytes(*column, rows);
        if (!EnsureBytes(bytes))
            RefuseGridBytes("a stored grid", bytes);
        m_rows = rows;
        m_cellHeight = height;
        columns->RemoveAll();
        {
            m_loadingColumns = true;
            CDismissibleGuard loadingGuard(m_loadingColumns, [](bool& flag) { flag = false; });
            for (CColumn*& column : loaded) {
                CColumn* added = std::exchange(column, nullptr);
                columns->Add(added);
                added->ExternalRelease();
            }
        }
        guard.Dismiss();
        giveBack.Dismiss();
        // What a grid loaded before held more is given back.
        ReserveBytes(bytes);
    } else {
        for (INT_PTR n = 0; n < columns->GetSize(); ++n)
            if (CColumn* column = columns->GetColumn(n))
                column->ExchangeProperties(px, int(n), version);
    }
    if (version >= kVersion8_0)
        PX_Long(px, "Appearance", m_appearance, 0);
    else
        m_appearance = 0;
    if (m_appearance < 0 || m_appearance > 1)
        m_appearance = 0;
    if (version >= kVersion8_13 && IsCreatedByViewer()) {
        for (INT_PTR n = 0; n < columns->GetSize(); ++n) {
            CColumn* column = columns->GetColumn(n);
            if (!column)
                continue;
            char key[32];
            std::snprintf(key, sizeof key, "SorvikTagId%d", int(n));
            PX_ULong(px, key, column->m_tagId);
        }
    }
    if (loading && IsCellWindowReady()) {
        m_cug.SetNumberRows(m_rows, FALSE);
        ApplyRowHeadings();
        ApplyAppearance(TRUE);
    }
}

// ---- Columns and cells

std::vector<int> CDynGridCtrl::GetColumnMinimumWidths()
{
    std::vector<int> widths;
    if (!m_columns)
        return widths;
    for (INT_PTR i = 0; i < m_columns->GetSize(); ++i)
        if (CColumn* column = m_columns->GetColumn(i))
            widths.push_back(column->m_width);
    return widths;
}

CCell* CDynGridCtrl::FindCell(int col, long row)
{
    if (col < 0 || size_t(col) >= m_cells.size() || row < 0 || size_t(row) >= m_cells[size_t(col)].size())
        return nullptr;
    return &m_cells[size_t(col)][size_t(row)];
}

SCellKey CDynGridCtrl::CellKey(int col, long row)
{
    SCellKey key;
    const CCell* cell = FindCell(col, row);
    if (!cell)
        return key;
    key.row = row;
    key.serial = cell->serial;
    key.address = cell->address;
    key.indirect = cell->indirect;
    key.type = cell->type;
    key.format = cell->format;
    key.lengthMax = cell->lengthMax;
    return key;
}

CCell* CDynGridCtrl::FindCell(const SCellKey& key, int* col)
{
    if (key.serial == 0 || key.row < 0)
        return nullptr;
    // A serial is the cell's own: only its column's row can hold it, wherever the column went.
    for (size_t c = 0; c < m_cells.size(); ++c) {
        if (size_t(key.row) >= m_cells[c].size())
            continue;
        CCell& cell = m_cells[c][size_t(key.row)];
        if (cell.serial != key.serial)
            continue;
        if (cell.address != key.address || cell.indirect != key.indirect || cell.type != key.type ||
            cell.format != key.format || cell.lengthMax != key.lengthMax)
            return nullptr;
        if (col)
            *col = int(c);
        return &cell;
    }
    return nullptr;
}

void CDynGridCtrl::SetKitText(int col, long row, const CString& text)
{
    if (m_cug.m_hWnd)
        m_cug.QuickSetText(col, row, text);
}

void CDynGridCtrl::InsertColumn(CColumn* column, BOOL redraw)
{
    try {
        column->ResolveByName();
    } catch (CColumnException&) {
        throw;
    } catch (CException& e) {
        Trace("pellinx", "grid: column %s not bound by name: %s", column->m_tagName.GetString(),
              e.GetErrorText().GetString());
    }
    if (column->m_useDefaultFormat) {
        column->m_backColor = m_useAmbientBackColor ? AmbientBackColor() : GetBackColor();
        column->m_foreColor = GetForeColor();
        column->m_cellBackColor = m_cellBackColor;
        column->m_headingForeColor = m_headingTextColor;
    }
    const int index = column->GetColumnIndex();
    const int at = std::min<int>(index, int(m_cells.size()));
    ++m_shape;
    m_cells.insert(m_cells.begin() + at, std::vector<CCell>());
    if (at >= m_cug.GetNumberCols())
        m_cug.AppendCol();
    else
        m_cug.InsertCol(at);
    try {
        FillColumnCells(at, m_rows);
    } catch (CException& e) {
        Trace("pellinx", "grid: column %d filled in part: %s", at, e.GetErrorText().GetString());
    }
    ApplyColumnHeading(column, FALSE);
    // The cell window's setup fits its columns once, after the last: a fit at each made the
    // building of a wide grid quadratic.
    if (m_cug.IsSetupDone())
        m_cug.FitColumnWidths();
    if (redraw)
        m_cug.RedrawAll();
}

void CDynGridCtrl::RemoveColumn(CColumn* column, BOOL redraw)
{
    const int index = column->GetColumnIndex();
    ++m_shape;
    if (index < int(m_cells.size()))
        m_cells.erase(m_cells.begin() + index);
    if (m_cug.m_hWnd && index < m_cug.GetNumberCols())
        m_cug.DeleteCol(index);
    if (redraw && m_cug.m_hWnd)
        m_cug.RedrawAll();
}

void CDynGridCtrl::RebuildColumn(CColumn* column)
{
    // Its texts may have grown: refused before anything of it is undone.
    if (const long long bytes = GridBytes(m_rows); !EnsureBytes(bytes))
        RefuseGridBytes("a column rebuilt", bytes);
    m_suspended = TRUE;
    RemoveColumn(column, FALSE);
    InsertColumn(column, TRUE);
}

void CDynGridCtrl::ApplyColumnHeading(CColumn* column, BOOL redraw)
{
    const int index = column->GetColumnIndex();
    if (!m_cug.m_hWnd || index >= m_cug.GetNumberCols())
        return;
    m_cug.QuickSetText(index, -1, column->m_heading);
    CUGCell cell;
    m_cug.GetColDefault(index, &cell);
    if (!column->m_useDefaultFormat) {
        m_cug.QuickSetBackColor(index, -1, TranslateColor(column->m_backColor));
        m_cug.QuickSetTextColor(index, -1, TranslateColor(column->m_headingForeColor));
        cell.SetTextColor(TranslateColor(column->m_foreColor));
        cell.SetBackColor(TranslateColor(column->m_cellBackColor));
    }
    cell.SetBorder((column->m_borderRight ? UG_BDR_RIGHT : 0) | (column->m_borderLeft ? UG_BDR_LEFT : 0));
    cell.SetAlignment(GetKitAlignment());
    m_cug.SetColDefault(index, &cell);
    if (redraw)
        m_cug.RedrawCol(index);
}

short CDynGridCtrl::GetKitAlignment() const
{
    static const short kHorizontal[] = {UG_ALIGNLEFT, UG_ALIGNCENTER, UG_ALIGNRIGHT};
    static const short kVertical[] = {UG_ALIGNTOP, UG_ALIGNVCENTER, UG_ALIGNBOTTOM};
    return short(kHorizontal[std::clamp<int>(m_hAlignment, 0, 2)] |
                 kVertical[std::clamp<int>(m_vAlignment, 0, 2)]);
}

void CDynGridCtrl::ConfigureCellEditing(int col, long row, LONG type, LONG format)
{
    CCell* cell = FindCell(col, row);
    if (!cell)
        return;
    cell->format = format;
    cell->type = type;
    cell->MakeReadDue();
    ApplyCellEditing(col, row);
}

void CDynGridCtrl::ApplyCellEditing(int col, long row)
{
    CCell* cell = FindCell(col, row);
    if (!cell || !m_cug.m_hWnd)
        return;
    CUGCell kit;
    m_cug.GetCell(col, row, &kit);
    if (!CellWriteAllowed(*cell)) {
        // A list left open to an operator who may no longer write would still offer its items.
        if (kit.GetCellType() == UG_CELLTYPE_DROPLIST) {
            kit.SetCellType(UG_CELLTYPE_NORMAL);
            kit.SetListItems("");
            m_cug.SetCell(col, row, &kit);
        }
        return;
    }
    const LONG type = cell->type;
    const LONG format = cell->format;
    if (format == kEngineerFormat && cell->TerminalKnown() && cell->terminalHasTexts) {
        // A two-state terminal: its state chosen from its two texts, whatever the cell's type.
        kit.SetCellType(UG_CELLTYPE_DROPLIST);
        kit.SetCellTypeEx(UG_DROPLIST_HIDEBUTTON);
        cell->choices.assign(std::begin(cell->terminalTexts), std::end(cell->terminalTexts));
        const std::string items =
            std::string(cell->terminalTexts[0].Str()) + "\n" + cell->terminalTexts[1].Str() + "\n";
        kit.SetListItems(items.c_str());
    } else if (type == kAddressString || format == kFormatStringWide) {
        kit.SetCellType(UG_CELLTYPE_NORMAL);
        const LONG length = std::clamp<LONG>(cell->lengthMax, 0, kGridMaxMaskLength);
        kit.SetMask(cell->checkLength ? std::string(size_t(length), '&').c_str() : "");
    } else if ((type == kAddressDigital || type == kAddressChoice) && format != kEngineerFormat) {
        kit.SetCellType(UG_CELLTYPE_DROPLIST);
        kit.SetCellTypeEx(UG_DROPLIST_HIDEBUTTON);
        std::string items;
        if (type == kAddressDigital) {
            cell->choices.clear();
            CString off = m_textZero;
            CString on = m_textOne;
            if (format == kFormatDefault) {
                off = "0";
                on = "1";
            } else if (format == kFormatCustom) {
                CString splitOff, splitOn;
                if (SplitDigitalFormat(cell->formatString, splitOff, splitOn)) {
                    off = splitOff;
                    on = splitOn;
                }
            }
            for (const CString& item : {off, on}) {
                cell->choices.push_back(item);
                items += item.Str();
                items += '\n';
            }
        }
        kit.SetListItems(items.c_str());
    } else {
        // Typed as they are shown, and read whole on Enter: a digit mask dropped what it did not
        // take ("7,5" became 75, "1e300" 1300) and the rest was written.
        kit.SetCellType(UG_CELLTYPE_NORMAL);
        kit.SetMask("");
    }
    m_cug.SetCell(col, row, &kit);
}

void CDynGridCtrl::FillColumnCells(int col, long rows)
{
    if (col < 0 || size_t(col) >= m_cells.size() || !m_columns)
        return;
    CColumn* column = m_columns->GetColumn(col);
    auto& cells = m_cells[size_t(col)];
    const long first = long(cells.size());
    if (rows != first)
        ++m_shape;
    if (rows <= first) {
        cells.resize(size_t(std::max(rows, 0L)));
        return;
    }
    // What it makes was taken from the budget where the rows or the column were asked for.
    cells.reserve(size_t(rows));
    for (long r = first; r < rows; ++r) {
        cells.push_back(column ? column->m_template : CCell());
        CCell& cell = cells.back();
        cell.serial = ++m_lastCellSerial;
        // -1, and no longer 65535, is the column that reads nothing (valueaddress.h): register
        // 0xFFFF is the label's, and a column's row too.
        if (!column || column->ReadsNothing() || column->BindingRefused() ||
            column->m_template.address == kGridCellUnbound) {
            cell.address = kGridCellUnbound;
            SetKitText(col, r, "?");
            continue;
        }
        ConfigureCellEditing(col, r, column->m_template.type, column->m_template.format);
        const long address = long(WORD(column->m_template.address)) + long(column->m_addressIncrement) * r;
        if ((address > 0xFFFF || address < 0) && !IsSvpProjectName(m_stationText, column->m_tagName)) {
            // A row the step takes past the unit's registers names none: "?", nothing read or
            // written, a put refused as a cell bound nowhere is. It was left without a cell: blank,
            // and a put refused as an invalid value.
            cell.address = DWORD(kValueAddressNoNumber);
            SetKitText(col, r, "?");
            continue;
        }
        cell.address = DWORD(address) & 0xFFFF;
        if (cell.type == kAddressTextTag)
            cell.lengthMax = column->m_template.lengthMax;
        cell.MakeReadDue();
        SetKitText(col, r, "?");
        RequestTerminalInfo(col, r);
    }
}

CString CDynGridCtrl::GetRowHeadingText(long row) const
{
    const long long number = (long long)m_rowHeadingBase + (long long)row * m_rowHeadingIncrement;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = LONG(number);
    static const PresentationTexts kNoTexts;
    // The checked formatter of the values: a format it refuses is shown as "?? n".
    CString text =
        FormatTagValue({}, kAddressLong, kFormatCustom, m_rowHeadingFormat, value, kNoTexts, false);
    if (text == "???")
        text = CString(("?? " + std::to_string(number)).c_str());
    return text;
}

void CDynGridCtrl::ApplyRowHeadings()
{
    if (!m_cug.m_hWnd)
        return;
    for (long row = 0; row < m_rows; ++row)
        m_cug.QuickSetText(-1, row, GetRowHeadingText(row));
    m_cug.SideHeadingChanged();
}

COLORREF CDynGridCtrl::GetEffectiveBackColor()
{
    return TranslateColor(m_useAmbientBackColor ? AmbientBackColor() : GetBackColor());
}

void CDynGridCtrl::ApplyAppearance(BOOL redraw)
{
    if (!m_cug.m_hWnd)
        return;
    if (m_cellFont.m_hObject)
        m_cug.SetDefFont(&m_cellFont);
    CUGCell cell;
    m_cug.GetGridDefault(&cell);
    cell.SetBorder(0);
    cell.SetAlignment(GetKitAlignment());
    cell.SetBackColor(TranslateColor(m_cellBackColor));
    cell.SetTextColor(TranslateColor(GetForeColor()));
    m_cug.SetGridDefault(&cell);
    m_cug.SetDefRowHeight(int(m_cellHeight));
    m_cug.SetGridLines(m_watermarkBorder);
    CUGCell heading;
    m_cug.GetHeadingDefault(&heading);
    heading.SetBackColor(GetEffectiveBackColor());
    heading.SetTextColor(TranslateColor(m_headingTextColor));
    m_cug.SetHeadingDefault(&heading);
    for (int col = 0; col < m_cug.GetNumberCols(); ++col) {
        CUGCell columnCell;
        m_cug.GetColDefault(col, &columnCell);
        columnCell.SetAlignment(GetKitAlignment());
        CColumn* column = m_columns ? m_columns->GetColumn(col) : nullptr;
        if (!column || column->m_useDefaultFormat)
            columnCell.SetTextColor(TranslateColor(GetForeColor()));
        m_cug.SetColDefault(col, &columnCell);
    }
    if (redraw)
        m_cug.RedrawAll();
}

// ---- Window

int CDynGridCtrl::OnCreate(LPCREATESTRUCT create)
{
    if (CPellinxCtrl::OnCreate(create) == -1)
        return -1;
    m_textOne = LoadResString(IDS_ON_TEXT);
    m_textZero = LoadResString(IDS_OFF_TEXT);
    OnFontChanged();
    CRect client;
    GetClientRect(&client);
    if (!m_cug.CreateGrid(kCellWindowStyle, client, this, kCellWindowId))
        return -1;
    if (m_toolTip.Create(this)) {
        m_toolTip.AddTool(&m_cug, LoadResString(IDS_GRID_NO_TIME_STAMP));
        m_toolTip.Activate(TRUE);
    }
    GetCommEngine().RegisterWindow(m_hWnd);
    SetTimer(kStaleCheckTimerId, kStaleCheckMs);
    return 0;
}

void CDynGridCtrl::OnSize(UINT type, int cx, int cy)
{
    CPellinxCtrl::OnSize(type, cx, cy);
    if (!m_cug.m_hWnd)
        return;
    if (m_appearance == 1 && AmbientUserMode()) {
        m_cug.MoveWindow(0, 0, 0, 0);
        return;
    }
    m_cug.MoveWindow(0, 0, cx, cy);
    m_cug.FitColumnWidths();
    m_cug.FitRowHeights();
}

void CDynGridCtrl::OnDestroy()
{
    if (m_columns) {
        m_columns->DetachGrid();
        m_columns->Release();
        m_columns = nullptr;
    }
    KillTimer(kStaleCheckTimerId);
    GetCommEngine().UnregisterWindow(m_hWnd);
    CPellinxCtrl::OnDestroy();
}

void CDynGridCtrl::OnTimer(UINT_PTR id)
{
    if (id == kStaleCheckTimerId)
        CheckStaleCells();
    else
        Default();
}

void CDynGridCtrl::OnDraw(CDC*, const CRect&, const CRect&)
{
    if (m_appearance == 1 && AmbientUserMode())
        return;
    if (m_cug.m_hWnd)
        m_cug.RedrawAll();
}

void CDynGridCtrl::OnBackColorChanged()
{
    ApplyAppearance(TRUE);
}

void CDynGridCtrl::OnForeColorChanged()
{
    ApplyAppearance(TRUE);
}

void CDynGridCtrl::OnFontChanged()
{
    if (m_cellFont.m_hObject)
        m_cellFont.DeleteObject();
    if (HFONT handle = InternalGetFont().GetFontHandle()) {
        LOGFONTA font{};
        if (CFont::FromHandle(handle)->GetLogFont(&font))
            m_cellFont.CreateFontIndirect(&font);
    }
    // A new font under what may be the old handle: the row headings are measured again.
    m_cug.SideHeadingChanged();
    ApplyAppearance(m_hWnd != nullptr);
}

void CDynGridCtrl::OnAmbientPropertyChange(DISPID dispid)
{
    CPellinxCtrl::OnAmbientPropertyChange(dispid);
    if (m_useAmbientBackColor)
        SetGridBackColor(-1);
}

void CDynGridCtrl::SetAccessLevel(LONG level)
{
    CPellinxCtrl::SetAccessLevel(level);
    for (size_t col = 0; col < m_cells.size(); ++col)
        for (size_t row = 0; row < m_cells[col].size(); ++row) {
            const CCell& cell = m_cells[col][row];
            if (!cell.IsBound() || !cell.doCommunication)
                continue;
            ConfigureCellEditing(int(col), long(row), cell.type, cell.format);
            // The form loads before the operator logs on: an EngineerFormat cell learns of its
            // terminal when it becomes writable, and again when the engine logged on to another
            // unit or station.
            if (!KnowsTerminal(int(col), long(row)))
                AskTerminalIfDue(int(col), long(row));
        }
}

// ---- What the viewer asks

void CDynGridCtrl::GetComponentTagIds(std::vector<LONG>& ids) const
{
    if (!m_columns)
        return;
    for (INT_PTR i = 0; i < m_columns->GetSize(); ++i)
        if (CColumn* column = m_columns->GetColumn(i); column && column->m_tagId != 0)
            ids.push_back(LONG(column->m_tagId));
}

void CDynGridCtrl::OnSetStationName(const CString& name)
{
    m_stationText = name;
    SetModifiedFlag();
}

void CDynGridCtrl::RefreshTags()
{
    if (!m_columns)
        return;
    for (INT_PTR i = 0; i < m_columns->GetSize(); ++i) {
        CColumn* column = m_columns->GetColumn(i);
        if (!column || column->m_tagId == 0)
            continue;
        CString name = column->m_tagName;
        LONG address = LONG(column->m_template.address);
        int type = int(column->m_template.type);
        int format = int(column->m_template.format);
        LONG length = column->m_template.lengthMax;
        try {
            ReadTagFromContainer(LONG(column->m_tagId), name, address, type, format, length);
        } catch (CException& e) {
            Trace("pellinx", "grid: column %d not bound anew: %s", int(i), e.GetErrorText().GetString());
            continue;
        }
        if (WORD(address) == WORD(column->m_template.address) && name == column->m_tagName &&
            type == column->m_template.type && format == column->m_template.format)
            continue;
        column->m_tagName = name;
        column->m_template.address = DWORD(address);
        column->m_template.type = type;
        column->m_template.format = format;
        column->m_template.lengthMax = length;
        column->MakeTemplateReadDue();
        try {
            RebuildColumn(column);
        } catch (CMemoryException&) {
            Trace("pellinx", "grid: column %d keeps its cells: past what the grids may hold", int(i));
        }
    }
}

LONG CDynGridCtrl::GetUsedAddressCount() const
{
    const long long count = (long long)m_rows * (m_columns ? m_columns->GetSize() : 0);
    return LONG(std::min<long long>(count, kGridMaxBytes / kGridCellBytes));
}

LONG CDynGridCtrl::FillUsedAddresses(LONG capacity, IUnknown** items)
{
    LONG filled = 0;
    if (!m_columns)
        return 0;
    for (INT_PTR i = 0; i < m_columns->GetSize(); ++i) {
        CColumn* column = m_columns->GetColumn(i);
        if (!column)
            continue;
        const CCell& cell = column->m_template;
        LONG addressClass = 0;
        LONG count = 0;
        UsedAddressClassOf(GetDriverTagType(int(cell.type), int(cell.format)), cell.lengthMax, addressClass,
                           count);
        for (long row = 0; row < m_rows && filled < capacity; ++row) {
            const LONG address = LONG(WORD(cell.address)) + LONG(column->m_addressIncrement) * row;
            items[filled++] =
                CreateUsedQuorixAddress(column->m_tagName, address, addressClass, count, cell.indirect);
        }
    }
    return filled;
}
