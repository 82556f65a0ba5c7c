// The station state control on its own: the value table, the events each value fires, the
// stations' part of the HTTP cycle, the picture, the stored texts, and the label's events kept
// off its interface.
#include "../../framework/tests/fakecontainer.h"
#include "dispatchprops.h"
#include "eventrecorder.h"

#include "value/stationstate.h"

#include "framework/engine.h"
#include "framework/httpcycle.h"
#include "framework/modulehelpers.h"

#include "bundleresources.h"
#include "language.h"

#include "com/dispatch.h"
#include "com/ocidl.h"
#include "com/propbag.h"
#include "gdi/wingdi.h"
#include "ui/modal.h"
#include "ui/resources.h"
#include "ui/wnd.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace fakecontainer;

namespace {

using SParams = std::vector<std::pair<std::string, std::string>>;

VARIANT Short(SHORT number)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = number;
    return value;
}

// Takes a raw short so that values other than VARIANT_TRUE, such as 1, can be built.
VARIANT Boolean(SHORT raw)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_BOOL(raw);
    return value;
}

VARIANT Long(LONG number)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return value;
}

// A short maps codes 0..7 to their state and fires StateChange, plus Connected for 2 and
// Disconnected for 7. A Boolean is connected only for VARIANT_TRUE, fires no StateChange, and any
// other raw value counts as disconnected. Empty fires Disconnected alone. Unknown codes fire
// nothing. A VT_I4 is unknown unless the type is a Word, whose 65535 reads as 16-bit -1.
TEST(StationStateTable, EachValueMeansItsStateTextPictureAndEvents)
{
    constexpr DISPID C = kStationEventConnected, D = kStationEventDisconnected, S = kStationEventStateChange;
    struct SCase
    {
        const char* what;
        VARIANT value;
        int code;
        LONG state;
        UINT bitmap;
        std::vector<DISPID> events;
        LONG type = -1; // the control's Type; -1 says none
    };
    VARIANT empty;
    VariantInit(&empty);
    const SCase cases[] = {
        {"empty", empty, -1, csUnknown, 239, {D}},
        {"idle", Short(0), 0, csIdle, 291, {S}},
        {"dialing", Short(1), 1, csDialing, 292, {S}},
        {"connected", Short(2), 2, csConnected, 238, {S, C}},
        {"dropping line", Short(3), 3, csDroppingLine, 293, {S}},
        {"closing call", Short(4), 4, csClosingCall, 294, {S}},
        {"owned", Short(5), 5, csOwned, 295, {S}},
        {"offering", Short(6), 6, csOffering, 296, {S}},
        {"disconnected", Short(7), 7, csDisconnected, 237, {S, D}},
        {"code 8", Short(8), -1, csUnknown, 239, {}},
        {"code -1", Short(-1), -1, csUnknown, 239, {}},
        {"VARIANT_TRUE", Boolean(VARIANT_TRUE), 2, csConnected, 238, {C}},
        {"Boolean 1 is not true", Boolean(1), 7, csDisconnected, 237, {D}},
        {"Boolean false", Boolean(VARIANT_FALSE), 7, csDisconnected, 237, {D}},
        {"a long 2 is another type", Long(2), -1, csUnknown, 239, {D}},
        {"a Long register's 2 too", Long(2), -1, csUnknown, 239, {D}, kAddressLong},
        // A Word register's value comes widened to 32 bits: the code is its 16 bits.
        {"a Word register's 2", Long(2), 2, csConnected, 238, {S, C}, kAddressWord},
        {"a Word register's 7", Long(7), 7, csDisconnected, 237, {S, D}, kAddressWord},
        {"a Word register's 65535 is -1", Long(65535), -1, csUnknown, 239, {}, kAddressWord},
    };
    for (const SCase& c : cases) {
        const SStationState state = StationStateOf(c.value, c.type);
        EXPECT_EQ(state.code, c.code) << c.what;
        EXPECT_EQ(state.state, c.state) << c.what;
        EXPECT_EQ(state.bitmap, c.bitmap) << c.what;
        EXPECT_EQ(StationEventsOf(c.value, c.type), c.events) << c.what;
    }
}

