// The test control's library (see testcontrol.h).
#include "testcontrol.h"

#include "olectlcontrol.h"

#include "com/comserver.h"
#include "com/objidl.h"
#include "com/ocidl.h"
#include "gdi/wingdi.h"
#include "ui/olecontrol.h"
#include "ui/winuser.h"

#include <atomic>
#include <cstring>
#include <string>

namespace {

// Raised by CTestControl's constructor and lowered by its destructor; the plain object and the
// framework control do not count. QxTestControlObjects reports it.
std::atomic<long> g_objects{0};

// First header word of the state stream; Load refuses any stream whose first word differs.
constexpr DWORD kMagic = 0x43545851; // "QXTC"
// Bounds the caption in UTF-8 bytes in SetCaption and Load: 4096 bytes are accepted, 4097 refused.
constexpr DWORD kMaxCaption = 4096;

struct IQxTestControl : public IDispatch
{
    QX_INTERFACE(IQxTestControl, IDispatch, IID_IQxTestControl)
};

LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registered on the first call only, by the static initializer; RegisterClassA's result is not
// checked, so the name is returned either way.
const char* WindowClass()
{
    static const char* name = [] {
        WNDCLASSA cls{};
        cls.lpfnWndProc = ControlWindowProc;
        cls.lpszClassName = QX_TESTCONTROL_WNDCLASS;
        RegisterClassA(&cls);
        return QX_TESTCONTROL_WNDCLASS;
    }();
    return name;
}

class CTestControl
    : public CComObjectRoot<CDispatchImpl<CTestControl, IQxTestControl>, IPersistStreamInit, IOleObject,
                            IOleInPlaceObject, IViewObject, IConnectionPointContainer, IProvideClassInfo2>
{
public:
    // The connection point is embedded and refers back to this object.
    CTestControl() : m_events(this, DIID_QxTestControlEvents) { ++g_objects; }
    ~CTestControl() override
    {
        // The window goes first, and its user data is cleared with it, so the window procedure can
        // no longer reach this object.
        DestroyOwnWindow();
        if (m_site)
            m_site->Release();
        --g_objects;
    }

    // ---- Automation
    HRESULT GetBackColor(LONG* color)
    {
        *color = LONG(m_backColor);
        return S_OK;
    }
    HRESULT SetBackColor(LONG color)
    {
        m_backColor = DWORD(color);
        m_dirty = true;
        // With no window yet, only the stored colour changes.
        if (m_hWnd)
            InvalidateRect(m_hWnd, nullptr, TRUE);
        return S_OK;
    }
    HRESULT GetCaption(BSTR* caption)
    {
        *caption = BstrFromUtf8(m_caption.c_str());
        return S_OK;
    }
    HRESULT SetCaption(BSTR caption)
    {
        const std::string text = Utf8FromBstr(caption);
        // The limit applies after conversion to UTF-8; on refusal the caption and the dirty flag
        // stay as they were.
        if (text.size() > kMaxCaption)
            return E_INVALIDARG;
        m_caption = text;
        m_dirty = true;
        return S_OK;
    }
    HRESULT GetValue(LONG* value)
    {
        *value = m_value;
        return S_OK;
    }
    HRESULT SetValue(LONG value)
    {
        m_value = value;
        m_dirty = true;
        return S_OK;
    }
    HRESULT Fire(LONG event)
    {
        // Every event other than Change is fired with no arguments.
        if (event != kTestEventChange)
            return m_events.FireEvent(event, nullptr);
        // Change(Value As Long, Text As String): arguments last first.
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_BSTR;
        args[0].bstrVal = BstrFromUtf8(m_caption.c_str());
        args[1].vt = VT_I4;
        args[1].lVal = m_value;
        DISPPARAMS params{args, nullptr, 2, 0};
        const HRESULT hr = m_events.FireEvent(event, &params);
        // Only the BSTR needs freeing; the VT_I4 argument holds nothing.
        VariantClear(&args[0]);
        return hr;
    }
    HRESULT GetUserMode(VARIANT_BOOL* userMode)
    {
        *userMode = VARIANT_FALSE;
        IDispatch* ambient = nullptr;
        // The answer is false when there is no site, the site has no IDispatch, the call fails or
        // the value is not a bool; -709 is the ambient UserMode property.
        if (!m_site || FAILED(ComQuery(m_site, &ambient)))
            return S_OK;
        VARIANT value;
        VariantInit(&value);
        DISPPARAMS none{};
        if (SUCCEEDED(
                ambient->Invoke(-709, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr)) &&
            value.vt == VT_BOOL)
            *userMode = value.boolVal;
        VariantClear(&value);
        ambient->Release();
        return S_OK;
    }
    HRESULT GetLoads(LONG* loads)
    {
        *loads = m_loads;
        return S_OK;
    }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        using T = CTestControl;
        static const CDispatchMember s_members[] = {
            DispGet<T, &T::GetBackColor>("BackColor", kTestControlBackColor),
            DispPut<T, &T::SetBackColor>("BackColor", kTestControlBackColor),
            DispGet<T, &T::GetCaption>("Caption", kTestControlCaption),
            DispPut<T, &T::SetCaption>("Caption", kTestControlCaption),
            DispGet<T, &T::GetValue>("Value", kTestControlValue),
            DispPut<T, &T::SetValue>("Value", kTestControlValue),
            DispMethod<T, &T::Fire>("Fire", kTestControlFire),
            DispGet<T, &T::GetUserMode>("UserMode", kTestControlUserMode, VT_BOOL),
            DispGet<T, &T::GetLoads>("Loads", kTestControlLoads),
        };
        return s_members;
    }

