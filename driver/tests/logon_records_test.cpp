// The old format's fields of the long record with their extra reads, replies too short for
// their fields, the old format's time, and PellinConvertInfo.
#include "framing_support.h"
#include "logon_support.h"

#include "deviceinfo.h"

using framingtest::ToHex;
using logontest::Bytes;
using logontest::CReplyLayout;
using tagtest::CCannedUnit;
using tagtest::CountedReply;

namespace {

PellinHandle RecordsLine()
{
    return CCannedUnit::Handle();
}

// An old unit's reply of a given length and version (low byte first at 67-68), with the
// bytes of the long record's extra fields.
CReplyLayout OldLongReply(size_t length, uint16_t version)
{
    // Builds an old-format reply of the given length to command 0x1F from station 1. Each extra
    // field is written only if the reply is long enough to hold it: 101 bytes for 99-101, 106 for
    // the word at 104, and 123 for 106-122. The short-reply cases depend on these limits, for
    // example a length of 105 lacking the word at 104.
    CReplyLayout r(0x01, 0x1F, length);
    // Bytes 5-6 go as 00 02, which the record reads as 2 and stores in word76 as 2 * 4 = 8. The
    // version goes low byte first, so 5300 (0x14B4) is sent as B4 14.
    r.Put(4, {0x01}).Put(5, {0x00, 0x02}).Put(67, {uint8_t(version), uint8_t(version >> 8)});
    // Bytes 99-100 (0x0C 0x0D) come back as options 0x0C0D, high byte first. Byte 101 (0x64) is
    // where the port capability 0x028B and, from 5402, bit 6 come from.
    if (length > 101)
        r.Put(99, {0x0C, 0x0D}).Put(101, {0x64});
    if (length >= 106)
        r.Put(104, {0x05, 0x00});
    // At 123 bytes the reply also carries the configuration byte 0x10 and four 32-bit words, low
    // byte first. The first of these (1, at 107) is what value88 expects for 5400 and up.
    if (length >= 123)
        r.Put(106, {0x10})
            .Put(107, {0x01, 0, 0, 0})
            .Put(111, {0x02, 0, 0, 0})
            .Put(115, {0x03, 0, 0, 0})
            .Put(119, {0x04, 0, 0, 0});
    return r;
}

Bytes LoaderReply()
{
    // Answers the loader-status request "01 16 FF ...". Its last four bytes become the record's
    // versionText "V540", padded with two zeros.
    return CountedReply(1, 0x16, {0, 0, 0, 0, 'V', '5', '4', '0'});
}
Bytes MemoryReply(const Bytes& bytes)
{
    return CountedReply(1, 0x63, bytes);
}
Bytes MemoryRefused()
{
    // A memory read answered with command byte 0xE3 (0x63 with its top bit set) and one byte 0x02.
    // Each case that queues it expects its target fields to stay 0.
    return tagtest::WithCrc({1, 0xE3, 0x02});
}

struct OldCase
{
    const char* name;
    size_t length;
    uint16_t version;
    // Replies queued after the logon and loader replies, in the order the driver asks for them.
    std::vector<Bytes> followUps;
    std::vector<std::string> laterRequests; // after the logon and the loader status
    // Expected values of the record after the logon, one per checked field.
    uint16_t hardware, options, portCapability;
    uint8_t byte80, flag84, byte100, byte101;
    uint32_t value88;
};

class LogonOldUnit : public testing::TestWithParam<OldCase>
{
};

TEST_P(LogonOldUnit, LongRecordFields)
{
    const OldCase& c = GetParam();
    CCannedUnit unit;
    // The queue order follows the request order: logon reply, loader status, then the memory
    // reads.
    unit.Queue(OldLongReply(c.length, c.version).Frame());
    unit.Queue(LoaderReply());
    for (const Bytes& reply : c.followUps)
        unit.Queue(reply);
    // LongRecord fills the record with 0xEE bytes, so a field the driver leaves alone stays at
    // 0xEE. The conversion tests below rely on this.
    PellinQuorixInfo r = logontest::LongRecord(116);
    ASSERT_TRUE(PellinLogon2A(RecordsLine(), 1, "", 0, 2, &r, 0)) << std::hex << GetLastError();
    EXPECT_EQ(r.versionNumber, c.version);
    EXPECT_EQ(Bytes(r.versionText, r.versionText + 6), (Bytes{'V', '5', '4', '0', 0, 0}));
    EXPECT_EQ(r.word76, 0x0002 * 4);
    EXPECT_EQ(r.hardware, c.hardware);
    EXPECT_EQ(r.options, c.options);
    EXPECT_EQ(r.portCapability, c.portCapability);
    // bytes78[2] is the byte at offset 80, so it is checked against byte80.
    EXPECT_EQ(r.bytes78[2], c.byte80);
    EXPECT_EQ(r.flag84, c.flag84);
    EXPECT_EQ(r.byte100, c.byte100);
    EXPECT_EQ(r.byte101, c.byte101);
    EXPECT_EQ(r.value88, c.value88);

    std::vector<Bytes> requests = unit.Requests();
    // The first two requests are always the logon and the loader status. Only the memory reads
    // differ from case to case.
    ASSERT_EQ(requests.size(), 2 + c.laterRequests.size());
    EXPECT_EQ(ToHex(requests[1]), "01 16 FF 00 00 00 00 00 80 88 E9");
    for (size_t i = 0; i < c.laterRequests.size(); ++i)
        EXPECT_EQ(ToHex(requests[2 + i]), c.laterRequests[i]);
}

// Station 1, command 0x63, address 13 low byte first, area byte 3, one byte, then the CRC.
// kReadPortModes reads two bytes at 0x47 the same way.
const char* const kReadConfiguration = "01 63 0D 00 03 01 06 5E";
const char* const kReadPortModes = "01 63 47 00 03 02 50 47";

// Traced values: configuration byte 0x11 sets both byte80 and flag84, while 0x10 sets flag84 only.
// Port modes 05 00 give byte100 = byte101 = 1, and 00 04 give 2 and 2. For 5402 with the memory
// refused, byte100 is 3 and byte101 is 6. value88 is 1 only when the reply reaches 123 bytes.
INSTANTIATE_TEST_SUITE_P(
    Versions, LogonOldUnit,
    testing::Values(
        // Below 5100: the hardware word is 512; a reply this short has no options or port bits.
        OldCase{"Version5000", 91, 5000, {}, {}, 512, 0, 3, 0, 0, 0, 0, 0},
        // 5300 with a reply too short for the configuration byte: it is read from memory. The
        // port capability of byte 0x64: 3, plus 0x88 for mode 4, OR 0x20 shifted by 4.
        OldCase{"Version5300ReadsConfiguration",
                106,
                5300,
                {MemoryReply({0x11})},
                {kReadConfiguration},
                0x0500,
                0x0C0D,
                0x028B,
                1,
                1,
                0,
                0,
                0},
        OldCase{"Version5300ConfigurationRefused",
                106,
                5300,
                {MemoryRefused()},
                {kReadConfiguration},
                0x0500,
                0x0C0D,
                0x028B,
                0,
                0,
                0,
                0,
                0},
        // 5400: the configuration byte from the reply (0x10: flag 84 only), then the port modes:
        // mode 5 in the low byte names port 1.
        OldCase{"Version5400PortModesLow",
                123,
                5400,
                {MemoryReply({0x05, 0x00})},
                {kReadPortModes},
                0x0500,
                0x0C0D,
                0x028B,
                0,
                1,
                1,
                1,
                1},
        // Mode 4 in the high byte names port 2.
        OldCase{"Version5400PortModesHigh",
                123,
                5400,
                {MemoryReply({0x00, 0x04})},
                {kReadPortModes},
                0x0500,
                0x0C0D,
                0x028B,
                0,
                1,
                2,
                2,
                1},
        OldCase{"Version5400PortModesRefused",
                123,
                5400,
                {MemoryRefused()},
                {kReadPortModes},
                0x0500,
                0x0C0D,
                0x028B,
                0,
                1,
                0,
                0,
                1},
        // From 5402 bit 6 of reply byte 101 stands in for port modes the memory did not give.
        OldCase{"Version5402Bit6",
                123,
                5402,
                {MemoryRefused()},
                {kReadPortModes},
                0x0500,
                0x0C0D,
                0x028B,
                0,
                1,
                3,
                6,
                1}),
    [](const testing::TestParamInfo<OldCase>& info) { return std::string(info.param.name); });

// A 64-byte record never triggers the memory reads of the long record.
TEST(LogonOldUnitShortRecord, NoMemoryReads)
{
    CCannedUnit unit;
    unit.Queue(OldLongReply(106, 5300).Frame());
    unit.Queue(LoaderReply());
    // With a 64-byte record only the logon and loader-status requests are sent, even though a 5300
    // reply of 106 bytes would read memory for a 116-byte record.
    PellinQuorixInfo r = logontest::LongRecord(64);
    ASSERT_TRUE(PellinLogon2A(RecordsLine(), 1, "", 0, 2, &r, 0));
    EXPECT_EQ(unit.Requests().size(), 2u);
    // The record gets 768 here, not the reply's 0x0500 at byte 104.
    EXPECT_EQ(r.hardware, 768) << "the 5300 hardware word of the reply belongs to the long record";
}

// A held reply asks nothing of the unit: no version text, no memory reads.
TEST(LogonOldUnitHeld, NothingRead)
{
    CCannedUnit unit;
    Bytes held = OldLongReply(123, 5402).Frame();
    PellinQuorixInfo r = logontest::LongRecord(116);
    // The held frame's bytes are passed where the handle goes, with station 0 and the held flag
    // OR'd with mode 2. The first file shows that the same flag with mode 1 is refused.
    ASSERT_TRUE(PellinLogon2A(held.data(), 0, "", 0, PELLIN_LOGON_HELD_REPLY | 2, &r, 0));
    EXPECT_TRUE(unit.Requests().empty());
    EXPECT_EQ(Bytes(r.versionText, r.versionText + 6), Bytes(6, 0));
    // Without a memory read, byte101 comes from bit 6 of reply byte 101 (0x64), as in the
    // Version5402Bit6 case.
    EXPECT_EQ(r.byte101, 6);
}

// A reply that ends before a field the record takes fails, and the record stays as it was.
struct ShortCase
{
    const char* name;
    Bytes reply;
    uint32_t recordSize;
};

Bytes Cut(const CReplyLayout& layout, size_t length)
{
    // Keeps the first length bytes of the frame body; length must be at least 3 and no more than
    // the body holds.
    Bytes body(layout.Body().begin(), layout.Body().begin() + static_cast<ptrdiff_t>(length));
    // Rewrites the count byte to match the cut, since the count excludes station, command and
    // count itself. Cutting to 99 gives 96.
    body[2] = static_cast<uint8_t>(length - 3);
    return tagtest::WithCrc(body);
}

class LogonShortReply : public testing::TestWithParam<ShortCase>
{
};

TEST_P(LogonShortReply, IllegalReplyLength)
{
    CCannedUnit unit;
    unit.Queue(GetParam().reply);
    PellinQuorixInfo r = logontest::LongRecord(GetParam().recordSize);
    PellinQuorixInfo before = r;
    SetLastError(0);
    EXPECT_FALSE(PellinLogon2A(RecordsLine(), 1, "", 0, 2, &r, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    // The whole record, padding included, must be byte-for-byte unchanged, so a failed reply must
    // write no field at all.
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

// Each reply ends one field short for its format and record size. A version-2 reply of 69 bytes
// fails for a 64-byte record, while 70 bytes succeed in the test below.
INSTANTIATE_TEST_SUITE_P(
    Replies, LogonShortReply,
    testing::Values(ShortCase{"NoFormatByte", CountedReply(1, 0x1F, {0x02}), 116},
                    ShortCase{"Version2Without112", Cut(logontest::Version2Reply(1), 99), 116},
                    ShortCase{"Version2Without60", Cut(logontest::Version2Reply(1), 69), 64},
                    ShortCase{"Version1Without60", Cut(logontest::Version1Reply(1), 63), 64},
                    ShortCase{"OldWithoutSecondName", Cut(logontest::OldReply(1), 90), 64},
                    ShortCase{"Old5300WithoutHardware", OldLongReply(105, 5300).Frame(), 116},
                    ShortCase{"Old5400WithoutValue104", Cut(OldLongReply(123, 5400), 122), 116}),
    [](const testing::TestParamInfo<ShortCase>& info) { return std::string(info.param.name); });

// A short record needs only the fields below 64: 70 bytes of version 2 are enough.
TEST(LogonShortReplyEnough, Version2HeadForA64ByteRecord)
{
    CCannedUnit unit;
    unit.Queue(Cut(logontest::Version2Reply(1), 70));
    PellinQuorixInfo r = logontest::LongRecord(64);
    ASSERT_TRUE(PellinLogon2A(RecordsLine(), 1, "", 0, 2, &r, 0)) << std::hex << GetLastError();
    EXPECT_EQ(r.word60, 3000);
}

TEST(LogonAnswerVersion, UnknownVersionRefused)
{
    CCannedUnit unit;
    CReplyLayout reply = logontest::Version2Reply(1);
    // Byte 5 set to 3 gives an answer version that the driver refuses with its own code rather
    // than a length error.
    reply.Put(5, {0x03});
    unit.Queue(reply.Frame());
    PellinQuorixInfo r = logontest::LongRecord(116);
    SetLastError(0);
    EXPECT_FALSE(PellinLogon2A(RecordsLine(), 1, "", 0, 2, &r, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_UNKNOWN_ANSWER_VERSION);
}

// The old format's time: six binary bytes in local time, daylight saving as on that date.
struct TimeCase
{
    const char* name;
    Bytes bytes;
    uint32_t expected;
};

class LogonOldTime : public testing::TestWithParam<TimeCase>
{
};

TEST_P(LogonOldTime, LocalTimeInParis)
{
    // CTimeZone switches the local zone to Paris for the scope of the test, so the expected values
    // include CET or CEST.
    logontest::CTimeZone zone("Europe/Paris");
    std::array<uint8_t, 6> bytes{};
    // The case bytes are copied into the six-byte array in order: year, month, day, hour, minute,
    // second.
    std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), bytes.begin());
    EXPECT_EQ(logon::OldFormatTime(bytes), GetParam().expected);
}

// Winter 24-03-15 10:30 CET is 09:30 UTC, which is 1710460800 + 34200 = 1710495000. After the
// spring change, 03:30 CEST on 31 March is 01:30 UTC, giving 1711848600. Year bytes 70-99 fall in
// the 1900s and 69 falls in 2069. Impossible dates, and year 255, yield 0.
INSTANTIATE_TEST_SUITE_P(Dates, LogonOldTime,
                         testing::Values(TimeCase{"Winter", {24, 3, 15, 10, 30, 0}, 1710495000},
                                         TimeCase{"Summer", {24, 7, 1, 12, 0, 0}, 1719828000},
                                         TimeCase{"AfterTheSpringChange", {24, 3, 31, 3, 30, 0}, 1711848600},
                                         TimeCase{"Year69Is2069", {69, 1, 1, 0, 0, 0}, 3124220400u},
                                         TimeCase{"Year70Is1970", {70, 1, 1, 2, 0, 0}, 3600},
                                         TimeCase{"Year99Is1999", {99, 12, 31, 23, 59, 59}, 946681199},
                                         TimeCase{"February30", {24, 2, 30, 0, 0, 0}, 0},
                                         TimeCase{"Month13", {24, 13, 1, 0, 0, 0}, 0},
                                         TimeCase{"Month0", {24, 0, 1, 0, 0, 0}, 0},
                                         TimeCase{"Hour24", {24, 1, 1, 24, 0, 0}, 0},
                                         TimeCase{"Past32Bits", {255, 1, 1, 0, 0, 0}, 0}),
                         [](const testing::TestParamInfo<TimeCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- PellinConvertInfo ----

PellinQuorixInfoShort SampleShort()
{
    PellinQuorixInfoShort s{};
    s.deviceType = 0x0105;
    s.station = 9;
    s.state = 4;
    s.accessLevel = 2;
    std::strcpy(s.unitName, "NORTH");
    s.versionNumber = 5402;
    s.hardware = 0x0301;
    s.options = 0x00A5;
    std::strcpy(s.productName, "QX-200");
    // The last two bytes are not text, so the test shows that all six bytes are copied, not just a
    // string.
    std::memcpy(s.versionText, "V5.4\1\2", 6);
    std::strcpy(s.secondName, "LINE 2");
    s.word60 = 3000;
    s.time = 0x5F5E1000;
    return s;
}

struct ConvertCase
{
    const char* name;
    uint32_t longSize;
    uint32_t time; // of the record converted to
};

class LogonConvertInfo : public testing::TestWithParam<ConvertCase>
{
};

TEST_P(LogonConvertInfo, BothWays)
{
    const PellinQuorixInfoShort sample = SampleShort();
    PellinQuorixInfo longRecord = logontest::LongRecord(GetParam().longSize);
    PellinQuorixInfoShort source = sample;
    EXPECT_EQ(PellinConvertInfo(&longRecord, &source, 0), TRUE);
    EXPECT_EQ(longRecord.size, GetParam().longSize);
    EXPECT_EQ(longRecord.deviceType, 0x0105);
    EXPECT_EQ(longRecord.station, 9);
    EXPECT_STREQ(longRecord.unitName, "NORTH");
    EXPECT_EQ(longRecord.versionNumber, 5402);
    EXPECT_STREQ(longRecord.productName, "QX-200");
    EXPECT_STREQ(longRecord.secondName, "LINE 2");
    EXPECT_EQ(longRecord.word60, 3000);
    // A 64-byte long record has no room for the time, so it keeps LongRecord's 0xEE bytes.
    EXPECT_EQ(longRecord.time, GetParam().longSize == 116 ? 0x5F5E1000u : 0xEEEEEEEEu)
        << "a 64-byte record has no time to write";
    EXPECT_EQ(longRecord.word68, 0xEEEE) << "fields the short record lacks stay";

    PellinQuorixInfoShort back;
    // Zeroing first makes the memcmp below compare padding and any unwritten bytes against the
    // zero-initialised sample.
    std::memset(&back, 0, sizeof back);
    EXPECT_EQ(PellinConvertInfo(&longRecord, &back, 1), TRUE);
    // Converting back from a 64-byte record yields a time of 0; from a 116-byte record it yields
    // the original time.
    EXPECT_EQ(back.time, GetParam().time);
    // The time is restored so the memcmp checks every other byte of the round trip.
    back.time = sample.time;
    EXPECT_EQ(std::memcmp(&back, &sample, sizeof back), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LogonConvertInfo,
                         testing::Values(ConvertCase{"Long116", 116, 0x5F5E1000},
                                         ConvertCase{"Long64", 64, 0}),
                         [](const testing::TestParamInfo<ConvertCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LogonConvertInfoDirection, OtherDirectionDoesNothing)
{
    PellinQuorixInfo longRecord = logontest::LongRecord(116);
    PellinQuorixInfoShort shortRecord = SampleShort();
    PellinQuorixInfo longBefore = longRecord;
    PellinQuorixInfoShort shortBefore = shortRecord;
    // Any direction other than 0 or 1 returns the direction itself and writes neither record.
    EXPECT_EQ(PellinConvertInfo(&longRecord, &shortRecord, 7), 7);
    EXPECT_EQ(std::memcmp(&longRecord, &longBefore, sizeof longRecord), 0);
    EXPECT_EQ(std::memcmp(&shortRecord, &shortBefore, sizeof shortRecord), 0);

    // A long-record size of 100 is refused here, as it is by the logon.
    PellinQuorixInfo bad = logontest::LongRecord(100);
    SetLastError(0);
    EXPECT_FALSE(PellinConvertInfo(&bad, &shortRecord, 1));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
}

} // namespace
