// The Modem object against the simulated modem: the events a client is told, in order, for
// each way a call can go, and the connected call's line as a shared port.
#include "modemsupport.h"

#include "pellin.h"

#include "kernel/sync.h"
#include "registry/registry.h"
#include "telephony/devconfig.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using namespace pstest;
using namespace std::chrono_literals;

namespace {

const std::string kProbe = PORTSHARE_PROBE;

using Events = std::vector<std::string>;

class ModemTest : public ModemFixture
{
protected:
    // Waits for the modem to be set up to answer calls (its last set-up line came).
    bool WaitForWatching(unitsim::CSimModem& sim, size_t setups = 1)
    {
        return sim.WaitFor(
            [&] {
                size_t n = 0;
                for (const std::string& command : sim.Commands())
                    n += command.rfind("AT+IFC", 0) == 0;
                return n >= setups;
            },
            5s);
    }
};

TEST_F(ModemTest, DialOutcomesAsEvents)
{
    const Events refused = {"Status DroppingLine", "Status ClosingCall", "Status Idle", "Disconnected 1 0x0"};
    struct CCase
    {
        unitsim::DialOutcome outcome;
        const char* failure; // the event the failed dial gives, none for a connection
    };
    const CCase cases[] = {
        {unitsim::DialOutcome::Connect, nullptr},
        // A busy number is a failed dial, not a disconnected call, and its call is released.
        {unitsim::DialOutcome::Busy, "Failed 0x1"},
        {unitsim::DialOutcome::NoCarrier, "Failed 0x40"},
        {unitsim::DialOutcome::NoDialtone, "Failed 0x1000"},
        {unitsim::DialOutcome::NoAnswer, "Failed 0x40"},
        {unitsim::DialOutcome::Error, "Failed 0x80"},
    };
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    ASSERT_TRUE(modem);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.failure ? c.failure : "connect");
        log->Clear();
        m_sim->QueueOutcome(c.outcome);
        ASSERT_TRUE(Dial(modem, "0123"));
        Events expected = {"Status Owned", "Status Dialing"};
        if (!c.failure) {
            expected.insert(expected.end(), {"Status Connected", "Connected port incoming=0"});
            ASSERT_TRUE(log->WaitFor(expected.back()));
            EXPECT_EQ(log->Events(), expected);
            HangUp(modem, *log);
            expected.insert(expected.end(), refused.begin(), refused.end());
        } else {
            expected.push_back(c.failure);
            expected.insert(expected.end(), refused.begin(), refused.end());
            ASSERT_TRUE(log->WaitFor(expected.back()));
        }
        EXPECT_EQ(log->Events(), expected);
        EXPECT_FALSE(m_sim->InCall());
    }
}

