// A runtime directory of the program's own, made before anything in the process makes a named
// object (the priority puts it before the constructors that run without one, a linked-in
// driver's among them) and removed after their destructors. Test and benchmark programs that
// run side by side then never share a named mutex, a shared section or a device table.
//
// Include it in exactly one source file of a program: it defines the constructor and the
// destructor that do the work.
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>

namespace {

char g_privateRuntimeDir[PATH_MAX];

__attribute__((constructor(101))) void MakePrivateRuntimeDirectory()
{
    const char* base = getenv("TMPDIR");
    snprintf(g_privateRuntimeDir, sizeof g_privateRuntimeDir, "%s/qx-runtime-XXXXXX",
             base && *base ? base : "/tmp");
    if (!mkdtemp(g_privateRuntimeDir)) {
        g_privateRuntimeDir[0] = '\0';
        return;
    }
    setenv("QX_RUNTIME_DIR", g_privateRuntimeDir, 1);
}

__attribute__((destructor(101))) void RemovePrivateRuntimeDirectory()
{
    if (g_privateRuntimeDir[0])
        nftw(
            g_privateRuntimeDir,
            [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
}

} // namespace
