// The module's controls on the process's engine, with fake ports and a fake driver: a data-bound
// control starting the engine from its container's settings (and leaving an open connection
// alone when nothing changed), the engine control's properties, loading and port access, and
// the timer control's ticks.
#include "enginetest.h"

#include "../fakecontainer.h"

#include "framework/containerservices.h"
#include "framework/enginectrl.h"
#include "framework/timerctrl.h"

#include "com/dispatch.h"
#include "com/ocidl.h"
#include "com/propbag.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace enginetest;
using namespace fakecontainer;

namespace {

// Class id that the test control reports from GetClassID, so the control has an identity of its
// own when it is hosted.
DEFINE_GUID(CLSID_EngineTestCtrl, 0x5B0C1D2E, 0x3F40, 0x4152, 0x86, 0x97, 0xA8, 0xB9, 0xCA, 0xDB, 0xEC, 0x11);

// A request that only says it ran.
class CMarkerRequest : public CCommRequest
{
public:
    using CCommRequest::CCommRequest;
};

// A data-bound control that notes the requests the engine hands back to it.
class CEngineTestCtrl : public CPellinxCtrl
{
public:
    // One entry for each WM_COMM_REQUESTDONE the control's window receives, in the order they
    // arrive. The reopen test clears it before each step and then waits for one entry (the change)
    // and then two (its marker).
    std::vector<std::string> done;

    HRESULT GetClassID(LPCLSID clsid) override
    {
        *clsid = CLSID_EngineTestCtrl;
        return S_OK;
    }

protected:
    // The engine hands back the finished request as the message's wParam. Only the request's type
    // is read here, to tell the test's marker apart from every other request.
    afx_msg LRESULT OnRequestDone(WPARAM wParam, LPARAM)
    {
        auto* request = reinterpret_cast<CCommRequest*>(wParam);
        // Any request that is not a CMarkerRequest is recorded as "change", which covers the
        // request that StartCommunication hands to the engine.
        done.push_back(dynamic_cast<CMarkerRequest*>(request) ? "marker" : "change");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// Routes WM_COMM_REQUESTDONE to OnRequestDone and leaves every other message to CPellinxCtrl's
// map.
BEGIN_MESSAGE_MAP(CEngineTestCtrl, CPellinxCtrl)
ON_MESSAGE(WM_COMM_REQUESTDONE, &CEngineTestCtrl::OnRequestDone)
END_MESSAGE_MAP()

// The process's engine with fake ports and driver; its settings as they were afterwards.
class GlobalEngineTest : public ::testing::Test
{
protected:
    // The page window is the parent that Host activates controls in. Every set of serial ports the
    // engine asks for is a CFakePorts that records into m_calls and is made with S_OK.
    void SetUp() override
    {
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
        Engine().SetSerialPortsFactory([this](ISerialPorts** ports) {
            *ports = new CFakePorts(m_calls, S_OK);
            (*ports)->AddRef();
            return S_OK;
        });
        // A short TCP cycle keeps the waits in these tests brief.
        Engine().SetTcpCyclePeriod(10);
    }
    // The engine is the process's single engine, so each test leaves it as the next one expects:
    // COM2, 9600, even parity, slave 1, AutoStart on, and no port factory.
    void TearDown() override
    {
        Engine().StopThread();
        // This runs after StopThread, so draining and deleting leftover requests cannot race the
        // engine thread.
        while (CCommRequest* left = Engine().m_requestQueue.Remove())
            delete left;
        Engine().ApplyCommState(9600);
        Engine().SetParity(TRUE);
        Engine().SetCommPort("COM2");
        Engine().SetSlaveAddress(1);
        Engine().SetAutoStart(TRUE);
        Engine().SetSerialPortsFactory({});
        m_page.DestroyWindow();
    }
    // Every control in these tests reaches this same object, which is why TearDown puts its
    // settings back.
    static CCommEngine& Engine() { return GetCommEngine(); }

    // Gives the control the site and a window on the page.
    void Host(COleControl& control, CFakeSite* site)
    {
        // The client site is set first and the control is then activated in place inside the page,
        // in an 80 by 20 rectangle. A failed ASSERT ends Host early, and the calling test goes on.
        CComPtr<IOleObject> object = QueryOf<IOleObject>(control);
        ASSERT_TRUE(object);
        ASSERT_EQ(object->SetClientSite(site), S_OK);
        CRect rect(0, 0, 80, 20);
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, m_page.m_hWnd, &rect), S_OK);
    }
    // Closes the control without clearing its site. The site stays referenced by the test that
    // made it.
    static void Unhost(COleControl& control)
    {
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(control))
            object->Close(0);
    }
    // The fake ports record opens from the engine thread, so the count is read under the same
    // lock.
    size_t Opens()
    {
        std::lock_guard<std::mutex> guard(m_calls.lock);
        return m_calls.opens.size();
    }
    // Returns an empty string before any open. The tests use rfind(prefix, 0) == 0 as a
    // starts-with check on it.
    std::string LastOpen()
    {
        std::lock_guard<std::mutex> guard(m_calls.lock);
        return m_calls.opens.empty() ? std::string() : m_calls.opens.back();
    }

