// The sampling reader: descriptors decoded field by field, tables over one or two memory banks,
// the count of samples after a start time, times stepped back by periods in milliseconds, and
// whole tables read through canned replies.
#include "clock_support.h"
#include "download_support.h"

#include "commerror.h"
#include "downloadrecords.h"
#include "samplingframes.h"

#include <functional>
#include <optional>

using namespace dltest;
using tagtest::CCannedUnit;

namespace {

constexpr uint8_t kStation = 5;

// A type 0x101 descriptor reply, little-endian.
Bytes T101Descriptor(uint16_t address, uint16_t minutes, uint8_t recordSize, uint16_t bottom, uint16_t top,
                     uint16_t write, uint32_t last, bool wrapped)
{
    // Thirty-three bytes go ahead of the CRC: three header bytes and 30 of data, which is the
    // count stored in r[2]. Bytes left unset stay zero.
    Bytes r(33, 0);
    r[0] = kStation;
    r[1] = 0x18;
    r[2] = 30;
    // Multi-byte fields go in low byte first, which is why the decode test below expects bigEndian
    // to be false for this family.
    r[4] = uint8_t(address);
    r[5] = uint8_t(address >> 8);
    r[6] = uint8_t(minutes);
    r[7] = uint8_t(minutes >> 8);
    r[8] = 0x02;
    r[9] = recordSize;
    r[12] = uint8_t(bottom);
    r[13] = uint8_t(bottom >> 8);
    r[14] = uint8_t(top);
    r[15] = uint8_t(top >> 8);
    r[18] = uint8_t(write);
    r[19] = uint8_t(write >> 8);
    // The last-sample time fills bytes 28 to 31, low byte first.
    for (int i = 0; i < 4; ++i)
        r[28 + size_t(i)] = uint8_t(last >> (8 * i));
    // A final byte of 2 marks the table as wrapped; 0 leaves it unwrapped.
    r[32] = wrapped ? 2 : 0;
    return WithCrc(r);
}

// Copies the bytes into the frame's buffer and records the length including the CRC, so the
// decoder sees the reply a unit would have sent.
tags::CReplyFrame Frame(const Bytes& withCrc)
{
    tags::CReplyFrame frame;
    std::copy(withCrc.begin(), withCrc.end(), frame.Buffer());
    frame.SetLengthWithCrc(uint32_t(withCrc.size()));
    return frame;
}

// Runs body and returns the code of any CCommError it throws, or 0 when it returns normally. Other
// exception types pass through to the test.
uint32_t ErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const CCommError& e) {
        return e.Code();
    }
    return 0;
}

class SamplingFrames : public testing::Test
{
protected:
    // The zone is UTC0, so descriptor times decode with no local offset and expectations can be
    // written as kJan2024 plus seconds.
    clocktest::CLocalZone m_zone{"UTC0"};
};

