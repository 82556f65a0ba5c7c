/*
 * Keeps a machine-wide table of open devices in a named shared mapping, guarded by a cross-process
 * lock, and lets processes hand open descriptors to one another. Opening a port takes one short
 * hold of the lock to read the device's owners and the rest of the table. Without the lock, it
 * drops entries of dead processes, asks each remaining owner for its descriptor and otherwise
 * opens the device with the driver. A second hold records this process's entry. Each port the
 * process holds is kept in m_local under a PortId, which RemoveProcess and Refresh look up. The
 * table is mapped lazily by Init, and slot bytes are coded little-endian by GetU32 and PutU32.
 */
#include "sharedfile.h"

#include "linehealth.h"
#include "trace.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "io/fileio.h"
#include "kernel/handover.h"
#include "kernel/sync.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace portshare {

namespace {

// Reads four bytes in little-endian order whatever the host order, so every process decodes the
// table alike; bytes 01 02 00 00 give 0x201, which is 513.
uint32_t GetU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Inverse of GetU32: 513 is stored as 01 02 00 00.
void PutU32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// With a nonce, liveness means the endpoint named from (pid, nonce) still answers, so a recycled
// pid reads dead. Without one, kill with signal 0 only probes; EPERM means the process exists but
// may not be signalled, so it counts as alive. A pid of 0 is dead, and kill(0, 0) is never
// reached, since it would probe the whole process group.
bool EntryAlive(const CTableEntry& entry)
{
    if (entry.nonce != 0)
        return HandoverEndpointAlive(HandoverMakeEndpointName(entry.pid, entry.nonce));
    // A process whose hand-over never started still uses its port; only its death frees it.
    return entry.pid != 0 && (kill(pid_t(entry.pid), 0) == 0 || errno == EPERM);
}

// Answers of an owner that mean it no longer holds what its entry offers.
bool OwnerIsGone(DWORD error)
{
    // Only these errors put the owner's entry into gone; any other failure leaves the entry in the
    // table.
    return error == ERROR_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_CONNECTION_REFUSED ||
           error == ERROR_INVALID_NAME;
}

} // namespace

// "/dev/ttyS0" is a path; "COM1" is not.
bool IsDevicePath(const std::string& name)
{
    return !name.empty() && name[0] == '/';
}

// If either name is a path, the match is exact: "/dev/ttyS0" and "/DEV/ttyS0" differ. Otherwise
// case is ignored: "com1" matches "COM1".
bool SameDevice(const std::string& a, const std::string& b)
{
    if (IsDevicePath(a) || IsDevicePath(b))
        return a == b;
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

CSharedFile::~CSharedFile()
{
    // Entries of this process stay: ports still alive at unload are not closed.
    m_table.Close();
}

// Idempotent under m_initLock, so concurrent first opens map the table only once. m_pid and
// m_nonce are set only after the mapping succeeds, and they form the (pid, nonce) identity that
// Self and IsOurs use. On failure the last error is set, and OpenOrAttach then opens the device
// unshared.
DWORD CSharedFile::Init()
{
    std::lock_guard<std::mutex> guard(m_initLock);
    if (m_table.IsOpen())
        return ERROR_SUCCESS;
    DWORD error = m_table.Open(kTableName, kTableMutexName, kTableSize);
    if (error != ERROR_SUCCESS) {
        PsTrace("MultiPellin: failed to create file mapping, with error %u\n", unsigned(error));
        SetLastError(error);
        return error;
    }
    m_pid = GetCurrentProcessId();
    uint32_t pid = 0;
    std::string endpoint = HandoverEndpointName();
    // Only the nonce of our own endpoint name is kept; the parsed pid is dropped, and m_pid comes
    // from GetCurrentProcessId. With a nonce of 0, HandleFromOwners in other processes skips our
    // entries, and EntryAlive falls back to kill.
    if (endpoint.empty() || !HandoverParseEndpointName(endpoint, pid, m_nonce)) {
        // Our ports then serve only us: others never ask an entry without an endpoint.
        PsTrace("MultiPellin: hand-over endpoint not started, error %u\n", unsigned(GetLastError()));
        m_nonce = 0;
    }
    return ERROR_SUCCESS;
}

// A zero first byte marks a free slot. Slot layout: 52 name bytes, the type at 52, 25 entries of
// 12 bytes from 56, and the count at 56 + 25*12 = 356, which ends the 360-byte slot. Entry i
// starts at 56 + 12*i, so entry 2 starts at 80.
bool CSharedFile::ReadSlotLocked(int slot, CTableSlot& out)
{
    const unsigned char* p = Slot(slot);
    if (p[0] == 0)
        return false;
    const void* nul = memchr(p, 0, kNameSize);
    const uint32_t count = GetU32(p + kCountOffset);
    if (!nul || count > kMaxEntries) {
        // Left half made by a holder that died: nothing in it can be trusted.
        PsTrace("MultiPellin: slot %d of the device table is damaged; cleared\n", slot);
        // The whole slot is zeroed, so it reads as free and AddDevice may claim it.
        memset(Slot(slot), 0, kSlotSize);
        return false;
    }
    out.name.assign(reinterpret_cast<const char*>(p));
    out.type = LONG(GetU32(p + kTypeOffset));
    out.entries.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = p + kEntriesOffset + i * kEntrySize;
        out.entries.push_back({GetU32(e), GetU32(e + 4), GetU32(e + 8)});
    }
    return true;
}

