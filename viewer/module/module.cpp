// The viewer module's exports: its application object, its factories and their registration.
// The application starts on the first thread that asks for a class, not while the library loads.
#include "control/glimmarapp.h"
#include "control/glimmarctl.h"

#include "language.h"

namespace {

CGlimmarApp theApp;
CGlimmarCtlFactory s_controlFactory;
CGlimmarPropPageFactory s_pageFactory;
CGlimmarVersionFactory s_versionFactory;

} // namespace

QX_OLE_CONTROL_MODULE_EXPORTS(theApp)

// The type names come from the language bundle; registration runs without the application.
extern "C" QX_EXPORT HRESULT DllRegisterServer(void)
{
    if (!theApp.IsInitialized())
        LoadLanguageDll(-1);
    if (!AfxOleRegisterTypeLib(AfxGetModuleInstance(), LIBID_GlimmarOCXLib, kGlimmarTypeLibMajor,
                               kGlimmarTypeLibMinor, "GlimmarOCXLib"))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(TRUE))
        return SELFREG_E_CLASS;
    return S_OK;
}

extern "C" QX_EXPORT HRESULT DllUnregisterServer(void)
{
    if (!AfxOleUnregisterTypeLib(LIBID_GlimmarOCXLib))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(FALSE))
        return SELFREG_E_CLASS;
    return S_OK;
}