    CFakeDriver m_driver;
    SPortCalls m_calls;
    CBoxRecorder m_boxes;
    CWnd m_page;
};

// ---- A data-bound control starting the engine

TEST(PellinxCommParams, PortNamesCompareAsThePortSharingServerDoes)
{
    // Names like COMn compare without regard to case, while device paths compare exactly. "com10"
    // against "COM1" shows that a prefix is not a match.
    const struct
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Com2", "COM2", true},
        {"COM2", "COM3", false},
        {"com10", "COM1", false},
        {"/dev/ttyS0", "/dev/ttyS0", true},
        {"/dev/ttyS0", "/dev/ttys0", false},
        {"/dev/x", "/DEV/X", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SamePortName(c.a, c.b), c.same) << c.a << " " << c.b;
}

// On a closed engine, commMode 0 asks for nothing, so the parameters count as unchanged. Any open
// request counts as a change.
TEST(PellinxCommParams, WhatCountsAsUnchangedForAClosedAndAnHttpEngine)
{
    CCommEngine closed;
    SCommParams serial;
    serial.type = 0;
    serial.baudRate = 9600;
    serial.portName = "COM2";
    serial.evenParity = TRUE;
    serial.commMode = 0;
    EXPECT_TRUE(CommParamsUnchanged(serial, closed));
    serial.commMode = 1;
    EXPECT_FALSE(CommParamsUnchanged(serial, closed)) << "a closed engine is opened";

    // HTTP mode is a setting: without its thread the engine is closed, and is opened.
    CCommEngine web;
    // The HTTP address and station are stored without starting the thread. The same parameters
    // therefore still read as changed, because the engine is closed.
    web.SetHttpMode("127.0.0.1:1", "Station 1");
    SCommParams same;
    same.commMode = 1;
    same.type = 2;
    same.address = "127.0.0.1:1";
    EXPECT_FALSE(CommParamsUnchanged(same, web)) << "a stopped HTTP engine is opened";
    // Its thread running the HTTP cycle (on a host that refuses: passes fail, the cycle goes on).
    CBoxRecorder boxes;
    // The cycle runs against a port that refuses connections. As the comment above says, the
    // connection still counts as open once the thread runs.
    web.SetHttpCyclePeriod(50);
    ASSERT_TRUE(web.StartThread());
    ASSERT_TRUE(PumpUntil([&] { return web.IsConnectionOpen() != FALSE; }));
    // With the HTTP cycle running, a different host alone, or mode 2 instead of 1, leaves the
    // engine unchanged. Mode 0, or a connection type other than 2, counts as a change.
    const struct
    {
        const char* what;
        LONG mode;
        LONG type;
        const char* host;
        bool unchanged;
    } cases[] = {
        {"the host alone", 1, 2, "unit2", true},
        {"any nonzero mode counts as open", 2, 2, "127.0.0.1:1", true},
        {"mode 0 closes", 0, 2, "127.0.0.1:1", false},
        {"another connection type", 1, 1, "127.0.0.1:1", false},
    };
    for (const auto& c : cases) {
        SCommParams params;
        params.commMode = c.mode;
        params.type = c.type;
        params.address = c.host;
        EXPECT_EQ(CommParamsUnchanged(params, web), c.unchanged) << c.what;
    }
    // After the thread stops, the engine reads as closed again, so the same parameters that
    // matched before now read as changed.
    web.StopThread();
    EXPECT_FALSE(web.IsConnectionOpen());
    EXPECT_FALSE(CommParamsUnchanged(same, web)) << "stopped again: closed";
}

