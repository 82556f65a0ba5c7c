// The secured logon through PellinLogonAuto: the probe, the challenge, the encrypted access
// code (worked out with the test key apart from the driver), the pending poll, refusals, and
// where the key comes from.
#include "framing_support.h"
#include "logon_support.h"

#include "commerror.h"
#include "registry/registry.h"
#include "securedlogon.h"
#include "shareddata.h"

#include <functional>

using framingtest::CStopwatch;
using framingtest::Hex;
using framingtest::ToHex;
using logontest::Bytes;
using logontest::Version2Reply;
using tagtest::CCannedUnit;
using tagtest::CountedReply;

namespace {

PellinHandle SecuredLine()
{
    return CCannedUnit::Handle();
}

// Station 1 announces the secured logon (bit 7 of reply byte 4).
Bytes SecuredProbeReply()
{
    return Version2Reply(1, 0xC0).Frame();
}
// The challenge 0x78563412, low byte first.
Bytes ChallengeReply()
{
    return CountedReply(1, 0x44, {0x03, 0x12, 0x34, 0x56, 0x78});
}
Bytes StatusReply(uint8_t status)
{
    return CountedReply(1, 0x44, {0x01, status});
}
Bytes PollReply(uint8_t status)
{
    return CountedReply(1, 0x44, {0x02, status});
}
// What the unit answers once it accepted: access level 3, no secured logon asked.
Bytes AcceptedLogonReply()
{
    return Version2Reply(1, 0x43).Frame();
}

// The probe: station 1, empty password, access code "0000", mode 2.
const char* const kProbe = "01 1F 00 00 00 00 00 00 00 00 30 30 30 30 02 45 AA";
const char* const kChallenge = "01 44 03 53 01";
const char* const kPoll = "01 44 02 92 C1";
// Password "operator" as "OPERATOR" in 20 bytes, 50, then the access code text "1A2B" padded
// to one block and encrypted with AES-128 under the test key 00..0F XORed with the challenge
// bytes 12 34 56 78 in turn (key 12 35 54 7B 16 31 50 7F 1A 3D 5C 73 1E 39 58 77), then 34 zeros.
const char* const kSecuredLogon = "01 44 01 4F 50 45 52 41 54 4F 52 00 00 00 00 00 00 00 00 00 00 00 00 32"
                                  " 33 A7 D3 BC 54 BD A3 FA 82 2C 72 8D 3A A3 FC C6"
                                  " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                  " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 F9 BB";

std::vector<std::string> Sent(const CCannedUnit& unit)
{
    std::vector<std::string> frames;
    for (const Bytes& request : unit.Requests())
        frames.push_back(ToHex(request));
    return frames;
}

std::string Norm(const char* hex)
{
    return ToHex(Hex(hex));
}

class SecuredLogon : public testing::Test
{
protected:
    int Auto(PellinQuorixInfo& record)
    {
        SetLastError(0);
        return PellinLogonAuto(SecuredLine(), 1, "operator", "1A2B", 2, &record, 0);
    }

