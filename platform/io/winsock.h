/* Sockets with WinSock's error numbers. Thin wrappers over the BSD calls: every failure
 * sets the thread's last error to a WSA code (a receive or send time-out gives
 * WSAETIMEDOUT, 10060); sends never raise SIGPIPE; EINTR is retried. */
#ifndef QX_IO_WINSOCK_H
#define QX_IO_WINSOCK_H

#include "base/wintypes.h"

#include <netinet/in.h>
#include <sys/socket.h>

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

/* Socket with close-on-exec; INVALID_SOCKET on failure. */
QX_EXPORT SOCKET WsaSocket(int family, int type, int protocol);
QX_EXPORT int closesocket(SOCKET s);
/* FIONBIO only: *argument nonzero sets non-blocking mode. */
QX_EXPORT int ioctlsocket(SOCKET s, long command, unsigned long* argument);
QX_EXPORT int WsaConnect(SOCKET s, const sockaddr* address, int length);
QX_EXPORT int WsaSend(SOCKET s, const void* data, int length, int flags);
QX_EXPORT int WsaRecv(SOCKET s, void* data, int length, int flags);
QX_EXPORT int WsaSendTo(SOCKET s, const void* data, int length, int flags, const sockaddr* to, int toLength);
QX_EXPORT int WsaRecvFrom(SOCKET s, void* data, int length, int flags, sockaddr* from, int* fromLength);
/* SO_SNDTIMEO and SO_RCVTIMEO take and give a DWORD of milliseconds, as WinSock's do;
 * every other option is passed through. */
QX_EXPORT int WsaSetSockOpt(SOCKET s, int level, int option, const void* value, int length);
QX_EXPORT int WsaGetSockOpt(SOCKET s, int level, int option, void* value, int* length);
/* Waits until the socket is readable (events POLLIN) or writable (POLLOUT): 1 ready,
 * 0 time-out, SOCKET_ERROR on failure. Readiness with an error counts as ready. */
QX_EXPORT int WsaPoll(SOCKET s, short events, DWORD milliseconds);
/* The first IPv4 address of a host name (network byte order); false with WSAHOST_NOT_FOUND. */
QX_EXPORT bool WsaResolveIPv4(const char* host, uint32_t& address);

#endif
