// Property exchange of controls: PX_ functions, the property bag and reset exchanges, and the
// control's persistence interfaces.
#include "ui/olectl.h"

#include "archive/exceptions.h"
#include "base/trace.h"

namespace {

// Assumes each interface part's outer object is the COleControl that holds it; the cast is
// unchecked.
COleControl* Outer(CCmdTarget* outer)
{
    return static_cast<COleControl*>(outer);
}

void StoreDefault(VARTYPE vt, void* value, const void* defaultValue)
{
    // A null default leaves the member as it was, so a property read without a default keeps the
    // value it had before the exchange.
    if (!defaultValue)
        return;
    switch (vt) {
    case VT_BOOL:
        *static_cast<BOOL*>(value) = *static_cast<const BOOL*>(defaultValue);
        break;
    case VT_I4:
        *static_cast<LONG*>(value) = *static_cast<const LONG*>(defaultValue);
        break;
    case VT_BSTR:
        *static_cast<CString*>(value) = *static_cast<const CString*>(defaultValue);
        break;
    // Only the three types ExchangeProp accepts get a default here; any other type is left
    // untouched.
    default:
        break;
    }
}

// Runs a state change of the control, turning a framework exception into a failure code: a
// container's call never sees one.
template <class F> HRESULT Guarded(const char* what, F body)
{
    try {
        // Only a CException is turned into a failure code; any other exception still reaches the
        // caller.
        return body();
    } catch (const CException& e) {
        const HRESULT hr = HResultFromException(e);
        Trace("ui", "control %s failed (0x%08X)", what, unsigned(hr));
        return hr;
    }
}

} // namespace

// ---- Exchanges ----------------------------------------------------------------------------

BOOL CPropExchange::ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL)
{
    // Saving writes the caller's version. Loading starts from the default, and ExchangeProp stores
    // the fallback when "_Version" is missing, so version then equals defaultVersion.
    LONG value = LONG(m_bLoading ? defaultVersion : version);
    const LONG fallback = LONG(defaultVersion);
    const BOOL done = ExchangeProp("_Version", VT_I4, &value, &fallback);
    if (m_bLoading)
        version = DWORD(value);
    // Kept for GetVersion, which lets DoPropExchange branch on the state's version after this
    // call.
    m_dwVersion = version;
    return done;
}

CPropbagPropExchange::CPropbagPropExchange(IPropertyBag* bag, IErrorLog* errorLog, BOOL loading)
    : m_bag(bag), m_errorLog(errorLog)
{
    m_bLoading = loading;
}

BOOL CPropbagPropExchange::ExchangeProp(LPCSTR name, VARTYPE vt, void* value, const void* defaultValue)
{
    // Only VT_BOOL, VT_I4 and VT_BSTR are handled here; any other type, or a null bag, name or
    // value, fails without touching the value.
    if (!m_bag || !name || !value || (vt != VT_BOOL && vt != VT_I4 && vt != VT_BSTR))
        return FALSE;
    BSTR wideName = BstrFromUtf8(name);
    // Nothing is allocated yet on this path, so returning needs no cleanup.
    if (!wideName)
        return FALSE;
    VARIANT item;
    VariantInit(&item);
    BOOL done = FALSE;
    if (m_bLoading) {
        // Asks the bag for the wanted type; a value that comes back as another type is not taken
        // and falls through to the default.
        item.vt = vt;
        if (SUCCEEDED(m_bag->Read(wideName, &item, m_errorLog)) && item.vt == vt) {
            switch (vt) {
            case VT_BOOL:
                *static_cast<BOOL*>(value) = item.boolVal != VARIANT_FALSE;
                done = TRUE;
                break;
            case VT_I4:
                *static_cast<LONG*>(value) = item.lVal;
                done = TRUE;
                break;
            case VT_BSTR:
                // A page decides how long its parameters are.
                if (SysStringLen(item.bstrVal) * 3 <= kMaxPropertyTextBytes) {
                    *static_cast<CString*>(value) = CString(Utf8FromBstr(item.bstrVal).c_str());
                    done = TRUE;
                } else {
                    Trace("ui", "property %s: a text of %u characters is not taken", name,
                          unsigned(SysStringLen(item.bstrVal)));
                }
                break;
            default:
                break;
            }
        }
        // A missing property, a wrong type and an over-long text all end here and get the default
        // when one was given.
        if (!done)
            StoreDefault(vt, value, defaultValue);
    } else {
        item.vt = vt;
        switch (vt) {
        case VT_BOOL:
            item.boolVal = *static_cast<const BOOL*>(value) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        // Every other type that reaches this switch is VT_BSTR, because of the check at entry.
        case VT_I4:
            item.lVal = *static_cast<const LONG*>(value);
            break;
        default:
            item.bstrVal = BstrFromUtf8(static_cast<const CString*>(value)->GetString());
            break;
        }
        done = SUCCEEDED(m_bag->Write(wideName, &item));
    }
    // Frees the BSTR that was read or written; the name is freed separately because it was
    // allocated separately.
    VariantClear(&item);
    SysFreeString(wideName);
    return done;
}

