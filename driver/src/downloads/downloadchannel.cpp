// The unit over a connection, and the requests every reader of logged tables makes.
#include "downloadchannel.h"

#include "base/lasterror.h"
#include "commerror.h"
#include "downloadrecords.h"
#include "extractimage.h"
#include "tagexchange.h"

namespace download {

// Any nonzero m_commFlags is passed to the tag exchange as true. On a CCommError the request is
// recorded with the failure's code before the rethrow, and on success the request and reply bodies
// are recorded. Exceptions of other types pass through unrecorded.
tags::CReplyFrame CUnitLink::Exchange(tags::CRequestFrame& frame)
{
    tags::CReplyFrame reply;
    try {
        reply = tags::ExchangeTagFrame(m_handle, frame, m_commFlags != 0);
    } catch (const CCommError& e) {
        if (m_recorder)
            m_recorder->AddFailure(frame.Body(), e.Code());
        throw;
    }
    if (m_recorder)
        m_recorder->AddReply(frame.Body(), reply.Body());
    return reply;
}

std::vector<uint8_t> ReadUnitMemory(IUnitChannel& channel, uint8_t station, uint16_t address, int bank,
                                    uint8_t size)
{
    // bank must be -1 to 251, so that bank + 4 fits a byte (3 to 255). A size of 0 is refused.
    if (size == 0 || bank < -1 || bank > 251)
        Fail(PELLIN_ERR_INVALID_ARGUMENT);
    tags::CRequestFrame frame(station, tags::kReadMemory);
    // The address goes low byte first, then bank + 4 and the size; for example bank -1 is sent as
    // 3.
    frame.WordLowFirst(address).Byte(uint8_t(bank + 4)).Byte(size);
    tags::CReplyFrame reply = channel.Exchange(frame);
    std::span<const uint8_t> data = reply.CountedData();
    // A reply with fewer counted bytes than asked for fails. Extra bytes are dropped.
    if (data.size() < size)
        Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    return {data.begin(), data.begin() + size};
}

uint16_t ReadUnitWord(IUnitChannel& channel, uint8_t station, uint16_t address)
{
    tags::CRequestFrame frame =
        tags::BuildReadRequest(tags::AccessKind::Absolute, station, PELLIN_UNIT_WORD, address, 1);
    tags::CReplyFrame reply = channel.Exchange(frame);
    int32_t value = 0;
    // The single value is decoded as an int32 and cut to its low 16 bits.
    tags::DecodeValues(reply, PELLIN_UNIT_WORD, 1, &value);
    return uint16_t(value);
}

} // namespace download
