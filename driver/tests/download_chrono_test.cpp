// The chronology reader through canned replies: the circular buffer read from the newest entry
// back, wrapped, cut at the start time, corrected for entries written meanwhile, and entries
// with impossible dates left out.
#include "clock_support.h"
#include "download_support.h"

using namespace dltest;
using tagtest::CCannedUnit;

namespace {

constexpr uint8_t kChronoStation = 5;
Bytes Pointers(uint8_t function, uint16_t bottom, uint16_t top, uint16_t write, bool wrapped,
               bool bigEndian = true)
{
    return PointersReply(kChronoStation, function, bottom, top, write, wrapped, bigEndian);
}

Bytes Memory(const Bytes& bytes)
{
    return MemoryReply(kChronoStation, bytes);
}

Bytes Year(uint16_t twoDigits)
{
    return WordReply(kChronoStation, twoDigits);
}

// The entries of slots [first, end) of a buffer whose slot k holds the entry at second times[k].
Bytes Slots(const std::vector<int>& times, size_t first, size_t end)
{
    Bytes bytes;
    for (size_t k = first; k < end; ++k)
        bytes = Join({bytes, DigitalEntry(times[k], uint16_t(0x100 + k), int(k % 2))});
    return bytes;
}

CRecord Digital(int seconds, size_t slot)
{
    return {kJan2024 + uint32_t(seconds), uint16_t(0x100 + slot), 3, uint32_t(slot % 2), 0};
}

class ChronologyReader : public testing::Test
{
protected:
    int Download(uint32_t table, uint32_t flags, uint32_t start = 0, int32_t deviceType = 0,
                 int32_t os = 4000)
    {
        return PellinDownloadDB2(CCannedUnit::Handle(), deviceType, kChronoStation, 0, table, os, flags,
                                 start, &CEventLog::Callback, m_log.User(), m_records.Out(), &m_count, 0, 0);
    }
    std::vector<CRecord> Got(size_t size = 12) { return Records(m_records.Get(), m_count, size); }

    clocktest::CLocalZone m_zone{"UTC0"};
    CCannedUnit m_unit;
    CEventLog m_log;
    CDriverArray m_records;
    int32_t m_count = -1;
    // Eight slots of 8 bytes from 0x0100; the buffer has wrapped and the next entry goes to
    // slot 3, so slot 3 is the oldest and slot 2 the newest.
    std::vector<int> m_times{105, 106, 107, 100, 101, 102, 103, 104};
};

TEST_F(ChronologyReader, WrappedBufferReadFromTheNewestEntryBack)
{
    m_unit.Queue(Year(24));
    m_unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0118, true));
    m_unit.Queue(Memory(Slots(m_times, 0, 3)));
    m_unit.Queue(Memory(Slots(m_times, 3, 8)));
    m_unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0118, true));
    ASSERT_TRUE(Download(1, PELLIN_DB_NOSORT)) << std::hex << GetLastError();
    EXPECT_EQ(Hexes(m_unit.Requests()), "05 04 56 05 00 01 31 C7\n" // the unit's year
                                        "05 19 00 6A 51\n"          // the pointers
                                        "05 63 00 01 04 18 97 4C\n" // slots 0-2, bank 0
                                        "05 63 18 01 04 28 91 F8\n" // slots 3-7
                                        "05 19 00 6A 51\n");        // the pointers again
    // Unsorted: as read, newest first: slots 2, 1, 0, then 7 down to 3.
    std::vector<CRecord> want;
    for (size_t slot : {2, 1, 0, 7, 6, 5, 4, 3})
        want.push_back(Digital(m_times[slot], slot));
    EXPECT_EQ(Got(), want);
    // Events: table start, data (-1, 8 entries), one progress per read, table end, done.
    EXPECT_EQ(m_log.Kinds(), (std::vector<uint32_t>{3, 6, 5, 5, 4, 2}));
    EXPECT_EQ(m_log.Events()[1].total, 8);
    EXPECT_EQ(m_log.Events()[1].code, -1);
}

TEST_F(ChronologyReader, StartTimeEndsTheTable)
{
    m_unit.Queue(Year(24));
    m_unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0118, true));
    m_unit.Queue(Memory(Slots(m_times, 0, 3)));
    m_unit.Queue(Memory(Slots(m_times, 3, 8)));
    m_unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0118, true));
    // Records after 00:01:42: slots 6, 7, 0, 1, 2; slot 5 (at the start time) ends the table.
    ASSERT_TRUE(Download(1, PELLIN_DB_AFTER_TIME, kJan2024 + 102)) << std::hex << GetLastError();
    EXPECT_EQ(Got(), (std::vector<CRecord>{Digital(103, 6), Digital(104, 7), Digital(105, 0), Digital(106, 1),
                                           Digital(107, 2)}));
}

