// The module's objects and exports: its application object, one factory per class row, and the
// four exports of a component library. The application starts on the first thread that asks
// for a class, not while the library loads.
#include "framework/controlstep.h"
#include "framework/engine.h"
#include "framework/pellinxmodule.h"
#include "framework/valuewrite.h"

#include <deque>

namespace {

CPellinXApp theApp;
// One per row of the table, made in place (a factory is not moved once it has joined the list):
// a row added to the table has its factory without a change here.
std::deque<CPellinxClassFactory> s_factories;
const bool s_factoriesMade = [] {
    for (size_t i = 0; i < kPellinxClassRowCount; ++i)
        s_factories.emplace_back(kPellinxClassRows[i]);
    return true;
}();

// Ends a started application when the library unloads (or the process ends), before the
// application object itself goes: made after it, so destroyed first.
struct SModuleEnd
{
    ~SModuleEnd()
    {
        if (theApp.IsInitialized())
            theApp.ExitInstance();
    }
} s_moduleEnd;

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
    // A thread of the module's still in a driver call (a silent unit's) runs its code, and so
    // does a control's step posted and not yet run.
    if (GetCommEngine().IsThreadRunning() || IsValueWriteUnderWay() || ControlStepsPending())
        return S_FALSE;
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
