// The framework's control class: its interfaces, in-place window, events, ready state, ambient
// properties and modal dialogs (the property exchange is in olecontrolpx.cpp).
#include "ui/olectl.h"

#include "archive/exceptions.h"
#include "base/trace.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

// A width or height from two edges a container gives (a form object's may lie at both ends of
// the coordinates): the largest size rather than a wrapped one.
int Extent(LONG from, LONG to)
{
    // The difference is taken in 64 bits and then clamped. Example: from = -2000000000 and to =
    // 2000000000 give 4000000000, which becomes INT_MAX instead of a negative width.
    return int(std::clamp<long long>((long long)to - from, INT_MIN, INT_MAX));
}

// The pointer is nulled before Release, so a call made while releasing sees null, and a second
// call releases nothing.
template <class T> void ReleaseInterface(T*& p)
{
    if (T* held = std::exchange(p, nullptr))
        held->Release();
}

// Each interface part's m_outer is set to its COleControl in the constructor, which is what this
// cast relies on.
COleControl* Outer(CCmdTarget* outer)
{
    return static_cast<COleControl*>(outer);
}

// The static local is initialised once, so the class is registered on the first call only.
// CS_DBLCLKS makes the window receive double-click messages.
const char* ControlWindowClass()
{
    static const char* name = [] {
        WNDCLASSA cls{};
        cls.style = CS_DBLCLKS;
        cls.lpfnWndProc = AfxWndProc;
        cls.lpszClassName = "AfxOleControl";
        RegisterClassA(&cls);
        return "AfxOleControl";
    }();
    return name;
}

} // namespace

IMPLEMENT_DYNAMIC(COleControl, CWnd)

BEGIN_MESSAGE_MAP(COleControl, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
END_MESSAGE_MAP()

COleControl::COleControl()
{
    // Every interface part points back at this control before any of them can be handed out
    // through GetInterfaceOf.
    m_xOleObject.m_outer = this;
    m_xOleInPlaceObject.m_outer = this;
    m_xOleInPlaceActiveObject.m_outer = this;
    m_xOleControl.m_outer = this;
    m_xViewObject.m_outer = this;
    m_xPersistPropertyBag.m_outer = this;
    m_xPersistStreamInit.m_outer = this;
    m_xPersistMemory.m_outer = this;
    m_xPersistStorage.m_outer = this;
    m_xConnPtContainer.m_outer = this;
    m_xObjectSafety.m_outer = this;
    m_xSpecifyPropertyPages.m_outer = this;
    m_xProvideClassInfo.m_outer = this;
    // Without this, GetIDispatch would give nothing when GetInterfaceOf is asked for the primary
    // interface.
    EnableAutomation();
}

// Sinks are dropped first, so teardown fires no event. Remaining modal dialogs are then closed,
// the window destroyed, and the frame and client site released last.
COleControl::~COleControl()
{
    if (m_events)
        m_events->UnadviseAll();
    // Each PostModalDialog lowers the count by one. The call that reaches zero re-enables the
    // frame, so the container is not left disabled.
    while (m_nModalDialogs > 0)
        PostModalDialog();
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    ReleaseInterface(m_pInPlaceFrame);
    ReleaseInterface(m_pClientSite);
}

void COleControl::OnFinalRelease()
{
    // The window goes while the derived parts still exist, so its last messages reach them.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    CWnd::OnFinalRelease();
}

// Without a primary IID nothing is answered for it. Without an events IID there is no connection
// point, no IConnectionPointContainer and no GUID from GetGUID, and every FireEvent is dropped.
void COleControl::InitializeIIDs(const IID* primary, const IID* events)
{
    m_hasPrimary = primary != nullptr;
    if (primary)
        m_iidPrimary = *primary;
    m_hasEvents = events != nullptr;
    if (events) {
        m_iidEvents = *events;
        m_events = std::make_unique<CConnectionPoint>(&m_xConnPtContainer, m_iidEvents);
    }
}

// Sizes of zero or below become 1, so the extents used for a new in-place window are never empty.
void COleControl::SetInitialSize(int cx, int cy)
{
    m_cxExtent = cx > 0 ? cx : 1;
    m_cyExtent = cy > 0 ? cy : 1;
}

// A live window reports its client area. Otherwise the stored extents are reported, which OnSize
// keeps current while the window exists.
void COleControl::GetControlSize(int* cx, int* cy) const
{
    if (m_hWnd) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        if (cx)
            *cx = client.right - client.left;
        if (cy)
            *cy = client.bottom - client.top;
        return;
    }
    if (cx)
        *cx = m_cxExtent;
    if (cy)
        *cy = m_cyExtent;
}

