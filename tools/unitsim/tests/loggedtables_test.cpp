// The generators of logged tables: what they leave in the unit must read back, through the
// unit's own replies, as the records they say they wrote. The rings are read the way a client
// reads them: descriptor or pointers first, then memory backwards from the write pointer.
#include "frames.h"
#include "handlers.h"
#include "loggedtables.h"
#include "testbytes.h"
#include "unitfile.h"
#include "unitmodel.h"
#include "utczone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <numbers>
#include <set>

using namespace unitsim;

namespace {

// The fixed time the generated tables start at in the tests below.
constexpr int64_t kLoggedAt = 1709618828; // 2024-03-05 06:07:08 UTC

// The reply data (after the function code) to a request's PDU.
std::vector<uint8_t> Ask(CUnitModel& model, std::vector<uint8_t> pdu)
{
    // Unit address 1, the function code from the PDU's first byte and the rest as data; the PDU
    // must not be empty.
    CRequest view{1, pdu[0], pdu.data() + 1, pdu.size() - 1};
    CAnswer answer;
    UnitHandlers().Handle(view, model, answer);
    // Every request here must succeed: an exception reply fails the test and names the function.
    EXPECT_EQ(answer.exception, 0) << "function " << int(pdu[0]);
    // The data starts after the function code, so offsets into it are one less than offsets into
    // the reply frame.
    return answer.data;
}

// Memory through function 99, 128 bytes a request as clients read it.
std::vector<uint8_t> ReadMemory(CUnitModel& model, uint8_t bankByte, uint32_t address, uint32_t size)
{
    std::vector<uint8_t> out;
    while (size > 0) {
        // At most 128 bytes a request: reading 300 bytes asks for 128, 128 and then 44.
        uint32_t n = std::min<uint32_t>(size, 128);
        auto data = Ask(model, {0x63, uint8_t(address), uint8_t(address >> 8), bankByte, uint8_t(n)});
        // The reply starts with its byte count, hence n + 1; any short reply drops the whole read
        // and returns an empty vector.
        if (data.size() != n + 1)
            return {};
        out.insert(out.end(), data.begin() + 1, data.end());
        address += n;
        size -= n;
    }
    return out;
}

// Two-byte readers at an offset: Be for family 0, whose pointers and descriptors are big-endian,
// Le for the other families.
uint16_t Be(const std::vector<uint8_t>& r, size_t at)
{
    return uint16_t(r[at] << 8 | r[at + 1]);
}
uint16_t Le(const std::vector<uint8_t>& r, size_t at)
{
    return uint16_t(r[at] | r[at + 1] << 8);
}
uint32_t Le32(const std::vector<uint8_t>& r, size_t at)
{
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16 | uint32_t(r[at + 3]) << 24;
}

// timegm reads the fields as UTC whatever the process's zone is; tm_year counts from 1900 and
// tm_mon from 0.
int64_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

CUnitModel Unit(uint8_t family, uint16_t version = 5402)
{
    CUnitModel m;
    m.device = CDeviceInfo::ForFamily(family);
    m.device->version = version;
    return m;
}

// A chronology ring read back from its pointers: entries newest first.
std::vector<CLoggedRecord> ReadChronology(CUnitModel& model, bool analog)
{
    // Family 0 sends pointers big-endian and uses different entry sizes and a different memory
    // bank byte from the other families.
    const bool family0 = model.device->family == 0;
    // The pointers reply carries bottom, top and write pointer at data offsets 1, 3 and 5, and the
    // wrapped flag in bit 7 of offset 7.
    auto p = Ask(model, {uint8_t(analog ? 0x1A : 0x19), 0});
    uint16_t bottom = family0 ? Be(p, 1) : Le(p, 1);
    uint16_t top = family0 ? Be(p, 3) : Le(p, 3);
    uint16_t pointer = family0 ? Be(p, 5) : Le(p, 5);
    bool wrapped = p[7] & 0x80;
    // Entry sizes: family 0 takes 8 bytes digital and 10 analog, the others 6 digital and 10
    // analog.
    size_t size = family0 ? (analog ? 10 : 8) : (analog ? 10 : 6);
    uint8_t bank = family0 ? 4 : 3;
    // Bottom up to the write pointer holds the newest entries; an unwrapped ring has nothing else.
    std::vector<uint8_t> bytes = ReadMemory(model, bank, bottom, pointer - bottom);
    // Once wrapped, pointer up to top holds the older entries, so they go in front to make one
    // oldest-to-newest stream.
    if (wrapped) {
        auto older = ReadMemory(model, bank, pointer, top - pointer);
        bytes.insert(bytes.begin(), older.begin(), older.end());
    }
    std::vector<CLoggedRecord> out;
    // Walks back from the end one entry at a time, giving newest first; it stops when fewer than
    // one whole entry remains.
    for (size_t at = bytes.size(); at >= size; at -= size) {
        const uint8_t* e = bytes.data() + at - size;
        CLoggedRecord r;
        r.analog = analog;
        if (family0) {
            // A nonzero high nibble of byte 1 means the newer layout: year 2020 + nibble − 1 (5
            // gives 2024) and byte 0 the terminal; otherwise byte 0 is the year − 1900 (124 gives
            // 2024) and the terminal reads as 0.
            int year = e[1] >> 4 ? 2020 + (e[1] >> 4) - 1 : 1900 + e[0];
            r.terminal = e[1] >> 4 ? e[0] : 0;
            r.time = Utc(year, e[1] & 0x0F, e[2], e[3], e[4], e[5]);
            // The identifier is 15 bits; the top bit of that byte carries a digital entry's value.
            r.id = uint16_t((e[6] & 0x7F) << 8 | e[7]);
            // A family 0 analog value is 16 bits big-endian, sign-extended, so 0xFFFE reads back
            // as 0xFFFFFFFE.
            r.value = analog ? uint32_t(int32_t(int16_t(e[8] << 8 | e[9]))) : e[6] >> 7;
        } else {
            // The other families put a little-endian 32-bit time first, then the identifier, then
            // a 32-bit analog value.
            r.time = Le32(std::vector<uint8_t>(e, e + 4), 0);
            r.id = uint16_t((e[5] & 0x7F) << 8 | e[4]);
            r.value = analog ? Le32(std::vector<uint8_t>(e + 6, e + 10), 0) : e[5] >> 7u;
        }
        out.push_back(r);
    }
    return out;
}

// Held and written are oldest first; the readers return newest first, so expectations are reversed
// to compare.
std::vector<CLoggedRecord> NewestFirst(std::vector<CLoggedRecord> records)
{
    std::reverse(records.begin(), records.end());
    return records;
}

// What a chronology entry carries: the generator's other fields are not on the wire.
CLoggedRecord OnWire(const CLoggedRecord& r)
{
    // A fresh record keeps every other field at its default, so comparing with a decoded entry
    // checks only what the wire carries.
    CLoggedRecord w;
    w.time = r.time;
    w.id = r.id;
    w.value = r.value;
    w.analog = r.analog;
    w.terminal = r.terminal;
    return w;
}

TEST(LoggedGenerators, SameSeedSameRecords)
{
    CUtcZone utc;
    // Builds a fresh unit for each seed and returns everything the generator wrote to a 50-record
    // history table.
    auto make = [](uint64_t seed) {
        CUnitModel m = Unit(7);
        CTableSpec s;
        s.key = {20, NoAddress};
        s.count = 50;
        s.seed = seed;
        s.dataType = -1;
        s.quality = -1;
        EXPECT_TRUE(AddLoggedTable(m, s, nullptr));
        return m.logged.Find(s.key)->written;
    };
    // The same seed must repeat the records exactly, and another seed must change them.
    EXPECT_EQ(make(7), make(7));
    EXPECT_NE(make(7), make(8));
}

TEST(LoggedGenerators, ChronologyRingsReadBackAsWritten)
{
    CUtcZone utc;
    const struct
    {
        const char* what;
        uint8_t family;
        uint16_t version;
        bool analog;
        uint32_t capacity;
        uint32_t count;
    } cases[] = {
        {"family 0, empty", 0, 5402, false, 8, 0},
        {"family 0 digital, not wrapped", 0, 5402, false, 8, 5},
        {"family 0 digital, exactly full", 0, 5402, false, 8, 8},
        {"family 0 digital, wrapped twice", 0, 5402, false, 8, 19},
        {"family 0 analog, wrapped, 200 entries read in several blocks", 0, 5402, true, 64, 200},
        {"family 0 before OS 5000, wrapped", 0, 4000, false, 16, 21},
        {"type 0x0101 digital, wrapped", 1, 5402, false, 32, 40},
        {"type 0x0101 analog, not wrapped", 1, 5402, true, 32, 31},
    };
    // Cases cover an empty ring, partly filled, exactly full, wrapped more than once, several
    // 128-byte reads and both entry layouts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUnitModel m = Unit(c.family, c.version);
        CTableSpec s;
        s.key = c.analog ? AnalogChrono : DigitalChrono;
        s.capacity = c.capacity;
        s.count = c.count;
        s.stepMs = 7000;
        s.seed = 42;
        s.terminals = 4;
        ASSERT_TRUE(AddLoggedTable(m, s, nullptr));
        const CLoggedTable& t = *m.logged.Find(s.key);
        ASSERT_EQ(t.written.size(), c.count);
        auto held = t.Held();
        // The ring holds at most its capacity: 19 written into 8 slots keeps 8.
        ASSERT_EQ(held.size(), std::min(c.count, c.capacity));
        // The unit holds the newest records, in the order written.
        EXPECT_TRUE(std::equal(held.begin(), held.end(), t.written.end() - held.size()));
        std::vector<CLoggedRecord> expected;
        for (const auto& r : NewestFirst(held))
            expected.push_back(OnWire(r));
        // What the pointers and memory give back must be the held records, newest first, with the
        // fields an entry carries.
        EXPECT_EQ(ReadChronology(m, c.analog), expected);
    }
}

