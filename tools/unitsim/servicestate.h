// Private to the unit: what the service thread keeps per connection and for all of them.
#ifndef QX_UNITSIM_SERVICESTATE_H
#define QX_UNITSIM_SERVICESTATE_H

#include "unitsim.h"

#include <map>
#include <netinet/in.h>

namespace unitsim {

// A piece of a reply waiting to go out: due at a time, to a sender (datagrams), or the
// close of the connection that a fault asked for.
struct CPendingWrite
{
    Clock::time_point due;
    std::vector<uint8_t> bytes;
    size_t written = 0;
    sockaddr_in peer{};
    bool close = false;
};

struct CUnitSim::CLink
{
    Transport transport = Transport::Serial;
    int fd = -1;
    uint32_t id = 0;
    std::unique_ptr<CFrameSource> source;
    // Replies in the order they go out; the front may be partly written.
    std::deque<CPendingWrite> replies;
    // Being closed: what still comes in is logged, nothing more is answered.
    bool closing = false;
};

struct CUnitSim::CState
{
    int wakeRead = -1;
    int wakeWrite = -1;
    // Held open and never read: while the unit has its own slave descriptor, the master does
    // not see a hang-up whenever no client has the line open.
    int ptySlave = -1;
    int modbusListener = -1;
    int rtuListener = -1;
    Clock::time_point acceptPausedUntil{};
    bool ptyBroken = false;
    CLink pty;
    CLink udp;
    std::vector<std::unique_ptr<CLink>> connections;
    uint32_t nextConnectionId = 1;
    std::map<std::string, uint32_t> datagramPeers;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
};

} // namespace unitsim

#endif