TEST_F(ChronologyReader, EntriesWrittenMeanwhileDropTheOldestRead)
{
    struct CCase
    {
        const char* what;
        uint16_t newWrite;
        size_t kept;
    };
    const CCase cases[] = {
        {"nothing written", 0x0118, 8},
        {"two entries written: slots 3 and 4 now hold newer data", 0x0128, 6},
        {"a whole lap but one", 0x0110, 1},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCannedUnit unit;
        unit.Queue(Year(24));
        unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0118, true));
        unit.Queue(Memory(Slots(m_times, 0, 3)));
        unit.Queue(Memory(Slots(m_times, 3, 8)));
        unit.Queue(Pointers(0x19, 0x0100, 0x0140, c.newWrite, true));
        CDriverArray records;
        int32_t count = 0;
        ASSERT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), 0, kChronoStation, 0, 1, 4000, PELLIN_DB_NOSORT,
                                      0, nullptr, 0, records.Out(), &count, 0, 0));
        std::vector<CRecord> got = Records(records.Get(), count, 12);
        ASSERT_EQ(got.size(), c.kept);
        // The newest survive; the oldest go.
        EXPECT_EQ(got.front(), Digital(107, 2));
        if (c.kept == 6) {
            EXPECT_EQ(got.back(), Digital(102, 5));
        }
    }
}

TEST_F(ChronologyReader, ImpossibleDatesAreSkippedAndReadingGoesOn)
{
    Bytes bad1 = DigitalEntry(10, 0x20, 0);
    bad1[1] = 13; // month 13
    Bytes bad2 = DigitalEntry(10, 0x21, 0);
    bad2[4] = 60; // minute 60
    Bytes bad3 = DigitalEntry(10, 0x22, 0);
    bad3[1] = 2;
    bad3[2] = 30; // 30 February
    m_unit.Queue(Year(24));
    m_unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0128, false));
    m_unit.Queue(Memory(Join({DigitalEntry(1, 0x10, 1), bad1, bad2, bad3, DigitalEntry(2, 0x11, 0)})));
    m_unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0128, false));
    ASSERT_TRUE(Download(1, 0)) << std::hex << GetLastError();
    EXPECT_EQ(Got(), (std::vector<CRecord>{{kJan2024 + 1, 0x10, 3, 1, 0}, {kJan2024 + 2, 0x11, 3, 0, 0}}));
}

TEST_F(ChronologyReader, YearInTheMonthNibble)
{
    // The high nibble h of the month byte gives the year within the clock's decade:
    // decade + h - 1, ten years earlier when that is after the clock's year.
    struct CCase
    {
        uint8_t monthByte;
        uint16_t clockYear;
        int64_t want; // 1 January of the year, UTC
    };
    const CCase cases[] = {
        {0x51, 24, 1704067200}, // h = 5 in 2024: 2024
        {0x31, 24, 1640995200}, // h = 3: 2022
        {0x61, 24, 1420070400}, // h = 6 would be 2025, after 2024: 2015
        {0x01, 24, 1704067200}, // no nibble: the year byte (124)
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(int(c.monthByte));
        Bytes entry = DigitalEntry(0, 0x30, 1);
        entry[0] = c.monthByte >> 4 ? 77 : 124; // ignored when the nibble is there
        entry[1] = c.monthByte;
        CCannedUnit unit;
        unit.Queue(Year(c.clockYear));
        unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0108, false));
        unit.Queue(Memory(entry));
        unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0108, false));
        CDriverArray records;
        int32_t count = 0;
        ASSERT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), 0, kChronoStation, 0, 1, 4000, 0, 0, nullptr, 0,
                                      records.Out(), &count, 0, 0));
        ASSERT_EQ(count, 1);
        EXPECT_EQ(Records(records.Get(), count, 12)[0].time, uint32_t(c.want));
    }
}

