// The serial-port table: devices found on a made-up device tree, COM numbers given and
// kept, and the table read through the registry with a port a user configured.
#include "regtest.h"

#include "registry/serialscan.h"

#include <fcntl.h>
#include <stdlib.h>

namespace {

class SerialScanTest : public CRegistryTest
{
protected:
    void Touch(const std::string& path, const std::string& text = "")
    {
        // std::ofstream does not create missing directories: without this step the write fails
        // quietly and the file never appears on the tree.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }
};

// A name counts only as "COM" in any letter case, then digits with no leading zero, from 1 to 256.
// Every other input gives 0: "COM01" has a leading zero, "COM257" is past the range, and "COM1x"
// has trailing text.
TEST(SerialComNames, Numbers)
{
    const std::pair<const char*, unsigned> cases[] = {
        {"COM1", 1}, {"com256", 256}, {"Com42", 42}, {"COM0", 0},  {"COM257", 0},  {"COM01", 0},
        {"COM", 0},  {"COM1x", 0},    {"LPT1", 0},   {"COM-1", 0}, {"COM1000", 0}, {"", 0},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(ComNumberOf(name), number) << name;
}

TEST_F(SerialScanTest, FindsRealPortsAndStableNames)
{
    std::string dev = m_base + "/dev";
    std::string sys = m_base + "/sys";
    // Every node is an empty file. Only ttyS0 to ttyS3, ttyUSB0, ttyUSB1 and ttyACM0 are expected
    // to be picked up. ttyS01, ttySX, ttyUSB, tty0 and console do not reach the result.
    for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS01", "ttySX", "ttyUSB", "ttyUSB0",
                             "ttyUSB1", "ttyACM0", "tty0", "console"})
        Touch(dev + "/" + name);
    // A type of 0 drops a ttyS node and any other value keeps it, so ttyS1 and ttyS2 are missing
    // from the expected names.
    Touch(sys + "/ttyS0/type", "4\n"); // a 16550A
    Touch(sys + "/ttyS1/type", "0\n"); // no UART there
    Touch(sys + "/ttyS2/type", "0\n");
    // ttyS3 has no type to read and is no tty: kept, since it cannot be told
    std::filesystem::create_directories(dev + "/serial/by-id");
    // The target is relative to the by-id directory, so it resolves to dev/ttyUSB1. That device is
    // then listed only under this link name. The dangling link below points at nothing and is not
    // listed at all.
    std::filesystem::create_symlink("../../ttyUSB1", dev + "/serial/by-id/usb-Maker_Widget_123-if00-port0");
    std::filesystem::create_symlink("../../missing", dev + "/serial/by-id/usb-Dangling");

