// The engine control (enginectrl.h).
#include "framework/enginectrl.h"

#include "framework/containerservices.h"
#include "framework/engine.h"

#include "language.h"
#include "resstring.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "com/dispatcherror.h"
#include "gdi/wingdi.h"

#include <climits>
#include <utility>

namespace {

// Every ask of the connection from a script (a port put, Open, Close) counts. A port put stops
// the engine and waits for its thread while the thread's messages to the controls are served,
// and a control's event may run a script in there that asks again: the put then leaves the
// engine as the later ask left it (a Close asked meanwhile stays closed).
unsigned g_connectionAsks = 0;

} // namespace

CString FormatEngineDesignText(const CString& port, DWORD baudRate, BOOL evenParity)
{
    CString text;
    if (baudRate == 0)
        text = port;
    else
        text.Format("%s,%lu%s", port.GetString(), static_cast<unsigned long>(baudRate),
                    evenParity ? "-E" : "");
    return text;
}

CCommEngineCtrl::CCommEngineCtrl()
{
    InitializeIIDs(&DIID_DCommEngine, &DIID_DCommEngineEvents);
    SetMiscStatus(OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                  OLEMISC_INVISIBLEATRUNTIME | OLEMISC_SETCLIENTSITEFIRST);
    EnableStockProperties(STOCKPROP_BACKCOLOR | STOCKPROP_FONT);
    EnableObjectSafety(&PellinxSafetyTable());
    GetCommEngine().AddRef();
}

CCommEngineCtrl::~CCommEngineCtrl()
{
    CCommEngine& engine = GetCommEngine();
    // A page's script that took the port's access and never gave it back would hold the
    // machine-wide port lock for as long as the process lives.
    while (m_heldAccesses > 0) {
        --m_heldAccesses;
        engine.ReleaseCommAccess();
    }
    engine.Release();
}

HRESULT CCommEngineCtrl::GetClassID(LPCLSID clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_CommEngineCtrl;
    return S_OK;
}

void CCommEngineCtrl::DoPropExchange(CPropExchange* px)
{
    ExchangeVersion(px, kPellinxControlVersion);
    COleControl::DoPropExchange(px);
    CCommEngine& engine = GetCommEngine();
    CString port = engine.GetCommPort();
    LONG baudRate = LONG(engine.GetBaudRate());
    BOOL evenParity = engine.GetEvenParity();
    LONG slave = LONG(engine.GetSlaveAddress());
    BOOL autoStart = engine.GetAutoStart();
    PX_String(px, "CommPort", port, "Com2");
    PX_Long(px, "BaudRate", baudRate, 9600);
    PX_Bool(px, "Parity", evenParity, TRUE);
    PX_Long(px, "SlaveAddress", slave, 1);
    const bool slaveNoNumber = px->IsLoading() && px->LastPropRefused();
    PX_Bool(px, "AutoStart", autoStart, TRUE);
    if (!px->IsLoading())
        return;
    // Stored settings are a form's too: in a form from a unit they take effect only where the
    // form may reach (asked once here, so autostart does not ask again). A refusal keeps the
    // engine's connection and the form loads.
    const bool allowed = SUCCEEDED(AskContainerConnection(GetClientSite(), port, DWORD(baudRate), false));
    if (allowed) {
        engine.SetCommPort(port);
        engine.ApplyCommState(DWORD(baudRate));
        engine.SetParity(evenParity);
    } else {
        Trace("pellinx", "engine control: the form may not reach %s; its stored connection is not taken",
              port.GetString());
    }
    // Kept as stored, so that it saves so; the engine reads and writes nothing with a number that
    // is no station. One that was no number (abc, 1.5, 0x101) is no station either, never the
    // default's station 1, which would take another unit's writes.
    if (slaveNoNumber) {
        Trace("pellinx", "engine control: the stored station is no number: nothing is read or written");
        slave = kStationNoNumber;
    } else if (!IsDriverStation(slave)) {
        Trace("pellinx", "engine control: the stored station %ld is no station of the unit's line (0 to 255): "
                         "nothing is read or written",
              long(slave));
    }
    engine.SetSlaveAddress(DWORD(slave));
    engine.SetAutoStart(autoStart);
    if (autoStart && allowed)
        StartUnlessDesigning();
}

void CCommEngineCtrl::StartUnlessDesigning(CModalLoopToken asker)
{
    // A page being designed communicates with nothing: it starts when its container runs it.
    if (!AmbientUserMode()) {
        m_startDeferred = true;
        return;
    }
    m_startDeferred = false;
    GetCommEngine().StartThread(std::move(asker));
}

void CCommEngineCtrl::OnAmbientPropertyChange(DISPID dispid)
{
    CPellinxCtrl0::OnAmbientPropertyChange(dispid);
    if ((dispid == DISPID_AMBIENT_USERMODE || dispid == DISPID_UNKNOWN) && m_startDeferred)
        StartUnlessDesigning();
}

