// A page as a browser makes it, without the viewer: the module's test library registered in a
// private store, the simulated unit started, and controls placed on the page by ProgID with their
// parameters, an engine control among them on the unit's Modbus/TCP endpoint.
#ifndef QX_PELLINX_TESTS_ENGINE_CONTROLPAGE_H
#define QX_PELLINX_TESTS_ENGINE_CONTROLPAGE_H

#include "enginetest.h"

#include "unitsim.h"

#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/ocidl.h"
#include "com/propbag.h"
#include "kernel/testing/tempdir.h"
#include "ui/olecontrol.h"
#include "ui/wnd.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

using SParams = std::vector<std::pair<std::string, std::string>>;

// A sink of one events interface of a control; the test's class says what Invoke does.
class CEventSink : public CComObjectRoot<IDispatch>
{
public:
    explicit CEventSink(REFIID events) : m_events(events) {}
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

protected:
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        if (!IsEqualIID(iid, m_events))
            return CComObjectRoot::QueryOtherInterface(iid, object);
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }

private:
    const IID m_events;
};

class PageTest : public ::testing::Test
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

    // For a test's SetUp, under ASSERT_NO_FATAL_FAILURE.
    void OpenPage(int width, int height, const char* unitText)
    {
        ASSERT_TRUE(s_registered);
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr));
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override
    {
        for (auto& [point, cookie] : m_advised)
            point->Unadvise(cookie);
        m_advised.clear();
        for (auto& [site, wnd] : m_controls) {
            site->DestroyControl();
            site->InternalRelease();
            delete wnd;
        }
        m_controls.clear();
        m_page.DestroyWindow();
        m_sim.Stop();
    }

    // The control's dispatch interface, owned by the caller; null when it could not be made.
    IDispatch* Place(const char* progId, const SParams& params, const CRect& rect)
    {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
        auto* site = new COleControlSite(&m_page);
        auto* wnd = new CWnd;
        IPropertyBag* bag = CreatePropertyBag(params);
        const HRESULT hr = site->CreateControl(wnd, clsid, progId, WS_CHILD | WS_VISIBLE, rect,
                                               UINT(0x7000 + m_controls.size()), bag);
        bag->Release();
        EXPECT_EQ(hr, S_OK) << progId;
        m_controls.emplace_back(site, wnd);
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(hr))
            ComQuery(site->GetControlUnknown(), &dispatch);
        return dispatch;
    }
    // An engine control started as its properties load, with a socket to the unit.
    IDispatch* PlaceEngine(const CRect& rect)
    {
        const std::string port = "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort());
        return Place("PellinX.CommEngineCtrl.1", {{"CommPort", port}, {"BaudRate", "0"}, {"AutoStart", "1"}},
                     rect);
    }
    // Sends the control's events of the interface to the sink until the test ends.
    void Advise(IDispatch* control, REFIID events, IDispatch* sink)
    {
        CComPtr<IConnectionPointContainer> container;
        ComQuery(control, &container);
        CComPtr<IConnectionPoint> point;
        EXPECT_TRUE(container && container->FindConnectionPoint(events, &point) == S_OK);
        DWORD cookie = 0;
        if (point && point->Advise(sink, &cookie) == S_OK)
            m_advised.emplace_back(point, cookie);
    }
    // The next cell of six to a row, for pages that do not care where their controls sit.
    CRect NextCell() const
    {
        const int x = 10 + int(m_controls.size() % 6) * 125;
        const int y = 10 + int(m_controls.size() / 6) * 40;
        return CRect(x, y, x + 120, y + 30);
    }

    static inline qxtesting::CTempDir* s_store = nullptr;
    static inline bool s_registered = false;
    CWnd m_page;
    unitsim::CUnitSim m_sim;
    std::vector<std::pair<COleControlSite*, CWnd*>> m_controls;
    std::vector<std::pair<CComPtr<IConnectionPoint>, DWORD>> m_advised;
};

} // namespace enginetest

#endif
