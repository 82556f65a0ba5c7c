// The requests of the logon family, byte for byte: each expected frame is written out from the
// protocol's layout, its CRC worked out apart from the driver.
#include "framing_support.h"
#include "logon_support.h"

#include "shareddata.h"

#include <functional>

using framingtest::Hex;
using framingtest::ToHex;
using tagtest::CCannedUnit;

namespace {

PellinHandle Line()
{
    return CCannedUnit::Handle();
}

struct FrameCase
{
    const char* name;
    std::function<void()> call;
    const char* expected; // the first request on the line
};

class LogonFrames : public testing::TestWithParam<FrameCase>
{
protected:
    logontest::CSharedCredentialsScope m_credentials; // mode 1 keeps them
};

TEST_P(LogonFrames, FirstRequestAsLaidOut)
{
    CCannedUnit unit; // silent: only the request matters here
    GetParam().call();
    ASSERT_FALSE(unit.Requests().empty());
    EXPECT_EQ(ToHex(unit.Requests().front()), ToHex(Hex(GetParam().expected)));
}

PellinQuorixInfo g_record;
PellinQuorixInfoShort g_short;
uint8_t g_raw[64];

INSTANTIATE_TEST_SUITE_P(
    Requests, LogonFrames,
    testing::Values(
        // Password upper-cased and NUL-padded to 8, access code 0x12AB as the characters "12AB", mode 1.
        FrameCase{"PasswordAndAccessCode",
                  [] {
                      g_record.size = 116;
                      PellinLogon2A(Line(), 1, "secret", 0x12AB, 1, &g_record, 0);
                  },
                  "01 1F 53 45 43 52 45 54 00 00 31 32 41 42 01 77 9A"},
        // A null password sends 8 zero bytes; access code 0 is "0000".
        FrameCase{"NullPassword", [] { PellinLogonA(Line(), 5, nullptr, 0, 2, &g_short, 0); },
                  "05 1F 00 00 00 00 00 00 00 00 30 30 30 30 02 41 A9"},
        // More than 8 characters are cut to 8.
        FrameCase{"LongPasswordCut",
                  [] {
                      g_record.size = 64;
                      PellinLogon2A(Line(), 1, "abcdefghij", 0xFFFF, 0, &g_record, 0);
                  },
                  "01 1F 41 42 43 44 45 46 47 48 46 46 46 46 00 7F 6A"},
        // The unit's code page: "pé" is sent as P, then E acute of code page 850 (0x90).
        FrameCase{"PasswordInTheUnitsCodePage",
                  [] { PellinLogonA(Line(), 1, "p\xC3\xA9", 0, 1, &g_short, 0); },
                  "01 1F 50 90 00 00 00 00 00 00 30 30 30 30 01 06 7A"},
        // Mode 3 sends the broadcast read of one bit at address 0, whatever the station.
        FrameCase{"FindStation", [] { PellinLogonA(Line(), 9, "x", 0, 3, &g_short, 0); },
                  "00 01 00 00 00 01 FC 1B"},
        // The raw information: password and access code bytes all zero, mode 2.
        FrameCase{"RawInformation",
                  [] {
                      g_raw[0] = sizeof g_raw;
                      PellinGetQuorixInfo(Line(), 3, g_raw, 0);
                  },
                  "03 1F 00 00 00 00 00 00 00 00 00 00 00 00 02 9C A0"}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// The W form converts the password and sends the same bytes as the A form.
TEST(LogonFramesWide, SameBytesAsTheNarrowForm)
{
    logontest::CSharedCredentialsScope credentials;
    CCannedUnit unit;
    PellinQuorixInfoShortW wide{};
    EXPECT_FALSE(PellinLogonW(Line(), 1, u"secret", 0x12AB, 1, &wide, 0));
    ASSERT_EQ(unit.Requests().size(), 1u);
    EXPECT_EQ(ToHex(unit.Requests()[0]), "01 1F 53 45 43 52 45 54 00 00 31 32 41 42 01 77 9A");
}

// Refusals come before anything reaches the line.
struct RefusalCase
{
    const char* name;
    std::function<int()> call;
};

class LogonRefusals : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(LogonRefusals, InvalidArgumentAndNothingSent)
{
    CCannedUnit unit;
    SetLastError(0);
    EXPECT_FALSE(GetParam().call());
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(unit.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LogonRefusals,
    testing::Values(RefusalCase{"RecordSize100",
                                [] {
                                    PellinQuorixInfo record{};
                                    record.size = 100;
                                    return PellinLogon2A(Line(), 1, "", 0, 2, &record, 0);
                                }},
                    RefusalCase{"NullRecord", [] { return PellinLogon2A(Line(), 1, "", 0, 2, nullptr, 0); }},
                    RefusalCase{"NullShortRecord",
                                [] { return PellinLogonA(Line(), 1, "", 0, 2, nullptr, 0); }},
                    RefusalCase{"HeldReplyWithMode1",
                                [] {
                                    PellinQuorixInfo record{};
                                    record.size = 116;
                                    return PellinLogon2A(Line(), 1, "", 0, 0x80000001u, &record, 0);
                                }},
                    RefusalCase{"UnknownMode",
                                [] {
                                    PellinQuorixInfo record{};
                                    record.size = 116;
                                    return PellinLogon2A(Line(), 1, "", 0, 4, &record, 0);
                                }},
                    RefusalCase{"AutoWithBadRecord",
                                [] {
                                    PellinQuorixInfo record{};
                                    record.size = 65;
                                    return PellinLogonAuto(Line(), 1, "", "0", 2, &record, 0);
                                }},
                    RefusalCase{"AutoAccessCodeBeyond16Bits",
                                [] {
                                    PellinQuorixInfo record{};
                                    record.size = 116;
                                    return PellinLogonAuto(Line(), 1, "", "12345", 2, &record, 0);
                                }},
                    RefusalCase{"RawInfoBufferBelow3",
                                [] {
                                    uint8_t buffer[8] = {2};
                                    return PellinGetQuorixInfo(Line(), 1, buffer, 0);
                                }}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The follow-up requests of an old unit's logon into a long record: the loader status, then,
// for a unit of version 5300 whose reply is too short to carry it, the configuration byte
// (memory address 13 of area -1, which travels as 3).
TEST(LogonFramesOldUnit, LoaderStatusAndConfigurationRead)
{
    CCannedUnit unit;
    logontest::CReplyLayout reply(1, 0x1F, 106);
    reply.Put(4, {0x01}).Put(67, {0xB4, 0x14}); // version 5300, low byte first
    unit.Queue(reply.Frame());
    PellinQuorixInfo record = logontest::LongRecord(116);
    EXPECT_TRUE(PellinLogon2A(Line(), 1, "", 0, 2, &record, 0)) << std::hex << GetLastError();
    std::vector<tagtest::Bytes> requests = unit.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(ToHex(requests[1]), "01 16 FF 00 00 00 00 00 80 88 E9");
    EXPECT_EQ(ToHex(requests[2]), "01 63 0D 00 03 01 06 5E");
}

} // namespace
