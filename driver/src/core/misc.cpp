// Small exports: freeing what the driver handed out, and the driver's version.
#include "commerror.h"
#include "pellin.h"

#include <cstdlib>

#if !defined(PELLIN_VERSION_MAJOR) || !defined(PELLIN_VERSION_MINOR) || !defined(PELLIN_VERSION_BUILD)
#error "the build gives the driver's version (PELLIN_VERSION_MAJOR, _MINOR, _BUILD)"
#endif

extern "C" {

PELLIN_API int PellinFree(void* buffer)
{
    return PellinGuarded(TRUE, [&]() -> int {
        // Buffers the driver returns come from malloc, so the caller's runtime need not match ours.
        free(buffer);
        return TRUE;
    });
}

PELLIN_API int PellinGetVersion(int* major, int* minor, int* build)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!major || !minor || !build)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        *major = PELLIN_VERSION_MAJOR;
        *minor = PELLIN_VERSION_MINOR;
        *build = PELLIN_VERSION_BUILD;
        return TRUE;
    });
}

} // extern "C"
