// Decoding the three formats of a logon reply into the long, short and wide records. Replies
// are laid out field by field at the offsets of the protocol; expected values are written out.
#include "logon_support.h"

#include "base/textconv.h"

#include <functional>

using logontest::Bytes;
using logontest::CReplyLayout;
using logontest::OldReply;
using logontest::Version1Reply;
using logontest::Version2Reply;
using tagtest::CCannedUnit;

namespace {

// The canned unit's handle; every test that talks to a unit passes it as the line, so the requests
// reach whichever CCannedUnit the test holds in scope.
PellinHandle DecodeLine()
{
    return CCannedUnit::Handle();
}

// One expected value per decoded field. A format that lacks a field expects 0 for it, as the
// Version1 and OldFormat cases do for every field from word68 on.
struct Expected
{
    uint16_t deviceType;
    uint8_t station, state, accessLevel;
    const char* unitName;
    const char16_t* unitNameW;
    uint16_t versionNumber, hardware, options;
    const char* productName;
    Bytes versionText;
    const char16_t* versionTextW;
    const char* secondName;
    // Compared as a plain integer in every record that carries it; the OldFormat value holds only
    // under the time zone the fixture sets.
    uint16_t word60;
    uint32_t time;
    // The long record's fields from offset 64 on.
    uint16_t word68, word70, word72, portCapability, word76;
    // Compared as four raw bytes; kNoBytes78 is the all-zero value of the formats that do not
    // carry them.
    Bytes bytes78;
    uint8_t flag84;
    uint32_t value88, value92, value96;
    uint8_t byte100, byte101;
    uint32_t value104;
    uint16_t word108, word110, word112;
};

// The reply is a function rather than a frame, so each test instance lays out a reply of its own
// when SetUp calls it.
struct FormatCase
{
    const char* name;
    std::function<CReplyLayout()> reply;
    std::vector<Bytes> followUps; // replies to the requests after the logon
    Expected expected;
};

// The loader status of station 3: its second 32-bit value is the old unit's version text.
Bytes LoaderStatusReply()
{
    // Function 0x16 from station 3 with eight data bytes: the first 32-bit value is zero, and the
    // second is 'V','5','0','0'. The OldFormat case expects those bytes as versionText, padded
    // with two zeros, and "V500" as the wide text.
    return tagtest::CountedReply(0x03, 0x16, {0x00, 0x00, 0x00, 0x00, 'V', '5', '0', '0'});
}

const Bytes kNoBytes78 = {0, 0, 0, 0};

// Gives one case per reply format; each case's name becomes the suffix of its test names.
std::vector<FormatCase> FormatCases()
{
    // versionText is six raw bytes. Version2's "V5.4" is followed by 0x01 0x02, and the wide text
    // keeps all six because no NUL stops it. Version1's "1.23" is followed by two zeros, so its
    // wide text ends at four characters.
    return {
        {"Version2",
         [] { return Version2Reply(); },
         {},
         {0x0105,
          0x11,
          0x05,
          2,
          "STATION \xC3\x89",
          u"STATION \u00C9",
          5402,
          0x0301,
          0x00A5,
          "QX-200",
          {'V', '5', '.', '4', 0x01, 0x02},
          u"V5.4\x01\x02",
          "LINE 2",
          3000,
          0x5F5E1000,
          0x1234,
          0x5678,
          0x0102,
          0x0088,
          0x0040,
          {0xAA, 0xBB, 0xCC, 0xDD},
          1,
          0x11223344,
          0x55667788,
          0x99AABBCC,
          3,
          6,
          0x01020304,
          0x0000,
          0x0007,
          0x4321}},
        {"Version1",
         [] { return Version1Reply(); },
         {},
         {0x0201,
          0x02,
          0x01,
          3,
          "TANK",
          u"TANK",
          5100,
          0x0007,
          0x0102,
          "QX-100",
          {'1', '.', '2', '3', 0, 0},
          u"1.23",
          "SOUTH",
          0x0A0B,
          86400,
          0,
          0,
          0,
          0,
          0,
          kNoBytes78,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0}},
        // Europe/Paris: 2024-03-15 10:30 is 09:30 UTC.
        {"OldFormat",
         [] { return OldReply(); },
         {LoaderStatusReply()},
         {0x0000,
          0x03,
          0x02,
          1,
          "PLANT",
          u"PLANT",
          5000,
          512,
          0,
          "Quorix",
          {'V', '5', '0', '0', 0, 0},
          u"V500",
          "ROOM 4",
          0,
          1710495000,
          0,
          0,
          0,
          3,
          0x0040,
          kNoBytes78,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0}},
    };
}

// SetUp queues the logon reply first and then the follow-ups in order, so the canned unit answers
// the logon and then each later request in that sequence.
class LogonFormats : public testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        m_unit.Queue(GetParam().reply().Frame());
        for (const Bytes& followUp : GetParam().followUps)
            m_unit.Queue(followUp);
    }

    CCannedUnit m_unit;
    // Every case decodes under this zone; the OldFormat time is written for it.
    logontest::CTimeZone m_zone{"Europe/Paris"};
};

