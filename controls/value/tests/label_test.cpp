// The label control on its own: its stored state at each version that changed it, the checks of
// its properties, and the engine's messages driven by hand (poll batches, requests, the HTTP
// cycle's records) with the events they fire.
#include "../../framework/tests/fakecontainer.h"

#include "value/dynlabelctrl.h"
#include "value/labelrequests.h"

#include "framework/engine.h"
#include "framework/httpcycle.h"
#include "framework/modulehelpers.h"

#include "com/dispatch.h"
#include "com/ocidl.h"
#include "com/propbag.h"
#include "ui/modal.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace fakecontainer;

namespace {

using SParams = std::vector<std::pair<std::string, std::string>>;

// Event sink advised by Host: it counts every event the label fires by its DISPID. For RequestText
// it can also overwrite the text argument, so a test can see what the label shows after a handler
// has changed the text.
class CLabelEvents : public CComObjectRoot<IDispatch>
{
public:
    // Counts per DISPID. The map's operator[] adds a zero entry, so Fired on an event that never
    // came returns 0 rather than failing.
    std::map<DISPID, int> fired;
    // What a RequestText handler puts into the text; empty leaves it.
    std::string replaceText;

    // The type-info and name lookups are not needed: the label calls Invoke with DISPIDs directly,
    // so these only report E_NOTIMPL.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Each call is counted whatever its id or arguments. S_OK is always returned, so the label
    // sees every event as handled.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        ++fired[id];
        // The text is replaced only when a replacement is set and the event has exactly one
        // argument that is a by-reference VARIANT. Any other shape is left untouched, and so is an
        // empty replaceText.
        if (id == kLabelEventRequestText && !replaceText.empty() && params && params->cArgs == 1 &&
            params->rgvarg[0].vt == (VT_BYREF | VT_VARIANT)) {
            VARIANT* text = params->rgvarg[0].pvarVal;
            // The old content is cleared first so a BSTR the label put there is freed before the
            // new one takes its place. The label then owns the new string.
            VariantClear(text);
            text->vt = VT_BSTR;
            text->bstrVal = BstrFromUtf8(replaceText);
        }
        return S_OK;
    }

protected:
    // Answering the label's event interface with this same IDispatch is what lets the connection
    // point's Advise accept the sink. Other interface ids fall back to the base class.
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        if (!IsEqualIID(iid, DIID_DDynLabelEvents))
            return CComObjectRoot::QueryOtherInterface(iid, object);
        *object = static_cast<IDispatch*>(this);
        // A returned interface pointer carries its own reference, as COM requires, and the caller
        // releases it.
        AddRef();
        return S_OK;
    }
};

// Packs the major version into the high 16 bits and the minor into the low 16. For example, (7,
// 19) gives 0x00070013, which is 458771, and tests write that value as decimal text under
// "_Version".
constexpr DWORD kLabelVersion(int major, int minor)
{
    return DWORD(major) << 16 | DWORD(minor);
}

