/* How the simulated unit cuts what a transport delivers into requests: one frame source per
 * connection (or per datagram socket), fed with bytes as they arrive and drained of whole
 * frames. Time is passed in, never read here, so that the rules can be checked with made-up
 * clocks. */
#ifndef QX_UNITSIM_FRAMESOURCE_H
#define QX_UNITSIM_FRAMESOURCE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace unitsim {

using Clock = std::chrono::steady_clock;

// The carriers a unit is reached over.
enum class Transport : uint8_t {
    Serial,    // RTU frames on the pseudo-terminal
    ModbusTcp, // Modbus/TCP with its 7-byte header
    RtuTcp,    // RTU frames over a TCP stream
    RtuUdp,    // one RTU frame per datagram
};

// Short lower-case name, as the endpoints file and the request log print it.
const char* TransportName(Transport transport);

struct CFrame
{
    std::vector<uint8_t> bytes;
    Clock::time_point started;   // arrival of the first byte
    Clock::time_point completed; // arrival of the last byte
};

// How long the request at the front of an RTU stream is, judged from its first bytes.
struct CRequestLength
{
    enum class Status : uint8_t {
        NotMine,  // a form nobody knows: only a silence can end it
        NeedMore, // too few bytes to tell
        Known,    // `bytes` long, station to CRC
    };
    Status status = Status::NotMine;
    size_t bytes = 0;
};
using RequestLengthRule = std::function<CRequestLength(const uint8_t* frame, size_t size)>;

// The longest request any function of the unit can carry: station, function, address, count,
// a byte count of 255 and as many bytes, and the CRC.
constexpr size_t MaxRtuRequest = 2 + 4 + 1 + 255 + 2;

class CFrameSource
{
public:
    virtual ~CFrameSource() = default;

    // Bytes as they arrived at `now`.
    virtual void Append(const uint8_t* data, size_t size, Clock::time_point now);
    // The next whole frame at `now`; false when there is none yet.
    bool Next(CFrame& frame, Clock::time_point now);
    // When the pending bytes will make a frame by silence alone; none without pending bytes.
    std::optional<Clock::time_point> Deadline() const;
    // The stream ended: what is pending becomes a last frame.
    void Flush();
    size_t PendingSize() const { return m_pending.size(); }

protected:
    CFrameSource(Clock::duration silence, size_t maxPending);
    // Moves the first count pending bytes to the ready frames.
    void TakePending(size_t count);
    // Cuts whole frames from the front of the pending bytes.
    virtual void CutFrames() {}

    std::vector<uint8_t> m_pending;
    std::deque<CFrame> m_ready;

private:
    Clock::duration m_silence;
    size_t m_maxPending;
    Clock::time_point m_pendingStarted;
    Clock::time_point m_pendingLast;
};

// RTU frames on a byte stream: a frame ends when the line falls silent. A stream that never
// pauses is cut every maxFrame bytes, so a flood cannot grow the buffer.
class CSilenceFrameSource : public CFrameSource
{
public:
    CSilenceFrameSource(Clock::duration silence, size_t maxFrame) : CFrameSource(silence, maxFrame) {}
};

// RTU frames on a byte stream, cut by the length of the request: a request whose length the
// rule knows and whose CRC checks goes out the moment its last byte is in, so that the reply
// need not wait for a silence. Anything else (an unknown function, a bad CRC, bytes that start
// no request) is cut by silence as CSilenceFrameSource does.
class CRtuFrameSource : public CFrameSource
{
public:
    CRtuFrameSource(Clock::duration silence, RequestLengthRule rule)
        : CFrameSource(silence, MaxRtuRequest), m_rule(std::move(rule))
    {
    }

protected:
    void CutFrames() override;

private:
    RequestLengthRule m_rule;
};

// Modbus/TCP: frames cut by the length of their header, so that requests sent back to back
// stay apart. Bytes that cannot start a frame (protocol id not 0, a length no request has)
// and a frame that stops short are let out by silence, so the log still shows them.
class CMbapFrameSource : public CFrameSource
{
public:
    // Transaction id, protocol id and the length, which counts the bytes after them.
    static constexpr size_t PrefixSize = 6;
    // Unit id and the longest request of the unit (its CRC is not carried).
    static constexpr size_t MaxLength = MaxRtuRequest - 2;
    static constexpr size_t MaxFrame = PrefixSize + MaxLength;

    explicit CMbapFrameSource(Clock::duration silence) : CFrameSource(silence, MaxFrame) {}

protected:
    void CutFrames() override;
};

// One frame per datagram.
class CDatagramFrameSource : public CFrameSource
{
public:
    CDatagramFrameSource() : CFrameSource(Clock::duration::zero(), 0) {}
    void Append(const uint8_t* data, size_t size, Clock::time_point now) override;
};

// The source a transport's connections use. The RTU streams cut by `rule` when one is given,
// else by silence alone.
std::unique_ptr<CFrameSource> MakeFrameSource(Transport transport, Clock::duration silence,
                                              RequestLengthRule rule = {});

} // namespace unitsim

#endif