// An empty station file means the settings are written to the engine but the thread is not
// started.
TEST_F(GlobalEngineTest, StartCommunicationConfiguresAndStartsTheEngineOnlyWithAStation)
{
    CComPtr<CFakeSite> site(new CFakeSite);
    site->manager->portName = "COM3";
    site->manager->baudRate = 19200;
    site->manager->parity = 0;
    site->station->file = "";
    SHeld<CEngineTestCtrl> control;
    Host(*control, site);

    // No station: configured, not started.
    control->StartCommunication();
    EXPECT_STREQ(Engine().GetCommPort().GetString(), "COM3");
    EXPECT_EQ(Engine().GetBaudRate(), 19200u);
    EXPECT_FALSE(Engine().GetEvenParity());
    EXPECT_FALSE(Engine().IsThreadRunning());

    site->station->file = "/plant/unit.quorix";
    site->station->slave = 4;
    control->StartCommunication();
    EXPECT_EQ(Engine().GetSlaveAddress(), 4u);
    // The port is opened on the engine thread, so the test waits for it. The checked prefix covers
    // only port and baud rate.
    ASSERT_TRUE(PumpUntil([&] { return Opens() == 1; }));
    EXPECT_EQ(LastOpen().rfind("serial COM3 19200", 0), 0u) << LastOpen();
    ASSERT_TRUE(PumpUntil([&] { return Engine().HasPort(); }));

    // Mode 0 stops the engine and queues nothing.
    site->manager->commMode = 0;
    // Mode 0 goes straight to a stop instead of through the request queue, so the queue stays
    // empty.
    control->StartCommunication();
    EXPECT_FALSE(Engine().IsThreadRunning());
    EXPECT_EQ(Engine().m_requestQueue.GetCount(), 0u);
    Unhost(*control);
}

// commMode 2 is used because any nonzero mode counts as open.
TEST_F(GlobalEngineTest, AnOpenConnectionIsReopenedOnlyWhenPortBaudRateOrParityChanged)
{
    CComPtr<CFakeSite> site(new CFakeSite);
    site->manager->portName = "COM2";
    site->manager->baudRate = 9600;
    site->manager->parity = 1;
    site->manager->commMode = 2;
    site->station->file = "/plant/unit.quorix";
    SHeld<CEngineTestCtrl> control;
    Host(*control, site);
    control->StartCommunication();
    ASSERT_TRUE(PumpUntil([&] { return Engine().HasPort(); }));
    ASSERT_EQ(Opens(), 1u);

    // Each change is applied by the engine thread; a marker queued behind it runs once any
    // reopen it caused has happened.
    const struct
    {
        const char* what;
        const char* port;
        LONG baud;
        LONG parity;
        size_t opens;
        const char* lastOpen;
    } steps[] = {
        {"identical settings", "COM2", 9600, 1, 1, "serial COM2 9600"},
        {"the same port in another case", "Com2", 9600, 1, 1, "serial COM2 9600"},
        {"another port", "COM4", 9600, 1, 2, "serial COM4 9600"},
        {"another baud rate", "COM4", 38400, 1, 3, "serial COM4 38400"},
        {"another parity", "COM4", 38400, 0, 4, "serial COM4 38400"},
    };
    // Opens climbs only on a real change. "Com2" keeps it at 1, as SamePortName does. The port,
    // baud and parity steps take it to 2, 3 and 4. The parity step keeps the prefix "serial COM4
    // 38400", because parity is not part of the prefix.
    for (const auto& s : steps) {
        site->manager->portName = s.port;
        site->manager->baudRate = s.baud;
        site->manager->parity = s.parity;
        control->done.clear();
        control->StartCommunication();
        ASSERT_TRUE(PumpUntil([&] { return control->done.size() == 1; })) << s.what;
        // The marker is made with the control's window, so its completion reaches OnRequestDone as
        // "marker".
        Engine().m_requestQueue.Add(new CMarkerRequest(control->m_hWnd));
        ASSERT_TRUE(PumpUntil([&] { return control->done.size() == 2; })) << s.what;
        EXPECT_EQ(Opens(), s.opens) << s.what;
        EXPECT_EQ(LastOpen().rfind(s.lastOpen, 0), 0u) << s.what << ": " << LastOpen();
    }
    Unhost(*control);
}