class LabelTest : public ::testing::Test
{
protected:
    // Runs before each test. It sets process-wide hooks so nothing waits on a user, makes the
    // parent window, and empties the engine queue shared by all tests.
    void SetUp() override
    {
        // No bundle beside this program: the strings are their ids' "??", and no box asks.
        SetLanguageChooserForTesting([](LCID) { return TRUE; });
        // The previous hook is kept so TearDown can put it back. Without that, later tests in the
        // same process would keep this auto-OK hook.
        m_previousHook = SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDOK; });
        // The page is the parent window that Host's in-place activation needs before the label
        // gets its own window.
        ASSERT_TRUE(
            m_page.CreateEx(0, nullptr, "page", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
        // A plain container by default: no viewer document and no named properties. AsViewer turns
        // both on.
        m_site->offerDocument = false;
        m_site->offerProperty = false;
        // Drains requests left in the engine's shared queue, so each test only sees requests its
        // own label queued. Remove returns null once the queue is empty.
        while (GetCommEngine().m_requestQueue.Remove()) {
        }
    }
    // The teardown order matters. The sink is unadvised while the point is still held, and the
    // control is closed before its site is cleared. Only then are the page and the hooks undone.
    void TearDown() override
    {
        if (m_point)
            m_point->Unadvise(m_cookie);
        m_point.Release();
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_label))
            object->Close(0);
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_label))
            object->SetClientSite(nullptr);
        m_page.DestroyWindow();
        SetModalLoopHook(m_previousHook);
        SetLanguageChooserForTesting(nullptr);
        // Whatever a test left queued is deleted here, since a request removed from the queue
        // belongs to whoever removed it.
        while (CCommRequest* left = GetCommEngine().m_requestQueue.Remove())
            delete left;
    }

    // Lets the label go (events, window, site) and puts a new one in its place.
    void Renew()
    {
        // Unadvising by cookie first keeps the old label from calling a sink the next case
        // replaces.
        if (m_point) {
            m_point->Unadvise(m_cookie);
            m_point.Release();
        }
        // Close comes before SetClientSite(nullptr) so the control can still reach its site while
        // it shuts down.
        if (CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_label)) {
            object->Close(0);
            object->SetClientSite(nullptr);
        }
        // Drops the holder's reference on the old control before a fresh one is stored in its
        // place.
        m_label->InternalRelease();
        m_label.object = new CDynLabelCtrl;
        // A new sink each time, so Fired counts start from zero for each case in a loop.
        m_events = new CLabelEvents;
    }
    // A site as the form viewer's: its document, "CreatedBy" 1 and the tag 0x10010 (a word at
    // 0x0010).
    void AsViewer()
    {
        // Only with these two offers does the label see the viewer's document and the site's named
        // values while it loads.
        m_site->offerDocument = true;
        m_site->offerProperty = true;
        m_site->SetNamedValue("CreatedBy", 1);
        CComPtr<CFakeTag> tag(new CFakeTag);
        tag->name = "NORTH.SETPOINT";
        tag->address = 0x10;
        tag->typeWord = 0x12;
        // The tag is keyed by 0x10010, which is 65552: the "TagId" text the viewer tests load. Its
        // address 0x10 is the register a bound label is expected to report.
        m_site->tags[0x10010] = tag;
    }
    // Sets the site and loads the parameters as a page's.
    void Load(const SParams& params)
    {
        // The client site is set before the bag is loaded, so whatever the load asks of its site
        // (viewer document, CreatedBy, tags) is already there.
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_label);
        ASSERT_TRUE(object);
        ASSERT_EQ(object->SetClientSite(m_site.Get()), S_OK);
        CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_label);
        ASSERT_TRUE(persist);
        // The bag holds the given pairs as a page would store them. The reference from
        // CreatePropertyBag is dropped right after Load.
        IPropertyBag* bag = CreatePropertyBag(params);
        EXPECT_EQ(persist->Load(bag, nullptr), S_OK);
        bag->Release();
    }
    // Loads, makes the window and listens to the events.
    void Host(const SParams& params)
    {
        // Load comes first, so the window is made from already loaded properties.
        Load(params);
        CComPtr<IOleObject> object = QueryOf<IOleObject>(*m_label);
        // A 120 by 24 rectangle in the page. Clicks at (3, 3) in the tests fall inside it.
        CRect rect(0, 0, 120, 24);
        // In-place activation is what creates m_hWnd. Every message helper below sends to that
        // window, so Host must come before any of them.
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_page.m_hWnd, &rect),
                  S_OK);
        ASSERT_TRUE(m_label->m_hWnd);
        CComPtr<IConnectionPointContainer> container = QueryOf<IConnectionPointContainer>(*m_label);
        ASSERT_TRUE(container);
        // The event interface's connection point. The cookie from Advise is kept for Unadvise in
        // Renew and TearDown.
        ASSERT_EQ(container->FindConnectionPoint(DIID_DDynLabelEvents, &m_point), S_OK);
        ASSERT_EQ(m_point->Advise(static_cast<IDispatch*>(m_events.Get()), &m_cookie), S_OK);
    }

    // A one-argument property put by name through IDispatch. The vector keeps the VARIANT alive
    // for the call, and the caller still owns the value (PutText clears its BSTR afterwards).
    HRESULT Put(const char* name, VARIANT value)
    {
        CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_label);
        std::vector<VARIANT> args{value};
        return InvokeByName(dispatch, name, DISPATCH_PROPERTYPUT, {args.data(), args.size()}, nullptr);
    }
    HRESULT PutLong(const char* name, LONG number)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = number;
        return Put(name, value);
    }
    HRESULT PutText(const char* name, const std::string& text)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = BstrFromUtf8(text);
        const HRESULT hr = Put(name, value);
        VariantClear(&value);
        return hr;
    }
    // -100000 is returned when the get fails or the result cannot become a long, so a broken get
    // stands out from any real property value.
    LONG GetLong(const char* name)
    {
        CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_label);
        VARIANT value;
        VariantInit(&value);
        // The conversion is done in place, so a VT_BOOL true from the boolean properties reads as
        // -1 and false as 0.
        if (FAILED(InvokeByName(dispatch, name, DISPATCH_PROPERTYGET, {}, &value)) ||
            FAILED(VariantChangeType(&value, &value, 0, VT_I4)))
            return -100000;
        return value.lVal;
    }
    // The text the label currently formats for display, as UTF-8. The tests expect "?" whenever
    // there is no usable value.
    std::string Shown() const { return m_label->GetFormattedValue().Str(); }
    // The label's current value as a double. -99999 marks a value that cannot convert, for example
    // a text value.
    double Current() const
    {
        VARIANT value;
        VariantInit(&value);
        if (FAILED(VariantChangeType(&value, &m_label->GetCurrentValue(), 0, VT_R8)))
            return -99999;
        return value.dblVal;
    }
    // Goes through operator[], so an event never fired counts 0.
    int Fired(DISPID id) { return m_events->fired[id]; }

    // The engine's messages, as its thread sends them.
    LRESULT Collect(PolledTagSets& sets)
    {
        // Sends the collect message synchronously with a pointer to the sets. The label adds its
        // addresses to the table for its type. The result, 1 or 0 in these tests, says whether it
        // wants a poll this cycle.
        return ::SendMessageA(m_label->m_hWnd, WM_COMM_COLLECTTAGS, reinterpret_cast<WPARAM>(&sets), 0);
    }
    // Builds a polled block as the engine would. The group pairs with the table: 0 for bits, 1 for
    // words, 2 for longs and floats, whose values take two registers each.
    void Poll(WORD first, WORD count, DWORD group, std::vector<DWORD> values, bool success = true)
    {
        // The block lives only for the synchronous SendMessage. unique_ptr frees it once the label
        // has handled it.
        auto block = std::make_unique<PolledValuesBlock>();
        block->firstAddress = first;
        block->count = count;
        block->group = group;
        block->success = success ? 1 : 0;
        std::copy(values.begin(), values.end(), block->values);
        ::SendMessageA(m_label->m_hWnd, WM_COMM_POLLEDVALUES, reinterpret_cast<WPARAM>(block.get()), 0);
    }
    // One cycle of a word label: collect, then the word batch of its register.
    bool Cycle(DWORD value)
    {
        PolledTagSets sets;
        if (!Collect(sets))
            return false;
        // The block starts at the label's own register with one value, so that value is exactly
        // the label's word.
        Poll(WORD(m_label->GetRegister()), 1, 1, {value});
        return true;
    }
    // The label answers with the next request it wants run, as a pointer in the result, or null
    // when it wants none.
    CCommRequest* Request()
    {
        return reinterpret_cast<CCommRequest*>(::SendMessageA(m_label->m_hWnd, WM_COMM_GETREQUEST, 0, 0));
    }
    // Reports completion and then deletes the request. The label must have taken what it needs
    // from it while handling the message.
    void Done(CCommRequest* request)
    {
        ::SendMessageA(m_label->m_hWnd, WM_COMM_REQUESTDONE, reinterpret_cast<WPARAM>(request), 0);
        delete request;
    }

    ModalLoopHook m_previousHook;
    CWnd m_page;
    CComPtr<CFakeSite> m_site{new CFakeSite};
    // The label under test. Renew swaps the object in it for a new one.
    SHeld<CDynLabelCtrl> m_label;
    // Created up front so Host can advise it. Renew replaces it together with the label.
    CComPtr<CLabelEvents> m_events{new CLabelEvents};
    CComPtr<IConnectionPoint> m_point;
    // Valid only while m_point is set. It is what Unadvise takes.
    DWORD m_cookie = 0;
};

// ---- Stored state

