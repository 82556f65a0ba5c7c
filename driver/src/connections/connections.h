// Connections inside the driver: the socket table behind the socket pseudo-handles, the
// alternate I/O table a host may install, and the RTS control of serial lines. The
// transports read the fields of a socket entry only through these functions, each of
// which takes the socket lock for the read and releases it before any network call.
#pragma once

#include "base/wintypes.h"
#include "io/fileio.h"
#include "io/winsock.h"
#include "pellin.h"

#include <cstddef>
#include <string>
#include <string_view>

constexpr int kSocketTableSize = PELLIN_MAX_SOCKETS;
// A whole reply fits: a datagram is received into a buffer of this size, and what one
// read does not take waits here.
constexpr size_t kSpareBufferSize = PELLIN_MAX_REPLY;
constexpr size_t kEntryPasswordMax = 8;
// Reply time-out of a socket whose owner never set one (attached sockets) when it connects.
constexpr DWORD kDefaultConnectTimeout = 1000;
// Send and receive time-out of a socket the driver creates.
constexpr int kCreatedSocketTimeout = 5000;

// Handles in log lines: the low 32 bits, as the log has always shown them.
inline unsigned LogHandle(HANDLE handle)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
}

// ---- Socket handles ----

// True for a value in the pseudo-handle range, whatever the state of its entry.
bool IsSocketHandle(HANDLE handle);
// Index of the entry a socket handle names, or -1 when the value is not a socket handle.
int SocketIndexOf(HANDLE handle);
HANDLE SocketHandleOf(int index);

// What the transports need of one entry, read in one go under the socket lock.
struct SocketEntryView
{
    SOCKET socket = INVALID_SOCKET; // INVALID_SOCKET: the entry is free
    int kind = PELLIN_SOCKET_MODBUS_TCP;
    DWORD timeout = 0; // ms as last set; 0 when never set
    bool connecting = false;
    bool attached = false;
    // A reconnect failed after the old connection was given up: requests fail with
    // PELLIN_ERR_DISCONNECTED until the caller closes the handle.
    bool broken = false;
    sockaddr_in peer{}; // destination of UDP datagrams; zero until connected
};

// False (with WSAENOTSOCK) when the value is not a socket handle; a free entry reads as
// a view whose socket is INVALID_SOCKET.
bool ReadSocketEntry(HANDLE handle, SocketEntryView& view);
// Single fields, for callers that need one: INVALID_SOCKET / -1 / 0 / false when the value
// is not a socket handle or its entry is free.
SOCKET SocketOfEntry(HANDLE handle);
int KindOfEntry(HANDLE handle);
DWORD TimeoutOfEntry(HANDLE handle);
bool IsEntryConnecting(HANDLE handle);
bool IsEntryBroken(HANDLE handle);
bool PeerOfEntry(HANDLE handle, sockaddr_in& peer);

// The socket of an entry for a request: throws CNonRecoverableError with
// PELLIN_ERR_DISCONNECTED for a broken entry and ERROR_INVALID_HANDLE for a free one.
SOCKET SocketForRequest(HANDLE handle);

struct CSocketEntry;

// A socket entry held for the whole of one exchange. While a lease lives the entry is not
// freed and its socket not closed: a PellinCloseCom from another thread shuts the socket
// down (which wakes a reader at once) and the last lease closes it and frees the entry. The
// fields the exchange needs are read once, under the socket lock.
class CSocketLease
{
public:
    // Throws CNonRecoverableError: WSAENOTSOCK for a value that is not a socket handle,
    // ERROR_INVALID_HANDLE for a free entry or one being closed, PELLIN_ERR_DISCONNECTED
    // for a broken one (unless evenBroken: a new connect may mend it).
    explicit CSocketLease(HANDLE handle, bool evenBroken = false);
    ~CSocketLease();
    CSocketLease(const CSocketLease&) = delete;
    CSocketLease& operator=(const CSocketLease&) = delete;

