// What every kind of connection shares: time-outs, closing, the alternate I/O table a host
// installs, and RTS control of serial lines.
#include "connections.h"

#include "attach.h"
#include "commerror.h"
#include "diaglog.h"
#include "sockettable.h"

#include "base/timebase.h"
#include "kernel/handles.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// ---- Alternate I/O table ----

std::atomic<bool> g_alternateInstalled{false};
// Guards the copy of the table below; g_alternateInstalled is written only under this lock but is
// atomic so IsAlternateCommApiInstalled can read it without taking the lock.
std::mutex g_alternateLock;
// The host's table as installed, copied whole; it is zeroed when the host removes the table and at
// attach.
PellinAlternateCommAPI g_alternate{};

// ---- RTS toggled by the driver ----

// Used only off the NT family, where the line cannot toggle RTS itself.
constexpr int kRtsToggleRows = 20;
// A handle for which the driver raises and lowers RTS around writes; value holds the caller's
// nonzero mode value cut to 16 bits.
struct RtsToggleRow
{
    HANDLE file;
    WORD value; // base I/O port of the line's UART
};

CRITICAL_SECTION& RtsToggleLock()
{
    static CRITICAL_SECTION lock;
    return lock;
}

// Only the first g_rtsRowCount rows are in use, packed without gaps: a removal shifts the later
// rows down one place.
RtsToggleRow g_rtsRows[kRtsToggleRows];
int g_rtsRowCount = 0;

class CRtsTableLock
{
public:
    CRtsTableLock() { EnterCriticalSection(&RtsToggleLock()); }
    ~CRtsTableLock() { LeaveCriticalSection(&RtsToggleLock()); }
    CRtsTableLock(const CRtsTableLock&) = delete;
    CRtsTableLock& operator=(const CRtsTableLock&) = delete;
};

// Linear search of the rows in use; the caller must hold CRtsTableLock. Returns -1 when the handle
// has no row.
int FindRtsRow(HANDLE file)
{
    for (int row = 0; row < g_rtsRowCount; ++row)
        if (g_rtsRows[row].file == file)
            return row;
    return -1;
}

// On the NT family no row is ever consulted, so the answer is false without taking the lock.
bool DriverTogglesRts(HANDLE file)
{
    if (IsNtPlatform())
        return false;
    CRtsTableLock lock;
    return FindRtsRow(file) >= 0;
}

// Linux counts as the NT family: the line toggles RTS itself (RS-485 mode, or the
// platform around each write).
std::atomic<bool> g_ntPlatform{true};

// Both read time-outs get the same value with no multiplier: with 500, a read ends 500 ms after it
// starts or 500 ms after the last byte. Zero write constant and multiplier leave writes without a
// total time-out. The comm time-outs belong to the real handle, so the call is refused while a
// host table carries the I/O.
BOOL SetFileTimeout(HANDLE file, int milliseconds)
{
    if (IsAlternateCommApiInstalled())
        throw CError(PELLIN_ERR_ILLEGAL_FUNCTION);
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(file, &timeouts))
        return FALSE;
    DWORD value = static_cast<DWORD>(milliseconds);
    timeouts.ReadIntervalTimeout = value;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = value;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    return SetCommTimeouts(file, &timeouts);
}

// Reports the larger of the interval and total read time-outs: interval 200 and total 1000 give
// 1000. Returns -1 when the time-outs cannot be read.
int GetFileTimeout(HANDLE file)
{
    if (IsAlternateCommApiInstalled())
        throw CError(PELLIN_ERR_ILLEGAL_FUNCTION);
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(file, &timeouts))
        return -1;
    DWORD larger = std::max(timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutConstant);
    // Clamped so a value such as MAXDWORD does not turn negative in the int result.
    return larger > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(larger);
}

} // namespace

bool IsAlternateCommApiInstalled()
{
    return g_alternateInstalled.load();
}

// The copy is made under the lock so the caller gets one whole table even while another thread
// installs or removes one.
bool GetAlternateCommApi(PellinAlternateCommAPI& table)
{
    std::lock_guard<std::mutex> lock(g_alternateLock);
    if (!g_alternateInstalled.load())
        return false;
    table = g_alternate;
    return true;
}

bool IsNtPlatform()
{
    return g_ntPlatform.load();
}

void RtsToggleBeforeWrite(HANDLE file)
{
    if (!DriverTogglesRts(file))
        return;
    LastErrorKeeper keep;
    EscapeCommFunction(file, SETRTS);
    // Gives the line time to settle after RTS rises, before the first byte goes out.
    Sleep(5);
}

void RtsToggleAfterWrite(HANDLE file)
{
    if (!DriverTogglesRts(file))
        return;
    LastErrorKeeper keep;
    // The UART's transmitter-empty bit is out of reach here: drain the line instead.
    FlushFileBuffers(file);
    EscapeCommFunction(file, CLRRTS);
}

