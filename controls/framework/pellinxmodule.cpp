// The control module as a whole (pellinxmodule.h).
#include "framework/pellinxmodule.h"

#include "framework/basepage.h"
#include "framework/collection.h"
#include "framework/enginectrl.h"
#include "framework/enginepage.h"
#include "framework/modulehelpers.h"
#include "framework/timerctrl.h"
#include "history/alarmlistctrl.h"
#include "history/alarmlistpage.h"
#include "history/dynchartctrl.h"
#include "history/dynchronoctrl.h"
#include "history/dynsamplingctrl.h"
#include "history/historypages.h"
#include "tagbrowser/loggedtag.h"
#include "value/datetimectrl.h"
#include "value/dyngridctrl.h"
#include "value/clockpages.h"
#include "value/dynlabelctrl.h"
#include "value/labelpages.h"
#include "value/gridpropages.h"
#include "value/stationstate.h"
#include "value/stationstatepage.h"

#include "moduleversion.h"
#include "language.h"
#include "vistrel.h"

#include "com/comserver.h"
#include "ui/olectl.h"

namespace {

// A row's own typeName wins; otherwise the name is the resource string typeNameId, read from
// whichever language bundle is loaded at the time. During registration that is the English one. No
// row in the table below sets typeName, so every name comes from a string id.
CString TypeNameOf(const SPellinxClassRow& row)
{
    return row.typeName ? CString(row.typeName) : LoadResString(row.typeNameId);
}

// These are the MiscStatus bits registered for the engine and timer controls; the other controls
// use status constants declared in their own headers.
constexpr DWORD kControlStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                 OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
// The engine control is never shown: nothing is to be activated when it becomes visible.
constexpr DWORD kInvisibleControlStatus =
    (kControlStatus & ~DWORD(OLEMISC_ACTIVATEWHENVISIBLE)) | OLEMISC_INVISIBLEATRUNTIME;

// Defined inside the unnamed namespace, so only the table below can see this CLSID.
DEFINE_GUID(CLSID_PellinxCollection, 0xCC830071, 0x6DCD, 0x4CF7, 0x9F, 0x68, 0x20, 0x67, 0x31, 0x27, 0xC8,
            0x4B);

// The version object of this module: the version it was built as.
HRESULT VersionInfoFactory(REFIID iid, void** object)
{
    // The version object is made by the control factory template for CModuleVersionInfo, with the
    // asked interface.
    return COleControlFactory<CModuleVersionInfo>::Create(iid, object);
}

} // namespace

