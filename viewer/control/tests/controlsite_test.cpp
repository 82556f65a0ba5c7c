// Hosted controls in a viewer form, through the data-bound control stand-in: which classes are
// created, what the control site answers about the form document, the access level a control
// pushes back (layers, the other controls, the windows kept during the call), the calls the
// view makes on every control, the wrappers' station name and the controls' records.
#include "commtest.h"
#include "framedview.h"
#include "recordbuilder.h"

#include "gmecontrol/registration.h"

#include "control/controlsite.h"
#include "control/genericocx.h"
#include "control/glimmardoc.h"
#include "control/glimmarview.h"
#include "control/layers.h"
#include "control/ocxwrappers.h"

#include "comm/loggedtag.h"
#include "comm/station.h"
#include "comm/tag.h"

#include "archive/exceptions.h"
#include "com/dispatch.h"
#include "com/variant.h"
#include "ui/frame.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

namespace {

// Class id used for the "unregistered" case; hosting it must leave the object with no control
// window, just like the registered class that is no control.
DEFINE_GUID(CLSID_NotRegistered, 0x7C2E3B20, 0x4D5E, 0x4F60, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xFF);

// A viewer form in a frame window with the three standard layers, a default station "Main"
// (id 1), a station "Second", the numeric tag "Level" (id 10) of station 1 and a logged
// tag (id 5, number 12, no tag) of station 1. Hosted objects are added with Host.
struct SHostedForm : SFramedView
{
    // With defaultStation false no default station is made, so the "Level" tag and the logged tag,
    // both tied to it, are skipped too; the wrapper test uses this to see an empty station name.
    explicit SHostedForm(bool defaultStation = true)
    {
        // When the frame or view could not be made, ready stays false and every test stops at its
        // ASSERT_TRUE(form.ready).
        if (view == nullptr)
            return;
        if (defaultStation)
            document->m_stations.CreateDefaultStation()->m_name = "Main";
        // The id this station gets is read back into secondId rather than assumed, so the "station
        // <id>" request can be built at run time.
        CStation* second = document->m_stations.AddStation("Second", "", 2, 0, 0, 1);
        if (defaultStation) {
            CStation* main = document->m_stations.GetDefaultStation();
            // Numeric tag "Level" with id 10 on the default station: the "tag 10", "findtag 1
            // LEVEL" and duplicate "addtag" checks all rely on it.
            document->m_tags.AddTag(main, "Level", 100, 2, kNumericTag, 10);
            // Logged tag id 5, number 12, kind word 0x8000 on the default station: "loggedtag 5"
            // answers 12, and "findloggedtag" must match station, kind and number together.
            auto* logged = new CLoggedTag;
            logged->m_id = 5;
            logged->m_number = 12;
            logged->m_kindWord = 0x8000;
            logged->SetStation(main);
            document->m_loggedTags.Add(logged);
        }
        // ready needs both the second station and the standard layers.
        ready = second != nullptr && layers != nullptr;
        if (second != nullptr)
            secondId = second->m_id;
    }

    // The object in the view on the layer, its control created as at form start.
    template <class T> T* Place(T* object, LONG layer = 0)
    {
        // These steps follow form start: layer, entry in the view's list, owner, position, then
        // name registration; once they are done the tests expect a control window whenever the
        // class is a registered control.
        object->m_layerId = layer;
        view->GetObjectList().Add(object);
        object->SetOwner(view);
        object->SetRect(CRect(10, 10, 90, 50));
        object->RegisterName(FALSE);
        return object;
    }
    template <class T = CGMGenericOcx> T* Host(const CLSID& clsid, LONG layer = 0)
    {
        // T defaults to the generic control object; a wrapper such as CDynLabel is hosted by
        // naming T, with CLSID_NULL because its class supplies the control.
        auto* object = new T;
        object->m_clsid = clsid;
        return Place(object, layer);
    }
    bool ready = false;
    DWORD secondId = 0;
};

// The stand-in's automation.
VARIANT Invoke(CHyperOcx& object, const char* name, WORD flags, std::span<VARIANT> args = {})
{
    VARIANT result;
    VariantInit(&result);
    // The interface is released after the single call, so each Invoke asks for it afresh; with no
    // control there is no interface and the result stays VT_EMPTY.
    auto* dispatch = static_cast<IDispatch*>(object.GetControlInterface(FALSE));
    if (dispatch != nullptr) {
        InvokeByName(dispatch, name, flags, args, &result);
        dispatch->Release();
    }
    return result;
}

std::string Text(VARIANT value)
{
    // Anything but a string, including the empty result of an object with no control, reads as
    // "<no text>", so a missing control fails the string comparisons. The variant is cleared here,
    // so the result passed in is consumed.
    std::string text = value.vt == VT_BSTR ? Utf8FromBstr(value.bstrVal) : "<no text>";
    VariantClear(&value);
    return text;
}

// The answer is the HRESULT's name followed by what the site returned, e.g. "S_OK Main" for
// "station 1".
std::string Ask(CHyperOcx& object, const std::string& request)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = BstrFromUtf8(request);
    // The request BSTR is owned here and freed after the call; Text frees the result.
    const std::string answer = Text(Invoke(object, "Ask", DISPATCH_METHOD, {&arg, 1}));
    VariantClear(&arg);
    return answer;
}

