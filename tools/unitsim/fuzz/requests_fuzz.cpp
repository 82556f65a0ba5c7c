// The simulated unit's request parser as a client reaches it: the fuzzer's bytes go to a
// running unit over loopback (RTU in a datagram, Modbus/TCP or RTU over a TCP stream), and the
// target waits until the unit has taken them in. The unit checks in debug builds that every
// reply it makes can be framed by the reply-length rule, so such a fault aborts here.
//
// Input: one byte (bits 0-1 the transport, bit 2 append the right CRC to an RTU frame, bits
// 3-4 which unit answers: the demo unit, a family-0 unit or an OS-C unit), then the bytes sent.
#include "unitsim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct CPeer
{
    std::unique_ptr<unitsim::CUnitSim> unit;
    int udp = -1;
    int modbusTcp = -1;
    int rtuTcp = -1;
};

CPeer g_peers[3];

int Connect(int type, uint16_t port)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        perror("unitsim_requests: connect");
        abort();
    }
    int on = 1;
    if (type == SOCK_STREAM)
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Takes in what the unit answered so that its replies never back up.
void Drain(int fd)
{
    uint8_t buffer[4096];
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

void StartPeer(CPeer& peer, const char* unitFile)
{
    peer.unit = std::make_unique<unitsim::CUnitSim>();
    unitsim::CUnitSimOptions options;
    options.frameSilence = std::chrono::milliseconds(1);
    options.logLimit = 16;
    std::string error;
    if (!peer.unit->Start(options) || !peer.unit->LoadUnitFile(unitFile, &error)) {
        fprintf(stderr, "unitsim_requests: %s %s\n", peer.unit->Error().c_str(), error.c_str());
        abort();
    }
    peer.udp = Connect(SOCK_DGRAM, peer.unit->RtuUdpPort());
    peer.modbusTcp = Connect(SOCK_STREAM, peer.unit->ModbusTcpPort());
    peer.rtuTcp = Connect(SOCK_STREAM, peer.unit->RtuTcpPort());
}

uint16_t Crc(const std::vector<uint8_t>& bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// A stream the unit closed (it may, on a frame it refuses) is opened again.
void Reconnect(int& fd, uint16_t port)
{
    close(fd);
    fd = Connect(SOCK_STREAM, port);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Replies to a closed stream must not end the process.
    signal(SIGPIPE, SIG_IGN);
    StartPeer(g_peers[0], UNITSIM_FUZZ_UNITS "/demo.unit");
    StartPeer(g_peers[1], UNITSIM_FUZZ_UNITS "/family0.unit");
    StartPeer(g_peers[2], UNITSIM_FUZZ_UNITS "/osc.unit");
    // The OS-C unit also holds alarms, so that acknowledge writes and alarm sessions by change
    // number meet some.
    unitsim::CTableSpec alarms;
    alarms.key = unitsim::AlarmTable;
    alarms.count = 20;
    std::string error;
    if (!g_peers[2].unit->AddLoggedTable(alarms, &error)) {
        fprintf(stderr, "unitsim_requests: %s\n", error.c_str());
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t how = data[0];
    std::vector<uint8_t> frame(data + 1, data + std::min<size_t>(size, 1 + 600));
    CPeer& peer = g_peers[(how >> 3 & 3) % 3];
    int transport = how & 3;
    if (transport != 1 && (how & 4)) {
        uint16_t crc = Crc(frame);
        frame.push_back(uint8_t(crc & 0xFF));
        frame.push_back(uint8_t(crc >> 8));
    }
    peer.unit->ClearRequestLog();
    int* fd = transport == 0 ? &peer.udp : transport == 1 ? &peer.modbusTcp : &peer.rtuTcp;
    uint16_t port = transport == 1 ? peer.unit->ModbusTcpPort() : peer.unit->RtuTcpPort();
    if (send(*fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) {
        if (transport == 0)
            return 0;
        Reconnect(*fd, port);
        if (send(*fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()))
            return 0;
    }
    // Whatever the bytes were, the unit makes at least one request of them (by its length
    // rule or by the silence after them) and logs it.
    if (!peer.unit->WaitForRequests(1, std::chrono::seconds(5))) {
        fprintf(stderr, "unitsim_requests: the unit took nothing in within 5 s\n");
        abort();
    }
    Drain(*fd);
    if (transport != 0) {
        // A stream the unit closed reads its end: open it again for the next input.
        pollfd p{*fd, POLLIN, 0};
        char byte;
        if (poll(&p, 1, 0) == 1 && recv(*fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            Reconnect(*fd, port);
    }
    return 0;
}