// A sampling table read back as a client does: the descriptor says where the ring lies in
// which banks, where the newest sample is and when it was taken.
struct CSamples
{
    // Sample values as read, sign-extended when the format is signed 16-bit.
    std::vector<uint32_t> values; // newest first
    int64_t newestMs = 0;
    uint32_t periodMs = 0;
    uint16_t variable = 0;
};

CSamples ReadFamily0Sampling(CUnitModel& model, uint8_t table)
{
    // Periods in milliseconds indexed by the descriptor's period code; codes past the table's end
    // are clamped to its last entry.
    static const uint32_t codes[] = {1000,    1000,     2000,     4000,     5000,   10000,  15000,   30000,
                                     60000,   120000,   240000,   300000,   600000, 900000, 1800000, 3600000,
                                     7200000, 14400000, 21600000, 43200000, 1,      10,     20};
    auto d = Ask(model, {0x18, table, 0});
    // With the address and function code put back, the offsets below are offsets into the whole
    // reply frame.
    d.insert(d.begin(), {1, 0x18}); // offsets as in the reply
    uint16_t pointer = Be(d, 9);
    bool wrapped = d[20] & 0x80;
    // Bit 0 of byte 20 says the write pointer lies in the ring's second bank.
    bool inNextBank = d[20] & 0x01;
    uint16_t bottom = Be(d, 24);
    uint16_t top = Be(d, 26);
    uint8_t bank = d[38] & 0x7F;
    bool extended = d[38] & 0x80;
    // The end of the first bank's part: a descriptor with more bytes gives it at offset 39;
    // otherwise bank 0 ends at the value stored at 0xFFFC of bank byte 4, any other bank at
    // 0x8000.
    uint32_t limit = d.size() > 39 ? Be(d, 39) : (bank ? 0x8000 : Be(ReadMemory(model, 4, 0xFFFC, 2), 0));
    static const uint32_t sizes[] = {2, 1, 2, 4};
    // Record size from the format in the top two bits of byte 32: format 0 and 2 take 2 bytes, 1
    // takes 1 and 3 takes 4.
    uint32_t size = sizes[d[32] >> 6];
    // Two-digit years below 70 are 20xx, the others 19xx.
    int year = d[14] < 70 ? 2000 + d[14] : 1900 + d[14];
    CSamples out;
    out.newestMs = Utc(year, d[15], d[16], d[17], d[18], d[19]) * 1000;
    out.periodMs = codes[std::min<uint8_t>(d[30], 22)];
    out.variable = Le(d, 28);
    // The bank byte is the descriptor's bank plus 4; an extended ring runs from bottom to the
    // bank's limit and continues from 0 to top in the next bank.
    std::vector<uint8_t> ring =
        ReadMemory(model, uint8_t(bank + 4), bottom, (extended ? limit : top) - bottom);
    uint32_t offset = pointer - bottom;
    if (extended) {
        auto next = ReadMemory(model, uint8_t(bank + 5), 0, top);
        if (inNextBank)
            offset = uint32_t(ring.size()) + pointer;
        ring.insert(ring.end(), next.begin(), next.end());
    }
    if (offset > ring.size()) {
        ADD_FAILURE() << "write pointer outside the ring: " << offset << " of " << ring.size();
        return out;
    }
    // As for the chronologies: bytes before the pointer are the newest, and a wrapped ring puts
    // the bytes after it in front.
    std::vector<uint8_t> stream(ring.begin(), ring.begin() + offset);
    if (wrapped)
        stream.insert(stream.begin(), ring.begin() + offset, ring.end());
    for (size_t at = stream.size(); at >= size; at -= size) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < size; ++i)
            v = v << 8 | stream[at - size + i];
        out.values.push_back(size == 2 && (d[32] >> 6) == 2 ? uint32_t(int32_t(int16_t(v))) : v);
    }
    return out;
}

