// Creation by CLSID: the registered library is checked, loaded once and asked for its class
// object; libraries stay loaded until they say they can go.
#include "com/objbase.h"

#include "comregistry.h"

#include "base/textconv.h"
#include "base/trace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <list>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CLibrary
{
    std::string path;
    void* handle = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    // Since when DllCanUnloadNow has said yes without the library being used in between.
    std::optional<std::chrono::steady_clock::time_point> idleSince;
};

// The thread that releases a library's last object still runs the library's code for a few
// instructions after its count reached zero: unloading waits until the library has been idle
// this long, unless the caller asks for no delay.
constexpr DWORD kDefaultUnloadDelayMs = 2000;

// One lock over loading, asking and unloading: a library is never unloaded between the
// moment it is found and the moment its class object (which locks it) exists. Recursive, so
// that a library may create objects while it is being loaded or asked.
struct CLibraryTable
{
    std::recursive_mutex mutex;
    std::list<CLibrary> libraries; // stable addresses while a library is being asked
};

CLibraryTable& Table()
{
    // Never destroyed: objects released by other libraries' static destructors may still
    // reach it at exit.
    static CLibraryTable* s_table = new CLibraryTable;
    return *s_table;
}

// Class objects the process offers itself (CoRegisterClassObject).
struct CProcessClass
{
    DWORD cookie;
    CLSID clsid;
    IUnknown* object;
};

struct CProcessClassTable
{
    std::mutex mutex;
    std::list<CProcessClass> classes;
    DWORD nextCookie = 1;
};

CProcessClassTable& ProcessClasses()
{
    static CProcessClassTable* s_table = new CProcessClassTable;
    return *s_table;
}

// The process's own class object of clsid with a reference, or null.
IUnknown* ProcessClassObject(REFCLSID clsid)
{
    CProcessClassTable& table = ProcessClasses();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const CProcessClass& entry : table.classes) {
        if (IsEqualGUID(entry.clsid, clsid)) {
            entry.object->AddRef();
            return entry.object;
        }
    }
    return nullptr;
}

bool OwnerIsTrusted(const struct stat& st)
{
    return st.st_uid == geteuid() || st.st_uid == 0;
}

// A directory others can write to lets them swap the names in it, unless it is sticky.
std::string DirectoryProblem(const std::string& dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return "cannot examine " + dir + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return dir + " is not a directory";
    if (!OwnerIsTrusted(st))
        return dir + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return dir + " is writable by group or others";
    return {};
}

std::string DirectoriesProblem(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string problem = DirectoryProblem(path.substr(0, slash));
        if (!problem.empty())
            return problem;
    }
    return DirectoryProblem("/");
}

struct CPathCheck
{
    HRESULT hr = S_OK;
    std::string problem;
    std::string resolved;
};

CPathCheck CheckLibraryPath(const std::string& path)
{
    CPathCheck check;
    if (path.empty() || path[0] != '/') {
        check.hr = E_ACCESSDENIED;
        check.problem = "the library path '" + path + "' is not absolute";
        return check;
    }
    char resolved[PATH_MAX];
    if (path.size() >= PATH_MAX || !realpath(path.c_str(), resolved)) {
        check.hr = CO_E_DLLNOTFOUND;
        check.problem = path + ": " + std::strerror(path.size() >= PATH_MAX ? ENAMETOOLONG : errno);
        return check;
    }
    check.resolved = resolved;
    check.problem = DirectoriesProblem(path);
    if (check.problem.empty() && check.resolved != path)
        check.problem = DirectoriesProblem(check.resolved);
    struct stat st;
    if (check.problem.empty()) {
        if (stat(resolved, &st) != 0)
            check.problem = "cannot examine " + check.resolved + ": " + std::strerror(errno);
        else if (!S_ISREG(st.st_mode))
            check.problem = check.resolved + " is not a regular file";
        else if (!OwnerIsTrusted(st))
            check.problem = check.resolved + " belongs to another user";
        else if (st.st_mode & (S_IWGRP | S_IWOTH))
            check.problem = check.resolved + " is writable by group or others";
    }
    if (!check.problem.empty())
        check.hr = E_ACCESSDENIED;
    return check;
}

