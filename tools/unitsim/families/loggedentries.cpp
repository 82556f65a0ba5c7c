// The unit's entry and record layouts for logged tables.
#include "loggedentries.h"

#include <algorithm>

namespace unitsim {

namespace {

// Family 0 from OS 5000: period codes 0-22, in milliseconds.
constexpr uint32_t PeriodCodes[] = {
    1000,   1000,   2000,    4000,    5000,    10000,    15000,    30000,    60000, 120000, 240000, 300000,
    600000, 900000, 1800000, 3600000, 7200000, 14400000, 21600000, 43200000, 1,     10,     20,
};

bool IsFamily0(const CLoggedTable& t)
{
    return t.store == TableStore::MemoryFamily0;
}

// Appends the low `size` bytes of the value, most significant first when bigEndian: 0x1234 with
// size 2 gives 0x12, 0x34 big-endian and 0x34, 0x12 little-endian. Bytes above `size` are dropped.
void PutValue(std::vector<uint8_t>& out, uint32_t value, uint32_t size, bool bigEndian)
{
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// The text goes out with a NUL after it, so a text of n bytes takes n + 1; AlarmRecordSize and
// LogRecordSize count that byte.
void PutText(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

uint32_t PeriodCodeMs(uint8_t code)
{
    // A code past the table's end answers its last entry, 20 ms, instead of failing.
    return code < std::size(PeriodCodes) ? PeriodCodes[code] : PeriodCodes[std::size(PeriodCodes) - 1];
}

std::optional<uint8_t> PeriodCode(uint32_t periodMs)
{
    // Code 0 and 1 both name a second; the unit writes 1.
    for (uint8_t code = 1; code < std::size(PeriodCodes); ++code)
        if (PeriodCodes[code] == periodMs)
            return code;
    return std::nullopt;
}

std::optional<std::pair<uint8_t, uint8_t>> LegacyPeriod(uint32_t periodMs)
{
    // Hours are tried before minutes and minutes before seconds, so the coarsest unit whose count
    // fits 1-255 wins: 3600000 ms gives (1, 0) rather than (60, 1), and 90000 ms, not whole
    // minutes, gives (90, 2).
    const std::pair<uint32_t, uint8_t> units[] = {{3600000, 0}, {60000, 1}, {1000, 2}};
    for (auto [unit, code] : units)
        if (periodMs % unit == 0 && periodMs / unit >= 1 && periodMs / unit <= 255)
            return std::make_pair(static_cast<uint8_t>(periodMs / unit), code);
    return std::nullopt;
}

uint32_t ChronoEntrySize(const CLoggedTable& t)
{
    bool analog = t.spec.key.type == tabletype::Analog;
    // Family 0 lays out six time bytes and two identifier bytes (8), other stores four time bytes
    // and two identifier bytes (6); an analog value adds 2 or 4 bytes, so both come to 10, as
    // EncodeEntry writes them.
    if (IsFamily0(t))
        return analog ? 10 : 8;
    return analog ? 10 : 6;
}

uint32_t SampleSize(const CLoggedTable& t)
{
    static const uint32_t sizes[] = {1, 2, 2, 4};
    // The format's low two bits pick the width: formats 1 and 2 both take two bytes, unsigned and
    // signed as NormalizeSample keeps them.
    return sizes[t.spec.format & 3];
}

bool SamplingIsReal(const CLoggedTable& t)
{
    return IsFamily0(t) && t.spec.format == 3 && (t.variable >> 8) == 0x5A;
}

uint32_t NormalizeSample(const CLoggedTable& t, uint32_t value)
{
    // Format 2 with 0xFFFE gives 0xFFFFFFFE (-2), format 1 keeps 0xFFFE, format 0 keeps 0xFE;
    // format 3 and above keep all 32 bits.
    switch (t.spec.format) {
    case 0:
        return value & 0xFF;
    case 1:
        return value & 0xFFFF;
    case 2:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value & 0xFFFF)));
    default:
        return value;
    }
}

CClockFields LocalFields(int64_t time)
{
    return SecondsToFields(HostToLocalSeconds(time));
}

bool Family0TimeFits(const CLoggedTable&, const CLoggedRecord& r)
{
    // Before OS 5000 the year is stored as year - 1900 in one byte, so only 1900 to 2155 can be
    // written.
    CClockFields f = LocalFields(r.time);
    return f.year >= 1900 && f.year <= 2155;
}

std::vector<uint8_t> EncodeEntry(const CLoggedTable& t, const CLoggedRecord& r)
{
    std::vector<uint8_t> out;
    // A sample is its value alone, SampleSize bytes wide, big-endian in family 0 and little-endian
    // otherwise.
    if (t.spec.key.type == tabletype::Sampling) {
        PutValue(out, r.value, SampleSize(t), IsFamily0(t));
        return out;
    }
    bool analog = t.spec.key.type == tabletype::Analog;
    // The identifier keeps 15 bits; for a digital entry bit 7 of the high byte carries the state,
    // so id 0x0102 in state 1 gives 0x81, 0x02.
    uint8_t high = static_cast<uint8_t>((r.id >> 8) & 0x7F);
    if (!analog && r.value != 0)
        high |= 0x80;
    uint8_t low = static_cast<uint8_t>(r.id & 0xFF);
    if (IsFamily0(t)) {
        CClockFields f = LocalFields(r.time);
        if (t.osVersion >= 5000) {
            // The year's last digit, plus one, rides in the month byte; byte 0 is the terminal.
            out.push_back(r.terminal);
            // For March 2024 this byte is (4 + 1) << 4 | 3 = 0x53.
            out.push_back(static_cast<uint8_t>((f.year % 10 + 1) << 4 | f.month));
        } else {
            // 2024 is stored as 124.
            out.push_back(static_cast<uint8_t>(f.year - 1900));
            out.push_back(static_cast<uint8_t>(f.month));
        }
        out.push_back(static_cast<uint8_t>(f.day));
        out.push_back(static_cast<uint8_t>(f.hour));
        out.push_back(static_cast<uint8_t>(f.minute));
        out.push_back(static_cast<uint8_t>(f.second));
        out.push_back(high);
        out.push_back(low);
        if (analog)
            PutValue(out, r.value, 2, true);
        return out;
    }
    // Outside family 0 the time is four little-endian seconds and the identifier's low byte comes
    // first, then a four-byte value for analog entries: 6 or 10 bytes in all.
    PutValue(out, static_cast<uint32_t>(r.time), 4, false);
    out.push_back(low);
    out.push_back(high);
    if (analog)
        PutValue(out, r.value, 4, false);
    return out;
}

uint32_t WidenHistoryValue(uint8_t dataType, uint32_t v)
{
    // Types 1 and 2 are sign-extended from 8 and 16 bits, types 9 and 10 zero-extended: 0x80
    // widens to 0xFFFFFF80 as type 1 and stays 0x80 as type 9.
    switch (dataType) {
    case 0:
        return v != 0 ? 1 : 0;
    case 1:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v & 0xFF)));
    case 2:
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF)));
    case 9:
        return v & 0xFF;
    case 10:
        return v & 0xFFFF;
    default:
        return v;
    }
}