// Cases cover rings crossing into the next bank, with the pointer on either side, both ways of
// finding the first bank's end, a plain wrapped ring and millisecond periods.
TEST(LoggedGenerators, Family0SamplingTablesReadBackAcrossBanks)
{
    CUtcZone utc;
    const struct
    {
        const char* what;
        uint16_t version;
        uint8_t bank;
        bool extended;
        uint16_t bottom;
        uint16_t top;
        uint32_t capacity;
        uint16_t base;
        uint8_t format;
        uint32_t periodMs;
        uint32_t count;
        uint16_t variable;
    } cases[] = {
        {"OS 5402, bank 1 extended to the base, wrapped, pointer in the next bank", 5402, 1, true, 0xBFF8,
         0x0008, 0, 0xC000, 3, 60000, 7, 0x5A10},
        {"OS 5402, extended, not wrapped, pointer in the first bank", 5402, 1, true, 0xBFF8, 0x0008, 0,
         0xC000, 3, 60000, 1, 0x0210},
        {"OS 5402, extended, pointer just into the next bank", 5402, 3, true, 0xBFF8, 0x0008, 0, 0xC000, 3,
         60000, 2, 0x0210},
        {"OS 5200, bank 0 extended up to the base kept at 0xFFFC", 5200, 0, true, 0x9FF0, 0x0010, 0, 0xA000,
         2, 10000, 20, 0x0300},
        {"OS 5200, bank 2 extended up to 0x8000", 5200, 2, true, 0x7FFA, 0x0006, 0, 0xC000, 0, 5000, 5,
         0x0301},
        {"single bank, wrapped, 300 samples read in blocks", 5402, 0, false, 0x4000, 0, 100, 0xC000, 1, 1000,
         300, 0x0302},
        {"single bank, millisecond period", 5402, 0, false, 0x4000, 0, 500, 0xC000, 2, 20, 120, 0x0303},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUnitModel m = Unit(0, c.version);
        CTableSpec s;
        s.key = SamplingTable(4);
        s.bank = c.bank;
        s.extended = c.extended;
        s.bottom = c.bottom;
        // An extended ring is sized by its top in the next bank, a single-bank ring by its
        // capacity.
        if (c.extended)
            s.top = c.top;
        else
            s.capacity = c.capacity;
        s.base = c.base;
        s.format = c.format;
        s.stepMs = c.periodMs;
        s.count = c.count;
        s.variable = c.variable;
        s.start = kLoggedAt;
        std::string error;
        ASSERT_TRUE(AddLoggedTable(m, s, &error)) << error;
        auto held = NewestFirst(m.logged.Find(s.key)->Held());
        CSamples read = ReadFamily0Sampling(m, 4);
        EXPECT_EQ(read.variable, c.variable);
        EXPECT_EQ(read.periodMs, c.periodMs);
        ASSERT_EQ(read.values.size(), held.size());
        for (size_t k = 0; k < held.size(); ++k) {
            SCOPED_TRACE(k);
            // Read-back values must match the held records newest first, each carrying the table's
            // variable as its identifier.
            EXPECT_EQ(read.values[k], held[k].value);
            EXPECT_EQ(held[k].id, c.variable);
            // Each sample a period older than the newer one, the newest at the descriptor's time.
            int64_t ms = read.newestMs - int64_t(k) * c.periodMs;
            EXPECT_EQ(held[k].time * 1000 + held[k].ms, ms);
        }
    }
}

