// What the readers of logged tables share: the record they produce, the table numbering, the
// device families, the resume point of a table and the progress sink of a download.
#pragma once

#include "base/wintypes.h"
#include "pellin.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

static_assert(sizeof(PellinDbRecord) == 12);
static_assert(sizeof(PellinDbRecordMs) == 14);
static_assert(offsetof(PellinDbRecordMs, id) == 4);
static_assert(offsetof(PellinDbRecordMs, status) == 6);
static_assert(offsetof(PellinDbRecordMs, value) == 8);
static_assert(offsetof(PellinDbRecordMs, milliseconds) == 12);
static_assert(sizeof(PellinHistAlarmRecord) == 220);
static_assert(offsetof(PellinHistAlarmRecord, words) == 2);
static_assert(offsetof(PellinHistAlarmRecord, values) == 8);
static_assert(offsetof(PellinHistAlarmRecord, zeros) == 20);
static_assert(offsetof(PellinHistAlarmRecord, text1) == 26);
static_assert(offsetof(PellinHistAlarmRecord, text2) == 154);
static_assert(offsetof(PellinHistAlarmRecord, reserved) == 218);
static_assert(sizeof(PellinLogTableRecord) == 264);
static_assert(offsetof(PellinLogTableRecord, value) == 2);
static_assert(offsetof(PellinLogTableRecord, reserved) == 6);
static_assert(offsetof(PellinLogTableRecord, text) == 8);

namespace download {

// The extraction bit of the flags and of the communication flags.
constexpr uint32_t kExtractFlag = 0x80000000u;
// Flags HistDownloadTable refuses together.
constexpr uint32_t kHistExclusiveA = 0x00000800u | 0x00001000u;
constexpr uint32_t kHistExclusiveB = PELLIN_HIST_NO_COMPRESSED | PELLIN_HIST_NO_PLAIN;

inline size_t DbRecordSize(uint32_t flags)
{
    return (flags & PELLIN_DB_MILLISECS) ? sizeof(PellinDbRecordMs) : sizeof(PellinDbRecord);
}

// One record in the form of every download; written out in 12 or 14 bytes.
struct CDbValue
{
    uint32_t time = 0;
    uint16_t id = 0;
    uint16_t status = 0;
    uint32_t value = 0;
    uint16_t milliseconds = 0;
};

// Records of one table laid out as the caller receives them, with their times kept beside them
// for the bookkeeping of partial downloads.
class CRecordBlock
{
public:
    explicit CRecordBlock(size_t recordSize = sizeof(PellinDbRecord)) : m_recordSize(recordSize) {}

    size_t RecordSize() const { return m_recordSize; }
    size_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    const uint8_t* Data() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    std::span<const uint8_t> Bytes() const { return {m_bytes.data(), m_count * m_recordSize}; }

    void Reserve(size_t count) { m_bytes.reserve(count * m_recordSize); }
    void Append(const CDbValue& value);
    // A record of another layout (alarm and log tables), exactly RecordSize() bytes.
    void AppendRaw(const void* record);
    CDbValue At(size_t index) const;
    // Keeps the first count records.
    void Truncate(size_t count);
    // Keeps the records whose keep flag is set, in order.
    void Filter(const std::vector<bool>& keep);
    // Writes a record of another layout over the one at index.
    void ReplaceRaw(size_t index, const void* record);
    // The records at the given indexes, in that order (each index once).
    void Reorder(const std::vector<size_t>& order);

private:
    size_t m_recordSize;
    size_t m_count = 0;
    std::vector<uint8_t> m_bytes;
};

// Goes back one period from a time in seconds and milliseconds, counting in total milliseconds
// so that periods of a second and more step right too; false when it would pass 1970.
bool StepBack(uint32_t& time, uint16_t& milliseconds, uint64_t periodMs);

// Where a table's previous partial download ended: records after `time` are new; records at
// `time` itself are new too except the `deliveredAtTime` oldest of them, which that download
// returned. kAllDelivered (the rule without a count) takes every record at `time` as delivered.
// A table kept in a ring of the unit's memory also names the slot of the newest entry
// delivered and a print of its bytes: entries after that slot are new whatever their times say
// (a unit whose clock was set back writes entries that are older by their times only).
struct CResumePoint
{
    static constexpr uint32_t kAllDelivered = 0xFFFFFFFFu;
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
    uint32_t time = 0;
    uint32_t deliveredAtTime = kAllDelivered;
    uint32_t slot = kNoSlot; // address of the newest entry delivered
    uint32_t slotPrint = 0;  // Fnv1a32 of its bytes

    bool CountsKnown() const { return deliveredAtTime != kAllDelivered; }
    bool SlotKnown() const { return slot != kNoSlot; }
};

// FNV-1a of 32 bits: the print of a ring entry's bytes that tells it from whatever later takes
// its slot, and the check of the timestamps file.
uint32_t Fnv1a32(std::span<const uint8_t> bytes);

// Where a table stands after a download: the newest time and how many of the delivered records
// carry it. A table that gave nothing keeps the resume point it started from.
CResumePoint ResumeAfter(const CResumePoint& start, const CRecordBlock& delivered);

// Marks the duplicates among a table's records read from the resume point on: the
// deliveredAtTime oldest records at the resume time (by milliseconds, then by the order the unit
// gave them in). reachedOldest: the read went down to the oldest entry the table holds, so the
// unit may have overwritten some of those that were delivered; then nothing is dropped (a record
// may come twice, none is lost).
enum class ReadOrder { NewestFirst, OldestFirst };
std::vector<bool> KeepAfterResume(const CRecordBlock& records, ReadOrder order, const CResumePoint& resume,
                                  bool reachedOldest);

// ---- Table numbering and device families ----

enum class Family {
    Zero,     // device types below 0x100: chronologies and sampling tables in memory
    NoTables, // 0x100
    Type101,  // 0x101: like family 0, little-endian, no fixed last table
    History,  // high byte 5 to 8: every table through history sessions
};

// The family of a device type; throws PELLIN_ERR_INVALID_DEVICE_TYPE for any other.
Family FamilyOf(int32_t deviceType);

// History table type and address of a table index (index 0: the caller's).
struct CHistoryTable
{
    uint8_t type = 0;
    uint16_t address = 0xFFFF;
};
CHistoryTable HistoryTableOf(uint32_t index, CHistoryTable table0);

// ---- Progress ----

// What a reader reports while it reads one table: an event (5 or 6), a code, the records so far
// and the count expected. Returns false when the download is to stop.
using CProgressSink =
    std::function<bool(uint32_t event, int32_t code, const CRecordBlock& records, int32_t total)>;

// The reader's view of one table of a download.
struct CTableJob
{
    uint8_t station = 0;
    int32_t deviceType = 0;
    int32_t osVersion = 0;
    uint32_t flags = 0; // the download's
    uint32_t index = 0;
    CResumePoint start;
    CProgressSink progress;
};

// What a reader leaves: the table's records and where the table now stands.
struct CTableResult
{
    CRecordBlock records;
    CResumePoint last;
};

[[noreturn]] void Fail(DWORD code);
[[noreturn]] void UserBreak();

} // namespace download
