#include "sharedfile.h"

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

uint32_t GetU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

bool EntryAlive(const CTableEntry& entry)
{
    if (entry.nonce != 0)
        return HandoverEndpointAlive(HandoverMakeEndpointName(entry.pid, entry.nonce));
    // A process whose hand-over never started still uses its port; only its death frees it.
    return entry.pid != 0 && (kill(pid_t(entry.pid), 0) == 0 || errno == EPERM);
}

// The descriptor a handle stands on, for the hand-over: a socket's own, or the file's.
int DescriptorOf(PellinHandle handle)
{
    if (PellinIsSocket(handle))
        return PellinGetSocketHandle(handle);
    return FileDescriptorOf(static_cast<HANDLE>(handle));
}

} // namespace

bool IsDevicePath(const std::string& name)
{
    return !name.empty() && name[0] == '/';
}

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
    uint32_t pid = 0;
    std::string endpoint = HandoverEndpointName();
    if (endpoint.empty() || !HandoverParseEndpointName(endpoint, pid, m_nonce)) {
        // Our ports then serve only us: others never ask an entry without an endpoint.
        PsTrace("MultiPellin: hand-over endpoint not started, error %u\n", unsigned(GetLastError()));
        m_nonce = 0;
    }
    return ERROR_SUCCESS;
}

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

void CSharedFile::PurgeDeadEntries()
{
    const uint32_t self = GetCurrentProcessId();
    for (int s = 0; s < int(kSlotCount); ++s) {
        CTableSlot slot;
        if (!ReadSlotLocked(s, slot))
            continue;
        size_t before = slot.entries.size();
        std::erase_if(slot.entries, [&](const CTableEntry& e) { return e.pid != self && !EntryAlive(e); });
        if (slot.entries.size() != before) {
            PsTrace("MultiPellin: %zu entries of ended processes removed from '%s'\n",
                    before - slot.entries.size(), slot.name.c_str());
            WriteSlotLocked(s, slot);
        }
    }
}

int CSharedFile::FindDevice(const std::string& name)
{
    for (int s = 0; s < int(kSlotCount); ++s) {
        CTableSlot slot;
        if (ReadSlotLocked(s, slot) && SameDevice(slot.name, name))
            return s;
    }
    return -1;
}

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

bool CSharedFile::AddEntry(int slot, uint64_t token)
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
    data.entries.push_back({GetCurrentProcessId(), m_nonce, uint32_t(token)});
    WriteSlotLocked(slot, data);
    return true;
}

PellinHandle CSharedFile::HandleFromOwners(int slot, PORT_TYPE type, DWORD timeout, CLocalPort& local)
{
    CTableSlot data;
    if (!ReadSlotLocked(slot, data)) {
        SetLastError(ERROR_NOT_FOUND);
        return PELLIN_INVALID_HANDLE;
    }
    const uint32_t self = GetCurrentProcessId();
    DWORD lastError = ERROR_NOT_FOUND;
    for (const CTableEntry& entry : data.entries) {
        if (entry.pid == self) {
            PsTrace("CDeviceSharedInfo::OpenPort() : Error. Already opened !\n");
            SetLastError(ERROR_ALREADY_EXISTS);
            return PELLIN_INVALID_HANDLE;
        }
        if (entry.nonce == 0 || entry.token == 0)
            continue;
        int fd = -1;
        // One owner that cannot answer (stuck, gone, refusing) does not stop the search.
        DWORD error = HandoverRequest(HandoverMakeEndpointName(entry.pid, entry.nonce), entry.token,
                                      kHandoverTimeoutMs, fd);
        if (error != ERROR_SUCCESS) {
            PsTrace(
                "\nMultiPellin (CDeviceSharedInfo::OpenPort): hand-over from process %u failed, error %u\n",
                unsigned(entry.pid), unsigned(error));
            lastError = error;
            continue;
        }
        struct stat st
        {
        };
        PellinHandle handle = PELLIN_INVALID_HANDLE;
        if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
            handle = PellinAttachSocket(fd);
            if (handle == PELLIN_INVALID_HANDLE) {
                lastError = GetLastError();
                PsTrace("\nMultiPellin (CDeviceSharedInfo::OpenPort): PellinAttachSocket failed, error %u\n",
                        unsigned(lastError));
                close(fd);
                continue;
            }
            local.receivedSocket = fd;
            // An attached socket has no reply time-out of its own.
            PellinSetTimeout(handle, timeout ? int(timeout) : 5000);
        } else {
            HANDLE file = HandleFromDescriptor(fd, type == PSTNSerial);
            if (!file || file == INVALID_HANDLE_VALUE) {
                lastError = GetLastError();
                close(fd);
                continue;
            }
            handle = file;
            // Time-outs belong to the handle here, not to the line: give ours one.
            PellinSetTimeout(handle, timeout ? int(timeout) : 500);
        }
        local.handle = handle;
        return handle;
    }
    SetLastError(lastError);
    return PELLIN_INVALID_HANDLE;
}

