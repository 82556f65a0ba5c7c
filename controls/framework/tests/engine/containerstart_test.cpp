// The engine started and changed only as the viewer does it, through the container services:
// labels on a page whose site answers as the viewer's document, with a communication manager,
// each told to start communication (IGMEComponent::StartCommunication). The simulated unit is
// reached over its web server and its serial line (the pseudo-terminal, through the real port
// sharing server and driver): a switch from the web server to the line while the HTTP cycle
// runs, CommMode 0 then 1, and a second form's label after the first form's was released.
#include "enginetest.h"

#include "../fakecontainer.h"

#include "unitsim.h"

#include "value/dynlabelctrl.h"

#include "framework/containerinterfaces.h"
#include "framework/httpcycle.h"

#include "com/propbag.h"
#include "kernel/testing/tempdir.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

using namespace enginetest;
using namespace fakecontainer;

namespace {

// Word 0x10 over the web server is NORTH.VALUE, identifier 1 << 16 | 0x10.
constexpr const char* kStartUnit = "device family=1\n"
                                   "word 0x0010 1234\n"
                                   "webtag NORTH.VALUE 0x0010 word\n"
                                   "defaultstation NORTH\n";
constexpr LONG kValueTagId = 0x10010;

class ContainerStart : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_store = new qxtesting::CTempDir("qx-pellinx-start");
        setenv("QX_REGISTRY_DIR", s_store->Path().c_str(), 1);
        const std::string command = std::string(QX_REGSVR) + " '" + QX_MULTIPELLIN_LIBRARY + "' >/dev/null";
        s_registered = std::system(command.c_str()) == 0;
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
        ASSERT_TRUE(IsPellinDriverAvailable());
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "form", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
        unitsim::CUnitSimOptions options;
        options.httpPort = 0;
        options.unitText = kStartUnit;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
        SetHttpCycleObserver([this](const SHttpCycleEvent& event) {
            if (event.kind == SHttpCycleEvent::Reply)
                ++m_replies;
        });
        GetCommEngine().SetHttpCyclePeriod(50);
        // The viewer's site: a web-server connection to the unit, its default station's file.
        m_site = NewSite();
    }
    void TearDown() override
    {
        CCommEngine& engine = GetCommEngine();
        engine.StopThread();
        for (CDynLabelCtrl* label : m_labels)
            Remove(*label);
        m_labels.clear();
        engine.StopThread();
        while (CCommRequest* left = engine.m_requestQueue.Remove())
            delete left;
        engine.ApplyCommState(9600);
        engine.SetParity(TRUE);
        engine.SetCommPort("COM2");
        engine.SetHttpCyclePeriod(1000);
        SetHttpCycleObserver(nullptr);
        m_page.DestroyWindow();
        m_sim.Stop();
        SetLanguageChooserForTesting(nullptr);
    }

    CComPtr<CFakeSite> NewSite() const
    {
        CComPtr<CFakeSite> site(new CFakeSite);
        site->manager->type = 2;
        site->manager->address = "127.0.0.1:" + std::to_string(m_sim.HttpPort());
        site->manager->defaultStation = "NORTH";
        site->manager->commMode = 1;
        site->station->file = "/plant/north.stn";
        site->station->slave = 1;
        CComPtr<CFakeTag> tag(new CFakeTag);
        tag->name = "VALUE";
        tag->address = 0x10;
        tag->typeWord = 0x12; // an unsigned word
        site->tags[kValueTagId] = tag;
        return site;
    }
    // A label of the form bound to the document's tag, placed and activated on the site.
    CDynLabelCtrl& Place(CFakeSite* site)
    {
        auto* label = new CDynLabelCtrl;
        m_labels.push_back(label);
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*label);
        EXPECT_EQ(object->SetClientSite(site), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*label);
        IPropertyBag* bag = CreatePropertyBag({{"TagId", std::to_string(kValueTagId)}});
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
        bag->Release();
        CRect rect(0, 0, 120, 24);
        EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, m_page.m_hWnd, &rect), S_OK);
        return *label;
    }
    // The label closed, off its site and let go, as a form that goes lets go of its controls.
    void Release(CDynLabelCtrl& label)
    {
        std::erase(m_labels, &label);
        Remove(label);
    }
    static void Remove(CDynLabelCtrl& label)
    {
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(label)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        label.InternalRelease();
    }
    // What the viewer does once its connection is settled.
    static void StartCommunication(CDynLabelCtrl& label)
    {
        CComPtr<IGMEComponent> component = QueryOf<IGMEComponent>(label);
        ASSERT_TRUE(component);
        EXPECT_EQ(component->StartCommunication(), S_OK);
    }
    static double Number(const CDynLabelCtrl& label)
    {
        VARIANT value;
        VariantInit(&value);
        if (label.GetLabelStatus() != 0 ||
            FAILED(VariantChangeType(&value, &label.GetCurrentValue(), 0, VT_R8)))
            return -99999;
        return value.dblVal;
    }
    bool Shows(const CDynLabelCtrl& label, double value)
    {
        return PumpUntil([&] { return Number(label) == value; });
    }
    size_t Count(unitsim::Transport transport) const
    {
        size_t count = 0;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog())
            count += record.transport == transport ? 1 : 0;
        return count;
    }
    size_t Posts(const std::string& page) const
    {
        size_t count = 0;
        for (const auto& record : m_sim.HttpLog())
            count += record.target == page ? 1 : 0;
        return count;
    }

    static inline qxtesting::CTempDir* s_store = nullptr;
    static inline bool s_registered = false;
    CBoxRecorder m_boxes;
    CWnd m_page;
    unitsim::CUnitSim m_sim;
    CComPtr<CFakeSite> m_site;
    std::vector<CDynLabelCtrl*> m_labels;
    std::atomic<int> m_replies{0};
};