TEST_F(SamplingFrames, Family0Descriptors)
{
    struct CCase
    {
        const char* what;
        int32_t os;
        CF0Descriptor d;
        uint64_t periodMs;
        bool ms;
        uint8_t size;
        uint8_t format;
        uint16_t address;
    };
    // Starts from a default CF0Descriptor and applies one lambda. The cases set several fields in
    // one expression with the comma operator.
    auto with = [](auto change) {
        CF0Descriptor d;
        change(d);
        return d;
    };
    // Before OS 5000, period and unitOrTerminal give a length with a unit: unit 0 gives hours (3 h
    // = 10,800,000 ms), 1 gives minutes (15 min = 900,000 ms) and 9 gives seconds. From 5000 on,
    // period is a code: 15 is an hour and 21 is 10 ms with millisecondPeriod set. Kind 1 gives
    // 1-byte records of format 0, and kind 3 gives 4-byte records of format 3.
    const CCase cases[] = {
        {"before 5000: 3 hours", 4000,
         with([](CF0Descriptor& d) { d.period = 3, d.unitOrTerminal = 0, d.addressLittleEndian = false; }),
         3 * 3600000ull, false, 2, 2, 0x1234},
        {"before 5000: 15 minutes", 4000,
         with([](CF0Descriptor& d) { d.period = 15, d.unitOrTerminal = 1, d.addressLittleEndian = false; }),
         900000, false, 2, 2, 0x1234},
        {"before 5000: 7 seconds, 1-byte records", 4000, with([](CF0Descriptor& d) {
             d.period = 7, d.unitOrTerminal = 9, d.kind = 1, d.addressLittleEndian = false;
         }),
         7000, false, 1, 0, 0x1234},
        {"code 15: an hour, unsigned 16", 5000, with([](CF0Descriptor& d) { d.period = 15, d.kind = 0; }),
         3600000, false, 2, 1, 0x1234},
        {"code 21: 10 ms, 32-bit", 5000, with([](CF0Descriptor& d) { d.period = 21, d.kind = 3; }), 10, true,
         4, 3, 0x1234},
        {"codes above 22 count as 22", 5000, with([](CF0Descriptor& d) { d.period = 200; }), 20, true, 2, 2,
         0x1234},
    };
    // Fields the cases leave alone keep CF0Descriptor's defaults, so every case decodes the same
    // value type, pointers and last time. Only period, size, format and address vary.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        sampling::CDescriptor d =
            sampling::DecodeDescriptor(Frame(F0Descriptor(c.d)), download::Family::Zero, c.os);
        EXPECT_EQ(d.periodMs, c.periodMs);
        EXPECT_EQ(d.millisecondPeriod, c.ms);
        EXPECT_EQ(d.recordSize, c.size);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.variable, c.address);
        EXPECT_EQ(d.valueType, 1);
        EXPECT_EQ(d.write, 0x1010);
        EXPECT_EQ(d.bottom, 0x1000);
        EXPECT_EQ(d.top, 0x1100);
        EXPECT_EQ(d.lastTime, kJan2024 + 600);
    }

    // The bank fields from 5130 on, the base from 5300 on when the reply carries it.
    CF0Descriptor banked;
    banked.bankOrg = 3;
    banked.extended = true;
    banked.bankEc = true;
    banked.base = 0x7000;
    sampling::CDescriptor old =
        sampling::DecodeDescriptor(Frame(F0Descriptor(banked)), download::Family::Zero, 5100);
    // At 5100 the bank fields are ignored even though the reply holds them, so bankOrg reads 0 and
    // extended reads false.
    EXPECT_EQ(old.bankOrg, 0);
    EXPECT_FALSE(old.extended);
    sampling::CDescriptor d5130 =
        sampling::DecodeDescriptor(Frame(F0Descriptor(banked)), download::Family::Zero, 5130);
    EXPECT_EQ(d5130.bankOrg, 3);
    EXPECT_TRUE(d5130.extended && d5130.writeInExtension);
    // At 5130 the bank fields are taken but the base is not; it stays 0 until 5300.
    EXPECT_FALSE(d5130.base);
    sampling::CDescriptor d5300 =
        sampling::DecodeDescriptor(Frame(F0Descriptor(banked)), download::Family::Zero, 5300);
    EXPECT_EQ(d5300.base, 0x7000);

    // A real: 32-bit format at a variable whose high byte is 0x5A.
    CF0Descriptor real;
    real.kind = 3;
    real.address = 0x5A10;
    EXPECT_TRUE(sampling::DecodeDescriptor(Frame(F0Descriptor(real)), download::Family::Zero, 5000).real);
}

TEST_F(SamplingFrames, Type101RecordSizeGivesTheFormat)
{
    // The byte is a record size; read as the format it agreed only for 2.
    struct CCase
    {
        uint8_t size;
        uint8_t format;
    };
    // Record sizes 1, 2 and 4 map to formats 0, 2 and 3. A period of 5 minutes becomes 300,000 ms,
    // and the last time is taken as given, with no offset.
    for (CCase c : {CCase{1, 0}, CCase{2, 2}, CCase{4, 3}}) {
        SCOPED_TRACE(int(c.size));
        sampling::CDescriptor d = sampling::DecodeDescriptor(
            Frame(T101Descriptor(0x0400, 5, c.size, 0x100, 0x200, 0x120, kJan2024, true)),
            download::Family::Type101, 0);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.recordSize, c.size);
        EXPECT_EQ(d.periodMs, 300000u);
        EXPECT_EQ(d.lastTime, kJan2024);
        EXPECT_TRUE(d.wrapped);
        EXPECT_FALSE(d.bigEndian);
    }
}

