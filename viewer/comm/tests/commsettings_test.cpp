// The communication settings in the registry store and the setup's decisions.
#include "comm/commsettings.h"

#include "registry.h"

#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class CommSettings : public ::testing::Test
{
protected:
    // Each test points the registry store at its own temporary folder through QX_REGISTRY_DIR, so
    // no test sees keys another test wrote. TearDown removes the variable again.
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        setenv("QX_REGISTRY_DIR", m_dir.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("QX_REGISTRY_DIR"); }

    qxtesting::CTempDir m_dir{"qx-commsettings"};
};

// These are the settings a fresh CComManager holds before anything is loaded: mode 1, type 0, 9600
// baud, parity 2, COM1 and address 0.0.0.0.
void ExpectDefaults(const SCommSettings& s)
{
    EXPECT_EQ(s.m_mode, 1);
    EXPECT_EQ(s.m_type, 0);
    EXPECT_EQ(s.m_baudrate, 9600);
    EXPECT_EQ(s.m_parity, 2);
    EXPECT_EQ(std::string(s.m_portName), "COM1");
    EXPECT_EQ(std::string(s.m_address), "0.0.0.0");
}

TEST_F(CommSettings, NoKeyKeepsTheDefaults)
{
    CComManager manager;
    // With no key in the store, LoadSettings reports false and changes none of the defaults.
    EXPECT_FALSE(LoadSettings(manager));
    ExpectDefaults(manager.m_settings);
}

TEST_F(CommSettings, SavedSettingsLoadBack)
{
    CComManager saved;
    saved.m_settings = {0, kCommTypeHttp, 115200, 0, "COM7", "unit.local:8080"};
    ASSERT_TRUE(SaveSettings(saved));
    CRegistry key;
    ASSERT_TRUE(key.Open(kCommSettingsKey));
    DWORD type = 0;
    // The type is stored as the DWORD CommunicationType, with kCommTypeHttp written as 2.
    EXPECT_TRUE(key.QueryDWord("CommunicationType", type));
    EXPECT_EQ(type, 2u);

    CComManager loaded;
    ASSERT_TRUE(LoadSettings(loaded));
    EXPECT_EQ(loaded.m_settings.m_mode, 0);
    EXPECT_EQ(loaded.m_settings.m_type, kCommTypeHttp);
    EXPECT_EQ(loaded.m_settings.m_baudrate, 115200);
    EXPECT_EQ(loaded.m_settings.m_parity, 0);
    EXPECT_EQ(std::string(loaded.m_settings.m_portName), "COM7");
    EXPECT_EQ(std::string(loaded.m_settings.m_address), "unit.local:8080");
}

// A missing DWORD keeps its setting; a missing string empties its own.
TEST_F(CommSettings, MissingValues)
{
    {
        CRegistry key;
        ASSERT_TRUE(key.Create(kCommSettingsKey));
        ASSERT_TRUE(key.SetDWord("Baudrate", 0));
        ASSERT_TRUE(key.SetString("TcpIpAddress", "10.0.0.7"));
    }
    CComManager manager;
    ASSERT_TRUE(LoadSettings(manager));
    EXPECT_EQ(std::string(manager.m_settings.m_portName), "");
    EXPECT_EQ(manager.m_settings.m_mode, 1);
    EXPECT_EQ(manager.m_settings.m_parity, 2);
    // The stored 0 is loaded as it is instead of being replaced by the default 9600.
    EXPECT_EQ(manager.m_settings.m_baudrate, 0);
    EXPECT_TRUE(manager.IsNetworkConnection()); // type 0 with baud rate 0
}

TEST(CommSetupDecisions, WebPortOfAddress)
{
    // An address without a colon is port 80. After the colon the digits are read, and an empty or
    // non-numeric port gives 0. The 65536 case shows that the range is not checked here.
    const std::pair<const char*, int> cases[] = {
        {"localhost", 80},
        {"localhost:8080", 8080},
        {"10.0.0.7:1", 1},
        {"unit:65536", 65536},
        {"unit:", 0},
        {"unit:x", 0},
        {"unit:99999999999", 999999}, // stops before it overflows; the dialog refuses it
    };
    for (auto [address, port] : cases)
        EXPECT_EQ(WebPortOfAddress(address), port) << address;
    // The reverse direction drops the port when it is 80, so port 80 and "localhost" map onto each
    // other.
    EXPECT_EQ(std::string(WebAddressOfPort(80)), "localhost");
    EXPECT_EQ(std::string(WebAddressOfPort(8080)), "localhost:8080");
}

// Whether confirmed settings leave the active connection as it is.
TEST(CommSetupDecisions, SameConnection)
{
    CComManager manager;
    manager.m_active = {1, kCommTypeSerial, 9600, 2, "COM1", "10.0.0.7"};
    struct SCase
    {
        SCommSettings settings;
        bool same;
    } cases[] = {
        {{1, kCommTypeSerial, 9600, 2, "COM1", "other"}, true}, // the address is no serial setting
        {{1, kCommTypeSerial, 9600, 0, "COM1", "10.0.0.7"}, false},
        {{1, kCommTypeSerial, 19200, 2, "COM1", "10.0.0.7"}, false},
        {{1, kCommTypeSerial, 9600, 2, "COM2", "10.0.0.7"}, false},
        {{0, kCommTypeSerial, 9600, 2, "COM1", "10.0.0.7"}, false},
        {{1, kCommTypeSocket, 9600, 2, "COM1", "10.0.0.7"}, false},
    };
    // A serial connection compares mode, type, baud rate, parity and port name. The first case
    // shows that a different address still counts as the same connection.
    for (const SCase& c : cases)
        EXPECT_EQ(IsSameConnection(manager, c.settings), c.same)
            << c.settings.m_baudrate << c.settings.m_portName;

    // For a socket the serial fields are ignored and the address decides: 9600, parity 2 and COM4
    // still match the active 0, 0 and empty port.
    manager.m_active = {1, kCommTypeSocket, 0, 0, "", "10.0.0.7"};
    EXPECT_TRUE(IsSameConnection(manager, {1, kCommTypeSocket, 9600, 2, "COM4", "10.0.0.7"}));
    EXPECT_FALSE(IsSameConnection(manager, {1, kCommTypeSocket, 0, 0, "", "10.0.0.8"}));

    // IsSameWebConnection needs the active type to be HTTP and the mode and address to match
    // exactly, so "localhost" does not equal "localhost:8080".
    manager.m_active = {1, kCommTypeHttp, 0, 0, "", "localhost:8080"};
    EXPECT_TRUE(IsSameWebConnection(manager, 1, "localhost:8080"));
    EXPECT_FALSE(IsSameWebConnection(manager, 0, "localhost:8080"));
    EXPECT_FALSE(IsSameWebConnection(manager, 1, "localhost"));
    manager.m_active.m_type = kCommTypeSocket;
    EXPECT_FALSE(IsSameWebConnection(manager, 1, "localhost:8080"));
}

} // namespace
