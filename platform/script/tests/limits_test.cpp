// What a hostile script may not take: the machine stack of whatever thread runs it (by deep text,
// deep recursion, or a long chain of instances to free), and more memory than the engine's
// budget. Both end in the script's error, never in a crash.
#include "scripttest.h"

#include <gtest/gtest.h>

#include <functional>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

using scripttest::CScriptFixture;

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Runs body on a thread of its own whose stack has only the given size.
void OnThreadWithStack(size_t bytes, const std::function<void()>& body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(SmallStackTest, DeepTextEndsInItsErrorOnA256KiBThread)
{
    const int deep = 3000;
    struct SCase
    {
        std::string code;
        int error;
    };
    const std::vector<SCase> cases = {
        {"x = " + Repeat("f(", deep) + "1" + Repeat(")", deep), 1098},
        {"x = " + Repeat("Array(", deep) + "1" + Repeat(")", deep), 1098},
        {"x = " + Repeat("a(1, ", deep) + "1" + Repeat(")", deep), 1098},
        {"x = " + Repeat("(", deep) + "1" + Repeat(")", deep), 1098},
        {"x = " + Repeat("Not ", deep) + "y", 1098},
        {"x = " + Repeat("- ", deep) + "1", 1098},
        {Repeat("If x Then ", deep) + "y = 1", 1098},
        {Repeat("While x\n", deep) + Repeat("Wend\n", deep), 1098},
        {"x = y" + Repeat(".z", deep), 1098},
        {"x = 1" + Repeat(" ^ 1", deep), 1098},
        {"Function R(n)\n  R = R(n + 1)\nEnd Function\nx = R(0)", 28},
        // Text a script runs, and recursion through it or through a class's members.
        {"Execute \"x = \" & String(" + std::to_string(deep) + ", \"(\") & \"1\"", 1098},
        {"Sub E(n)\n  Execute \"E n + 1\"\nEnd Sub\nE 0", 28},
        {"Function V(n)\n  V = Eval(\"V(n + 1)\")\nEnd Function\nx = V(0)", 28},
        {"Class K\n  Function F(n) : F = F(n + 1) : End Function\nEnd Class\nSet o = New K\nx = o.F(0)", 28},
    };
    std::vector<int> errors;
    std::vector<std::string> lines;
    OnThreadWithStack(256 << 10, [&] {
        CScriptFixture f;
        f.Start();
        for (const SCase& c : cases) {
            const size_t before = f.site->errors.size();
            f.Parse(c.code);
            errors.push_back(f.site->errors.size() == before + 1 ? f.LastErrorNumber() : -1);
        }
        // What forms write still compiles and runs there.
        f.Parse("Function Depth(n)\n  If n = 0 Then Depth = 0 Else Depth = Depth(n - 1) + 1\nEnd Function\n"
                "Out.Write Depth(20), " +
                Repeat("Abs(", 10) + "-1" + Repeat(")", 10) + ", Len(1" + Repeat(" & 1", 100) + ")");
        lines = f.out->lines;
    });
    ASSERT_EQ(errors.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(errors[i], cases[i].error) << cases[i].code.substr(0, 40);
    EXPECT_EQ(lines, std::vector<std::string>{"20 1 101"});
}

TEST(SmallStackTest, ALongChainOfInstancesEndsWithoutTakingTheStack)
{
    // Each node holds the next: the last reference to the head frees the whole chain, with and
    // without a Terminate of its own, on a thread of 256 KiB.
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    OnThreadWithStack(256 << 10, [&] {
        CScriptFixture f;
        f.Run("Class Node : Public Next_ : End Class\n"
              "Class Watched : Public Next_ : Sub Class_Terminate : n = n + 1 : End Sub : End Class\n"
              "Dim n\n"
              "Sub Chain(kind, count)\n"
              "  Dim head, i, node\n"
              "  Set head = Nothing\n"
              "  For i = 1 To count\n"
              "    If kind = 1 Then Set node = New Node Else Set node = New Watched\n"
              "    Set node.Next_ = head\n"
              "    Set head = node\n"
              "  Next\n"
              "End Sub\n"
              "Chain 1, 100000\n"
              "Chain 2, 20000\n"
              "Out.Write \"freed\", n\n");
        lines = f.out->lines;
        for (const auto& e : f.site->errors)
            errors.push_back(e.description);
    });
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(lines, std::vector<std::string>{"freed 20000"});
}

// An engine with a budget of 1 MiB for its strings and arrays.
class MemoryBudgetTest : public ::testing::Test
{
protected:
    MemoryBudgetTest()
    {
        IScriptRunLimits* limits = nullptr;
        f.script->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&limits));
        SCRIPTLIMITS l = ScriptDefaultLimits();
        l.maxMemoryBytes = 1 << 20;
        EXPECT_EQ(limits->SetLimits(&l), S_OK);
        l.maxMemoryBytes = 0;
        EXPECT_EQ(limits->SetLimits(&l), E_INVALIDARG) << "the budget cannot be switched off";
        limits->Release();
        f.Start();
    }

    CScriptFixture f;
};

