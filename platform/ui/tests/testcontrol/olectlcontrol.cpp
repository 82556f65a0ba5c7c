// The test control on the framework's control class (see olectlcontrol.h).
#include "olectlcontrol.h"

#include "ui/datapath.h"
#include "ui/olectl.h"

#include "com/objsafe.h"
#include "gdi/wingdi.h"

namespace {

// Posted by OnCreate to the control's own window and handled by OnStart, so the ready state
// reaches complete only once the window's queue delivers it, never during creation itself.
constexpr UINT WM_START = WM_APP + 0xAB;

class CTestOleCtl;

// Data path property that tells its owning control when the last chunk of a download has arrived,
// so the control can fire Downloaded.
class CTestDataPath : public CCachedDataPathProperty
{
public:
    // Set by the control's constructor; OnDataAvailable dereferences it unchecked, so it must be
    // set before any download starts.
    CTestOleCtl* m_owner = nullptr;

protected:
    void OnDataAvailable(DWORD size, DWORD flags) override;
};

class CTestOleCtl : public COleControl
{
public:
    CTestOleCtl()
    {
        // Names the control's dispatch interface and its events interface.
        InitializeIIDs(&IID_IQxTestOleCtl, &DIID_QxTestOleCtlEvents);
        SetInitialSize(200, 200);
        SetMiscStatus(OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                      OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE);
        EnableObjectSafety(&ScriptAndDataSafetyTable());
        // Both links are made here, before any Download call can open the data path.
        m_data.SetControl(this);
        m_data.m_owner = this;
    }

    HRESULT GetClassID(LPCLSID clsid) override
    {
        *clsid = CLSID_QxTestOleCtl;
        return S_OK;
    }

    void DoPropExchange(CPropExchange* px) override
    {
        // Exchanged before the base class's properties and the own ones; the third arguments below
        // are the values used when the bag lacks a property.
        ExchangeVersion(px, 0x00020000);
        COleControl::DoPropExchange(px);
        PX_Bool(px, "Flag", m_flag, TRUE);
        PX_String(px, "Caption", m_caption, "none");
        // Same default as the m_color initializer, so a control created without a bag and one
        // loaded from an empty bag paint alike.
        PX_Long(px, "Color", m_color, 0x00FF00);
    }

    void OnDraw(CDC* dc, const CRect& bounds, const CRect&) override
    {
        // A brush is made on each draw and deleted right after; COLORREF keeps red in the low
        // byte, so 0x00FF00 paints green.
        HBRUSH brush = ::CreateSolidBrush(COLORREF(m_color));
        ::FillRect(dc->GetSafeHdc(), &bounds, brush);
        ::DeleteObject(brush);
    }

    ~CTestOleCtl() override
    {
        // The table is built lazily in OnGetControlInfo and freed only here.
        if (m_mnemonicTable)
            ::DestroyAcceleratorTable(m_mnemonicTable);
    }

    // One mnemonic, Alt+P; the count claims more entries than the table holds, as a careless
    // control may.
    void OnGetControlInfo(LPCONTROLINFO info) override
    {
        COleControl::OnGetControlInfo(info);
        // Built on the first call and reused on later ones.
        if (!m_mnemonicTable) {
            ACCEL entry{FVIRTKEY | FALT, 'P', 1};
            m_mnemonicTable = ::CreateAcceleratorTableA(&entry, 1);
        }
        info->hAccel = m_mnemonicTable;
        info->cAccel = 1000;
        info->dwFlags = CTRLINFO_EATS_RETURN | CTRLINFO_EATS_ESCAPE;
    }
    // Each key the container routes here raises the count read through Mnemonics.
    void OnMnemonic(LPMSG) override { ++m_mnemonics; }

    void OnDownloaded(DWORD)
    {
        // Both arguments are VT_I4 and hold no resources, so no VariantClear follows.
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_I4;
        args[0].lVal = m_data.GetBindResult();
        args[1].vt = VT_I4;
        args[1].lVal = LONG(m_data.m_Cache.GetLength());
        FireEvent(kOleCtlEventDownloaded, {args[0], args[1]});
    }

