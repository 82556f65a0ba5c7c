// The simulated unit on its four carriers (a pseudo-terminal line, Modbus/TCP, RTU over TCP,
// RTU over UDP), for the tests that run one table of cases on each of them.
#pragma once

#include "pellin.h"
#include "unitsim.h"

#include <chrono>
#include <thread>
#include <vector>

namespace carriertest {

enum Carrier { Serial, ModbusTcp, RtuTcp, RtuUdp, CarrierCount };
inline const char* const kCarrierNames[] = {"serial", "Modbus/TCP", "RTU over TCP", "RTU over UDP"};

class CCarrierUnit
{
public:
    explicit CCarrierUnit(uint8_t station = 1)
    {
        unitsim::CUnitSimOptions options;
        options.station = station;
        m_started = m_sim.Start(options);
    }
    ~CCarrierUnit() { m_sim.Stop(); }
    CCarrierUnit(const CCarrierUnit&) = delete;
    CCarrierUnit& operator=(const CCarrierUnit&) = delete;

    bool Started() const { return m_started; }
    unitsim::CUnitSim& Sim() { return m_sim; }

    // A new connection to the unit over a carrier, with the reply time-out given.
    PellinHandle Open(Carrier carrier, int timeoutMs)
    {
        PellinHandle handle = PELLIN_INVALID_HANDLE;
        switch (carrier) {
        case Serial:
            handle = PellinOpenComA(m_sim.PtyPath().c_str(), 19200, 0, 8, 1);
            break;
        case ModbusTcp:
            handle = PellinOpenSocketExA("127.0.0.1", m_sim.ModbusTcpPort(), PELLIN_SOCKET_MODBUS_TCP);
            break;
        case RtuTcp:
            handle = PellinOpenSocketExA("127.0.0.1", m_sim.RtuTcpPort(), PELLIN_SOCKET_RTU_TCP);
            break;
        case RtuUdp:
            handle = PellinOpenSocketExA("127.0.0.1", m_sim.RtuUdpPort(), PELLIN_SOCKET_RTU_UDP);
            break;
        default:
            break;
        }
        if (handle != PELLIN_INVALID_HANDLE)
            PellinSetTimeout(handle, timeoutMs);
        return handle;
    }

    // The requests the unit logged, once no more came for a moment.
    std::vector<unitsim::CRequestRecord> SettledLog(size_t atLeast)
    {
        m_sim.WaitForRequests(atLeast, std::chrono::milliseconds(1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return m_sim.RequestLog();
    }

private:
    unitsim::CUnitSim m_sim;
    bool m_started = false;
};

} // namespace carriertest
