// The grid control's own property pages: its columns and station file, its layout (alignment,
// row headings, rows, cell height, watermark) and its options (polling of visible cells only,
// appearance). They edit the grid by name through its dispatch interface; the columns page
// works on copies of the grid's columns, which reach the grid only when the page is applied.
#ifndef QX_PELLINX_VALUE_GRIDPROPAGES_H
#define QX_PELLINX_VALUE_GRIDPROPAGES_H

#include "framework/basepage.h"
#include "value/columnsheet.h"
#include "value/dyngridctrl.h"
#include "value/gridpagelogic.h"

#include "com/guid.h"
#include "ui/controls.h"

enum : UINT {
    IDS_DYNGRID_PAGE_TYPENAME = 10,
    IDS_DYNGRID_LAYOUT_PAGE_TYPENAME = 11,
    IDS_DYNGRID_OPTIONS_PAGE_TYPENAME = 12,
    IDS_DYNGRID_STATION_FILTER = 208,
    IDS_DYNGRID_STATION_TITLE = 209,
    IDS_DYNGRID_PAGE_CAPTION = 242,
    IDS_DYNGRID_LAYOUT_PAGE_CAPTION = 244,
    IDS_DYNGRID_OPTIONS_PAGE_CAPTION = 245,
    IDS_GRID_APPEARANCE_INVISIBLE = 291,
    IDS_GRID_APPEARANCE_GRID = 292,
    IDS_DYNGRID_NO_STATION_FILE = 5503,
    // The entries of the layout page's alignment lists.
    IDS_GRID_ALIGN_LEFT = 5540,
    IDS_GRID_ALIGN_CENTRE = 5541,
    IDS_GRID_ALIGN_RIGHT = 5542,
    IDS_GRID_ALIGN_TOP = 5543,
    IDS_GRID_ALIGN_MIDDLE = 5544,
    IDS_GRID_ALIGN_BOTTOM = 5545,

    IDD_DYNGRID_PAGE = 219,
    IDD_DYNGRID_LAYOUT_PAGE = 223,
    IDD_DYNGRID_OPTIONS_PAGE = 224,

    // Columns page.
    IDC_DYNGRID_BROWSE = 220,
    IDC_DYNGRID_STATION_FILE = 227,
    IDC_DYNGRID_COLUMNS = 256,
    IDC_DYNGRID_ADD = 257,
    IDC_DYNGRID_DELETE = 258,
    IDC_DYNGRID_EDIT = 259,
    IDC_DYNGRID_MOVE_UP = 260,

    // Layout page.
    IDC_DYNGRID_ROWS = 270,
    IDC_DYNGRID_ROWS_SPIN = 272,
    IDC_DYNGRID_VALIGNMENT = 273,
    IDC_DYNGRID_ALIGNMENT = 274,
    IDC_DYNGRID_ROW_HEADING_FORMAT = 275,
    IDC_DYNGRID_WATERMARK = 276,
    IDC_DYNGRID_CELL_HEIGHT = 277,
    IDC_DYNGRID_CELL_HEIGHT_SPIN = 278,
    IDC_DYNGRID_ROW_HEADING_BASE = 280,
    IDC_DYNGRID_ROW_HEADING_BASE_SPIN = 281,

    // Options page.
    IDC_DYNGRID_POLL_ALL = 212,
    IDC_DYNGRID_POLL_VISIBLE = 213,
    IDC_DYNGRID_APPEARANCE = 242,
};

class CDynGridPropPage : public CBaseOlePropertyPage, public CColumnSheetParent
{
public:
    CDynGridPropPage();
    ~CDynGridPropPage() override;

    BOOL OnInitDialog() override;

    const CGridColumnList& WorkingColumns() const { return m_columns; }
    const CString& StationFilePath() const { return m_stationFile; }

    BOOL ColumnParentInViewer() override { return IsInViewer(); }
    BOOL ColumnParentHasStationSource() override { return HasStationSource(); }
    CString ColumnParentDefaultStation() override { return GetDefaultStationName(); }
    int ColumnParentDeviceType() override { return GetDeviceType(); }

protected:
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnAdd();
    afx_msg void OnEdit();
    afx_msg void OnDelete();
    afx_msg void OnMoveUp();
    afx_msg void OnBrowse();
    afx_msg void OnSelectionChanged();
    DECLARE_MESSAGE_MAP()

private:
    // The grid's column collection is held by the page until the next load.
    void ReleaseGridColumns();
    void FillList(int selection);
    void UpdateButtons();
    void ShowStationFile();
    int Selection();
    // The sheet on a column; TRUE on OK.
    BOOL RunSheet(CColumn* column);

    CGridColumnList m_columns;
    IDispatch* m_gridColumnsDispatch = nullptr;
    CColumnCollection* m_gridColumns = nullptr;
    CString m_stationFile;
};

class CDynGridPropPageLayout : public CBaseOlePropertyPage
{
public:
    CDynGridPropPageLayout();

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    CSpinButtonCtrl m_rowHeadingBaseSpin;
    CSpinButtonCtrl m_cellHeightSpin;
    CSpinButtonCtrl m_rowsSpin;
    int m_hAlignment = -1;
    int m_vAlignment = -1;
    CString m_rowHeadingFormat;
    int m_rows = 0;
    int m_watermark = 0;
    int m_cellHeight = 0;
    int m_rowHeadingBase = 0;
};

class CDynGridPropPageOptions : public CBaseOlePropertyPage
{
public:
    CDynGridPropPageOptions();

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    int m_polling = -1;
    int m_appearance = -1;
    int m_pollVisible = 0;
};

HRESULT DynGridPropPageFactory(REFIID iid, void** object);
HRESULT DynGridPropPageLayoutFactory(REFIID iid, void** object);
HRESULT DynGridPropPageOptionsFactory(REFIID iid, void** object);

#endif
