// Records of a download and the bookkeeping that partial downloads stand on.
#include "downloadrecords.h"

#include "commerror.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace download {

namespace {

// Little-endian helpers; the records are written and read with them byte by byte, whatever the
// host's byte order.
void Put16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint16_t Get16(const uint8_t* at)
{
    return uint16_t(at[0] | at[1] << 8);
}

uint32_t Get32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

} // namespace

void Fail(DWORD code)
{
    throw CNonRecoverableError(code);
}

void UserBreak()
{
    throw CNonRecoverableError(PELLIN_ERR_USER_BREAK);
}

void CRecordBlock::Append(const CDbValue& value)
{
    size_t at = m_bytes.size();
    m_bytes.resize(at + m_recordSize);
    uint8_t* p = m_bytes.data() + at;
    // Layout: time at 0 to 3, id at 4 to 5, status at 6 to 7, value at 8 to 11, and milliseconds
    // at 12 to 13 only when the record size is at least 14.
    Put32(p, value.time);
    Put16(p + 4, value.id);
    Put16(p + 6, value.status);
    Put32(p + 8, value.value);
    if (m_recordSize >= sizeof(PellinDbRecordMs))
        Put16(p + 12, value.milliseconds);
    ++m_count;
}

// Copies exactly m_recordSize bytes, so the caller must supply at least that many.
void CRecordBlock::AppendRaw(const void* record)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    m_bytes.insert(m_bytes.end(), bytes, bytes + m_recordSize);
    ++m_count;
}

// No bounds check is made; index must be below Count().
CDbValue CRecordBlock::At(size_t index) const
{
    const uint8_t* p = m_bytes.data() + index * m_recordSize;
    CDbValue value;
    value.time = Get32(p);
    value.id = Get16(p + 4);
    value.status = Get16(p + 6);
    value.value = Get32(p + 8);
    if (m_recordSize >= sizeof(PellinDbRecordMs))
        value.milliseconds = Get16(p + 12);
    return value;
}

void CRecordBlock::Truncate(size_t count)
{
    // Only shrinks; a count at or above m_count changes nothing.
    if (count < m_count) {
        m_count = count;
        m_bytes.resize(count * m_recordSize);
    }
}

// Compacts in place. Records whose index is past the end of keep are kept. Example: 4 records with
// keep {true, false} leave records 0, 2 and 3.
void CRecordBlock::Filter(const std::vector<bool>& keep)
{
    size_t kept = 0;
    for (size_t i = 0; i < m_count; ++i) {
        if (i < keep.size() && !keep[i])
            continue;
        if (kept != i)
            memmove(m_bytes.data() + kept * m_recordSize, m_bytes.data() + i * m_recordSize, m_recordSize);
        ++kept;
    }
    Truncate(kept);
}

void CRecordBlock::ReplaceRaw(size_t index, const void* record)
{
    memcpy(m_bytes.data() + index * m_recordSize, record, m_recordSize);
}

// Builds a new buffer in the order given. The count becomes order.size(), so any record not listed
// is dropped.
void CRecordBlock::Reorder(const std::vector<size_t>& order)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(order.size() * m_recordSize);
    for (size_t index : order)
        bytes.insert(bytes.end(), m_bytes.begin() + std::ptrdiff_t(index * m_recordSize),
                     m_bytes.begin() + std::ptrdiff_t((index + 1) * m_recordSize));
    m_bytes = std::move(bytes);
    m_count = order.size();
}

uint32_t Fnv1a32(std::span<const uint8_t> bytes)
{
    // Standard FNV-1a: the 32-bit offset basis, then for each byte an xor followed by a multiply
    // by the FNV prime.
    uint32_t hash = 2166136261u;
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 16777619u;
    }
    return hash;
}