TEST_F(ModemTest, ACallEndedByEitherSideOrByTheModemGoing)
{
    struct CCase
    {
        const char* what;
        std::function<void(IModem*)> end;
        Events expected;
    };
    const CCase cases[] = {
        {"hang-up",
         [](IModem* modem) { EXPECT_EQ(modem->Hangup(), S_OK); },
         {"Status DroppingLine", "Status ClosingCall", "Status Idle", "Disconnected 1 0x0"}},
        // The far end's hang-up, then the end of the drop that follows: two disconnections.
        {"remote hang-up",
         [this](IModem*) { m_sim->HangUpRemote(); },
         {"Disconnected 1 0x1", "Status DroppingLine", "Status ClosingCall", "Status Idle",
          "Disconnected 1 0x0"}},
        {"modem unplugged",
         [this](IModem*) { m_sim->Unplug(); },
         {"Disconnected 1 0x800", "Status DroppingLine", "Status ClosingCall", "Status Idle",
          "Disconnected 1 0x0"}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<CEventLog> log;
        CComPtr<IModem> modem = MakeModem(1, log);
        ASSERT_TRUE(Dial(modem, "0123"));
        ASSERT_TRUE(log->WaitFor("Connected port incoming=0"));
        CComPtr<ISerialPort> port = log->Port();
        log->Clear();
        c.end(modem);
        ASSERT_TRUE(log->WaitFor(c.expected.back()));
        EXPECT_EQ(log->Events(), c.expected);
        // The call's port is closed with it.
        void* handle = nullptr;
        EXPECT_EQ(port->GetAccess(&handle), E_NOTOPEN);
        port.Release();
        modem->Unadvise();
        modem.Release();
        m_sim->Replug();
    }
}

TEST_F(ModemTest, ALineClosedUnderAConnectedCallLetsGoOfTheCallAndItsPort)
{
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    ASSERT_TRUE(Dial(modem, "0123"));
    ASSERT_TRUE(log->WaitFor("Connected port incoming=0"));
    CComPtr<ISerialPort> port = log->Port();
    log->Clear();
    // The telephony layer closes the line while the call is up, as for a device it lost.
    static_cast<portshare::CModem*>(modem.Get())->OnLineMessage(0, LINE_CLOSE, 0, 0, 0);
    const Events expected = {"Status Idle", "Disconnected 1 0x800"};
    EXPECT_EQ(log->Events(), expected);
    void* handle = nullptr;
    EXPECT_EQ(port->GetAccess(&handle), E_NOTOPEN);
    // The call was let go, hence hung up; the modem dials again.
    EXPECT_TRUE(m_sim->WaitFor([&] { return !m_sim->InCall(); }, 10s));
    log->Clear();
    ASSERT_TRUE(Dial(modem, "0123"));
    EXPECT_TRUE(log->WaitFor("Connected port incoming=0"));
    HangUp(modem, *log);
}

TEST_F(ModemTest, AnIncomingCallIsAnsweredAndItsLineHandedOver)
{
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log, 2);
    ASSERT_TRUE(WaitForWatching(*m_sim));
    m_sim->Ring("0612345678");
    const Events expected = {"Status Offering", "Status Connected", "Connected port incoming=1"};
    ASSERT_TRUE(log->WaitFor(expected.back()));
    EXPECT_EQ(log->Events(), expected);
    LONG value = 0;
    EXPECT_EQ(log->Port()->Read(1, PELLIN_UNIT_WORD, 0x10, &value), S_OK);
    EXPECT_EQ(value, 1234);
    HangUp(modem, *log);
    // The line waits for the next call again.
    ASSERT_TRUE(WaitForWatching(*m_sim, 2));
    log->Clear();
    m_sim->Ring("0612345678");
    EXPECT_TRUE(log->WaitFor("Connected port incoming=1"));
    HangUp(modem, *log);
}

TEST_F(ModemTest, ALineThatCannotOpenFailsTheDialAndRecovers)
{
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    m_sim->Unplug();
    ASSERT_TRUE(Dial(modem, "0123", E_TAPIFAILED));
    const Events expected = {"Status Owned", "Status DroppingLine", "Status ClosingCall",
                             "Status Idle",  "Failed 0x80000042",   "Status Idle"};
    EXPECT_EQ(log->Events(), expected);
    m_sim->Replug();
    log->Clear();
    ASSERT_TRUE(Dial(modem, "0123"));
    EXPECT_TRUE(log->WaitFor("Connected port incoming=0"));
    HangUp(modem, *log);
}

TEST_F(ModemTest, ACallWithoutAPortIsNeverReportedConnected)
{
    // A device name too long for the machine's table of shared lines: the attach fails, so the
    // call is a failed connection, and it is ended and released.
    const std::string longName = m_rig.Dir() + "/" + std::string(60, 'l');
    ASSERT_EQ(symlink(m_rig.LinkOf(1).c_str(), longName.c_str()), 0);
    ASSERT_TRUE(m_rig.SetString(1, "Device", longName));
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    ASSERT_TRUE(Dial(modem, "0123"));
    const Events expected = {"Status Owned",        "Status Dialing",     "Failed 0x800700CE",
                             "Status DroppingLine", "Status ClosingCall", "Status Idle",
                             "Disconnected 1 0x0"};
    ASSERT_TRUE(log->WaitFor(expected.back()));
    EXPECT_EQ(log->Events(), expected);
    EXPECT_FALSE(m_sim->InCall());
}

TEST_F(ModemTest, ALineThatHangsUpAsItConnectsEndsTheCall)
{
    // Whether the line is gone before it could be handed over (a failed connection) or just
    // after (a connection, then its end), the client never gets a call without a port, and the
    // call is released.
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        log->Clear();
        m_sim->QueueOutcome(unitsim::DialOutcome::ConnectThenDrop);
        ASSERT_TRUE(Dial(modem, "0123"));
        ASSERT_TRUE(log->WaitFor("Disconnected 1 0x0")) << ::testing::PrintToString(log->Events());
        const Events events = log->Events();
        const bool connected =
            std::find(events.begin(), events.end(), "Connected port incoming=0") != events.end();
        EXPECT_EQ(std::find(events.begin(), events.end(), "Connected null incoming=0"), events.end());
        EXPECT_EQ(std::find(events.begin(), events.end(), "Status Connected") != events.end(), connected);
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.rfind("Failed", 0) == 0; }),
                  connected ? 0 : 1);
        EXPECT_EQ(static_cast<portshare::CModem*>(modem.Get())->Status(), Idle);
    }
}