    logontest::CSharedCredentialsScope m_credentials; // the secured logon keeps them
    CCannedUnit m_unit;
};

TEST_F(SecuredLogon, AcceptedAtOnce)
{
    logontest::CSecuredKeySetting key;
    m_unit.Queue(SecuredProbeReply());
    m_unit.Queue(ChallengeReply());
    m_unit.Queue(StatusReply(1));
    m_unit.Queue(AcceptedLogonReply());
    PellinQuorixInfo record = logontest::LongRecord(116);
    ASSERT_TRUE(Auto(record)) << std::hex << GetLastError();
    EXPECT_EQ(record.accessLevel, 3);
    EXPECT_EQ(record.station, 1);
    EXPECT_EQ(Sent(m_unit),
              (std::vector<std::string>{Norm(kProbe), Norm(kChallenge), Norm(kSecuredLogon), Norm(kProbe)}));
    // The secured logon keeps 20 characters of the password and 8 of the access code text.
    EXPECT_STREQ(SharedData()->password, "OPERATOR");
    EXPECT_STREQ(SharedData()->secondLogon, "1A2B");
}

TEST_F(SecuredLogon, PendingThenAccepted)
{
    logontest::CSecuredKeySetting key;
    m_unit.Queue(SecuredProbeReply());
    m_unit.Queue(ChallengeReply());
    m_unit.Queue(StatusReply(2));
    m_unit.Queue(PollReply(2));
    m_unit.Queue(PollReply(2));
    m_unit.Queue(PollReply(1));
    m_unit.Queue(AcceptedLogonReply());
    PellinQuorixInfo record = logontest::LongRecord(116);
    CStopwatch watch;
    ASSERT_TRUE(Auto(record)) << std::hex << GetLastError();
    EXPECT_GE(watch.Elapsed(), 3 * 20 - 5) << "the unit is polled every 20 ms";
    EXPECT_EQ(record.accessLevel, 3);
    EXPECT_EQ(Sent(m_unit), (std::vector<std::string>{Norm(kProbe), Norm(kChallenge), Norm(kSecuredLogon),
                                                      Norm(kPoll), Norm(kPoll), Norm(kPoll), Norm(kProbe)}));
}

// Refusals: in the logon reply itself (the record's access level is cleared), or in a poll
// (the record untouched). Either way the failure carries a definite code.
struct SecuredRefusalCase
{
    const char* name;
    std::vector<Bytes> afterChallenge;
    uint8_t accessLevel; // of the record afterwards (0xEE: untouched)
    size_t requests;
};

class SecuredRefusal : public SecuredLogon, public testing::WithParamInterface<SecuredRefusalCase>
{
};

TEST_P(SecuredRefusal, AccessDenied)
{
    logontest::CSecuredKeySetting key;
    m_unit.Queue(SecuredProbeReply());
    m_unit.Queue(ChallengeReply());
    for (const Bytes& reply : GetParam().afterChallenge)
        m_unit.Queue(reply);
    PellinQuorixInfo record = logontest::LongRecord(116);
    EXPECT_FALSE(Auto(record));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ACCESS_DENIED);
    EXPECT_EQ(record.accessLevel, GetParam().accessLevel);
    EXPECT_EQ(record.station, 0xEE);
    EXPECT_EQ(m_unit.Requests().size(), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SecuredRefusal,
    testing::Values(SecuredRefusalCase{"StatusRefused", {StatusReply(3)}, 0, 3},
                    SecuredRefusalCase{"StatusZero", {StatusReply(0)}, 0, 3},
                    SecuredRefusalCase{"PollRefused", {StatusReply(2), PollReply(2), PollReply(4)}, 0xEE, 5}),
    [](const testing::TestParamInfo<SecuredRefusalCase>& info) { return std::string(info.param.name); });

TEST_F(SecuredLogon, ZeroChallengeIsRefused)
{
    logontest::CSecuredKeySetting key;
    m_unit.Queue(SecuredProbeReply());
    m_unit.Queue(CountedReply(1, 0x44, {0x03, 0, 0, 0, 0}));
    PellinQuorixInfo record = logontest::LongRecord(116);
    EXPECT_FALSE(Auto(record));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ACCESS_DENIED);
    EXPECT_EQ(m_unit.Requests().size(), 2u) << "no logon is sent without a challenge";
}

TEST_F(SecuredLogon, ChallengeReplyTooShort)
{
    logontest::CSecuredKeySetting key;
    m_unit.Queue(SecuredProbeReply());
    m_unit.Queue(CountedReply(1, 0x44, {0x03, 0x12, 0x34}));
    PellinQuorixInfo record = logontest::LongRecord(116);
    EXPECT_FALSE(Auto(record));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
}

// Without a key the secured logon fails at once with a clear code and a log line that tells
// why, and nothing after the probe reaches the unit.
TEST_F(SecuredLogon, NoKeyFailsCleanly)
{
    logontest::CNoSecuredKey none;
    logontest::CLogFile log;
    m_unit.Queue(SecuredProbeReply());
    PellinQuorixInfo record = logontest::LongRecord(116);
    EXPECT_FALSE(Auto(record));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ACCESS_DENIED);
    EXPECT_EQ(Sent(m_unit), std::vector<std::string>{Norm(kProbe)});
    EXPECT_NE(log.Text().find("no key configured"), std::string::npos) << log.Text();
}

