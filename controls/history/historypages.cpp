/*
 * Property pages for the history controls, plus the dialog that adds a chronology range. The tag
 * page copies the control's logged tags into a working collection on load. The list buttons edit
 * those copies, and on apply the copies are merged back into the control, which downloads when the
 * merge asks for it. The layout page splits the time scale span into days, hours and minutes for
 * its edits and joins them again on save. The chronology page reads its address ranges from the
 * control by dispatch id into a list; on save it clears the control's ranges and adds each row
 * back in list order.
 */
#include "history/historypages.h"

#include "framework/modulehelpers.h"
#include "framework/tagbrowserlookup.h"
#include "history/dynsamplingctrl.h"
#include "tagbrowser/loggedtagsheetpages.h"
#include "value/gridpagelogic.h"

#include "bundleresources.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/variant.h"
#include "framework/collection.h"
#include "ui/filedialog.h"
#include "ui/olectl.h"
#include "ui/olestock.h"
#include "ui/winthread.h"

#include <cstdio>

// ---- Logged-tags page

namespace {

// Turns an OLE color, which may name a system color, into the RGB value the list draws. When
// OleTranslateColor fails, the low 24 bits are used as they stand.
COLORREF ShownColor(OLE_COLOR color)
{
    COLORREF shown = 0;
    return SUCCEEDED(OleTranslateColor(color, nullptr, &shown)) ? shown : COLORREF(color & 0xFFFFFF);
}

// A new free tag with the fields of another; the caller gives back its reference.
CLoggedTag* CopyOfLoggedTag(const CLoggedTag& other)
{
    auto* tag = new CLoggedTag();
    *tag = other;
    // The copy is cut loose from the source's collection, with no owner and index -1, so another
    // collection can take it.
    tag->m_owner = nullptr;
    tag->m_index = -1;
    return tag;
}

} // namespace

// A double click on the list and the edit button both open the selected tag's sheet.
BEGIN_MESSAGE_MAP(CDynChartPropPage, CBaseOlePropertyPage)
ON_LBN_SELCHANGE(IDC_HISTORY_TAGS, &CDynChartPropPage::OnSelectionChanged)
ON_LBN_DBLCLK(IDC_HISTORY_TAGS, &CDynChartPropPage::OnEdit)
ON_BN_CLICKED(IDC_HISTORY_ADD_TAG, &CDynChartPropPage::OnAdd)
ON_BN_CLICKED(IDC_HISTORY_EDIT_TAG, &CDynChartPropPage::OnEdit)
ON_BN_CLICKED(IDC_HISTORY_REMOVE_TAG, &CDynChartPropPage::OnRemove)
ON_BN_CLICKED(IDC_HISTORY_MOVE_TAG_UP, &CDynChartPropPage::OnMoveUp)
ON_BN_CLICKED(IDC_HISTORY_BROWSE, &CDynChartPropPage::OnBrowse)
END_MESSAGE_MAP()

CDynChartPropPage::CDynChartPropPage()
    : CBaseOlePropertyPage(IDD_DYNCHART_TAGS, IDS_DYNCHART_TAGS_CAPTION), m_working(new CLoggedTagCollection(nullptr))
{
}

// The working collection made in the constructor is released here and nowhere else; the held
// control tags are given back first.
CDynChartPropPage::~CDynChartPropPage()
{
    ReleaseControlTags();
    m_working->Release();
}

// Drops the held dispatch of the control's tag collection and forgets the raw collection pointer
// with it, so m_controlTags is never kept without its dispatch. A second call does nothing.
void CDynChartPropPage::ReleaseControlTags()
{
    if (m_controlTagsDispatch)
        m_controlTagsDispatch->Release();
    m_controlTagsDispatch = nullptr;
    m_controlTags = nullptr;
}