TEST_F(SamplingFrames, DescriptorsThatCannotBeUsed)
{
    // With unit 0 at OS 4000, a period of 0 is zero hours. That value would be divided by, so the
    // decoder rejects it as corrupted memory.
    CF0Descriptor zeroPeriod;
    zeroPeriod.period = 0;
    zeroPeriod.unitOrTerminal = 0;
    CF0Descriptor badDate;
    // Setting time[1] to 13 puts the month of the last-sample time out of range.
    badDate.time[1] = 13;
    // The descriptor cut to `length` bytes ahead of its CRC, its byte count agreeing.
    auto shortened = [](size_t length) {
        Bytes reply = F0Descriptor(CF0Descriptor{});
        // The reply is trimmed before a fresh CRC is added, and its byte count is set to length
        // minus the three header bytes, so only the shortness is at fault.
        reply.resize(length);
        reply[2] = uint8_t(length - 3);
        return WithCrc(reply);
    };
    struct CCase
    {
        const char* what;
        Bytes reply;
        download::Family family;
        int32_t os;
        uint32_t error;
    };
    // A reply with a byte count of 0 reads as no such table, not as a short reply. Record size 3
    // fits no format, and record size 0 would be a divisor.
    const CCase cases[] = {
        {"no data: no such table", WithCrc({kStation, 0x18, 0}), download::Family::Zero, 5000,
         PELLIN_ERR_INVALID_TABLE},
        {"too short for its fields", shortened(32), download::Family::Zero, 4000,
         PELLIN_ERR_ILLEGAL_REPLY_LENGTH},
        {"bank byte missing from 5130", shortened(38), download::Family::Zero, 5130,
         PELLIN_ERR_ILLEGAL_REPLY_LENGTH},
        {"period 0 (a divisor)", F0Descriptor(zeroPeriod), download::Family::Zero, 4000,
         PELLIN_ERR_MEMORY_CORRUPTED},
        {"period 0 minutes", T101Descriptor(1, 0, 2, 0x100, 0x200, 0x120, kJan2024, false),
         download::Family::Type101, 0, PELLIN_ERR_MEMORY_CORRUPTED},
        {"record size 3", T101Descriptor(1, 1, 3, 0x100, 0x200, 0x120, kJan2024, false),
         download::Family::Type101, 0, PELLIN_ERR_MEMORY_CORRUPTED},
        {"record size 0 (a divisor)", T101Descriptor(1, 1, 0, 0x100, 0x200, 0x120, kJan2024, false),
         download::Family::Type101, 0, PELLIN_ERR_MEMORY_CORRUPTED},
        {"last sample in month 13", F0Descriptor(badDate), download::Family::Zero, 5000,
         PELLIN_ERR_MEMORY_CORRUPTED},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each reply is wrapped in a frame and decoded. ErrorOf yields 0 when nothing is thrown,
        // so a descriptor accepted in error fails the comparison.
        EXPECT_EQ(ErrorOf([&] { sampling::DecodeDescriptor(Frame(c.reply), c.family, c.os); }), c.error);
    }
}

