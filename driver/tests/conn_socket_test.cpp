// Socket handles: the pseudo-handle range, the table's limits and cursor, attached
// sockets, connects with their time-outs, and the addresses a connect refuses.
#include "conn_support.h"

#include "connections.h"

#include "base/winerror.h"

#include <functional>
#include <sys/resource.h>

using namespace conntest;

namespace {

TEST(ConnSocketHandles, RangeOfPseudoHandles)
{
    struct Case
    {
        uintptr_t value;
        bool socket;
    };
    // Socket pseudo-handles are the 1024 values from PELLIN_SOCKET_HANDLE_BASE up to BASE + 1023.
    // Each edge is checked from both sides, along with 0 and all bits set.
    const Case cases[] = {
        {PELLIN_SOCKET_HANDLE_BASE - 1, false},
        {PELLIN_SOCKET_HANDLE_BASE, true},
        {PELLIN_SOCKET_HANDLE_BASE + 1023, true},
        {PELLIN_SOCKET_HANDLE_BASE + 1024, false},
        {0, false},
        {static_cast<uintptr_t>(-1), false},
    };
    for (const Case& c : cases) {
        HANDLE handle = reinterpret_cast<HANDLE>(c.value);
        EXPECT_EQ(PellinIsSocket(handle), c.socket ? TRUE : FALSE) << std::hex << c.value;
        // SocketIndexOf gives a non-negative index for the values in range and a negative one for
        // the others.
        EXPECT_EQ(SocketIndexOf(handle) >= 0, c.socket) << std::hex << c.value;
    }
    // A value outside the range names no socket, and neither does a free entry.
    EXPECT_EQ(PellinGetSocketHandle(reinterpret_cast<HANDLE>(uintptr_t(PELLIN_SOCKET_HANDLE_BASE) + 1024)),
              -1);
    EXPECT_FALSE(
        PellinIsConnectingSocket(reinterpret_cast<HANDLE>(uintptr_t(PELLIN_SOCKET_HANDLE_BASE) + 1024)));
    EXPECT_TRUE(PellinLoadWinSock2());
}

// Creates sockets until the table is full; the handles are closed by the destructor.
class CFilledTable
{
public:
    // Closing every handle here frees the table even when an ASSERT ends the test early, so later
    // tests can create sockets again.
    ~CFilledTable()
    {
        for (PellinHandle handle : m_handles)
            PellinCloseCom(handle);
    }
    // Handles in the order they were created, so the last one is the most recent.
    std::vector<PellinHandle> m_handles;
};

TEST(ConnSocketTable, FullTableAndCursor)
{
    // 1024 sockets need 1024 descriptors plus those the process already holds, hence the floor of
    // 1200 on the hard limit. The soft limit is raised to the hard one, or to 4096 when the hard
    // limit is unlimited.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1200) {
        GTEST_SKIP() << "the hard limit of open files (" << limit.rlim_max
                     << ") is below what 1024 sockets need";
    }
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 4096 : limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

    CFilledTable table;
    // Creates sockets until the driver refuses. The ASSERT_LE stops the loop if more than
    // PELLIN_MAX_SOCKETS are ever handed out.
    for (;;) {
        PellinHandle handle = PellinCreateSocket();
        if (handle == PELLIN_INVALID_HANDLE)
            break;
        table.m_handles.push_back(handle);
        ASSERT_LE(table.m_handles.size(), size_t(PELLIN_MAX_SOCKETS));
    }
    // Creation must stop at exactly the table size, not at some earlier limit on descriptors.
    ASSERT_EQ(table.m_handles.size(), size_t(PELLIN_MAX_SOCKETS))
        << "creation stopped early: " << GetLastError();

