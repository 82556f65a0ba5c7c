/*
 * Converts between bytes on the wire and requests or replies. ParseRequest strips the Modbus/TCP
 * header, or checks and drops the RTU CRC; FrameReply adds them back to the answer.
 * ReplyLengthByRule measures a reply with the jbus reply rules. Every transport other than
 * ModbusTcp is treated as RTU framing.
 */
#include "frames.h"

#include "replylength.h"

namespace unitsim {

namespace {

constexpr size_t MbapPrefix = 6; // transaction id, protocol id, length

} // namespace

uint16_t Crc16(const uint8_t* data, size_t size)
{
    // Starts at 0xFFFF and shifts each bit out to the right against 0xA001; frames carry the
    // result low byte first.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

bool RtuCrcGood(const uint8_t* frame, size_t size)
{
    if (size < 3)
        return false;
    uint16_t crc = Crc16(frame, size - 2);
    return frame[size - 2] == (crc & 0xFF) && frame[size - 1] == (crc >> 8);
}

std::optional<CRequestFrame> ParseRequest(Transport transport, const std::vector<uint8_t>& frame)
{
    CRequestFrame request;
    size_t start = 0;
    size_t end = frame.size();
    if (transport == Transport::ModbusTcp) {
        // Unit id and function at least; protocol 0; a length that is the rest of the frame.
        if (frame.size() < MbapPrefix + 2 || frame[2] != 0 || frame[3] != 0)
            return std::nullopt;
        size_t length = static_cast<size_t>(frame[4]) << 8 | frame[5];
        // The length counts the unit id and the PDU; a frame holding more or fewer bytes than it
        // states is rejected, not cut.
        if (length != frame.size() - MbapPrefix)
            return std::nullopt;
        request.transactionId = static_cast<uint16_t>(frame[0] << 8 | frame[1]);
        start = MbapPrefix;
    } else {
        // Station, function and the CRC at least.
        if (frame.size() < 4 || !RtuCrcGood(frame.data(), frame.size()))
            return std::nullopt;
        // The two CRC bytes are left out of data.
        end -= 2;
    }
    request.station = frame[start];
    request.function = frame[start + 1];
    request.data.assign(frame.begin() + static_cast<std::ptrdiff_t>(start + 2),
                        frame.begin() + static_cast<std::ptrdiff_t>(end));
    return request;
}

std::vector<uint8_t> FrameReply(Transport transport, uint16_t transactionId, uint8_t station,
                                const std::vector<uint8_t>& pdu)
{
    std::vector<uint8_t> out;
    out.reserve(pdu.size() + 8);
    if (transport == Transport::ModbusTcp) {
        // The length counts the station byte plus the PDU, so a 5-byte PDU gives 6.
        size_t length = pdu.size() + 1;
        out = {static_cast<uint8_t>(transactionId >> 8), static_cast<uint8_t>(transactionId & 0xFF), 0, 0,
               static_cast<uint8_t>(length >> 8),        static_cast<uint8_t>(length & 0xFF)};
        out.push_back(station);
        out.insert(out.end(), pdu.begin(), pdu.end());
        return out;
    }
    out.push_back(station);
    out.insert(out.end(), pdu.begin(), pdu.end());
    uint16_t crc = Crc16(out.data(), out.size());
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    return out;
}

size_t ReplyLengthByRule(const uint8_t* reply, size_t size)
{
    // Asks the rules how many more bytes they need, given what they have so far, up to `size`. It
    // returns 0 when the reply is malformed or longer than `size`, for example when the rules ask
    // for 8 bytes of a 6-byte reply.
    size_t have = 0;
    for (;;) {
        jbus::CReplyProgress progress = jbus::NextReplyRead(reply, have);
        if (progress.state == jbus::ReplyState::Complete)
            return progress.length <= size ? progress.length : 0;
        if (progress.state == jbus::ReplyState::Malformed || have + progress.more > size)
            return 0;
        have += progress.more;
    }
}

} // namespace unitsim
