// The fixture of the tests that run the driver against the simulated unit: the unit started
// in-process from its description, the driver opened on it over a pseudo-terminal or
// Modbus/TCP, and both closed after each test.
#pragma once

#include "pellin.h"

#include "base/lasterror.h"
#include "unitsim.h"

#include <gtest/gtest.h>

#include <string>

#ifndef ASSERT_DRIVER
#define ASSERT_DRIVER(call) ASSERT_TRUE(call) << #call << ": error 0x" << std::hex << GetLastError()
#endif

namespace simtest {

enum class Carrier { Serial, ModbusTcp };

inline std::string Carriers(const testing::TestParamInfo<Carrier>& info)
{
    return info.param == Carrier::Serial ? "Serial" : "ModbusTcp";
}

template <class Param> class CUnitSimTest : public testing::TestWithParam<Param>
{
protected:
    // A failure here ends the test before its body runs.
    void StartAndOpen(const std::string& unitText, Carrier carrier)
    {
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        if (carrier == Carrier::Serial)
            m_handle = PellinOpenComA(m_sim.PtyPath().c_str(), 19200, 0, 8, 1);
        else
            m_handle = PellinOpenSocketExA("127.0.0.1", m_sim.ModbusTcpPort(), PELLIN_SOCKET_MODBUS_TCP);
        ASSERT_NE(m_handle, PELLIN_INVALID_HANDLE) << "error 0x" << std::hex << GetLastError();
        ASSERT_TRUE(PellinSetTimeout(m_handle, 2000));
    }
    void TearDown() override
    {
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinCloseCom(m_handle);
        m_sim.Stop();
    }

    unitsim::CUnitSim m_sim;
    PellinHandle m_handle = PELLIN_INVALID_HANDLE;
};

} // namespace simtest
