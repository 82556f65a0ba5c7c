// Socket handles: creating, attaching, connecting and reconnecting sockets, their
// time-outs and their closing.
#include "commerror.h"
#include "connections.h"
#include "diaglog.h"
#include "sockettable.h"

#include "base/lasterror.h"
#include "base/textconv.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>

namespace {

// Log-on callback installed by SetRelogonHandler; it is loaded atomically on each reconnect that
// has a password, so it can be swapped while sockets are in use.
std::atomic<RelogonHandler> g_relogon{nullptr};
// True on a thread while it runs the relogon callback; ReconnectSocket reads it to refuse a
// recreating reconnect from inside a log-on.
thread_local bool t_insideRelogon = false;

// Marks the current thread as inside a log-on for the scope's lifetime and then restores the
// previous value, so nested scopes unwind correctly.
class CRelogonScope
{
public:
    CRelogonScope() : m_outer(t_insideRelogon) { t_insideRelogon = true; }
    ~CRelogonScope() { t_insideRelogon = m_outer; }
    CRelogonScope(const CRelogonScope&) = delete;
    CRelogonScope& operator=(const CRelogonScope&) = delete;

private:
    bool m_outer;
};

// Optional host-name lookup; when set, it replaces the system resolver entirely in ResolveHost.
std::atomic<HostResolver> g_resolver{nullptr};

// Characters of an address or host name in the W forms.
constexpr int kAddressChars = 256;

// The last error when an operation left one, else the fallback: no failure goes out
// without a code.
DWORD DefiniteSocketError(DWORD fallback)
{
    DWORD code = GetLastError();
    return code ? code : fallback;
}

// Closes the handle before throwing, so a caller that refuses an address does not leave the entry
// allocated.
[[noreturn]] void CloseAndThrow(HANDLE handle, DWORD code)
{
    PellinCloseCom(handle);
    throw CError(code);
}

// UDP for the RTU-over-UDP kind, a TCP stream for every other kind.
SOCKET NewSocket(int kind)
{
    if (kind == PELLIN_SOCKET_RTU_UDP)
        return WsaSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return WsaSocket(AF_INET, SOCK_STREAM, 0);
}

// Connect with a time-out: a non-blocking connect, a wait for writability, then the
// socket's own verdict. 0 on success, else the WinSock error (ERROR_TIMEOUT when the wait
// ran out). The socket is left blocking, as the transports use it.
DWORD ConnectWithTimeout(SOCKET socket, const sockaddr_in& peer, DWORD timeout)
{
    unsigned long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
        return DefiniteSocketError(WSAEINVAL);
    DWORD result = 0;
    if (WsaConnect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        result = DefiniteSocketError(WSAEINVAL);
        // Only a connect still in progress is waited for; any other error is returned at once.
        if (result == WSAEWOULDBLOCK || result == WSAEINPROGRESS) {
            int ready = WsaPoll(socket, POLLOUT, timeout);
            if (ready == 0) {
                result = ERROR_TIMEOUT;
            } else if (ready < 0) {
                result = DefiniteSocketError(WSAEINVAL);
            } else {
                int socketError = 0;
                int length = sizeof socketError;
                // Once poll reports the socket writable, SO_ERROR holds the outcome, and a nonzero
                // errno is converted to its WinSock code.
                if (WsaGetSockOpt(socket, SOL_SOCKET, SO_ERROR, &socketError, &length) != 0)
                    result = DefiniteSocketError(WSAEINVAL);
                else
                    result = socketError ? WsaFromErrno(socketError) : 0;
            }
        }
    }
    // Restored on every path, after a failure or time-out too; its own result is not checked.
    unsigned long blocking = 0;
    ioctlsocket(socket, FIONBIO, &blocking);
    return result;
}

// Marks the entry only if it still holds the descriptor that failed; if a reconnect or close
// replaced it meanwhile, the stale failure must not mark the new socket broken.
void MarkBroken(int index, SOCKET expected)
{
    CSocketTableLock lock;
    CSocketEntry* entry = SocketEntryAt(index);
    if (entry->socket == expected) {
        entry->broken = true;
        entry->connecting = false;
    }
}

// A failure of a reconnect: nothing was given up for the first connect's caller to keep,
// so that one closes the handle; a reconnect keeps the entry, broken.
SOCKET FailConnect(HANDLE handle, int index, SOCKET socket, bool firstConnect, DWORD code)
{
    if (firstConnect)
        PellinCloseCom(handle);
    else
        MarkBroken(index, socket);
    SetLastError(code);
    // Returns INVALID_SOCKET with the code in the last error, which is the value ReconnectSocket
    // hands back.
    return INVALID_SOCKET;
}

bool ResolveHost(const char* host, uint32_t& address)
{
    HostResolver resolver = g_resolver.load();
    if (resolver)
        return resolver(host, address);
    return WsaResolveIPv4(host, address);
}

// Address and port of a connect, checked before anything is stored.
BOOL ConnectSocket(HANDLE handle, const char* address, int port)
{
    if (IsAlternateCommApiInstalled())
        throw CError(PELLIN_ERR_ILLEGAL_FUNCTION);
    // Cleared so that DefiniteSocketError below cannot pick up a code left by an earlier call.
    WSASetLastError(0);
    // A handle without a live entry has nothing to close, so this throws without CloseAndThrow.
    if (SocketOfEntry(handle) == INVALID_SOCKET)
        throw CError(WSAENOTSOCK);
    if (!address)
        CloseAndThrow(handle, WSAEINVAL);
    uint32_t ip = 0;
    // A dotted address is used as given; only text that does not parse as one goes to the
    // resolver.
    if (!ParseDottedIPv4(address, ip) && !ResolveHost(address, ip)) {
        DWORD code = DefiniteSocketError(WSAHOST_NOT_FOUND);
        WriteDiagnosticLog(2, "Fatal Error in command line : Incorrect server IP address\n");
        CloseAndThrow(handle, code);
    }
    // A port is 16 bits: a larger value is refused, not cut down to another port.
    if (ip == 0 || port <= 0 || port > 0xFFFF)
        CloseAndThrow(handle, WSAEINVAL);
    // Held through the connect: a close from another thread meanwhile cannot pull the
    // descriptor from under it.
    CSocketLease lease(handle, true);
    {
        // Address and port are stored under the table lock; ReconnectSocket reads them from the
        // entry, not from these arguments.
        CSocketTableLock lock;
        CSocketEntry* entry = UsedSocketEntry(handle);
        if (!entry)
            throw CError(WSAENOTSOCK);
        entry->address = ip;
        entry->port = static_cast<uint16_t>(port);
    }
    // A first connect: on failure, ReconnectSocket closes the handle through FailConnect, and
    // because the lease above still counts as a user, that close is deferred until the lease goes.
    if (ReconnectSocket(handle, false) == INVALID_SOCKET)
        throw CError(DefiniteSocketError(PELLIN_ERR_COMMUNICATION));
    return TRUE;
}

PellinHandle OpenSocket(const char* address, int port, int kind)
{
    PellinHandle handle = PellinCreateSocketEx(kind);
    if (handle == PELLIN_INVALID_HANDLE)
        return PELLIN_INVALID_HANDLE;
    if (PellinConnectSocketA(handle, address, port))
        return handle;
    // A failed first connect has closed the handle already; make sure of it.
    if (SocketOfEntry(handle) != INVALID_SOCKET) {
        // The failed connect's error is kept across the close, which may change the last error.
        DWORD code = GetLastError();
        PellinCloseCom(handle);
        SetLastError(code);
    }
    return PELLIN_INVALID_HANDLE;
}

// The W forms: the address converted into a buffer of kAddressChars characters.
template <class Call> auto WithAddress(const char16_t* address, Call&& call, decltype(call(nullptr)) failure)
{
    // A null address is forwarded, so the A form reports it.
    if (!address)
        return call(nullptr);
    char converted[kAddressChars];
    // Text that does not fit the buffer fails the conversion and yields failure without any call.
    if (WideCharToMultiByte(CP_ACP, 0, address, -1, converted, sizeof converted, nullptr, nullptr) == 0)
        return failure;
    return call(converted);
}

} // namespace

