// File contexts: what the driver keeps for a handle its owner opened for overlapped I/O
// (the OVERLAPPED and its event, the time-out of each operation) and the handle's own
// inter-frame gap. One process-wide set, keyed by handle.
#pragma once

#include "base/wintypes.h"
#include "io/fileio.h"
#include "kernel/sync.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

constexpr DWORD kMaxOverlappedTimeout = 30000;
constexpr DWORD kDefaultOverlappedTimeout = 5000;
constexpr DWORD kMaxInterFrameGap = 5000;

class CFileContext
{
public:
    explicit CFileContext(HANDLE file);
    // Closes the event; a context lives while the set or a request still holds it.
    ~CFileContext();
    CFileContext(const CFileContext&) = delete;
    CFileContext& operator=(const CFileContext&) = delete;

    HANDLE File() const { return m_file; }

    WORD InterFrameGap() const { return m_interFrameGap.load(); }
    // Sets the gap and forgets the last start, so the next exchange does not wait.
    void SetInterFrameGap(WORD milliseconds);

    // 0: the global overlapped time-out applies.
    WORD OverlappedTimeout() const { return m_overlappedTimeout.load(); }
    void SetOverlappedTimeout(WORD milliseconds) { m_overlappedTimeout.store(milliseconds); }
    // What the wait for one operation uses: the context's own time-out, else the global one.
    DWORD EffectiveOverlappedTimeout() const;

    // Creates the event of the OVERLAPPED when it has none; false when that fails.
    bool CreateOverlappedEvent();
    // The OVERLAPPED for ReadFile/WriteFile, or nullptr while there is no event.
    LPOVERLAPPED Overlapped();

    // Sleeps until the handle's gap since the start of the last exchange has passed, then
    // records now as the start of this one. Nothing when the gap is 0.
    void WaitInterFrameGap();

private:
    const HANDLE m_file;
    std::atomic<WORD> m_interFrameGap{0};
    // Monotonic milliseconds at which the last exchange started; 0: none yet.
    std::atomic<ULONGLONG> m_lastStart{0};
    std::atomic<WORD> m_overlappedTimeout{static_cast<WORD>(kDefaultOverlappedTimeout)};
    std::mutex m_eventLock;
    std::atomic<bool> m_hasEvent{false};
    OVERLAPPED m_overlapped{};
};

class CFileContextSet
{
public:
    CFileContextSet();
    // Logs when contexts remain (their handles were never closed through the driver).
    ~CFileContextSet();
    CFileContextSet(const CFileContextSet&) = delete;
    CFileContextSet& operator=(const CFileContextSet&) = delete;

    std::shared_ptr<CFileContext> Find(HANDLE file);
    std::shared_ptr<CFileContext> FindOrCreate(HANDLE file);
    // Takes the context out of the set; false when the handle has none.
    bool Remove(HANDLE file);

private:
    CRITICAL_SECTION m_lock;
    std::map<HANDLE, std::shared_ptr<CFileContext>> m_contexts;
};

// The context of a handle, or nullptr; never creates one. The caller's pointer keeps the
// context alive through a request even when another thread closes the handle's context.
std::shared_ptr<CFileContext> FindFileContext(HANDLE file);

// Ends an operation that ReadFile or WriteFile did not finish at once, with the thread's
// last error as that call left it. ERROR_IO_PENDING with a context that has an event: waits
// up to the context's (or the global) overlapped time-out; when that runs out the operation
// ends with the bytes moved so far, which stay in the caller's buffer (a short count, not a
// failure). Pending without such a context: CNonRecoverableError(PELLIN_ERR_INVALID_ARGUMENT).
// Another error: done as it is without an event, else CNonRecoverableError(INVALID_ARGUMENT).
// bytes receives the count moved; returns whether it is nonzero.
bool WaitForFileOverlappedOperation(CFileContext* context, HANDLE file, DWORD& bytes);

// Replaces the global overlapped time-out when it still holds seen; otherwise another
// thread changed it in between: FALSE with PELLIN_ERR_REQUEST_NOT_COMPLETED.
BOOL ReplaceGlobalOverlappedTimeout(DWORD seen, DWORD milliseconds);
