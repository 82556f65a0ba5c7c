// History sessions through canned replies: the three requests worked out by hand, records of
// every kind decoded, malformed and refused sessions, and the session closed on every path.
#include "download_support.h"

#include <cmath>

using namespace dltest;
using tagtest::CCannedUnit;

namespace {

// Each request and canned reply here is addressed to this station.
constexpr uint8_t kHistoryStation = 3;
// The session number the canned open replies grant; the get-next and close requests must carry it
// back, so kCloseRequest holds it too.
constexpr uint16_t kHistorySession = 7;
// The exact close request for this station and session. Tests compare a unit's last request with
// it to tell whether a path ended by closing the session.
const Bytes kCloseRequest = framingtest::Hex("03 49 03 07 00 84 6C");

// The arguments of one HistDownloadTable call, with defaults for the sampling table used
// throughout: type 6, address 2, no flags, open time bounds.
struct CHistCall
{
    int32_t type = 6;
    uint16_t address = 2;
    uint32_t flags = 0;
    uint32_t from = 0;
    uint32_t to = 0;
    // When set, the call passes null from and to pointers in place of the fixture's members, so no
    // bounds go in and none come back.
    bool nullTimes = false;
};

// Each test queues the unit's replies in order before the call, then checks the requests sent, the
// records handed out and the events logged.
class HistoryDownload : public testing::Test
{
protected:
    // The bounds are copied into members first because the driver writes the oldest and newest
    // kept times back through the same pointers, which tests read afterwards.
    int Run(const CHistCall& call)
    {
        m_from = call.from;
        m_to = call.to;
        return HistDownloadTable(CCannedUnit::Handle(), kHistoryStation, call.type, call.address, call.flags,
                                 call.nullTimes ? nullptr : &m_from, call.nullTimes ? nullptr : &m_to,
                                 &CEventLog::Callback, m_log.User(), m_records.Out(), &m_count,
                                 &m_proposition, 0, 0);
    }
    // Tests that ask for milliseconds read records of 14 bytes, whose fifth field carries them;
    // the rest use the default of 12.
    std::vector<CRecord> Got(size_t size = 12) { return Records(m_records.Get(), m_count, size); }

    CCannedUnit m_unit;
    CEventLog m_log;
    CDriverArray m_records;
    // Starts at -1 so a check on it shows the driver wrote the count.
    int32_t m_count = -1;
    // Written by the driver when the unit refuses the session, with what the unit would accept
    // instead.
    int32_t m_proposition = 0;
    uint32_t m_from = 0;
    uint32_t m_to = 0;
};

// All three cases queue the same four replies, so only the open request changes with the
// arguments; the get-nexts and the close are the same frames each time.
TEST_F(HistoryDownload, RequestsWorkedOutByHand)
{
    struct CCase
    {
        const char* what;
        CHistCall call;
        const char* open;
    };
    const CCase cases[] = {
        {"sampling table 2, milliseconds, compressed accepted, from a time",
         {6, 2, PELLIN_DB_MILLISECS, 0x65000000, 0},
         "03 49 01 01 C6 02 00 00 00 00 00 00 00 00 65 37 1F"},
        {"alarm table, the unit's option bit, up to a time",
         {7, 0xFFFF, PELLIN_HIST_OPTION, 0, 0x12345678},
         "03 49 01 01 A7 FF FF 78 56 34 12 00 00 00 00 50 F4"},
        {"compressed refused, null times",
         {6, 2, PELLIN_HIST_NO_COMPRESSED, 0, 0, true},
         "03 49 01 01 06 02 00 00 00 00 00 00 00 00 00 0B 37"},
    };
    // Each case gets its own canned unit, so its requests are compared alone.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCannedUnit unit;
        unit.Queue(OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 2, 2, 0));
        unit.Queue(BlockReply(kHistoryStation, 0x01, 0, 11, {}));
        unit.Queue(BlockReply(kHistoryStation, 0x80, 0, 11, {}));
        unit.Queue(CloseReply(kHistoryStation));
        CEventLog log;
        CDriverArray records;
        int32_t count = 0;
        // Local copies because the driver may write through these pointers; with nullTimes they
        // are not passed at all.
        uint32_t from = c.call.from, to = c.call.to;
        ASSERT_TRUE(HistDownloadTable(CCannedUnit::Handle(), kHistoryStation, c.call.type, c.call.address,
                                      c.call.flags, c.call.nullTimes ? nullptr : &from,
                                      c.call.nullTimes ? nullptr : &to, &CEventLog::Callback, log.User(),
                                      records.Out(), &count, nullptr, 0, 0))
            << std::hex << GetLastError();
        // Open, two get-nexts with the sequence bit turning over, close.
        EXPECT_EQ(Hexes(unit.Requests()),
                  std::string(c.open) +
                      "\n03 49 02 07 00 00 6D 9F\n03 49 02 07 00 80 6C 3F\n03 49 03 07 00 84 6C\n");
    }
}

