// The host protocol: states, lazy named items, calls from the host with reversed arguments,
// nested entries, a close from inside a running script, a stop from another thread, error
// reports, limits, and objects reached late-bound through IDispatch.
#include "scripttest.h"

#include "base/modalobserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace {

using scripttest::CScriptFixture;
using scripttest::Long;
using scripttest::Text;

DEFINE_GUID(IID_IThing, 0x0cd7b5c1, 0xf3eb, 0x4912, 0x8f, 0x09, 0x67, 0x9c, 0x54, 0x9a, 0x2e, 0x32);

struct IThing : public IDispatch
{
    QX_INTERFACE(IThing, IDispatch, IID_IThing)
    virtual HRESULT get_Value(LONG* v) = 0;
    virtual HRESULT put_Value(LONG v) = 0;
    virtual HRESULT get_Name(BSTR* v) = 0;
    virtual HRESULT put_Name(BSTR v) = 0;
    virtual HRESULT get_Item(LONG index, VARIANT* v) = 0;
    virtual HRESULT put_Item(LONG index, VARIANT v) = 0;
    virtual HRESULT get_Child(IDispatch** v) = 0;
    virtual HRESULT put_Child(IDispatch* v) = 0;
    virtual HRESULT Twice(VARIANT v) = 0;
    virtual HRESULT Fail() = 0;
    virtual HRESULT Refuse() = 0;
    virtual HRESULT Run(BSTR what) = 0;
};

// An object of the host: a default property, a parameterised one, an object property, a
// method that doubles its by-reference argument, two that fail, and Run, which hands a word to
// the test.
class CThing : public CComObjectRoot<CDispatchImpl<CThing, IThing>>
{
public:
    ~CThing() override
    {
        SysFreeString(m_name);
        if (m_child)
            m_child->Release();
        for (VARIANT& v : m_items)
            VariantClear(&v);
    }
    HRESULT get_Value(LONG* v) override
    {
        *v = value;
        return S_OK;
    }
    HRESULT put_Value(LONG v) override
    {
        value = v;
        return S_OK;
    }
    HRESULT get_Name(BSTR* v) override
    {
        *v = SysAllocStringLen(m_name, SysStringLen(m_name));
        return S_OK;
    }
    HRESULT put_Name(BSTR v) override { return SysReAllocStringLen(&m_name, v, SysStringLen(v)) ? S_OK : E_FAIL; }
    HRESULT get_Item(LONG index, VARIANT* v) override
    {
        if (index < 0 || index >= 3)
            return DISP_E_BADINDEX;
        return VariantCopy(v, &m_items[index]);
    }
    HRESULT put_Item(LONG index, VARIANT v) override
    {
        if (index < 0 || index >= 3)
            return DISP_E_BADINDEX;
        const VARIANT& value = v.vt == (VT_BYREF | VT_VARIANT) ? *v.pvarVal : v;
        return VariantCopy(&m_items[index], &value);
    }
    HRESULT get_Child(IDispatch** v) override
    {
        *v = m_child;
        if (m_child)
            m_child->AddRef();
        return S_OK;
    }
    HRESULT put_Child(IDispatch* v) override
    {
        if (v)
            v->AddRef();
        if (m_child)
            m_child->Release();
        m_child = v;
        return S_OK;
    }
    HRESULT Twice(VARIANT v) override
    {
        if (v.vt != (VT_BYREF | VT_VARIANT))
            return S_OK;
        VARIANT doubled;
        VariantInit(&doubled);
        if (FAILED(VariantChangeType(&doubled, v.pvarVal, 0, VT_I4)))
            return DISP_E_TYPEMISMATCH;
        doubled.lVal *= 2;
        VariantClear(v.pvarVal);
        *v.pvarVal = doubled;
        return S_OK;
    }
    HRESULT Fail() override { return E_INVALIDARG; }
    HRESULT Refuse() override { return HRESULT(0x80040001L); }
    HRESULT Run(BSTR what) override { return run ? run(Utf8FromBstr(what)) : S_OK; }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember members[] = {
            DispGet<CThing, &CThing::get_Value>("Value", DISPID_VALUE),
            DispPut<CThing, &CThing::put_Value>("Value", DISPID_VALUE),
            DispGet<CThing, &CThing::get_Name>("Name", 1),
            DispPut<CThing, &CThing::put_Name>("Name", 1),
            DispGet<CThing, &CThing::get_Item>("Item", 2),
            DispPut<CThing, &CThing::put_Item>("Item", 2),
            DispGet<CThing, &CThing::get_Child>("Child", 3),
            DispPut<CThing, &CThing::put_Child>("Child", 3),
            DispMethod<CThing, &CThing::Twice>("Twice", 4),
            DispMethod<CThing, &CThing::Fail>("Fail", 5),
            DispMethod<CThing, &CThing::Refuse>("Refuse", 6),
            DispMethod<CThing, &CThing::Run>("Run", 7),
        };
        return members;
    }

    LONG value = 0;
    std::function<HRESULT(const std::string&)> run;

private:
    BSTR m_name = nullptr;
    IDispatch* m_child = nullptr;
    VARIANT m_items[3] = {};
};

// A fixture with a Thing item as well.
class HostTest : public ::testing::Test
{
protected:
    HostTest()
    {
        CreateComObject<CThing>(IID_IThing, reinterpret_cast<void**>(&m_thingInterface));
        thing = static_cast<CThing*>(m_thingInterface);
        f.site->SetItem(u"Thing", m_thingInterface);
        f.script->AddNamedItem(u"Thing", SCRIPTITEM_ISVISIBLE);
    }
    ~HostTest() override { m_thingInterface->Release(); }

    // A procedure of the script, called the way the host calls event procedures.
    HRESULT CallGlobal(const std::string& name, DISPPARAMS* params, VARIANT* result)
    {
        IDispatch* global = nullptr;
        HRESULT hr = f.script->GetScriptDispatch(nullptr, &global);
        if (FAILED(hr))
            return hr;
        std::u16string wide = scripttest::U16(name);
        LPOLESTR names[1] = {wide.data()};
        DISPID id;
        hr = global->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (SUCCEEDED(hr))
            hr = global->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, params, result, nullptr, nullptr);
        global->Release();
        return hr;
    }

    CScriptFixture f;
    CThing* thing = nullptr;

private:
    IThing* m_thingInterface = nullptr;
};

TEST_F(HostTest, GlobalCodeWaitsForTheStart)
{
    ASSERT_EQ(f.Parse("Out.Write \"ran\""), S_OK);
    EXPECT_TRUE(f.out->lines.empty());
    EXPECT_EQ(f.site->enters, 0);
    ASSERT_EQ(f.Start(), S_OK);
    EXPECT_EQ(f.out->lines, std::vector<std::string>{"ran"});
    EXPECT_EQ(f.site->enters, 1);
    EXPECT_EQ(f.site->leaves, 1);
    EXPECT_EQ(f.site->states, (std::vector<SCRIPTSTATE>{SCRIPTSTATE_INITIALIZED, SCRIPTSTATE_CONNECTED}));
    // A text parsed once the engine runs runs at once.
    ASSERT_EQ(f.Parse("Out.Write \"now\""), S_OK);
    EXPECT_EQ(f.out->lines.back(), "now");
}

