#include "base/lasterror.h"

#include "base/winerror.h"

#include <cerrno>

namespace {
// One value per thread; WinSock's error is the same slot, as callers of both expect.
thread_local DWORD t_lastError = ERROR_SUCCESS;
} // namespace

extern "C" {

DWORD GetLastError(void)
{
    return t_lastError;
}

void SetLastError(DWORD code)
{
    t_lastError = code;
}

int WSAGetLastError(void)
{
    return static_cast<int>(t_lastError);
}

void WSASetLastError(int code)
{
    t_lastError = static_cast<DWORD>(code);
}

} // extern "C"

DWORD Win32FromErrno(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
    case ENXIO: // a device node without its device behaves as a missing file
    case ENODEV:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: // opening a directory as a file is refused this way on the other platform
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EBUSY:
        // A tty held exclusively by another process; serial callers may report ACCESS_DENIED.
        return ERROR_BUSY;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EIO:
        return ERROR_GEN_FAILURE;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EFAULT:
        return ERROR_NOACCESS;
    case ECANCELED:
        return ERROR_OPERATION_ABORTED;
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case ENOSYS:
    case ENOTTY: // a control request the device does not know
        return ERROR_INVALID_FUNCTION;
    case ECONNREFUSED:
        return ERROR_CONNECTION_REFUSED;
    case EAGAIN:
        // "Try again": nothing is pending on our side (not IO_PENDING) and nobody owns the
        // object (not BUSY). The device simply has nothing yet. Callers that know better
        // (a lock held elsewhere, a thread that could not start) map it themselves.
        return ERROR_NOT_READY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

int WsaFromErrno(int err)
{
    switch (err) {
    case 0:
        return 0;
    case EAGAIN: // EWOULDBLOCK is the same number; a caller waiting with a time-out says WSAETIMEDOUT
        return WSAEWOULDBLOCK;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ECONNRESET:
    case EPIPE: // the peer closed while we were sending
        return WSAECONNRESET;
    case ENOTCONN:
        return WSAENOTCONN;
    case ENOTSOCK:
    case EBADF: // a closed socket
        return WSAENOTSOCK;
    case EINVAL:
        return WSAEINVAL;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case EISCONN:
        return WSAEISCONN;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINTR:
        return WSAEINTR;
    default:
        // Faults of the caller's arguments have their own numbers above; anything left came
        // from the network stack failing, which is what WSAENETDOWN says.
        return WSAENETDOWN;
    }
}

DWORD SetLastErrorFromErrno(int err)
{
    DWORD code = Win32FromErrno(err);
    SetLastError(code);
    return code;
}
