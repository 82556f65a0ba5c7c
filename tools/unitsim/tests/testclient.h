// A bare client of the unit on any of its carriers, with plain POSIX calls: what it sends and
// receives are exactly the bytes on the line, socket or datagram.
#pragma once

#include "testbytes.h"
#include "unitsim.h"

#include <fcntl.h>
#include <string>

class CTestClient
{
public:
    CTestClient(unitsim::CUnitSim& sim, unitsim::Transport transport) : m_transport(transport)
    {
        using unitsim::Transport;
        switch (transport) {
        case Transport::Serial:
            m_fd = CFd(::open(sim.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
            break;
        case Transport::ModbusTcp:
            m_fd = ConnectTcp(sim.ModbusTcpPort());
            break;
        case Transport::RtuTcp:
            m_fd = ConnectTcp(sim.RtuTcpPort());
            break;
        case Transport::RtuUdp: {
            // Connected, so that only the unit's datagrams come in.
            m_fd = CFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            sockaddr_in unit = Loopback(sim.RtuUdpPort());
            if (::connect(m_fd.Get(), reinterpret_cast<sockaddr*>(&unit), sizeof unit) != 0)
                m_fd.Reset();
            break;
        }
        }
    }

    bool IsOpen() const { return m_fd.Get() >= 0; }
    int Fd() const { return m_fd.Get(); }
    unitsim::Transport Carrier() const { return m_transport; }

    bool Send(const std::vector<uint8_t>& bytes)
    {
        if (m_transport == unitsim::Transport::Serial)
            return ::write(m_fd.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        return SendAll(m_fd.Get(), bytes);
    }

    // Bytes until `count` are in or the time-out runs out (datagrams are taken whole).
    std::vector<uint8_t> Receive(size_t count, std::chrono::milliseconds timeout)
    {
        std::vector<uint8_t> got;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(m_fd.Get(), left))
                break;
            uint8_t buffer[1024];
            ssize_t n = ::read(m_fd.Get(), buffer, sizeof buffer);
            if (n <= 0) {
                m_ended = n == 0;
                break;
            }
            got.insert(got.end(), buffer, buffer + n);
            ++m_reads;
        }
        return got;
    }

    // True when the peer closed the stream (a read gave 0 bytes).
    bool Ended() const { return m_ended; }
    // Reads that brought bytes so far.
    size_t Reads() const { return m_reads; }

    // The RTU frame (with CRC) as this carrier sends it: for Modbus/TCP without the CRC and
    // behind the header with transaction id `id`.
    std::vector<uint8_t> Wire(const std::string& rtuHex, uint16_t id = 1) const
    {
        auto rtu = Hex(rtuHex);
        if (m_transport != unitsim::Transport::ModbusTcp)
            return rtu;
        rtu.resize(rtu.size() - 2);
        std::vector<uint8_t> out = {
            static_cast<uint8_t>(id >> 8),         static_cast<uint8_t>(id & 0xFF),        0, 0,
            static_cast<uint8_t>(rtu.size() >> 8), static_cast<uint8_t>(rtu.size() & 0xFF)};
        out.insert(out.end(), rtu.begin(), rtu.end());
        return out;
    }

private:
    unitsim::Transport m_transport;
    CFd m_fd;
    bool m_ended = false;
    size_t m_reads = 0;
};

inline const unitsim::Transport allCarriers[] = {unitsim::Transport::Serial, unitsim::Transport::ModbusTcp,
                                                 unitsim::Transport::RtuTcp, unitsim::Transport::RtuUdp};