TEST_F(HostTest, NamedItemsAddedAfterTheParseAreSeenAtTheStart)
{
    ASSERT_EQ(f.Parse("Late.Name = \"set\" : Late.Value = Late.Value + 2 : Late = Late + 1"), S_OK);
    IThing* late = nullptr;
    CreateComObject<CThing>(IID_IThing, reinterpret_cast<void**>(&late));
    f.site->SetItem(u"Late", late);
    f.script->AddNamedItem(u"Late", SCRIPTITEM_ISVISIBLE);
    EXPECT_TRUE(f.site->itemRequests.empty()) << "items are fetched when a script first uses them";
    ASSERT_EQ(f.Start(), S_OK);
    EXPECT_TRUE(f.site->errors.empty());
    CThing* object = static_cast<CThing*>(late);
    EXPECT_EQ(object->value, 3);
    BSTR name = nullptr;
    object->get_Name(&name);
    EXPECT_EQ(Utf8FromBstr(name), "set");
    SysFreeString(name);
    EXPECT_EQ(f.site->itemRequests, std::vector<std::string>{"Late"});
    late->Release();
}

TEST_F(HostTest, ReversedArgumentsOfAMouseEventArriveInOrder)
{
    f.Parse("Sub Page_MouseDown(Button, Shift, X, Y)\n"
            "  Out.Write Button, Shift, X, Y\n"
            "End Sub");
    f.Start();
    // The host builds the block last argument first: Y, X, Shift, Button.
    VARIANT args[4] = {Long(30), Long(20), Long(2), Long(1)};
    DISPPARAMS params = {args, nullptr, 4, 0};
    ASSERT_EQ(CallGlobal("Page_MouseDown", &params, nullptr), S_OK);
    EXPECT_EQ(f.out->lines, std::vector<std::string>{"1 2 20 30"});
}

TEST_F(HostTest, MissingProcedureAndWrongArgumentCountFailWithoutAReport)
{
    f.Parse("Sub NoArgs\nEnd Sub\nDim Counter");
    f.Start();
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(CallGlobal("Missing", &none, nullptr), DISP_E_UNKNOWNNAME);
    VARIANT one = Long(1);
    DISPPARAMS params = {&one, nullptr, 1, 0};
    EXPECT_EQ(CallGlobal("NoArgs", &params, nullptr), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(CallGlobal("Counter", &none, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(f.site->errors.empty());
}

TEST_F(HostTest, ResultsAndByReferenceArgumentsGoBackToTheHost)
{
    f.Parse("Function Shout(s) : Shout = UCase(s) & \"!\" : End Function\n"
            "Sub Inc(v) : v = v + 1 : End Sub");
    f.Start();
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(f.Call("Shout", {Text("hey")}, &result), S_OK);
    EXPECT_EQ(scripttest::Describe(result), "8:HEY!");
    VariantClear(&result);
    VARIANT target = Long(41);
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &target;
    DISPPARAMS params = {&byRef, nullptr, 1, 0};
    ASSERT_EQ(CallGlobal("Inc", &params, nullptr), S_OK);
    EXPECT_EQ(scripttest::Describe(target), "3:42");
}

TEST_F(HostTest, NestedInvokeRunsAndAnErrorInsideIsReportedOnce)
{
    f.Parse("Sub Outer\n"
            "  Out.Write \"outer in\"\n"
            "  Thing.Run \"Inner\"\n"
            "  Out.Write \"outer out\"\n"
            "  Thing.Run \"Broken\"\n"
            "  Out.Write \"not reached\"\n"
            "End Sub\n"
            "Sub Inner : Out.Write \"inner\" : End Sub\n"
            "Sub Broken\n"
            "  x = 1 / 0\n"
            "End Sub");
    f.Start();
    thing->run = [this](const std::string& name) { return f.Call(name, {}); };
    EXPECT_EQ(f.Call("Outer", {}), SCRIPT_E_REPORTED);
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"outer in", "inner", "outer out"}));
    ASSERT_EQ(f.site->errors.size(), 1u);
    EXPECT_EQ(f.LastErrorNumber(), 11);
    EXPECT_EQ(f.site->errors[0].line, 9u);
    EXPECT_EQ(f.site->enters, f.site->leaves);
}

TEST_F(HostTest, CloseFromInsideARunningScriptWaitsForItToUnwind)
{
    f.Parse("Sub Run\n"
            "  Out.Write \"before\"\n"
            "  Thing.Run \"close\"\n"
            "  Out.Write \"after\"\n"
            "End Sub");
    f.Start();
    SCRIPTSTATE during = SCRIPTSTATE_UNINITIALIZED;
    thing->run = [this, &during](const std::string&) {
        // What the viewer does when a script's action destroys its context.
        f.script->Close();
        f.script->GetScriptState(&during);
        return S_OK;
    };
    EXPECT_EQ(f.Call("Run", {}), SCRIPT_E_STOPPED);
    EXPECT_EQ(f.out->lines, std::vector<std::string>{"before"});
    EXPECT_TRUE(f.site->errors.empty()) << "a close is no error";
    EXPECT_NE(during, SCRIPTSTATE_CLOSED);
    SCRIPTSTATE after = SCRIPTSTATE_UNINITIALIZED;
    f.script->GetScriptState(&after);
    EXPECT_EQ(after, SCRIPTSTATE_CLOSED);
    EXPECT_EQ(f.site->enters, f.site->leaves);
    EXPECT_EQ(f.Call("Run", {}), E_UNEXPECTED);
}

TEST_F(HostTest, EndlessLoopIsStoppedByTheHost)
{
    f.Parse("Sub Spin\n"
            "  On Error Resume Next\n"
            "  Do\n"
            "    n = n + 1\n"
            "  Loop\n"
            "End Sub\n"
            "Sub Quick : Out.Write \"quick\" : End Sub");
    f.Start();
    std::thread watchdog([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        f.script->InterruptScriptThread(SCRIPTTHREADID_BASE, nullptr, 0);
    });
    const HRESULT hr = f.Call("Spin", {});
    watchdog.join();
    EXPECT_EQ(hr, SCRIPT_E_REPORTED);
    ASSERT_EQ(f.site->errors.size(), 1u);
    EXPECT_EQ(f.site->errors[0].scode, SCRIPT_E_STOPPED);
    EXPECT_EQ(f.site->errors[0].line, 2u) << "the loop is where it stopped";
    // The engine goes on working.
    EXPECT_EQ(f.Call("Quick", {}), S_OK);
    EXPECT_EQ(f.out->lines, std::vector<std::string>{"quick"});
}

