// Programs of several statements run against a named item that records what they write.
#include "scripttest.h"

#include <gtest/gtest.h>

namespace {

using scripttest::CScriptFixture;
using scripttest::SProgram;

// Each program runs in a new engine through ExpectProgram and must write exactly these lines with
// no error reported. Some worked cases: "For n = 32766 To 32768" leaves n at 32769, typed Long,
// because the counter steps past Integer range. If Null takes the Else branch, and Classify Null
// falls through to Case Else. In LeftOperandReadBeforeTheRight, s = 1 : t = s + Grow(s) gives 2,
// because s is read as 1 before Grow makes it 11.
const SProgram kPrograms[] = {
    {"IfBlocksAndOneLineIfs",
     R"(Dim i
For i = 1 To 4
  If i = 1 Then
    Out.Write "one"
  ElseIf i = 2 Then
    Out.Write "two"
  Else
    Out.Write "many", i
  End If
Next
If i > 4 Then Out.Write "after", i Else Out.Write "never"
x = 3 : If x Then Out.Write "x" : Out.Write "y" Else Out.Write "z"
If Null Then Out.Write "null is true" Else Out.Write "null is false"
)",
     {"one", "two", "many 3", "many 4", "after 5", "x", "y", "null is false"}},
    {"SelectCase",
     R"(Sub Classify(v)
  Select Case v
    Case "a"
      Out.Write v, "text"
    Case 1, 2
      Out.Write v, "small"
    Case 3 To 5
      Out.Write v, "middle"
    Case Is >= 10
      Out.Write v, "large"
    Case Else
      Out.Write v, "other"
  End Select
End Sub
Classify 2 : Classify 4 : Classify 12 : Classify "a" : Classify 7 : Classify Null
)",
     {"2 small", "4 middle", "12 large", "a text", "7 other", "Null other"}},
    {"LoopsAndExit",
     R"(Dim n, s
For n = 10 To 1 Step -3 : s = s & n & " " : Next
Out.Write s
n = 0
Do While True
  n = n + 1
  If n = 3 Then Exit Do
Loop
Out.Write "do", n
Do
  n = n - 1
Loop Until n <= 0
Out.Write "until", n
While n < 2 : n = n + 1 : Wend
Out.Write "wend", n
For Each v In Array(1, "b", 3)
  If v = "3" Then Exit For
  Out.Write "each", v
Next
For n = 1 To 3
  For m = 1 To 3
    If m = 2 Then Exit For
    Out.Write n, m
  Next
Next
For n = 32766 To 32768 : Next
Out.Write TypeName(n), n
)",
     {"10 7 4 1 ", "do 3", "until 0", "wend 2", "each 1", "each b", "1 1", "2 1", "3 1", "Long 32769"}},
    {"ArraysAndReDimPreserve",
     R"(Dim a()
ReDim a(2)
a(0) = "x" : a(1) = "y" : a(2) = "z"
ReDim Preserve a(4)
a(4) = "w"
Out.Write UBound(a), Join(a, ",")
Dim m(1, 2)
m(1, 2) = 5
Out.Write UBound(m, 1), UBound(m, 2), m(1, 2)
b = a
b(0) = "changed"
Out.Write a(0), b(0)
Erase a
Out.Write IsArray(a), UBound(Array())
Sub Fill(arr)
  arr(0) = "filled"
End Sub
Fill b
Out.Write b(0)
Sub Grow
  ReDim Preserve b(6)
End Sub
Grow
Out.Write UBound(b), b(0)
)",
     {"4 x,y,z,,w", "1 2 5", "x changed", "True -1", "filled", "6 filled"}},
    {"OnErrorResumeNextWithErr",
     R"(On Error Resume Next
x = 1 / 0
Out.Write Err.Number, Err.Description
Err.Clear
Out.Write Err.Number
y = CInt("abc")
Out.Write "after", Err.Number
Err.Raise 1000, "Mine", "custom"
Out.Write Err.Number, Err.Source, Err.Description
On Error GoTo 0
Out.Write "cleared", Err.Number
Sub Fails
  Out.Write "in"
  z = 1 / 0
  Out.Write "not reached"
End Sub
On Error Resume Next
Fails
Out.Write "caller goes on", Err.Number
Out.NoSuchMember
Out.Write Err.Number
)",
     {"11 Division by zero", "0", "after 13", "1000 Mine custom", "cleared 0", "in", "caller goes on 11", "438"}},
    {"ImplicitLocalsAgainstGlobals",
     R"(Dim g
g = "global"
Sub UseGlobal
  g = g & "+sub"
  h = "local"
End Sub
UseGlobal
Out.Write g, IsEmpty(h)
Sub Shadow
  Dim g
  g = "shadow"
  Out.Write g
End Sub
Shadow
Out.Write g
k = 5
Sub SeesLaterGlobal
  Out.Write k
  k = k + 1
End Sub
SeesLaterGlobal
Out.Write k
Sub UsesLocalDeclaredBelow
  w = "inner"
  Dim w
End Sub
w = "outer"
UsesLocalDeclaredBelow
Out.Write w
)",
     {"global+sub True", "shadow", "global+sub", "5", "6", "outer"}},
    {"ImplicitLocalsHoldingArraysAndObjects",
     R"(Sub Use
  list = Array(1, 2, 3)
  list(0) = 10
  Set item = Out
  item "default member"
  Out.Write list(0) + list(2), UBound(list)
  On Error Resume Next
  empty_(1) = 2
  Out.Write Err.Number
End Sub
Use
)",
     {"default member", "13 2", "13"}},
    {"FunctionResultsAndByRef",
     R"(Function Twice(x)
  Twice = x * 2
End Function
Function Fact(n)
  If n <= 1 Then
    Fact = 1
  Else
    Fact = n * Fact(n - 1)
  End If
End Function
Sub Bump(ByRef a, ByVal b)
  a = a + 1
  b = b + 1
End Sub
Function NoValue()
End Function
p = 1 : q = 1
Bump p, q
Out.Write Twice(21), Fact(10), p, q
Bump (p), q
Out.Write p
Dim arr(1)
arr(1) = 10
Bump arr(1), q
Out.Write arr(1)
Call Bump(p, q)
Out.Write p, IsEmpty(NoValue())
Function Early(v)
  Early = "early"
  If v Then Exit Function
  Early = "late"
End Function
Out.Write Early(True), Early(False)
)",
     {"42 3628800 2 1", "2", "11", "3 True", "early late"}},
    // A local on the left of an operator is read before a right side that changes it by
    // reference, however deep the call sits; a right side without calls leaves it as it is.
    {"LeftOperandReadBeforeTheRight",
     R"(Function Grow(ByRef a)
  a = a + 10
  Grow = 1
End Function
Sub Run()
  Dim s, t
  s = 1 : t = s + Grow(s) : Out.Write t, s
  s = 1 : t = s - (Grow(s) * 2) : Out.Write t, s
  s = 1 : t = s & -(1 + Grow(s)) : Out.Write t, s
  s = 1 : t = s < (Grow(s) + s) : Out.Write t, s
  s = 2 : t = s * (s + 3) - s Mod (s - 1) : Out.Write t, s
End Sub
Run
)",
     {"2 11", "-1 11", "1-2 11", "True 11", "10 2"}},
    // A local counter that the body turns into another subtype, or that outgrows an Integer,
    // steps on as the general addition makes it.
    {"LocalCountersChangingSubtype",
     R"(Sub Count()
  Dim i, s
  For i = 1 To 6
    s = s & i & " "
    If i = 2 Then i = 3.5
  Next
  Out.Write Trim(s), TypeName(i)
  s = ""
  For i = 32766 To 32768
    s = s & TypeName(i) & " "
  Next
  Out.Write s & i
  For i = 5 To 1 Step -2 : s = i : Next
  Out.Write s, i
  For i = 1 To 3
    If i = 2 Then i = "7"
  Next
  Out.Write TypeName(i), i
End Sub
Count
)",
     {"1 2 4.5 5.5 Double", "Integer Integer Long 32769", "1 -1", "Double 8"}},
    {"ConstantsAndLineContinuation",
     R"(Const Limit = 3, Label = "n", Twice = Limit * 2
Rem a comment
Dim total ' another
total = 1 + _
        2 + _
        Limit
Out.Write total, Label, Twice, vbRed
)",
     {"6 n 6 255"}},
    {"RecursionWellWithinTheDefaultLimits",
     R"(Function Depth(n)
  If n = 0 Then Depth = 0 Else Depth = Depth(n - 1) + 1
End Function
Out.Write Depth(250)
)",
     {"250"}},
    {"CaseInsensitiveNames",
     R"(DIM Value
value = 2
Function DOUBLEIT(X)
  doubleit = x * 2
End Function
OUT.WRITE doubleIt(VALUE)
)",
     {"4"}},
    {"NumbersThatStartWithAPoint",
     R"(Out.Write .5, -.25 + 1
Sub SetLevel(v) : Out.Write v * 2 : End Sub
SetLevel .5
With Out
  .Write .75
End With
)",
     {"0.5 0.75", "1", "0.75"}},
    {"ArraysDeclaredWithoutDimensions",
     R"(Dim a()
b = a
Out.Write IsArray(b), TypeName(a)
On Error Resume Next
x = a()
Out.Write Err.Number
Err.Clear
a() = 1
Out.Write Err.Number
Err.Clear
a
Out.Write Err.Number
Err.Clear
x = UBound(a)
Out.Write Err.Number
ReDim a(1)
a(1) = "now"
Out.Write a(1)
)",
     {"True Variant()", "9", "9", "9", "9", "now"}},
    // An error in a condition ends the whole statement (VBScript would go on into its block).
    {"ResumeNextAfterAFailedCondition",
     R"(On Error Resume Next
If 1 / 0 = 1 Then
  Out.Write "then"
Else
  Out.Write "else"
End If
Out.Write "after If", Err.Number
Err.Clear
Do While 1 / 0
  Out.Write "in loop"
Loop
Out.Write "after Do", Err.Number
)",
     {"after If 11", "after Do 11"}},
};