// A fixed field of count characters, up to its first NUL if it has one.
std::u16string Wide(const char16_t* field, size_t count)
{
    // Stops at count or at the first NUL. For "1.23" followed by two zeros this gives length 4;
    // for "V5.4" followed by 0x01 0x02 it runs to all 6.
    size_t length = 0;
    while (length < count && field[length])
        ++length;
    return std::u16string(field, length);
}

// The fields every narrow record shares, long or short.
template <typename Record> void ExpectHead(const Record& r, const Expected& e)
{
    // versionText below is checked as six raw bytes, not as a string, so bytes after a NUL are
    // compared too.
    EXPECT_EQ(r.deviceType, e.deviceType);
    EXPECT_EQ(r.station, e.station);
    EXPECT_EQ(r.state, e.state);
    EXPECT_EQ(r.accessLevel, e.accessLevel);
    EXPECT_STREQ(r.unitName, e.unitName);
    EXPECT_EQ(r.versionNumber, e.versionNumber);
    EXPECT_EQ(r.hardware, e.hardware);
    EXPECT_EQ(r.options, e.options);
    EXPECT_STREQ(r.productName, e.productName);
    EXPECT_EQ(Bytes(r.versionText, r.versionText + 6), e.versionText);
    EXPECT_STREQ(r.secondName, e.secondName);
    EXPECT_EQ(r.word60, e.word60);
}

// The same fields in the wide records, with the time that both of them carry.
template <typename Record> void ExpectWideHead(const Record& r, const Expected& e)
{
    EXPECT_EQ(r.deviceType, e.deviceType);
    EXPECT_EQ(r.station, e.station);
    EXPECT_EQ(r.state, e.state);
    EXPECT_EQ(r.accessLevel, e.accessLevel);
    // The wide names are read up to their terminator. The product and second names are expected as
    // the UTF-16 conversion of the narrow expected text.
    EXPECT_EQ(std::u16string(r.unitName), e.unitNameW);
    EXPECT_EQ(r.versionNumber, e.versionNumber);
    EXPECT_EQ(r.hardware, e.hardware);
    EXPECT_EQ(r.options, e.options);
    EXPECT_EQ(std::u16string(r.productName), Utf8ToUtf16(e.productName));
    EXPECT_EQ(Wide(r.versionText, 6), e.versionTextW);
    EXPECT_EQ(std::u16string(r.secondName), Utf8ToUtf16(e.secondName));
    EXPECT_EQ(r.word60, e.word60);
    EXPECT_EQ(r.time, e.time);
}

// The fields from offset 68 on that the narrow and the wide long record both carry.
template <typename Record> void ExpectPortFields(const Record& r, const Expected& e)
{
    EXPECT_EQ(r.word68, e.word68);
    EXPECT_EQ(r.word70, e.word70);
    EXPECT_EQ(r.word72, e.word72);
    EXPECT_EQ(r.portCapability, e.portCapability);
    EXPECT_EQ(r.word76, e.word76);
    EXPECT_EQ(Bytes(r.bytes78, r.bytes78 + 4), e.bytes78);
}

