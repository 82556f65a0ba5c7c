// The database download through canned replies: tables joined and sorted with their events,
// partial results after a failure, a download on its own thread with progress, cancellation
// and results that reach the caller only by the completion event, the station key, and
// partial downloads that resume exactly where the previous one ended.
#include "clock_support.h"
#include "coresupport.h"
#include "download_support.h"

#include "timestamps.h"

#include <algorithm>
#include <ctime>

using namespace dltest;
using tagtest::CCannedUnit;

namespace {

constexpr uint8_t kStation = 3;
constexpr int32_t kHistoryUnit = 0x0500;
constexpr uint16_t kSession = 7;

// An unsigned 32-bit value of good quality; the driver marks it analog (identifier bit 15).
Bytes Plain(uint16_t id, uint32_t value, uint32_t time)
{
    return PlainRecord(id, 0xB0, value, time);
}

// One session of a table: open, the records in one block, close.
void QueueTable(CCannedUnit& unit, const std::vector<Bytes>& records, uint16_t address = 0xFFFF)
{
    if (records.empty()) {
        unit.Queue(OpenReply(kStation, 10, 0x06, 0, 0, address, 0));
        return;
    }
    Bytes data;
    for (const Bytes& r : records)
        data = Join({data, r});
    unit.Queue(OpenReply(kStation, 0, 0x06, kSession, uint32_t(records.size()), address, 0));
    unit.Queue(BlockReply(kStation, 0x00, uint8_t(records.size()), 11, data));
    unit.Queue(CloseReply(kStation));
}

// Tables 1 to 3 of a history unit (the unit holds one sampling table).
void QueueThreeTables(CCannedUnit& unit, bool thirdFails = false)
{
    unit.Queue(WordReply(kStation, 1));
    QueueTable(unit, {Plain(0x11, 1, 1005), Plain(0x12, 0, 1001)});
    QueueTable(unit, {});
    if (thirdFails)
        unit.Queue(WithCrc({kStation, 0xC9, 0x04}));
    else
        QueueTable(unit, {Plain(0x31, 7, 1003)}, 0);
}

const std::vector<CRecord> kThreeTablesSorted{
    {1001, 0x8012, 0, 0, 0}, {1003, 0x8031, 0, 7, 0}, {1005, 0x8011, 0, 1, 0}};

class DatabaseDownload : public testing::Test
{
protected:
    int Download(uint32_t firstTable, uint32_t flags, uint32_t start = 0)
    {
        return PellinDownloadDB2(CCannedUnit::Handle(), kHistoryUnit, kStation, 0, firstTable, 1, flags,
                                 start, &CEventLog::Callback, m_log.User(), m_records.Out(), &m_count, 0, 0);
    }
    std::vector<CRecord> Got(size_t size = 12) { return Records(m_records.Get(), m_count, size); }

    CCannedUnit m_unit;
    CEventLog m_log;
    CDriverArray m_records;
    int32_t m_count = -1;
};

TEST_F(DatabaseDownload, TablesJoinedSortedWithTheirEvents)
{
    QueueThreeTables(m_unit);
    ASSERT_TRUE(Download(1, PELLIN_DB_ALLTABLES)) << std::hex << GetLastError();
    EXPECT_EQ(Got(), kThreeTablesSorted);
    // The number of tables (word 0xFF0B), then tables 1 (type 4), 2 (type 5), 3 (type 6 at 0).
    std::vector<Bytes> requests = m_unit.Requests();
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(framingtest::ToHex(requests[0]).substr(0, 17), "03 04 FF 0B 00 01");
    EXPECT_EQ(requests[1][4], 0x84);
    EXPECT_EQ(requests[4][4], 0x85);
    EXPECT_EQ(requests[5][4], 0x86);
    EXPECT_EQ(requests[5][5], 0x00);
    EXPECT_EQ(m_log.Kinds(), (std::vector<uint32_t>{3, 6, 5, 4, 3, 4, 3, 6, 5, 4, 1, 2}));
    std::vector<CEvent> events = m_log.Events();
    EXPECT_EQ(events[3].table, 1);
    EXPECT_EQ(events[3].count, 2);
    EXPECT_EQ(events[5].count, 0);
    EXPECT_EQ(events.back().ok, 1);
    EXPECT_EQ(events.back().count, 3);
    EXPECT_TRUE(events.back().records);

    // Unsorted: table order, no sorting event.
    CCannedUnit unit;
    QueueThreeTables(unit);
    CEventLog log;
    CDriverArray records;
    int32_t count = 0;
    ASSERT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), kHistoryUnit, kStation, 0, 1, 1,
                                  PELLIN_DB_ALLTABLES | PELLIN_DB_NOSORT, 0, &CEventLog::Callback, log.User(),
                                  records.Out(), &count, 0, 0));
    EXPECT_EQ(
        Records(records.Get(), count, 12),
        (std::vector<CRecord>{{1005, 0x8011, 0, 1, 0}, {1001, 0x8012, 0, 0, 0}, {1003, 0x8031, 0, 7, 0}}));
    EXPECT_EQ(log.Kinds().size(), 11u);
}

