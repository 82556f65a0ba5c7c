// Reconnects and the bytes moved over socket entries: what a transport sees when the peer
// goes, when a reconnect fails, and when the unit wants a logon again.
#include "conn_support.h"

#include "commerror.h"
#include "commio.h"
#include "connections.h"

#include "base/winerror.h"

#include <cstring>
#include <functional>

using namespace conntest;

namespace {

// What a call threw: its kind and code.
struct Outcome
{
    std::string kind;
    DWORD code;
    // Both fields must match, so the right kind with the wrong code still fails the expectation.
    bool operator==(const Outcome& other) const { return kind == other.kind && code == other.code; }
};

// Lets gtest print an Outcome when an EXPECT_EQ on it fails, with the code shown in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << outcome.kind << " 0x" << std::hex << outcome.code;
}

// Runs the call and turns what it throws into an Outcome. Catch clauses are tried top to bottom
// and the first match wins. An exception of none of the listed types is not caught here and
// reaches gtest as a failure of the test.
Outcome OutcomeOf(const std::function<void()>& call)
{
    try {
        call();
        return {"ok", 0};
    } catch (const CNonRecoverableError& e) {
        return {"nonrecoverable", e.Code()};
    } catch (const CRecoverableError& e) {
        return {"recoverable", e.Code()};
    } catch (const CCommError& e) {
        return {"other", e.Code()};
    }
}

// A driver socket connected to a loopback listener, with the listener's end of it.
class ConnSocketPair : public testing::Test
{
protected:
    // Each test starts with one loopback TCP connection, seen from both ends: the driver's handle
    // and the listener's accepted descriptor. A failed ASSERT here stops SetUp, and gtest then
    // skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_listener.Valid());
        m_handle = PellinOpenSocketA("127.0.0.1", m_listener.Port());
        ASSERT_NE(m_handle, PELLIN_INVALID_HANDLE) << GetLastError();
        m_peer = m_listener.Accept();
        ASSERT_GE(m_peer, 0);
    }
    // Tests that close the handle themselves set m_handle to PELLIN_INVALID_HANDLE, so it is not
    // closed a second time here.
    void TearDown() override
    {
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinCloseCom(m_handle);
    }

    CListener m_listener;
    PellinHandle m_handle = PELLIN_INVALID_HANDLE;
    // -1 means there is no accepted peer, either before SetUp accepts one or after a test has
    // dropped it.
    int m_peer = -1;
};

TEST_F(ConnSocketPair, BytesBothWays)
{
    // The four bytes must reach the peer unchanged. poll waits at most 2000 ms, so a lost send
    // fails the test instead of hanging it.
    SendToSocketEntry(m_handle, "\x01\x03\x00\x00", 4);
    char received[8] = {};
    pollfd p{m_peer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    // recv is given room for 8 bytes, so any extra byte the driver sent would show as a count
    // other than 4.
    ASSERT_EQ(recv(m_peer, received, sizeof received, 0), 4);
    EXPECT_EQ(std::memcmp(received, "\x01\x03\x00\x00", 4), 0);

    ASSERT_EQ(send(m_peer, "\x01\x83\x02", 3, 0), 3);
    char reply[3] = {};
    // A stream may hand the reply over in pieces, so the loop adds each partial count until all 3
    // bytes are in.
    int got = 0;
    while (got < 3)
        got += ReceiveFromSocketEntry(m_handle, reply + got, 3 - got);
    EXPECT_EQ(std::memcmp(reply, "\x01\x83\x02", 3), 0);
}

// The receiver gives the raw result: each transport counts it its own way.
TEST_F(ConnSocketPair, PeerThatGoesEndsTheStream)
{
    // One row for each way the peer can leave: the raw value the receive must return, and the
    // last-error code when one is set.
    struct Case
    {
        const char* what;
        bool reset;
        int result;
        DWORD error;
    };
    // An orderly close reads as 0 bytes. A reset reads as SOCKET_ERROR with WSAECONNRESET. Neither
    // row throws, as the Outcome check below requires.
    const Case cases[] = {{"closed", false, 0, 0}, {"reset", true, SOCKET_ERROR, WSAECONNRESET}};
    for (const Case& c : cases) {
        // Every row after the first needs a live connection, because the row before dropped the
        // peer. Reconnecting the same handle gives the listener a new connection to accept.
        if (m_peer < 0) {
            ASSERT_NE(ReconnectSocket(m_handle, true), INVALID_SOCKET) << GetLastError();
            m_peer = m_listener.Accept();
            ASSERT_GE(m_peer, 0);
        }
        // The second argument chooses a reset instead of a plain close.
        m_listener.Drop(m_peer, c.reset);
        m_peer = -1;
        char buffer[4];
        // Cleared first, so the check below reads what the receive set and not what an earlier
        // call left.
        SetLastError(0);
        // -2 is a value neither row expects, so a receive that never assigns the result shows up
        // as a mismatch.
        int result = -2;
        Outcome outcome =
            OutcomeOf([&] { result = ReceiveFromSocketEntry(m_handle, buffer, sizeof buffer); });
        EXPECT_EQ(outcome, (Outcome{"ok", 0})) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        // The closed row has error 0, and for that row the last error is not checked.
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        }
    }
}