TEST_F(SamplingFrames, LayoutsAndReads)
{
    // Every layout puts bottom in bank 2, so reads in an extension go to bank 3, and every layout
    // uses 2-byte records.
    auto descriptor = [](uint16_t bottom, uint16_t top, uint16_t write, bool wrapped, bool extended,
                         bool bankEc) {
        sampling::CDescriptor d;
        d.bottom = bottom;
        d.top = top;
        d.write = write;
        d.wrapped = wrapped;
        d.extended = extended;
        d.writeInExtension = bankEc;
        d.bankOrg = 2;
        d.recordSize = 2;
        return d;
    };
    struct CRead
    {
        int bank;
        uint16_t address;
        int size;
        // The defaulted == lets EXPECT_EQ compare whole vectors of reads.
        bool operator==(const CRead&) const = default;
    };
    struct CCase
    {
        const char* what;
        sampling::CDescriptor d;
        uint32_t limit;
        uint32_t used;
        uint32_t bytes;
        std::vector<CRead> reads;
    };
    // Reads run newest first, down from the write pointer, in pieces of at most 128 bytes. Single
    // bank, not wrapped: used = 0x10A0 - 0x1000 = 0xA0, read as 128 bytes at 0x1020 then 32 at
    // 0x1000. Wrapped: used is the whole span of 0x100, and 0x30 bytes are read as 16 below the
    // write pointer and then 32 below top, at 0x10E0.
    const CCase cases[] = {
        {"single bank, not wrapped",
         descriptor(0x1000, 0x1200, 0x10A0, false, false, false),
         0,
         0xA0,
         0xA0,
         {{2, 0x1020, 128}, {2, 0x1000, 32}}},
        {"single bank, wrapped: on from top",
         descriptor(0x1000, 0x1100, 0x1010, true, false, false),
         0,
         0x100,
         0x30,
         {{2, 0x1000, 16}, {2, 0x10E0, 32}}},
        {"extended, write pointer in the first bank",
         descriptor(0x7F00, 0x0080, 0x7F40, false, true, false),
         0x8000,
         0x40,
         0x40,
         {{2, 0x7F00, 64}}},
        {"extended, write pointer in the extension: down to 0, on from the limit",
         descriptor(0x7F00, 0x0100, 0x0020, false, true, true),
         0x8000,
         0x120,
         0x60,
         {{3, 0x0000, 32}, {2, 0x7FC0, 64}}},
        {"extended, wrapped: on from top in the extension",
         descriptor(0x7F00, 0x0100, 0x7F10, true, true, false),
         0x8000,
         0x200,
         0x30,
         {{2, 0x7F00, 16}, {3, 0x00E0, 32}}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // With a limit, the table runs from bottom up to the limit in bankOrg and on from 0 up to
        // top in the next bank. A write pointer of 0x0020 in the extension gives used = 0x100 +
        // 0x20 = 0x120, and 0x60 bytes are read as 32 at 0 in bank 3, then 64 at 0x7FC0 in bank 2.
        // Wrapped with a write pointer of 0x7F10, used = 0x100 + 0x100 = 0x200.
        sampling::CLayout layout = sampling::Layout(c.d, c.limit);
        EXPECT_EQ(layout.used, c.used);
        std::vector<CRead> reads;
        // The plan takes the layout and a byte count, so a count below used reads only the newest
        // part.
        for (const sampling::CRead& r : sampling::ReadPlan(layout, c.bytes))
            reads.push_back({r.bank, r.address, r.size});
        EXPECT_EQ(reads, c.reads);
    }
    struct CBad
    {
        const char* what;
        sampling::CDescriptor d;
        uint32_t limit;
    };
    // Rejected layouts: a write pointer below bottom or at top, bottom above top, an extended
    // bottom or first-bank write pointer past the limit, and a write pointer in the extension at
    // top. Each one gives corrupted memory.
    const CBad bad[] = {
        {"write pointer below bottom", descriptor(0x1000, 0x1100, 0x0F00, false, false, false), 0},
        {"write pointer at top", descriptor(0x1000, 0x1100, 0x1100, false, false, false), 0},
        {"bottom above top", descriptor(0x1100, 0x1000, 0x1100, false, false, false), 0},
        {"extended: bottom beyond the limit", descriptor(0x8100, 0x0100, 0x8100, false, true, false), 0x8000},
        {"extended: write pointer beyond the limit", descriptor(0x7F00, 0x0100, 0x8010, false, true, false),
         0x8000},
        {"extended: write pointer beyond top in the extension",
         descriptor(0x7F00, 0x0100, 0x0100, false, true, true), 0x8000},
    };
    for (const CBad& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf([&] { sampling::Layout(c.d, c.limit); }), PELLIN_ERR_MEMORY_CORRUPTED);
    }
}

