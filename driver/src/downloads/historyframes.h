// The frames of history sessions (function 0x49) as values, and the conversion of the records
// a get-next block carries. Decoders trust nothing of a reply beyond what its length proves.
#pragma once

#include "downloadrecords.h"
#include "tagframes.h"

#include <cstdint>
#include <optional>
#include <span>

namespace history {

constexpr uint8_t kFunction = 0x49;
constexpr uint8_t kOpen = 1;
constexpr uint8_t kGetNext = 2;
constexpr uint8_t kClose = 3;
constexpr uint8_t kRequestVersion = 1;

constexpr uint8_t kResponseOpened = 0;
constexpr uint8_t kResponseVersionUnknown = 2;
constexpr uint8_t kResponseNothing = 10;
constexpr uint16_t kRefusedSession = 0xFFFF;
// The most records one session hands out: of a larger table, the newest (sent first).
constexpr uint32_t kMaxAvailable = PELLIN_HIST_MAX_RECORDS;

struct COpenRequest
{
    uint8_t station = 0;
    uint8_t type = 0; // 0 to 31
    bool option = false;
    bool milliseconds = false;
    bool compressed = false;
    uint16_t address = 0xFFFF;
    uint32_t from = 0;
    uint32_t to = 0;
};
tags::CRequestFrame BuildOpen(const COpenRequest& request);

struct COpenReply
{
    uint8_t response = 0;
    uint8_t type = 0;
    bool milliseconds = false;
    bool compressed = false;
    uint16_t session = 0;
    uint32_t available = 0;
    uint16_t address = 0xFFFF;
    uint32_t newest = 0;
};
// Any length but 19 (with the CRC) is PELLIN_ERR_ILLEGAL_REPLY_LENGTH.
COpenReply DecodeOpen(const tags::CReplyFrame& reply);

tags::CRequestFrame BuildGetNext(uint8_t station, uint16_t session, bool sequence);

struct CBlock
{
    bool more = false;
    bool compressed = false;
    bool sequence = false;
    uint8_t count = 0;
    uint8_t bytesPerRecord = 0;
    std::span<const uint8_t> data; // count x bytesPerRecord bytes, inside the reply
};
// The length must be count x bytes per record + 8 (with the CRC).
CBlock DecodeGetNext(const tags::CReplyFrame& reply);

tags::CRequestFrame BuildClose(uint8_t station, uint16_t session);

// ---- Records ----

// Output record of the plain and compressed tables: 12 or 14 bytes.
// Converts one unit status byte and value: quality, data type, analog marking.
struct CConverted
{
    uint16_t id = 0;
    uint16_t status = 0;
    uint32_t value = 0;
    bool knownType = true;
};
CConverted ConvertValue(uint16_t id, uint8_t statusByte, uint32_t rawValue, uint32_t flags);
uint16_t QualityOf(uint8_t statusByte);

// Layout of a plain record: id (2), status (1), value (4), time (4), milliseconds (2, only in
// a millisecond session). Fewer bytes per record than that are refused.
size_t PlainRecordSize(bool milliseconds);
struct CPlainRecord
{
    uint16_t id = 0;
    uint8_t status = 0;
    uint32_t value = 0;
    uint32_t time = 0;
    uint16_t milliseconds = 0;
};
CPlainRecord DecodePlain(std::span<const uint8_t> record, bool milliseconds);

// The header record of a compressed session's uncompressed block.
struct CCompressionHeader
{
    uint16_t id = 0;
    uint8_t status = 0;
    uint64_t periodMs = 0;
    uint32_t time = 0;
    uint16_t milliseconds = 0;
};
constexpr size_t kHeaderRecordSize = 11;
CCompressionHeader DecodeHeader(std::span<const uint8_t> record, bool milliseconds);

// Alarm (type 7) and log (type 9) records: smallest slots the unit may use.
constexpr size_t kMinAlarmSlot = 22;
constexpr size_t kMinLogSlot = 9;
PellinHistAlarmRecord DecodeAlarm(std::span<const uint8_t> slot);
PellinLogTableRecord DecodeLog(std::span<const uint8_t> slot);
// The time the driver reads from a log record (its 32-bit field) and an alarm record (its first
// 32-bit field), for the oldest and newest times it reports.
uint32_t AlarmTime(const PellinHistAlarmRecord& record);
uint32_t LogTime(const PellinLogTableRecord& record);

} // namespace history