void RemoveRtsToggleRow(HANDLE file)
{
    CRtsTableLock lock;
    int row = FindRtsRow(file);
    if (row < 0)
        return;
    std::copy(g_rtsRows + row + 1, g_rtsRows + g_rtsRowCount, g_rtsRows + row);
    --g_rtsRowCount;
}

// Returns all connection state to its starting point: no host table, no RTS rows, NT family
// assumed.
void ConnectionsAttach()
{
    ResetSocketTable();
    {
        std::lock_guard<std::mutex> lock(g_alternateLock);
        g_alternateInstalled.store(false);
        g_alternate = PellinAlternateCommAPI{};
    }
    {
        CRtsTableLock lock;
        g_rtsRowCount = 0;
    }
    g_ntPlatform.store(true);
}

void ConnectionsDetach()
{
    // Sockets need no unloading here; the locks live as long as the process.
}

// ---- Exports ----

extern "C" {

PELLIN_API int PellinSetTimeout(PellinHandle handle, int milliseconds)
{
    return PellinGuarded<int>(FALSE, [&]() -> int {
        // Zero or a negative value is rejected for both socket and file handles.
        if (milliseconds <= 0)
            throw CError(ERROR_INVALID_PARAMETER);
        if (IsSocketHandle(handle))
            return SetSocketTimeout(handle, milliseconds);
        return SetFileTimeout(handle, milliseconds);
    });
}

PELLIN_API int PellinGetTimeout(PellinHandle handle)
{
    return PellinGuarded<int>(-1, [&]() -> int {
        if (IsSocketHandle(handle))
            return GetSocketTimeout(handle);
        return GetFileTimeout(handle);
    });
}

PELLIN_API int PellinCloseCom(PellinHandle handle)
{
    return PellinGuarded<int>(FALSE, [&]() -> int {
        // Its result is ignored, so a handle that never had a file context still closes.
        PellinCloseFileContext(handle);
        if (IsSocketHandle(handle))
            return CloseSocketHandle(handle);
        RemoveRtsToggleRow(handle);
        if (!CloseHandle(handle)) {
            DWORD code = GetLastError();
            WriteDiagnosticLog(1, "PellinCloseCom: CloseHandle(0x%X) failed, GetLastError() == 0x%08X",
                               LogHandle(handle), static_cast<unsigned>(code));
            // A zero last error still reports a failure, as ERROR_INVALID_HANDLE.
            throw CError(code ? code : ERROR_INVALID_HANDLE);
        }
        return TRUE;
    });
}

// Value 0 holds RTS on. Nonzero lets the line toggle RTS on the NT family; elsewhere RTS is
// disabled in the DCB and a row tells the write path to toggle it. The DCB is changed before the
// table, and a 21st handle throws PELLIN_ERR_OUT_OF_MEMORY.
PELLIN_API int PellinSetRTSToggleMode(PellinHandle handle, uint32_t value)
{
    return PellinGuarded<int>(FALSE, [&]() -> int {
        DCB dcb{};
        if (!GetCommState(handle, &dcb))
            return FALSE;
        if (value == 0)
            dcb.fRtsControl = RTS_CONTROL_ENABLE;
        else
            dcb.fRtsControl = IsNtPlatform() ? RTS_CONTROL_TOGGLE : RTS_CONTROL_DISABLE;
        if (!SetCommState(handle, &dcb))
            return FALSE;
        if (IsNtPlatform())
            return TRUE;
        CRtsTableLock lock;
        int row = FindRtsRow(handle);
        if (value == 0) {
            if (row >= 0) {
                std::copy(g_rtsRows + row + 1, g_rtsRows + g_rtsRowCount, g_rtsRows + row);
                --g_rtsRowCount;
            }
            return TRUE;
        }
        // One row per handle: a second call updates it rather than leaving a stale twin.
        if (row >= 0) {
            g_rtsRows[row].value = static_cast<WORD>(value);
            return TRUE;
        }
        if (g_rtsRowCount >= kRtsToggleRows)
            throw CError(PELLIN_ERR_OUT_OF_MEMORY);
        g_rtsRows[g_rtsRowCount++] = RtsToggleRow{handle, static_cast<WORD>(value)};
        return TRUE;
    });
}

// A null table removes the installed one. A table is copied first and only then marked installed,
// both under the lock.
PELLIN_API int PellinSetAlternateCommAPISet(const PellinAlternateCommAPI* table)
{
    return PellinGuarded<int>(FALSE, [&]() -> int {
        std::lock_guard<std::mutex> lock(g_alternateLock);
        if (!table) {
            g_alternateInstalled.store(false);
            g_alternate = PellinAlternateCommAPI{};
            return TRUE;
        }
        // The table holds pointers: anything shorter than ours would be read past its end.
        if (table->size < sizeof(PellinAlternateCommAPI))
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        g_alternate = *table;
        g_alternateInstalled.store(true);
        return TRUE;
    });
}

} // extern "C"
