// The date and time controls' pages (clockpages.h).
#include "value/clockpages.h"

#include "framework/modulehelpers.h"
#include "value/datetimectrl.h"
#include "value/labelpages.h"

BEGIN_MESSAGE_MAP(CDynTimePropPageFormat, CValuePropPage)
ON_BN_CLICKED(IDC_CLOCK_LOCALE_FORMAT, &CDynTimePropPageFormat::OnChoice)
ON_BN_CLICKED(IDC_CLOCK_CUSTOM_FORMAT, &CDynTimePropPageFormat::OnChoice)
END_MESSAGE_MAP()

CDynTimePropPageFormat::CDynTimePropPageFormat() : CValuePropPage(IDD_CLOCK_FORMAT, 0) {}

BOOL CDynTimePropPageFormat::OnInitDialog()
{
    // The base runs first so the dialog items exist. When the first object edited answers
    // DIID_DDynDate, the label gets the date wording; with no objects it stays as it is.
    const BOOL result = CValuePropPage::OnInitDialog();
    ULONG count = 0;
    LPDISPATCH* objects = GetObjectArray(&count);
    CComPtr<IUnknown> date;
    if (count > 0 && SUCCEEDED(objects[0]->QueryInterface(DIID_DDynDate, date.ReleaseAndGetVoidAddress())) && date)
        SetDlgItemText(IDC_CLOCK_FORMAT_LABEL, LoadResString(IDS_DATE_FORMAT_LABEL).GetString());
    return result;
}

void CDynTimePropPageFormat::DoDataExchange(CDataExchange* dx)
{
    // DDP_Text ties the edit to the objects' FormatString property and comes before DDX_Text,
    // which moves the same edit to m_formatString.
    DDP_Text(dx, IDC_CLOCK_FORMAT_STRING, m_formatString, "FormatString");
    DDX_Text(dx, IDC_CLOCK_FORMAT_STRING, m_formatString);
    if (!dx->m_bSaveAndValidate) {
        // The radios only say whether the string is used: choosing the locale's empties it.
        WatchControl(IDC_CLOCK_LOCALE_FORMAT, IDC_CLOCK_FORMAT_STRING);
        WatchControl(IDC_CLOCK_CUSTOM_FORMAT, IDC_CLOCK_FORMAT_STRING);
        // On load the choice follows the string: an empty one means the locale's format (the edit
        // is disabled), and any text means the custom one.
        m_choice = m_formatString.IsEmpty() ? 0 : 1;
        CheckDlgButton(IDC_CLOCK_LOCALE_FORMAT, m_choice == 0 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_CLOCK_CUSTOM_FORMAT, m_choice == 1 ? BST_CHECKED : BST_UNCHECKED);
        if (CWnd* edit = GetDlgItem(IDC_CLOCK_FORMAT_STRING))
            edit->EnableWindow(m_choice == 1);
    }
    FinishExchange(dx);
}

void CDynTimePropPageFormat::OnChoice()
{
    CWnd* edit = GetDlgItem(IDC_CLOCK_FORMAT_STRING);
    // Choosing the locale's format empties the edit, so an empty string is what gets saved and
    // reloads as that choice. Choosing custom enables and focuses the edit but does not bring back
    // a cleared text.
    if (IsDlgButtonChecked(IDC_CLOCK_LOCALE_FORMAT) == BST_CHECKED) {
        m_choice = 0;
        SetDlgItemText(IDC_CLOCK_FORMAT_STRING, "");
        if (edit)
            edit->EnableWindow(FALSE);
    } else {
        m_choice = 1;
        if (edit) {
            edit->EnableWindow(TRUE);
            edit->SetFocus();
        }
    }
}

CDynTimePropPagePolling::CDynTimePropPagePolling() : CValuePropPage(IDD_CLOCK_POLLING, 0) {}

void CDynTimePropPagePolling::DoDataExchange(CDataExchange* dx)
{
    // The polling radios read from and write to m_doPolling.
    ExchangePollingRadios(this, dx, 212, m_doPolling);
    FinishExchange(dx);
}

HRESULT DynTimePropPageFormatFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynTimePropPageFormat>::Create(iid, object);
}

HRESULT DynTimePropPagePollingFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynTimePropPagePolling>::Create(iid, object);
}