// Ten records in one block, all at time 1000, one per data type. For non-boolean types the
// identifier comes back with bit 15 set (0x0010 becomes 0x8010), marking an analog value. The
// expected statuses show signed types adding 4 and the real type adding 8: 0x12 gives quality 2
// plus 4, or 6; 0x45 gives quality 5 mapped to 3, plus 8, or 0x0B.
TEST_F(HistoryDownload, PlainRecordsOfEveryDataType)
{
    struct CCase
    {
        uint8_t status;
        uint32_t raw;
        uint16_t id;
        uint16_t wantStatus;
        uint32_t wantValue;
    };
    // High nibble: data type; low nibble: quality (0, 1, 2 kept, 4 -> 0x80, others -> 3).
    const CCase cases[] = {
        {0x00, 5, 0x0010, 0x0000, 1},                   // boolean, non-zero is 1
        {0x01, 0, 0x0010, 0x0001, 0},                   // boolean 0, quality 1
        {0x12, 0xFFFFFF80, 0x8010, 0x0006, 0xFFFFFF80}, // signed 8 widened from its low byte
        {0x20, 0x00018000, 0x8010, 0x0004, 0xFFFF8000}, // signed 16 from the low half only
        {0x34, 0x80000000, 0x8010, 0x0084, 0x80000000}, // signed 32, quality 4 -> 0x80
        {0x45, 0x3F800000, 0x8010, 0x000B, 0x3F800000}, // real, quality 5 -> 3
        {0x90, 0x000001FF, 0x8010, 0x0000, 0xFF},       // unsigned 8
        {0xA0, 0xFFFF1234, 0x8010, 0x0000, 0x1234},     // unsigned 16
        {0xB0, 0xFFFFFFFF, 0x8010, 0x0000, 0xFFFFFFFF}, // unsigned 32
        {0x70, 1234, 0x8010, 0x0003, 0},                // unknown type: value 0, status 3
    };
    // The ten records are joined into one data run, in case order, so record i must decode to case
    // i.
    Bytes data;
    for (const CCase& c : cases)
        data = Join({data, PlainRecord(0x0010, c.status, c.raw, 1000)});
    // The open reply announces ten records, matching the one block that follows.
    m_unit.Queue(OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 10, 0xFFFF, 1000));
    // One block of all ten records, 11 bytes each.
    m_unit.Queue(BlockReply(kHistoryStation, 0x00, 10, 11, data));
    m_unit.Queue(CloseReply(kHistoryStation));
    // No flags: the analog mark goes into the identifier, not the status.
    ASSERT_TRUE(Run({6, 2}));
    ASSERT_EQ(m_count, 10);
    std::vector<CRecord> got = Got();
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i], (CRecord{1000, cases[i].id, cases[i].wantStatus, cases[i].wantValue, 0}));
    }
    // With the analog flag the mark is a status bit instead of the identifier's bit 15.
    CCannedUnit unit;
    unit.Queue(OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 1, 0xFFFF, 1000));
    unit.Queue(BlockReply(kHistoryStation, 0x00, 1, 11, PlainRecord(0x0010, 0x20, 7, 1000)));
    unit.Queue(CloseReply(kHistoryStation));
    CDriverArray records;
    int32_t count = 0;
    // Null time pointers and a null callback are accepted.
    ASSERT_TRUE(HistDownloadTable(CCannedUnit::Handle(), kHistoryStation, 6, 2, PELLIN_DB_ANALOGFLAG, nullptr,
                                  nullptr, nullptr, 0, records.Out(), &count, nullptr, 0, 0));
    EXPECT_EQ(Records(records.Get(), count, 12), (std::vector<CRecord>{{1000, 0x0010, 0x0104, 7, 0}}));
}

// The open grants 0x46 in place of 0x06, and the records become 13 bytes, two more than plain
// ones. The cases in FailuresCloseTheSession show an 11-byte record failing under that grant.
TEST_F(HistoryDownload, MillisecondsAndTimeBounds)
{
    // Records before the from time or after the to time are left out; the bounds come back as
    // the oldest and newest kept.
    m_unit.Queue(OpenReply(kHistoryStation, 0, 0x46, kHistorySession, 4, 2, 0));
    m_unit.Queue(BlockReply(kHistoryStation, 0x00, 4, 13,
                            Join({PlainRecord(1, 0x00, 1, 999, 10), PlainRecord(1, 0x00, 0, 1000, 20),
                                  PlainRecord(1, 0x00, 1, 1500, 999), PlainRecord(1, 0x00, 0, 2001, 0)})));
    m_unit.Queue(CloseReply(kHistoryStation));
    // Bounds 1000 to 2000: the records at 999 and 2001 fall outside. The one at exactly 1000 is
    // kept, so the bounds are inclusive.
    ASSERT_TRUE(Run({6, 2, PELLIN_DB_MILLISECS, 1000, 2000}));
    // The kept records keep their milliseconds, 20 and 999, in the fifth field.
    EXPECT_EQ(Got(14), (std::vector<CRecord>{{1000, 1, 0, 0, 20}, {1500, 1, 0, 1, 999}}));
    EXPECT_EQ(m_from, 1000u);
    EXPECT_EQ(m_to, 1500u);
}

