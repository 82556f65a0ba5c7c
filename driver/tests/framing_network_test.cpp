// Modbus/TCP and RTU over TCP and UDP against scripted peers: the frames on the wire, the
// header checks, what each kind of socket failure means to each transport, the one
// reconnect of Modbus/TCP and the guard that keeps a re-logon from reconnecting again.
#include "framing_peers.h"

#include "commerror.h"
#include "commio.h"
#include "connections.h"
#include "jbuscontext.h"
#include "jbusrequest.h"

#include "base/timebase.h"
#include "base/winerror.h"

using namespace framingtest;

namespace {

// The request and its answer shared by most cases: function 4 reading two words from word 0, and
// the reply with its byte count of 4 and the two words, both without a CRC.
const Bytes kReadFrame = Hex("01 04 00 00 00 02");
const Bytes kReadReply = Hex("01 04 04 12 34 56 78");

// ok mirrors the driver's BOOL; code is GetLastError() only on failure and 0 on success; reply is
// filled only on success.
struct NetworkOutcome
{
    bool ok;
    DWORD code;
    Bytes reply;
};

// The two zero bytes make room for the CRC. RTU carriers send the frame with its CRC in that place
// (FramesCarryTheirCrc sees "71 CB" on the wire), while Modbus/TCP sends the six bytes without
// them behind its header.
NetworkOutcome SendFrame(HANDLE handle, const Bytes& frame, int retries = kProcessRetries)
{
    Bytes request = frame;
    request.push_back(0);
    request.push_back(0);
    BYTE reply[PELLIN_MAX_REPLY];
    DWORD length = 0;
    // Cleared first so a failure that sets no code shows as 0 and not as a code left over from an
    // earlier case.
    SetLastError(0);
    BOOL ok = JBusRequest(handle, request.data(), DWORD(request.size()), reply, &length, 0, retries);
    // GetLastError() is read right after the call, before anything else can overwrite it.
    NetworkOutcome outcome{ok != 0, ok ? 0 : GetLastError(), {}};
    if (ok)
        outcome.reply.assign(reply, reply + length);
    return outcome;
}

// A driver socket of a kind, connected to a peer, with a short time-out.
class CDriverSocket
{
public:
    // The time-out is set only when the open succeeded; a failed open leaves the handle invalid,
    // which Valid() reports and the destructor skips.
    CDriverSocket(int port, int kind, int timeout = 200)
    {
        m_handle = PellinOpenSocketExA("127.0.0.1", port, kind);
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinSetTimeout(m_handle, timeout);
    }
    ~CDriverSocket()
    {
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinCloseCom(m_handle);
    }
    // Not copyable, so only one object ever closes the handle.
    CDriverSocket(const CDriverSocket&) = delete;
    CDriverSocket& operator=(const CDriverSocket&) = delete;
    HANDLE Handle() const { return m_handle; }
    bool Valid() const { return m_handle != PELLIN_INVALID_HANDLE; }

private:
    HANDLE m_handle = PELLIN_INVALID_HANDLE;
};

// One send on the open connection, which stays open (close is false).
CPeerAnswer Answer(Bytes bytes)
{
    return CPeerAnswer{{std::move(bytes)}, false};
}

// ---- Modbus/TCP ----

TEST(FramingModbusTcp, HeaderOnTheWireAndTheReplyGivenWithACrc)
{
    // MbapReply copies the request's transaction id, so every request on this connection is
    // answered as its own.
    CScriptedPeer peer(false,
                       [](int, const Bytes& request) { return Answer(MbapReply(request, kReadReply)); });
    ASSERT_TRUE(peer.Valid());
    CDriverSocket socket(peer.Port(), PELLIN_SOCKET_MODBUS_TCP);
    ASSERT_TRUE(socket.Valid()) << GetLastError();
    NetworkOutcome first = SendFrame(socket.Handle(), kReadFrame);
    NetworkOutcome second = SendFrame(socket.Handle(), kReadFrame);
    ASSERT_TRUE(first.ok) << std::hex << first.code;
    ASSERT_TRUE(second.ok) << std::hex << second.code;
    // The caller gets an RTU-shaped reply: the header is gone and a CRC is appended, so it equals
    // WithCrc(kReadReply).
    EXPECT_EQ(ToHex(first.reply), ToHex(WithCrc(kReadReply)));
    std::vector<Bytes> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Transaction id, protocol 0, length 6, then the request without its CRC.
    ASSERT_EQ(requests[0].size(), 12u);
    EXPECT_EQ(ToHex(Bytes(requests[0].begin() + 2, requests[0].end())), "00 00 00 06 01 04 00 00 00 02");
    // The ids are big-endian in the first two bytes; each must be nonzero and they must differ
    // between the two requests on the same connection.
    WORD firstId = WORD(requests[0][0] << 8 | requests[0][1]);
    WORD secondId = WORD(requests[1][0] << 8 | requests[1][1]);
    EXPECT_NE(firstId, 0);
    EXPECT_NE(secondId, 0);
    EXPECT_NE(firstId, secondId);
}

// requests counts what the peer logged over all connections; connections counts the accepts the
// peer saw.
struct TcpCase
{
    const char* what;
    // The answer to the first request on each connection, by connection number.
    std::function<Bytes(int connection, const Bytes& request)> answer;
    bool ok;
    DWORD code;
    size_t requests;
    int connections;
};

TEST(FramingModbusTcp, HeaderChecks)
{
    // XOR with 0x0100 flips a bit of the id's high byte, so the wrong id always differs from the
    // request's. The id mismatch fails with a new connection but only one logged request. A header
    // announcing 9 bytes where 7 follow fails only on connection 1, so the retry on connection 2
    // succeeds; announcing 6 every time fails after the one reconnect. Exception 03 maps to
    // PELLIN_ERR_ILLEGAL_DATA_VALUE.
    const TcpCase cases[] = {
        {"transaction id 0 is taken as ours", [](int, const Bytes& r) { return MbapReply(r, kReadReply, 0); },
         true, 0, 1, 1},
        {"station 0 is taken as ours",
         [](int, const Bytes& r) { return MbapReply(r, Hex("00 04 04 12 34 56 78")); }, true, 0, 1, 1},
        {"another transaction id: reconnected, failed",
         [](int, const Bytes& r) { return MbapReply(r, kReadReply, (r[0] << 8 | r[1]) ^ 0x0100); }, false,
         PELLIN_ERR_COMMUNICATION, 1, 2},
        {"header length too long once: one reconnect",
         [](int c, const Bytes& r) { return MbapReply(r, kReadReply, -1, c == 1 ? 9 : -1); }, true, 0, 2, 2},
        {"header length too short every time",
         [](int, const Bytes& r) { return MbapReply(r, kReadReply, -1, 6); }, false, PELLIN_ERR_COMMUNICATION,
         2, 2},
        {"exception reply", [](int, const Bytes& r) { return MbapReply(r, Hex("01 84 03")); }, false,
         PELLIN_ERR_ILLEGAL_DATA_VALUE, 1, 1},
    };
    for (const TcpCase& c : cases) {
        // A fresh peer per case, so connection numbers start again at 1 and the request log is
        // empty.
        CScriptedPeer peer(false, [&](int connection, const Bytes& request) {
            return Answer(c.answer(connection, request));
        });
        ASSERT_TRUE(peer.Valid());
        CDriverSocket socket(peer.Port(), PELLIN_SOCKET_MODBUS_TCP);
        ASSERT_TRUE(socket.Valid()) << GetLastError();
        NetworkOutcome outcome = SendFrame(socket.Handle(), kReadFrame);
        EXPECT_EQ(outcome.ok, c.ok) << c.what;
        EXPECT_EQ(outcome.code, c.code) << c.what << std::hex << " got 0x" << outcome.code;
        EXPECT_EQ(peer.Requests().size(), c.requests) << c.what;
        // The accept runs on the peer thread and can lag the driver's connect, so the count is
        // waited for; an extra connection within the settle time would show as a larger number.
        EXPECT_EQ(peer.ConnectionsAtLeast(c.connections), c.connections) << c.what;
    }
}

// A re-logon that fails must not reconnect, nor so log on again.
std::atomic<int> g_relogons{0};

// Counts each call, then sends a request through the same handle; since the peer never answers, it
// times out and the re-logon reports failure.
BOOL RelogonWithARequest(HANDLE handle, const char*, WORD)
{
    ++g_relogons;
    NetworkOutcome outcome = SendFrame(handle, Hex("01 1F 00 00 00 00 00 00 00 00 30 30 30 30 01"));
    return outcome.ok;
}

TEST(FramingModbusTcp, ReLogonNeverReconnectsAgain)
{
    // An empty answer: no bytes and no close, so every exchange on every connection ends in the
    // 150 ms time-out.
    CScriptedPeer peer(false, [](int, const Bytes&) { return CPeerAnswer{}; });
    ASSERT_TRUE(peer.Valid());
    CDriverSocket socket(peer.Port(), PELLIN_SOCKET_MODBUS_TCP, 150);
    ASSERT_TRUE(socket.Valid());
    // With credentials on the handle, the reconnect after the first time-out calls the handler set
    // next, which g_relogons then shows as exactly one call.
    ASSERT_TRUE(SetEntryCredentials(socket.Handle(), "SECRET", 0x1234));
    SetRelogonHandler(&RelogonWithARequest);
    CStopwatch watch;
    NetworkOutcome outcome = SendFrame(socket.Handle(), kReadFrame);
    // Reset at once so no later exchange runs the handler.
    SetRelogonHandler(nullptr);
    EXPECT_FALSE(outcome.ok);
    // The code is the time-out of the request sent during the failed re-logon; no further
    // reconnect follows it.
    EXPECT_EQ(outcome.code, DWORD(WSAETIMEDOUT));
    // The request, then the logon on the new connection; no third connection.
    EXPECT_EQ(g_relogons.load(), 1);
    EXPECT_EQ(peer.ConnectionsAtLeast(2), 2);
    EXPECT_EQ(peer.Requests().size(), 2u);
    // Two 150 ms time-outs and one connect need far less than 2000 ms; a loop of reconnects would
    // exceed it.
    EXPECT_LT(watch.Elapsed(), 2000);
}

// ---- What a socket failure means to each transport ----

struct ReaderCase
{
    const char* what;
    int kind;
    CPeerAnswer answer;
    // Compared as text against the name of the exception type caught below.
    const char* failure; // "recoverable" or "nonrecoverable"
    DWORD code;
};

TEST(FramingSocketReaders, FailureKindsPerTransport)
{
    const ReaderCase cases[] = {
        {"Modbus/TCP: silence", PELLIN_SOCKET_MODBUS_TCP, {}, "recoverable", WSAETIMEDOUT},
        {"Modbus/TCP: peer closes",
         PELLIN_SOCKET_MODBUS_TCP,
         {{}, true},
         "recoverable",
         PELLIN_ERR_DISCONNECTED},
        {"RTU/TCP: silence", PELLIN_SOCKET_RTU_TCP, {}, "nonrecoverable", WSAETIMEDOUT},
        {"RTU/TCP: peer closes", PELLIN_SOCKET_RTU_TCP, {{}, true}, "recoverable", PELLIN_ERR_DISCONNECTED},
        {"RTU/UDP: silence", PELLIN_SOCKET_RTU_UDP, {}, "nonrecoverable", WSAETIMEDOUT},
        {"RTU/UDP: empty datagram",
         PELLIN_SOCKET_RTU_UDP,
         {{Bytes{}}, false},
         "recoverable",
         PELLIN_ERR_COMMUNICATION},
    };
    // Calls the socket readers directly, so the kind of error each transport raises is seen before
    // any retry logic acts on it.
    for (const ReaderCase& c : cases) {
        const bool udp = c.kind == PELLIN_SOCKET_RTU_UDP;
        CScriptedPeer peer(udp, [&](int, const Bytes&) { return c.answer; });
        CDriverSocket socket(peer.Port(), c.kind);
        ASSERT_TRUE(socket.Valid()) << c.what;
        // One byte is enough to make the peer run its handler and give the case's answer: nothing,
        // a close or an empty datagram.
        SendToSocketEntry(socket.Handle(), "x", 1);
        CSocketLease lease(socket.Handle());
        std::unique_ptr<CJBusMultiRead> reader;
        // Modbus/TCP uses the stream reader; both RTU carriers share CNetworkMultiRead, told apart
        // by the UDP flag.
        if (c.kind == PELLIN_SOCKET_MODBUS_TCP)
            reader = std::make_unique<CSocketMultiRead>(lease);
        else
            reader = std::make_unique<CNetworkMultiRead>(lease, udp);
        BYTE buffer[4];
        // Stays "none" when nothing is thrown, which fails every case, since each expects one of
        // the two kinds.
        std::string kind = "none";
        DWORD code = 0;
        try {
            // The 5 s deadline is far past the socket's 200 ms time-out, so a silent peer ends in
            // the socket's own time-out; a read of 0 bytes then raises the transport's time-out
            // through ThrowTimeout.
            if (reader->ReadSome(buffer, sizeof buffer, sizeof buffer, GetTickCount64() + 5000) == 0)
                reader->ThrowTimeout();
        } catch (const CNonRecoverableError& e) {
            kind = "nonrecoverable";
            code = e.Code();
        } catch (const CRecoverableError& e) {
            kind = "recoverable";
            code = e.Code();
        }
        EXPECT_EQ(kind, c.failure) << c.what;
        EXPECT_EQ(code, c.code) << c.what << std::hex << " got 0x" << code;
    }
}

// ---- RTU over UDP ----

TEST(FramingRtuUdp, LongestReplyComesWholeInOneDatagram)
{
    // 252 bytes of a file: 258 ahead of the CRC, a datagram of 260 bytes.
    Bytes data = Hex("01 48 03 00 00 FC");
    // 6 bytes ahead of the data plus 252 data bytes make 258; the CRC brings the datagram to 260.
    for (int i = 0; i < 252; ++i)
        data.push_back(uint8_t(i));
    const Bytes reply = WithCrc(data);
    CScriptedPeer peer(true, [&](int, const Bytes&) { return Answer(reply); });
    CDriverSocket socket(peer.Port(), PELLIN_SOCKET_RTU_UDP);
    ASSERT_TRUE(socket.Valid());
    // The request's last byte asks for 252 bytes.
    NetworkOutcome outcome = SendFrame(socket.Handle(), Hex("01 48 03 07 00 00 00 FC"));
    ASSERT_TRUE(outcome.ok) << std::hex << outcome.code;
    // All 260 bytes, CRC included, come back from a single datagram.
    EXPECT_EQ(outcome.reply.size(), 260u);
    EXPECT_EQ(ToHex(outcome.reply), ToHex(reply));
}

TEST(FramingRtuUdp, BytesLeftByOneExchangeAreNotTheNextReply)
{
    // The first reply carries three stray bytes after it in the same datagram.
    CScriptedPeer peer(true, [](int, const Bytes& request) {
        // The count survives across calls: only the first answer carries three extra bytes behind
        // its CRC.
        static int count = 0;
        Bytes reply = WithCrc(Hex("01 04 02 00 2A"));
        (void)request;
        return Answer(++count == 1 ? Concat(reply, Hex("01 04 02")) : reply);
    });
    CDriverSocket socket(peer.Port(), PELLIN_SOCKET_RTU_UDP);
    ASSERT_TRUE(socket.Valid());
    NetworkOutcome first = SendFrame(socket.Handle(), Hex("01 04 00 00 00 01"));
    NetworkOutcome second = SendFrame(socket.Handle(), Hex("01 04 00 00 00 01"));
    ASSERT_TRUE(first.ok) << std::hex << first.code;
    ASSERT_TRUE(second.ok) << std::hex << second.code;
    // Each answered at its first attempt.
    EXPECT_EQ(peer.Requests().size(), 2u);
}

TEST(FramingRtuUdp, DatagramsFromAnotherSenderAreDropped)
{
    const Bytes reply = WithCrc(kReadReply);
    // The handler cannot name peer before it exists; it only runs after a request, which comes
    // after self is set.
    CScriptedPeer* self = nullptr;
    CScriptedPeer peer(true, [&](int, const Bytes&) {
        // A stranger's reply first; the peer's own after it.
        self->SendFromStranger(WithCrc(Hex("01 04 04 66 66 66 66")));
        // The 20 ms pause makes the stranger's datagram arrive first; the 500 ms time-out below
        // covers it.
        usleep(20000);
        return Answer(reply);
    });
    self = &peer;
    CDriverSocket socket(peer.Port(), PELLIN_SOCKET_RTU_UDP, 500);
    ASSERT_TRUE(socket.Valid());
    NetworkOutcome outcome = SendFrame(socket.Handle(), kReadFrame);
    ASSERT_TRUE(outcome.ok) << std::hex << outcome.code;
    // The reply is the peer's own and only one request was logged: the stranger's datagram was
    // dropped without ending or retrying the exchange.
    EXPECT_EQ(ToHex(outcome.reply), ToHex(reply));
    EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST(FramingRtuTcp, FramesCarryTheirCrc)
{
    CScriptedPeer peer(false, [](int, const Bytes&) { return Answer(WithCrc(kReadReply)); });
    CDriverSocket socket(peer.Port(), PELLIN_SOCKET_RTU_TCP);
    ASSERT_TRUE(socket.Valid());
    NetworkOutcome outcome = SendFrame(socket.Handle(), kReadFrame);
    ASSERT_TRUE(outcome.ok) << std::hex << outcome.code;
    ASSERT_EQ(peer.Requests().size(), 1u);
    // The two zero bytes SendFrame appended went out as the frame's CRC.
    EXPECT_EQ(ToHex(peer.Requests()[0]), "01 04 00 00 00 02 71 CB");
}

} // namespace