// An empty entry list frees the slot. Otherwise the name is cut to 51 bytes plus a NUL and the
// entries are capped at 25. Bytes of entries past the new count keep stale values, but the count
// bounds every read.
void CSharedFile::WriteSlotLocked(int slot, const CTableSlot& in)
{
    unsigned char* p = Slot(slot);
    if (in.entries.empty()) {
        p[0] = 0; // frees the slot; the other bytes keep their old values
        PutU32(p + kCountOffset, 0);
        return;
    }
    memset(p, 0, kNameSize);
    memcpy(p, in.name.data(), std::min(in.name.size(), kNameSize - 1));
    PutU32(p + kTypeOffset, uint32_t(in.type));
    for (size_t i = 0; i < in.entries.size() && i < kMaxEntries; ++i) {
        unsigned char* e = p + kEntriesOffset + i * kEntrySize;
        PutU32(e, in.entries[i].pid);
        PutU32(e + 4, in.entries[i].nonce);
        PutU32(e + 8, in.entries[i].token);
    }
    PutU32(p + kCountOffset, uint32_t(std::min(in.entries.size(), kMaxEntries)));
}

// Collects the entry each recorded port should own, then works on the table with the caller
// holding its lock. In each slot, every held entry shields one equal entry, and any further entry
// of ours is removed. Two recorded ports with token 0 and three (pid, nonce, 0) entries in a slot
// leave two.
void CSharedFile::PurgeOwnUnheld()
{
    std::vector<CTableEntry> held;
    {
        std::lock_guard<std::mutex> guard(m_localLock);
        for (const auto& [id, local] : m_local) {
            if (local.recorded)
                held.push_back(Self(local.token));
        }
    }
    for (int s = 0; s < int(kSlotCount); ++s) {
        CTableSlot slot;
        if (!ReadSlotLocked(s, slot))
            continue;
        // Each held port keeps exactly one entry; any other entry of ours was left behind by
        // a removal that could not have the lock.
        std::vector<CTableEntry> keep = held;
        // The count is compared, rather than any flag set, so the slot is written back only when
        // an entry was actually removed.
        const size_t before = slot.entries.size();
        std::erase_if(slot.entries, [&](const CTableEntry& e) {
            if (!IsOurs(e))
                return false;
            auto found = std::find(keep.begin(), keep.end(), e);
            if (found == keep.end())
                return true;
            keep.erase(found);
            return false;
        });
        if (slot.entries.size() != before) {
            PsTrace("MultiPellin: %zu entries this process no longer holds removed from '%s'\n",
                    before - slot.entries.size(), slot.name.c_str());
            WriteSlotLocked(s, slot);
        }
    }
}

// Removes, in every slot, each entry equal to one in gone. A slot left with no entries is freed by
// WriteSlotLocked.
void CSharedFile::RemoveEntries(const std::vector<CTableEntry>& gone)
{
    if (gone.empty())
        return;
    for (int s = 0; s < int(kSlotCount); ++s) {
        CTableSlot slot;
        if (!ReadSlotLocked(s, slot))
            continue;
        const size_t before = slot.entries.size();
        std::erase_if(slot.entries, [&](const CTableEntry& e) {
            return std::find(gone.begin(), gone.end(), e) != gone.end();
        });
        if (slot.entries.size() != before) {
            PsTrace("MultiPellin: %zu entries of ended processes removed from '%s'\n",
                    before - slot.entries.size(), slot.name.c_str());
            WriteSlotLocked(s, slot);
        }
    }
}

