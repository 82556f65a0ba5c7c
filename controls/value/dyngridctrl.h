// The grid control ("PellinX.DynGridCtrl.1"): a table of a unit's registers, one column per
// bound tag and one row per step of the column's address, each cell with its own type, format,
// write rules and read state, kept current by the module's engine (its poll batch and string
// reads) and edited in place by an operator whose access level allows it.
//
// The cells are [column][row] and stay one to one with the columns of the collection and of the
// cell window: a column whose tag is not found still gets its column, with cells that read
// nothing. Every index a script, a request or a message gives is checked against both.
#ifndef QX_PELLINX_VALUE_DYNGRIDCTRL_H
#define QX_PELLINX_VALUE_DYNGRIDCTRL_H

#include "framework/basectrl.h"
#include "value/dyngridcell.h"
#include "value/gridcolumn.h"
#include "value/mycug.h"
#include "value/tagwrite.h"

#include "archive/cstring.h"
#include "com/guid.h"
#include "com/variant.h"
#include "gdi/gdiobj.h"
#include "ui/controls.h"

#include <vector>

DEFINE_GUID(CLSID_DynGridCtrl, 0xD83FA04E, 0x649B, 0x431C, 0x9A, 0x2E, 0x90, 0x23, 0x5B, 0xDF, 0xF5, 0xB0);
DEFINE_GUID(DIID_DDynGrid, 0x3855147A, 0xA191, 0x43C4, 0x8C, 0x05, 0x37, 0xD6, 0x3D, 0xC5, 0xF1, 0x8A);
DEFINE_GUID(DIID_DDynGridEvents, 0x4C1370AE, 0xD45F, 0x4EBC, 0xA6, 0x5A, 0xF1, 0x42, 0x7C, 0xCE, 0x7B, 0x83);

// The grid's own property pages: columns, layout and options.
DEFINE_GUID(CLSID_DynGridPropPage, 0xBAE52BB2, 0x378D, 0x42E0, 0xAC, 0xE1, 0x15, 0x69, 0xD1, 0x49, 0x63,
            0xE1);
DEFINE_GUID(CLSID_DynGridPropPageLayout, 0xD32BFE60, 0x5450, 0x4021, 0x87, 0x4A, 0x49, 0x3A, 0xF5, 0x02, 0xF1,
            0xBA);
DEFINE_GUID(CLSID_DynGridPropPageOptions, 0xEB22F0D9, 0x30BE, 0x415A, 0x80, 0x3A, 0x32, 0x42, 0x44, 0x6F,
            0xC0, 0x1C);

// The grid's strings and picture in the module's bundle.
enum : UINT {
    IDS_DYNGRID_TYPENAME = 9,
    IDB_DYNGRID = 218,
    IDS_GRID_MENU_EDIT = 246,
    IDS_GRID_NOT_A_NUMBER = 248,
    IDS_GRID_MENU_TOGGLE = 250,
    IDS_GRID_NO_TERMINAL = 257,
    IDS_GRID_CHOICES_NO_PORT = 263,
    IDS_GRID_CHOICES_FAILED = 264,
    IDS_GRID_TERMINAL_NOT_NUMBER = 266,
    IDS_GRID_NO_TIME_STAMP = 5508,
    IDS_GRID_NO_ACCESS = 65202,
    IDS_GRID_NOWHERE = 5559, // a cell with no tag of the unit to write to
    IDS_GRID_INVALID_VALUE = 65209,
};

enum : DISPID {
    kGridEventValueChanged = 1,
    kGridEventStatusChanged = 2,
    kGridEventRequestText = 3,
    kGridEventRequestUserModification = 4,
    kGridEventRequestApplyModification = 5,
    kGridEventInitialization = 50,
};

// Posted after an HTTP write: wParam the row, lParam the column.
constexpr UINT WM_GRID_REFRESHCELL = WM_APP + 13;
constexpr DWORD kGridStatusBits = 0x00020191;
// What the grids of a process (a page, or the forms a viewer shows) may hold together, in bytes
// as GridBytes counts them: one grid of 32,767 rows by 7 columns fits, a page of grids at their
// stored bounds does not. A stored grid that would pass it is refused whole (out of memory), as
// are the puts and added columns that would.
constexpr long long kGridMaxBytes = 224LL << 20;
// What a cell, a row and a column cost at most with the cell window's share, their texts apart
// (measured in docs/controls-value.md).
constexpr long long kGridCellBytes = 704;
constexpr long long kGridRowBytes = 192;
constexpr long long kGridColumnBytes = 1024;
// The longest length mask a cell gets.
constexpr LONG kGridMaxMaskLength = 246;