const CLSID* CCommEngineCtrl::GetPropPageIDs(ULONG& count)
{
    static const CLSID s_pages[] = {CLSID_CommEnginePropPage};
    count = 1;
    return s_pages;
}

void CCommEngineCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect&)
{
    if (AmbientUserMode())
        return;
    CCommEngine& engine = GetCommEngine();
    const int saved = dc->SaveDC();
    dc->FillSolidRect(&bounds, TranslateColor(GetBackColor()));
    CRect rect = bounds;
    dc->DrawEdge(&rect, EDGE_ETCHED, BF_RECT);
    rect.DeflateRect(2, 2);
    const CString text =
        FormatEngineDesignText(engine.GetCommPort(), engine.GetBaudRate(), engine.GetEvenParity());
    HDC hdc = dc->GetSafeHdc();
    SelectStockFont(dc);
    ::SetTextColor(hdc, TranslateColor(GetForeColor()));
    ::SetBkMode(hdc, TRANSPARENT);
    dc->DrawText(text, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    dc->RestoreDC(saved);
}

void CCommEngineCtrl::RedrawInDesign()
{
    if (!AmbientUserMode())
        InvalidateControl();
}

void CCommEngineCtrl::QueueLogon()
{
    GetCommEngine().m_requestQueue.Add(new CCommRequestGetInfo(m_hWnd));
}

HRESULT CCommEngineCtrl::GetCommPort(BSTR* port)
{
    *port = BstrFromUtf8(GetCommEngine().GetCommPort().Str());
    return S_OK;
}

void CCommEngineCtrl::CheckReach(const CString& port, DWORD baudRate, bool webServer)
{
    if (FAILED(AskContainerConnection(GetClientSite(), port, baudRate, webServer)))
        throw CDispatchErrorException(CTL_E_PERMISSIONDENIED,
                                      FormatResourceString(IDS_ENGINE_NOT_REACHABLE, port.GetString()));
}

HRESULT CCommEngineCtrl::SetCommPort(BSTR port)
{
    CCommEngine& engine = GetCommEngine();
    const CString text(Utf8FromBstr(port).c_str());
    // The engine's boxes after a script's ask (a failed open, logon) are that script's.
    CModalLoopToken asker = TakeModalLoopToken();
    // The container may ask the operator first (a box): another ask may come while it waits.
    const unsigned ask = ++g_connectionAsks;
    CheckReach(text, engine.GetBaudRate(), engine.IsHttpMode());
    engine.SetCommPort(text);
    // A running engine reopens with the new port; a stopped one, in HTTP mode too, only keeps it.
    if (engine.OwnsConnection()) {
        engine.StopThread();
        if (ask == g_connectionAsks)
            engine.StartThread(std::move(asker));
    }
    RedrawInDesign();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CCommEngineCtrl::GetBaudRate(LONG* baudRate)
{
    *baudRate = LONG(GetCommEngine().GetBaudRate());
    return S_OK;
}

HRESULT CCommEngineCtrl::SetBaudRate(LONG baudRate)
{
    if (baudRate < 0)
        return CTL_E_INVALIDPROPERTYVALUE;
    // The rate decides between a serial line and a socket to the same text, and leaves the web
    // server's cycle.
    CheckReach(GetCommEngine().GetCommPort(), DWORD(baudRate), false);
    GetCommEngine().ApplyCommState(DWORD(baudRate));
    RedrawInDesign();
    QueueLogon();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CCommEngineCtrl::GetParity(VARIANT_BOOL* even)
{
    *even = GetCommEngine().GetEvenParity() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CCommEngineCtrl::SetParity(VARIANT_BOOL even)
{
    GetCommEngine().SetParity(even != VARIANT_FALSE);
    RedrawInDesign();
    QueueLogon();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CCommEngineCtrl::GetSlaveAddress(SHORT* address)
{
    // A stored station the short cannot hold tells the short's no station, never its low 16 bits
    // (65536 read 0, the broadcast station, and a script putting it back wrote there).
    const LONG slave = LONG(GetCommEngine().GetSlaveAddress());
    *address = SHORT(slave >= SHRT_MIN && slave <= SHRT_MAX ? slave : kStationNoNumber);
    return S_OK;
}

HRESULT CCommEngineCtrl::SetSlaveAddress(SHORT address)
{
    // 257 would be station 1 to the driver, and told as the station asked for.
    if (!IsDriverStation(address))
        return CTL_E_INVALIDPROPERTYVALUE;
    GetCommEngine().SetSlaveAddress(DWORD(LONG(address)));
    QueueLogon();
    SetModifiedFlag();
    return S_OK;
}

HRESULT CCommEngineCtrl::GetAutoStart(VARIANT_BOOL* autoStart)
{
    *autoStart = GetCommEngine().GetAutoStart() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CCommEngineCtrl::SetAutoStart(VARIANT_BOOL autoStart)
{
    GetCommEngine().SetAutoStart(autoStart != VARIANT_FALSE);
    SetModifiedFlag();
    return S_OK;
}

HRESULT CCommEngineCtrl::Open(VARIANT_BOOL* started)
{
    // The engine reports an open that fails itself, on the charge of a script that asked.
    CCommEngine& engine = GetCommEngine();
    CModalLoopToken asker = TakeModalLoopToken();
    const unsigned ask = ++g_connectionAsks;
    CheckReach(engine.GetCommPort(), engine.GetBaudRate(), engine.IsHttpMode());
    // A Close asked while the container asked the operator is the later ask: no start.
    const bool latest = ask == g_connectionAsks;
    if (latest)
        StartUnlessDesigning(std::move(asker));
    *started = latest ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CCommEngineCtrl::Close()
{
    ++g_connectionAsks;
    CCommEngine& engine = GetCommEngine();
    // Before the stop: what its wait serves may ask for a write, and a start meanwhile opens again.
    engine.SetClosedByAsk(true);
    engine.StopThread();
    return S_OK;
}

HRESULT CCommEngineCtrl::GetCommAccess(LONG* handle)
{
    // A script is not held on a unit's silence: no access (-1) once the bound has passed.
    const PellinHandle taken = GetCommEngine().GetCommAccess(kUiAccessWaitMs);
    if (taken != kNoCommAccess)
        ++m_heldAccesses;
    *handle = LONG(intptr_t(taken));
    return S_OK;
}

HRESULT CCommEngineCtrl::ReleaseCommAccess()
{
    // Only what this control took: a script's stray release must not give back an access the
    // engine thread or another control holds.
    if (m_heldAccesses == 0)
        return S_OK;
    --m_heldAccesses;
    GetCommEngine().ReleaseCommAccess();
    return S_OK;
}

HRESULT CCommEngineCtrl::GetLanguageName(BSTR* name)
{
    std::vector<SLanguageEntry> languages;
    ListLanguageDlls(languages);
    const LANGID current = GetCurrentLanguageId();
    CString text = "ENU";
    for (const SLanguageEntry& entry : languages) {
        if (entry.language == current) {
            text = entry.nativeName;
            break;
        }
    }
    *name = BstrFromUtf8(text.Str());
    return S_OK;
}

HRESULT CCommEngineCtrl::SetLanguageName(BSTR name)
{
    const CString wanted(Utf8FromBstr(name).c_str());
    std::vector<SLanguageEntry> languages;
    ListLanguageDlls(languages);
    for (const SLanguageEntry& entry : languages) {
        if (entry.nativeName.CompareNoCase(wanted) != 0)
            continue;
        SetLanguageId(entry.language);
        if (!CopyLanguageHelpFile(entry.language, TRUE))
            return CTL_E_INVALIDPROPERTYVALUE;
        return S_OK;
    }
    return CTL_E_INVALIDPROPERTYVALUE;
}

HRESULT CCommEngineCtrl::AboutBox()
{
    ShowAboutBox(IDS_ENGINE_TYPENAME, IDB_ENGINE);
    return S_OK;
}

void CCommEngineCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CCommEngineCtrl;
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetCommPort>("CommPort", kEngineCommPort),
        DispPut<T, &T::SetCommPort>("CommPort", kEngineCommPort),
        DispGet<T, &T::GetBaudRate>("BaudRate", kEngineBaudRate),
        DispPut<T, &T::SetBaudRate>("BaudRate", kEngineBaudRate),
        DispGet<T, &T::GetParity>("Parity", kEngineParity, VT_BOOL),
        DispPut<T, &T::SetParity>("Parity", kEngineParity),
        DispGet<T, &T::GetSlaveAddress>("SlaveAddress", kEngineSlaveAddress),
        DispPut<T, &T::SetSlaveAddress>("SlaveAddress", kEngineSlaveAddress),
        DispGet<T, &T::GetAutoStart>("AutoStart", kEngineAutoStart, VT_BOOL),
        DispPut<T, &T::SetAutoStart>("AutoStart", kEngineAutoStart),
        DispMethod<T, &T::Open>("Open", kEngineOpen, VT_BOOL),
        DispMethod<T, &T::Close>("Close", kEngineClose),
        DispMethod<T, &T::GetCommAccess>("GetCommAccess", kEngineGetCommAccess),
        DispMethod<T, &T::ReleaseCommAccess>("ReleaseCommAccess", kEngineReleaseCommAccess),
        DispGet<T, &T::GetLanguageName>("LanguageName", kEngineLanguageName),
        DispPut<T, &T::SetLanguageName>("LanguageName", kEngineLanguageName),
        DispMethod<T, &T::AboutBox>("AboutBox", DISPID_ABOUTBOX),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    CPellinxCtrl0::GetDispatchMap(parts);
}

HRESULT CommEngineCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CCommEngineCtrl>::Create(iid, object);
}