TEST_F(LabelTest, StoredStateLoadsAtEveryVersionThatChangedIt)
{
    // Defaults are what a label with nothing stored is expected to hold. Each case below changes
    // only the fields that differ.
    struct SExpect
    {
        LONG address = kLabelDefaultAddress;
        LONG type = 3;
        LONG format = 0;
        std::string formatString;
        LONG appearance = 0;
        SHORT border = 0;
        SHORT alignment = 6;
        BOOL ambient = TRUE;
        LONG lengthMax = 1;
        OLE_COLOR colorOn = 0x0000FF00;
    };
    // Copies the defaults, then applies the case's changes, so each case reads as a difference
    // from the defaults.
    auto expect = [](auto change) {
        SExpect e;
        change(e);
        return e;
    };
    struct SCase
    {
        const char* what;
        DWORD version;
        SParams params;
        SExpect expected;
    };
    const SCase cases[] = {
        {"2.0: address and type first, nothing after the station file",
         kLabelVersion(2, 0),
         {{"Address", "4660"}, {"Type", "2"}, {"StationFile", "a.quorix"}, {"Appearance", "2"}},
         expect([](SExpect& e) {
             // 4660 in decimal is 0x1234. The stored Appearance 2 after the station file is
             // expected to be ignored (appearance stays 0), and ambient back colour is off
             // although the default is on.
             e.address = 0x1234;
             e.type = 2;
             e.ambient = FALSE;
         })},
        {"7.0: a colour spot format loads as custom with the spot appearance",
         kLabelVersion(7, 0),
         {{"Format", "6"}, {"FormatString", "%d"}, {"ColorSpotOn", "255"}, {"UseAmbientBackColor", "1"}},
         expect([](SExpect& e) {
             // Stored format 6 is expected to come back as format 1 with appearance 1. Its "%d" is
             // dropped, as checked at the end of the loop. UseAmbientBackColor 1 still gives FALSE
             // here.
             e.format = 1;
             e.appearance = 1;
             e.colorOn = 255;
             e.ambient = FALSE;
         })},
        {"7.2: a gauge without a stored border gets 1",
         kLabelVersion(7, 2),
         {{"Appearance", "2"}, {"Alignment", "2"}, {"UseAmbientBackColor", "1"}},
         expect([](SExpect& e) {
             // The gauge's border comes from its appearance, not from the bag. Ambient colour
             // stays at the default TRUE.
             e.appearance = 2;
             e.border = 1;
             e.alignment = 2;
         })},
        {"7.2: a text without a stored border gets 0, a stored one is kept",
         kLabelVersion(7, 2),
         {{"Appearance", "3"}, {"BorderWidth", "7"}, {"UseAmbientBackColor", "0"}},
         expect([](SExpect& e) {
             // A BorderWidth that is stored wins over the appearance's default border of 0.
             e.appearance = 3;
             e.border = 7;
             e.ambient = FALSE;
         })},
        {"7.3: a text tag's length is not stored before 7.19",
         kLabelVersion(7, 3),
         {{"Type", "12"}, {"LengthMax", "20"}, {"UseAmbientBackColor", "1"}},
         expect([](SExpect& e) { e.type = 12; })},
        {"7.19: a text tag's length is stored",
         kLabelVersion(7, 19),
         {{"Type", "12"}, {"LengthMax", "20"}, {"UseAmbientBackColor", "1"}},
         expect([](SExpect& e) {
             // The same stored pairs as the 7.3 case. Only the version decides whether LengthMax
             // 20 is read.
             e.type = 12;
             e.lengthMax = 20;
         })},
        {"7.3: a wide string's length is stored",
         kLabelVersion(7, 3),
         {{"Format", "10"}, {"LengthMax", "9"}, {"UseAmbientBackColor", "1"}},
         expect([](SExpect& e) {
             // A wide string keeps its stored length already at 7.3, unlike a text tag.
             e.format = 10;
             e.lengthMax = 9;
         })},
    };
    // A fresh label each case, so nothing set by an earlier case can pass for a loaded value.
    for (const SCase& c : cases) {
        Renew();
        SParams params = c.params;
        // The version goes last as decimal text, like any other stored pair.
        params.emplace_back("_Version", std::to_string(c.version));
        Load(params);
        const CDynLabelCtrl& l = *m_label;
        EXPECT_EQ(l.GetRegister(), WORD(c.expected.address)) << c.what;
        EXPECT_EQ(l.GetLabelType(), c.expected.type) << c.what;
        EXPECT_EQ(l.GetLabelFormat(), c.expected.format) << c.what;
        // The stored format is checked both on the object and through the dispatch get, so both
        // routes must agree.
        EXPECT_EQ(GetLong("Format"), c.expected.format) << c.what;
        CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_label);
        EXPECT_EQ(l.GetAppearance(), c.expected.appearance) << c.what;
        EXPECT_EQ(l.GetBorderWidth(), c.expected.border) << c.what;
        EXPECT_EQ(l.GetAlignment(), c.expected.alignment) << c.what;
        EXPECT_EQ(l.UsesAmbientBackColor(), c.expected.ambient) << c.what;
        EXPECT_EQ(l.GetLengthMax(), c.expected.lengthMax) << c.what;
        EXPECT_EQ(l.GetColorOn(), c.expected.colorOn) << c.what;
        // Only the colour-spot case has format 1 with appearance 1. Its stored format string must
        // read back empty.
        if (c.expected.format == 1 && c.expected.appearance == 1) {
            VARIANT text;
            VariantInit(&text);
            InvokeByName(dispatch, "FormatString", DISPATCH_PROPERTYGET, {}, &text);
            EXPECT_EQ(Utf8FromBstr(text.bstrVal), "") << c.what << ": the spot's format string is dropped";
            VariantClear(&text);
        }
    }
}

TEST_F(LabelTest, TheViewersTagIdAndValueTextFlagLoadFrom813And814)
{
    struct SCase
    {
        DWORD version;
        const char* needs;
        ULONG tagId;
        bool needsValueText;
    };
    // Created by the viewer, a label needs the value text unless 8.14 data says otherwise.
    const SCase cases[] = {
        {kLabelVersion(8, 12), "0", 0x10010, true},
        {kLabelVersion(8, 13), "0", 0x10020, true},
        {kLabelVersion(8, 14), "0", 0x10020, false},
        {kLabelVersion(8, 14), "1", 0x10020, true},
    };
    for (const SCase& c : cases) {
        Renew();
        AsViewer();
        // 65552 is 0x10010 and 65568 is 0x10020. The cases expect the first id before 8.13 and the
        // second from 8.13 on. NeedsValueForSorvik takes effect only at 8.14.
        Load({{"_Version", std::to_string(c.version)},
              {"TagId", "65552"},
              {"SorvikTagId", "65568"},
              {"NeedsValueForSorvik", c.needs}});
        EXPECT_EQ(m_label->GetTagId(), c.tagId) << c.version;
        EXPECT_EQ(m_label->NeedsValueText(), c.needsValueText) << c.version;
        // Every case is expected to report 0x10, the address AsViewer gave the tag 0x10010.
        EXPECT_EQ(m_label->GetRegister(), 0x10) << "the binding read from the viewer by tag id";
    }
}

TEST_F(LabelTest, AStoredLabelLoadsAsItWasSaved)
{
    // 291 is 0x123. Format and DoCommunication are loaded too, but the save below is checked only
    // for the six listed names.
    Load({{"Address", "291"},
          {"Type", "5"},
          {"Appearance", "2"},
          {"BorderWidth", "3"},
          {"Format", "1"},
          {"FormatString", "%.1f bar"},
          {"DoCommunication", "0"}});
    CComPtr<IPersistPropertyBag> persist = QueryOf<IPersistPropertyBag>(*m_label);
    IPropertyBag* bag = CreatePropertyBag();
    // Saves into an empty bag with the dirty flag cleared and all properties written. An unbound
    // label writes TagId "0".
    ASSERT_EQ(persist->Save(bag, TRUE, TRUE), S_OK);
    std::string text;
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, const char*>>{{"Address", "291"},
                                                          {"Type", "5"},
                                                          {"Appearance", "2"},
                                                          {"BorderWidth", "3"},
                                                          {"FormatString", "%.1f bar"},
                                                          {"TagId", "0"}}) {
        ASSERT_TRUE(ReadBagText(bag, name, text)) << name;
        EXPECT_EQ(text, value) << name;
    }
    bag->Release();
}

