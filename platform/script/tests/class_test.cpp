// The scripts' classes: fields, methods and properties by bare name inside and by member from
// outside (Private ones refused), Default members, Me, New, Is and TypeName, Class_Initialize
// and Class_Terminate in the order references end, the errors of class text, and instances
// that outlive their engine or hold each other in a cycle (a long chain of them is in
// limits_test.cpp), and the Terminates a host's end of its program runs.
#include "scripttest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using scripttest::CScriptFixture;

using scripttest::SProgram;

// Each entry gives a program's name, its text and the lines it must write, one per Out.Write,
// whose arguments are joined by single spaces. In Tank, Fill 50 then Fill 60 brings mLevel to 110,
// which is above Limits(1) = 90, so spilled becomes 20 and the level stops at 90. Level = -5
// leaves the Property Let through Exit Property, and Level = 5 puts the tank under Limits(0) = 10,
// so IsLow is True. In Probe, the instance that c holds last never writes its terminate line.
const SProgram kClassPrograms[] = {
    {"MembersInsideAndOutside",
     R"vbs(Class Tank
  Public Name
  Private mLevel
  Dim Limits(1)
  Sub Class_Initialize : mLevel = 0 : Limits(0) = 10 : Limits(1) = 90 : End Sub
  Public Sub Fill(ByVal amount, ByRef spilled)
    mLevel = mLevel + amount
    If mLevel > Limits(1) Then spilled = mLevel - Limits(1) : mLevel = Limits(1)
  End Sub
  Public Property Get Level : Level = mLevel : End Property
  Public Property Let Level(v)
    If v < 0 Then Exit Property
    mLevel = v
  End Property
  Public Function Describe : Describe = Name & " " & Level & " " & IsLow() : End Function
  Private Function IsLow : IsLow = mLevel < Limits(0) : End Function
End Class
Set t = New Tank
t.Name = "North"
spilled = 0
t.Fill 50, spilled
t.Fill 60, spilled
Out.Write t.Describe, spilled, t.Limits(1)
t.Level = -5
t.Level = 5
Out.Write t.Level, t.Describe())vbs",
     {"North 90 False 20 90", "5 North 5 True"}},
    {"DefaultMembersAndObjectProperties",
     R"vbs(Class Reading
  Private mValue, mSource
  Public Default Property Get Value : Value = mValue : End Property
  Public Property Let Value(v) : mValue = v : End Property
  Public Property Set Source(o) : Set mSource = o : End Property
  Public Property Get Source : Set Source = mSource : End Property
  Public Function Self : Set Self = Me : End Function
End Class
Set r = New Reading
r = 42
Set r.Source = Out
Out.Write CStr(r), r + 1, r.Value, VarType(r), TypeName(r), IsObject(r)
Out.Write r.Self Is r, r.Source Is Out, r Is New Reading, r Is Nothing
Dim list(1)
Set list(0) = r
list(0).Value = 7
Out.Write r.Value, TypeName(list(0)))vbs",
     {"42 43 42 2 Reading True", "True True False False", "7 Reading"}},
    {"RecursionAndTextWithinMethods",
     R"vbs(Class Maths
  Public Calls
  Function Fact(n)
    Calls = Calls + 1
    If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)
  End Function
  Sub Run
    Dim local : local = 2
    Execute "Calls = 100 : local = local + Fact(3)"
    Out.Write Calls, local, Eval("Me.Fact(4) + local"), TypeName(Eval("Me"))
  End Sub
End Class
Set m = New Maths
Out.Write m.Fact(5), m.Calls
m.Run)vbs",
     {"120 5", "103 8 32 Maths"}},
    {"TerminateRunsWhenTheLastReferenceEnds",
     R"vbs(Class Probe
  Public Name
  Sub Class_Initialize : Out.Write "initialize" : End Sub
  Sub Class_Terminate : Out.Write "terminate " & Name : End Sub
End Class
Set a = New Probe : a.Name = "a"
Set b = a
Set a = Nothing
Out.Write "a dropped"
Set b = Nothing
Out.Write "b dropped"
Sub Scope
  Dim l : Set l = New Probe : l.Name = "local"
  Out.Write "in scope"
End Sub
Scope
Out.Write "after scope"
Dim list(2)
For i = 0 To 2 : Set list(i) = New Probe : list(i).Name = "element " & i : Next
Erase list
Out.Write "after erase"
Set c = New Probe : c.Name = "replaced"
Set c = New Probe
c.Name = "last")vbs",
     {"initialize", "a dropped", "terminate a", "b dropped", "initialize", "in scope", "terminate local",
      "after scope", "initialize", "initialize", "initialize", "terminate element 0", "terminate element 1",
      "terminate element 2", "after erase", "initialize", "initialize", "terminate replaced"}},
    {"AFailingTerminateOrInitialize",
     R"vbs(Class Bad
  Sub Class_Terminate : Out.Write "terminate" : x = 1 / 0 : Out.Write "not reached" : End Sub
End Class
Class Unborn
  Sub Class_Initialize : Err.Raise 1234, "Unborn", "no" : End Sub
  Sub Class_Terminate : Out.Write "never" : End Sub
End Class
Set o = New Bad
Set o = Nothing
Out.Write "went on", Err.Number
On Error Resume Next
Set u = New Unborn
Out.Write Err.Number, IsEmpty(u))vbs",
     {"terminate", "went on 0", "1234 True"}},
    {"AClassRedefinedByLaterTextAndUsedThroughGetRef",
     R"vbs(ExecuteGlobal "Class Shape : Function Area : Area = 1 : End Function : End Class"
Set s = New Shape
ExecuteGlobal "Class Shape : Function Area : Area = 2 : End Function : End Class"
Function Make : Set Make = New Shape : End Function
Set factory = GetRef("Make")
Out.Write s.Area, factory().Area)vbs",
     {"1 2"}},
};

