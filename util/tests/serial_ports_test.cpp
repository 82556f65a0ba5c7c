// The serial port listing: a pseudo-terminal configured as a user port shows up in the sorted
// list, and the driver-level open by its COM name reaches it.
#include "serialports.h"

#include "registry.h"
#include "registry_env.h"

#include "base/lasterror.h"
#include "kernel/handles.h"
#include "kernel/process.h"

#include "io/fileio.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The ports a user adds to the machine's table.
const char kUserPortsKey[] = "Software\\Quorix\\SerialPorts";

// The master side of a pseudo-terminal; the slave path is what the port table names.
class CPseudoTerminal
{
public:
    // Opens the master with O_NOCTTY so the test process does not take it as its controlling
    // terminal. The slave name is stored only when posix_openpt, grantpt, unlockpt and ptsname_r
    // all succeed. Otherwise m_slave stays empty, which each test checks before configuring a
    // port.
    CPseudoTerminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            char name[PATH_MAX] = {};
            if (ptsname_r(m_master, name, sizeof name) == 0)
                m_slave = name;
        }
    }
    // Closing the master ends the pseudo-terminal, so the object has to outlive every use of the
    // port within a test.
    ~CPseudoTerminal()
    {
        if (m_master >= 0)
            close(m_master);
    }
    int Master() const { return m_master; }
    const std::string& Slave() const { return m_slave; }

private:
    // -1 means no descriptor, so the destructor skips close when posix_openpt failed.
    int m_master = -1;
    std::string m_slave;
};

// Adds the COM name with the slave path as its value under the user-port key. A failed ASSERT
// inside this void helper returns only from the helper, not from the calling test.
void ConfigurePort(const char* comName, const std::string& device)
{
    CRegistry reg;
    ASSERT_TRUE(reg.Create(kUserPortsKey));
    ASSERT_TRUE(reg.SetString(comName, device.c_str()));
}

// Linear search by name. The returned pointer points into the list and stays valid only while the
// list is unchanged; nullptr when no entry matches.
const SSerialPortEntry* Find(const CSerialPortList& ports, const char* name)
{
    for (const SSerialPortEntry& entry : ports) {
        if (entry.portName == name)
            return &entry;
    }
    return nullptr;
}

// Returns ports.size() for a missing name, so a missing entry compares as coming after every
// present one.
size_t IndexOf(const CSerialPortList& ports, const char* name)
{
    for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].portName == name)
            return i;
    }
    return ports.size();
}

class SerialPortsTest : public CScratchDirTest
{
};

} // namespace

// Two separate pseudo-terminals give two configured entries, so both the lookup of each entry and
// their relative order can be checked.
TEST_F(SerialPortsTest, ConfiguredPseudoTerminalsAreListedInNameOrder)
{
    CPseudoTerminal first, second;
    ASSERT_FALSE(first.Slave().empty());
    ASSERT_FALSE(second.Slave().empty());
    // Names compare as plain text: COM201 sorts before COM99.
    ConfigurePort("COM201", first.Slave());
    // Configured in lower case but looked up below as "COM99", so the listing must still be found
    // under the upper-case name.
    ConfigurePort("com99", second.Slave());

    // The pre-filled entry checks that EnumSerialPorts replaces the list's contents rather than
    // appending to them.
    CSerialPortList ports = {{"stale", "entry"}};
    EnumSerialPorts(ports);
    const SSerialPortEntry* entry = Find(ports, "COM201");
    ASSERT_NE(entry, nullptr);
    // A port taken from the user table is expected to carry no device text.
    EXPECT_TRUE(entry->deviceText.IsEmpty());
    ASSERT_NE(Find(ports, "COM99"), nullptr);
    EXPECT_EQ(Find(ports, "stale"), nullptr);
    // Plain text order compares the fourth characters first, '2' against '9', so COM201 precedes
    // COM99 even though 201 > 99.
    EXPECT_LT(IndexOf(ports, "COM201"), IndexOf(ports, "COM99"));
    // Checks every neighbouring pair, so ports the machine itself provides must fall into the same
    // order as the configured ones.
    for (size_t i = 1; i < ports.size(); ++i) {
        EXPECT_LE(ports[i - 1].portName.Compare(ports[i].portName), 0)
            << ports[i - 1].portName.GetString() << " before " << ports[i].portName.GetString();
    }
}

TEST_F(SerialPortsTest, ListedPortOpensByItsComName)
{
    CPseudoTerminal pty;
    ASSERT_FALSE(pty.Slave().empty());
    ConfigurePort("COM233", pty.Slave());
    CSerialPortList ports;
    EnumSerialPorts(ports);
    ASSERT_NE(Find(ports, "COM233"), nullptr);

    // Opens by the bare COM name with exclusive sharing and OPEN_EXISTING, so the open succeeds
    // only through the configured table entry.
    HANDLE port = ::CreateFileA("COM233", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    // The array holds seven bytes counting its terminator, so six is passed explicitly wherever
    // the frame's length is needed.
    const char frame[] = "\x01\x03\x00\x00\x00\x01";
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(port, frame, 6, &written, nullptr));
    EXPECT_EQ(written, 6u);

    std::string received;
    // Polls up to 20 times at 100 ms each, about two seconds in all, and stops once six bytes have
    // arrived. Data may come in pieces, so each read is appended.
    for (int round = 0; round < 20 && received.size() < 6; ++round) {
        struct pollfd fd = {pty.Master(), POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            char buffer[16];
            ssize_t n = read(pty.Master(), buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, size_t(n));
        }
    }
    // The expected string is built with an explicit length so the comparison covers all six bytes
    // whatever they contain.
    EXPECT_EQ(received, std::string(frame, 6));
    EXPECT_TRUE(CloseHandle(port));
}

// The cases fix the rules. An empty device gives the port name alone, and a device text that
// already contains the name, in any case ("com4" for COM4), is shown alone. Otherwise the result
// is "port (device)".
TEST(SerialPortText, ItemTextShowsTheDeviceOnce)
{
    struct Case
    {
        const char* port;
        const char* device;
        const char* shown;
    };
    const Case cases[] = {
        {"COM1", "", "COM1"},
        {"COM3", "USB serial adapter", "COM3 (USB serial adapter)"},
        {"COM4", "Communications port (com4)", "Communications port (com4)"},
        {"COM2", "COM2", "COM2"},
        // The name is looked for as text: COM1 is found inside COM12.
        {"COM1", "Modem on COM12", "Modem on COM12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatPortItem({c.port, c.device}), c.shown) << c.port << " / " << c.device;
}

TEST(SerialPortText, DumpWritesCountAndAlignedLines)
{
    CSerialPortList ports = {{"COM1", ""}, {"COM10", "USB serial adapter"}};
    testing::internal::CaptureStdout();
    DumpSerialPorts(ports);
    std::string out = testing::internal::GetCapturedStdout();
    // Each port name is padded to 16 columns, "COM1" plus 12 spaces and "COM10" plus 11, after a
    // first line giving the count.
    EXPECT_EQ(out, "# of devices : 2\n"
                   "COM1            \n"
                   "COM10           USB serial adapter\n");
    testing::internal::CaptureStdout();
    // An empty list still prints the count line and nothing else.
    DumpSerialPorts({});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "# of devices : 0\n");
}
