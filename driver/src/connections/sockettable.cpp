// The socket table behind the socket pseudo-handles: 1024 entries, a count of used ones
// and a cursor from which the next free entry is searched, all under one lock.
#include "sockettable.h"

#include "commerror.h"
#include "connections.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace {

// The entries; TakeFreeSocketEntry counts an entry as free when its socket is INVALID_SOCKET.
CSocketEntry g_entries[kSocketTableSize];
// Number of entries holding a socket; TakeFreeSocketEntry raises it and ReleaseSocketEntry lowers
// it.
int g_used = 0;
// Index where the next search for a free entry starts, one past the last entry taken, so searches
// go round the table instead of always reusing the lowest free index.
int g_cursor = 0;

// Wipes what a password leaves behind; a plain memset may be dropped by the optimiser.
void Wipe(void* data, size_t size)
{
    explicit_bzero(data, size);
}

} // namespace

CRITICAL_SECTION& SocketLock()
{
    // Built on first use so that no order of static initialisation can leave it unbuilt.
    static CRITICAL_SECTION lock;
    return lock;
}

CSocketTableLock::CSocketTableLock()
{
    EnterCriticalSection(&SocketLock());
}

CSocketTableLock::~CSocketTableLock()
{
    LeaveCriticalSection(&SocketLock());
}

// Wipes the password first, then zeroes everything and sets socket to INVALID_SOCKET, because zero
// is a valid descriptor; the entry then reads as free.
void ResetSocketEntry(CSocketEntry& entry)
{
    Wipe(entry.password, sizeof entry.password);
    std::memset(&entry, 0, sizeof entry);
    entry.socket = INVALID_SOCKET;
}

// Forgets every entry and resets the count and cursor; descriptors still held are not closed here.
void ResetSocketTable()
{
    CSocketTableLock lock;
    for (CSocketEntry& entry : g_entries)
        ResetSocketEntry(entry);
    g_used = 0;
    g_cursor = 0;
}

CSocketEntry* SocketEntryAt(int index)
{
    if (index < 0 || index >= kSocketTableSize)
        return nullptr;
    return &g_entries[index];
}

// Null for a handle outside the range, a free entry or one being closed; the pointer is used under
// the table lock.
CSocketEntry* UsedSocketEntry(HANDLE handle)
{
    CSocketEntry* entry = SocketEntryAt(SocketIndexOf(handle));
    return entry && entry->socket != INVALID_SOCKET && !entry->closing ? entry : nullptr;
}

int UsedSocketEntries()
{
    return g_used;
}

// Caller holds the table lock. Searches round from the cursor: with the cursor at 1022, entries
// 1022 and 1023 used and 0 free, step 2 takes index 0 and moves the cursor to 1. Returns -1 when
// no entry is free.
int TakeFreeSocketEntry(SOCKET socket)
{
    if (g_used >= kSocketTableSize)
        return -1;
    for (int step = 0; step < kSocketTableSize; ++step) {
        int index = (g_cursor + step) % kSocketTableSize;
        CSocketEntry& entry = g_entries[index];
        if (entry.socket != INVALID_SOCKET)
            continue;
        ResetSocketEntry(entry);
        ++g_used;
        entry.socket = socket;
        g_cursor = (index + 1) % kSocketTableSize;
        return index;
    }
    return -1;
}

// Caller holds the lock and closes the descriptor itself, outside the lock; this only clears the
// entry and the count.
void ReleaseSocketEntry(CSocketEntry& entry)
{
    ResetSocketEntry(entry);
    --g_used;
}

// ---- Handles ----

bool IsSocketHandle(HANDLE handle)
{
    return SocketIndexOf(handle) >= 0;
}

// A handle is PELLIN_SOCKET_HANDLE_BASE plus the index, so BASE+5 maps to 5, and any value outside
// the table's range gives -1.
int SocketIndexOf(HANDLE handle)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value < PELLIN_SOCKET_HANDLE_BASE || value >= PELLIN_SOCKET_HANDLE_BASE + kSocketTableSize)
        return -1;
    return static_cast<int>(value - PELLIN_SOCKET_HANDLE_BASE);
}

