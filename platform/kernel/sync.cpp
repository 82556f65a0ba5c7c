// Critical sections, events, semaphores, threads and the wait functions.
#include "kernel/sync.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/waitable.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#ifndef ERROR_TOO_MANY_POSTS
// Returned by ReleaseSemaphore when a release would push the count past the semaphore's maximum.
#define ERROR_TOO_MANY_POSTS 298L
#endif
// CreateThread refuses this flag with ERROR_NOT_SUPPORTED instead of starting a thread held back.
#define CREATE_SUSPENDED_FLAG 0x00000004u

namespace {

// Each thread has one waiter, and notifiers wake its condition. It sits in an object's m_waiters
// list only while a CWaitRegistration for that object exists.
thread_local SWaiter t_waiter;

// Names the calling thread as a waiter of the objects for the length of its wait.
class CWaitRegistration
{
public:
    // Accepts any container of shared pointers, so CreateThread can pass its CThreadObject
    // directly. Both callers construct it while holding WaitLock(), which guards every m_waiters
    // list.
    template <typename Objects>
    explicit CWaitRegistration(const Objects& objects)
    {
        for (const auto& object : objects) {
            object->m_waiters.push_back(&t_waiter);
            m_objects.push_back(object.get());
        }
    }
    // Removes one entry of this thread's waiter per object. It runs before the caller's lock is
    // released because it is declared after that lock, or in an inner scope.
    ~CWaitRegistration()
    {
        for (CWaitable* object : m_objects) {
            auto& waiters = object->m_waiters;
            auto it = std::find(waiters.begin(), waiters.end(), &t_waiter);
            if (it != waiters.end())
                waiters.erase(it);
        }
    }
    CWaitRegistration(const CWaitRegistration&) = delete;
    CWaitRegistration& operator=(const CWaitRegistration&) = delete;

private:
    // Raw pointers. The caller's shared pointers keep the objects alive for as long as the
    // registration exists.
    std::vector<CWaitable*> m_objects;
};

class CEventObject : public CWaitable
{
public:
    CEventObject(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled) {}

    // A manual-reset event stays signalled, so every waiter that looks while it is set gets
    // through.
    AcquireResult TryAcquire(DWORD) override
    {
        if (!m_signalled)
            return AcquireResult::Busy;
        // An auto-reset event lets exactly the waiter that takes it through.
        if (!m_manualReset)
            m_signalled = false;
        return AcquireResult::Acquired;
    }
    // Used when a wait-all take is rolled back. It restores the signal that an auto-reset take
    // cleared, and it leaves a manual-reset event unchanged.
    void Undo(DWORD) override { m_signalled = true; }
    // Does not wake anyone. SetEventState notifies under WaitLock() when the new state is
    // signalled.
    void Set(bool signalled) { m_signalled = signalled; }

private:
    bool m_manualReset;
    bool m_signalled;
};

class CSemaphoreObject : public CWaitable
{
public:
    CSemaphoreObject(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}

    // Each successful take uses up one unit of the count.
    AcquireResult TryAcquire(DWORD) override
    {
        if (m_count == 0)
            return AcquireResult::Busy;
        --m_count;
        return AcquireResult::Acquired;
    }
    void Undo(DWORD) override { ++m_count; }

    // The sum is computed in 64 bits so that a LONG cannot overflow. For example, with count 3 and
    // maximum 5, releasing 3 gives 6 > 5: the call fails, the count is unchanged and *previous is
    // not written.
    bool Release(LONG count, LONG* previous)
    {
        if (int64_t(m_count) + count > m_maximum)
            return false;
        if (previous)
            *previous = m_count;
        m_count += count;
        return true;
    }

private:
    LONG m_count;
    LONG m_maximum;
};

// Becomes signalled once its thread returns and never resets, so any number of waits succeed after
// that. Taking it consumes nothing, so Undo has nothing to restore.
class CThreadObject : public CWaitable
{
public:
    AcquireResult TryAcquire(DWORD) override
    {
        return m_done ? AcquireResult::Acquired : AcquireResult::Busy;
    }
    void Undo(DWORD) override {}

    // Written by the new thread under WaitLock(). m_started lets CreateThread report the id only
    // after the thread has set it.
    bool m_started = false;
    bool m_done = false;
    DWORD m_threadId = 0;
    DWORD m_exitCode = STILL_ACTIVE;
};

bool HasName(LPCSTR name)
{
    return name && *name;
}

} // namespace