// The host stops an entry while its box waits (the viewer, when the form's window goes under
// it): the box returns, and whatever the script does next reaches nothing of the host, neither a
// member nor a box, whatever On Error says; the stop is told where it came.
TEST_F(HostTest, AnEntryStoppedUnderItsBoxReachesNothingOfItsHostAfter)
{
    const struct
    {
        const char* name;
        const char* then;
    } thens[] = {
        {"a member's call", "Out.Write \"after\""},
        {"a put", "Thing.Value = 5"},
        {"an object's default put", "Set t = Thing : t = 7"},
        {"a MsgBox", "MsgBox \"after\""},
        {"an InputBox", "x = InputBox(\"after\")"},
    };
    for (const auto& then : thens) {
        SCOPED_TRACE(then.name);
        CScriptFixture fixture;
        IThing* item = nullptr;
        CreateComObject<CThing>(IID_IThing, reinterpret_cast<void**>(&item));
        fixture.site->SetItem(u"Thing", item);
        fixture.script->AddNamedItem(u"Thing", SCRIPTITEM_ISVISIBLE);
        fixture.site->whileBoxWaits = [&] {
            fixture.script->InterruptScriptThread(SCRIPTTHREADID_BASE, nullptr, 0);
        };
        ASSERT_EQ(fixture.Parse(std::string("Sub Go\n"
                                            "  On Error Resume Next\n"
                                            "  Out.Write \"before\"\n"
                                            "  MsgBox \"wait\"\n  ") +
                                then.then + "\n  Out.Write \"reached\"\nEnd Sub\n"),
                  S_OK);
        fixture.Start();
        EXPECT_EQ(fixture.Call("Go", {}), SCRIPT_E_REPORTED);
        EXPECT_EQ(fixture.out->lines, std::vector<std::string>{"before"});
        EXPECT_EQ(fixture.site->boxes, std::vector<std::string>{"wait||0"});
        EXPECT_EQ(static_cast<CThing*>(item)->value, 0);
        ASSERT_EQ(fixture.site->errors.size(), 1u);
        EXPECT_EQ(fixture.site->errors[0].scode, SCRIPT_E_STOPPED) << "no On Error catches it";
        EXPECT_EQ(fixture.site->errors[0].line, 4u) << "stopped at the step after the box";
        // The next entry runs afresh.
        fixture.site->whileBoxWaits = nullptr;
        EXPECT_EQ(fixture.Call("Go", {}), S_OK);
        fixture.script->Close();
        item->Release();
    }
}

TEST_F(HostTest, RunTimeLimitStopsARunThatNeverYields)
{
    IScriptRunLimits* limits = nullptr;
    ASSERT_EQ(f.script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits)), S_OK);
    SCRIPTLIMITS l = ScriptDefaultLimits();
    l.runTimeLimitMs = 50;
    EXPECT_EQ(limits->SetLimits(&l), S_OK);
    limits->Release();
    f.Parse("Function Recurse(n) : Recurse = Recurse(n + 1) : End Function\n"
            "Sub Spin : While True : Wend : End Sub");
    f.Start();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.Call("Spin", {}), SCRIPT_E_REPORTED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(f.site->errors.size(), 1u);
    EXPECT_EQ(f.site->errors[0].scode, SCRIPT_E_STOPPED);
    EXPECT_NE(f.site->errors[0].description.find("time limit"), std::string::npos);
}

// Sets the engine's limits: the defaults with the changes made by `change`.
template <class Change> void SetEngineLimits(IActiveScript* script, Change&& change)
{
    IScriptRunLimits* limits = nullptr;
    ASSERT_EQ(script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits)), S_OK);
    SCRIPTLIMITS l = ScriptDefaultLimits();
    change(l);
    EXPECT_EQ(limits->SetLimits(&l), S_OK);
    limits->Release();
}

TEST_F(HostTest, TimeABoxWaitsIsNoScriptTimeAndAnEntryMeanwhileHasItsOwnLimit)
{
    SetEngineLimits(f.script, [](SCRIPTLIMITS& l) {
        l.runTimeLimitMs = 100;
        l.budgetMs = 100;
        l.budgetWindowMs = 10000;
    });
    f.Parse("Sub Ask : MsgBox \"a\" : MsgBox \"b\" : Out.Write \"asked\" : End Sub\n"
            "Sub Count : For i = 1 To 2000 : Next : Out.Write \"counted\" : End Sub");
    f.Start();
    // The operator takes longer than the time limit and the budget; an event's script runs
    // meanwhile, long enough to look at the clock.
    f.site->whileBoxWaits = [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(f.Call("Count", {}), S_OK);
    };
    EXPECT_EQ(f.Call("Ask", {}), S_OK);
    EXPECT_TRUE(f.site->errors.empty()) << f.site->errors[0].description;
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"counted", "counted", "asked"}));
}

TEST_F(HostTest, AnEntryShowsAtMostItsBoxes)
{
    SetEngineLimits(f.script, [](SCRIPTLIMITS& l) { l.maxBoxesPerEntry = 3; });
    f.Parse("Sub Trap\n"
            "  On Error Resume Next\n"
            "  Do : MsgBox \"x\" : x = InputBox(\"y\") : Loop\n"
            "End Sub\n"
            "Sub One : MsgBox \"one\" : End Sub");
    f.Start();
    EXPECT_EQ(f.Call("Trap", {}), SCRIPT_E_REPORTED);
    EXPECT_EQ(f.site->boxes, (std::vector<std::string>{"x||0", "input y", "x||0"}));
    ASSERT_EQ(f.site->errors.size(), 1u);
    EXPECT_EQ(f.site->errors[0].scode, SCRIPT_E_STOPPED) << "no On Error catches it";
    EXPECT_EQ(f.site->errors[0].line, 2u);
    EXPECT_NE(f.site->errors[0].description.find("more than 3 boxes"), std::string::npos)
        << f.site->errors[0].description;
    // The count is the entry's: the next one shows its box.
    EXPECT_EQ(f.Call("One", {}), S_OK);
    EXPECT_EQ(f.site->boxes.back(), "one||0");
}

