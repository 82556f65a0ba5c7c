// Hosted controls: the control site and the CWnd operations that make and close them.
#include "ui/olecontrol.h"

#include "archive/exceptions.h"
#include "base/trace.h"
#include "com/objbase.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Writes one "ui" trace line that holds the control's class id, the step that failed and the
// HRESULT as eight hex digits. Create and CWnd::CreateControl use it, so each failed creation
// leaves a single record that names its stage.
void TraceFailure(REFCLSID clsid, const char* step, HRESULT hr)
{
    Trace("ui", "hosted control %s: %s failed (0x%08X)", GuidToString(clsid).c_str(), step, unsigned(hr));
}

// The member is set to null before Release runs, so code reached from inside Release reads null. A
// second call finds null and releases nothing: p holding X becomes null and X is released once.
template <class T> void ReleaseControlInterface(T*& p)
{
    if (T* held = std::exchange(p, nullptr))
        held->Release();
}

} // namespace

// Only stores the pointers and takes no ownership of them. FireToParent builds one on its stack
// and passes it to the container's handlers for the length of a single OnCmdMsg call.
AFX_EVENT::AFX_EVENT(int kind, DISPID dispid, DISPPARAMS* params, EXCEPINFO* excepInfo, UINT* argError)
    : m_eventKind(kind), m_dispid(dispid), m_pDispParams(params), m_pExcepInfo(excepInfo),
      m_puArgError(argError)
{
}

// ---- COleControlSite ----------------------------------------------------------------------

COleControlSite::COleControlSite(CWnd* parent) : m_hWndParent(parent ? parent->GetSafeHwnd() : nullptr)
{
    // Each interface part reaches its site through m_outer. All of them are set here, before
    // GetInterfaceOf, Create or GetWindowContext can hand a part's address to a control.
    m_xOleClientSite.m_outer = this;
    m_xOleIPSite.m_outer = this;
    m_xOleIPFrame.m_outer = this;
    m_xAmbientProps.m_outer = this;
    m_xEventSink.m_outer = this;
}

// The control is torn down before the container reference is dropped. DestroyControl also clears
// the owning CWnd's window handle, so the CWnd is left without a handle to a destroyed window.
COleControlSite::~COleControlSite()
{
    DestroyControl();
    ReleaseControlInterface(m_pContainer);
}

// AddRef comes before the old pointer is released, so passing the container already held does not
// let its count reach zero in between. Passing null clears the container, and the client site's
// GetContainer then answers E_NOINTERFACE.
void COleControlSite::SetContainer(IOleContainer* container)
{
    if (container)
        container->AddRef();
    ReleaseControlInterface(m_pContainer);
    m_pContainer = container;
}

// The site answers as client site, in-place site and, for IDispatch, as the ambient properties.
// The in-place frame is handed out only through GetWindowContext, and the event sink only through
// Advise and its own QueryInterface. Every other IID goes to CCmdTarget.
void* COleControlSite::GetInterfaceOf(REFIID iid)
{
    if (InterfaceAnswers<IOleClientSite>(iid))
        return static_cast<IOleClientSite*>(&m_xOleClientSite);
    if (InterfaceAnswers<IOleInPlaceSite>(iid))
        return static_cast<IOleInPlaceSite*>(&m_xOleIPSite);
    if (IsEqualIID(iid, IID_IDispatch))
        return static_cast<IDispatch*>(&m_xAmbientProps);
    return CCmdTarget::GetInterfaceOf(iid);
}

// Passes the stream as the saved state. Create loads from it with IPersistStreamInit, or starts
// the control new when it is null.
HRESULT COleControlSite::CreateControl(CWnd* wnd, REFCLSID clsid, LPCSTR windowName, DWORD style,
                                       const RECT& rect, UINT id, IStream* persist)
{
    return Create(wnd, clsid, windowName, style, rect, id, persist, nullptr);
}