// TEST_P and INSTANTIATE_TEST_SUITE_P need a named TestWithParam type, even one with no members.
class ClassProgramTest : public ::testing::TestWithParam<SProgram>
{
};

TEST_P(ClassProgramTest, WritesExpectedLines)
{
    scripttest::ExpectProgram(GetParam());
}

// Each test is named after its program, so these names must be unique and use only letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Programs, ClassProgramTest, ::testing::ValuesIn(kClassPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClassTest, WhatAClassRefusesFailsWithItsNumber)
{
    const char* kClass = "Class C\n"
                         "  Public Open\n"
                         "  Private mHidden\n"
                         "  Public Property Get ReadOnly : ReadOnly = 1 : End Property\n"
                         "  Private Sub Secret : End Sub\n"
                         "End Class\n"
                         "Set o = New C\n";
    struct SCase
    {
        const char* code;
        int error;
    };
    // These statements compile, then fail when they run. Each one gets a fresh fixture with the
    // class prelude in front of it.
    const SCase runTime[] = {
        {"x = o.mHidden", 438},
        {"o.Secret", 438},
        {"o.ReadOnly = 2", 450},
        {"x = o", 438},
        {"For Each v In o : Next", 451},
        {"Set p = New Missing", 506},
        {"x = C", 13},
        {"o.Open 1, 2", 13},
    };
    // A new fixture for each case keeps an earlier case's error or variables out of the next one.
    // If a case does not report exactly one error, the ASSERT ends the whole test there.
    for (const SCase& c : runTime) {
        CScriptFixture f;
        f.Run(std::string(kClass) + c.code);
        ASSERT_EQ(f.site->errors.size(), 1u) << c.code;
        EXPECT_EQ(f.LastErrorNumber(), c.error) << c.code;
        EXPECT_EQ(f.site->errors[0].line, 7u) << c.code;
    }
    // The parser refuses these texts. They are parsed alone, without the prelude, so "x = Me"
    // stands outside any class.
    const SCase compileTime[] = {
        {"x = Me", 1037},
        {"Class A : Public Default x : End Class", 1056},
        {"Class A\nPrivate Default Function F : End Function\nEnd Class", 1057},
        {"Class A\nPublic Default Function F : End Function\nPublic Default Function G : End Function\nEnd "
         "Class",
         1052},
        {"Class A\nProperty Let P : End Property\nEnd Class", 1054},
        {"Class A\nSub Class_Initialize(x) : End Sub\nEnd Class", 1053},
        {"Class A\nPublic x\nSub x : End Sub\nEnd Class", 1041},
        {"Class A\nProperty Get P : End Function\nEnd Class", 1050},
        {"Class A\nProperty P : End Property\nEnd Class", 1049},
        {"Property Get P : End Property", 1024},
        {"Sub S\nClass A : End Class\nEnd Sub", 1002},
        {"Class A\nx = 1\nEnd Class", 1024},
        {"Dim A\nClass A : End Class", 1041},
        {"Class A\nPublic x", 1014},
        {"Class A\nPublic x\nEnd Sub", 1047},
    };
    for (const SCase& c : compileTime) {
        CScriptFixture f;
        EXPECT_EQ(f.Parse(c.code), SCRIPT_E_REPORTED) << c.code;
        ASSERT_EQ(f.site->errors.size(), 1u) << c.code;
        // The reported description is streamed so that a wrong number shows what the engine
        // actually said.
        EXPECT_EQ(f.LastErrorNumber(), c.error) << c.code << ": " << f.site->errors[0].description;
    }
}