TEST_F(HostTest, EntriesWithBoxesAreCountedWithinTheTimeTheirBoxesLeaveTheUser)
{
    // Three entries with boxes within the window: an entry's three boxes count once, a user
    // slower than the window over each box does not open it, an entry nested in a box's wait
    // counts with the entry it waits in. Time between entries does.
    struct SCase
    {
        const char* name;
        const char* entry;
        int boxWaitMs;    // the user's time over each box
        bool nestedEntry; // an entry with a box runs while the first box of each entry waits
        int pauseMs;      // between the entries, no box waiting
        bool fourthStopped;
    };
    const SCase cases[] = {
        {"one box an entry", "One", 0, false, 0, true},
        {"three boxes an entry", "Three", 0, false, 0, true},
        {"a slow user", "One", 400, false, 0, true},
        {"an entry nested in a box's wait", "One", 0, true, 0, true},
        {"time between the entries", "One", 0, false, 400, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptFixture fixture;
        SetEngineLimits(fixture.script, [](SCRIPTLIMITS& l) {
            l.maxBoxEntries = 3;
            l.boxWindowMs = 300;
        });
        fixture.Parse("Sub One : MsgBox \"one\" : End Sub\n"
                      "Sub Three\n  MsgBox \"a\" : x = InputBox(\"b\") : MsgBox \"c\"\nEnd Sub\n"
                      "Sub Nested : MsgBox \"nested\" : End Sub");
        fixture.Start();
        bool nesting = false;
        fixture.site->whileBoxWaits = [&] {
            if (c.nestedEntry && !nesting) {
                nesting = true;
                EXPECT_EQ(fixture.Call("Nested", {}), S_OK);
                nesting = false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(c.boxWaitMs));
        };
        for (int entry = 1; entry <= 3; ++entry) {
            EXPECT_EQ(fixture.Call(c.entry, {}), S_OK) << entry;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
        }
        const size_t shown = fixture.site->boxes.size();
        EXPECT_EQ(fixture.Call(c.entry, {}), c.fourthStopped ? SCRIPT_E_REPORTED : S_OK);
        if (!c.fourthStopped) {
            EXPECT_TRUE(fixture.site->errors.empty());
            continue;
        }
        EXPECT_EQ(fixture.site->boxes.size(), shown) << "stopped before its first box";
        ASSERT_EQ(fixture.site->errors.size(), 1u);
        EXPECT_EQ(fixture.site->errors[0].scode, SCRIPT_E_STOPPED);
        EXPECT_EQ(fixture.site->errors[0].description,
                  "The script was stopped: the scripts showed boxes in more than 3 runs within 300 ms");
    }
    // A window of no length, or more entries than the engine keeps times for, is refused.
    IScriptRunLimits* limits = nullptr;
    ASSERT_EQ(f.script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits)), S_OK);
    SCRIPTLIMITS l = ScriptDefaultLimits();
    l.maxBoxEntries = 3;
    EXPECT_EQ(limits->SetLimits(&l), E_INVALIDARG);
    l.boxWindowMs = 1000;
    l.maxBoxEntries = kScriptMaxBoxEntries + 1;
    EXPECT_EQ(limits->SetLimits(&l), E_INVALIDARG);
    limits->Release();
}