std::string Calls(CHyperOcx& object)
{
    return Text(Invoke(object, "Calls", DISPATCH_PROPERTYGET));
}

LONG Long(CHyperOcx& object, const char* name)
{
    // Only the long member is read, with no check of the type; the properties used with it
    // (FlagAtSite, WindowKept) are compared as numbers.
    return Invoke(object, name, DISPATCH_PROPERTYGET).lVal;
}

// The failing-control test puts 1 on the object whose NotifyConnected then gives E_FAIL, and 2 on
// the one that gives E_UNEXPECTED.
void SetFailMode(CHyperOcx& object, LONG mode)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = mode;
    Invoke(object, "FailMode", DISPATCH_PROPERTYPUT, {&arg, 1});
}

// The caller keeps the level variant and clears it itself; the HRESULT of the site's access-level
// call comes back in the result's long member, e.g. E_INVALIDARG for a refused level.
HRESULT PushLevel(CHyperOcx& object, VARIANT level)
{
    VARIANT result = Invoke(object, "PushLevel", DISPATCH_METHOD, {&level, 1});
    return HRESULT(result.lVal);
}

VARIANT Number(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

class HostedControls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test control classes must be registered before any form is hosted. The current
        // container manager is saved before the viewer's is installed, so TearDown can restore it.
        ASSERT_TRUE(CGmeControlLibrary::Register());
        m_previous = AfxGetOccManager();
        InstallGlimmarOccManager();
    }
    // The other tests of the program host controls as they did before.
    void TearDown() override { AfxEnableControlContainer(m_previous); }

    COccManager* m_previous = nullptr;
};

TEST_F(HostedControls, OnlyClassesRegisteredAsControlsAreCreatedEachInTheViewersSite)
{
    struct Case
    {
        const char* what;
        const CLSID& clsid;
        bool created;
    };
    const Case cases[] = {
        {"data-bound control", CLSID_QxTestGmeControl, true},
        {"other control", CLSID_QxTestPlainControl, true},
        // A registered component that is no control: the imitation, as for an unknown class.
        {"component", CLSID_QxTestNotAControl, false},
        {"unregistered", CLSID_NotRegistered, false},
    };
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    // All cases are hosted one after another in the same form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGMGenericOcx* object = form.Host(c.clsid);
        EXPECT_EQ(object->HasWindow() != FALSE, c.created);
        if (c.created) {
            CWnd* window = object->GetCtrlWindow();
            // The site must be the viewer's type and must report this form's view, not merely
            // exist.
            EXPECT_NE(dynamic_cast<CGMControlSite*>(window->GetControlSite()), nullptr);
            EXPECT_EQ(dynamic_cast<CGMControlSite*>(window->GetControlSite())->GetView(), form.view);
        }
    }
}