BOOL CResetPropExchange::ExchangeProp(LPCSTR, VARTYPE vt, void* value, const void* defaultValue)
{
    // Every property of a fresh state takes its default, and the exchange reports success only
    // when a default existed.
    StoreDefault(vt, value, defaultValue);
    return defaultValue != nullptr;
}

// The overloads without a default pass null, so a property missing from the source leaves the
// member unchanged.
BOOL PX_Bool(CPropExchange* px, LPCSTR name, BOOL& value)
{
    return px->ExchangeProp(name, VT_BOOL, &value, nullptr);
}

BOOL PX_Bool(CPropExchange* px, LPCSTR name, BOOL& value, BOOL defaultValue)
{
    return px->ExchangeProp(name, VT_BOOL, &value, &defaultValue);
}

BOOL PX_Long(CPropExchange* px, LPCSTR name, LONG& value)
{
    return px->ExchangeProp(name, VT_I4, &value, nullptr);
}

BOOL PX_Long(CPropExchange* px, LPCSTR name, LONG& value, LONG defaultValue)
{
    return px->ExchangeProp(name, VT_I4, &value, &defaultValue);
}

BOOL PX_String(CPropExchange* px, LPCSTR name, CString& value)
{
    return px->ExchangeProp(name, VT_BSTR, &value, nullptr);
}

BOOL PX_String(CPropExchange* px, LPCSTR name, CString& value, const CString& defaultValue)
{
    return px->ExchangeProp(name, VT_BSTR, &value, &defaultValue);
}

// ---- The control's state ------------------------------------------------------------------

void COleControl::DoPropExchange(CPropExchange*)
{
    // No stock property is kept in a saved state yet.
}

BOOL COleControl::ExchangeVersion(CPropExchange* px, DWORD versionDefault, BOOL convert)
{
    // The version is local, so after this call DoPropExchange reads the loaded value through
    // px->GetVersion().
    DWORD version = versionDefault;
    return px->ExchangeVersion(version, versionDefault, convert);
}

void COleControl::OnResetState()
{
    // A loading exchange that never reads a source, so each PX_ call stores its default.
    CResetPropExchange px;
    DoPropExchange(&px);
}

HRESULT COleControl::InitNewState()
{
    return Guarded("reset", [&] {
        // A second InitNew on a control that is already initialised is refused with E_UNEXPECTED.
        // LoadBag has no such check.
        if (m_bInitialized)
            return E_UNEXPECTED;
        OnResetState();
        m_bInitialized = TRUE;
        // A fresh state counts as unchanged, so IsDirty answers S_FALSE until a property is set.
        SetModifiedFlag(FALSE);
        return S_OK;
    });
}

HRESULT COleControl::LoadBag(IPropertyBag* bag, IErrorLog* errorLog)
{
    if (!bag)
        return E_POINTER;
    return Guarded("load", [&] {
        // Loading shows in the ready state before any property is taken.
        InternalSetReadyState(READYSTATE_LOADING);
        CPropbagPropExchange px(bag, errorLog, TRUE);
        DoPropExchange(&px);
        // Marks the control initialised even when some properties fell back to defaults; a later
        // InitNew is then refused.
        m_bInitialized = TRUE;
        SetModifiedFlag(FALSE);
        return S_OK;
    });
}