// Milliseconds above 999 count as 999. Example: time 10, 500 ms, period 1500 gives 10500 - 1500 =
// 9000, so time 9 and 0 ms. When the total is below the period, nothing is changed and false is
// returned.
bool StepBack(uint32_t& time, uint16_t& milliseconds, uint64_t periodMs)
{
    uint64_t total = uint64_t(time) * 1000u + std::min<uint16_t>(milliseconds, 999);
    if (total < periodMs)
        return false;
    total -= periodMs;
    time = uint32_t(total / 1000u);
    milliseconds = uint16_t(total % 1000u);
    return true;
}

// Example: start {100, 2} with delivered times 100, 100 and 99. The newest is 100, equal to the
// start time, so deliveredAtTime becomes 2 + 2 = 4. With a newest of 105 on one record the result
// is {105, 1}. The slot fields of the result keep their defaults.
CResumePoint ResumeAfter(const CResumePoint& start, const CRecordBlock& delivered)
{
    if (delivered.Empty())
        return start;
    uint32_t newest = 0;
    for (size_t i = 0; i < delivered.Count(); ++i)
        newest = std::max(newest, delivered.At(i).time);
    if (newest < start.time)
        return start;
    uint32_t atNewest = 0;
    for (size_t i = 0; i < delivered.Count(); ++i)
        atNewest += delivered.At(i).time == newest ? 1u : 0u;
    CResumePoint last;
    last.time = newest;
    if (newest == start.time)
        last.deliveredAtTime =
            start.CountsKnown() ? start.deliveredAtTime + atNewest : CResumePoint::kAllDelivered;
    else
        last.deliveredAtTime = atNewest;
    return last;
}

std::vector<bool> KeepAfterResume(const CRecordBlock& records, ReadOrder order, const CResumePoint& resume,
                                  bool reachedOldest)
{
    std::vector<bool> keep(records.Count(), true);
    // Nothing is dropped when the count is unknown, when the read reached the oldest entry, or
    // when none at the resume time were delivered.
    if (!resume.CountsKnown() || reachedOldest || resume.deliveredAtTime == 0)
        return keep;
    // The records at the resume time, oldest first.
    std::vector<std::pair<uint16_t, size_t>> atResume;
    for (size_t n = 0; n < records.Count(); ++n) {
        // Walks the records oldest first whatever the read order, so the stable sort keeps the
        // unit's oldest-first order among equal milliseconds.
        size_t i = order == ReadOrder::OldestFirst ? n : records.Count() - 1 - n;
        CDbValue value = records.At(i);
        if (value.time == resume.time)
            atResume.emplace_back(value.milliseconds, i);
    }
    std::stable_sort(atResume.begin(), atResume.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Example: deliveredAtTime 2 and three records at the resume time with 300, 100 and 200 ms.
    // The records with 100 and 200 ms are dropped.
    size_t drop = std::min<size_t>(resume.deliveredAtTime, atResume.size());
    for (size_t k = 0; k < drop; ++k)
        keep[atResume[k].second] = false;
    return keep;
}

// Only the low 16 bits name the type. Family Zero and History also need a non-negative deviceType,
// but 0x100 and 0x101 are accepted with any high bits. Example: 0x0612 has high byte 6, so it is
// History.
Family FamilyOf(int32_t deviceType)
{
    uint32_t type = uint32_t(deviceType) & 0xFFFFu;
    if (deviceType >= 0 && type < 0x100)
        return Family::Zero;
    if (type == 0x100)
        return Family::NoTables;
    if (type == 0x101)
        return Family::Type101;
    uint32_t high = type >> 8;
    if (deviceType >= 0 && high >= 5 && high <= 8)
        return Family::History;
    Fail(PELLIN_ERR_INVALID_DEVICE_TYPE);
}

// Index 1 gives type 4 and index 2 gives type 5, both at address 0xFFFF. Index 3 and up gives type
// 6 at address index - 3; for example index 5 gives {6, 2}.
CHistoryTable HistoryTableOf(uint32_t index, CHistoryTable table0)
{
    switch (index) {
    case 0:
        return table0;
    case 1:
        return {4, 0xFFFF};
    case 2:
        return {5, 0xFFFF};
    default:
        return {6, uint16_t(index - 3)};
    }
}

} // namespace download
