// Chronology pointers, buffer layout, read order and entries.
#include "chronoframes.h"

#include "clocktime.h"
#include "commerror.h"
#include "diaglog.h"

#include <algorithm>

namespace chronology {

namespace {

// Caps the bytes of one memory read: EntriesPerRead divides it by the entry size, and every CRead
// size stays within it, which keeps it inside a uint8_t.
constexpr size_t kMaxReadBytes = 128;

// Takes the two bytes at `at` in the given order: bytes 0x12 0x34 give 0x3412 when littleEndian,
// 0x1234 otherwise.
uint16_t Word(std::span<const uint8_t> data, size_t at, bool littleEndian)
{
    return littleEndian ? uint16_t(data[at] | data[at + 1] << 8) : uint16_t(data[at] << 8 | data[at + 1]);
}

} // namespace

tags::CRequestFrame BuildPointersRequest(uint8_t station, bool analog)
{
    tags::CRequestFrame frame(station, analog ? kAnalogFunction : kDigitalFunction);
    // The request carries a single zero data byte after the function code.
    frame.Byte(0);
    return frame;
}

CPointers DecodePointers(const tags::CReplyFrame& reply, bool littleEndian)
{
    // Offsets count from the station byte: 3-4 bottom, 5-6 top, 7-8 write pointer, 9 wrap flag.
    std::span<const uint8_t> data = reply.CountedData();
    // Three words and the flag byte need 7 bytes; a shorter reply fails with the illegal-length
    // error.
    if (data.size() < 7)
        download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    CPointers pointers;
    pointers.bottom = Word(data, 0, littleEndian);
    pointers.top = Word(data, 2, littleEndian);
    pointers.write = Word(data, 4, littleEndian);
    // Only the top bit of byte 6 is the wrap flag; its other bits are ignored.
    pointers.wrapped = (data[6] & 0x80) != 0;
    return pointers;
}

size_t EntrySize(download::Family family, bool analog)
{
    if (analog)
        return 10;
    return family == download::Family::Zero ? 8 : 6;
}

size_t EntriesPerRead(download::Family family, bool analog)
{
    // Analog: 128/10 = 12 entries per read. Family 0 digital: 128/8 = 16. Type 0x101 digital:
    // 128/6 = 21.
    return std::min<size_t>(kMaxReadBytes / EntrySize(family, analog), analog ? 12 : kMaxReadBytes);
}

CLayout Layout(const CPointers& p, size_t entrySize)
{
    CLayout layout;
    layout.bottom = p.bottom;
    layout.entrySize = entrySize;
    layout.wrapped = p.wrapped;
    // An empty buffer is one with bottom equal to top, or, while not wrapped, a write pointer
    // still at bottom.
    if (p.bottom == p.top || (!p.wrapped && p.bottom == p.write && p.write < p.top)) {
        layout.empty = true;
        return layout;
    }
    // The write pointer must lie past bottom, or at bottom once wrapped, and both pointers must
    // lie below top.
    bool corrupt =
        !(p.bottom < p.write || (p.wrapped && p.bottom == p.write)) || p.write >= p.top || p.bottom >= p.top;
    // Entries sit in whole slots from bottom on, so the write pointer is on a slot's start.
    corrupt = corrupt || (p.write - p.bottom) % entrySize != 0;
    // Example: bottom 0x1000, top 0x1060 and entry size 8 give 12 slots; write 0x1020 gives
    // writeSlot 4.
    layout.capacity = size_t(p.top - p.bottom) / entrySize;
    layout.writeSlot = size_t(p.write - p.bottom) / entrySize;
    corrupt = corrupt || layout.capacity == 0 || layout.writeSlot >= layout.capacity;
    if (corrupt) {
        WriteDiagnosticLog(1, "Chronology pointers inconsistent: Bottom=%04X Top=%04X Ptr=%04X Wrapped=%d",
                           unsigned(p.bottom), unsigned(p.top), unsigned(p.write), int(p.wrapped));
        download::Fail(PELLIN_ERR_MEMORY_CORRUPTED);
    }
    return layout;
}

std::vector<CRead> ReadPlan(const CLayout& layout, size_t perRead)
{
    std::vector<CRead> plan;
    if (layout.empty)
        return plan;
    // Slots [first, end), read from end down.
    auto region = [&](size_t first, size_t end) {
        while (end > first) {
            size_t count = std::min(perRead, end - first);
            CRead read;
            // With writeSlot 4 and perRead 3, the first read covers slots 1 to 3 at bottom+8, the
            // second slot 0 at bottom.
            read.address = uint16_t(layout.bottom + (end - count) * layout.entrySize);
            read.size = uint8_t(count * layout.entrySize);
            read.entries = count;
            plan.push_back(read);
            end -= count;
        }
    };
    // Slots below the write slot hold the newest entries; once wrapped, the slots from the last
    // down to the write slot hold the older ones and are read after them.
    region(0, layout.writeSlot);
    if (layout.wrapped)
        region(layout.writeSlot, layout.capacity);
    return plan;
}

size_t PointerShift(const CLayout& before, const CPointers& after)
{
    // A write pointer outside the old buffer counts as no shift.
    if (before.capacity == 0 || after.write < before.bottom)
        return 0;
    size_t slot = size_t(after.write - before.bottom) / before.entrySize;
    if (slot >= before.capacity)
        return 0;
    // Example: capacity 12, old writeSlot 4, new slot 6 gives 2; new slot 2 gives 10. A full lap
    // reads as 0.
    return (before.capacity + slot - before.writeSlot) % before.capacity;
}

int YearSince1900(uint16_t twoDigits)
{
    int year = twoDigits;
    // 05 gives 105 (2005), 95 stays 95 (1995).
    return year < 70 ? year + 100 : year;
}

CEntry DecodeFamily0(std::span<const uint8_t> e, bool analog, int currentYear,
                     unitclock::CLocalTimeConverter* converter)
{
    CEntry entry;
    entry.byte0 = e[0];
    int year = YearSince1900(e[0]);
    int month = e[1];
    if (e[1] >> 4) {
        // The month's high nibble carries the year within the clock's decade.
        year = (currentYear / 10) * 10 + (e[1] >> 4) - 1;
        if (year > currentYear)
            year -= 10;
        month = e[1] & 0x0F;
    }
    int day = e[2], hour = e[3], minute = e[4], second = e[5];
    // The id takes the low 7 bits of byte 6 as its high byte; the top bit of byte 6 is the digital
    // value.
    entry.id = uint16_t((e[6] & 0x7F) << 8 | e[7]);
    // Analog bytes 8-9 form a big-endian signed word that is sign-extended: 0xFFFB becomes -5,
    // stored as 0xFFFFFFFB.
    entry.value = analog ? uint32_t(int32_t(int16_t(e[8] << 8 | e[9]))) : uint32_t(e[6] >> 7);
    std::optional<int64_t> time;
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59)
        time = converter ? converter->ToEpoch({1900 + year, month, day, hour, minute, second})
                         : unitclock::LocalToEpoch({1900 + year, month, day, hour, minute, second});
    // A rejected entry still returns its id and value, with valid false.
    if (!time || *time <= 0 || *time > 0xFFFFFFFFll) {
        WriteDiagnosticLog(1, "Invalid timestamp in chrono : %02d/%02d/%d %02d:%02d:%02d. Record rejected.",
                           day, month, 1900 + year, hour, minute, second);
        return entry;
    }
    entry.time = uint32_t(*time);
    entry.valid = true;
    return entry;
}

CEntry DecodeType101(std::span<const uint8_t> e, bool analog)
{
    CEntry entry;
    entry.byte0 = e[0];
    // The time is little-endian; the id is byte 4 low plus 7 bits of byte 5; the top bit of byte 5
    // is the digital value.
    entry.time = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24;
    entry.id = uint16_t((e[5] & 0x7F) << 8 | e[4]);
    entry.value = analog
                      ? (uint32_t(e[6]) | uint32_t(e[7]) << 8 | uint32_t(e[8]) << 16 | uint32_t(e[9]) << 24)
                      : uint32_t(e[5] >> 7);
    // A zero time marks an entry that is not valid.
    entry.valid = entry.time != 0;
    if (!entry.valid)
        WriteDiagnosticLog(1, "Invalid timestamp in chrono : 0. Record rejected.");
    return entry;
}

} // namespace chronology
