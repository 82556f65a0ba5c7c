// Loading and unloading of the driver in a process.
//
// The constructor may run before the dynamic initialisers of the driver's other files, and the
// destructor after the destructors of their statics (at exit), so everything both touch is
// constant-initialised and trivially destructible. Loading always succeeds: what cannot be had
// (a mutex, the shared section) is reported to the debug output and the driver does without.
#include "attach.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "logon.h"

#include <cstdio>
#include <ctime>

namespace {

HANDLE g_fileMutex = nullptr;
HANDLE g_runningMarker = nullptr;

HANDLE CreateDriverMutex(const char* name, const char* failure)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) {
        char text[64];
        snprintf(text, sizeof text, "\nGetLastError()=%d\n", int(GetLastError()));
        OutputDebugStringA(failure);
        OutputDebugStringA(text);
    }
    return mutex;
}

void CloseDriverHandle(HANDLE& handle)
{
    if (handle) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

__attribute__((constructor)) void PellinProcessAttach()
{
    LastErrorKeeper keep;
    // The log's and the clock's time conversions use the time-zone data.
    tzset();
    SharedDataAttach();
    g_fileMutex = CreateDriverMutex(
        "TDriverFileMutex",
        "Pellin: failed to create a mutex for timestamps file. Partial download will be disabled.");
    DiagnosticLogAttach();
    // Other programs tell from this name that the driver is in use.
    g_runningMarker = CreateMutexA(nullptr, FALSE, "QM_Pellin_Running");
    ConnectionsAttach();
    FileContextsAttach();
    LogonAttach();
}

__attribute__((destructor)) void PellinProcessDetach()
{
    LastErrorKeeper keep;
    DiagnosticLogDetach();
    CloseDriverHandle(g_fileMutex);
    ConnectionsDetach();
    FileContextsDetach();
    CloseDriverHandle(g_runningMarker);
    SharedDataDetach();
}

} // namespace

HANDLE TimestampsFileMutex()
{
    return g_fileMutex;
}
