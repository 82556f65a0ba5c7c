// The RegExp object: its properties and methods as a table of expressions, the Matches and
// SubMatches collections, the errors of patterns, and patterns that would run for ever stopped
// by the run's limits.
#include "scripttest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using scripttest::CScriptFixture;

// One row of the table. Setup runs after Set re = New RegExp, and expression is then evaluated by
// Eval in that same engine, so it can use re. Expected is Describe's "vt:text", such as "11:True"
// for a Boolean, "8:..." for a string or "3:..." for a Long. It is "error N" when either the setup
// or the expression reports error N.
struct SRegExpCase
{
    const char* setup; // statements on Set re = New RegExp
    // Parsed with SCRIPTTEXT_ISEXPRESSION, so it must be a single expression, not a statement.
    const char* expression;
    const char* expected; // Describe's form, or "error N"
};

// gtest prints a failing parameter through this. Setup and expression are enough to identify the
// row, since expected already appears in the assertion.
void PrintTo(const SRegExpCase& c, std::ostream* os)
{
    *os << c.setup << " | " << c.expression;
}

// Worked cases in the replacement rows: with ten groups, $10 is group ten ("x") while $11 reads as
// $1 followed by a literal 1, giving "x-11". $$ gives one $, and $3 with no third group, $0, and a
// trailing $ all stay literal. An empty pattern matches at every position: Execute with Global off
// finds one match in "ab", and Replace with Global on inserts at positions 0, 1 and 2. FirstIndex
// counts UTF-16 units, so the euro sign after "costs " is at 6.
const SRegExpCase kRegExpCases[] = {
    {"re.Pattern = \"\\d+\"", "re.Test(\"ab 12\")", "11:True"},
    {"re.Pattern = \"\\d+\"", "re.Test(\"abc\")", "11:False"},
    {"re.Pattern = \"abc\"", "re.Test(\"xABCx\")", "11:False"},
    {"re.Pattern = \"abc\" : re.IgnoreCase = True", "re.Test(\"xABCx\")", "11:True"},
    {"re.Pattern = \"^b\"", "re.Test(\"a\" & vbLf & \"b\")", "11:False"},
    {"re.Pattern = \"^b\" : re.MultiLine = True", "re.Test(\"a\" & vbLf & \"b\")", "11:True"},
    // Replace: the first match, or every one with Global; $1, $&, $`, $', $$.
    {"re.Pattern = \"(\\w+)@(\\w+)\"", "re.Replace(\"a@b c@d\", \"$2 at $1\")", "8:b at a c@d"},
    {"re.Pattern = \"(\\w+)@(\\w+)\" : re.Global = True", "re.Replace(\"a@b c@d\", \"$2 at $1\")",
     "8:b at a d at c"},
    {"re.Pattern = \"o\" : re.Global = True", "re.Replace(\"foo\", \"[$&]\")", "8:f[o][o]"},
    {"re.Pattern = \"b\"", "re.Replace(\"abc\", \"<$`|$'>\")", "8:a<a|c>c"},
    {"re.Pattern = \"b\"", "re.Replace(\"abc\", \"$$1 $3 $0 $\")", "8:a$1 $3 $0 $c"},
    {"re.Pattern = \"(a)(b)?\"", "re.Replace(\"ac\", \"[$2]\")", "8:[]c"},
    {"re.Pattern = \"(1)(2)(3)(4)(5)(6)(7)(8)(9)(x)\"", "re.Replace(\"123456789x\", \"$10-$11\")", "8:x-11"},
    {"re.Pattern = \"x*\" : re.Global = True", "re.Replace(\"ab\", \"-\")", "8:-a-b-"},
    // Execute: the Matches collection and its Match objects.
    {"re.Pattern = \"(\\d+)-(\\d+)?\" : re.Global = True", "re.Execute(\"1-2 and 30-\").Count", "3:2"},
    {"re.Pattern = \"\\d+\"", "re.Execute(\"1 2 3\").Count", "3:1"},
    {"re.Pattern = \"\\d+\" : re.Global = True", "re.Execute(\"ab 12 345\")(1).Value", "8:345"},
    {"re.Pattern = \"\\d+\" : re.Global = True", "re.Execute(\"ab 12 345\").Item(1).FirstIndex", "3:6"},
    {"re.Pattern = \"\\d+\" : re.Global = True", "re.Execute(\"ab 12 345\")(0).Length", "3:2"},
    {"re.Pattern = \"\\d+\" : re.Global = True", "re.Execute(\"ab 12 345\")(1) & \"\"", "8:345"},
    {"re.Pattern = \"(\\d+)-(\\d+)?\" : re.Global = True", "re.Execute(\"1-2 and 30-\")(1).SubMatches(0)",
     "8:30"},
    {"re.Pattern = \"(\\d+)-(\\d+)?\" : re.Global = True", "IsEmpty(re.Execute(\"30-\")(0).SubMatches(1))",
     "11:True"},
    {"re.Pattern = \"(a)(b)\"", "re.Execute(\"ab\")(0).SubMatches.Count", "3:2"},
    {"re.Pattern = \"z\"", "re.Execute(\"abc\").Count", "3:0"},
    {"", "re.Execute(\"ab\").Count", "3:1"},
    {"re.Global = True", "re.Replace(\"ab\", \"-\")", "8:-a-b-"},
    {"re.Pattern = \"\\x{20AC}\"", "re.Execute(\"costs \" & ChrW(8364))(0).FirstIndex", "3:6"},
    {"",
     "TypeName(re) & \" \" & TypeName(re.Execute(\"\")) & \" \" & re.Global & re.IgnoreCase & re.MultiLine",
     "8:IRegExp2 IMatchCollection2 FalseFalseFalse"},
    {"re.Pattern = \"a\"",
     "TypeName(re.Execute(\"a\")(0)) & \" \" & TypeName(re.Execute(\"a\")(0).SubMatches)",
     "8:IMatch2 ISubMatches"},
    {"re.Pattern = \"a(\"", "re.Pattern", "8:a("},
    // Errors.
    {"re.Pattern = \"a(\"", "re.Test(\"a\")", "error 5020"},
    {"re.Pattern = \"[a\"", "re.Test(\"a\")", "error 5019"},
    {"re.Pattern = \"a{2,1}\"", "re.Test(\"a\")", "error 5018"},
    {"re.Pattern = \"[z-a]\"", "re.Test(\"a\")", "error 5021"},
    {"re.Pattern = \"*a\"", "re.Test(\"a\")", "error 5017"},
    {"re.Pattern = \"a\"", "re.Execute(\"a\")(1)", "error 5"},
    {"re.Pattern = \"a\"", "re.Test(Null)", "error 94"},
    {"re.Pattern = \"a\"", "re.Test()", "error 450"},
    {"re.Pattern = \"a\"", "re.Missing", "error 438"},
    {"re.Pattern = String(40000, \"a\")", "1", "error 7"},
};

