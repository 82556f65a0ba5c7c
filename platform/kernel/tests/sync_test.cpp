/*
 * Tests the kernel library's Win32-style synchronization: events, mutexes, semaphores,
 * WaitForSingleObject and WaitForMultipleObjects, threads, critical sections and thread and
 * process ids, together with the last error each call leaves. Wake-ups on other threads are
 * observed by polling: WaitUntil retries a condition every 2 ms, and CWaiters starts threads that
 * each wait once and counts those that got through. Timeouts are checked against a steady clock,
 * read in whole milliseconds through MsSince. Handles are created unnamed, because the named forms
 * are refused.
 */
#include "kernel/sync.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/handles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Checks the condition before the deadline, so a condition that is already true returns true even
// with a timeout of 0. Returns false only once the deadline has passed with the condition still
// false.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// duration_cast truncates: 119.9 ms reads as 119, so the checks that a wait lasted at least N ms
// need N whole milliseconds.
long MsSince(Clock::time_point since)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

/* Threads that each wait once for a handle and count how many got through. */
class CWaiters
{
public:
    // Each thread waits up to 5000 ms and counts only WAIT_OBJECT_0; a thread that times out ends
    // without being counted.
    CWaiters(HANDLE handle, int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this, handle] {
                if (WaitForSingleObject(handle, 5000) == WAIT_OBJECT_0)
                    ++m_released;
            });
        // Give them time to block: a wait that starts late would still be served correctly,
        // but the tests mean to check a wake-up of waiters that are already blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Joining here keeps a joinable std::thread from being destroyed, which would call
    // std::terminate.
    ~CWaiters() { Join(); }
    void Join()
    {
        for (auto& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    // Atomic because the waiter threads increment it while the test thread reads it.
    int Released() const { return m_released.load(); }

private:
    std::vector<std::thread> m_threads;
    std::atomic<int> m_released{0};
};

// One SetEvent on a manual-reset event releases all three waiters, and the event stays signalled
// through repeated zero waits until ResetEvent.
TEST(Events, ManualResetReleasesEveryWaiterAndStaysSignalled)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    {
        CWaiters waiters(event, 3);
        EXPECT_EQ(waiters.Released(), 0);
        ASSERT_TRUE(SetEvent(event));
        EXPECT_TRUE(WaitUntil([&] { return waiters.Released() == 3; }));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(event);
}

// The 100 ms pause checks that the two remaining waiters stay blocked after the first set.
TEST(Events, AutoResetReleasesOneWaiterPerSet)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    CWaiters waiters(event, 3);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(WaitUntil([&] { return waiters.Released() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(waiters.Released(), 1);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(WaitUntil([&] { return waiters.Released() == 2; }));
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(WaitUntil([&] { return waiters.Released() == 3; }));
    waiters.Join();
    // Each set was taken by the waiter it released: none is left over.
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(event);
}

// first and second are the results of two successive zero-time waits. An auto-reset event that
// starts signalled is taken by the first wait, so the second times out.
TEST(Events, InitialStateAndReset)
{
    const struct
    {
        BOOL manual;
        BOOL initial;
        DWORD first;
        DWORD second;
    } cases[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        // Seeds a nonzero last error so the check below shows that a successful CreateEventA
        // clears it to 0.
        SetLastError(1234);
        HANDLE event = CreateEventA(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.first);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.second);
        CloseHandle(event);
    }
}

// Named events and semaphores are refused with ERROR_NOT_SUPPORTED. A handle of the wrong kind
// passed to SetEvent, ReleaseMutex or ReleaseSemaphore fails with ERROR_INVALID_HANDLE.
TEST(Events, NamesAndWrongHandlesAreRefused)
{
    SetLastError(0);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "SomeEvent"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "SomeSemaphore"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));

    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(event, nullptr);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(mutex);
    CloseHandle(event);
}

struct EventSpec
{
    BOOL manual;
    BOOL signalled;
};

