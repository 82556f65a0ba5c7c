/*
 * Answers Win32-style process queries from Linux sources: the working directory from getcwd, and
 * module file names from dladdr, with /proc/self/exe standing in for the main program. The main
 * program is recognised by comparing the load base of an address with the base that holds the
 * program headers from the auxiliary vector. Each function reports its size or failure in the
 * Win32 manner.
 */
#include "kernel/process.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/winerror.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <limits.h>
#include <sys/auxv.h>
#include <unistd.h>

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif

namespace {

bool ExecutablePath(std::string& path)
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink does not add a NUL, and a result that fills the whole buffer may be cut short, so
    // both cases fail.
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return false;
    path.assign(buffer, size_t(length));
    return true;
}

// The main program's base: its program headers lie inside it.
const void* MainProgramBase()
{
    Dl_info info{};
    const void* headers = reinterpret_cast<const void*>(getauxval(AT_PHDR));
    return headers && dladdr(headers, &info) ? info.dli_fbase : nullptr;
}

} // namespace

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    std::string dir(256, '\0');
    // The buffer doubles from 256 bytes; once it reaches 1 MiB, a further ERANGE fails.
    while (!getcwd(dir.data(), dir.size())) {
        if (errno != ERANGE || dir.size() >= (size_t(1) << 20)) {
            SetLastErrorFromErrno(errno);
            return 0;
        }
        dir.resize(dir.size() * 2);
    }
    // getcwd leaves NULs after the path, so trimming gives its real length.
    dir.resize(strlen(dir.c_str()));
    // A 10-character directory with size 10 gets 11, the size needed including the NUL.
    if (!buffer || size <= dir.size())
        return DWORD(dir.size() + 1);
    memcpy(buffer, dir.c_str(), dir.size() + 1);
    return DWORD(dir.size());
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    std::string path;
    if (!module) {
        if (!ExecutablePath(path)) {
            SetLastErrorFromErrno(errno);
            return 0;
        }
    } else {
        Dl_info info{};
        if (!dladdr(module, &info) || !info.dli_fname) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = info.dli_fname;
        // The loader knows the main program only by the name it was started with.
        bool mainProgram = info.dli_fbase == MainProgramBase() || path.empty() || path[0] != '/';
        if (mainProgram && !ExecutablePath(path)) {
            SetLastErrorFromErrno(errno);
            return 0;
        }
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < size) {
        memcpy(buffer, path.c_str(), path.size() + 1);
        return DWORD(path.size());
    }
    // Cut like Win32 does (NUL-terminated, the full size returned), but never inside a character.
    size_t kept = Utf8CutLength(path, size - 1);
    memcpy(buffer, path.data(), kept);
    buffer[kept] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

HMODULE ModuleOfAddress(const void* address)
{
    Dl_info info{};
    if (!address || !dladdr(address, &info))
        return nullptr;
    return info.dli_fbase;
}