// Holds a reference to the object a script hands it (Out.Hook obj), as a host's object may.
struct CKeeper
{
    // The hook captures this, so the keeper must stay alive as long as the script can still call
    // Out.Hook.
    explicit CKeeper(CScriptFixture& f)
    {
        f.out->hook = [this](DISPPARAMS* params, VARIANT*) {
            if (params->cArgs != 1)
                return E_INVALIDARG;
            const VARIANT& arg = params->rgvarg[0];
            // An argument passed by reference arrives as VT_BYREF | VT_VARIANT, so the variant it
            // points to is read instead.
            const VARIANT& v = arg.vt == (VT_BYREF | VT_VARIANT) ? *arg.pvarVal : arg;
            if (v.vt != VT_DISPATCH || !v.pdispVal)
                return E_INVALIDARG;
            // Dropping first means a second Out.Hook releases the object kept before, so that
            // reference is not held twice.
            Drop();
            kept = v.pdispVal;
            // The variant belongs to the caller, so the keeper takes its own reference here and
            // gives it back in Drop.
            kept->AddRef();
            return S_OK;
        };
    }
    ~CKeeper() { Drop(); }
    void Drop()
    {
        if (kept)
            kept->Release();
        // Clearing kept after Release makes a later Drop do nothing, as happens when the test
        // drops the object and the destructor drops again.
        kept = nullptr;
    }
    // Calls the kept object's member as a host does, from outside any script.
    HRESULT Call(const char16_t* member, WORD flags, std::vector<VARIANT> args, VARIANT* result)
    {
        // With no member name, the call goes to DISPID_VALUE, the object's default member. kept
        // must already be set, because it is dereferenced below.
        DISPID id = DISPID_VALUE;
        if (member) {
            LPOLESTR names[1] = {const_cast<LPOLESTR>(member)};
            const HRESULT hr = kept->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
            if (FAILED(hr))
                return hr;
        }
        // IDispatch takes arguments last to first, so the list is reversed. Call owns the variants
        // in args and clears them after Invoke, which lets callers pass temporaries such as
        // Long(1500).
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = {reversed.data(), nullptr, UINT(reversed.size()), 0};
        EXCEPINFO info{};
        const HRESULT hr = kept->Invoke(id, IID_NULL, 0, flags, &params, result, &info, nullptr);
        // The exception information is cleared after every call, whether or not Invoke failed.
        ClearExcepInfo(&info);
        for (VARIANT& v : args)
            VariantClear(&v);
        return hr;
    }
    IDispatch* kept = nullptr;
};