// Any interface obtained is released again at once, so the query leaves the reference count
// unchanged.
BOOL COleControl::ExposesInterface(REFIID iid)
{
    void* object = nullptr;
    if (FAILED(InternalQueryInterface(iid, &object)) || !object)
        return FALSE;
    static_cast<IUnknown*>(object)->Release();
    return TRUE;
}

// The primary IID is tested first and answered with the automation IDispatch. The connection point
// container is offered only with an events IID, and object safety only when m_pSafetyTable is set.
void* COleControl::GetInterfaceOf(REFIID iid)
{
    if (m_hasPrimary && IsEqualIID(iid, m_iidPrimary))
        return GetIDispatch(FALSE);
    if (InterfaceAnswers<IOleObject>(iid))
        return static_cast<IOleObject*>(&m_xOleObject);
    if (InterfaceAnswers<IOleInPlaceObject>(iid))
        return static_cast<IOleInPlaceObject*>(&m_xOleInPlaceObject);
    if (InterfaceAnswers<IOleInPlaceActiveObject>(iid))
        return static_cast<IOleInPlaceActiveObject*>(&m_xOleInPlaceActiveObject);
    if (InterfaceAnswers<IOleControl>(iid))
        return static_cast<IOleControl*>(&m_xOleControl);
    if (InterfaceAnswers<IViewObject>(iid))
        return static_cast<IViewObject*>(&m_xViewObject);
    if (InterfaceAnswers<IPersistPropertyBag>(iid))
        return static_cast<IPersistPropertyBag*>(&m_xPersistPropertyBag);
    if (InterfaceAnswers<IPersistStreamInit>(iid))
        return static_cast<IPersistStreamInit*>(&m_xPersistStreamInit);
    if (InterfaceAnswers<IPersistMemory>(iid))
        return static_cast<IPersistMemory*>(&m_xPersistMemory);
    if (InterfaceAnswers<IPersistStorage>(iid))
        return static_cast<IPersistStorage*>(&m_xPersistStorage);
    if (m_hasEvents && InterfaceAnswers<IConnectionPointContainer>(iid))
        return static_cast<IConnectionPointContainer*>(&m_xConnPtContainer);
    if (InterfaceAnswers<IProvideClassInfo2>(iid))
        return static_cast<IProvideClassInfo2*>(&m_xProvideClassInfo);
    if (InterfaceAnswers<ISpecifyPropertyPages>(iid))
        return static_cast<ISpecifyPropertyPages*>(&m_xSpecifyPropertyPages);
    if (m_pSafetyTable && InterfaceAnswers<IObjectSafety>(iid))
        return static_cast<IObjectSafety*>(&m_xObjectSafety);
    return CWnd::GetInterfaceOf(iid);
}

// Serves the ReadyState get entry of the dispatch map below.
HRESULT COleControl::GetReadyStateProperty(LONG* state)
{
    *state = m_lReadyState;
    return S_OK;
}

// ReadyState can be read but not set by automation. The control's own entries go in first, then
// the stock entries, then CWnd's.
void COleControl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const CDispatchMember s_members[] = {
        DispGet<COleControl, &COleControl::GetReadyStateProperty>("ReadyState", DISPID_READYSTATE),
        DispPutNotSupported("ReadyState", DISPID_READYSTATE),
    };
    parts.push_back(DispatchMapPart<COleControl>(s_members));
    GetStockDispatchMap(parts);
    CWnd::GetDispatchMap(parts);
}

