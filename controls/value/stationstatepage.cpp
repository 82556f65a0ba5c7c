// The station state control's page (stationstatepage.h).
#include "value/stationstatepage.h"

#include "framework/containerservices.h"
#include "framework/modulehelpers.h"
#include "framework/tagbrowserlookup.h"
#include "tagbrowser/tagrecords.h"
#include "value/labelpagelogic.h"

#include "com/quorixdata.h"
#include "tagbrowse/tagbrowser.h"
#include "windowhelpers.h"

#include "com/bstr.h"
#include "com/objbase.h"
#include "com/variant.h"

namespace {

const std::vector<SListEntry> kAppearances = {{225, 0}, {297, 5}};

} // namespace

BEGIN_MESSAGE_MAP(CDynStationStatePropPageAppearance, CValuePropPage)
ON_CBN_SELCHANGE(IDC_STATIONSTATE_STATE, &CDynStationStatePropPageAppearance::OnState)
ON_BN_CLICKED(IDC_STATIONSTATE_DEFAULTS, &CDynStationStatePropPageAppearance::OnDefaults)
ON_BN_CLICKED(IDC_STATIONSTATE_CONNECTION, &CDynStationStatePropPageAppearance::OnConnection)
END_MESSAGE_MAP()

CDynStationStatePropPageAppearance::CDynStationStatePropPageAppearance()
    : CValuePropPage(IDD_STATIONSTATE_PAGE, 0)
{
}

BOOL CDynStationStatePropPageAppearance::OnInitDialog()
{
    // Subclassed only once: a later OnInitDialog finds the combos already attached and only
    // refills them.
    if (!m_appearanceList.m_hWnd) {
        m_appearanceList.SubclassDlgItem(IDC_STATIONSTATE_APPEARANCE, this);
        m_stationList.SubclassDlgItem(IDC_STATIONSTATE_STATION, this);
        m_stateList.SubclassDlgItem(IDC_STATIONSTATE_STATE, this);
    }
    // The lists are filled before the base OnInitDialog, because its data exchange picks items in
    // them by their item data.
    FillList(m_appearanceList, kAppearances, 0);
    FillStations();
    m_stateList.ResetContent();
    // Each state item carries its line state code as item data, which SelectedState reads back.
    for (const SStateText& entry : kStationStateTexts)
        m_stateList.SetItemData(m_stateList.AddString(LoadResString(entry.stringId).GetString()),
                                DWORD_PTR(entry.state));
    const BOOL result = CValuePropPage::OnInitDialog();
    // The connection's own station is the all-ones tag id; it clears and disables the station
    // list, and this runs after the exchange so it overrides the first-station default chosen
    // there.
    const bool connection = DWORD(m_tagId) == kConnectionStation;
    CheckDlgButton(IDC_STATIONSTATE_CONNECTION, connection ? BST_CHECKED : BST_UNCHECKED);
    if (connection)
        m_stationList.SetCurSel(-1);
    m_stationList.EnableWindow(!connection);
    return result;
}

void CDynStationStatePropPageAppearance::FillStations()
{
    m_stationList.ResetContent();
    // The control keeps its station file without offering it as a property.
    CPellinxCtrl* control = GetEditedControl();
    // The edited control's station file comes first; with no control edited, the stored
    // "StationFile" string is used.
    const CString stationFile = control ? control->GetStationText() : ReadString("StationFile");
    // The type names a registry key: anything but a plain name leaves the list empty.
    CComPtr<IUnknown> object;
    const HRESULT created = CreateStationFileBrowser(stationFile, &object);
    if (created == S_FALSE)
        return;
    CComPtr<ITagBrowser> browser;
    // Any other failure, or an object without the tag browser interface, is told to the user and
    // leaves the list empty.
    if (FAILED(created) || !object || FAILED(ComQuery(object.Get(), &browser)) || !browser) {
        ResourceMessageBox(IDS_TAGBROWSER_NOT_STARTED, MB_OK | MB_ICONSTOP);
        return;
    }
    if (FAILED(browser->Open(CCallText(stationFile)))) {
        // The component's reason on a line of its own: the file missing, not a file, its bad line.
        const std::string reason = TagBrowserOpenError(browser.Get());
        // Without a reason from the component, the plain message; otherwise the reason fills %2 on
        // a line below the file name.
        if (reason.empty())
            FormatMessageBoxId(IDS_STATION_FILE_NOT_OPENED, stationFile.GetString());
        else
            FormatMessageBox((LoadResString(IDS_STATION_FILE_NOT_OPENED) + "\n%2").GetString(),
                             stationFile.GetString(), reason.c_str());
        return;
    }
    // An empty filter with the stations kind lists every station of the file.
    browser->SetFilter(CCallText(CString()), kTagBrowseStations);
    while (IUnknown* item = browser->GetNextItem(0)) {
        CComPtr<IUnknown> held;
        // Attach takes the returned reference so it is released on each pass, including the
        // continue paths below.
        held.Attach(item);
        CComPtr<ITagGroup> group;
        if (FAILED(ComQuery(item, &group)) || !group)
            continue;
        // Stays 0 when the item has no property interface, no StationId, or one that cannot become
        // VT_I2.
        SHORT stationId = 0;
        CComPtr<IProperty> property;
        if (SUCCEEDED(ComQuery(item, &property)) && property) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(property->GetProperty(CCallText("StationId"), &value)) &&
                SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I2)))
                stationId = value.iVal;
            VariantClear(&value);
        }
        BSTR name = nullptr;
        if (FAILED(group->GetName(&name)))
            continue;
        const int index = m_stationList.AddString(Utf8FromBstr(name).c_str());
        SysFreeString(name);
        // The tag id is the station id in the high word over 0xFFFF: station 3 gives 0x0003FFFF.
        // DoDataExchange matches m_tagId against this value.
        m_stationList.SetItemData(index, DWORD_PTR((DWORD(WORD(stationId)) << 16) | 0xFFFF));
    }
}

