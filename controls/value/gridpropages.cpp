// The grid control's property pages (gridpropages.h).
#include "value/gridpropages.h"

#include "framework/modulehelpers.h"
#include "framework/pagehelpers.h"
#include "framework/tagbrowserlookup.h"
#include "value/formatlists.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/variant.h"
#include "ui/commctrl.h"
#include "ui/filedialog.h"
#include "ui/olectl.h"

#include <string>
#include <vector>

namespace {

// Strings go in the order given, so the i-th resource id becomes list index i, the index that
// DDX_CBIndex exchanges.
void FillComboTexts(CWnd& page, int id, std::initializer_list<UINT> strings)
{
    std::vector<CString> texts;
    for (UINT string : strings)
        texts.push_back(LoadResString(string));
    FillDlgComboBox(page, id, texts);
}

std::string TextOfValue(const VARIANT& value)
{
    // A value that cannot be converted to text gives an empty string.
    VARIANT text;
    VariantInit(&text);
    std::string result;
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        result = Utf8FromBstr(text.bstrVal);
    VariantClear(&text);
    return result;
}

// A property of every edited object: the first one's, or an empty VARIANT when a later object's
// differs (a designer editing several grids sees no value the grids do not share).
BOOL ReadShared(COlePropertyPage& page, const char* name, VARIANT& value)
{
    // The output starts empty, so every early return leaves it cleared.
    VariantInit(&value);
    ULONG count = 0;
    LPDISPATCH* objects = page.GetObjectArray(&count);
    for (ULONG i = 0; i < count; ++i) {
        VARIANT one;
        VariantInit(&one);
        // A failing get on any object clears what was kept and returns FALSE.
        if (FAILED(InvokeByName(objects[i], name, DISPATCH_PROPERTYGET, {}, &one))) {
            VariantClear(&value);
            return FALSE;
        }
        if (i == 0) {
            // The first object's VARIANT is moved in without a copy. From then on, value owns what
            // it holds, and one is not cleared.
            value = one;
            continue;
        }
        // Dispatch values are compared by pointer and everything else by its text, once the types
        // agree: two VT_I4 values of 5 match, while a VT_I4 and a VT_I2 do not.
        const bool same = one.vt == value.vt && (one.vt == VT_DISPATCH ? one.pdispVal == value.pdispVal
                                                                       : TextOfValue(one) == TextOfValue(value));
        VariantClear(&one);
        if (!same) {
            VariantClear(&value);
            return FALSE;
        }
    }
    // With no edited objects the result is FALSE and an empty value.
    return count > 0;
}

// A colour property shared by the edited objects, 0 when they differ.
OLE_COLOR ReadSharedColor(COlePropertyPage& page, const char* name)
{
    VARIANT value;
    OLE_COLOR color = 0;
    // The conversion is done in place. A failed read or conversion leaves the colour at 0.
    if (ReadShared(page, name, value) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        color = OLE_COLOR(value.lVal);
    VariantClear(&value);
    return color;
}

void WriteText(COlePropertyPage& page, const char* name, const CString& text)
{
    ULONG count = 0;
    LPDISPATCH* objects = page.GetObjectArray(&count);
    VARIANT value;
    VariantInit(&value);
    // One BSTR serves every object and is freed once, by VariantClear after the loop. A failing
    // put is not reported.
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8(text.GetString());
    for (ULONG i = 0; i < count; ++i)
        InvokeByName(objects[i], name, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr);
    VariantClear(&value);
}

} // namespace

// ---- Columns page

BEGIN_MESSAGE_MAP(CDynGridPropPage, CBaseOlePropertyPage)
ON_BN_CLICKED(IDC_DYNGRID_ADD, &CDynGridPropPage::OnAdd)
ON_BN_CLICKED(IDC_DYNGRID_EDIT, &CDynGridPropPage::OnEdit)
ON_BN_CLICKED(IDC_DYNGRID_DELETE, &CDynGridPropPage::OnDelete)
ON_BN_CLICKED(IDC_DYNGRID_MOVE_UP, &CDynGridPropPage::OnMoveUp)
ON_BN_CLICKED(IDC_DYNGRID_BROWSE, &CDynGridPropPage::OnBrowse)
ON_LBN_SELCHANGE(IDC_DYNGRID_COLUMNS, &CDynGridPropPage::OnSelectionChanged)
ON_LBN_DBLCLK(IDC_DYNGRID_COLUMNS, &CDynGridPropPage::OnEdit)
END_MESSAGE_MAP()

CDynGridPropPage::CDynGridPropPage() : CBaseOlePropertyPage(IDD_DYNGRID_PAGE, IDS_DYNGRID_PAGE_CAPTION) {}

CDynGridPropPage::~CDynGridPropPage()
{
    ReleaseGridColumns();
}

void CDynGridPropPage::ReleaseGridColumns()
{
    // The collection pointer is kept only while the dispatch reference is held, so both are
    // dropped together.
    if (m_gridColumnsDispatch)
        m_gridColumnsDispatch->Release();
    m_gridColumnsDispatch = nullptr;
    m_gridColumns = nullptr;
}

BOOL CDynGridPropPage::OnInitDialog()
{
    const BOOL result = CBaseOlePropertyPage::OnInitDialog();
    // Choosing a file is the designer's own business outside the viewer; the viewer's form
    // names the station.
    CComPtr<IGlimmarViewDoc> document;
    // Attach takes ownership of the returned pointer without an AddRef. Browse is shown only when
    // there is no container document.
    document.Attach(GetContainerDoc());
    if (HWND browse = ::GetDlgItem(m_hWnd, IDC_DYNGRID_BROWSE))
        ::ShowWindow(browse, document ? SW_HIDE : SW_SHOW);
    return result;
}

void CDynGridPropPage::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        // Loading first drops the collection held from an earlier load.
        ReleaseGridColumns();
        VARIANT value;
        // Columns is kept only when every edited grid gives the same collection object. Otherwise
        // the list is cleared, and Apply is skipped on save.
        if (ReadShared(*this, "Columns", value) && value.vt == VT_DISPATCH && value.pdispVal) {
            // The dispatch leads to its COleArrayCmdTarget and that to the array. Anything other
            // than a CColumnCollection is not kept.
            auto* face = dynamic_cast<COleArrayCmdTarget*>(CCmdTarget::FromIDispatch(value.pdispVal));
            auto* columns = face ? dynamic_cast<CColumnCollection*>(face->GetArray()) : nullptr;
            if (columns) {
                m_gridColumnsDispatch = value.pdispVal;
                // The added reference keeps m_gridColumns valid until ReleaseGridColumns.
                m_gridColumnsDispatch->AddRef();
                m_gridColumns = columns;
            }
        }
        VariantClear(&value);
        if (m_gridColumns)
            m_columns.Load(*m_gridColumns);
        else
            m_columns.Clear();
        m_stationFile.Empty();
        // A station file that differs between grids, or that is not text, shows as none.
        if (ReadShared(*this, "StationFile", value) && value.vt == VT_BSTR)
            m_stationFile = Utf8FromBstr(value.bstrVal).c_str();
        VariantClear(&value);
        // -1 leaves no line selected.
        FillList(-1);
        ShowStationFile();
        return;
    }
    // Saving replaces the grid's columns with copies of the working list and writes the station
    // file to every edited object.
    if (m_gridColumns)
        m_columns.Apply(*m_gridColumns);
    WriteText(*this, "StationFile", m_stationFile);
}