// One process-wide lock for every waitable's state and waiter list. It is allocated once and never
// deleted, so it stays usable during static destruction.
std::mutex& WaitLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// The caller must hold WaitLock(). Each waiter's condition has only that thread waiting on it, so
// notify_one reaches every registered thread.
void NotifyWaitersLocked(CWaitable& object)
{
    for (SWaiter* waiter : object.m_waiters)
        waiter->condition.notify_one();
}

// The mutex is constructed with the structure that holds it.
void InitializeCriticalSection(LPCRITICAL_SECTION) {}
void DeleteCriticalSection(LPCRITICAL_SECTION) {}

// A null section is ignored rather than dereferenced.
void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    if (section)
        section->mutex.lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    return section && section->mutex.try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    if (section)
        section->mutex.unlock();
}

// Named events are refused. Only unnamed, process-local events are made here.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (HasName(name)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HANDLE handle =
        RegisterHandle(std::make_shared<CEventObject>(manualReset != FALSE, initialState != FALSE));
    if (handle)
        SetLastError(ERROR_SUCCESS);
    return handle;
}

// Clearing the signal wakes no one, because no waiter can become ready by it.
static BOOL SetEventState(HANDLE event, bool signalled)
{
    auto object = LookupHandleAs<CEventObject>(event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    object->Set(signalled);
    if (signalled)
        NotifyWaitersLocked(*object);
    return TRUE;
}

BOOL SetEvent(HANDLE event)
{
    return SetEventState(event, true);
}
BOOL ResetEvent(HANDLE event)
{
    return SetEventState(event, false);
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name)
{
    if (HasName(name)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // For example, initial 0 with maximum 0, or initial 6 with maximum 5, is refused.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE handle = RegisterHandle(std::make_shared<CSemaphoreObject>(initialCount, maximumCount));
    if (handle)
        SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount)
{
    auto object = LookupHandleAs<CSemaphoreObject>(semaphore);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A zero or negative release is refused before the count is touched.
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    if (!object->Release(releaseCount, previousCount)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    NotifyWaitersLocked(*object);
    return TRUE;
}

// Takes one object (any) or all of them in one step; rolls back a partial take.
static AcquireResult AcquireOnce(const std::vector<std::shared_ptr<CWaitable>>& objects, bool waitAll,
                                 DWORD threadId, size_t& index)
{
    // Records whether any busy object asked to be polled, because another process's lock gives no
    // wake-up.
    bool poll = false;
    if (!waitAll) {
        // In wait-any mode the first ready object in array order wins, so lower indices are
        // preferred. A Failed result stops the look at once.
        for (size_t i = 0; i < objects.size(); ++i) {
            AcquireResult result = objects[i]->TryAcquire(threadId);
            if (result == AcquireResult::Acquired || result == AcquireResult::Abandoned ||
                result == AcquireResult::Failed) {
                index = i;
                return result;
            }
            poll = poll || result == AcquireResult::BusyPoll;
        }
        return poll ? AcquireResult::BusyPoll : AcquireResult::Busy;
    }
    // In wait-all mode an abandoned object still counts as taken, and the whole wait then reports
    // Abandoned.
    bool abandoned = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        AcquireResult result = objects[i]->TryAcquire(threadId);
        if (result == AcquireResult::Abandoned) {
            abandoned = true;
            continue;
        }
        if (result != AcquireResult::Acquired) {
            // Rolls back objects 0..i-1 in reverse order. For example, with three objects where
            // the third is busy, the second and then the first are undone, so a partial take never
            // stays held.
            while (i-- > 0)
                objects[i]->Undo(threadId);
            return result;
        }
    }
    // A wait-all success always reports index 0, giving WAIT_OBJECT_0 or WAIT_ABANDONED.
    index = 0;
    return abandoned ? AcquireResult::Abandoned : AcquireResult::Acquired;
}

static DWORD WaitForObjects(const std::vector<std::shared_ptr<CWaitable>>& objects, bool waitAll,
                            DWORD milliseconds)
{
    using Clock = std::chrono::steady_clock;
    // Computed even for INFINITE, but only the timed branch reads it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Another process's lock gives no wake-up: look again after a short, growing pause.
    std::chrono::milliseconds pause(1);
    const DWORD threadId = GetCurrentThreadId();
    // Held across each look. The condition waits release it while sleeping and retake it on
    // waking.
    std::unique_lock<std::mutex> lock(WaitLock());
    // Made at the first wait: a look that finds an object ready, or does not wait, needs none.
    std::optional<CWaitRegistration> registration;
    std::condition_variable& condition = t_waiter.condition;
    for (;;) {
        size_t index = 0;
        AcquireResult result = AcquireOnce(objects, waitAll, threadId, index);
        if (result == AcquireResult::Acquired)
            return WAIT_OBJECT_0 + DWORD(index);
        if (result == AcquireResult::Abandoned)
            return WAIT_ABANDONED + DWORD(index);
        if (result == AcquireResult::Failed)
            return WAIT_FAILED;
        const bool poll = result == AcquireResult::BusyPoll;
        // A zero time-out looks once and returns without registering or sleeping.
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        if (!registration)
            registration.emplace(objects);
        // Any wake-up, including a spurious one, just leads to another look, so no predicate is
        // needed.
        if (milliseconds == INFINITE) {
            if (poll)
                condition.wait_for(lock, pause);
            else
                condition.wait(lock);
        } else {
            Clock::time_point now = Clock::now();
            if (now >= deadline)
                return WAIT_TIMEOUT;
            // When polling, a sleep never outlasts the pause or the deadline, whichever comes
            // first.
            Clock::time_point until = poll ? std::min(deadline, now + pause) : deadline;
            condition.wait_until(lock, until);
        }
        // The polling pause grows 1, 2, 4, 8 ms and then stays at 10 ms.
        if (poll)
            pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    // Both a count of zero and a count above MAXIMUM_WAIT_OBJECTS are rejected before any handle
    // is looked up.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Declared before the wait takes its lock: the last reference to an object may go here,
    // and a destructor must not run under WaitLock().
    std::vector<std::shared_ptr<CWaitable>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = LookupHandleAs<CWaitable>(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // The same object twice in a wait-all would try to take it twice, so duplicates are
        // refused.
        if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    // A named mutex waited for alone queues in the kernel, first come first served.
    if (count == 1 && objects[0]->WaitsAlone())
        return objects[0]->WaitAlone(GetCurrentThreadId(), milliseconds);
    return WaitForObjects(objects, waitAll != FALSE, milliseconds);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
    if (creationFlags & CREATE_SUSPENDED_FLAG) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Shared by the handle table and the new thread. The thread's copy keeps the object alive
    // after the handle is closed.
    auto object = std::make_shared<CThreadObject>();
    HANDLE handle = RegisterHandle(object);
    if (!handle)
        return nullptr;
    try {
        std::thread([object, start, parameter] {
            {
                // Publishes the id under the lock and wakes CreateThread, which is waiting for
                // m_started.
                std::lock_guard<std::mutex> guard(WaitLock());
                object->m_threadId = GetCurrentThreadId();
                object->m_started = true;
                NotifyWaitersLocked(*object);
            }
            // The start routine runs without WaitLock(). The lock is taken again only to store the
            // exit code and signal completion.
            DWORD code = start(parameter);
            std::lock_guard<std::mutex> guard(WaitLock());
            object->m_exitCode = code;
            object->m_done = true;
            NotifyWaitersLocked(*object);
        }).detach();
    } catch (const std::system_error&) {
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The caller may ask for the id at once, and it is the new thread's own.
    std::unique_lock<std::mutex> lock(WaitLock());
    {
        CWaitRegistration registration(std::vector<std::shared_ptr<CThreadObject>>{object});
        // The predicate covers both a thread that set m_started before this wait began and a
        // spurious wake-up.
        t_waiter.condition.wait(lock, [&] { return object->m_started; });
    }
    if (threadId)
        *threadId = object->m_threadId;
    lock.unlock();
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// Reports STILL_ACTIVE until the thread's start routine has returned.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    auto object = LookupHandleAs<CThreadObject>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    *exitCode = object->m_exitCode;
    return TRUE;
}

namespace {

// Zero means the id has not been asked for yet on this thread.
thread_local DWORD t_threadId = 0;

// A child made by fork runs on a thread of its own: what its parent's thread remembered is not
// its id.
const int g_forgetIdInChild = pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });

} // namespace

// Asked on every send and wait: the system call is made once per thread.
DWORD GetCurrentThreadId(void)
{
    // The first call on a thread makes the system call, and later calls reuse the cached value.
    if (t_threadId == 0)
        t_threadId = DWORD(gettid());
    return t_threadId;
}

DWORD GetCurrentProcessId(void)
{
    return DWORD(getpid());
}
