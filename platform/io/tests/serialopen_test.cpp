// Opening serial lines: names, exclusivity, the raw line it leaves.
#include "ptypeer.h"

#include "base/winerror.h"
#include "kernel/handles.h"

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>

namespace {

// Sets or clears QX_SERIAL_MAP for one scope.
class CSerialMapScope
{
public:
    explicit CSerialMapScope(const char* value)
    {
        if (value)
            setenv("QX_SERIAL_MAP", value, 1);
        else
            unsetenv("QX_SERIAL_MAP");
    }
    ~CSerialMapScope() { unsetenv("QX_SERIAL_MAP"); }
};

struct CNameCase
{
    const char* map; // QX_SERIAL_MAP, nullptr for none
    const char* name;
    const char* expected; // "" when the name is not a port
};

const CNameCase kNameCases[] = {
    {nullptr, "COM1", "/dev/ttyS0"},
    {nullptr, "com12", "/dev/ttyS11"},
    {nullptr, "\\\\.\\COM3", "/dev/ttyS2"},
    {nullptr, "\\\\.\\cOm256", "/dev/ttyS255"},
    {nullptr, "/dev/ttyUSB0", "/dev/ttyUSB0"},
    {nullptr, "/Dev/Mixed/Case", "/Dev/Mixed/Case"},
    {nullptr, "COM0", ""},
    {nullptr, "COM257", ""},
    {nullptr, "COM01", ""},
    {nullptr, "COM", ""},
    {nullptr, "COM1x", ""},
    {nullptr, "COM-1", ""},
    {nullptr, "LPT1", ""},
    {nullptr, "\\\\.\\", ""},
    {nullptr, "\\\\.\\COM99999999999999999999", ""},
    {"COM1=/dev/pts/5;COM7=/dev/ttyUSB0", "COM1", "/dev/pts/5"},
    {"COM1=/dev/pts/5;COM7=/dev/ttyUSB0", "\\\\.\\com7", "/dev/ttyUSB0"},
    {"COM1=/dev/pts/5;COM7=/dev/ttyUSB0", "COM2", "/dev/ttyS1"},
    {" com4 = /dev/ttyACM0 ;;junk", "COM4", "/dev/ttyACM0"},
    // A mapped path must be absolute: a relative one would open whatever lies in the
    // current directory under that name.
    {"COM3=ttyUSB0", "COM3", ""},
    {"COM3=", "COM3", ""},
};

TEST(SerialPortName, ResolvesNamesAndTheMap)
{
    for (const CNameCase& c : kNameCases) {
        CSerialMapScope scope(c.map);
        SCOPED_TRACE(testing::Message() << "name " << c.name << " map " << (c.map ? c.map : "(none)"));
        EXPECT_EQ(ResolveSerialPortName(c.name), c.expected);
    }
}

TEST(SerialOpen, PortNameOpensTheMappedLine)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    std::string map = "COM9=" + peer.SlavePath();
    CSerialMapScope scope(map.c_str());
    for (const char* name : {"COM9", "\\\\.\\com9"}) {
        SCOPED_TRACE(name);
        HANDLE line = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(line, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(line, "ping", 4, &written, nullptr));
        EXPECT_EQ(peer.Receive(4), "ping");
        EXPECT_TRUE(CloseHandle(line));
    }
}

TEST(SerialOpen, MissingLineIsFileNotFound)
{
    CSerialMapScope scope("COM5=/dev/qx-no-such-line");
    struct
    {
        const char* name;
        DWORD error;
    } cases[] = {
        {"COM5", ERROR_FILE_NOT_FOUND},
        {"COM0", ERROR_FILE_NOT_FOUND}, // not a port: a relative file that is not there
        {"/dev/qx-no-such-line", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\PIPE\\x", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        HANDLE line =
            CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(line, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(SerialOpen, SecondOpenIsRefusedUntilTheFirstCloses)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    HANDLE first = peer.Open();
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
    // As root the tty's exclusive mode lets the open through; the lock must still refuse it.
    SetLastError(0);
    EXPECT_EQ(peer.Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    SetLastError(0);
    EXPECT_EQ(peer.Open(FILE_FLAG_OVERLAPPED), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // Closing the handle closes the descriptor, which frees the line.
    ASSERT_TRUE(CloseHandle(first));
    HANDLE again = peer.Open();
    ASSERT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(again));
}

TEST(SerialOpen, DescriptorLivesWhileAUserHoldsTheObject)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    HANDLE line = peer.Open();
    ASSERT_NE(line, INVALID_HANDLE_VALUE);
    int fd = FileDescriptorOf(line);
    ASSERT_GE(fd, 0);
    std::shared_ptr<KernelObject> user = LookupHandle(line);
    ASSERT_TRUE(CloseHandle(line));
    EXPECT_EQ(FileDescriptorOf(line), -1);
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "closed while still in use";
    user.reset();
    HANDLE again = peer.Open();
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the last user's release must close the line";
    CloseHandle(again);
}

TEST(SerialOpen, LineIsRawAndNonBlocking)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    // Start from a cooked line, as a freshly made pseudo-terminal is.
    HANDLE line = peer.Open();
    ASSERT_NE(line, INVALID_HANDLE_VALUE);
    int fd = FileDescriptorOf(line);
    struct termios t = {};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON | ISTRIP));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

    // Bytes a cooked line would change (CR, ^C, ^D, DEL, 0xFF) pass both ways untouched.
    const std::string binary("\r\n\x03\x04\x7f\xff\x00z", 8);
    peer.Send(binary);
    COMMTIMEOUTS timeouts{0, 0, 1000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(line, &timeouts));
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(line, buffer, DWORD(binary.size()), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), binary);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(line, binary.data(), DWORD(binary.size()), &written, nullptr));
    EXPECT_EQ(written, binary.size());
    EXPECT_EQ(peer.Receive(binary.size()), binary);
    CloseHandle(line);
}

TEST(SerialOpen, CommCallsOnOtherHandlesFail)
{
    SetLastError(0);
    DCB dcb{};
    EXPECT_FALSE(GetCommState(nullptr, &dcb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &dcb, 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // A kernel object that is not a file.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    SetLastError(0);
    EXPECT_FALSE(WriteFile(event, "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(FileDescriptorOf(event), -1);
    CloseHandle(event);
}

} // namespace