uint32_t WireHistoryValue(uint8_t dataType, uint32_t v)
{
    // Narrows what WidenHistoryValue widened: 0xFFFFFF80 of type 1 goes out as 0x80.
    switch (dataType) {
    case 0:
        return v != 0 ? 1 : 0;
    case 1:
    case 9:
        return v & 0xFF;
    case 2:
    case 10:
        return v & 0xFFFF;
    default:
        return v;
    }
}

size_t AlarmRecordSize(const CLoggedRecord& r)
{
    // 20 bytes come before the texts, then each text and its NUL: texts of 10 and 6 bytes give 38.
    return 20 + r.text.size() + 1 + r.text2.size() + 1;
}

size_t LogRecordSize(const CLoggedRecord& r)
{
    // Flags, the byte, one long and one word make the 8 bytes ahead of the text.
    return 8 + r.text.size() + 1;
}

void EncodePlainRecord(const CLoggedRecord& r, bool ms, std::vector<uint8_t>& out)
{
    // 2 + 1 + 4 + 4 = 11 bytes, 13 with milliseconds, as PlainRecordSize and PlainRecordSizeMs
    // give; the status byte holds the data type in its high nibble and the quality in its low one.
    PutLe16(out, r.id);
    out.push_back(static_cast<uint8_t>(r.dataType << 4 | (r.quality & 0x0F)));
    PutLe32(out, WireHistoryValue(r.dataType, r.value));
    PutLe32(out, static_cast<uint32_t>(r.time));
    if (ms)
        PutLe16(out, r.ms);
}

void EncodeAlarmRecord(const CLoggedRecord& r, size_t size, std::vector<uint8_t>& out)
{
    size_t start = out.size();
    out.push_back(r.flags);
    out.push_back(r.byte);
    for (uint16_t w : r.words)
        PutLe16(out, w);
    for (uint32_t l : r.longs)
        PutLe32(out, l);
    PutText(out, r.text);
    PutText(out, r.text2);
    // Pads with zeros up to `size`; a record longer than `size` is kept whole, never cut.
    out.resize(start + std::max(size, out.size() - start), 0);
}

void EncodeLogRecord(const CLoggedRecord& r, size_t size, std::vector<uint8_t>& out)
{
    size_t start = out.size();
    out.push_back(r.flags);
    out.push_back(r.byte);
    PutLe32(out, r.longs[0]);
    PutLe16(out, r.words[0]);
    PutText(out, r.text);
    // Pads to `size` as an alarm record does; a longer record is kept whole.
    out.resize(start + std::max(size, out.size() - start), 0);
}

void EncodeHeaderRecord(const CLoggedRecord& newest, uint32_t periodMs, bool ms, std::vector<uint8_t>& out)
{
    PutLe16(out, newest.id);
    out.push_back(static_cast<uint8_t>(newest.dataType << 4 | (newest.quality & 0x0F)));
    // A 16-bit period in milliseconds or a 32-bit one in seconds keeps the header at 11 bytes
    // either way: 2 + 1 + 2 + 4 + 2 or 2 + 1 + 4 + 4.
    if (ms)
        PutLe16(out, static_cast<uint16_t>(periodMs));
    else
        PutLe32(out, periodMs / 1000);
    PutLe32(out, static_cast<uint32_t>(newest.time));
    if (ms)
        PutLe16(out, newest.ms);
}

} // namespace unitsim
