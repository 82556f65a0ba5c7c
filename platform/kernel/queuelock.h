/* The lock of a named mutex, shared by the processes of one user: private to the kernel library.
 *
 * It serves its waiters first come, first served, blocks them in the kernel (no polling), and
 * tells the next owner when the previous one ended holding it. It lives in a region of the
 * named mutex's file, mapped by every process that holds the mutex.
 *
 * Waiters form a queue of slots. Each slot has a robust, process-shared pthread mutex, its
 * signal, which the slot's thread holds from the moment it joins the queue until it leaves it.
 * A waiter blocks on the signal of the slot ahead of it. That wait ends when the thread ahead
 * lets go (it released the lock, or gave up waiting) or ends (the kernel marks the signal's
 * owner dead), and the state of that slot tells which: a released lock passes to the waiter, a
 * dead owner passes it on as abandoned, and a waiter that left without owning is stepped over.
 * A short robust guard mutex covers the queue's links; a thread that dies holding it leaves
 * links that the next one repairs. */
#ifndef QX_KERNEL_QUEUELOCK_H
#define QX_KERNEL_QUEUELOCK_H

#include "base/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

#include <pthread.h>

constexpr uint32_t kQueueLockMagic = 0x4B4C5851; // "QXLK"
constexpr uint32_t kQueueLockVersion = 1;
// Threads of all processes that may wait for one lock at once; one more waits for a slot.
constexpr int kQueueSlots = 128;

enum class QueueSlotState : uint32_t {
    Free = 0,
    Waiting = 1,
    Owner = 2,
    Released = 3, // the owner let go; the waiter behind it takes over and frees the slot
    Gone = 4,     // a waiter gave up; the waiter behind it steps over it and frees the slot
};

struct CQueueSlot
{
    pthread_mutex_t signal;
    int32_t pred; // the slot ahead in the queue, -1 when none
    QueueSlotState state;
    uint32_t pid; // diagnostics only: liveness comes from the signal
    uint32_t tid;
};

struct CQueueRegion
{
    uint32_t magic;
    uint32_t version;
    int32_t tail; // the last slot to join, -1 when the queue is empty
    uint32_t reserved;
    pthread_mutex_t guard;
    CQueueSlot slots[kQueueSlots];
};

/* Bytes of the file the region needs: a whole number of pages (exported for the tests, which
 * look into the queue). */
QX_EXPORT size_t QueueLockFileSize();

/* Prepares a zero-filled region (its first holder does this, alone). False on failure. */
bool QueueLockInit(CQueueRegion* region);
/* True for a region that QueueLockInit prepared with this layout. */
bool QueueLockValid(const CQueueRegion* region);

enum class QueueWait {
    Acquired,
    Abandoned, // acquired; the previous owner ended holding it
    Timeout,
    Failed, // last error set
};

/* Joins the queue and waits for the lock until the deadline (CLOCK_MONOTONIC; nullptr waits
 * without limit). On Acquired or Abandoned the calling thread owns it through `slot` and must
 * release it itself; otherwise it has left the queue. */
QueueWait QueueLockAcquire(CQueueRegion* region, const timespec* deadline, int& slot);
/* Lets go of a lock the calling thread owns through `slot`. */
void QueueLockRelease(CQueueRegion* region, int slot);

#endif