TEST_F(ContainerStart, AChangeFromTheWebServerToTheSerialLineIsAppliedWhileTheHttpCycleRuns)
{
    CCommEngine& engine = GetCommEngine();
    CDynLabelCtrl& label = Place(m_site);
    StartCommunication(label);
    ASSERT_TRUE(Shows(label, 1234)) << label.GetLabelStatus();
    EXPECT_TRUE(engine.IsHttpMode());
    EXPECT_EQ(Count(unitsim::Transport::Serial), 0u);

    // The operator switches the viewer to the unit's serial line: the settings go to the running
    // cycle, which applies them and reopens on the line.
    m_site->manager->type = 0;
    m_site->manager->portName = m_sim.PtyPath();
    m_site->manager->baudRate = 19200;
    m_site->manager->parity = 0;
    StartCommunication(label);
    ASSERT_TRUE(PumpUntil([&] { return !engine.IsHttpMode() && engine.HasPort(); }));
    m_sim.SetWord(0x10, 4321);
    ASSERT_TRUE(Shows(label, 4321)) << label.GetLabelStatus();
    EXPECT_GT(Count(unitsim::Transport::Serial), 0u) << "read over the line";
    EXPECT_EQ(Posts("/system/orvaneunreg.bin"), 1u) << "the web server's exchange given back";
    EXPECT_STREQ(engine.GetCommPort().GetString(), m_sim.PtyPath().c_str());
    EXPECT_EQ(engine.GetBaudRate(), 19200u);

    // And back to the web server.
    m_site->manager->type = 2;
    StartCommunication(label);
    ASSERT_TRUE(PumpUntil([&] { return engine.IsHttpMode() && !engine.HasPort(); }));
    const int replies = m_replies.load();
    m_sim.SetWord(0x10, 99);
    ASSERT_TRUE(Shows(label, 99)) << label.GetLabelStatus();
    EXPECT_GT(m_replies.load(), replies);
}

TEST_F(ContainerStart, CommModeZeroThenOneStartsTheHttpCycleAgain)
{
    CCommEngine& engine = GetCommEngine();
    CDynLabelCtrl& label = Place(m_site);
    StartCommunication(label);
    ASSERT_TRUE(Shows(label, 1234)) << label.GetLabelStatus();

    m_site->manager->commMode = 0;
    StartCommunication(label);
    EXPECT_FALSE(engine.IsThreadRunning());
    EXPECT_EQ(engine.m_requestQueue.GetCount(), 0u);

    m_sim.SetWord(0x10, 55);
    m_site->manager->commMode = 1;
    StartCommunication(label);
    EXPECT_EQ(engine.m_requestQueue.GetCount(), 0u) << "a stopped engine is started, not sent a change";
    ASSERT_TRUE(Shows(label, 55)) << label.GetLabelStatus();
    EXPECT_TRUE(engine.IsHttpMode());
}

TEST_F(ContainerStart, TheNextFormsLabelGetsValuesAfterTheFirstFormsLastLabelWasReleased)
{
    CCommEngine& engine = GetCommEngine();
    CDynLabelCtrl& first = Place(m_site);
    StartCommunication(first);
    ASSERT_TRUE(Shows(first, 1234)) << first.GetLabelStatus();
    Release(first);
    EXPECT_FALSE(engine.IsThreadRunning()) << "the last user of the engine stopped it";
    EXPECT_TRUE(engine.IsHttpMode()) << "the setting stays";

    m_sim.SetWord(0x10, 77);
    CComPtr<CFakeSite> next = NewSite();
    CDynLabelCtrl& second = Place(next);
    StartCommunication(second);
    ASSERT_TRUE(Shows(second, 77)) << second.GetLabelStatus();
}

} // namespace