// No state of its own; each row builds a fresh CScriptFixture inside the test, so rows cannot
// affect one another.
class RegExpTest : public ::testing::TestWithParam<SRegExpCase>
{
};

TEST_P(RegExpTest, ValueOrError)
{
    const SRegExpCase& c = GetParam();
    CScriptFixture f;
    // Run parses and starts in one step. A bad pattern is only reported by the first method that
    // uses it, so the pattern-error rows fail in the expression, while the 40000-character pattern
    // already fails here with 7.
    f.Run(std::string("Set re = New RegExp\n") + c.setup);
    if (!f.site->errors.empty()) {
        EXPECT_EQ("error " + std::to_string(f.LastErrorNumber()), c.expected);
        return;
    }
    // Eval starts the engine again and parses the expression into the same global namespace where
    // re was set.
    EXPECT_EQ(f.Eval(c.expression), c.expected);
}

// ValuesIn makes one test per row, named by its index.
INSTANTIATE_TEST_SUITE_P(Table, RegExpTest, ::testing::ValuesIn(kRegExpCases));

TEST(RegExpCollectionTest, ForEachWalksMatchesAndSubMatches)
{
    CScriptFixture f;
    // The inner loop joins the two groups, so each match's joined SubMatches equal its Value: "a1"
    // at 0, "b2" at 3, "c3" at 6.
    f.Run("Set re = New RegExp\n"
          "re.Pattern = \"(\\w)(\\d)\"\n"
          "re.Global = True\n"
          "For Each m In re.Execute(\"a1 b2 c3\")\n"
          "  s = \"\"\n"
          "  For Each part In m.SubMatches : s = s & part : Next\n"
          "  Out.Write m.FirstIndex, m.Value, s\n"
          "Next\n");
    EXPECT_TRUE(f.site->errors.empty());
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"0 a1 a1", "3 b2 b2", "6 c3 c3"}));
}

TEST(RegExpLimitsTest, APatternThatWouldRunForEverIsStoppedByTheRun)
{
    // Nested repetition against a text that does not end as the pattern wants: exponential time.
    const char* kHostile = "Set re = New RegExp\n"
                           "re.Pattern = \"^(a+)+$\"\n"
                           "On Error Resume Next\n"
                           "x = re.Test(String(64, \"a\") & \"b\")\n"
                           "Out.Write \"went on\"\n";
    {
        // At the time limit, like any loop of the script; On Error Resume Next does not catch it.
        CScriptFixture f;
        IScriptRunLimits* limits = nullptr;
        f.script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits));
        // Only the time limit differs from the defaults, and it is set before any text is parsed.
        SCRIPTLIMITS l = ScriptDefaultLimits();
        l.runTimeLimitMs = 200;
        limits->SetLimits(&l);
        limits->Release();
        const auto start = std::chrono::steady_clock::now();
        f.Run(kHostile);
        // Five seconds is far above the 200 ms limit and far below what the nested repetition
        // would take on 64 a's.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ASSERT_EQ(f.site->errors.size(), 1u);
        EXPECT_EQ(f.site->errors[0].scode, SCRIPT_E_STOPPED);
        EXPECT_EQ(f.site->errors[0].description, "The script was stopped: it ran longer than its time limit");
        // Lines count from 0, so 3 is the statement with re.Test.
        EXPECT_EQ(f.site->errors[0].line, 3u);
        // Out.Write never runs: the stop ends the whole run, not just the failing statement.
        EXPECT_TRUE(f.out->lines.empty());
    }
    {
        // By the host from another thread, when the run has no limit of time.
        CScriptFixture f;
        std::thread stopper([&f] {
            // The sleep lets the run get into the match before the interrupt arrives;
            // SCRIPTTHREADID_BASE targets the base thread that is running the script.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            f.script->InterruptScriptThread(SCRIPTTHREADID_BASE, nullptr, 0);
        });
        f.Run(kHostile);
        // Run blocks until the interrupt stops it, and join follows so the stopper never outlives
        // f.
        stopper.join();
        ASSERT_EQ(f.site->errors.size(), 1u);
        EXPECT_EQ(f.site->errors[0].scode, SCRIPT_E_STOPPED);
        EXPECT_TRUE(f.out->lines.empty());
    }
}

} // namespace