TEST_F(HostedControls, TheSiteAnswersFromTheFormDocument)
{
    struct Case
    {
        const char* request;
        const char* answer;
    };
    // The rows show the rules: lookups by name ignore case ("sECOND", "LEVEL"); an unknown tag or
    // logged-tag id is S_OK with "null", while an unknown station is E_INVALIDARG; "findtag 2
    // Level" fails because Level is only on station 1; "findtexttag" fails because Level is
    // numeric; "addtag 9" names no station.
    const Case cases[] = {
        {"station 1", "S_OK Main"},
        {"station 99", "E_INVALIDARG untouched"},
        {"station -1", "E_INVALIDARG untouched"},
        {"stationname sECOND", "S_OK Second"},
        {"stationname Nowhere", "E_INVALIDARG untouched"},
        {"defaultstation", "S_OK Main"},
        {"manager", "S_OK manager"},
        {"tag 10", "S_OK Level"},
        {"tag 11", "S_OK null"},
        {"findtag 1 LEVEL", "S_OK Level"},
        {"findtag 2 Level", "E_INVALIDARG untouched"},
        {"findtexttag 1 Level", "E_INVALIDARG untouched"},
        {"lookuptag 1", "E_FAIL"},
        {"lookuptag 7", "E_INVALIDARG"},
        {"loggedtag 5", "S_OK 12"},
        {"loggedtag 6", "S_OK null"},
        // Kind word 0x8000 is kind index 3.
        {"findloggedtag 1 3 12", "S_OK 12"},
        {"findloggedtag 1 2 12", "E_INVALIDARG untouched"},
        {"findloggedtag 2 3 12", "E_INVALIDARG untouched"},
        {"addtag 9 Flow", "E_INVALIDARG -7"},
    };
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    CGMGenericOcx* control = form.Host(CLSID_QxTestGmeControl);
    ASSERT_TRUE(control->HasWindow());
    for (const Case& c : cases)
        EXPECT_EQ(Ask(*control, c.request), c.answer) << c.request;
    EXPECT_EQ(Ask(*control, "station " + std::to_string(form.secondId)), "S_OK Second");

    // A tag added twice is found the second time: one id.
    const std::string first = Ask(*control, "addtag 1 Flow");
    // rfind from position 0 is a starts-with check. The full first answer, id included, is then
    // the expected answer for the same name in another case, so the second add finds the tag
    // instead of making another.
    EXPECT_EQ(first.rfind("S_OK ", 0), 0u) << first;
    EXPECT_EQ(Ask(*control, "addtag 1 flow"), first);
    EXPECT_EQ(Ask(*control, "findtag 1 Flow"), "S_OK Flow");
}

TEST_F(HostedControls, ThePropertiesOfTheForm)
{
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    // The answers give the variant type number, then the value: vt3 is VT_I4, vt8 VT_BSTR and vt11
    // VT_BOOL; a property the site does not serve gives E_INVALIDARG with no value.
    form.document->m_type = 1;
    form.document->m_demandSampling = FALSE;
    CGMGenericOcx* control = form.Host(CLSID_QxTestGmeControl);
    ASSERT_TRUE(control->HasWindow());
    EXPECT_EQ(Ask(*control, "property createdby"), "S_OK vt3 1");
    EXPECT_EQ(Ask(*control, "property DefaultSorvikStationName"), "S_OK vt8 ");
    EXPECT_EQ(Ask(*control, "property DemandSamplingInSorvik").rfind("S_OK vt11 ", 0), 0u);
    EXPECT_EQ(Ask(*control, "property SorvikAccessLevel"), "E_INVALIDARG");
}

TEST_F(HostedControls, TheDocumentFlagIsSetOnlyWhileTheFormIsRead)
{
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    CGMGenericOcx* loaded = nullptr;
    {
        // As the document's read holds it.
        CTempValue<BOOL> reading(form.document->m_serializing, TRUE);
        // The control is created while the flag is set, so its site saw 1 then; after the block,
        // the same site's "docflag" request reads 0.
        loaded = form.Host(CLSID_QxTestGmeControl);
    }
    ASSERT_TRUE(loaded->HasWindow());
    EXPECT_EQ(Long(*loaded, "FlagAtSite"), 1);
    EXPECT_EQ(Ask(*loaded, "docflag"), "S_OK 0");
}