HANDLE SocketHandleOf(int index)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(PELLIN_SOCKET_HANDLE_BASE) + index);
}

// ---- Readers ----

bool ReadSocketEntry(HANDLE handle, SocketEntryView& view)
{
    // Cleared first, so a free or closing entry gives an empty view with true; false comes only
    // for a handle that is not a socket handle, with WSAENOTSOCK.
    view = SocketEntryView{};
    int index = SocketIndexOf(handle);
    if (index < 0) {
        WSASetLastError(WSAENOTSOCK);
        return false;
    }
    CSocketTableLock lock;
    const CSocketEntry& entry = g_entries[index];
    // An entry closed while in use belongs to its last user only.
    if (entry.socket == INVALID_SOCKET || entry.closing)
        return true;
    view.socket = entry.socket;
    view.kind = entry.kind;
    view.timeout = entry.timeout;
    view.connecting = entry.connecting;
    view.attached = entry.attached;
    view.broken = entry.broken;
    view.peer = entry.peer;
    return true;
}

SOCKET SocketOfEntry(HANDLE handle)
{
    SocketEntryView view;
    return ReadSocketEntry(handle, view) ? view.socket : INVALID_SOCKET;
}

int KindOfEntry(HANDLE handle)
{
    SocketEntryView view;
    return ReadSocketEntry(handle, view) && view.socket != INVALID_SOCKET ? view.kind : -1;
}

DWORD TimeoutOfEntry(HANDLE handle)
{
    SocketEntryView view;
    return ReadSocketEntry(handle, view) ? view.timeout : 0;
}

bool IsEntryConnecting(HANDLE handle)
{
    SocketEntryView view;
    return ReadSocketEntry(handle, view) && view.connecting;
}

bool IsEntryBroken(HANDLE handle)
{
    SocketEntryView view;
    return ReadSocketEntry(handle, view) && view.broken;
}

bool PeerOfEntry(HANDLE handle, sockaddr_in& peer)
{
    SocketEntryView view;
    if (!ReadSocketEntry(handle, view) || view.socket == INVALID_SOCKET)
        return false;
    peer = view.peer;
    return true;
}

// Three refusals with distinct codes: a handle that is not a socket handle, an entry that is not
// live, or an entry marked broken by a failed reconnect or log-on.
SOCKET SocketForRequest(HANDLE handle)
{
    SocketEntryView view;
    if (!ReadSocketEntry(handle, view))
        throw CNonRecoverableError(WSAENOTSOCK);
    if (view.socket == INVALID_SOCKET)
        throw CNonRecoverableError(ERROR_INVALID_HANDLE);
    if (view.broken)
        throw CNonRecoverableError(PELLIN_ERR_DISCONNECTED);
    return view.socket;
}

// ---- Leases ----

CSocketLease::CSocketLease(HANDLE handle, bool evenBroken) : m_handle(handle), m_index(SocketIndexOf(handle))
{
    if (m_index < 0)
        throw CNonRecoverableError(WSAENOTSOCK);
    CSocketTableLock lock;
    CSocketEntry& entry = g_entries[m_index];
    if (entry.socket == INVALID_SOCKET || entry.closing)
        throw CNonRecoverableError(ERROR_INVALID_HANDLE);
    // evenBroken lets ConnectSocket lease an entry that is marked broken so that it can connect it
    // again.
    if (entry.broken && !evenBroken)
        throw CNonRecoverableError(PELLIN_ERR_DISCONNECTED);
    // A lease counts a user on the entry, so a close meanwhile only marks it closing; the fields
    // are copied so the request can work without the lock.
    ++entry.users;
    Copy(entry);
}