TEST_F(DatabaseDownload, TheControlsFlagsHoldMilliseconds)
{
    // 0x40780 already holds 0x400: the controls always ask millisecond sessions and get 14-byte
    // records, analog ones marked by status bit 0x100.
    EXPECT_EQ(PELLIN_DB_CONTROL_FLAGS & PELLIN_DB_MILLISECS, PELLIN_DB_MILLISECS);
    m_unit.Queue(OpenReply(kStation, 0, 0x46, kSession, 1, 0, 0));
    m_unit.Queue(BlockReply(kStation, 0x00, 1, 13, PlainRecord(0x31, 0xB0, 7, 1003, 250)));
    m_unit.Queue(CloseReply(kStation));
    ASSERT_TRUE(Download(3, PELLIN_DB_CONTROL_FLAGS)) << std::hex << GetLastError();
    EXPECT_EQ(m_unit.Requests()[0][4], 0xC6); // type 6, milliseconds, compressed accepted
    EXPECT_EQ(Got(14), (std::vector<CRecord>{{1003, 0x31, 0x100, 7, 250}}));
}

TEST_F(DatabaseDownload, FailureReturnsTheTablesReadBefore)
{
    struct CCase
    {
        const char* what;
        uint32_t flags;
        bool thirdFails;
        int stopAtProgress; // 0: none
        uint32_t error;
        std::vector<CRecord> records;
    };
    const std::vector<CRecord> firstTwo{{1001, 0x8012, 0, 0, 0}, {1005, 0x8011, 0, 1, 0}};
    const CCase cases[] = {
        {"the third table fails", PELLIN_DB_ALLTABLES, true, 0, PELLIN_ERR_SLAVE_DEVICE_FAILURE, firstTwo},
        {"no partial result asked",
         PELLIN_DB_ALLTABLES | PELLIN_DB_NOPARTIALRESULT,
         true,
         0,
         PELLIN_ERR_SLAVE_DEVICE_FAILURE,
         {}},
        {"stopped in the third table", PELLIN_DB_ALLTABLES, false, 2, PELLIN_ERR_USER_BREAK, firstTwo},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCannedUnit unit;
        QueueThreeTables(unit, c.thirdFails);
        unit.Always(CloseReply(kStation));
        CEventLog log;
        if (c.stopAtProgress)
            log.StopAt(5, c.stopAtProgress);
        CDriverArray records;
        int32_t count = 0;
        EXPECT_FALSE(PellinDownloadDB2(CCannedUnit::Handle(), kHistoryUnit, kStation, 0, 1, 1, c.flags, 0,
                                       &CEventLog::Callback, log.User(), records.Out(), &count, 0, 0));
        EXPECT_EQ(GetLastError(), c.error);
        // Table order: partial results are not sorted.
        std::vector<CRecord> got = Records(records.Get(), count, 12);
        std::sort(got.begin(), got.end(), [](const CRecord& a, const CRecord& b) { return a.time < b.time; });
        EXPECT_EQ(got, c.records);
        std::vector<CEvent> events = log.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().event, 2u);
        EXPECT_EQ(events.back().ok, 0);
        EXPECT_FALSE(events.back().records); // on this thread the records come through the pointers
    }
}

