// The chronologies of family 0 and type 0x101 units as values: the pointer request and reply,
// the layout of the circular buffer, the order of the reads and the entries.
#pragma once

#include "clocktime.h"
#include "downloadrecords.h"
#include "tagframes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace chronology {

constexpr uint8_t kDigitalFunction = 0x19;
constexpr uint8_t kAnalogFunction = 0x1A;
// Family 0 keeps its clock's two-digit year here.
constexpr uint16_t kYearAddress = 0x5605;

struct CPointers
{
    uint16_t bottom = 0;
    uint16_t top = 0;
    uint16_t write = 0;
    bool wrapped = false;
};

tags::CRequestFrame BuildPointersRequest(uint8_t station, bool analog);
// Family 0 sends the pointers high byte first, type 0x101 low byte first.
CPointers DecodePointers(const tags::CReplyFrame& reply, bool littleEndian);

size_t EntrySize(download::Family family, bool analog);
size_t EntriesPerRead(download::Family family, bool analog);

// The buffer as slots of one entry from bottom on. Entries lie from the write pointer down to
// bottom and, once the buffer has wrapped, from the last slot down to the write pointer.
struct CLayout
{
    bool empty = false;
    uint16_t bottom = 0;
    size_t entrySize = 0;
    size_t capacity = 0;  // slots
    size_t writeSlot = 0; // slot the next entry goes to
    bool wrapped = false;
    size_t Entries() const { return empty ? 0 : (wrapped ? capacity : writeSlot); }
};
// Throws PELLIN_ERR_MEMORY_CORRUPTED for pointers that cannot describe a buffer.
CLayout Layout(const CPointers& pointers, size_t entrySize);

// One memory read: `entries` entries from `address` on, the newest at its end.
struct CRead
{
    uint16_t address = 0;
    uint8_t size = 0;
    size_t entries = 0;
};
// The reads from the newest entry to the oldest.
std::vector<CRead> ReadPlan(const CLayout& layout, size_t perRead);

// Entries the unit wrote between the two pointer reads.
size_t PointerShift(const CLayout& before, const CPointers& after);

struct CEntry
{
    bool valid = false;
    uint32_t time = 0;
    uint16_t id = 0; // 15 bits
    uint32_t value = 0;
    uint8_t byte0 = 0;
};
// currentYear: years since 1900 of the unit's clock. The converter, when given, serves the
// entries of one table (one time-zone lookup per minute).
CEntry DecodeFamily0(std::span<const uint8_t> entry, bool analog, int currentYear,
                     unitclock::CLocalTimeConverter* converter = nullptr);
CEntry DecodeType101(std::span<const uint8_t> entry, bool analog);

// The unit's two-digit year as years since 1900.
int YearSince1900(uint16_t twoDigits);

} // namespace chronology