// FillList does nothing while m_list has no window, so the list is subclassed before the base
// initialization runs.
BOOL CDynChartPropPage::OnInitDialog()
{
    m_list.SubclassDlgItem(IDC_HISTORY_TAGS, this);
    const BOOL result = CBaseOlePropertyPage::OnInitDialog();
    // The viewer's form names the station: choosing a file is for other containers.
    if (HWND browse = ::GetDlgItem(m_hWnd, IDC_HISTORY_BROWSE))
        ::ShowWindow(browse, IsInViewer() ? SW_HIDE : SW_SHOW);
    return result;
}

// Saving merges the working tags into the control before the station file property is taken.
// Loading reads the control's tags, then the station file, and then shows the file's name and
// fills the list.
void CDynChartPropPage::DoDataExchange(CDataExchange* dx)
{
    if (dx->m_bSaveAndValidate)
        SaveTags();
    else
        LoadTags();
    DDP_Text(dx, IDC_HISTORY_STATION_FILE, m_stationFile, "StationFile");
    if (!dx->m_bSaveAndValidate) {
        ShowStationFile();
        FillList();
    }
    DDP_PostProcessing(dx);
}

void CDynChartPropPage::LoadTags()
{
    // The page starts from an empty working collection and no held control tags, so a failed read
    // leaves SaveTags nothing to do. Only the first edited object is read.
    m_working->RemoveAll();
    ReleaseControlTags();
    ULONG count = 0;
    LPDISPATCH* objects = GetObjectArray(&count);
    if (count == 0 || !objects || !objects[0])
        return;
    VARIANT value;
    VariantInit(&value);
    // LoggedTags must answer with a dispatch whose object is a COleArrayCmdTarget over a
    // CLoggedTagCollection; any other answer leaves m_controlTags null.
    if (SUCCEEDED(InvokeByName(objects[0], "LoggedTags", DISPATCH_PROPERTYGET, {}, &value)) &&
        value.vt == VT_DISPATCH && value.pdispVal) {
        auto* face = dynamic_cast<COleArrayCmdTarget*>(CCmdTarget::FromIDispatch(value.pdispVal));
        if (auto* tags = face ? dynamic_cast<CLoggedTagCollection*>(face->GetArray()) : nullptr) {
            // The dispatch keeps its own reference for as long as m_controlTags points into the
            // collection behind it.
            m_controlTagsDispatch = value.pdispVal;
            m_controlTagsDispatch->AddRef();
            m_controlTags = tags;
        }
    }
    VariantClear(&value);
    if (!m_controlTags)
        return;
    // Each tag is copied, so the page's edits reach the control only through SaveTags; null
    // entries are skipped.
    for (INT_PTR i = 0; i < m_controlTags->GetSize(); ++i)
        if (const CLoggedTag* tag = m_controlTags->GetTag(i)) {
            CLoggedTag* copy = CopyOfLoggedTag(*tag);
            m_working->Add(copy);
            // Gives back the reference CopyOfLoggedTag made.
            copy->ExternalRelease();
        }
}

// MergeLoggedTags brings the control's tags in line with the working copies, and the control
// configures a curve for each tag the merge passes to the callback. Without a chart control as
// owner the merge still runs, but nothing after it does. The chart appearance then takes the
// control's time scale size, and a download starts only when the merge reports one is needed.
void CDynChartPropPage::SaveTags()
{
    if (!m_controlTags)
        return;
    auto* control = dynamic_cast<CDynChartCtrl*>(m_controlTags->GetOwner());
    const SLoggedTagMerge merge = MergeLoggedTags(*m_controlTags, *m_working, [control](CLoggedTag* tag) {
        if (control)
            control->ConfigureCurve(tag);
    });
    if (!control)
        return;
    double span = 0;
    if (CBaseChart* appearance = control->GetChartAppearance(); appearance && SUCCEEDED(control->GetTimeScaleSize(&span)))
        appearance->SetTimeScaleSize(span);
    if (merge.downloadNeeded) {
        VARIANT_BOOL started = VARIANT_FALSE;
        control->DownloadData(&started);
    }
}

