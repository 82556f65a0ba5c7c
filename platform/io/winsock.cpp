// Socket calls with WinSock's error numbers in the thread's last error.
#include "io/winsock.h"

#include "base/lasterror.h"
#include "base/timebase.h"
#include "base/winerror.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Stores the code as the thread's last error and returns SOCKET_ERROR, so each failure path is a
// single return.
int SocketError(int code)
{
    WSASetLastError(code);
    return SOCKET_ERROR;
}

bool IsNonBlocking(SOCKET s)
{
    // A failing fcntl, as on a bad descriptor, counts as blocking.
    int flags = fcntl(s, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

// EAGAIN is two things: "nothing now" on a non-blocking socket, and the end of
// SO_RCVTIMEO/SO_SNDTIMEO on a blocking one, which WinSock calls a time-out.
int FailTransfer(SOCKET s, int err, int flags)
{
    if (err == EAGAIN)
        return SocketError((flags & MSG_DONTWAIT) || IsNonBlocking(s) ? WSAEWOULDBLOCK : WSAETIMEDOUT);
    return SocketError(WsaFromErrno(err));
}

bool IsDatagram(SOCKET s)
{
    int type = 0;
    socklen_t length = sizeof type;
    // A failing getsockopt counts as not a datagram, so WsaRecvFrom then receives without
    // MSG_TRUNC.
    return getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

bool IsTimeoutOption(int level, int option)
{
    return level == SOL_SOCKET && (option == SO_RCVTIMEO || option == SO_SNDTIMEO);
}

} // namespace

SOCKET WsaSocket(int family, int type, int protocol)
{
    // OR-ing SOCK_CLOEXEC into the type sets close-on-exec as the socket is created, with no
    // separate fcntl step.
    SOCKET s = socket(family, type | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        WSASetLastError(WsaFromErrno(errno));
        return INVALID_SOCKET;
    }
    return s;
}

int closesocket(SOCKET s)
{
    // Negative values, INVALID_SOCKET among them, are refused without calling close.
    if (s < 0)
        return SocketError(WSAENOTSOCK);
    // close() releases the descriptor even when interrupted: never retried.
    if (close(s) != 0 && errno != EINTR)
        return SocketError(WsaFromErrno(errno));
    return 0;
}

int ioctlsocket(SOCKET s, long command, unsigned long* argument)
{
    // The command is checked before the argument, so an unknown command gives WSAEINVAL even with
    // a null pointer.
    if (command != long(FIONBIO))
        return SocketError(WSAEINVAL);
    if (!argument)
        return SocketError(WSAEFAULT);
    int flags = fcntl(s, F_GETFL);
    if (flags < 0)
        return SocketError(WsaFromErrno(errno));
    // Only O_NONBLOCK changes and the other status flags are kept; when the mode is already as
    // wanted, F_SETFL is skipped.
    int wanted = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && fcntl(s, F_SETFL, wanted) != 0)
        return SocketError(WsaFromErrno(errno));
    return 0;
}

int WsaConnect(SOCKET s, const sockaddr* address, int length)
{
    // Zero and negative lengths are refused before the cast to socklen_t, where a negative int
    // would turn into a huge size.
    if (!address || length <= 0)
        return SocketError(WSAEFAULT);
    if (connect(s, address, socklen_t(length)) == 0)
        return 0;
    int err = errno;
    if (err == EINTR) {
        // The connect goes on in the kernel: wait for its outcome instead of starting again.
        struct pollfd p = {s, POLLOUT, 0};
        int rc;
        do {
            rc = poll(&p, 1, -1);
        } while (rc < 0 && errno == EINTR);
        int soError = 0;
        socklen_t soLength = sizeof soError;
        // Once poll reports writability, SO_ERROR gives the connect's outcome: 0 is success, and
        // any other value is mapped below just like a direct failure, so ECONNREFUSED still gives
        // the same code.
        if (rc < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0)
            return SocketError(WsaFromErrno(errno));
        if (soError == 0)
            return 0;
        err = soError;
    }
    if (err == EINPROGRESS) {
        // A blocking socket says EINPROGRESS when its SO_SNDTIMEO ran out.
        return SocketError(IsNonBlocking(s) ? WSAEWOULDBLOCK : WSAETIMEDOUT);
    }
    return SocketError(WsaFromErrno(err));
}

int WsaSend(SOCKET s, const void* data, int length, int flags)
{
    // A negative length is refused before the cast to size_t; null data is allowed only with
    // length 0.
    if (length < 0 || (!data && length > 0))
        return SocketError(WSAEFAULT);
    for (;;) {
        // MSG_NOSIGNAL makes a send on a reset connection fail with EPIPE instead of raising
        // SIGPIPE; EINTR repeats the whole send.
        ssize_t n = send(s, data, size_t(length), flags | MSG_NOSIGNAL);
        if (n >= 0)
            return int(n);
        if (errno != EINTR)
            return FailTransfer(s, errno, flags);
    }
}

int WsaSendTo(SOCKET s, const void* data, int length, int flags, const sockaddr* to, int toLength)
{
    if (length < 0 || (!data && length > 0) || (to && toLength <= 0))
        return SocketError(WSAEFAULT);
    for (;;) {
        // A null destination passes address length 0, so a connected socket can use sendto without
        // an address.
        ssize_t n = sendto(s, data, size_t(length), flags | MSG_NOSIGNAL, to, to ? socklen_t(toLength) : 0);
        if (n >= 0)
            return int(n);
        if (errno != EINTR)
            return FailTransfer(s, errno, flags);
    }
}

int WsaRecvFrom(SOCKET s, void* data, int length, int flags, sockaddr* from, int* fromLength)
{
    if (length < 0 || (!data && length > 0) || (from && (!fromLength || *fromLength <= 0)))
        return SocketError(WSAEFAULT);
    // A datagram longer than the buffer is an error there, not a silent cut.
    const bool datagram = IsDatagram(s);
    // With MSG_TRUNC, recvfrom on a datagram returns the datagram's full length, e.g. 100 for a
    // 100-byte datagram read into 10 bytes, while copying only 10; stream sockets do not get the
    // flag.
    const int truncate = datagram ? MSG_TRUNC : 0;
    for (;;) {
        // Reset on every pass, because recvfrom overwrites it with the sender's address length.
        socklen_t addressLength = from ? socklen_t(*fromLength) : 0;
        ssize_t n =
            recvfrom(s, data, size_t(length), flags | truncate, from, from ? &addressLength : nullptr);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FailTransfer(s, errno, flags);
        if (from)
            *fromLength = int(std::min<socklen_t>(addressLength, socklen_t(*fromLength)));
        // n can exceed length only because of MSG_TRUNC; the bytes that fit stay in data.
        if (datagram && n > length)
            return SocketError(WSAEMSGSIZE);
        return int(n);
    }
}

int WsaRecv(SOCKET s, void* data, int length, int flags)
{
    return WsaRecvFrom(s, data, length, flags, nullptr, nullptr);
}

int WsaSetSockOpt(SOCKET s, int level, int option, const void* value, int length)
{
    if (length < 0 || (!value && length > 0))
        return SocketError(WSAEFAULT);
    if (IsTimeoutOption(level, option)) {
        // Shorter values are refused before anything is read; memcpy copies the DWORD whatever the
        // alignment of value.
        if (size_t(length) < sizeof(DWORD))
            return SocketError(WSAEFAULT);
        DWORD ms;
        std::memcpy(&ms, value, sizeof ms);
        struct timeval tv = {};
        // 2500 ms becomes tv_sec 2 and tv_usec 500000; 0 becomes a zero timeval, which the kernel
        // takes as no time-out.
        tv.tv_sec = time_t(ms / 1000);
        tv.tv_usec = suseconds_t((ms % 1000) * 1000);
        if (setsockopt(s, level, option, &tv, sizeof tv) != 0)
            return SocketError(WsaFromErrno(errno));
        return 0;
    }
    if (setsockopt(s, level, option, value, socklen_t(length)) != 0)
        return SocketError(WsaFromErrno(errno));
    return 0;
}

int WsaGetSockOpt(SOCKET s, int level, int option, void* value, int* length)
{
    // Unlike the set, the get needs a non-null value and length even for options that are passed
    // through.
    if (!value || !length || *length < 0)
        return SocketError(WSAEFAULT);
    if (IsTimeoutOption(level, option)) {
        if (size_t(*length) < sizeof(DWORD))
            return SocketError(WSAEFAULT);
        struct timeval tv = {};
        socklen_t tvLength = sizeof tv;
        if (getsockopt(s, level, option, &tv, &tvLength) != 0)
            return SocketError(WsaFromErrno(errno));
        // The kernel keeps the time in clock ticks: round back to the millisecond.
        ULONGLONG ms = ULONGLONG(tv.tv_sec) * 1000 + (ULONGLONG(tv.tv_usec) + 500) / 1000;
        DWORD out = ms > MAXDWORD ? MAXDWORD : DWORD(ms);
        std::memcpy(value, &out, sizeof out);
        *length = int(sizeof out);
        return 0;
    }
    // For options passed through, the kernel writes back the size it actually filled in, and that
    // becomes *length.
    socklen_t optionLength = socklen_t(*length);
    if (getsockopt(s, level, option, value, &optionLength) != 0)
        return SocketError(WsaFromErrno(errno));
    *length = int(optionLength);
    return 0;
}

int WsaPoll(SOCKET s, short events, DWORD milliseconds)
{
    // The start is taken once, so a retry after EINTR waits only for the time that is left.
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // -1 makes poll wait without limit, which is what INFINITE asks for.
        int wait = -1;
        if (milliseconds != INFINITE) {
            ULONGLONG elapsed = GetTickCount64() - start;
            ULONGLONG left = elapsed >= milliseconds ? 0 : milliseconds - elapsed;
            // A wait longer than INT_MAX ms, e.g. 3,000,000,000, is split up: the first poll waits
            // INT_MAX and the time-out branch below loops for the rest.
            wait = int(left > ULONGLONG(INT_MAX) ? INT_MAX : left);
        }
        struct pollfd p = {s, events, 0};
        int rc = poll(&p, 1, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return SocketError(WsaFromErrno(errno));
        if (rc == 0) {
            if (milliseconds != INFINITE && GetTickCount64() - start < milliseconds)
                continue; // a wait longer than poll's range
            return 0;
        }
        // POLLNVAL means the descriptor is not open; POLLERR or POLLHUP without it still count as
        // ready.
        if (p.revents & POLLNVAL)
            return SocketError(WSAENOTSOCK);
        return 1;
    }
}

bool WsaResolveIPv4(const char* host, uint32_t& address)
{
    // Cleared first, so every failure leaves the address at 0.
    address = 0;
    if (!host || !*host) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return false;
    }
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    // Restricting to one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) {
        if (list)
            freeaddrinfo(list);
        WSASetLastError(WSAHOST_NOT_FOUND);
        return false;
    }
    for (struct addrinfo* it = list; it; it = it->ai_next) {
        // The first AF_INET entry with a complete sockaddr_in wins; s_addr is kept in network byte
        // order.
        if (it->ai_family == AF_INET && it->ai_addr && it->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr.s_addr;
            freeaddrinfo(list);
            return true;
        }
    }
    freeaddrinfo(list);
    WSASetLastError(WSAHOST_NOT_FOUND);
    return false;
}