TEST(LoggedGenerators, MillisecondSamplingAppendsWholeSeconds)
{
    CUnitModel m = Unit(0);
    CTableSpec s;
    s.key = SamplingTable(0);
    // 10 ms steps: the 7 samples span 60 ms, and the newest is placed on a whole second, kLoggedAt
    // + 1.
    s.stepMs = 10;
    s.count = 7;
    s.capacity = 400;
    s.start = kLoggedAt;
    ASSERT_TRUE(AddLoggedTable(m, s, nullptr));
    const CLoggedTable& t = *m.logged.Find(s.key);
    // The descriptor times the newest sample in seconds: it falls on one.
    EXPECT_EQ(t.written.back().ms, 0);
    EXPECT_EQ(t.written.back().time, kLoggedAt + 1);
    EXPECT_EQ(t.written.front().time * 1000 + t.written.front().ms, (kLoggedAt + 1) * 1000 - 60);
    std::string error;
    // 50 samples of 10 ms end half a second late, and the error asks for a multiple of 100; 100
    // samples make one second.
    EXPECT_FALSE(AppendLogged(m, s.key, 50, std::nullopt, 0, &error));
    EXPECT_NE(error.find("multiple of 100"), std::string::npos) << error;
    // 200 samples of 10 ms add two seconds, so the newest moves from kLoggedAt + 1 to kLoggedAt +
    // 3 with ms 0.
    ASSERT_TRUE(AppendLogged(m, s.key, 200, std::nullopt, 0, &error)) << error;
    EXPECT_EQ(t.written.size(), 207u);
    EXPECT_EQ(t.written.back().time, kLoggedAt + 3);
    EXPECT_EQ(t.written.back().ms, 0);
    // The first appended sample follows the old newest by one step: (kLoggedAt + 1) × 1000 + 10
    // ms.
    EXPECT_EQ(t.written[7].time * 1000 + t.written[7].ms, (kLoggedAt + 1) * 1000 + 10);
}

