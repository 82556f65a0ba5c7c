// The chronology and sampling controls: the stored block of the ranges byte for byte and what a
// damaged one does, the keys of older property sets, the controls' own automation tables, and
// chronology downloads through the real engine against a scripted driver (ranges, tags met
// later, the chosen chronology).
#include "../../framework/tests/engine/enginetest.h"
#include "../../framework/tests/fakecontainer.h"
#include "../../value/tests/dispatchprops.h"
#include "../../value/tests/eventrecorder.h"
#include "recordingappearance.h"
#include "scripteddriver.h"

#include "history/dynchartdownload.h"
#include "history/dynchronoctrl.h"
#include "history/dynsamplingctrl.h"

#include "framework/aboutbox.h"
#include "framework/engine.h"

#include "bundleresources.h"
#include "language.h"

#include "com/ocidl.h"
#include "com/propbag.h"
#include "ui/modal.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace fakecontainer;
using scripteddriver::Driver;

namespace {

using Bytes = std::vector<unsigned char>;
using Ranges = std::vector<SChronoRange>;

Ranges ManyRanges(size_t count)
{
    Ranges ranges;
    for (size_t i = 0; i < count; ++i)
        ranges.push_back({uint16_t(i), uint16_t(i + 1)});
    return ranges;
}

// ---- The block

TEST(RangesBlock, SavedWithTheLengthTheCountAndEachRangeLittleEndian)
{
    // The length counts the bytes after itself: an empty list gives 2 (the 16-bit count alone),
    // and two ranges give 2 + 2 × 4 = 10, each range being its start and end as 16-bit
    // little-endian values.
    EXPECT_EQ(SaveRangesBlock({}), (Bytes{2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SaveRangesBlock({{100, 200}, {0, 65535}}),
              (Bytes{10, 0, 0, 0, 2, 0, 100, 0, 200, 0, 0, 0, 0xFF, 0xFF}));

    // The count below 0xFFFF in 16 bits; from 0xFFFF on the escape and 32 bits.
    const Bytes below = SaveRangesBlock(ManyRanges(0xFFFE));
    // For 0xFFFE ranges the length is 2 + 4 × 0xFFFE = 0x3FFFA, written FA FF 03 00. The count FE
    // FF follows, then the first range (0, 1).
    ASSERT_EQ(below.size(), 4u + 2u + 4u * 0xFFFE);
    EXPECT_EQ(Bytes(below.begin(), below.begin() + 10), (Bytes{0xFA, 0xFF, 3, 0, 0xFE, 0xFF, 0, 0, 1, 0}));
    const Bytes escaped = SaveRangesBlock(ManyRanges(0xFFFF));
    // At 0xFFFF ranges the count becomes FF FF followed by the real count in 32 bits, so the
    // length grows by 4: 6 + 4 × 0xFFFF = 0x40002, written 02 00 04 00.
    ASSERT_EQ(escaped.size(), 4u + 6u + 4u * 0xFFFF);
    EXPECT_EQ(Bytes(escaped.begin(), escaped.begin() + 14),
              (Bytes{0x02, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0}));

    // The round trip covers the last 16-bit count, the first escaped one, and one past 16 bits.
    // The helper's 16-bit cut makes the last range of 0x10000 end at 0 on both sides of the
    // comparison.
    for (size_t count : {size_t(0xFFFE), size_t(0xFFFF), size_t(0x10000)}) {
        const Bytes block = SaveRangesBlock(ManyRanges(count));
        Ranges loaded;
        ASSERT_TRUE(LoadRangesBlock(block.data(), block.size(), loaded)) << count;
        EXPECT_EQ(loaded, ManyRanges(count)) << count;
    }
}

TEST(RangesBlock, ADamagedBlockLeavesTheRangesAsTheyWere)
{
    // Each case names itself for the failure message, gives the raw block, and states whether the
    // load succeeds and which ranges follow.
    struct SCase
    {
        const char* what;
        Bytes block;
        bool loads;
        Ranges expected;
    };
    const Ranges before{{1, 2}};
    // The length bounds the read, not the block: "the count past its length, the block longer"
    // fails though the bytes are there. Trailing bytes beyond the length are ignored. The escape
    // is accepted on load even for a count of 1, and a length below 2 cannot hold a count.
    const SCase cases[] = {
        {"empty", {}, false, before},
        {"the length alone", {2, 0, 0, 0}, false, before},
        {"three bytes", {2, 0, 0}, false, before},
        {"no ranges", {2, 0, 0, 0, 0, 0}, true, {}},
        {"a length of 0", {0, 0, 0, 0, 1}, false, before},
        {"the length past the block", {6, 0, 0, 0, 1, 0, 100, 0}, false, before},
        {"a length of 4 GB", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 100, 0, 200, 0}, false, before},
        {"the count past the stream", {6, 0, 0, 0, 2, 0, 100, 0, 200, 0}, false, before},
        {"the count past its length, the block longer", {6, 0, 0, 0, 2, 0, 100, 0, 200, 0, 1, 0, 2, 0}, false,
         before},
        {"the escape cut short", {4, 0, 0, 0, 0xFF, 0xFF, 1, 0}, false, before},
        {"a count of 4 G after the escape", {10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 2, 0}, false,
         before},
        {"the escape with one range", {10, 0, 0, 0, 0xFF, 0xFF, 1, 0, 0, 0, 100, 0, 200, 0}, true, {{100, 200}}},
        {"bytes after the stream", {6, 0, 0, 0, 1, 0, 100, 0, 200, 0, 0xAA, 0xBB}, true, {{100, 200}}},
    };
    for (const SCase& c : cases) {
        // Every case starts from the range (1, 2), so a refused load shows the old list untouched.
        // A successful load, as in "no ranges", replaces the list rather than adding to it.
        Ranges ranges = before;
        EXPECT_EQ(LoadRangesBlock(c.block.data(), c.block.size(), ranges), c.loads) << c.what;
        EXPECT_EQ(ranges, c.expected) << c.what;
    }
}

// ---- Stored properties

// Loads a property set into a control that already holds the range (1, 2).
void LoadInto(CDynChartCtrl& control, const std::vector<std::pair<std::string, std::string>>& values)
{
    // TRUE makes the exchange read from the bag into the control. The bag's reference is dropped
    // once the exchange returns.
    IPropertyBag* bag = CreatePropertyBag(values);
    CPropbagPropExchange exchange(bag, nullptr, TRUE);
    control.DoPropExchange(&exchange);
    bag->Release();
}

TEST(ChronologyProperties, EachVersionReadsTheKeysItHad)
{
    // Trace of the versions against the stored set. 524297 reads none of the three keys, so the
    // added (1, 2) stays. 524298 reads the range block. 524304 adds the milliseconds flag. From
    // 524305 the digital flag comes from "Digital" rather than "ChronologyDigital".
    struct SCase
    {
        const char* version;
        BOOL digital;
        Ranges ranges;
        bool milliseconds;
    };
    // Stored: "ChronologyDigital" FALSE, "Digital" TRUE, the range (100, 200), milliseconds on.
    for (const SCase& c : {SCase{"524297", FALSE, {{1, 2}}, false}, SCase{"524298", FALSE, {{100, 200}}, false},
                           SCase{"524304", FALSE, {{100, 200}}, true}, SCase{"524305", TRUE, {{100, 200}}, true},
                           SCase{"524311", TRUE, {{100, 200}}, true}}) {
        auto* control = new CDynChronoCtrl(new CRecordingAppearance);
        // The range is added before loading so a version that does not read the ranges key leaves
        // it visible.
        ASSERT_EQ(control->AddRange(1, 2), S_OK);
        LoadInto(*control, {{"_Version", c.version},
                            {"ChronologyDigital", "0"},
                            {"Digital", "-1"},
                            {"", "01006400C800"},
                            {"ShowMilliseconds", "-1"}});
        EXPECT_EQ(control->IsDigital(), c.digital) << c.version;
        EXPECT_EQ(control->GetRanges(), c.ranges) << c.version;
        // Started at false so only the control's answer can make the expectation true.
        VARIANT_BOOL milliseconds = VARIANT_FALSE;
        control->GetShowMilliseconds(&milliseconds);
        EXPECT_EQ(milliseconds != VARIANT_FALSE, c.milliseconds) << c.version;
        control->InternalRelease();
    }
}

TEST(ChronologyProperties, SavedRangesComeBackAndABadStoredBlockChangesNothing)
{
    auto* control = new CDynChronoCtrl(new CRecordingAppearance);
    ASSERT_EQ(control->AddRange(100, 200), S_OK);
    ASSERT_EQ(control->AddRange(0, 65535), S_OK);
    // Setting Analog to true is what makes the loaded control report IsDigital false below; the
    // two are one flag seen from two sides.
    ASSERT_EQ(control->SetAnalog(VARIANT_TRUE), S_OK);
    IPropertyBag* bag = CreatePropertyBag({});
    {
        // FALSE makes the exchange write the control into the empty bag.
        CPropbagPropExchange exchange(bag, nullptr, FALSE);
        control->DoPropExchange(&exchange);
    }
    std::string text;
    ASSERT_TRUE(ReadBagText(bag, "", text));
    // The stored text is the block without its 32-bit length, in hex: count 0200, then 6400 C800
    // for (100, 200) and 0000 FFFF for (0, 65535).
    EXPECT_EQ(text, "02006400C8000000FFFF");
    EXPECT_FALSE(ReadBagText(bag, "StationFile", text)) << "the chart's keys are not the chronology's";
    ASSERT_TRUE(ReadBagText(bag, "Digital", text));

    auto* loaded = new CDynChronoCtrl(new CRecordingAppearance);
    {
        CPropbagPropExchange exchange(bag, nullptr, TRUE);
        loaded->DoPropExchange(&exchange);
    }
    bag->Release();
    EXPECT_EQ(loaded->GetRanges(), (Ranges{{100, 200}, {0, 65535}}));
    EXPECT_FALSE(loaded->IsDigital());

    // Each text is damaged in its own way: a count of 5 with one range, an odd number of digits, a
    // count of 1 with no range, nothing at all, and the escape with its 32-bit count cut short.
    // The version is given so the ranges key is read at all.
    for (const char* stored : {"05006400C800", "0100640", "0100", "", "FFFF0100"}) {
        LoadInto(*loaded, {{"_Version", "524311"}, {"", stored}});
        EXPECT_EQ(loaded->GetRanges(), (Ranges{{100, 200}, {0, 65535}})) << '"' << stored << '"';
    }
    control->InternalRelease();
    loaded->InternalRelease();
}

// ---- Automation

TEST(ChronologyAutomation, RangesAreCheckedAsTheyComeAndGo)
{
    auto* control = new CDynChronoCtrl(new CRecordingAppearance);
    // The loop shows a range is accepted only with start below end and both within 0..65535. Equal
    // ends, reversed ends, negatives and 65536 or more are refused, so only (100, 200) and (0,
    // 65535) remain.
    struct SAdd
    {
        LONG start;
        LONG end;
        HRESULT expected;
    };
    // An end outside the addresses is refused: cut to 16 bits it would be another address.
    for (const SAdd& a : {SAdd{100, 200, S_OK}, SAdd{5, 5, E_INVALIDARG}, SAdd{200, 100, E_INVALIDARG},
                          SAdd{100, 65536, E_INVALIDARG}, SAdd{65536, 65537, E_INVALIDARG},
                          SAdd{-1, 10, E_INVALIDARG}, SAdd{0, 65535, S_OK}})
        EXPECT_EQ(control->AddRange(a.start, a.end), a.expected) << a.start << ", " << a.end;
    EXPECT_EQ(control->GetRanges(), (Ranges{{100, 200}, {0, 65535}}));
    // 0x96 is 150, inside (100, 200).
    EXPECT_TRUE(control->AddressInRanges(0x96));
    EXPECT_FALSE(control->AddressInRanges(0x10096)) << "past 16 bits: no register, not register 0x96";
    EXPECT_FALSE(control->AddressInRanges(-2));

    LONG value = -1;
    // With two ranges held, -1 and 2 lie on either side of the valid indexes 0 and 1, and every
    // indexed call refuses them alike.
    for (LONG bad : {-1L, 2L}) {
        EXPECT_EQ(control->RangeMin(bad, &value), DISP_E_BADINDEX) << bad;
        EXPECT_EQ(control->RangeMax(bad, &value), DISP_E_BADINDEX) << bad;
        EXPECT_EQ(control->RemoveRange(bad), DISP_E_BADINDEX) << bad;
    }
    ASSERT_EQ(control->RangeMax(1, &value), S_OK);
    EXPECT_EQ(value, 65535);
    // Removing index 0 moves (0, 65535) down, which is why index 0 then reads a minimum of 0.
    ASSERT_EQ(control->RemoveRange(0), S_OK);
    ASSERT_EQ(control->RangeMin(0, &value), S_OK);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(control->ClearRanges(), S_OK);
    EXPECT_TRUE(control->GetRanges().empty());

    // By name, as a script reaches them; the chart's own members are not the chronology's.
    CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*control);
    // Both arguments are typed VT_I4 once; only their values change between the two calls.
    VARIANT args[2];
    for (VARIANT& a : args) {
        VariantInit(&a);
        a.vt = VT_I4;
    }
    args[0].lVal = 5;
    args[1].lVal = 5;
    // The first call passes equal values and is refused like (5, 5) above. Setting the second
    // argument to 10 gives a pair the control accepts.
    EXPECT_EQ(InvokeByName(dispatch.Get(), "AddRange", DISPATCH_METHOD, {args, 2}, nullptr), E_INVALIDARG);
    args[1].lVal = 10;
    EXPECT_EQ(InvokeByName(dispatch.Get(), "AddRange", DISPATCH_METHOD, {args, 2}, nullptr), S_OK);
    // The list was cleared above, so the one range just added makes the count 1.
    EXPECT_EQ(dispatchprops::GetNumber(dispatch.Get(), "RangeCount"), 1);
    // RangeCount is read-only by name; only the methods change the list.
    EXPECT_NE(dispatchprops::PutLong(dispatch.Get(), "RangeCount", 4), S_OK);
    EXPECT_EQ(dispatchprops::PutBool(dispatch.Get(), "Analog", true), S_OK);
    // Analog set to true reads back as Digital 0 through the same dispatch.
    EXPECT_EQ(dispatchprops::GetNumber(dispatch.Get(), "Digital"), 0);
    EXPECT_EQ(dispatchprops::PutBool(dispatch.Get(), "ShowMilliseconds", true), S_OK);
    // Members the chart has stay unknown to the chronology's dispatch. Each read must fail, and
    // the variant is cleared either way.
    for (const char* chartOnly : {"Title", "AutomaticZoom", "StationFile"}) {
        VARIANT value;
        VariantInit(&value);
        EXPECT_NE(dispatchprops::Get(dispatch.Get(), chartOnly, value), S_OK) << chartOnly;
        VariantClear(&value);
    }
    dispatch.Release();
    control->InternalRelease();
}

TEST(SamplingAutomation, OnlyItsOwnMembersAnswerAndItStoresTheChartsKeys)
{
    auto* control = new CDynSamplingCtrl(new CRecordingAppearance);
    CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*control);
    // None of the chart's names below answer a write through the sampling control's dispatch.
    EXPECT_NE(dispatchprops::PutBool(dispatch.Get(), "AutomaticZoom", true), S_OK);
    EXPECT_NE(dispatchprops::PutBool(dispatch.Get(), "Title", true), S_OK);
    // LoggedTags refuses a write, yet it is read below as a dispatch object.
    EXPECT_NE(dispatchprops::PutLong(dispatch.Get(), "LoggedTags", 1), S_OK);
    // Its StationFile is the chart's: a file no tag browser reads is refused, none is taken.
    VARIANT file;
    VariantInit(&file);
    file.vt = VT_BSTR;
    file.bstrVal = Bstr("plant.quorix");
    // The refused file leaves the property empty, as the read after it shows.
    EXPECT_NE(dispatchprops::Put(dispatch.Get(), "StationFile", file), S_OK);
    VariantClear(&file);
    EXPECT_EQ(dispatchprops::GetText(dispatch.Get(), "StationFile"), "");
    file.vt = VT_BSTR;
    file.bstrVal = Bstr("");
    // An empty name is accepted, so refusal depends on the file, not on every write.
    ASSERT_EQ(dispatchprops::Put(dispatch.Get(), "StationFile", file), S_OK);
    VariantClear(&file);
    // Its layout page reaches the milliseconds flag by name.
    for (bool shown : {true, false}) {
        EXPECT_EQ(dispatchprops::PutBool(dispatch.Get(), "ShowMilliseconds", shown), S_OK) << shown;
        // The flag starts opposite to what is expected, so GetShowMilliseconds must overwrite it
        // to pass.
        VARIANT_BOOL flag = shown ? VARIANT_FALSE : VARIANT_TRUE;
        ASSERT_EQ(control->GetShowMilliseconds(&flag), S_OK);
        EXPECT_EQ(flag != VARIANT_FALSE, shown);
        VARIANT read;
        VariantInit(&read);
        // Read by name, the flag comes back as a VT_BOOL matching what was put.
        ASSERT_EQ(dispatchprops::Get(dispatch.Get(), "ShowMilliseconds", read), S_OK);
        EXPECT_EQ(read.vt, VT_BOOL);
        EXPECT_EQ(read.boolVal != VARIANT_FALSE, shown);
    }
    VARIANT tags;
    VariantInit(&tags);
    ASSERT_EQ(dispatchprops::Get(dispatch.Get(), "LoggedTags", tags), S_OK);
    EXPECT_EQ(tags.vt, VT_DISPATCH);
    VariantClear(&tags);
    dispatch.Release();