HRESULT DynGridCtrlFactory(REFIID iid, void** object);
// A VT_I2 argument of an event.
VARIANT GridShort(SHORT number);

class CDynGridCtrl : public CPellinxCtrl
{
    friend class MyCug;

public:
    CDynGridCtrl();
    ~CDynGridCtrl() override;

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;
    void OnBackColorChanged() override;
    void OnForeColorChanged() override;
    void OnFontChanged() override;
    void OnAmbientPropertyChange(DISPID dispid) override;
    void SetAccessLevel(LONG level) override;

    // ---- What the columns and the cell window use
    CColumnCollection* GetColumnCollection();
    bool IsCellWindowReady() const { return m_cug.m_hWnd && m_cug.IsSetupDone(); }
    bool HasViewerDocument() const;
    // The container reports "CreatedBy" 1 (the form viewer); any failure counts as not.
    bool IsCreatedByViewer() const;
    MyCug& GetCellWindow() { return m_cug; }
    // The tip of the cell under the mouse (its value's time stamp).
    CToolTipCtrl& GetToolTip() { return m_toolTip; }
    void InsertColumn(CColumn* column, BOOL redraw);
    void RemoveColumn(CColumn* column, BOOL redraw);
    void RebuildColumn(CColumn* column);
    void ApplyColumnHeading(CColumn* column, BOOL redraw);
    void ApplyAppearance(BOOL redraw);
    // Stores the type and format, makes a read due and sets the kit cell up for them.
    void ConfigureCellEditing(int col, long row, LONG type, LONG format);
    // The kit cell set up for editing by what the cell is, when the operator may write it; a
    // drop list taken back when not.
    void ApplyCellEditing(int col, long row);
    void FillColumnCells(int col, long rows);
    CString GetRowHeadingText(long row) const;
    // The cell, or null when either index is outside the cells.
    CCell* FindCell(int col, long row);
    // The cell's key (dyngridcell.h); one of no cell outside the cells.
    SCellKey CellKey(int col, long row);
    // The key's cell and the column it stands in now; null when it is gone or bound anew.
    CCell* FindCell(const SCellKey& key, int* col = nullptr);
    // Counts the changes of the cells' shape (rows, columns made, removed or moved): a walk over
    // the cells that fires events stops once a handler changed it.
    uint64_t GetShape() const { return m_shape; }
    int GetCellColumnCount() const { return int(m_cells.size()); }
    // The cells the grid has made.
    long long GetCellCount() const;
    // What the grid would hold with `rows` rows and its columns, and what it holds of the
    // process's budget (at least as much).
    long long GridBytes(long rows) const;
    long long GetReservedBytes() const { return m_reservedBytes; }
    // Takes from the budget, or gives back, so that the grid holds `bytes`; false, and nothing
    // changed, when the other grids leave too little.
    bool ReserveBytes(long long bytes);
    // Takes more when `bytes` is more than the grid holds; false when the others leave too little.
    bool EnsureBytes(long long bytes) { return bytes <= m_reservedBytes || ReserveBytes(bytes); }
    // What all grids of the process hold of the budget.
    static long long BytesReservedByGrids();
    // Set while a stored state's columns join the grid: their share was taken for them all.
    bool IsLoadingColumns() const { return m_loadingColumns; }
    SHORT GetRowCount() const { return m_rows; }
    LONG GetCellHeight() const { return m_cellHeight; }
    BOOL IsSuspended() const { return m_suspended; }
    // The unit's count of terminals, as it gave it over `over`.
    void SetTerminalCount(LONG count, const SConnectionMark& over)
    {
        m_terminalCount = count;
        m_terminalCountOver = over;
    }
    std::vector<int> GetColumnMinimumWidths();
    COLORREF GetEffectiveBackColor();
    // The kit's alignment flags of the default alignment.
    short GetKitAlignment() const;
    // Whether the engine's access level reaches the cell's write level (and it has one).
    bool CellWriteAllowed(const CCell& cell) const;