int CDynStationStatePropPageAppearance::SelectedState() const
{
    const int selected = m_stateList.GetCurSel();
    // -1 when nothing is picked, else the line state code 0 to 7.
    return selected >= 0 ? int(m_stateList.GetItemData(selected)) : -1;
}

void CDynStationStatePropPageAppearance::ShowStateText()
{
    // A state outside 0 to 7, such as -1 for no selection, leaves the edit as it is.
    if (m_state >= 0 && m_state < 8)
        SetDlgItemText(IDC_STATIONSTATE_TEXT, m_texts[m_state].GetString());
}

void CDynStationStatePropPageAppearance::DoDataExchange(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        DDP_Text(dx, IDC_STATIONSTATE_APPEARANCE, m_appearance, "Appearance");
        DDP_Text(dx, IDC_STATIONSTATE_STATION, m_tagId, "TagId");
        DDP_Text(dx, IDC_STATIONSTATE_STATION, m_stationName, "StationName");
        // All eight texts share one edit box, each under its own property name. The box shows only
        // m_state's text, through ShowStateText below.
        for (int state = 0; state < 8; ++state)
            DDP_Text(dx, IDC_STATIONSTATE_TEXT, m_texts[state], kStationStateTextProperties[state]);
        WatchControl(IDC_STATIONSTATE_CONNECTION, IDC_STATIONSTATE_STATION);
        WatchControl(IDC_STATIONSTATE_DEFAULTS, IDC_STATIONSTATE_TEXT);
        for (int i = 0; i < m_stateList.GetCount(); ++i) {
            if (int(m_stateList.GetItemData(i)) == m_state)
                m_stateList.SetCurSel(i);
        }
        ShowStateText();
        m_appearanceList.SetCurSel(FormatListIndex(kAppearances, m_appearance));
        // With stations listed, the first is the fallback when no item matches the stored tag id.
        int station = m_stationList.GetCount() > 0 ? 0 : -1;
        for (int i = 0; i < m_stationList.GetCount(); ++i) {
            if (int(m_stationList.GetItemData(i)) == m_tagId) {
                station = i;
                break;
            }
        }
        // Item data always ends in 0xFFFF, so tag id 0 never matches: nothing is selected rather
        // than the first station.
        if (m_tagId == 0 && station == 0)
            station = -1;
        m_stationList.SetCurSel(station);
        return;
    }

    // The edit's current text goes into the picked state's slot before all eight are saved, so the
    // last typing is kept.
    m_state = SelectedState();
    if (m_state >= 0 && m_state < 8)
        GetDlgItemText(IDC_STATIONSTATE_TEXT, m_texts[m_state]);
    for (int state = 0; state < 8; ++state)
        DDP_Text(dx, IDC_STATIONSTATE_TEXT, m_texts[state], kStationStateTextProperties[state]);
    const int station = m_stationList.GetCurSel();
    // Left empty when no station is picked, as in connection mode.
    m_stationName.Empty();
    if (station >= 0)
        m_stationList.GetLBText(station, m_stationName);
    DDP_Text(dx, IDC_STATIONSTATE_STATION, m_stationName, "StationName");
    if (IsDlgButtonChecked(IDC_STATIONSTATE_CONNECTION) == BST_CHECKED) {
        m_tagId = int(kConnectionStation);
    } else {
        // Without the connection box, a missing station fails the exchange at the station list.
        if (station < 0)
            FailOn(dx, IDC_STATIONSTATE_STATION, IDS_STATION_MISSING);
        m_tagId = int(m_stationList.GetItemData(station));
    }
    DDP_Text(dx, IDC_STATIONSTATE_STATION, m_tagId, "TagId");
    m_appearance = SelectedValue(m_appearanceList, 0);
    DDP_Text(dx, IDC_STATIONSTATE_APPEARANCE, m_appearance, "Appearance");
    FinishExchange(dx);
}

void CDynStationStatePropPageAppearance::OnState()
{
    // The text of the state being left is stored first, so edits to each state survive switching
    // between them.
    if (m_state >= 0 && m_state < 8)
        GetDlgItemText(IDC_STATIONSTATE_TEXT, m_texts[m_state]);
    m_state = SelectedState();
    ShowStateText();
}

void CDynStationStatePropPageAppearance::OnDefaults()
{
    // Every text is reloaded from resources, but only the shown state's text reaches the edit now;
    // the rest are written on save.
    for (const SStateText& entry : kStationStateTexts)
        m_texts[entry.state] = LoadResString(entry.stringId);
    ShowStateText();
}

void CDynStationStatePropPageAppearance::OnConnection()
{
    const bool connection = IsDlgButtonChecked(IDC_STATIONSTATE_CONNECTION) == BST_CHECKED;
    // Same rule as OnInitDialog: the connection's station leaves the station list cleared and
    // disabled.
    if (connection)
        m_stationList.SetCurSel(-1);
    m_stationList.EnableWindow(!connection);
}

HRESULT DynStationStatePropPageFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynStationStatePropPageAppearance>::Create(iid, object);
}