// ---- Ready state and events -------------------------------------------------------------------

void COleControl::InternalSetReadyState(LONG state)
{
    // Setting the same state again fires nothing. While events are frozen the state still changes,
    // but FireEventParams drops the change event.
    if (state == m_lReadyState)
        return;
    m_lReadyState = state;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = state;
    FireEvent(DISPID_READYSTATECHANGE, {arg});
}

void COleControl::FireEvent(DISPID dispid, std::initializer_list<VARIANT> args)
{
    // Invoke takes its arguments last first.
    std::vector<VARIANT> reversed(args.begin(), args.end());
    // Example: arguments {a, b} become rgvarg[0] = b and rgvarg[1] = a. No arguments give a null
    // rgvarg and a count of 0.
    std::reverse(reversed.begin(), reversed.end());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    FireEventParams(dispid, &params);
}

// Events are dropped, never queued, when the control has no connection point or FreezeEvents is in
// force.
void COleControl::FireEventParams(DISPID dispid, DISPPARAMS* params)
{
    if (!m_events || AreEventsFrozen())
        return;
    // A sink may release the control's last outside reference while it is called.
    InternalAddRef();
    const HRESULT hr = m_events->FireEvent(dispid, params);
    if (FAILED(hr))
        Trace("ui", "control event %ld: a sink failed (0x%08X)", long(dispid), unsigned(hr));
    InternalRelease();
}

// Only the events IID set in InitializeIIDs is answered, and the same point is AddRef'd for each
// caller.
HRESULT COleControl::GetConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (!m_events || !IsEqualIID(iid, m_iidEvents))
        return CONNECT_E_NOCONNECTION;
    *point = m_events.get();
    m_events->AddRef();
    return S_OK;
}

// ---- Site, container, ambient properties ---------------------------------------------------

namespace {

// The frame is let go (the site goes, another takes its place) while a modal dialog of the control
// is up: it is enabled again, since the dialog's end no longer reaches it.
void LetGoOfFrame(IOleInPlaceFrame*& frame, int modalDialogs)
{
    if (frame && modalDialogs > 0)
        frame->EnableModeless(TRUE);
    ReleaseInterface(frame);
}

} // namespace

// The new site is AddRef'd before the old one goes, so passing the current site is harmless. The
// frame came from the old site and is let go with it. Null detaches the control.
HRESULT COleControl::SetClientSite(IOleClientSite* site)
{
    if (site)
        site->AddRef();
    LetGoOfFrame(m_pInPlaceFrame, m_nModalDialogs);
    ReleaseInterface(m_pClientSite);
    m_pClientSite = site;
    OnSetClientSite();
    return S_OK;
}

void COleControl::OnSetClientSite() {}

// The container comes AddRef'd from the site, and the caller releases it.
IOleContainer* COleControl::GetContainer() const
{
    IOleContainer* container = nullptr;
    if (!m_pClientSite || FAILED(m_pClientSite->GetContainer(&container)))
        return nullptr;
    return container;
}

// Null unless the container also exposes IHTMLDocument2. The document is AddRef'd for the caller.
IHTMLDocument2* COleControl::GetContainerDocument() const
{
    IOleContainer* container = GetContainer();
    if (!container)
        return nullptr;
    IHTMLDocument2* document = nullptr;
    if (FAILED(ComQuery(container, &document)))
        document = nullptr;
    container->Release();
    return document;
}

IHTMLWindow2* COleControl::GetPageWindow() const
{
    IHTMLDocument2* document = GetContainerDocument();
    if (!document)
        return nullptr;
    IHTMLWindow2* window = nullptr;
    if (FAILED(document->get_parentWindow(&window)))
        window = nullptr;
    document->Release();
    return window;
}