    // ---- Values
    void SetCellValue(int col, long row, const VARIANT& value, bool force, const PresentationTexts& texts);
    void ApplyPolledValue(int col, long row, const VARIANT& value, const PresentationTexts* texts);
    void ApplyHttpValue(int col, long row, const VARIANT& value, const CString& unit,
                        const CString& description, const CTagValueFormatting& formatting);
    // The texts an HTTP cycle's value is shown with: the cell's tag's unit, description and value
    // text ("%V" scaled by the tag's formatting, in the operator's sign).
    PresentationTexts HttpCellTexts(const CCell& cell, const VARIANT& value) const;
    // The cell shows its HTTP tag's number scaled ("%V", a factor other than 0): the operator
    // types in those units.
    bool ShowsScaled(const CCell& cell) const;
    void InvalidateCell(int col, long row);
    void MakeCellReadDue(int col, long row);
    // The stale check of the grid's timer: each cell of the poll range showing a polled value
    // that the engine's driver cycle has not renewed for its stale time shows "?" (status 1),
    // as a failed read, until its next value.
    void CheckStaleCells();
    // Fires the event with a copy of the cell's value; true when a handler cancelled.
    bool FireRequestUserModification(int col, long row);
    bool FireRequestApplyModification(int col, long row, const VARIANT& value);
    // The Cellvalue put: refused (0x800A0046) below the cell's write level, else written.
    HRESULT PutCellValue(int col, long row, const VARIANT& value);
    // The key's cell written; the operator is told when it went or was bound anew before.
    // The cell or its column reads nothing (its binding or extent refused, a name no tag answers): the
    // asker told (a script by error 68 with string 5559, the operator by a beep), true.
    bool CellWritesNowhere(int col, const CCell& cell, EWriteAsker asker);
    // *written: the value reached the unit (or a cell without one); false when refused or failed.
    // `over`: the connection the operator was asked over (his entry goes there or nowhere).
    HRESULT WriteCellValue(const SCellKey& cell, const VARIANT& value, EWriteAsker asker,
                           bool* written = nullptr, const std::optional<SConnectionMark>& over = std::nullopt);
    // Where a cell's value goes when it is written, and what follows a write the unit took (a
    // read due, or the refresh of the cell; `question` shows "?" until the read), for the cell
    // written when it is still there.
    STagWriteTarget CellWriteTarget(const CCell& cell) const;
    void AfterCellWritten(const SCellKey& cell, bool question);
    void ToggleCellValue(int col, long row);
    // An EngineerFormat cell bound anew: what it knew of its terminal is dropped, and the unit
    // asked when the cell is writable.
    void RequestTerminalInfo(int col, long row);
    // Asks the unit about an EngineerFormat cell's terminal when the cell is writable and has not
    // asked yet.
    void AskTerminalIfDue(int col, long row);
    // Whether the unit described an EngineerFormat cell's terminal, as one that takes a value,
    // over the station and connection the engine talks to now. An answer given over another is
    // the other unit's: it is dropped, and the unit asked again.
    bool KnowsTerminal(int col, long row);
    // The rows and columns the reads walk: [firstRow, rowLimit) x [firstCol, colLimit).
    void GetPollRange(long& firstRow, long& rowLimit, int& firstCol, int& colLimit);

    // ---- The HTTP exchange
    void OnHttpValue(WPARAM context, LPARAM record) override;
    void OnHttpValues(WPARAM context, LPARAM record) override;