// Gathers entries across all slots, not only the requested device's, so one open can clean up
// after dead processes anywhere in the table.
std::vector<CTableEntry> CSharedFile::OthersEntries()
{
    std::vector<CTableEntry> others;
    for (int s = 0; s < int(kSlotCount); ++s) {
        CTableSlot slot;
        if (!ReadSlotLocked(s, slot))
            continue;
        for (const CTableEntry& e : slot.entries) {
            if (!IsOurs(e))
                others.push_back(e);
        }
    }
    return others;
}

// The map caches one probe per (pid, nonce): a process with entries in three slots is probed once.
// Entries of processes found dead are returned in input order.
std::vector<CTableEntry> CSharedFile::DeadAmong(const std::vector<CTableEntry>& entries)
{
    std::vector<CTableEntry> dead;
    std::map<std::pair<uint32_t, uint32_t>, bool> alive; // one look per process
    for (const CTableEntry& e : entries) {
        auto key = std::make_pair(e.pid, e.nonce);
        auto found = alive.find(key);
        if (found == alive.end())
            found = alive.emplace(key, EntryAlive(e)).first;
        if (!found->second)
            dead.push_back(e);
    }
    return dead;
}

// Returns the first match in slot order. ReadSlotLocked may clear a damaged slot on the way.
int CSharedFile::FindDevice(const std::string& name)
{
    for (int s = 0; s < int(kSlotCount); ++s) {
        CTableSlot slot;
        if (ReadSlotLocked(s, slot) && SameDevice(slot.name, name))
            return s;
    }
    return -1;
}

// Claims the first slot with a zero first byte and writes the name and type, but leaves the count
// at 0. The slot therefore still reads as free until AddEntry fills it. Within the same hold, the
// caller must add an entry or reset byte 0, as OpenOrAttach does.
int CSharedFile::AddDevice(PORT_TYPE type, const std::string& name)
{
    for (int s = 0; s < int(kSlotCount); ++s) {
        if (Slot(s)[0] != 0)
            continue;
        memset(Slot(s), 0, kSlotSize);
        memcpy(Slot(s), name.data(), std::min(name.size(), kNameSize - 1));
        PutU32(Slot(s) + kTypeOffset, uint32_t(type));
        return s;
    }
    return -1;
}

// Fails on an unnamed slot or on one already holding 25 entries; otherwise it appends, and the
// whole slot is rewritten.
bool CSharedFile::AddEntry(int slot, const CTableEntry& entry)
{
    CTableSlot data;
    if (!ReadSlotLocked(slot, data)) {
        // A slot just made by AddDevice has no entry yet: it reads as its name only.
        const unsigned char* p = Slot(slot);
        data.name.assign(reinterpret_cast<const char*>(p),
                         strnlen(reinterpret_cast<const char*>(p), kNameSize - 1));
        data.type = LONG(GetU32(p + kTypeOffset));
        if (data.name.empty())
            return false;
    }
    if (data.entries.size() >= kMaxEntries) {
        PsTrace("\nMultiPellin: CDeviceSharedInfo::Add, process list is full\n");
        return false;
    }
    data.entries.push_back(entry);
    WriteSlotLocked(slot, data);
    return true;
}

// Swaps the old entry in place, keeping the order in which owners are asked. If the old entry is
// missing, the new one is appended instead.
bool CSharedFile::ReplaceEntry(const std::string& name, const CTableEntry& from, const CTableEntry& to)
{
    const int s = FindDevice(name);
    CTableSlot data;
    if (s < 0 || !ReadSlotLocked(s, data))
        return false;
    auto found = std::find(data.entries.begin(), data.entries.end(), from);
    if (found == data.entries.end())
        return AddEntry(s, to); // taken out meanwhile by someone our old token answered "not found"
    *found = to;
    WriteSlotLocked(s, data);
    return true;
}

