/*
 * Binds the communication driver's functions into one table of function pointers, loaded on first
 * use by dlopen from a list of candidate folders. Any function that cannot be bound is replaced by
 * a stub that returns a zero value and sets the thread's last error, so callers always have
 * something to call. RealDriver loads the table once under a lock. FreePellinDriver swaps in the
 * stubs before unloading, unless a thread has pinned the driver. A table installed by a test takes
 * precedence over the real one in PellinDriver, IsPellinDriverAvailable and GetPellinErrorText.
 */
#include "framework/driverbinding.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "base/winerror.h"
#include "kernel/process.h"
#include "registry/registry.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

// The driver's functions the module binds, each once.
#define QX_PELLIN_FUNCTIONS(X)                                                                               \
    X(HistDownloadTable)                                                                                     \
    X(PellinReadMultipleAlerts)                                                                              \
    X(PellinLogon2A)                                                                                         \
    X(PellinReadStringAbsoluteA)                                                                             \
    X(PellinReadAbsolute)                                                                                    \
    X(PellinWriteAbsolute)                                                                                   \
    X(PellinFree)                                                                                            \
    X(PellinWriteText)                                                                                       \
    X(PellinReadText)                                                                                        \
    X(PellinReadMemory)                                                                                      \
    X(PellinLogonA)                                                                                          \
    X(PellinGetListOfChoicesA)                                                                               \
    X(PellinWriteStringAbsoluteOSCA)                                                                         \
    X(PellinWriteStringAbsoluteA)                                                                            \
    X(PellinReadStringAbsoluteOSCA)                                                                          \
    X(PellinSetNumberOfRetries)                                                                              \
    X(PellinGetVersion)                                                                                      \
    X(PellinDownloadDB2)                                                                                     \
    X(PellinReadPresentationParams)                                                                          \
    X(PellinGetErrorStringA)                                                                                 \
    X(PellinGetTime)                                                                                         \
    X(PellinReadAlertByAbsoluteCode)                                                                         \
    X(PellinSetTimeout)                                                                                      \
    X(PellinGetTimeout)                                                                                      \
    X(PellinGetNumberOfRetries)                                                                              \
    X(PellinIsSocket)

namespace {

// A function of the table that could not be bound: fails as a driver call does, with the
// reason as the thread's last error.
std::atomic<DWORD> g_missingError{ERROR_MOD_NOT_FOUND};

template <class F> struct SMissing;
// Matches function pointer types only and returns a value-initialized R (0, null or FALSE). The
// error is read at call time, so it reflects the latest load or free.
template <class R, class... A> struct SMissing<R (*)(A...)>
{
    static R Call(A...)
    {
        SetLastError(g_missingError.load());
        return R();
    }
};

// A function a test's table left out: missing whether or not the real driver was found.
template <class F> struct SLeftOut;
// Unlike SMissing, its error does not depend on whether the real driver loaded.
template <class R, class... A> struct SLeftOut<R (*)(A...)>
{
    static R Call(A...)
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return R();
    }
};

// Stands in for the error-text function: it returns a non-null string and sets no last error. A
// missing driver therefore does not overwrite the caller's error, and GetPellinErrorText falls
// through to its "Unknown error code" text.
const char* MissingErrorText(uint32_t)
{
    return "";
}

// Keeps the trailing slash, so "/opt/app/bin/run" gives "/opt/app/bin/". A path without '/' gives
// an empty string, which GetPellinDriverCandidates skips.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Returns a folder ending in '/' plus a fixed subfolder, or an empty string on any failure: the
// key is missing, the value is absent or of the wrong type, or the path is relative.
std::string CommonFilesFolder()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return {};
    char value[1024] = {};
    // One byte is held back so the buffer stays terminated even if the value fills it; strnlen
    // below bounds the length as well.
    DWORD size = sizeof(value) - 1;
    DWORD type = 0;
    const LONG result =
        RegQueryValueExA(key, "CommonFilesDir", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    std::string folder(value, strnlen(value, sizeof(value)));
    // Only an absolute folder: a relative one would resolve against the current directory.
    if (folder.empty() || folder[0] != '/')
        return {};
    if (folder.back() != '/')
        folder += '/';
    return folder + "Quillmark/";
}

// Holds the process-wide state, reached only through Binding().
struct SBinding
{
    // Guards loading and freeing; the table is read without it once loaded.
    std::mutex lock;
    // Set with release after the table is filled and read with acquire, so a thread that sees true
    // also sees a complete table.
    std::atomic<bool> loaded{false};
    void* library = nullptr;
    // A thread that may still be inside the driver keeps it loaded.
    bool pinned = false;
    SPellinDriver real{};
    BOOL available = FALSE;
    // Non-null only while a test table is installed. It then points at test.
    std::atomic<const SPellinDriver*> current{nullptr};
    SPellinDriver test{};
};

SBinding& Binding()
{
    static SBinding binding;
    return binding;
}

// With a library, a missing symbol is traced and marks the table incomplete. Without one, every
// entry silently becomes the stub and complete is left alone.
template <class F> void Bind(void* library, const char* name, F& entry, BOOL& complete)
{
    entry = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    if (!entry) {
        if (library) {
            Trace("pellinx", "the driver has no function '%s'", name);
            complete = FALSE;
        }
        entry = &SMissing<F>::Call;
    }
}

void FillTable(void* library, SPellinDriver& table, BOOL& complete)
{
#define QX_BIND(name) Bind(library, #name, table.name, complete);
    QX_PELLIN_FUNCTIONS(QX_BIND)
#undef QX_BIND
    if (table.PellinGetErrorStringA == &SMissing<decltype(table.PellinGetErrorStringA)>::Call)
        table.PellinGetErrorStringA = &MissingErrorText;
}