// Passes the property bag as the saved state. In Create a non-null bag takes the
// IPersistPropertyBag branch, and no stream is consulted.
HRESULT COleControlSite::CreateControl(CWnd* wnd, REFCLSID clsid, LPCSTR windowName, DWORD style,
                                       const RECT& rect, UINT id, IPropertyBag* bag)
{
    return Create(wnd, clsid, windowName, style, rect, id, nullptr, bag);
}

HRESULT COleControlSite::Create(CWnd* wnd, REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect,
                                UINT id, IStream* persist, IPropertyBag* bag)
{
    // Any earlier control is torn down first, so a site hosts at most one control. The class id
    // and the id are recorded even when creation then fails, and TraceFailure and FireToParent
    // report with them.
    DestroyControl();
    m_clsid = clsid;
    m_nID = id;
    // This check comes after the teardown, so a call with a bad window leaves the site empty and
    // returns E_INVALIDARG.
    if (!wnd || !m_hWndParent || !::IsWindow(m_hWndParent))
        return E_INVALIDARG;
    // Only what the component registry names as an in-process server is ever created.
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&m_pObject));
    if (FAILED(hr)) {
        TraceFailure(clsid, "creation", hr);
        return hr;
    }
    // step always names the last stage attempted. Each stage runs only while hr still succeeds, so
    // the first failure passes untouched to the common cleanup below and is traced with the stage
    // where it happened.
    const char* step = "IOleObject";
    hr = ComQuery(m_pObject, &m_pOleObject);
    if (SUCCEEDED(hr)) {
        step = "SetClientSite";
        hr = m_pOleObject->SetClientSite(&m_xOleClientSite);
    }
    // Events are connected before the state is loaded: loading is reported as an event too.
    if (SUCCEEDED(hr))
        ConnectEvents();
    if (SUCCEEDED(hr) && bag) {
        step = "Load (property bag)";
        IPersistPropertyBag* persistence = nullptr;
        hr = ComQuery(m_pObject, &persistence);
        if (SUCCEEDED(hr)) {
            hr = persistence->Load(bag, nullptr);
            persistence->Release();
        }
    } else if (SUCCEEDED(hr)) {
        step = persist ? "Load" : "InitNew";
        IPersistStreamInit* persistence = nullptr;
        // Without a stream, a control that lacks IPersistStreamInit is accepted and hr keeps the
        // success from SetClientSite. With a stream, that lack fails creation with E_NOINTERFACE.
        if (SUCCEEDED(ComQuery(m_pObject, &persistence))) {
            hr = persist ? persistence->Load(persist) : persistence->InitNew();
            persistence->Release();
        } else if (persist) {
            hr = E_NOINTERFACE;
        }
    }
    if (SUCCEEDED(hr)) {
        step = "DoVerb";
        // DoVerb takes a non-const RECT pointer, so it gets a copy and the caller's rect is never
        // written to.
        RECT position = rect;
        hr = m_pOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &m_xOleClientSite, 0, m_hWndParent,
                                  &position);
    }
    if (SUCCEEDED(hr)) {
        step = "GetWindow";
        hr = ComQuery(m_pObject, &m_pInPlaceObject);
        if (SUCCEEDED(hr))
            hr = m_pInPlaceObject->GetWindow(&m_hWnd);
        // The control's window has to exist and be a direct child of the site's parent. Otherwise
        // the result is E_UNEXPECTED and the control is torn down.
        if (SUCCEEDED(hr) && (!m_hWnd || !::IsWindow(m_hWnd) || ::GetParent(m_hWnd) != m_hWndParent))
            hr = E_UNEXPECTED;
    }
    // DestroyControl releases whatever the earlier stages obtained, including an event connection
    // made by ConnectEvents, so a failed Create leaves the site as empty as before the call.
    if (FAILED(hr)) {
        TraceFailure(clsid, step, hr);
        DestroyControl();
        return hr;
    }
    ::SetWindowLongPtrA(m_hWnd, GWLP_ID, LONG_PTR(id));
    // Only WS_TABSTOP and WS_GROUP are taken from style here. Both are removed and then the ones
    // present in style are added. With style = WS_VISIBLE | WS_TABSTOP, the window gets a tab
    // stop, loses WS_GROUP and is shown without activation.
    CWnd::ModifyStyle(m_hWnd, WS_TABSTOP | WS_GROUP, style & (WS_TABSTOP | WS_GROUP), 0);
    if (windowName)
        ::SetWindowTextA(m_hWnd, windowName);
    ::EnableWindow(m_hWnd, (style & WS_DISABLED) == 0);
    ::ShowWindow(m_hWnd, (style & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
    // The CWnd gets its handle only after every step has succeeded. DestroyControl clears both
    // this link and the handle.
    m_pWnd = wnd;
    wnd->m_hWnd = m_hWnd;
    return S_OK;
}

// Events are unhooked first, so the control's events during teardown never reach the container.
// Then come in-place deactivation, Close without saving and detaching the client site, then the
// window and the IUnknown. A second call finds every pointer null, and DisconnectEvents still
// resets the cookie.
void COleControlSite::DestroyControl()
{
    DisconnectEvents();
    if (m_pInPlaceObject)
        m_pInPlaceObject->InPlaceDeactivate();
    ReleaseControlInterface(m_pInPlaceObject);
    if (m_pOleObject) {
        m_pOleObject->Close(OLECLOSE_NOSAVE);
        m_pOleObject->SetClientSite(nullptr);
    }
    ReleaseControlInterface(m_pOleObject);
    // A control that kept its window after closing loses it now: it stands in the container's.
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    ReleaseControlInterface(m_pObject);
    if (CWnd* wnd = std::exchange(m_pWnd, nullptr))
        wnd->m_hWnd = nullptr;
}

// The same rectangle is used for position and clipping, so the control is clipped to exactly its
// own place. Before in-place activation has given an in-place object, the call does nothing.
void COleControlSite::SetRect(const RECT& rect)
{
    if (m_pInPlaceObject)
        m_pInPlaceObject->SetObjectRects(&rect, &rect);
}

namespace {

// A control's mnemonic table is read up to this many entries.
constexpr int kMaxMnemonics = 256;

// Whether the key message is an entry of the table (the modifier keys as the entry asks).
bool IsMnemonicOf(const std::vector<ACCEL>& table, const MSG& msg)
{
    // Only key-down and character messages can match. Key-up and dead-key messages, which also lie
    // in WM_KEYFIRST..WM_KEYLAST, always return false.
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN && msg.message != WM_CHAR &&
        msg.message != WM_SYSCHAR)
        return false;
    // Entries flagged FVIRTKEY are compared only with WM_KEYDOWN or WM_SYSKEYDOWN. The other
    // entries are compared only with WM_CHAR or WM_SYSCHAR.
    const bool virtualKey = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    // Modifiers come from the key state at the time of the call. A WM_SYS* message counts as Alt
    // even when GetKeyState reports Alt as up.
    const BYTE modifiers = BYTE(
        (::GetKeyState(VK_SHIFT) < 0 ? FSHIFT : 0) | (::GetKeyState(VK_CONTROL) < 0 ? FCONTROL : 0) |
        (msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSCHAR || ::GetKeyState(VK_MENU) < 0 ? FALT : 0));
    for (const ACCEL& entry : table) {
        if (bool(entry.fVirt & FVIRTKEY) != virtualKey)
            continue;
        // Virtual-key entries need the exact modifier set: an entry for Ctrl+S does not match
        // Ctrl+Shift+S. Character entries compare only the character code and ignore modifiers.
        if (virtualKey
                ? entry.key == WORD(msg.wParam) && (entry.fVirt & (FSHIFT | FCONTROL | FALT)) == modifiers
                : entry.key == WORD(msg.wParam))
            return true;
    }
    return false;
}

} // namespace