void CSharedFile::ReleaseLocal(CLocalPort& local)
{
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
    local = CLocalPort{};
}

BOOL CSharedFile::OpenOrAttach(bool open, PORT_TYPE type, const std::string& name, DWORD baudRate,
                               DWORD parity, DWORD timeout, PellinHandle& handle, int& slot)
{
    const PellinHandle given = handle;
    if (open)
        handle = PELLIN_INVALID_HANDLE;
    slot = -1;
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
        return FALSE;
    }
    CSharedTableLock lock(m_table, kTableLockTimeoutMs);
    if (!lock.Held()) {
        SetLastError(lock.Result());
        return FALSE;
    }
    PurgeDeadEntries();

    CLocalPort local;
    int found = FindDevice(name);
    if (!open) {
        local.handle = given;
    } else if (found >= 0) {
        // The line keeps the settings of its first opener.
        if (HandleFromOwners(found, type, timeout, local) == PELLIN_INVALID_HANDLE)
            return FALSE;
    } else {
        local.handle = PellinOpenComA(name.c_str(), baudRate, parity, 8, 0);
        if (local.handle == PELLIN_INVALID_HANDLE) {
            DWORD error = GetLastError();
            PsTrace("PellinOpenCom(%s) failed. %s\n", name.c_str(), PellinGetErrorStringA(error));
            SetLastError(error ? error : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (timeout)
            PellinSetTimeout(local.handle, int(timeout));
    }

    // Undoes this call's work; a caller's attached handle stays the caller's.
    auto fail = [&](DWORD error) -> BOOL {
        if (local.token)
            HandoverUnregister(local.token);
        local.token = 0;
        if (open)
            ReleaseLocal(local);
        SetLastError(error);
        return FALSE;
    };

    const int fd = DescriptorOf(local.handle);
    if (fd >= 0 && HandoverRegister(fd, local.token) != ERROR_SUCCESS)
        local.token = 0; // not shareable, still ours to use
    bool newSlot = false;
    if (found < 0) {
        found = AddDevice(type, name);
        if (found < 0) {
            PsTrace("MultiPellin: no free slot in the device table for '%s'\n", name.c_str());
            return fail(ERROR_TOO_MANY_OPEN_FILES);
        }
        newSlot = true;
    }
    if (!AddEntry(found, local.token)) {
        if (newSlot)
            Slot(found)[0] = 0;
        return fail(ERROR_TOO_MANY_OPEN_FILES);
    }
    if (GetU32(Slot(found) + kTypeOffset) == uint32_t(PSTNSerial))
        PellinSetOverlappedFile(local.handle); // modem lines use overlapped I/O
    {
        std::lock_guard<std::mutex> guard(m_localLock);
        m_local[found] = local;
    }
    handle = local.handle;
    slot = found;
    return TRUE;
}

BOOL CSharedFile::OpenPort(PORT_TYPE type, const std::string& name, DWORD baudRate, DWORD parity,
                           DWORD timeout, PellinHandle& handle, int& slot)
{
    return OpenOrAttach(true, type, name, baudRate, parity, timeout, handle, slot);
}

BOOL CSharedFile::AttachPort(PORT_TYPE type, const std::string& name, PellinHandle handle, int& slot)
{
    return OpenOrAttach(false, type, name, 0, 0, 0, handle, slot);
}

BOOL CSharedFile::RemoveProcess(int slot)
{
    if (slot < 0 || slot >= int(kSlotCount)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CLocalPort local;
    bool had = false;
    {
        std::lock_guard<std::mutex> guard(m_localLock);
        auto it = m_local.find(slot);
        if (it != m_local.end()) {
            local = it->second;
            m_local.erase(it);
            had = true;
        }
    }
    BOOL removed = FALSE;
    if (m_table.IsOpen()) {
        CSharedTableLock lock(m_table, kTableLockTimeoutMs);
        CTableSlot data;
        if (lock.Held() && ReadSlotLocked(slot, data)) {
            const uint32_t self = GetCurrentProcessId();
            auto it = std::find_if(data.entries.begin(), data.entries.end(),
                                   [&](const CTableEntry& e) { return e.pid == self; });
            if (it != data.entries.end()) {
                data.entries.erase(it);
                WriteSlotLocked(slot, data);
                removed = TRUE;
            }
        }
        // Without the lock our entry stays behind; its token is withdrawn below, so nobody
        // is handed a closed port, and it goes with this process.
    }
    if (had)
        ReleaseLocal(local);
    return removed;
}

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
    return lock.Held() ? FindDevice(name) : -1;
}

} // namespace portshare
