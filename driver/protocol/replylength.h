// Where a JBus/Modbus reply ends: one table by function and sub-function, read by the
// driver while it receives a reply, by the simulated unit and by the readers of stored
// replies. A reply here starts at its station byte; the Modbus/TCP header and the CRC are
// not part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace jbus {

// Longest reply ahead of its CRC that is accepted: with the CRC it fills the 260 bytes a
// reply buffer must hold.
constexpr size_t kMaxReplyLength = 258;
// Offset of the sub-function in the replies of the functions that carry one.
constexpr size_t kSubFunctionAt = 2;
// Replies with bit 7 of the function set are exceptions: station, function, code.
constexpr size_t kExceptionReplyLength = 3;

enum class ReplyEnd : uint8_t {
    Fixed,          // always `length` bytes
    ByteCount,      // the byte at `countAt`, plus `extra`
    CountTimesSize, // the bytes at `countAt` and `sizeAt` multiplied, plus `extra`
    BySubFunction,  // the byte at kSubFunctionAt picks a row of the same function
};

struct CReplyRule
{
    uint8_t function;
    int16_t subFunction; // -1: the row of the whole function
    ReplyEnd end;
    uint8_t length;  // Fixed
    uint8_t countAt; // ByteCount, CountTimesSize
    uint8_t sizeAt;  // CountTimesSize
    uint8_t extra;   // ByteCount, CountTimesSize
    const char* what;
};

// Every row, functions in ascending order, each function's sub-function rows after it.
std::span<const CReplyRule> ReplyRules();

// The row of a function (subFunction -1) or of one of its sub-functions; nullptr when the
// table has none. A function without a row follows the plain rule: a byte count at offset
// 2, the reply being that count plus 3.
const CReplyRule* FindReplyRule(uint8_t function, int subFunction = -1);
// True when the function's replies carry a sub-function at kSubFunctionAt (then a reply
// must carry the request's).
bool HasSubFunction(uint8_t function);

enum class ReplyState : uint8_t {
    NeedMore, // read `more` bytes, then ask again
    Complete, // the reply is `length` bytes
    Malformed // no reply of this function can start so (unknown sub-function, too long)
};

struct CReplyProgress
{
    ReplyState state;
    size_t more;   // NeedMore
    size_t length; // Complete: the whole reply; 0 while unknown
};

// Given the first `count` bytes of a reply, what remains to be read. A reply is complete
// once `length` bytes are there; bytes beyond it are the caller's business.
CReplyProgress NextReplyRead(const uint8_t* bytes, size_t count);

} // namespace jbus
