// The simulated unit in-process, reached with plain POSIX calls (and the platform's serial
// open where the driver's way of opening the line matters), so that it is checked on its own.
#include "testbytes.h"
#include "unitsim.h"

#include "base/lasterror.h"
#include "io/fileio.h"
#include "kernel/handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

using namespace unitsim;
using namespace std::chrono_literals;

namespace {

// How long each wait for the sim may take; it is kept generous because the service thread works
// apart from the test.
constexpr auto SimPatience = 3000ms;

// The frames are compared byte for byte with the log; in the RTU frames the last two bytes are the
// checksum, so changing any byte before them means recomputing it.
const char* const rtuRequest = "01 03 00 00 00 0A C5 CD";
// Addressed to another station, so the unit sends no reply to it; some tests rely on this to keep
// the stream free of answers.
const char* const otherStationRequest = "02 03 00 00 00 0A C5 FE";
const char* const mbapRequest = "00 01 00 00 00 06 01 03 00 00 00 0A";

// SetUp starts the sim with default options, so every test begins with a running unit; tests that
// need other options stop it and start it again.
class UnitSimTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.Start()) << m_sim.Error(); }
    void TearDown() override { m_sim.Stop(); }

    // The record of the single request expected; fails the test when there is none in time.
    CRequestRecord OnlyRequest()
    {
        // Waits for at least one request; the size check after it then catches any extra ones.
        EXPECT_TRUE(m_sim.WaitForRequests(1, SimPatience));
        auto log = m_sim.RequestLog();
        EXPECT_EQ(log.size(), 1u);
        // Returns an empty record when the log is empty, so the test goes on with failed checks
        // instead of reading an empty vector.
        return log.empty() ? CRequestRecord{} : log.front();
    }

    // Joins the bytes of every record, because one write on the serial line may show up in the log
    // split over several records.
    std::vector<uint8_t> AllLoggedBytes()
    {
        std::vector<uint8_t> all;
        for (const auto& r : m_sim.RequestLog())
            all.insert(all.end(), r.bytes.begin(), r.bytes.end());
        return all;
    }

    uint16_t PortOf(Transport t) const
    {
        return t == Transport::ModbusTcp ? m_sim.ModbusTcpPort() : m_sim.RtuTcpPort();
    }

    CUnitSim m_sim;
};

// Counts the entries in /proc/self/fd, which includes "." and ".." and the descriptor opendir
// itself holds; these extras are the same on every call, so comparing two counts still shows a
// leak.
size_t OpenDescriptorCount()
{
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

} // namespace