// The value's type follows vt: VT_BOOL fills a BOOL, VT_I4 a LONG, VT_UI4 a DWORD, VT_BSTR a
// CString and VT_DISPATCH an AddRef'd IDispatch* the caller releases. Any other vt returns FALSE.
BOOL COleControl::GetAmbientProperty(DISPID dispid, VARTYPE vt, void* value) const
{
    if (!m_pClientSite || !value)
        return FALSE;
    IDispatch* ambient = nullptr;
    if (FAILED(ComQuery(m_pClientSite, &ambient)))
        return FALSE;
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{};
    HRESULT hr = ambient->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    ambient->Release();
    if (FAILED(hr)) {
        VariantClear(&result);
        return FALSE;
    }
    VARIANT changed;
    VariantInit(&changed);
    // Both VT_DISPATCH and VT_UNKNOWN answers are accepted and queried for IDispatch. Without one
    // the output is null and the result FALSE.
    if (vt == VT_DISPATCH) {
        IDispatch* dispatch = nullptr;
        if ((result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) && result.punkVal)
            result.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        VariantClear(&result);
        *static_cast<IDispatch**>(value) = dispatch;
        return dispatch != nullptr;
    }
    // Colours come as longs (system colours negative) or as unsigned values: both keep their bits.
    if (vt == VT_UI4 && (result.vt == VT_UI4 || result.vt == VT_UINT)) {
        *static_cast<DWORD*>(value) = result.ulVal;
        return TRUE;
    }
    // VT_UI4 goes through VT_I4 and then keeps its bits, so an answer of -1 becomes the DWORD
    // 0xFFFFFFFF instead of a failed conversion.
    hr = VariantChangeType(&changed, &result, 0, vt == VT_UI4 ? VARTYPE(VT_I4) : vt);
    VariantClear(&result);
    if (FAILED(hr))
        return FALSE;
    switch (vt) {
    case VT_BOOL:
        *static_cast<BOOL*>(value) = changed.boolVal != VARIANT_FALSE;
        break;
    case VT_I4:
        *static_cast<LONG*>(value) = changed.lVal;
        break;
    case VT_UI4:
        *static_cast<DWORD*>(value) = DWORD(changed.lVal);
        break;
    case VT_BSTR:
        *static_cast<CString*>(value) = CString(Utf8FromBstr(changed.bstrVal).c_str());
        break;
    default:
        VariantClear(&changed);
        return FALSE;
    }
    VariantClear(&changed);
    return TRUE;
}

// A container that does not answer is taken to be in user mode.
BOOL COleControl::AmbientUserMode() const
{
    BOOL userMode = TRUE;
    return GetAmbientProperty(DISPID_AMBIENT_USERMODE, VT_BOOL, &userMode) ? userMode : TRUE;
}

// 0 when the container gives no locale.
LCID COleControl::AmbientLocaleID() const
{
    LONG locale = 0;
    return GetAmbientProperty(DISPID_AMBIENT_LOCALEID, VT_I4, &locale) ? LCID(locale) : 0;
}

// Without an answer, the colour is the system button-face colour, in OLE_COLOR's system-colour
// form with the high bit set.
OLE_COLOR COleControl::AmbientBackColor() const
{
    DWORD color = 0;
    return GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, VT_UI4, &color) ? color : 0x80000000u | COLOR_BTNFACE;
}

OLE_COLOR COleControl::AmbientForeColor() const
{
    DWORD color = 0;
    return GetAmbientProperty(DISPID_AMBIENT_FORECOLOR, VT_UI4, &color) ? color
                                                                        : 0x80000000u | COLOR_WINDOWTEXT;
}

CString COleControl::AmbientDisplayName() const
{
    CString name;
    return GetAmbientProperty(DISPID_AMBIENT_DISPLAYNAME, VT_BSTR, &name) ? name : CString();
}

// The font comes AddRef'd, and the caller releases it. Null when the ambient font is missing or
// not an IFontDisp.
IFontDisp* COleControl::AmbientFont() const
{
    IDispatch* dispatch = nullptr;
    if (!GetAmbientProperty(DISPID_AMBIENT_FONT, VT_DISPATCH, &dispatch))
        return nullptr;
    IFontDisp* font = nullptr;
    if (FAILED(ComQuery(dispatch, &font)))
        font = nullptr;
    dispatch->Release();
    return font;
}