// Only keyboard messages are considered. Keys aimed at the control's window or a child of it go to
// TranslateAccelerator and count as taken only on S_OK. Any other key is looked up in the
// control's mnemonic table and, on a match, handed to OnMnemonic.
BOOL COleControlSite::PreTranslateMessage(MSG* msg)
{
    if (!msg || !m_pObject || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST)
        return FALSE;
    if (m_hWnd && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        IOleInPlaceActiveObject* active = nullptr;
        if (FAILED(ComQuery(m_pObject, &active)))
            return FALSE;
        const HRESULT hr = active->TranslateAccelerator(msg);
        active->Release();
        return hr == S_OK;
    }
    IOleControl* control = nullptr;
    if (FAILED(ComQuery(m_pObject, &control)))
        return FALSE;
    CONTROLINFO info{};
    info.cb = sizeof info;
    BOOL taken = FALSE;
    if (SUCCEEDED(control->GetControlInfo(&info)) && info.hAccel && info.cAccel) {
        // The control says how many entries it has; the table says how many it holds.
        std::vector<ACCEL> table(std::min<int>(info.cAccel, kMaxMnemonics));
        // The table is first sized to min(cAccel, 256), then cut to the count
        // CopyAcceleratorTableA actually copied, and a negative result gives an empty table.
        // Example: cAccel 300 reads at most 256 entries, and a handle holding 10 leaves 10.
        table.resize(
            size_t(std::max(0, ::CopyAcceleratorTableA(info.hAccel, table.data(), int(table.size())))));
        if (IsMnemonicOf(table, *msg))
            taken = SUCCEEDED(control->OnMnemonic(msg));
    }
    control->Release();
    return taken;
}

