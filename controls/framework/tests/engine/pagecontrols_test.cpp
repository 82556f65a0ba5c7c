// A page as a browser makes it, without the viewer: the module's test library registered in a
// private store, an engine control (a socket to the simulated unit, started as its properties
// load) and the data-bound test control on one page, which shows the unit's value, and its
// failure when the unit falls silent.
#include "enginetest.h"

#include "unitsim.h"

#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/propbag.h"
#include "kernel/testing/tempdir.h"
#include "ui/olecontrol.h"
#include "ui/wnd.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace enginetest;

namespace {

using SParams = std::vector<std::pair<std::string, std::string>>;

class PellinxPage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_store = new qxtesting::CTempDir("qx-pellinx-page");
        setenv("QX_REGISTRY_DIR", s_store->Path().c_str(), 1);
        s_registered = true;
        for (const char* library : {QX_MULTIPELLIN_LIBRARY, QX_PELLINXTEST_LIBRARY}) {
            const std::string command = std::string(QX_REGSVR) + " '" + library + "' >/dev/null";
            s_registered = s_registered && std::system(command.c_str()) == 0;
        }
    }
    static void TearDownTestSuite()
    {
        unsetenv("QX_REGISTRY_DIR");
        delete s_store;
        s_store = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_registered);
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr, nullptr));
        unitsim::CUnitSimOptions options;
        options.unitText = "device family=1\nword 0x0010 1234 42\n";
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override
    {
        for (auto& [site, wnd] : m_controls) {
            site->DestroyControl();
            site->InternalRelease();
            delete wnd;
        }
        m_controls.clear();
        m_page.DestroyWindow();
        m_sim.Stop();
    }

    // Places the class of the ProgID on the page with the page's parameters.
    IDispatch* Place(const char* progId, const SParams& params, int x)
    {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
        auto* site = new COleControlSite(&m_page);
        auto* wnd = new CWnd;
        IPropertyBag* bag = CreatePropertyBag(params);
        const HRESULT hr =
            site->CreateControl(wnd, clsid, progId, WS_CHILD | WS_VISIBLE, CRect(x, 10, x + 120, 40),
                                UINT(0x7000 + m_controls.size()), bag);
        bag->Release();
        EXPECT_EQ(hr, S_OK) << progId;
        m_controls.emplace_back(site, wnd);
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(hr))
            ComQuery(site->GetControlUnknown(), &dispatch);
        return dispatch;
    }
    static LONG Read(IDispatch* control, const char* name)
    {
        VARIANT value;
        VariantInit(&value);
        if (FAILED(InvokeByName(control, name, DISPATCH_PROPERTYGET, {}, &value)) ||
            FAILED(VariantChangeType(&value, &value, 0, VT_I4)))
            return -100;
        return value.lVal;
    }

    static inline qxtesting::CTempDir* s_store = nullptr;
    static inline bool s_registered = false;
    CWnd m_page;
    unitsim::CUnitSim m_sim;
    CBoxRecorder m_boxes;
    std::vector<std::pair<COleControlSite*, CWnd*>> m_controls;
};

TEST_F(PellinxPage, TheTestControlShowsTheUnitsValueAndItsFailureWhenTheUnitFallsSilent)
{
    const std::string port = "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort());
    CComPtr<IDispatch> engine;
    engine.Attach(
        Place("PellinX.CommEngineCtrl.1", {{"CommPort", port}, {"BaudRate", "0"}, {"AutoStart", "1"}}, 10));
    CComPtr<IDispatch> value;
    value.Attach(Place("PellinXTest.ValueCtrl.1", {{"Address", "17"}}, 140));
    ASSERT_TRUE(engine && value);
    EXPECT_EQ(Read(value, "Status"), -1);
    EXPECT_EQ(Read(value, "Value"), -1);

    ASSERT_TRUE(PumpUntil([&] { return Read(value, "Status") == 0; })) << Read(value, "Status");
    EXPECT_EQ(Read(value, "Value"), 42);

    m_sim.InjectFault({unitsim::FaultKind::Silence, 0});
    ASSERT_TRUE(PumpUntil([&] { return Read(value, "Status") == 1; }));
    EXPECT_EQ(Read(value, "Value"), 42) << "the last value stays";
    m_sim.ClearFaults();
    ASSERT_TRUE(PumpUntil([&] { return Read(value, "Status") == 0; }));

    EXPECT_EQ(InvokeByName(engine, "Close", DISPATCH_METHOD, {}, nullptr), S_OK);
}

} // namespace
