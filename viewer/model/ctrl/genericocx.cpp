// CGenericOcx: record, copies, the control's creation and the routing of its events to scripts.
#include "model/ctrl/genericocx.h"

#include "model/services/server.h"
#include "model/versioninfo.h"

#include "archive/exceptions.h"
#include "base/trace.h"
#include "ui/olecontrol.h"

IMPLEMENT_DYNAMIC(CGenericWnd, CWnd)
IMPLEMENT_SERIAL(CGenericOcx, CHyperOcx, 0)

namespace {

// The first caption of the event scripts: script i has caption 27392 + i.
constexpr UINT kFirstEventCaption = IDS_CONTROL_EVENT_FIRST;

// The string pointer types of type descriptions (no VARIANT holds them).
constexpr VARTYPE kVtLpStr = 30;
constexpr VARTYPE kVtLpWStr = 31;

} // namespace

CGenericOcx::CGenericOcx() = default;

CGenericOcx::~CGenericOcx()
{
    // The window goes before the scripts an event could still reach.
    DestroyCtrlWindow();
}

CBasicRun* CGenericOcx::AddScript(DISPID dispid, LPCTSTR caption, LPCTSTR declaration, LPCTSTR text)
{
    // A null caption or declaration becomes empty; an empty declaration makes Execute run the
    // script without the event's arguments.
    auto script = std::make_unique<CBasicRun>();
    script->SetScriptText(text);
    script->m_declared = dispid;
    script->m_caption = caption ? caption : "";
    script->m_declaration = declaration ? declaration : "";
    m_scripts.push_back(std::move(script));
    // m_scriptCount follows the vector's size after each append, so a first script turns the -1 of
    // "none" into 1.
    m_scriptCount = SHORT(m_scripts.size());
    return m_scripts.back().get();
}

// ---- Record and copies

void CGenericOcx::Serialize(CArchive& ar)
{
    CHyperOcx::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // The CLSID is written field by field, with Data4's 8 bytes raw; loading reads the same
        // order back.
        ar << DWORD(m_clsid.Data1) << WORD(m_clsid.Data2) << WORD(m_clsid.Data3);
        ar.Write(m_clsid.Data4, sizeof m_clsid.Data4);
        // A count of -1 goes out as the WORD 0xFFFF, which loading reads back as negative, meaning
        // none.
        ar << DWORD(m_backColorDispid) << WORD(m_scriptCount);
        for (const auto& script : m_scripts)
            script->Serialize(ar);
        ar << DWORD(m_backColor) << m_typeName << m_secondText << m_thirdText;
        return;
    }
    version.ReadTag();
    // Each later field group is read only when the record's version reaches it; an older record
    // leaves the fields after its last group at their current values.
    const int v = version.GetVersion();
    DWORD data1 = 0;
    WORD data2 = 0;
    WORD data3 = 0;
    ar >> data1 >> data2 >> data3;
    CLSID clsid{data1, data2, data3, {}};
    // A short read of Data4 throws the end-of-file archive exception rather than leaving a partial
    // class id.
    if (ar.Read(clsid.Data4, sizeof clsid.Data4) != sizeof clsid.Data4)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
    m_clsid = clsid;
    if (v < 1)
        return;
    DWORD dispid = 0;
    WORD count = 0;
    ar >> dispid >> count;
    m_backColorDispid = DISPID(dispid);
    m_scripts.clear();
    // A negative count means none.
    m_scriptCount = SHORT(count) < 0 ? SHORT(-1) : SHORT(count);
    for (SHORT i = 0; i < m_scriptCount; ++i) {
        auto script = std::make_unique<CBasicRun>();
        script->Serialize(ar);
        m_scripts.push_back(std::move(script));
    }
    if (v < 2)
        return;
    DWORD back = 0;
    ar >> back >> m_typeName >> m_secondText;
    m_backColor = COLORREF(back);
    if (v >= 3)
        ar >> m_thirdText;
}

void CGenericOcx::CopyFrom(const CHyperBaseOb* base)
{
    CHyperOcx::CopyFrom(base);
    // The base part is always copied; the rest only from another CGenericOcx that is not this
    // object.
    const auto* other = dynamic_cast<const CGenericOcx*>(base);
    if (other == nullptr || other == this)
        return;
    m_clsid = other->m_clsid;
    m_backColorDispid = other->m_backColorDispid;
    m_scriptCount = other->m_scriptCount;
    m_scripts.clear();
    // Each script is copied into a new CBasicRun, so the two objects never share a script.
    for (const auto& script : other->m_scripts) {
        auto copy = std::make_unique<CBasicRun>();
        copy->CopyFrom(*script);
        m_scripts.push_back(std::move(copy));
    }
    m_typeName = other->m_typeName;
    m_secondText = other->m_secondText;
    m_thirdText = other->m_thirdText;
}