bool ParseDottedIPv4(std::string_view text, uint32_t& address)
{
    uint32_t value = 0;
    const char* position = text.data();
    const char* end = text.data() + text.size();
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (position == end || *position != '.')
                return false;
            ++position;
        }
        if (position == end || *position < '0' || *position > '9')
            return false;
        unsigned part = 0;
        while (position != end && *position >= '0' && *position <= '9') {
            part = part * 10 + static_cast<unsigned>(*position - '0');
            // Checked after each digit, so part never goes beyond 2559 before it is refused.
            if (part > 255)
                return false;
            ++position;
        }
        value = (value << 8) | part;
    }
    if (position != end)
        return false;
    address = htonl(value);
    return true;
}

bool InsideRelogon()
{
    return t_insideRelogon;
}

void SetRelogonHandler(RelogonHandler handler)
{
    g_relogon.store(handler);
}

void SetHostResolver(HostResolver resolver)
{
    g_resolver.store(resolver);
}

// Connects the entry's socket again to its stored peer; with recreate, a new descriptor is swapped
// in first. The table lock is taken in short steps and dropped around the socket calls, so each
// step checks again that the entry still holds the same descriptor. Returns the connected socket,
// or INVALID_SOCKET with the error set.
SOCKET ReconnectSocket(HANDLE handle, bool recreate)
{
    int index = SocketIndexOf(handle);
    if (index < 0) {
        WSASetLastError(WSAENOTSOCK);
        return INVALID_SOCKET;
    }
    // A recreate from inside the relogon callback would reconnect and call the callback again, so
    // it is refused.
    if (recreate && InsideRelogon()) {
        SetLastError(PELLIN_ERR_DISCONNECTED);
        return INVALID_SOCKET;
    }
    SOCKET socket;
    int kind;
    sockaddr_in peer{};
    DWORD timeout;
    char password[kEntryPasswordMax + 1] = {};
    WORD accessCode;
    {
        CSocketTableLock lock;
        CSocketEntry* entry = SocketEntryAt(index);
        if (entry->socket == INVALID_SOCKET || entry->closing) {
            WSASetLastError(WSAENOTSOCK);
            return INVALID_SOCKET;
        }
        // The caller owns an attached socket: closing it would pull it from under them.
        if (recreate && entry->attached) {
            SetLastError(PELLIN_ERR_DISCONNECTED);
            return INVALID_SOCKET;
        }
        // A zero address or port means no ConnectSocket has stored a peer yet, as for a fresh or
        // attached socket.
        if (entry->address == 0 || entry->port == 0) {
            WSASetLastError(WSAENOTCONN);
            return INVALID_SOCKET;
        }
        // Reported by PellinIsConnectingSocket until the result is stored below.
        entry->connecting = true;
        socket = entry->socket;
        kind = entry->kind;
        peer.sin_family = AF_INET;
        peer.sin_port = htons(entry->port);
        peer.sin_addr.s_addr = entry->address;
    }

    if (recreate) {
        // The new socket is made before the old one goes, so that the entry never holds
        // a closed descriptor whose number another part of the process may reuse.
        SOCKET fresh = NewSocket(kind);
        if (fresh == INVALID_SOCKET)
            return FailConnect(handle, index, socket, false, DefiniteSocketError(WSAENOBUFS));
        {
            CSocketTableLock lock;
            CSocketEntry* entry = SocketEntryAt(index);
            if (entry->socket != socket || entry->closing) {
                // Closed by another thread meanwhile.
                closesocket(fresh);
                WSASetLastError(WSAENOTSOCK);
                return INVALID_SOCKET;
            }
            entry->socket = fresh;
            // Bytes kept from the old stream do not belong to the new connection.
            entry->pending = 0;
        }
        closesocket(socket);
        socket = fresh;
    }

    {
        CSocketTableLock lock;
        CSocketEntry* entry = SocketEntryAt(index);
        // Read as int, so zero and any value from 0x80000000 up, such as 0xFFFFFFFF, fall back to
        // kDefaultConnectTimeout.
        if (static_cast<int>(entry->timeout) <= 0)
            entry->timeout = kDefaultConnectTimeout;
        timeout = entry->timeout;
        // Password and access code are copied under the lock so that the log-on below can run
        // without it; the copy is wiped once it is no longer needed.
        std::memcpy(password, entry->password, sizeof password);
        accessCode = entry->accessCode;
    }

    DWORD result = ConnectWithTimeout(socket, peer, timeout);
    {
        CSocketTableLock lock;
        CSocketEntry* entry = SocketEntryAt(index);
        // Only the descriptor that was connected is updated; another thread may have closed or
        // replaced it while the lock was dropped.
        if (entry->socket == socket) {
            entry->peer = peer;
            entry->connecting = false;
            if (result == 0)
                entry->broken = false;
        }
    }
    if (result != 0) {
        explicit_bzero(password, sizeof password);
        // firstConnect is !recreate: a plain connect closes the handle on failure, while a
        // recreate leaves the entry marked broken.
        return FailConnect(handle, index, socket, !recreate, result);
    }

    // Send and receive time-outs follow the entry's time-out on the new connection; their results
    // are not checked.
    WsaSetSockOpt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    WsaSetSockOpt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // With no stored password, no log-on is needed.
    if (password[0] == '\0')
        return socket;

    RelogonHandler relogon = g_relogon.load();
    BOOL loggedOn = FALSE;
    // Without an installed handler, the password cannot be used, and the reconnect fails with this
    // code.
    DWORD code = PELLIN_ERR_NOT_IMPLEMENTED;
    if (relogon) {
        SetLastError(0);
        // The scope marks this thread as inside a log-on for the call, so the callback's own
        // recreating reconnects fail instead of recursing.
        CRelogonScope scope;
        loggedOn = relogon(handle, password, accessCode);
        // The last error was cleared before the call, so a handler that fails without setting one
        // yields PELLIN_ERR_ACCESS_DENIED, not an earlier code.
        code = DefiniteSocketError(PELLIN_ERR_ACCESS_DENIED);
    }
    explicit_bzero(password, sizeof password);
    if (loggedOn)
        return socket;
    WriteDiagnosticLog(1, "Failed to logon after socket reconnect (hFile=0x%X)", LogHandle(handle));
    // The connection stays up but is marked broken, so SocketForRequest refuses it until a later
    // reconnect succeeds.
    MarkBroken(index, socket);
    SetLastError(code);
    return INVALID_SOCKET;
}

