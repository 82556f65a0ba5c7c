// Named shared memory: anonymous memory that the processes holding it hand to each other,
// met through a file of the runtime directory.
#include "kernel/sharedmem.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "base/winerror.h"
#include "kernel/handles.h"
#include "kernel/handover.h"
#include "kernel/handoverwire.h"
#include "kernel/namedfile.h"
#include "kernel/namedobject.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

namespace {

/* The memory itself is never a named file: it is anonymous memory (memfd) that dies with the
 * last process holding it, so nothing written there (credentials among it) can outlive its
 * users on disk, not even when they are all killed. The named file in the runtime directory is
 * only where processes meet: it carries the locks (existence, init) and, as its content, the
 * list of holders from whom a newcomer can have the memory by the descriptor hand-over:
 *
 *   offset 0  4  "QXSM"
 *          4  4  version, 1
 *          8  8  size of the memory
 *         16  4  number of holders
 *         20  4  0
 *         24 16  per holder: pid (4), nonce of its hand-over endpoint (4), token (8)
 *
 * All little-endian. Nothing in it is secret: a token is only honoured for our own uid. */
constexpr char kDirectoryMagic[4] = {'Q', 'X', 'S', 'M'};
constexpr uint32_t kDirectoryVersion = 1;
constexpr size_t kDirectoryHeader = 24;
constexpr size_t kHolderRecord = 16;
// Holders a file may list; more would be a damaged file.
constexpr uint32_t kMaxHolders = 4096;
// Asking one holder for the memory; a holder that does not answer in time is passed over.
constexpr DWORD kHandoverWaitMs = 2000;
constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

struct CHolder
{
    uint32_t pid = 0;
    uint32_t nonce = 0;
    uint64_t token = 0;
};

uint64_t GetLe64(const unsigned char* at)
{
    return uint64_t(HandoverGetLe32(at)) | uint64_t(HandoverGetLe32(at + 4)) << 32;
}

void PutLe64(unsigned char* at, uint64_t value)
{
    HandoverPutLe32(at, uint32_t(value));
    HandoverPutLe32(at + 4, uint32_t(value >> 32));
}

/* Reads the list of holders; false for a file that is not one (empty, damaged, another
 * version). */
bool ReadDirectory(int fd, uint64_t& size, std::vector<CHolder>& holders)
{
    unsigned char header[kDirectoryHeader];
    if (pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) ||
        memcmp(header, kDirectoryMagic, 4) != 0 || HandoverGetLe32(header + 4) != kDirectoryVersion)
        return false;
    size = GetLe64(header + 8);
    const uint32_t count = HandoverGetLe32(header + 16);
    if (size == 0 || count > kMaxHolders)
        return false;
    std::vector<unsigned char> records(size_t(count) * kHolderRecord);
    if (!records.empty() &&
        pread(fd, records.data(), records.size(), kDirectoryHeader) != ssize_t(records.size()))
        return false;
    holders.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* at = records.data() + size_t(i) * kHolderRecord;
        holders.push_back({HandoverGetLe32(at), HandoverGetLe32(at + 4), GetLe64(at + 8)});
    }
    return true;
}

bool WriteDirectory(int fd, uint64_t size, const std::vector<CHolder>& holders)
{
    std::vector<unsigned char> bytes(kDirectoryHeader + holders.size() * kHolderRecord);
    memcpy(bytes.data(), kDirectoryMagic, 4);
    HandoverPutLe32(bytes.data() + 4, kDirectoryVersion);
    PutLe64(bytes.data() + 8, size);
    HandoverPutLe32(bytes.data() + 16, uint32_t(holders.size()));
    for (size_t i = 0; i < holders.size(); ++i) {
        unsigned char* at = bytes.data() + kDirectoryHeader + i * kHolderRecord;
        HandoverPutLe32(at, holders[i].pid);
        HandoverPutLe32(at + 4, holders[i].nonce);
        PutLe64(at + 8, holders[i].token);
    }
    return pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()) &&
           ftruncate(fd, off_t(bytes.size())) == 0;
}

// This process as a holder: its endpoint and the token of its copy of the memory. False when
// it cannot serve others (its endpoint does not start), which it then traces.
bool SelfAsHolder(int memoryFd, CHolder& self)
{
    const std::string endpoint = HandoverEndpointName();
    uint32_t pid = 0;
    uint32_t nonce = 0;
    if (endpoint.empty() || !HandoverParseEndpointName(endpoint, pid, nonce) ||
        HandoverRegister(memoryFd, self.token) != ERROR_SUCCESS) {
        Trace("kernel", "shared memory: cannot serve other processes (error %u)", unsigned(GetLastError()));
        return false;
    }
    self.pid = pid;
    self.nonce = nonce;
    return true;
}