// ---- Names, scripts and events

void CGenericOcx::BindScripts()
{
    CHyperOcx::BindScripts();
    // Script i gets caption kFirstEventCaption + i, so the third script is bound under 27394.
    for (size_t i = 0; i < m_scripts.size(); ++i)
        m_scripts[i]->Bind(this, kFirstEventCaption + UINT(i), 0);
}

void CGenericOcx::GetScriptList(CScriptList& list)
{
    CHyperOcx::GetScriptList(list);
    // The event scripts follow the base class's entries, each typed VT_VOID.
    for (size_t i = 0; i < m_scripts.size(); ++i)
        list.push_back({m_scripts[i].get(), kFirstEventCaption + UINT(i), VARTYPE(VT_VOID)});
}

void CGenericOcx::RegisterName(BOOL remove)
{
    if (!remove) {
        CreateCtrlWindow();
    } else {
        // The view's control-id map must not keep the object once its window is gone.
        if (IHyperRunView* view = GetOwner(); view != nullptr && HasWindow()) {
            void* entry = nullptr;
            const WORD id = WORD(m_wnd->GetDlgCtrlID());
            if (view->GetControlIdMap().Lookup(id, entry) && entry == static_cast<CHyperOb*>(this))
                view->GetControlIdMap().RemoveKey(id);
        }
        DestroyCtrlWindow();
        // After the window is gone the scripts are reset and the base registration runs last.
        for (const auto& script : m_scripts)
            script->Reset();
    }
    CHyperOcx::RegisterName(remove);
}

void CGenericOcx::Execute(UINT, LPARAM notification)
{
    auto* event = reinterpret_cast<AFX_EVENT*>(notification);
    IHyperRunView* view = GetOwner();
    if (event == nullptr || view == nullptr)
        return;
    IHyperServer* server = view->GetServer();
    // Lock and Unlock are paired on every path out: normal end, the closing-form catch and the
    // rethrow.
    if (server != nullptr)
        server->Lock();
    try {
        for (const auto& script : m_scripts) {
            // Only the first script declared for the event's dispid runs; the loop stops there
            // even when that script is empty.
            if (script->m_declared != event->m_dispid)
                continue;
            // An empty declaration means the script takes no arguments, so the event's parameters
            // are withheld.
            DISPPARAMS* args = script->m_declaration.IsEmpty() ? nullptr : event->m_pDispParams;
            if (!script->IsEmpty())
                script->Run(args);
            // Checked after the script, so an abort it caused ends up in the
            // CNotSupportedException handler and closes the form.
            view->ThrowIfAborted();
            break;
        }
    } catch (CNotSupportedException&) {
        // A failed script or an aborted form: the form closes, the control hears nothing.
        if (server != nullptr)
            server->Unlock();
        view->CloseForm();
        return;
    } catch (...) {
        if (server != nullptr)
            server->Unlock();
        throw;
    }
    if (server != nullptr)
        server->Unlock();
}

// ---- Names and text

CString CGenericOcx::GetTypeName() const
{
    // An empty stored type name falls back to the base class's name; the same holds for the short
    // class name below.
    return m_typeName.IsEmpty() ? CHyperOcx::GetTypeName() : m_typeName;
}

CString CGenericOcx::MakeShortClassName() const
{
    return m_typeName.IsEmpty() ? CHyperOcx::MakeShortClassName() : m_typeName;
}

// ---- Geometry, colours, dispatch

void CGenericOcx::SetRect(const RECT& rect)
{
    IHyperRunView* view = GetOwner();
    // In edit mode with a page object and a live window the call is dropped whole, so even the
    // object's stored rectangle keeps its value.
    if (view != nullptr && view->GetPageObject() != nullptr && HasWindow() && view->IsEditMode())
        return;
    CHyperOcx::SetRect(rect);
}

LPDISPATCH CGenericOcx::GetObjectDispatch(BOOL addRef)
{
    if (!m_useControlDispatch)
        return CHyperOcx::GetObjectDispatch(addRef);
    // With addRef FALSE the pointer is released once before it is returned, as GetControlProperty
    // releases it after use.
    auto* dispatch = static_cast<IDispatch*>(GetControlInterface(FALSE));
    if (dispatch != nullptr && !addRef)
        dispatch->Release();
    return dispatch;
}

