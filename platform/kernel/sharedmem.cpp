// Named shared memory: a file of the runtime directory, mapped by every process that holds it.
#include "kernel/sharedmem.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/handles.h"
#include "kernel/namedfile.h"
#include "kernel/namedobject.h"

#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

namespace {

/* The object as this process holds it. Handles and views both keep it; when the last goes
 * the process leaves it, and the last process to leave wipes the bytes, so that nothing
 * written there (credentials among it) outlives its users. */
class CFileMappingObject : public KernelObject
{
public:
    CFileMappingObject(int fd, uint64_t size, bool readOnly) : m_fd(fd), m_size(size), m_readOnly(readOnly) {}
    ~CFileMappingObject() override
    {
        CInitLock init(m_fd);
        LockByte(m_fd, F_UNLCK, kExistenceByte, false);
        if (init.Held() && !OtherHoldsByte(m_fd, kExistenceByte)) {
            if (ftruncate(m_fd, 0) != 0) {
                // Nothing to report to: the handle is already gone.
            }
        }
        init.Release();
        close(m_fd);
    }

    int Fd() const { return m_fd; }
    uint64_t Size() const { return m_size; }
    bool ReadOnly() const { return m_readOnly; }

private:
    int m_fd;
    uint64_t m_size;
    bool m_readOnly;
};

struct CMappingRegistry
{
    std::mutex m_lock;
    // One object per name in the process; weak, so that the last handle or view ends it.
    std::map<std::string, std::weak_ptr<CFileMappingObject>> m_byPath;
    // Views by base address: each keeps its object alive until it is unmapped.
    std::map<uintptr_t, std::pair<std::shared_ptr<CFileMappingObject>, size_t>> m_views;
};

CMappingRegistry& Registry()
{
    static CMappingRegistry* registry = new CMappingRegistry;
    return *registry;
}

// Joins the object of an open file under its init lock. size 0: open an existing one.
std::shared_ptr<CFileMappingObject> JoinMapping(int fd, uint64_t size, bool readOnly, bool& existed)
{
    CInitLock init(fd);
    auto fail = [&](DWORD error) -> std::shared_ptr<CFileMappingObject> {
        init.Release();
        close(fd);
        SetLastError(error);
        return nullptr;
    };
    if (!init.Held())
        return fail(Win32FromErrno(errno));
    existed = OtherHoldsByte(fd, kExistenceByte);
    if (existed) {
        struct stat info
        {
        };
        if (fstat(fd, &info) != 0)
            return fail(Win32FromErrno(errno));
        if (info.st_size <= 0)
            return fail(ERROR_FILE_NOT_FOUND);
        if (size == 0)
            size = uint64_t(info.st_size);
        else if (uint64_t(info.st_size) != size)
            return fail(ERROR_INVALID_PARAMETER);
    } else {
        if (size == 0)
            return fail(ERROR_FILE_NOT_FOUND);
        // Whatever a holder that died left behind is dropped before the new size is set,
        // so the first process finds only zeros.
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(size)) != 0) {
            DWORD error = Win32FromErrno(errno);
            if (ftruncate(fd, 0) != 0) {
                // Best effort: an empty file is what nobody holding it means anyway.
            }
            return fail(error);
        }
    }
    if (!LockByte(fd, F_RDLCK, kExistenceByte, false))
        return fail(Win32FromErrno(errno));
    return std::make_shared<CFileMappingObject>(fd, size, readOnly);
}

HANDLE OpenMapping(LPCSTR name, uint64_t size, bool readOnly)
{
    const bool create = size != 0;
    std::string path = NamedObjectPath("shm", name);
    if (path.empty())
        return nullptr;
    bool existed = true;
    std::shared_ptr<CFileMappingObject> object;
    {
        CMappingRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.m_lock);
        auto found = registry.m_byPath.find(path);
        if (found != registry.m_byPath.end())
            object = found->second.lock();
        if (object) {
            if (create && object->Size() != size) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        } else {
            int fd = OpenNamedObjectFile(path, create);
            if (fd < 0)
                return nullptr;
            object = JoinMapping(fd, size, readOnly, existed);
            if (!object)
                return nullptr;
            std::erase_if(registry.m_byPath, [](const auto& entry) { return entry.second.expired(); });
            registry.m_byPath[path] = object;
        }
    }
    HANDLE handle = RegisterHandle(object);
    if (!handle)
        return nullptr;
    SetLastError(existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

} // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name)
{
    // Only named memory shared between processes is needed; a mapping of a real file is not.
    if (file != INVALID_HANDLE_VALUE || !name || !*name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const DWORD access = protect & 0xFFu;
    const uint64_t size = (uint64_t(sizeHigh) << 32) | sizeLow;
    if ((access != PAGE_READONLY && access != PAGE_READWRITE) || size == 0 ||
        size > uint64_t(std::numeric_limits<off_t>::max())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenMapping(name, size, access == PAGE_READONLY);
}

HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Each view states the access it needs when it is mapped.
    return OpenMapping(name, 0, false);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, size_t bytes)
{
    auto object = LookupHandleAs<CFileMappingObject>(mapping);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (offsetHigh != 0 || offsetLow != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const bool write = (access & FILE_MAP_WRITE) != 0;
    if (!write && (access & FILE_MAP_READ) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (write && object->ReadOnly()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (bytes > object->Size() || object->Size() > SIZE_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t length = size_t(object->Size());
    void* view =
        mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, object->Fd(), 0);
    if (view == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : Win32FromErrno(errno));
        return nullptr;
    }
    CMappingRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    registry.m_views[reinterpret_cast<uintptr_t>(view)] = {std::move(object), length};
    return view;
}

BOOL UnmapViewOfFile(LPCVOID address)
{
    std::shared_ptr<CFileMappingObject> object;
    {
        CMappingRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.m_lock);
        auto found = registry.m_views.find(reinterpret_cast<uintptr_t>(address));
        if (found == registry.m_views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        munmap(const_cast<void*>(address), found->second.second);
        // Leaving the object takes the init lock: not under the registry's lock.
        object = std::move(found->second.first);
        registry.m_views.erase(found);
    }
    return TRUE;
}