// Tries owners in table order and skips our own entries, entries without an endpoint (nonce 0) and
// entries never registered for hand-over (token 0). gone collects owners whose answer matches
// OwnerIsGone, and lastError keeps only the latest failure. Returns false when no owner gave a
// usable descriptor.
bool CSharedFile::HandleFromOwners(const std::vector<CTableEntry>& owners, PORT_TYPE type, DWORD timeout,
                                   CLocalPort& local, std::vector<CTableEntry>& gone, DWORD& lastError)
{
    for (const CTableEntry& entry : owners) {
        if (IsOurs(entry) || entry.nonce == 0 || entry.token == 0)
            continue;
        int fd = -1;
        // One owner that cannot answer (stuck, gone, refusing) does not stop the search.
        DWORD error = HandoverRequest(HandoverMakeEndpointName(entry.pid, entry.nonce), entry.token,
                                      kHandoverTimeoutMs, fd);
        if (error != ERROR_SUCCESS) {
            PsTrace(
                "\nMultiPellin (CDeviceSharedInfo::OpenPort): hand-over from process %u failed, error %u\n",
                unsigned(entry.pid), unsigned(error));
            // An owner that no longer holds what it offers loses its entry.
            if (OwnerIsGone(error))
                gone.push_back(entry);
            lastError = error;
            continue;
        }
        struct stat st
        {
        };
        // fstat distinguishes a socket from a device. If fstat fails, the descriptor goes down the
        // HandleFromDescriptor path.
        if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
            if (SocketIsDead(fd)) {
                // Its connection is gone too: another owner may have a live one.
                PsTrace("MultiPellin: process %u offers a closed connection\n", unsigned(entry.pid));
                close(fd);
                lastError = PELLIN_ERR_DISCONNECTED;
                continue;
            }
            PellinHandle handle = PellinAttachSocket(fd);
            if (handle == PELLIN_INVALID_HANDLE) {
                lastError = GetLastError();
                PsTrace("\nMultiPellin (CDeviceSharedInfo::OpenPort): PellinAttachSocket failed, error %u\n",
                        unsigned(lastError));
                close(fd);
                continue;
            }
            // receivedSocket is set so that ReleaseLocal closes this descriptor itself.
            local.receivedSocket = fd;
            local.handle = handle;
            // An attached socket has no reply time-out of its own.
            PellinSetTimeout(handle, timeout ? int(timeout) : 5000);
        } else {
            HANDLE file = HandleFromDescriptor(fd, type == PSTNSerial);
            if (!file || file == INVALID_HANDLE_VALUE) {
                lastError = GetLastError();
                close(fd);
                continue;
            }
            local.handle = file;
            // Time-outs belong to the handle here, not to the line: give ours one.
            PellinSetTimeout(file, timeout ? int(timeout) : 500);
        }
        return true;
    }
    return false;
}

// A last error of 0 is replaced by ERROR_INVALID_HANDLE, so a failure always carries a nonzero
// code. A zero time-out leaves the driver's own setting.
bool CSharedFile::OpenWithDriver(const std::string& name, DWORD baudRate, DWORD parity, DWORD timeout,
                                 CLocalPort& local)
{
    local.handle = PellinOpenComA(name.c_str(), baudRate, parity, 8, 0);
    if (local.handle == PELLIN_INVALID_HANDLE) {
        DWORD error = GetLastError();
        PsTrace("PellinOpenCom(%s) failed. %s\n", name.c_str(), PellinGetErrorStringA(error));
        SetLastError(error ? error : ERROR_INVALID_HANDLE);
        return false;
    }
    if (timeout)
        PellinSetTimeout(local.handle, int(timeout));
    return true;
}

// socketId records the socket's identity at registration; Refresh compares it to spot a socket the
// driver re-created. On failure the token becomes 0: the port is still recorded, but other
// processes skip it in HandleFromOwners.
void CSharedFile::Register(CLocalPort& local)
{
    const int fd = DescriptorOf(local.handle);
    local.socketId = PellinIsSocket(local.handle) ? DescriptorId(fd) : 0;
    if (fd < 0 || HandoverRegister(fd, local.token) != ERROR_SUCCESS)
        local.token = 0; // not shareable, still ours to use
}

// Resets every field, so a second call on the same CLocalPort does nothing.
void CSharedFile::ReleaseLocal(CLocalPort& local)
{
    // Withdrawn first: nobody is handed a port that is being closed.
    if (local.token)
        HandoverUnregister(local.token);
    if (local.handle != PELLIN_INVALID_HANDLE) {
        PsTrace("MultiPellin, CDeviceSharedInfo::Remove hFile 0x%lX closed\n",
                (unsigned long)(uintptr_t)local.handle);
        PellinCloseCom(local.handle);
    }
    // The driver never closes a socket it was only lent.
    if (local.receivedSocket >= 0)
        close(local.receivedSocket);
    local.handle = PELLIN_INVALID_HANDLE;
    local.token = 0;
    local.receivedSocket = -1;
}

