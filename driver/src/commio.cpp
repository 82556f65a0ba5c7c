// Moving bytes over file handles and socket entries for the transports.
#include "commio.h"

#include "commerror.h"
#include "connections.h"
#include "diaglog.h"
#include "filecontext.h"

#include "base/lasterror.h"

#include <algorithm>

namespace {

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

[[noreturn]] void ThrowReceiveFailure(int error)
{
    if (error == WSAETIMEDOUT)
        throw CRecoverableError(WSAETIMEDOUT);
    if (IsDisconnection(error))
        throw CNonRecoverableError(PELLIN_ERR_DISCONNECTED);
    throw CRecoverableError(error ? static_cast<DWORD>(error) : PELLIN_ERR_COMMUNICATION);
}

// An overlapped handle given no OVERLAPPED fails here with ERROR_INVALID_PARAMETER where
// the old platform reported the operation as pending; the wait then tells the caller that
// the handle was never registered.
void PendingWithoutOverlapped(LPOVERLAPPED overlapped)
{
    if (!overlapped && GetLastError() == ERROR_INVALID_PARAMETER)
        SetLastError(ERROR_IO_PENDING);
}

} // namespace

DWORD ReadFromFile(HANDLE file, CFileContext* context, void* buffer, DWORD count)
{
    LPOVERLAPPED overlapped = context ? context->Overlapped() : nullptr;
    PellinAlternateCommAPI alternate;
    if (GetAlternateCommApi(alternate) && alternate.readFile) {
        uint32_t read = 0;
        SetLastError(0);
        if (!alternate.readFile(file, buffer, count, &read, overlapped))
            throw CRecoverableError(DefiniteError(PELLIN_ERR_COMMUNICATION));
        // The host's function does not decide how much of our buffer counts as read.
        return std::min<DWORD>(read, count);
    }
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
        uint32_t written = 0;
        SetLastError(0);
        if (!alternate.writeFile(file, buffer, count, &written, overlapped))
            throw CRecoverableError(DefiniteError(PELLIN_ERR_COMMUNICATION));
        if (written != count)
            throw CNonRecoverableError(ERROR_WRITE_FAULT);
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
    int received = WsaRecv(socket, buffer, count, 0);
    if (received > 0)
        return received;
    if (received == 0)
        throw CNonRecoverableError(PELLIN_ERR_DISCONNECTED);
    ThrowReceiveFailure(WSAGetLastError());
}

int ReceiveDatagramFromSocketEntry(HANDLE handle, void* buffer, int count)
{
    SOCKET socket = SocketForRequest(handle);
    if (count <= 0)
        return 0;
    // What the last datagram left is served first, and alone: were the next receive to
    // fail, bytes already taken from the spare buffer would be lost with the exception.
    size_t kept = TakeSpareBytes(handle, buffer, static_cast<size_t>(count));
    if (kept > 0)
        return static_cast<int>(kept);
    BYTE datagram[kSpareBufferSize];
    int received = WsaRecvFrom(socket, datagram, sizeof datagram, 0, nullptr, nullptr);
    if (received < 0)
        ThrowReceiveFailure(WSAGetLastError());
    if (received == 0)
        throw CRecoverableError(PELLIN_ERR_COMMUNICATION);
    int taken = std::min(received, count);
    std::copy(datagram, datagram + taken, static_cast<BYTE*>(buffer));
    KeepSpareBytes(handle, datagram + taken, static_cast<size_t>(received - taken));
    return taken;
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
            throw CNonRecoverableError(PELLIN_ERR_DISCONNECTED);
        throw CRecoverableError(error ? static_cast<DWORD>(error) : PELLIN_ERR_COMMUNICATION);
    }
    if (sent != count)
        throw CNonRecoverableError(ERROR_WRITE_FAULT);
}