// ---- The engine control

TEST_F(GlobalEngineTest, TheEngineControlLoadedWithoutPropertiesTakesTheDefaultsAndStarts)
{
    // Values different from the defaults are set first, so the empty bag is seen to overwrite
    // every one of them.
    Engine().SetCommPort("COM9");
    Engine().ApplyCommState(1200);
    Engine().SetParity(FALSE);
    Engine().SetSlaveAddress(9);
    SHeld<CCommEngineCtrl> control;
    CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*control);
    CComPtr<IPropertyBag> bag;
    // Attach takes over the reference that CreatePropertyBag returns, without adding another.
    bag.Attach(CreatePropertyBag({}));
    ASSERT_EQ(persist->Load(bag, nullptr), S_OK);
    // "Com2" in exactly this case is what a load with no properties leaves in the engine.
    EXPECT_STREQ(Engine().GetCommPort().GetString(), "Com2");
    EXPECT_EQ(Engine().GetBaudRate(), 9600u);
    EXPECT_TRUE(Engine().GetEvenParity());
    EXPECT_EQ(Engine().GetSlaveAddress(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Opens() == 1; }));
    EXPECT_EQ(LastOpen().rfind("serial Com2 9600", 0), 0u) << LastOpen();

    // AutoStart false: loaded, not started.
    Engine().StopThread();
    SHeld<CCommEngineCtrl> quiet;
    CComPtr<IPersistPropertyBag> quietPersist = QueryOf<IPersistPropertyBag>(*quiet);
    bag.Attach(CreatePropertyBag({{"AutoStart", "0"}, {"CommPort", "COM5"}, {"BaudRate", "0"}}));
    // StopThread above means that a thread still stopped here proves AutoStart "0" did not start
    // one. CommPort and BaudRate are still applied, and "0" is taken as a baud rate of 0.
    ASSERT_EQ(quietPersist->Load(bag, nullptr), S_OK);
    EXPECT_FALSE(Engine().IsThreadRunning());
    EXPECT_STREQ(Engine().GetCommPort().GetString(), "COM5");
    EXPECT_EQ(Engine().GetBaudRate(), 0u);
}

TEST_F(GlobalEngineTest, CommPortRestartsOnlyARunningEngine)
{
    SHeld<CCommEngineCtrl> control;
    CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*control);
    ASSERT_TRUE(dispatch);
    // The value is put through IDispatch by name, as a script would set it. The VARIANT is copied
    // into a one-element argument list.
    auto put = [&](const char* name, VARIANT value) {
        std::vector<VARIANT> args{value};
        return InvokeByName(dispatch, name, DISPATCH_PROPERTYPUT, {args.data(), args.size()}, nullptr);
    };
    VARIANT port;
    VariantInit(&port);
    port.vt = VT_BSTR;
    port.bstrVal = Bstr("COM6");
    EXPECT_EQ(put("CommPort", port), S_OK);
    // VariantClear frees the BSTR that Bstr allocated once the call is done with it.
    VariantClear(&port);
    EXPECT_STREQ(Engine().GetCommPort().GetString(), "COM6");
    EXPECT_EQ(Opens(), 0u) << "a stopped engine only keeps the text";

    VARIANT result;
    VariantInit(&result);
    // Open reports VARIANT_TRUE and starts the engine. The port is opened later, on the engine
    // thread.
    ASSERT_EQ(InvokeByName(dispatch, "Open", DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return Engine().HasPort(); }));
    port.vt = VT_BSTR;
    port.bstrVal = Bstr("COM7");
    EXPECT_EQ(put("CommPort", port), S_OK);
    VariantClear(&port);
    // A second open to COM7 shows that the running engine was restarted with the new port.
    ASSERT_TRUE(PumpUntil([&] { return Opens() == 2; }));
    EXPECT_EQ(LastOpen().rfind("serial COM7", 0), 0u) << LastOpen();
    ASSERT_EQ(InvokeByName(dispatch, "Close", DISPATCH_METHOD, {}, nullptr), S_OK);
    EXPECT_FALSE(Engine().IsThreadRunning());
}

