// Moving bytes over file handles and socket entries for the transports.
#include "commio.h"

#include "commerror.h"
#include "connections.h"
#include "diaglog.h"
#include "filecontext.h"

#include "base/lasterror.h"
#include "base/timebase.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// Pieces in which a socket's stale input is read and dropped; and how many datagrams one
// discard drops at most, so that a peer that keeps sending cannot hold a request.
constexpr int kDiscardPiece = 4096;
constexpr int kDiscardDatagrams = 64;

DWORD DefiniteError(DWORD fallback)
{
    DWORD code = GetLastError();
    return code ? code : fallback;
}

bool IsDisconnection(int error)
{
    switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
        return true;
    default:
        return false;
    }
}

// An overlapped handle given no OVERLAPPED fails here with ERROR_INVALID_PARAMETER where
// the old platform reported the operation as pending; the wait then tells the caller that
// the handle was never registered.
void PendingWithoutOverlapped(LPOVERLAPPED overlapped)
{
    if (!overlapped && GetLastError() == ERROR_INVALID_PARAMETER)
        SetLastError(ERROR_IO_PENDING);
}

bool SamePeer(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

} // namespace

DWORD ReadThroughTable(const PellinAlternateCommAPI& table, HANDLE file, LPOVERLAPPED overlapped,
                       void* buffer, DWORD count)
{
    if (!table.readFile)
        throw CRecoverableError(ERROR_INVALID_FUNCTION);
    uint32_t read = 0;
    SetLastError(0);
    if (!table.readFile(file, buffer, count, &read, overlapped))
        throw CRecoverableError(DefiniteError(PELLIN_ERR_COMMUNICATION));
    // The host's function does not decide how much of our buffer counts as read.
    return std::min<DWORD>(read, count);
}

void WriteThroughTable(const PellinAlternateCommAPI& table, HANDLE file, LPOVERLAPPED overlapped,
                       const void* buffer, DWORD count)
{
    if (!table.writeFile)
        throw CRecoverableError(ERROR_INVALID_FUNCTION);
    uint32_t written = 0;
    SetLastError(0);
    if (!table.writeFile(file, buffer, count, &written, overlapped))
        throw CRecoverableError(DefiniteError(PELLIN_ERR_COMMUNICATION));
    if (written != count)
        throw CNonRecoverableError(ERROR_WRITE_FAULT);
}

DWORD ReadFromFile(HANDLE file, CFileContext* context, void* buffer, DWORD count)
{
    LPOVERLAPPED overlapped = context ? context->Overlapped() : nullptr;
    PellinAlternateCommAPI alternate;
    if (GetAlternateCommApi(alternate) && alternate.readFile)
        return ReadThroughTable(alternate, file, overlapped, buffer, count);
    DWORD read = 0;
    if (ReadFile(file, buffer, count, &read, overlapped))
        return read;
    PendingWithoutOverlapped(overlapped);
    WaitForFileOverlappedOperation(context, file, read);
    return std::min(read, count);
}

void WriteToFile(HANDLE file, CFileContext* context, const void* buffer, DWORD count)
{
    LPOVERLAPPED overlapped = context ? context->Overlapped() : nullptr;
    PellinAlternateCommAPI alternate;
    if (GetAlternateCommApi(alternate) && alternate.writeFile) {
        WriteThroughTable(alternate, file, overlapped, buffer, count);
        return;
    }
    DWORD written = 0;
    DWORD failure = 0;
    RtsToggleBeforeWrite(file);
    try {
        if (!WriteFile(file, buffer, count, &written, overlapped)) {
            PendingWithoutOverlapped(overlapped);
            failure = GetLastError();
            WaitForFileOverlappedOperation(context, file, written);
        }
    } catch (...) {
        RtsToggleAfterWrite(file);
        throw;
    }
    RtsToggleAfterWrite(file);
    if (written != count) {
        bool callFailed = failure != 0 && failure != ERROR_IO_PENDING;
        throw CNonRecoverableError(callFailed ? failure : ERROR_WRITE_FAULT);
    }
}

// ---- Sockets ----

namespace {

// The BSD calls straight, with WinSock's codes: the exchange knows its socket's type, so a
// receive costs one system call.
int SocketFailure(int error)
{
    WSASetLastError(error == EAGAIN || error == EWOULDBLOCK ? WSAETIMEDOUT : WsaFromErrno(error));
    return SOCKET_ERROR;
}

int Receive(SOCKET socket, void* buffer, int count, int flags, sockaddr_in* from)
{
    for (;;) {
        socklen_t length = sizeof(sockaddr_in);
        ssize_t n = recvfrom(socket, buffer, size_t(count), flags, reinterpret_cast<sockaddr*>(from),
                             from ? &length : nullptr);
        if (n >= 0)
            return int(n);
        if (errno != EINTR)
            return SocketFailure(errno);
    }
}

// One receive that ends by the deadline. When the socket's own receive time-out ends first,
// a blocking receive is enough (one system call); otherwise a poll bounds the wait.
int ReceiveBy(const CSocketLease& lease, void* buffer, int count, ULONGLONG deadline, sockaddr_in* from)
{
    if (deadline == kNoDeadline)
        return Receive(lease.Socket(), buffer, count, 0, from);
    ULONGLONG now = GetTickCount64();
    if (now >= deadline)
        return SocketFailure(EAGAIN);
    if (lease.Timeout() > 0 && now + lease.Timeout() <= deadline)
        return Receive(lease.Socket(), buffer, count, 0, from);
    for (;;) {
        int ready = WsaPoll(lease.Socket(), POLLIN, DWORD(deadline - now));
        if (ready < 0)
            return SOCKET_ERROR;
        if (ready > 0) {
            int got = Receive(lease.Socket(), buffer, count, MSG_DONTWAIT, from);
            if (got >= 0 || WSAGetLastError() != WSAETIMEDOUT)
                return got;
        }
        now = GetTickCount64();
        if (now >= deadline)
            return SocketFailure(EAGAIN);
    }
}

} // namespace

