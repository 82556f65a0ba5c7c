// The framework's synchronisation objects and worker threads: a suspended thread that the
// caller keeps (no auto-delete), locks held for a scope and given back exactly once.
#include "ui/afxmt.h"
#include "ui/winthread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

struct SWorker
{
    CEvent go{FALSE, TRUE};
    std::atomic<int> runs{0};
};

UINT WorkerRoutine(LPVOID parameter)
{
    auto* worker = static_cast<SWorker*>(parameter);
    worker->go.Lock();
    ++worker->runs;
    return 7;
}

} // namespace

TEST(FrameworkThreads, SuspendedThreadWithoutAutoDeleteIsKeptAfterItEnds)
{
    SWorker worker;
    CWinThread* thread =
        AfxBeginThread(WorkerRoutine, &worker, THREAD_PRIORITY_NORMAL, 102400, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = FALSE;
    worker.go.SetEvent();
    // Held: the routine has not started before the resume.
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 50), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(worker.runs.load(), 0);
    EXPECT_EQ(thread->ResumeThread(), 1u);
    EXPECT_EQ(thread->ResumeThread(), 0u);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(worker.runs.load(), 1);
    delete thread;
}

TEST(FrameworkSync, EventsAndSemaphoresCountAsWin32Does)
{
    CEvent autoReset;
    EXPECT_FALSE(autoReset.Lock(0));
    autoReset.SetEvent();
    EXPECT_TRUE(autoReset.Lock(0));
    EXPECT_FALSE(autoReset.Lock(0)); // an auto-reset event is consumed by the wait

    CEvent manual(FALSE, TRUE);
    manual.SetEvent();
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.Lock(0));
    manual.ResetEvent();
    EXPECT_FALSE(manual.Lock(0));

    CSemaphore four(4, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(four.Lock(0));
    EXPECT_FALSE(four.Lock(0));
    LONG previous = -1;
    EXPECT_TRUE(four.Unlock(1, &previous));
    EXPECT_EQ(previous, 0);
}

TEST(FrameworkSync, SingleLockGivesBackOnlyWhatItTook)
{
    CMutex mutex;
    {
        CSingleLock outer(&mutex, TRUE);
        EXPECT_TRUE(outer.IsLocked());
        CSingleLock inner(&mutex, TRUE); // recursive for its owner
        EXPECT_TRUE(inner.IsLocked());
        EXPECT_TRUE(inner.Unlock());
        EXPECT_TRUE(inner.Unlock()); // a second unlock gives back nothing more
    }
    // Released exactly: another thread takes it at once.
    std::atomic<bool> taken{false};
    CWinThread* other = AfxBeginThread(
        [](LPVOID p) -> UINT {
            auto* m = static_cast<CMutex*>(p);
            const BOOL ok = m->Lock(0);
            if (ok)
                m->Unlock();
            return ok;
        },
        &mutex, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    other->m_bAutoDelete = FALSE;
    other->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(other->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(other->m_hThread, &code);
    taken = code != 0;
    EXPECT_TRUE(taken);
    delete other;

    CCriticalSection section;
    CSingleLock lock(&section);
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.IsLocked());
}