void COleControl::OnAmbientPropertyChange(DISPID) {}

// ---- Window, drawing, verbs ---------------------------------------------------------------

void COleControl::OnDraw(CDC* dc, const CRect& bounds, const CRect&)
{
    // A control that draws nothing of its own shows its container's background.
    HBRUSH brush = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    ::FillRect(dc->GetSafeHdc(), &bounds, brush);
    ::DeleteObject(brush);
}

// The whole client area is passed as both bounds and invalid rectangle to OnDraw.
void COleControl::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    OnDraw(&dc, client, client);
}

// Extents change only for positive sizes, so a zero-size window does not replace the size used
// when InPlaceActivate makes a new window.
void COleControl::OnSize(UINT, int cx, int cy)
{
    Default();
    if (cx > 0 && cy > 0) {
        m_cxExtent = cx;
        m_cyExtent = cy;
    }
}

void COleControl::InvalidateControl(LPCRECT rect, BOOL erase)
{
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, rect, erase);
}

// The parent comes from the argument, or else from the site. The site must agree to activation,
// and the rectangle comes from position or from the extents at the origin. The first call makes
// the window, and later calls reparent and move it. The site hears of activation only once per
// activation.
HRESULT COleControl::InPlaceActivate(HWND parent, LPCRECT position)
{
    IOleInPlaceSite* site = nullptr;
    if (m_pClientSite)
        ComQuery(m_pClientSite, &site);
    HRESULT hr = S_OK;
    if (!parent && site && FAILED(site->GetWindow(&parent)))
        parent = nullptr;
    // Without an in-place site the control activates on the given parent without asking anyone.
    if (site && site->CanInPlaceActivate() != S_OK)
        hr = E_FAIL;
    if (SUCCEEDED(hr) && (!parent || !::IsWindow(parent)))
        hr = E_INVALIDARG;
    RECT rect{0, 0, m_cxExtent, m_cyExtent};
    if (position)
        rect = *position;
    if (SUCCEEDED(hr) && !m_hWnd) {
        CREATESTRUCT create{};
        create.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        create.lpszClass = ControlWindowClass();
        create.hwndParent = parent;
        create.x = rect.left;
        create.y = rect.top;
        create.cx = Extent(rect.left, rect.right);
        create.cy = Extent(rect.top, rect.bottom);
        // PreCreateWindow may change any field of create before CreateEx uses them.
        if (!PreCreateWindow(create) ||
            !CreateEx(create.dwExStyle, create.lpszClass, create.lpszName, create.style, create.x, create.y,
                      create.cx, create.cy, parent, nullptr))
            hr = E_FAIL;
    } else if (SUCCEEDED(hr)) {
        if (::GetParent(m_hWnd) != parent)
            ::SetParent(m_hWnd, parent);
        ::MoveWindow(m_hWnd, rect.left, rect.top, Extent(rect.left, rect.right),
                     Extent(rect.top, rect.bottom), TRUE);
    }
    if (SUCCEEDED(hr) && !m_bInPlaceActive) {
        m_bInPlaceActive = TRUE;
        if (site) {
            site->OnInPlaceActivate();
            IOleInPlaceFrame* frame = nullptr;
            if (SUCCEEDED(site->GetWindowContext(&frame))) {
                // The old frame is let go, and re-enabled if a dialog is open. The new frame is
                // disabled so it matches the open modal dialogs.
                LetGoOfFrame(m_pInPlaceFrame, m_nModalDialogs);
                m_pInPlaceFrame = frame;
                if (m_nModalDialogs > 0)
                    m_pInPlaceFrame->EnableModeless(FALSE);
            }
        }
    }
    if (site)
        site->Release();
    return hr;
}

