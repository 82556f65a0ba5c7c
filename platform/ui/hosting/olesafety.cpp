// The framework control's IObjectSafety, answered from the table the control enabled.
#include "ui/olectl.h"

const CSafetyTable& COleControl::ScriptAndDataSafetyTable()
{
    // The table is built once on the first call. IDispatch carries
    // INTERFACESAFE_FOR_UNTRUSTED_CALLER, and the four persistence interfaces carry
    // INTERFACESAFE_FOR_UNTRUSTED_DATA.
    static const CSafetyEntry s_entries[] = {
        {&IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER},
        {&IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA},
        {&IID_IPersistStreamInit, INTERFACESAFE_FOR_UNTRUSTED_DATA},
        {&IID_IPersistStorage, INTERFACESAFE_FOR_UNTRUSTED_DATA},
        {&IID_IPersistMemory, INTERFACESAFE_FOR_UNTRUSTED_DATA},
    };
    static const CSafetyTable s_table{s_entries};
    return s_table;
}

HRESULT COleControl::XObjectSafety::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    auto* control = static_cast<COleControl*>(m_outer);
    const CSafetyTable* table = control->m_pSafetyTable;
    // A control that enabled no table has no safety options for any interface.
    if (!table)
        return E_NOINTERFACE;
    // Whether the control exposes iid is asked only when both outputs can be written; otherwise
    // FALSE is handed on.
    const BOOL answers = supported && enabled ? control->ExposesInterface(iid) : FALSE;
    return SafetyTableGet(*table, answers, iid, supported, enabled);
}

HRESULT COleControl::XObjectSafety::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    auto* control = static_cast<COleControl*>(m_outer);
    const CSafetyTable* table = control->m_pSafetyTable;
    if (!table)
        return E_NOINTERFACE;
    return SafetyTableSet(*table, control->ExposesInterface(iid), iid, mask, enabled);
}