TEST_F(HistoryDownload, CompressedBlocksStepBackInTotalMilliseconds)
{
    // A header (period 1500 ms, first value at 100.200), then two compressed blocks: each value
    // is one period older than the one before, across whole seconds too.
    Bytes header;
    Le16(header, 0x0042);
    header.push_back(0x20);
    Le16(header, 1500);
    Le32(header, 100);
    Le16(header, 200);
    Bytes values1, values2;
    Le32(values1, 10);
    Le32(values1, 11);
    Le32(values2, 12);
    m_unit.Queue(OpenReply(kHistoryStation, 0, 0xC6, kHistorySession, 3, 2, 100));
    m_unit.Queue(BlockReply(kHistoryStation, 0x01, 1, 11, header));
    m_unit.Queue(BlockReply(kHistoryStation, 0x83, 2, 4, values1));
    m_unit.Queue(BlockReply(kHistoryStation, 0x02, 1, 4, values2));
    m_unit.Queue(CloseReply(kHistoryStation));
    // The bounds come back in whole seconds: the oldest value at 97, the newest at 100.
    ASSERT_TRUE(Run({6, 2, PELLIN_DB_MILLISECS}));
    EXPECT_EQ(Got(14), (std::vector<CRecord>{
                           {100, 0x8042, 4, 10, 200}, {98, 0x8042, 4, 11, 700}, {97, 0x8042, 4, 12, 200}}));
    EXPECT_EQ(m_from, 97u);
    EXPECT_EQ(m_to, 100u);
}

// Without milliseconds the header carries a 4-byte period and no millisecond word. Here the period
// is 60 s, starting at 7200 with type byte 0x90 (unsigned 8, status 0), so the second value lands
// at 7140.
TEST_F(HistoryDownload, CompressedSecondsPeriod)
{
    Bytes header;
    Le16(header, 5);
    header.push_back(0x90);
    Le32(header, 60);
    Le32(header, 7200);
    Bytes values;
    Le32(values, 1);
    Le32(values, 2);
    m_unit.Queue(OpenReply(kHistoryStation, 0, 0x86, kHistorySession, 2, 2, 7200));
    m_unit.Queue(BlockReply(kHistoryStation, 0x01, 1, 11, header));
    m_unit.Queue(BlockReply(kHistoryStation, 0x82, 2, 4, values));
    m_unit.Queue(CloseReply(kHistoryStation));
    // No PELLIN_DB_MILLISECS, so records are read at the 12-byte default.
    ASSERT_TRUE(Run({6, 2}));
    EXPECT_EQ(Got(), (std::vector<CRecord>{{7200, 0x8005, 0, 1, 0}, {7140, 0x8005, 0, 2, 0}}));
}

// The alarm slot must fill the 40 bytes per record that the block announces.
TEST_F(HistoryDownload, AlarmAndLogRecords)
{
    // An alarm slot: flags, byte, three words, three longs, two texts in the unit's code page
    // (0x82 is e-acute there).
    Bytes alarm{0xFF, 0x22};
    Le16(alarm, 0x1111);
    Le16(alarm, 0x2222);
    Le16(alarm, 0x3333);
    Le32(alarm, 1700000000);
    Le32(alarm, 0x55555555);
    Le32(alarm, 0x66666666);
    // The explicit length of 19 keeps the embedded NULs: 11 characters and a NUL for the first
    // text, 6 and a NUL for the second.
    for (char c : std::string("Pompe arr\x82t\0Zone 1\0", 19))
        alarm.push_back(uint8_t(c));
    // Zero padding up to the slot size of 40.
    alarm.resize(40, 0);
    m_unit.Queue(OpenReply(kHistoryStation, 0, 0x07, kHistorySession, 1, 0xFFFF, 1700000099));
    m_unit.Queue(BlockReply(kHistoryStation, 0x00, 1, 40, alarm));
    m_unit.Queue(CloseReply(kHistoryStation));
    ASSERT_TRUE(Run({7, 0xFFFF}));
    ASSERT_EQ(m_count, 1);
    const PellinHistAlarmRecord* a = static_cast<const PellinHistAlarmRecord*>(m_records.Get());
    EXPECT_EQ(a->flags, 0x8F); // bits 4 to 6 cleared
    EXPECT_EQ(a->byte1, 0x22);
    EXPECT_EQ(a->words[2], 0x3333);
    EXPECT_EQ(a->values[0], 1700000000u);
    EXPECT_EQ(a->values[2], 0x66666666u);
    EXPECT_STREQ(a->text1, "Pompe arr\xC3\xA9t");
    EXPECT_STREQ(a->text2, "Zone 1");
    EXPECT_EQ(m_to, 1700000099u); // the alarm table's newest time is the unit's
    EXPECT_EQ(m_from, 1700000000u);

    // A log slot: two bytes, a long, a word, a text that fills the slot without its NUL.
    Bytes log{0x01, 0x02};
    Le32(log, 1700000500);
    Le16(log, 0xABCD);
    for (char c : std::string("boot"))
        log.push_back(uint8_t(c));
    CCannedUnit unit;
    unit.Queue(OpenReply(kHistoryStation, 0, 0x09, kHistorySession, 1, 0x0201, 0));
    unit.Queue(BlockReply(kHistoryStation, 0x00, 1, 12, log));
    unit.Queue(CloseReply(kHistoryStation));
    CDriverArray records;
    int32_t count = 0;
    // The device type 0x0701 is one the driver accepts for logs; the same call with other types is
    // refused in the next test.
    ASSERT_TRUE(PellinDownloadLogs(CCannedUnit::Handle(), 0x0701, kHistoryStation, 0, 1, 2, nullptr, nullptr,
                                   nullptr, 0, records.Out(), &count, 0));
    EXPECT_EQ(framingtest::ToHex(unit.Requests()[0]).substr(0, 20), "03 49 01 01 89 01 02"); // address 0x0201
    ASSERT_EQ(count, 1);
    const PellinLogTableRecord* l = static_cast<const PellinLogTableRecord*>(records.Get());
    EXPECT_EQ(l->byte0, 1);
    EXPECT_EQ(l->byte1, 2);
    uint32_t value = l->value; // a packed field: read by value
    uint16_t reserved = l->reserved;
    EXPECT_EQ(value, 1700000500u);
    EXPECT_EQ(reserved, 0);
    EXPECT_STREQ(l->text, "boot");
}

