// CGMGenericOcx: the record, the control's window and the three calls of IGMEComponent.
#include "control/genericocx.h"

#include "control/controlsite.h"
#include "control/glimmardoc.h"

#include "hyperrunview.h"

#include "archive/exceptions.h"
#include "base/trace.h"

#include <exception>
#include <optional>
#include <vector>

IMPLEMENT_SERIAL(CGMGenericOcx, CGenericOcx, VERSIONABLE_SCHEMA | CGMGenericOcx::kSchema)

namespace {

// A record may claim at most this many event scripts (the object's count is a signed WORD).
constexpr WORD kMaxEventScripts = 0x7FFF;

} // namespace

// ---- Record

void CGMGenericOcx::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        const DWORD component = IsGMEComponent() ? 1 : 0;
        ar << component;
        if (component == 0) {
            CGenericOcx::Serialize(ar);
            return;
        }
        // The control's current state goes into the record; the object keeps its own.
        CExtOcx current;
        std::optional<CTempValue<std::vector<BYTE>>> state;
        if (SaveControlState(&current))
            state.emplace(m_extOcx.m_bytes, current.m_bytes);
        CHyperOcx::Serialize(ar);
        const WORD count = WORD(GetScriptCount());
        ar << count;
        for (WORD i = 0; i < count; ++i)
            GetScript(i)->Serialize(ar);
        if (!IsClassIdElsewhere()) {
            ar << DWORD(m_clsid.Data1) << WORD(m_clsid.Data2) << WORD(m_clsid.Data3);
            ar.Write(m_clsid.Data4, sizeof m_clsid.Data4);
        }
        return;
    }
    // Asked before the bases read anything: the schema is the archive's for this object once.
    const UINT schema = ar.GetObjectSchema();
    DWORD component = 0;
    ar >> component;
    if (component == 0) {
        CGenericOcx::Serialize(ar);
        return;
    }
    CHyperOcx::Serialize(ar);
    WORD count = 0;
    ar >> count;
    if (count > kMaxEventScripts)
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
    DeleteScripts();
    for (WORD i = 0; i < count; ++i)
        AddScript(0, nullptr, nullptr, nullptr)->Serialize(ar);
    // A record read on its own (not through its class tag) is of this schema.
    if (IsClassIdElsewhere() || (schema != UINT(-1) && schema < kSchema))
        return;
    DWORD data1 = 0;
    WORD data2 = 0;
    WORD data3 = 0;
    ar >> data1 >> data2 >> data3;
    CLSID clsid{data1, data2, data3, {}};
    if (ar.Read(clsid.Data4, sizeof clsid.Data4) != sizeof clsid.Data4)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    m_clsid = clsid;
}

// ---- The control

IGMEComponent* CGMGenericOcx::QueryComponent()
{
    LPUNKNOWN control = HasWindow() ? GetControlUnknown() : nullptr;
    IGMEComponent* component = nullptr;
    if (control == nullptr ||
        FAILED(control->QueryInterface(IID_IGMEComponent, reinterpret_cast<void**>(&component))))
        return nullptr;
    return component;
}

BOOL CGMGenericOcx::IsGMEComponent()
{
    IGMEComponent* component = QueryComponent();
    if (component == nullptr)
        return FALSE;
    component->Release();
    return TRUE;
}

template <class Call> HRESULT CGMGenericOcx::CallComponent(const char* what, Call call)
{
    IGMEComponent* component = QueryComponent();
    if (component == nullptr)
        return S_FALSE;
    HRESULT hr = E_FAIL;
    // A hosted control is outside code: whatever it does, the next control is still told.
    try {
        hr = call(component);
    } catch (CException& e) {
        Trace("control", "hosted control: %s raised: %s", what, e.GetErrorText().GetString());
        hr = E_UNEXPECTED;
    } catch (std::exception& e) {
        Trace("control", "hosted control: %s raised: %s", what, e.what());
        hr = E_UNEXPECTED;
    }
    component->Release();
    if (FAILED(hr))
        Trace("control", "hosted control %s: %s failed (0x%08X)", GuidToString(m_clsid).c_str(), what,
              unsigned(hr));
    return hr;
}

HRESULT CGMGenericOcx::NotifyConnected()
{
    return CallComponent("StartCommunication", [](IGMEComponent* c) { return c->StartCommunication(); });
}

HRESULT CGMGenericOcx::NotifyAccessLevel(SHORT level)
{
    return CallComponent("SetAccessLevel", [level](IGMEComponent* c) { return c->SetAccessLevel(level); });
}

HRESULT CGMGenericOcx::SetStationName(LPCTSTR name)
{
    return CallComponent("SetStationName", [name](IGMEComponent* c) {
        BSTR text = BstrFromUtf8(name ? name : "");
        const HRESULT hr = c->SetStationName(text);
        SysFreeString(text);
        return hr;
    });
}

BOOL CGMGenericOcx::CreateWnd(DWORD clearBits, DWORD setBits)
{
    if (!CGenericOcx::CreateWnd(clearBits, setBits))
        return FALSE;
    SaveControlState();
    return TRUE;
}

void CGMGenericOcx::DestroyCtrlWindow()
{
    if (CGMControlSite::IsPassingAccessLevel() && HasWindow()) {
        m_wnd->ShowWindow(SW_HIDE);
        return;
    }
    CGenericOcx::DestroyCtrlWindow();
}

// ---- The view's hand-over

namespace {

template <class Tell> void TellHostedControls(CHyperRunView& view, Tell tell)
{
    CObArray& objects = view.GetObjectList();
    // A control may change the form while it is told: the list is read again at every step.
    for (INT_PTR i = objects.GetSize(); i-- > 0;) {
        if (i >= objects.GetSize())
            continue;
        if (auto* object = dynamic_cast<CGMGenericOcx*>(objects.GetAt(i)))
            tell(*object);
    }
}

} // namespace

void CGMGenericOcx::NotifyAllConnected(CHyperRunView& view)
{
    TellHostedControls(view, [](CGMGenericOcx& object) { object.NotifyConnected(); });
}

void CGMGenericOcx::NotifyAllAccessLevel(CHyperRunView& view, SHORT level)
{
    TellHostedControls(view, [level](CGMGenericOcx& object) { object.NotifyAccessLevel(level); });
}
