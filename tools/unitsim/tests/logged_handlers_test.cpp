// The logged-table requests byte by byte: chronology pointers (0x19, 0x1A), sampling
// descriptors (0x18), the rings read as memory (99) and history sessions (0x49), each request
// and reply written out with its CRC as a client on a serial line sends and receives them.
#include "familytest.h"
#include "frames.h"
#include "handlers.h"
#include "loggedtables.h"
#include "testbytes.h"
#include "unitmodel.h"
#include "utczone.h"

#include <gtest/gtest.h>

using namespace unitsim;

namespace {

// 2024-03-05 06:07:08 UTC (8C B6 E6 65) and 06:07:00.
constexpr int64_t T = 1709618828;
// The newest sample's time of a test's sampling tables is this second boundary, 8 seconds before
// T.
constexpr int64_t S = 1709618820;

// One step of a conversation: a label for the failure trace, the request and the expected reply,
// both as hex text with their CRC included.
struct CExchange
{
    const char* what;
    const char* request;
    const char* reply;
};

// Family 0 keeps local time: these tables are laid out for UTC.
class LoggedHandlers : public ::testing::Test
{
protected:
    // A model for one family and operating-system version; the tests below pick different byte
    // layouts only through these two values (5402 against 4000, family 0 against 1).
    static CUnitModel Unit(uint8_t family, uint16_t version)
    {
        CUnitModel m;
        m.device = CDeviceInfo::ForFamily(family);
        m.device->version = version;
        return m;
    }
    // ASSERT inside a helper returns only from the helper, so a refused table is reported with the
    // generator's error while the test body goes on.
    static void Add(CUnitModel& m, const CTableSpec& spec)
    {
        std::string error;
        ASSERT_TRUE(AddLoggedTable(m, spec, &error)) << error;
    }
    // Fails the test with the generator's error text when a record cannot be appended, for example
    // to a key that was never added.
    static void Append(CUnitModel& m, CTableKey key, const CLoggedRecord& r)
    {
        std::string error;
        ASSERT_TRUE(AppendLoggedRecord(m, key, r, &error)) << error;
    }
    // Builds a record from the fields the exchanges check; ms, data type and quality default to 0
    // for the chronology and sampling tables that do not carry them.
    static CLoggedRecord Rec(int64_t time, uint16_t id, uint32_t value, uint16_t ms = 0, uint8_t type = 0,
                             uint8_t quality = 0)
    {
        CLoggedRecord r;
        r.time = time;
        r.id = id;
        r.value = value;
        r.ms = ms;
        r.dataType = type;
        r.quality = quality;
        return r;
    }

    // Runs the exchanges in order: sessions carry state from one to the next.
    static void Run(CUnitModel& model, const std::vector<CExchange>& exchanges)
    {
        // The order matters: the history steps open, read and close sessions whose numbers and
        // sequence bits come from the earlier steps.
        for (const auto& e : exchanges) {
            SCOPED_TRACE(e.what);
            // The written request must itself parse as a serial frame, so a typo in the hex fails
            // here rather than as a puzzling reply mismatch.
            ASSERT_TRUE(ParseRequest(Transport::Serial, Hex(e.request)));
            auto reply = Exchange(model, Hex(e.request));
            EXPECT_EQ(reply, Hex(e.reply));
            // Every reply must be one a client frames by the shared reply-length table.
            EXPECT_EQ(ReplyLengthByRule(reply.data(), reply.size()) + 2, reply.size());
            // And the unit cuts the request from a stream by its own length.
            auto length = UnitHandlers().RequestLength(Hex(e.request).data(), Hex(e.request).size(), model);
            // The unit must know the length from the request bytes alone, and that length must be
            // the whole frame, CRC included.
            EXPECT_EQ(length.status, CRequestLength::Status::Known);
            EXPECT_EQ(length.bytes, Hex(e.request).size());
        }
    }