// Each type is refused before any request is sent, and the count is cleared from 5 to 0.
TEST_F(HistoryDownload, LogsOnlyForFamiliesSevenAndEight)
{
    for (int32_t type : {0x0500, 0x0601, 0x0101, -1}) {
        SCOPED_TRACE(type);
        CDriverArray records;
        int32_t count = 5;
        EXPECT_FALSE(PellinDownloadLogs(CCannedUnit::Handle(), type, kHistoryStation, 0, 1, 0, nullptr,
                                        nullptr, nullptr, 0, records.Out(), &count, 0));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_DEVICE_TYPE);
        EXPECT_EQ(count, 0);
    }
    EXPECT_TRUE(m_unit.Requests().empty());
}

// An open reply with response code 10, no session and no records: the call still succeeds, with an
// empty result.
TEST_F(HistoryDownload, NothingToRetrieveNeedsNoSession)
{
    m_unit.Queue(OpenReply(kHistoryStation, 10, 0x06, 0, 0, 2, 0));
    ASSERT_TRUE(Run({6, 2}));
    EXPECT_EQ(m_count, 0);
    EXPECT_EQ(m_records.Get(), nullptr);
    EXPECT_EQ(m_unit.Requests().size(), 1u); // no close
}

TEST_F(HistoryDownload, RefusedSessionProposesWhatTheUnitOffers)
{
    // The unit will not give milliseconds: it proposes type 6, compressed, no milliseconds.
    m_unit.Queue(OpenReply(kHistoryStation, 0, 0x86, 0xFFFF, 0, 2, 0));
    EXPECT_FALSE(Run({6, 2, PELLIN_DB_MILLISECS}));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_NEGOTIATION_FAILED);
    // The proposition is the type plus 0x4000 for compressed data. The 0x1000 bit, checked next,
    // would ask for milliseconds, which the unit would not give.
    EXPECT_EQ(m_proposition, 6 + 0x4000);
    EXPECT_EQ(m_proposition & 0x1000, 0);
    // Only the open was sent: a refused session has nothing to close.
    EXPECT_EQ(m_unit.Requests().size(), 1u);
}

// Every case fails, with its own error. The session is closed on each path except the unknown
// request version, where the open reply leaves no session to close.
TEST_F(HistoryDownload, FailuresCloseTheSession)
{
    struct CCase
    {
        const char* what;
        uint32_t flags;
        Bytes open;
        std::vector<Bytes> blocks;
        uint32_t error;
        bool closed;
    };
    const CCase cases[] = {
        {"request version unknown",
         0,
         OpenReply(kHistoryStation, 2, 0x06, kHistorySession, 1, 2, 0),
         {},
         PELLIN_ERR_REQUEST_NOT_COMPLETED,
         false},
        {"compressed data refused",
         PELLIN_HIST_NO_COMPRESSED,
         OpenReply(kHistoryStation, 0, 0x86, kHistorySession, 1, 2, 0),
         {},
         PELLIN_ERR_NEGOTIATION_FAILED,
         true},
        {"uncompressed data refused",
         PELLIN_HIST_NO_PLAIN,
         OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 1, 2, 0),
         {},
         PELLIN_ERR_NEGOTIATION_FAILED,
         true},
        {"records shorter than their layout",
         0,
         OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 1, 2, 0),
         {BlockReply(kHistoryStation, 0x00, 1, 7, Bytes(7, 0))},
         PELLIN_ERR_ILLEGAL_REPLY_LENGTH,
         true},
        {"millisecond records without their milliseconds",
         0,
         OpenReply(kHistoryStation, 0, 0x46, kHistorySession, 1, 2, 0),
         {BlockReply(kHistoryStation, 0x00, 1, 11, PlainRecord(1, 0, 0, 5))},
         PELLIN_ERR_ILLEGAL_REPLY_LENGTH,
         true},
        {"compressed values without a header",
         0,
         OpenReply(kHistoryStation, 0, 0x86, kHistorySession, 1, 2, 0),
         {BlockReply(kHistoryStation, 0x02, 1, 4, Bytes(4, 0))},
         PELLIN_ERR_MEMORY_CORRUPTED,
         true},
        {"get-next fails",
         0,
         OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 1, 2, 0),
         {WithCrc({kHistoryStation, 0xC9, 0x04})},
         PELLIN_ERR_SLAVE_DEVICE_FAILURE,
         true},
        {"a unit that never stops sending", 0, OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 0, 2, 0),
         std::vector<Bytes>(20, BlockReply(kHistoryStation, 0x01, 0, 11, {})), PELLIN_ERR_MEMORY_CORRUPTED,
         true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCannedUnit unit;
        unit.Queue(c.open);
        for (const Bytes& block : c.blocks)
            unit.Queue(block);
        // Any request past the queued replies gets a close reply, so a close sent at any point is
        // answered.
        unit.Always(CloseReply(kHistoryStation));
        CDriverArray records;
        // Starts at 9 so the zero check shows the driver cleared the count on failure.
        int32_t count = 9;
        EXPECT_FALSE(HistDownloadTable(CCannedUnit::Handle(), kHistoryStation, 6, 2, c.flags, nullptr,
                                       nullptr, nullptr, 0, records.Out(), &count, nullptr, 0, 0));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(records.Get(), nullptr);
        EXPECT_EQ(count, 0);
        // Whether the last request was the close tells whether the failing path closed the
        // session.
        EXPECT_EQ(unit.LastRequest() == kCloseRequest, c.closed);
    }
}

