// The first-come first-served lock behind named mutexes (see queuelock.h).
#include "kernel/queuelock.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/sync.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

// The process id a slot records (diagnostics), asked once rather than at every acquisition; a
// child made by fork asks again. (The thread id is kept by GetCurrentThreadId alike.)
std::atomic<uint32_t> g_slotProcessId{0};
const int g_forgetSlotProcessIdInChild =
    pthread_atfork(nullptr, nullptr, [] { g_slotProcessId.store(0, std::memory_order_relaxed); });

uint32_t SlotProcessId()
{
    uint32_t id = g_slotProcessId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = uint32_t(getpid());
        g_slotProcessId.store(id, std::memory_order_relaxed);
    }
    return id;
}

bool InitRobustMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return false;
    bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
              pthread_mutex_init(mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

bool InRange(int32_t slot)
{
    return slot >= 0 && slot < kQueueSlots;
}

// Makes a signal whose holder is gone usable again; true when nobody else holds it now (the
// caller then holds it).
bool TakeIfUnheld(pthread_mutex_t* signal)
{
    int rc = pthread_mutex_trylock(signal);
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(signal);
        rc = 0;
    }
    return rc == 0;
}

/* A thread died holding the guard, perhaps halfway through a change of the links. Every change
 * touches only the changer's own slot, the tail and the slot ahead of the changer, so what can
 * be left is a slot that no link reaches any more (give it back) or a broken link (cut it). */
void Repair(CQueueRegion* region)
{
    bool reached[kQueueSlots] = {};
    if (!InRange(region->tail))
        region->tail = -1;
    int32_t at = region->tail;
    int32_t behind = -1;
    while (at >= 0) {
        if (reached[at] || region->slots[at].state == QueueSlotState::Free) {
            // A loop, or a link to a slot given back: the queue ends at the slot behind.
            if (behind >= 0)
                region->slots[behind].pred = -1;
            else
                region->tail = -1;
            break;
        }
        reached[at] = true;
        const int32_t pred = region->slots[at].pred;
        if (pred != -1 && !InRange(pred)) {
            region->slots[at].pred = -1;
            break;
        }
        behind = at;
        at = pred;
    }
    for (int32_t i = 0; i < kQueueSlots; ++i) {
        CQueueSlot& slot = region->slots[i];
        if (reached[i] || slot.state == QueueSlotState::Free)
            continue;
        // A live thread always has its slot linked; one that is not can only be left over.
        if (TakeIfUnheld(&slot.signal)) {
            pthread_mutex_unlock(&slot.signal);
            slot.state = QueueSlotState::Free;
            slot.pred = -1;
        }
    }
}

class CGuard
{
public:
    explicit CGuard(CQueueRegion* region) : m_region(region)
    {
        int rc = pthread_mutex_lock(&region->guard);
        if (rc == EOWNERDEAD) {
            Repair(region);
            pthread_mutex_consistent(&region->guard);
            rc = 0;
        }
        m_held = rc == 0;
        if (!m_held)
            SetLastError(rc == ENOTRECOVERABLE ? DWORD(ERROR_INVALID_DATA) : Win32FromErrno(rc));
    }
    ~CGuard()
    {
        if (m_held)
            pthread_mutex_unlock(&m_region->guard);
    }
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;
    bool Held() const { return m_held; }

private:
    CQueueRegion* m_region;
    bool m_held;
};

// Joins the queue at its tail: -1 when no slot is free, -2 (last error set) on failure.
int Enqueue(CQueueRegion* region)
{
    CGuard guard(region);
    if (!guard.Held())
        return -2;
    for (int32_t i = 0; i < kQueueSlots; ++i) {
        CQueueSlot& slot = region->slots[i];
        if (slot.state != QueueSlotState::Free || !TakeIfUnheld(&slot.signal))
            continue;
        slot.pred = region->tail;
        slot.pid = SlotProcessId();
        slot.tid = uint32_t(GetCurrentThreadId());
        slot.state = QueueSlotState::Waiting;
        region->tail = i;
        return i;
    }
    return -1;
}

