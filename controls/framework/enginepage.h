// The engine control's page (dialog 200): the engine's port as a serial port with its speed and
// parity, or as an IP address (speed 0 selects a socket); the station number and auto-start.
#ifndef QX_PELLINX_ENGINEPAGE_H
#define QX_PELLINX_ENGINEPAGE_H

#include "framework/basepage.h"

#include "commportcombo.h"

#include "ui/controls.h"
#include "ui/ipaddress.h"

enum : UINT {
    IDC_ENGINE_STATION = 223,
    IDC_ENGINE_PORT = 230,
    IDC_ENGINE_PARITY_NONE = 231,
    IDC_ENGINE_PARITY_EVEN = 232,
    IDC_ENGINE_SPIN = 234,
    IDC_ENGINE_AUTOSTART = 236,
    IDC_ENGINE_BAUD = 237,
    IDC_ENGINE_KIND_SERIAL = 328,
    IDC_ENGINE_KIND_IP = 329,
    IDC_ENGINE_ADDRESS = 330,
    IDS_ENGINE_ADDRESS_MISSING = 201,
    IDS_ENGINE_PORT_MISSING = 206,
};

// The speeds the page offers, in list order.
extern const long kEngineBaudRates[10];

// A text of exactly four numbers of 0 to 255 with dots between them, as the address's four bytes
// (first byte highest); FALSE for anything else (a host name stays a name).
BOOL ParseDottedAddress(const CString& text, DWORD& address);

class CCommEnginePropPage : public CBaseOlePropertyPage
{
public:
    CCommEnginePropPage();

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

    afx_msg void OnSerialKind();
    afx_msg void OnIpKind();
    DECLARE_MESSAGE_MAP()

private:
    void EnableKindItems();
    // Counts the item as changed by the user, so that apply writes its property.
    void MarkChanged(CWnd& item, UINT code);
    void ExchangeBaudCombo(CDataExchange* dx);
    void ExchangeAddress(CDataExchange* dx);

    CComboBox m_baudCombo;
    CIPAddressCtrl m_address;
    CSpinButtonCtrl m_spin;
    CCommPortCombo m_portCombo;

    int m_station = 0;
    int m_autoStart = 0;
    int m_kind = -1;
    int m_loadedKind = -1;
    int m_parity = -1;
    long m_baudRate = 0;
    CString m_port;
};

HRESULT CommEnginePropPageFactory(REFIID iid, void** object);

#endif
