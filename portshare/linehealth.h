// What the port sharing server checks and clears on a line it hands on: the bytes of a
// request whose process ended (or timed out) before its reply came, and a socket whose
// connection has gone.
#ifndef QX_PORTSHARE_LINEHEALTH_H
#define QX_PORTSHARE_LINEHEALTH_H

#include "pellin.h"

#include <cstddef>
#include <cstdint>

namespace portshare {

/* The descriptor a driver handle stands on: a socket's own, or the line's; -1 when none. */
int DescriptorOf(PellinHandle handle);
/* Reads and drops whatever the port brings until it has been quiet for its reply time-out
 * (so that a late reply to a request nobody waits for any more cannot be taken for the reply
 * to the next one), for at most a few time-outs in all. Returns the bytes dropped. */
size_t DrainUntilQuiet(PellinHandle handle);
/* True for a socket that its peer closed or reset, or that holds an error. */
bool SocketIsDead(int fd);
/* The identity of an open descriptor's file (its inode), 0 when it has none. */
uint64_t DescriptorId(int fd);
/* True for the last errors a request leaves when its reply did not come in time, or its
 * connection went: the line may then still bring that reply. */
bool IsReplyFailure(uint32_t error);

} // namespace portshare

#endif
