#include "history/historypages.h"

#include "framework/modulehelpers.h"

#include "bundleresources.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/variant.h"
#include "ui/olectl.h"
#include "ui/winthread.h"

#include <cstdio>

// ---- Chart layout page

BEGIN_MESSAGE_MAP(CDynChartPropPageLayout, CBaseOlePropertyPage)
ON_BN_CLICKED(IDC_HISTORY_AUTOMATIC, &CDynChartPropPageLayout::OnAutomaticClicked)
END_MESSAGE_MAP()

CDynChartPropPageLayout::CDynChartPropPageLayout() : CBaseOlePropertyPage(IDD_DYNCHART_LAYOUT, IDS_HISTORY_LAYOUT_CAPTION)
{
}

BOOL CDynChartPropPageLayout::OnInitDialog()
{
    const BOOL result = CBaseOlePropertyPage::OnInitDialog();
    m_minutesSpin.SetRange32(0, 10000);
    m_hoursSpin.SetRange32(0, 10000);
    m_daysSpin.SetRange32(0, 10000);
    EnableSpanControls();
    return result;
}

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
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    EXCEPINFO info{};
    UINT badArgument = 0;
    const HRESULT hr = chrono->Invoke(id, IID_NULL, 0, flags, &params, result, &info, &badArgument);
    if (FAILED(hr) && why) {
        if (info.bstrDescription)
            *why = CString(Utf8FromBstr(info.bstrDescription).c_str());
        else {
            char text[32];
            std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
            *why = text;
        }
    }
    ClearExcepInfo(&info);
    return hr;
}

VARIANT LongVariant(long value)
{
    VARIANT v;
    VariantInit(&v);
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
    m_ranges.InsertColumn(0, LoadResString(IDS_CHRONO_RANGE_FIRST), LVCFMT_LEFT, 48);
    m_ranges.InsertColumn(1, LoadResString(IDS_CHRONO_RANGE_LAST), LVCFMT_LEFT, 48);
    m_ranges.SetExtendedStyle(m_ranges.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    return CBaseOlePropertyPage::OnInitDialog();
}

void CDynChronoPropPage::DoDataExchange(CDataExchange* dx)
{
    DDP_Radio(dx, IDC_HISTORY_ANALOG, m_digital, "Digital");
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
    if (count != 1 || !objects || !objects[0])
        AfxThrowNotSupportedException();
    return objects[0];
}

void CDynChronoPropPage::AppendRange(long first, long last)
{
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
    IDispatch* chrono = EditedChronology();
    CString why;
    HRESULT hr = InvokeChrono(chrono, kChronoClearRanges, DISPATCH_METHOD, {}, nullptr, &why);
    for (int row = 0; SUCCEEDED(hr) && row < m_ranges.GetItemCount(); ++row) {
        const DWORD data = DWORD(m_ranges.GetItemData(row));
        hr = InvokeChrono(chrono, kChronoAddRange, DISPATCH_METHOD,
                          {LongVariant(long(data & 0xFFFF)), LongVariant(long(data >> 16))}, nullptr, &why);
    }
    if (FAILED(hr)) {
        AfxMessageBox(why.GetString(), MB_ICONEXCLAMATION | MB_OK);
        dx->Fail();
    }
}

void CDynChronoPropPage::OnAddRange()
{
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
    SetResourceModule(GetModuleResources());
}

void CDialogAddChronoRange::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_HISTORY_RANGE_FIRST, m_first);
    DDV_MinMaxLong(dx, m_first, kChronoAddressMin, kChronoAddressMax);
    DDX_Text(dx, IDC_HISTORY_RANGE_LAST, m_last);
    DDV_MinMaxLong(dx, m_last, kChronoAddressMin, kChronoAddressMax);
}

void CDialogAddChronoRange::OnOK()
{
    if (!UpdateData(TRUE))
        return;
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
    DDP_Check(dx, IDC_HISTORY_MILLISECONDS, m_showMilliseconds, "ShowMilliseconds");
    DDX_Check(dx, IDC_HISTORY_MILLISECONDS, m_showMilliseconds);
    DDP_PostProcessing(dx);
}

HRESULT DynSamplingPropPageLayoutFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynSamplingPropPageLayout>::Create(iid, object);
}
