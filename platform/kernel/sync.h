/* Threads, events, mutexes, semaphores, critical sections and waits with Win32 semantics.
 * Named mutexes are shared between processes of the same user (see namedobject.h). */
#ifndef QX_KERNEL_SYNC_H
#define QX_KERNEL_SYNC_H

#include "base/wintypes.h"
#include "kernel/handles.h"

#include <atomic>
#include <mutex>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define SYNCHRONIZE 0x00100000u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define EVENT_ALL_ACCESS 0x001F0003u

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

/* Recursive, thread-owned; lives inside the object that declares it. */
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

extern "C" {
QX_EXPORT void InitializeCriticalSection(LPCRITICAL_SECTION section);
QX_EXPORT void DeleteCriticalSection(LPCRITICAL_SECTION section);
QX_EXPORT void EnterCriticalSection(LPCRITICAL_SECTION section);
QX_EXPORT BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
QX_EXPORT void LeaveCriticalSection(LPCRITICAL_SECTION section);

/* Events; a name is not supported for events (nullptr only; else ERROR_NOT_SUPPORTED). */
QX_EXPORT HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
QX_EXPORT BOOL SetEvent(HANDLE event);
QX_EXPORT BOOL ResetEvent(HANDLE event);

/* Mutexes. Unnamed: in-process. Named: one object per name in the process, and between
 * processes an OFD lock on a file in the user's runtime directory, so that a dead holder
 * releases it. "Local\" and "Global\" prefixes are accepted and ignored. When the name
 * exists already (in this or another process) the last error is ERROR_ALREADY_EXISTS. */
QX_EXPORT HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
/* Opens a named mutex that exists in some process; nullptr with ERROR_FILE_NOT_FOUND otherwise. */
QX_EXPORT HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
/* FALSE with ERROR_NOT_OWNER when the calling thread does not own it. */
QX_EXPORT BOOL ReleaseMutex(HANDLE mutex);

QX_EXPORT HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                                  LPCSTR name);
QX_EXPORT BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

/* Waits on events, mutexes, semaphores and threads. Returns WAIT_OBJECT_0 + index,
 * WAIT_TIMEOUT or WAIT_FAILED (with the last error set). */
QX_EXPORT DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
QX_EXPORT DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

/* A thread handle is signalled when the thread has returned. */
QX_EXPORT HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, size_t stackSize, LPTHREAD_START_ROUTINE start,
                              LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
QX_EXPORT BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
QX_EXPORT DWORD GetCurrentThreadId(void);
QX_EXPORT DWORD GetCurrentProcessId(void);
}

#define STILL_ACTIVE 259u

inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline LONG InterlockedExchange(volatile LONG* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedIncrement(volatile LONG* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }

#endif