// The window is destroyed even when the control is not active. The site hears OnInPlaceDeactivate
// only when the control was active.
void COleControl::InPlaceDeactivate()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    if (!std::exchange(m_bInPlaceActive, FALSE))
        return;
    IOleInPlaceSite* site = nullptr;
    if (m_pClientSite && SUCCEEDED(ComQuery(m_pClientSite, &site))) {
        site->OnInPlaceDeactivate();
        site->Release();
    }
}

// The save option is ignored. Closing deactivates the control and drops every event sink.
void COleControl::OnClose(DWORD)
{
    InPlaceDeactivate();
    if (m_events)
        m_events->UnadviseAll();
}

// Any verb that DoVerb does not handle itself is rejected.
HRESULT COleControl::OnDoVerb(LONG, LPMSG, HWND, LPCRECT)
{
    return OLEOBJ_E_INVALIDVERB;
}

// ---- Keys and modal dialogs ---------------------------------------------------------------

void COleControl::OnGetControlInfo(LPCONTROLINFO info)
{
    // With no table, the site's PreTranslateMessage finds no mnemonics and hands no key to
    // OnMnemonic.
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
}

void COleControl::OnMnemonic(LPMSG) {}

// Dialogs are counted, so only the first one disables the frame. Example: Pre, Pre gives 2 with
// the frame disabled once. Post gives 1 and it stays disabled. Post again gives 0 and it is
// enabled.
void COleControl::PreModalDialog(HWND)
{
    if (m_nModalDialogs++ == 0 && m_pInPlaceFrame)
        m_pInPlaceFrame->EnableModeless(FALSE);
}

void COleControl::PostModalDialog(HWND)
{
    // Unmatched calls are ignored, so the count never falls below zero.
    if (m_nModalDialogs == 0)
        return;
    if (--m_nModalDialogs == 0 && m_pInPlaceFrame)
        m_pInPlaceFrame->EnableModeless(TRUE);
}

// ---- Interface parts ----------------------------------------------------------------------

HRESULT COleControl::XOleObject::SetClientSite(IOleClientSite* site)
{
    return Outer(m_outer)->SetClientSite(site);
}

HRESULT COleControl::XOleObject::GetClientSite(IOleClientSite** site)
{
    if (!site)
        return E_POINTER;
    *site = Outer(m_outer)->m_pClientSite;
    if (*site)
        (*site)->AddRef();
    return S_OK;
}

// The extra reference holds the control through OnClose, where dropping its sinks may release
// outside references.
HRESULT COleControl::XOleObject::Close(DWORD saveOption)
{
    COleControl* control = Outer(m_outer);
    control->InternalAddRef();
    control->OnClose(saveOption);
    control->InternalRelease();
    return S_OK;
}

HRESULT COleControl::XOleObject::DoVerb(LONG verb, LPMSG msg, IOleClientSite*, LONG, HWND parent,
                                        LPCRECT position)
{
    COleControl* control = Outer(m_outer);
    // All four activation verbs give plain in-place activation. Hide only hides the window, and
    // the control stays active.
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        return control->InPlaceActivate(parent, position);
    case OLEIVERB_HIDE:
        if (control->m_hWnd)
            ::ShowWindow(control->m_hWnd, SW_HIDE);
        return S_OK;
    case OLEIVERB_PROPERTIES:
        return control->OnProperties(msg, parent, position) ? S_OK : E_FAIL;
    default:
        return control->OnDoVerb(verb, msg, parent, position);
    }
}

// E_FAIL before the window exists or after it has been destroyed.
HRESULT COleControl::GetControlWindow(HWND* window) const
{
    if (!window)
        return E_POINTER;
    *window = m_hWnd;
    return *window ? S_OK : E_FAIL;
}

HRESULT COleControl::XOleInPlaceObject::GetWindow(HWND* window)
{
    return Outer(m_outer)->GetControlWindow(window);
}

HRESULT COleControl::XOleInPlaceObject::InPlaceDeactivate()
{
    Outer(m_outer)->InPlaceDeactivate();
    return S_OK;
}

