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

// Modbus/TCP: frames cut by the length of their header, so that requests sent back to back
// stay apart. Bytes that cannot start a frame (protocol id not 0, a length no request has)
// and a frame that stops short are let out by silence, so the log still shows them.
class CMbapFrameSource : public CFrameSource
{
public:
    // Transaction id, protocol id and the length, which counts the bytes after them.
    static constexpr size_t PrefixSize = 6;
    // Unit id and the longest PDU.
    static constexpr size_t MaxLength = 254;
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

// The source a transport's connections use.
std::unique_ptr<CFrameSource> MakeFrameSource(Transport transport, Clock::duration silence);

} // namespace unitsim

#endif