// A table larger than a download takes fails for a caller that did not ask for its newest
// records: the session is opened and closed, nothing is handed out, no event comes.
TEST_F(HistoryDownload, ATableTooLargeFailsUnlessItsNewestAreAskedFor)
{
    struct CCase
    {
        const char* what;
        int32_t type;
        uint16_t address;
        uint8_t granted;
        uint32_t available;
        uint32_t flags;
    };
    const CCase cases[] = {
        {"one more than fits, the newest not asked for", 6, 2, 0x06, 100001, 0},
        {"a count past 32 bits signed, other flags only", 6, 2, 0x06, 0xFFFFFFF0u, PELLIN_DB_MILLISECS},
        {"an alarm table, the newest not asked for", PELLIN_HIST_TYPE_ALARMS, 0xFFFF, 0x07, 100001, 0},
        {"a log table, the newest not asked for", PELLIN_HIST_TYPE_LOGS, 0x0201, 0x09, 100001, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCannedUnit unit;
        unit.Queue(OpenReply(kHistoryStation, 0, c.granted, kHistorySession, c.available, c.address, 0));
        unit.Always(CloseReply(kHistoryStation));
        CEventLog log;
        CDriverArray records;
        int32_t count = 9;
        EXPECT_FALSE(HistDownloadTable(CCannedUnit::Handle(), kHistoryStation, c.type, c.address, c.flags,
                                       nullptr, nullptr, &CEventLog::Callback, log.User(), records.Out(),
                                       &count, nullptr, 0, 0));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_TABLE_TOO_LARGE);
        EXPECT_EQ(records.Get(), nullptr);
        EXPECT_EQ(count, 0);
        // Exactly two requests: the open and then the close, with no get-next in between.
        ASSERT_EQ(unit.Requests().size(), 2u);
        EXPECT_EQ(unit.LastRequest(), kCloseRequest);
        // No event at all, not even a table start, so a caller sees nothing of a refused table.
        EXPECT_TRUE(log.Events().empty());
    }
}

// Asked for with PELLIN_DB_CUTEVENTS, a table larger than a download takes gives its newest
// records, which the unit sends first: event 9 tells how many the unit holds before the data
// starts, the session stops after the 100000th and is closed.
TEST_F(HistoryDownload, ATableTooLargeGivesItsNewestRecordsWhenAskedFor)
{
    struct CCase
    {
        const char* what;
        uint32_t available;
        // For a count past INT32_MAX the code is clamped to INT32_MAX, since it travels as a
        // signed 32-bit value.
        int32_t cutCode; // event 9's code
    };
    const CCase cases[] = {
        {"one more than fits", 100001, 100001},
        {"a count past 32 bits signed", 0xFFFFFFF0u, INT32_MAX},
    };
    constexpr uint32_t kNewest = 2000000000;
    constexpr int kPerBlock = 20;
    // 100000 / 20 gives 5000 blocks to fill the cap exactly; the loop queues one more.
    constexpr int kBlocks = PELLIN_HIST_MAX_RECORDS / kPerBlock;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCannedUnit unit;
        unit.Queue(OpenReply(kHistoryStation, 0, 0x06, kHistorySession, c.available, 2, kNewest));
        // Newest first, one second apart; a block more than the driver takes.
        for (int b = 0; b <= kBlocks; ++b) {
            Bytes data;
            for (int k = 0; k < kPerBlock; ++k) {
                const uint32_t n = uint32_t(b * kPerBlock + k);
                // Record n has value n and time kNewest - n, so the last one kept, n = 99999, sits
                // 99999 seconds before the newest.
                data = Join({data, PlainRecord(2, 0x30, n, kNewest - n)});
            }
            // Every block carries the same flags as the blocks elsewhere that have more to follow,
            // so the unit never ends the session itself; only the driver's cap stops it.
            unit.Queue(BlockReply(kHistoryStation, 0x01, kPerBlock, 11, data));
        }
        unit.Always(CloseReply(kHistoryStation));
        CEventLog log;
        CDriverArray records;
        int32_t count = 0;
        uint32_t from = 0, to = 0;
        ASSERT_TRUE(HistDownloadTable(CCannedUnit::Handle(), kHistoryStation, 6, 2, PELLIN_DB_CUTEVENTS,
                                      &from, &to, &CEventLog::Callback, log.User(), records.Out(), &count,
                                      nullptr, 0, 0))
            << std::hex << GetLastError();
        ASSERT_EQ(count, PELLIN_HIST_MAX_RECORDS);
        const std::vector<CRecord> got = Records(records.Get(), count, 12);
        EXPECT_EQ(got.front().time, kNewest);
        EXPECT_EQ(got.back().time, kNewest - (PELLIN_HIST_MAX_RECORDS - 1));
        EXPECT_EQ(got.back().value, uint32_t(PELLIN_HIST_MAX_RECORDS - 1));
        // The bounds are the oldest and newest of the records handed out, not of the whole table.
        EXPECT_EQ(from, kNewest - (PELLIN_HIST_MAX_RECORDS - 1));
        EXPECT_EQ(to, kNewest);
        // Open, the blocks of the newest 100000, close: the last block is never asked for.
        EXPECT_EQ(unit.Requests().size(), size_t(1 + kBlocks + 1));
        EXPECT_EQ(unit.LastRequest(), kCloseRequest);
        const std::vector<CEvent> events = log.Events();
        ASSERT_GE(events.size(), 2u);
        // Event 9 comes before the data event, with the unit's count as its code and the cap as
        // its total.
        EXPECT_EQ(events[0].event, uint32_t(PELLIN_DB_EVENT_TABLE_CUT));
        EXPECT_EQ(events[0].code, c.cutCode);
        EXPECT_EQ(events[0].total, PELLIN_HIST_MAX_RECORDS);
        EXPECT_EQ(events[1].event, uint32_t(PELLIN_DB_EVENT_DATA));
        // The last progress event reports the cap as both its count and its total.
        EXPECT_EQ(events.back().event, uint32_t(PELLIN_DB_EVENT_PROGRESS));
        EXPECT_EQ(events.back().count, PELLIN_HIST_MAX_RECORDS);
        EXPECT_EQ(events.back().total, PELLIN_HIST_MAX_RECORDS);
    }
}

