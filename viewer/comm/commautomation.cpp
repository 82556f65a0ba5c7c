/*
 * Puts one communication manager behind automation: a dispatch map that exposes its seven settings
 * as properties with DISPIDs 1 to 7, and a dual interface whose vtable property methods call the
 * same private accessors. The dual interface's own IDispatch slots forward to the object's
 * dispatch implementation, so scripts and vtable callers see the same properties. Either
 * constructor sets the interface part's outer pointer before enabling automation, and that pointer
 * is what every forwarding call goes through. Getters reject null out-pointers; setters write the
 * manager's settings without validation.
 */
#include "comm/commautomation.h"

#include "com/bstr.h"

namespace {

CString FromBstr(BSTR text)
{
    return CString(Utf8FromBstr(text).c_str());
}

} // namespace

CComManagerAutomation::CComManagerAutomation(CComManager& manager) : m_manager(manager)
{
    // Must be set before any call through the dual interface, since every forwarding method
    // reaches the object through Outer().
    m_xDualComManager.m_outer = this;
    EnableAutomation();
}

CComManagerAutomation::CComManagerAutomation(std::unique_ptr<CComManager> own)
    : m_manager(*own), m_own(std::move(own))
{
    m_xDualComManager.m_outer = this;
    EnableAutomation();
}

IDualComManager* CComManagerAutomation::GetDualInterface()
{
    IDualComManager* dual = nullptr;
    // Any result other than S_OK, including other success codes, gives null; on S_OK the returned
    // pointer carries the reference the caller must release.
    if (ExternalQueryInterface(IID_IDualComManager, reinterpret_cast<void**>(&dual)) != S_OK)
        return nullptr;
    return dual;
}

void* CComManagerAutomation::GetInterfaceOf(REFIID iid)
{
    // Both identifiers are answered here before the base lookup: the dispatch-only identifier gets
    // the plain IDispatch, the dual one gets the interface part.
    if (IsEqualIID(iid, IID_DComManager))
        return GetIDispatch(FALSE);
    if (IsEqualIID(iid, IID_IDualComManager))
        return static_cast<IDualComManager*>(&m_xDualComManager);
    return CCmdTarget::GetInterfaceOf(iid);
}

void CComManagerAutomation::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CComManagerAutomation;
    // Each getter and its matching setter share one DISPID, so every property is read and written
    // under a single identifier.
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetBaudrate>("Baudrate", 1),
        DispPut<T, &T::SetBaudrate>("Baudrate", 1),
        DispGet<T, &T::GetParity>("Parity", 2),
        DispPut<T, &T::SetParity>("Parity", 2),
        DispGet<T, &T::GetPortName>("PortName", 3),
        DispPut<T, &T::SetPortName>("PortName", 3),
        DispGet<T, &T::GetCommMode>("CommMode", 4),
        DispPut<T, &T::SetCommMode>("CommMode", 4),
        DispGet<T, &T::GetType>("Type", 5),
        DispPut<T, &T::SetType>("Type", 5),
        DispGet<T, &T::GetTcpIpAddress>("TcpIpAddress", 6),
        DispPut<T, &T::SetTcpIpAddress>("TcpIpAddress", 6),
        DispGet<T, &T::GetDefaultSorvikStation>("DefaultSorvikStation", 7),
        DispPut<T, &T::SetDefaultSorvikStation>("DefaultSorvikStation", 7),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    // This class's members are pushed first and the base class's are added after them.
    CCmdTarget::GetDispatchMap(parts);
}

HRESULT CComManagerAutomation::GetBaudrate(LONG* value)
{
    if (!value)
        return E_POINTER;
    *value = m_manager.m_settings.m_baudrate;
    return S_OK;
}

HRESULT CComManagerAutomation::SetBaudrate(LONG value)
{
    m_manager.m_settings.m_baudrate = value;
    return S_OK;
}

HRESULT CComManagerAutomation::GetParity(LONG* value)
{
    if (!value)
        return E_POINTER;
    *value = m_manager.m_settings.m_parity;
    return S_OK;
}

HRESULT CComManagerAutomation::SetParity(LONG value)
{
    m_manager.m_settings.m_parity = value;
    return S_OK;
}

HRESULT CComManagerAutomation::GetPortName(BSTR* value)
{
    if (!value)
        return E_POINTER;
    *value = BstrFromUtf8(m_manager.m_settings.m_portName.GetString());
    return S_OK;
}

HRESULT CComManagerAutomation::SetPortName(BSTR value)
{
    // The BSTR goes through UTF-8 text into the setting, and the getter turns it back through the
    // same conversion.
    m_manager.m_settings.m_portName = FromBstr(value);
    return S_OK;
}

HRESULT CComManagerAutomation::GetCommMode(SHORT* value)
{
    if (!value)
        return E_POINTER;
    *value = SHORT(m_manager.m_settings.m_mode);
    return S_OK;
}

HRESULT CComManagerAutomation::SetCommMode(SHORT value)
{
    if (m_manager.m_settings.m_mode != value)
        m_manager.m_settings.m_mode = value;
    return S_OK;
}

HRESULT CComManagerAutomation::GetType(LONG* value)
{
    if (!value)
        return E_POINTER;
    *value = m_manager.m_settings.m_type;
    return S_OK;
}

HRESULT CComManagerAutomation::SetType(LONG value)
{
    m_manager.m_settings.m_type = value;
    return S_OK;
}

HRESULT CComManagerAutomation::GetTcpIpAddress(BSTR* value)
{
    if (!value)
        return E_POINTER;
    *value = BstrFromUtf8(m_manager.m_settings.m_address.GetString());
    return S_OK;
}

HRESULT CComManagerAutomation::SetTcpIpAddress(BSTR value)
{
    m_manager.m_settings.m_address = FromBstr(value);
    return S_OK;
}

HRESULT CComManagerAutomation::GetDefaultSorvikStation(BSTR* value)
{
    if (!value)
        return E_POINTER;
    *value = BstrFromUtf8(m_manager.GetDefaultSorvikStation().GetString());
    return S_OK;
}

HRESULT CComManagerAutomation::SetDefaultSorvikStation(BSTR value)
{
    m_manager.SetDefaultSorvikStation(FromBstr(value));
    return S_OK;
}

// ---- IDualComManager: IDispatch's slots are the object's own dispatch implementation.

HRESULT CComManagerAutomation::XDualComManager::GetTypeInfoCount(UINT* count)
{
    // Uses the object's own IDispatch without adding a reference, so type information comes from
    // the same dispatch map as scripting calls.
    return Outer()->GetIDispatch(FALSE)->GetTypeInfoCount(count);
}

HRESULT CComManagerAutomation::XDualComManager::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info)
{
    return Outer()->GetIDispatch(FALSE)->GetTypeInfo(index, lcid, info);
}

HRESULT CComManagerAutomation::XDualComManager::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count,
                                                              LCID lcid, DISPID* ids)
{
    return Outer()->GetIDispatch(FALSE)->GetIDsOfNames(riid, names, count, lcid, ids);
}

HRESULT CComManagerAutomation::XDualComManager::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                                       DISPPARAMS* params, VARIANT* result,
                                                       EXCEPINFO* excepInfo, UINT* argErr)
{
    // DISPIDs sent through the dual interface resolve against the same map entries, so the two
    // paths reach the same accessors.
    return Outer()->GetIDispatch(FALSE)->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
}
