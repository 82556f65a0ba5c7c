// The engine control's page (enginepage.h).
#include "framework/enginepage.h"

#include "framework/containerservices.h"
#include "framework/enginectrl.h"
#include "framework/modulehelpers.h"

#include "windowhelpers.h"

#include "com/bstr.h"
#include "com/variant.h"

#include <cstdio>

const long kEngineBaudRates[10] = {1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600, 115200};

namespace {

const int kSerialItems[] = {331, IDC_ENGINE_PORT,        IDC_ENGINE_BAUD,        332,
                            333, IDC_ENGINE_PARITY_NONE, IDC_ENGINE_PARITY_EVEN, 0};
const int kIpItems[] = {334, IDC_ENGINE_ADDRESS, 0};

constexpr long kDefaultSerialBaud = 9600;

} // namespace

BOOL ParseDottedAddress(const CString& text, DWORD& address)
{
    unsigned parts[4];
    char rest = 0;
    // Each part is digits only: sscanf alone would take signs and spaces.
    for (const char* p = text.GetString(); *p; ++p) {
        if (!(*p >= '0' && *p <= '9') && *p != '.')
            return FALSE;
    }
    if (std::sscanf(text.GetString(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &rest) !=
        4)
        return FALSE;
    address = 0;
    for (unsigned part : parts) {
        if (part > 255)
            return FALSE;
        address = (address << 8) | part;
    }
    return TRUE;
}

BEGIN_MESSAGE_MAP(CCommEnginePropPage, CBaseOlePropertyPage)
ON_BN_CLICKED(IDC_ENGINE_KIND_SERIAL, &CCommEnginePropPage::OnSerialKind)
ON_BN_CLICKED(IDC_ENGINE_KIND_IP, &CCommEnginePropPage::OnIpKind)
END_MESSAGE_MAP()

CCommEnginePropPage::CCommEnginePropPage()
    : CBaseOlePropertyPage(IDD_PROPPAGE_ENGINE, IDS_ENGINE_PAGE_CAPTION)
{
}

BOOL CCommEnginePropPage::OnInitDialog()
{
    // A page reloads by running this again (another page changed the engine): the list is
    // filled once, never appended to.
    if (!m_baudCombo.m_hWnd)
        m_baudCombo.SubclassDlgItem(IDC_ENGINE_BAUD, this);
    m_baudCombo.ResetContent();
    for (long rate : kEngineBaudRates) {
        char text[16];
        std::snprintf(text, sizeof text, "%ld", rate);
        m_baudCombo.SetItemData(m_baudCombo.AddString(text), DWORD_PTR(rate));
    }
    const BOOL result = CBaseOlePropertyPage::OnInitDialog();
    m_spin.SetRange(0, 255);
    EnableKindItems();
    return result;
}

void CCommEnginePropPage::EnableKindItems()
{
    EnableDlgItems(this, kSerialItems, m_kind == 0);
    EnableDlgItems(this, kIpItems, m_kind == 1);
}

void CCommEnginePropPage::MarkChanged(CWnd& item, UINT code)
{
    SendMessage(WM_COMMAND, MAKEWPARAM(item.GetDlgCtrlID(), code), LPARAM(item.m_hWnd));
}

void CCommEnginePropPage::OnSerialKind()
{
    m_kind = 0;
    // A socket's speed 0 is no speed for a port.
    if (m_baudCombo.GetCurSel() < 0)
        m_baudCombo.SelectString(-1, "9600");
    // The kind is the speed and the port text together: both are written on apply.
    MarkChanged(m_baudCombo, CBN_SELCHANGE);
    MarkChanged(m_portCombo, CBN_SELCHANGE);
    EnableKindItems();
}

void CCommEnginePropPage::OnIpKind()
{
    m_kind = 1;
    MarkChanged(m_baudCombo, CBN_SELCHANGE);
    MarkChanged(m_address, EN_CHANGE);
    EnableKindItems();
}

void CCommEnginePropPage::ExchangeBaudCombo(CDataExchange* dx)
{
    if (dx->m_bSaveAndValidate) {
        const int selected = m_baudCombo.GetCurSel();
        m_baudRate = selected >= 0 ? long(m_baudCombo.GetItemData(selected)) : kDefaultSerialBaud;
        return;
    }
    int select = -1;
    for (int i = 0; i < m_baudCombo.GetCount(); ++i) {
        if (long(m_baudCombo.GetItemData(i)) == m_baudRate)
            select = i;
    }
    m_baudCombo.SetCurSel(select);
}

void CCommEnginePropPage::ExchangeAddress(CDataExchange* dx)
{
    if (!dx->m_bSaveAndValidate) {
        WatchControl(IDC_ENGINE_ADDRESS);
        VARIANT value;
        DWORD address = 0;
        if (GetPropertyValue("CommPort", VT_BSTR, &value) &&
            ParseDottedAddress(CString(Utf8FromBstr(value.bstrVal).c_str()), address))
            m_address.SetAddress(address);
        else
            m_address.ClearAddress();
        VariantClear(&value);
        return;
    }
    if (m_kind != 1)
        return;
    // A blank control leaves the port text as it is: a host name cannot be shown as an address,
    // and must not become "0.0.0.0". A page switched to the IP kind needs an address, though.
    if (m_address.IsBlank()) {
        if (m_loadedKind != 1)
            DDX_FailText(dx, IDC_ENGINE_ADDRESS, LoadResString(IDS_ENGINE_ADDRESS_MISSING).GetString());
        return;
    }
    BYTE b[4] = {};
    m_address.GetAddress(b[0], b[1], b[2], b[3]);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    const CString dotted(text);
    AddPendingProperty(IDC_ENGINE_ADDRESS, "CommPort", [dotted](VARIANT* value) {
        value->vt = VT_BSTR;
        value->bstrVal = BstrFromUtf8(dotted.GetString());
    });
}

void CCommEnginePropPage::DoDataExchange(CDataExchange* dx)
{
    const BOOL saving = dx->m_bSaveAndValidate;
    DDX_Control(dx, IDC_ENGINE_ADDRESS, m_address);
    DDX_Control(dx, IDC_ENGINE_SPIN, m_spin);
    DDX_Control(dx, IDC_ENGINE_PORT, m_portCombo);

    DDP_Text(dx, IDC_ENGINE_STATION, m_station, "SlaveAddress");
    DDX_Text(dx, IDC_ENGINE_STATION, m_station);
    DDV_MinMaxInt(dx, m_station, 0, 255);
    DDP_Check(dx, IDC_ENGINE_AUTOSTART, m_autoStart, "AutoStart");
    DDX_Check(dx, IDC_ENGINE_AUTOSTART, m_autoStart);

    DDP_Text(dx, IDC_ENGINE_BAUD, m_baudRate, "BaudRate");
    if (!saving) {
        m_kind = m_baudRate == 0 ? 1 : 0;
        m_loadedKind = m_kind;
        WatchControl(IDC_ENGINE_KIND_SERIAL);
        WatchControl(IDC_ENGINE_KIND_IP, IDC_ENGINE_KIND_SERIAL);
    }
    DDX_Radio(dx, IDC_ENGINE_KIND_SERIAL, m_kind);
    // Loading fills both kinds' items, so that switching the kind shows what the engine has.
    if (!saving || m_kind == 0)
        ExchangeBaudCombo(dx);
    if (saving && m_kind == 1)
        m_baudRate = 0;

    DDP_Radio(dx, IDC_ENGINE_PARITY_NONE, m_parity, "Parity");
    if (!saving && m_parity == -1)
        m_parity = 1;
    DDX_Radio(dx, IDC_ENGINE_PARITY_NONE, m_parity);

    if (!saving || m_kind == 0) {
        DDP_Text(dx, IDC_ENGINE_PORT, m_port, "CommPort");
        if (!saving) {
            // "Com2" is the listed "COM2": ports compare as the port sharing server compares them.
            for (INT_PTR i = 0; i < m_portCombo.m_ports.GetSize(); ++i) {
                if (SamePortName(m_portCombo.m_ports[i], m_port))
                    m_port = m_portCombo.m_ports[i];
            }
        }
        DDX_CommPortCombo(dx, m_portCombo, m_port);
        // A page switched to a port needs one: the address is no port name.
        if (saving && m_port.IsEmpty() && m_loadedKind != 0)
            DDX_FailText(dx, IDC_ENGINE_PORT, LoadResString(IDS_ENGINE_PORT_MISSING).GetString());
    }
    ExchangeAddress(dx);

    DDP_PostProcessing(dx);
    if (saving) {
        m_loadedKind = m_kind;
        NotifyOtherPages();
    }
}

HRESULT CommEnginePropPageFactory(REFIID iid, void** object)
{
    return COleControlFactory<CCommEnginePropPage>::Create(iid, object);
}