// A wait for any returns WAIT_OBJECT_0 plus the lowest signalled index: in the first case, events
// 1 and 2 are set, giving WAIT_OBJECT_0 + 1. Only the chosen auto-reset event is taken. A wait for
// all takes every auto-reset event, but only when all are signalled. A timed-out wait takes
// nothing. signalledAfter is probed with a zero wait, which itself takes an auto event, so each
// handle is closed right after its probe.
TEST(WaitForMultiple, AnyAllAndTimeOut)
{
    const struct
    {
        const char* what;
        std::vector<EventSpec> events;
        BOOL waitAll;
        DWORD expected;
        std::vector<bool> signalledAfter;
    } cases[] = {
        {"any: lowest signalled index",
         {{TRUE, FALSE}, {TRUE, TRUE}, {TRUE, TRUE}},
         FALSE,
         WAIT_OBJECT_0 + 1,
         {false, true, true}},
        {"any: only the chosen auto event is taken",
         {{FALSE, TRUE}, {FALSE, TRUE}},
         FALSE,
         WAIT_OBJECT_0,
         {false, true}},
        {"any: none signalled", {{TRUE, FALSE}, {FALSE, FALSE}}, FALSE, WAIT_TIMEOUT, {false, false}},
        {"all: every one signalled", {{FALSE, TRUE}, {TRUE, TRUE}}, TRUE, WAIT_OBJECT_0, {false, true}},
        {"all: one missing leaves the others untouched",
         {{FALSE, TRUE}, {TRUE, FALSE}, {FALSE, TRUE}},
         TRUE,
         WAIT_TIMEOUT,
         {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HANDLE> handles;
        for (const auto& spec : c.events)
            handles.push_back(CreateEventA(nullptr, spec.manual, spec.signalled, nullptr));
        auto start = Clock::now();
        EXPECT_EQ(WaitForMultipleObjects(DWORD(handles.size()), handles.data(), c.waitAll, 40), c.expected);
        // A timeout must last at least its 40 ms.
        if (c.expected == DWORD(WAIT_TIMEOUT)) {
            EXPECT_GE(MsSince(start), 40);
        }
        for (size_t i = 0; i < handles.size(); ++i) {
            EXPECT_EQ(WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0, c.signalledAfter[i])
                << "event " << i;
            CloseHandle(handles[i]);
        }
    }
}

// The semaphore starts at 1 with a maximum of 5, and the auto-reset event starts unset. After the
// timed-out wait for all, the release reports a previous count of 1, so nothing was taken. The
// later wait for all returns only after the setter thread's 60 ms, and the release after it
// reports 0, so the semaphore was taken together with the event.
TEST(WaitForMultiple, AllWaitsForTheLastOneAndTakesSemaphoresTogether)
{
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 5, nullptr);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(semaphore, nullptr);
    ASSERT_NE(event, nullptr);
    HANDLE both[] = {semaphore, event};

    // A timed-out wait for all takes nothing from the semaphore.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), DWORD(WAIT_TIMEOUT));
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0); // back to 1

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        SetEvent(event);
    });
    auto start = Clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
    EXPECT_GE(MsSince(start), 50);
    setter.join();
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 0);
    CloseHandle(semaphore);
    CloseHandle(event);
}

// A handle of a plain KernelObject is not a CWaitable, so waiting for it fails with
// ERROR_INVALID_HANDLE. The "no handles" case passes a real array, so it is the count of 0 that is
// refused. A handle that appears twice is tested only in a wait for all.
TEST(WaitForMultiple, BadArgumentsFail)
{
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    HANDLE plain = RegisterHandle(std::make_shared<KernelObject>());
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
    HANDLE withClosed[] = {event, closed};
    HANDLE twice[] = {event, event};
    HANDLE notWaitable[] = {plain};
    const struct
    {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {"no handles", 0, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"a closed handle", 2, withClosed, FALSE, ERROR_INVALID_HANDLE},
        {"one object twice in a wait for all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
        {"an object that cannot be waited for", 1, notWaitable, FALSE, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(closed, 1000), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // A null handle fails as well; the last error is not checked for it.
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    CloseHandle(event);
    CloseHandle(plain);
}

// A 120 ms timeout must last at least 120 whole milliseconds, and less than 3000 ms.
TEST(WaitForSingle, TimeOutIsKept)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 120), DWORD(WAIT_TIMEOUT));
    long elapsed = MsSince(start);
    EXPECT_GE(elapsed, 120);
    EXPECT_LT(elapsed, 3000);
    CloseHandle(event);
}

// The mutex is created owned (count 1) and taken again (count 2), so it takes two releases before
// another thread can have it, and a third release fails with ERROR_NOT_OWNER. otherWait joins its
// thread before returning, so result holds that thread's wait.
TEST(Mutexes, RecursiveOwnershipByThread)
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // count 2

    auto otherWait = [&](DWORD ms) {
        DWORD result = 0;
        std::thread([&] { result = WaitForSingleObject(mutex, ms); }).join();
        return result;
    };
    EXPECT_EQ(otherWait(0), DWORD(WAIT_TIMEOUT));
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(otherWait(20), DWORD(WAIT_TIMEOUT)); // still held once
    ASSERT_TRUE(ReleaseMutex(mutex));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

    // A blocked waiter gets it when the owner lets go.
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        if (WaitForSingleObject(mutex, 5000) == WAIT_OBJECT_0) {
            got = true;
            ReleaseMutex(mutex);
        }
    });
    // The 30 ms pause lets the waiter block first, so the release below wakes a waiter that is
    // already blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got);
    ASSERT_TRUE(ReleaseMutex(mutex));
    waiter.join();
    EXPECT_TRUE(got);
    CloseHandle(mutex);
}

