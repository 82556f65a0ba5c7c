// The module loaded by a container, used until it has loaded the driver, and unloaded: the
// driver goes with it and nothing is left behind (the sanitizer's leak check at the end of the
// process). It runs in a process of its own, since a process that already holds the driver
// (another test's) would hide whether the module gave it back.
#include "../fakecontainer.h"

#include "framework/driverbinding.h"
#include "framework/enginectrl.h"

#include "com/dispatch.h"
#include "com/objbase.h"
#include "ui/modal.h"
#include "ui/olecontrol.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Fontconfig keeps its caches for the life of the process once text was drawn (the about box
// draws): those blocks are no leak of the module's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

constexpr const char* kChildVariable = "QX_PELLINX_UNLOAD_CHILD";

bool DriverMapped()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libpellin.so") != std::string::npos)
            return true;
    }
    return false;
}

// The child's run; its exit status tells the parent what happened.
enum EChildStatus {
    kUnloaded = 0,
    kNotLoaded = 10,   // the module could not be loaded or made no control
    kNoDriver = 11,    // the about box never loaded the driver
    kKeptModule = 12,  // the module stayed after the last close: no ExitInstance to judge
    kKeptDriver = 13,  // the module went, the driver stayed
    kLoaderKeeps = 14, // the loader keeps the driver after its last close whoever closes it
};

// The driver beside the module, as the module finds it.
std::string DriverPath()
{
    const std::string module = QX_PELLINX_LIBRARY;
    return module.substr(0, module.rfind('/') + 1) + kPellinLibraryName;
}

int RunChild()
{
    // Some builds mark symbols of a library unique, and the loader then never unloads it.
    if (void* driver = dlopen(DriverPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {
        dlclose(driver);
        if (DriverMapped())
            return kLoaderKeeps;
    }
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDOK; });
    void* module = dlopen(QX_PELLINX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return kNotLoaded;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
    using CanUnloadNow = HRESULT (*)();
    auto getClassObject = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNow>(dlsym(module, "DllCanUnloadNow"));
    IClassFactory* factory = nullptr;
    if (!getClassObject || !canUnloadNow ||
        FAILED(getClassObject(CLSID_CommEngineCtrl, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return kNotLoaded;
    IDispatch* control = nullptr;
    const HRESULT made = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control));
    factory->Release();
    if (FAILED(made) || !control)
        return kNotLoaded;
    // A site gives the module its language, and so the about box its dialog; the box shows the
    // driver's version: the first use that loads it.
    IOleObject* object = nullptr;
    CComPtr<fakecontainer::CFakeSite> site(new fakecontainer::CFakeSite);
    if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        object->SetClientSite(site);
        InvokeByName(control, "AboutBox", DISPATCH_METHOD, {}, nullptr);
        object->SetClientSite(nullptr);
        object->Release();
    }
    control->Release();
    SetModalLoopHook(nullptr);
    if (!DriverMapped())
        return kNoDriver;
    if (canUnloadNow() != S_OK)
        return kNotLoaded;
    dlclose(module);
    if (void* still = dlopen(QX_PELLINX_LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return kKeptModule;
    }
    return DriverMapped() ? kKeptDriver : kUnloaded;
}

TEST(PellinxModuleUnload, TheDriverGoesWithTheModuleAndNothingLeaks)
{
    if (std::getenv(kChildVariable)) {
        std::exit(RunChild());
    }
    const std::string command =
        std::string(kChildVariable) + "=1 /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=PellinxModuleUnload.TheDriverGoesWithTheModuleAndNothingLeaks "
        ">/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    if (code == kKeptModule || code == kLoaderKeeps) {
        GTEST_SKIP() << "the loader keeps a library loaded after its last close";
    }
    EXPECT_EQ(code, kUnloaded) << "10 not loaded, 11 no driver, 13 driver kept, "
                                  "else the sanitizer's report";
}

} // namespace
