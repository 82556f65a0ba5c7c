// The sampling control (dynsamplingctrl.h).
#include "history/dynsamplingctrl.h"

#include "history/tableappearance.h"

#include "framework/modulehelpers.h"

CDynSamplingCtrl::CDynSamplingCtrl(CBaseChart* appearance)
    : CDynChartCtrl(appearance ? appearance : static_cast<CBaseChart*>(new CChartTableAppearance))
{
    InitializeIIDs(&DIID_DDynSampling, &DIID_DDynSamplingEvents);
}

HRESULT CDynSamplingCtrl::GetClassID(LPCLSID clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_DynSamplingCtrl;
    return S_OK;
}

const CLSID* CDynSamplingCtrl::GetPropPageIDs(ULONG& count)
{
    static const CLSID s_pages[] = {CLSID_DynChartLoggedTagsPage};
    count = 1;
    return s_pages;
}

void CDynSamplingCtrl::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CDynSamplingCtrl;
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetLoggedTagsProperty>("LoggedTags", kChartLoggedTags),
        DispPutNotSupported("LoggedTags", kChartLoggedTags),
        // Scripts reach the station file by name; the type library does not declare it.
        DispGet<T, &T::GetStationFileProperty>("StationFile", kChartStationFile),
        DispPut<T, &T::SetStationFileProperty>("StationFile", kChartStationFile),
        // The sampling layout page exchanges it by name; the type library does not declare it.
        DispGet<T, &T::GetShowMilliseconds>("ShowMilliseconds", kChartShowMilliseconds, VT_BOOL),
        DispPut<T, &T::SetShowMilliseconds>("ShowMilliseconds", kChartShowMilliseconds),
        DispMethod<T, &T::PrintChart>("Print", kChartPrint, VT_BOOL),
        DispMethod<T, &T::CopyChart>("Copy", kChartCopy),
        DispMethod<T, &T::DownloadData>("DownloadData", kChartDownloadData, VT_BOOL),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    // Not the chart control's table: only the framework's.
    CPellinxCtrl::GetDispatchMap(parts);
}

HRESULT DynSamplingCtrlFactory(REFIID iid, void** object)
{
    return COleControlFactory<CDynSamplingCtrl>::Create(iid, object);
}