// The clip rectangle is ignored. Before the control has a window, the call changes nothing.
HRESULT COleControl::XOleInPlaceObject::SetObjectRects(LPCRECT position, LPCRECT)
{
    if (!position)
        return E_POINTER;
    COleControl* control = Outer(m_outer);
    if (control->m_hWnd)
        ::MoveWindow(control->m_hWnd, position->left, position->top, Extent(position->left, position->right),
                     Extent(position->top, position->bottom), TRUE);
    return S_OK;
}

HRESULT COleControl::XOleInPlaceActiveObject::GetWindow(HWND* window)
{
    return Outer(m_outer)->GetControlWindow(window);
}

// PreTranslateMessage decides. S_FALSE tells the container to go on processing the key.
HRESULT COleControl::XOleInPlaceActiveObject::TranslateAccelerator(LPMSG msg)
{
    COleControl* control = Outer(m_outer);
    if (!msg || !control->m_hWnd)
        return S_FALSE;
    // Only keys meant for the control or a window inside it.
    if (msg->hwnd != control->m_hWnd && !::IsChild(control->m_hWnd, msg->hwnd))
        return S_FALSE;
    return control->PreTranslateMessage(msg) ? S_OK : S_FALSE;
}

// cb must equal sizeof(CONTROLINFO) exactly, as the site sets it before calling.
HRESULT COleControl::XOleControl::GetControlInfo(LPCONTROLINFO info)
{
    if (!info)
        return E_POINTER;
    if (info->cb != sizeof(CONTROLINFO))
        return E_INVALIDARG;
    Outer(m_outer)->OnGetControlInfo(info);
    return S_OK;
}

HRESULT COleControl::XOleControl::OnMnemonic(LPMSG msg)
{
    if (!msg)
        return E_POINTER;
    Outer(m_outer)->OnMnemonic(msg);
    return S_OK;
}

HRESULT COleControl::XOleControl::OnAmbientPropertyChange(DISPID dispid)
{
    Outer(m_outer)->OnAmbientPropertyChange(dispid);
    return S_OK;
}

// Freezes nest. Example: freeze, freeze, unfreeze leaves a count of 1, and events stay frozen. An
// unfreeze at zero is ignored.
HRESULT COleControl::XOleControl::FreezeEvents(BOOL freeze)
{
    COleControl* control = Outer(m_outer);
    if (freeze)
        ++control->m_nFreezeEvents;
    else if (control->m_nFreezeEvents > 0)
        --control->m_nFreezeEvents;
    return S_OK;
}

HRESULT COleControl::XViewObject::Draw(DWORD aspect, LONG, void*, void*, HDC, HDC drawDc, LPCRECTL bounds,
                                       LPCRECTL, BOOL (*)(ULONG_PTR), ULONG_PTR)
{
    // Only the content aspect is drawn. The HDC is attached for the call and detached again before
    // the local CDC ends.
    if (aspect != DVASPECT_CONTENT || !drawDc || !bounds)
        return E_INVALIDARG;
    CDC dc;
    dc.Attach(drawDc);
    const CRect rect(bounds->left, bounds->top, bounds->right, bounds->bottom);
    Outer(m_outer)->OnDraw(&dc, rect, rect);
    dc.Detach();
    return S_OK;
}

HRESULT COleControl::XConnPtContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    return Outer(m_outer)->GetConnectionPoint(iid, point);
}

// No type information is given. Callers such as the site's ConnectEvents use GetGUID instead.
HRESULT COleControl::XProvideClassInfo::GetClassInfo(ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

// Only the default source dispatch IID is answered, and only when InitializeIIDs was given an
// events IID.
HRESULT COleControl::XProvideClassInfo::GetGUID(DWORD kind, GUID* guid)
{
    if (!guid)
        return E_POINTER;
    COleControl* control = Outer(m_outer);
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID || !control->m_hasEvents)
        return E_INVALIDARG;
    *guid = control->m_iidEvents;
    return S_OK;
}