    HANDLE Handle() const { return m_handle; }
    SOCKET Socket() const { return m_socket; }
    int Kind() const { return m_kind; }
    // Send and receive time-out of the socket as last set; 0 when never set.
    DWORD Timeout() const { return m_timeout; }
    const sockaddr_in& Peer() const { return m_peer; }
    // Reads the entry again once a reconnect replaced its socket; throws as the constructor
    // when the entry is being closed or is broken.
    void Refresh();

private:
    void Copy(const CSocketEntry& entry);

    HANDLE m_handle;
    int m_index;
    SOCKET m_socket = INVALID_SOCKET;
    int m_kind = PELLIN_SOCKET_MODBUS_TCP;
    DWORD m_timeout = 0;
    sockaddr_in m_peer{};
};

// Spare buffer of UDP datagrams: bytes of a datagram beyond what a read asked for, served
// to the next reads before the next datagram. Take copies at most maxBytes and returns the
// count; Keep replaces the kept bytes (false when more than kSpareBufferSize).
size_t TakeSpareBytes(HANDLE handle, void* buffer, size_t maxBytes);
bool KeepSpareBytes(HANDLE handle, const void* data, size_t count);

// ---- Credentials and reconnect ----

// Stores the credentials of the last logon on a socket handle; every reconnect logs on
// again with them. False (nothing stored, PELLIN_ERR_INVALID_ARGUMENT) for a password of
// more than kEntryPasswordMax characters or a value that names no entry in use.
bool SetEntryCredentials(HANDLE handle, const char* password, WORD accessCode);

// Logs on again after a reconnect; returns nonzero on success, else sets the last error.
typedef BOOL (*RelogonHandler)(HANDLE handle, const char* password, WORD accessCode);
// True while this thread runs the re-logon of a reconnect: a request made by that logon
// must neither reconnect nor so log on again, or one failing unit would recurse for ever.
bool InsideRelogon();

// Installs the re-logon (nullptr removes it). Without one, a reconnect of a handle with
// stored credentials fails with PELLIN_ERR_NOT_IMPLEMENTED.
void SetRelogonHandler(RelogonHandler handler);

// Connects (recreate false: the first connect) or reconnects (recreate true: a new socket
// of the same kind replaces the old one) to the stored address and port, with the entry's
// time-out (kDefaultConnectTimeout when none), then logs on again when credentials are
// stored. Returns the socket, or INVALID_SOCKET with the last error set:
// - a failed first connect closes the handle;
// - an attached socket is never re-created: PELLIN_ERR_DISCONNECTED, descriptor untouched;
// - any other failure after the old connection was given up keeps the entry, broken;
// - a reconnect inside a re-logon (InsideRelogon) is not tried: PELLIN_ERR_DISCONNECTED.
SOCKET ReconnectSocket(HANDLE handle, bool recreate);

// Host-name lookup of the connect functions (tests replace it; nullptr restores the real
// one). Returns false with the last error set when the name is unknown.
typedef bool (*HostResolver)(const char* host, uint32_t& address);
void SetHostResolver(HostResolver resolver);

// "a.b.c.d" with four decimal fields of at most 255 and nothing else; network byte order.
bool ParseDottedIPv4(std::string_view text, uint32_t& address);

// ---- Socket parts of the connection exports (sockets.cpp) ----

BOOL SetSocketTimeout(HANDLE handle, int milliseconds);
int GetSocketTimeout(HANDLE handle);
BOOL CloseSocketHandle(HANDLE handle);

// ---- Alternate I/O table ----

bool IsAlternateCommApiInstalled();
// Copies the installed table; false when none is installed.
bool GetAlternateCommApi(PellinAlternateCommAPI& table);

// ---- Serial lines ----

// The name CreateFileA is given for a port name: "com" and a number above 9 (any case,
// nothing after it) gets the device-namespace prefix; every other name is kept as it is.
std::string SerialOpenName(std::string_view name);

// True on systems of the NT family (always here): RTS toggling is the line's own work.
bool IsNtPlatform();
// Raise RTS before and lower it after a serial write when the driver itself toggles RTS
// for the handle; nothing otherwise. The thread's last error is kept.
void RtsToggleBeforeWrite(HANDLE file);
void RtsToggleAfterWrite(HANDLE file);
// Drops the handle's row of the RTS-toggle table (PellinCloseCom).
void RemoveRtsToggleRow(HANDLE file);