// The serial transport logs connection 0, unlike TCP, which numbers each connection from 1 upward.
TEST_F(UnitSimTest, PseudoTerminalBytesAreLogged)
{
    std::string path = m_sim.PtyPath();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    CFd line(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(line.Get(), 0);
    auto frame = Hex(rtuRequest);
    ASSERT_EQ(::write(line.Get(), frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    auto record = OnlyRequest();
    EXPECT_EQ(record.transport, Transport::Serial);
    EXPECT_EQ(record.connection, 0u);
    EXPECT_EQ(record.bytes, frame);
    // started and completed are both set, and a request cannot complete before it starts.
    EXPECT_LE(record.started, record.completed);
}

TEST_F(UnitSimTest, PseudoTerminalCarriesEveryByteUnchanged)
{
    // Bytes a terminal would treat as line ends, signals, flow control or editing, written by
    // a client that never sets the line up.
    const std::vector<uint8_t> frame = Hex("0A 0D 03 04 11 13 1A 7F 00 FF 1C 15 17 12 16 0F 0A 0A");
    CFd line(::open(m_sim.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(line.Get(), 0);
    ASSERT_EQ(::write(line.Get(), frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    ASSERT_TRUE(m_sim.WaitForRequests(1, SimPatience));
    // Let a possible tail arrive before comparing.
    std::this_thread::sleep_for(50ms);
    // Checking the bytes joined across all records covers the case where the unit logs them in
    // several pieces.
    EXPECT_EQ(AllLoggedBytes(), frame);
    // Nothing comes back: the bytes are no request of this station and the line does not echo.
    EXPECT_FALSE(WaitReadable(line.Get(), 50ms));
}

TEST_F(UnitSimTest, PseudoTerminalSurvivesClientsComingAndGoing)
{
    // Each client takes the line exclusively, as the serial layer does; the unit's own
    // descriptor must neither hold that lock nor let the line hang up between clients.
    const std::vector<std::vector<uint8_t>> frames = {Hex(rtuRequest), Hex("02 03 00 00 00 0A C5 FE"),
                                                      Hex("03 06 00 01 00 03 98 29")};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        CFd line(::open(m_sim.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_GE(line.Get(), 0);
        // Each new client has to get the exclusive lock, which proves the unit's own descriptor
        // does not hold it.
        ASSERT_EQ(::flock(line.Get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
        ASSERT_EQ(::write(line.Get(), frames[i].data(), frames[i].size()),
                  static_cast<ssize_t>(frames[i].size()));
        ASSERT_TRUE(m_sim.WaitForRequests(i + 1, SimPatience));
        // The newest record holds just the latest frame, so nothing from the previous client leaks
        // into it.
        EXPECT_EQ(m_sim.RequestLog().back().bytes, frames[i]);
    }
    // The sim is still running after three clients have closed the line.
    EXPECT_TRUE(m_sim.IsRunning());
}

TEST_F(UnitSimTest, PseudoTerminalOpensAsASerialLine)
{
    // Opens the line the way the platform's serial layer does, with share mode 0 meaning
    // exclusive, so the pseudo-terminal must be acceptable as a serial device.
    HANDLE line = CreateFileA(m_sim.PtyPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(line, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
    auto frame = Hex(rtuRequest);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(line, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr));
    EXPECT_EQ(written, frame.size());
    EXPECT_EQ(OnlyRequest().bytes, frame);
    // Closing the handle must succeed as well, and the sim is stopped later by TearDown.
    EXPECT_TRUE(CloseHandle(line));
}

TEST_F(UnitSimTest, TcpRequestsAreLoggedByTransport)
{
    const struct
    {
        Transport transport;
        std::vector<uint8_t> sent;
        std::vector<std::vector<uint8_t>> requests;
    } cases[] = {
        {Transport::ModbusTcp, Hex(mbapRequest), {Hex(mbapRequest)}},
        // Two requests in one segment stay two.
        {Transport::ModbusTcp,
         Hex("00 01 00 00 00 06 01 03 00 00 00 0A 00 02 00 00 00 06 01 01 00 10 00 08"),
         {Hex(mbapRequest), Hex("00 02 00 00 00 06 01 01 00 10 00 08")}},
        {Transport::RtuTcp, Hex(rtuRequest), {Hex(rtuRequest)}},
    };
    // Starts at 0, a number no TCP connection is given, so the first case also passes the check
    // that the number differs from the last one.
    uint32_t previousConnection = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(TransportName(c.transport));
        // Clears the log for each case, so WaitForRequests counts only the requests of this
        // connection.
        m_sim.ClearRequestLog();
        CFd client = ConnectTcp(PortOf(c.transport));
        ASSERT_GE(client.Get(), 0);
        ASSERT_TRUE(SendAll(client.Get(), c.sent));
        // The segment holding two frames must come out as two records, which shows that Modbus TCP
        // input is split at frame boundaries.
        ASSERT_TRUE(m_sim.WaitForRequests(c.requests.size(), SimPatience));
        auto log = m_sim.RequestLog();
        ASSERT_EQ(log.size(), c.requests.size());
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].transport, c.transport);
            EXPECT_EQ(log[i].bytes, c.requests[i]);
            EXPECT_EQ(log[i].connection, log[0].connection);
        }
        // Every connection has a number of its own.
        EXPECT_NE(log[0].connection, 0u);
        EXPECT_NE(log[0].connection, previousConnection);
        previousConnection = log[0].connection;
    }
}

// For datagrams the connection number stands for the sender: a's two datagrams share one number,
// and b gets its own.
TEST_F(UnitSimTest, DatagramsAreLoggedPerSender)
{
    CFd a(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    CFd b(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in unit = Loopback(m_sim.RtuUdpPort());
    const struct
    {
        int socket;
        std::vector<uint8_t> datagram;
    } sends[] = {
        {a.Get(), Hex(rtuRequest)}, {b.Get(), Hex("02 03 00 00 00 0A C5 FE")}, {a.Get(), Hex("01 07 41 E2")}};
    for (size_t i = 0; i < std::size(sends); ++i) {
        ASSERT_EQ(::sendto(sends[i].socket, sends[i].datagram.data(), sends[i].datagram.size(), 0,
                           reinterpret_cast<sockaddr*>(&unit), sizeof unit),
                  static_cast<ssize_t>(sends[i].datagram.size()));
        // One at a time, so that the order of the log is the order sent.
        ASSERT_TRUE(m_sim.WaitForRequests(i + 1, SimPatience));
    }
    auto log = m_sim.RequestLog();
    ASSERT_EQ(log.size(), std::size(sends));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].transport, Transport::RtuUdp);
        EXPECT_EQ(log[i].bytes, sends[i].datagram);
    }
    // The first and third datagrams both come from socket a, with b's datagram between them.
    EXPECT_EQ(log[0].connection, log[2].connection);
    EXPECT_NE(log[0].connection, log[1].connection);
}

TEST_F(UnitSimTest, DropConnectionsEndsEveryStream)
{
    // Three streams over both TCP transports, so the drop has to reach every kind of stream.
    std::vector<CFd> clients;
    for (Transport t : {Transport::ModbusTcp, Transport::RtuTcp, Transport::ModbusTcp})
        clients.push_back(ConnectTcp(PortOf(t)));
    // A request from a client that is about to be dropped is kept (one for another station,
    // so that no reply comes before the end of the stream).
    ASSERT_TRUE(SendAll(clients[1].Get(), Hex(otherStationRequest)));
    auto deadline = std::chrono::steady_clock::now() + SimPatience;
    // Connecting returns before the sim has accepted the connection, so the test polls until all
    // three are counted.
    while (m_sim.ConnectionCount() < clients.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(m_sim.ConnectionCount(), clients.size());
    ASSERT_TRUE(m_sim.WaitForRequests(1, SimPatience));
    // Let the service thread settle into its long wait: the drop must not wait that out.
    std::this_thread::sleep_for(50ms);

    auto started = std::chrono::steady_clock::now();
    // Returns only after the connections are gone, as the count read right after it shows.
    ASSERT_TRUE(m_sim.DropConnections());
    EXPECT_EQ(m_sim.ConnectionCount(), 0u);
    for (auto& client : clients) {
        ASSERT_TRUE(WaitReadable(client.Get(), SimPatience));
        char b;
        // A recv of 0 means the peer closed in an orderly way; every client has to see that.
        EXPECT_EQ(::recv(client.Get(), &b, 1, 0), 0) << std::strerror(errno);
    }
    // Dropping has to wake the service thread rather than wait for its timeout to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    // The request sent before the drop stays in the log.
    EXPECT_EQ(AllLoggedBytes(), Hex(otherStationRequest));

    // The listeners stay: a new client is served.
    m_sim.ClearRequestLog();
    CFd again = ConnectTcp(m_sim.ModbusTcpPort());
    ASSERT_GE(again.Get(), 0);
    ASSERT_TRUE(SendAll(again.Get(), Hex(mbapRequest)));
    EXPECT_EQ(OnlyRequest().bytes, Hex(mbapRequest));
}

TEST_F(UnitSimTest, DropWithoutConnectionsAndAfterStop)
{
    // Dropping with no connections still succeeds while running; once stopped, it reports failure.
    EXPECT_TRUE(m_sim.DropConnections());
    m_sim.Stop();
    EXPECT_FALSE(m_sim.DropConnections());
}

TEST_F(UnitSimTest, StopIsPromptAndClosesEverything)
{
    uint16_t modbusPort = m_sim.ModbusTcpPort();
    CFd idle = ConnectTcp(modbusPort);
    ASSERT_GE(idle.Get(), 0);
    CFd line(::open(m_sim.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(line.Get(), 0);
    // Let the service thread settle into its long wait.
    std::this_thread::sleep_for(50ms);

    auto started = std::chrono::steady_clock::now();
    m_sim.Stop();
    // The service thread waits up to a second at a time; Stop must not wait that out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    EXPECT_FALSE(m_sim.IsRunning());

    ASSERT_TRUE(WaitReadable(idle.Get(), SimPatience));
    char b;
    // Either 0 (orderly close) or -1 (reset) counts as closed here.
    EXPECT_LE(::recv(idle.Get(), &b, 1, 0), 0);
    // After Stop the port is no longer listening, so a new connect fails.
    EXPECT_LT(ConnectTcp(modbusPort).Get(), 0);
}

TEST_F(UnitSimTest, StartAgainAfterStop)
{
    // A second Start on a running sim fails and sets an error, yet the running sim is left as it
    // was.
    EXPECT_FALSE(m_sim.Start());
    EXPECT_NE(m_sim.Error(), "");
    m_sim.Stop();
    // Once stopped, the same object can start again and serve requests.
    ASSERT_TRUE(m_sim.Start()) << m_sim.Error();
    CFd client = ConnectTcp(m_sim.RtuTcpPort());
    ASSERT_TRUE(SendAll(client.Get(), Hex(rtuRequest)));
    EXPECT_EQ(OnlyRequest().bytes, Hex(rtuRequest));
}

// With a limit of 3, the log drops the oldest records: after sending bytes 1 to 5 it holds 3, 4
// and 5.
TEST_F(UnitSimTest, LogKeepsTheNewestRequests)
{
    m_sim.Stop();
    CUnitSimOptions options;
    options.logLimit = 3;
    ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    CFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in unit = Loopback(m_sim.RtuUdpPort());
    for (uint8_t i = 1; i <= 5; ++i) {
        ASSERT_EQ(::sendto(s.Get(), &i, 1, 0, reinterpret_cast<sockaddr*>(&unit), sizeof unit), 1);
        auto deadline = std::chrono::steady_clock::now() + SimPatience;
        // Waits until the newest record is this byte before sending the next one, so the order of
        // the log is fixed; if the log ever held only older bytes, the wait runs until the
        // deadline.
        while ((m_sim.RequestLog().empty() || m_sim.RequestLog().back().bytes != std::vector<uint8_t>{i}) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
    }
    auto log = m_sim.RequestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].bytes, std::vector<uint8_t>{3});
    EXPECT_EQ(log[2].bytes, std::vector<uint8_t>{5});
}

TEST_F(UnitSimTest, ConnectionsBeyondTheLimitAreClosed)
{
    m_sim.Stop();
    CUnitSimOptions options;
    options.maxConnections = 2;
    ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    CFd first = ConnectTcp(m_sim.ModbusTcpPort());
    CFd second = ConnectTcp(m_sim.RtuTcpPort());
    auto deadline = std::chrono::steady_clock::now() + SimPatience;
    while (m_sim.ConnectionCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // The third connection still connects at the TCP level, but the sim then closes it.
    CFd third = ConnectTcp(m_sim.ModbusTcpPort());
    ASSERT_GE(third.Get(), 0);
    ASSERT_TRUE(WaitReadable(third.Get(), SimPatience));
    char b;
    EXPECT_LE(::recv(third.Get(), &b, 1, 0), 0);
    // The refused connection is never counted, and the first two are untouched, as the quiet first
    // socket shows.
    EXPECT_EQ(m_sim.ConnectionCount(), 2u);
    EXPECT_FALSE(WaitReadable(first.Get(), 20ms));
}

// Each case fails Start, leaves no descriptor open, and leaves the object so that Stop and
// DropConnections can still be called.
TEST(UnitSimStart, RefusesBadOptionsAndLeavesNothingOpen)
{
    // A port taken by someone else, for each endpoint in turn.
    CFd takenTcp(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    CFd takenUdp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Port 0 lets the system choose a free port; getsockname then reads the chosen port back so it
    // can be used as a taken port.
    sockaddr_in any = Loopback(0);
    ASSERT_EQ(::bind(takenTcp.Get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(takenTcp.Get(), 1), 0);
    ASSERT_EQ(::bind(takenUdp.Get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    ASSERT_EQ(::getsockname(takenTcp.Get(), reinterpret_cast<sockaddr*>(&sa), &length), 0);
    uint16_t tcpPort = ntohs(sa.sin_port);
    length = sizeof sa;
    ASSERT_EQ(::getsockname(takenUdp.Get(), reinterpret_cast<sockaddr*>(&sa), &length), 0);
    uint16_t udpPort = ntohs(sa.sin_port);

    auto with = [](std::function<void(CUnitSimOptions&)> set) {
        CUnitSimOptions options;
        set(options);
        return options;
    };
    const struct
    {
        const char* name;
        CUnitSimOptions options;
    } cases[] = {
        {"host name", with([](auto& o) { o.bindAddress = "localhost"; })},
        {"field above 255", with([](auto& o) { o.bindAddress = "127.0.0.256"; })},
        {"empty address", with([](auto& o) { o.bindAddress = ""; })},
        {"IPv6", with([](auto& o) { o.bindAddress = "::1"; })},
        {"modbus port taken", with([&](auto& o) { o.modbusTcpPort = tcpPort; })},
        {"rtu tcp port taken", with([&](auto& o) { o.rtuTcpPort = tcpPort; })},
        {"udp port taken", with([&](auto& o) { o.rtuUdpPort = udpPort; })},
        {"station 0", with([](auto& o) { o.station = 0; })},
        {"bad unit text", with([](auto& o) { o.unitText = "word 1 x"; })},
    };
    // Counted after the blocking sockets above are open, so they are part of the baseline.
    size_t before = OpenDescriptorCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitSim sim;
        EXPECT_FALSE(sim.Start(c.options));
        EXPECT_FALSE(sim.IsRunning());
        EXPECT_NE(sim.Error(), "");
        // Runs inside the loop, so a descriptor left open by any single failed Start shows up in
        // its own case.
        EXPECT_EQ(OpenDescriptorCount(), before);
        sim.Stop();
        EXPECT_FALSE(sim.DropConnections());
    }
}

// The probe shows these ports were free a moment ago; after it stops, the sim has to bind to
// exactly these numbers.
TEST(UnitSimStart, FixedPortsAreTaken)
{
    // Find free ports, then ask for them by number.
    CUnitSim probe;
    ASSERT_TRUE(probe.Start()) << probe.Error();
    CUnitSimOptions options;
    options.modbusTcpPort = probe.ModbusTcpPort();
    options.rtuTcpPort = probe.RtuTcpPort();
    options.rtuUdpPort = probe.RtuUdpPort();
    probe.Stop();

    CUnitSim sim;
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    EXPECT_EQ(sim.ModbusTcpPort(), options.modbusTcpPort);
    EXPECT_EQ(sim.RtuTcpPort(), options.rtuTcpPort);
    EXPECT_EQ(sim.RtuUdpPort(), options.rtuUdpPort);
}

// A record is formatted as seconds since origin with three decimals, then the transport name, the
// connection, the byte count, and the bytes in hex.
TEST(UnitSimFormat, RecordLine)
{
    auto origin = Clock::time_point() + 5s;
    CRequestRecord record{Transport::RtuTcp, 7, Hex("01 03 0A FF"), origin + 1234567us, origin + 1234567us};
    // 1234567 microseconds after origin is written as 1234.567.
    EXPECT_EQ(CUnitSim::FormatRecord(record, origin), "1234.567 rtu_tcp 7 4: 01 03 0A FF");
    record.bytes.clear();
    // With no bytes, the line ends right after the colon, with no trailing space.
    EXPECT_EQ(CUnitSim::FormatRecord(record, origin), "1234.567 rtu_tcp 7 0:");
}
