/* The unit's frames: the CRC of RTU frames, taking a request apart per carrier and putting a
 * reply together. A reply is held as station and PDU (function code and data) until the
 * carrier's framing is added, so that faults can alter either part. */
#ifndef QX_UNITSIM_FRAMES_H
#define QX_UNITSIM_FRAMES_H

#include "framesource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace unitsim {

// CRC-16 of RTU frames: start 0xFFFF, reflected polynomial 0xA001; sent low byte first.
uint16_t Crc16(const uint8_t* data, size_t size);

// True when an RTU frame (station to CRC) ends with the CRC of what precedes it.
bool RtuCrcGood(const uint8_t* frame, size_t size);

// A request as the carrier delivered it, checked and taken apart.
struct CRequestFrame
{
    uint16_t transactionId = 0; // Modbus/TCP only
    uint8_t station = 0;
    uint8_t function = 0;
    std::vector<uint8_t> data; // after the function code, without CRC
};

// The request in a frame of the given carrier; none when the frame is not one the unit takes
// (bad CRC, too short, a Modbus/TCP header that does not fit the frame).
std::optional<CRequestFrame> ParseRequest(Transport transport, const std::vector<uint8_t>& frame);

// Station, function and data (or the exception code) framed for the carrier, with a correct
// CRC or the header carrying the transaction id and the length.
std::vector<uint8_t> FrameReply(Transport transport, uint16_t transactionId, uint8_t station,
                                const std::vector<uint8_t>& pdu);

// Whether the unit acknowledges this function by repeating the address and the value or
// count written (5, 6, 15, 16, 0x5F, 0x60).
bool IsAcknowledgement(uint8_t function);

// How long a reply of the unit is ahead of its CRC, from its own bytes, as the unit lays out
// what it sends (written here from the unit's side, apart from any client's table); 0 when
// the bytes given do not hold a whole reply so laid out.
size_t ReplyLengthByRule(const uint8_t* reply, size_t size);

} // namespace unitsim

#endif