// Leaves the queue without having owned the lock.
void Cancel(CQueueRegion* region, int slot)
{
    // Even without the guard the signal is let go: the waiter behind must not hang on it.
    CGuard guard(region);
    CQueueSlot& mine = region->slots[slot];
    if (region->tail == slot) {
        // Nobody behind: the queue ends at the slot ahead again.
        region->tail = mine.pred;
        mine.state = QueueSlotState::Free;
        mine.pred = -1;
    } else {
        mine.state = QueueSlotState::Gone;
    }
    pthread_mutex_unlock(&mine.signal);
}

bool BeforeDeadline(const timespec* deadline)
{
    if (!deadline)
        return true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec < deadline->tv_sec ||
           (now.tv_sec == deadline->tv_sec && now.tv_nsec < deadline->tv_nsec);
}

} // namespace

size_t QueueLockFileSize()
{
    const long page = sysconf(_SC_PAGESIZE);
    const size_t unit = page > 0 ? size_t(page) : 4096;
    return (sizeof(CQueueRegion) + unit - 1) / unit * unit;
}

bool QueueLockInit(CQueueRegion* region)
{
    if (!InitRobustMutex(&region->guard))
        return false;
    for (CQueueSlot& slot : region->slots) {
        if (!InitRobustMutex(&slot.signal))
            return false;
        slot.pred = -1;
        slot.state = QueueSlotState::Free;
    }
    region->tail = -1;
    region->version = kQueueLockVersion;
    // Last: a region with the magic is whole.
    __atomic_store_n(&region->magic, kQueueLockMagic, __ATOMIC_RELEASE);
    return true;
}

bool QueueLockValid(const CQueueRegion* region)
{
    return __atomic_load_n(&region->magic, __ATOMIC_ACQUIRE) == kQueueLockMagic &&
           region->version == kQueueLockVersion;
}

QueueWait QueueLockAcquire(CQueueRegion* region, const timespec* deadline, int& slot)
{
    slot = -1;
    int mine = Enqueue(region);
    // All slots taken (a great many waiters): wait for one, which is rare enough to poll for.
    for (auto pause = std::chrono::milliseconds(1); mine == -1;) {
        if (!BeforeDeadline(deadline))
            return QueueWait::Timeout;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
        mine = Enqueue(region);
    }
    if (mine < 0)
        return QueueWait::Failed;

    bool abandoned = false;
    for (;;) {
        int32_t ahead;
        {
            CGuard guard(region);
            if (!guard.Held())
                break;
            ahead = region->slots[mine].pred;
            if (ahead < 0) {
                region->slots[mine].state = QueueSlotState::Owner;
                slot = mine;
                return abandoned ? QueueWait::Abandoned : QueueWait::Acquired;
            }
        }
        pthread_mutex_t* signal = &region->slots[ahead].signal;
        int rc = deadline ? pthread_mutex_clocklock(signal, CLOCK_MONOTONIC, deadline)
                          : pthread_mutex_lock(signal);
        bool died = false;
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(signal);
            died = true;
        } else if (rc == ETIMEDOUT) {
            Cancel(region, mine);
            return QueueWait::Timeout;
        } else if (rc != 0) {
            SetLastError(Win32FromErrno(rc));
            break;
        }
        CGuard guard(region);
        CQueueSlot& before = region->slots[ahead];
        if (before.state == QueueSlotState::Owner && died) {
            abandoned = true;
            region->slots[mine].pred = -1;
        } else if (before.state == QueueSlotState::Waiting || before.state == QueueSlotState::Gone) {
            // It left without owning (gave up, or died waiting): wait for whoever it waited for.
            region->slots[mine].pred = before.pred;
        } else {
            region->slots[mine].pred = -1;
        }
        // The slot ahead is out of the queue: give it back.
        pthread_mutex_unlock(signal);
        before.state = QueueSlotState::Free;
        before.pred = -1;
    }
    Cancel(region, mine);
    return QueueWait::Failed;
}

void QueueLockRelease(CQueueRegion* region, int slot)
{
    if (!InRange(slot))
        return;
    CGuard guard(region);
    CQueueSlot& mine = region->slots[slot];
    if (region->tail == slot) {
        region->tail = -1;
        mine.state = QueueSlotState::Free;
        mine.pred = -1;
    } else {
        mine.state = QueueSlotState::Released;
    }
    // Wakes the waiter behind, which takes over and gives this slot back.
    pthread_mutex_unlock(&mine.signal);
}
