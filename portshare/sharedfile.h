// The machine-wide table of open devices and the hand-over of their descriptors between the
// processes of the user (one slot per device, one entry per port that a process holds).
#ifndef QX_PORTSHARE_SHAREDFILE_H
#define QX_PORTSHARE_SHAREDFILE_H

#include "multipellin.h"
#include "pellin.h"

#include "kernel/sharedtable.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace portshare {

// The table's layout: 10 slots of 360 bytes, little-endian.
constexpr size_t kSlotCount = 10;
constexpr size_t kSlotSize = 360;
constexpr size_t kTableSize = kSlotCount * kSlotSize;
constexpr size_t kNameSize = 52; // at most 51 characters and the NUL
constexpr size_t kTypeOffset = 52;
constexpr size_t kEntriesOffset = 56;
constexpr size_t kEntrySize = 12;
constexpr size_t kMaxEntries = 25;
constexpr size_t kCountOffset = 356;

constexpr const char* kTableName = "Local\\PLX_SHARED_FILE";
constexpr const char* kTableMutexName = "Local\\PLX_SHARED_FILE_MUTEX";

// A hung process must not freeze every other one, so no wait on the table or on another
// process is unbounded. A removal waits less than an open: it is retried anyway.
constexpr DWORD kTableLockTimeoutMs = 10000;
constexpr DWORD kRemoveLockTimeoutMs = 2000;
constexpr DWORD kHandoverTimeoutMs = 2000;

// One process entry as the table holds it: the process, the nonce of its hand-over endpoint
// (where the old design kept a window) and the hand-over token of its descriptor. (pid, nonce)
// names a process for good: a recycled pid has another nonce.
struct CTableEntry
{
    uint32_t pid = 0;
    uint32_t nonce = 0;
    uint32_t token = 0;

    bool operator==(const CTableEntry&) const = default;
};

struct CTableSlot
{
    std::string name;
    LONG type = 0;
    std::vector<CTableEntry> entries;
};

// A device path is a file name and keeps its case; "COMn" and other names are the same device
// in any case.
bool IsDevicePath(const std::string& name);
bool SameDevice(const std::string& a, const std::string& b);

// One port object's hold on its device in this process.
using PortId = uint64_t;

class CSharedFile
{
public:
    CSharedFile() = default;
    ~CSharedFile();
    CSharedFile(const CSharedFile&) = delete;
    CSharedFile& operator=(const CSharedFile&) = delete;

    /* This process's handle of the device: from another process that holds it, else opened
     * with the driver. FALSE with the last error set. Without a usable table the device is
     * opened unshared, which is traced. */
    BOOL OpenPort(PORT_TYPE type, const std::string& name, DWORD baudRate, DWORD parity, DWORD timeout,
                  PellinHandle& handle, int& slot, PortId& id);
    /* Records a handle the caller holds (it is closed when the port is removed). In a slot
     * whose 25 entries are in use it stays unrecorded, and the attach still succeeds. */
    BOOL AttachPort(PORT_TYPE type, const std::string& name, PellinHandle handle, int& slot, PortId& id);
    /* Closes the port's handle and removes its entry; TRUE when an entry was removed. An entry
     * that cannot be removed now (the table lock is held too long elsewhere) goes at this
     * process's next use of the table, or when another process finds it answering "not found". */
    BOOL RemoveProcess(PortId id);
    /* The handle the port is to use for its next request, called with its access lock held. A
     * socket whose connection is gone (or that the driver has given up, `suspect`) is replaced
     * by a live one of another holder or, when none has one, by a new connection; a socket the
     * driver re-created is offered to the others again. Anything else is given back as it is. */
    PellinHandle Refresh(PortId id, bool suspect);

    /* A copy of one slot, for diagnostics and tests; false for a free slot. */
    bool ReadSlot(int slot, CTableSlot& out);
    /* The slot of a device, or -1. */
    int SlotOf(const std::string& name);

private:
    struct CLocalPort
    {
        std::string name;
        PORT_TYPE type = UnknownPort;
        PellinHandle handle = PELLIN_INVALID_HANDLE;
        uint64_t token = 0;
        int receivedSocket = -1; // a socket from another process: ours to close
        bool recorded = false;   // has an entry in the table
        DWORD timeout = 0;
        uint64_t socketId = 0; // the socket registered for hand-over (its inode)
    };

    BOOL OpenOrAttach(bool open, PORT_TYPE type, const std::string& name, DWORD baudRate, DWORD parity,
                      DWORD timeout, PellinHandle& handle, int& slot, PortId& id);
    BOOL OpenUnshared(bool open, PORT_TYPE type, const std::string& name, DWORD baudRate, DWORD parity,
                      DWORD timeout, PellinHandle& handle, PortId& id);
    DWORD Init();
    CTableEntry Self(uint64_t token) const { return {m_pid, m_nonce, uint32_t(token)}; }
    bool IsOurs(const CTableEntry& entry) const { return entry.pid == m_pid && entry.nonce == m_nonce; }
    // Under the table lock.
    void PurgeOwnUnheld();
    void RemoveEntries(const std::vector<CTableEntry>& gone);
    std::vector<CTableEntry> OthersEntries();
    int FindDevice(const std::string& name);
    int AddDevice(PORT_TYPE type, const std::string& name);
    bool AddEntry(int slot, const CTableEntry& entry);
    bool ReplaceEntry(const std::string& name, const CTableEntry& from, const CTableEntry& to);
    // Without it.
    std::vector<CTableEntry> DeadAmong(const std::vector<CTableEntry>& entries);
    bool HandleFromOwners(const std::vector<CTableEntry>& owners, PORT_TYPE type, DWORD timeout,
                          CLocalPort& local, std::vector<CTableEntry>& gone, DWORD& lastError);
    bool OpenWithDriver(const std::string& name, DWORD baudRate, DWORD parity, DWORD timeout,
                        CLocalPort& local);
    void Register(CLocalPort& local);
    void ReleaseLocal(CLocalPort& local);
    PortId Keep(const CLocalPort& local);

    unsigned char* Slot(int slot) { return m_table.Data() + slot * kSlotSize; }
    bool ReadSlotLocked(int slot, CTableSlot& out);
    void WriteSlotLocked(int slot, const CTableSlot& in);

    std::mutex m_initLock;
    CSharedTable m_table;
    uint32_t m_pid = 0;
    uint32_t m_nonce = 0;
    std::mutex m_localLock;
    std::map<PortId, CLocalPort> m_local;
    PortId m_nextId = 1;
};

/* The process's table, made when the module starts. */
CSharedFile& SharedFile();

} // namespace portshare

#endif
