// Sampling table descriptors, layouts and reads.
#include "samplingframes.h"

#include "clocktime.h"
#include "commerror.h"
#include "diaglog.h"

#include <algorithm>

namespace sampling {

namespace {

// Upper bound on one read in ReadPlan; it also fits the uint8_t size field of CRead.
constexpr uint32_t kMaxSamplingReadBytes = 128;
// Highest index of kPeriodCodes; PeriodCodeMs and DecodeDescriptor clamp larger codes to it.
constexpr uint8_t kLastPeriodCode = 22;
// Family 0 descriptors: bytes up to the record kind, and up to the bank byte.
constexpr size_t kFamily0Length = 33;
constexpr size_t kFamily0BankLength = 39;
// Adds the two bytes at 39 and 40 that hold the bank limit; only OS version 5300 and later read
// them, and only when the reply is this long.
constexpr size_t kFamily0BaseLength = 41;
// Type 0x101 descriptors are read up to byte 32, the wrap byte.
constexpr size_t kType101Length = 33;

// Milliseconds per period code, indexed by the code. Codes 20 to 22 give periods below one second,
// which DecodeDescriptor marks as millisecondPeriod.
constexpr uint64_t kPeriodCodes[kLastPeriodCode + 1] = {
    1000,   1000,   2000,    4000,    5000,    10000,    15000,    30000,    60000, 120000, 240000, 300000,
    600000, 900000, 1800000, 3600000, 7200000, 14400000, 21600000, 43200000, 1,     10,     20};

// High byte first; used for family 0 descriptor fields and for big-endian sample records.
uint16_t Big16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

uint16_t Little16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Little32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Logs the reason at level 1 and fails with PELLIN_ERR_MEMORY_CORRUPTED. Callers such as the
// record-size switch rely on it not returning, since d.format would otherwise stay unset.
[[noreturn]] void Corrupt(const char* why)
{
    WriteDiagnosticLog(1, "Sampling table : %s", why);
    download::Fail(PELLIN_ERR_MEMORY_CORRUPTED);
}

} // namespace

// The table index goes out as one byte, tableIndex - 3, followed by a zero byte. Only 3 to 258 are
// valid: 3 sends 0 and 258 sends 0xFF, while 2 or 259 fail.
tags::CRequestFrame BuildDescriptorRequest(uint8_t station, uint32_t tableIndex)
{
    // The subtraction runs only once tableIndex >= 3 is known, so it cannot wrap around.
    if (tableIndex < 3 || tableIndex - 3 > 0xFF)
        download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
    tags::CRequestFrame frame(station, kDescriptorFunction);
    frame.Byte(uint8_t(tableIndex - 3)).Byte(0);
    return frame;
}

uint64_t PeriodCodeMs(uint8_t code)
{
    // For example, code 30 clamps to 22 and gives 20 ms.
    return kPeriodCodes[std::min(code, kLastPeriodCode)];
}

CDescriptor DecodeDescriptor(const tags::CReplyFrame& reply, download::Family family, int32_t osVersion)
{
    // A reply with no counted data means the table is not there.
    std::span<const uint8_t> data = reply.CountedData();
    if (data.empty())
        download::Fail(PELLIN_ERR_INVALID_TABLE);
    // Offsets below count from the station byte.
    const uint8_t* r = reply.Body().data();
    // Every field read below lies inside the length checked for its family.
    size_t length = reply.Length();
    CDescriptor d;
    if (family == download::Family::Type101) {
        if (length < kType101Length)
            download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        d.bigEndian = false;
        d.variable = Little16(r + 4);
        uint16_t minutes = Little16(r + 6);
        // For example, 15 minutes gives 900000 ms; 0 minutes gives a period of 0, which is
        // rejected after the branch.
        d.periodMs = uint64_t(minutes) * 60000u;
        d.valueType = r[8] & 0x03;
        d.recordSize = r[9];
        // The byte is the record size; the format follows from it (2 agrees with the old
        // reading of the byte as the format, 1 and 4 did not).
        switch (d.recordSize) {
        case 1:
            d.format = 0;
            break;
        case 2:
            d.format = 2;
            break;
        case 4:
            d.format = 3;
            break;
        default:
            Corrupt("record size the unit cannot have");
        }
        d.bottom = Little16(r + 12);
        d.top = Little16(r + 14);
        d.write = Little16(r + 18);
        d.lastTime = Little32(r + 28);
        d.wrapped = r[32] == 2;
    } else {
        // From OS version 5130 the reply carries the bank byte at 38, so the longer reply is
        // required.
        bool banks = osVersion >= 5130;
        if (length < (banks ? kFamily0BankLength : kFamily0Length))
            download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        d.write = Big16(r + 9);
        // A two-digit year: below 70 counts as 20xx. For example, 24 becomes 124 and then 2024,
        // while 95 becomes 1995.
        int year = r[14] < 70 ? r[14] + 100 : r[14];
        std::optional<int64_t> last =
            unitclock::LocalToEpoch({1900 + year, r[15], r[16], r[17], r[18], r[19]});
        // lastTime is 32-bit, so only epoch seconds from 1 to 0xFFFFFFFF are accepted.
        if (!last || *last <= 0 || *last > 0xFFFFFFFFll)
            Corrupt("time of the last sample is not a date");
        d.lastTime = uint32_t(*last);
        d.wrapped = (r[20] & 0x80) != 0;
        d.bottom = Big16(r + 24);
        d.top = Big16(r + 26);
        // Byte order of the variable follows the OS version: little-endian from 5000 on.
        d.variable = osVersion >= 5000 ? Little16(r + 28) : Big16(r + 28);
        if (osVersion >= 5000) {
            d.periodMs = PeriodCodeMs(r[30]);
            d.millisecondPeriod = std::min(r[30], kLastPeriodCode) >= 20;
            d.terminalId = r[31];
        } else {
            // Older units send a count in byte 30 and a unit in byte 31: 0 means hours, 1 means
            // minutes, anything else seconds. For example, 5 with unit 1 gives 300000 ms.
            uint64_t unit = r[31] == 0 ? 3600000 : r[31] == 1 ? 60000 : 1000;
            d.periodMs = uint64_t(r[30]) * unit;
        }
        static constexpr uint8_t kSizes[4] = {2, 1, 2, 4};
        static constexpr uint8_t kFormats[4] = {1, 0, 2, 3};
        // The top two bits pick the size and the format together. For example, r[32] = 0xC1 gives
        // kind 3, so size 4, format 3 and value type 1.
        uint8_t kind = r[32] >> 6;
        d.recordSize = kSizes[kind];
        d.format = kFormats[kind];
        d.valueType = r[32] & 0x03;
        // Marks 32-bit values as reals when the high byte of the variable is 0x5A.
        d.real = d.format == 3 && (d.variable >> 8) == 0x5A;
        if (banks) {
            d.bankOrg = r[38] & 0x7F;
            d.extended = (r[38] & 0x80) != 0;
            d.writeInExtension = (r[20] & 0x01) != 0;
            // When this is not taken, base stays empty.
            if (osVersion >= 5300 && length >= kFamily0BaseLength)
                d.base = Big16(r + 39);
        }
    }
    // Checked for both families; SamplesAfter divides by the period.
    if (d.periodMs == 0)
        Corrupt("period of 0");
    WriteDiagnosticLog(2, "Bottom=%04X Pointeur=%04X Top=%04X Bouclage=%d", unsigned(d.bottom),
                       unsigned(d.write), unsigned(d.top), int(d.wrapped));
    WriteDiagnosticLog(2, "BankEc=%d BankExt=%d BankOrg=%d BankLimit=%04X", int(d.writeInExtension),
                       int(d.extended), d.bankOrg, unsigned(d.base.value_or(0)));
    WriteDiagnosticLog(2, "Format=%d Type=%d SizeRecord=%d Address=%04X TerminalId =%d", int(d.format),
                       int(d.valueType), int(d.recordSize), unsigned(d.variable), int(d.terminalId));
    return d;
}

// With a single bank, write must lie in [bottom, top). For example, bottom 0x1000, top 0x2000 and
// write 0x1800 give lengthA 0x1000 and write 0x800. An extended table runs from bottom up to limit
// in bankOrg, then from 0 up to top in bankOrg + 1.
CLayout Layout(const CDescriptor& d, uint32_t limit)
{
    CLayout layout;
    layout.bankOrg = d.bankOrg;
    layout.bottom = d.bottom;
    if (!d.extended) {
        if (d.write < d.bottom || d.write >= d.top || d.bottom >= d.top)
            Corrupt("pointers outside the table");
        layout.lengthA = uint32_t(d.top - d.bottom);
        layout.write = uint32_t(d.write - d.bottom);
    } else {
        if (limit > 0x10000 || d.bottom >= limit)
            Corrupt("table starts beyond its bank");
        // A pointer in the extension must lie below top; one in the first bank must lie in
        // [bottom, limit).
        if (d.writeInExtension ? d.write >= d.top : (d.write < d.bottom || d.write >= limit))
            Corrupt("pointers outside the table");
        layout.lengthA = limit - d.bottom;
        layout.lengthB = d.top;
        // For example, limit 0x10000, bottom 0xF000 and top 0x0800, with write 0x0100 in the
        // extension, give lengthA 0x1000 and a run position of 0x1100.
        layout.write = RunPosition(layout, d.write, d.writeInExtension);
    }
    // A wrapped table counts as full; otherwise only the bytes before the write pointer hold
    // samples.
    layout.used = d.wrapped ? layout.Size() : layout.write;
    return layout;
}

uint32_t RunPosition(const CLayout& layout, uint16_t write, bool inExtension)
{
    if (inExtension)
        return layout.lengthA + write;
    // A first-bank pointer below bottom maps to 0.
    return write >= layout.bottom ? uint32_t(write - layout.bottom) : 0;
}

uint64_t SamplesAfter(uint32_t lastTime, uint32_t startTime, const CDescriptor& d)
{
    if (lastTime <= startTime)
        return 0;
    uint64_t spanMs = uint64_t(lastTime - startTime) * 1000u;
    // Rounds up, and periodMs is never 0 after DecodeDescriptor. For example, a 90 s span with a
    // 60000 ms period gives (90000 + 59999) / 60000 = 2.
    return (spanMs + d.periodMs - 1) / d.periodMs;
}

std::vector<CRead> ReadPlan(const CLayout& layout, uint32_t bytes)
{
    std::vector<CRead> plan;
    uint32_t size = layout.Size();
    if (size == 0)
        return plan;
    uint32_t at = layout.write;
    // Walks backwards from the write pointer. For example, with lengthA 0x1000, lengthB 0x800,
    // write 0x1010 and 200 bytes, the reads are 16 bytes at address 0 of bank bankOrg + 1, then
    // 128 bytes at bottom + 0xF80, then 56 bytes at bottom + 0xF48.
    while (bytes > 0) {
        // The table is circular: reading back past position 0 goes on from the end of the run.
        if (at == 0)
            at = size; // on from the table's end
        // Keeps a read from crossing from segment B back into segment A.
        uint32_t segmentStart = at > layout.lengthA ? layout.lengthA : 0;
        uint32_t count = std::min({bytes, kMaxSamplingReadBytes, at - segmentStart});
        uint32_t from = at - count;
        CRead read;
        if (from >= layout.lengthA && layout.lengthB) {
            read.bank = layout.bankOrg + 1;
            read.address = uint16_t(from - layout.lengthA);
        } else {
            read.bank = layout.bankOrg;
            read.address = uint16_t(layout.bottom + from);
        }
        read.size = uint8_t(count);
        plan.push_back(read);
        at = from;
        bytes -= count;
    }
    return plan;
}

// p must hold recordSize bytes. Without the analog flag, bit 15 of the identifier is set.
download::CDbValue SampleValue(const CDescriptor& d, const uint8_t* p, uint32_t flags)
{
    download::CDbValue value;
    value.id = d.variable;
    if (!(flags & PELLIN_DB_ANALOGFLAG))
        value.id |= 0x8000;
    value.status = d.valueType;
    if (flags & PELLIN_DB_ANALOGFLAG)
        value.status |= PELLIN_DB_STATUS_ANALOG;
    switch (d.format) {
    case 0:
        value.value = p[0];
        break;
    case 1:
        value.value = d.bigEndian ? Big16(p) : Little16(p);
        break;
    case 2:
        // Sign-extends. For example, 0xFFFE becomes -2 and is stored as 0xFFFFFFFE.
        value.value = uint32_t(int32_t(int16_t(d.bigEndian ? Big16(p) : Little16(p))));
        value.status |= PELLIN_DB_STATUS_SIGNED;
        break;
    default:
        // Big-endian 32-bit values are built from two 16-bit halves, high half first.
        // DecodeDescriptor clears bigEndian only for type 0x101.
        value.value = d.bigEndian ? (uint32_t(Big16(p)) << 16 | Big16(p + 2)) : Little32(p);
        if (d.real)
            value.status |= PELLIN_DB_STATUS_REAL;
        break;
    }
    return value;
}

} // namespace sampling
