// Sockets on loopback with WinSock's error numbers.
#include "base/lasterror.h"
#include "base/winerror.h"
#include "io/winsock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// Elapsed milliseconds on the steady clock, so the timing bounds in the tests below cannot be
// skewed by changes to the wall clock.
long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket bound to 127.0.0.1 on a port the system picks.
SOCKET Bound(int type, uint16_t& port)
{
    SOCKET s = WsaSocket(AF_INET, type, 0);
    if (s == INVALID_SOCKET)
        return s;
    // Binding to port 0 leaves the choice to the system, and getsockname then reads the chosen
    // address back into the same struct, so the port can be returned.
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        // On any failure the socket is closed, so callers only need to check for INVALID_SOCKET.
        closesocket(s);
        return INVALID_SOCKET;
    }
    port = ntohs(a.sin_port);
    return s;
}

// A connected TCP pair over loopback.
class TcpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        uint16_t port = 0;
        m_listener = Bound(SOCK_STREAM, port);
        ASSERT_NE(m_listener, INVALID_SOCKET);
        // The listener must listen before the client connects; a backlog of 4 is enough for the
        // single connection made here.
        ASSERT_EQ(listen(m_listener, 4), 0);
        m_client = WsaSocket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(m_client, INVALID_SOCKET);
        sockaddr_in to = Loopback(port);
        // On loopback a blocking connect completes once the listener's backlog takes it, before
        // any accept; on failure the WSA code is printed with the assertion.
        ASSERT_EQ(WsaConnect(m_client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << WSAGetLastError();
        // Waiting up to 2 s for the pending connection means accept below cannot block forever if
        // the connect never arrived.
        ASSERT_EQ(WsaPoll(m_listener, POLLIN, 2000), 1);
        m_server = accept(m_listener, nullptr, nullptr);
        ASSERT_GE(m_server, 0);
    }
    void TearDown() override
    {
        // Closes whichever of the three sockets are still open; a test that closes one itself sets
        // it to INVALID_SOCKET (-1) so it is skipped here.
        for (SOCKET s : {m_client, m_server, m_listener})
            if (s >= 0)
                close(s);
    }
    void SetRecvTimeout(SOCKET s, DWORD ms)
    {
        // Goes through WsaSetSockOpt so the DWORD of milliseconds is turned into the kernel's
        // timeval.
        ASSERT_EQ(WsaSetSockOpt(s, SOL_SOCKET, SO_RCVTIMEO, &ms, sizeof ms), 0);
    }

    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_client = INVALID_SOCKET;
    SOCKET m_server = INVALID_SOCKET;
};

