/* How the unit lays out what it logs: chronology entries and samples in its memory, the
 * sampling periods its descriptors can name, and history records as get-next blocks carry
 * them. Shared by the generators and the request handlers. */
#ifndef QX_UNITSIM_LOGGEDENTRIES_H
#define QX_UNITSIM_LOGGEDENTRIES_H

#include "clock.h"
#include "loggedtables.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace unitsim {

// Record bytes a get-next reply carries at most: the longest reply less its six other bytes.
constexpr size_t MaxRecordBytes = 252;
// Plain history records: identifier, status, value, time, and milliseconds in a millisecond
// session; a compressed session's header has the same size either way.
constexpr uint8_t PlainRecordSize = 11;
constexpr uint8_t PlainRecordSizeMs = 13;
constexpr uint8_t HeaderRecordSize = 11;
constexpr uint8_t CompressedValueSize = 4;

// Bytes of one entry of a memory table.
uint32_t ChronoEntrySize(const CLoggedTable& table);
uint32_t SampleSize(const CLoggedTable& table);
// Family 0: a 32-bit sample of a variable whose address has 0x5A as high byte is a real.
bool SamplingIsReal(const CLoggedTable& table);
// A sample value as the table's format keeps it.
uint32_t NormalizeSample(const CLoggedTable& table, uint32_t value);
// The entry's bytes in the unit's memory.
std::vector<uint8_t> EncodeEntry(const CLoggedTable& table, const CLoggedRecord& record);
// A family-0 chronology entry can carry the record's (local) year.
bool Family0TimeFits(const CLoggedTable& table, const CLoggedRecord& record);
// Family 0 keeps local wall-clock fields.
CClockFields LocalFields(int64_t time);

// Family 0 from OS 5000: the code of a period (ms); none when no code names it.
std::optional<uint8_t> PeriodCode(uint32_t periodMs);
// Family 0 before OS 5000: the count and its unit code (0 hours, 1 minutes, 2 seconds).
std::optional<std::pair<uint8_t, uint8_t>> LegacyPeriod(uint32_t periodMs);

// History values: a 32-bit value of a data type as a download widens it, and as the unit
// sends it (a narrow type in its low bytes, the others 0).
uint32_t WidenHistoryValue(uint8_t dataType, uint32_t value);
uint32_t WireHistoryValue(uint8_t dataType, uint32_t value);
// Sizes of alarm and log records on the wire.
size_t AlarmRecordSize(const CLoggedRecord& record);
size_t LogRecordSize(const CLoggedRecord& record);
// Appends a record to a block's bytes, padded to `size` (alarm and log records).
void EncodePlainRecord(const CLoggedRecord& record, bool ms, std::vector<uint8_t>& out);
void EncodeAlarmRecord(const CLoggedRecord& record, size_t size, std::vector<uint8_t>& out);
void EncodeLogRecord(const CLoggedRecord& record, size_t size, std::vector<uint8_t>& out);
// The header of a compressed run: its variable, status, period and newest time.
void EncodeHeaderRecord(const CLoggedRecord& newest, uint32_t periodMs, bool ms, std::vector<uint8_t>& out);

inline void PutLe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutBe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

} // namespace unitsim

#endif