TEST_F(HostTest, AnEngineCountsInTheWindowsOfBoxesItIsHanded)
{
    // The host's next load of a program counts on in the windows the last engine left, even once
    // that engine is gone, in either window; an engine with its own windows counts from nothing.
    struct SCase
    {
        const char* name;
        bool wall; // the window over wall time, else the boxes' own
        bool handed;
        const char* stop;
    };
    const SCase cases[] = {
        {"the boxes' window handed on", false, true,
         "The script was stopped: the scripts showed boxes in more than 3 runs within 1 min"},
        {"the wall clock's handed on", true, true,
         "The script was stopped: the scripts showed boxes in more than 3 runs within 1 min, answers "
         "included"},
        {"its own", false, false, nullptr},
    };
    const char* const program = "Sub One : MsgBox \"one\" : End Sub";
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto limitsOf = [&c](SCRIPTLIMITS& l) {
            (c.wall ? l.maxBoxWallEntries : l.maxBoxEntries) = 3;
            (c.wall ? l.boxWallWindowMs : l.boxWindowMs) = 60000;
        };
        CComPtr<IScriptBoxWindows> left;
        {
            CScriptFixture first;
            SetEngineLimits(first.script, limitsOf);
            first.Parse(program);
            first.Start();
            EXPECT_EQ(first.Call("One", {}), S_OK);
            EXPECT_EQ(first.Call("One", {}), S_OK);
            CComPtr<IScriptRunLimits> limits;
            ASSERT_EQ(first.script->QueryInterface(IID_IScriptRunLimits, limits.ReleaseAndGetVoidAddress()),
                      S_OK);
            ASSERT_EQ(limits->GetBoxWindows(&left), S_OK);
        }
        CScriptFixture next;
        SetEngineLimits(next.script, limitsOf);
        CComPtr<IScriptRunLimits> limits;
        ASSERT_EQ(next.script->QueryInterface(IID_IScriptRunLimits, limits.ReleaseAndGetVoidAddress()), S_OK);
        if (c.handed) {
            EXPECT_EQ(limits->SetBoxWindows(left), S_OK);
        }
        next.Parse(program);
        next.Start();
        EXPECT_EQ(next.Call("One", {}), S_OK);
        EXPECT_EQ(next.Call("One", {}), c.stop ? SCRIPT_E_REPORTED : S_OK);
        if (!c.stop) {
            EXPECT_TRUE(next.site->errors.empty());
            continue;
        }
        EXPECT_EQ(next.site->boxes.size(), 1u) << "stopped before its first box";
        ASSERT_EQ(next.site->errors.size(), 1u);
        EXPECT_EQ(next.site->errors[0].description, c.stop);
    }
    // Windows no engine made, and a change while a box of the engine waits, are refused.
    CComPtr<IScriptRunLimits> limits;
    ASSERT_EQ(f.script->QueryInterface(IID_IScriptRunLimits, limits.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(limits->SetBoxWindows(nullptr), E_INVALIDARG);
    CComPtr<IScriptBoxWindows> own;
    ASSERT_EQ(limits->GetBoxWindows(&own), S_OK);
    f.Parse(program);
    f.Start();
    HRESULT meanwhile = S_OK;
    f.site->whileBoxWaits = [&] { meanwhile = limits->SetBoxWindows(own); };
    EXPECT_EQ(f.Call("One", {}), S_OK);
    EXPECT_EQ(meanwhile, E_UNEXPECTED);
    EXPECT_EQ(limits->SetBoxWindows(own), S_OK);
}

// What the window layer does around a modal loop: asks the thread's observer before anything
// shows, runs the loop (`during`: the user's time, events meanwhile) and tells its end. Each loop
// is recorded as it begins, "refused ..." when it may not.
void ModalLoop(std::vector<std::string>& loops, const std::string& what,
               const std::function<void()>& during = {})
{
    IModalLoopObserver* observer = ThreadModalLoopObserver();
    if (observer && !observer->ModalLoopBegins()) {
        loops.push_back("refused " + what);
        return;
    }
    loops.push_back(what);
    if (during)
        during();
    if (observer)
        observer->ModalLoopEnded();
}

TEST_F(HostTest, ModalLoopsTheHostBeginsWithinAnEntryAreItsBoxes)
{
    // Thing.Run "dialog" stands for a member that opens a dialog (a control's about box): its
    // loop counts as a box of the entry; one too many is refused and the entry stops after the
    // call, as at a MsgBox too many, reported once. "menu" opens the operator's menu over the
    // dialog, "entry" runs the event Inner while the dialog waits, "event" fires Event once its
    // dialog is over, "slow" takes the user 150 ms. "ask" asks for a dialog that opens later, once
    // an answer came (a control's dialog after its unit's), and takes the entry's token for it;
    // "later" is that dialog opening while the entry still runs (within one of its waits), charged
    // to the token: it counts then, as the entry's own; "laterbox" shows a box over it, and
    // "slowlater" takes the user 150 ms.
    struct SCase
    {
        const char* name;
        std::function<void(SCRIPTLIMITS&)> limits;
        std::string code; // Go, and Inner
        int calls;        // of Go, one after another
        std::vector<std::string> loops;
        std::vector<std::string> lines;
        std::string stop; // the stop's text, empty for none
        ULONG stopLine;
        bool innerInBox = false; // Inner runs while Go's first box waits
    };
    auto perEntry = [](ULONG boxes) { return [boxes](SCRIPTLIMITS& l) { l.maxBoxesPerEntry = boxes; }; };
    const std::string inner =
        "Sub Inner : Thing.Run \"dialog\" : Thing.Run \"dialog\" : Out.Write \"inner\" : End Sub\n";
    const SCase cases[] = {
        {"a member's dialogs",
         perEntry(3),
         "Sub Go\n  On Error Resume Next\n  For i = 1 To 10 : Thing.Run \"dialog\" : Out.Write i : Next\nEnd Sub\n",
         1,
         {"dialog", "dialog", "dialog", "refused dialog"},
         {"1", "2", "3"},
         "The script was stopped: it showed more than 3 boxes in one run",
         2},
        {"MsgBox and dialogs together, a box's own loop counted once",
         perEntry(3),
         "Sub Go\n  For i = 1 To 10 : MsgBox \"m\" : Thing.Run \"dialog\" : Out.Write i : Next\nEnd Sub\n",
         1,
         {"box", "dialog", "box", "refused dialog"},
         {"1"},
         "The script was stopped: it showed more than 3 boxes in one run",
         1},
        {"the operator's menu over a dialog counts for nothing",
         perEntry(3),
         "Sub Go\n  For i = 1 To 10 : Thing.Run \"menu\" : Next\nEnd Sub\n",
         1,
         {"dialog", "menu", "dialog", "menu", "dialog", "menu", "refused dialog"},
         {},
         "The script was stopped: it showed more than 3 boxes in one run",
         1},
        {"an entry in a dialog's wait counts with it",
         perEntry(4),
         "Sub Go\n  Thing.Run \"entry\" : Thing.Run \"dialog\" : Thing.Run \"dialog\" : Out.Write \"go\"\nEnd Sub\n" +
             inner,
         1,
         {"dialog", "dialog", "dialog", "dialog", "refused dialog"},
         {"inner"},
         "The script was stopped: it showed more than 4 boxes in one run",
         1},
        {"a refusal in an entry within a box's wait stops that entry alone",
         perEntry(2),
         "Sub Go\n  MsgBox \"entry\" : Out.Write \"go\"\nEnd Sub\n" + inner,
         1,
         {"box", "dialog", "refused dialog"},
         {"go"},
         "The script was stopped: it showed more than 2 boxes in one run",
         3,
         true},
        {"an event the member fires after its refused dialog runs, and the entry stops after the call",
         perEntry(2),
         "Sub Go\n  Thing.Run \"dialog\" : Thing.Run \"dialog\" : Thing.Run \"event\" : Out.Write \"go\"\nEnd Sub\n"
         "Sub Event\n  For i = 1 To 3 : Next : Out.Write \"event\"\nEnd Sub\n",
         1,
         {"dialog", "dialog", "refused dialog"},
         {"event"},
         "The script was stopped: it showed more than 2 boxes in one run",
         1},
        {"entries with dialogs within the window",
         [](SCRIPTLIMITS& l) {
             l.maxBoxEntries = 3;
             l.boxWindowMs = 60000;
         },
         "Sub Go\n  Thing.Run \"dialog\" : Thing.Run \"dialog\" : Out.Write \"go\"\nEnd Sub\n",
         4,
         {"dialog", "dialog", "dialog", "dialog", "dialog", "dialog", "refused dialog"},
         {"go", "go", "go"},
         "The script was stopped: the scripts showed boxes in more than 3 runs within 1 min",
         1},
        {"a dialog asked for counts when it opens within the entry",
         perEntry(3),
         "Sub Go\n  For i = 1 To 10 : Thing.Run \"ask\" : Thing.Run \"later\" : Out.Write i : Next\nEnd Sub\n",
         1,
         {"asked", "later", "asked", "later", "asked", "later", "asked", "refused later"},
         {"1", "2", "3"},
         "The script was stopped: it showed more than 3 boxes in one run",
         1},
        {"a box over a dialog asked for counts for nothing",
         perEntry(1),
         "Sub Go\n  Thing.Run \"ask\" : Thing.Run \"laterbox\" : Out.Write \"go\" : Thing.Run \"dialog\"\nEnd Sub\n",
         1,
         {"asked", "later", "box", "refused dialog"},
         {"go"},
         "The script was stopped: it showed more than 1 boxes in one run",
         1},
        {"asks count for nothing until their dialogs open",
         [](SCRIPTLIMITS& l) {
             l.maxBoxEntries = 3;
             l.boxWindowMs = 60000;
         },
         "Sub Go\n  Thing.Run \"ask\" : Out.Write \"go\"\nEnd Sub\n",
         4,
         {"asked", "asked", "asked", "asked"},
         {"go", "go", "go", "go"},
         "",
         0},
        {"a dialog asked for waits on no script time",
         [](SCRIPTLIMITS& l) { l.runTimeLimitMs = 100; },
         "Sub Go\n  Thing.Run \"ask\" : Thing.Run \"slowlater\" : For i = 1 To 2000 : Next : Out.Write \"go\"\n"
         "End Sub\n",
         1,
         {"asked", "later"},
         {"go"},
         "",
         0},
        {"a dialog's wait is no script time",
         [](SCRIPTLIMITS& l) { l.runTimeLimitMs = 100; },
         "Sub Go\n  Thing.Run \"slow\" : For i = 1 To 2000 : Next : Out.Write \"go\"\nEnd Sub\n",
         1,
         {"dialog"},
         {"go"},
         "",
         0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptFixture fixture;
        IThing* item = nullptr;
        CreateComObject<CThing>(IID_IThing, reinterpret_cast<void**>(&item));
        fixture.site->SetItem(u"Thing", item);
        fixture.script->AddNamedItem(u"Thing", SCRIPTITEM_ISVISIBLE);
        SetEngineLimits(fixture.script, c.limits);
        std::vector<std::string> loops;
        std::vector<CModalLoopToken> tokens;
        static_cast<CThing*>(item)->run = [&](const std::string& word) {
            if (word == "menu")
                ModalLoop(loops, "dialog", [&] { ModalLoop(loops, "menu"); });
            else if (word == "entry")
                ModalLoop(loops, "dialog", [&] { EXPECT_EQ(fixture.Call("Inner", {}), S_OK); });
            else if (word == "event") {
                ModalLoop(loops, "dialog");
                EXPECT_EQ(fixture.Call("Event", {}), S_OK);
            } else if (word == "slow")
                ModalLoop(loops, "dialog", [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
            else if (word == "ask") {
                tokens.push_back(TakeModalLoopToken());
                loops.push_back(tokens.back() ? "asked" : "no token");
            } else if (word == "later" || word == "laterbox" || word == "slowlater") {
                CModalLoopTokenScope asked(tokens.back());
                ModalLoop(loops, "later", [&] {
                    if (word == "laterbox")
                        ModalLoop(loops, "box");
                    if (word == "slowlater")
                        std::this_thread::sleep_for(std::chrono::milliseconds(150));
                });
            } else
                ModalLoop(loops, "dialog");
            return S_OK;
        };
        bool boxEntry = false;
        fixture.site->whileBoxWaits = [&] {
            ModalLoop(loops, "box", [&] {
                if (c.innerInBox && !std::exchange(boxEntry, true)) {
                    EXPECT_EQ(fixture.Call("Inner", {}), SCRIPT_E_REPORTED);
                }
            });
        };
        ASSERT_EQ(fixture.Parse(c.code), S_OK);
        fixture.Start();
        HRESULT last = S_OK;
        for (int call = 0; call < c.calls; ++call)
            last = fixture.Call("Go", {});
        EXPECT_EQ(loops, c.loops);
        EXPECT_EQ(fixture.out->lines, c.lines);
        EXPECT_EQ(ThreadModalLoopObserver(), nullptr) << "the entry's observer goes with it";
        if (c.stop.empty()) {
            EXPECT_EQ(last, S_OK);
            EXPECT_TRUE(fixture.site->errors.empty()) << fixture.site->errors[0].description;
        } else {
            EXPECT_EQ(last, c.innerInBox ? S_OK : SCRIPT_E_REPORTED);
            ASSERT_EQ(fixture.site->errors.size(), 1u);
            EXPECT_EQ(fixture.site->errors[0].scode, SCRIPT_E_STOPPED) << "no On Error catches it";
            EXPECT_EQ(fixture.site->errors[0].description, c.stop);
            EXPECT_EQ(fixture.site->errors[0].line, c.stopLine);
        }
        fixture.script->Close();
        item->Release();
    }
}

TEST_F(HostTest, ABoxAskedForThatShowsAfterItsEntryCountsWhenItShows)
{
    // A control's failure box, told from the answer to a request a script made, shows after the
    // entry that asked has ended. Charged through the token the entry gave, it counts then in the
    // form's windows of entries with boxes, as an entry with boxes of its own; the one too many
    // shows nothing and the stop is reported once, at the statement that asked, or, when an
    // entry of the form runs as it would show, that entry stops as at a box too many of its own.
    // Steps: "call" runs Go (which asks, Thing.Run "ask"), "show" shows the last token's dialog
    // with nothing running, "showbox" with a box over it, "during" runs During, whose member
    // shows it, "close" closes the engine. The window: 3 entries with boxes within a minute.
    struct SCase
    {
        const char* name;
        std::string code;
        std::vector<std::string> steps;
        std::vector<std::string> loops;
        std::vector<std::string> lines;
        size_t stops;   // reported: one for each dialog refused (the host tells its user once)
        ULONG stopLine; // where
        bool operatorInBox = false; // the operator asks and is shown a dialog while Go's box waits
    };
    const std::string window = "The script was stopped: the scripts showed boxes in more than 3 runs within 1 min";
    const std::string go = "Sub Go\n  Thing.Run \"ask\"\nEnd Sub\n";
    const SCase cases[] = {
        {"each dialog shown after its entry is an entry with boxes",
         go,
         {"call", "show", "call", "show", "call", "show", "call", "show", "show"},
         {"asked", "later", "asked", "later", "asked", "later", "asked", "refused later", "refused later"},
         {},
         2,
         1},
        {"an entry's own box and the dialog it asked for later count apart",
         "Sub Go\n  MsgBox \"m\" : Thing.Run \"ask\"\nEnd Sub\n",
         {"call", "show", "call", "show"},
         {"box", "asked", "later", "box", "asked", "refused later"},
         {},
         1,
         1},
        {"a box over the dialog counts for nothing",
         go,
         {"call", "showbox", "call", "showbox", "call", "showbox", "call", "show"},
         {"asked", "later", "box", "asked", "later", "box", "asked", "later", "box", "asked",
          "refused later"},
         {},
         1,
         1},
        {"shown while another entry runs, the one too many stops that entry",
         go + "Sub During\n  Out.Write \"before\" : Thing.Run \"show\" : Out.Write \"after\"\nEnd Sub\n",
         {"call", "show", "call", "show", "call", "show", "call", "during"},
         {"asked", "later", "asked", "later", "asked", "later", "asked", "refused later"},
         {"before"},
         1,
         4},
        {"a form gone shows nothing and tells nothing",
         go,
         {"call", "close", "show"},
         {"asked", "refused later"},
         {},
         0,
         0},
        // "load": the host's load token, taken outside any entry (a form's start that another
        // form's script asked for): each box an entry of its own, the stop told at no place.
        {"a load's boxes count as entries of their own",
         go,
         {"call", "show", "load", "show", "show", "show", "show"},
         {"asked", "later", "load", "later", "later", "refused later", "refused later"},
         {},
         2,
         0},
        {"the operator's action while a box waits asks for nobody",
         "Sub Go\n  MsgBox \"m\"\nEnd Sub\n",
         {"call", "call", "call"},
         {"box", "no token", "later", "box", "no token", "later", "box", "no token", "later"},
         {},
         0,
         0,
         true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptFixture fixture;
        IThing* item = nullptr;
        CreateComObject<CThing>(IID_IThing, reinterpret_cast<void**>(&item));
        fixture.site->SetItem(u"Thing", item);
        fixture.script->AddNamedItem(u"Thing", SCRIPTITEM_ISVISIBLE);
        SetEngineLimits(fixture.script, [](SCRIPTLIMITS& l) {
            l.maxBoxEntries = 3;
            l.boxWindowMs = 60000;
        });
        std::vector<std::string> loops;
        std::vector<CModalLoopToken> tokens;
        auto ask = [&] {
            tokens.push_back(TakeModalLoopToken());
            loops.push_back(tokens.back() ? "asked" : "no token");
        };
        auto show = [&](bool withBox) {
            CModalLoopTokenScope asked(tokens.back());
            ModalLoop(loops, "later", [&] {
                if (withBox)
                    ModalLoop(loops, "box");
            });
        };
        static_cast<CThing*>(item)->run = [&](const std::string& word) {
            if (word == "ask")
                ask();
            else
                show(false);
            return S_OK;
        };
        fixture.site->whileBoxWaits = [&] {
            ModalLoop(loops, "box", [&] {
                if (c.operatorInBox) {
                    ask();
                    show(false);
                }
            });
        };
        ASSERT_EQ(fixture.Parse(c.code), S_OK);
        fixture.Start();
        for (const std::string& step : c.steps) {
            if (step == "call")
                EXPECT_EQ(fixture.Call("Go", {}), S_OK);
            else if (step == "during")
                fixture.Call("During", {});
            else if (step == "close")
                fixture.script->Close();
            else if (step == "load") {
                CComPtr<IScriptRunLimits> limits;
                IModalLoopToken* token = nullptr;
                ASSERT_EQ(
                    fixture.script->QueryInterface(IID_IScriptRunLimits, limits.ReleaseAndGetVoidAddress()),
                    S_OK);
                ASSERT_EQ(limits->TakeLoadLoopToken(&token), S_OK);
                tokens.emplace_back(token);
                loops.push_back("load");
            } else
                show(step == "showbox");
        }
        EXPECT_EQ(loops, c.loops);
        EXPECT_EQ(fixture.out->lines, c.lines);
        EXPECT_EQ(ThreadModalLoopObserver(), nullptr) << "no scope stays installed";
        ASSERT_EQ(fixture.site->errors.size(), c.stops);
        for (const scripttest::CReportedError& error : fixture.site->errors) {
            EXPECT_EQ(error.scode, SCRIPT_E_STOPPED) << "no On Error catches it";
            EXPECT_EQ(error.description, window);
            EXPECT_EQ(error.line, c.stopLine);
        }
        EXPECT_EQ(fixture.site->enters, fixture.site->leaves);
        fixture.script->Close();
        item->Release();
    }
}

TEST_F(HostTest, AnErrorBeforeAnEntrysFirstStatementIsPlacedInItsScript)
{
    // A script entering itself through the host until its depth is spent fails where it called
    // into the host, as a call within the script does; an entry whose locals cannot be made
    // fails at its procedure's heading. Neither names the text's first line.
    SetEngineLimits(f.script, [](SCRIPTLIMITS& l) {
        l.maxCallDepth = 20;
        l.maxArrayElements = 1000;
    });
    f.Parse("Dim Count\n"
            "Sub Again\n"
            "  Count = Count + 1\n"
            "  Thing.Run \"Again\"\n"
            "End Sub\n"
            "Sub Big\n"
            "  Dim a(5000)\n"
            "End Sub");
    f.Start();
    thing->run = [this](const std::string& name) { return f.Call(name, {}); };
    EXPECT_EQ(f.Call("Again", {}), SCRIPT_E_REPORTED);
    ASSERT_EQ(f.site->errors.size(), 1u) << "once, by the entry that could not begin";
    EXPECT_EQ(f.LastErrorNumber(), 28);
    EXPECT_EQ(f.site->errors[0].line, 3u);
    EXPECT_EQ(f.site->errors[0].column, 2);
    EXPECT_EQ(f.site->errors[0].lineText, "  Thing.Run \"Again\"");
    EXPECT_EQ(f.site->enters, f.site->leaves);

    EXPECT_EQ(f.Call("Big", {}), SCRIPT_E_REPORTED);
    ASSERT_EQ(f.site->errors.size(), 2u);
    EXPECT_EQ(f.LastErrorNumber(), 7);
    EXPECT_EQ(f.site->errors[1].line, 5u);
    EXPECT_EQ(f.site->errors[1].lineText, "Sub Big");

    // Through text that Execute runs: at the form's statement that ran it.
    f.Parse("Sub ByText\n"
            "  Count = Count + 1\n"
            "  Execute \"Thing.Run \"\"ByText\"\"\"\n"
            "End Sub");
    EXPECT_EQ(f.Call("ByText", {}), SCRIPT_E_REPORTED);
    ASSERT_EQ(f.site->errors.size(), 3u);
    EXPECT_EQ(f.LastErrorNumber(), 28);
    EXPECT_EQ(f.site->errors[2].line, 2u);
    EXPECT_EQ(f.site->errors[2].lineText, "  Execute \"Thing.Run \"\"ByText\"\"\"");
}

TEST_F(HostTest, TheBudgetStopsScriptsThatTakeTooMuchOfItsWindow)
{
    SetEngineLimits(f.script, [](SCRIPTLIMITS& l) {
        l.budgetMs = 100;
        l.budgetWindowMs = 400;
    });
    f.Parse("Sub Spin : Do : Loop : End Sub\n"
            "Sub Quick : For i = 1 To 300 : Next : Out.Write \"quick\" : End Sub");
    f.Start();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.Call("Spin", {}), SCRIPT_E_REPORTED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(f.site->errors.size(), 1u);
    EXPECT_EQ(f.site->errors[0].scode, SCRIPT_E_STOPPED);
    EXPECT_NE(f.site->errors[0].description.find("longer than 100 ms within 400 ms"), std::string::npos)
        << f.site->errors[0].description;
    // Spent: the next entry stops at once, until the time run has left the window.
    EXPECT_EQ(f.Call("Quick", {}), SCRIPT_E_REPORTED);
    EXPECT_EQ(f.site->errors.size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(f.Call("Quick", {}), S_OK);
    EXPECT_EQ(f.out->lines, std::vector<std::string>{"quick"});
    // A budget longer than its window is no budget.
    IScriptRunLimits* limits = nullptr;
    ASSERT_EQ(f.script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits)), S_OK);
    SCRIPTLIMITS l = ScriptDefaultLimits();
    l.budgetMs = 500;
    l.budgetWindowMs = 400;
    EXPECT_EQ(limits->SetLimits(&l), E_INVALIDARG);
    limits->Release();
}

TEST_F(HostTest, ErrorsAreReportedWithTheirPositionAndSourceLine)
{
    // A compile error: position counted from 0 after the host's starting line; nothing of the
    // text is kept.
    EXPECT_EQ(f.Parse("Sub Good : End Sub\nx = 1\ny = (2 +\n", 10, 77), SCRIPT_E_REPORTED);
    ASSERT_EQ(f.site->errors.size(), 1u);
    EXPECT_EQ(f.site->errors[0].line, 12u);
    EXPECT_EQ(f.site->errors[0].column, 8);
    EXPECT_EQ(f.site->errors[0].sourceContext, 77u);
    EXPECT_EQ(f.site->errors[0].lineText, "y = (2 +");
    EXPECT_EQ(f.site->errors[0].description, "Expected expression");
    EXPECT_EQ(f.LastErrorNumber(), 1023);
    f.Start();
    EXPECT_EQ(f.Call("Good", {}), DISP_E_UNKNOWNNAME);
    // A run-time error: the statement's line and column.
    f.Parse("Sub Bad\n  Out.Write 1\n    z = Out.Missing\nEnd Sub");
    EXPECT_EQ(f.Call("Bad", {}), SCRIPT_E_REPORTED);
    ASSERT_EQ(f.site->errors.size(), 2u);
    EXPECT_EQ(f.site->errors[1].line, 2u);
    EXPECT_EQ(f.site->errors[1].column, 4);
    EXPECT_EQ(f.site->errors[1].lineText, "    z = Out.Missing");
    EXPECT_EQ(f.site->errors[1].description, "Object doesn't support this property or method: 'Missing'");
}

TEST_F(HostTest, LimitsAreRunTimeErrors)
{
    IScriptRunLimits* limits = nullptr;
    f.script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits));
    SCRIPTLIMITS l = ScriptDefaultLimits();
    l.maxStringLength = 1000;
    l.maxArrayElements = 5000;
    l.maxCallDepth = 50;
    limits->SetLimits(&l);
    limits->Release();
    struct SCase
    {
        const char* code;
        int error;
    };
    const SCase cases[] = {
        {"Function Down(n) : Down = Down(n + 1) : End Function\nx = Down(1)", 28},
        {"x = Space(1001)", 7},
        {"s = \"ab\" : Do : s = s & s : Loop", 7},
        {"ReDim a(5000)", 7},
        {"ReDim a(100, 100)", 7},
        {"x = String(2000, \"a\")", 7},
    };
    f.Start();
    for (const SCase& c : cases) {
        const size_t before = f.site->errors.size();
        f.Parse(c.code);
        ASSERT_EQ(f.site->errors.size(), before + 1) << c.code;
        EXPECT_EQ(f.LastErrorNumber(), c.error) << c.code;
    }
}

TEST_F(HostTest, ObjectsAreReachedLateBound)
{
    f.Parse("Thing.Name = \"box\"\n"
            "Thing.Item(1) = \"one\"\n"
            "Out.Write Thing.Name, Thing.Item(1), IsEmpty(Thing.Item(0))\n"
            "Thing = 7\n"
            "Out.Write Thing + 1, Thing.Value\n"
            "Set Thing.Child = Thing\n"
            "Out.Write Thing.Child.Child.Name, Thing.Child Is Thing, Thing.Child Is Nothing\n"
            "Set Thing.Child = Nothing\n"
            "Out.Write Thing.Child Is Nothing\n"
            "n = 21 : Thing.Twice n : Out.Write n\n"
            "With Thing\n"
            "  .Value = .Value * 2\n"
            "  Out.Write .Value, .Name\n"
            "End With\n"
            "Dim alias : Set alias = Thing : alias.Name = \"via alias\" : Out.Write Thing.Name\n"
            "On Error Resume Next\n"
            "Thing.Fail : Out.Write Err.Number\n"
            "Thing.Refuse : Out.Write Hex(Err.Number)\n"
            "x = Thing.Item(5) : Out.Write Err.Number\n"
            "Thing.Name(1) = 2 : Out.Write Err.Number\n");
    f.Start();
    EXPECT_TRUE(f.site->errors.empty());
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"box one True", "8 7", "box True False", "True", "42",
                                                       "14 box", "via alias", "5", "80040001", "9", "450"}));
}

