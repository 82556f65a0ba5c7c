/* Faults the unit can be told to commit, so that a client's handling of a bad peer can be
 * tested: a queue of faults that apply in turn to the requests the unit answers, and how each
 * fault changes the reply that goes out. */
#ifndef QX_UNITSIM_FAULTS_H
#define QX_UNITSIM_FAULTS_H

#include "framesource.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace unitsim {

enum class FaultKind : uint8_t {
    Silence,            // no reply at all
    Delay,              // reply after `delay`
    BadCrc,             // reply with its CRC bytes inverted (RTU carriers)
    WrongStation,       // reply's station byte = request's + 1
    StationZero,        // reply's station byte = 0
    WrongFunction,      // reply's function byte = request's ^ 0x01
    Exception,          // exception reply: function | 0x80, `exceptionCode`
    DropConnection,     // close the connection instead of replying (TCP carriers; silence on serial and UDP)
    SplitBytes,         // reply sent one byte per write, `delay` apart (at least 1 ms)
    GarbageFirst,       // 3 bytes 0xAA 0x55 0x00 sent just before the reply
    WrongTransactionId, // Modbus/TCP: transaction id of the reply = request's + 1 (nonzero)
    ZeroTransactionId,  // Modbus/TCP: transaction id 0 in the reply
    Oversized,          // two bytes more than the reply holds (a byte count at offset 2 counts them)
    EchoMismatch,       // a write's acknowledgement names the address after the one written
    DropMidReply,       // half the reply, then the connection closed (TCP) or nothing more
};

struct CFault
{
    FaultKind kind;
    int times = 1;                      // applies to this many following requests; 0 = until ClearFaults
    std::chrono::milliseconds delay{0}; // Delay; the spacing of SplitBytes
    uint8_t exceptionCode = 2;          // Exception
    // Matching requests that pass the fault unharmed before it applies.
    int after = 0;
    // The fault applies only to requests whose bytes from the function code on begin with
    // these; empty: to every request.
    std::vector<uint8_t> match{};
};

// The kind's name as the program's "fault" command takes it (the enumerator's name).
const char* FaultKindName(FaultKind kind);
// The kind of a name, case ignored; false when there is none.
bool ParseFaultKind(std::string_view name, FaultKind& kind);
// The words of the program's "fault" command after "fault": KIND [TIMES] [delay=MS] [code=N]
// [after=N] [match=HEX]. False with the reason.
bool ParseFaultCommand(std::string_view args, CFault& fault, std::string& error);
// How the program reports a queued fault: "fault queued: KIND times=N ...".
std::string DescribeFault(const CFault& fault);

// Faults in the order they apply. Not locked: its owner serializes access.
class CFaultQueue
{
public:
    // A negative count is no fault at all and is dropped.
    void Push(const CFault& fault);
    void Clear() { m_faults.clear(); }
    // The fault an answered request meets (its bytes from the function code on): the first
    // queued one that matches it and waits no more, used up as it goes. A waiting fault that
    // matches counts the request down on its way.
    std::optional<CFault> Take(const std::vector<uint8_t>& pdu);

private:
    std::deque<CFault> m_faults;
};

// Whether the unit carries out a request it then answers under the fault: not when the
// request is lost (silence, a dropped connection) or refused with an exception.
bool FaultRunsRequest(const std::optional<CFault>& fault);

// The reply as it goes out under a fault: pieces written in order, each `after` the request.
struct CReplyPlan
{
    struct CWrite
    {
        std::chrono::milliseconds after{0};
        std::vector<uint8_t> bytes;
    };
    std::vector<CWrite> writes; // none: silence
    bool close = false;         // close the connection once the writes are out
};

// `pdu` is the function code and data of the true reply to a request of `station` and
// `transactionId` (Modbus/TCP).
CReplyPlan PlanReply(Transport transport, uint16_t transactionId, uint8_t station, std::vector<uint8_t> pdu,
                     const std::optional<CFault>& fault);

} // namespace unitsim

#endif
