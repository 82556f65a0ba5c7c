// The wrappers of the data-bound controls and the kind ids the view makes them under.
#include "control/ocxwrappers.h"

#include "control/basedoc.h"

#include "comm/station.h"

#include "hyperrunview.h"

IMPLEMENT_DYNAMIC(CPellinxOcx, CGMGenericOcx)

BOOL CPellinxOcx::SetClassIdFromWrapper()
{
    // The class id comes from the wrapper's class, so the form record need not carry one.
    m_clsid = GetWrapperClsid();
    return 1;
}

CString CPellinxOcx::GetDefaultStationName() const
{
    // Any missing link (no run view, no form document, no default station) gives an empty name
    // rather than a failure.
    auto* view = dynamic_cast<CHyperRunView*>(GetOwner());
    auto* document = view ? dynamic_cast<CBaseGlimmarDoc*>(view->GetRunDocument()) : nullptr;
    CStation* station = document ? document->m_stations.GetDefaultStation() : nullptr;
    return station ? station->m_name : CString();
}

BOOL CPellinxOcx::CreateWnd(DWORD clearBits, DWORD setBits)
{
    // Set before the base creates the window, so creation runs with the wrapper's class id.
    SetClassIdFromWrapper();
    if (!CGMGenericOcx::CreateWnd(clearBits, setBits))
        return FALSE;
    // The station name is given once the control exists; saving the state right after makes it
    // part of the saved state.
    SetStationName(GetDefaultStationName());
    SaveControlState();
    return 1;
}

// One wrapper's serial class and its two overrides; VERSIONABLE_SCHEMA lets MFC load records
// written under another schema number.
#define QX_PELLINX_WRAPPER_IMPL(name, clsid, typeNameId)                                                     \
    IMPLEMENT_SERIAL(name, CPellinxOcx, VERSIONABLE_SCHEMA | CGMGenericOcx::kSchema)                         \
    const CLSID& name::GetWrapperClsid() const                                                               \
    {                                                                                                        \
        return clsid;                                                                                        \
    }                                                                                                        \
    UINT name::GetTypeNameId() const                                                                         \
    {                                                                                                        \
        return typeNameId;                                                                                   \
    }

// The third argument doubles as the wrapper's kind id in RegisterHostedControlKinds; for example,
// CDynLabel's type name 3028 is also its kind 3028, and the same holds for every wrapper here.
QX_PELLINX_WRAPPER_IMPL(CAlarmList, CLSID_PellinxAlarmList, 3051)
QX_PELLINX_WRAPPER_IMPL(CDynChart, CLSID_PellinxChart, 3056)
QX_PELLINX_WRAPPER_IMPL(CDynChrono, CLSID_PellinxChrono, 3059)
QX_PELLINX_WRAPPER_IMPL(CDynDate, CLSID_PellinxDate, 3065)
QX_PELLINX_WRAPPER_IMPL(CDynGrid, CLSID_PellinxGrid, 3052)
QX_PELLINX_WRAPPER_IMPL(CDynLabel, CLSID_PellinxLabel, 3028)
QX_PELLINX_WRAPPER_IMPL(CDynSampling, CLSID_PellinxSampling, 3068)
QX_PELLINX_WRAPPER_IMPL(CDynStationState, CLSID_PellinxStationState, 3067)
QX_PELLINX_WRAPPER_IMPL(CDynTime, CLSID_PellinxTime, 3064)
QX_PELLINX_WRAPPER_IMPL(CDynTimer, CLSID_PellinxTimer, 3070)

void RegisterHostedControlKinds(CHyperRunView& view)
{
    static const struct
    {
        WORD kind;
        CRuntimeClass* runtimeClass;
    } kinds[] = {
        // The label under all four ids older forms used for it.
        {3028, RUNTIME_CLASS(CDynLabel)},        {3061, RUNTIME_CLASS(CDynLabel)},
        {3063, RUNTIME_CLASS(CDynLabel)},        {3062, RUNTIME_CLASS(CDynLabel)},
        {3051, RUNTIME_CLASS(CAlarmList)},       {3052, RUNTIME_CLASS(CDynGrid)},
        {3056, RUNTIME_CLASS(CDynChart)},        {3059, RUNTIME_CLASS(CDynChrono)},
        {3064, RUNTIME_CLASS(CDynTime)},         {3065, RUNTIME_CLASS(CDynDate)},
        {3067, RUNTIME_CLASS(CDynStationState)}, {3068, RUNTIME_CLASS(CDynSampling)},
        {3070, RUNTIME_CLASS(CDynTimer)},        {kGMGenericOcxKind, RUNTIME_CLASS(CGMGenericOcx)},
    };
    // Entries are registered in table order, one class per kind.
    for (const auto& entry : kinds)
        view.RegisterObjectClass(entry.kind, entry.runtimeClass);
}