TEST_F(ConnSocketPair, SilentPeerTimesOut)
{
    // 200 ms replaces the starting time-out to keep the test short. The peer sends nothing, so the
    // receive has to wait out the full time-out.
    ASSERT_TRUE(PellinSetTimeout(m_handle, 200));
    char buffer[4];
    CStopwatch watch;
    SetLastError(0);
    // A time-out returns SOCKET_ERROR with WSAETIMEDOUT, not 0, and 0 is the value that stands for
    // a closed stream.
    EXPECT_EQ(ReceiveFromSocketEntry(m_handle, buffer, sizeof buffer), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(WSAETIMEDOUT));
    // The bounds are loose. At least 150 ms for a 200 ms wait allows for timer rounding, and under
    // 3000 ms catches a wait that ignored the time-out.
    EXPECT_GE(watch.Elapsed(), 150);
    EXPECT_LT(watch.Elapsed(), 3000);
}

TEST_F(ConnSocketPair, ReconnectReplacesTheSocket)
{
    // The descriptor of the first connection, kept to show that the reconnect made a new one.
    int before = PellinGetSocketHandle(m_handle);
    SOCKET after = ReconnectSocket(m_handle, true);
    ASSERT_NE(after, INVALID_SOCKET) << GetLastError();
    EXPECT_NE(after, before);
    EXPECT_EQ(PellinGetSocketHandle(m_handle), after);
    // A reconnect that succeeds leaves the entry neither broken nor still connecting.
    EXPECT_FALSE(IsEntryBroken(m_handle));
    EXPECT_FALSE(PellinIsConnectingSocket(m_handle));
    // The time-out set before carries over to the new socket.
    EXPECT_EQ(PellinGetTimeout(m_handle), 5000);
    // The listener must see a second connection. The first accepted peer stays open in m_peer.
    int second = m_listener.Accept();
    ASSERT_GE(second, 0);
    SendToSocketEntry(m_handle, "ab", 2);
    char received[2] = {};
    pollfd p{second, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(recv(second, received, 2, 0), 2);
}

TEST_F(ConnSocketPair, FailedReconnectKeepsTheEntryBrokenUntilClosed)
{
    // With the listener closed, the connect inside the reconnect is refused, and that refusal
    // becomes the reconnect's last error.
    m_listener.Close();
    SetLastError(0);
    EXPECT_EQ(ReconnectSocket(m_handle, true), INVALID_SOCKET);
    EXPECT_EQ(GetLastError(), DWORD(WSAECONNREFUSED));

    // The value still names its entry: nothing else can be handed this value meanwhile.
    EXPECT_NE(PellinGetSocketHandle(m_handle), -1);
    EXPECT_TRUE(IsEntryBroken(m_handle));
    PellinHandle other = PellinCreateSocket();
    EXPECT_NE(other, m_handle);
    PellinCloseCom(other);

    char buffer[4];
    // Each kind of request on a broken entry throws a nonrecoverable PELLIN_ERR_DISCONNECTED
    // instead of returning a count, so a caller cannot mistake the failure for an empty read.
    const std::pair<const char*, std::function<void()>> requests[] = {
        {"receive", [&] { ReceiveFromSocketEntry(m_handle, buffer, sizeof buffer); }},
        {"send", [&] { SendToSocketEntry(m_handle, "x", 1); }},
        {"datagram", [&] { ReceiveDatagramFromSocketEntry(m_handle, buffer, sizeof buffer); }},
    };
    for (const auto& [what, request] : requests)
        EXPECT_EQ(OutcomeOf(request), (Outcome{"nonrecoverable", PELLIN_ERR_DISCONNECTED})) << what;

    // Closing a broken entry still succeeds and frees it. m_handle is then reset so that TearDown
    // does not close it again.
    EXPECT_TRUE(PellinCloseCom(m_handle));
    EXPECT_EQ(PellinGetSocketHandle(m_handle), -1);
    m_handle = PELLIN_INVALID_HANDLE;
}

TEST(ConnReconnect, AttachedSocketIsNeverRecreated)
{
    CListener listener;
    ASSERT_TRUE(listener.Valid());
    // The test makes this descriptor and closes it itself at the end.
    int own = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    PellinHandle handle = PellinAttachSocket(own);
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    ASSERT_TRUE(PellinConnectSocketA(handle, "127.0.0.1", listener.Port()));
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    SetLastError(0);
    // Reconnecting would mean replacing the caller's descriptor, so an attached entry refuses with
    // PELLIN_ERR_DISCONNECTED and keeps the descriptor as it was.
    EXPECT_EQ(ReconnectSocket(handle, true), INVALID_SOCKET);
    EXPECT_EQ(GetLastError(), PELLIN_ERR_DISCONNECTED);
    // The caller's descriptor is where it was, open and still connected.
    EXPECT_EQ(PellinGetSocketHandle(handle), own);
    EXPECT_TRUE(DescriptorOpen(own));
    EXPECT_EQ(send(own, "z", 1, MSG_NOSIGNAL), 1);
    char byte = 0;
    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(recv(peer, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'z');
    // No second connection arrives within 200 ms, which shows the refused reconnect never
    // connected again.
    EXPECT_EQ(listener.Accept(200), -1);

    // Closing the attached handle leaves the descriptor open, which is why the test closes it
    // itself.
    EXPECT_TRUE(PellinCloseCom(handle));
    EXPECT_TRUE(DescriptorOpen(own));
    close(own);
}

TEST(ConnReconnect, NothingToReconnectTo)
{
    // A socket that was created but never connected has no address to reconnect to. The call gives
    // WSAENOTCONN and does not mark the entry broken.
    PellinHandle handle = PellinCreateSocket();
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(ReconnectSocket(handle, true), INVALID_SOCKET);
    EXPECT_EQ(GetLastError(), DWORD(WSAENOTCONN));
    EXPECT_FALSE(IsEntryBroken(handle));
    EXPECT_TRUE(PellinCloseCom(handle));
    // After the close the handle names no socket, so the same call now fails with WSAENOTSOCK.
    SetLastError(0);
    EXPECT_EQ(ReconnectSocket(handle, true), INVALID_SOCKET);
    EXPECT_EQ(GetLastError(), DWORD(WSAENOTSOCK));
}

// ---- Re-logon ----

struct RelogonCall
{
    // One recorded call of the relogon handler. The password is copied into a string, so it
    // outlives the caller's buffer.
    HANDLE handle;
    std::string password;
    WORD accessCode;
};
// Calls recorded by StubRelogon, cleared before each case.
std::vector<RelogonCall> g_relogons;
// The value StubRelogon returns, set by each case before the reconnect.
BOOL g_relogonResult = TRUE;

// Records its arguments. When told to fail, it sets PELLIN_ERR_ACCESS_DENIED before returning
// FALSE, and the reconnect must pass that code on as its own last error.
BOOL StubRelogon(HANDLE handle, const char* password, WORD accessCode)
{
    g_relogons.push_back({handle, password, accessCode});
    if (!g_relogonResult)
        SetLastError(PELLIN_ERR_ACCESS_DENIED);
    return g_relogonResult;
}

TEST(ConnReconnect, RelogonWithTheStoredCredentials)
{
    // handler says whether a handler is installed, and called says whether it must have been
    // called exactly once.
    struct Case
    {
        const char* what;
        const char* password;
        WORD accessCode;
        bool handler;
        BOOL handlerResult;
        bool reconnects;
        DWORD error;
        bool called;
    };
    // With no password stored, the handler is not called even though one is installed. A refused
    // logon and a missing handler both fail the reconnect; the missing handler gives
    // PELLIN_ERR_NOT_IMPLEMENTED and no call.
    const Case cases[] = {
        {"no password: no logon", "", 7, true, TRUE, true, 0, false},
        {"password: logon again", "S3cr-t!x", 4321, true, TRUE, true, 0, true},
        {"logon refused", "pw", 1, true, FALSE, false, PELLIN_ERR_ACCESS_DENIED, true},
        {"no logon installed", "pw", 1, false, TRUE, false, PELLIN_ERR_NOT_IMPLEMENTED, false},
    };
    for (const Case& c : cases) {
        // Captures the log for this case only, to look for the failure line and to show that the
        // password never appears in it.
        CLogCapture log;
        CListener listener;
        ASSERT_TRUE(listener.Valid());
        PellinHandle handle = PellinOpenSocketA("127.0.0.1", listener.Port());
        ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
        // The entry stores the password and access code, and the reconnect later hands them to the
        // handler.
        ASSERT_TRUE(SetEntryCredentials(handle, c.password, c.accessCode));
        g_relogons.clear();
        g_relogonResult = c.handlerResult;
        // nullptr removes any handler, which the last case needs.
        SetRelogonHandler(c.handler ? StubRelogon : nullptr);

        SetLastError(0);
        SOCKET socket = ReconnectSocket(handle, true);
        // Removed right after the call, before any ASSERT below can end the test, so the stub
        // never stays installed for later tests.
        SetRelogonHandler(nullptr);
        EXPECT_EQ(socket != INVALID_SOCKET, c.reconnects) << c.what;
        if (!c.reconnects) {
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            EXPECT_TRUE(IsEntryBroken(handle)) << c.what;
            // The expected line names the handle by LogHandle's value. 80 characters hold the
            // fixed text plus the hexadecimal number.
            char line[80];
            snprintf(line, sizeof line, "Failed to logon after socket reconnect (hFile=0x%X)",
                     LogHandle(handle));
            EXPECT_TRUE(log.Contains(line)) << c.what;
        }
        if (c.called) {
            ASSERT_EQ(g_relogons.size(), 1u) << c.what;
            EXPECT_EQ(g_relogons[0].handle, handle);
            EXPECT_EQ(g_relogons[0].password, c.password);
            EXPECT_EQ(g_relogons[0].accessCode, c.accessCode);
        } else {
            EXPECT_TRUE(g_relogons.empty()) << c.what;
        }
        // The password must never reach the log, whether the logon succeeded or not.
        if (c.password[0]) {
            EXPECT_FALSE(log.Contains(c.password)) << c.what;
        }
        EXPECT_TRUE(PellinCloseCom(handle));
    }
}

TEST(ConnReconnect, CredentialsAreChecked)
{
    PellinHandle handle = PellinCreateSocket();
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE);
    // Eight characters are accepted and nine are refused, so eight is the longest password an
    // entry takes.
    EXPECT_TRUE(SetEntryCredentials(handle, "12345678", 1));
    EXPECT_FALSE(SetEntryCredentials(handle, "123456789", 1));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(PellinCloseCom(handle));
    // After the close the handle names no entry, so storing credentials fails.
    EXPECT_FALSE(SetEntryCredentials(handle, "pw", 1));
}

// ---- Datagrams ----

TEST(ConnDatagram, LongDatagramServesTheFollowingReads)
{
    // Stands in for the unit: a UDP socket bound to loopback with port 0, whose assigned port
    // getsockname reads back after the bind.
    int unit = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(unit, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(unit, reinterpret_cast<sockaddr*>(&address), &length), 0);

    // PELLIN_SOCKET_RTU_UDP opens the entry for datagrams. The 1000 ms time-out bounds each read
    // below.
    PellinHandle handle = PellinOpenSocketExA("127.0.0.1", ntohs(address.sin_port), PELLIN_SOCKET_RTU_UDP);
    ASSERT_NE(handle, PELLIN_INVALID_HANDLE) << GetLastError();
    ASSERT_TRUE(PellinSetTimeout(handle, 1000));
    // The driver has to send first, because the unit learns the driver's address from this
    // datagram and replies to it.
    SendToSocketEntry(handle, "q", 1);

    char request[4];
    sockaddr_in driver{};
    socklen_t driverLength = sizeof driver;
    pollfd p{unit, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    ASSERT_EQ(recvfrom(unit, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&driver), &driverLength),
              1);
    auto reply = [&](const char* bytes) {
        sendto(unit, bytes, strlen(bytes), 0, reinterpret_cast<sockaddr*>(&driver), driverLength);
    };
    // Reads at most count bytes and returns exactly the bytes received. The 16-byte buffer is
    // larger than any count used here.
    auto read = [&](int count) {
        char buffer[16] = {};
        int got = ReceiveDatagramFromSocketEntry(handle, buffer, count);
        return std::string(buffer, got);
    };

    // An 8-byte datagram read with room for 3 gives "ABC" and keeps "DEFGH" for later reads
    // instead of dropping it.
    reply("ABCDEFGH");
    EXPECT_EQ(read(3), "ABC");
    reply("XY");
    // The rest of the first datagram comes before the second one.
    EXPECT_EQ(read(10), "DEFGH");
    // Only then is the second datagram read, whole.
    EXPECT_EQ(read(10), "XY");

    EXPECT_TRUE(PellinCloseCom(handle));
    close(unit);
}

} // namespace