    // One more is refused, created or attached, with a code that says why.
    SetLastError(0);
    // A full table gives ERROR_OUTOFMEMORY, for an attach as for a create.
    EXPECT_EQ(PellinCreateSocket(), PELLIN_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
    int spare = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    SetLastError(0);
    EXPECT_EQ(PellinAttachSocket(spare), PELLIN_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
    close(spare);

    // The cursor stands after the last entry handed out; free one entry ahead of it and one
    // behind it: creation takes the one ahead, then the next one ahead, never the lowest.
    int cursor = (SocketIndexOf(table.m_handles.back()) + 1) % PELLIN_MAX_SOCKETS;
    // at(offset) is the handle of the entry offset places past the cursor, wrapping around the
    // table.
    auto at = [&](int offset) { return SocketHandleAt((cursor + offset) % PELLIN_MAX_SOCKETS); };
    ASSERT_TRUE(PellinCloseCom(at(100)));
    ASSERT_TRUE(PellinCloseCom(at(500)));
    // Entries 100 and 500 ahead are free, and creation takes 100, the nearer one.
    EXPECT_EQ(PellinCreateSocket(), at(100));
    // With the cursor now past 100, entry 50 is behind it. The next creation takes 500, and only
    // after wrapping does it reach 50.
    ASSERT_TRUE(PellinCloseCom(at(50)));
    EXPECT_EQ(PellinCreateSocket(), at(500));
    EXPECT_EQ(PellinCreateSocket(), at(50));
    // The handles closed and re-created above are in the table's list already.

    setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(ConnSocketTable, AttachedSocketOutlivesItsHandle)
{
    int own = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(own, 0);
    PellinHandle attached = PellinAttachSocket(own);
    ASSERT_NE(attached, PELLIN_INVALID_HANDLE);
    EXPECT_TRUE(PellinIsSocket(attached));
    EXPECT_EQ(PellinGetSocketHandle(attached), own);
    // Closing an attached handle frees the entry but leaves the descriptor open for its owner.
    EXPECT_TRUE(PellinCloseCom(attached));
    EXPECT_EQ(PellinGetSocketHandle(attached), -1);
    EXPECT_TRUE(DescriptorOpen(own));
    close(own);

    // A socket the driver made goes with its handle.
    PellinHandle created = PellinCreateSocket();
    ASSERT_NE(created, PELLIN_INVALID_HANDLE);
    int fd = PellinGetSocketHandle(created);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(PellinCloseCom(created));
    // The descriptor of a socket the driver created is closed along with its handle.
    EXPECT_FALSE(DescriptorOpen(fd));
    SetLastError(0);
    EXPECT_FALSE(PellinCloseCom(created));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // -1 would be an entry counted as used that reads as free.
    SetLastError(0);
    EXPECT_EQ(PellinAttachSocket(-1), PELLIN_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), DWORD(WSAENOTSOCK));
    SetLastError(0);
    EXPECT_EQ(PellinCreateSocketEx(3), PELLIN_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
}

TEST(ConnSocketConnect, DefaultTimeouts)
{
    CListener listener;
    ASSERT_TRUE(listener.Valid());

    // Created: the 5000 ms reach the socket and the entry, and survive the connect.
    PellinHandle created = PellinCreateSocket();
    ASSERT_NE(created, PELLIN_INVALID_HANDLE);
    // A created socket starts with 5000 ms, both as the time-out read back and as the value stored
    // in its entry.
    EXPECT_EQ(PellinGetTimeout(created), 5000);
    EXPECT_EQ(TimeoutOfEntry(created), 5000u);
    EXPECT_TRUE(PellinCloseCom(created));

    PellinHandle opened = PellinOpenSocketA("127.0.0.1", listener.Port());
    ASSERT_NE(opened, PELLIN_INVALID_HANDLE) << GetLastError();
    EXPECT_GE(listener.Accept(), 0);
    EXPECT_EQ(PellinGetTimeout(opened), 5000);
    EXPECT_EQ(TimeoutOfEntry(opened), 5000u);
    EXPECT_TRUE(PellinCloseCom(opened));

    // Attached: no time-out was ever set, so the connect uses and keeps 1000 ms.
    int own = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    PellinHandle attached = PellinAttachSocket(own);
    ASSERT_NE(attached, PELLIN_INVALID_HANDLE);
    ASSERT_TRUE(PellinConnectSocketA(attached, "127.0.0.1", listener.Port())) << GetLastError();
    EXPECT_GE(listener.Accept(), 0);
    EXPECT_EQ(PellinGetTimeout(attached), 1000);
    EXPECT_EQ(TimeoutOfEntry(attached), 1000u);
    // A time-out set later replaces the 1000 ms.
    EXPECT_TRUE(PellinSetTimeout(attached, 2000));
    EXPECT_EQ(PellinGetTimeout(attached), 2000);
    EXPECT_TRUE(PellinCloseCom(attached));
    EXPECT_TRUE(DescriptorOpen(own));
    close(own);
}

TEST(ConnSocketConnect, TimeoutAgainstAFullBacklogClosesTheHandle)
{
    CListener listener(0);
    ASSERT_TRUE(listener.Valid());
    // Fill the accept queue: connects that complete at once, until one does not.
    std::vector<int> fillers;
    // Up to 16 non-blocking connects, each kept open so its place in the queue stays taken. The
    // loop stops at the first connect that has not completed within 200 ms.
    for (int i = 0; i < 16; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 200) == 0)
            break;
    }

    PellinHandle handle = PellinCreateSocket();
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    // 300 ms bounds the connect that the full queue leaves waiting.
    ASSERT_TRUE(PellinSetTimeout(handle, 300));
    SetLastError(0);
    CStopwatch watch;
    EXPECT_FALSE(PellinConnectSocketA(handle, "127.0.0.1", listener.Port()));
    long elapsed = watch.Elapsed();
    // The connect runs out of time after about 300 ms and fails with ERROR_TIMEOUT. Allowing 250
    // to 3000 ms covers timer slack.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 3000);
    // A failed first connect closes the handle.
    EXPECT_EQ(PellinGetSocketHandle(handle), -1);
    for (int fd : fillers)
        close(fd);
}

TEST(ConnSocketConnect, RefusedArgumentsCloseTheHandle)
{
    struct Case
    {
        const char* what;
        const char* address;
        int port; // -2: the port of a listener that refuses
        DWORD expected;
    };
    // 0x10000 + 5020 is refused instead of being cut to its low 16 bits, which would give port
    // 5020.
    const Case cases[] = {
        {"address 0", "0.0.0.0", 5020, WSAEINVAL},
        {"port 0", "127.0.0.1", 0, WSAEINVAL},
        {"negative port", "127.0.0.1", -1, WSAEINVAL},
        {"port with higher bits", "127.0.0.1", 0x10000 + 5020, WSAEINVAL},
        {"no address", nullptr, 5020, WSAEINVAL},
        {"nobody listening", "127.0.0.1", -2, WSAECONNREFUSED},
    };
    for (const Case& c : cases) {
        int port = c.port;
        // The listener goes out of scope at the closing brace, before the connect, which leaves a
        // port that nobody listens on.
        if (port == -2) {
            CListener closed;
            port = closed.Port();
        }
        PellinHandle handle = PellinCreateSocket();
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(PellinConnectSocketA(handle, c.address, port)) << c.what;
        EXPECT_EQ(GetLastError(), c.expected) << c.what;
        // Every refused first connect, bad argument or refusal alike, closes the handle, so the
        // loop needs no close of its own.
        EXPECT_EQ(PellinGetSocketHandle(handle), -1) << c.what;
    }

    // Values that name no socket are refused without closing anything.
    const HANDLE notSockets[] = {SocketHandleAt(1024), SocketHandleAt(1023),
                                 reinterpret_cast<HANDLE>(0x1000)};
    for (HANDLE value : notSockets) {
        SetLastError(0);
        EXPECT_FALSE(PellinConnectSocketA(value, "127.0.0.1", 5020));
        EXPECT_EQ(GetLastError(), DWORD(WSAENOTSOCK));
    }
}

TEST(ConnSocketConnect, DottedAddresses)
{
    struct Case
    {
        const char* text;
        bool dotted;
        uint32_t hostOrder;
    };
    // Only four decimal fields of 0 to 255, separated by single dots with nothing before or after,
    // count as dotted. A field of 256 or more, three or five fields, a sign, an empty field, a
    // name or empty text do not.
    const Case cases[] = {
        {"127.0.0.1", true, 0x7F000001},
        {"192.168.1.254", true, 0xC0A801FE},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"127.0.0.256", false, 0},
        {"300.1.2.3", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.4x", false, 0},
        {"-1.2.3.4", false, 0},
        {"1..3.4", false, 0},
        {"localhost", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Preset to a value no row expects, so a parse that reports success without storing an
        // address is caught.
        uint32_t address = 0xDEADBEEF;
        EXPECT_EQ(ParseDottedIPv4(c.text, address), c.dotted) << c.text;
        if (c.dotted) {
            EXPECT_EQ(ntohl(address), c.hostOrder) << c.text;
        }
    }
}

// The resolver stands in for the system's, so that no name ever leaves the machine.
std::vector<std::string> g_asked;
// Whether StubResolver succeeds. Each test sets it before connecting.
bool g_resolves = false;
// Records every name it is asked for. On failure it sets WSAHOST_NOT_FOUND as the last socket
// error; on success it gives the loopback address in network order.
bool StubResolver(const char* host, uint32_t& address)
{
    g_asked.push_back(host);
    if (!g_resolves) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return false;
    }
    address = htonl(INADDR_LOOPBACK);
    return true;
}

class ConnResolver : public testing::Test
{
protected:
    // The stub is installed for each test and removed in TearDown, so no other test sees it.
    void SetUp() override
    {
        g_asked.clear();
        SetHostResolver(StubResolver);
    }
    void TearDown() override { SetHostResolver(nullptr); }
};

TEST_F(ConnResolver, FieldAbove255IsAHostName)
{
    CLogCapture log;
    CListener listener;
    ASSERT_TRUE(listener.Valid());

    g_resolves = false;
    PellinHandle handle = PellinCreateSocket();
    SetLastError(0);
    EXPECT_FALSE(PellinConnectSocketA(handle, "10.0.0.256", listener.Port()));
    EXPECT_EQ(GetLastError(), DWORD(WSAHOST_NOT_FOUND));
    EXPECT_EQ(PellinGetSocketHandle(handle), -1);
    EXPECT_TRUE(log.Contains("Incorrect server IP address"));

    g_resolves = true;
    // A name that resolves connects to loopback, where the listener accepts it.
    handle = PellinOpenSocketA("unit-a.invalid", listener.Port());
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << GetLastError();
    EXPECT_GE(listener.Accept(), 0);
    EXPECT_TRUE(PellinCloseCom(handle));

    // A dotted address never asks the resolver.
    handle = PellinOpenSocketA("127.0.0.1", listener.Port());
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    EXPECT_TRUE(PellinCloseCom(handle));
    // The names asked for, in order. The dotted address opened last does not appear.
    EXPECT_EQ(g_asked, (std::vector<std::string>{"10.0.0.256", "unit-a.invalid"}));
}

TEST_F(ConnResolver, HostNamesOfTheSerialOpen)
{
    CListener listener;
    ASSERT_TRUE(listener.Valid());
    g_resolves = true;
    std::string port = std::to_string(listener.Port());
    struct Case
    {
        std::string name;
        DWORD expected; // 0: opens
    };
    // A name with a colon opens as a socket. An empty, non-numeric or out-of-range port (70000 is
    // above 65535), an empty host or a 250-character host is refused with WSAEINVAL.
    const Case cases[] = {
        {"127.0.0.1:" + port, 0},
        {"unit-b.invalid:" + port, 0},
        {"127.0.0.1:", WSAEINVAL},
        {"127.0.0.1:50x", WSAEINVAL},
        {"127.0.0.1:70000", WSAEINVAL},
        {":" + port, WSAEINVAL},
        {std::string(250, 'h') + ":" + port, WSAEINVAL},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        PellinHandle handle = PellinOpenComA(c.name.c_str(), 0, 0, 0, 0);
        if (c.expected == 0) {
            ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << c.name << ": " << GetLastError();
            EXPECT_TRUE(PellinIsSocket(handle));
            // A host:port name opens an entry of kind PELLIN_SOCKET_MODBUS_TCP.
            EXPECT_EQ(KindOfEntry(handle), PELLIN_SOCKET_MODBUS_TCP);
            EXPECT_GE(listener.Accept(), 0) << c.name;
            EXPECT_TRUE(PellinCloseCom(handle));
        } else {
            EXPECT_EQ(handle, PELLIN_INVALID_HANDLE) << c.name;
            EXPECT_EQ(GetLastError(), c.expected) << c.name;
        }
    }
}

TEST(ConnSocketConnect, WideFormsConvertTheAddress)
{
    CListener listener;
    ASSERT_TRUE(listener.Valid());
    // The UTF-16 address is converted before the connect. A loopback listener accepting the
    // connection shows the conversion kept the address intact.
    PellinHandle handle = PellinOpenSocketW(u"127.0.0.1", listener.Port());
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << GetLastError();
    EXPECT_GE(listener.Accept(), 0);
    EXPECT_TRUE(PellinCloseCom(handle));
    // An address too long for the conversion buffer fails before anything is created.
    std::u16string tooLong(300, u'1');
    EXPECT_EQ(PellinOpenSocketW(tooLong.c_str(), listener.Port()), PELLIN_INVALID_HANDLE);
}

} // namespace