// Releasing fails with ERROR_NOT_OWNER both when nobody owns the mutex and when another thread
// owns it. In the second case, ownership is unchanged.
TEST(Mutexes, ReleaseByANonOwnerFails)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex)); // owned by nobody
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread([&] {
        released = ReleaseMutex(mutex);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, DWORD(ERROR_NOT_OWNER));
    // The failed release changed nothing: the owner still releases once.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

// Refused creations: an initial count below 0, an initial count above the maximum, and a maximum
// of 0 or less. Releasing 3 into a maximum of 2 fails and adds nothing, and releasing 0 fails with
// ERROR_INVALID_PARAMETER.
TEST(Semaphores, CountsAndLimits)
{
    const struct
    {
        LONG initial;
        LONG maximum;
    } invalid[] = {{-1, 1}, {2, 1}, {0, 0}, {0, -5}};
    for (const auto& c : invalid) {
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }

    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 2, nullptr);
    ASSERT_NE(semaphore, nullptr);
    LONG previous = -1;
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 3, &previous)); // past the maximum: nothing added
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, &previous));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), DWORD(WAIT_TIMEOUT));
    {
        CWaiters waiters(semaphore, 3);
        // With three waiters blocked, a release of 2 lets exactly two through, as the 50 ms pause
        // confirms; the third gets through only with the next release.
        ASSERT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
        EXPECT_EQ(previous, 0);
        ASSERT_TRUE(WaitUntil([&] { return waiters.Released() == 2; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(waiters.Released(), 2);
        ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
        ASSERT_TRUE(WaitUntil([&] { return waiters.Released() == 3; }));
    }
    // All waiters have taken their counts, so the count is 0; adding 2 reaches the maximum, and
    // one more is refused.
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    CloseHandle(semaphore);
}

// id is atomic because the new thread writes it while the test thread polls it.
struct ThreadArgs
{
    HANDLE go;
    std::atomic<DWORD> id{0};
};

// Records its own id, blocks on the go event for up to 5000 ms, and returns 7 as the thread's exit
// code.
DWORD ThreadRoutine(LPVOID parameter)
{
    auto* args = static_cast<ThreadArgs*>(parameter);
    args->id = GetCurrentThreadId();
    WaitForSingleObject(args->go, 5000);
    return 7;
}

// The id written through CreateThread's out parameter matches the id the thread sees itself. The
// handle reports STILL_ACTIVE and stays unsignalled while the routine runs. Afterwards it stays
// signalled with exit code 7. Once closed, it fails with ERROR_INVALID_HANDLE.
TEST(Threads, HandleSignalledWithExitCodeWhenRoutineReturns)
{
    ThreadArgs args;
    args.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ThreadRoutine, &args, 0, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return args.id != 0; }));
    EXPECT_EQ(id, args.id.load());
    EXPECT_NE(id, GetCurrentThreadId());

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 20), DWORD(WAIT_TIMEOUT));

    SetEvent(args.go);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0); // stays signalled
    CloseHandle(thread);
    CloseHandle(args.go);

    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// The 30 ms sleep makes the handle close while the routine is still running.
DWORD FinishingRoutine(LPVOID parameter)
{
    auto* finished = static_cast<std::atomic<bool>*>(parameter);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    *finished = true;
    return 0;
}

TEST(Threads, HandleClosedWhileRunningDoesNotDisturbTheThread)
{
    // Static: the detached thread may still be on its way out when the test ends.
    static std::atomic<bool> finished{false};
    HANDLE thread = CreateThread(nullptr, 0, FinishingRoutine, &finished, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(WaitUntil([&] { return finished.load(); }));
}

TEST(Threads, SuspendedCreationIsNotSupported)
{
    ThreadArgs args;
    SetLastError(0);
    // Creating a thread suspended is refused with ERROR_NOT_SUPPORTED, and no handle is returned,
    // so args is never used.
    EXPECT_EQ(CreateThread(nullptr, 0, ThreadRoutine, &args, 0x4 /* CREATE_SUSPENDED */, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

// The owner can enter again with TryEnterCriticalSection, while another thread's try fails. After
// two leaves, another thread can enter.
TEST(CriticalSections, RecursiveAndExclusive)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    BOOL other = TRUE;
    std::thread([&] { other = TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(other);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    std::thread([&] {
        other = TryEnterCriticalSection(&section);
        if (other)
            LeaveCriticalSection(&section);
    }).join();
    EXPECT_TRUE(other);
    DeleteCriticalSection(&section);
}

// Two threads get different nonzero ids, and the process id is the one getpid returns.
TEST(Ids, ThreadAndProcess)
{
    DWORD mine = GetCurrentThreadId();
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
    EXPECT_NE(mine, 0u);
}

} // namespace