TEST(LoggedGenerators, HistoryRecordsCarryMilliseconds)
{
    const struct
    {
        const char* what;
        bool ms;
        uint32_t stepMs;
        std::vector<std::pair<int64_t, uint16_t>> times;
    } cases[] = {
        {"four a second",
         true,
         250,
         {{kLoggedAt, 0}, {kLoggedAt, 250}, {kLoggedAt, 500}, {kLoggedAt, 750}, {kLoggedAt + 1, 0}}},
        {"a second and a half apart",
         true,
         1500,
         {{kLoggedAt, 0},
          {kLoggedAt + 1, 500},
          {kLoggedAt + 3, 0},
          {kLoggedAt + 4, 500},
          {kLoggedAt + 6, 0}}},
        {"without milliseconds: several in one second",
         false,
         400,
         {{kLoggedAt, 0}, {kLoggedAt, 0}, {kLoggedAt, 0}, {kLoggedAt + 1, 0}, {kLoggedAt + 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUnitModel m = Unit(5);
        CTableSpec s;
        s.key = {12, 0x0040};
        s.ms = c.ms;
        s.stepMs = c.stepMs;
        s.start = kLoggedAt;
        s.count = 5;
        ASSERT_TRUE(AddLoggedTable(m, s, nullptr));
        std::vector<std::pair<int64_t, uint16_t>> times;
        for (const auto& r : m.logged.Find(s.key)->written)
            times.emplace_back(r.time, r.ms);
        EXPECT_EQ(times, c.times);
    }
}

// Records keep values widened to 32 bits: type 1 fits a sign-extended int8, type 2 an int16, types
// 9 and 10 unsigned 8 and 16 bits, type 0 a bit.
TEST(LoggedGenerators, HistoryValuesAreWidenedForTheRecordAndNarrowOnTheWire)
{
    CUnitModel m = Unit(8);
    CTableSpec s;
    s.key = {14, NoAddress};
    s.count = 400;
    s.variables = 40;
    s.dataType = -1;
    s.quality = -1;
    ASSERT_TRUE(AddLoggedTable(m, s, nullptr));
    std::set<uint8_t> types;
    for (const auto& r : m.logged.Find(s.key)->written) {
        types.insert(r.dataType);
        // Every record other than data type 0 is marked analog.
        EXPECT_EQ(r.analog, r.dataType != 0);
        switch (r.dataType) {
        case 0:
            EXPECT_LE(r.value, 1u);
            break;
        case 1:
            EXPECT_EQ(int32_t(r.value), int8_t(r.value));
            break;
        case 2:
            EXPECT_EQ(int32_t(r.value), int16_t(r.value));
            break;
        case 9:
            EXPECT_LE(r.value, 0xFFu);
            break;
        case 10:
            EXPECT_LE(r.value, 0xFFFFu);
            break;
        }
    }
    // Forty variables draw every kind of value.
    EXPECT_EQ(types, (std::set<uint8_t>{0, 1, 2, 3, 4, 9, 10, 11}));
}

TEST(LoggedGenerators, AppendedRecordsAreSeenBySessionsOpenedAfter)
{
    CUnitModel m = Unit(6);
    CTableSpec s;
    s.key = DigitalChrono;
    s.count = 10;
    s.start = kLoggedAt;
    ASSERT_TRUE(AddLoggedTable(m, s, nullptr));
    auto open = [&] {
        // Whole table, milliseconds.
        auto d = Ask(m, {0x49, 1, 1, 0x44, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
        // The open reply gives the session number at data offset 3 and the record count at 5.
        return std::make_pair(Le(d, 3), Le32(d, 5));
    };
    auto [before, countBefore] = open();
    EXPECT_EQ(countBefore, 10u);
    // Three records in the same second as the newest: they must all be there.
    int64_t newest = m.logged.Find(s.key)->written.back().time;
    // Three records starting in the newest record's second: a session that cut by whole seconds
    // could lose them.
    ASSERT_TRUE(AppendLogged(m, s.key, 3, newest * 1000, 0, nullptr));
    auto held = m.logged.Find(s.key)->Held();
    ASSERT_EQ(held.size(), 13u);
    for (size_t i = 10; i < 13; ++i)
        EXPECT_EQ(held[i].time, newest);
    auto [after, countAfter] = open();
    EXPECT_EQ(countAfter, 13u);
    // The session opened before keeps what it had: one block of ten records.
    auto block = Ask(m, {0x49, 2, uint8_t(before), uint8_t(before >> 8), 0});
    EXPECT_EQ(block[2], 10);
    // Bit 0 of the status clear: no block follows, so the old session ends at its ten records.
    EXPECT_EQ(block[1] & 0x01, 0);
    (void)after;
}

TEST(LoggedGenerators, AppendedChronologyEntriesMoveThePointer)
{
    CUtcZone utc;
    CUnitModel m = Unit(0, 5402);
    // Appends without a time take the unit's clock reading, here kLoggedAt + 100.
    m.clock.SetReading(kLoggedAt + 100, false);
    CTableSpec s;
    s.key = DigitalChrono;
    s.capacity = 6;
    s.count = 4;
    s.start = kLoggedAt - 3600;
    ASSERT_TRUE(AddLoggedTable(m, s, nullptr));
    // Three in the unit's current second (its clock), past the ring's end.
    ASSERT_TRUE(AppendLogged(m, s.key, 3, std::nullopt, 0, nullptr));
    const CLoggedTable& t = *m.logged.Find(s.key);
    EXPECT_TRUE(t.ring.wrapped);
    // Seven 8-byte entries in six slots: the seventh lands in slot 1, so the pointer is 1 × 8 = 8
    // bytes past the bottom.
    EXPECT_EQ(t.ring.pointer, 8u);
    auto read = ReadChronology(m, false);
    ASSERT_EQ(read.size(), 6u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(read[i].time, kLoggedAt + 100);
    // A raw entry takes a slot but is no record.
    ASSERT_TRUE(AppendLoggedEntry(m, s.key, {0, 0x5D, 1, 1, 1, 1, 0, 1}, nullptr));
    EXPECT_EQ(t.Held().size(), 5u);
    // The raw entry pushes one record out of the held six, yet the ring still reads back six
    // entries.
    EXPECT_EQ(ReadChronology(m, false).size(), 6u);
}

TEST(LoggedGenerators, UnitTextSetsUpTables)
{
    CUtcZone utc;
    CUnitModel m;
    std::string error;
    ASSERT_TRUE(ParseUnitText("device family=0 version=5402\n"
                              "chrono digital count=300 capacity=256 step=20 seed=7\n"
                              "chrono analog count=40 step=500ms variables=3\n"
                              "sampling 0 period=60 format=2 count=100 start=2024-06-01T00:00:00\n"
                              "sampling 3 period=10 format=3 variable=0x5A10 bank=1 extended=1 bottom=0xBF00 "
                              "top=0x0200 count=200\n",
                              m, &error))
        << error;
    EXPECT_EQ(m.logged.tables.size(), 4u);
    // 300 written into 256 slots keeps 256.
    EXPECT_EQ(m.logged.Find(DigitalChrono)->Held().size(), 256u);
    EXPECT_EQ(m.logged.Find(AnalogChrono)->written.size(), 40u);
    EXPECT_EQ(m.logged.Find(SamplingTable(0))->written.front().time, Utc(2024, 6, 1, 0, 0, 0));
    EXPECT_EQ(m.areas[SystemArea][SamplingCountOffset], 4);
    // 0x100 bytes up to the base and 0x200 in the next bank: 192 samples of 4 bytes.
    CSamples read = ReadFamily0Sampling(m, 3);
    EXPECT_EQ(read.values.size(), 192u);

    CUnitModel h;
    ASSERT_TRUE(ParseUnitText("device family=7\n"
                              "history 20 0x0100 count=50 step=1500ms datatype=mixed quality=mixed\n"
                              "sampling 2 period=10 count=5 compress=1\n"
                              "alarmtable count=12 step=3600\n"
                              "logtable 1 2 count=5\n",
                              h, &error))
        << error;
    EXPECT_EQ(h.words[HistorySamplingCountWord], 3);
    EXPECT_EQ(h.logged.Find(LogTable(1, 2))->written.size(), 5u);
    // The second alarm's first long is one step=3600 later than the first record's time.
    EXPECT_EQ(h.logged.Find(AlarmTable)->written[1].longs[0], 1704067200u + 3600);
}

// A wave's samples, as a client reads them back: each within the range and off the sine about
// its middle (rising from the table's start) by no more than the noise; a real table holds them
// as reals.
TEST(LoggedGenerators, AWaveSamplingTableFollowsItsSineWithinItsRange)
{
    CUtcZone utc;
    const struct
    {
        const char* line; // after "sampling 0 period=60 count=150 start=2024-06-01T00:00:00 "
        int64_t low, high, noise;
        uint32_t cycleS;
        bool real;
    } cases[] = {
        {"format=2 wave=sine min=-20 max=80 cycle=5400", -20, 80, 0, 5400, false},
        {"format=2 wave=sine min=20 max=80 cycle=5400 noise=1", 20, 80, 1, 5400, false},
        {"format=0 wave=sine min=0 max=255 cycle=2400 noise=40 seed=5", 0, 255, 40, 2400, false},
        {"format=3 variable=0x5A00 wave=sine min=100 max=140 cycle=3600 noise=3", 100, 140, 3, 3600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CUnitModel m;
        std::string error;
        ASSERT_TRUE(ParseUnitText(std::string("device family=0 version=5402\n"
                                              "sampling 0 period=60 count=150 start=2024-06-01T00:00:00 ") +
                                      c.line + "\n",
                                  m, &error))
            << error;
        const auto held = NewestFirst(m.logged.Find(SamplingTable(0))->Held());
        const CSamples read = ReadFamily0Sampling(m, 0);
        ASSERT_EQ(read.values.size(), held.size());
        // Amplitude is half the range minus the noise, so sine plus noise stays inside it: min=20
        // max=80 noise=1 gives middle 50 and amplitude 29.
        const double middle = double(c.low + c.high) / 2;
        const double amplitude = double(c.high - c.low) / 2 - double(c.noise);
        std::set<int64_t> deviations;
        for (size_t k = 0; k < held.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(read.values[k], held[k].value);
            const int64_t value =
                c.real ? int64_t(std::bit_cast<float>(read.values[k])) : int64_t(int32_t(read.values[k]));
            EXPECT_GE(value, c.low);
            EXPECT_LE(value, c.high);
            // Phase starts at zero at the table's start, 2024-06-01 00:00:00, so the wave rises
            // from the middle.
            const double phase =
                2 * std::numbers::pi * double(held[k].time - Utc(2024, 6, 1, 0, 0, 0)) / double(c.cycleS);
            const int64_t sine = std::llround(middle + amplitude * std::sin(phase));
            EXPECT_LE(std::abs(value - sine), c.noise) << value << " against " << sine;
            deviations.insert(value - sine);
        }
        // The noise is drawn, not a constant offset.
        EXPECT_EQ(deviations.size() > 1, c.noise > 0);
    }
}

TEST(LoggedGenerators, UnitTextRefusesTablesThatCannotBe)
{
    const struct
    {
        const char* text;
        const char* why;
    } cases[] = {
        {"chrono digital count=3\n", "device line"},
        {"device family=2\nchrono digital\n", "device line"},
        {"device family=0\nchrono digital\nchrono digital\n", "given already"},
        {"device family=0\nchrono digital bottom=0x2000\nchrono analog bottom=0x2010\n", "overlaps"},
        {"device family=0\nsampling 0 period=7\n", "period code"},
        {"device family=0 version=4000\nsampling 0 period=1000\n", "seconds, minutes or hours"},
        {"device family=0 version=4000\nsampling 0 period=20ms\n", "seconds, minutes or hours"},
        {"device family=1\nsampling 0 period=30\n", "whole minutes"},
        {"device family=1\nsampling 0 period=60 format=1\n", "record size"},
        {"device family=0 version=5000\nsampling 0 bank=1\n", "5130"},
        {"device family=0\nsampling 0 extended=1\n", "top="},
        {"device family=0\nsampling 0 capacity=40000\n", "runs past"},
        {"device family=0\nsampling 0 format=2 capacity=3 extended=1 top=3\n", "no capacity="},
        {"device family=0\nsampling 0 bottom=0xBFFF extended=1 top=0x0002 format=2\n", "whole entries"},
        {"device family=0\nchrono digital ms=1\n", "history tables"},
        {"device family=7\nchrono digital capacity=5\n", "tables in memory"},
        {"device family=7\nchrono digital period=5\n", "sampling tables"},
        {"device family=7\nsampling 0 step=5\n", "period="},
        {"device family=5\nlogtable 1 2\n", "families 7 and 8"},
        {"device family=0\nalarmtable\n", "families 5 to 8"},
        {"device family=7\nhistory 6 300\n", "0-255"},
        {"device family=7\nhistory 32 0\n", "out of range"},
        {"device family=0\nchrono digital variable=0x7FFF variables=2\n", "15 bits"},
        {"device family=7\nhistory 20 1 start=2024-13-01T00:00:00\n", "not a date"},
        {"device family=7\nhistory 20 1 step=5s\n", "not a number"},
        {"device family=7\nhistory 20 1 datatype=16\n", "out of range"},
        {"device family=0\nsampling 0 wave=sine min=0 max=10\n", "needs min=, max= and cycle="},
        {"device family=0\nsampling 0 wave=square min=0 max=10 cycle=60\n", "wave= takes sine"},
        {"device family=0\nsampling 0 wave=sine min=0 max=10 cycle=0\n", "needs a cycle"},
        {"device family=0\nsampling 0 format=0 wave=sine min=0 max=300 cycle=60\n", "0 to 255"},
        {"device family=0\nsampling 0 wave=sine min=10 max=0 cycle=60\n", "min first"},
        {"device family=0\nsampling 0 wave=sine min=0 max=10 cycle=60 noise=11\n", "noise"},
        {"device family=0\nsampling 0 min=3\n", "is for a wave"},
        {"device family=0\nchrono digital wave=sine\n", "sampling tables"},
        {"device family=7\nsampling 0 period=10 wave=sine min=0 max=10 cycle=60\n", "in memory"},
    };
    // Each text must be refused, and the error must contain the case's phrase, so the right check
    // is the one that fired.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CUnitModel m;
        std::string error;
        EXPECT_FALSE(ParseUnitText(c.text, m, &error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

} // namespace
