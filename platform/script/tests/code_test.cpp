// Code made while the script runs: Eval and Execute in the caller's scope, ExecuteGlobal in the
// global one, and GetRef. Their text compiles and runs within the engine's bounds: its errors
// stand at the statement that ran it, an endless loop ends at the time limit, deep text and deep
// recursion end in their errors, and what the text keeps counts against the memory budget.
#include "scripttest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::CScriptFixture;

using scripttest::SProgram;

const SProgram kCodePrograms[] = {
    {"EvalReadsTheCallersNames",
     R"vbs(g = 5
Function Scale(n)
  Dim k : k = 3
  Scale = Eval("n * k + g")
End Function
Out.Write Eval("g * 2 + 1"), Scale(2), Eval("g = 5"), TypeName(Eval("Out")))vbs",
     {"11 11 True Object"}},
    {"ExecuteWritesTheCallersLocalsAndGlobalsAsTheCallerWould",
     R"vbs(g = 1
Sub Change(ByRef p, ByVal v)
  Dim l : l = 10
  n = 100
  Execute "l = l + 1 : p = p * 2 : v = v + 1 : n = n + 1 : g = g + 1 : made = 7"
  Out.Write l, p, v, n, g, IsEmpty(Eval("made"))
End Sub
x = 4
Change x, 20
Out.Write x, g, IsEmpty(made))vbs",
     {"11 8 21 101 2 True", "8 2 True"}},
    {"ExecuteInGlobalCodeAndExecuteGlobalMakeGlobals",
     R"vbs(Execute "Dim a : a = 1"
Sub Make
  Dim b : b = 2
  ExecuteGlobal "b = 20 : c = 3"
  Out.Write b
End Sub
Make
Out.Write a, b, c)vbs",
     {"2", "1 20 3"}},
    {"ProceduresAndClassesMadeByTextJoinTheProgram",
     R"vbs(Sub Maker
  Execute "Function Made(n) : Made = n + 1 : End Function"
  ExecuteGlobal "Class Made2 : Public V : End Class"
End Sub
Maker
Set o = New Made2
o.V = Made(41)
Out.Write o.V)vbs",
     {"42"}},
    {"TextRunsTextInTurn",
     R"vbs(s = "x = 1"
For i = 1 To 6
  s = "Execute """ & Replace(s, """", """""") & """"
Next
Sub Run(t) : ExecuteGlobal t : End Sub
Run s
Out.Write x, Eval("Eval(""1 + Eval(""""2"""")"")"))vbs",
     {"1 3"}},
    {"GetRefCallsTheProcedure",
     R"vbs(Function Twice(ByRef n) : n = n * 2 : Twice = n : End Function
Sub Hello : Out.Write "hello" : End Sub
Set f = GetRef("twice")
v = 4
Out.Write f(v), v, TypeName(f), VarType(f)
Set h = GetRef("Hello")
h
Call h()
Set list = Nothing
Out.Write IsObject(h), h Is h)vbs",
     {"8 8 Object 9", "hello", "hello", "True True"}},
};

class CodeProgramTest : public ::testing::TestWithParam<SProgram>
{
};