int ReceiveFromSocket(const CSocketLease& lease, void* buffer, int count, ULONGLONG deadline)
{
    if (count <= 0)
        return 0;
    return ReceiveBy(lease, buffer, count, deadline, nullptr);
}

int ReceiveDatagram(const CSocketLease& lease, void* buffer, int count, ULONGLONG deadline)
{
    if (count <= 0)
        return 0;
    const sockaddr_in& peer = lease.Peer();
    // Strangers' datagrams are dropped within the socket's time-out when no deadline is set.
    if (deadline == kNoDeadline && lease.Timeout() > 0)
        deadline = GetTickCount64() + lease.Timeout();
    for (;;) {
        sockaddr_in from{};
        // A datagram longer than the room is cut: it cannot be a reply anyway.
        int received = ReceiveBy(lease, buffer, count, deadline, &from);
        if (received < 0)
            return SOCKET_ERROR;
        if (peer.sin_port == 0 || SamePeer(from, peer))
            return received;
        WriteDiagnosticLog(2, "datagram of %d bytes from another sender dropped", received);
        if (deadline == kNoDeadline) {
            WSASetLastError(WSAETIMEDOUT);
            return SOCKET_ERROR;
        }
    }
}

int DiscardSocketInput(const CSocketLease& lease)
{
    const SOCKET socket = lease.Socket();
    const bool datagrams = lease.Kind() == PELLIN_SOCKET_RTU_UDP;
    int dropped = 0;
    for (int round = 0; round < (datagrams ? kDiscardDatagrams : 1); ++round) {
        int pending = 0;
        if (ioctl(socket, FIONREAD, &pending) != 0)
            throw CRecoverableError(static_cast<DWORD>(WsaFromErrno(errno)));
        if (pending <= 0)
            break;
        if (round == 0)
            WriteDiagnosticLog(2, "socket input queue not empty (%d bytes pending are discarded)", pending);
        BYTE piece[kDiscardPiece];
        // A datagram goes whole whatever the size of the receive; a stream in pieces.
        while (pending > 0) {
            int got = Receive(socket, piece, datagrams ? int(sizeof piece) : std::min(pending, kDiscardPiece),
                              MSG_DONTWAIT, nullptr);
            if (got <= 0)
                return dropped;
            dropped += got;
            pending = datagrams ? 0 : pending - got;
        }
    }
    return dropped;
}

void SendToSocket(const CSocketLease& lease, const void* data, int count)
{
    if (count <= 0)
        return;
    ssize_t sent;
    do {
        if (lease.Kind() == PELLIN_SOCKET_RTU_UDP)
            sent = sendto(lease.Socket(), data, size_t(count), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&lease.Peer()), sizeof(sockaddr_in));
        else
            sent = send(lease.Socket(), data, size_t(count), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        SocketFailure(errno);
        int error = WSAGetLastError();
        WriteDiagnosticLog(2, "send() failed. rc=%d", error);
        if (error == WSAETIMEDOUT)
            throw CNonRecoverableError(WSAETIMEDOUT);
        if (IsDisconnection(error))
            throw CRecoverableError(PELLIN_ERR_DISCONNECTED);
        throw CRecoverableError(error ? static_cast<DWORD>(error) : PELLIN_ERR_COMMUNICATION);
    }
    if (sent != count)
        throw CNonRecoverableError(ERROR_WRITE_FAULT);
}

int ReceiveFromSocketEntry(HANDLE handle, void* buffer, int count)
{
    CSocketLease lease(handle);
    return ReceiveFromSocket(lease, buffer, count, kNoDeadline);
}

int ReceiveDatagramFromSocketEntry(HANDLE handle, void* buffer, int count)
{
    CSocketLease lease(handle);
    if (count <= 0)
        return 0;
    // What the last datagram left is served first, and alone: were the next receive to
    // fail, bytes already taken from the spare buffer would be lost with the failure.
    size_t kept = TakeSpareBytes(handle, buffer, static_cast<size_t>(count));
    if (kept > 0)
        return static_cast<int>(kept);
    BYTE datagram[kSpareBufferSize];
    int received = ReceiveDatagram(lease, datagram, sizeof datagram, kNoDeadline);
    if (received < 0)
        return SOCKET_ERROR;
    int taken = std::min(received, count);
    std::copy(datagram, datagram + taken, static_cast<BYTE*>(buffer));
    KeepSpareBytes(handle, datagram + taken, static_cast<size_t>(received - taken));
    return taken;
}

int DiscardSocketInput(HANDLE handle)
{
    CSocketLease lease(handle);
    if (lease.Kind() == PELLIN_SOCKET_RTU_UDP)
        KeepSpareBytes(handle, nullptr, 0);
    return DiscardSocketInput(lease);
}

void SendToSocketEntry(HANDLE handle, const void* data, int count)
{
    CSocketLease lease(handle);
    SendToSocket(lease, data, count);
}
