// The engine control: lets a page configure, open and close the process's communication engine
// and borrow its connection. It holds no settings of its own: every property is the engine's.
// Invisible at run time; at design time a framed text of the port settings ("COM2,9600-E").
#ifndef QX_PELLINX_ENGINECTRL_H
#define QX_PELLINX_ENGINECTRL_H

#include "framework/basectrl.h"

#include "base/modalobserver.h"
#include "com/guid.h"

DEFINE_GUID(CLSID_CommEngineCtrl, 0x9CC2720B, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(DIID_DCommEngine, 0x9CC27209, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(DIID_DCommEngineEvents, 0x9CC2720A, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F,
            0x6C);
DEFINE_GUID(CLSID_CommEnginePropPage, 0x9CC2720C, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F,
            0x6C);

enum : DISPID {
    kEngineCommPort = 1,
    kEngineBaudRate = 2,
    kEngineParity = 3,
    kEngineSlaveAddress = 4,
    kEngineAutoStart = 5,
    kEngineOpen = 6,
    kEngineClose = 7,
    kEngineGetCommAccess = 8,
    kEngineReleaseCommAccess = 9,
    kEngineLanguageName = 10,
};

enum : UINT {
    IDS_ENGINE_TYPENAME = 1,
    IDB_ENGINE = 1,
    IDS_ENGINE_PAGE_TYPENAME = 2,
    IDD_PROPPAGE_ENGINE = 200,
    IDS_ENGINE_PAGE_CAPTION = 200,
    IDS_ENGINE_NOT_REACHABLE = 370, // %1 the port or address
};

// The design text of the engine's settings: the port alone for a socket (baud rate 0), else
// "port,baud" and "-E" with even parity.
CString FormatEngineDesignText(const CString& port, DWORD baudRate, BOOL evenParity);

class CCommEngineCtrl : public CPellinxCtrl0
{
public:
    CCommEngineCtrl();
    ~CCommEngineCtrl() override;

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;
    // A start put off while the page was designed comes when it runs.
    void OnAmbientPropertyChange(DISPID dispid) override;

    // Automation.
    HRESULT GetCommPort(BSTR* port);
    HRESULT SetCommPort(BSTR port);
    HRESULT GetBaudRate(LONG* baudRate);
    HRESULT SetBaudRate(LONG baudRate);
    HRESULT GetParity(VARIANT_BOOL* even);
    HRESULT SetParity(VARIANT_BOOL even);
    HRESULT GetSlaveAddress(SHORT* address);
    HRESULT SetSlaveAddress(SHORT address);
    HRESULT GetAutoStart(VARIANT_BOOL* autoStart);
    HRESULT SetAutoStart(VARIANT_BOOL autoStart);
    HRESULT Open(VARIANT_BOOL* started);
    HRESULT Close();
    HRESULT GetCommAccess(LONG* handle);
    HRESULT ReleaseCommAccess();
    HRESULT GetLanguageName(BSTR* name);
    HRESULT SetLanguageName(BSTR name);
    HRESULT AboutBox();

    // Accesses taken through this control and not yet given back.
    int GetHeldAccesses() const { return m_heldAccesses; }

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    // Refuses (a dispatch error) a connection the form this control sits in may not reach:
    // the port's text at that rate, or as the web server's host.
    void CheckReach(const CString& port, DWORD baudRate, bool webServer);
    // Queues a new logon with the engine's settings (owned by the engine from then on).
    void QueueLogon();
    void RedrawInDesign();
    // Starts the engine (AutoStart, Open) when the page runs; in design mode only notes it.
    // `asker`: the charge of a script's ask (CCommEngine::StartThread).
    void StartUnlessDesigning(CModalLoopToken asker = {});

    int m_heldAccesses = 0;
    bool m_startDeferred = false;
};

// The class factory of the module's class table.
HRESULT CommEngineCtrlFactory(REFIID iid, void** object);

#endif