TEST(ClassTest, AHostCallsAnInstanceAsAnEntryAndKeepsItPastTheEngine)
{
    auto f = std::make_unique<CScriptFixture>();
    CKeeper keeper(*f);
    f->Run("Class Pump\n"
           "  Public Speed\n"
           "  Public Function Start(rpm) : Speed = rpm : Start = \"started \" & rpm : End Function\n"
           "  Sub Class_Terminate : Out.Write \"terminate\" : End Sub\n"
           "  Sub Fail : x = 1 / 0 : End Sub\n"
           "End Class\n"
           "Set p = New Pump\n"
           "Out.Hook p\n"
           "Set p = Nothing\n"
           "Out.Write \"dropped by the script\"");
    ASSERT_NE(keeper.kept, nullptr);
    // The entry count is read just before the host's call, so the check below can require exactly
    // one more entry.
    const int enters = f->site->enters;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(keeper.Call(u"Start", DISPATCH_METHOD, {scripttest::Long(1500)}, &result), S_OK);
    EXPECT_EQ(scripttest::Describe(result), "8:started 1500");
    VariantClear(&result);
    EXPECT_EQ(f->site->enters, enters + 1) << "a call from the host is an entry";
    EXPECT_EQ(keeper.Call(u"Speed", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(scripttest::Describe(result), "3:1500");
    // An error of the member is told to the site once, as any entry's.
    EXPECT_EQ(keeper.Call(u"Fail", DISPATCH_METHOD, {}, nullptr), SCRIPT_E_REPORTED);
    ASSERT_EQ(f->site->errors.size(), 1u);
    EXPECT_EQ(f->LastErrorNumber(), 11);
    // Scripts run only while the engine runs, as the host's calls of procedures do.
    ASSERT_EQ(f->script->SetScriptState(SCRIPTSTATE_INITIALIZED), S_OK);
    EXPECT_EQ(keeper.Call(u"Start", DISPATCH_METHOD, {scripttest::Long(1)}, nullptr), E_UNEXPECTED);
    ASSERT_EQ(f->Start(), S_OK);
    // The engine closes while the host still holds the instance: no Terminate then, and every
    // later call is refused; the release afterwards touches nothing of the engine.
    const std::vector<std::string> lines = f->out->lines;
    f.reset();
    EXPECT_EQ(lines, std::vector<std::string>{"dropped by the script"});
    // After the close, looking up a member name fails, and a call to the default member, which
    // needs no lookup, is refused.
    EXPECT_EQ(keeper.Call(u"Start", DISPATCH_METHOD, {scripttest::Long(1)}, nullptr), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(keeper.Call(nullptr, DISPATCH_METHOD, {}, nullptr), E_UNEXPECTED);
    // The last reference is released here, after the engine has gone.
    keeper.Drop();
}

TEST(ClassTest, InstancesThatHoldEachOtherEndWithTheirEngine)
{
    // Out's reference count tells whether the instances that hold it were freed.
    CScriptFixture f;
    // The count is taken after the fixture is set up, so only the program's own references are
    // measured against it.
    const ULONG before = f.out->RefCount();
    f.Run("Class Node\n"
          "  Public Other, Keep\n"
          "End Class\n"
          "Set a = New Node : Set b = New Node\n"
          "Set a.Other = b : Set b.Other = a\n"
          "Set a.Keep = Out : Set b.Keep = Out\n"
          "Set a = Nothing : Set b = Nothing\n");
    EXPECT_TRUE(f.site->errors.empty());
    // Two of the three extra references come from a.Keep and b.Keep. They remain after both
    // variables are set to Nothing, because each Node still holds the other.
    EXPECT_EQ(f.out->RefCount(), before + 3) << "the cycle holds both, and the engine holds Out";
    f.script->Close();
    // Back to the starting count: Close freed both Nodes in the cycle.
    EXPECT_EQ(f.out->RefCount(), before);
}

TEST(ClassTest, AnEngineThatDroppedItsProgramRunsTerminatesAgain)
{
    CScriptFixture f;
    const char* kProgram = "Class Probe : Sub Class_Terminate : Out.Write \"terminate\" : End Sub : End Class\n"
                           "Set kept = New Probe\n"
                           "Set p = New Probe : Set p = Nothing\n";
    f.Run(kProgram);
    // Going back to uninitialized drops the program. The test then sets the site and adds Out
    // again before running the same text a second time.
    ASSERT_EQ(f.script->SetScriptState(SCRIPTSTATE_UNINITIALIZED), S_OK);
    ASSERT_EQ(f.script->SetScriptSite(f.site), S_OK);
    f.script->AddNamedItem(u"Out", SCRIPTITEM_ISVISIBLE);
    f.Run(kProgram);
    EXPECT_TRUE(f.site->errors.empty());
    // Each run writes one terminate, for p. Neither run's kept instance writes one.
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"terminate", "terminate"}))
        << "the instance kept when the program went ended without its Terminate";
}

} // namespace

namespace {

TEST(ClassTest, ReleasingTheVariablesRunsTheTerminatesOfWhatTheyHeldLast)
{
    // The host's program ends: each variable in the order its name was made lets go, and the
    // instance it held last ends with its Terminate; one still held elsewhere, or held by another
    // instance in a cycle, does not. The engine closes afterwards without another Terminate.
    CScriptFixture f;
    // Kept is named first, then Held, then Again. Again shares Held's instance, and a and b hold
    // each other.
    f.Run("Class Probe\n"
          "  Public Name, Other\n"
          "  Sub Class_Terminate : Out.Write \"terminate \" & Name & \" \" & IsEmpty(Kept) : End Sub\n"
          "End Class\n"
          "Set Kept = New Probe : Kept.Name = \"kept\"\n"
          "Set Held = New Probe : Held.Name = \"held\"\n"
          "Set Again = Held\n"
          "Set a = New Probe : Set b = New Probe : Set a.Other = b : Set b.Other = a\n"
          "a.Name = \"cycle\" : b.Name = \"cycle\"\n");
    ASSERT_TRUE(f.site->errors.empty());
    IScriptRunLimits* limits = nullptr;
    ASSERT_EQ(f.script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits)), S_OK);
    // Kept lets go and its instance ends. Held lets go while Again still holds that instance, so
    // it ends only when Again lets go. Both lines print IsEmpty(Kept) as True, which shows that
    // Kept was emptied before any Terminate ran. The a and b cycle writes nothing.
    EXPECT_EQ(limits->ReleaseVariables(), S_OK);
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"terminate kept True", "terminate held True"}));
    EXPECT_TRUE(f.site->errors.empty());
    // A second pass finds nothing to let go.
    EXPECT_EQ(limits->ReleaseVariables(), S_OK);
    f.script->Close();
    EXPECT_EQ(limits->ReleaseVariables(), E_UNEXPECTED) << "a closed engine runs nothing";
    // This balances the reference that QueryInterface added.
    limits->Release();
    // Close ran no Terminate for the cycle it freed.
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"terminate kept True", "terminate held True"}));
}

} // namespace