    // Lives as long as each test, so every exchange here runs while a CUtcZone exists and the
    // family 0 tables come out laid out for UTC.
    CUtcZone m_zone;
};

// Family 0 with OS 5402: two chronology rings at fixed bottoms and one sampling table, both the
// analog ring (3 entries in 2 slots) and the sampling ring (5 values in 4 slots) wrapped.
TEST_F(LoggedHandlers, Family0RingsAndDescriptor)
{
    CUnitModel m = Unit(0, 5402);
    CTableSpec digital;
    // Chronology keys are fixed constants; sampling tables are keyed by their index through
    // SamplingTable.
    digital.key = DigitalChrono;
    digital.bottom = 0x2000;
    digital.capacity = 4;
    Add(m, digital);
    auto d = Rec(T, 0x0123, 1);
    // The terminal is set only on this digital entry; the entry exchange below checks it comes
    // back in the record.
    d.terminal = 2;
    Append(m, DigitalChrono, d);
    CTableSpec analog;
    analog.key = AnalogChrono;
    analog.bottom = 0x2100;
    analog.capacity = 2;
    Add(m, analog);
    // The third entry overwrites the first: the ring has wrapped.
    Append(m, AnalogChrono, Rec(T, 0x0456, 0xFFFFFFFE));
    Append(m, AnalogChrono, Rec(T + 1, 0x0001, 0x7FFF));
    Append(m, AnalogChrono, Rec(T + 2, 0x0002, 5));
    CTableSpec sampling;
    // Table 1 here, so the request for descriptor 9 below finds nothing and gets the exception
    // reply.
    sampling.key = SamplingTable(1);
    sampling.stepMs = 10000;
    sampling.format = 2;
    sampling.valueType = 1;
    sampling.variable = 0x1234;
    sampling.bottom = 0x3000;
    sampling.capacity = 4;
    sampling.terminal = 7;
    // Sampling records are appended with time 0: the table's start and step time them, not the
    // record.
    sampling.start = S;
    Add(m, sampling);
    // Five values into capacity 4: the first is overwritten, so the ring holds 2, 3, 4, 5.
    for (uint32_t v = 1; v <= 5; ++v)
        Append(m, SamplingTable(1), Rec(0, 0, v));

    // Pointers first, then memory through function 99, then descriptors, in the order a client
    // reads them; the last two steps check refusals.
    Run(m,
        {
            {"digital pointers", "01 19 00 2B 90", "01 19 07 20 00 20 20 20 08 00 6A 7B"},
            {"analog pointers, wrapped", "01 1A 00 2B 60", "01 1A 07 21 00 21 14 21 0A 80 0C BB"},
            {"digital entry: terminal, year digit + 1 over the month, value in bit 7",
             "01 63 00 20 04 08 C7 0E", "01 63 08 02 53 05 06 07 08 81 23 5D DF"},
            {"analog entries: the newest overwrote the oldest", "01 63 00 21 04 14 97 07",
             "01 63 14 00 53 05 06 07 0A 00 02 00 05 00 53 05 06 07 09 00 01 7F FF DF 1C"},
            {"sampling descriptor", "01 18 01 00 80 4F",
             "01 18 26 00 00 00 00 00 00 30 02 00 00 00 18 03 05 06 07 28 80 00 00 00 30 00 30 08 34 12 05 "
             "07 81 00 00 00 00 00 00 C0 00 CA A3"},
            {"samples, big-endian", "01 63 00 30 04 08 C6 CB", "01 63 08 00 05 00 02 00 03 00 04 4B 6A"},
            {"number of sampling tables at 0xD0 of bank -1", "01 63 D0 00 03 01 3C 32", "01 63 01 02 71 97"},
            {"no such sampling table", "01 18 09 00 87 8F", "01 98 02 CA 01"},
            {"history sessions are not this family's", "01 49 03 01 00 FE 0C", "01 C9 01 B7 90"},
        });
}

// The same kind of tables under OS 4000, whose entries and descriptors use the older layout the
// exchange labels describe.
TEST_F(LoggedHandlers, Family0BeforeOs5000)
{
    CUnitModel m = Unit(0, 4000);
    CTableSpec digital;
    digital.key = DigitalChrono;
    digital.bottom = 0x2000;
    digital.capacity = 4;
    Add(m, digital);
    Append(m, DigitalChrono, Rec(T, 0x0123, 1));
    CTableSpec sampling;
    sampling.key = SamplingTable(1);
    sampling.stepMs = 10000;
    sampling.variable = 0x1234;
    sampling.bottom = 0x3000;
    sampling.capacity = 4;
    sampling.start = S;
    Add(m, sampling);
    for (uint32_t v = 1; v <= 5; ++v)
        Append(m, SamplingTable(1), Rec(0, 0, v));
    // A copy keeps the variable, start and capacity of table 1; only the key, period, bottom and
    // record layout change.
    CTableSpec hourly = sampling;
    hourly.key = SamplingTable(2);
    // Two hours in milliseconds: 2 × 3600 × 1000 = 7 200 000.
    hourly.stepMs = 2 * 3600 * 1000;
    hourly.bottom = 0x3100;
    hourly.format = 0;
    hourly.valueType = 3;
    // Nothing is appended to this table, so its descriptor shows the empty case.
    Add(m, hourly);

    Run(m, {
               {"entry: year - 1900 and month", "01 63 00 20 04 08 C7 0E",
                "01 63 08 7C 03 05 06 07 08 81 23 8B 72"},
               {"descriptor without banks or base: variable high first, 10 seconds", "01 18 01 00 80 4F",
                "01 18 24 00 00 00 00 00 00 30 02 00 00 00 18 03 05 06 07 28 80 00 00 00 30 00 30 08 12 34 "
                "0A 02 81 00 00 00 00 00 00 35 57"},
               // An empty table reports one period before its start: 04:07:00.
               {"2 hours, one-byte records", "01 18 02 00 80 BF",
                "01 18 24 00 00 00 00 00 00 31 00 00 00 00 18 03 05 04 07 00 00 00 00 00 31 00 31 04 12 34 "
                "02 00 43 00 00 00 00 00 00 8E 69"},
               {"the operating system's base at 0xFFFC", "01 63 FC FF 04 02 46 A3", "01 63 02 C0 00 F6 44"},
           });
}

// Family 1 models type 0x0101: no bottoms are given, so the rings lie where the generator places
// them and the pointers reply says where.
TEST_F(LoggedHandlers, Type0101RingsAndDescriptor)
{
    CUnitModel m = Unit(1, 5402);
    // Guards the premise of the test's name: family 1 must map to device type 0x0101.
    ASSERT_EQ(m.device->type, 0x0101);
    CTableSpec digital;
    digital.key = DigitalChrono;
    digital.capacity = 4;
    Add(m, digital);
    Append(m, DigitalChrono, Rec(T, 0x0123, 1));
    CTableSpec analog;
    analog.key = AnalogChrono;
    analog.capacity = 2;
    Add(m, analog);
    Append(m, AnalogChrono, Rec(T, 0x0456, 0xFFFFFFFE));
    CTableSpec sampling;
    sampling.key = SamplingTable(0);
    // 120 000 ms is two minutes; family 1 takes only whole-minute periods, as the refusal tests
    // below check.
    sampling.stepMs = 120000;
    sampling.format = 3;
    sampling.valueType = 2;
    sampling.variable = 0x0100;
    sampling.capacity = 4;
    sampling.start = S;
    Add(m, sampling);
    // Two 32-bit values whose four bytes all differ, so the reply shows their byte order.
    Append(m, SamplingTable(0), Rec(0, 0, 0x11223344));
    Append(m, SamplingTable(0), Rec(0, 0, 0x55667788));

    Run(m, {
               {"digital pointers, low byte first", "01 19 00 2B 90", "01 19 07 00 10 18 10 06 10 00 0C 27"},
               {"digital entry in bank -1: time, identifier, value in bit 7", "01 63 00 10 03 06 44 F5",
                "01 63 06 8C B6 E6 65 23 81 0F 8C"},
               {"analog entry: 32-bit value", "01 63 00 20 03 0A 44 FF",
                "01 63 0A 8C B6 E6 65 56 04 FE FF FF FF 3B 7C"},
               // Newest sample 06:09:00 (S + 120 s).
               {"descriptor", "01 18 00 00 81 DF",
                "01 18 1E 00 00 01 02 00 02 04 00 00 00 40 10 40 00 00 08 40 00 00 00 00 00 00 00 00 FC B6 "
                "E6 65 00 DB A9"},
               {"samples in bank 0, low byte first", "01 63 00 40 04 08 C7 10",
                "01 63 08 44 33 22 11 88 77 66 55 1A 0D"},
               {"no such sampling table", "01 18 05 00 82 8F", "01 98 02 CA 01"},
           });
}

// Family 7 keeps its tables as history sessions (function 0x49) rather than rings read as memory;
// one table of each kind the sessions serve is set up.
TEST_F(LoggedHandlers, HistorySessions)
{
    CUnitModel m = Unit(7, 5402);
    CTableSpec mixed;
    // A history key is a pair; this table is 20 with 0x0100.
    mixed.key = {20, 0x0100};
    mixed.dataType = 2;
    mixed.quality = 1;
    Add(m, mixed);
    // Two records of data type 2 and quality 1 a second apart, with 250 and 500 ms, the first
    // holding a negative value written as 0xFFFFFFFE.
    Append(m, {20, 0x0100}, Rec(T, 0x0100, 0xFFFFFFFE, 250, 2, 1));
    Append(m, {20, 0x0100}, Rec(T + 1, 0x0100, 300, 500, 2, 1));
    CTableSpec sampling;
    sampling.key = SamplingTable(0);
    sampling.stepMs = 10000;
    Add(m, sampling);
    for (uint32_t v = 1; v <= 3; ++v)
        Append(m, SamplingTable(0), Rec(T + 10 * (v - 1), 0x0100, v, 0, 3, 0));
    CTableSpec noMs;
    noMs.key = {21, 0x0005};
    noMs.ms = false;
    // A table kept without milliseconds that also refuses a session asking for them, as the
    // exchange below shows.
    noMs.refuseMs = true;
    Add(m, noMs);
    Append(m, {21, 0x0005}, Rec(T, 0x0005, 1));
    CTableSpec alarms;
    alarms.key = AlarmTable;
    Add(m, alarms);
    CLoggedRecord alarm;
    // An alarm record fills the byte, word, long and both text fields, so the record exchange
    // shows each one's place on the wire.
    alarm.flags = 0xF5;
    alarm.byte = 0x02;
    alarm.words = {1, 2, 3};
    alarm.longs = {static_cast<uint32_t>(T), 5, 6};
    alarm.text = "AB";
    alarm.text2 = "C";
    Append(m, AlarmTable, alarm);
    CTableSpec logs;
    logs.key = LogTable(1, 2);
    Add(m, logs);
    CLoggedRecord log;
    log.flags = 1;
    log.byte = 2;
    // The log's first long is its time, T, like the alarm's.
    log.longs[0] = static_cast<uint32_t>(T);
    log.words[0] = 0x0304;
    log.text = "Hi";
    Append(m, LogTable(1, 2), log);

    // Sessions are numbered in the order they are opened; each later get-next names the session
    // its open step returned.
    Run(m,
        {
            {"open with milliseconds", "01 49 01 01 54 00 01 00 00 00 00 00 00 00 00 2F D5",
             "01 49 01 00 54 01 00 02 00 00 00 00 01 8D B6 E6 65 F8 9A"},
            {"first block: newest first, narrow value in its low bytes", "01 49 02 01 00 00 8C 7C",
             "01 49 02 00 02 0D 00 01 21 2C 01 00 00 8D B6 E6 65 F4 01 00 01 21 FE FF 00 00 8C B6 E6 65 FA "
             "00 D2 4A"},
            {"the same sequence: the same block again", "01 49 02 01 00 00 8C 7C",
             "01 49 02 00 02 0D 00 01 21 2C 01 00 00 8D B6 E6 65 F4 01 00 01 21 FE FF 00 00 8C B6 E6 65 FA "
             "00 D2 4A"},
            {"past the end: an empty block", "01 49 02 01 00 80 8D DC", "01 49 02 80 00 00 DC 54"},
            {"close", "01 49 03 01 00 FE 0C", "01 49 03 00 D0 FE"},
            {"close again", "01 49 03 01 00 FE 0C", "01 49 03 01 11 3E"},
            {"get next on a closed session", "01 49 02 01 00 00 8C 7C", "01 C9 02 F7 91"},
            {"open without milliseconds", "01 49 01 01 14 00 01 00 00 00 00 00 00 00 00 7A 14",
             "01 49 01 00 14 02 00 02 00 00 00 00 01 8D B6 E6 65 02 5E"},
            {"records without milliseconds", "01 49 02 02 00 00 7C 7C",
             "01 49 02 00 02 0B 00 01 21 2C 01 00 00 8D B6 E6 65 00 01 21 FE FF 00 00 8C B6 E6 65 4A 4D"},
            {"from bounds the range", "01 49 01 01 54 00 01 00 00 00 00 8D B6 E6 65 6F 14",
             "01 49 01 00 54 03 00 01 00 00 00 00 01 8D B6 E6 65 F1 52"},
            {"nothing before to", "01 49 01 01 54 00 01 8B B6 E6 65 00 00 00 00 EB C3",
             "01 49 01 0A 14 00 00 00 00 00 00 00 01 00 00 00 00 10 98"},
            {"request version 2", "01 49 01 02 54 00 01 00 00 00 00 00 00 00 00 2B D1",
             "01 49 01 02 14 FF FF 00 00 00 00 00 01 00 00 00 00 7D 52"},
            {"open compressed", "01 49 01 01 86 00 00 00 00 00 00 00 00 00 00 81 3E",
             "01 49 01 00 86 04 00 03 00 00 00 00 01 A0 B6 E6 65 94 EC"},
            {"header: identifier, status, period in seconds, newest time", "01 49 02 04 00 00 9C 7D",
             "01 49 02 01 01 0B 00 01 30 0A 00 00 00 A0 B6 E6 65 7F CA"},
            {"bare values, newest first", "01 49 02 04 00 80 9D DD",
             "01 49 02 82 03 04 03 00 00 00 02 00 00 00 01 00 00 00 CD 38"},
            {"open compressed with milliseconds", "01 49 01 01 C6 00 00 00 00 00 00 00 00 00 00 D4 FF",
             "01 49 01 00 C6 05 00 03 00 00 00 00 01 A0 B6 E6 65 97 EF"},
            {"header: period in milliseconds", "01 49 02 05 00 00 CD BD",
             "01 49 02 01 01 0B 00 01 30 10 27 A0 B6 E6 65 00 00 16 3B"},
            {"compression not accepted: plain records", "01 49 01 01 06 00 00 00 00 00 00 00 00 00 00 28 FC",
             "01 49 01 00 06 06 00 03 00 00 00 00 01 A0 B6 E6 65 92 EA"},
            {"a table without milliseconds refuses a millisecond session",
             "01 49 01 01 55 05 00 00 00 00 00 00 00 00 00 36 A9",
             "01 49 01 00 15 FF FF 01 00 00 00 05 00 8C B6 E6 65 51 7C"},
            {"alarms: the last change number in the last field",
             "01 49 01 01 47 FF FF 00 00 00 00 00 00 00 00 09 C6",
             "01 49 01 00 07 07 00 01 00 00 00 FF FF 01 00 00 00 B9 E8"},
            {"alarm record", "01 49 02 07 00 00 6C 7D",
             "01 49 02 00 01 19 F5 02 01 00 02 00 03 00 8C B6 E6 65 05 00 00 00 06 00 00 00 41 42 00 43 00 "
             "83 92"},
            {"logs of kind 1, sub-kind 2", "01 49 01 01 09 01 02 00 00 00 00 00 00 00 00 50 4D",
             "01 49 01 00 09 08 00 01 00 00 00 01 02 8C B6 E6 65 83 B9"},
            {"log record", "01 49 02 08 00 00 5C 7E",
             "01 49 02 00 01 0B 01 02 8C B6 E6 65 04 03 48 69 00 78 4A"},
            {"the number of sampling tables", "01 04 FF 0B 00 01 70 1C", "01 04 02 00 01 78 F0"},
            {"sampling descriptors are not this family's", "01 18 00 00 81 DF", "01 98 01 8A 00"},
        });
}

// Malformed or unanswerable history requests to a family 6 unit with no tables at all.
TEST_F(LoggedHandlers, HistoryRequestsRefused)
{
    // No table is added: the open of table 0xFFFF finds nothing to retrieve.
    CUnitModel m = Unit(6, 5402);
    const CExchange cases[] = {
        {"unknown sub-function", "01 49 04 16 53", "01 C9 01 B7 90"},
        {"open a byte short", "01 49 01 01 54 00 01 00 00 00 00 00 00 00 32 AE", "01 C9 03 36 51"},
        {"get next a byte long", "01 49 02 01 00 00 00 7D A5", "01 C9 03 36 51"},
        {"no such table: nothing to retrieve", "01 49 01 01 04 FF FF 00 00 00 00 00 00 00 00 53 43",
         "01 49 01 0A 04 00 00 00 00 00 00 FF FF 00 00 00 00 13 D3"},
    };
    // Unlike Run, only the reply is compared; the framing-length checks are not applied to these
    // requests, two of which are a byte short or long.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ParseRequest(Transport::Serial, Hex(c.request)));
        EXPECT_EQ(Exchange(m, Hex(c.request)), Hex(c.reply));
    }
}

} // namespace