BOOL SetSocketTimeout(HANDLE handle, int milliseconds)
{
    if (IsAlternateCommApiInstalled())
        throw CError(PELLIN_ERR_ILLEGAL_FUNCTION);
    SOCKET socket = SocketOfEntry(handle);
    if (socket == INVALID_SOCKET)
        throw CError(ERROR_INVALID_HANDLE);
    // A negative value is reinterpreted as a large unsigned one.
    DWORD value = static_cast<DWORD>(milliseconds);
    if (WsaSetSockOpt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0 ||
        WsaSetSockOpt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
        DWORD code = DefiniteSocketError(WSAEINVAL);
        WriteDiagnosticLog(1, "setsockopt(SO_SNDTIMEO,%d) failed : %d\n", milliseconds,
                           static_cast<int>(code));
        throw CError(code);
    }
    CSocketTableLock lock;
    CSocketEntry* entry = UsedSocketEntry(handle);
    // Stored only if the entry still holds the same descriptor, so that ReconnectSocket applies
    // the value to later sockets.
    if (entry && entry->socket == socket)
        entry->timeout = value;
    return TRUE;
}

int GetSocketTimeout(HANDLE handle)
{
    if (IsAlternateCommApiInstalled())
        throw CError(PELLIN_ERR_ILLEGAL_FUNCTION);
    SOCKET socket = SocketOfEntry(handle);
    if (socket == INVALID_SOCKET)
        throw CError(ERROR_INVALID_HANDLE);
    DWORD send = 0;
    DWORD receive = 0;
    int length = sizeof send;
    if (WsaGetSockOpt(socket, SOL_SOCKET, SO_SNDTIMEO, &send, &length) != 0)
        throw CError(DefiniteSocketError(WSAEINVAL));
    length = sizeof receive;
    if (WsaGetSockOpt(socket, SOL_SOCKET, SO_RCVTIMEO, &receive, &length) != 0)
        throw CError(DefiniteSocketError(WSAEINVAL));
    // Both time-outs are read and the larger is returned, capped at 0x7FFFFFFF so it fits an int.
    DWORD larger = std::max(send, receive);
    return larger > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(larger);
}