TEST_F(HostTest, ObjectsAreReleasedWhenTheOtherOperandFails)
{
    const ULONG before = thing->RefCount();
    f.Run("On Error Resume Next\n"
          "x = Thing + Missing(1)\n"
          "y = Thing.Value & Thing.Child.Name\n"
          "Out.Write Err.Number");
    EXPECT_EQ(f.out->lines, std::vector<std::string>{"91"});
    f.script->Close();
    EXPECT_EQ(thing->RefCount(), before);
}

TEST_F(HostTest, WhatScriptsMayNotReachFailsCleanly)
{
    struct SCase
    {
        const char* code;
        int error;
    };
    const SCase runTime[] = {
        {"Set o = CreateObject(\"Scripting.FileSystemObject\")", 429},
        {"Set o = GetObject(\"x\")", 429},
        {"Set o = CreateObject(\"Scripting.Dictionary\")", 429},
        {"Execute \"Set o = CreateObject(\"\"WScript.Shell\"\")\"", 429},
        {"Set p = LoadPicture(\"/etc/passwd\")", 13},
    };
    f.Start();
    for (const SCase& c : runTime) {
        const size_t before = f.site->errors.size();
        f.Parse(std::string(c.code) + "\nOut.Write \"went on\"");
        ASSERT_EQ(f.site->errors.size(), before + 1) << c.code;
        EXPECT_EQ(f.LastErrorNumber(), c.error) << c.code;
        if (c.error == 429) {
            EXPECT_NE(f.site->errors.back().description.find("Form scripts cannot"), std::string::npos);
        }
    }
    EXPECT_TRUE(f.out->lines.empty());
}

