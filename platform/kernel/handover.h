/* Handing an open descriptor (a serial line, a pseudo-terminal, a socket) of this process to
 * another process of the same user, so that several processes can share one open port.
 *
 * Each process that shares descriptors runs one endpoint: a Unix socket file in the user's
 * 0700 runtime directory, served by a thread of the process. The endpoint name is
 * "<pid>-<nonce>": the process id and a random 32-bit nonce (8 lowercase hex digits, never 0)
 * drawn when the server starts, so a recycled process id never names the endpoint of a process
 * that has ended. A process hands out only the descriptors it registered, each under a random
 * token (never a descriptor number), and only to peers of its own effective uid (SO_PEERCRED).
 * A received descriptor is close-on-exec. Every read and write of both sides has a time-out.
 *
 * Errors are Win32 codes: the functions that return a DWORD return ERROR_SUCCESS or the code,
 * which is also the thread's last error. */
#ifndef QX_KERNEL_HANDOVER_H
#define QX_KERNEL_HANDOVER_H

#include "base/wintypes.h"

#include <cstdint>
#include <string>
#include <string_view>

struct ucred;

/* Registers a descriptor for hand-over. The registry keeps its own close-on-exec duplicate, so
 * the caller may close or reuse its number; unregister before the port is closed, or the
 * registry keeps the device open. The token is never 0 and always below 2^32 (it fits a 32-bit
 * field of a shared table). ERROR_INVALID_HANDLE for a descriptor that is not open. */
QX_EXPORT DWORD HandoverRegister(int fd, uint64_t& token);
/* Forgets a registration and closes the registry's duplicate; ERROR_NOT_FOUND when unknown. */
QX_EXPORT DWORD HandoverUnregister(uint64_t token);

/* This process's endpoint name, starting the server on first use. Empty with the last error
 * set when it cannot start (runtime directory unsafe, path too long for a socket). */
QX_EXPORT std::string HandoverEndpointName();
/* The name of the endpoint of process `pid` with `nonce` (the two parts a shared table can
 * keep in two 32-bit fields); HandoverParseEndpointName is its inverse and refuses anything
 * else (false). */
QX_EXPORT std::string HandoverMakeEndpointName(uint32_t pid, uint32_t nonce);
QX_EXPORT bool HandoverParseEndpointName(std::string_view name, uint32_t& pid, uint32_t& nonce);

/* Asks the endpoint for the descriptor registered under the token and waits at most timeoutMs
 * for the whole exchange. On success fdOut is a new close-on-exec descriptor of this process
 * for the same open file; on failure it is -1 and the result is:
 *   ERROR_INVALID_NAME        the name is not an endpoint name
 *   ERROR_INVALID_PARAMETER   token 0
 *   ERROR_FILE_NOT_FOUND      no such endpoint (its owner ended and removed it)
 *   ERROR_CONNECTION_REFUSED  the endpoint's owner is dead
 *   ERROR_TIMEOUT             no answer in time (owner stuck or too busy)
 *   ERROR_NOT_FOUND           the owner has no descriptor under that token
 *   ERROR_ACCESS_DENIED       the owner refused us, or the endpoint is not of our uid and pid
 *   ERROR_INVALID_DATA        a malformed answer
 *   ERROR_BROKEN_PIPE         the owner closed the connection without answering */
QX_EXPORT DWORD HandoverRequest(std::string_view endpointName, uint64_t token, DWORD timeoutMs, int& fdOut);

/* True while the endpoint's process is alive and serving (a connect test, bounded); false for
 * a dead owner, whose left-over socket file is then removed, and for a name that is invalid. */
QX_EXPORT bool HandoverEndpointAlive(std::string_view endpointName);

/* Stops this process's server and removes its socket file; registrations are kept, and the
 * next HandoverEndpointName starts a server under a new name. Also run at library unload. */
QX_EXPORT void HandoverStop();

/* The peer check of both sides: a peer is accepted only with our effective uid. */
QX_EXPORT bool HandoverPeerAllowed(const struct ucred& peer);

#endif