// ---- Properties

TEST_F(LabelTest, RefusedPropertyValuesKeepTheOldValue)
{
    // An empty load, so every property starts from its default.
    Load({});
    struct SCase
    {
        const char* property;
        LONG refused;
        LONG kept;
    };
    // Each refused value must return CTL_E_INVALIDPROPERTYVALUE and leave the default unchanged.
    // For Address, 65536 and -1 are refused. For LengthMax, 0, 247 and 70000 are refused.
    const SCase cases[] = {
        {"Address", 65536, kLabelDefaultAddress},
        {"Address", -1, kLabelDefaultAddress},
        {"Alignment", 1, 6},
        {"BorderWidth", 101, 0},
        {"BorderWidth", -1, 0},
        {"LengthMax", 0, 1},
        {"LengthMax", 247, 1},
        {"LengthMax", 70000, 1},
        {"Appearance", 5, 0},
        {"Type", 13, 3},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(PutLong(c.property, c.refused), CTL_E_INVALIDPROPERTYVALUE)
            << c.property << " " << c.refused;
        EXPECT_EQ(GetLong(c.property), c.kept) << c.property;
    }
    // 65535, the top of 16 bits, is still accepted and read back as is.
    EXPECT_EQ(PutLong("Address", 65535), S_OK);
    EXPECT_EQ(GetLong("Address"), 65535);
}

// What a script's Err shows for a refusal: error 380 and the module's text for it.
TEST_F(LabelTest, ARefusalReachesAScriptWithItsText)
{
    Load({});
    CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_label);
    for (const char* property : {"Alignment", "BorderWidth", "Type"}) {
        SCOPED_TRACE(property);
        VARIANT value;
        VariantInit(&value);
        // 1000 lies past what the cases above already refuse for each of these properties
        // (Alignment 1, BorderWidth 101, Type 13).
        value.vt = VT_I4;
        value.lVal = 1000;
        std::vector<VARIANT> args{value};
        // Zeroed so ClearExcepInfo frees only the strings the call filled in.
        EXCEPINFO info{};
        EXPECT_EQ(InvokeByName(dispatch, property, DISPATCH_PROPERTYPUT, {args.data(), args.size()}, nullptr,
                               &info),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(info.scode, CTL_E_INVALIDPROPERTYVALUE);
        // A missing description compares as empty text. The expected text is the module's resource
        // string for an invalid value.
        EXPECT_EQ(info.bstrDescription ? Utf8FromBstr(info.bstrDescription) : std::string(),
                  std::string(LoadResString(IDS_INVALID_PROPERTY_VALUE).GetString()));
        ClearExcepInfo(&info);
    }
}