// Parameterized over kPrograms; the fixture lives inside ExpectProgram, not here.
class StatementTest : public ::testing::TestWithParam<SProgram>
{
};

TEST_P(StatementTest, WritesExpectedLines)
{
    // Failures report the program's name through PrintTo rather than its whole code.
    scripttest::ExpectProgram(GetParam());
}

// Each instance is named after its program. gtest accepts only letters, digits and underscores in
// such names, which every name in kPrograms meets.
INSTANTIATE_TEST_SUITE_P(Programs, StatementTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatementTest, OptionExplicitRefusesUndeclaredNames)
{
    CScriptFixture fixture;
    // The undeclared name fails only when Proc runs, not when the text is parsed. The global code
    // before the call runs and writes the For counter, which stops at 3 after its two passes.
    fixture.Run("Option Explicit\n"
                "Dim i\n"
                "Sub Proc\n"
                "  Dim local\n"
                "  local = 1\n"
                "  missing = 2\n"
                "End Sub\n"
                "For i = 1 To 2 : Next\n"
                "Out.Write i\n"
                "Proc\n"
                "Out.Write \"not reached\"\n");
    // Only the line from before the failing call appears; "not reached" never runs.
    EXPECT_EQ(fixture.out->lines, std::vector<std::string>{"3"});
    ASSERT_EQ(fixture.site->errors.size(), 1u);
    // 500 is the low word that LastErrorNumber returns.
    EXPECT_EQ(fixture.LastErrorNumber(), 500);
    EXPECT_EQ(fixture.site->errors[0].description, "Variable is undefined: 'missing'");
    // Lines count from 0, so 5 is "  missing = 2" inside Proc.
    EXPECT_EQ(fixture.site->errors[0].line, 5u);
}