// No unit tells in what order it sends its alarm and log tables: of one too large, asked for with
// PELLIN_DB_CUTEVENTS, every record is read and the newest 100000 by their times are handed out
// (of one time, the first sent), in the order the unit sent them, after event 9.
TEST_F(HistoryDownload, AnAlarmOrLogTableTooLargeGivesItsNewestByTime)
{
    constexpr uint32_t kBase = 1700000000;
    struct CCase
    {
        const char* what;
        int32_t type;
        uint32_t available;
        uint32_t (*time)(uint32_t arrival);
        // For oldest-first alarms, 100003 arrivals must lose the three oldest, 0 to 2. In rounds,
        // time kBase comes at arrivals 0, 1000, up to 100000, 101 times; one must go, and it is
        // the last sent, 100000.
        std::vector<uint32_t> dropped; // arrivals left out
    };
    const CCase cases[] = {
        {"alarms oldest first", PELLIN_HIST_TYPE_ALARMS, 100003, [](uint32_t i) { return kBase + i; }, {0, 1, 2}},
        {"alarms newest first", PELLIN_HIST_TYPE_ALARMS, 100001, [](uint32_t i) { return kBase - i; }, {100000}},
        {"alarms in rounds, the oldest time a hundred and one times", PELLIN_HIST_TYPE_ALARMS, 100001,
         [](uint32_t i) { return kBase + i % 1000; }, {100000}},
        {"logs oldest first", PELLIN_HIST_TYPE_LOGS, 100001, [](uint32_t i) { return kBase + i; }, {0}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        const bool alarms = c.type == PELLIN_HIST_TYPE_ALARMS;
        const uint16_t address = alarms ? 0xFFFF : 0x0201;
        // Slots as small as each layout allows: an alarm's index word and end time carry its
        // arrival, a log's word.
        const uint8_t slot = alarms ? 22 : 9;
        // At most 252 data bytes per block: 11 alarms of 22 bytes, or 28 logs of 9 bytes.
        const uint32_t perBlock = 252 / slot;
        CCannedUnit unit;
        unit.Queue(OpenReply(kHistoryStation, 0, uint8_t(c.type), kHistorySession, c.available, address, 77));
        for (uint32_t first = 0; first < c.available; first += perBlock) {
            const uint32_t end = std::min(c.available, first + perBlock);
            Bytes data;
            for (uint32_t i = first; i < end; ++i) {
                Bytes record{0, 0};
                if (alarms) {
                    // The arrival number goes both in the index word and, as a long, in the second
                    // value, which the check reads back to identify the record.
                    Le16(record, uint16_t(i));
                    Le16(record, 0);
                    Le16(record, 0);
                    Le32(record, c.time(i));
                    Le32(record, i);
                    Le32(record, 0);
                    record.push_back(0);
                    record.push_back(0);
                } else {
                    // A log's word holds only 16 bits of the arrival, so the check recovers the
                    // arrival from the time instead.
                    Le32(record, c.time(i));
                    Le16(record, uint16_t(i));
                    record.push_back(0);
                }
                data = Join({data, record});
            }
            // Only the final block is flagged without more to follow, so the driver reads the
            // whole table before choosing.
            unit.Queue(BlockReply(kHistoryStation, end < c.available ? 0x01 : 0x00, uint8_t(end - first), slot,
                                  data));
        }
        unit.Always(CloseReply(kHistoryStation));
        CEventLog log;
        CDriverArray records;
        int32_t count = 0;
        uint32_t from = 0, to = 0;
        ASSERT_TRUE(HistDownloadTable(CCannedUnit::Handle(), kHistoryStation, c.type, address,
                                      PELLIN_DB_CUTEVENTS, &from, &to, &CEventLog::Callback, log.User(),
                                      records.Out(), &count, nullptr, 0, 0))
            << std::hex << GetLastError();
        ASSERT_EQ(count, PELLIN_HIST_MAX_RECORDS);
        std::vector<uint32_t> want;
        for (uint32_t i = 0; i < c.available; ++i)
            if (std::find(c.dropped.begin(), c.dropped.end(), i) == c.dropped.end())
                want.push_back(i);
        std::vector<uint32_t> got;
        uint32_t oldest = 0xFFFFFFFF;
        for (int32_t k = 0; k < count; ++k) {
            if (alarms) {
                const auto& a = static_cast<const PellinHistAlarmRecord*>(records.Get())[k];
                got.push_back(a.values[1]);
                // Each record kept must still pair its time with its own arrival.
                EXPECT_EQ(a.values[0], c.time(a.values[1]));
                oldest = std::min(oldest, a.values[0]);
            } else {
                const auto& l = static_cast<const PellinLogTableRecord*>(records.Get())[k];
                // The packed time is read by value, as in AlarmAndLogRecords.
                const uint32_t time = l.value;
                got.push_back(time - kBase);
                oldest = std::min(oldest, time);
            }
        }
        // The records kept keep the unit's order, with only the dropped arrivals missing.
        EXPECT_EQ(got, want);
        EXPECT_EQ(from, oldest);
        if (alarms) {
            // For alarms the to bound is the newest field of the open reply, 77 here, not a
            // record's time.
            EXPECT_EQ(to, 77u); // the unit's last change number
        }
        // The whole session was read, then closed.
        EXPECT_EQ(unit.Requests().size(), size_t(1 + (c.available + perBlock - 1) / perBlock + 1));
        EXPECT_EQ(unit.LastRequest(), kCloseRequest);
        const std::vector<CEvent> events = log.Events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0].event, uint32_t(PELLIN_DB_EVENT_TABLE_CUT));
        EXPECT_EQ(events[0].code, int32_t(c.available));
        EXPECT_EQ(events[0].total, PELLIN_HIST_MAX_RECORDS);
    }
}

