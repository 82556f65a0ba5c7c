// What a logon keeps: the shared section's credentials (sent again byte for byte by every
// later logon with them), the raw information buffer, and a log that never shows a password
// or an access code.
#include "framing_support.h"
#include "logon_support.h"

#include "logon.h"
#include "shareddata.h"

using framingtest::Hex;
using framingtest::ToHex;
using logontest::Bytes;
using logontest::Version2Reply;
using tagtest::CCannedUnit;

namespace {

PellinHandle Line()
{
    return CCannedUnit::Handle();
}

struct KeptCase
{
    const char* name;
    const char* password; // UTF-8
    Bytes sent;           // the 8 password bytes the unit receives
};

class LogonKeptCredentials : public testing::TestWithParam<KeptCase>
{
protected:
    logontest::CSharedCredentialsScope m_credentials;
};

// Mode 1 keeps the very bytes it sent; a later logon with the kept credentials sends them again.
TEST_P(LogonKeptCredentials, LaterLogonSendsTheSameText)
{
    CCannedUnit unit;
    unit.Always(Version2Reply(1).Frame());
    PellinQuorixInfoShort record{};
    ASSERT_TRUE(PellinLogonA(Line(), 1, GetParam().password, 0x12AB, PELLIN_LOGON_KEEP, &record, 0));
    Bytes kept = GetParam().sent;
    kept.push_back(0);
    EXPECT_EQ(Bytes(SharedData()->password, SharedData()->password + 9), kept);
    EXPECT_EQ(SharedData()->accessCode, 0x12AB);

    ASSERT_TRUE(LogonWithSharedCredentials(Line(), 1, PELLIN_LOGON_INFO, &record, 0));
    std::vector<Bytes> requests = unit.Requests();
    ASSERT_EQ(requests.size(), 2u);
    Bytes first(requests[0].begin() + 2, requests[0].begin() + 10);
    Bytes again(requests[1].begin() + 2, requests[1].begin() + 10);
    EXPECT_EQ(ToHex(first), ToHex(GetParam().sent));
    EXPECT_EQ(ToHex(again), ToHex(GetParam().sent));
    EXPECT_EQ(ToHex(Bytes(requests[1].begin() + 10, requests[1].begin() + 15)), "31 32 41 42 02");
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, LogonKeptCredentials,
    testing::Values(KeptCase{"Ascii", "secret", {'S', 'E', 'C', 'R', 'E', 'T', 0, 0}},
                    // e acute upper-cased, in code page 850: 0x90; u umlaut: 0x9A.
                    KeptCase{"Accented", "caf\xC3\xA9-\xC3\xBC", {'C', 'A', 'F', 0x90, '-', 0x9A, 0, 0}},
                    KeptCase{"CutAtEight", "abcdefghXYZ", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST(LogonSharedCredentials, SetLoginInfoAndModesThatKeepNothing)
{
    logontest::CSharedCredentialsScope credentials;
    ASSERT_TRUE(PellinSetLoginInfoA("abcdefghijk", 7));
    EXPECT_STREQ(SharedData()->password, "ABCDEFGH");
    EXPECT_EQ(SharedData()->accessCode, 7);
    ASSERT_TRUE(PellinSetLoginInfoW(u"w\u00E9", 9));
    EXPECT_STREQ(SharedData()->password, "W\x90");
    EXPECT_EQ(SharedData()->accessCode, 9);

    // Modes 0 and 2 leave the shared credentials alone.
    CCannedUnit unit;
    unit.Always(Version2Reply(1).Frame());
    PellinQuorixInfoShort record{};
    for (uint32_t mode : {PELLIN_LOGON_CLEAR, PELLIN_LOGON_INFO}) {
        ASSERT_TRUE(PellinLogonA(Line(), 1, "other", 1, mode, &record, 0));
        EXPECT_STREQ(SharedData()->password, "W\x90");
        EXPECT_EQ(SharedData()->accessCode, 9);
    }
}

// Neither a password nor an access code reaches the diagnostic log, at the debug level,
// whether as text or as the bytes of a frame.
TEST(LogonDiagnosticLog, NoPasswordOrAccessCode)
{
    logontest::CSharedCredentialsScope credentials;
    logontest::CLogFile log;
    logontest::CSecuredKeySetting key;
    CCannedUnit unit;
    unit.Queue(Version2Reply(1).Frame());
    PellinQuorixInfoShort record{};
    ASSERT_TRUE(PellinLogonA(Line(), 1, "Zebra42x", 0xBEEF, PELLIN_LOGON_KEEP, &record, 0));
    // A secured logon that the unit refuses, and a logon that fails on the line.
    unit.Queue(Version2Reply(1, 0xC0).Frame());
    unit.Queue(tagtest::CountedReply(1, 0x44, {0x03, 0x12, 0x34, 0x56, 0x78}));
    unit.Queue(tagtest::CountedReply(1, 0x44, {0x01, 0x03}));
    PellinQuorixInfo info = logontest::LongRecord(116);
    EXPECT_FALSE(PellinLogonAuto(Line(), 1, "Walrus99", "C0DE", 2, &info, 0));
    EXPECT_FALSE(PellinLogonA(Line(), 1, "Zebra42x", 0xBEEF, PELLIN_LOGON_KEEP, &record, 0));

    std::string text = log.Text();
    ASSERT_NE(text.find("Logon: station 1"), std::string::npos) << "the log is written at all";
    for (const char* secret : {"Zebra42x", "ZEBRA42X", "5A 45 42 52", "5A454252", "Walrus99", "WALRUS99",
                               "57 41 4C 52", "BEEF", "beef", "48879", "C0DE"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
}

// The raw information of a unit: the reply's data of an old unit, counted into the buffer.
TEST(LogonRawInformation, OldUnitDataCutToTheCapacity)
{
    CCannedUnit unit;
    logontest::CReplyLayout reply = logontest::OldReply();
    unit.Queue(reply.Frame());
    uint8_t buffer[12] = {10};
    std::memset(buffer + 1, 0xEE, sizeof buffer - 1);
    ASSERT_TRUE(PellinGetQuorixInfo(Line(), 3, buffer, 0)) << std::hex << GetLastError();
    EXPECT_EQ(buffer[0], 10);
    EXPECT_EQ(buffer[1], 0x03);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(Bytes(buffer + 3, buffer + 10), Bytes(reply.Body().begin() + 3, reply.Body().begin() + 10));
    EXPECT_EQ(Bytes(buffer + 10, buffer + 12), Bytes(2, 0xEE)) << "nothing past the capacity";

    // A large buffer takes the whole of the reply's data (88 bytes after the byte count).
    uint8_t large[200] = {200};
    Bytes held = reply.Frame();
    ASSERT_TRUE(PellinGetQuorixInfo(held.data(), 0, large, PELLIN_LOGON_HELD_REPLY));
    EXPECT_EQ(large[0], 3 + 88);
    EXPECT_EQ(Bytes(large + 3, large + 91), Bytes(reply.Body().begin() + 3, reply.Body().end()));
}

TEST(LogonRawInformation, NewerUnitsAreMarked)
{
    CCannedUnit unit;
    unit.Queue(Version2Reply(4).Frame());
    uint8_t buffer[64] = {64};
    ASSERT_TRUE(PellinGetQuorixInfo(Line(), 4, buffer, 0));
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[1], 4);
    EXPECT_EQ(buffer[2], 0xFF);
}

} // namespace
