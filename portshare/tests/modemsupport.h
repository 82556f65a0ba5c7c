// Helpers of the modem tests: an event sink that writes down what a modem tells, and a fixture
// with a simulated unit, simulated modems in front of it and their configuration.
#ifndef QX_PORTSHARE_TESTS_MODEMSUPPORT_H
#define QX_PORTSHARE_TESTS_MODEMSUPPORT_H

#include "modem.h"
#include "modemmanager.h"
#include "multipellin.h"
#include "support.h"

#include "modemrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pstest {

/* The events of a modem as lines: "Status Owned", "Connected port incoming=0",
 * "Disconnected 1 0x1", "Failed 0x40". */
class CEventLog : public CComObjectRoot<IModemEvents>
{
public:
    HRESULT OnStatusChange(LONG nNewStatus) override
    {
        Add(std::string("Status ") + portshare::ModemStatusName(nNewStatus));
        if (m_onStatus)
            m_onStatus(nNewStatus);
        return S_OK;
    }
    HRESULT OnConnected(ISerialPort* pSerialPort, LONG bIncomingCall) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_port = pSerialPort;
        }
        Add(std::string("Connected ") + (pSerialPort ? "port" : "null") +
            " incoming=" + std::to_string(bIncomingCall));
        return S_OK;
    }
    HRESULT OnDisconnected(LONG bSuccess, ULONG dwErrorCode) override
    {
        Add("Disconnected " + std::to_string(bSuccess) + " " + Hex(dwErrorCode));
        if (m_onDisconnected)
            m_onDisconnected();
        return S_OK;
    }
    HRESULT OnConnectionFailed(ULONG dwErrorCode) override
    {
        Add("Failed " + Hex(dwErrorCode));
        return S_OK;
    }

    static std::string Hex(ULONG value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", unsigned(value));
        return text;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
        m_port.Release();
    }
    /* Waits until the events end with the given one. */
    bool WaitFor(const std::string& last, std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout,
                                  [&] { return !m_events.empty() && m_events.back() == last; });
    }
    /* Waits until the event has come, whatever came after it. */
    bool WaitForEvent(const std::string& event, std::chrono::milliseconds timeout = std::chrono::seconds(15))
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] {
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
    }
    CComPtr<ISerialPort> Port()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_port;
    }
    // Hooks run on the thread that fires the event.
    std::function<void(LONG)> m_onStatus;
    std::function<void()> m_onDisconnected;

private:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    CComPtr<ISerialPort> m_port;
};

/* A simulated unit with modems in front of it, the first one configured as permanent id 1. */
class ModemFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_rig.StartUnit("word 0x0010 1234 42\n", error)) << error;
        m_sim = m_rig.AddModem(1, "Line modem A");
        ASSERT_NE(m_sim, nullptr);
    }
    void TearDown() override
    {
        // Every object of a test is gone by now (the telephony thread may still be returning
        // from the event that let the last one go), and the telephony thread with them.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (portshare::ModemManager().UseCount() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(portshare::ModemManager().UseCount(), 0);
    }

    /* A Modem bound to a permanent id, advised to a new event log. */
    CComPtr<IModem> MakeModem(LONG id, CComPtr<CEventLog>& log, LONG flags = 0, HRESULT expected = S_OK)
    {
        CComPtr<IModem> modem;
        EXPECT_EQ(CreateComObject<portshare::CModem>(IID_IModem, reinterpret_cast<void**>(&modem)), S_OK);
        if (!modem)
            return modem;
        EXPECT_EQ(modem->Create(id, nullptr, flags), expected);
        EXPECT_EQ(CreateComObject<CEventLog>(IID_IModemEvents, reinterpret_cast<void**>(&log)), S_OK);
        EXPECT_EQ(modem->Advise(log, 0), S_OK);
        return modem;
    }
    /* Hangs up a connected modem and waits until it is idle again. */
    void HangUp(IModem* modem, CEventLog& log)
    {
        EXPECT_EQ(modem->Hangup(), S_OK);
        EXPECT_TRUE(log.WaitFor("Disconnected 1 0x0")) << testing::PrintToString(log.Events());
    }
    static bool Dial(IModem* modem, const char* number, HRESULT expected = S_OK)
    {
        CBstr text(number);
        const HRESULT hr = modem->Dial(text);
        EXPECT_EQ(hr, expected) << number;
        return hr == expected;
    }

    qxtesting::CModemRig m_rig;
    unitsim::CSimModem* m_sim = nullptr;
};

} // namespace pstest

#endif