// Tries the candidates in order and keeps the first that opens. RTLD_NOW resolves the library's
// own symbols at open time, so an unresolvable dependency shows up here as a failed candidate.
void LoadDriver(SBinding& binding)
{
    void* library = nullptr;
    for (const CString& path : GetPellinDriverCandidates()) {
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library) {
            Trace("pellinx", "driver loaded from '%s'", static_cast<const char*>(path));
            break;
        }
    }
    BOOL complete = library != nullptr;
    if (!library)
        Trace("pellinx", "the driver %s was found in none of its folders", kPellinLibraryName);
    // Set before the table is filled, so the stubs report ERROR_PROC_NOT_FOUND when the library
    // opened and ERROR_MOD_NOT_FOUND when none did.
    g_missingError = library ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND;
    FillTable(library, binding.real, complete);
    binding.library = library;
    binding.available = complete;
}

const SPellinDriver& RealDriver()
{
    SBinding& binding = Binding();
    // This is the fast path once the table is loaded. The check is repeated under the lock because
    // another thread may have loaded the table in between.
    if (!binding.loaded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(binding.lock);
        if (!binding.loaded.load(std::memory_order_relaxed)) {
            LoadDriver(binding);
            binding.loaded.store(true, std::memory_order_release);
        }
    }
    return binding.real;
}

} // namespace

// Searches in order: the executable's folder, its ../lib/, the shared folder, then this module's
// own folder. Relative folders are skipped, and duplicates keep their first position.
std::vector<CString> GetPellinDriverCandidates()
{
    std::vector<std::string> folders;
    char exe[4096] = {};
    if (GetModuleFileNameA(nullptr, exe, sizeof(exe)) > 0) {
        const std::string folder = FolderOf(exe);
        if (!folder.empty()) {
            folders.push_back(folder);
            folders.push_back(folder + "../lib/");
        }
    }
    const std::string shared = CommonFilesFolder();
    if (!shared.empty())
        folders.push_back(shared);
    Dl_info info{};
    // Asks for the file of the module that contains this very function.
    if (dladdr(reinterpret_cast<const void*>(&GetPellinDriverCandidates), &info) && info.dli_fname &&
        info.dli_fname[0] == '/')
        folders.push_back(FolderOf(info.dli_fname));
    std::vector<CString> paths;
    for (const std::string& folder : folders) {
        if (folder.empty() || folder[0] != '/')
            continue;
        const CString path((folder + kPellinLibraryName).c_str());
        bool seen = false;
        for (const CString& known : paths)
            seen = seen || known == path;
        if (!seen)
            paths.push_back(path);
    }
    return paths;
}

// Does nothing while the driver is pinned or not loaded. After it runs, loaded is false, so the
// next RealDriver call loads the driver again.
void FreePellinDriver()
{
    SBinding& binding = Binding();
    std::lock_guard<std::mutex> guard(binding.lock);
    if (binding.pinned) {
        Trace("pellinx", "the driver stays loaded: a thread may still use it");
        return;
    }
    if (!binding.loaded.load(std::memory_order_relaxed))
        return;
    // The table fails every call before the code behind it goes; the next use loads again.
    BOOL complete = FALSE;
    // The stubs go into the table before dlclose, so a reader already past the loaded check calls
    // a stub rather than unmapped code.
    FillTable(nullptr, binding.real, complete);
    g_missingError = ERROR_MOD_NOT_FOUND;
    binding.available = FALSE;
    if (binding.library)
        dlclose(binding.library);
    binding.library = nullptr;
    binding.loaded.store(false, std::memory_order_release);
}

// Nothing shown here clears pinned, so once set, FreePellinDriver keeps the library loaded.
void PinPellinDriver()
{
    SBinding& binding = Binding();
    std::lock_guard<std::mutex> guard(binding.lock);
    binding.pinned = true;
}

const SPellinDriver& PellinDriver()
{
    const SPellinDriver* test = Binding().current.load();
    return test ? *test : RealDriver();
}

// A test table always counts as available, even with entries left out. Otherwise this call
// triggers the real load first so that available is current.
BOOL IsPellinDriverAvailable()
{
    if (Binding().current.load())
        return TRUE;
    RealDriver();
    return Binding().available;
}

CString GetPellinErrorText(DWORD code)
{
    // These two codes are answered without the driver, since they mean the driver or one of its
    // functions is absent.
    if (code == ERROR_MOD_NOT_FOUND)
        return "The communication driver is not available (libpellin.so.1 was not found).";
    if (code == ERROR_PROC_NOT_FOUND)
        return "The communication driver is not available (a function is missing).";
    const char* text = PellinDriver().PellinGetErrorStringA(code);
    if (text && *text)
        return text;
    CString unknown;
    // For example, code 1234 gives "Unknown error code 4D2".
    unknown.Format("Unknown error code %X", static_cast<unsigned>(code));
    return unknown;
}

// Null restores the real driver. Otherwise the table is copied, so the caller's table need not
// outlive this call.
void SetPellinDriverForTest(const SPellinDriver* table)
{
    SBinding& binding = Binding();
    if (!table) {
        binding.current = nullptr;
        return;
    }
    binding.test = *table;
    // Entries the test left out fail as a missing function does.
    SPellinDriver& t = binding.test;
#define QX_FILL(name)                                                                                        \
    if (!t.name)                                                                                             \
        t.name = &SLeftOut<decltype(t.name)>::Call;
    QX_PELLIN_FUNCTIONS(QX_FILL)
#undef QX_FILL
    if (t.PellinGetErrorStringA == &SLeftOut<decltype(t.PellinGetErrorStringA)>::Call)
        t.PellinGetErrorStringA = &MissingErrorText;
    // Published only after every empty entry has been filled.
    binding.current = &binding.test;
}