// New memory of the size, sealed so that no holder can shrink it under another's view.
int NewMemory(uint64_t size)
{
    const int fd = memfd_create("qx-shared", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (ftruncate(fd, off_t(size)) != 0 || fcntl(fd, F_ADD_SEALS, kSeals) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// The memory from the first listed holder that hands it over; holders that are gone (or no
// longer hold it) are dropped from the list. -1 with `error` when nobody could give it.
int MemoryFromHolders(std::vector<CHolder>& holders, uint64_t size, DWORD& error)
{
    error = ERROR_FILE_NOT_FOUND;
    for (auto it = holders.begin(); it != holders.end();) {
        int fd = -1;
        const DWORD result =
            HandoverRequest(HandoverMakeEndpointName(it->pid, it->nonce), it->token, kHandoverWaitMs, fd);
        if (result == ERROR_SUCCESS) {
            struct stat info
            {
            };
            // Only memory that nobody can shrink under our view, of the size listed.
            const int seals = fcntl(fd, F_GET_SEALS);
            if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) == size &&
                seals >= 0 &&
                (unsigned(seals) & (F_SEAL_SHRINK | F_SEAL_GROW)) == (F_SEAL_SHRINK | F_SEAL_GROW))
                return fd;
            close(fd);
            error = ERROR_INVALID_DATA;
            ++it;
            continue;
        }
        if (result == ERROR_FILE_NOT_FOUND || result == ERROR_CONNECTION_REFUSED ||
            result == ERROR_NOT_FOUND || result == ERROR_INVALID_NAME) {
            it = holders.erase(it); // ended, or let go of it
            continue;
        }
        // Alive but not answering (stopped, too busy): passed over, kept in the list.
        error = result;
        ++it;
    }
    return -1;
}

/* The object as this process holds it: the memory's descriptor and the meeting file. Handles
 * and views both keep it; when the last goes the process leaves the list of holders. */
class CFileMappingObject : public KernelObject
{
public:
    CFileMappingObject(int directoryFd, int memoryFd, uint64_t size, bool readOnly, const CHolder& self)
        : m_directoryFd(directoryFd), m_memoryFd(memoryFd), m_size(size), m_readOnly(readOnly), m_self(self),
          m_pid(getpid())
    {
    }
    ~CFileMappingObject() override
    {
        // A child made by fork shares our file description, and with it our locks, and our
        // hand-over registrations are not its own: it only lets go of its descriptors.
        if (getpid() == m_pid) {
            if (m_self.token)
                HandoverUnregister(m_self.token);
            CInitLock init(m_directoryFd);
            LockByte(m_directoryFd, F_UNLCK, kExistenceByte, false);
            if (init.Held()) {
                uint64_t size = 0;
                std::vector<CHolder> holders;
                if (!OtherHoldsByte(m_directoryFd, kExistenceByte)) {
                    if (ftruncate(m_directoryFd, 0) != 0) {
                        // The next first holder starts the file afresh anyway.
                    }
                } else if (m_self.token && ReadDirectory(m_directoryFd, size, holders)) {
                    std::erase_if(holders, [&](const CHolder& h) {
                        return h.pid == m_self.pid && h.nonce == m_self.nonce && h.token == m_self.token;
                    });
                    WriteDirectory(m_directoryFd, size, holders);
                }
            }
        }
        close(m_memoryFd);
        close(m_directoryFd);
    }

    int Fd() const { return m_memoryFd; }
    uint64_t Size() const { return m_size; }
    bool ReadOnly() const { return m_readOnly; }

private:
    int m_directoryFd;
    int m_memoryFd;
    uint64_t m_size;
    bool m_readOnly;
    CHolder m_self;
    pid_t m_pid;
};

struct CMappingRegistry
{
    std::mutex m_lock;
    // One object per name in the process; weak, so that the last handle or view ends it.
    std::map<std::string, std::weak_ptr<CFileMappingObject>> m_byPath;
    // Views by base address: each keeps its object alive until it is unmapped.
    std::map<uintptr_t, std::pair<std::shared_ptr<CFileMappingObject>, size_t>> m_views;
};

CMappingRegistry& MappingRegistry()
{
    static CMappingRegistry* registry = new CMappingRegistry;
    return *registry;
}

// Joins the object of an open meeting file under its init lock. size 0: open an existing one.
std::shared_ptr<CFileMappingObject> JoinMapping(int fd, uint64_t size, bool readOnly, bool& existed)
{
    CInitLock init(fd);
    int memoryFd = -1;
    auto fail = [&](DWORD error) -> std::shared_ptr<CFileMappingObject> {
        if (memoryFd >= 0)
            close(memoryFd);
        init.Release();
        close(fd);
        SetLastError(error);
        return nullptr;
    };
    if (!init.Held())
        return fail(Win32FromErrno(errno));
    existed = OtherHoldsByte(fd, kExistenceByte);
    std::vector<CHolder> holders;
    if (existed) {
        uint64_t listed = 0;
        if (!ReadDirectory(fd, listed, holders))
            return fail(ERROR_INVALID_DATA);
        if (size == 0)
            size = listed;
        else if (listed != size)
            return fail(ERROR_INVALID_PARAMETER);
        DWORD error = ERROR_SUCCESS;
        memoryFd = MemoryFromHolders(holders, size, error);
        if (memoryFd < 0) {
            if (!holders.empty())
                return fail(error);
            // Held, yet by nobody who can hand it over (a child made by fork keeps its parent's
            // hold): begin the memory anew, as a first holder would.
            Trace("kernel", "shared memory: no holder could hand it over; starting it anew");
        }
    } else if (size == 0) {
        return fail(ERROR_FILE_NOT_FOUND);
    }
    if (memoryFd < 0) {
        memoryFd = NewMemory(size);
        if (memoryFd < 0)
            return fail(Win32FromErrno(errno));
        holders.clear();
    }
    CHolder self;
    if (SelfAsHolder(memoryFd, self))
        holders.push_back(self);
    if (!WriteDirectory(fd, size, holders) || !LockByte(fd, F_RDLCK, kExistenceByte, false)) {
        const DWORD error = Win32FromErrno(errno);
        if (self.token)
            HandoverUnregister(self.token);
        return fail(error);
    }
    return std::make_shared<CFileMappingObject>(fd, memoryFd, size, readOnly, self);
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
        CMappingRegistry& registry = MappingRegistry();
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
    CMappingRegistry& registry = MappingRegistry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    registry.m_views[reinterpret_cast<uintptr_t>(view)] = {std::move(object), length};
    return view;
}

BOOL UnmapViewOfFile(LPCVOID address)
{
    std::shared_ptr<CFileMappingObject> object;
    {
        CMappingRegistry& registry = MappingRegistry();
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
