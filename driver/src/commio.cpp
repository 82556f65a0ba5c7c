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
#include <sys/ioctl.h>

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

int ReceiveFromSocketEntry(HANDLE handle, void* buffer, int count)
{
    SOCKET socket = SocketForRequest(handle);
    if (count <= 0)
        return 0;
    return WsaRecv(socket, buffer, count, 0);
}

int ReceiveDatagramFromSocketEntry(HANDLE handle, void* buffer, int count)
{
    SOCKET socket = SocketForRequest(handle);
    if (count <= 0)
        return 0;
    // What the last datagram left is served first, and alone: were the next receive to
    // fail, bytes already taken from the spare buffer would be lost with the failure.
    size_t kept = TakeSpareBytes(handle, buffer, static_cast<size_t>(count));
    if (kept > 0)
        return static_cast<int>(kept);
    sockaddr_in peer{};
    PeerOfEntry(handle, peer);
    DWORD timeout = TimeoutOfEntry(handle);
    ULONGLONG start = GetTickCount64();
    BYTE datagram[kSpareBufferSize];
    int received;
    for (;;) {
        sockaddr_in from{};
        int fromLength = sizeof from;
        received = WsaRecvFrom(socket, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from),
                               &fromLength);
        if (received < 0)
            return SOCKET_ERROR;
        if (peer.sin_port == 0 || SamePeer(from, peer))
            break;
        WriteDiagnosticLog(2, "datagram of %d bytes from another sender dropped", received);
        // Each receive waits at most the time-out; a stream of strangers ends the wait too.
        if (GetTickCount64() - start >= timeout) {
            WSASetLastError(WSAETIMEDOUT);
            return SOCKET_ERROR;
        }
    }
    int taken = std::min(received, count);
    std::copy(datagram, datagram + taken, static_cast<BYTE*>(buffer));
    KeepSpareBytes(handle, datagram + taken, static_cast<size_t>(received - taken));
    return taken;
}

int DiscardSocketInput(HANDLE handle)
{
    SOCKET socket = SocketForRequest(handle);
    bool datagrams = KindOfEntry(handle) == PELLIN_SOCKET_RTU_UDP;
    if (datagrams)
        KeepSpareBytes(handle, nullptr, 0);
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
            int got = WsaRecv(socket, piece, datagrams ? int(sizeof piece) : std::min(pending, kDiscardPiece),
                              MSG_DONTWAIT);
            if (got <= 0)
                return dropped;
            dropped += got;
            pending = datagrams ? 0 : pending - got;
        }
    }
    return dropped;
}

void SendToSocketEntry(HANDLE handle, const void* data, int count)
{
    SOCKET socket = SocketForRequest(handle);
    if (count <= 0)
        return;
    int sent;
    if (KindOfEntry(handle) == PELLIN_SOCKET_RTU_UDP) {
        sockaddr_in peer{};
        PeerOfEntry(handle, peer);
        sent = WsaSendTo(socket, data, count, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } else {
        sent = WsaSend(socket, data, count, 0);
    }
    if (sent < 0) {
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