BOOL CGenericOcx::GetControlProperty(DISPID dispid, LONG& value)
{
    auto* dispatch = static_cast<IDispatch*>(GetControlInterface(FALSE));
    if (dispatch == nullptr)
        return FALSE;
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{};
    HRESULT hr =
        dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    // The property is converted in place to VT_I4, so a control answering with another numeric
    // type still yields a LONG; VariantClear then frees the result on every path.
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&result, &result, 0, VT_I4);
    if (SUCCEEDED(hr))
        value = result.lVal;
    VariantClear(&result);
    dispatch->Release();
    return SUCCEEDED(hr);
}

BOOL CGenericOcx::SetControlProperty(DISPID dispid, LONG value)
{
    auto* dispatch = static_cast<IDispatch*>(GetControlInterface(FALSE));
    if (dispatch == nullptr)
        return FALSE;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    DISPID named = DISPID_PROPERTYPUT;
    // A property put passes its value as one named argument with the DISPID_PROPERTYPUT id, as
    // IDispatch::Invoke requires.
    DISPPARAMS params{&arg, &named, 1, 1};
    const HRESULT hr =
        dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    dispatch->Release();
    return SUCCEEDED(hr);
}

COLORREF CGenericOcx::SetBackColor(COLORREF color)
{
    m_backColor = color;
    // The colour is stored whatever happens; the control's property is set only with a window and
    // a non-zero dispid, and the control's state is saved only when that set succeeds.
    if (HasWindow() && m_backColorDispid != 0 && SetControlProperty(m_backColorDispid, LONG(color)))
        SaveControlState();
    return color;
}

// ---- The control window

DWORD CGenericOcx::GetWndStyle()
{
    // Unlike CHyperCtrl's style this includes WS_VISIBLE; CreateWnd takes it out again for a
    // hidden object.
    return m_tabStopStyle | m_groupStyle | WS_CHILD | WS_VISIBLE;
}

BOOL CGenericOcx::CreateWnd(DWORD clearBits, DWORD setBits)
{
    // Any earlier window goes first, so each call leaves at most one control window.
    DestroyCtrlWindow();
    IHyperRunView* view = GetOwner();
    CWnd* parent = GetParentWnd();
    if (view == nullptr || parent == nullptr)
        return FALSE;
    m_wnd.reset(CreateControlWnd());
    if (!m_wnd)
        return FALSE;
    DWORD style = MergeStyle(GetWndStyle() | WS_CHILD, clearBits, setBits);
    // A disabled object gets a disabled window only outside edit mode.
    if (!view->IsEditMode() && !IsEnabled())
        style |= WS_DISABLED;
    if (!IsVisible())
        style &= ~DWORD(WS_VISIBLE);
    const CRect rect = GetWindowPlace();
    const UINT id = view->AllocateControlId(this);
    // The saved state stream is released after the creation attempt whether or not it succeeded.
    IStream* state = GetStateStream();
    BOOL created = FALSE;
    try {
        created = m_wnd->CreateControl(m_clsid, nullptr, style, rect, parent, id, state);
    } catch (CException& e) {
        Trace("model", "hosted control %s: creation raised: %s", GuidToString(m_clsid).c_str(),
              e.GetErrorText().GetString());
        created = FALSE;
    }
    if (state != nullptr)
        state->Release();
    // On failure the control id allocated above is removed from the view's map, but only while it
    // still names this object, and the half-made window is dropped.
    if (!created || m_wnd->m_hWnd == nullptr) {
        void* entry = nullptr;
        if (view->GetControlIdMap().Lookup(WORD(id), entry) && entry == static_cast<CHyperOb*>(this))
            view->GetControlIdMap().RemoveKey(WORD(id));
        DestroyCtrlWindow();
        return FALSE;
    }
    LONG back = 0;
    // After creation the object's colour is read back from the control's property, so m_backColor
    // follows what the control actually shows.
    if (m_backColorDispid != 0 && GetControlProperty(m_backColorDispid, back))
        m_backColor = COLORREF(back);
    return TRUE;
}

BOOL CGenericOcx::IsSpecialVarType(VARTYPE type)
{
    switch (type) {
    case VT_CY:
    case VT_DATE:
    case VT_VARIANT:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case kVtLpStr:
    case kVtLpWStr:
        return TRUE;
    default:
        return FALSE;
    }
}
