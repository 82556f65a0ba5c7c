// The reply-length table. Replies of the plain form carry a byte count at offset 2; those
// of the write functions are fixed; the file-transfer (0x48) and history-session (0x49)
// families carry a sub-function at offset 2, and each sub-function has a layout of its own.
#include "replylength.h"

#include <algorithm>

namespace jbus {

namespace {

// Builds a row whose reply is always `length` bytes; the count, size and extra fields stay 0 and
// are never read for it.
constexpr CReplyRule Fixed(uint8_t function, int16_t sub, uint8_t length, const char* what)
{
    return {function, sub, ReplyEnd::Fixed, length, 0, 0, 0, what};
}

// Builds a row whose reply length is the byte at `countAt` plus `extra`. For a file read (0x48,
// sub 3), a count byte of 10 at offset 5 gives 10 + 6 = 16 bytes.
constexpr CReplyRule Counted(uint8_t function, int16_t sub, uint8_t countAt, uint8_t extra, const char* what)
{
    return {function, sub, ReplyEnd::ByteCount, 0, countAt, 0, extra, what};
}

// The plain form: station, function, byte count, data.
constexpr CReplyRule Plain(uint8_t function, const char* what)
{
    // Puts the count at offset 2 and adds the 3 bytes of station, function and count. A count of 4
    // gives a 7-byte reply.
    return Counted(function, -1, 2, 3, what);
}

// This row carries no length of its own. It only tells NextReplyRead to look up the sub-function's
// row.
constexpr CReplyRule BySub(uint8_t function, const char* what)
{
    return {function, -1, ReplyEnd::BySubFunction, 0, 0, 0, 0, what};
}

// FindReplyRule returns the first exact match, so a second row with the same function and
// sub-function would never be found.
constexpr CReplyRule kRules[] = {
    Plain(0x01, "read bits"),
    Plain(0x03, "read words (string of an OS-C unit)"),
    Plain(0x04, "read words, longs, strings, choice lists"),
    Fixed(0x05, -1, 6, "write one bit: address and value echoed"),
    Fixed(0x06, -1, 6, "write one word: address and value echoed"),
    Fixed(0x0F, -1, 6, "write bits: address and count echoed"),
    Fixed(0x10, -1, 6, "write words, longs, strings: address and count echoed"),
    Plain(0x15, "start program (family 0)"),
    Plain(0x16, "loader command (family 0)"),
    Plain(0x18, "sampling table descriptor"),
    Plain(0x19, "digital chronology pointers"),
    Plain(0x1A, "analog chronology pointers"),
    Plain(0x1D, "flash block write"),
    Plain(0x1F, "logon: old, version 1 and version 2 replies alike"),
    Plain(0x21, "alert by number"),
    Plain(0x23, "flash block write, banked form"),
    Plain(0x41, "flash codes (family 0)"),
    Plain(0x44, "secured logon: challenge, answer, poll"),
    Plain(0x45, "presentation parameters"),
    Plain(0x46, "OS-C command with device type"),
    Plain(0x47, "OS-C command"),
    BySub(0x48, "file transfer"),
    Fixed(0x48, 1, 8, "file open: one byte, file handle (4)"),
    Fixed(0x48, 2, 5, "file close: one byte, status"),
    Counted(0x48, 3, 5, 6, "file read: one byte, status, byte count, the bytes"),
    Fixed(0x48, 4, 5, "file write: one byte, status"),
    Fixed(0x48, 5, 5, "file seek: one byte, status"),
    Fixed(0x48, 6, 8, "file tell: one byte, position (4)"),
    BySub(0x49, "history session"),
    Fixed(0x49, 1, 17, "session open: code, type, handle, records, address, newest time"),
    {0x49, 2, ReplyEnd::CountTimesSize, 0, 4, 5, 6,
     "get next: flags, record count, bytes per record, records"},
    Fixed(0x49, 3, 4, "session close: response code"),
    Plain(0x5D, "read bits by reference"),
    Plain(0x5E, "read words and longs by reference"),
    Fixed(0x5F, -1, 6, "write bits by reference: address and count echoed"),
    Fixed(0x60, -1, 6, "write words and longs by reference: address and count echoed"),
    Plain(0x62, "RAM block write"),
    Plain(0x63, "read memory"),
};

// Used for any function without a row; its function field of 0 is never compared.
constexpr CReplyRule kPlainRule = Plain(0, "any other function");

// Gives the number of leading bytes that must be present before the rule's length can be read. For
// Fixed this is 0, because no byte needs reading.
size_t Required(const CReplyRule& rule)
{
    switch (rule.end) {
    case ReplyEnd::Fixed:
        return 0;
    case ReplyEnd::ByteCount:
        return size_t(rule.countAt) + 1;
    case ReplyEnd::CountTimesSize:
        // Both bytes are needed. For get next (count at 4, size at 5) that is 6 bytes.
        return size_t(std::max(rule.countAt, rule.sizeAt)) + 1;
    case ReplyEnd::BySubFunction:
        return kSubFunctionAt + 1;
    }
    return 0;
}

// Each caller calls this only when `have` is below `need`, so the subtraction cannot wrap.
CReplyProgress More(size_t need, size_t have)
{
    return {ReplyState::NeedMore, need - have, 0};
}

} // namespace

std::span<const CReplyRule> ReplyRules()
{
    return kRules;
}

const CReplyRule* FindReplyRule(uint8_t function, int subFunction)
{
    // Sub-function rows use 1 to 6, so a subFunction of -1 matches only a function's own row.
    for (const CReplyRule& rule : kRules)
        if (rule.function == function && rule.subFunction == subFunction)
            return &rule;
    return nullptr;
}

bool HasSubFunction(uint8_t function)
{
    const CReplyRule* rule = FindReplyRule(function);
    // In this table this is true only for 0x48 and 0x49.
    return rule && rule->end == ReplyEnd::BySubFunction;
}

CReplyProgress NextReplyRead(const uint8_t* bytes, size_t count)
{
    // Until the function byte at offset 1 arrives, no rule can be chosen.
    if (count < 2)
        return More(2, count);
    const uint8_t function = bytes[1];
    size_t length = 0;
    if (function & 0x80) {
        // An exception reply is always station, function and code, whatever follows.
        length = kExceptionReplyLength;
    } else {
        const CReplyRule* rule = FindReplyRule(function);
        if (!rule)
            rule = &kPlainRule;
        if (rule->end == ReplyEnd::BySubFunction) {
            if (count <= kSubFunctionAt)
                return More(kSubFunctionAt + 1, count);
            // An unknown sub-function, such as 0x48 with sub 7, has no layout and makes the reply
            // Malformed.
            rule = FindReplyRule(function, bytes[kSubFunctionAt]);
            if (!rule)
                return {ReplyState::Malformed, 0, 0};
        }
        size_t required = Required(*rule);
        // Waits until the bytes at countAt and sizeAt are present, so they are never read past
        // `count`.
        if (count < required)
            return More(required, count);
        switch (rule->end) {
        case ReplyEnd::Fixed:
            length = rule->length;
            break;
        case ReplyEnd::ByteCount:
            length = size_t(bytes[rule->countAt]) + rule->extra;
            break;
        case ReplyEnd::CountTimesSize:
            // For get next with 3 records of 20 bytes, the length is 3 × 20 + 6 = 66.
            length = size_t(bytes[rule->countAt]) * bytes[rule->sizeAt] + rule->extra;
            break;
        case ReplyEnd::BySubFunction:
            // A sub-function row of this kind would loop, so it is refused.
            return {ReplyState::Malformed, 0, 0};
        }
    }
    // A plain count of 255 gives exactly 258 and passes. A file read with count 255 gives 261 and
    // fails.
    if (length > kMaxReplyLength)
        return {ReplyState::Malformed, 0, 0};
    // Bytes beyond `length` are left to the caller.
    if (count >= length)
        return {ReplyState::Complete, 0, length};
    return More(length, count);
}

} // namespace jbus