TEST_F(HostedControls, AnAccessLevelFromAControlChoosesTheLayersAndReachesEveryControl)
{
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    // One control on layer 2 and one on layer 0. Level 1 shows only layer 0, level 2 layers 0 and
    // 1, and level 3 all three.
    CGMGenericOcx* top = form.Host(CLSID_QxTestGmeControl, 2);
    CGMGenericOcx* base = form.Host(CLSID_QxTestGmeControl, 0);
    ASSERT_TRUE(top->HasWindow());
    ASSERT_TRUE(base->HasWindow());
    // The handle is kept to see the old window survive the push and then vanish when level 3
    // brings the layer back with a new control.
    const HWND topWindow = top->GetCtrlWindow()->m_hWnd;

    // The control on the top layer takes its own layer away: its window stays (hidden) until
    // its call has returned, and it is told the level like the others.
    EXPECT_EQ(PushLevel(*top, Number(1)), S_OK);
    EXPECT_EQ(Long(*top, "WindowKept"), 1);
    EXPECT_EQ(form.Shown(), (std::array<BOOL, 3>{TRUE, FALSE, FALSE}));
    EXPECT_TRUE(::IsWindow(topWindow));
    EXPECT_FALSE(::IsWindowVisible(topWindow));
    EXPECT_EQ(Calls(*top), "SetAccessLevel(1);");
    EXPECT_EQ(Calls(*base), "SetAccessLevel(1);");
    // The site's passing flag is only up during a push; once PushLevel returns it must be down
    // again.
    EXPECT_FALSE(CGMControlSite::IsPassingAccessLevel());

    // Level 3 shows every layer; the top object gets a new control, told as well.
    EXPECT_EQ(PushLevel(*base, Number(3)), S_OK);
    EXPECT_EQ(form.Shown(), (std::array<BOOL, 3>{TRUE, TRUE, TRUE}));
    ASSERT_TRUE(top->HasWindow());
    // The new control on layer 2 has only heard level 3, while the base control's log holds both
    // calls.
    EXPECT_FALSE(::IsWindow(topWindow));
    EXPECT_EQ(Calls(*top), "SetAccessLevel(3);");
    EXPECT_EQ(Calls(*base), "SetAccessLevel(1);SetAccessLevel(3);");

    // Outside such a call a hidden layer takes the windows with it.
    form.view->SetRights(1, TRUE);
    EXPECT_FALSE(top->HasWindow());
}

TEST_F(HostedControls, AnAccessLevelThatIsNoLevelChangesNothing)
{
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    CGMGenericOcx* control = form.Host(CLSID_QxTestGmeControl);
    ASSERT_TRUE(control->HasWindow());
    // Rights at level 1 first, so each refused push can be seen leaving layers 1 and 2 hidden.
    form.view->SetRights(1, TRUE);
    auto text = [](const char* value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = BstrFromUtf8(value);
        return v;
    };
    VARIANT real;
    VariantInit(&real);
    real.vt = VT_R8;
    real.dblVal = 4.0;
    struct Case
    {
        const char* what;
        VARIANT level;
    };
    // Refused: out of range (4, -1), a long whose low word alone would be 3, text that is no
    // number, and a double even when it is whole; none may change the layers or reach the control.
    const Case refused[] = {
        {"4", Number(4)},        {"-1", Number(-1)}, {"65539 (3 in the low word)", Number(0x10003)},
        {"text", text("three")}, {"4.0", real},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Each case's variant is cleared once, after its single use.
        VARIANT level = c.level;
        EXPECT_EQ(PushLevel(*control, level), E_INVALIDARG);
        VariantClear(&level);
        EXPECT_EQ(form.Shown(), (std::array<BOOL, 3>{TRUE, FALSE, FALSE}));
        EXPECT_EQ(Calls(*control), "");
    }
    // A level given as text is converted.
    VARIANT two = text("2");
    EXPECT_EQ(PushLevel(*control, two), S_OK);
    VariantClear(&two);
    EXPECT_EQ(form.Shown(), (std::array<BOOL, 3>{TRUE, TRUE, FALSE}));
    EXPECT_EQ(Calls(*control), "SetAccessLevel(2);");
}