    CSerialScan scan = ScanSerialDevices(dev, sys);
    // With ttyS0 to ttyS3 on the tree, the range is 4.
    EXPECT_EQ(scan.ttySRange, 4u);
    std::vector<std::string> names, stable;
    std::vector<int> indexes;
    for (const CSerialDevice& d : scan.devices) {
        names.push_back(d.name);
        stable.push_back(d.stable);
        indexes.push_back(d.ttySIndex);
    }
    const std::string byId = dev + "/serial/by-id/usb-Maker_Widget_123-if00-port0";
    // The expected order puts ttyS ports first, by index, then the by-id link, then ttyACM0 and
    // ttyUSB0.
    EXPECT_EQ(names, (std::vector<std::string>{dev + "/ttyS0", dev + "/ttyS3", byId, dev + "/ttyACM0",
                                               dev + "/ttyUSB0"}));
    EXPECT_EQ(stable, names);
    // ttySIndex holds the number after "ttyS" for ttyS nodes and -1 for every other kind of
    // device.
    EXPECT_EQ(indexes, (std::vector<int>{0, 3, -1, -1, -1}));
}

// One scenario for AssignComNumbers. user maps a COM number to a device path the user configured.
// remembered holds (device, number) pairs kept from earlier runs. expected lists (device, COM
// name) in the order returned. added holds the pairs the call reports as newly given.
struct CAssignCase
{
    const char* label;
    std::map<unsigned, std::string> user;
    std::vector<std::pair<std::string, unsigned>> remembered;
    std::vector<std::pair<std::string, std::string>> expected; // device, COM name
    std::vector<std::pair<std::string, unsigned>> added;
};

TEST(SerialAssign, NumbersAreStableAndNeverShared)
{
    CSerialScan scan;
    scan.ttySRange = 4;
    // Each entry is {name, stable, ttySIndex}. The ttyS ports take COM1 and COM4, their index plus
    // one. The other devices draw from numbers above ttySRange.
    scan.devices = {{"/dev/ttyS0", "/dev/ttyS0", 0},
                    {"/dev/ttyS3", "/dev/ttyS3", 3},
                    {"/dev/serial/by-id/usb-A", "/dev/serial/by-id/usb-A", -1},
                    {"/dev/ttyACM0", "/dev/ttyACM0", -1}};
    // In every expected list the entries come sorted by device path. For example, in the first
    // case usb-A and ttyACM0 get the lowest free numbers above 4, which are 5 and 6. A remembered
    // device that is absent still holds its number, so the next numbers free become 6 and 7.
    const CAssignCase cases[] = {
        {"first sight: the lowest numbers above the ttyS range",
         {},
         {},
         {{"/dev/serial/by-id/usb-A", "COM5"},
          {"/dev/ttyACM0", "COM6"},
          {"/dev/ttyS0", "COM1"},
          {"/dev/ttyS3", "COM4"}},
         {{"/dev/serial/by-id/usb-A", 5}, {"/dev/ttyACM0", 6}}},
        {"a remembered number is kept, in any case of the name",
         {},
         {{"/DEV/serial/by-id/usb-A", 9}},
         {{"/dev/serial/by-id/usb-A", "COM9"},
          {"/dev/ttyACM0", "COM5"},
          {"/dev/ttyS0", "COM1"},
          {"/dev/ttyS3", "COM4"}},
         {{"/dev/ttyACM0", 5}}},
        {"an absent device keeps its number",
         {},
         {{"/dev/serial/by-id/usb-Unplugged", 5}},
         {{"/dev/serial/by-id/usb-A", "COM6"},
          {"/dev/ttyACM0", "COM7"},
          {"/dev/ttyS0", "COM1"},
          {"/dev/ttyS3", "COM4"}},
         {{"/dev/serial/by-id/usb-A", 6}, {"/dev/ttyACM0", 7}}},
        {"a user's port takes its number, over a ttyS port too",
         {{1, "/dev/pts/7"}, {5, "/dev/pts/8"}},
         {},
         {{"/dev/pts/7", "COM1"},
          {"/dev/pts/8", "COM5"},
          {"/dev/serial/by-id/usb-A", "COM6"},
          {"/dev/ttyACM0", "COM7"},
          {"/dev/ttyS3", "COM4"}},
         {{"/dev/serial/by-id/usb-A", 6}, {"/dev/ttyACM0", 7}}},
        {"a remembered number now taken by a real ttyS port is given anew",
         {},
         {{"/dev/ttyACM0", 4}},
         {{"/dev/serial/by-id/usb-A", "COM5"},
          {"/dev/ttyACM0", "COM6"},
          {"/dev/ttyS0", "COM1"},
          {"/dev/ttyS3", "COM4"}},
         {{"/dev/serial/by-id/usb-A", 5}, {"/dev/ttyACM0", 6}}},
        {"two devices remembered with one number: the second gets another",
         {},
         {{"/dev/serial/by-id/usb-A", 8}, {"/dev/ttyACM0", 8}},
         {{"/dev/serial/by-id/usb-A", "COM8"},
          {"/dev/ttyACM0", "COM5"},
          {"/dev/ttyS0", "COM1"},
          {"/dev/ttyS3", "COM4"}},
         {{"/dev/ttyACM0", 5}}},
    };
    for (const CAssignCase& c : cases) {
        SCOPED_TRACE(c.label);
        // This is a copy because the call takes it by reference. The second call gets whatever it
        // holds afterwards and must find nothing to add, so the first call has to record there
        // each number it handed out.
        std::vector<std::pair<std::string, unsigned>> remembered = c.remembered;
        std::vector<std::pair<std::string, unsigned>> added;
        std::vector<SerialPortEntry> entries = AssignComNumbers(scan, c.user, remembered, &added);
        std::vector<std::pair<std::string, std::string>> got;
        for (const SerialPortEntry& e : entries)
            got.emplace_back(e.device, e.comName);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(added, c.added);
        // Asked again with what was remembered, nothing changes and nothing is added.
        std::vector<std::pair<std::string, unsigned>> again;
        std::vector<SerialPortEntry> second = AssignComNumbers(scan, c.user, remembered, &again);
        EXPECT_TRUE(again.empty());
        // ASSERT stops the test here, so the loop below never indexes past the shorter vector.
        ASSERT_EQ(second.size(), entries.size());
        for (size_t i = 0; i < second.size(); ++i)
            EXPECT_EQ(second[i].comName, entries[i].comName);
    }
}

TEST(SerialAssign, NoNumberLeftLeavesTheDeviceOut)
{
    CSerialScan scan;
    // With the ttyS range covering all 256 COM numbers, none is left for the USB device. It is
    // dropped rather than given an invalid name, and a null added pointer is accepted.
    scan.ttySRange = 256;
    scan.devices = {{"/dev/ttyUSB0", "/dev/ttyUSB0", -1}};
    std::vector<std::pair<std::string, unsigned>> remembered;
    EXPECT_TRUE(AssignComNumbers(scan, {}, remembered, nullptr).empty());
}

class SerialTableTest : public CRegistryTest
{
protected:
    void SetUp() override
    {
        CRegistryTest::SetUp();
        // A pseudo-terminal gives a real character device under /dev/pts that lives as long as
        // m_master stays open. O_NOCTTY keeps it from becoming the test process's controlling
        // terminal.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        // ptsname returns a static buffer, so the path is copied into the string right away.
        m_slave = ptsname(m_master);
    }
    void TearDown() override
    {
        // An ASSERT failing in SetUp can leave m_master at -1, so the descriptor is closed only if
        // it was opened.
        if (m_master >= 0)
            close(m_master);
        CRegistryTest::TearDown();
    }

