#include "framesource.h"

#include "frames.h"

#include <algorithm>

namespace unitsim {

const char* TransportName(Transport transport)
{
    switch (transport) {
    case Transport::Serial:
        return "serial";
    case Transport::ModbusTcp:
        return "modbus_tcp";
    case Transport::RtuTcp:
        return "rtu_tcp";
    case Transport::RtuUdp:
        return "rtu_udp";
    }
    return "unknown";
}

CFrameSource::CFrameSource(Clock::duration silence, size_t maxPending)
    : m_silence(silence), m_maxPending(maxPending)
{
}

void CFrameSource::Append(const uint8_t* data, size_t size, Clock::time_point now)
{
    while (size > 0) {
        if (m_pending.empty())
            m_pendingStarted = now;
        m_pendingLast = now;
        size_t room = m_maxPending - m_pending.size();
        size_t count = std::min(room, size);
        m_pending.insert(m_pending.end(), data, data + count);
        data += count;
        size -= count;
        CutFrames();
        // Nothing a client sends is longer: let the bytes out rather than keep growing.
        if (m_pending.size() >= m_maxPending)
            TakePending(m_pending.size());
    }
}

void CFrameSource::TakePending(size_t count)
{
    count = std::min(count, m_pending.size());
    if (count == 0)
        return;
    CFrame frame;
    frame.bytes.assign(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(count));
    frame.started = m_pendingStarted;
    // Frames are cut as soon as their last byte is in, so it came with the latest chunk.
    frame.completed = m_pendingLast;
    m_ready.push_back(std::move(frame));
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(count));
    // What is left came with that same chunk.
    m_pendingStarted = m_pendingLast;
}

bool CFrameSource::Next(CFrame& frame, Clock::time_point now)
{
    if (m_ready.empty() && !m_pending.empty() && now - m_pendingLast >= m_silence)
        TakePending(m_pending.size());
    if (m_ready.empty())
        return false;
    frame = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

std::optional<Clock::time_point> CFrameSource::Deadline() const
{
    if (!m_ready.empty())
        return Clock::time_point::min();
    if (m_pending.empty())
        return std::nullopt;
    return m_pendingLast + m_silence;
}

void CFrameSource::Flush()
{
    TakePending(m_pending.size());
}

void CMbapFrameSource::CutFrames()
{
    while (m_pending.size() >= PrefixSize) {
        if (m_pending[2] != 0 || m_pending[3] != 0)
            return;
        size_t length = (static_cast<size_t>(m_pending[4]) << 8) | m_pending[5];
        // The length counts the unit id and a PDU of at least its function code.
        if (length < 2 || length > MaxLength)
            return;
        if (m_pending.size() < PrefixSize + length)
            return;
        TakePending(PrefixSize + length);
    }
}

void CRtuFrameSource::CutFrames()
{
    while (!m_pending.empty()) {
        CRequestLength length = m_rule(m_pending.data(), m_pending.size());
        if (length.status != CRequestLength::Status::Known || length.bytes < 4 ||
            length.bytes > MaxRtuRequest || m_pending.size() < length.bytes)
            return;
        // A CRC that does not check means the bytes are not the request they seemed to start:
        // leave them to the silence, whole.
        if (!RtuCrcGood(m_pending.data(), length.bytes))
            return;
        TakePending(length.bytes);
    }
}

void CDatagramFrameSource::Append(const uint8_t* data, size_t size, Clock::time_point now)
{
    CFrame frame;
    frame.bytes.assign(data, data + size);
    frame.started = now;
    frame.completed = now;
    m_ready.push_back(std::move(frame));
}

std::unique_ptr<CFrameSource> MakeFrameSource(Transport transport, Clock::duration silence,
                                              RequestLengthRule rule)
{
    switch (transport) {
    case Transport::ModbusTcp:
        return std::make_unique<CMbapFrameSource>(silence);
    case Transport::RtuUdp:
        return std::make_unique<CDatagramFrameSource>();
    case Transport::Serial:
    case Transport::RtuTcp:
        break;
    }
    if (rule)
        return std::make_unique<CRtuFrameSource>(silence, std::move(rule));
    return std::make_unique<CSilenceFrameSource>(silence, MaxRtuRequest);
}

} // namespace unitsim