TEST_F(DatabaseDownload, ArgumentsRefused)
{
    struct CCase
    {
        const char* what;
        int32_t deviceType;
        uint32_t firstTable;
        uint32_t flags;
        bool callback;
        uint32_t error;
    };
    const CCase cases[] = {
        {"thread without a callback", kHistoryUnit, 1, PELLIN_DB_ASYNC, false, PELLIN_ERR_INVALID_ARGUMENT},
        {"table 0 without its history table", kHistoryUnit, 0, 0, true, PELLIN_ERR_INVALID_ARGUMENT},
        {"alarm records cannot join download records", kHistoryUnit, PELLIN_DB_HISTORY_TABLE(7, 0xFFFF), 0,
         true, PELLIN_ERR_INVALID_ARGUMENT},
        {"an unknown family", 0x0300, 1, 0, true, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"a unit without tables", 0x0100, 1, 0, true, PELLIN_ERR_NOT_IMPLEMENTED},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CDriverArray records;
        int32_t count = 5;
        EXPECT_FALSE(PellinDownloadDB2(CCannedUnit::Handle(), c.deviceType, kStation, 0, c.firstTable, 1,
                                       c.flags, 0, c.callback ? &CEventLog::Callback : nullptr, m_log.User(),
                                       records.Out(), &count, 0, 0));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(count, 0);
    }
    EXPECT_TRUE(m_unit.Requests().empty());
    EXPECT_FALSE(PellinDownloadDB2(CCannedUnit::Handle(), kHistoryUnit, kStation, 0, 1, 1, 0, 0, nullptr, 0,
                                   nullptr, nullptr, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
}

TEST_F(DatabaseDownload, VersionOneCallbackArguments)
{
    struct CCall
    {
        uint32_t event;
        intptr_t x, y, z;
    };
    static std::vector<CCall> calls;
    calls.clear();
    QueueTable(m_unit, {Plain(0x11, 1, 1005)});
    int32_t count = 0;
    ASSERT_TRUE(PellinDownloadDB(
        CCannedUnit::Handle(), kHistoryUnit, kStation, 9, 1, 1, 0, 0,
        [](uint32_t station, uint32_t high, uint32_t event, intptr_t x, intptr_t y, intptr_t z) {
            EXPECT_EQ(station, kStation);
            EXPECT_EQ(high, 9u);
            calls.push_back({event, x, y, z});
        },
        m_records.Out(), &count, 0));
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].event, 3u); // (index, 0, 0)
    EXPECT_EQ(calls[0].x, 1);
    EXPECT_EQ(calls[1].event, 6u); // (index, code, total)
    EXPECT_EQ(calls[1].y, -1);
    EXPECT_EQ(calls[1].z, 1);
    EXPECT_EQ(calls[2].event, 5u); // (index, count so far, total)
    EXPECT_EQ(calls[2].y, 1);
    EXPECT_EQ(calls[3].event, 4u); // (index, ok, count)
    EXPECT_EQ(calls[3].y, 1);
    EXPECT_EQ(calls[3].z, 1);
    EXPECT_EQ(calls[4].event, 1u);
    EXPECT_EQ(calls[4].x, -1);
    EXPECT_EQ(calls[5].event, 2u); // (-2, records, count)
    EXPECT_EQ(calls[5].x, -2);
    EXPECT_EQ(calls[5].y, reinterpret_cast<intptr_t>(m_records.Get()));
    EXPECT_EQ(calls[5].z, 1);
}

// ---- On a thread of its own ----