TEST_F(GlobalEngineTest, AnAccessTakenThroughTheControlIsGivenBackWhenTheControlGoes)
{
    // Holding the control in a unique_ptr lets the test destroy it partway through, with reset.
    auto control = std::make_unique<SHeld<CCommEngineCtrl>>();
    LONG handle = 0;
    // Without a port: -1, nothing held, and a release gives back nothing.
    EXPECT_EQ((*control)->GetCommAccess(&handle), S_OK);
    // With no port open, the handle is -1 and no access is taken from the ports.
    EXPECT_EQ(handle, -1);
    EXPECT_EQ((*control)->ReleaseCommAccess(), S_OK);
    EXPECT_EQ(m_calls.releases.load(), 0);

    VARIANT_BOOL started = VARIANT_FALSE;
    (*control)->Open(&started);
    ASSERT_TRUE(PumpUntil([&] { return Engine().HasPort(); }));
    const int accessesBefore = m_calls.accesses.load();
    const int releasesBefore = m_calls.releases.load();
    EXPECT_EQ((*control)->GetCommAccess(&handle), S_OK);
    // The handle that comes back from the fake ports once the engine holds a port.
    EXPECT_EQ(handle, 0x4242);
    EXPECT_EQ((*control)->GetCommAccess(&handle), S_OK);
    // Each GetCommAccess reaches the ports, so two calls count two accesses, while one
    // ReleaseCommAccess gives back only one.
    EXPECT_EQ(m_calls.accesses.load(), accessesBefore + 2);
    EXPECT_EQ((*control)->ReleaseCommAccess(), S_OK);
    EXPECT_EQ(m_calls.releases.load(), releasesBefore + 1);
    // The page goes with one access still held: the control gives it back.
    control.reset();
    // Destroying the control gives back the one access still held, which makes two releases in
    // all.
    EXPECT_EQ(m_calls.releases.load(), releasesBefore + 2);
}

// ---- The timer control

class CEventCounter : public CComObjectRoot<IDispatch>
{
public:
    // Called inside a tick, so a test can act from within the event.
    std::function<void()> onTick;
    int ticks = 0;

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Only kTimerEventTick is counted. Any other dispatch id is accepted and ignored.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id == kTimerEventTick) {
            ++ticks;
            if (onTick)
                onTick();
        }
        return S_OK;
    }

protected:
    // The control's events arrive through its event interface.
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        // The timer's connection point hands out its events interface, so the sink must answer
        // that interface with its IDispatch for Advise to accept it.
        if (!IsEqualIID(iid, DIID_DTimerEvents))
            return CComObjectRoot::QueryOtherInterface(iid, object);
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
};

