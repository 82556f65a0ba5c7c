// Helpers of the tag-access tests: a unit played through the alternate I/O table, which
// records every request the driver writes and answers from a queue of canned replies.
#pragma once

#include "pellin.h"

#include "base/lasterror.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace tagtest {

using Bytes = std::vector<uint8_t>;

// The Modbus CRC, for canned replies (expected requests are written out with theirs).
inline Bytes WithCrc(Bytes frame)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : frame) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

// A reply with a byte count: station, function, count, data, CRC.
inline Bytes CountedReply(uint8_t station, uint8_t function, const Bytes& data)
{
    Bytes reply{station, function, static_cast<uint8_t>(data.size())};
    reply.insert(reply.end(), data.begin(), data.end());
    return WithCrc(reply);
}

// The acknowledgement of a write: station, function, four bytes, CRC. The canned unit fills
// in the four bytes from the request it answers (its address and value or count), as a unit
// does; a reply queued with other bytes there goes out as it is.
inline Bytes FixedReply(uint8_t station, uint8_t function)
{
    return WithCrc({station, function, 0, 0, 0, 0});
}

inline bool IsBlankAcknowledgement(const Bytes& reply)
{
    return reply.size() == 8 && reply == FixedReply(reply[0], reply[1]);
}

// Installs the alternate table for one test: every frame the driver writes is recorded, and
// each write makes the next canned reply readable (none: the unit is silent).
class CCannedUnit
{
public:
    CCannedUnit()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        State() = {};
        PellinAlternateCommAPI table{};
        table.size = sizeof table;
        table.readFile = &Read;
        table.writeFile = &Write;
        table.purgeComm = &Purge;
        table.getCommModemStatus = &ModemStatus;
        PellinSetAlternateCommAPISet(&table);
        m_retries = PellinSetNumberOfRetries(1);
    }
    ~CCannedUnit()
    {
        PellinSetAlternateCommAPISet(nullptr);
        if (m_retries > 0)
            PellinSetNumberOfRetries(m_retries);
    }
    CCannedUnit(const CCannedUnit&) = delete;
    CCannedUnit& operator=(const CCannedUnit&) = delete;

    // Any value that is not a socket handle takes the serial path, here through the table.
    static PellinHandle Handle() { return reinterpret_cast<PellinHandle>(static_cast<intptr_t>(0x5151)); }

    void Queue(const Bytes& reply)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        State().replies.push_back(reply);
    }
    // The same reply for every request from now on.
    void Always(const Bytes& reply)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        State().always = reply;
    }
    void SetCarrier(bool present)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        State().carrierLost = !present;
    }
    std::vector<Bytes> Requests() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return State().requests;
    }
    Bytes LastRequest() const
    {
        std::vector<Bytes> all = Requests();
        return all.empty() ? Bytes{} : all.back();
    }

private:
    struct CState
    {
        std::vector<Bytes> requests;
        std::deque<Bytes> replies;
        Bytes always;
        Bytes readable;
        bool carrierLost = false;
    };
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static CState& State()
    {
        static CState state;
        return state;
    }

    static int Write(void*, const void* buffer, uint32_t toWrite, uint32_t* written, void*)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        State().requests.emplace_back(bytes, bytes + toWrite);
        State().readable.clear();
        if (!State().replies.empty()) {
            State().readable = State().replies.front();
            State().replies.pop_front();
        } else {
            State().readable = State().always;
        }
        Bytes& reply = State().readable;
        if (IsBlankAcknowledgement(reply) && toWrite >= 8 && bytes[1] == reply[1]) {
            Bytes filled(bytes, bytes + 6);
            filled[0] = reply[0];
            reply = WithCrc(filled);
        }
        *written = toWrite;
        return 1;
    }
    static int Read(void*, void* buffer, uint32_t toRead, uint32_t* read, void*)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Bytes& readable = State().readable;
        size_t count = std::min<size_t>(toRead, readable.size());
        std::copy_n(readable.begin(), count, static_cast<uint8_t*>(buffer));
        readable.erase(readable.begin(), readable.begin() + static_cast<ptrdiff_t>(count));
        *read = static_cast<uint32_t>(count);
        return 1;
    }
    static int Purge(void*, uint32_t) { return 1; }
    static int ModemStatus(void*, uint32_t* status)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        *status = State().carrierLost ? 0 : 0x80; // the receive-line-signal-detect bit
        return 1;
    }

    int m_retries = -1;
};

} // namespace tagtest