// PlaceStationPicture scales by the smaller ratio and centres along the other side. Traced: 40x20
// in 100x100 scales by 2.5 to 100x50, with offset (100-50)/2=25. For 3x1 in 10x10 the height 10/3
// truncates to 3 and the offset (10-3)/2 to 3. An empty picture or empty bounds give an empty
// rect.
TEST(StationStatePicture, IsStretchedToTheLimitingSideAndCentredAlongTheOther)
{
    struct SCase
    {
        const char* what;
        int width;
        int height;
        CRect bounds;
        CRect expected;
    };
    const SCase cases[] = {
        {"wider picture: full width, centred vertically", 40, 20, CRect(0, 0, 100, 100),
         CRect(0, 25, 100, 75)},
        {"taller picture: full height, centred horizontally", 20, 40, CRect(0, 0, 100, 100),
         CRect(25, 0, 75, 100)},
        {"same ratio fills the bounds", 48, 32, CRect(10, 20, 58, 52), CRect(10, 20, 58, 52)},
        {"offsets count from the bounds' corner", 48, 32, CRect(10, 10, 58, 110), CRect(10, 44, 58, 76)},
        {"scaled height is truncated", 3, 1, CRect(0, 0, 10, 10), CRect(0, 3, 10, 6)},
        {"empty picture", 0, 32, CRect(0, 0, 10, 10), CRect(0, 0, 0, 0)},
        {"empty bounds", 48, 32, CRect(0, 0, 0, 10), CRect(0, 0, 0, 0)},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(PlaceStationPicture(c.width, c.height, c.bounds), c.expected) << c.what;
}

class StationStateTest : public ::testing::Test
{
protected:
    // The chooser accepts any language and the hook answers every modal loop with IDOK, so nothing
    // waits for a user. The page is the window the control activates in.
    void SetUp() override
    {
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        m_previousHook = SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDOK; });
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
        // The site offers neither a document nor properties, so the control runs on what Host
        // loads.
        m_site->offerDocument = false;
        m_site->offerProperty = false;
    }
    // Events are unadvised and the site detached before the page window goes. The engine's queue
    // is emptied and its requests deleted, so the next test starts with none left.
    void TearDown() override
    {
        m_dispatch.Release();
        if (m_point)
            m_point->Unadvise(m_cookie);
        m_point.Release();
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        m_page.DestroyWindow();
        SetModalLoopHook(m_previousHook);
        SetLanguageChooserForTesting(nullptr);
        while (CCommRequest* left = GetCommEngine().m_requestQueue.Remove())
            delete left;
    }

    // The client site is set before the bag loads, the control is activated in a 120x24 rect, and
    // the recorder is advised last, so only events after Host are recorded.
    void Host(const SParams& params)
    {
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control);
        ASSERT_TRUE(object);
        ASSERT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_control);
        IPropertyBag* bag = CreatePropertyBag(params);
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
        bag->Release();
        CRect rect(0, 0, 120, 24);
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_page.m_hWnd, &rect),
                  S_OK);
        CComPtr<IConnectionPointContainer> container = QueryOf<IConnectionPointContainer>(*m_control);
        ASSERT_TRUE(container);
        ASSERT_EQ(container->FindConnectionPoint(DIID_DDynStationStateEvents, &m_point), S_OK);
        ASSERT_EQ(m_point->Advise(static_cast<IDispatch*>(m_events.Get()), &m_cookie), S_OK);
    }
    LONG GetLong(const char* name) { return LONG(dispatchprops::GetNumber(Control(), name)); }
    HRESULT PutLong(const char* name, LONG number) { return dispatchprops::PutLong(Control(), name, number); }
    std::string GetText(const char* name) { return dispatchprops::GetText(Control(), name); }
    // Queried once and cached; TearDown releases it first.
    IDispatch* Control()
    {
        if (!m_dispatch)
            m_dispatch = QueryOf<IDispatch>(*m_control);
        return m_dispatch.Get();
    }
    std::string Shown() const { return m_control->GetFormattedValue().Str(); }
    std::vector<DISPID> TakeEvents() { return m_events->TakeIds(); }

    // The engine's messages, as its thread sends them.
    void Poll(DWORD value, bool success = true)
    {
        PolledTagSets sets;
        ::SendMessageA(m_control->m_hWnd, WM_COMM_COLLECTTAGS, reinterpret_cast<WPARAM>(&sets), 0);
        auto block = std::make_unique<PolledValuesBlock>();
        block->firstAddress = m_control->GetRegister();
        block->count = 1;
        block->group = 1;
        block->success = success ? 1 : 0;
        block->values[0] = value;
        ::SendMessageA(m_control->m_hWnd, WM_COMM_POLLEDVALUES, reinterpret_cast<WPARAM>(block.get()), 0);
    }
    // Sends the request for the control to add what it asks of the exchange.
    void Exchange(OVN::COrvaneCommRequest& request)
    {
        ::SendMessageA(m_control->m_hWnd, WM_COMM_HTTPVALUE, reinterpret_cast<WPARAM>(&m_context),
                       reinterpret_cast<LPARAM>(&request));
    }
    // Sends the reply for the control to take its station's state from it.
    void Reply(const OVN::CSorvikCommResponse& reply)
    {
        ::SendMessageA(m_control->m_hWnd, WM_COMM_HTTPVALUES, reinterpret_cast<WPARAM>(&m_context),
                       reinterpret_cast<LPARAM>(&reply));
    }
    // Records are keyed by station number, so a second record for a station replaces the first.
    static void AddState(OVN::CSorvikCommResponse& reply, WORD station, const char* name, DWORD state)
    {
        OVN::StationStateRecord record;
        record.station = station;
        record.name = name;
        record.state = state;
        reply.m_states[station] = record;
    }

    ModalLoopHook m_previousHook;
    CWnd m_page;
    CComPtr<CFakeSite> m_site{new CFakeSite};
    SHeld<CDynStationStateCtrl> m_control;
    CComPtr<CEventRecorder> m_events{new CEventRecorder(DIID_DDynStationStateEvents)};
    CComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    CComPtr<IDispatch> m_dispatch;
    CHttpCycleContext m_context;
};

