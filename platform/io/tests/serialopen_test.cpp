// Opening serial lines: names, exclusivity, the raw line it leaves.
#include "ptypeer.h"

#include "base/winerror.h"
#include "kernel/handles.h"
#include "registry/registry.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <termios.h>

namespace {

// A private registry store for one scope, with the serial ports a user configured
// (HKCU\Software\Quorix\SerialPorts: "COMn" = device path).
class CSerialPortsScope
{
public:
    // Makes a temporary directory, points QX_REGISTRY_DIR at it, and writes each pair as a REG_SZ
    // value. If any step fails, it returns early and the table stays empty or partial, so the
    // tests then see those names as missing.
    explicit CSerialPortsScope(std::initializer_list<std::pair<std::string, std::string>> ports)
    {
        char pattern[] = "/tmp/qxio-ports-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_dir = pattern;
        setenv("QX_REGISTRY_DIR", m_dir.c_str(), 1);
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorix\\SerialPorts", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        for (const auto& [name, path] : ports)
            RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           DWORD(path.size() + 1));
        RegCloseKey(key);
    }
    CSerialPortsScope(const CSerialPortsScope&) = delete;
    CSerialPortsScope& operator=(const CSerialPortsScope&) = delete;
    ~CSerialPortsScope()
    {
        // The error_code overload keeps remove_all from throwing inside a destructor.
        unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        // m_dir is empty when mkdtemp failed, and then there is nothing to remove.
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }

private:
    std::string m_dir;
};

struct CNameCase
{
    const char* name;
    const char* expected; // "" when the name is not a port; "pty" for the test's line
};

TEST(SerialPortName, ResolvesNamesThroughTheSerialPortTable)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    // The entries are a valid device, a lowercase name whose path ends in "/..", a relative path,
    // and a device that does not exist.
    CSerialPortsScope scope({{"COM250", peer.SlavePath()},
                             {"com251", peer.SlavePath() + "/.."},
                             {"COM252", "pts/0"},
                             {"COM253", "/dev/qx-no-such-line"}});
    // Device paths pass through unchanged, keeping their case. Table names match
    // case-insensitively, with or without the "\\.\" prefix. Anything else resolves to an empty
    // string.
    const CNameCase cases[] = {
        {"COM250", "pty"},
        {"\\\\.\\cOm250", "pty"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/Dev/Mixed/Case", "/Dev/Mixed/Case"},
        // The table lists only devices: a relative path, a missing line or a path with ".."
        // would open whatever lies there under that name.
        {"COM251", ""},
        {"COM252", ""},
        {"COM253", ""},
        {"COM254", ""},
        {"COM0", ""},
        {"COM257", ""},
        {"COM01", ""},
        {"COM", ""},
        {"COM1x", ""},
        {"COM-1", ""},
        {"LPT1", ""},
        {"\\\\.\\", ""},
        {"\\\\.\\COM99999999999999999999", ""},
    };
    for (const CNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // "pty" is replaced by the peer's slave path, which is only known at run time.
        std::string expected = std::string(c.expected) == "pty" ? peer.SlavePath() : c.expected;
        EXPECT_EQ(ResolveSerialPortName(c.name), expected);
    }
}

TEST(SerialOpen, PortNameOpensTheLineOfTheTable)
{
    CPtyPeer peer;
    ASSERT_TRUE(peer.Valid());
    CSerialPortsScope scope({{"COM249", peer.SlavePath()}});
    // Both the bare name and the "\\.\" form in mixed case must open the same line.
    for (const char* name : {"COM249", "\\\\.\\com249"}) {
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
    CSerialPortsScope scope({{"COM248", "/dev/qx-no-such-line"}});
    struct
    {
        const char* name;
        DWORD error;
    } cases[] = {
        {"COM248", ERROR_FILE_NOT_FOUND},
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
    // After the first handle closes, the same line opens again.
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
    // LookupHandle shares ownership of the object, so the descriptor outlives the handle for as
    // long as this reference is held.
    std::shared_ptr<KernelObject> user = LookupHandle(line);
    ASSERT_TRUE(CloseHandle(line));
    // Once the handle is closed, looking up its descriptor gives -1.
    EXPECT_EQ(FileDescriptorOf(line), -1);
    // F_GETFD returns the descriptor's flags, here only FD_CLOEXEC, instead of -1, so the
    // descriptor is still open.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "closed while still in use";
    // Dropping the last reference closes the descriptor; only then can the line be opened again.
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
    // Raw input: no line editing, echo or signal characters.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    // No CR-to-NL translation, no XON/XOFF flow control and no stripping to 7 bits.
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON | ISTRIP));
    EXPECT_FALSE(t.c_oflag & OPOST);
    // The receiver is on and modem status lines are ignored.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

    // Bytes a cooked line would change (CR, ^C, ^D, DEL, 0xFF) pass both ways untouched.
    const std::string binary("\r\n\x03\x04\x7f\xff\x00z", 8);
    peer.Send(binary);
    // A 1000 ms total constant makes the read return even if some bytes never arrive.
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
    // A null handle is refused with ERROR_INVALID_HANDLE before the DCB is touched.
    EXPECT_FALSE(GetCommState(nullptr, &dcb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &dcb, 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // A kernel object that is not a file.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    SetLastError(0);
    // A valid handle to an object that is not a file is refused the same way, and has no
    // descriptor.
    EXPECT_FALSE(WriteFile(event, "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(FileDescriptorOf(event), -1);
    CloseHandle(event);
}

} // namespace