TEST(StatementTest, GlobalCodeOfEachParseRunsInTextOrder)
{
    CScriptFixture fixture;
    // Parsing before Start only queues the text. This first text also defines Later, which the
    // second text calls.
    fixture.Parse("Out.Write \"first\"\nSub Later : Out.Write \"later\" : End Sub");
    fixture.Parse("Out.Write \"second\" : Later");
    // At Start, the global code of each parse runs in the order it was parsed, giving "first",
    // then "second", then "later" from the call.
    fixture.Start();
    EXPECT_EQ(fixture.out->lines, (std::vector<std::string>{"first", "second", "later"}));
}

TEST(StatementTest, AssignmentsToWhatIsNoVariableFail)
{
    struct SCase
    {
        const char* code;
        int error;
    };
    // Assigning to a constant, a Sub's name or a built-in function like Len all give 501. A
    // fixed-size array can be neither ReDim'd nor assigned whole (10). Indexing a scalar gives 13,
    // Set with a non-object gives 424, and a plain assignment of Nothing gives 91.
    const SCase cases[] = {
        {"Const C = 1\nC = 2", 501},
        {"Sub S : End Sub\nS = 1", 501},
        {"Len = 1", 501},
        {"Dim f(2)\nReDim f(3)", 10},
        {"Dim f(2)\nf = 1", 10},
        {"x = 5\nx(1) = 2", 13},
        {"Set x = 5", 424},
        {"x = Nothing", 91},
    };
    for (const SCase& c : cases) {
        // A fresh engine per case keeps one case's names and errors out of the next.
        CScriptFixture fixture;
        fixture.Run(c.code);
        // Only the last reported error is compared, so a case that reports several errors passes
        // when its last one matches.
        EXPECT_EQ(fixture.LastErrorNumber(), c.error) << c.code;
    }
}

} // namespace