int CDynChartPropPage::Selection()
{
    // Gives -1 both when no row is selected and before the list has a window.
    return m_list.m_hWnd ? int(m_list.GetCurSel()) : -1;
}

void CDynChartPropPage::FillList()
{
    if (!m_list.m_hWnd)
        return;
    // The selection is kept by index across the refill, falling back to the first row. A listbox
    // given an index past its new end selects nothing, which is what happens after the last row is
    // removed.
    int selection = Selection();
    if (selection < 0)
        selection = 0;
    m_list.ResetContent();
    for (INT_PTR i = 0; i < m_working->GetSize(); ++i)
        if (const CLoggedTag* tag = m_working->GetTag(i))
            m_list.AddColor(tag->m_name.GetString(), ShownColor(tag->m_color));
    m_list.SetCurSel(selection);
    UpdateButtons();
}

void CDynChartPropPage::UpdateButtons()
{
    // LoggedTagButtons decides the remove, edit and move-up buttons from the selection and the tag
    // count; add and browse are not touched here.
    const SLoggedTagButtons buttons = LoggedTagButtons(Selection(), int(m_working->GetSize()));
    if (HWND remove = ::GetDlgItem(m_hWnd, IDC_HISTORY_REMOVE_TAG))
        ::EnableWindow(remove, buttons.remove);
    if (HWND edit = ::GetDlgItem(m_hWnd, IDC_HISTORY_EDIT_TAG))
        ::EnableWindow(edit, buttons.edit);
    if (HWND up = ::GetDlgItem(m_hWnd, IDC_HISTORY_MOVE_TAG_UP))
        ::EnableWindow(up, buttons.moveUp);
}

void CDynChartPropPage::ShowStationFile()
{
    // An empty path shows the resource text for no file. Otherwise the edit shows
    // StationFileShownName's form of the path, while m_stationFile keeps the full path.
    SetDlgItemText(IDC_HISTORY_STATION_FILE, m_stationFile.IsEmpty()
                                                 ? LoadResString(IDS_HISTORY_NO_STATION_FILE).GetString()
                                                 : StationFileShownName(m_stationFile).GetString());
}

BOOL CDynChartPropPage::RunSheet(CLoggedTag* tag)
{
    // A sampling control's curves have no layout of their own.
    const BOOL withLayout = !dynamic_cast<CDynSamplingCtrl*>(GetEditedControl());
    CLoggedTagPropSheet sheet(tag, m_stationFile, IDS_LOGGEDTAG_SHEET_CAPTION, withLayout, nullptr);
    return sheet.DoModal() == IDOK;
}

void CDynChartPropPage::OnSelectionChanged()
{
    UpdateButtons();
}

void CDynChartPropPage::OnAdd()
{
    // The new tag is offered the color PickLoggedTagColor chooses from the working tags and the
    // tag's default color. On Cancel it is never added.
    auto* tag = new CLoggedTag();
    tag->m_color = PickLoggedTagColor(*m_working, tag->m_color);
    if (RunSheet(tag)) {
        m_working->Add(tag);
        FillList();
        // The new tag is last, so its row is selected after the refill.
        m_list.SetCurSel(m_list.GetCount() - 1);
        UpdateButtons();
        SetModifiedFlag();
    }
    // The page's own reference is given back whether or not the tag was added.
    tag->ExternalRelease();
}

void CDynChartPropPage::OnEdit()
{
    const int selected = Selection();
    // A missing or out-of-range selection, or Cancel in the sheet, changes nothing.
    CLoggedTag* tag = selected >= 0 && selected < m_working->GetSize() ? m_working->GetTag(selected) : nullptr;
    if (!tag || !RunSheet(tag))
        return;
    CString shown;
    m_list.GetText(selected, shown);
    // When the sheet left the name as shown, only the row's color is redrawn; a new name needs new
    // row text, so the list is filled again.
    if (shown == tag->m_name)
        m_list.SetColor(selected, ShownColor(tag->m_color));
    else
        FillList();
    SetModifiedFlag();
}

