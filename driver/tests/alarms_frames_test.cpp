// Reading the unit's alert ring through canned replies: the request worked out by hand, the
// two reply forms decoded into the record, replies too short or malformed refused, and
// ranges over a ring that has wrapped.
#include "clock_support.h"

#include "alarmframes.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace clocktest;
using tagtest::CCannedUnit;
using tagtest::CountedReply;

namespace {

constexpr int64_t kMarchAlert = 1710404130; // 14/03/24 09:15:30 in Paris (CET)
constexpr int64_t kJulyAlert = 1720941330;  // 14/07/24 09:15:30 in Paris (CEST)
// This is the time the "year 69" case expects: 14/07/69 09:15:30 in Paris, read as 2069.
constexpr int64_t kJuly2069Alert = 3141011730;
// This is the time the "year 70" case expects: 02/01/70 09:15:30 in Paris (CET), read as 1970.
// That is 1 day, 8 h, 15 min and 30 s after the epoch in UTC.
constexpr int64_t kJanuary1970Alert = 116130;

const std::string kFixed = "PUMP1   ";          // characters 0 to 7
const std::string kMarch = "14/03/24 09:15:30"; // characters 10 to 26
const std::string kMessage = "Pump 1 overload"; // from character 28

std::string AlertText(const std::string& fixed, const std::string& date, const std::string& message)
{
    // The layout is 8 fixed characters, two blanks, the 17-character date at characters 10 to 26,
    // one blank, then the message. With no message, fixed + "  " + date is 27 characters long.
    return fixed + "  " + date + " " + message;
}

// Data of an alert reply: status, class, form mark, code or form number, then the text.
Bytes AlertData(uint8_t status, uint8_t alertClass, uint8_t mark, uint8_t codeOrForm, const std::string& text)
{
    // The four header bytes come first and the text follows directly after them, with no length of
    // its own.
    Bytes data{status, alertClass, mark, codeOrForm};
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

Bytes AlertReply(uint8_t station, const Bytes& data)
{
    // 0x21 is also the function byte of the alert request built by AlertRequest.
    return CountedReply(station, 0x21, data);
}

// An older-form alert whose code is its ring position, so that records show where they came from.
Bytes PositionAlert(uint8_t station, int position)
{
    // A mark of 0 selects the older form, where the reply carries the code. Positions 0 to 255 fit
    // the code byte unchanged.
    return AlertReply(station,
                      AlertData(0x01, 0, 0, uint8_t(position), AlertText(kFixed, kMarch, "at position")));
}

Bytes RingState(uint8_t station, uint16_t stored, uint16_t newest)
{
    // The reply holds two big-endian 16-bit words, stored and then newest. For example, stored 4
    // and newest 1 give 00 04 00 01.
    return CountedReply(station, 0x04,
                        {uint8_t(stored >> 8), uint8_t(stored), uint8_t(newest >> 8), uint8_t(newest)});
}

Bytes AlertRequest(uint8_t station, uint8_t number)
{
    // WithCrc appends the check bytes to station, 0x21 and the alert number.
    return framingtest::WithCrc({station, 0x21, number});
}

class AlarmFrames : public testing::Test
{
protected:
    // The expected times are Paris times, so every case decodes dates with this zone in place.
    CLocalZone m_zone{ParisZone()};
    PellinHandle m_handle = CCannedUnit::Handle();
};

TEST_F(AlarmFrames, RequestWorkedOutByHand)
{
    CCannedUnit unit;
    unit.Queue(AlertReply(3, AlertData(0, 0, 0, 7, AlertText(kFixed, kMarch, kMessage))));
    PellinAlertRecord record{};
    // The call passes device type -1, station 3 and alert number 0x2A.
    ASSERT_TRUE(PellinReadAlertByAbsoluteCode(m_handle, -1, 3, 0x2A, &record, 0))
        << "error 0x" << std::hex << GetLastError();
    // The request is station 03, function 21 and number 2A, followed by the two check bytes.
    EXPECT_EQ(Hexes(unit.Requests()), "03 21 2A 18 4F\n");
}

TEST_F(AlarmFrames, RepliesDecoded)
{
    struct CCase
    {
        const char* name;
        Bytes data;
        int32_t code, alertClass, bit7, bit6;
        int64_t time;
        std::string message, text;
    };
    const std::string longMessage = "Tank 3 level above its high limit for 10 minutes";
    // Status 0xC5 has bits 7 and 6 set and gives class 5 from its low bits, while the class byte
    // 0x77 is ignored. Mark 0xFE with form 1 is the newer form: the code becomes the 42 asked for,
    // class 9 comes from its own byte, and status 0x40 sets only bit 6. Status 0x80 sets only bit
    // 7.
    const CCase cases[] = {
        {"older form: code from the reply, class from the status",
         AlertData(0xC5, 0x77, 0x00, 0x33, AlertText(kFixed, kMarch, kMessage)), 0x33, 5, 1, 1, kMarchAlert,
         kMessage, AlertText(kFixed, kMarch, kMessage)},
        {"newer form: code is the number asked for, class its own byte",
         AlertData(0x40, 9, 0xFE, 1, AlertText(kFixed, "14/07/24 09:15:30", kMessage)), 42, 9, 0, 1,
         kJulyAlert, kMessage, AlertText(kFixed, "14/07/24 09:15:30", kMessage)},
        {"NULs ending the fixed field are blanks",
         AlertData(0x80, 0, 0, 1, AlertText(std::string("AB\0\0\0\0\0\0", 8), kMarch, kMessage)), 1, 0, 1, 0,
         kMarchAlert, kMessage, AlertText("AB      ", kMarch, kMessage)},
        {"year 69 is 2069", AlertData(0, 0, 0, 2, AlertText(kFixed, "14/07/69 09:15:30", "x")), 2, 0, 0, 0,
         kJuly2069Alert, "x", AlertText(kFixed, "14/07/69 09:15:30", "x")},
        {"year 70 is 1970", AlertData(0, 0, 0, 2, AlertText(kFixed, "02/01/70 09:15:30", "x")), 2, 0, 0, 0,
         kJanuary1970Alert, "x", AlertText(kFixed, "02/01/70 09:15:30", "x")},
        {"no message", AlertData(0, 0, 0, 3, kFixed + "  " + kMarch), 3, 0, 0, 0, kMarchAlert, "",
         kFixed + "  " + kMarch},
        {"text cut at 58 characters, message at 30",
         AlertData(0, 0, 0, 4, AlertText(kFixed, kMarch, longMessage)), 4, 0, 0, 0, kMarchAlert,
         longMessage.substr(0, 30), AlertText(kFixed, kMarch, longMessage).substr(0, 58)},
        {"the unit's code page (0x82 is e acute)",
         AlertData(0, 0, 0, 5, AlertText(kFixed, kMarch, "Arr\x82t")), 5, 0, 0, 0, kMarchAlert,
         "Arr\xC3\xA9t", AlertText(kFixed, kMarch, "Arr\xC3\xA9t")},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        unit.Queue(AlertReply(1, c.data));
        PellinAlertRecord record;
        // Filling the record with 0x5A first makes any field the read leaves unwritten show up as
        // a mismatch.
        memset(&record, 0x5A, sizeof record);
        ASSERT_TRUE(PellinReadAlertByAbsoluteCode(m_handle, 0, 1, 42, &record, 0))
            << "error 0x" << std::hex << GetLastError();
        EXPECT_EQ(record.code, c.code);
        EXPECT_EQ(record.alertClass, c.alertClass);
        EXPECT_EQ(record.statusBit7, c.bit7);
        EXPECT_EQ(record.statusBit6, c.bit6);
        EXPECT_EQ(int64_t{record.time}, c.time);
        EXPECT_EQ(std::string(record.message), c.message);
        EXPECT_EQ(std::string(record.text), c.text);
    }
}

// Every field is checked against what the reply holds; the record stays as it was.
TEST_F(AlarmFrames, ShortAndMalformedRepliesRefused)
{
    struct CCase
    {
        const char* name;
        Bytes data;
        DWORD error;
    };
    const std::string text = AlertText(kFixed, kMarch, kMessage);
    // An empty entry is reported as illegal data, while one to four bytes give a length error. A
    // 26-character text stops one character short of the date's end at index 26. The newer mark
    // 0xFE with form number 2 is an unknown version. Dates that cannot be read or do not exist
    // fail the request.
    const CCase cases[] = {
        {"byte count 0: an empty entry", {}, PELLIN_ERR_ILLEGAL_DATA_VALUE},
        {"byte count 1", {0x80}, PELLIN_ERR_ILLEGAL_REPLY_LENGTH},
        {"byte count 2", {0x80, 1}, PELLIN_ERR_ILLEGAL_REPLY_LENGTH},
        {"byte count 3", {0x80, 1, 0xFE}, PELLIN_ERR_ILLEGAL_REPLY_LENGTH},
        {"byte count 4: no text, so no date", {0x80, 1, 0, 7}, PELLIN_ERR_ILLEGAL_REPLY_LENGTH},
        {"text ends inside the date", AlertData(0, 0, 0, 1, text.substr(0, 26)),
         PELLIN_ERR_ILLEGAL_REPLY_LENGTH},
        {"reply form 2", AlertData(0, 0, 0xFE, 2, text), PELLIN_ERR_UNKNOWN_ANSWER_VERSION},
        {"month 13", AlertData(0, 0, 0, 1, AlertText(kFixed, "14/13/24 09:15:30", "")),
         PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"30 February", AlertData(0, 0, 0, 1, AlertText(kFixed, "30/02/24 09:15:30", "")),
         PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"no digits", AlertData(0, 0, 0, 1, AlertText(kFixed, "ab/cd/ef gh:ij:kl", "")),
         PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {"a negative day", AlertData(0, 0, 0, 1, AlertText(kFixed, "-1/03/24 09:15:30", "")),
         PELLIN_ERR_REQUEST_NOT_COMPLETED},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        unit.Queue(AlertReply(1, c.data));
        PellinAlertRecord record;
        memset(&record, 0x5A, sizeof record);
        // This byte-for-byte copy shows afterwards that a refused reply leaves the caller's record
        // unchanged.
        PellinAlertRecord untouched = record;
        EXPECT_FALSE(PellinReadAlertByAbsoluteCode(m_handle, -1, 1, 9, &record, 0));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(memcmp(&record, &untouched, sizeof record), 0);
    }
}

TEST_F(AlarmFrames, RefusedBeforeAnythingIsSent)
{
    struct CCase
    {
        const char* name;
        int32_t deviceType;
        int32_t number;
        bool withRecord;
        DWORD error;
    };
    // The cases name the family by the high byte of the device type: 0x0101 is family 1 and 0x0500
    // is family 5. Only -1 is accepted among negative values. Alert numbers must lie between 0 and
    // 255.
    const CCase cases[] = {
        {"family 1", 0x0101, 0, true, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"family 5", 0x0500, 0, true, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"a negative device type other than -1", -2, 0, true, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"alert 256", 0, 256, true, PELLIN_ERR_INVALID_ARGUMENT},
        {"alert -1", 0, -1, true, PELLIN_ERR_INVALID_ARGUMENT},
        {"no record", 0, 0, false, PELLIN_ERR_INVALID_ARGUMENT},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        PellinAlertRecord record{};
        EXPECT_FALSE(PellinReadAlertByAbsoluteCode(m_handle, c.deviceType, 1, c.number,
                                                   c.withRecord ? &record : nullptr, 0));
        EXPECT_EQ(GetLastError(), c.error);
        // Each refusal happens before the canned unit sees any request.
        EXPECT_TRUE(unit.Requests().empty());
    }
}

// Positions of ranges over rings in every state, without a unit.
TEST_F(AlarmFrames, RangesResolved)
{
    struct CCase
    {
        const char* name;
        int32_t stored, newest, first, last;
        int32_t start, length;
    };
    // Per the case names, -1000 leaves an end open, a negative first asks for that many newest
    // alerts, and a negative last asks for that many oldest. With stored 4 and newest 1, the start
    // is 1 - 4 + 1 = -2, which is 254 in the 256-slot ring. From 250 to 2 the range wraps: 6
    // positions plus 3 gives 9.
    const CCase cases[] = {
        {"whole ring, not wrapped", 10, 9, -1000, -1000, 0, 10},
        {"the five newest", 10, 9, -5, -1000, 5, 5},
        {"more newest than stored: all of them", 3, 5, -5, -1000, 3, 3},
        {"a count as low as it goes", 3, 5, INT32_MIN, -1000, 3, 3},
        {"the three oldest", 10, 9, -1000, -3, 0, 3},
        {"four from an absolute first", 10, 9, 3, -4, 3, 4},
        {"absolute and wrapping", 10, 9, 250, 2, 250, 9},
        {"the whole ring by absolute positions", 10, 9, 0, 255, 0, 256},
        {"whole ring, wrapped", 4, 1, -1000, -1000, 254, 4},
        {"newest of a wrapped ring, across 255", 4, 1, -3, -1000, 255, 3},
        {"oldest of a wrapped ring, across 255", 4, 1, -1000, -3, 254, 3},
        {"a full ring starts after the newest", 256, 100, -1000, -1000, 101, 256},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        alerts::CRingState ring = alerts::CheckRingState(c.stored, c.newest);
        alerts::CAlertRange range = alerts::ResolveAlertRange(c.first, c.last, ring);
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.length, c.length);
    }
    // A wrapped ring stores exactly the four positions from 254 through 255 and 0 to 1; position
    // 253, the one just before them, is not stored.
    alerts::CRingState wrapped = alerts::CheckRingState(4, 1);
    for (int position : {254, 255, 0, 1})
        EXPECT_TRUE(wrapped.IsStored(position)) << position;
    for (int position : {2, 100, 253})
        EXPECT_FALSE(wrapped.IsStored(position)) << position;
}

TEST_F(AlarmFrames, RangesReadOverAWrappedRing)
{
    struct CCase
    {
        const char* name;
        int32_t first, last;
        std::vector<int> positions; // read, in this order
    };
    // 4 alerts stored, the newest at 1: the ring holds 254, 255, 0 and 1.
    const CCase cases[] = {
        {"whole stored part, oldest first", -1000, -1000, {254, 255, 0, 1}},
        {"the two newest", -2, -1000, {0, 1}},
        {"five newest with four stored", -5, -1000, {254, 255, 0, 1}},
        {"the three oldest", -1000, -3, {254, 255, 0}},
        {"absolute, skipping what is not stored", 250, 1, {254, 255, 0, 1}},
        {"absolute inside the stored part", 255, 0, {255, 0}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        // The ring state is asked for first, so its reply is queued ahead of the alert replies.
        unit.Queue(RingState(1, 4, 1));
        // These are the fixed bytes of the ring-state request that every range read begins with.
        std::string expected = "01 04 56 10 00 02 61 86\n";
        for (int position : c.positions) {
            // Replies are queued in the order the requests are expected, and each code equals its
            // position, so the records show the order they were read in.
            unit.Queue(PositionAlert(1, position));
            expected += framingtest::ToHex(AlertRequest(1, uint8_t(position))) + "\n";
        }
        PellinAlertRecord* records = nullptr;
        int32_t count = -1;
        ASSERT_TRUE(PellinReadMultipleAlerts(m_handle, -1, 1, c.first, c.last, &records, &count, 0))
            << "error 0x" << std::hex << GetLastError();
        EXPECT_EQ(Hexes(unit.Requests()), expected);
        ASSERT_EQ(count, int32_t(c.positions.size()));
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(records[i].code, c.positions[i]);
            EXPECT_EQ(int64_t{records[i].time}, kMarchAlert);
        }
        PellinFree(records);
    }
}

TEST_F(AlarmFrames, EmptyEntriesLeftOutAndFailuresEndTheRead)
{
    {
        SCOPED_TRACE("an empty entry in the middle");
        CCannedUnit unit;
        unit.Queue(RingState(1, 4, 1));
        unit.Queue(PositionAlert(1, 254));
        // Position 255 answers with an empty entry. The read skips it and goes on rather than
        // failing.
        unit.Queue(AlertReply(1, {}));
        unit.Queue(PositionAlert(1, 0));
        unit.Queue(PositionAlert(1, 1));
        PellinAlertRecord* records = nullptr;
        int32_t count = 0;
        ASSERT_TRUE(PellinReadMultipleAlerts(m_handle, 0, 1, -1000, -1000, &records, &count, 0));
        ASSERT_EQ(count, 3);
        EXPECT_EQ(records[0].code, 254);
        EXPECT_EQ(records[1].code, 0);
        EXPECT_EQ(records[2].code, 1);
        PellinFree(records);
    }
    {
        SCOPED_TRACE("a failing alert: nothing handed out");
        CCannedUnit unit;
        unit.Queue(RingState(1, 4, 1));
        unit.Queue(PositionAlert(1, 254));
        // This reply carries 0x21 with its top bit set, followed by 0x04, which the driver reports
        // as PELLIN_ERR_SLAVE_DEVICE_FAILURE.
        unit.Queue(tagtest::WithCrc({1, 0xA1, 0x04}));
        // Sentinel values for the pointer and count show that a failing read resets both to
        // nullptr and 0.
        PellinAlertRecord* records = reinterpret_cast<PellinAlertRecord*>(8);
        int32_t count = 9;
        EXPECT_FALSE(PellinReadMultipleAlerts(m_handle, 0, 1, -1000, -1000, &records, &count, 0));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_SLAVE_DEVICE_FAILURE);
        EXPECT_EQ(records, nullptr);
        EXPECT_EQ(count, 0);
        // Three requests are made: the ring state, position 254, and the failing 255. The read
        // stops there.
        EXPECT_EQ(unit.Requests().size(), 3u);
    }
    {
        SCOPED_TRACE("an empty ring: an array of none");
        CCannedUnit unit;
        // With stored 0, nothing is read beyond the state, and a non-null empty array is still
        // handed out.
        unit.Queue(RingState(1, 0, 17));
        PellinAlertRecord* records = nullptr;
        int32_t count = 5;
        ASSERT_TRUE(PellinReadMultipleAlerts(m_handle, 0, 1, -1000, -1000, &records, &count, 0));
        EXPECT_NE(records, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(unit.Requests().size(), 1u);
        PellinFree(records);
    }
}

// What no ring holds is refused; a ring state the ring cannot hold is not walked.
TEST_F(AlarmFrames, BadRangesAndRingStatesRefused)
{
    struct CCase
    {
        const char* name;
        int32_t first, last;
        Bytes state; // empty: nothing may be sent
        DWORD error;
    };
    // Ranges that name a position above 255, or make both ends relative, are refused before
    // anything is sent. A state with more than 256 stored, a newest above 255, or only one word
    // fails after the single state request.
    const CCase cases[] = {
        {"first 256", 256, 0, {}, PELLIN_ERR_INVALID_ARGUMENT},
        {"last 256", 0, 256, {}, PELLIN_ERR_INVALID_ARGUMENT},
        {"both relative", -5, -3, {}, PELLIN_ERR_INVALID_ARGUMENT},
        {"stored 257", -1000, -1000, RingState(1, 257, 0), PELLIN_ERR_MEMORY_CORRUPTED},
        {"stored 65535", -10, -1000, RingState(1, 65535, 3), PELLIN_ERR_MEMORY_CORRUPTED},
        {"newest 256", -1000, -1000, RingState(1, 3, 256), PELLIN_ERR_MEMORY_CORRUPTED},
        {"a state of one word", -1000, -1000, CountedReply(1, 0x04, {0, 3}), PELLIN_ERR_ILLEGAL_REPLY_LENGTH},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCannedUnit unit;
        // Every stray alert request would get an answer, so the request count alone shows whether
        // the walk began.
        unit.Always(PositionAlert(1, 0));
        if (!c.state.empty())
            unit.Queue(c.state);
        PellinAlertRecord* records = nullptr;
        int32_t count = 0;
        EXPECT_FALSE(PellinReadMultipleAlerts(m_handle, -1, 1, c.first, c.last, &records, &count, 0));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(records, nullptr);
        EXPECT_EQ(unit.Requests().size(), c.state.empty() ? 0u : 1u);
    }
    CCannedUnit unit;
    int32_t count = 0;
    // A null records pointer is refused as an invalid argument before device type 0x0200 is
    // checked. With records given, the device type itself is refused.
    EXPECT_FALSE(PellinReadMultipleAlerts(m_handle, 0x0200, 1, -1000, -1000, nullptr, &count, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    PellinAlertRecord* records = nullptr;
    EXPECT_FALSE(PellinReadMultipleAlerts(m_handle, 0x0200, 1, -1000, -1000, &records, &count, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_DEVICE_TYPE);
    EXPECT_TRUE(unit.Requests().empty());
}

} // namespace