TEST_P(CodeProgramTest, WritesExpectedLines)
{
    scripttest::ExpectProgram(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, CodeProgramTest, ::testing::ValuesIn(kCodePrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodeTest, ErrorsInTextStandAtTheStatementThatRanIt)
{
    struct SCase
    {
        const char* code;
        int error;
        unsigned line;
    };
    const SCase cases[] = {
        {"x = 1\nExecute \"y = 1 / 0\"", 11, 1},
        {"x = 1\nExecute \"If x Then\"", 1014, 1},
        {"x = 1\ny = Eval(\"1 +\")", 1023, 1},
        {"Sub S\n  ExecuteGlobal \"z = 1\" & vbCrLf & \"z = 1 / 0\"\nEnd Sub\nS", 11, 1},
        {"ExecuteGlobal \"Sub Fails : x = 1 / 0 : End Sub\"\nx = 1\nFails", 11, 2},
        {"Execute \"Sub Twice : End Sub\"\nExecute \"Dim Twice\"", 1041, 1},
        {"Execute Null", 94, 0},
        {"x = Eval()", 450, 0},
        {"Set r = GetRef(\"NoSuchProcedure\")", 5, 0},
        {"x = 1\nSet r = GetRef(\"x\")", 5, 1},
        {"Execute \"Option Explicit\" & vbCrLf & \"undeclared = 1\"", 500, 0},
    };
    for (const SCase& c : cases) {
        CScriptFixture f;
        f.Run(c.code);
        ASSERT_EQ(f.site->errors.size(), 1u) << c.code;
        EXPECT_EQ(f.LastErrorNumber(), c.error) << c.code;
        EXPECT_EQ(f.site->errors[0].line, c.line) << c.code;
        EXPECT_TRUE(f.site->errors[0].hasLineText) << c.code;
    }
    // On Error Resume Next catches them like any error of the statement.
    CScriptFixture f;
    f.Run("On Error Resume Next\nExecute \"If\"\nOut.Write Err.Number\nExecute \"x = 1 / 0 : y = 2\"\n"
          "Out.Write Err.Number, IsEmpty(y)");
    EXPECT_TRUE(f.site->errors.empty());
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"1023", "11 True"}));
}

TEST(CodeTest, TextRunsWithinTheEnginesBounds)
{
    struct SCase
    {
        const char* name;
        std::string code;
        int error;
    };
    const SCase cases[] = {
        // An endless loop stops at the time limit, where On Error Resume Next does not help.
        {"endless", "On Error Resume Next\nExecute \"Do : Loop\"\nOut.Write \"went on\"",
         int(SCRIPT_E_STOPPED)},
        {"endless eval", "Function Spin : Do : Loop : End Function\nx = Eval(\"Spin()\")",
         int(SCRIPT_E_STOPPED)},
        // Recursion through text ends in the stack's error, not in a crash.
        {"recursion", "Sub R(n) : Execute \"R n + 1\" : End Sub\nR 0", 28},
        {"recursive eval", "Function E(n) : E = Eval(\"E(n + 1)\") : End Function\nx = E(0)", 28},
        // Text as deep as the form's own program may not be.
        {"deep", "Execute \"x = \" & String(3000, \"(\") & \"1\" & String(3000, \")\")", 1098},
        // What text keeps (procedures, names) counts against the memory budget, and so does
        // the compiling of a long text.
        {"names", "For i = 1 To 200000 : ExecuteGlobal \"v\" & i & \" = 1\" : Next", 7},
        {"procedures", "For i = 1 To 200000 : ExecuteGlobal \"Sub P\" & i & \" : End Sub\" : Next", 7},
        {"long text", "Execute String(300000, \":\")", 7},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An engine with a time limit of 300 ms, or (where memory runs out) with 2 MiB for its
        // values and no time limit: a machine under load takes its time to fill them.
        CScriptFixture f;
        IScriptRunLimits* limits = nullptr;
        f.script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits));
        SCRIPTLIMITS l = ScriptDefaultLimits();
        if (c.error == 7)
            l.maxMemoryBytes = 2 << 20;
        else
            l.runTimeLimitMs = 300;
        limits->SetLimits(&l);
        limits->Release();
        f.Start();
        f.Parse(c.code);
        ASSERT_EQ(f.site->errors.size(), 1u);
        EXPECT_EQ(f.LastErrorNumber(), c.error) << f.site->errors.back().description;
        EXPECT_TRUE(f.out->lines.empty());
        if (c.error != 7) {
            // The engine goes on working afterwards.
            f.Parse("Execute \"Out.Write 1 + 1\"");
            EXPECT_EQ(f.out->lines, std::vector<std::string>{"2"});
        }
    }
}

} // namespace