// Ids start at 1 and only grow, so 0 never names a port and stays OpenOrAttach's "none".
PortId CSharedFile::Keep(const CLocalPort& local)
{
    std::lock_guard<std::mutex> guard(m_localLock);
    const PortId id = m_nextId++;
    m_local[id] = local;
    return id;
}

// why is read before OpenWithDriver can overwrite the last error. The port gets no entry and no
// token, so no other process can be handed it; RemoveProcess later closes it and returns FALSE.
BOOL CSharedFile::OpenUnshared(bool open, PORT_TYPE type, const std::string& name, DWORD baudRate,
                               DWORD parity, DWORD timeout, PellinHandle& handle, PortId& id)
{
    const DWORD why = GetLastError();
    CLocalPort local;
    local.name = name;
    local.type = type;
    local.timeout = timeout;
    if (!open) {
        local.handle = handle;
    } else if (!OpenWithDriver(name, baudRate, parity, timeout, local)) {
        const DWORD error = GetLastError();
        PsTrace(
            "MultiPellin: device table unavailable (error %u); '%s' could not be opened unshared either\n",
            unsigned(why), name.c_str());
        SetLastError(error);
        return FALSE;
    }
    PsTrace(
        "MultiPellin: device table unavailable (error %u): '%s' opened unshared, for this process alone\n",
        unsigned(why), name.c_str());
    if (type == PSTNSerial)
        PellinSetOverlappedFile(local.handle); // modem lines use overlapped I/O
    handle = local.handle;
    id = Keep(local);
    return TRUE;
}