constexpr DISPID kC = kStationEventConnected, kD = kStationEventDisconnected, kS = kStationEventStateChange;

// Texts not stored load from the bundle's strings (300 for connected, 307 for offering). Status
// refuses a write with E_NOTIMPL.
TEST_F(StationStateTest, ANewControlShowsUnknownAndTheBundlesDefaultTexts)
{
    Host({});
    EXPECT_EQ(Shown(), "?");
    EXPECT_EQ(GetLong("State"), csUnknown);
    EXPECT_EQ(m_control->CurrentBitmap(), UINT(IDB_STATION_UNKNOWN));
    EXPECT_EQ(GetText("TextConnected"), LoadResString(300).Str());
    EXPECT_EQ(GetText("TextOffering"), LoadResString(307).Str());
    EXPECT_EQ(PutLong("Status", 0), HRESULT(E_NOTIMPL)) << "Status is read-only";
}

// Type 2 takes each raw word as a signed 16-bit code, so 0xFFFF is -1 and shows "?" without
// events, as does 8.
TEST_F(StationStateTest, PolledValuesShowTheirTextAndFireTheirEventsInOrder)
{
    // A word register delivers VT_I4 in the label; a signed word (Int, type 2) a 16-bit integer.
    Host({{"Type", "2"}, {"TextConnected", "up"}, {"TextDisconnected", "down"}, {"TextDialing", "ringing"}});
    struct SStep
    {
        DWORD raw;
        const char* shown;
        LONG state;
        std::vector<DISPID> events;
    };
    const SStep steps[] = {
        {2, "up", csConnected, {kS, kC}},
        {1, "ringing", csDialing, {kS}},
        {7, "down", csDisconnected, {kS, kD}},
        {0xFFFF, "?", csUnknown, {}},
        {8, "?", csUnknown, {}},
    };
    for (const SStep& s : steps) {
        Poll(s.raw);
        EXPECT_EQ(Shown(), s.shown) << s.raw;
        EXPECT_EQ(GetLong("State"), s.state) << s.raw;
        EXPECT_EQ(TakeEvents(), s.events) << s.raw;
    }
}

// A first value fires only StateChange and Connected, with no Disconnected before it. A failed
// read fires Disconnected once, sets Status to 1 and shows the unknown picture; a second failure
// fires nothing. The same value after a failure fires again, and WM_COMM_STOPPED fires
// Disconnected.
TEST_F(StationStateTest, OnDisconnectedComesForAFailedReadAndAnEngineStopOnly)
{
    Host({{"Type", "2"}});
    Poll(2);
    // The label's initialisation and its "status not OK" before a first value stay inside.
    EXPECT_EQ(TakeEvents(), (std::vector<DISPID>{kS, kC})) << "a first value: no disconnection before it";
    Poll(0, false);
    EXPECT_EQ(TakeEvents(), std::vector<DISPID>{kD}) << "a failed read";
    EXPECT_EQ(GetLong("Status"), 1);
    EXPECT_EQ(m_control->CurrentBitmap(), UINT(IDB_STATION_UNKNOWN)) << "while the status is not 0";
    Poll(0, false);
    EXPECT_TRUE(TakeEvents().empty()) << "still failing";
    Poll(2);
    EXPECT_EQ(TakeEvents(), (std::vector<DISPID>{kS, kC})) << "a value after a failure";
    EXPECT_EQ(m_control->CurrentBitmap(), UINT(IDB_STATION_CONNECTED));
    ::SendMessageA(m_control->m_hWnd, WM_COMM_STOPPED, 0, 0);
    EXPECT_EQ(TakeEvents(), std::vector<DISPID>{kD}) << "the engine stopped";
}