    // The chart's stored keys still load, though no script reaches them.
    LoadInto(*control, {{"_Version", "524311"}, {"AutomaticZoom", "-1"}, {"Title", "Levels"}});
    VARIANT_BOOL zoom = VARIANT_FALSE;
    // AutomaticZoom, refused by name above, still takes the stored "-1".
    control->GetAutomaticZoom(&zoom);
    EXPECT_NE(zoom, VARIANT_FALSE);
    CLSID clsid{};
    // The class id must be the sampling control's own, not the chart's.
    ASSERT_EQ(control->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_DynSamplingCtrl));
    control->InternalRelease();
}

// ---- Windows

// The pictures the module's registration names for both controls are the bundle's, and the
// chronology's about box shows its own.
TEST(HistoryListControls, TheirToolboxPicturesAreInTheBundleAndTheAboutBoxShowsTheChronologys)
{
    ASSERT_TRUE(LoadLanguageDll(1033));
    // Module resources are reloaded after the language DLL is loaded so the bundle read next is
    // the one for that language.
    ReloadModuleResources();
    SBundleResources resources;
    ASSERT_TRUE(LoadBundleResources(GetCurrentLanguageBundle(), resources));
    // Both toolbox pictures must exist in the bundle at 16 × 15, and the check after the loop
    // requires them to differ.
    for (UINT id : {IDB_DYNCHRONO, IDB_DYNSAMPLING}) {
        const auto found = resources.bitmaps.find(id);
        ASSERT_NE(found, resources.bitmaps.end()) << id;
        EXPECT_EQ(found->second.width(), 16) << id;
        EXPECT_EQ(found->second.height(), 15) << id;
    }
    EXPECT_NE(resources.bitmaps.at(IDB_DYNCHRONO), resources.bitmaps.at(IDB_DYNSAMPLING));

    auto* control = new CDynChronoCtrl(new CRecordingAppearance);
    LRESULT picture = 0;
    int boxes = 0;
    // The hook stands in for the modal loop. It counts boxes, reads the bitmap handle from the
    // box's picture control and closes with IDOK, so no user input is needed.
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        ++boxes;
        picture = ::SendDlgItemMessageA(loop.window, IDC_ABOUT_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0);
        return IDOK;
    });
    EXPECT_EQ(control->AboutBox(), S_OK);
    // The previous hook is put back before the checks, so a failed expectation cannot leave this
    // hook installed.
    SetModalLoopHook(previous);
    EXPECT_EQ(boxes, 1);
    EXPECT_NE(picture, 0) << "picture 219 shown";
    control->InternalRelease();
}