TEST(SamplingCounts, SamplesAfterAStartTimeIn64Bits)
{
    // Only periodMs is set per case; SamplesAfter reads the period from the descriptor.
    sampling::CDescriptor d;
    struct CCase
    {
        uint64_t periodMs;
        uint32_t last;
        uint32_t start;
        uint64_t samples;
    };
    // The count is the span after the start in milliseconds, divided by the period and rounded up.
    // For example, 61 s is 61,000 ms over 60,000, which gives 2; one second at 20 ms gives 50; and
    // 1.7e9 s at 1 ms gives 1.7e12, past 32 bits. A last time at or before the start gives 0.
    const CCase cases[] = {
        {60000, 1000, 1000, 0},               // nothing after the start
        {60000, 1000, 2000, 0},               // the last sample older than the start
        {60000, 1060, 1000, 1},               // exactly one period
        {60000, 1061, 1000, 2},               // ceiling
        {1000, 1700000000, 0, 1700000000},    // a start of 0
        {1, 1700000000, 0, 1700000000000ull}, // past 32 bits
        {20, 1001, 1000, 50},
    };
    for (const CCase& c : cases) {
        d.periodMs = c.periodMs;
        EXPECT_EQ(sampling::SamplesAfter(c.last, c.start, d), c.samples) << c.periodMs << " " << c.last;
    }
}