    // Reads the whole machine table: each value name is a device path and each value's data is its
    // COM name. Any result other than ERROR_SUCCESS ends the loop, including a name or data too
    // large for the buffers.
    std::vector<std::pair<std::string, std::string>> Table()
    {
        std::vector<std::pair<std::string, std::string>> table;
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "hardware\\devicemap\\serialcomm", 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        for (DWORD i = 0;; ++i) {
            char name[512];
            char data[64];
            // The sizes are reset on every pass because RegEnumValueA overwrites them with the
            // lengths it returned.
            DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
            LONG r = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                   &dataSize);
            if (r != ERROR_SUCCESS)
                break;
            EXPECT_EQ(type, REG_SZ);
            table.emplace_back(name, data);
        }
        RegCloseKey(key);
        return table;
    }

    int m_master = -1;
    std::string m_slave;
};

TEST_F(SerialTableTest, ListsAPortTheUserConfigured)
{
    // Each user-configured port is a value under this key: its name is the COM name and its data
    // is the device path.
    HKEY ports = Create(HKEY_CURRENT_USER, "Software\\Quorix\\SerialPorts");
    SetString(ports, "COM200", m_slave);
    // Not listed: no COM name, a relative path, a plain file, a path with "..", a missing device.
    SetString(ports, "Printer", m_slave);
    SetString(ports, "COM201", "pts/0");
    SetString(ports, "COM202", m_base + "/plain");
    // The plain file only has to exist by the time Table() reads the machine table below.
    std::ofstream(m_base + "/plain") << "x";
    SetString(ports, "COM203", "/dev/pts/../pts/0");
    SetString(ports, "COM204", "/dev/qx-no-such-line");
    SetDword(ports, "COM205", 1);
    RegCloseKey(ports);

    std::vector<std::pair<std::string, std::string>> table = Table();
    int found = 0;
    for (const auto& [device, com] : table) {
        EXPECT_NE(com, "COM201");
        EXPECT_NE(com, "COM202");
        EXPECT_NE(com, "COM203");
        EXPECT_NE(com, "COM204");
        EXPECT_NE(com, "COM205");
        // The pseudo-terminal must appear exactly once, under the COM name the user gave it.
        if (device == m_slave) {
            EXPECT_EQ(com, "COM200");
            ++found;
        }
    }
    EXPECT_EQ(found, 1);
    // The lookup ignores the case of the port name. A port that is not listed, or an invalid name
    // such as COM0, gives an empty string.
    EXPECT_EQ(SerialDevicePathForPort("com200"), m_slave);
    EXPECT_EQ(SerialDevicePathForPort("COM201"), "");
    EXPECT_EQ(SerialDevicePathForPort("COM0"), "");
}

TEST_F(SerialTableTest, TheTableTakesNoWrites)
{
    HKEY key = nullptr;
    // Opening with full access succeeds, and the path in other case names the same key. Each write
    // through the handle is still refused below.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, "/dev/ttyQX", "COM9"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(key, "/dev/ttyS0"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "HARDWARE"), ERROR_ACCESS_DENIED);
    // The machine key lists it, though no file holds it.
    char name[32];
    DWORD size = sizeof name;
    // Index 0 of the machine key's subkeys is expected to be HARDWARE, so the table's parent key
    // is visible to enumeration.
    ASSERT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "HARDWARE");
    // The table is built on demand: the machine file either does not exist or does not contain the
    // key's name.
    EXPECT_FALSE(std::filesystem::exists(MachineFile()) &&
                 ReadText(MachineFile()).find("SERIALCOMM") != std::string::npos);
}

} // namespace
