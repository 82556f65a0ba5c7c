// Hosted controls: a component object that shows itself as a child window of its container.
//
// A container window makes one with CWnd::CreateControl (class id, style, rectangle, parent,
// control id, saved state): the class is created in-process from the component registry, told
// its client site, given its state (IPersistStreamInit), activated in place in the parent
// window, and its events are connected. The CWnd then names the control's window (without
// owning it: the control's own code does) and keeps the control site. The site sends each
// event of the control to the parent window's command routing as
//     parent->OnCmdMsg(control id, CN_EVENT, AFX_EVENT* (event dispid and arguments), nullptr)
// and asks the parent for ambient properties (CWnd::OnAmbientProperty). Destroying the CWnd's
// window, or the CWnd, closes the control.
//
// The interfaces between container and control hold only what the two use here: windowed,
// in-place controls; no menus, tool bars, monikers or windowless drawing.
#ifndef QX_UI_OLECONTROL_H
#define QX_UI_OLECONTROL_H

#include "ui/wnd.h"

#include "com/objidl.h"
#include "com/ocidl.h"
#include "com/oleidl.h"
#include "com/propbag.h"

DEFINE_GUID(IID_IOleObject, 0x00000112, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleInPlaceObject, 0x00000113, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
DEFINE_GUID(IID_IOleWindow, 0x00000114, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleClientSite, 0x00000118, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleInPlaceSite, 0x00000119, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleInPlaceUIWindow, 0x00000115, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
DEFINE_GUID(IID_IOleInPlaceFrame, 0x00000116, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleControl, 0xB196B288, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IOleInPlaceActiveObject, 0x00000117, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);

// Stock event of the ready state, and the states.
DEFINE_GUID(IID_IViewObject, 0x0000010D, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// Verbs and close options of IOleObject.
#define OLEIVERB_PRIMARY 0
#define OLEIVERB_SHOW (-1)
#define OLEIVERB_HIDE (-3)
#define OLEIVERB_INPLACEACTIVATE (-5)
#define OLECLOSE_SAVEIFDIRTY 0
#define OLECLOSE_NOSAVE 1

// What IViewObject::Draw draws.
#define DVASPECT_CONTENT 1

// Ambient properties a control may ask its site for.
#define DISPID_AMBIENT_BACKCOLOR (-701)
#define DISPID_AMBIENT_DISPLAYNAME (-702)
#define DISPID_AMBIENT_FONT (-703)
#define DISPID_AMBIENT_FORECOLOR (-704)
#define DISPID_AMBIENT_LOCALEID (-705)
#define DISPID_AMBIENT_MESSAGEREFLECT (-706)
#define DISPID_AMBIENT_USERMODE (-709)
#define DISPID_AMBIENT_UIDEAD (-710)

// The notification code of a control's event in command routing.
#define CN_EVENT 0xFFFA

typedef struct _RECTL
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECTL, *LPRECTL;
typedef const RECTL* LPCRECTL;

struct IOleClientSite;

struct IOleWindow : public IUnknown
{
    QX_INTERFACE(IOleWindow, IUnknown, IID_IOleWindow)

    virtual HRESULT GetWindow(HWND* window) = 0;
};

// The container's side of a hosted control.
struct IOleClientSite : public IUnknown
{
    QX_INTERFACE(IOleClientSite, IUnknown, IID_IOleClientSite)

    // The control asks to have its state saved (its container decides when).
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
    /* The container the control stands in (a page, say), with a reference; E_NOINTERFACE when
     * the site has none. */
    virtual HRESULT GetContainer(IOleContainer** container) = 0;
};

/* The container's frame window: what a control tells when it shows a modal dialog. */
struct IOleInPlaceFrame : public IOleWindow
{
    QX_INTERFACE(IOleInPlaceFrame, IOleWindow, IID_IOleInPlaceFrame)

    /* FALSE: the control shows a modal dialog, the container disables its frame and its own
     * modeless windows; TRUE: the dialog is gone. */
    virtual HRESULT EnableModeless(BOOL enable) = 0;
};

struct IOleInPlaceSite : public IOleWindow
{
    QX_INTERFACE(IOleInPlaceSite, IOleWindow, IID_IOleInPlaceSite)

    // S_OK when the control may make its window in the container's (GetWindow).
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    // The control wants another rectangle (container coordinates).
    virtual HRESULT OnPosRectChange(LPCRECT position) = 0;
    /* The container's frame, with a reference (the only part of the window context used here:
     * no document windows, menus or tool bars). */
    virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame) = 0;
};

// The control's side.
struct IOleObject : public IUnknown
{
    QX_INTERFACE(IOleObject, IUnknown, IID_IOleObject)

    // The site that hosts the control; null when the container lets go of it.
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    // Deactivates the control and lets go of its window and site.
    virtual HRESULT Close(DWORD saveOption) = 0;
    // OLEIVERB_INPLACEACTIVATE: make the control's window a child of parent at position
    // (parent's client coordinates).
    virtual HRESULT DoVerb(LONG verb, LPMSG message, IOleClientSite* activeSite, LONG index, HWND parent,
                           LPCRECT position) = 0;
};

struct IOleInPlaceObject : public IOleWindow
{
    QX_INTERFACE(IOleInPlaceObject, IOleWindow, IID_IOleInPlaceObject)

    // Destroys the control's window; the control object stays.
    virtual HRESULT InPlaceDeactivate() = 0;
    // Moves the control's window (parent's client coordinates).
    virtual HRESULT SetObjectRects(LPCRECT position, LPCRECT clip) = 0;
};

// Drawing a control into any device context (printing, pictures).
struct IViewObject : public IUnknown
{
    QX_INTERFACE(IViewObject, IUnknown, IID_IViewObject)

    // Draws the aspect into drawDc within bounds (logical units of drawDc). The target device
    // and continue callback are accepted as they are given and may be ignored.
    virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice, HDC targetDc,
                         HDC drawDc, LPCRECTL bounds, LPCRECTL windowBounds, BOOL (*continueProc)(ULONG_PTR),
                         ULONG_PTR continueArg) = 0;
};

// What a control tells its container of its keys.
typedef struct tagCONTROLINFO
{
    ULONG cb;      // sizeof(CONTROLINFO)
    HACCEL hAccel; // the control's mnemonics, owned by the control; may be null
    USHORT cAccel; // entries in hAccel
    DWORD dwFlags; // CTRLINFO_
} CONTROLINFO, *LPCONTROLINFO;
#define CTRLINFO_EATS_RETURN 1
#define CTRLINFO_EATS_ESCAPE 2

struct IOleControl : public IUnknown
{
    QX_INTERFACE(IOleControl, IUnknown, IID_IOleControl)

    virtual HRESULT GetControlInfo(LPCONTROLINFO info) = 0;
    // The container offers a key of the control's table (GetControlInfo) to the control.
    virtual HRESULT OnMnemonic(LPMSG msg) = 0;
    // An ambient property changed (DISPID_UNKNOWN: several).
    virtual HRESULT OnAmbientPropertyChange(DISPID dispid) = 0;
    // TRUE: hold events back until the matching FALSE (counted); events fired meanwhile are dropped.
    virtual HRESULT FreezeEvents(BOOL freeze) = 0;
};

struct IOleInPlaceActiveObject : public IOleWindow
{
    QX_INTERFACE(IOleInPlaceActiveObject, IOleWindow, IID_IOleInPlaceActiveObject)

    // The container offers a key message first: S_OK when the control took it, else S_FALSE.
    virtual HRESULT TranslateAccelerator(LPMSG msg) = 0;
};

// What a control's event carries through command routing (CN_EVENT).
struct QX_EXPORT AFX_EVENT
{
    enum { event, propRequest, propChanged };

    AFX_EVENT(int kind, DISPID dispid, DISPPARAMS* params = nullptr, EXCEPINFO* excepInfo = nullptr,
              UINT* argError = nullptr);

    int m_eventKind;
    DISPID m_dispid;
    DISPPARAMS* m_pDispParams; // never null for an event: an empty block when it has no arguments
    EXCEPINFO* m_pExcepInfo;
    UINT* m_puArgError;
    // What the event's Invoke answers to the control.
    HRESULT m_hResult = S_OK;
};

// The framework's site of one hosted control: it holds the control's interfaces, answers as its
// client site, in-place site, ambient properties and event sink, and sends the events to the
// parent window.
class QX_EXPORT COleControlSite : public CCmdTarget
{
public:
    explicit COleControlSite(CWnd* parent);
    ~COleControlSite() override;

    // Creates the class clsid (registered in-process classes only) in the parent window at rect
    // (parent's client coordinates) with its state read from persist when one is given (from
    // the stream's position), else fresh. The control's window takes id, the window name and
    // the WS_VISIBLE, WS_DISABLED, WS_TABSTOP and WS_GROUP bits of style. The failure's code,
    // with nothing left behind, or S_OK.
    HRESULT CreateControl(CWnd* wnd, REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect,
                          UINT id, IStream* persist);
    // The same with the state from a property bag (a page's parameters, IPersistPropertyBag),
    // else fresh.
    HRESULT CreateControl(CWnd* wnd, REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect,
                          UINT id, IPropertyBag* bag);
    // The container the site answers to its control (a page); held with a reference. Set it
    // before CreateControl: a control may look for its page as soon as it has its site.
    void SetContainer(IOleContainer* container);
    // Closes the control: events disconnected, window gone, interfaces released. The CWnd no
    // longer names a window.
    void DestroyControl();

    HWND GetWindow() const { return m_hWnd; }
    UINT GetID() const { return m_nID; }
    REFCLSID GetClassID() const { return m_clsid; }
    // The control's IUnknown (no reference added); null once it is closed.
    LPUNKNOWN GetControlUnknown() const { return m_pObject; }
    // Moves the control's window (parent's client coordinates).
    void SetRect(const RECT& rect);
    // Offers a key message to the control before the container's own translation, as a
    // container's loop does: a key of the control's windows goes to its TranslateAccelerator; a
    // key elsewhere in the container that is one of the control's mnemonics (its control
    // information's table) goes to its OnMnemonic. TRUE when the control took it.
    BOOL PreTranslateMessage(MSG* msg);

protected:
    void* GetInterfaceOf(REFIID iid) override;

private:
    HRESULT Create(CWnd* wnd, REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect, UINT id,
                   IStream* persist, IPropertyBag* bag);
    void ConnectEvents();
    void DisconnectEvents();
    HRESULT FireToParent(DISPID dispid, DISPPARAMS* params, EXCEPINFO* excepInfo, UINT* argError);
    BOOL GetAmbient(DISPID dispid, VARIANT* value);

    struct XOleClientSite : public CInterfacePart<IOleClientSite>
    {
        HRESULT SaveObject() override { return S_OK; }
        HRESULT ShowObject() override { return S_OK; }
        HRESULT OnShowWindow(BOOL) override { return S_OK; }
        HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
        HRESULT GetContainer(IOleContainer** container) override;
    } m_xOleClientSite;
    struct XOleIPSite : public CInterfacePart<IOleInPlaceSite>
    {
        HRESULT GetWindow(HWND* window) override;
        HRESULT CanInPlaceActivate() override { return S_OK; }
        HRESULT OnInPlaceActivate() override { return S_OK; }
        HRESULT OnInPlaceDeactivate() override { return S_OK; }
        HRESULT OnPosRectChange(LPCRECT position) override;
        HRESULT GetWindowContext(IOleInPlaceFrame** frame) override;
    } m_xOleIPSite;
    // The frame: the parent's top-level window, disabled while a control shows a modal dialog.
    struct XOleIPFrame : public CInterfacePart<IOleInPlaceFrame>
    {
        HRESULT GetWindow(HWND* window) override;
        HRESULT EnableModeless(BOOL enable) override;
    } m_xOleIPFrame;
    // Ambient properties: the site's IDispatch.
    struct XAmbientProps : public CInterfacePart<IDispatch>
    {
        HRESULT GetTypeInfoCount(UINT* count) override;
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
        HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excepInfo, UINT* argErr) override;
    } m_xAmbientProps;
    // The event sink: an IDispatch of its own, which answers the control's event interface.
    struct XEventSink : public IDispatch
    {
        COleControlSite* m_outer = nullptr;
        HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetTypeInfoCount(UINT* count) override;
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
        HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excepInfo, UINT* argErr) override;
    } m_xEventSink;

    HWND m_hWndParent = nullptr;
    CWnd* m_pWnd = nullptr; // the CWnd that names the control's window
    HWND m_hWnd = nullptr;
    UINT m_nID = 0;
    CLSID m_clsid{};
    LPUNKNOWN m_pObject = nullptr;
    IOleObject* m_pOleObject = nullptr;
    IOleInPlaceObject* m_pInPlaceObject = nullptr;
    IConnectionPoint* m_pEventPoint = nullptr;
    IOleContainer* m_pContainer = nullptr;
    DWORD m_eventCookie = 0;
    IID m_iidEvents{};
};

// The application's manager of hosted controls: it makes the site of every control that
// CWnd::CreateControl hosts, and may refuse a class before it is created. An application
// installs its own (AfxEnableControlContainer) to give its controls more services through their
// sites.
class QX_EXPORT COccManager
{
public:
    virtual ~COccManager() = default;
    // A new site for a control hosted in parent, with one reference for the caller; a plain
    // COleControlSite here.
    virtual COleControlSite* CreateSite(CWnd* parent);
    // FALSE keeps the class from being created as a hosted control (TRUE here).
    virtual BOOL IsCreatable(REFCLSID clsid);
};

// Installs the process's manager of hosted controls (kept, not owned; null: the plain one).
QX_EXPORT void AfxEnableControlContainer(COccManager* manager = nullptr);
// The installed manager, never null.
QX_EXPORT COccManager* AfxGetOccManager();

#endif