TEST(SamplingCounts, StepBackInTotalMilliseconds)
{
    struct CCase
    {
        uint32_t time;
        uint16_t ms;
        uint64_t period;
        uint32_t wantTime;
        uint16_t wantMs;
    };
    // The period comes off the time as a whole count of milliseconds. For example, 100 s 200 ms
    // less 1500 ms is 98,700 ms, which is 98 s 700 ms, and 100 s 5 ms less 10 ms is 99 s 995 ms.
    // An hour taken from 100 s would go below zero, so StepBack returns false.
    const CCase cases[] = {
        {100, 5, 10, 99, 995},     {100, 500, 20, 100, 480},  {100, 0, 1, 99, 999},
        {100, 200, 1500, 98, 700}, {100, 200, 2000, 98, 200}, {100, 0, 3600000, 0, 0} /* cannot */,
    };
    for (const CCase& c : cases) {
        uint32_t time = c.time;
        uint16_t ms = c.ms;
        bool ok = download::StepBack(time, ms, c.period);
        // The failing case has no expected time; only the false return is checked.
        if (c.period == 3600000) {
            EXPECT_FALSE(ok);
            continue;
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(time, c.wantTime) << c.period;
        EXPECT_EQ(ms, c.wantMs) << c.period;
    }
}

// ---- Whole tables ----

class SamplingReader : public testing::Test
{
protected:
    clocktest::CLocalZone m_zone{"UTC0"};
    // Each test queues replies on the canned unit in the order the download asks for them, then
    // reads back the requests the unit received.
    CCannedUnit m_unit;
    CEventLog m_log;
    CDriverArray m_records;
    int32_t m_count = -1;
};

TEST_F(SamplingReader, ExtendedBankTable)
{
    // OS 5300: table 4 (sampling table 1) starts at 0x7FF0 in bank 2 and goes on in bank 3 up to
    // 0x0010; the write pointer is at 0x0008 in bank 3; 2-byte signed samples every minute, the
    // newest at 00:10:00. 12 samples are used; records after 00:03:30 are the newest 7.
    CF0Descriptor d;
    // The table spans 0x7FF0 up to 0x8000 in bank 2, which is 16 bytes or 8 samples, and 0 up to
    // 0x0008 in bank 3, which is 4 samples, giving the 12 used. From 00:03:30 to 00:10:00 is 390
    // s, or 6.5 periods, rounded up to 7 samples. Those 14 bytes are 8 from bank 3 and 6 from bank
    // 2.
    d.bottom = 0x7FF0;
    d.top = 0x0010;
    d.write = 0x0008;
    d.bankEc = true;
    d.extended = true;
    d.bankOrg = 2;
    d.base = 0x8000;
    d.address = 0x0321;
    m_unit.Queue(F0Descriptor(d));
    Bytes bank3, bank2;
    // Bank 3 is queued first because reads go newest first, down from the write pointer. The
    // samples are written big-endian.
    for (int16_t v : {-4, -3, -2, -1})
        Be16(bank3, uint16_t(v)); // samples at 00:07 .. 00:10
    for (int16_t v : {-7, -6, -5})
        Be16(bank2, uint16_t(v)); // samples at 00:04 .. 00:06 (the end of bank 2)
    m_unit.Queue(tagtest::CountedReply(kStation, 0x63, bank3));
    m_unit.Queue(tagtest::CountedReply(kStation, 0x63, bank2));
    // The descriptor is read a second time after the data, as the last line of the request dump
    // shows.
    m_unit.Queue(F0Descriptor(d));
    ASSERT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), 0, kStation, 0, 4, 5300, PELLIN_DB_AFTER_TIME,
                                  kJan2024 + 210, &CEventLog::Callback, m_log.User(), m_records.Out(),
                                  &m_count, 0, 0))
        << std::hex << GetLastError();
    // Descriptor of sampling table 1; 8 bytes below 0x0008 in bank 3 (area 7); 6 bytes below
    // the limit in bank 2 (area 6); the descriptor again.
    EXPECT_EQ(Hexes(m_unit.Requests()), "05 18 01 00 81 7F\n"
                                        "05 63 00 00 07 08 C7 B0\n"
                                        "05 63 FA 7F 06 06 46 E4\n"
                                        "05 18 01 00 81 7F\n");
    std::vector<CRecord> want;
    // The sample at minute m holds m - 11, so 00:04 holds -7 and 00:10 holds -1. The variable
    // 0x8321 combines the base 0x8000 with the address 0x0321.
    for (int minute = 4; minute <= 10; ++minute)
        want.push_back({kJan2024 + uint32_t(60 * minute), 0x8321, 1 | 4, uint32_t(int32_t(minute - 11)), 0});
    EXPECT_EQ(Records(m_records.Get(), m_count, 12), want);
    // The data event carries the variable's address.
    EXPECT_EQ(m_log.Events()[1].event, 6u);
    EXPECT_EQ(m_log.Events()[1].code, 0x0321);
    EXPECT_EQ(m_log.Events()[1].total, 7);
}

TEST_F(SamplingReader, OverwrittenSamplesAreDropped)
{
    // 16 one-byte samples read from a wrapped table of 16 bytes; meanwhile the unit wrote 3.
    CF0Descriptor d;
    d.bottom = 0x2000;
    d.top = 0x2010;
    // With the write pointer at 0x2008 in a 16-byte wrapped table, the newest 8 bytes lie at
    // 0x2000..0x2007 and are read first; the oldest 8 follow, from 0x2008 up to top.
    d.write = 0x2008;
    d.wrapped = true;
    d.kind = 1;
    d.period = 5; // 10 s
    m_unit.Queue(F0Descriptor(d));
    Bytes low, high;
    for (uint8_t v = 8; v < 16; ++v)
        low.push_back(v);
    for (uint8_t v = 0; v < 8; ++v)
        high.push_back(v);
    m_unit.Queue(tagtest::CountedReply(kStation, 0x63, low));
    m_unit.Queue(tagtest::CountedReply(kStation, 0x63, high));
    // The second descriptor shows three more writes, to 0x2008..0x200A. These overwrote the oldest
    // samples 0, 1 and 2, so 16 - 3 = 13 records remain, the first holding 15 and the last holding
    // 3.
    d.write = 0x200B;
    m_unit.Queue(F0Descriptor(d));
    ASSERT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), 0, kStation, 0, 3, 5000, PELLIN_DB_NOSORT, 0,
                                  nullptr, 0, m_records.Out(), &m_count, 0, 0))
        << std::hex << GetLastError();
    std::vector<CRecord> got = Records(m_records.Get(), m_count, 12);
    ASSERT_EQ(got.size(), 13u);
    EXPECT_EQ(got.front().value, 15u);
    EXPECT_EQ(got.back().value, 3u);
}