// The default source interface is learned from IProvideClassInfo2. A control lacking that, a
// connection point container or a matching point simply gets no events, and Create still succeeds.
void COleControlSite::ConnectEvents()
{
    IProvideClassInfo2* info = nullptr;
    if (FAILED(ComQuery(m_pObject, &info)))
        return;
    // m_iidEvents is written here even when no connection follows. The event sink's QueryInterface
    // compares against it.
    const HRESULT known = info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &m_iidEvents);
    info->Release();
    IConnectionPointContainer* container = nullptr;
    if (FAILED(known) || FAILED(ComQuery(m_pObject, &container)))
        return;
    // If Advise fails, the point is released at once, so DisconnectEvents never calls Unadvise
    // with a cookie that was not issued.
    if (SUCCEEDED(container->FindConnectionPoint(m_iidEvents, &m_pEventPoint)) &&
        FAILED(m_pEventPoint->Advise(&m_xEventSink, &m_eventCookie)))
        ReleaseControlInterface(m_pEventPoint);
    container->Release();
}

// Idempotent: after the first call the point is null and the cookie is 0, so later calls do
// nothing further.
void COleControlSite::DisconnectEvents()
{
    if (m_pEventPoint)
        m_pEventPoint->Unadvise(m_eventCookie);
    ReleaseControlInterface(m_pEventPoint);
    m_eventCookie = 0;
}

// Returns the handler's m_hResult from the AFX_EVENT when no exception escapes. The control's
// Invoke on the sink returns this value unchanged.
HRESULT COleControlSite::FireToParent(DISPID dispid, DISPPARAMS* params, EXCEPINFO* excepInfo, UINT* argError)
{
    // Events of a control being closed, or whose container is gone, go nowhere.
    CWnd* parent = m_pObject ? CWnd::FromHandle(m_hWndParent) : nullptr;
    if (!parent)
        return S_OK;
    // A control that passes no parameters still gives the handlers a valid, empty DISPPARAMS, so
    // m_pDispParams is never null.
    DISPPARAMS none{};
    AFX_EVENT event(AFX_EVENT::event, dispid, params ? params : &none, excepInfo, argError);
    // The container's handlers are framework code: their exceptions end here, never in the
    // control's code that fired the event.
    try {
        parent->OnCmdMsg(m_nID, CN_EVENT, &event, nullptr);
    } catch (const CException& e) {
        const HRESULT hr = HResultFromException(e);
        Trace("ui", "hosted control %s: event %ld raised 0x%08X", GuidToString(m_clsid).c_str(), long(dispid),
              unsigned(hr));
        // Without an EXCEPINFO the exception's HRESULT is returned directly. Otherwise the
        // structure is reset, holds only scode, and DISP_E_EXCEPTION tells the control to read it,
        // as IDispatch::Invoke reports exceptions.
        if (!excepInfo)
            return hr;
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = hr;
        return DISP_E_EXCEPTION;
    }
    return event.m_hResult;
}