TEST_F(ModemTest, TheConnectedLineIsAPortAnotherProcessAttachesTo)
{
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    ASSERT_TRUE(Dial(modem, "+33 (1) 23456789"));
    ASSERT_TRUE(log->WaitFor("Connected port incoming=0"));
    CComPtr<ISerialPort> port = log->Port();
    // A JBus read through the call's line reaches the unit.
    LONG* values = nullptr;
    ASSERT_EQ(port->BlockRead(1, PELLIN_UNIT_WORD, 0x10, 2, &values), S_OK);
    EXPECT_EQ(values[0], 1234);
    EXPECT_EQ(values[1], 42);
    CoTaskMemFree(values);

    // Another process has the line from this one through the table of shared lines.
    CProcess probe(kProbe, {});
    std::string line;
    ASSERT_TRUE(probe.ReadLine(line));
    const std::string link = m_rig.LinkOf(1);
    EXPECT_EQ(Fields(probe.Ask("open " + link + " 9600 2000"))["hr"], "0x00000000");
    EXPECT_EQ(Fields(probe.Ask("read 17"))["value"], "42");
    EXPECT_EQ(Fields(probe.Ask("slot " + link))["pids"],
              std::to_string(getpid()) + "," + std::to_string(probe.Pid()) + ",");
    LONG value = 0;
    EXPECT_EQ(port->Read(1, PELLIN_UNIT_WORD, 0x10, &value), S_OK);
    EXPECT_EQ(value, 1234);
    probe.Send("quit");
    probe.Finish();
    port.Release();
    HangUp(modem, *log);
}