// Finds or loads the library at path. Called with the table locked.
HRESULT Library(const std::string& path, CLibrary*& out)
{
    CPathCheck check = CheckLibraryPath(path);
    if (FAILED(check.hr)) {
        Trace("com", "library refused: %s", check.problem.c_str());
        return check.hr;
    }
    CLibraryTable& table = Table();
    for (CLibrary& library : table.libraries) {
        if (library.path == check.resolved) {
            library.idleSince.reset();
            out = &library;
            return S_OK;
        }
    }
    void* handle = dlopen(check.resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        Trace("com", "cannot load %s: %s", check.resolved.c_str(), reason ? reason : "?");
        return CO_E_DLLNOTFOUND;
    }
    CLibrary library;
    library.path = check.resolved;
    library.handle = handle;
    library.getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(handle, QX_DLLGETCLASSOBJECT_NAME));
    library.canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle, QX_DLLCANUNLOADNOW_NAME));
    if (!library.getClassObject) {
        Trace("com", "%s has no %s", check.resolved.c_str(), QX_DLLGETCLASSOBJECT_NAME);
        dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    Trace("com", "loaded %s", check.resolved.c_str());
    table.libraries.push_back(std::move(library));
    out = &table.libraries.back();
    return S_OK;
}

struct CThreadInit
{
    unsigned count = 0;
    DWORD model = 0;
};

thread_local CThreadInit t_init;

} // namespace

std::string ComLibraryPathProblem(const std::string& path)
{
    return CheckLibraryPath(path).problem;
}

size_t LoadedComLibraryCount()
{
    CLibraryTable& table = Table();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    return table.libraries.size();
}

extern "C" {

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID, DWORD coInit)
{
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_init.count > 0) {
        if (t_init.model != model)
            return RPC_E_CHANGED_MODE;
        ++t_init.count;
        return S_FALSE;
    }
    t_init.count = 1;
    t_init.model = model;
    return S_OK;
}

void CoUninitialize(void)
{
    if (t_init.count == 0)
        return;
    --t_init.count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID iid, LPVOID* object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (serverInfo)
        return E_INVALIDARG;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (IUnknown* own = ProcessClassObject(clsid)) {
        const HRESULT hr = own->QueryInterface(iid, object);
        own->Release();
        return hr;
    }
    std::string path;
    const LONG read = qxcom::ReadClassText(qxcom::ClsidKeyPath(clsid) + "\\InprocServer32", nullptr, path);
    if (read == ERROR_FILE_NOT_FOUND)
        return REGDB_E_CLASSNOTREG;
    if (read == ERROR_INVALID_DATA || (read == ERROR_SUCCESS && path.empty()))
        return REGDB_E_INVALIDVALUE;
    if (read != ERROR_SUCCESS)
        return REGDB_E_READREGDB;
    CLibraryTable& table = Table();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    CLibrary* library = nullptr;
    HRESULT hr = Library(path, library);
    if (FAILED(hr))
        return hr;
    const LPFNGETCLASSOBJECT getClassObject = library->getClassObject;
    hr = getClassObject(clsid, iid, object);
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD, DWORD, LPDWORD cookie)
{
    if (!object || !cookie)
        return E_INVALIDARG;
    CProcessClassTable& table = ProcessClasses();
    std::lock_guard<std::mutex> lock(table.mutex);
    object->AddRef();
    *cookie = table.nextCookie++;
    table.classes.push_back({*cookie, clsid, object});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    IUnknown* object = nullptr;
    {
        CProcessClassTable& table = ProcessClasses();
        std::lock_guard<std::mutex> lock(table.mutex);
        for (auto it = table.classes.begin(); it != table.classes.end(); ++it) {
            if (it->cookie == cookie) {
                object = it->object;
                table.classes.erase(it);
                break;
            }
        }
    }
    if (!object)
        return E_INVALIDARG;
    object->Release(); // outside the lock: the object may go, and with it what it holds
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // An aggregated object can only be asked for its inner IUnknown.
    if (outer && !IsEqualIID(iid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

void CoFreeUnusedLibraries(void)
{
    CoFreeUnusedLibrariesEx(INFINITE, 0);
}

void CoFreeUnusedLibrariesEx(DWORD delay, DWORD)
{
    if (delay == INFINITE)
        delay = kDefaultUnloadDelayMs;
    const auto now = std::chrono::steady_clock::now();
    CLibraryTable& table = Table();
    std::lock_guard<std::recursive_mutex> lock(table.mutex);
    for (auto it = table.libraries.begin(); it != table.libraries.end();) {
        bool unload = false;
        if (it->canUnloadNow && it->canUnloadNow() == S_OK) {
            if (!it->idleSince)
                it->idleSince = now;
            unload = now - *it->idleSince >= std::chrono::milliseconds(delay);
        } else {
            it->idleSince.reset();
        }
        if (unload) {
            Trace("com", "unloading %s", it->path.c_str());
            dlclose(it->handle);
            it = table.libraries.erase(it);
        } else {
            ++it;
        }
    }
}

} // extern "C"