// Booleans written as texts, by a property of its own and by a stored member alike.
TEST_F(LabelTest, BooleanPropertiesTakeTheTextsTrueAndFalse)
{
    // Covers a property with its own put handler and stored members alike. All must parse the same
    // two texts.
    Load({});
    for (const char* property : {"Indirect", "CheckRange", "DoPolling"}) {
        SCOPED_TRACE(property);
        EXPECT_EQ(PutText(property, "True"), S_OK);
        // "True" reads back as -1, the VARIANT_BOOL true value converted to a long.
        EXPECT_EQ(GetLong(property), -1);
        EXPECT_EQ(PutText(property, "False"), S_OK);
        EXPECT_EQ(GetLong(property), 0);
        // Any other text is refused with DISP_E_TYPEMISMATCH, and the value stays at the 0 set
        // just before.
        EXPECT_EQ(PutText(property, "maybe"), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(GetLong(property), 0);
    }
}

TEST_F(LabelTest, PutsThatChangeMoreThanTheirProperty)
{
    Load({});
    // Type 8 is not kept: it is expected to turn into type 3 with format 10.
    EXPECT_EQ(PutLong("Type", 8), S_OK);
    EXPECT_EQ(GetLong("Type"), 3) << "a wide string is a word shown as format 10";
    EXPECT_EQ(GetLong("Format"), 10);

    // Format 6 becomes format 1 and forces appearance 1, the same mapping as a stored 7.0 format
    // 6.
    EXPECT_EQ(PutLong("Format", 6), S_OK);
    EXPECT_EQ(GetLong("Format"), 1) << "a colour spot is a custom format";
    EXPECT_EQ(GetLong("Appearance"), 1);

    // The appearance sets the border: 2 gives 1 and 0 gives 0. Put Appearance after BorderWidth if
    // both are wanted.
    EXPECT_EQ(PutLong("Appearance", 2), S_OK);
    EXPECT_EQ(GetLong("BorderWidth"), 1) << "a gauge gets its border";
    EXPECT_EQ(PutLong("Appearance", 0), S_OK);
    EXPECT_EQ(GetLong("BorderWidth"), 0);

    // Format 9 is set first so the next step shows that turning Indirect on resets the format to
    // 0.
    EXPECT_EQ(PutLong("Format", 9), S_OK);
    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    EXPECT_EQ(Put("Indirect", on), S_OK);
    EXPECT_EQ(GetLong("Format"), 0) << "an indirect label is not shown in the engineer's format";

    // BackColor -1 switches to the ambient colour. Any other colour is stored and turns ambient
    // off.
    EXPECT_EQ(PutLong("BackColor", -1), S_OK);
    EXPECT_TRUE(m_label->UsesAmbientBackColor());
    EXPECT_EQ(PutLong("BackColor", 0xFF), S_OK);
    EXPECT_FALSE(m_label->UsesAmbientBackColor());
    EXPECT_EQ(GetLong("BackColor"), 0xFF);
}

// ---- The engine's messages

TEST_F(LabelTest, APolledWordIsShownOnceUnlessARefreshIsDueAndAValueOfAnOldAddressIsDropped)
{
    // Address 16 is register 0x10, a type 3 word. Before any value arrives, Status is 2.
    Host({{"Address", "16"}, {"Type", "3"}});
    EXPECT_EQ(GetLong("Status"), 2);
    PolledTagSets sets;
    // One collect puts exactly the label's register into the word table. Initialization has fired
    // once by now.
    ASSERT_EQ(Collect(sets), 1);
    EXPECT_EQ(sets.sets[PolledTagSets::kWords], CAddressSet{0x10});
    EXPECT_EQ(Fired(kLabelEventInitialization), 1);
    // A long read covering the register is not the word's.
    Poll(0x10, 2, 2, {0x12345678});
    EXPECT_EQ(GetLong("Status"), 2);
    // A word block from 0x0F of three values: the label takes index 0x10 - 0x0F = 1, which is
    // 1234. That first value sets Status 0 and fires ValueChanged and CommStateChanged once each.
    Poll(0x0F, 3, 1, {7, 1234, 8});
    EXPECT_EQ(GetLong("Status"), 0);
    EXPECT_EQ(Current(), 1234);
    EXPECT_EQ(Fired(kLabelEventValueChanged), 1);
    EXPECT_EQ(Fired(kLabelEventCommStateChanged), 1) << "the first value after no value";

    // A full cycle with the same 1234 fires nothing new, and Initialization does not repeat.
    ASSERT_TRUE(Cycle(1234));
    EXPECT_EQ(Fired(kLabelEventValueChanged), 1) << "an equal value is not shown again";
    EXPECT_EQ(Fired(kLabelEventInitialization), 1);

    EXPECT_EQ(PutText("FormatString", "%d"), S_OK); // a read is due
    ASSERT_TRUE(Cycle(1234));
    // The equal value now fires ValueChanged a second time, because the format string put made a
    // refresh due.
    EXPECT_EQ(Fired(kLabelEventValueChanged), 2) << "a due refresh shows the equal value";

    // After the address moves to 17, a block from 0x10 of two values covers 0x11 with 998. It is
    // still dropped, because the label has not yet collected for its new address.
    EXPECT_EQ(PutLong("Address", 17), S_OK);
    Poll(0x10, 2, 1, {999, 998}); // collected for the old address
    EXPECT_EQ(Current(), 1234);
    EXPECT_EQ(Fired(kLabelEventValueChanged), 2);
    // Once a cycle collects for 17 and polls it, the new value 55 is taken.
    ASSERT_TRUE(Cycle(55));
    EXPECT_EQ(Current(), 55);
}

// A stored binding no put lets in reads nothing: "?" with its fault, also after the engine stops;
// the put of a good address mends it and the label reads again.
TEST_F(LabelTest, AStoredBindingThePutsRefuseReadsNothingUntilAPutMendsIt)
{
    const struct
    {
        const char* what;
        SParams params;
        LONG status;
    } cases[] = {
        {"an address past 16 bits", {{"Address", "65616"}, {"Type", "3"}}, 3},
        {"a negative address", {{"Address", "-7"}, {"Type", "3"}}, 3},
        // Texts that are no long: not the default 0x5600, not 81, not 0x50.
        {"letters", {{"Address", "abc"}, {"Type", "3"}}, 3},
        {"nothing", {{"Address", ""}, {"Type", "3"}}, 3},
        {"a fraction", {{"Address", "80.7"}, {"Type", "3"}}, 3},
        {"hexadecimal", {{"Address", "0x50"}, {"Type", "3"}}, 3},
        {"past 31 bits", {{"Address", "2147483648"}, {"Type", "3"}}, 3},
        {"past 32 bits", {{"Address", "4294967376"}, {"Type", "3"}}, 3},
        // Without the viewer its tag has no register here.
        {"a tag of the viewer's document", {{"TagId", "5"}, {"Type", "3"}}, 3},
        {"a type outside the table", {{"Address", "16"}, {"Type", "40"}}, 4},
        // Its stored register is not the tag's.
        {"a stored tag name its station file does not give",
         {{"StationFile", "missing.quorix"}, {"TagName", "Level"}, {"Address", "80"}, {"Type", "3"}},
         3},
    };
    // Each case: the stored binding gives "?", and nothing is collected even after the engine
    // stops. Good puts of Type then Address turn it into a label that reads.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Renew();
        Host(c.params);
        EXPECT_EQ(GetLong("Status"), c.status);
        EXPECT_EQ(Shown(), "?");
        PolledTagSets sets;
        EXPECT_EQ(Collect(sets), 0);
        EXPECT_TRUE(sets.sets[PolledTagSets::kWords].empty()) << "register 0x0050 is not read for 0x10050";
        ::SendMessageA(m_label->m_hWnd, WM_COMM_STOPPED, 0, 0);
        EXPECT_EQ(GetLong("Status"), c.status) << "it still says why it reads nothing";
        // Type is put before Address, since the type case stored 40 and the address alone would
        // not make the label readable.
        EXPECT_EQ(PutLong("Type", 3), S_OK);
        EXPECT_EQ(PutLong("Address", 16), S_OK);
        // Status 2 after the mending puts means nothing has been read yet, and the next cycle's 77
        // gives Status 0.
        EXPECT_EQ(GetLong("Status"), 2);
        ASSERT_TRUE(Cycle(77));
        EXPECT_EQ(GetLong("Status"), 0);
        EXPECT_EQ(Current(), 77);
    }
}

