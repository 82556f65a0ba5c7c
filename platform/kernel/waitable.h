/* What the wait functions need of an object: private to the kernel library. */
#ifndef QX_KERNEL_WAITABLE_H
#define QX_KERNEL_WAITABLE_H

#include "kernel/handles.h"

#include <condition_variable>
#include <mutex>
#include <vector>

enum class AcquireResult {
    Acquired,
    Abandoned, // acquired a mutex whose previous owner ended holding it
    Busy,      // wakes on NotifyWaiters
    BusyPoll,  // held by another process: nobody here will notify, so the waiter polls
    Failed,    // last error set
};

/* A waiting thread's own wake-up: an object names the threads waiting for it, so that a
 * change wakes those threads only. */
struct SWaiter
{
    std::condition_variable condition;
};

/* An object a thread can wait for. Every method runs with WaitLock() held, so that a wait
 * for several objects sees and takes their states in one step. */
class CWaitable : public KernelObject
{
public:
    /* Takes the object for the thread when it is signalled (an auto-reset event resets,
     * a semaphore counts down, a mutex becomes owned). */
    virtual AcquireResult TryAcquire(DWORD threadId) = 0;
    /* Gives back what a successful TryAcquire took (a wait for all that cannot finish). */
    virtual void Undo(DWORD threadId) = 0;
    /* An object with a wait of its own (one that blocks in the kernel, outside WaitLock())
     * answers a wait for it alone through WaitAlone, with WaitForSingleObject's results. */
    virtual bool WaitsAlone() const { return false; }
    virtual DWORD WaitAlone(DWORD /*threadId*/, DWORD /*milliseconds*/) { return 0xFFFFFFFFu; }

    /* The threads waiting for this object now; under WaitLock(). */
    std::vector<SWaiter*> m_waiters;
};

/* One lock for all waitable state of the process: a wait for several objects sees and takes
 * their states in one step. */
std::mutex& WaitLock();
/* Wakes the threads waiting for the object; call with WaitLock() held, after its state
 * changed. */
void NotifyWaitersLocked(CWaitable& object);

#endif