TEST_F(ModemTest, AnswersOfTheMethods)
{
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    LONG device = -2;
    EXPECT_EQ(modem->GetDeviceId(&device), S_OK);
    EXPECT_EQ(device, 0);
    EXPECT_EQ(modem->Advise(log, 0), E_FAIL);
    EXPECT_EQ(modem->Advise(log, 12), E_INVALIDARG);
    EXPECT_EQ(modem->Advise(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(modem->AsyncHangup(), S_FALSE);
    EXPECT_EQ(modem->Hangup(), S_OK);
    EXPECT_EQ(modem->Dial(nullptr), E_FAIL);
    // Nothing outside the dial alphabet reaches the modem, and nothing changes.
    for (const char* number : {"0123;H", "0123\rATZ", "0123\nATH", "", "12 S0=1"})
        Dial(modem, number, E_INVALIDARG);
    EXPECT_TRUE(log->Events().empty());
    for (const std::string& command : m_sim->Commands())
        EXPECT_NE(command.rfind("ATD", 0), 0u) << command;

    ASSERT_TRUE(Dial(modem, "0123"));
    Dial(modem, "0456", E_BADDIAL);
    ASSERT_TRUE(log->WaitFor("Connected port incoming=0"));
    Dial(modem, "0456", E_BADDIAL);
    HangUp(modem, *log);

    CComPtr<IModem> unknown;
    ASSERT_EQ(CreateComObject<portshare::CModem>(IID_IModem, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown->Create(99, nullptr, 0), E_MODEMNOTFOUND);
    EXPECT_EQ(unknown->GetDeviceId(&device), S_OK);
    EXPECT_EQ(device, -1);
    EXPECT_EQ(unknown->Create(0, nullptr, 0), E_INVALIDARG);
}

TEST_F(ModemTest, ModemsFoundByNameExactlyOrByTheLastOneItBegins)
{
    ASSERT_NE(m_rig.AddModem(2, "Line modem B"), nullptr);
    ASSERT_NE(m_rig.AddModem(3, "LINE MODEM"), nullptr);
    ASSERT_NE(m_rig.AddModem(4, "Line modem C"), nullptr);
    struct CCase
    {
        const char* name;
        LONG device;
    };
    const CCase cases[] = {
        {"line modem", 2},   // the exact name, in another case, wins wherever it stands
        {"Line mod", 3},     // else the last line whose name begins with it
        {"Line modem B", 1}, // an exact name
        {"Modem", -1},
    };
    for (const CCase& c : cases) {
        CComPtr<IModem> modem;
        ASSERT_EQ(CreateComObject<portshare::CModem>(IID_IModem, reinterpret_cast<void**>(&modem)), S_OK);
        CBstr name(c.name);
        EXPECT_EQ(modem->Create(0, name, 0), c.device < 0 ? E_MODEMNOTFOUND : S_OK) << c.name;
        LONG device = -2;
        modem->GetDeviceId(&device);
        EXPECT_EQ(device, c.device) << c.name;
    }
}

TEST_F(ModemTest, ErrorControlChangesTheStoredConfigurationOnlyWhenItChanges)
{
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    auto options = [&]() -> DWORD {
        HKEY key = nullptr;
        BYTE blob[256] = {};
        DWORD size = sizeof blob;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QX_MODEMS_KEY "\\1", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0xFFFFFFFF;
        const LONG rc = RegQueryValueExA(key, "DevConfig", nullptr, nullptr, blob, &size);
        RegCloseKey(key);
        DWORD value = 0xFFFFFFFF;
        if (rc == ERROR_SUCCESS && size >= 96)
            std::memcpy(&value, blob + 92, 4); // MODEMSETTINGS.dwPreferredModemOptions
        return value;
    };
    EXPECT_EQ(options(), 0xFFFFFFFFu); // nothing stored yet: the default is used
    EXPECT_EQ(modem->SetErrorControl(0), S_OK);
    EXPECT_EQ(options(), DWORD(MDM_FLOWCONTROL_HARD));
    EXPECT_EQ(modem->SetErrorControl(5), S_OK);
    EXPECT_EQ(options(), DWORD(MDM_FLOWCONTROL_HARD | MDM_ERROR_CONTROL));
    // A SetErrorControl that changes nothing writes nothing (the value removed stays away).
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, QX_MODEMS_KEY "\\1", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(key, "DevConfig"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(modem->SetErrorControl(1), S_OK);
    EXPECT_EQ(options(), 0xFFFFFFFFu);
    // And the modem is told at its next set-up.
    ASSERT_TRUE(Dial(modem, "0123"));
    ASSERT_TRUE(log->WaitFor("Connected port incoming=0"));
    EXPECT_TRUE(m_sim->WaitForCommand("AT+IFC=2,2;+ES=3,0,2;+DS=0,0", 1s));
    HangUp(modem, *log);
}

TEST_F(ModemTest, AClientThatCallsBackFromAnEventDoesNotDeadlock)
{
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    // The client's handler waits for its other thread, which calls into the modem meanwhile.
    std::atomic<bool> answered{true};
    log->m_onStatus = [&](LONG status) {
        if (status != Dialing)
            return;
        std::thread other([&] {
            LONG device = 0;
            modem->GetDeviceId(&device);
        });
        // A modem that fired this under its lock would keep the other thread waiting for ever.
        auto done = std::async(std::launch::async, [&] { other.join(); });
        answered = done.wait_for(5s) == std::future_status::ready;
        if (!answered)
            other.detach();
    };
    ASSERT_TRUE(Dial(modem, "0123"));
    EXPECT_TRUE(answered);
    ASSERT_TRUE(log->WaitFor("Connected port incoming=0"));
    log->m_onStatus = nullptr;
    HangUp(modem, *log);
}

TEST_F(ModemTest, TheLastReleaseInsideAnEventEndsTheThreadWithoutWaiting)
{
    CComPtr<CEventLog> log;
    CComPtr<IModem> modem = MakeModem(1, log);
    ASSERT_TRUE(Dial(modem, "0123"));
    ASSERT_TRUE(log->WaitFor("Connected port incoming=0"));
    const DWORD first = portshare::ModemManager().ThreadId();
    ASSERT_NE(first, 0u);
    // The client lets go of the modem from the telephony thread, in the hang-up's event.
    IModem* raw = modem.Detach();
    log->m_onDisconnected = [&] {
        if (raw)
            std::exchange(raw, nullptr)->Release();
    };
    const auto start = std::chrono::steady_clock::now();
    m_sim->HangUpRemote();
    ASSERT_TRUE(log->WaitForEvent("Disconnected 1 0x1"));
    // The modem went on the telephony thread; the thread ended without waiting for itself.
    const auto deadline = std::chrono::steady_clock::now() + 4s;
    while (portshare::ModemManager().UseCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(portshare::ModemManager().UseCount(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // A new modem starts a new thread at once.
    CComPtr<CEventLog> next;
    CComPtr<IModem> again = MakeModem(1, next);
    EXPECT_NE(portshare::ModemManager().ThreadId(), 0u);
    EXPECT_NE(portshare::ModemManager().ThreadId(), first);
}

} // namespace