// A stored LengthMax the puts refuse, where the length counts (a wide string's registers, a text
// tag's characters, the dialog's limit), reads nothing: "?" with BadValue, the length kept as
// stored; a put of a length it takes mends it.
TEST_F(LabelTest, AStoredLengthThePutsRefuseReadsNothingUntilAPutMendsIt)
{
    // Each case is expected to give Status 4, show "?", keep the stored length and collect
    // nothing.
    const struct
    {
        const char* what;
        SParams params;
    } cases[] = {
        {"a wide string of 70000 registers", {{"Address", "100"}, {"Format", "10"}, {"LengthMax", "70000"}}},
        {"a wide string of 247 registers", {{"Address", "100"}, {"Format", "10"}, {"LengthMax", "247"}}},
        {"a wide string of no length", {{"Address", "100"}, {"Format", "10"}, {"LengthMax", "0"}}},
        {"a text tag of -5 characters", {{"Address", "100"}, {"Type", "12"}, {"LengthMax", "-5"}}},
        {"a word whose dialog takes 2^31-1",
         {{"Address", "100"}, {"CheckLength", "1"}, {"LengthMax", "2147483647"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Renew();
        Host(c.params);
        EXPECT_EQ(GetLong("Status"), 4);
        EXPECT_EQ(Shown(), "?");
        // The last stored pair of every case is LengthMax, so its text is compared with the length
        // read back. -5 and 2147483647 both fit a LONG.
        EXPECT_EQ(std::to_string(GetLong("LengthMax")), c.params.back().second) << "kept as stored";
        PolledTagSets sets;
        EXPECT_EQ(Collect(sets), 0);
        // 20 is a length the puts accept. Status 2 afterwards shows the label waits for a read
        // instead of staying at 4.
        EXPECT_EQ(PutLong("LengthMax", 20), S_OK);
        EXPECT_EQ(GetLong("Status"), 2) << "nothing read yet";
    }
}

TEST_F(LabelTest, AFailedReadShowsNoValueAndTellsTheChangeOnce)
{
    // The label has shown 5 before the failure, so the later equal 5 tests whether a recovery is
    // shown again.
    Host({{"Address", "16"}, {"Type", "3"}});
    ASSERT_TRUE(Cycle(5));
    PolledTagSets sets;
    ASSERT_EQ(Collect(sets), 1);
    // A failed word block, with success 0, shows "?" and sets Status 1.
    Poll(0x10, 1, 1, {0}, false);
    EXPECT_EQ(Shown(), "?");
    EXPECT_EQ(GetLong("Status"), 1);
    const int told = Fired(kLabelEventCommStateChanged);
    Poll(0x10, 1, 1, {0}, false);
    // A second failure in a row does not fire CommStateChanged again.
    EXPECT_EQ(Fired(kLabelEventCommStateChanged), told) << "only a change of state is told";
    ASSERT_TRUE(Cycle(5));
    EXPECT_EQ(GetLong("Status"), 0);
    // After a failure, the same 5 fires ValueChanged again.
    EXPECT_EQ(Fired(kLabelEventValueChanged), 2) << "the value after a failure is shown though equal";

    ::SendMessageA(m_label->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    // A button-up in the window fires the Click event once.
    EXPECT_EQ(Fired(kLabelEventClick), 1) << "the stock click";

    ::SendMessageA(m_label->m_hWnd, WM_COMM_STOPPED, 0, 0);
    EXPECT_EQ(GetLong("Status"), 1);
    EXPECT_EQ(Shown(), "?");
    // Two more state events since the count was taken: one for the recovery, one for the engine's
    // stop, which also sets Status 1 and "?".
    EXPECT_EQ(Fired(kLabelEventCommStateChanged), told + 2);
}

// A container whose user interface is dead takes no operator's write: neither a click nor a
// script's UserModification gets as far as the page's RequestUserModification; a live one does.
TEST_F(LabelTest, ADeadContainerInterfaceTakesNoWrite)
{
    // The engine is shared by all tests. Its baud rate is kept so ApplyCommState can put its
    // communication state back at the end.
    CCommEngine& engine = GetCommEngine();
    const DWORD baudRate = engine.GetBaudRate();
    // A click acts only with a port or the unit's web server: the web server's mode, never reached.
    engine.SetHttpMode("127.0.0.1:1", "NORTH");
    // The same steps run with a dead and a live interface. Only the site's uiDead answer differs.
    for (const bool dead : {true, false}) {
        SCOPED_TRACE(dead ? "dead" : "live");
        Renew();
        m_site->uiDead = dead ? VARIANT_TRUE : VARIANT_FALSE;
        // WriteLevelReq 1 is set so the label asks the page for a user modification when clicked.
        Host({{"Type", "3"}, {"Address", "16"}, {"WriteLevelReq", "1"}});
        ::SendMessageA(m_label->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        EXPECT_EQ(Fired(kLabelEventRequestUserModification), dead ? 0 : 1);
        CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_label);
        // The method returns S_OK either way. Only the event count shows whether the write got
        // through.
        EXPECT_EQ(InvokeByName(dispatch, "UserModification", DISPATCH_METHOD, {}, nullptr), S_OK);
        EXPECT_EQ(Fired(kLabelEventRequestUserModification), dead ? 0 : 2);
    }
    // Resetting the optional gives the site back its default answer for the following tests.
    m_site->uiDead.reset();
    engine.ApplyCommState(baudRate);
}

TEST_F(LabelTest, WithoutPollingALabelReadsOncePerDueRead)
{
    Host({{"Address", "16"}, {"Type", "3"}, {"DoPolling", "0"}});
    // Loading made a read due, so the first cycle collects and takes 1 even without polling.
    ASSERT_TRUE(Cycle(1)) << "loading makes a read due";
    EXPECT_EQ(Current(), 1);
    PolledTagSets sets;
    // With no read due, the label collects nothing.
    EXPECT_EQ(Collect(sets), 0);
    EXPECT_TRUE(sets.sets[PolledTagSets::kWords].empty());
    // An address put makes one read due again. After that read the next cycle collects nothing.
    EXPECT_EQ(PutLong("Address", 17), S_OK);
    ASSERT_TRUE(Cycle(2));
    EXPECT_EQ(Current(), 2);
    EXPECT_FALSE(Cycle(3));

    // With DoCommunication off, even the read due after an address put is never collected.
    EXPECT_EQ(PutLong("DoCommunication", 0), S_OK);
    EXPECT_EQ(PutLong("Address", 18), S_OK);
    EXPECT_FALSE(Cycle(4)) << "no communication at all";
}

TEST_F(LabelTest, EachTypeIsPolledInItsTableAndDeliveredAsItsValue)
{
    struct SCase
    {
        int type;
        int table;
        DWORD group;
        DWORD raw;
        double value;
    };
    // Values the label is expected to derive from each raw value: type 1 keeps the low byte (0x1FF
    // gives 255), type 2 is signed 16 bits (0xFFFE gives -2) and type 3 unsigned (65534). Type 9
    // is a signed low byte (0xFF80 gives -128), type 4 signed 32 bits, type 10 unsigned, type 5
    // IEEE single (0x3FC00000 gives 1.5), and a set bit reads -1.
    const SCase cases[] = {
        {0, PolledTagSets::kBits, 0, 1, -1},
        {1, PolledTagSets::kWords, 1, 0x1FF, 255},
        {2, PolledTagSets::kWords, 1, 0xFFFE, -2},
        {3, PolledTagSets::kWords, 1, 0xFFFE, 65534},
        {9, PolledTagSets::kWords, 1, 0xFF80, -128},
        {4, PolledTagSets::kLongs, 2, 0xFFFFFFFF, -1},
        {10, PolledTagSets::kLongs, 2, 0xFFFFFFFF, 4294967295.0},
        {5, PolledTagSets::kFloats, 2, 0x3FC00000, 1.5},
    };
    for (const SCase& c : cases) {
        Renew();
        Host({{"Address", "32"}, {"Type", std::to_string(c.type)}});
        PolledTagSets sets;
        ASSERT_EQ(Collect(sets), 1) << c.type;
        EXPECT_EQ(sets.sets[c.table], CAddressSet{32}) << c.type;
        // Long and float blocks span two registers per value, so their count is 2. Bit and word
        // blocks count 1.
        Poll(32, c.group == 2 ? 2 : 1, c.group, {c.raw});
        EXPECT_EQ(GetLong("Status"), 0) << c.type;
        EXPECT_DOUBLE_EQ(Current(), c.value) << c.type;
    }
}

TEST_F(LabelTest, TextsAreReadByRequestAndReplacedByTheRequestTextHandler)
{
    // Type 7 at 512 is never put into a batch. The value comes from a request the label hands out
    // instead.
    Host({{"Address", "512"}, {"Type", "7"}});
    PolledTagSets sets;
    EXPECT_EQ(Collect(sets), 0) << "a string is never polled in a batch";
    CCommRequest* request = Request();
    ASSERT_TRUE(request);
    auto* read = dynamic_cast<CDynLabelReadRequest*>(request);
    ASSERT_TRUE(read);
    // A read request for the label's address with text kind 255. The test fills in "Pump" as if
    // the engine had read it.
    EXPECT_EQ(read->m_textKind, 255u);
    EXPECT_EQ(read->m_address, 512);
    read->m_text = "Pump";
    // The handler replaces "Pump" with "replaced" during the done message, so the label shows the
    // handler's text.
    m_events->replaceText = "replaced";
    Done(request);
    EXPECT_EQ(GetLong("Status"), 0);
    EXPECT_EQ(Shown(), "replaced");
    EXPECT_EQ(Fired(kLabelEventRequestText), 1);

    // The label hands out another request after the first is done. Completing it with a
    // communication error shows "?" with Status 1.
    request = Request();
    ASSERT_TRUE(request);
    request->m_error = kRequestCommError;
    Done(request);
    EXPECT_EQ(Shown(), "?");
    EXPECT_EQ(GetLong("Status"), 1);
}

TEST_F(LabelTest, PresentationTextsAreAskedForWhatTheFormatNames)
{
    struct SCase
    {
        const char* formatString;
        LONG format;
        BYTE wanted;
    };
    // What each format asks for: %D wants the long text, %U the short text, %V the value text.
    // Format 11 wants the short text even with an empty format string.
    const SCase cases[] = {
        {"%D", 1, CReadPresentationParams::kWantLongText},
        {"%d %U", 1, CReadPresentationParams::kWantShortText},
        {"%V", 1, CReadPresentationParams::kWantValueText},
        {"", 11, CReadPresentationParams::kWantShortText},
    };
    Host({{"Address", "16"}, {"Type", "3"}});
    // Each round sets the format, collects, polls 77, and takes the one presentation request that
    // queues. unique_ptr owns it once it is removed from the queue.
    for (const SCase& c : cases) {
        EXPECT_EQ(PutLong("Format", c.format), S_OK);
        EXPECT_EQ(PutText("FormatString", c.formatString), S_OK);
        PolledTagSets sets;
        ASSERT_EQ(Collect(sets), 1);
        Poll(16, 1, 1, {77});
        std::unique_ptr<CCommRequest> queued(GetCommEngine().m_requestQueue.Remove());
        auto* params = dynamic_cast<CReadPresentationParamsDynLabel*>(queued.get());
        ASSERT_TRUE(params) << c.formatString;
        EXPECT_EQ(params->m_wanted, c.wanted) << c.formatString;
        EXPECT_EQ(params->m_address, 16);
        // The request carries the polled raw value, so the engine's answer can bring the text and
        // the value together.
        EXPECT_EQ(params->m_rawValue, 77u);
    }
    // The description arrives with the value.
    std::unique_ptr<CReadPresentationParamsDynLabel> answer(
        new CReadPresentationParamsDynLabel(m_label->m_hWnd, 16, 1, FALSE, TRUE, FALSE, FALSE, 78));
    answer->m_longText = "Flow";
    ::SendMessageA(m_label->m_hWnd, WM_COMM_REQUESTDONE, reinterpret_cast<WPARAM>(answer.get()), 0);
    EXPECT_EQ(Current(), 78);
    EXPECT_EQ(GetLong("Status"), 0);
}

TEST_F(LabelTest, AnIndirectLabelAsksForTheValueAtItsPointer)
{
    // An indirect long at 80. The word at 80 is a pointer, so only the word table is filled.
    Host({{"Address", "80"}, {"Type", "4"}, {"Indirect", "1"}});
    PolledTagSets sets;
    ASSERT_EQ(Collect(sets), 1);
    EXPECT_EQ(sets.sets[PolledTagSets::kWords], CAddressSet{80}) << "the pointer is a word";
    EXPECT_TRUE(sets.sets[PolledTagSets::kLongs].empty());
    // The pointer 0x10020 gives address 0x20 from its low word. The queued request also asks for
    // the raw value with address class 2.
    Poll(80, 1, 1, {0x10020});
    std::unique_ptr<CCommRequest> queued(GetCommEngine().m_requestQueue.Remove());
    auto* params = dynamic_cast<CReadPresentationParamsDynLabel*>(queued.get());
    ASSERT_TRUE(params);
    EXPECT_EQ(params->m_address, 0x20) << "the low word of the pointer";
    EXPECT_EQ(params->m_wanted & CReadPresentationParams::kWantRawValue,
              CReadPresentationParams::kWantRawValue);
    EXPECT_EQ(params->m_addressClass, 2u);
    // The same queued request goes back as the answer with its raw value set. queued still owns
    // and frees it.
    params->m_rawValue = 123456;
    ::SendMessageA(m_label->m_hWnd, WM_COMM_REQUESTDONE, reinterpret_cast<WPARAM>(params), 0);
    EXPECT_EQ(Current(), 123456);
}

// ---- The viewer's interfaces

TEST_F(LabelTest, TheViewerLearnsTheTagAndTheAddressTheLabelUses)
{
    struct SCase
    {
        SParams params;
        LONG addressClass;
        LONG count;
    };
    // Bound cases are the ones with TagId 65552. The wide string reports LengthMax 8 as its count;
    // a long has class 2, the others class 1.
    const SCase cases[] = {
        {{{"TagId", "65552"}}, 1, 1}, // a word
        {{{"TagId", "65552"}, {"Format", "10"}, {"CheckLength", "1"}, {"LengthMax", "8"}},
         1,
         8},                      // wide string
        {{{"Type", "12"}}, 1, 1}, // a text tag
        {{{"Type", "4"}}, 2, 1},  // a long
    };
    for (const SCase& c : cases) {
        Renew();
        AsViewer();
        Load(c.params);
        // Binding depends on the loaded tag id, so unbound cases expect no tags and the label's
        // default address.
        const bool bound = m_label->GetTagId() != 0;
        CComPtr<IGMEComponent> component = QueryOf<IGMEComponent>(*m_label);
        ASSERT_TRUE(component);
        LONG count = -1;
        EXPECT_EQ(component->GetTagCount(&count), S_OK);
        EXPECT_EQ(count, bound ? 1 : 0);
        // count goes in as the capacity of ids, 2, and comes back as the number of ids written.
        LONG ids[2] = {0, 0};
        count = 2;
        EXPECT_EQ(component->GetTagIds(&count, ids), S_OK);
        EXPECT_EQ(count, bound ? 1 : 0);
        if (bound) {
            EXPECT_EQ(ids[0], 0x10010);
        }

        CComPtr<UsedQuorixData::IUsedQuorixData> used = QueryOf<UsedQuorixData::IUsedQuorixData>(*m_label);
        ASSERT_TRUE(used);
        EXPECT_EQ(used->GetUsedAddressCount(&count), S_OK);
        EXPECT_EQ(count, 1);
        IUnknown* item = nullptr;
        count = 1;
        // One used address comes back as an IUnknown with its own reference. It is released once
        // IUsedAddress has been queried.
        ASSERT_EQ(used->GetUsedAddresses(&count, &item), S_OK);
        ASSERT_EQ(count, 1);
        ASSERT_TRUE(item);
        CComPtr<UsedQuorixData::IUsedAddress> address;
        ComQuery(item, &address);
        item->Release();
        ASSERT_TRUE(address);
        LONG value = -1;
        address->GetAddress(&value);
        EXPECT_EQ(value, bound ? 0x10 : kLabelDefaultAddress);
        address->GetValue2(&value);
        EXPECT_EQ(value, c.addressClass);
        address->GetCount(&value);
        EXPECT_EQ(value, c.count);
    }
}

// ---- The HTTP cycle

class LabelHttpTest : public LabelTest
{
protected:
    // Sends the HTTP cycle's value message. The label adds what it wants to the request: tag ids,
    // tag names or name keys.
    void Exchange(OVN::COrvaneCommRequest& request)
    {
        ::SendMessageA(m_label->m_hWnd, WM_COMM_HTTPVALUE, reinterpret_cast<WPARAM>(&m_context),
                       reinterpret_cast<LPARAM>(&request));
    }
    // Delivers a reply's records to the label with the same context as the exchange.
    void Reply(OVN::CSorvikCommResponse& reply)
    {
        ::SendMessageA(m_label->m_hWnd, WM_COMM_HTTPVALUES, reinterpret_cast<WPARAM>(&m_context),
                       reinterpret_cast<LPARAM>(&reply));
    }
    // Time 0 gives every record the tooltip FormatValueTime(0). The map is keyed by id, so adding
    // again replaces the earlier record and one reply can be reused with new values.
    static void AddValue(OVN::CSorvikCommResponse& reply, DWORD id, const CHttpValue& value,
                         bool stale = false)
    {
        OVN::TagValueRecord record;
        record.id = id;
        record.value = value;
        record.time = 0;
        record.stale = stale;
        reply.m_values[id] = record;
    }
    // Describes the tag as a register at the given address, keyed by id like the values.
    static void AddDescription(OVN::CSorvikCommResponse& reply, DWORD id, const char* name, WORD address)
    {
        OVN::TagDescription description;
        description.id = id;
        description.name = name;
        description.isRegister = true;
        description.address = address;
        reply.m_descriptions[id] = description;
    }

    // Shared by Exchange and Reply. The name test sets its station before exchanging.
    CHttpCycleContext m_context;
};

TEST_F(LabelHttpTest, ALabelBoundByIdAsksForItsTagAndShowsItsValueWithTheTimeAsTooltip)
{
    AsViewer();
    Host({{"TagId", "65552"}, {"DoPolling", "0"}});
    // A label bound by id asks only for its tag id and no names.
    OVN::COrvaneCommRequest request(OVN::kNoExchangeId, 0);
    Exchange(request);
    EXPECT_EQ(request.m_tagIds, OVN::DwordSet{0x10010});
    EXPECT_TRUE(request.m_tagNames.empty());

    OVN::CSorvikCommResponse reply(3, 1);
    AddDescription(reply, 0x10010, "NORTH.SETPOINT", 0x10);
    AddValue(reply, 0x10010, CHttpValue::Long(1234));
    // The reply's description and value give Status 0, the value 1234, the time as tooltip and the
    // tag's name.
    Reply(reply);
    EXPECT_EQ(GetLong("Status"), 0);
    EXPECT_EQ(Current(), 1234);
    EXPECT_EQ(m_label->GetToolTipText(), FormatValueTime(0));
    EXPECT_EQ(m_label->GetHttpTagRecord().name, "NORTH.SETPOINT");

    // Not polling and no refresh due: a new value waits for the next due read.
    AddValue(reply, 0x10010, CHttpValue::Long(99));
    // Without polling and with no refresh due, 99 is not taken. The format string put makes a read
    // due, and the next exchange and reply bring 99.
    Reply(reply);
    EXPECT_EQ(Current(), 1234);
    EXPECT_EQ(PutText("FormatString", "%d"), S_OK);
    OVN::COrvaneCommRequest next(OVN::kNoExchangeId, 0);
    Exchange(next);
    Reply(reply);
    EXPECT_EQ(Current(), 99);

    // A value the unit does not hold as current shows no value.
    EXPECT_EQ(PutText("FormatString", ""), S_OK);
    Exchange(next);
    AddValue(reply, 0x10010, CHttpValue::Long(99), true);
    Reply(reply);
    EXPECT_EQ(GetLong("Status"), 1);
    EXPECT_EQ(Shown(), "?");
    EXPECT_NE(m_label->GetToolTipText().Find(LoadResString(IDS_DYNLABEL_FORCED)), -1);
}

TEST_F(LabelHttpTest, ALabelBoundByNameAsksWithTheStationsKey)
{
    struct SCase
    {
        const char* format;
        bool nameKey;
    };
    // Format 0 asks by tag name. Format 10, a wide string, asks by name key with LengthMax 8 as
    // the count.
    for (const SCase c : {SCase{"0", false}, SCase{"10", true}}) {
        Renew();
        Host({{"TagId", "4294967295"},
              {"TagName", "SETPOINT"},
              {"Format", c.format},
              {"CheckLength", "1"},
              {"LengthMax", "8"}});
        // The station is set before the exchange, so the label joins it to its tag name as
        // "NORTH.SETPOINT".
        m_context.m_station = "NORTH";
        OVN::COrvaneCommRequest request(OVN::kNoExchangeId, 0);
        Exchange(request);
        if (c.nameKey) {
            ASSERT_EQ(request.m_nameKeys.size(), 1u);
            EXPECT_EQ(request.m_nameKeys.begin()->name, "NORTH.SETPOINT");
            EXPECT_EQ(request.m_nameKeys.begin()->count, 8);
            EXPECT_EQ(request.m_nameKeys.begin()->kind, 1);
            EXPECT_TRUE(request.m_tagNames.empty());
        } else {
            EXPECT_EQ(request.m_tagNames, OVN::StringSet{"NORTH.SETPOINT"});
            EXPECT_TRUE(request.m_nameKeys.empty());
        }
        OVN::CSorvikCommResponse reply(3, 1);
        // The description gives the name's tag id 0x10300 at register 0x300. The wide string's
        // characters arrive under the ids that follow it.
        AddDescription(reply, 0x10300, "NORTH.SETPOINT", 0x300);
        if (c.nameKey) {
            // The characters A and B, then 0: the text ends there whatever the length says.
            AddValue(reply, 0x10300, CHttpValue::Long('A'));
            AddValue(reply, 0x10301, CHttpValue::Long('B'));
            AddValue(reply, 0x10302, CHttpValue::Long(0));
            AddValue(reply, 0x10303, CHttpValue::Long('C'));
        } else {
            AddValue(reply, 0x10300, CHttpValue::Long(42));
        }
        Reply(reply);
        EXPECT_EQ(GetLong("Status"), 0) << c.format;
        if (c.nameKey) {
            // The wide string's value is text, "AB", because the 0 at the third id ends it.
            EXPECT_EQ(m_label->GetCurrentValue().vt, VT_BSTR);
            EXPECT_EQ(Utf8FromBstr(m_label->GetCurrentValue().bstrVal), "AB");
        } else {
            EXPECT_EQ(Current(), 42);
        }
    }
}

} // namespace