    // ---- Dispatch members
    HRESULT GetColumns(IDispatch** value);
    HRESULT GetRowsNb(SHORT* value);
    HRESULT SetRowsNb(SHORT value);
    HRESULT GetDefaultVAlignment(SHORT* value);
    HRESULT SetDefaultVAlignment(SHORT value);
    HRESULT GetDefaultHAlignment(SHORT* value);
    HRESULT SetDefaultHAlignment(SHORT value);
    HRESULT GetStationFile(BSTR* value);
    HRESULT SetStationFile(BSTR value);
    HRESULT GetRowHeadingFormatString(BSTR* value);
    HRESULT SetRowHeadingFormatString(BSTR value);
    HRESULT GetCellDefaultBackColor(OLE_COLOR* value);
    HRESULT SetCellDefaultBackColor(OLE_COLOR value);
    HRESULT GetCellDefaultHeight(LONG* value);
    HRESULT SetCellDefaultHeight(LONG value);
    HRESULT GetWatermarkBorder(VARIANT_BOOL* value);
    HRESULT SetWatermarkBorder(VARIANT_BOOL value);
    HRESULT GetDefaultHeadingTextColor(OLE_COLOR* value);
    HRESULT SetDefaultHeadingTextColor(OLE_COLOR value);
    HRESULT GetPollVisible(VARIANT_BOOL* value);
    HRESULT SetPollVisible(VARIANT_BOOL value);
    HRESULT GetRowHeadingBase(LONG* value);
    HRESULT SetRowHeadingBase(LONG value);
    HRESULT GetRowHeadingIncrement(LONG* value);
    HRESULT SetRowHeadingIncrement(LONG value);
    HRESULT GetRowHeight(SHORT row, SHORT* value);
    HRESULT SetRowHeight(SHORT row, SHORT value);
    HRESULT GetRowTopBorder(SHORT row, VARIANT_BOOL* value);
    HRESULT SetRowTopBorder(SHORT row, VARIANT_BOOL value);
    HRESULT GetRowBottomBorder(SHORT row, VARIANT_BOOL* value);
    HRESULT SetRowBottomBorder(SHORT row, VARIANT_BOOL value);
    HRESULT GetRowHeading(SHORT row, BSTR* value);
    HRESULT SetRowHeading(SHORT row, BSTR value);
    HRESULT GetCellAddress(SHORT col, SHORT row, LONG* value);
    HRESULT SetCellAddress(SHORT col, SHORT row, LONG value);
    HRESULT GetCellType(SHORT col, SHORT row, LONG* value);
    HRESULT SetCellType(SHORT col, SHORT row, LONG value);
    HRESULT GetCellFormat(SHORT col, SHORT row, LONG* value);
    HRESULT SetCellFormat(SHORT col, SHORT row, LONG value);
    HRESULT GetCellFormatString(SHORT col, SHORT row, BSTR* value);
    HRESULT SetCellFormatString(SHORT col, SHORT row, BSTR value);
    HRESULT GetCellBackColor(SHORT col, SHORT row, OLE_COLOR* value);
    HRESULT SetCellBackColor(SHORT col, SHORT row, OLE_COLOR value);
    HRESULT GetCellForeColor(SHORT col, SHORT row, OLE_COLOR* value);
    HRESULT SetCellForeColor(SHORT col, SHORT row, OLE_COLOR value);
    HRESULT GetCellTopBorder(SHORT col, SHORT row, VARIANT_BOOL* value);
    HRESULT SetCellTopBorder(SHORT col, SHORT row, VARIANT_BOOL value);
    HRESULT GetCellBottomBorder(SHORT col, SHORT row, VARIANT_BOOL* value);
    HRESULT SetCellBottomBorder(SHORT col, SHORT row, VARIANT_BOOL value);
    HRESULT GetCellLeftBorder(SHORT col, SHORT row, VARIANT_BOOL* value);
    HRESULT SetCellLeftBorder(SHORT col, SHORT row, VARIANT_BOOL value);
    HRESULT GetCellRightBorder(SHORT col, SHORT row, VARIANT_BOOL* value);
    HRESULT SetCellRightBorder(SHORT col, SHORT row, VARIANT_BOOL value);
    HRESULT GetCellDoPolling(SHORT col, SHORT row, VARIANT_BOOL* value);
    HRESULT SetCellDoPolling(SHORT col, SHORT row, VARIANT_BOOL value);
    HRESULT GetCellWriteLevelReq(SHORT col, SHORT row, SHORT* value);
    HRESULT SetCellWriteLevelReq(SHORT col, SHORT row, SHORT value);
    HRESULT GetCellCheckRange(SHORT col, SHORT row, VARIANT_BOOL* value);
    HRESULT SetCellCheckRange(SHORT col, SHORT row, VARIANT_BOOL value);
    HRESULT GetCellRangeMin(SHORT col, SHORT row, LONG* value);
    HRESULT SetCellRangeMin(SHORT col, SHORT row, LONG value);
    HRESULT GetCellRangeMax(SHORT col, SHORT row, LONG* value);
    HRESULT SetCellRangeMax(SHORT col, SHORT row, LONG value);
    HRESULT GetCellvalue(SHORT col, SHORT row, VARIANT* value);
    HRESULT SetCellvalue(SHORT col, SHORT row, VARIANT value);
    HRESULT GetCellIndirect(SHORT col, SHORT row, VARIANT_BOOL* value);
    HRESULT SetCellIndirect(SHORT col, SHORT row, VARIANT_BOOL value);
    HRESULT GetCellDoCommunication(SHORT col, SHORT row, VARIANT_BOOL* value);
    HRESULT SetCellDoCommunication(SHORT col, SHORT row, VARIANT_BOOL value);
    HRESULT GetCellCheckLength(SHORT col, SHORT row, VARIANT_BOOL* value);
    HRESULT SetCellCheckLength(SHORT col, SHORT row, VARIANT_BOOL value);
    HRESULT GetCellLengthMax(SHORT col, SHORT row, LONG* value);
    HRESULT SetCellLengthMax(SHORT col, SHORT row, LONG value);
    HRESULT GetAppearanceProperty(LONG* value);
    HRESULT SetAppearanceProperty(LONG value);
    HRESULT GetCellFormattedValue(SHORT col, SHORT row, BSTR* value);
    HRESULT GetAlignment(SHORT* value);
    HRESULT SetAlignment(SHORT value);
    HRESULT GetGridBackColor(OLE_COLOR* value);
    HRESULT SetGridBackColor(LONG value);
    HRESULT GetGridForeColor(OLE_COLOR* value);
    HRESULT SetGridForeColor(LONG value);
    HRESULT AboutBox();