TEST_F(DatabaseDownload, AsynchronousResultsComeByTheCompletionEvent)
{
    QueueThreeTables(m_unit);
    m_log.TakeDoneRecords();
    // The caller's outputs live in a block that is freed (and poisoned) as soon as the call
    // returns: nothing may be written through them afterwards.
    auto* outputs = new std::pair<void*, int32_t>{reinterpret_cast<void*>(1), 77};
    ASSERT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), kHistoryUnit, kStation, 0, 1, 1,
                                  PELLIN_DB_ALLTABLES | PELLIN_DB_ASYNC, 0, &CEventLog::Callback,
                                  m_log.User(), &outputs->first, &outputs->second, 0, 0))
        << std::hex << GetLastError();
    EXPECT_EQ(outputs->first, nullptr);
    EXPECT_EQ(outputs->second, 0);
    delete outputs;
    ASSERT_TRUE(m_log.WaitDone());
    EXPECT_TRUE(m_log.DoneOk());
    EXPECT_EQ(m_log.DoneRecords(12), kThreeTablesSorted);
    // Progress reached the callback on the way.
    std::vector<uint32_t> kinds = m_log.Kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 5u), 2);
}

// A download stopped before its third table: event 2 of the failure carries nothing, as the
// events say, unless the caller asked for the tables read before.
TEST_F(DatabaseDownload, AsynchronousFailureHandsTablesReadBeforeOnlyWhenAsked)
{
    struct CCase
    {
        const char* what;
        uint32_t flags;
        size_t handed;
    };
    const CCase cases[] = {
        {"as the events say", 0, 0},
        {"asked for", PELLIN_DB_PARTIALONFAILURE, 2},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCannedUnit unit;
        QueueThreeTables(unit);
        unit.Always(CloseReply(kStation));
        CEventLog log;
        log.TakeDoneRecords();
        log.StopAt(3, 3); // before the third table
        void* records = nullptr;
        int32_t count = 0;
        ASSERT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), kHistoryUnit, kStation, 0, 1, 1,
                                      PELLIN_DB_ALLTABLES | PELLIN_DB_ASYNC | c.flags, 0,
                                      &CEventLog::Callback, log.User(), &records, &count, 0, 0));
        ASSERT_TRUE(log.WaitDone());
        EXPECT_FALSE(log.DoneOk());
        EXPECT_EQ(log.DoneRecords(12).size(), c.handed);
        EXPECT_EQ(records, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(unit.Requests().size(), 5u); // nothing of table 3 was asked
    }
}

// A version-2 callback that answers 0 after a table ends the download there, the table among
// the records of the failure.
TEST_F(DatabaseDownload, StopAfterATableEndsTheDownload)
{
    QueueThreeTables(m_unit);
    m_unit.Always(CloseReply(kStation));
    m_log.StopAt(4, 2); // after the second table
    EXPECT_FALSE(PellinDownloadDB2(CCannedUnit::Handle(), kHistoryUnit, kStation, 0, 1, 1,
                                   PELLIN_DB_ALLTABLES, 0, &CEventLog::Callback, m_log.User(),
                                   m_records.Out(), &m_count, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_USER_BREAK);
    EXPECT_EQ(m_count, 2);
    std::vector<uint32_t> kinds = m_log.Kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 3u), 2);
    EXPECT_EQ(kinds.back(), 2u);
}

// ---- Partial downloads ----

class PartialDownload : public DatabaseDownload
{
protected:
    void SetUp() override { ASSERT_TRUE(PellinSetTimeStampFilenameA((m_dir / "stamps.dat").c_str())); }

    // A partial download of table 3 of the history unit; the unit's reply to the open, and its
    // records, are given.
    std::vector<CRecord> Partial(const std::vector<Bytes>& unitRecords, std::string* openRequest = nullptr,
                                 uint32_t flags = 0)
    {
        CCannedUnit unit;
        QueueTable(unit, unitRecords, 0);
        CDriverArray records;
        int32_t count = 0;
        EXPECT_TRUE(PellinDownloadDB2(CCannedUnit::Handle(), kHistoryUnit, kStation, 0, 3, 1,
                                      PELLIN_DB_PARTIAL | flags, 0, &CEventLog::Callback, m_log.User(),
                                      records.Out(), &count, 0, 0))
            << std::hex << GetLastError();
        if (openRequest && !unit.Requests().empty())
            *openRequest = framingtest::ToHex(unit.Requests()[0]).substr(0, 44);
        return Records(records.Get(), count, 12);
    }

    coretest::CTempDir m_dir;
};

