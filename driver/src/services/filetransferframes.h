// The requests and replies of remote file access (function 0x48) as values and pure
// functions. Multi-byte fields are little-endian; nothing of a reply is taken beyond what its
// length proves.
#pragma once

#include "pellin.h"
#include "tagframes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace jbusfile {

constexpr uint8_t kFileFunction = 0x48;
enum SubFunction : uint8_t {
    kOpen = 1,
    kClose = 2,
    kRead = 3,
    kWrite = 4,
    kSeek = 5,
    kTell = 6,
};

// Bytes of one read or write request.
constexpr uint32_t kPieceSize = 128;
constexpr size_t kMaxNameBytes = PELLIN_JBUS_MAX_FILE_NAME;
constexpr int32_t kNoFile = -1;
constexpr uint8_t kReadEndOfFile = 0xFF;

// The UTF-8 name as the unit's bytes; PELLIN_ERR_INVALID_ARGUMENT when it is longer than a
// name the unit takes or holds a NUL.
std::string NameToUnit(std::string_view utf8);

tags::CRequestFrame BuildOpenRequest(uint8_t station, std::string_view unitName, int32_t mode);
tags::CRequestFrame BuildCloseRequest(uint8_t station, int32_t file);
tags::CRequestFrame BuildReadRequest(uint8_t station, int32_t file, uint32_t count);
tags::CRequestFrame BuildWriteRequest(uint8_t station, int32_t file, std::span<const uint8_t> bytes);
tags::CRequestFrame BuildSeekRequest(uint8_t station, int32_t file, int32_t offset, int32_t origin);
tags::CRequestFrame BuildTellRequest(uint8_t station, int32_t file);

// The unit's file handle of an open reply (kNoFile when it refused).
int32_t DecodeOpenReply(const tags::CReplyFrame& reply);
// The status byte of a close, write or seek reply.
uint8_t DecodeStatusReply(const tags::CReplyFrame& reply, uint8_t subFunction);
// The position of a tell reply (-1 when the unit failed).
int32_t DecodeTellReply(const tags::CReplyFrame& reply);

struct CReadPiece
{
    uint8_t status = 0;
    std::span<const uint8_t> bytes; // inside the reply
};
// A read reply whose count must be what it carries (PELLIN_ERR_ILLEGAL_REPLY_LENGTH).
CReadPiece DecodeReadReply(const tags::CReplyFrame& reply);

} // namespace jbusfile
