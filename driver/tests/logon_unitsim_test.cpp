// Logons against the simulated unit: the three reply formats, the secured logon with a test
// key of the tests' own, slave detection over the pseudo-terminal, and the re-logon of a
// reconnected Modbus/TCP socket.
#include "framing_support.h"
#include "logon_support.h"

#include "io/fileio.h"
#include "logon.h"
#include "unitsim.h"

#include <algorithm>
#include <string>

using framingtest::CStopwatch;
using logontest::Bytes;

namespace {

// Fails the test when a driver call returns zero, and prints the call's text with the thread's
// last error in hex.
#define ASSERT_DRIVER(call) ASSERT_TRUE(call) << #call << ": error 0x" << std::hex << GetLastError()

// Holds the same sixteen bytes as logontest::kTestKeyHex. The simulated unit and the driver, which
// reads its key from the file CSecuredKeySetting writes, therefore hold one key, and a secured
// logon can succeed.
const std::array<uint8_t, 16> kUnitKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Owns a simulated unit and the driver handle the test opened on it. Opening again replaces
// m_handle, so the destructor closes only the last handle, and it closes that handle before
// stopping the simulator.
class CSimUnit
{
public:
    // Starts the simulator from the unit's description text, with kUnitKey as its secured key;
    // when this returns false, Sim().Error() tells why.
    bool Start(const std::string& unitText)
    {
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        options.securedKey = kUnitKey;
        return m_sim.Start(options);
    }
    ~CSimUnit()
    {
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinCloseCom(m_handle);
        m_sim.Stop();
    }
    unitsim::CUnitSim& Sim() { return m_sim; }
    // Connects over Modbus/TCP to the simulator's port on the loopback address and gives the
    // handle a time-out of 2000; a failed open returns PELLIN_INVALID_HANDLE and sets no time-out.
    PellinHandle OpenSocket()
    {
        m_handle = PellinOpenSocketExA("127.0.0.1", m_sim.ModbusTcpPort(), PELLIN_SOCKET_MODBUS_TCP);
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinSetTimeout(m_handle, 2000);
        return m_handle;
    }
    PellinHandle OpenLine(uint32_t baudRate, uint32_t parity)
    {
        m_handle = PellinOpenComA(m_sim.PtyPath().c_str(), baudRate, parity, 8, 1);
        return m_handle;
    }
    // The logon requests (0x1F) the unit received.
    std::vector<Bytes> Logons() const
    {
        // Keeps each logon from the station byte onward, so requests over TCP and over a line
        // compare alike. For a Modbus/TCP record of six header bytes followed by 04 1F ..., at is
        // 6 and byte 7 is tested for 0x1F.
        std::vector<Bytes> logons;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            // Modbus/TCP records carry 6 header bytes ahead of the station (the unit id).
            size_t at = record.transport == unitsim::Transport::ModbusTcp ? 6 : 0;
            // The size test keeps byte at + 1 in range for a record too short to hold a function
            // byte.
            if (record.bytes.size() > at + 1 && record.bytes[at + 1] == 0x1F)
                logons.emplace_back(record.bytes.begin() + static_cast<ptrdiff_t>(at), record.bytes.end());
        }
        return logons;
    }

private:
    unitsim::CUnitSim m_sim;
    // Stays invalid until a handle opens, so the destructor skips PellinCloseCom for a unit that
    // no test connected to.
    PellinHandle m_handle = PELLIN_INVALID_HANDLE;
};

// The three formats as the unit describes itself, into the long record.
struct FormatCase
{
    const char* name;
    const char* device;
    uint16_t deviceType;
    uint8_t accessLevel;
    const char* productName;
    const char* versionText; // first four bytes
};

class LogonUnitSimFormats : public testing::TestWithParam<FormatCase>
{
};

// The unit's user is OPERATOR while the logon gives operator, and the logon is still expected to
// pass with that user's level 2.
TEST_P(LogonUnitSimFormats, LongRecordOverModbusTcp)
{
    CSimUnit unit;
    std::string text =
        std::string("station 3\n") + GetParam().device + "\nuser OPERATOR code=0x12AB level=2\n";
    ASSERT_TRUE(unit.Start(text)) << unit.Sim().Error();
    PellinHandle handle = unit.OpenSocket();
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    // Every byte except size starts as 0xEE, so a field the driver leaves unwritten shows as 0xEE
    // rather than as a chance zero.
    PellinQuorixInfo record = logontest::LongRecord(116);
    ASSERT_DRIVER(PellinLogon2A(handle, 3, "operator", 0x12AB, PELLIN_LOGON_INFO, &record, 0));
    EXPECT_EQ(record.station, 3);
    EXPECT_EQ(record.deviceType, GetParam().deviceType);
    EXPECT_EQ(record.accessLevel, GetParam().accessLevel);
    EXPECT_STREQ(record.productName, GetParam().productName);
    EXPECT_STREQ(record.unitName, "UNITSIM");
    EXPECT_EQ(record.versionNumber, 5402);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.versionText), 4), GetParam().versionText);

    // A wrong password is the unit's "Access denied".
    SetLastError(0);
    // Uses the same handle and access code with another password; the SetLastError(0) above keeps
    // an older error from passing the check.
    EXPECT_FALSE(PellinLogon2A(handle, 3, "intruder", 0x12AB, PELLIN_LOGON_INFO, &record, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ACCESS_DENIED);
}