// The second block is also the last, so four requests in all: the open, two get-nexts and the
// close.
TEST_F(HistoryDownload, ExtraRecordsAreIgnored)
{
    // Two announced, three sent across two blocks: the third is left out and the download ends
    // after its block, still closing the session.
    m_unit.Queue(OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 2, 2, 0));
    m_unit.Queue(BlockReply(kHistoryStation, 0x01, 1, 11, PlainRecord(1, 0, 1, 10)));
    m_unit.Queue(
        BlockReply(kHistoryStation, 0x81, 2, 11, Join({PlainRecord(1, 0, 0, 11), PlainRecord(1, 0, 1, 12)})));
    m_unit.Queue(CloseReply(kHistoryStation));
    ASSERT_TRUE(Run({6, 2}));
    EXPECT_EQ(Got(), (std::vector<CRecord>{{10, 1, 0, 1, 0}, {11, 1, 0, 0, 0}}));
    EXPECT_EQ(m_unit.Requests().size(), 4u);
    EXPECT_EQ(m_unit.LastRequest(), kCloseRequest);
}

TEST_F(HistoryDownload, CallbackEventsAndStop)
{
    // The open reply carries table address 0xFFFF, yet the events report the table as (6 << 16) |
    // 2, the type and the address the call asked for.
    m_unit.Queue(OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 2, 0xFFFF, 0));
    m_unit.Queue(BlockReply(kHistoryStation, 0x01, 1, 11, PlainRecord(4, 0, 1, 10)));
    m_unit.Queue(BlockReply(kHistoryStation, 0x80, 1, 11, PlainRecord(9, 0, 1, 11)));
    m_unit.Queue(CloseReply(kHistoryStation));
    // With PELLIN_DB_VARCODES a data event comes for each new identifier, 4 and then 9, and the
    // table start reports -1 because the table mixes variables.
    ASSERT_TRUE(Run({6, 2, PELLIN_DB_VARCODES})) << std::hex << GetLastError();
    std::vector<CEvent> events = m_log.Events();
    // Start (the table mixes variables: -1), then each new variable and each block's progress.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].event, 6u);
    EXPECT_EQ(events[0].code, -1);
    EXPECT_EQ(events[0].table, (6 << 16) | 2);
    EXPECT_EQ(events[0].total, 2);
    EXPECT_EQ(events[1].event, 6u);
    EXPECT_EQ(events[1].code, 4);
    EXPECT_EQ(events[2].event, 5u);
    EXPECT_EQ(events[2].count, 1);
    EXPECT_EQ(events[3].code, 9);
    EXPECT_EQ(events[4].count, 2);

    // A stop at the first progress event closes the session and frees the records.
    CCannedUnit unit;
    unit.Queue(OpenReply(kHistoryStation, 0, 0x06, kHistorySession, 2, 2, 0));
    unit.Queue(BlockReply(kHistoryStation, 0x01, 1, 11, PlainRecord(4, 0, 1, 10)));
    unit.Always(CloseReply(kHistoryStation));
    CEventLog log;
    // Stops at the first event of kind 5, the first block's progress.
    log.StopAt(5, 1);
    CDriverArray records;
    int32_t count = 0;
    EXPECT_FALSE(HistDownloadTable(CCannedUnit::Handle(), kHistoryStation, 6, 2, 0, nullptr, nullptr,
                                   &CEventLog::Callback, log.User(), records.Out(), &count, nullptr, 0, 0));
    // A stop by the callback fails the call with PELLIN_ERR_USER_BREAK; the records already read
    // are freed and the session is still closed.
    EXPECT_EQ(GetLastError(), PELLIN_ERR_USER_BREAK);
    EXPECT_EQ(records.Get(), nullptr);
    EXPECT_EQ(unit.LastRequest(), kCloseRequest);
}

