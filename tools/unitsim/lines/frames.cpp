#include "frames.h"

namespace unitsim {

namespace {

constexpr size_t MbapPrefix = 6; // transaction id, protocol id, length

} // namespace

uint16_t Crc16(const uint8_t* data, size_t size)
{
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
        if (length != frame.size() - MbapPrefix)
            return std::nullopt;
        request.transactionId = static_cast<uint16_t>(frame[0] << 8 | frame[1]);
        start = MbapPrefix;
    } else {
        // Station, function and the CRC at least.
        if (frame.size() < 4 || !RtuCrcGood(frame.data(), frame.size()))
            return std::nullopt;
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

bool IsAcknowledgement(uint8_t function)
{
    switch (function) {
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
    case 0x5F:
    case 0x60:
        return true;
    default:
        return false;
    }
}

size_t ReplyLengthByRule(const uint8_t* reply, size_t size)
{
    // What the unit puts in each reply it sends (offsets from the station byte):
    // - a refusal: station, function | 0x80, the exception code;
    // - a write's acknowledgement (5, 6, 15, 16, 0x5F, 0x60): the address and the value or
    //   count it wrote;
    // - file transfer (0x48), after station, function, sub-function and a status byte: the
    //   file's handle (open) or position (tell), nothing more (close, write, seek), or a
    //   byte count at offset 5 and the bytes (read);
    // - history sessions (0x49), after station, function and sub-function: 14 bytes of the
    //   session (open), a response code (close), or flags, a record count at offset 4, the
    //   bytes of a record at offset 5 and the records (get next);
    // - everything else: a byte count at offset 2 and as many bytes.
    if (size < 2)
        return 0;
    const uint8_t function = reply[1];
    size_t length = 0;
    if (function & 0x80) {
        length = 3;
    } else if (IsAcknowledgement(function)) {
        length = 6;
    } else {
        switch (function) {
        case 0x48:
            if (size < 3)
                return 0;
            switch (reply[2]) {
            case 1: // open: status, handle (4)
            case 6: // tell: status, position (4)
                length = 8;
                break;
            case 2: // close, write, seek: status
            case 4:
            case 5:
                length = 5;
                break;
            case 3: // read: status, count, bytes
                if (size < 6)
                    return 0;
                length = 6 + size_t(reply[5]);
                break;
            default:
                return 0;
            }
            break;
        case 0x49:
            if (size < 3)
                return 0;
            switch (reply[2]) {
            case 1: // open: code, type, handle (2), records (4), address (2), newest time (4)
                length = 17;
                break;
            case 2: // get next: flags, count, bytes per record, records
                if (size < 6)
                    return 0;
                length = 6 + size_t(reply[4]) * reply[5];
                break;
            case 3: // close: code
                length = 4;
                break;
            default:
                return 0;
            }
            break;
        default:
            if (size < 3)
                return 0;
            length = 3 + size_t(reply[2]);
            break;
        }
    }
    return length <= size ? length : 0;
}

} // namespace unitsim