void CDynChartPropPage::OnRemove()
{
    const int selected = Selection();
    if (selected < 0 || selected >= m_working->GetSize())
        return;
    // The tag leaves only the working collection; the control loses it when SaveTags merges.
    m_working->RemoveAt(selected);
    FillList();
    SetModifiedFlag();
}

void CDynChartPropPage::OnMoveUp()
{
    const int selected = Selection();
    // MoveLoggedTagUp returns the tag's new index; getting the same index back means nothing
    // moved.
    const int moved = MoveLoggedTagUp(*m_working, selected);
    if (moved == selected)
        return;
    FillList();
    m_list.SetCurSel(moved);
    UpdateButtons();
    SetModifiedFlag();
}

void CDynChartPropPage::OnBrowse()
{
    // The filter text is expanded before the dialog opens, the current path is the starting name,
    // and only existing files are accepted.
    const CString filter = ExpandStationFileFilter(LoadResString(IDS_HISTORY_STATION_FILTER));
    CFileDialog dialog(TRUE, "*.dlr", m_stationFile.GetString(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                       filter.GetString(), this);
    const CString title = LoadResString(IDS_HISTORY_STATION_TITLE);
    // title must outlive DoModal because m_ofn keeps only the pointer to it.
    dialog.m_ofn.lpstrTitle = title.GetString();
    if (dialog.DoModal() != IDOK)
        return;
    m_stationFile = dialog.GetPathName();
    ShowStationFile();
    // The path is the page's property: the edit that shows its name counts as changed.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDC_HISTORY_STATION_FILE, EN_CHANGE),
                LPARAM(::GetDlgItem(m_hWnd, IDC_HISTORY_STATION_FILE)));
    SetModifiedFlag();
}

HRESULT DynChartPropPageFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynChartPropPage>::Create(iid, object);
}

// ---- Chart layout page

BEGIN_MESSAGE_MAP(CDynChartPropPageLayout, CBaseOlePropertyPage)
ON_BN_CLICKED(IDC_HISTORY_AUTOMATIC, &CDynChartPropPageLayout::OnAutomaticClicked)
END_MESSAGE_MAP()

CDynChartPropPageLayout::CDynChartPropPageLayout() : CBaseOlePropertyPage(IDD_DYNCHART_LAYOUT, IDS_HISTORY_LAYOUT_CAPTION)
{
}

BOOL CDynChartPropPageLayout::OnInitDialog()
{
    // EnableSpanControls runs after the base initialization so that it reads the automatic box as
    // that initialization left it. Each spin accepts 0 to 10000.
    const BOOL result = CBaseOlePropertyPage::OnInitDialog();
    m_minutesSpin.SetRange32(0, 10000);
    m_hoursSpin.SetRange32(0, 10000);
    m_daysSpin.SetRange32(0, 10000);
    EnableSpanControls();
    return result;
}