TEST_F(HostedControls, AFailingControlLeavesTheOthersToldAndNothingEscapes)
{
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    // The view walks from the last object to the first: the failing ones come first.
    CGMGenericOcx* good = form.Host(CLSID_QxTestGmeControl);
    CGMGenericOcx* plain = form.Host(CLSID_QxTestPlainControl);
    CGMGenericOcx* throwing = form.Host(CLSID_QxTestGmeControl);
    CGMGenericOcx* failing = form.Host(CLSID_QxTestGmeControl);
    SetFailMode(*throwing, 2);
    SetFailMode(*failing, 1);
    // With m_startPending cleared, NotifyControlsConnected is expected to reach the controls with
    // StartCommunication, as the logs below show.
    form.view->m_startPending = FALSE;
    form.view->NotifyControlsConnected();
    form.view->SetAccessLevel(2);
    EXPECT_EQ(Calls(*good), "StartCommunication;SetAccessLevel(2);");
    EXPECT_EQ(Calls(*failing), "StartCommunication;SetAccessLevel(2);");
    // Nothing is recorded for the throwing control, yet the good one, hosted first and so told
    // last, still got both calls, so the throw did not end the walk.
    EXPECT_EQ(Calls(*throwing), "");
    EXPECT_EQ(failing->NotifyConnected(), E_FAIL);
    EXPECT_EQ(throwing->NotifyConnected(), E_UNEXPECTED);
    // The plain control is no data-bound component, and NotifyConnected gives S_FALSE for it.
    EXPECT_FALSE(plain->IsGMEComponent());
    EXPECT_EQ(plain->NotifyConnected(), S_FALSE);
}

TEST_F(HostedControls, EachWrapperCreatesItsControlAndGivesItTheDefaultStationName)
{
    struct Case
    {
        CRuntimeClass* runtimeClass;
        const CLSID& clsid;
    };
    const Case cases[] = {
        {RUNTIME_CLASS(CAlarmList), CLSID_PellinxAlarmList},
        {RUNTIME_CLASS(CDynChart), CLSID_PellinxChart},
        {RUNTIME_CLASS(CDynChrono), CLSID_PellinxChrono},
        {RUNTIME_CLASS(CDynDate), CLSID_PellinxDate},
        {RUNTIME_CLASS(CDynGrid), CLSID_PellinxGrid},
        {RUNTIME_CLASS(CDynLabel), CLSID_PellinxLabel},
        {RUNTIME_CLASS(CDynSampling), CLSID_PellinxSampling},
        {RUNTIME_CLASS(CDynStationState), CLSID_PellinxStationState},
        {RUNTIME_CLASS(CDynTime), CLSID_PellinxTime},
        {RUNTIME_CLASS(CDynTimer), CLSID_PellinxTimer},
    };
    // Each wrapper is checked in a form with the default station and in one without; the name it
    // is given is then "Main" or empty.
    for (bool withStation : {true, false}) {
        SHostedForm form(withStation);
        ASSERT_TRUE(form.ready);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.runtimeClass->m_lpszClassName);
            // Created through its runtime class, as when a record is read; the class id checked
            // after hosting is the one the wrapper set itself.
            auto* object = dynamic_cast<CPellinxOcx*>(c.runtimeClass->CreateObject());
            ASSERT_NE(object, nullptr);
            form.Place(object);
            ASSERT_TRUE(object->HasWindow());
            EXPECT_TRUE(IsEqualCLSID(object->m_clsid, c.clsid));
            EXPECT_EQ(Calls(*object), withStation ? "SetStationName(Main);" : "SetStationName();");
            // The class id comes from the wrapper's class, not its record, as the record test
            // shows for CDynLabel.
            EXPECT_TRUE(object->IsClassIdElsewhere());
        }
    }
}

TEST_F(HostedControls, TheViewMakesTheHostedKinds)
{
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    CGMGenericOcx generic;
    CDynTimer timer;
    CAlarmList alarms;
    EXPECT_EQ(form.view->GetObjectClassId(&generic), 3049);
    EXPECT_EQ(form.view->GetObjectClassId(&timer), 3070);
    EXPECT_EQ(form.view->GetObjectClassId(&alarms), 3051);
}

// ---- Records

Bytes ClassIdBytes(const CLSID& id)
{
    // Data1 as a DWORD, Data2 and Data3 as WORDs, then the eight Data4 bytes: the order in which a
    // data-bound control's record ends.
    CRecordBuilder b;
    b.Dword(id.Data1).Word(id.Data2).Word(id.Data3);
    for (BYTE byte : id.Data4)
        b.Byte(byte);
    return b;
}