// Three families, one per reply format; the name field becomes each instance's name, as in
// Families/LogonUnitSimFormats.LongRecordOverModbusTcp/OldFamily0.
INSTANTIATE_TEST_SUITE_P(
    Families, LogonUnitSimFormats,
    testing::Values(FormatCase{"OldFamily0", "device family=0 config=0x11 ports=5", 0x0000, 2, "Quorix",
                               "5.40"},
                    FormatCase{"Version1Family1", "device family=1", 0x0101, 2, "QUORIX", "5.40"},
                    FormatCase{"Version2Family5", "device family=5", 0x0501, 2, "QUORIX", "5.40"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// The old format's memory reads reach the unit's configuration byte and port modes.
TEST(LogonUnitSimOldUnit, ExtraReads)
{
    CSimUnit unit;
    // The empty user with code 0 lets the logon below pass with an empty password and access code
    // 0.
    ASSERT_TRUE(unit.Start("device family=0 oldlength=106 version=5300 config=0x11\n"
                           "user \"\" code=0 level=1\n"))
        << unit.Sim().Error();
    PellinHandle handle = unit.OpenSocket();
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    PellinQuorixInfo record = logontest::LongRecord(116);
    ASSERT_DRIVER(PellinLogon2A(handle, 1, "", 0, PELLIN_LOGON_INFO, &record, 0));
    EXPECT_EQ(record.bytes78[2], 1);
    EXPECT_EQ(record.flag84, 1);
}

// ---- Secured logon ----

struct SecuredCase
{
    const char* name;
    const char* secured; // the unit's secured line (its key comes from the options)
    const char* accessCodeText;
    int result;
    uint8_t accessLevel;
    DWORD error;
};

class LogonUnitSimSecured : public testing::TestWithParam<SecuredCase>
{
};

TEST_P(LogonUnitSimSecured, ThroughLogonAuto)
{
    // Declared first so that it is destroyed last: the kept credentials and the secured flag are
    // put back after the unit, the socket and the key's environment are gone.
    logontest::CSharedCredentialsScope credentials;
    // Points the driver at a key file holding kTestKeyHex and at an empty registry store of its
    // own, so the driver uses the same key as kUnitKey.
    logontest::CSecuredKeySetting key;
    CSimUnit unit;
    ASSERT_TRUE(unit.Start(std::string("device family=5 secured=1\nuser OPERATOR code=0x1A2B level=3\n") +
                           GetParam().secured + "\n"))
        << unit.Sim().Error();
    PellinHandle handle = unit.OpenSocket();
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    PellinQuorixInfo record = logontest::LongRecord(116);
    SetLastError(0);
    // The access code goes in as hex text. The cases give it in upper and in lower case, and only
    // 1A2C, which differs from the unit's 0x1A2B, is refused.
    EXPECT_EQ(PellinLogonAuto(handle, 1, "operator", GetParam().accessCodeText, 2, &record, 0),
              GetParam().result);
    // On refusal the expected level is 0, not the 0xEE fill, so the driver must write the field
    // even when the logon fails.
    EXPECT_EQ(record.accessLevel, GetParam().accessLevel);
    if (!GetParam().result) {
        EXPECT_EQ(GetLastError(), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Units, LogonUnitSimSecured,
    testing::Values(SecuredCase{"Accepted", "secured key=000102030405060708090a0b0c0d0e0f", "1A2B", TRUE, 3,
                                0},
                    SecuredCase{"PendingThenAccepted",
                                "secured key=000102030405060708090a0b0c0d0e0f pending=3", "1a2b", TRUE, 3, 0},
                    SecuredCase{"WrongCodeRefused", "secured key=000102030405060708090a0b0c0d0e0f", "1A2C",
                                FALSE, 0, PELLIN_ERR_ACCESS_DENIED}),
    [](const testing::TestParamInfo<SecuredCase>& info) { return std::string(info.param.name); });

// ---- Slave detection ----

class LogonUnitSimDetect : public testing::Test
{
protected:
    static DCB LineState(PellinHandle line)
    {
        DCB state{};
        GetCommState(line, &state);
        return state;
    }
};

TEST_F(LogonUnitSimDetect, FindsTheUnitAtAnotherBaudRate)
{
    CSimUnit unit;
    // The unit's line runs at 38400 while the driver opens at 9600 with even parity, so detection
    // has to move away from the line's own setting.
    ASSERT_TRUE(unit.Start("station 9\ndevice family=5\nline baud=38400\n")) << unit.Sim().Error();
    PellinHandle line = unit.OpenLine(9600, 'E');
    ASSERT_NE(line, PELLIN_INVALID_HANDLE) << std::hex << GetLastError();
    PellinQuorixInfoShort record;
    std::memset(&record, 0xEE, sizeof record);
    uint32_t baudRate = 0;
    // Sentinels: 0 and 99 are not the expected results, so the checks below show that the driver
    // wrote both outputs.
    uint32_t parity = 99;
    CStopwatch watch;
    ASSERT_DRIVER(PellinDetectSlaveA(line, 1, &record, &baudRate, &parity, 0));
    EXPECT_LT(watch.Elapsed(), 15000);
    EXPECT_EQ(baudRate, 38400u);
    EXPECT_EQ(parity, static_cast<uint32_t>(NOPARITY));
    EXPECT_EQ(record.station, 9);
    EXPECT_EQ(record.deviceType, 0x0501);
    EXPECT_STREQ(record.unitName, "UNITSIM");
    // The rate found stays; the time-outs are the line's again.
    EXPECT_EQ(LineState(line).BaudRate, 38400u);
    EXPECT_EQ(PellinGetTimeout(line), 500);
}

TEST_F(LogonUnitSimDetect, FailureRestoresTheLine)
{
    CSimUnit unit;
    // A rate outside the ones tried: the unit never understands the search.
    ASSERT_TRUE(unit.Start("device family=5\nline baud=600\n")) << unit.Sim().Error();
    PellinHandle line = unit.OpenLine(4800, 'E');
    ASSERT_NE(line, PELLIN_INVALID_HANDLE);
    // A time-out of the test's own, so the check below shows that a failed search puts back this
    // value and not some default.
    ASSERT_TRUE(PellinSetTimeout(line, 700));
    DCB before = LineState(line);
    PellinQuorixInfoShort record;
    std::memset(&record, 0xEE, sizeof record);
    // The value 77 must survive, because a failed search leaves the rate output untouched; passing
    // nullptr shows that the parity output may be left out.
    uint32_t baudRate = 77;
    CStopwatch watch;
    SetLastError(0);
    EXPECT_FALSE(PellinDetectSlaveA(line, 1, &record, &baudRate, nullptr, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_COMMUNICATION);
    EXPECT_LT(watch.Elapsed(), 30000);
    EXPECT_EQ(baudRate, 77u);
    EXPECT_EQ(record.station, 0) << "the record is cleared first";
    DCB after = LineState(line);
    EXPECT_EQ(after.BaudRate, before.BaudRate);
    EXPECT_EQ(after.Parity, before.Parity);
    EXPECT_EQ(after.ByteSize, before.ByteSize);
    EXPECT_EQ(after.StopBits, before.StopBits);
    EXPECT_EQ(PellinGetTimeout(line), 700);
    // Two rounds over the eleven settings, after the line's own.
    EXPECT_TRUE(unit.Sim().WaitForRequests(23, std::chrono::milliseconds(1000)));
}

// ---- Re-logon after a reconnect ----

TEST(LogonUnitSimReconnect, KeptCredentialsLogOnAgainOnce)
{
    LogonAttach(); // the re-logon the library installs when it loads
    // Needed because the PELLIN_LOGON_KEEP logon below stores the credentials in the shared
    // section for the life of the process.
    logontest::CSharedCredentialsScope credentials;
    CSimUnit unit;
    ASSERT_TRUE(unit.Start("station 4\ndevice family=5\nuser OPERATOR code=0x12AB level=2\nword 0x10 1234\n"))
        << unit.Sim().Error();
    PellinHandle handle = unit.OpenSocket();
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    PellinQuorixInfoShort record{};
    ASSERT_DRIVER(PellinLogonA(handle, 4, "operator", 0x12AB, PELLIN_LOGON_KEEP, &record, 0));
    ASSERT_EQ(unit.Logons().size(), 1u);

    unit.Sim().DropConnections();
    int32_t value = 0;
    // The dropped socket forces a reconnect inside this read, and the kept credentials make the
    // driver log on once before the value comes back.
    ASSERT_DRIVER(PellinReadAbsolute(handle, 4, PELLIN_UNIT_WORD, 0x10, 1, &value, 0));
    EXPECT_EQ(value, 1234);
    std::vector<Bytes> logons = unit.Logons();
    ASSERT_EQ(logons.size(), 2u) << "one logon after the reconnect";
    // Logons() cuts off the 6 Modbus/TCP header bytes, so the transaction fields take no part and
    // only the logon requests themselves are compared.
    EXPECT_EQ(logons[1], logons[0]) << "the same station, password, access code and mode";

    // A logon in mode 0 forgets the credentials: the next reconnect logs on no more.
    ASSERT_DRIVER(PellinLogonA(handle, 4, "operator", 0x12AB, PELLIN_LOGON_CLEAR, &record, 0));
    unit.Sim().DropConnections();
    ASSERT_DRIVER(PellinReadAbsolute(handle, 4, PELLIN_UNIT_WORD, 0x10, 1, &value, 0));
    // The count is three: the mode-0 logon itself counts, and the read after the second drop adds
    // none.
    EXPECT_EQ(unit.Logons().size(), 3u);
}

} // namespace