TEST_F(SamplingReader, MillisecondTables)
{
    CF0Descriptor d;
    d.period = 21; // 10 ms
    // With the default bottom, a write pointer of 0x1006 leaves three 2-byte samples.
    d.write = 0x1006;
    // Without the flag the table is refused.
    m_unit.Queue(F0Descriptor(d));
    EXPECT_FALSE(PellinDownloadDB2(CCannedUnit::Handle(), 0, kStation, 0, 3, 5000, 0, 0, nullptr, 0,
                                   m_records.Out(), &m_count, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);

    // A fresh unit is used, so its queue holds only this download's replies.
    CCannedUnit unit;
    unit.Queue(F0Descriptor(d));
    unit.Queue(tagtest::CountedReply(kStation, 0x63, {0, 1, 0, 2, 0, 3}));
    unit.Queue(F0Descriptor(d));
    CDriverArray records;
    int32_t count = 0;
    ASSERT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), 0, kStation, 0, 3, 5000, PELLIN_DB_MILLISECS, 0,
                                  nullptr, 0, records.Out(), &count, 0, 0));
    // The newest sample takes the last time, 600 s with 0 ms. Each older sample steps back 10 ms,
    // to 599 s 990 ms and then 599 s 980 ms.
    EXPECT_EQ(Records(records.Get(), count, 14), (std::vector<CRecord>{{kJan2024 + 599, 0x9234, 5, 1, 980},
                                                                       {kJan2024 + 599, 0x9234, 5, 2, 990},
                                                                       {kJan2024 + 600, 0x9234, 5, 3, 0}}));
}

TEST_F(SamplingReader, MissingTables)
{
    // Exception 2 is "no such table"; on a 0x101 unit with every table asked for, it ends the
    // tables without failing the download.
    m_unit.Queue(WithCrc({kStation, 0x98, 0x02}));
    EXPECT_FALSE(PellinDownloadDB2(CCannedUnit::Handle(), 0, kStation, 0, 3, 5000, 0, 0, nullptr, 0,
                                   m_records.Out(), &m_count, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_TABLE);

    CCannedUnit unit;
    // This is table 3 on a 0x0101 unit: a one-minute period and 2-byte records. The write pointer
    // 0x104 sits four bytes above bottom 0x100, giving two samples, which are sent low byte first.
    unit.Queue(T101Descriptor(0x0400, 1, 2, 0x100, 0x200, 0x104, kJan2024, false));
    unit.Queue(tagtest::CountedReply(kStation, 0x63, {0x10, 0x00, 0x20, 0x00}));
    unit.Queue(T101Descriptor(0x0400, 1, 2, 0x100, 0x200, 0x104, kJan2024, false));
    // The empty reply after the table's second descriptor ends the walk over all tables, and the
    // download still succeeds.
    unit.Queue(WithCrc({kStation, 0x18, 0}));
    CEventLog log;
    CDriverArray records;
    int32_t count = 0;
    ASSERT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), 0x0101, kStation, 0, 3, 1, PELLIN_DB_ALLTABLES, 0,
                                  &CEventLog::Callback, log.User(), records.Out(), &count, 0, 0))
        << std::hex << GetLastError();
    // The newest sample, 0x20, takes the last time; the older one, 0x10, is one minute before it.
    // The variable 0x8400 carries the table's address, 0x0400.
    EXPECT_EQ(Records(records.Get(), count, 12),
              (std::vector<CRecord>{{kJan2024 - 60, 0x8400, 6, 0x10, 0}, {kJan2024, 0x8400, 6, 0x20, 0}}));
    EXPECT_EQ(log.Kinds(), (std::vector<uint32_t>{3, 6, 5, 4, 3, 4, 1, 2}));
}

} // namespace