Bytes Join(Bytes head, const Bytes& tail)
{
    // head is taken by value, so the caller's bytes stay as they were.
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The record through its class tag: a new class of the schema, then the body.
CObject* ReadTagged(const std::string& className, WORD schema, const Bytes& body)
{
    CObject* object = nullptr;
    // The new-class tag carries the schema and class name, so ReadObject makes the object from its
    // class and reads the body with that schema; the caller deletes the result.
    LoadAt(Join(CRecordBuilder().NewClass(schema, className), body),
           [&](CArchive& ar) { object = ar.ReadObject(nullptr); });
    return object;
}

TEST_F(HostedControls, TheRecordOfAnotherControlIsZeroAndTheFullRecord)
{
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    CGMGenericOcx* object = form.Host(CLSID_QxTestPlainControl);
    ASSERT_TRUE(object->HasWindow());
    const Bytes stored = StoreWith([&](CArchive& ar) { object->Serialize(ar); });
    const Bytes full = StoreWith([&](CArchive& ar) { object->CGenericOcx::Serialize(ar); });
    // A plain control's record is a DWORD 0 followed by the full CGenericOcx record; reading it
    // back restores the class id.
    EXPECT_EQ(Hex(stored), Hex(Join(CRecordBuilder().Dword(0), full)));

    CGMGenericOcx read;
    LoadAt(stored, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_TRUE(IsEqualCLSID(read.m_clsid, CLSID_QxTestPlainControl));
}

TEST_F(HostedControls, TheRecordOfADataBoundControl)
{
    SHostedForm form;
    ASSERT_TRUE(form.ready);
    CGMGenericOcx* object = form.Host(CLSID_QxTestGmeControl);
    ASSERT_TRUE(object->IsGMEComponent());
    object->AddScript(7, "Changed", "", "Beep");
    const Bytes share = StoreWith([&](CArchive& ar) { object->CHyperOcx::Serialize(ar); });
    const Bytes script = StoreWith([&](CArchive& ar) { object->GetScript(0)->Serialize(ar); });
    // Data-bound layout: DWORD 1, the CHyperOcx part, a WORD script count (1 here), each script,
    // and then the class id at the end.
    const Bytes body = Join(Join(Join(CRecordBuilder().Dword(1), share), CRecordBuilder().Word(1)), script);
    const Bytes stored = StoreWith([&](CArchive& ar) { object->Serialize(ar); });
    EXPECT_EQ(Hex(stored), Hex(Join(body, ClassIdBytes(CLSID_QxTestGmeControl))));

    // Schema 2 reads the class id; schema 1 has none.
    struct Case
    {
        WORD schema;
        Bytes record;
        CLSID clsid;
    };
    const Case cases[] = {
        {2, stored, CLSID_QxTestGmeControl},
        {1, body, CLSID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schema);
        CObject* read = ReadTagged("CGMGenericOcx", c.schema, c.record);
        auto* ocx = dynamic_cast<CGMGenericOcx*>(read);
        ASSERT_NE(ocx, nullptr);
        EXPECT_TRUE(IsEqualCLSID(ocx->m_clsid, c.clsid));
        ASSERT_EQ(ocx->GetScriptCount(), 1u);
        EXPECT_EQ(ocx->GetScript(0)->m_caption, CString("Changed"));
        delete read;
    }

    // A wrapper's record names no class id: its class gives the control.
    auto* label = form.Host<CDynLabel>(CLSID_NULL);
    ASSERT_TRUE(label->IsGMEComponent());
    const Bytes labelRecord = StoreWith([&](CArchive& ar) { ar.WriteObject(label); });
    CObject* again = nullptr;
    LoadAt(labelRecord, [&](CArchive& ar) { again = ar.ReadObject(nullptr); });
    auto* readLabel = dynamic_cast<CDynLabel*>(again);
    ASSERT_NE(readLabel, nullptr);
    EXPECT_TRUE(IsEqualCLSID(readLabel->m_clsid, CLSID_NULL));
    delete again;
}

TEST_F(HostedControls, ARecordClaimingTooManyScriptsIsRefused)
{
    CHyperOcx base;
    const Bytes share = StoreWith([&](CArchive& ar) { base.Serialize(ar); });
    // A script count of 0x8000 follows the shared part; reading must throw CArchiveException with
    // badIndex, and cause stays 0 if nothing is thrown, so the check fails.
    const Bytes record = Join(Join(CRecordBuilder().Dword(1), share), CRecordBuilder().Word(0x8000));
    CGMGenericOcx read;
    read.AddScript(3, "Kept", "", "Beep");
    int cause = 0;
    try {
        LoadAt(record, [&](CArchive& ar) { read.Serialize(ar); });
    } catch (CArchiveException& e) {
        cause = e.m_cause;
    }
    EXPECT_EQ(cause, CArchiveException::badIndex);
}

} // namespace