// Each control over its own appearance gets its window with a stored state the chart would
// press on its time scale (the chronology's list has none and refuses its colour).
TEST(HistoryListControls, EachMakesItsWindowOverItsOwnAppearance)
{
    ASSERT_TRUE(LoadLanguageDll(1033));
    ReloadModuleResources();
    CWnd page;
    ASSERT_TRUE(page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
    // Both controls are made here without an appearance argument, unlike the other tests, and are
    // driven through their common chart base.
    for (CDynChartCtrl* control : {static_cast<CDynChartCtrl*>(new CDynChronoCtrl),
                                   static_cast<CDynChartCtrl*>(new CDynSamplingCtrl)}) {
        VARIANT_BOOL ms = VARIANT_TRUE;
        // The flag and colour are set before the window exists; after creation the flag must have
        // reached the chart appearance.
        control->SetShowMilliseconds(ms);
        control->SetTimeScaleColor(0x00FF00);
        // The child takes kChartAppearanceWindowId as its id and sits on the page window.
        EXPECT_TRUE(control->CreateEx(0, nullptr, "history", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, page.m_hWnd,
                                      HMENU(intptr_t(kChartAppearanceWindowId))));
        EXPECT_TRUE(control->GetChartAppearance()->GetShowMSec());
        control->DestroyWindow();
        control->InternalRelease();
    }
    page.DestroyWindow();
}

// ---- Downloads

class ChronologyDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The driver is reset before it is installed, so no records or calls from an earlier test
        // remain.
        scripteddriver::Reset();
        // An older unit: the tags a chronology meets need no presentation read.
        Driver().deviceType = 0x0001;
        SetPellinDriverForTest(&scripteddriver::Table());
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        ASSERT_TRUE(m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
        // The site offers neither a document nor a property.
        m_site->offerDocument = false;
        m_site->offerProperty = false;
        // The appearance pointer is kept to read the calls it records. Shown depends on it.
        m_appearance = new CRecordingAppearance;
        m_control = new CDynChronoCtrl(m_appearance);
        CCommEngine& engine = GetCommEngine();
        // Each request of the engine gets a new fake port set over the shared m_ports counters,
        // with a reference added for the caller.
        engine.SetSerialPortsFactory([this](ISerialPorts** ports) {
            *ports = new enginetest::CFakePorts(m_ports, S_OK);
            (*ports)->AddRef();
            return S_OK;
        });
        engine.SetCommPort("/dev/fake");
        engine.ApplyCommState(19200);
    }
    void TearDown() override
    {
        // The event sink is unadvised before the control is closed, so nothing fires into a
        // dropped cookie.
        if (m_point)
            m_point->Unadvise(m_cookie);
        m_point.Release();
        Driver().Release();
        // The control is closed and loses its site before its last reference is released.
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        m_control->InternalRelease();
        m_page.DestroyWindow();
        // Pumping until no chart download runs comes before stopping the engine's thread. The port
        // accesses are compared only after that, so every access has had its chance to be
        // released.
        EXPECT_TRUE(enginetest::PumpUntil([] { return RunningChartDownloads() == 0; }));
        GetCommEngine().StopThread();
        GetCommEngine().SetSerialPortsFactory(nullptr);
        EXPECT_EQ(m_ports.accesses.load(), m_ports.releases.load());
        SetPellinDriverForTest(nullptr);
        SetLanguageChooserForTesting(nullptr);
    }
    // Taken under the driver's lock, the same lock TakeCalls holds over the call list. Every table
    // set here gets a block size of 2.
    void SetRecords(int table, const std::vector<scripteddriver::SRecord>& records)
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        Driver().tables[table].records = records;
        Driver().tables[table].blockSize = 2;
    }
    // Places the control; its first download starts with the engine.
    void Host()
    {
        // Steps run in order: site, new properties, event sink, engine thread, then in-place
        // activation. The sink is advised before activation so the end event of the first download
        // is recorded.
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_control);
        ASSERT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_control);
        EXPECT_EQ(persist->InitNew(), S_OK);
        CComPtr<IConnectionPointContainer> container = QueryOf<IConnectionPointContainer>(*m_control);
        ASSERT_EQ(container->FindConnectionPoint(DIID_DDynChronoEvents, &m_point), S_OK);
        ASSERT_EQ(m_point->Advise(static_cast<IDispatch*>(m_events.Get()), &m_cookie), S_OK);
        ASSERT_TRUE(GetCommEngine().StartThread());
        CRect rect(0, 0, 300, 200);
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_page.m_hWnd, &rect), S_OK);
    }
    // Pumps until the download ended; true when it succeeded.
    bool WaitEnd()
    {
        // The argument of the first end-download event tells success; a timeout in PumpUntil also
        // yields false. Clearing the events lets the next wait see only later ones.
        bool succeeded = false;
        const bool ended = enginetest::PumpUntil([&] {
            for (const auto& [id, argument] : m_events->fired)
                if (id == kChartEventEndDownload) {
                    succeeded = argument != 0;
                    return true;
                }
            return false;
        });
        m_events->fired.clear();
        return ended && succeeded;
    }
    // The values shown for each address of the collection, as "address:value".
    std::vector<std::string> Shown()
    {
        // Each appearance call holding " CurveAddValue " is parsed. The curve index starts 15
        // characters past the match, the length of that marker, and the value is the last word.
        // The curve maps to the logged tag whose m_index matches; "?" means none did.
        std::vector<std::string> shown;
        for (const std::string& call : m_appearance->m_calls) {
            const size_t at = call.find(" CurveAddValue ");
            if (at == std::string::npos)
                continue;
            const int curve = std::stoi(call.substr(at + 15));
            CLoggedTag* tag = nullptr;
            for (INT_PTR i = 0; i < m_control->GetLoggedTags()->GetSize(); ++i)
                if (m_control->GetLoggedTags()->GetTag(i)->m_index == curve)
                    tag = m_control->GetLoggedTags()->GetTag(i);
            shown.push_back((tag ? std::to_string(tag->m_tagAddress) : "?") + ":" +
                            call.substr(call.rfind(' ') + 1));
        }
        // Clearing the recorded calls makes each Shown cover only what came since the last one.
        m_appearance->m_calls.clear();
        return shown;
    }
    std::vector<LONG> Addresses()
    {
        std::vector<LONG> addresses;
        for (INT_PTR i = 0; i < m_control->GetLoggedTags()->GetSize(); ++i)
            addresses.push_back(m_control->GetLoggedTags()->GetTag(i)->m_tagAddress);
        return addresses;
    }
    std::vector<std::string> TakeCalls()
    {
        std::lock_guard<std::mutex> guard(Driver().lock);
        std::vector<std::string> calls;
        // Swapping under the lock empties the driver's list, so each TakeCalls returns only the
        // calls made since the last.
        calls.swap(Driver().calls);
        return calls;
    }

    // The counters shared with every fake port the factory makes; TearDown compares accesses with
    // releases.
    enginetest::SPortCalls m_ports;
    enginetest::CBoxRecorder m_boxes;
    CWnd m_page;
    CComPtr<CFakeSite> m_site{new CFakeSite};
    CRecordingAppearance* m_appearance = nullptr;
    CDynChronoCtrl* m_control = nullptr;
    // Records the events fired on the chronology's event interface; WaitEnd reads and clears them.
    CComPtr<CEventRecorder> m_events{new CEventRecorder(DIID_DDynChronoEvents)};
    CComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