TEST_F(HostTest, AProcedureReferenceIsAHandlerTheHostCallsLater)
{
    // The script hands the host a reference to its procedure; the host calls it when its event
    // comes, outside any script, each call an entry of its own.
    f.Run("Sub OnTick(count)\n"
          "  Out.Write \"tick\", count\n"
          "  If count = 2 Then x = 1 / 0\n"
          "End Sub\n"
          "Set Thing.Child = GetRef(\"OnTick\")\n");
    ASSERT_TRUE(f.site->errors.empty());
    VARIANT child;
    VariantInit(&child);
    ASSERT_EQ(InvokeByName(static_cast<IDispatch*>(thing), "Child", DISPATCH_PROPERTYGET, {}, &child), S_OK);
    ASSERT_EQ(child.vt, VT_DISPATCH);
    IDispatch* handler = child.pdispVal;
    const int enters = f.site->enters;
    for (LONG count : {1, 2}) {
        VARIANT arg = Long(count);
        DISPPARAMS params = {&arg, nullptr, 1, 0};
        const HRESULT hr =
            handler->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        EXPECT_EQ(hr, count == 1 ? S_OK : SCRIPT_E_REPORTED);
    }
    EXPECT_EQ(f.site->enters, enters + 2);
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"tick 1", "tick 2"}));
    ASSERT_EQ(f.site->errors.size(), 1u);
    EXPECT_EQ(f.LastErrorNumber(), 11);
    EXPECT_EQ(f.site->errors[0].line, 2u);
    // Once the engine has closed, the handler the host still holds refuses calls.
    f.script->Close();
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(handler->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              E_UNEXPECTED);
    VariantClear(&child);
}

TEST_F(HostTest, BoxesGoThroughTheSite)
{
    f.site->boxAnswer = 6;
    f.site->inputCancelled = true;
    f.Run("Out.Write MsgBox(\"Sure?\", vbYesNo + vbQuestion, \"Title\") = vbYes, IsEmpty(InputBox(\"Name\"))");
    EXPECT_EQ(f.out->lines, std::vector<std::string>{"True True"});
    EXPECT_EQ(f.site->boxes, (std::vector<std::string>{"Sure?|Title|36", "input Name"}));
}

} // namespace