    // ---- The engine's messages (public for the requests)
    afx_msg LRESULT OnRequestDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGetRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEngineStopped(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRefreshCell(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCollectTags(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPolledValues(WPARAM wParam, LPARAM lParam);

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    void GetComponentTagIds(std::vector<LONG>& ids) const override;
    void OnSetStationName(const CString& name) override;
    void RefreshTags() override;
    LONG GetUsedAddressCount() const override;
    LONG FillUsedAddresses(LONG capacity, IUnknown** items) override;

    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    // "?" and status 1 for a cell that showed a value (StatusChanged when it was valid).
    void ShowCellNoValue(int col, long row, CCell& cell);
    // "?" for a cell whose value would pass the last register (CCell::ExtentRefused); true then.
    bool ShowCellIfExtentRefused(int col, long row, CCell& cell);
    // The road's events and texts of a cell run as the grid's steps (framework/controlstep.h):
    // outside the engine's send and in order. Each finds its cell again by its key when it runs
    // and is fired with the cell's place then; nothing when the cell went or was bound anew.
    void FireCellEvent(const SCellKey& key, DISPID event);
    void ShowCellText(const SCellKey& key, const CString& text);
    // A value's text: RequestText may answer another, which is shown; then ValueChanged.
    void ShowCellValueText(const SCellKey& key, CString text);
    // The cell at script indexes; null (and the caller answers the invalid-value error) outside
    // the kit's columns or the rows.
    CCell* ScriptCell(SHORT col, SHORT row);
    void FireInitializationOnce();
    // A modification event with a copy of the value and Cancel false; true when a handler set it.
    bool FireModificationEvent(DISPID event, int col, long row, const VARIANT& value);
    void ApplyRowHeadings();
    void SetKitText(int col, long row, const CString& text);
    int KitBorderBit(SHORT col, SHORT row, int bit, VARIANT_BOOL* value);
    HRESULT GetRowBorderBit(SHORT row, int bit, VARIANT_BOOL* value);
    HRESULT SetRowBorderBit(SHORT row, int bit, VARIANT_BOOL value);
    HRESULT SetKitBorderBit(SHORT col, SHORT row, int bit, VARIANT_BOOL value);
    void OnModified() { SetModifiedFlag(); }
    // What `rows` rows cost with their headings.
    long long RowBytes(long rows) const;

    CFont m_cellFont;
    uint64_t m_lastCellSerial = 0;
    uint64_t m_shape = 0;
    MyCug m_cug;
    CColumnCollection* m_columns = nullptr;
    std::vector<std::vector<CCell>> m_cells;
    long long m_reservedBytes = 0;
    bool m_loadingColumns = false;
    BOOL m_suspended = FALSE;
    CString m_textOne;
    CString m_textZero;
    SHORT m_rows = 6;
    SHORT m_hAlignment = 1;
    SHORT m_vAlignment = 1;
    LONG m_appearance = 0;
    CString m_rowHeadingFormat = "%d";
    LONG m_rowHeadingBase = 0;
    LONG m_rowHeadingIncrement = 1;
    OLE_COLOR m_cellBackColor;
    OLE_COLOR m_headingTextColor;
    LONG m_cellHeight = 20;
    BOOL m_watermarkBorder = FALSE;
    BOOL m_pollVisible = TRUE;
    LONG m_terminalCount = -1;
    SConnectionMark m_terminalCountOver;
    BOOL m_useAmbientBackColor = FALSE;
    BOOL m_useAmbientForeColor = FALSE;
    CString m_httpStation;
    CToolTipCtrl m_toolTip;
    CString m_toolTipText;
    bool m_initializationFired = false;
};

#endif