    // ---- IPersistStreamInit
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_QxTestControl;
        return S_OK;
    }
    HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override
    {
        // Counted before validation, so refused streams count as loads too.
        ++m_loads;
        DWORD header[5] = {};
        ULONG read = 0;
        // Example: header {magic, 1, 0xFF, 7, 3} followed by "abc" loads; a version of 2, a short
        // read or a length of 5000 fails.
        if (!stream || FAILED(stream->Read(header, sizeof header, &read)) || read != sizeof header ||
            header[0] != kMagic || header[1] != 1 || header[4] > kMaxCaption)
            return E_FAIL;
        std::string caption(header[4], '\0');
        // Fields are assigned only after every read succeeded, so a failed Load leaves the
        // previous state.
        if (header[4] && (FAILED(stream->Read(caption.data(), header[4], &read)) || read != header[4]))
            return E_FAIL;
        m_backColor = header[2];
        m_value = LONG(header[3]);
        m_caption = caption;
        m_dirty = false;
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL clearDirty) override
    {
        if (!stream)
            return E_POINTER;
        // Same 20-byte header that Load reads; the value and the caption length are stored as
        // their DWORD bits.
        const DWORD header[5] = {kMagic, 1, m_backColor, DWORD(m_value), DWORD(m_caption.size())};
        HRESULT hr = stream->Write(header, sizeof header, nullptr);
        if (SUCCEEDED(hr) && !m_caption.empty())
            hr = stream->Write(m_caption.data(), ULONG(m_caption.size()), nullptr);
        // Dirty is cleared only when every write succeeded and the caller asked for it.
        if (SUCCEEDED(hr) && clearDirty)
            m_dirty = false;
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override
    {
        // Header plus caption bytes: the caption "new" gives 23.
        size->QuadPart = 20 + m_caption.size();
        return S_OK;
    }
    HRESULT InitNew() override
    {
        // Defaults for a control with no saved state; the dirty flag is left as it is.
        m_backColor = 0x00FFFF;
        m_value = 0;
        m_caption = "new";
        return S_OK;
    }

    // ---- IOleObject
    HRESULT SetClientSite(IOleClientSite* site) override
    {
        // The new site is referenced before the old one is released, so passing the current site
        // again never drops its last reference in between.
        if (site)
            site->AddRef();
        if (m_site)
            m_site->Release();
        m_site = site;
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override
    {
        *site = m_site;
        if (m_site)
            m_site->AddRef();
        return S_OK;
    }
    HRESULT Close(DWORD) override
    {
        // Closing drops the window and every event sink.
        DestroyOwnWindow();
        m_events.UnadviseAll();
        return S_OK;
    }
    HRESULT DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND parent, LPCRECT position) override
    {
        // Only in-place activation is accepted; the window is created once, and later calls only
        // move it.
        if (verb != OLEIVERB_INPLACEACTIVATE)
            return OLEOBJ_E_INVALIDVERB;
        if (!parent || !position)
            return E_INVALIDARG;
        if (!m_hWnd) {
            m_hWnd = CreateWindowExA(0, WindowClass(), m_caption.c_str(), WS_CHILD, position->left,
                                     position->top, position->right - position->left,
                                     position->bottom - position->top, parent, nullptr, nullptr, nullptr);
            if (!m_hWnd)
                return E_FAIL;
            // Messages sent during creation see null user data and are left to the default
            // procedure.
            SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, LONG_PTR(this));
        }
        return SetObjectRects(position, position);
    }

    // ---- IOleInPlaceObject
    HRESULT GetWindow(HWND* window) override
    {
        *window = m_hWnd;
        return m_hWnd ? S_OK : E_FAIL;
    }
    HRESULT InPlaceDeactivate() override
    {
        DestroyOwnWindow();
        return S_OK;
    }
    HRESULT SetObjectRects(LPCRECT position, LPCRECT) override
    {
        // The clip rectangle is ignored; without a window nothing happens.
        if (m_hWnd)
            MoveWindow(m_hWnd, position->left, position->top, position->right - position->left,
                       position->bottom - position->top, TRUE);
        return S_OK;
    }

    // ---- IViewObject: the content is the back colour.
    HRESULT Draw(DWORD aspect, LONG, void*, void*, HDC, HDC drawDc, LPCRECTL bounds, LPCRECTL,
                 BOOL (*)(ULONG_PTR), ULONG_PTR) override
    {
        // Only the content aspect with a target DC and bounds is drawn.
        if (aspect != DVASPECT_CONTENT || !drawDc || !bounds)
            return E_INVALIDARG;
        Paint(drawDc, RECT{bounds->left, bounds->top, bounds->right, bounds->bottom});
        return S_OK;
    }

    // ---- Events
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        *point = nullptr;
        // Only the events interface has a connection point; the embedded point is AddRef'd for the
        // caller.
        if (!IsEqualIID(iid, DIID_QxTestControlEvents))
            return CONNECT_E_NOCONNECTION;
        *point = &m_events;
        m_events.AddRef();
        return S_OK;
    }
    HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetGUID(DWORD kind, GUID* guid) override
    {
        // Only the default source interface is reported.
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
            return E_INVALIDARG;
        *guid = DIID_QxTestControlEvents;
        return S_OK;
    }

    void Paint(HDC dc, const RECT& rect)
    {
        HBRUSH brush = CreateSolidBrush(m_backColor);
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
    // Called on WM_NCDESTROY, so a window destroyed by someone else, such as its parent, leaves no
    // stale handle here.
    void OnWindowGone() { m_hWnd = nullptr; }

private:
    void DestroyOwnWindow()
    {
        // The handle is cleared before DestroyWindow and the user data zeroed, so WM_NCDESTROY
        // finds no control to call back.
        if (HWND window = std::exchange(m_hWnd, nullptr)) {
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
    }

    CConnectionPoint m_events;
    // Owned reference, taken in SetClientSite and released there or in the destructor.
    IOleClientSite* m_site = nullptr;
    HWND m_hWnd = nullptr;
    DWORD m_backColor = 0;
    LONG m_value = 0;
    std::string m_caption;
    LONG m_loads = 0;
    bool m_dirty = false;
};

LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null before DoVerb stores the pointer and after DestroyOwnWindow clears it, so each case
    // checks it.
    auto* control = reinterpret_cast<CTestControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        if (control)
            control->Paint(dc, client);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONUP:
        // A left button up fires Click, the same event as Fire(1).
        if (control)
            control->Fire(kTestEventClick);
        return 0;
    case WM_NCDESTROY:
        if (control)
            control->OnWindowGone();
        // WM_NCDESTROY still reaches the default procedure.
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// An in-process class that is no control.
class CPlainObject : public CComObjectRoot<IPersistStreamInit>
{
public:
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_QxTestPlainObject;
        return S_OK;
    }
    // Holds no state: never dirty, and every load or save succeeds without touching the stream.
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT Save(IStream*, BOOL) override { return S_OK; }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override
    {
        size->QuadPart = 0;
        return S_OK;
    }
    HRESULT InitNew() override { return S_OK; }
};

// Each entry gives the class ID, ProgID, name, threading model and factory; the strings match what
// CTestControlLibrary registers.
const CComClassEntry s_classes[] = {
    {&CLSID_QxTestControl, QX_TESTCONTROL_PROGID, nullptr, "Test Control", "Apartment",
     &CComClassFactory<CTestControl>::Create},
    {&CLSID_QxTestPlainObject, QX_TESTCONTROL_PLAIN_PROGID, nullptr, "Test Plain Object", "Apartment",
     &CComClassFactory<CPlainObject>::Create},
    {&CLSID_QxTestOleCtl, QX_TESTOLECTL_PROGID, nullptr, "Test Framework Control", "Apartment",
     &QxTestOleCtlFactory},
};

} // namespace

// Exports the library's server entry points over this table.
QX_COM_SERVER_EXPORTS(s_classes, nullptr)

extern "C" QX_EXPORT long QxTestControlObjects()
{
    // Read through dlsym by CTestControlLibrary::LiveObjects.
    return g_objects.load();
}