int CDynGridPropPage::Selection()
{
    // LB_GETCURSEL gives -1 (LB_ERR) when nothing is selected, and ColumnsPageButtons and the
    // handlers treat that as no selection.
    return int(SendDlgItemMessage(IDC_DYNGRID_COLUMNS, LB_GETCURSEL));
}

void CDynGridPropPage::FillList(int selection)
{
    // The whole list is rebuilt from the working list, so the numbers follow positions.
    // LB_SETCURSEL sends no selection notification, hence the explicit button update at the end.
    SendDlgItemMessage(IDC_DYNGRID_COLUMNS, LB_RESETCONTENT);
    for (const CString& line : m_columns.Lines())
        SendDlgItemMessage(IDC_DYNGRID_COLUMNS, LB_ADDSTRING, 0, LPARAM(line.GetString()));
    SendDlgItemMessage(IDC_DYNGRID_COLUMNS, LB_SETCURSEL, WPARAM(selection));
    UpdateButtons();
}

void CDynGridPropPage::UpdateButtons()
{
    const SColumnsPageButtons buttons = ColumnsPageButtons(Selection(), m_columns.Count());
    // A button that the dialog lacks is skipped.
    if (HWND edit = ::GetDlgItem(m_hWnd, IDC_DYNGRID_EDIT))
        ::EnableWindow(edit, buttons.edit);
    if (HWND remove = ::GetDlgItem(m_hWnd, IDC_DYNGRID_DELETE))
        ::EnableWindow(remove, buttons.remove);
    if (HWND up = ::GetDlgItem(m_hWnd, IDC_DYNGRID_MOVE_UP))
        ::EnableWindow(up, buttons.moveUp);
}

void CDynGridPropPage::ShowStationFile()
{
    // Only the file's name is shown; the full path stays in m_stationFile.
    SetDlgItemText(IDC_DYNGRID_STATION_FILE, m_stationFile.IsEmpty() ? LoadResString(IDS_DYNGRID_NO_STATION_FILE).GetString()
                                                                     : StationFileShownName(m_stationFile).GetString());
}