// Mode 2 with an empty password and access code 0; the credentials tests pass this mode as
// PELLIN_LOGON_INFO.
TEST_P(LogonFormats, LongRecord116)
{
    PellinQuorixInfo r = logontest::LongRecord(116);
    ASSERT_TRUE(PellinLogon2A(DecodeLine(), GetParam().expected.station, "", 0, 2, &r, 0))
        << std::hex << GetLastError();
    const Expected& e = GetParam().expected;
    // The caller's size is kept as given, not replaced by the decoder.
    EXPECT_EQ(r.size, 116u);
    ExpectHead(r, e);
    EXPECT_EQ(r.reserved62, 0);
    EXPECT_EQ(r.time, e.time);
    ExpectPortFields(r, e);
    EXPECT_EQ(r.flag84, e.flag84);
    EXPECT_EQ(r.value88, e.value88);
    EXPECT_EQ(r.value92, e.value92);
    EXPECT_EQ(r.value96, e.value96);
    EXPECT_EQ(r.byte100, e.byte100);
    EXPECT_EQ(r.byte101, e.byte101);
    EXPECT_EQ(r.value104, e.value104);
    EXPECT_EQ(r.word108, e.word108);
    EXPECT_EQ(r.word110, e.word110);
    EXPECT_EQ(r.word112, e.word112);
    // Everything after the size was zeroed first: the reserved bytes too.
    EXPECT_EQ(Bytes(r.reserved82, r.reserved82 + 2), Bytes(2, 0));
    EXPECT_EQ(r.reserved114, 0);
}

TEST_P(LogonFormats, LongRecord64WritesNothingPastIt)
{
    // A 64-byte record. The check below relies on LongRecord having filled the bytes past the size
    // with 0xEE, and expects the decoder to leave every one of them as it was.
    PellinQuorixInfo r = logontest::LongRecord(64);
    ASSERT_TRUE(PellinLogon2A(DecodeLine(), GetParam().expected.station, "", 0, 2, &r, 0))
        << std::hex << GetLastError();
    EXPECT_EQ(r.size, 64u);
    ExpectHead(r, GetParam().expected);
    EXPECT_EQ(r.reserved62, 0);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
    // Compares all sizeof r minus 64 trailing bytes against 0xEE.
    EXPECT_EQ(Bytes(bytes + 64, bytes + sizeof r), Bytes(sizeof r - 64, 0xEE));
}

TEST_P(LogonFormats, ShortRecord)
{
    PellinQuorixInfoShort r;
    // The 0xEE fill makes any field the decoder leaves unwritten show up as a mismatch.
    std::memset(&r, 0xEE, sizeof r);
    ASSERT_TRUE(PellinLogonA(DecodeLine(), GetParam().expected.station, "", 0, 2, &r, 0))
        << std::hex << GetLastError();
    const Expected& e = GetParam().expected;
    ExpectHead(r, e);
    // The short record's reserved word must be written as zero even though the fill left it 0xEE.
    EXPECT_EQ(r.reserved58, 0);
    EXPECT_EQ(r.time, e.time);
}

TEST_P(LogonFormats, WideShortRecord)
{
    PellinQuorixInfoShortW r;
    std::memset(&r, 0xEE, sizeof r);
    ASSERT_TRUE(PellinLogonW(DecodeLine(), GetParam().expected.station, u"", 0, 2, &r, 0))
        << std::hex << GetLastError();
    const Expected& e = GetParam().expected;
    ExpectWideHead(r, e);
}

TEST_P(LogonFormats, WideLongRecord)
{
    PellinQuorixInfoW r;
    std::memset(&r, 0xEE, sizeof r);
    ASSERT_TRUE(PellinLogon2W(DecodeLine(), GetParam().expected.station, u"", 0, 2, &r, 0))
        << std::hex << GetLastError();
    const Expected& e = GetParam().expected;
    // The record was filled with 0xEE, so 160 here is a size the decoder itself wrote.
    EXPECT_EQ(r.size, 160u);
    ExpectWideHead(r, e);
    ExpectPortFields(r, e);
    EXPECT_EQ(r.word112, e.word112);
}

// Each test is named by its case, e.g. LongRecord116/Version2.
INSTANTIATE_TEST_SUITE_P(Replies, LogonFormats, testing::ValuesIn(FormatCases()),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.name);
                         });