CSocketLease::~CSocketLease()
{
    SOCKET closed = INVALID_SOCKET;
    {
        CSocketTableLock lock;
        CSocketEntry& entry = g_entries[m_index];
        // The last user of an entry closed meanwhile frees it; the descriptor is closed after the
        // lock is left, and not at all when it is attached.
        if (--entry.users == 0 && entry.closing) {
            if (!entry.attached)
                closed = entry.socket;
            ReleaseSocketEntry(entry);
        }
    }
    if (closed != INVALID_SOCKET)
        closesocket(closed);
}

// Copies the entry again, for instance after ReconnectSocket swapped in a new descriptor; it fails
// if the entry was closed or marked broken meanwhile.
void CSocketLease::Refresh()
{
    CSocketTableLock lock;
    const CSocketEntry& entry = g_entries[m_index];
    if (entry.closing)
        throw CNonRecoverableError(ERROR_INVALID_HANDLE);
    if (entry.broken)
        throw CNonRecoverableError(PELLIN_ERR_DISCONNECTED);
    Copy(entry);
}

void CSocketLease::Copy(const CSocketEntry& entry)
{
    m_socket = entry.socket;
    m_kind = entry.kind;
    m_timeout = entry.timeout;
    m_peer = entry.peer;
}

// Returns false when nobody uses the entry, and the caller then frees it at once; otherwise it
// only marks the entry closing, and the last lease's destructor frees it.
bool ShutDownBusySocket(CSocketEntry& entry)
{
    if (entry.users == 0)
        return false;
    entry.closing = true;
    // Wakes a reader blocked on the socket; the descriptor stays valid until the last user
    // lets go, so no other part of the process can be handed its number meanwhile.
    if (!entry.attached)
        shutdown(entry.socket, SHUT_RDWR);
    return true;
}

// ---- Spare buffer ----

size_t TakeSpareBytes(HANDLE handle, void* buffer, size_t maxBytes)
{
    CSocketTableLock lock;
    CSocketEntry* entry = UsedSocketEntry(handle);
    if (!entry || entry->pending == 0 || maxBytes == 0)
        return 0;
    // Bytes are taken from the front and the rest moved down: with 10 pending and maxBytes 4, 4
    // are copied out and the other 6 are moved to the start.
    size_t count = std::min<size_t>(entry->pending, maxBytes);
    std::memcpy(buffer, entry->spare, count);
    std::memmove(entry->spare, entry->spare + count, entry->pending - count);
    entry->pending -= static_cast<DWORD>(count);
    return count;
}

// Replaces whatever was kept instead of appending, and a count of 0 clears it; counts over
// kSpareBufferSize are refused before the lock is taken.
bool KeepSpareBytes(HANDLE handle, const void* data, size_t count)
{
    if (count > kSpareBufferSize)
        return false;
    CSocketTableLock lock;
    CSocketEntry* entry = UsedSocketEntry(handle);
    if (!entry)
        return false;
    if (count)
        std::memcpy(entry->spare, data, count);
    entry->pending = static_cast<DWORD>(count);
    return true;
}

// ---- Credentials ----

bool SetEntryCredentials(HANDLE handle, const char* password, WORD accessCode)
{
    // A null and an empty password both clear the stored one, after which ReconnectSocket skips
    // the log-on; a password longer than kEntryPasswordMax is refused without touching the entry.
    size_t length = password ? strnlen(password, kEntryPasswordMax + 1) : 0;
    if (length > kEntryPasswordMax) {
        SetLastError(PELLIN_ERR_INVALID_ARGUMENT);
        return false;
    }
    CSocketTableLock lock;
    CSocketEntry* entry = UsedSocketEntry(handle);
    if (!entry) {
        SetLastError(PELLIN_ERR_INVALID_ARGUMENT);
        return false;
    }
    // Wiping the whole buffer before the copy leaves the bytes after the new password zero, so the
    // password stays terminated.
    Wipe(entry->password, sizeof entry->password);
    if (length)
        std::memcpy(entry->password, password, length);
    entry->accessCode = accessCode;
    return true;
}