// Each case reruns SetUp and TearDown itself and replaces the control and the recorder, so both
// cases start from a new control.
TEST_F(StationStateTest, TheHttpExchangeAsksForTheStationAndFiresAfterEveryReply)
{
    m_context.m_station = "North";
    struct SCase
    {
        const char* what;
        LONG tagId;
        bool byName;
    };
    const SCase cases[] = {
        {"a station of the file", LONG(0x00050000 | 0xFFFF), false},
        {"the station of the connection, by name without case", LONG(kStationOfConnection), true},
    };
    for (const SCase& c : cases) {
        SetUp();
        Host({});
        ASSERT_EQ(PutLong("TagId", c.tagId), S_OK) << c.what;
        OVN::COrvaneCommRequest request(OVN::kNoExchangeId, 0);
        Exchange(request);
        if (c.byName) {
            EXPECT_EQ(request.m_stationNames.count("North"), 1u) << c.what;
        } else {
            EXPECT_EQ(request.m_stations.count(5), 1u) << c.what;
        }

        OVN::CSorvikCommResponse reply(3, 1);
        AddState(reply, 3, "SOUTH", 7);
        AddState(reply, 5, "NORTH", 2);
        AddState(reply, 9, "north", 0);
        Reply(reply);
        EXPECT_EQ(GetLong("State"), csConnected) << c.what;
        EXPECT_EQ(GetLong("Status"), 0) << c.what;
        // The same reply twice fires StateChange and Connected twice.
        Reply(reply);
        EXPECT_EQ(TakeEvents(), (std::vector<DISPID>{kS, kC, kS, kC})) << c.what << ": the same state twice";

        OVN::CSorvikCommResponse without(3, 1);
        AddState(without, 3, "SOUTH", 7);
        // A reply without the station keeps the last state and fires nothing.
        Reply(without);
        EXPECT_EQ(GetLong("State"), csConnected) << c.what << ": a reply without the station";
        EXPECT_TRUE(TakeEvents().empty()) << c.what;
        TearDown();
        m_control.object->InternalRelease();
        m_control.object = new CDynStationStateCtrl;
        m_events = new CEventRecorder(DIID_DDynStationStateEvents);
    }
}

TEST_F(StationStateTest, NoTagIdOrNoCommunicationTakesNoPartInTheExchange)
{
    // With DoCommunication 0 the control asks for no station name, and with TagId 0 a reply's
    // station 0 does not change the "?" it shows.
    Host({{"DoCommunication", "0"}});
    ASSERT_EQ(PutLong("TagId", LONG(kStationOfConnection)), S_OK);
    OVN::COrvaneCommRequest request(OVN::kNoExchangeId, 0);
    Exchange(request);
    EXPECT_TRUE(request.m_stationNames.empty());
    ASSERT_EQ(PutLong("TagId", 0), S_OK);
    OVN::CSorvikCommResponse reply(3, 1);
    AddState(reply, 0, "", 2);
    Reply(reply);
    EXPECT_EQ(Shown(), "?");
}

// Graphic and text are accepted. Gauge is refused with CTL_E_INVALIDPROPERTYVALUE, and the
// appearance before it stays.
TEST_F(StationStateTest, AppearanceTakesTextOrPictureOnly)
{
    Host({});
    EXPECT_EQ(PutLong("Appearance", kAppearanceGraphic), S_OK);
    EXPECT_EQ(GetLong("Appearance"), kAppearanceGraphic);
    EXPECT_EQ(PutLong("Appearance", kAppearanceGauge), CTL_E_INVALIDPROPERTYVALUE);
    EXPECT_EQ(GetLong("Appearance"), kAppearanceGraphic) << "the refused value leaves it";
    EXPECT_EQ(PutLong("Appearance", kAppearanceText), S_OK);
    EXPECT_EQ(GetLong("Appearance"), kAppearanceText);
}