BOOL CDynGridPropPage::RunSheet(CColumn* column)
{
    try {
        // The sheet works on the column given, and the result is TRUE only when the sheet closes
        // with OK.
        CColumnPropSheet sheet(column, m_stationFile, IDS_COLUMN_SHEET_CAPTION, this, this, 0);
        return sheet.DoModal() == IDOK;
    } catch (CInvalidArgException&) {
        // A column whose stored length the general page cannot show is not edited.
        return FALSE;
    }
}

void CDynGridPropPage::OnAdd()
{
    // Each colour is the one the edited grids share, or 0 where they differ.
    CColumn* column = NewGridColumn(ReadSharedColor(*this, "BackColor"),
                                    ReadSharedColor(*this, "CellDefaultBackColor"),
                                    ReadSharedColor(*this, "ForeColor"));
    // The column is edited before it joins the list, so a cancelled one never appears in it.
    if (RunSheet(column)) {
        m_columns.Append(column);
        FillList(m_columns.Count() - 1);
        SetModifiedFlag();
    }
    // Append gave the list its own reference, so this release leaves the list as the only owner. A
    // cancelled column loses its last reference here.
    column->ExternalRelease();
}

void CDynGridPropPage::OnEdit()
{
    const int selected = Selection();
    if (selected < 0 || selected >= m_columns.Count())
        return;
    // The sheet edits the working list's column, not the grid's, so nothing reaches the grid
    // before the page is applied.
    CColumn* column = m_columns.At(selected);
    // The line is compared before and after the sheet, so the list is refilled only when the
    // heading changed. The page is marked modified on any OK.
    const CString before = ColumnListLine(selected, column->m_heading);
    if (!RunSheet(column))
        return;
    if (ColumnListLine(selected, column->m_heading) != before)
        FillList(selected);
    SetModifiedFlag();
}

void CDynGridPropPage::OnDelete()
{
    // Delete refuses a selection of -1 and changes nothing.
    if (!m_columns.Delete(Selection()))
        return;
    FillList(-1);
    SetModifiedFlag();
}

void CDynGridPropPage::OnMoveUp()
{
    const int selected = Selection();
    if (!m_columns.MoveUp(selected))
        return;
    // The selection follows the moved column, for example from 2 to 1.
    FillList(selected - 1);
    SetModifiedFlag();
}

void CDynGridPropPage::OnSelectionChanged()
{
    UpdateButtons();
}

void CDynGridPropPage::OnBrowse()
{
    // The dialog opens on the current station file.
    const CString filter = ExpandStationFileFilter(LoadResString(IDS_DYNGRID_STATION_FILTER));
    CFileDialog dialog(TRUE, "*.dlr", m_stationFile.GetString(),
                       OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter.GetString(), this);
    const CString title = LoadResString(IDS_DYNGRID_STATION_TITLE);
    // title lives until the dialog returns, which the raw pointer in lpstrTitle needs.
    dialog.m_ofn.lpstrTitle = title.GetString();
    if (dialog.DoModal() != IDOK)
        return;
    // The full path is kept; ShowStationFile shows only its name.
    m_stationFile = dialog.GetPathName();
    ShowStationFile();
    SetModifiedFlag();
}

HRESULT DynGridPropPageFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynGridPropPage>::Create(iid, object);
}

// ---- Layout page

CDynGridPropPageLayout::CDynGridPropPageLayout()
    : CBaseOlePropertyPage(IDD_DYNGRID_LAYOUT_PAGE, IDS_DYNGRID_LAYOUT_PAGE_CAPTION)
{
}

BOOL CDynGridPropPageLayout::OnInitDialog()
{
    // The lists are filled before the base OnInitDialog, so the index it exchanges lands on an
    // existing entry.
    FillComboTexts(*this, IDC_DYNGRID_ALIGNMENT, {IDS_GRID_ALIGN_LEFT, IDS_GRID_ALIGN_CENTRE, IDS_GRID_ALIGN_RIGHT});
    FillComboTexts(*this, IDC_DYNGRID_VALIGNMENT, {IDS_GRID_ALIGN_TOP, IDS_GRID_ALIGN_MIDDLE, IDS_GRID_ALIGN_BOTTOM});
    const BOOL result = CBaseOlePropertyPage::OnInitDialog();
    // The spins are limited to 0 to 100 rows and 0 to 800 for the cell height.
    m_rowsSpin.SetRange32(0, 100);
    m_cellHeightSpin.SetRange32(0, 800);
    m_rowHeadingBaseSpin.SetRange32(-32767, 32768);
    return result;
}

