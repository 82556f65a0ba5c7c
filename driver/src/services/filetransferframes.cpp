// Building remote file requests and decoding their replies.
#include "filetransferframes.h"

#include "base/textconv.h"
#include "commerror.h"

namespace jbusfile {

namespace {

// A reply too short for a field that a decoder reads ends here, so no decoder indexes past the
// reply's body.
[[noreturn]] void BadReply()
{
    throw CNonRecoverableError(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
}

// Appends the value as four bytes, least significant first. The cast to unsigned keeps the shifts
// well defined for negative values, so -1 goes out as four 0xFF bytes.
tags::CRequestFrame& Long(tags::CRequestFrame& frame, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    return frame.Byte(static_cast<uint8_t>(v))
        .Byte(static_cast<uint8_t>(v >> 8))
        .Byte(static_cast<uint8_t>(v >> 16))
        .Byte(static_cast<uint8_t>(v >> 24));
}

// Reverses Long: four bytes from offset, least significant first, reinterpreted as signed, so FF
// FF FF FF reads back as -1 (kNoFile). The caller must already have proven that offset + 4 bytes
// exist.
int32_t LongAt(std::span<const uint8_t> body, size_t offset)
{
    uint32_t v = uint32_t{body[offset]} | uint32_t{body[offset + 1]} << 8 | uint32_t{body[offset + 2]} << 16 |
                 uint32_t{body[offset + 3]} << 24;
    return static_cast<int32_t>(v);
}

// The reply of a sub-function, at least minimum bytes ahead of its CRC.
std::span<const uint8_t> Body(const tags::CReplyFrame& reply, uint8_t subFunction, size_t minimum)
{
    std::span<const uint8_t> body = reply.Body();
    // The test against 3 guards the reads of body[1] and body[2] even when a caller's minimum is
    // smaller. A reply of the right length but for another function or sub-function is a
    // communication failure, not a length failure.
    if (body.size() < minimum || body.size() < 3)
        BadReply();
    if (body[1] != kFileFunction || body[2] != subFunction)
        throw CNonRecoverableError(PELLIN_ERR_COMMUNICATION);
    return body;
}

// The common start of close, read, write, seek and tell requests: the sub-function byte, then the
// four-byte file handle.
tags::CRequestFrame Header(uint8_t station, uint8_t subFunction, int32_t file)
{
    tags::CRequestFrame frame(station, kFileFunction);
    frame.Byte(subFunction);
    Long(frame, file);
    return frame;
}

} // namespace

std::string NameToUnit(std::string_view utf8)
{
    // An embedded NUL would end the name early in the unit's NUL-terminated field. The length
    // limit is checked after conversion because a UTF-8 name and its code-page bytes can differ in
    // length.
    if (utf8.find('\0') != std::string_view::npos)
        RefuseArgument();
    std::string unit = Utf8ToCodePage(utf8, CP_OEMCP);
    if (unit.size() > kMaxNameBytes)
        RefuseArgument();
    return unit;
}

tags::CRequestFrame BuildOpenRequest(uint8_t station, std::string_view unitName, int32_t mode)
{
    if (unitName.size() > kMaxNameBytes || mode < 0 || mode > 0xFF)
        RefuseArgument();
    tags::CRequestFrame frame(station, kFileFunction);
    // The length byte counts the name plus the NUL appended after it, so a 10-byte name sends 11.
    frame.Byte(kOpen).Byte(static_cast<uint8_t>(mode)).Byte(static_cast<uint8_t>(unitName.size() + 1));
    frame.Bytes({reinterpret_cast<const uint8_t*>(unitName.data()), unitName.size()}).Byte(0);
    return frame;
}

tags::CRequestFrame BuildCloseRequest(uint8_t station, int32_t file)
{
    return Header(station, kClose, file);
}

tags::CRequestFrame BuildReadRequest(uint8_t station, int32_t file, uint32_t count)
{
    // The count travels in one byte and must lie within one piece; a count of 0 is refused.
    if (count == 0 || count > kPieceSize)
        RefuseArgument();
    tags::CRequestFrame frame = Header(station, kRead, file);
    frame.Byte(static_cast<uint8_t>(count));
    return frame;
}

tags::CRequestFrame BuildWriteRequest(uint8_t station, int32_t file, std::span<const uint8_t> bytes)
{
    if (bytes.empty() || bytes.size() > kPieceSize)
        RefuseArgument();
    tags::CRequestFrame frame = Header(station, kWrite, file);
    frame.Byte(static_cast<uint8_t>(bytes.size())).Bytes(bytes);
    return frame;
}

tags::CRequestFrame BuildSeekRequest(uint8_t station, int32_t file, int32_t offset, int32_t origin)
{
    if (origin < 0 || origin > 2)
        RefuseArgument();
    tags::CRequestFrame frame = Header(station, kSeek, file);
    Long(frame, offset).Byte(static_cast<uint8_t>(origin));
    return frame;
}

tags::CRequestFrame BuildTellRequest(uint8_t station, int32_t file)
{
    return Header(station, kTell, file);
}

int32_t DecodeOpenReply(const tags::CReplyFrame& reply)
{
    // Open and tell replies carry their 32-bit value at bytes 4 to 7, hence a minimum of 8.
    return LongAt(Body(reply, kOpen, 8), 4);
}

uint8_t DecodeStatusReply(const tags::CReplyFrame& reply, uint8_t subFunction)
{
    return Body(reply, subFunction, 5)[4];
}

int32_t DecodeTellReply(const tags::CReplyFrame& reply)
{
    return LongAt(Body(reply, kTell, 8), 4);
}

CReadPiece DecodeReadReply(const tags::CReplyFrame& reply)
{
    std::span<const uint8_t> body = Body(reply, kRead, 6);
    // Byte 5 counts the data bytes that start at byte 6, and the body must end exactly there, so a
    // count of 3 needs a body of 9. The returned span points into the reply, which must outlive
    // the piece.
    size_t count = body[5];
    if (body.size() != 6 + count)
        BadReply();
    return {body[4], body.subspan(6, count)};
}

} // namespace jbusfile
