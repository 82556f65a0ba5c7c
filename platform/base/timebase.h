/* Time of the APIs: monotonic ticks and sleeping. */
#ifndef QX_BASE_TIMEBASE_H
#define QX_BASE_TIMEBASE_H

#include "base/wintypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds of a monotonic clock; the 32-bit form wraps after 49.7 days. */
QX_EXPORT DWORD GetTickCount(void);
QX_EXPORT ULONGLONG GetTickCount64(void);
QX_EXPORT void Sleep(DWORD milliseconds);

#ifdef __cplusplus
}
#endif

#endif