// The container's window answers first through OnAmbientProperty. Only when it declines does the
// site supply user mode TRUE, and UI-dead and message reflection FALSE. Any other DISPID returns
// FALSE, which Invoke turns into DISP_E_MEMBERNOTFOUND.
BOOL COleControlSite::GetAmbient(DISPID dispid, VARIANT* value)
{
    CWnd* parent = CWnd::FromHandle(m_hWndParent);
    if (parent && parent->OnAmbientProperty(this, dispid, value))
        return TRUE;
    switch (dispid) {
    case DISPID_AMBIENT_USERMODE:
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_TRUE;
        return TRUE;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_MESSAGEREFLECT:
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_FALSE;
        return TRUE;
    default:
        return FALSE;
    }
}

// ---- Interface parts ----------------------------------------------------------------------

HRESULT COleControlSite::XOleIPSite::GetWindow(HWND* window)
{
    // Hands the control the site's parent window. A site made without a parent answers E_FAIL.
    if (!window)
        return E_POINTER;
    *window = static_cast<COleControlSite*>(m_outer)->m_hWndParent;
    return *window ? S_OK : E_FAIL;
}

// The requested rectangle is passed straight to SetRect, which gives it to the control as both
// position and clip.
HRESULT COleControlSite::XOleIPSite::OnPosRectChange(LPCRECT position)
{
    if (!position)
        return E_POINTER;
    // The container decides where its controls stand: the control gets the place it asked for.
    static_cast<COleControlSite*>(m_outer)->SetRect(*position);
    return S_OK;
}

// The container is AddRef'd for the caller. A site with no container, which SetContainer allows,
// answers E_NOINTERFACE.
HRESULT COleControlSite::XOleClientSite::GetContainer(IOleContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = static_cast<COleControlSite*>(m_outer)->m_pContainer;
    if (!*container)
        return E_NOINTERFACE;
    (*container)->AddRef();
    return S_OK;
}

// The frame given out is the site's own frame part, so EnableModeless from the control acts on the
// site's top-level window.
HRESULT COleControlSite::XOleIPSite::GetWindowContext(IOleInPlaceFrame** frame)
{
    if (!frame)
        return E_POINTER;
    auto* site = static_cast<COleControlSite*>(m_outer);
    *frame = &site->m_xOleIPFrame;
    (*frame)->AddRef();
    return S_OK;
}

// The frame window is the top-level ancestor of the site's parent. It is E_FAIL when the parent is
// missing or already destroyed.
HRESULT COleControlSite::XOleIPFrame::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    HWND parent = static_cast<COleControlSite*>(m_outer)->m_hWndParent;
    *window = parent && ::IsWindow(parent) ? ::GetAncestor(parent, GA_ROOT) : nullptr;
    return *window ? S_OK : E_FAIL;
}

// Disables or re-enables the whole top-level window. A control's PreModalDialog therefore blocks
// input to every window under it until PostModalDialog.
HRESULT COleControlSite::XOleIPFrame::EnableModeless(BOOL enable)
{
    HWND frame = nullptr;
    if (FAILED(GetWindow(&frame)))
        return E_FAIL;
    ::EnableWindow(frame, enable);
    return S_OK;
}

// No type information is offered. Ambient properties are reached only by DISPID through Invoke.
HRESULT COleControlSite::XAmbientProps::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

// Only property gets for IID_NULL are answered. The result is initialised before GetAmbient, whose
// cases write vt and value without clearing first.
HRESULT COleControlSite::XAmbientProps::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS*,
                                               VARIANT* result, EXCEPINFO*, UINT*)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!(flags & DISPATCH_PROPERTYGET) || !result)
        return DISP_E_MEMBERNOTFOUND;
    VariantInit(result);
    return static_cast<COleControlSite*>(m_outer)->GetAmbient(id, result) ? S_OK : DISP_E_MEMBERNOTFOUND;
}

