// Mutexes: in-process ones, and named ones that are shared with the user's other processes.
#include "kernel/namedobject.h"
#include "kernel/sync.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/namedfile.h"
#include "kernel/waitable.h"

#include <cerrno>
#include <map>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

/* Recursive and owned by a thread. A named one also owns the owner lock of its file while
 * its recursion count is above 0, which excludes the other processes; the lock dies with a
 * process, so a holder that is killed frees the mutex for the others. */
class CMutexObject : public CWaitable
{
public:
    explicit CMutexObject(int fd = -1) : m_fd(fd) {}
    ~CMutexObject() override
    {
        // Closing the description drops its owner and existence locks.
        if (m_fd >= 0)
            close(m_fd);
    }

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
        if (m_fd >= 0 && !LockByte(m_fd, F_WRLCK, kOwnerByte, false)) {
            if (errno == EAGAIN || errno == EACCES)
                return AcquireResult::BusyPoll;
            SetLastErrorFromErrno(errno);
            return AcquireResult::Failed;
        }
        m_owner = threadId;
        m_count = 1;
        return AcquireResult::Acquired;
    }

    void Undo(DWORD) override
    {
        if (--m_count == 0) {
            m_owner = 0;
            if (m_fd >= 0)
                LockByte(m_fd, F_UNLCK, kOwnerByte, false);
        }
    }

    bool Release(DWORD threadId)
    {
        if (m_count == 0 || m_owner != threadId)
            return false;
        Undo(threadId);
        return true;
    }

    // Ownership given at creation; the owner lock is already taken for a named one.
    void SetOwned(DWORD threadId)
    {
        m_owner = threadId;
        m_count = 1;
    }

private:
    int m_fd;
    DWORD m_owner = 0;
    DWORD m_count = 0;
};

/* The named mutexes of this process by file path: one object per name. Entries are weak, so
 * the object goes (and its locks with it) when its last handle closes; expired entries are
 * pruned when a name is added. */
struct CMutexRegistry
{
    std::mutex m_lock;
    std::map<std::string, std::weak_ptr<CMutexObject>> m_byPath;
};

CMutexRegistry& Registry()
{
    static CMutexRegistry* registry = new CMutexRegistry;
    return *registry;
}

void AddToRegistry(CMutexRegistry& registry, const std::string& path,
                   const std::shared_ptr<CMutexObject>& object)
{
    std::erase_if(registry.m_byPath, [](const auto& entry) { return entry.second.expired(); });
    registry.m_byPath[path] = object;
}

// Joins the named mutex of an open file: the existence lock, taken under the init lock so
// that "does another process hold it?" and joining are one step for every process.
std::shared_ptr<CMutexObject> JoinNamedMutex(int fd, bool mustExist, bool takeOwnership, bool& existed)
{
    CInitLock init(fd);
    if (!init.Held()) {
        SetLastErrorFromErrno(errno);
        close(fd);
        return nullptr;
    }
    existed = OtherHoldsByte(fd, kExistenceByte);
    if (mustExist && !existed) {
        init.Release();
        close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!LockByte(fd, F_RDLCK, kExistenceByte, false)) {
        SetLastErrorFromErrno(errno);
        init.Release();
        close(fd);
        return nullptr;
    }
    auto object = std::make_shared<CMutexObject>(fd);
    // Only the creator gets the initial ownership it asked for. Nobody else can hold the
    // owner lock of a mutex that did not exist; should it be held all the same, fail
    // rather than block under the init lock.
    if (!existed && takeOwnership) {
        if (!LockByte(fd, F_WRLCK, kOwnerByte, false)) {
            SetLastErrorFromErrno(errno);
            init.Release();
            return nullptr; // the object closes the descriptor
        }
        std::lock_guard<std::mutex> guard(WaitLock());
        object->SetOwned(GetCurrentThreadId());
    }
    return object;
}

HANDLE OpenNamed(LPCSTR name, bool create, bool initialOwner)
{
    std::string path = NamedObjectPath("mutex", name);
    if (path.empty())
        return nullptr;
    bool existed = true;
    std::shared_ptr<CMutexObject> object;
    {
        CMutexRegistry& registry = Registry();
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
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (!object->Release(GetCurrentThreadId())) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
    }
    NotifyWaiters();
    return TRUE;
}