// On load, the span property is split into days, hours and minutes for the three edits. On save,
// the edits are read and joined into m_span before DDP_PostProcessing. For example, if
// SplitTimeSpan gives 1 day, 2 hours and 30 minutes, the edits show 1, 2 and 30, and
// JoinTimeSpan(1, 2, 30) builds the span back.
void CDynChartPropPageLayout::DoDataExchange(CDataExchange* dx)
{
    const BOOL saving = dx->m_bSaveAndValidate;
    DDP_Check(dx, IDC_HISTORY_AUTOMATIC, m_automatic, "TimeScaleAutomatic");
    DDP_Text(dx, IDC_HISTORY_TITLE, m_title, "Title");
    DDX_Text(dx, IDC_HISTORY_TITLE, m_title);
    DDP_Check(dx, IDC_HISTORY_MILLISECONDS, m_showMilliseconds, "ShowMilliseconds");
    // The three edits make one property: a change of any of them writes the whole span.
    DDP_Text(dx, IDC_HISTORY_DAYS, m_span, "TimeScaleSize");
    if (!saving) {
        WatchControl(IDC_HISTORY_HOURS, IDC_HISTORY_DAYS);
        WatchControl(IDC_HISTORY_MINUTES, IDC_HISTORY_DAYS);
        const STimeSpanParts parts = SplitTimeSpan(m_span);
        m_days = parts.days;
        m_hours = parts.hours;
        m_minutes = parts.minutes;
    }
    DDX_Control(dx, IDC_HISTORY_MINUTES_SPIN, m_minutesSpin);
    DDX_Control(dx, IDC_HISTORY_HOURS_SPIN, m_hoursSpin);
    DDX_Control(dx, IDC_HISTORY_DAYS_SPIN, m_daysSpin);
    DDX_Check(dx, IDC_HISTORY_AUTOMATIC, m_automatic);
    DDX_Text(dx, IDC_HISTORY_DAYS, m_days);
    DDX_Text(dx, IDC_HISTORY_HOURS, m_hours);
    DDX_Text(dx, IDC_HISTORY_MINUTES, m_minutes);
    DDX_Control(dx, IDC_HISTORY_AUTOMATIC, m_automaticBox);
    DDX_Check(dx, IDC_HISTORY_MILLISECONDS, m_showMilliseconds);
    if (saving)
        m_span = JoinTimeSpan(m_days, m_hours, m_minutes);
    DDP_PostProcessing(dx);
}

void CDynChartPropPageLayout::EnableSpanControls()
{
    // The loop covers ids 319 to 324: the days, hours and minutes edits and their three spins,
    // which lie between IDC_HISTORY_DAYS and IDC_HISTORY_DAYS_SPIN.
    const BOOL editable = IsDlgButtonChecked(IDC_HISTORY_AUTOMATIC) != BST_CHECKED;
    for (int id = int(IDC_HISTORY_DAYS); id <= int(IDC_HISTORY_DAYS_SPIN); ++id)
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(editable);
}

void CDynChartPropPageLayout::OnAutomaticClicked()
{
    EnableSpanControls();
}

HRESULT DynChartPropPageLayoutFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynChartPropPageLayout>::Create(iid, object);
}

// ---- Chronology page

