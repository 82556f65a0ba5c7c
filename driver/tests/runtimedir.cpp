// Each process of this test program gets a runtime directory of its own before the driver,
// linked into it, attaches: the shared section and the named mutexes of test processes that
// run side by side then never meet.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ftw.h>
#include <sys/stat.h>

namespace {

char g_runtimeDir[PATH_MAX];

// A priority puts this before the driver's own constructor, which runs without one.
__attribute__((constructor(101))) void MakePrivateRuntimeDirectory()
{
    const char* base = getenv("TMPDIR");
    snprintf(g_runtimeDir, sizeof g_runtimeDir, "%s/pellin-tests-XXXXXX", base && *base ? base : "/tmp");
    if (!mkdtemp(g_runtimeDir)) {
        g_runtimeDir[0] = '\0';
        return;
    }
    setenv("QX_RUNTIME_DIR", g_runtimeDir, 1);
}

// ... and this after the driver's destructor.
__attribute__((destructor(101))) void RemovePrivateRuntimeDirectory()
{
    if (g_runtimeDir[0])
        nftw(
            g_runtimeDir, [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); },
            16, FTW_DEPTH | FTW_PHYS);
}

} // namespace
