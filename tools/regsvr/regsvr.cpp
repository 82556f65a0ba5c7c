// qxregsvr [-u] <library.so>...: registers (or with -u unregisters) component libraries by
// calling their DllRegisterServer (DllUnregisterServer). Exit status 0 when every library
// succeeded, 1 when one failed, 2 for a usage error.
#include "com/objbase.h"
#include "qxversion.h"
#include "../common/toolsupport.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

const char* ResultText(HRESULT hr)
{
    switch (hr) {
    case SELFREG_E_CLASS:
        return "the registry store refused a class entry";
    case SELFREG_E_TYPELIB:
        return "the registry store refused the type library entry";
    case TYPE_E_REGISTRYACCESS:
        return "the registry store refused the type library entry";
    case E_INVALIDARG:
        return "invalid registration data";
    case E_OUTOFMEMORY:
        return "out of memory";
    case E_UNEXPECTED:
        return "the library could not find its own path";
    default:
        return "failed";
    }
}

// The usage: asked for (-h, --help) on standard output, after a bad command line on standard error.
int Usage(FILE* to = stderr)
{
    std::fprintf(to, "usage: qxregsvr [-u] <library.so>... | --version | --help\n"
                     "  registers component libraries in the registry store; -u unregisters them\n");
    return 2;
}

// Registers or unregisters one library; false on failure, with the reason on stderr.
bool Process(const char* argument, bool unregister)
{
    char resolved[PATH_MAX];
    if (!realpath(argument, resolved)) {
        std::fprintf(stderr, "qxregsvr: %s: %s\n", argument, std::strerror(errno));
        return false;
    }
    if (!unregister) {
        // Registering a library that creation would refuse only leaves a class that fails later.
        const std::string problem = ComLibraryPathProblem(resolved);
        if (!problem.empty()) {
            std::fprintf(stderr, "qxregsvr: %s: refused: %s\n", resolved, problem.c_str());
            return false;
        }
    }
    void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        std::fprintf(stderr, "qxregsvr: %s: cannot load: %s\n", resolved, reason ? reason : "unknown error");
        return false;
    }
    const char* name = unregister ? QX_DLLUNREGISTERSERVER_NAME : QX_DLLREGISTERSERVER_NAME;
    auto entry = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(handle, name));
    bool ok = false;
    if (!entry) {
        std::fprintf(stderr, "qxregsvr: %s: not a component library (no %s)\n", resolved, name);
    } else {
        const HRESULT hr = entry();
        ok = SUCCEEDED(hr);
        if (ok)
            std::printf("qxregsvr: %s %s\n", unregister ? "unregistered" : "registered", resolved);
        else
            std::fprintf(stderr, "qxregsvr: %s: %s failed: 0x%08X (%s)\n", resolved, name, unsigned(hr),
                         ResultText(hr));
    }
    // The library may have started threads or left objects behind: leave it loaded until exit.
    return ok;
}

int ToolMain(int argc, char** argv)
{
    bool unregister = false;
    std::vector<const char*> libraries;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        if (options && std::strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (options && std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
        } else if (options && (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)) {
            Usage(stdout);
            return 0;
        } else if (options && std::strcmp(argv[i], "--version") == 0) {
            std::printf("qxregsvr (Quorix) %s\n", QX_VERSION);
            return 0;
        } else if (options && argv[i][0] == '-') {
            std::fprintf(stderr, "qxregsvr: unknown option %s\n", argv[i]);
            return Usage();
        } else {
            libraries.push_back(argv[i]);
        }
    }
    if (libraries.empty())
        return Usage();
    bool allOk = true;
    for (const char* library : libraries)
        allOk = Process(library, unregister) && allOk;
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxregsvr", ToolMain(argc, argv));
}