// Each row becomes one factory. Page rows leave their bitmap and status at 0, and automation rows
// also leave the type name id at 0, because UpdateRegistry reads those fields only for controls
// and pages. The ProgIDs stand as written, some without a version suffix; changing one changes the
// registry key that clients look up.
const SPellinxClassRow kPellinxClassRows[] = {
    {&CLSID_CommEngineCtrl, "PellinX.CommEngineCtrl.1", EPellinxClassKind::Control, IDS_ENGINE_TYPENAME,
     IDB_ENGINE, kInvisibleControlStatus, &CommEngineCtrlFactory},
    {&CLSID_CommEnginePropPage, "PellinX.CommEnginePropPage.1", EPellinxClassKind::PropertyPage,
     IDS_ENGINE_PAGE_TYPENAME, 0, 0, &CommEnginePropPageFactory},
    {&CLSID_TimerCtrl, "PellinX.TimerCtrl.1", EPellinxClassKind::Control, IDS_TIMER_TYPENAME, IDB_TIMER,
     kControlStatus, &TimerCtrlFactory},
    {&CLSID_TimerPropPage, "PellinX.TimerPropPage.1", EPellinxClassKind::PropertyPage, IDS_TIMER_TYPENAME, 0,
     0, &TimerPropPageFactory},
    {&CLSID_DynLabelCtrl, "PellinX.DynLabelCtrl.1", EPellinxClassKind::Control, IDS_DYNLABEL_TYPENAME,
     IDB_DYNLABEL, kLabelStatusBits, &DynLabelCtrlFactory},
    {&CLSID_DynStationStateCtrl, "PellinX.DynStationStateCtrl.1", EPellinxClassKind::Control,
     IDS_STATIONSTATE_TYPENAME, IDB_STATIONSTATE, kLabelStatusBits, &DynStationStateCtrlFactory},
    {&CLSID_DynDateCtrl, "PellinX.DynDateCtrl.1", EPellinxClassKind::Control, IDS_DYNDATE_TYPENAME,
     IDB_DYNDATE, kClockStatusBits, &DynDateCtrlFactory},
    {&CLSID_DynTimeCtrl, "PellinX.DynTimeCtrl.1", EPellinxClassKind::Control, IDS_DYNTIME_TYPENAME,
     IDB_DYNTIME, kClockStatusBits, &DynTimeCtrlFactory},
    {&CLSID_DynLabelPropPage, "PellinX.DynLabelPropPage.1", EPellinxClassKind::PropertyPage,
     IDS_LABEL_GENERAL_TYPENAME, 0, 0, &DynLabelPropPageFactory},
    {&CLSID_DynLabelFormatPropPage, "PellinX.DynLabelFormatPropPage", EPellinxClassKind::PropertyPage,
     IDS_LABEL_FORMAT_TYPENAME, 0, 0, &DynLabelFormatPropPageFactory},
    {&CLSID_DynLabelPropPageAppearance, "PellinX.DynLabelAppearancePropPage", EPellinxClassKind::PropertyPage,
     IDS_LABEL_APPEARANCE_TYPENAME, 0, 0, &DynLabelPropPageAppearanceFactory},
    {&CLSID_DynLabelPropPageWrite, "PellinX.CDynLabelPropPageWrite", EPellinxClassKind::PropertyPage,
     IDS_LABEL_WRITE_TYPENAME, 0, 0, &DynLabelPropPageWriteFactory},
    {&CLSID_DynLabelPropPageOptions, "PellinX.CDynLabelPropPageOptions", EPellinxClassKind::PropertyPage,
     IDS_LABEL_OPTIONS_TYPENAME, 0, 0, &DynLabelPropPageOptionsFactory},
    {&CLSID_DynStationStatePropPage, "PellinX.DynStationStatePropPageAppearance", EPellinxClassKind::PropertyPage,
     IDS_STATIONSTATE_PAGE_TYPENAME, 0, 0, &DynStationStatePropPageFactory},
    {&CLSID_DynTimeFormatPage, "PellinX.DynTimePropPageFormat", EPellinxClassKind::PropertyPage,
     IDS_CLOCK_FORMAT_TYPENAME, 0, 0, &DynTimePropPageFormatFactory},
    {&CLSID_DynTimePollingPage, "PellinX.CDynTimePropPagePolling", EPellinxClassKind::PropertyPage,
     IDS_CLOCK_POLLING_TYPENAME, 0, 0, &DynTimePropPagePollingFactory},
    {&CLSID_DynGridCtrl, "PellinX.DynGridCtrl.1", EPellinxClassKind::Control, IDS_DYNGRID_TYPENAME, IDB_DYNGRID,
     kGridStatusBits, &DynGridCtrlFactory},
    {&CLSID_GridColumn, QX_GRIDCOLUMN_PROGID, EPellinxClassKind::Automation, 0, 0, 0, &CColumn::CreateClassFactory},
    {&CLSID_DynGridPropPage, "PellinX.DynGridPropPage.1", EPellinxClassKind::PropertyPage,
     IDS_DYNGRID_PAGE_TYPENAME, 0, 0, &DynGridPropPageFactory},
    {&CLSID_DynGridPropPageLayout, "PellinX.CDynGridPropPageLayout", EPellinxClassKind::PropertyPage,
     IDS_DYNGRID_LAYOUT_PAGE_TYPENAME, 0, 0, &DynGridPropPageLayoutFactory},
    {&CLSID_DynGridPropPageOptions, "PellinX.CDynGridPropPageOptions", EPellinxClassKind::PropertyPage,
     IDS_DYNGRID_OPTIONS_PAGE_TYPENAME, 0, 0, &DynGridPropPageOptionsFactory},
    {&CLSID_PellinxVersionInfo, "PELLINX.VersionInfo", EPellinxClassKind::Automation, 0, 0, 0,
     &VersionInfoFactory},
    {&CLSID_PellinxCollection, "Quillmark.Collection", EPellinxClassKind::Automation, 0, 0, 0,
     &COleArrayCmdTarget::CreateClassFactory},
    {&CLSID_LoggedTag, QX_LOGGEDTAG_PROGID, EPellinxClassKind::Automation, 0, 0, 0,
     &CLoggedTag::CreateClassFactory},
    {&CLSID_AlarmListCtrl, "PELLINX.AlarmListCtrl.1", EPellinxClassKind::Control, IDS_ALARMLIST_TYPENAME,
     IDB_ALARMLIST, kAlarmListStatusBits, &AlarmListCtrlFactory},
    {&CLSID_AlarmListPropPage, "PELLINX.AlarmListPropPage.1", EPellinxClassKind::PropertyPage,
     IDS_ALARMLIST_PAGE_TYPENAME, 0, 0, &AlarmListPropPageFactory},
    {&CLSID_DynChartCtrl, QX_DYNCHART_PROGID, EPellinxClassKind::Control, IDS_DYNCHART_TYPENAME, IDB_DYNCHART,
     kDynChartStatusBits, &DynChartCtrlFactory},
    {&CLSID_DynChronoCtrl, QX_DYNCHRONO_PROGID, EPellinxClassKind::Control, IDS_DYNCHRONO_TYPENAME, IDB_DYNCHRONO,
     kDynChartStatusBits, &DynChronoCtrlFactory},
    {&CLSID_DynSamplingCtrl, QX_DYNSAMPLING_PROGID, EPellinxClassKind::Control, IDS_DYNSAMPLING_TYPENAME,
     IDB_DYNSAMPLING, kDynChartStatusBits, &DynSamplingCtrlFactory},
    {&CLSID_DynChartLoggedTagsPage, "PellinX.DynChartPropPage.1", EPellinxClassKind::PropertyPage,
     IDS_DYNCHART_TAGS_TYPENAME, 0, 0, &DynChartPropPageFactory},
    {&CLSID_DynChartLayoutPage, "PellinX.CDynChartPropPageLayout.1", EPellinxClassKind::PropertyPage,
     IDS_DYNCHART_LAYOUT_TYPENAME, 0, 0, &DynChartPropPageLayoutFactory},
    {&CLSID_DynChronoPropPage, "PellinX.DynChronoPropPage.1", EPellinxClassKind::PropertyPage,
     IDS_DYNCHRONO_PAGE_TYPENAME, 0, 0, &DynChronoPropPageFactory},
    {&CLSID_DynSamplingLayoutPropPage, "PellinX.DynSamplingPropPageLayout.1", EPellinxClassKind::PropertyPage,
     IDS_DYNSAMPLING_LAYOUT_TYPENAME, 0, 0, &DynSamplingPropPageLayoutFactory},
};
// The count is derived from the array, so a new row needs no other change here.
const size_t kPellinxClassRowCount = sizeof kPellinxClassRows / sizeof kPellinxClassRows[0];