    // ---- Automation
    HRESULT GetCaption(BSTR* caption)
    {
        *caption = BstrFromUtf8(m_caption.GetString());
        return S_OK;
    }
    HRESULT PutCaption(BSTR caption)
    {
        // A new caption marks the control modified; a new colour only repaints.
        m_caption = CString(Utf8FromBstr(caption).c_str());
        SetModifiedFlag();
        return S_OK;
    }
    HRESULT GetColor(LONG* color)
    {
        *color = m_color;
        return S_OK;
    }
    HRESULT PutColor(LONG color)
    {
        m_color = color;
        InvalidateControl();
        return S_OK;
    }
    HRESULT GetFlag(VARIANT_BOOL* flag)
    {
        *flag = m_flag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetPageHref(BSTR* href)
    {
        std::string text;
        // Without a container document or location the answer is the empty string; each interface
        // taken is released on the way out.
        if (IHTMLDocument2* document = GetContainerDocument()) {
            IHTMLLocation* location = nullptr;
            if (SUCCEEDED(document->get_location(&location)) && location) {
                BSTR value = nullptr;
                location->get_href(&value);
                text = Utf8FromBstr(value);
                SysFreeString(value);
                location->Release();
            }
            document->Release();
        }
        *href = BstrFromUtf8(text);
        return S_OK;
    }
    HRESULT GetUserMode(VARIANT_BOOL* userMode)
    {
        *userMode = AmbientUserMode() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT ShowBox(LONG* answer)
    {
        PreModalDialog();
        *answer = ::MessageBoxA(m_hWnd, "Question", "Test control", MB_OKCANCEL);
        PostModalDialog();
        return S_OK;
    }
    HRESULT GetHookUsers(LONG* users)
    {
        *users = CThreadMessageHook::UseCount();
        return S_OK;
    }
    HRESULT Download(BSTR path, VARIANT_BOOL* started)
    {
        // The cache is emptied first, so Downloaded later counts only this download's bytes.
        m_data.ResetData();
        *started = m_data.Open(Utf8FromBstr(path).c_str()) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetDownloaded(LONG* bytes)
    {
        *bytes = LONG(m_data.m_Cache.GetLength());
        return S_OK;
    }
    HRESULT GetMnemonics(LONG* count)
    {
        *count = m_mnemonics;
        return S_OK;
    }
    HRESULT GetAmbientBackColor(LONG* color)
    {
        *color = LONG(AmbientBackColor());
        return S_OK;
    }
    HRESULT GetAmbientFontName(BSTR* name)
    {
        *name = nullptr;
        // The font reference is released below; the name stays null when there is no font or it
        // has no IFont.
        IFontDisp* font = AmbientFont();
        if (!font)
            return S_OK;
        IFont* described = nullptr;
        if (SUCCEEDED(font->QueryInterface(IID_IFont, reinterpret_cast<void**>(&described)))) {
            described->get_Name(name);
            described->Release();
        }
        font->Release();
        return S_OK;
    }

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        using T = CTestOleCtl;
        // Built once; each get/put pair shares one DISPID and is told apart by its role.
        static const CDispatchMember s_members[] = {
            DispGet<T, &T::GetCaption>("Caption", kOleCtlCaption),
            DispPut<T, &T::PutCaption>("Caption", kOleCtlCaption),
            DispGet<T, &T::GetColor>("Color", kOleCtlColor),
            DispPut<T, &T::PutColor>("Color", kOleCtlColor),
            DispGet<T, &T::GetFlag>("Flag", kOleCtlFlag, VT_BOOL),
            DispGet<T, &T::GetPageHref>("PageHref", kOleCtlPageHref),
            DispGet<T, &T::GetUserMode>("UserMode", kOleCtlUserMode, VT_BOOL),
            DispMethod<T, &T::ShowBox>("ShowBox", kOleCtlShowBox),
            DispGet<T, &T::GetHookUsers>("HookUsers", kOleCtlHookUsers),
            DispMethod<T, &T::Download>("Download", kOleCtlDownload, VT_BOOL),
            DispGet<T, &T::GetDownloaded>("Downloaded", kOleCtlDownloaded),
            DispGet<T, &T::GetMnemonics>("Mnemonics", kOleCtlMnemonics),
            DispGet<T, &T::GetAmbientFontName>("AmbientFont", kOleCtlAmbientFont),
            DispGet<T, &T::GetAmbientBackColor>("AmbientBackColor", kOleCtlAmbientBackColor),
        };
        // Own members go in before the base class adds its parts.
        parts.push_back(DispatchMapPart<T>(s_members));
        COleControl::GetDispatchMap(parts);
    }

    afx_msg int OnCreate(LPCREATESTRUCT create)
    {
        // The hook is acquired only after the base class created the window; m_hooked records
        // success so OnDestroy releases exactly what was acquired.
        if (COleControl::OnCreate(create) == -1)
            return -1;
        ::PostMessageA(m_hWnd, WM_START, 0, 0);
        m_hooked = CThreadMessageHook::Acquire() != FALSE;
        return 0;
    }
    afx_msg void OnDestroy()
    {
        COleControl::OnDestroy();
        // Clearing the flag keeps a second OnDestroy from releasing the hook twice.
        if (std::exchange(m_hooked, false))
            CThreadMessageHook::Release();
    }
    afx_msg LRESULT OnStart(WPARAM, LPARAM)
    {
        InternalSetReadyState(READYSTATE_COMPLETE);
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    CTestDataPath m_data;
    BOOL m_flag = TRUE;
    CString m_caption;
    LONG m_color = 0x00FF00;
    LONG m_mnemonics = 0;
    HACCEL m_mnemonicTable = nullptr;
    bool m_hooked = false;
};

BEGIN_MESSAGE_MAP(CTestOleCtl, COleControl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_MESSAGE(WM_START, &CTestOleCtl::OnStart)
END_MESSAGE_MAP()

void CTestDataPath::OnDataAvailable(DWORD size, DWORD flags)
{
    // The base class runs first so the cache holds the final chunk before OnDownloaded reads its
    // length.
    CCachedDataPathProperty::OnDataAvailable(size, flags);
    if (flags & BSCF_LASTDATANOTIFICATION)
        m_owner->OnDownloaded(size);
}

} // namespace

// Creates the control for the class table's entry.
HRESULT QxTestOleCtlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CTestOleCtl>::Create(iid, object);
}