// A name of twelve accented letters grows to 24 bytes in UTF-8: the narrow record holds what
// fits between characters, the wide record all twelve.
TEST(LogonTexts, NarrowCutBetweenCharactersWideWhole)
{
    CReplyLayout reply = Version2Reply();
    // Twelve 0x90 bytes at offset 40, the unit name's place. Each byte is É in code page 850 and
    // two bytes (C3 89) in UTF-8, 24 in all. The narrow field keeps six whole characters, 12
    // bytes, and never half of one.
    reply.Put(40, Bytes(12, 0x90));
    {
        CCannedUnit unit;
        unit.Queue(reply.Frame());
        PellinQuorixInfo r = logontest::LongRecord(116);
        ASSERT_TRUE(PellinLogon2A(DecodeLine(), 0x11, "", 0, 2, &r, 0));
        EXPECT_STREQ(r.unitName, "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89");
    }
    {
        CCannedUnit unit;
        unit.Queue(reply.Frame());
        // Zero-filled, so the name's terminator holds even if only the twelve characters are
        // written.
        PellinQuorixInfoW r{};
        ASSERT_TRUE(PellinLogon2W(DecodeLine(), 0x11, u"", 0, 2, &r, 0));
        EXPECT_EQ(std::u16string(r.unitName), std::u16string(12, u'\u00C9'));
    }
}

// A reply the caller already holds is decoded without sending anything.
TEST(LogonHeldReply, DecodedWithoutSending)
{
    CCannedUnit unit;
    Bytes held = Version2Reply().Frame();
    PellinQuorixInfo r = logontest::LongRecord(116);
    // The handle is the held frame itself, with PELLIN_LOGON_HELD_REPLY added to mode 2. The
    // station comes from the frame, 0x11, not from the 0 passed.
    ASSERT_TRUE(PellinLogon2A(held.data(), 0, "", 0, PELLIN_LOGON_HELD_REPLY | 2, &r, 0));
    EXPECT_EQ(r.station, 0x11);
    EXPECT_EQ(r.word112, 0x4321);

    PellinQuorixInfoShort s;
    std::memset(&s, 0xEE, sizeof s);
    // Mode 3 on a held reply writes only the station; accessLevel keeps its 0xEE fill.
    ASSERT_TRUE(PellinLogonA(held.data(), 0, "", 0, PELLIN_LOGON_HELD_REPLY | 3, &s, 0));
    EXPECT_EQ(s.station, 0x11);
    EXPECT_EQ(s.accessLevel, 0xEE) << "the station search changes nothing else";
    // No request reached the canned unit for either decode.
    EXPECT_TRUE(unit.Requests().empty());
}

// Mode 3: the station comes from a normal answer, or from an exception reply of the unit.
struct StationCase
{
    const char* name;
    Bytes reply; // empty: silence
    int result;
    uint8_t station;
    DWORD error;
};

class LogonFindStation : public testing::TestWithParam<StationCase>
{
};

// With silence nothing is queued, so the read finds no reply.
TEST_P(LogonFindStation, StationOnly)
{
    CCannedUnit unit;
    if (!GetParam().reply.empty())
        unit.Queue(GetParam().reply);
    PellinQuorixInfo r = logontest::LongRecord(116);
    // Cleared first, so the error checked below can only come from this call.
    SetLastError(0);
    EXPECT_EQ(PellinLogon2A(DecodeLine(), 0, "", 0, 3, &r, 0), GetParam().result);
    // 0xEE expected here means the failing cases leave the record's station as LongRecord filled
    // it.
    EXPECT_EQ(r.station, GetParam().station);
    EXPECT_EQ(r.accessLevel, 0xEE);
    if (!GetParam().result) {
        EXPECT_EQ(GetLastError(), GetParam().error);
    }
}

// An exception reply (0x81, code 2) from station 7 still yields station 7. From station 0 the same
// reply fails with the code mapped from exception 2, and silence fails as a communication error.
INSTANTIATE_TEST_SUITE_P(
    Replies, LogonFindStation,
    testing::Values(StationCase{"Answer", tagtest::CountedReply(7, 0x01, {0x00}), TRUE, 7, 0},
                    StationCase{"ExceptionReply", tagtest::WithCrc({7, 0x81, 0x02}), TRUE, 7, 0},
                    StationCase{"ExceptionOfStation0", tagtest::WithCrc({0, 0x81, 0x02}), FALSE, 0xEE,
                                PELLIN_ERR_ILLEGAL_DATA_ADDRESS},
                    StationCase{"Silence", {}, FALSE, 0xEE, PELLIN_ERR_COMMUNICATION}),
    [](const testing::TestParamInfo<StationCase>& info) { return std::string(info.param.name); });

} // namespace
