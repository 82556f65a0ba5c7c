// A page of controls in the process's engine running its HTTP cycle against the simulated
// unit's web server (station "NORTH", a cycle every 50 ms), the cycle's replies counted; the
// engine left afterwards as the other tests expect it.
#ifndef QX_PELLINX_TESTS_ENGINE_HTTPUNIT_H
#define QX_PELLINX_TESTS_ENGINE_HTTPUNIT_H

#include "enginetest.h"

#include "../fakecontainer.h"

#include "unitsim.h"

#include "framework/basectrl.h"
#include "framework/httpcycle.h"

#include "com/propbag.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

class HttpUnitTest : public ::testing::Test
{
protected:
    // For the test's SetUp, under ASSERT_NO_FATAL_FAILURE: the page, width by height, and the
    // unit of `unitText` serving HTTP, the engine's HTTP mode on it.
    void OpenHttpPage(int width, int height, const char* unitText)
    {
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr));
        unitsim::CUnitSimOptions options;
        options.httpPort = 0;
        options.unitText = unitText;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        SetHttpCycleObserver([this](const SHttpCycleEvent& event) {
            if (event.kind == SHttpCycleEvent::Reply)
                ++m_replies;
        });
        m_site->offerDocument = false;
        m_site->offerProperty = false;
        CCommEngine& engine = GetCommEngine();
        engine.SetHttpCyclePeriod(50);
        engine.SetHttpMode(CString(("127.0.0.1:" + std::to_string(m_sim.HttpPort())).c_str()), "NORTH");
    }
    // For the test's TearDown, before its controls are let go: the engine stopped, back on a
    // serial port (which ends HTTP mode) with its usual period, its queue emptied.
    void StopEngine()
    {
        GetCommEngine().StopThread();
        GetCommEngine().SetCommPort("COM2");
        GetCommEngine().SetHttpCyclePeriod(1000);
        while (CCommRequest* left = GetCommEngine().m_requestQueue.Remove())
            delete left;
    }
    // For the test's TearDown, after its controls are let go.
    void ClosePage()
    {
        SetHttpCycleObserver(nullptr);
        m_page.DestroyWindow();
        m_sim.Stop();
        SetLanguageChooserForTesting(nullptr);
    }
    // A new control on the page at `rect`, its properties loaded from `params`, activated in place.
    void Activate(COleControl& control, const std::vector<std::pair<std::string, std::string>>& params, CRect rect)
    {
        CComPtr<IOleObject> object = fakecontainer::QueryOf<IOleObject>(control);
        EXPECT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = fakecontainer::QueryOf<IPersistPropertyBag>(control);
        IPropertyBag* bag = CreatePropertyBag(params);
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
        bag->Release();
        EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_page.m_hWnd, &rect),
                  S_OK);
    }
    // A control placed by Activate closed, off its site, and let go.
    static void Remove(COleControl& control)
    {
        if (CComPtr<IOleObject> object = fakecontainer::QueryOf<IOleObject>(control)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        control.InternalRelease();
    }
    bool Start()
    {
        GetCommEngine().SetControlStart(TRUE);
        return GetCommEngine().StartThread();
    }

    CBoxRecorder m_boxes;
    CWnd m_page;
    unitsim::CUnitSim m_sim;
    CComPtr<fakecontainer::CFakeSite> m_site{new fakecontainer::CFakeSite};
    std::atomic<int> m_replies{0};
};

} // namespace enginetest

#endif