HRESULT COleControl::SaveBag(IPropertyBag* bag, BOOL clearDirty)
{
    if (!bag)
        return E_POINTER;
    return Guarded("save", [&] {
        // Saving has no error log to report to.
        CPropbagPropExchange px(bag, nullptr, FALSE);
        DoPropExchange(&px);
        // Without clearDirty the modified flag stays set, so the container still sees the control
        // as dirty.
        if (clearDirty)
            SetModifiedFlag(FALSE);
        return S_OK;
    });
}

namespace {

HRESULT ClassIdOf(CCmdTarget* outer, CLSID* clsid)
{
    // A null out pointer fails before the control is asked.
    if (!clsid)
        return E_POINTER;
    return Outer(outer)->GetClassID(clsid);
}

HRESULT DirtyAnswer(CCmdTarget* outer)
{
    // S_OK for modified and S_FALSE for unchanged, the answer IsDirty gives in every persistence
    // interface here.
    return Outer(outer)->IsModified() ? S_OK : S_FALSE;
}

} // namespace

HRESULT COleControl::XPersistPropertyBag::GetClassID(CLSID* clsid)
{
    return ClassIdOf(m_outer, clsid);
}

HRESULT COleControl::XPersistPropertyBag::InitNew()
{
    return Outer(m_outer)->InitNewState();
}

HRESULT COleControl::XPersistPropertyBag::Load(IPropertyBag* bag, IErrorLog* errorLog)
{
    return Outer(m_outer)->LoadBag(bag, errorLog);
}

HRESULT COleControl::XPersistPropertyBag::Save(IPropertyBag* bag, BOOL clearDirty, BOOL)
{
    return Outer(m_outer)->SaveBag(bag, clearDirty);
}

// The stream, memory and storage forms of a saved state do not exist yet: they start a fresh
// state and refuse to load or save one.

HRESULT COleControl::XPersistStreamInit::GetClassID(CLSID* clsid)
{
    return ClassIdOf(m_outer, clsid);
}

HRESULT COleControl::XPersistStreamInit::IsDirty()
{
    return DirtyAnswer(m_outer);
}

HRESULT COleControl::XPersistStreamInit::Load(IStream*)
{
    return E_NOTIMPL;
}

HRESULT COleControl::XPersistStreamInit::Save(IStream*, BOOL)
{
    return E_NOTIMPL;
}

HRESULT COleControl::XPersistStreamInit::GetSizeMax(ULARGE_INTEGER* size)
{
    // Writes a zero size when a pointer is given, even though the call reports E_NOTIMPL.
    if (size)
        size->QuadPart = 0;
    return E_NOTIMPL;
}

HRESULT COleControl::XPersistStreamInit::InitNew()
{
    return Outer(m_outer)->InitNewState();
}

HRESULT COleControl::XPersistMemory::GetClassID(CLSID* clsid)
{
    return ClassIdOf(m_outer, clsid);
}

HRESULT COleControl::XPersistMemory::IsDirty()
{
    return DirtyAnswer(m_outer);
}

HRESULT COleControl::XPersistMemory::Load(void*, ULONG)
{
    return E_NOTIMPL;
}

HRESULT COleControl::XPersistMemory::Save(void*, BOOL, ULONG)
{
    return E_NOTIMPL;
}

HRESULT COleControl::XPersistMemory::GetSizeMax(ULONG* size)
{
    if (size)
        *size = 0;
    return E_NOTIMPL;
}

HRESULT COleControl::XPersistMemory::InitNew()
{
    return Outer(m_outer)->InitNewState();
}

HRESULT COleControl::XPersistStorage::GetClassID(CLSID* clsid)
{
    return ClassIdOf(m_outer, clsid);
}

HRESULT COleControl::XPersistStorage::IsDirty()
{
    return DirtyAnswer(m_outer);
}

HRESULT COleControl::XPersistStorage::InitNew(IStorage*)
{
    // The storage is not kept or used; only a fresh property state is set up.
    return Outer(m_outer)->InitNewState();
}

HRESULT COleControl::XPersistStorage::Load(IStorage*)
{
    return E_NOTIMPL;
}

HRESULT COleControl::XPersistStorage::Save(IStorage*, BOOL)
{
    return E_NOTIMPL;
}
