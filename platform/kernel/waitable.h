/* What the wait functions need of an object: private to the kernel library. */
#ifndef QX_KERNEL_WAITABLE_H
#define QX_KERNEL_WAITABLE_H

#include "kernel/handles.h"

#include <condition_variable>
#include <mutex>

enum class AcquireResult {
    Acquired,
    Abandoned, // acquired a mutex whose previous owner ended holding it
    Busy,      // wakes on NotifyWaiters
    BusyPoll,  // held by another process: nobody here will notify, so the waiter polls
    Failed,    // last error set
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
};

/* One lock and one condition for all waitable state of the process: simple and correct;
 * waiters re-check their objects on every change. */
std::mutex& WaitLock();
/* Wakes every waiter; call after a state change, with or without WaitLock() held. */
void NotifyWaiters();

#endif