void CDynGridPropPageLayout::DoDataExchange(CDataExchange* dx)
{
    const BOOL saving = dx->m_bSaveAndValidate;
    // On load, the property's value arrives in m_hAlignment and is turned into a list index before
    // DDX_CBIndex selects it. On save, DDX_CBIndex reads the index, which is mapped back before
    // DDP_PostProcessing writes the property.
    DDP_CBIndex(dx, IDC_DYNGRID_ALIGNMENT, m_hAlignment, "Alignment");
    if (!saving)
        m_hAlignment = AlignmentToIndex(m_hAlignment);
    // The spin controls are bound here, so OnInitDialog can set their ranges once the base call
    // returns.
    DDX_Control(dx, IDC_DYNGRID_ROW_HEADING_BASE_SPIN, m_rowHeadingBaseSpin);
    DDX_Control(dx, IDC_DYNGRID_CELL_HEIGHT_SPIN, m_cellHeightSpin);
    DDX_Control(dx, IDC_DYNGRID_ROWS_SPIN, m_rowsSpin);
    DDX_CBIndex(dx, IDC_DYNGRID_ALIGNMENT, m_hAlignment);
    DDP_CBIndex(dx, IDC_DYNGRID_VALIGNMENT, m_vAlignment, "DefaultVAlignment");
    DDX_CBIndex(dx, IDC_DYNGRID_VALIGNMENT, m_vAlignment);
    DDP_Text(dx, IDC_DYNGRID_ROW_HEADING_FORMAT, m_rowHeadingFormat, "RowHeadingFormatString");
    DDX_Text(dx, IDC_DYNGRID_ROW_HEADING_FORMAT, m_rowHeadingFormat);
    DDP_Text(dx, IDC_DYNGRID_ROWS, m_rows, "RowsNb");
    DDX_Text(dx, IDC_DYNGRID_ROWS, m_rows);
    DDP_Check(dx, IDC_DYNGRID_WATERMARK, m_watermark, "WatermarkBorder");
    DDX_Check(dx, IDC_DYNGRID_WATERMARK, m_watermark);
    DDP_Text(dx, IDC_DYNGRID_CELL_HEIGHT, m_cellHeight, "CellDefaultHeight");
    DDX_Text(dx, IDC_DYNGRID_CELL_HEIGHT, m_cellHeight);
    DDP_Text(dx, IDC_DYNGRID_ROW_HEADING_BASE, m_rowHeadingBase, "RowHeadingBase");
    DDX_Text(dx, IDC_DYNGRID_ROW_HEADING_BASE, m_rowHeadingBase);
    // The list's centre is the grid's 6.
    if (saving)
        m_hAlignment = IndexToAlignment(m_hAlignment);
    DDP_PostProcessing(dx);
}

HRESULT DynGridPropPageLayoutFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynGridPropPageLayout>::Create(iid, object);
}

// ---- Options page

CDynGridPropPageOptions::CDynGridPropPageOptions()
    : CBaseOlePropertyPage(IDD_DYNGRID_OPTIONS_PAGE, IDS_DYNGRID_OPTIONS_PAGE_CAPTION)
{
}

BOOL CDynGridPropPageOptions::OnInitDialog()
{
    // The appearance list is filled before either base run.
    FillComboTexts(*this, IDC_DYNGRID_APPEARANCE, {IDS_GRID_APPEARANCE_GRID, IDS_GRID_APPEARANCE_INVISIBLE});
    CBaseOlePropertyPage::OnInitDialog();
    // The list is filled now: the second run shows the loaded entry.
    return CBaseOlePropertyPage::OnInitDialog();
}

void CDynGridPropPageOptions::DoDataExchange(CDataExchange* dx)
{
    const BOOL saving = dx->m_bSaveAndValidate;
    // On load, the boolean becomes the radio index: any nonzero value, -1 included, selects the
    // second button.
    DDP_Radio(dx, IDC_DYNGRID_POLL_ALL, m_polling, "PollVisible");
    if (!saving)
        m_polling = PollVisibleRadio(m_polling != 0);
    DDX_Radio(dx, IDC_DYNGRID_POLL_ALL, m_polling);
    DDP_CBIndex(dx, IDC_DYNGRID_APPEARANCE, m_appearance, "Appearance");
    DDX_CBIndex(dx, IDC_DYNGRID_APPEARANCE, m_appearance);
    // The property is a boolean: true is -1.
    if (saving) {
        // On save, the radio index goes back through PollVisibleFromRadio and is stored in
        // m_polling, the variable DDP_Radio registered, before DDP_PostProcessing writes it. The
        // second button gives -1, and the first gives 0.
        m_pollVisible = PollVisibleFromRadio(m_polling);
        m_polling = m_pollVisible ? -1 : 0;
    }
    DDP_PostProcessing(dx);
}

HRESULT DynGridPropPageOptionsFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynGridPropPageOptions>::Create(iid, object);
}