namespace {

// A member of the chronology by its dispatch id, arguments left to right.
HRESULT InvokeChrono(IDispatch* chrono, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                     CString* why)
{
    // IDispatch::Invoke takes its arguments last first, so {first, last} is passed as {last,
    // first}.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    EXCEPINFO info{};
    UINT badArgument = 0;
    const HRESULT hr = chrono->Invoke(id, IID_NULL, 0, flags, &params, result, &info, &badArgument);
    // On failure the reason is the exception's description when the control gives one; otherwise
    // it is the HRESULT in hex, such as 0x80004005 for E_FAIL.
    if (FAILED(hr) && why) {
        if (info.bstrDescription)
            *why = CString(Utf8FromBstr(info.bstrDescription).c_str());
        else {
            char text[32];
            std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
            *why = text;
        }
    }
    // Frees any strings the control put in the exception info, whether the call failed or not.
    ClearExcepInfo(&info);
    return hr;
}

VARIANT LongVariant(long value)
{
    VARIANT v;
    VariantInit(&v);
    // A VT_I4 variant owns nothing, so the copies passed in argument vectors need no clearing.
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// A range end as the control gives it; -1 when it gives none.
long RangeEnd(IDispatch* chrono, DISPID id, long index, CString* why)
{
    VARIANT value;
    VariantInit(&value);
    long end = -1;
    // The member is asked both as a property and as a method, so either form answers. The result
    // is converted in place to a long.
    if (SUCCEEDED(InvokeChrono(chrono, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {LongVariant(index)}, &value,
                               why)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        end = value.lVal;
    VariantClear(&value);
    return end;
}

} // namespace

BEGIN_MESSAGE_MAP(CDynChronoPropPage, CBaseOlePropertyPage)
ON_BN_CLICKED(IDC_HISTORY_ADD_RANGE, &CDynChronoPropPage::OnAddRange)
ON_BN_CLICKED(IDC_HISTORY_REMOVE_RANGES, &CDynChronoPropPage::OnRemoveRanges)
END_MESSAGE_MAP()

CDynChronoPropPage::CDynChronoPropPage() : CBaseOlePropertyPage(IDD_DYNCHRONO_PAGE, IDS_DYNCHRONO_PAGE_CAPTION) {}

BOOL CDynChronoPropPage::OnInitDialog()
{
    // The list's columns before the first exchange fills it.
    m_ranges.SubclassDlgItem(IDC_HISTORY_RANGES, this);
    // There are two 48-pixel columns, first and last address. Full-row selection lets a click
    // anywhere in a row select it for removal.
    m_ranges.InsertColumn(0, LoadResString(IDS_CHRONO_RANGE_FIRST), LVCFMT_LEFT, 48);
    m_ranges.InsertColumn(1, LoadResString(IDS_CHRONO_RANGE_LAST), LVCFMT_LEFT, 48);
    m_ranges.SetExtendedStyle(m_ranges.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    return CBaseOlePropertyPage::OnInitDialog();
}

void CDynChronoPropPage::DoDataExchange(CDataExchange* dx)
{
    // The digital radio pair is exchanged with its property first and then with the buttons.
    // Ranges are read from the control on load and written to it on save, where a failure stops
    // the apply.
    DDP_Radio(dx, IDC_HISTORY_ANALOG, m_digital, "Digital");
    // The property is a boolean: TRUE reads as -1, the second button.
    if (!dx->m_bSaveAndValidate && m_digital != 0)
        m_digital = 1;
    DDX_Radio(dx, IDC_HISTORY_ANALOG, m_digital);
    DDP_Check(dx, IDC_HISTORY_MILLISECONDS, m_showMilliseconds, "ShowMilliseconds");
    DDX_Check(dx, IDC_HISTORY_MILLISECONDS, m_showMilliseconds);
    if (dx->m_bSaveAndValidate)
        SaveRanges(dx);
    else
        LoadRanges();
    DDP_PostProcessing(dx);
}

IDispatch* CDynChronoPropPage::EditedChronology()
{
    ULONG count = 0;
    LPDISPATCH* objects = GetObjectArray(&count);
    // Anything other than exactly one edited object throws before any dispatch call.
    if (count != 1 || !objects || !objects[0])
        AfxThrowNotSupportedException();
    return objects[0];
}

void CDynChronoPropPage::AppendRange(long first, long last)
{
    // The row shows both ends in decimal, and its item data keeps them packed by PackChronoRange
    // for SaveRanges to read back. A failed insert adds nothing.
    const int row = m_ranges.InsertItem(m_ranges.GetItemCount(), std::to_string(first).c_str());
    if (row < 0)
        return;
    m_ranges.SetItemText(row, 1, std::to_string(last).c_str());
    m_ranges.SetItemData(row, PackChronoRange(first, last));
}

void CDynChronoPropPage::LoadRanges()
{
    if (!m_ranges.m_hWnd)
        return;
    // The list is emptied, then the control's range count is read; a failed read or conversion
    // counts as no ranges.
    m_ranges.DeleteAllItems();
    IDispatch* chrono = EditedChronology();
    VARIANT value;
    VariantInit(&value);
    long count = 0;
    if (SUCCEEDED(InvokeChrono(chrono, kChronoRangeCount, DISPATCH_PROPERTYGET, {}, &value, nullptr)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        count = value.lVal;
    VariantClear(&value);
    for (long i = 0; i < count; ++i) {
        const long first = RangeEnd(chrono, kChronoRangeMin, i, nullptr);
        const long last = RangeEnd(chrono, kChronoRangeMax, i, nullptr);
        // A range the control cannot give is not shown rather than shown as another.
        if (first < 0 || last < 0)
            break;
        AppendRange(first, last);
    }
}

void CDynChronoPropPage::SaveRanges(CDataExchange* dx)
{
    if (!m_ranges.m_hWnd)
        return;
    // The control's ranges are cleared and each row is added back in list order. The first failure
    // skips the rest, and its reason is shown.
    IDispatch* chrono = EditedChronology();
    CString why;
    HRESULT hr = InvokeChrono(chrono, kChronoClearRanges, DISPATCH_METHOD, {}, nullptr, &why);
    for (int row = 0; SUCCEEDED(hr) && row < m_ranges.GetItemCount(); ++row) {
        // The low 16 bits go as the first address and the high 16 bits as the last: data
        // 0x00200010 gives first 16 and last 32.
        const DWORD data = DWORD(m_ranges.GetItemData(row));
        hr = InvokeChrono(chrono, kChronoAddRange, DISPATCH_METHOD,
                          {LongVariant(long(data & 0xFFFF)), LongVariant(long(data >> 16))}, nullptr, &why);
    }
    if (FAILED(hr)) {
        AfxMessageBox(why.GetString(), MB_ICONEXCLAMATION | MB_OK);
        // Fail ends the exchange, so DDP_PostProcessing is not reached for this apply.
        dx->Fail();
    }
}

void CDynChronoPropPage::OnAddRange()
{
    // The dialog checks the two addresses itself. On OK they become a new last row, and they reach
    // the control only when the page is applied.
    CDialogAddChronoRange dialog(this);
    if (dialog.DoModal() != IDOK)
        return;
    AppendRange(dialog.m_first, dialog.m_last);
    SetModifiedFlag();
}

void CDynChronoPropPage::OnRemoveRanges()
{
    bool removed = false;
    // From the last selected row up, so that the indexes of the rest hold.
    for (int row = m_ranges.GetItemCount() - 1; row >= 0; --row)
        if (m_ranges.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) {
            m_ranges.DeleteItem(row);
            removed = true;
        }
    if (removed)
        SetModifiedFlag();
}

HRESULT DynChronoPropPageFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynChronoPropPage>::Create(iid, object);
}

// ---- Range dialog

CDialogAddChronoRange::CDialogAddChronoRange(CWnd* parent) : CDialog(IDD_CHRONO_RANGE, parent)
{
    // The dialog's template is loaded from the module's resources.
    SetResourceModule(GetModuleResources());
}

void CDialogAddChronoRange::DoDataExchange(CDataExchange* dx)
{
    // Each address must lie between kChronoAddressMin and kChronoAddressMax; validation stops at
    // the first one outside.
    DDX_Text(dx, IDC_HISTORY_RANGE_FIRST, m_first);
    DDV_MinMaxLong(dx, m_first, kChronoAddressMin, kChronoAddressMax);
    DDX_Text(dx, IDC_HISTORY_RANGE_LAST, m_last);
    DDV_MinMaxLong(dx, m_last, kChronoAddressMin, kChronoAddressMax);
}

void CDialogAddChronoRange::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // CheckChronoRange returns the id of a message string for a refused pair and 0 for an accepted
    // one. A refused pair keeps the dialog open.
    if (const UINT refused = CheckChronoRange(m_first, m_last)) {
        AfxMessageBox(LoadResString(refused).GetString(), MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    EndDialog(IDOK);
}

// ---- Sampling layout page

CDynSamplingPropPageLayout::CDynSamplingPropPageLayout()
    : CBaseOlePropertyPage(IDD_DYNSAMPLING_LAYOUT, IDS_HISTORY_LAYOUT_CAPTION)
{
}

void CDynSamplingPropPageLayout::DoDataExchange(CDataExchange* dx)
{
    // The only setting on this page is ShowMilliseconds, exchanged both with the property and with
    // the box.
    DDP_Check(dx, IDC_HISTORY_MILLISECONDS, m_showMilliseconds, "ShowMilliseconds");
    DDX_Check(dx, IDC_HISTORY_MILLISECONDS, m_showMilliseconds);
    DDP_PostProcessing(dx);
}

HRESULT DynSamplingPropPageLayoutFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynSamplingPropPageLayout>::Create(iid, object);
}
