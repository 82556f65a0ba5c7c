/* What both sides of a descriptor hand-over share: private to the kernel library.
 *
 * One request and one answer per connection, little-endian:
 *   request  16 bytes: "QXHR", version 1 (4 bytes), token (8 bytes)
 *   answer    8 bytes: "QXHA", status (4 bytes, a Win32 code); with status 0, and only then,
 *                      exactly one descriptor rides along as SCM_RIGHTS. */
#ifndef QX_KERNEL_HANDOVERWIRE_H
#define QX_KERNEL_HANDOVERWIRE_H

#include "base/wintypes.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kHandoverRequestSize = 16;
constexpr size_t kHandoverAnswerSize = 8;
constexpr uint32_t kHandoverVersion = 1;
constexpr char kHandoverRequestMagic[4] = {'Q', 'X', 'H', 'R'};
constexpr char kHandoverAnswerMagic[4] = {'Q', 'X', 'H', 'A'};
constexpr char kHandoverFilePrefix[] = "handover.";

using HandoverClock = std::chrono::steady_clock;

/* The socket file of an endpoint (runtime directory + "/handover." + name), or empty with the
 * last error set: invalid name, unsafe directory, or a path too long for a socket address. */
std::string HandoverSocketPath(std::string_view endpointName);
/* True when the path fits sockaddr_un. */
bool HandoverPathFits(const std::string& path);

/* Waits until fd is ready for `events` or the deadline passes; a stop descriptor (-1: none)
 * that becomes readable ends the wait too. 1 ready, 0 time-out or stop, -1 error (errno). */
int HandoverWaitReady(int fd, short events, HandoverClock::time_point deadline, int stopFd);

/* Sends all bytes of a non-blocking socket before the deadline, the descriptor (-1: none) with
 * the first of them. ERROR_SUCCESS, ERROR_TIMEOUT or the failure. */
DWORD HandoverSendAll(int fd, const void* bytes, size_t count, int passFd, HandoverClock::time_point deadline,
                      int stopFd);

void HandoverPutLe32(unsigned char* at, uint32_t value);
uint32_t HandoverGetLe32(const unsigned char* at);

#endif
