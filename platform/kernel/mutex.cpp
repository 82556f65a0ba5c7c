// Mutexes: in-process ones, and named ones that are shared with the user's other processes.
#include "kernel/namedobject.h"
#include "kernel/sync.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/namedfile.h"
#include "kernel/queuelock.h"
#include "kernel/waitable.h"

#include <cerrno>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool ThreadAlive(DWORD threadId)
{
    return syscall(SYS_tgkill, getpid(), pid_t(threadId), 0) == 0 || errno == EPERM;
}

/* An in-process mutex: recursive and owned by a thread. */
class CMutexObject : public CWaitable
{
public:
    AcquireResult TryAcquire(DWORD threadId) override
    {
        if (m_count > 0) {
            if (m_owner != threadId)
                return AcquireResult::Busy;
            if (m_count == MAXDWORD) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return AcquireResult::Failed;
            }
            ++m_count;
            return AcquireResult::Acquired;
        }
        m_owner = threadId;
        m_count = 1;
        return AcquireResult::Acquired;
    }

    void Undo(DWORD) override
    {
        if (--m_count == 0)
            m_owner = 0;
    }

    bool Release(DWORD threadId)
    {
        if (m_count == 0 || m_owner != threadId)
            return false;
        Undo(threadId);
        return true;
    }

    void SetOwned(DWORD threadId)
    {
        m_owner = threadId;
        m_count = 1;
    }

protected:
    DWORD m_owner = 0;
    DWORD m_count = 0;
};

/* A named mutex: the same recursion within the thread that owns it, and between the threads
 * of all processes the queue lock in the mapped file (queuelock.h), which serves them in turn,
 * blocks them in the kernel and reports an owner that ended holding it. The recursion count
 * and owner are this process's; they change under WaitLock(). */
class CNamedMutexObject : public CMutexObject
{
public:
    CNamedMutexObject(int fd, CQueueRegion* region) : m_fd(fd), m_region(region), m_pid(getpid()) {}
    ~CNamedMutexObject() override
    {
        if (m_count > 0 && ThreadAlive(m_owner)) {
            // The handle went while a thread of ours owns it: the lock stays that thread's
            // until it ends (then it is abandoned), so its mapping and file must stay too.
            // (A thread that ended has had its hold marked dead by the kernel already.)
            return;
        }
        munmap(m_region, QueueLockFileSize());
        // A child made by fork shares our file description, and with it our locks: it only
        // lets go of its descriptor.
        if (getpid() == m_pid) {
            CInitLock init(m_fd);
            LockByte(m_fd, F_UNLCK, kExistenceByte, false);
            if (init.Held() && !OtherHoldsByte(m_fd, kExistenceByte)) {
                if (ftruncate(m_fd, 0) != 0) {
                    // Left as it is: the next first holder starts the file afresh anyway.
                }
            }
        }
        close(m_fd);
    }

    AcquireResult TryAcquire(DWORD threadId) override
    {
        if (m_count > 0)
            return m_owner == threadId ? CMutexObject::TryAcquire(threadId) : AcquireResult::BusyPoll;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        int slot = -1;
        switch (QueueLockAcquire(m_region, &now, slot)) {
        case QueueWait::Acquired:
            Own(threadId, slot);
            return AcquireResult::Acquired;
        case QueueWait::Abandoned:
            Own(threadId, slot);
            return AcquireResult::Abandoned;
        case QueueWait::Timeout:
            // Another process can free it without a word to us: the waiter looks again.
            return AcquireResult::BusyPoll;
        default:
            return AcquireResult::Failed;
        }
    }

    void Undo(DWORD threadId) override
    {
        CMutexObject::Undo(threadId);
        if (m_count == 0) {
            QueueLockRelease(m_region, m_slot);
            m_slot = -1;
        }
    }

    bool WaitsAlone() const override { return true; }

    DWORD WaitAlone(DWORD threadId, DWORD milliseconds) override
    {
        {
            std::lock_guard<std::mutex> guard(WaitLock());
            if (m_count > 0 && m_owner == threadId) {
                if (m_count == MAXDWORD) {
                    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                    return WAIT_FAILED;
                }
                ++m_count;
                return WAIT_OBJECT_0;
            }
        }
        timespec deadline{};
        if (milliseconds != INFINITE) {
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += time_t(milliseconds / 1000);
            deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
        }
        int slot = -1;
        const QueueWait result =
            QueueLockAcquire(m_region, milliseconds == INFINITE ? nullptr : &deadline, slot);
        if (result == QueueWait::Timeout)
            return WAIT_TIMEOUT;
        if (result == QueueWait::Failed)
            return WAIT_FAILED;
        {
            std::lock_guard<std::mutex> guard(WaitLock());
            Own(threadId, slot);
        }
        return result == QueueWait::Abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    // Initial ownership of the creator: the queue is new, so it is granted at once.
    bool TakeInitialOwnership(DWORD threadId)
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        int slot = -1;
        const QueueWait result = QueueLockAcquire(m_region, &now, slot);
        if (result != QueueWait::Acquired && result != QueueWait::Abandoned)
            return false;
        std::lock_guard<std::mutex> guard(WaitLock());
        Own(threadId, slot);
        return true;
    }

private:
    void Own(DWORD threadId, int slot)
    {
        SetOwned(threadId);
        m_slot = slot;
    }