// m_outer->m_iidEvents is the IID set by ConnectEvents, so the connection point's own check of the
// sink's interface succeeds.
HRESULT COleControlSite::XEventSink::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The sink answers for itself: its IDispatch is the event interface, not the site's
    // ambient properties.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) &&
        !IsEqualIID(iid, m_outer->m_iidEvents))
        return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

// The sink has no count of its own. Each reference a connection point holds keeps the whole site
// alive.
ULONG COleControlSite::XEventSink::AddRef()
{
    return m_outer->ExternalAddRef();
}

ULONG COleControlSite::XEventSink::Release()
{
    return m_outer->ExternalRelease();
}

HRESULT COleControlSite::XEventSink::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

// Every DISPID is forwarded and the flags are ignored. The result is only initialised, so the
// caller always gets VT_EMPTY back.
HRESULT COleControlSite::XEventSink::Invoke(DISPID id, REFIID riid, LCID, WORD, DISPPARAMS* params,
                                            VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (result)
        VariantInit(result);
    return m_outer->FireToParent(id, params, excepInfo, argErr);
}

// ---- COccManager ----------------------------------------------------------------------------

namespace {
// Used whenever no manager has been registered, or after null has been registered.
COccManager g_plainOccManager;
// Atomic, so a manager registered on one thread is read whole by AfxGetOccManager on another.
std::atomic<COccManager*> g_occManager{nullptr};
} // namespace

// The new site is given to the caller. CWnd::CreateControl drops it with InternalRelease when
// creation fails.
COleControlSite* COccManager::CreateSite(CWnd* parent)
{
    return new COleControlSite(parent);
}

// The plain manager accepts every class id. A registered manager can refuse one, and
// CWnd::CreateControl then stops before creating a site.
BOOL COccManager::IsCreatable(REFCLSID)
{
    return TRUE;
}

// Passing null makes AfxGetOccManager fall back to the plain manager.
void AfxEnableControlContainer(COccManager* manager)
{
    g_occManager.store(manager);
}

COccManager* AfxGetOccManager()
{
    COccManager* manager = g_occManager.load();
    return manager ? manager : &g_plainOccManager;
}

// ---- CWnd -----------------------------------------------------------------------------------

BOOL CWnd::CreateControl(REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                         UINT id, IStream* persist)
{
    // A CWnd can host a control only while it has neither a window nor a site. A second call on
    // the same CWnd returns FALSE.
    if (m_hWnd || m_pCtrlSite)
        return FALSE;
    COccManager* manager = AfxGetOccManager();
    if (!manager->IsCreatable(clsid)) {
        TraceFailure(clsid, "the container's check", E_ACCESSDENIED);
        return FALSE;
    }
    COleControlSite* site = manager->CreateSite(parent);
    if (!site)
        return FALSE;
    // On success the site has already set this CWnd's m_hWnd to the control's window. On failure
    // the CWnd keeps no window and no site.
    if (FAILED(site->CreateControl(this, clsid, windowName, style, rect, id, persist))) {
        site->InternalRelease();
        return FALSE;
    }
    m_pCtrlSite = site;
    return TRUE;
}

// Null for a CWnd that hosts no control.
LPUNKNOWN CWnd::GetControlUnknown() const
{
    return m_pCtrlSite ? m_pCtrlSite->GetControlUnknown() : nullptr;
}

// The default declines every property, so the site's GetAmbient falls back to its own few answers.
BOOL CWnd::OnAmbientProperty(COleControlSite*, DISPID, VARIANT*)
{
    return FALSE;
}

// m_pCtrlSite is cleared before the control is torn down, so the CWnd no longer reaches the site
// during or after the teardown.
void CWnd::DestroyControlSite()
{
    COleControlSite* site = std::exchange(m_pCtrlSite, nullptr);
    site->DestroyControl();
    // The control may still hold the site for a while; it outlives its CWnd safely.
    site->InternalRelease();
}