// Frees the entry under the lock and closes the descriptor after letting the lock go; attached
// descriptors are left open, as their caller owns them.
BOOL CloseSocketHandle(HANDLE handle)
{
    SOCKET socket;
    bool attached;
    {
        CSocketTableLock lock;
        CSocketEntry* entry = UsedSocketEntry(handle);
        if (!entry)
            throw CError(ERROR_INVALID_HANDLE);
        // A request still runs on it: its last user frees it.
        if (ShutDownBusySocket(*entry))
            return TRUE;
        socket = entry->socket;
        attached = entry->attached;
        ReleaseSocketEntry(*entry);
    }
    if (!attached)
        closesocket(socket);
    return TRUE;
}

// ---- Exports ----

extern "C" {

PELLIN_API PellinHandle PellinCreateSocketEx(int kind)
{
    return PellinGuarded<PellinHandle>(PELLIN_INVALID_HANDLE, [&]() -> PellinHandle {
        if (IsAlternateCommApiInstalled())
            throw CError(PELLIN_ERR_ILLEGAL_FUNCTION);
        // The transports know these three kinds only.
        if (kind < PELLIN_SOCKET_MODBUS_TCP || kind > PELLIN_SOCKET_RTU_UDP)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        HANDLE handle;
        {
            CSocketTableLock lock;
            WSASetLastError(0);
            // Checked before a descriptor is made, so a full table costs no socket.
            if (UsedSocketEntries() >= kSocketTableSize)
                throw CError(ERROR_OUTOFMEMORY);
            SOCKET socket = NewSocket(kind);
            if (socket == INVALID_SOCKET)
                throw CError(DefiniteSocketError(WSAENOBUFS));
            int index = TakeFreeSocketEntry(socket);
            if (index < 0) {
                // The new descriptor is closed when no entry takes it.
                closesocket(socket);
                throw CError(ERROR_OUTOFMEMORY);
            }
            SocketEntryAt(index)->kind = static_cast<uint8_t>(kind);
            handle = SocketHandleOf(index);
        }
        // Through the time-out export, so that the entry knows the value too.
        if (!PellinSetTimeout(handle, kCreatedSocketTimeout))
            CloseAndThrow(handle, DefiniteSocketError(WSAEINVAL));
        return handle;
    });
}

PELLIN_API PellinHandle PellinCreateSocket(void)
{
    return PellinCreateSocketEx(PELLIN_SOCKET_MODBUS_TCP);
}

// Beyond being marked attached, the entry stays as ResetSocketEntry left it, with zero kind, peer
// and time-out. ReconnectSocket therefore refuses it with WSAENOTCONN until a connect stores an
// address, and turns its zero time-out into the default.
PELLIN_API PellinHandle PellinAttachSocket(int socket)
{
    return PellinGuarded<PellinHandle>(PELLIN_INVALID_HANDLE, [&]() -> PellinHandle {
        // -1 would make the entry read as free while it is counted as used.
        if (socket < 0)
            throw CError(WSAENOTSOCK);
        CSocketTableLock lock;
        int index = TakeFreeSocketEntry(socket);
        if (index < 0)
            throw CError(ERROR_OUTOFMEMORY);
        SocketEntryAt(index)->attached = true;
        return SocketHandleOf(index);
    });
}

PELLIN_API int PellinConnectSocketA(PellinHandle handle, const char* address, int port)
{
    return PellinGuarded<int>(FALSE, [&] { return ConnectSocket(handle, address, port); });
}

PELLIN_API int PellinConnectSocketW(PellinHandle handle, const char16_t* address, int port)
{
    return WithAddress(
        address, [&](const char* converted) { return PellinConnectSocketA(handle, converted, port); }, FALSE);
}

PELLIN_API int PellinConnectModbusSocketA(PellinHandle handle, const char* address)
{
    return PellinConnectSocketA(handle, address, 502);
}

PELLIN_API int PellinConnectModbusSocketW(PellinHandle handle, const char16_t* address)
{
    return PellinConnectSocketW(handle, address, 502);
}

PELLIN_API int PellinConnectModbusSocket(PellinHandle handle, const char* address)
{
    return PellinConnectModbusSocketA(handle, address);
}

PELLIN_API PellinHandle PellinOpenSocketExA(const char* address, int port, int kind)
{
    return OpenSocket(address, port, kind);
}

PELLIN_API PellinHandle PellinOpenSocketExW(const char16_t* address, int port, int kind)
{
    return WithAddress(
        address, [&](const char* converted) { return PellinOpenSocketExA(converted, port, kind); },
        PELLIN_INVALID_HANDLE);
}

PELLIN_API PellinHandle PellinOpenSocketA(const char* address, int port)
{
    return PellinOpenSocketExA(address, port, PELLIN_SOCKET_MODBUS_TCP);
}

PELLIN_API PellinHandle PellinOpenSocketW(const char16_t* address, int port)
{
    return PellinOpenSocketExW(address, port, PELLIN_SOCKET_MODBUS_TCP);
}

PELLIN_API PellinHandle PellinOpenModbusSocketA(const char* address)
{
    return PellinOpenSocketA(address, 502);
}

PELLIN_API PellinHandle PellinOpenModbusSocketW(const char16_t* address)
{
    return PellinOpenSocketW(address, 502);
}

// Tests only that the handle value lies in the socket range, not that its entry is in use.
PELLIN_API int PellinIsSocket(PellinHandle handle)
{
    return IsSocketHandle(handle) ? TRUE : FALSE;
}

PELLIN_API int PellinGetSocketHandle(PellinHandle handle)
{
    // INVALID_SOCKET for a handle outside the range, a free entry or one being closed.
    return SocketOfEntry(handle);
}

PELLIN_API int PellinIsConnectingSocket(PellinHandle handle)
{
    return IsEntryConnecting(handle) ? TRUE : FALSE;
}

PELLIN_API int PellinLoadWinSock2(void)
{
    // Sockets are part of the system here: nothing to load, always started.
    return TRUE;
}

} // extern "C"