TEST_F(HistoryDownload, ArgumentsRefusedBeforeAnythingIsSent)
{
    struct CCase
    {
        const char* what;
        int32_t type;
        uint32_t flags;
        uint32_t commFlags;
    };
    // Each case is refused with PELLIN_ERR_INVALID_ARGUMENT before any request goes out: flag bits
    // 0x800 and 0x1000 together, both kinds of data refused, a type of 32 or more, or a comm flag
    // of 0x80000000.
    const CCase cases[] = {
        {"bits 11 and 12 together", 6, 0x1800, 0},
        {"both kinds of data refused", 6, PELLIN_HIST_NO_COMPRESSED | PELLIN_HIST_NO_PLAIN, 0},
        {"a type beyond 5 bits", 32, 0, 0},
        {"an image in place of the handle (no size to bound it)", 6, 0, 0x80000000u},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CDriverArray records;
        int32_t count = 0;
        EXPECT_FALSE(HistDownloadTable(CCannedUnit::Handle(), kHistoryStation, c.type, 2, c.flags, nullptr,
                                       nullptr, nullptr, 0, records.Out(), &count, nullptr, c.commFlags, 0));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    }
    EXPECT_TRUE(m_unit.Requests().empty());
}

// Opens, reads one block and closes through the separate session calls; the session number from
// the open is passed to the two calls after it.
TEST_F(HistoryDownload, SessionExports)
{
    m_unit.Queue(OpenReply(kHistoryStation, 0, 0xC6, kHistorySession, 12, 0xFFFF, 0x01020304));
    // The out values start where a written value can be told apart: response at -1 and
    // tableAddress at 0.
    int32_t type = 6, ms = 1, compressed = 1, response = -1, tableAddress = 0;
    uint16_t session = 0;
    uint32_t available = 0, newest = 0;
    ASSERT_TRUE(HistOpenSession(CCannedUnit::Handle(), kHistoryStation, &type, 2, 0, 0x65000000, 0, &ms,
                                &compressed, &response, &session, &tableAddress, &available, &newest, 0));
    // To time 0x65000000 before the from time 0.
    EXPECT_EQ(framingtest::ToHex(m_unit.LastRequest()), "03 49 01 01 C6 02 00 00 00 00 65 00 00 00 00 BB 3C");
    EXPECT_EQ(response, 0);
    EXPECT_EQ(session, kHistorySession);
    // The reply's table address 0xFFFF comes back as -1.
    EXPECT_EQ(tableAddress, -1);
    EXPECT_EQ(available, 12u);
    EXPECT_EQ(newest, 0x01020304u);

    // The data buffer is sized at PELLIN_HIST_MAX_BLOCK, the largest block HistGetNext may copy
    // into it.
    uint8_t data[PELLIN_HIST_MAX_BLOCK];
    m_unit.Queue(BlockReply(kHistoryStation, 0x81, 1, 11, PlainRecord(1, 0, 2, 3)));
    // isCompressed starts at 1 so its 0 afterwards is shown to come from the reply.
    int32_t sequence = 0, more = 0, isCompressed = 1, recordCount = 0, bytesPerRecord = 0;
    ASSERT_TRUE(HistGetNext(CCannedUnit::Handle(), kHistoryStation, kHistorySession, &sequence, &more,
                            &isCompressed, &recordCount, &bytesPerRecord, data, 0));
    EXPECT_EQ(framingtest::ToHex(m_unit.LastRequest()), "03 49 02 07 00 00 6D 9F");
    EXPECT_EQ(sequence, 0); // the reply's bit was set: the next request goes without it
    EXPECT_EQ(more, 1);
    EXPECT_EQ(isCompressed, 0);
    EXPECT_EQ(recordCount, 1);
    EXPECT_EQ(bytesPerRecord, 11);
    // The block's record bytes are copied out unchanged, 11 bytes for the one record.
    EXPECT_EQ(Bytes(data, data + 11), PlainRecord(1, 0, 2, 3));

    m_unit.Queue(CloseReply(kHistoryStation));
    EXPECT_TRUE(HistCloseSession(CCannedUnit::Handle(), kHistoryStation, kHistorySession, 0));
    EXPECT_EQ(framingtest::ToHex(m_unit.LastRequest()), "03 49 03 07 00 84 6C");
}

} // namespace
