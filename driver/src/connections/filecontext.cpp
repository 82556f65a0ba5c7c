// File contexts of handles opened for overlapped I/O, the global overlapped time-out, and
// the wait for an overlapped operation.
#include "filecontext.h"

#include "attach.h"
#include "commerror.h"
#include "connections.h"
#include "diaglog.h"

#include "base/timebase.h"
#include "kernel/handles.h"

namespace {

// Read and written only through Interlocked calls, so ReplaceGlobalOverlappedTimeout can compare
// and swap it in one step.
volatile LONG g_overlappedTimeout = kDefaultOverlappedTimeout;
// Created at attach, gone at detach; nullptr outside that span.
std::atomic<CFileContextSet*> g_contexts{nullptr};

// Holds the given critical section for the lifetime of one scope.
class CSetLock
{
public:
    explicit CSetLock(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
    ~CSetLock() { LeaveCriticalSection(&m_lock); }
    CSetLock(const CSetLock&) = delete;
    CSetLock& operator=(const CSetLock&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};

DWORD GlobalOverlappedTimeout()
{
    // Compare-exchange with 0 and 0 stores nothing unless the value is already 0, so it acts as an
    // atomic read of the current value.
    return static_cast<DWORD>(InterlockedCompareExchange(&g_overlappedTimeout, 0, 0));
}

// Throws PELLIN_ERR_OUT_OF_MEMORY outside the span between FileContextsAttach and
// FileContextsDetach, when there is no set.
CFileContextSet& Contexts()
{
    CFileContextSet* set = g_contexts.load();
    if (!set)
        throw CError(PELLIN_ERR_OUT_OF_MEMORY);
    return *set;
}

void LogTooBig(HANDLE file)
{
    WriteDiagnosticLog(1, "PellinSetOverlappedTimeout(): too big (must be under %d msec); hFile=0x%X",
                       static_cast<int>(kMaxOverlappedTimeout), LogHandle(file));
}

} // namespace

// ---- CFileContext ----

CFileContext::CFileContext(HANDLE file) : m_file(file) {}

// The event is closed only when CreateOverlappedEvent made one; a failure to close it is logged,
// not thrown.
CFileContext::~CFileContext()
{
    if (!m_hasEvent.load())
        return;
    HANDLE event = m_overlapped.hEvent;
    if (!CloseHandle(event))
        WriteDiagnosticLog(1, "CFileContext::CloseOverlapped(0x%X): failed to close event handle (0x%X)",
                           LogHandle(m_file), LogHandle(event));
}

void CFileContext::SetInterFrameGap(WORD milliseconds)
{
    m_interFrameGap.store(milliseconds);
    m_lastStart.store(0);
}

// With its own value 0 and a global of 5000 the wait is 5000 ms; its own 300 gives 300. A new
// context starts at 5000 of its own, so the global applies only after SetOverlappedTimeout(0).
DWORD CFileContext::EffectiveOverlappedTimeout() const
{
    WORD own = m_overlappedTimeout.load();
    return own ? own : GlobalOverlappedTimeout();
}

// The lock keeps two threads from both creating an event. hEvent is set before m_hasEvent becomes
// true, so Overlapped never hands out an OVERLAPPED without its event.
bool CFileContext::CreateOverlappedEvent()
{
    std::lock_guard<std::mutex> lock(m_eventLock);
    if (m_hasEvent.load())
        return true;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return false;
    m_overlapped.hEvent = event;
    m_hasEvent.store(true);
    return true;
}

LPOVERLAPPED CFileContext::Overlapped()
{
    return m_hasEvent.load() ? &m_overlapped : nullptr;
}

// With a gap of 50 and the last start at 1000, a call at 1020 sleeps 30 ms. The first call after a
// reset finds 0 and does not wait. The start is recorded after the sleep.
void CFileContext::WaitInterFrameGap()
{
    WORD gap = m_interFrameGap.load();
    if (gap == 0)
        return;
    ULONGLONG last = m_lastStart.load();
    if (last != 0) {
        ULONGLONG due = last + gap;
        ULONGLONG now = GetTickCount64();
        if (now < due)
            Sleep(static_cast<DWORD>(due - now));
    }
    m_lastStart.store(GetTickCount64());
}

// ---- CFileContextSet ----

CFileContextSet::CFileContextSet()
{
    InitializeCriticalSection(&m_lock);
}

CFileContextSet::~CFileContextSet()
{
    {
        // Entries left here belong to handles never closed through the driver; dropping them frees
        // each context that no request still holds.
        CSetLock lock(m_lock);
        if (!m_contexts.empty())
            WriteDiagnosticLog(2, "~CFileContextSet not empty!!!");
        m_contexts.clear();
    }
    DeleteCriticalSection(&m_lock);
}

std::shared_ptr<CFileContext> CFileContextSet::Find(HANDLE file)
{
    CSetLock lock(m_lock);
    auto found = m_contexts.find(file);
    return found == m_contexts.end() ? nullptr : found->second;
}

std::shared_ptr<CFileContext> CFileContextSet::FindOrCreate(HANDLE file)
{
    CSetLock lock(m_lock);
    // operator[] inserts an empty slot for a new handle; when make_shared throws, that slot is
    // erased so no null entry stays behind for Find to return.
    std::shared_ptr<CFileContext>& slot = m_contexts[file];
    if (!slot) {
        try {
            slot = std::make_shared<CFileContext>(file);
        } catch (...) {
            m_contexts.erase(file);
            throw;
        }
    }
    return slot;
}

bool CFileContextSet::Remove(HANDLE file)
{
    std::shared_ptr<CFileContext> removed;
    {
        CSetLock lock(m_lock);
        auto found = m_contexts.find(file);
        if (found == m_contexts.end())
            return false;
        // Moving the pointer out means the last release, and with it the event's CloseHandle, can
        // happen after the set lock is left.
        removed = std::move(found->second);
        m_contexts.erase(found);
    }
    // The context (and its event) goes when the last request using it lets go.
    return true;
}

// ---- For the transports ----

std::shared_ptr<CFileContext> FindFileContext(HANDLE file)
{
    CFileContextSet* set = g_contexts.load();
    return set ? set->Find(file) : nullptr;
}

bool WaitForFileOverlappedOperation(CFileContext* context, HANDLE file, DWORD& bytes)
{
    // Read first, before any later call can overwrite the code that ReadFile or WriteFile left.
    DWORD error = GetLastError();
    LPOVERLAPPED overlapped = context ? context->Overlapped() : nullptr;
    if (error == ERROR_IO_PENDING) {
        if (!overlapped) {
            WriteDiagnosticLog(1,
                               "hFile 0x%X has ERROR_IO_PENDING. Did you forget to call "
                               "PellinSetOverlappedFile/PellinSetFileOverlappedTimeout?",
                               LogHandle(file));
            throw CNonRecoverableError(PELLIN_ERR_INVALID_ARGUMENT);
        }
        DWORD timeout = context->EffectiveOverlappedTimeout();
        DWORD moved = 0;
        // Waits up to the time-out without an alertable wait. Success with 0 bytes still returns
        // false.
        if (GetOverlappedResultEx(file, overlapped, &moved, timeout, FALSE)) {
            bytes = moved;
            return bytes != 0;
        }
        DWORD failure = GetLastError();
        // Only WAIT_TIMEOUT means the operation is still running; any other failure ends the
        // request.
        if (failure != WAIT_TIMEOUT) {
            WriteDiagnosticLog(
                1,
                "Pellin (CFileContext::WaitForOverlappedOperation) : GetOverlappedResult failed "
                "hFile=0x%X, GetLastError=%d)",
                LogHandle(file), static_cast<int>(failure));
            throw CNonRecoverableError(failure ? failure : PELLIN_ERR_COMMUNICATION);
        }
        WriteDiagnosticLog(1, "Overlapped operation not finished in %d msec (hFile=0x%X)!!!",
                           static_cast<int>(timeout), LogHandle(file));
        // The operation has ended with what it moved; those bytes are in the caller's
        // buffer and nothing is left pending that could swallow later ones.
        bytes = moved;
        // Cancels what is still pending so the OVERLAPPED and buffer are free for the next
        // operation.
        if (!CancelIo(file)) {
            WriteDiagnosticLog(1, "CancelIo(0x%X) failed (GetLastError() = %d)", LogHandle(file),
                               static_cast<int>(GetLastError()));
            // Here failure is always WAIT_TIMEOUT, the code the timed-out wait left.
            throw CNonRecoverableError(failure);
        }
        return bytes != 0;
    }
    // A handle without an event finished synchronously or failed as it is; bytes keeps what the
    // caller's ReadFile or WriteFile set.
    if (!overlapped)
        return bytes != 0;
    WriteDiagnosticLog(1,
                       "WaitForFileOverlappedOperation: detected error %d for hFile 0x%X in overlapped mode.",
                       static_cast<int>(error), LogHandle(file));
    throw CNonRecoverableError(PELLIN_ERR_INVALID_ARGUMENT);
}

BOOL ReplaceGlobalOverlappedTimeout(DWORD seen, DWORD milliseconds)
{
    // With seen 5000 and milliseconds 2000, the value becomes 2000 only if it still holds 5000. If
    // another thread set 3000 in between, nothing changes and the call fails.
    LONG previous = InterlockedCompareExchange(&g_overlappedTimeout, static_cast<LONG>(milliseconds),
                                               static_cast<LONG>(seen));
    if (previous == static_cast<LONG>(seen))
        return TRUE;
    WriteDiagnosticLog(1, "PellinSetOverlappedTimeout: race condition, retry later");
    SetLastError(PELLIN_ERR_REQUEST_NOT_COMPLETED);
    return FALSE;
}

// ---- Attach ----

void FileContextsAttach()
{
    // A second attach keeps the existing set and its contexts.
    if (!g_contexts.load())
        g_contexts.store(new CFileContextSet);
}

void FileContextsDetach()
{
    // The pointer is cleared before the set is deleted, so Contexts throws from then on rather
    // than reaching a deleted set.
    delete g_contexts.exchange(nullptr);
}

// ---- Exports ----

extern "C" {

PELLIN_API int PellinSetOverlappedFile(PellinHandle handle)
{
    return PellinGuarded<int>(FALSE, [&]() -> int {
        // Own time-out 0: the wait for each operation uses the global overlapped time-out.
        std::shared_ptr<CFileContext> context = Contexts().FindOrCreate(handle);
        if (!context->CreateOverlappedEvent())
            throw CError(PELLIN_ERR_OUT_OF_MEMORY);
        context->SetOverlappedTimeout(0);
        return TRUE;
    });
}

PELLIN_API int PellinSetFileOverlappedTimeout(PellinHandle handle, uint32_t milliseconds)
{
    return PellinGuarded<int>(FALSE, [&]() -> int {
        std::shared_ptr<CFileContext> context = Contexts().FindOrCreate(handle);
        // The context is created before the check, so a rejected value still leaves the handle
        // with a context.
        if (milliseconds > kMaxOverlappedTimeout) {
            LogTooBig(handle);
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        }
        if (!context->CreateOverlappedEvent())
            throw CError(PELLIN_ERR_OUT_OF_MEMORY);
        context->SetOverlappedTimeout(static_cast<WORD>(milliseconds));
        return TRUE;
    });
}

PELLIN_API uint32_t PellinGetFileOverlappedTimeout(PellinHandle handle)
{
    std::shared_ptr<CFileContext> context = FindFileContext(handle);
    // With no context the handle falls under the global time-out, which is returned with
    // PELLIN_ERR_NOT_FOUND as the last error.
    if (!context) {
        SetLastError(PELLIN_ERR_NOT_FOUND);
        return GlobalOverlappedTimeout();
    }
    return context->OverlappedTimeout();
}

PELLIN_API int PellinSetFileInterFrameGap(PellinHandle handle, uint32_t milliseconds)
{
    return PellinGuarded<int>(FALSE, [&]() -> int {
        std::shared_ptr<CFileContext> context = Contexts().FindOrCreate(handle);
        // The whole value is checked: cut to 16 bits first, 65636 would pass as 100.
        if (milliseconds > kMaxInterFrameGap) {
            WriteDiagnosticLog(1, "hFile 0x%X: invalid interframe gap (%d): must be 0 to %d",
                               LogHandle(handle), static_cast<int>(milliseconds),
                               static_cast<int>(kMaxInterFrameGap));
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        }
        context->SetInterFrameGap(static_cast<WORD>(milliseconds));
        return TRUE;
    });
}

PELLIN_API uint16_t PellinGetFileInterFrameGap(PellinHandle handle)
{
    std::shared_ptr<CFileContext> context = FindFileContext(handle);
    if (!context) {
        SetLastError(PELLIN_ERR_INVALID_ARGUMENT);
        // 0xFFFF is the error result, with PELLIN_ERR_INVALID_ARGUMENT as the last error; valid
        // gaps never exceed kMaxInterFrameGap.
        return 0xFFFF;
    }
    return context->InterFrameGap();
}

PELLIN_API int PellinCloseFileContext(PellinHandle handle)
{
    return PellinGuarded<int>(FALSE, [&]() -> int {
        // A handle without a context fails with PELLIN_ERR_INVALID_ARGUMENT; requests still
        // holding its context keep it until they finish.
        if (!Contexts().Remove(handle))
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        return TRUE;
    });
}

PELLIN_API int PellinCloseOverlappedFile(PellinHandle handle)
{
    // INVALID_HANDLE_VALUE is logged and reported as success without touching the set.
    if (handle == INVALID_HANDLE_VALUE) {
        WriteDiagnosticLog(2, "PellinCloseOverlappedFile() called with INVALID_HANDLE_VALUE\n");
        return TRUE;
    }
    return PellinCloseFileContext(handle);
}

PELLIN_API int PellinSetOverlappedTimeout(uint32_t milliseconds)
{
    return PellinGuarded<int>(FALSE, [&]() -> int {
        if (milliseconds > kMaxOverlappedTimeout) {
            LogTooBig(nullptr);
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        }
        // The current value is read and then swapped, so the call fails only when another thread
        // changes the value between those two steps.
        return ReplaceGlobalOverlappedTimeout(GlobalOverlappedTimeout(), milliseconds);
    });
}

PELLIN_API uint32_t PellinGetOverlappedTimeout(void)
{
    return GlobalOverlappedTimeout();
}

} // extern "C"