// The picture is the module's own, as the module ships it, whatever resources its container
// has: the state's picture of the bundle, placed by its aspect ratio.
TEST_F(StationStateTest, ThePictureIsTheModulesPictureOfTheStatePlacedByItsAspectRatio)
{
    // The English bundle is loaded so the drawn pixels can be compared with the bundle's own
    // bitmaps.
    ASSERT_TRUE(LoadLanguageDll(1033));
    ReloadModuleResources();
    SBundleResources bundle;
    ASSERT_TRUE(LoadBundleResources(GetCurrentLanguageBundle(), bundle));
    Host({{"Type", "2"}, {"Appearance", "5"}});
    const struct
    {
        const char* what;
        DWORD value;
        bool read;
        UINT picture;
    } cases[] = {
        {"dropping line", 3, true, 293},
        {"connected", 2, true, IDB_STATION_CONNECTED},
        {"disconnected", 7, true, IDB_STATION_DISCONNECTED},
        {"a failed read", 2, false, IDB_STATION_UNKNOWN},
    };
    std::vector<COLORREF> centres;
    for (const auto& c : cases) {
        // The failed read follows a connected read and must still show the unknown picture.
        Poll(c.value, c.read);
        ASSERT_EQ(bundle.bitmaps.count(c.picture), 1u) << c.what;
        const QImage& picture = bundle.bitmaps.at(c.picture);
        ASSERT_EQ(picture.size(), QSize(48, 32)) << c.what;
        HDC memory = ::CreateCompatibleDC(nullptr);
        // A 32-bit 100x100 target filled white, so any pixel the picture does not cover reads
        // white.
        HBITMAP target = ::CreateBitmap(100, 100, 1, 32, nullptr);
        HGDIOBJ old = ::SelectObject(memory, target);
        RECT all{0, 0, 100, 100};
        HBRUSH white = ::CreateSolidBrush(RGB(255, 255, 255));
        ::FillRect(memory, &all, white);
        ::DeleteObject(white);
        CDC dc;
        dc.Attach(memory);
        m_control->OnDraw(&dc, CRect(0, 0, 100, 100), CRect(0, 0, 100, 100));
        dc.Detach();
        // 48 by 32 in 100 by 100: full width, 66 high, 17 from the top.
        const QRgb middle = picture.pixel(24, 16);
        const COLORREF expected = RGB(qRed(middle), qGreen(middle), qBlue(middle));
        EXPECT_EQ(::GetPixel(memory, 50, 50) & 0xFFFFFF, expected) << c.what;
        EXPECT_NE(::GetPixel(memory, 50, 18) & 0xFFFFFF, RGB(255, 255, 255)) << c.what;
        EXPECT_EQ(::GetPixel(memory, 50, 16) & 0xFFFFFF, RGB(255, 255, 255)) << c.what;
        EXPECT_EQ(::GetPixel(memory, 50, 83) & 0xFFFFFF, RGB(255, 255, 255)) << c.what;
        centres.push_back(::GetPixel(memory, 50, 50) & 0xFFFFFF);
        ::SelectObject(memory, old);
        ::DeleteObject(target);
        ::DeleteDC(memory);
    }
    // Each state its own picture.
    std::sort(centres.begin(), centres.end());
    EXPECT_EQ(std::unique(centres.begin(), centres.end()), centres.end());
}

TEST_F(StationStateTest, StoredLineTextsLoadFrom815AndOlderDataKeepsTheDefaults)
{
    struct SCase
    {
        DWORD version;
        std::string idle;
        std::string connected;
    };
    // The lower version keeps the default TextIdle from string 302 and the next reads the stored
    // "resting". TextConnected and StationName load in both.
    const SCase cases[] = {
        {0x0008000E, LoadResString(302).Str(), "on"},
        {0x0008000F, "resting", "on"},
    };
    for (const SCase& c : cases) {
        SetUp();
        Host({{"_Version", std::to_string(c.version)},
              {"StationName", "North"},
              {"TextConnected", "on"},
              {"TextIdle", "resting"}});
        EXPECT_EQ(GetText("TextIdle"), c.idle) << c.version;
        EXPECT_EQ(GetText("TextConnected"), c.connected) << c.version;
        EXPECT_EQ(GetText("StationName"), "North") << c.version;
        EXPECT_EQ(GetText("TextDisconnected"), LoadResString(301).Str()) << c.version << ": not stored";
        TearDown();
        m_control.object->InternalRelease();
        m_control.object = new CDynStationStateCtrl;
        m_events = new CEventRecorder(DIID_DDynStationStateEvents);
    }
}

} // namespace
