// Building the requests of history sessions and decoding their replies and records.
#include "historyframes.h"

#include "base/textconv.h"
#include "commerror.h"
#include "diaglog.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace history {

namespace {

constexpr size_t kOpenReplyLength = 17; // ahead of the CRC
constexpr size_t kGetNextHeader = 6;

// Reads two bytes low byte first, so bytes 0x34 0x12 give 0x1234; the caller must keep at + 1
// inside the span, which operator[] does not check.
uint16_t Get16(std::span<const uint8_t> bytes, size_t at)
{
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

// Same low-byte-first order over four bytes: 0x78 0x56 0x34 0x12 give 0x12345678.
uint32_t Get32(std::span<const uint8_t> bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The unit's text from `at` up to its NUL or the slot's end; gives where the next text starts.
size_t CopyText(char* field, size_t fieldSize, std::span<const uint8_t> slot, size_t at)
{
    // A start at or past the slot's end gives an empty field and returns slot.size(), so a text
    // that follows also comes out empty.
    if (at >= slot.size()) {
        field[0] = '\0';
        return slot.size();
    }
    auto begin = slot.begin() + std::ptrdiff_t(at);
    // Without a NUL the text runs to the slot's end, and the returned slot.size() + 1 makes a
    // following call give an empty field; e.g. a 22-byte slot with "AB" at 20 returns 23.
    auto end = std::find(begin, slot.end(), uint8_t{0});
    std::string_view raw(reinterpret_cast<const char*>(&*begin), size_t(end - begin));
    // Each call has its own text: downloads on several threads never share a buffer.
    CopyUtf8(field, fieldSize, CodePageToUtf8(raw, CP_OEMCP));
    // One past the NUL, where the next text starts.
    return size_t(end - slot.begin()) + 1;
}

} // namespace

tags::CRequestFrame BuildOpen(const COpenRequest& request)
{
    // The type must fit the low five bits, since bits 5 to 7 of the kind byte carry the option,
    // milliseconds and compressed flags.
    if (request.type > 0x1F)
        throw CError(PELLIN_ERR_INVALID_ARGUMENT);
    // E.g. type 7 in a millisecond session gives 0x07 | 0x40 = 0x47.
    uint8_t kind = uint8_t(request.type | (request.option ? 0x20 : 0) | (request.milliseconds ? 0x40 : 0) |
                           (request.compressed ? 0x80 : 0));
    tags::CRequestFrame frame(request.station, kFunction);
    frame.Byte(kOpen).Byte(kRequestVersion).Byte(kind).WordLowFirst(request.address);
    // Each 32-bit time goes as its low word then its high word, each word low byte first:
    // little-endian overall, the to time ahead of the from time.
    frame.WordLowFirst(uint16_t(request.to)).WordLowFirst(uint16_t(request.to >> 16));
    frame.WordLowFirst(uint16_t(request.from)).WordLowFirst(uint16_t(request.from >> 16));
    return frame;
}

COpenReply DecodeOpen(const tags::CReplyFrame& reply)
{
    std::span<const uint8_t> body = reply.Body();
    // The body must be exactly 17 bytes and echo the open code at byte 2; the logged lengths add 2
    // for the CRC.
    if (body.size() != kOpenReplyLength || body[2] != kOpen) {
        WriteDiagnosticLog(1, "Open Session Reply : Unexpected reply length (%d bytes instead of %d bytes)\n",
                           int(body.size() + 2), int(kOpenReplyLength + 2));
        download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    }
    COpenReply open;
    open.response = body[3];
    // The type keeps bits 0 to 5, so the option bit 0x20 stays part of it.
    open.type = body[4] & 0x3F;
    open.milliseconds = (body[4] & 0x40) != 0;
    open.compressed = (body[4] & 0x80) != 0;
    open.session = Get16(body, 5);
    open.available = Get32(body, 7);
    open.address = Get16(body, 11);
    open.newest = Get32(body, 13);
    return open;
}

tags::CRequestFrame BuildGetNext(uint8_t station, uint16_t session, bool sequence)
{
    tags::CRequestFrame frame(station, kFunction);
    frame.Byte(kGetNext).WordLowFirst(session).Byte(sequence ? 0x80 : 0x00);
    return frame;
}

CBlock DecodeGetNext(const tags::CReplyFrame& reply)
{
    std::span<const uint8_t> body = reply.Body();
    // The size < 6 test comes first so body[4] and body[5] are only read when present; e.g. 10
    // records of 13 bytes need a 136-byte body.
    if (body.size() < kGetNextHeader || body[2] != kGetNext ||
        body.size() != size_t(body[4]) * body[5] + kGetNextHeader) {
        WriteDiagnosticLog(1, "GetNext Reply : Unexpected Reply length (%d bytes)\n", int(body.size() + 2));
        download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    }
    CBlock block;
    block.more = (body[3] & 0x01) != 0;
    block.compressed = (body[3] & 0x02) != 0;
    block.sequence = (body[3] & 0x80) != 0;
    block.count = body[4];
    block.bytesPerRecord = body[5];
    // data is a subspan of body, so it refers to the same bytes Body() returned.
    block.data = body.subspan(kGetNextHeader);
    return block;
}

tags::CRequestFrame BuildClose(uint8_t station, uint16_t session)
{
    tags::CRequestFrame frame(station, kFunction);
    frame.Byte(kClose).WordLowFirst(session);
    return frame;
}

uint16_t QualityOf(uint8_t statusByte)
{
    // The low nibble is the quality: 0, 1 and 2 are kept, 4 becomes 0x80 and any other value
    // becomes 3.
    switch (statusByte & 0x0F) {
    case 0:
    case 1:
    case 2:
        return statusByte & 0x0F;
    case 4:
        return 0x80;
    default:
        return 3;
    }
}

CConverted ConvertValue(uint16_t id, uint8_t statusByte, uint32_t raw, uint32_t flags)
{
    CConverted out;
    out.id = id;
    out.status = QualityOf(statusByte);
    // The high nibble is the data type: 0 boolean, 1 to 3 signed of 8, 16 and 32 bits, 4 real, 9
    // to 11 unsigned of 8, 16 and 32 bits.
    uint8_t type = statusByte >> 4;
    switch (type) {
    case 0:
        out.value = raw != 0 ? 1 : 0;
        break;
    case 1:
        // Sign-extends the low byte, so raw 0xFF becomes 0xFFFFFFFF.
        out.value = uint32_t(int32_t(int8_t(raw & 0xFF)));
        out.status |= PELLIN_DB_STATUS_SIGNED;
        break;
    case 2:
        out.value = uint32_t(int32_t(int16_t(raw & 0xFFFF)));
        out.status |= PELLIN_DB_STATUS_SIGNED;
        break;
    case 3:
        out.value = raw;
        out.status |= PELLIN_DB_STATUS_SIGNED;
        break;
    case 4:
        out.value = raw;
        out.status |= PELLIN_DB_STATUS_REAL;
        break;
    case 9:
        out.value = raw & 0xFF;
        break;
    case 10:
        out.value = raw & 0xFFFF;
        break;
    case 11:
        out.value = raw;
        break;
    default:
        WriteDiagnosticLog(1, "Data record contains an invalid or unknown data type : %d\n", int(type));
        out.value = 0;
        // An unknown type replaces the whole status with quality 3, dropping any bits set above.
        out.status = 3;
        out.knownType = false;
        break;
    }
    // Every type but 0, unknown ones included, is marked either analog in the status or by bit 15
    // of the id; e.g. id 5 without the analog flag becomes 0x8005.
    if (type != 0) {
        if (flags & PELLIN_DB_ANALOGFLAG)
            out.status |= PELLIN_DB_STATUS_ANALOG;
        else
            out.id |= 0x8000;
    }
    return out;
}

size_t PlainRecordSize(bool milliseconds)
{
    return milliseconds ? 13 : 11;
}

CPlainRecord DecodePlain(std::span<const uint8_t> record, bool milliseconds)
{
    if (record.size() < PlainRecordSize(milliseconds))
        download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    CPlainRecord plain;
    plain.id = Get16(record, 0);
    plain.status = record[2];
    plain.value = Get32(record, 3);
    plain.time = Get32(record, 7);
    plain.milliseconds = milliseconds ? Get16(record, 11) : 0;
    return plain;
}

CCompressionHeader DecodeHeader(std::span<const uint8_t> record, bool milliseconds)
{
    if (record.size() < kHeaderRecordSize)
        download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    CCompressionHeader header;
    header.id = Get16(record, 0);
    header.status = record[2];
    // Both layouts end at byte 11: a 16-bit millisecond period at 3, time at 5 and milliseconds at
    // 9, or else a 32-bit period in seconds at 3 and time at 7.
    if (milliseconds) {
        header.periodMs = Get16(record, 3);
        header.time = Get32(record, 5);
        header.milliseconds = Get16(record, 9);
    } else {
        // Widening before multiplying keeps a period of up to 0xFFFFFFFF seconds from overflowing.
        header.periodMs = uint64_t(Get32(record, 3)) * 1000u;
        header.time = Get32(record, 7);
    }
    return header;
}

PellinHistAlarmRecord DecodeAlarm(std::span<const uint8_t> slot)
{
    if (slot.size() < kMinAlarmSlot)
        download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    PellinHistAlarmRecord record;
    // Zeroing first leaves every field not set below at zero.
    memset(&record, 0, sizeof record);
    // The mask keeps bit 7 and the low four bits.
    record.flags = slot[0] & 0x8F;
    record.byte1 = slot[1];
    // Words lie at 2, 4 and 6 and values at 8, 12 and 16, ending at 20 where text1 starts; the
    // 22-byte minimum keeps these reads in range.
    for (int i = 0; i < 3; ++i) {
        record.words[i] = Get16(slot, 2 + 2 * size_t(i));
        record.values[i] = Get32(slot, 8 + 4 * size_t(i));
    }
    size_t next = CopyText(record.text1, sizeof record.text1, slot, 20);
    // text2 starts after text1's NUL and is empty when text1 reaches the slot's end.
    CopyText(record.text2, sizeof record.text2, slot, next);
    return record;
}

PellinLogTableRecord DecodeLog(std::span<const uint8_t> slot)
{
    if (slot.size() < kMinLogSlot)
        download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    PellinLogTableRecord record;
    memset(&record, 0, sizeof record);
    record.byte0 = slot[0];
    record.byte1 = slot[1];
    // The value takes bytes 2 to 5; bytes 6 and 7 are not read, and the text starts at 8.
    record.value = Get32(slot, 2);
    CopyText(record.text, sizeof record.text, slot, 8);
    return record;
}

uint32_t AlarmTime(const PellinHistAlarmRecord& record)
{
    return record.values[0];
}

uint32_t LogTime(const PellinLogTableRecord& record)
{
    return record.value;
}

} // namespace history