TEST_F(PartialDownload, NothingLostNothingTwiceInTheSameSecond)
{
    // Units send records newest first. First: two records, the newest at 2000.
    EXPECT_EQ(Partial({Plain(1, 11, 2000), Plain(1, 10, 1999)}).size(), 2u);
    // The unit wrote another record in second 2000 and one at 2001. The session is asked from
    // 2000 on (inclusive), the record of 2000 already delivered is dropped.
    std::string open;
    std::vector<CRecord> second =
        Partial({Plain(1, 13, 2001), Plain(1, 12, 2000), Plain(1, 11, 2000)}, &open);
    EXPECT_EQ(open, "03 49 01 01 86 00 00 00 00 00 00 D0 07 00 00"); // from 0x07D0 = 2000
    EXPECT_EQ(second, (std::vector<CRecord>{{2000, 0x8001, 0, 12, 0}, {2001, 0x8001, 0, 13, 0}}));
    // Another in 2001: only it comes.
    EXPECT_EQ(Partial({Plain(1, 14, 2001), Plain(1, 13, 2001)}),
              (std::vector<CRecord>{{2001, 0x8001, 0, 14, 0}}));
    // Nothing new: nothing, and the position stays (the next open still asks from 2001).
    EXPECT_TRUE(Partial({Plain(1, 14, 2001), Plain(1, 13, 2001)}).empty());
    EXPECT_TRUE(Partial({}).empty());
    EXPECT_EQ(Partial({Plain(1, 15, 2001), Plain(1, 14, 2001), Plain(1, 13, 2001)}, &open),
              (std::vector<CRecord>{{2001, 0x8001, 0, 15, 0}}));
    EXPECT_EQ(open, "03 49 01 01 86 00 00 00 00 00 00 D1 07 00 00");
}

TEST_F(PartialDownload, StationKeys)
{
    // Version 2 with the station-key flag: the key comes from event 7 and positions are kept
    // per key: another key starts from the beginning.
    m_log.AnswerKey(0x0A0B);
    EXPECT_EQ(Partial({Plain(1, 10, 3000)}, nullptr, PELLIN_DB_STATIONKEY).size(), 1u);
    std::string open;
    Partial({Plain(1, 10, 3000)}, &open, PELLIN_DB_STATIONKEY);
    EXPECT_EQ(open.substr(33), "B8 0B 00 00"); // from 3000
    m_log.AnswerKey(0x0A0C);
    Partial({Plain(1, 10, 3000)}, &open, PELLIN_DB_STATIONKEY);
    EXPECT_EQ(open.substr(33), "00 00 00 00");

    // Version 1 cannot answer event 7: it keeps the station's own key (high byte 2, station 3),
    // so two stations never share a position.
    for (uint8_t high : {2, 4}) {
        CCannedUnit unit;
        QueueTable(unit, {Plain(1, 10, 4000 + high)}, 0);
        CDriverArray records;
        int32_t count = 0;
        ASSERT_TRUE(PellinDownloadDB(CCannedUnit::Handle(), kHistoryUnit, kStation, high, 3, 1,
                                     PELLIN_DB_PARTIAL | PELLIN_DB_STATIONKEY, 0, nullptr, records.Out(),
                                     &count, 0));
    }
    std::vector<download::CResumePoint> two = stamps::ReadTimestamps(0x0203, 3, 1);
    std::vector<download::CResumePoint> four = stamps::ReadTimestamps(0x0403, 3, 1);
    EXPECT_EQ(two[0].time, 4002u);
    EXPECT_EQ(four[0].time, 4004u);
}

TEST_F(PartialDownload, TimeAheadOfThePcClockIsSetBack)
{
    uint32_t future = uint32_t(time(nullptr) + 86400);
    EXPECT_EQ(Partial({Plain(1, 10, future)}).size(), 1u);
    std::vector<download::CResumePoint> kept = stamps::ReadTimestamps(uint16_t(kStation), 3, 1);
    EXPECT_LE(kept[0].time, uint32_t(time(nullptr)));
    EXPECT_GT(kept[0].time, uint32_t(time(nullptr) - 60));
}

} // namespace