TEST_F(ChronologyReader, EmptyAndCorruptPointers)
{
    struct CCase
    {
        const char* what;
        uint16_t bottom, top, write;
        bool wrapped;
        bool ok;
    };
    const CCase cases[] = {
        {"bottom equals top", 0x0100, 0x0100, 0x0100, false, true},
        {"nothing written yet", 0x0100, 0x0140, 0x0100, false, true},
        {"write pointer below bottom", 0x0100, 0x0140, 0x00F8, false, false},
        {"write pointer at top", 0x0100, 0x0140, 0x0140, true, false},
        {"bottom above top", 0x0140, 0x0100, 0x0120, false, false},
        {"write pointer inside an entry", 0x0100, 0x0140, 0x0104, false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCannedUnit unit;
        unit.Queue(Year(24));
        unit.Queue(Pointers(0x19, c.bottom, c.top, c.write, c.wrapped));
        CEventLog log;
        CDriverArray records;
        int32_t count = -1;
        int ok = PellinDownloadDB2(CCannedUnit::Handle(), 0, kChronoStation, 0, 1, 4000, 0, 0,
                                   &CEventLog::Callback, log.User(), records.Out(), &count, 0, 0);
        EXPECT_EQ(ok != 0, c.ok);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(records.Get(), nullptr);
        if (c.ok) {
            // No data event for an empty table, and no memory read.
            EXPECT_EQ(log.Kinds(), (std::vector<uint32_t>{3, 4, 2}));
            EXPECT_EQ(unit.Requests().size(), 2u);
        } else {
            EXPECT_EQ(GetLastError(), PELLIN_ERR_MEMORY_CORRUPTED);
        }
    }
}

TEST_F(ChronologyReader, Type101AnalogEntries)
{
    // Little-endian pointers and entries: time (4), identifier low byte, identifier high bits,
    // value (4); memory bank -1 (sent as 3).
    Bytes entries;
    for (int k = 0; k < 6; ++k) {
        Le32(entries, kJan2024 + uint32_t(k));
        entries.push_back(uint8_t(0x40 + k));
        entries.push_back(0x01);
        Le32(entries, uint32_t(-1000 * k));
    }
    m_unit.Queue(Pointers(0x1A, 0x0200, 0x0250, 0x023C, false, false));
    m_unit.Queue(Memory(entries));
    m_unit.Queue(Pointers(0x1A, 0x0200, 0x0250, 0x023C, false, false));
    ASSERT_TRUE(Download(2, PELLIN_DB_ANALOGFLAG, 0, 0x0101)) << std::hex << GetLastError();
    EXPECT_EQ(Hexes(m_unit.Requests()), "05 1A 00 6A A1\n05 63 00 02 03 3C 65 67\n05 1A 00 6A A1\n");
    std::vector<CRecord> got = Got();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], (CRecord{kJan2024, 0x0140, 0x0103, 0, 0}));
    EXPECT_EQ(got[5], (CRecord{kJan2024 + 5, 0x0145, 0x0103, uint32_t(-5000), 0}));
}

// Family 0: time fields, identifier (high, low), the value as a big-endian signed word. The
// records say it is signed, so that a caller does not read a negative value as a huge one.
TEST_F(ChronologyReader, Family0AnalogValuesAreSignedWords)
{
    const int16_t values[] = {0, 1, -1, -5000, 32767, -32768};
    Bytes entries;
    for (int k = 0; k < 6; ++k) {
        const uint16_t word = uint16_t(values[k]);
        entries = Join({entries, Bytes{124, 1, 1, 0, 0, uint8_t(k), 0x01, uint8_t(0x40 + k), uint8_t(word >> 8),
                                       uint8_t(word)}});
    }
    m_unit.Queue(Year(24));
    m_unit.Queue(Pointers(0x1A, 0x0200, 0x0250, 0x023C, false));
    m_unit.Queue(Memory(entries));
    m_unit.Queue(Pointers(0x1A, 0x0200, 0x0250, 0x023C, false));
    ASSERT_TRUE(Download(2, PELLIN_DB_ANALOGFLAG)) << std::hex << GetLastError();
    std::vector<CRecord> got = Got();
    ASSERT_EQ(got.size(), 6u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(got[size_t(k)], (CRecord{kJan2024 + uint32_t(k), uint16_t(0x0140 + k),
                                           uint16_t(3 | PELLIN_DB_STATUS_SIGNED | PELLIN_DB_STATUS_ANALOG),
                                           uint32_t(int32_t(values[k])), 0}))
            << values[k];
}

TEST_F(ChronologyReader, VariableCodesFromOsVersion5000)
{
    m_unit.Queue(Year(24));
    m_unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0118, false));
    m_unit.Queue(
        Memory(Join({DigitalEntry(1, 0x10, 1), DigitalEntry(2, 0x11, 0), DigitalEntry(3, 0x10, 0)})));
    m_unit.Queue(Pointers(0x19, 0x0100, 0x0140, 0x0118, false));
    ASSERT_TRUE(Download(1, PELLIN_DB_VARCODES, 0, 0, 5000)) << std::hex << GetLastError();
    std::vector<int32_t> codes;
    for (const CEvent& e : m_log.Events()) {
        if (e.event == 6)
            codes.push_back(e.code);
    }
    // The table's start, then each new (byte 0 << 16 | identifier) once.
    EXPECT_EQ(codes, (std::vector<int32_t>{-1, 124 << 16 | 0x10, 124 << 16 | 0x11}));
}

} // namespace