TEST_F(ChronologyDownloadTest, OnlyAddressesInTheRangesShowValuesAndEveryDownloadIsTheWholeChronology)
{
    ASSERT_EQ(m_control->AddRange(100, 200), S_OK);
    // The second field of each record is the address and the fourth the value, as the shown pairs
    // confirm. With the range (100, 200), 99 and 201 are dropped and both records of 150 show, in
    // order.
    SetRecords(1, {{946684800, 99, 0, 1, 0}, {946684801, 150, 0, 1, 0}, {946684802, 201, 0, 1, 0},
                   {946684803, 150, 0, 0, 0}});
    Host();
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"150:1", "150:0"}));
    const std::vector<LONG> first = Addresses();
    EXPECT_NE(std::find(first.begin(), first.end(), 150), first.end());
    // "download 1" is the request for table 1, the chronology used while the control is digital.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"download 1"});

    // A tag that began to log after the first download: the next one still asks for the whole
    // chronology, and the new tag joins as the ranges allow.
    SetRecords(1, {{946684801, 150, 0, 1, 0}, {946684804, 160, 0, 1, 0}, {946684805, 300, 0, 1, 0}});
    // Cleared so Shown sees only the second download.
    m_appearance->m_calls.clear();
    VARIANT_BOOL started = VARIANT_FALSE;
    ASSERT_EQ(m_control->DownloadData(&started), S_OK);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"150:1", "160:1"}));
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"download 1"});
    std::vector<LONG> second = Addresses();
    // Of the second set, 150 and 160 fall in the range and 300 does not. 150 was already gathered
    // and must appear once, while 160 is added.
    EXPECT_EQ(std::count(second.begin(), second.end(), 150), 1) << "a gathered tag is matched, not doubled";
    EXPECT_NE(std::find(second.begin(), second.end(), 160), second.end());

    // The analog chronology is another table.
    SetRecords(2, {{946684806, 120, 8, 0x40200000, 0}});
    // Switching to analog makes the next download ask for table 2 instead of table 1.
    ASSERT_EQ(m_control->SetAnalog(VARIANT_TRUE), S_OK);
    ASSERT_EQ(m_control->DownloadData(&started), S_OK);
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"download 2"});
    EXPECT_EQ(Shown(), (std::vector<std::string>{"120:2.5"}));
}

TEST_F(ChronologyDownloadTest, WithoutRangesEveryAddressShowsItsValues)
{
    // With no ranges held, both ends of the address space, 0 and 65535, show as well as 99.
    SetRecords(1, {{946684800, 99, 0, 1, 0}, {946684801, 65535, 0, 0, 0}, {946684802, 0, 0, 1, 0}});
    Host();
    ASSERT_TRUE(WaitEnd());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"99:1", "65535:0", "0:1"}));
    // Tags are gathered in the order their addresses are first met, not sorted.
    EXPECT_EQ(Addresses(), (std::vector<LONG>{99, 65535, 0}));
}

} // namespace