TEST_F(MemoryBudgetTest, PassingItFailsAtItsStatementAndResumeNextGoesOn)
{
    // Each string of 300,000 characters takes 600 KB: one fits the budget, two do not.
    f.Parse("On Error Resume Next\n"
            "a = Space(300000)\n"
            "b = Space(300000)\n"
            "Out.Write Err.Number, Err.Description, IsEmpty(b)\n"
            "Err.Clear\n"
            "a = Empty\n"
            "b = Space(300000)\n"
            "Out.Write Err.Number, Len(b)\n"
            "b = Empty\n"
            "For i = 1 To 500\n"
            "  c = c & Space(1000)\n"
            "  If Len(c) > 100000 Then c = \"\"\n"
            "  d = Space(100000)\n"
            "Next\n"
            "Out.Write Err.Number\n"
            "c = Empty : d = Empty\n");
    EXPECT_TRUE(f.site->errors.empty());
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"7 Out of memory True", "0 300000", "0"}))
        << "what dies gives its memory back";
    // Without On Error the error reaches the site with its line.
    f.Parse("x = 1\n"
            "Sub Grow\n"
            "  s = Space(200000)\n"
            "  Do\n"
            "    s = s & s\n"
            "  Loop\n"
            "End Sub\n"
            "Grow\n");
    ASSERT_EQ(f.site->errors.size(), 1u);
    EXPECT_EQ(f.LastErrorNumber(), 7);
    EXPECT_EQ(f.site->errors[0].line, 4u);
    EXPECT_EQ(f.site->errors[0].lineText, "    s = s & s");
}

TEST_F(MemoryBudgetTest, ArraysAndTheirCopiesCount)
{
    struct SCase
    {
        const char* code;
        unsigned line;
    };
    const SCase cases[] = {
        {"x = 1\nReDim big(100000)", 1},
        // A copy is made when one holder of a shared array writes to it.
        {"ReDim a(40000)\nb = a\nb(0) = 1", 2},
        {"ReDim a(40000)\nSub Change(v)\n  v(0) = 1\nEnd Sub\nc = a\nChange c", 2},
    };
    for (const SCase& c : cases) {
        const size_t before = f.site->errors.size();
        f.Parse(c.code);
        ASSERT_EQ(f.site->errors.size(), before + 1) << c.code;
        EXPECT_EQ(f.LastErrorNumber(), 7) << c.code;
        EXPECT_EQ(f.site->errors.back().line, c.line) << c.code;
        f.Parse("a = Empty : b = Empty : c = Empty");
    }
    // A fixed array too large for the budget is an error of its declaration, and nothing of
    // its text is defined.
    EXPECT_EQ(f.Parse("Sub Defined : End Sub\nDim huge(100000)"), SCRIPT_E_REPORTED);
    EXPECT_EQ(f.LastErrorNumber(), 7);
    EXPECT_EQ(f.site->errors.back().line, 1u);
    EXPECT_EQ(f.Call("Defined", {}), DISP_E_UNKNOWNNAME);
}

} // namespace
