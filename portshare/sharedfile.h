// The machine-wide table of open devices and the hand-over of their descriptors between the
// processes of the user (one slot per device, one entry per process that holds it).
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
// process is unbounded.
constexpr DWORD kTableLockTimeoutMs = 10000;
constexpr DWORD kHandoverTimeoutMs = 2000;

// One process entry as the table holds it: the process, the nonce of its hand-over endpoint
// (where the old design kept a window) and the hand-over token of its descriptor.
struct CTableEntry
{
    uint32_t pid = 0;
    uint32_t nonce = 0;
    uint32_t token = 0;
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

class CSharedFile
{
public:
    CSharedFile() = default;
    ~CSharedFile();
    CSharedFile(const CSharedFile&) = delete;
    CSharedFile& operator=(const CSharedFile&) = delete;

    /* This process's handle of the device: from another process that holds it, else opened
     * with the driver. FALSE with the last error set. */
    BOOL OpenPort(PORT_TYPE type, const std::string& name, DWORD baudRate, DWORD parity, DWORD timeout,
                  PellinHandle& handle, int& slot);
    /* Records a handle the caller holds (it is closed when the entry is removed). */
    BOOL AttachPort(PORT_TYPE type, const std::string& name, PellinHandle handle, int& slot);
    /* Removes this process's entry from the slot and closes its handle. */
    BOOL RemoveProcess(int slot);

    /* A copy of one slot, for diagnostics and tests; false for a free slot. */
    bool ReadSlot(int slot, CTableSlot& out);
    /* The slot of a device, or -1. */
    int SlotOf(const std::string& name);

private:
    struct CLocalPort
    {
        PellinHandle handle = PELLIN_INVALID_HANDLE;
        uint64_t token = 0;
        int receivedSocket = -1; // a socket from another process: ours to close
    };

    BOOL OpenOrAttach(bool open, PORT_TYPE type, const std::string& name, DWORD baudRate, DWORD parity,
                      DWORD timeout, PellinHandle& handle, int& slot);
    DWORD Init();
    void PurgeDeadEntries();
    int FindDevice(const std::string& name);
    int AddDevice(PORT_TYPE type, const std::string& name);
    bool AddEntry(int slot, uint64_t token);
    PellinHandle HandleFromOwners(int slot, PORT_TYPE type, DWORD timeout, CLocalPort& local);
    void ReleaseLocal(CLocalPort& local);

    unsigned char* Slot(int slot) { return m_table.Data() + slot * kSlotSize; }
    bool ReadSlotLocked(int slot, CTableSlot& out);
    void WriteSlotLocked(int slot, const CTableSlot& in);

    std::mutex m_initLock;
    CSharedTable m_table;
    uint32_t m_nonce = 0;
    std::mutex m_localLock;
    std::map<int, CLocalPort> m_local;
};

/* The process's table, made when the module starts. */
CSharedFile& SharedFile();

} // namespace portshare

#endif