class TimerTest : public GlobalEngineTest
{
protected:
    void SetUp() override
    {
        GlobalEngineTest::SetUp();
        // The timer is hosted before its connection point is looked up, and the counter is advised
        // on it.
        Host(*m_timer, m_site);
        CComPtr<IConnectionPointContainer> container = QueryOf<IConnectionPointContainer>(*m_timer);
        ASSERT_TRUE(container);
        ASSERT_EQ(container->FindConnectionPoint(DIID_DTimerEvents, &m_point), S_OK);
        ASSERT_EQ(m_point->Advise(static_cast<IDispatch*>(m_events.Get()), &m_cookie), S_OK);
    }
    void TearDown() override
    {
        // The sink is unadvised before the timer is closed and the base class tears down the
        // engine and the page.
        m_point->Unadvise(m_cookie);
        m_point.Release();
        Unhost(*m_timer);
        GlobalEngineTest::TearDown();
    }
    // The period is put through IDispatch, so the property's own check decides the HRESULT.
    HRESULT PutPeriod(LONG period)
    {
        CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_timer);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = period;
        std::vector<VARIANT> args{value};
        return InvokeByName(dispatch, "Period", DISPATCH_PROPERTYPUT, {args.data(), args.size()}, nullptr);
    }

    CComPtr<CFakeSite> m_site{new CFakeSite};
    SHeld<CTimerCtrl> m_timer;
    CComPtr<CEventCounter> m_events{new CEventCounter};
    CComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

TEST_F(TimerTest, TicksEveryPeriodAndStopsAtOnceWhenDisabled)
{
    EXPECT_EQ(PutPeriod(20), S_OK);
    // With a period of 20, three ticks arrive well within the wait.
    ASSERT_TRUE(PumpUntil([&] { return m_events->ticks >= 3; }));

    // Disabled from inside a tick: no further tick, even with a due one pending.
    m_events->onTick = [&] { m_timer->SetEnabledProperty(VARIANT_FALSE); };
    const int before = m_events->ticks;
    ASSERT_TRUE(PumpUntil([&] { return m_events->ticks > before; }));
    const int stoppedAt = m_events->ticks;
    m_events->onTick = nullptr;
    // PumpUntil with a limit of 200 is expected to fail, which shows that no tick arrived after
    // the one that disabled the timer.
    EXPECT_FALSE(PumpUntil([&] { return m_events->ticks > stoppedAt; }, 200));

    m_timer->SetEnabledProperty(VARIANT_TRUE);
    ASSERT_TRUE(PumpUntil([&] { return m_events->ticks > stoppedAt; }));
}

TEST_F(TimerTest, PeriodZeroIsTakenAndANegativePeriodRefused)
{
    // A period of 0 is accepted and still produces ticks.
    EXPECT_EQ(PutPeriod(0), S_OK);
    EXPECT_EQ(m_timer->GetPeriod(), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_events->ticks >= 2; }));
    // A negative period is refused with CTL_E_INVALIDPROPERTYVALUE, and the stored period stays 0.
    EXPECT_EQ(PutPeriod(-1), CTL_E_INVALIDPROPERTYVALUE);
    EXPECT_EQ(m_timer->GetPeriod(), 0);
}

TEST_F(TimerTest, ABagWithoutPeriodKeepsTheDefault)
{
    SHeld<CTimerCtrl> loaded;
    CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*loaded);
    CComPtr<IPropertyBag> bag;
    bag.Attach(CreatePropertyBag({{"Enabled", "0"}}));
    ASSERT_EQ(persist->Load(bag, nullptr), S_OK);
    // A bag with no Period keeps 1000, while Enabled "0" is applied.
    EXPECT_EQ(loaded->GetPeriod(), 1000);
    EXPECT_FALSE(loaded->GetEnabled());

    SHeld<CTimerCtrl> negative;
    persist = QueryOf<IPersistPropertyBag>(*negative);
    // A negative Period in a bag does not fail the load. The default of 1000 stays, and a later
    // load of 250 on the same control is taken.
    bag.Attach(CreatePropertyBag({{"Period", "-5"}}));
    ASSERT_EQ(persist->Load(bag, nullptr), S_OK);
    EXPECT_EQ(negative->GetPeriod(), 1000);
    bag.Attach(CreatePropertyBag({{"Period", "250"}}));
    ASSERT_EQ(persist->Load(bag, nullptr), S_OK);
    EXPECT_EQ(negative->GetPeriod(), 250);
}

} // namespace