// For an open, handle is reset so that a failure returns an invalid handle; given keeps the
// caller's handle for an attach. The name needs room for its NUL in 52 bytes, so a 52-character
// name fails with ERROR_FILENAME_EXCED_RANGE.
BOOL CSharedFile::OpenOrAttach(bool open, PORT_TYPE type, const std::string& name, DWORD baudRate,
                               DWORD parity, DWORD timeout, PellinHandle& handle, int& slot, PortId& id)
{
    const PellinHandle given = handle;
    if (open)
        handle = PELLIN_INVALID_HANDLE;
    slot = -1;
    id = 0;
    if (name.empty() || name.size() >= kNameSize) {
        SetLastError(name.empty() ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    if (!open && (given == PELLIN_INVALID_HANDLE || given == nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Init() != ERROR_SUCCESS) {
        PsTrace("CSharedFile::OpenOrAttachPort : GetAccess Failed\n");
        // Restores the caller's handle, which an attach uses unshared.
        handle = given;
        return OpenUnshared(open, type, name, baudRate, parity, timeout, handle, id);
    }

    // What the table says, taken in one short hold of its lock; asking other processes,
    // opening and connecting happen without it.
    std::vector<CTableEntry> owners;
    std::vector<CTableEntry> others;
    {
        CSharedTableLock lock(m_table, kTableLockTimeoutMs);
        if (!lock.Held()) {
            SetLastError(lock.Result());
            return FALSE;
        }
        PurgeOwnUnheld();
        CTableSlot data;
        const int found = FindDevice(name);
        if (found >= 0 && ReadSlotLocked(found, data))
            owners = data.entries;
        others = OthersEntries();
    }
    // Liveness is probed across the whole table, and owners found dead are dropped so that no
    // request is sent to them.
    std::vector<CTableEntry> gone = DeadAmong(others);
    std::erase_if(owners,
                  [&](const CTableEntry& e) { return std::find(gone.begin(), gone.end(), e) != gone.end(); });

    CLocalPort local;
    local.name = name;
    local.type = type;
    local.timeout = timeout;
    if (!open) {
        local.handle = given;
    } else {
        // The line keeps the settings of its first opener.
        DWORD ownersError = ERROR_SUCCESS;
        if (!HandleFromOwners(owners, type, timeout, local, gone, ownersError)) {
            // No live owner could hand it over: open it ourselves. A line an owner still holds
            // refuses that (it is opened exclusively), which then says why.
            if (!OpenWithDriver(name, baudRate, parity, timeout, local)) {
                const DWORD error = GetLastError();
                if (ownersError != ERROR_SUCCESS)
                    PsTrace("MultiPellin: '%s' held by processes that did not hand it over (error %u)\n",
                            name.c_str(), unsigned(ownersError));
                // Dead and gone owners are removed even when the open fails, so the next opener
                // does not ask them again.
                CSharedTableLock lock(m_table, kTableLockTimeoutMs);
                if (lock.Held())
                    RemoveEntries(gone);
                SetLastError(error);
                return FALSE;
            }
        }
    }
    // Registration comes before the second hold, so the entry written under it carries the final
    // token.
    Register(local);

    // Undoes this call's work; a caller's attached handle stays the caller's.
    auto fail = [&](DWORD error) -> BOOL {
        if (open) {
            ReleaseLocal(local);
        } else if (local.token) {
            HandoverUnregister(local.token);
        }
        SetLastError(error);
        return FALSE;
    };

    // The table may have changed between the two holds: the device is looked up again, and another
    // process may have created its slot meanwhile.
    CSharedTableLock lock(m_table, kTableLockTimeoutMs);
    if (!lock.Held())
        return fail(lock.Result());
    RemoveEntries(gone);
    int found = FindDevice(name);
    bool newSlot = false;
    if (found < 0) {
        found = AddDevice(type, name);
        if (found < 0) {
            PsTrace("MultiPellin: no free slot in the device table for '%s'\n", name.c_str());
            return fail(ERROR_TOO_MANY_OPEN_FILES);
        }
        newSlot = true;
    }
    local.recorded = AddEntry(found, Self(local.token));
    if (!local.recorded) {
        // A slot claimed by this call but left without an entry is freed again.
        if (newSlot)
            Slot(found)[0] = 0;
        if (open)
            return fail(ERROR_TOO_MANY_OPEN_FILES);
        // The caller holds the handle already: it is used unrecorded, and not offered to others.
        if (local.token)
            HandoverUnregister(local.token);
        local.token = 0;
    }
    // The type is read from the slot, so the first opener's type decides: a slot made as
    // PSTNSerial makes every later handle overlapped.
    if (GetU32(Slot(found) + kTypeOffset) == uint32_t(PSTNSerial))
        PellinSetOverlappedFile(local.handle); // modem lines use overlapped I/O
    handle = local.handle;
    slot = found;
    id = Keep(local);
    return TRUE;
}

BOOL CSharedFile::OpenPort(PORT_TYPE type, const std::string& name, DWORD baudRate, DWORD parity,
                           DWORD timeout, PellinHandle& handle, int& slot, PortId& id)
{
    return OpenOrAttach(true, type, name, baudRate, parity, timeout, handle, slot, id);
}

BOOL CSharedFile::AttachPort(PORT_TYPE type, const std::string& name, PellinHandle handle, int& slot,
                             PortId& id)
{
    // An attach has no line settings, so baud rate, parity and time-out go in as 0.
    return OpenOrAttach(false, type, name, 0, 0, 0, handle, slot, id);
}

// The port leaves m_local first, so Refresh no longer finds it. The entry is computed before
// ReleaseLocal, which zeroes the token. The result is FALSE for an unrecorded port even though its
// handle is closed.
BOOL CSharedFile::RemoveProcess(PortId id)
{
    CLocalPort local;
    {
        std::lock_guard<std::mutex> guard(m_localLock);
        auto it = m_local.find(id);
        if (it == m_local.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        local = it->second;
        m_local.erase(it);
    }
    const CTableEntry entry = Self(local.token);
    ReleaseLocal(local);
    if (!local.recorded || !m_table.IsOpen())
        return FALSE;
    CSharedTableLock lock(m_table, kRemoveLockTimeoutMs);
    if (!lock.Held()) {
        // Its token is withdrawn, so nobody is handed a closed port; the entry goes later.
        PsTrace("MultiPellin: the device table is busy; the entry of '%s' goes later\n", local.name.c_str());
        return FALSE;
    }
    const int s = FindDevice(local.name);
    CTableSlot data;
    if (s < 0 || !ReadSlotLocked(s, data))
        return FALSE;
    auto found = std::find(data.entries.begin(), data.entries.end(), entry);
    if (found == data.entries.end())
        return FALSE;
    data.entries.erase(found);
    WriteSlotLocked(s, data);
    PurgeOwnUnheld(); // and what earlier removals had to leave
    return TRUE;
}

// Only sockets change. A live socket with a new identity keeps its handle and is registered anew.
// A received socket the driver gave up, but which is still alive, is wrapped again. A dead one is
// replaced from the owners, or by the driver with baud rate and parity 0. The old token is
// withdrawn only after the table points at the new one.
PellinHandle CSharedFile::Refresh(PortId id, bool suspect)
{
    CLocalPort local;
    {
        std::lock_guard<std::mutex> guard(m_localLock);
        auto it = m_local.find(id);
        if (it == m_local.end())
            return PELLIN_INVALID_HANDLE;
        local = it->second;
    }
    if (!PellinIsSocket(local.handle))
        return local.handle;
    const int fd = DescriptorOf(local.handle);
    const bool received = local.receivedSocket >= 0;
    // An attached socket is never re-created by the driver: one it gave up stays given up.
    const bool dead = SocketIsDead(fd) || (suspect && received);
    const uint64_t current = DescriptorId(fd);
    if (!dead && current == local.socketId)
        return local.handle;

    CLocalPort fresh = local;
    fresh.receivedSocket = -1;
    fresh.token = 0;
    bool replaced = false;
    if (!dead) {
        // The driver re-created its socket: the old one is no longer what we use.
        PsTrace("MultiPellin: '%s' reconnected; offered to the others again\n", local.name.c_str());
    } else if (received && !SocketIsDead(fd)) {
        // Given up by the driver, alive underneath: wrapped afresh.
        fresh.handle = PellinAttachSocket(local.receivedSocket);
        if (fresh.handle == PELLIN_INVALID_HANDLE)
            return local.handle;
        PellinSetTimeout(fresh.handle, local.timeout ? int(local.timeout) : 5000);
        fresh.receivedSocket = local.receivedSocket;
        // This keeps ReleaseLocal(local) below from closing the descriptor that fresh now owns.
        local.receivedSocket = -1; // moves to the fresh port
        replaced = true;
    } else {
        PsTrace("MultiPellin: the connection of '%s' is gone; taking a live one\n", local.name.c_str());
        std::vector<CTableEntry> owners;
        if (local.recorded && m_table.IsOpen()) {
            CSharedTableLock lock(m_table, kTableLockTimeoutMs);
            CTableSlot data;
            // If the lock cannot be had, the owner list stays empty and the driver is tried.
            const int s = lock.Held() ? FindDevice(local.name) : -1;
            if (s >= 0 && ReadSlotLocked(s, data))
                owners = data.entries;
        }
        std::vector<CTableEntry> gone;
        DWORD error = ERROR_SUCCESS;
        // Owners reported gone here are not removed from the table.
        if (!HandleFromOwners(owners, local.type, local.timeout, fresh, gone, error) &&
            !OpenWithDriver(local.name, 0, 0, local.timeout, fresh))
            return local.handle; // nothing better now: the next access tries again
        replaced = true;
    }
    if (replaced) {
        Register(fresh);
    } else {
        // The same handle and socket are kept, but registered again so the new socket gets a
        // token.
        fresh.handle = local.handle;
        fresh.receivedSocket = local.receivedSocket;
        Register(fresh);
    }
    if (local.recorded && m_table.IsOpen()) {
        CSharedTableLock lock(m_table, kTableLockTimeoutMs);
        if (lock.Held())
            fresh.recorded = ReplaceEntry(local.name, Self(local.token), Self(fresh.token));
    }
    {
        std::lock_guard<std::mutex> guard(m_localLock);
        auto it = m_local.find(id);
        if (it != m_local.end())
            it->second = fresh;
    }
    if (local.token)
        HandoverUnregister(local.token);
    // The old token was withdrawn above, so ReleaseLocal closes only the old handle and its
    // received socket.
    if (replaced) {
        local.token = 0;
        ReleaseLocal(local);
    }
    return fresh.handle;
}

// Out-of-range slots fail before Init can map the table.
bool CSharedFile::ReadSlot(int slot, CTableSlot& out)
{
    if (slot < 0 || slot >= int(kSlotCount) || Init() != ERROR_SUCCESS)
        return false;
    CSharedTableLock lock(m_table, kTableLockTimeoutMs);
    return lock.Held() && ReadSlotLocked(slot, out);
}

int CSharedFile::SlotOf(const std::string& name)
{
    if (Init() != ERROR_SUCCESS)
        return -1;
    CSharedTableLock lock(m_table, kTableLockTimeoutMs);
    // -1 also when the lock is not had within kTableLockTimeoutMs.
    return lock.Held() ? FindDevice(name) : -1;
}

} // namespace portshare