// The unit that stays pending is given up after the limit, with its own code.
TEST_F(SecuredLogon, EndlessPendingIsBounded)
{
    logontest::CSecuredKeySetting key;
    m_unit.Queue(ChallengeReply());
    m_unit.Queue(StatusReply(2));
    m_unit.Always(PollReply(2));
    PellinQuorixInfo record = logontest::LongRecord(116);
    CStopwatch watch;
    SetLastError(0);
    int result = PellinGuarded(FALSE, [&]() -> int {
        logon::SecuredLogon(SecuredLine(), 1, "operator", "1A2B", &record, 0, std::chrono::milliseconds(200));
        return TRUE;
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(GetLastError(), PELLIN_ERR_REQUEST_NOT_COMPLETED);
    EXPECT_GE(watch.Elapsed(), 190);
    EXPECT_LT(watch.Elapsed(), 3000);
    EXPECT_EQ(record.accessLevel, 0xEE);
    EXPECT_EQ(logon::kSecuredPendingLimit, std::chrono::milliseconds(30000));
}

// The unit's own probe reply decides, whatever another process left in the shared flag.
struct AutoCase
{
    const char* name;
    uint8_t probeSelector;
    DWORD sharedFlag;
    bool secured;
};

class LogonAutoChoice : public SecuredLogon, public testing::WithParamInterface<AutoCase>
{
};

TEST_P(LogonAutoChoice, DecidedByTheProbe)
{
    logontest::CSecuredKeySetting key;
    SharedData()->securedLogon = GetParam().sharedFlag;
    m_unit.Queue(Version2Reply(1, GetParam().probeSelector).Frame());
    if (GetParam().secured) {
        m_unit.Queue(ChallengeReply());
        m_unit.Queue(StatusReply(1));
    }
    m_unit.Queue(AcceptedLogonReply());
    PellinQuorixInfo record = logontest::LongRecord(116);
    ASSERT_TRUE(Auto(record)) << std::hex << GetLastError();
    std::vector<std::string> sent = Sent(m_unit);
    ASSERT_GE(sent.size(), 2u);
    if (GetParam().secured) {
        EXPECT_EQ(sent[1], Norm(kChallenge));
    } else {
        // The plain logon with the access code parsed from its hexadecimal text.
        EXPECT_EQ(sent, (std::vector<std::string>{
                            Norm(kProbe), Norm("01 1F 4F 50 45 52 41 54 4F 52 31 41 32 42 02 A1 55")}));
    }
    // The last version-2 reply (the accepted logon) clears the flag.
    EXPECT_EQ(SharedData()->securedLogon, 0u);
}

INSTANTIATE_TEST_SUITE_P(Probes, LogonAutoChoice,
                         testing::Values(AutoCase{"PlainUnitStaleSharedFlag", 0x40, 1, false},
                                         AutoCase{"SecuredUnitClearSharedFlag", 0xC0, 0, true}),
                         [](const testing::TestParamInfo<AutoCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Where the key comes from ----

using KeyBytes = std::array<uint8_t, 16>;
const KeyBytes kTestKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

struct KeyFileCase
{
    const char* name;
    std::string content;
    mode_t mode;
    bool accepted;
};

class SecuredKeyFile : public testing::TestWithParam<KeyFileCase>
{
};

TEST_P(SecuredKeyFile, OwnerOnlyAndWellFormed)
{
    logontest::CSecuredKeySetting setting(GetParam().content, GetParam().mode);
    std::optional<logon::CSecuredKey> key = logon::SecuredLogonKey();
    ASSERT_EQ(key.has_value(), GetParam().accepted);
    if (key) {
        EXPECT_EQ(key->Bytes(), kTestKey);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SecuredKeyFile,
    testing::Values(KeyFileCase{"Mode600", "000102030405060708090a0b0c0d0e0f\n", 0600, true},
                    KeyFileCase{"Mode400UpperCase", "000102030405060708090A0B0C0D0E0F", 0400, true},
                    KeyFileCase{"ReadableByGroup", "000102030405060708090a0b0c0d0e0f\n", 0640, false},
                    KeyFileCase{"ReadableByOthers", "000102030405060708090a0b0c0d0e0f\n", 0604, false},
                    KeyFileCase{"TooFewDigits", "000102030405060708090a0b0c0d0e0\n", 0600, false},
                    KeyFileCase{"TooManyDigits", "000102030405060708090a0b0c0d0e0f00\n", 0600, false},
                    KeyFileCase{"NotHex", "000102030405060708090a0b0c0d0e0g\n", 0600, false},
                    KeyFileCase{"Empty", "", 0600, false}),
    [](const testing::TestParamInfo<KeyFileCase>& info) { return std::string(info.param.name); });

TEST(SecuredKeySource, LinkIsNotFollowed)
{
    logontest::CSecuredKeySetting setting;
    std::string link = setting.Dir() + "/link.key";
    ASSERT_EQ(symlink(setting.Path().c_str(), link.c_str()), 0);
    logontest::CEnvironment file("PELLIN_SECURED_LOGON_KEY_FILE", link);
    EXPECT_FALSE(logon::SecuredLogonKey().has_value());
}

TEST(SecuredKeySource, RegistryValueComesFirst)
{
    logontest::CSecuredKeySetting setting; // a valid file too
    const KeyBytes stored = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                             0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillmark\\Pellin", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "SecuredLogonKey", 0, REG_BINARY, stored.data(), 16), ERROR_SUCCESS);
    std::optional<logon::CSecuredKey> found = logon::SecuredLogonKey();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Bytes(), stored);

    // A value of the wrong size is ignored (and logged): the file gives the key.
    ASSERT_EQ(RegSetValueExA(key, "SecuredLogonKey", 0, REG_BINARY, stored.data(), 15), ERROR_SUCCESS);
    found = logon::SecuredLogonKey();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Bytes(), kTestKey);
    RegCloseKey(key);
}

} // namespace
