// The sampling tables of family 0 and type 0x101 units as values: the descriptor request and
// reply, the table's place in one or two memory banks, the count of samples to read and the
// reads that fetch them.
#pragma once

#include "downloadrecords.h"
#include "tagframes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sampling {

constexpr uint8_t kDescriptorFunction = 0x18;
// Family 0 units without the base in the descriptor keep it here, in bank 0.
constexpr uint16_t kBaseAddress = 0xFFFC;

tags::CRequestFrame BuildDescriptorRequest(uint8_t station, uint32_t tableIndex);

struct CDescriptor
{
    uint16_t variable = 0;
    uint8_t terminalId = 0;
    uint8_t valueType = 0;  // bits 0-1
    uint8_t format = 0;     // 0 one byte, 1 unsigned 16, 2 signed 16, 3 32-bit
    uint8_t recordSize = 0; // 1, 2 or 4
    uint64_t periodMs = 0;  // never 0
    bool millisecondPeriod = false;
    uint16_t bottom = 0;
    uint16_t top = 0;
    uint16_t write = 0;
    bool wrapped = false;
    uint32_t lastTime = 0; // of the newest sample
    int bankOrg = 0;
    bool extended = false;
    bool writeInExtension = false; // BankEc
    std::optional<uint16_t> base;  // the bank limit, when the descriptor carries it
    bool bigEndian = true;
    bool real = false; // format 3 holds 32-bit reals
};

// The period codes of OS version 5000 and later, in milliseconds; codes above 22 count as 22.
uint64_t PeriodCodeMs(uint8_t code);

// Decodes the descriptor of a family 0 or 0x101 unit. A reply without data (a table that is not
// there) is PELLIN_ERR_INVALID_TABLE; a reply too short for its fields
// PELLIN_ERR_ILLEGAL_REPLY_LENGTH; a period of 0 or a record size the unit cannot have
// PELLIN_ERR_MEMORY_CORRUPTED.
CDescriptor DecodeDescriptor(const tags::CReplyFrame& reply, download::Family family, int32_t osVersion);

// The table laid out as one run of bytes: segment A in bank bankOrg from bottom up to the limit
// (top for a single bank), segment B in bank bankOrg + 1 from 0 up to top.
struct CLayout
{
    int bankOrg = 0;
    uint16_t bottom = 0;
    uint32_t lengthA = 0;
    uint32_t lengthB = 0;
    uint32_t write = 0; // position of the write pointer in the run
    uint32_t used = 0;
    uint32_t Size() const { return lengthA + lengthB; }
};
// limit: the bank limit of an extended table (unused otherwise). Throws
// PELLIN_ERR_MEMORY_CORRUPTED for pointers that cannot describe the table.
CLayout Layout(const CDescriptor& descriptor, uint32_t limit);
// The position of a write pointer in the run.
uint32_t RunPosition(const CLayout& layout, uint16_t write, bool inExtension);

// Samples newer than the start time (64-bit: with a start of 0 the product passes 32 bits).
uint64_t SamplesAfter(uint32_t lastTime, uint32_t startTime, const CDescriptor& descriptor);

struct CRead
{
    int bank = 0;
    uint16_t address = 0;
    uint8_t size = 0;
};
// Reads of `bytes` bytes backwards from the write pointer, at most 128 bytes each, never
// across a segment's end; the first read ends at the write pointer.
std::vector<CRead> ReadPlan(const CLayout& layout, uint32_t bytes);

// One sample's record: identifier, status and value by the table's format.
download::CDbValue SampleValue(const CDescriptor& descriptor, const uint8_t* bytes, uint32_t flags);

} // namespace sampling