    int m_fd;
    CQueueRegion* m_region;
    pid_t m_pid;
    int m_slot = -1;
};

/* The named mutexes of this process by file path: one object per name. Entries are weak, so
 * the object goes (and its locks with it) when its last handle closes; expired entries are
 * pruned when a name is added. */
struct CMutexRegistry
{
    std::mutex m_lock;
    std::map<std::string, std::weak_ptr<CNamedMutexObject>> m_byPath;
};

CMutexRegistry& MutexRegistry()
{
    static CMutexRegistry* registry = new CMutexRegistry;
    return *registry;
}

void AddToRegistry(CMutexRegistry& registry, const std::string& path,
                   const std::shared_ptr<CNamedMutexObject>& object)
{
    std::erase_if(registry.m_byPath, [](const auto& entry) { return entry.second.expired(); });
    registry.m_byPath[path] = object;
}

// Joins the named mutex of an open file under its init lock, so that "does another process
// hold it?", preparing its queue when nobody does, and joining are one step for every process.
std::shared_ptr<CNamedMutexObject> JoinNamedMutex(int fd, bool mustExist, bool takeOwnership, bool& existed)
{
    CInitLock init(fd);
    auto fail = [&](DWORD error) -> std::shared_ptr<CNamedMutexObject> {
        init.Release();
        close(fd);
        SetLastError(error);
        return nullptr;
    };
    if (!init.Held())
        return fail(Win32FromErrno(errno));
    existed = OtherHoldsByte(fd, kExistenceByte);
    if (mustExist && !existed)
        return fail(ERROR_FILE_NOT_FOUND);
    const size_t size = QueueLockFileSize();
    if (existed) {
        struct stat info
        {
        };
        if (fstat(fd, &info) != 0)
            return fail(Win32FromErrno(errno));
        // Held by a process that keeps another layout: not ours to share.
        if (uint64_t(info.st_size) != size)
            return fail(ERROR_INVALID_DATA);
    } else if (ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(size)) != 0) {
        // Whatever holders that died left behind goes; the queue starts empty.
        return fail(Win32FromErrno(errno));
    }
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return fail(errno == ENOMEM ? DWORD(ERROR_NOT_ENOUGH_MEMORY) : Win32FromErrno(errno));
    auto* region = static_cast<CQueueRegion*>(mapped);
    const bool ready = existed ? QueueLockValid(region) : QueueLockInit(region);
    if (!ready || !LockByte(fd, F_RDLCK, kExistenceByte, false)) {
        const DWORD error = ready ? Win32FromErrno(errno) : DWORD(ERROR_INVALID_DATA);
        munmap(mapped, size);
        return fail(error);
    }
    auto object = std::make_shared<CNamedMutexObject>(fd, region);
    // Only the creator gets the initial ownership it asked for.
    if (!existed && takeOwnership && !object->TakeInitialOwnership(GetCurrentThreadId())) {
        init.Release();
        return nullptr; // the object leaves the mutex and closes the descriptor
    }
    return object;
}

HANDLE OpenNamed(LPCSTR name, bool create, bool initialOwner)
{
    std::string path = NamedObjectPath("mutex", name);
    if (path.empty())
        return nullptr;
    bool existed = true;
    std::shared_ptr<CNamedMutexObject> object;
    {
        CMutexRegistry& registry = MutexRegistry();
        std::lock_guard<std::mutex> guard(registry.m_lock);
        auto found = registry.m_byPath.find(path);
        if (found != registry.m_byPath.end())
            object = found->second.lock();
        if (!object) {
            int fd = OpenNamedObjectFile(path, create);
            if (fd < 0)
                return nullptr;
            object = JoinNamedMutex(fd, !create, initialOwner, existed);
            if (!object)
                return nullptr;
            AddToRegistry(registry, path, object);
        }
    }
    HANDLE handle = RegisterHandle(object);
    if (!handle)
        return nullptr;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

} // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    if (name && *name)
        return OpenNamed(name, true, initialOwner != FALSE);
    auto object = std::make_shared<CMutexObject>();
    if (initialOwner)
        object->SetOwned(GetCurrentThreadId());
    HANDLE handle = RegisterHandle(object);
    if (handle)
        SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE handle = OpenNamed(name, false, false);
    if (handle)
        SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto object = LookupHandleAs<CMutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    if (!object->Release(GetCurrentThreadId())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    NotifyWaitersLocked(*object);
    return TRUE;
}