TEST_F(TcpTest, SendAndReceive)
{
    EXPECT_EQ(WsaSend(m_client, "request", 7, 0), 7);
    // The time-out only turns a lost message into a failure after 2 s instead of a hang.
    SetRecvTimeout(m_server, 2000);
    char buffer[16] = {};
    // The buffer is larger than the message; the stream receive returns just the 7 bytes that
    // arrived.
    EXPECT_EQ(WsaRecv(m_server, buffer, sizeof buffer, 0), 7);
    EXPECT_EQ(std::string(buffer, 7), "request");
    EXPECT_EQ(WsaSend(m_server, "reply", 5, 0), 5);
    SetRecvTimeout(m_client, 2000);
    EXPECT_EQ(WsaRecv(m_client, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "reply");
}

TEST_F(TcpTest, ReceiveTimeoutIsWsaTimedOut)
{
    SetRecvTimeout(m_client, 200);
    char buffer[4];
    // Clearing the last error first shows that the code checked afterwards was set by this call
    // and not left over from an earlier one.
    WSASetLastError(0);
    auto start = std::chrono::steady_clock::now();
    // Nothing is ever sent to the client, so this blocking receive can end only by its 200 ms
    // time-out, which must come back as WSAETIMEDOUT, not WSAEWOULDBLOCK.
    EXPECT_EQ(WsaRecv(m_client, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // The bounds of 180 and 1500 ms allow slack on either side of the 200 ms time-out.
    EXPECT_GE(MsSince(start), 180);
    EXPECT_LE(MsSince(start), 1500);
}

TEST_F(TcpTest, NonBlockingReceiveWouldBlock)
{
    unsigned long on = 1;
    // In non-blocking mode, a receive with nothing queued returns at once with WSAEWOULDBLOCK.
    ASSERT_EQ(ioctlsocket(m_client, FIONBIO, &on), 0);
    char buffer[4];
    WSASetLastError(0);
    EXPECT_EQ(WsaRecv(m_client, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // MSG_DONTWAIT on a blocking socket is the same "nothing now".
    unsigned long off = 0;
    ASSERT_EQ(ioctlsocket(m_client, FIONBIO, &off), 0);
    // With a 5000 ms time-out, the 1000 ms bound shows the MSG_DONTWAIT call returned at once
    // rather than waiting, and reported would-block rather than a time-out.
    SetRecvTimeout(m_client, 5000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WsaRecv(m_client, buffer, sizeof buffer, MSG_DONTWAIT), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_LT(MsSince(start), 1000);
    WSASetLastError(0);
    // Any command other than FIONBIO is refused with WSAEINVAL.
    EXPECT_EQ(ioctlsocket(m_client, FIONREAD + 12345, &on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(TcpTest, PeerCloseGivesZeroThenSendFailsWithoutSignal)
{
    close(m_server);
    // Marking the closed end INVALID_SOCKET keeps TearDown from closing the descriptor a second
    // time.
    m_server = INVALID_SOCKET;
    SetRecvTimeout(m_client, 2000);
    char buffer[4];
    // An orderly close by the peer reads as 0 bytes, not as an error.
    EXPECT_EQ(WsaRecv(m_client, buffer, sizeof buffer, 0), 0);
    // Writing into a closed connection: the peer resets it, and the next send fails. A
    // SIGPIPE here would end the test program.
    int result = 0;
    // The first send after the close can still succeed because it only fills the local buffer, and
    // the reset arrives afterwards; up to 50 tries 5 ms apart (about 250 ms) wait for the failing
    // one.
    for (int i = 0; i < 50 && result != SOCKET_ERROR; ++i) {
        result = WsaSend(m_client, "data", 4, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST(Winsock, TimeoutOptionsAreMilliseconds)
{
    SOCKET s = WsaSocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    // Each value is checked two ways: through the raw timeval, where 2500 ms must read as tv_sec 2
    // and tv_usec 500000, giving 2000 + 500, and back through WsaGetSockOpt.
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        for (DWORD ms : {0u, 1000u, 2500u, 5000u}) {
            SCOPED_TRACE(testing::Message() << "option " << option << " ms " << ms);
            ASSERT_EQ(WsaSetSockOpt(s, SOL_SOCKET, option, &ms, sizeof ms), 0);
            struct timeval tv = {};
            socklen_t length = sizeof tv;
            ASSERT_EQ(getsockopt(s, SOL_SOCKET, option, &tv, &length), 0);
            EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, long(ms));
            // Seeding with 12345 makes a call that wrote nothing fail the check.
            DWORD back = 12345;
            int backLength = sizeof back;
            ASSERT_EQ(WsaGetSockOpt(s, SOL_SOCKET, option, &back, &backLength), 0);
            EXPECT_EQ(back, ms);
            // The reported length is the DWORD's, not the size of the timeval the kernel holds.
            EXPECT_EQ(backLength, int(sizeof(DWORD)));
        }
    }
    // Too short a value is refused, not read past.
    WORD tooShort = 5;
    WSASetLastError(0);
    // A 2-byte WORD is shorter than a DWORD, so the set is refused with WSAEFAULT; the get with a
    // length of 2 below is refused the same way.
    EXPECT_EQ(WsaSetSockOpt(s, SOL_SOCKET, SO_RCVTIMEO, &tooShort, sizeof tooShort), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    int shortLength = 2;
    EXPECT_EQ(WsaGetSockOpt(s, SOL_SOCKET, SO_RCVTIMEO, &tooShort, &shortLength), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // Other options pass through.
    int on = 1;
    // SO_REUSEADDR gets no conversion: an int goes in and the same int comes back.
    EXPECT_EQ(WsaSetSockOpt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    int back = 0;
    int backLength = sizeof back;
    EXPECT_EQ(WsaGetSockOpt(s, SOL_SOCKET, SO_REUSEADDR, &back, &backLength), 0);
    EXPECT_EQ(back, 1);
    closesocket(s);
}

TEST(Winsock, RefusedConnect)
{
    // A bound socket that does not listen keeps the port ours and refuses connections.
    uint16_t port = 0;
    SOCKET closed = Bound(SOCK_STREAM, port);
    ASSERT_NE(closed, INVALID_SOCKET);
    SOCKET s = WsaSocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in to = Loopback(port);
    WSASetLastError(0);
    EXPECT_EQ(WsaConnect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(s);
    closesocket(closed);
}

TEST(Winsock, NonBlockingConnectWouldBlockThenCompletes)
{
    uint16_t port = 0;
    SOCKET listener = Bound(SOCK_STREAM, port);
    ASSERT_NE(listener, INVALID_SOCKET);
    ASSERT_EQ(listen(listener, 1), 0);
    SOCKET s = WsaSocket(AF_INET, SOCK_STREAM, 0);
    unsigned long on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    sockaddr_in to = Loopback(port);
    // A non-blocking connect on loopback may finish at once (rc 0) or report WSAEWOULDBLOCK; both
    // are accepted.
    int rc = WsaConnect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (rc == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    // Writability marks the end of the connect, and SO_ERROR 0 then means it succeeded; error
    // starts at -1 so an unwritten value fails.
    EXPECT_EQ(WsaPoll(s, POLLOUT, 2000), 1);
    int error = -1;
    int length = sizeof error;
    EXPECT_EQ(WsaGetSockOpt(s, SOL_SOCKET, SO_ERROR, &error, &length), 0);
    EXPECT_EQ(error, 0);
    closesocket(s);
    closesocket(listener);
}

TEST(Winsock, PollTimesOut)
{
    uint16_t port = 0;
    SOCKET s = Bound(SOCK_DGRAM, port);
    ASSERT_NE(s, INVALID_SOCKET);
    auto start = std::chrono::steady_clock::now();
    // A freshly bound UDP socket has nothing to read, so the POLLIN wait runs its full 150 ms
    // (checked as 140 to allow for clock granularity), while POLLOUT on the same socket is ready
    // at once.
    EXPECT_EQ(WsaPoll(s, POLLIN, 150), 0);
    EXPECT_GE(MsSince(start), 140);
    EXPECT_EQ(WsaPoll(s, POLLOUT, 150), 1);
    closesocket(s);
}

TEST(Winsock, UdpDatagrams)
{
    uint16_t serverPort = 0, clientPort = 0;
    SOCKET server = Bound(SOCK_DGRAM, serverPort);
    // The client is bound too, so the server can check the sender's port.
    SOCKET client = Bound(SOCK_DGRAM, clientPort);
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_NE(client, INVALID_SOCKET);
    DWORD timeout = 2000;
    ASSERT_EQ(WsaSetSockOpt(server, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    sockaddr_in to = Loopback(serverPort);
    // The explicit length keeps the embedded zero bytes, where a constructor taking a C string
    // would stop at the first one.
    const std::string frame("\x01\x04\x00\x00\x00\x02", 6);
    EXPECT_EQ(
        WsaSendTo(client, frame.data(), int(frame.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        int(frame.size()));
    char buffer[64] = {};
    sockaddr_in from{};
    int fromLength = sizeof from;
    EXPECT_EQ(WsaRecvFrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
              int(frame.size()));
    EXPECT_EQ(std::string(buffer, frame.size()), frame);
    // The sender address must come back at its full sockaddr_in size, with the client's port and
    // 127.0.0.1.
    EXPECT_EQ(fromLength, int(sizeof from));
    EXPECT_EQ(ntohs(from.sin_port), clientPort);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    // A datagram longer than the buffer is reported, not silently cut.
    std::string big(100, 'b');
    EXPECT_EQ(WsaSendTo(client, big.data(), int(big.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              100);
    WSASetLastError(0);
    // A 100-byte datagram read into 10 bytes fails with WSAEMSGSIZE, yet those 10 bytes are still
    // copied; null from and fromLength are allowed.
    EXPECT_EQ(WsaRecvFrom(server, buffer, 10, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(buffer, 10), std::string(10, 'b'));

    // Time-out on a datagram socket as well.
    timeout = 150;
    ASSERT_EQ(WsaSetSockOpt(server, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    // The earlier datagrams were consumed, so the queue is empty and this receive waits out its
    // 150 ms.
    EXPECT_EQ(WsaRecv(server, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    closesocket(server);
    closesocket(client);
}

TEST(Winsock, BadArgumentsAndSockets)
{
    WSASetLastError(0);
    // INVALID_SOCKET is rejected as WSAENOTSOCK, both by closesocket and by WsaRecv below.
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    char buffer[4];
    WSASetLastError(0);
    EXPECT_EQ(WsaRecv(INVALID_SOCKET, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    SOCKET s = WsaSocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    // Every socket from WsaSocket is created close-on-exec.
    EXPECT_TRUE(fcntl(s, F_GETFD) & FD_CLOEXEC);
    WSASetLastError(0);
    // A negative length is refused with WSAEFAULT before any send.
    EXPECT_EQ(WsaSend(s, buffer, -1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // Linux says EPIPE for a socket that never connected, which would be SIGPIPE too.
    WSASetLastError(0);
    EXPECT_EQ(WsaSend(s, buffer, 4, 0), SOCKET_ERROR);
    EXPECT_TRUE(WSAGetLastError() == WSAENOTCONN || WSAGetLastError() == WSAECONNRESET) << WSAGetLastError();
    closesocket(s);
    WSASetLastError(0);
    // An unknown family such as 12345 makes socket fail, and the error comes back as
    // WSAEAFNOSUPPORT.
    EXPECT_EQ(WsaSocket(12345, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST(Winsock, ResolveIPv4)
{
    struct
    {
        const char* host;
        const char* expected;
    } cases[] = {
        {"localhost", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"127.1.2.3", "127.1.2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        uint32_t address = 0;
        ASSERT_TRUE(WsaResolveIPv4(c.host, address));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        EXPECT_STREQ(text, c.expected);
    }
    // Starting at 1 shows that a failed call clears the address to 0.
    uint32_t address = 1;
    for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
        WSASetLastError(0);
        EXPECT_FALSE(WsaResolveIPv4(bad, address));
        EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
        EXPECT_EQ(address, 0u);
    }
}

} // namespace
