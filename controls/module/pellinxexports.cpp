// The module's objects and exports: its application object, one factory per class row, and the
// four exports of a component library. The application starts on the first thread that asks
// for a class, not while the library loads.
#include "framework/pellinxmodule.h"

namespace {

CPellinXApp theApp;
CPellinxClassFactory s_factories[] = {
    CPellinxClassFactory(kPellinxClassRows[0]), CPellinxClassFactory(kPellinxClassRows[1]),
    CPellinxClassFactory(kPellinxClassRows[2]), CPellinxClassFactory(kPellinxClassRows[3]),
    CPellinxClassFactory(kPellinxClassRows[4]),
};

} // namespace

extern "C" QX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    if (object)
        *object = nullptr;
    if (!theApp.EnsureInitialized())
        return E_FAIL;
    return AfxDllGetClassObject(clsid, iid, object);
}

extern "C" QX_EXPORT HRESULT DllCanUnloadNow(void)
{
    return AfxDllCanUnloadNow();
}

extern "C" QX_EXPORT HRESULT DllRegisterServer(void)
{
    return RegisterPellinxModule();
}

extern "C" QX_EXPORT HRESULT DllUnregisterServer(void)
{
    return UnregisterPellinxModule();
}