// The base factory gets the row's CLSID, creation function and ProgID. m_row is a reference, so
// the row must outlive the factory; the table's static storage ensures that.
CPellinxClassFactory::CPellinxClassFactory(const SPellinxClassRow& row)
    : COleObjectFactory(*row.clsid, row.createFactory, row.progId), m_row(row)
{
}

BOOL CPellinxClassFactory::UpdateRegistry(BOOL bRegister)
{
    // The row's kind chooses the registration: controls and pages have their own framework calls,
    // and automation rows fall through to the base factory's.
    switch (m_row.kind) {
    case EPellinxClassKind::Control:
        // A control is removed by its CLSID and ProgID.
        if (!bRegister)
            return AfxOleUnregisterClass(m_clsid, m_progId);
        // Controls register as apartment-threaded with the row's status bits and bitmap, tied to
        // the module's type library and version 8.23. These are the same constants the type
        // library is registered with, so the control entries point at that library.
        return AfxOleRegisterControlClass(m_module, m_clsid, m_progId, TypeNameOf(m_row), m_row.bitmapId,
                                          afxRegApartmentThreading, m_row.miscStatus, LIBID_PellinX,
                                          kPellinxTypeLibMajor, kPellinxTypeLibMinor);
    case EPellinxClassKind::PropertyPage:
        // Pages are registered without a ProgID, so they are removed by CLSID alone.
        if (!bRegister)
            return AfxOleUnregisterClass(m_clsid, nullptr);
        return AfxOleRegisterPropertyPageClass(m_module, m_clsid, TypeNameOf(m_row));
    // An automation row breaks out to the base UpdateRegistry, which uses the ProgID given in the
    // constructor.
    case EPellinxClassKind::Automation:
        break;
    }
    return COleObjectFactory::UpdateRegistry(bRegister);
}

// The name given to the base becomes the module's title, the last key of its profile path.
CPellinXApp::CPellinXApp() : COleControlModule("PellinX") {}

BOOL CPellinXApp::InitInstance()
{
    // When the base start fails, its result is returned at once: the chart library is not started
    // and no registry key is set.
    const BOOL result = COleControlModule::InitInstance();
    if (!result)
        return result;
    InitVistrelDLL();
    // SetRegistryKey runs after the base start, so the profile lives under Software\Quillmark.
    SetRegistryKey("Quillmark");
    return result;
}

HRESULT RegisterPellinxModule()
{
    // The type names of the registration are the bundle's, in English.
    LoadLanguageDll(9);
    // The type library is registered first. When that fails, SELFREG_E_TYPELIB is returned and no
    // class is registered.
    if (!AfxOleRegisterTypeLib(AfxGetModuleInstance(), LIBID_PellinX, kPellinxTypeLibMajor,
                               kPellinxTypeLibMinor, "PellinX"))
        return SELFREG_E_TYPELIB;
    // UpdateRegistryAll calls UpdateRegistry on each factory of the module, so each row is
    // registered by its kind; a FALSE result gives SELFREG_E_CLASS.
    if (!COleObjectFactory::UpdateRegistryAll(TRUE))
        return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT UnregisterPellinxModule()
{
    // Unregistration keeps the same order. When the type library cannot be removed,
    // SELFREG_E_TYPELIB is returned and the classes stay registered.
    if (!AfxOleUnregisterTypeLib(LIBID_PellinX, kPellinxTypeLibMajor, kPellinxTypeLibMinor))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(FALSE))
        return SELFREG_E_CLASS;
    return S_OK;
}
