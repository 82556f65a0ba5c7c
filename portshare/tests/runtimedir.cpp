// Each process of this test program gets a runtime directory of its own before anything
// makes a named object, so test programs running side by side never share a device table.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>

namespace {

char g_runtimeDir[PATH_MAX];

__attribute__((constructor(101))) void MakePrivateRuntimeDirectory()
{
    const char* base = getenv("TMPDIR");
    snprintf(g_runtimeDir, sizeof g_runtimeDir, "%s/portshare-tests-XXXXXX", base && *base ? base : "/tmp");
    if (!mkdtemp(g_runtimeDir)) {
        g_runtimeDir[0] = '\0';
        return;
    }
    setenv("QX_RUNTIME_DIR", g_runtimeDir, 1);
}

__attribute__((destructor(101))) void RemovePrivateRuntimeDirectory()
{
    if (g_runtimeDir[0])
        nftw(
            g_runtimeDir, [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); },
            16, FTW_DEPTH | FTW_PHYS);
}

} // namespace
