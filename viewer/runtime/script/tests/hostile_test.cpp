// Hostile form scripts through the flat interface, as a downloaded form would run them: each one
// ends in its script error, reported through the view's callback within the default time limit,
// and the context goes on working.
#include "scriptwindowhook.h"
#include "vbscontext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct CRecordedError
{
    LONG line;
    std::string message;
};
std::vector<CRecordedError> g_errors;

int RecordError(ScriptErrorInfo* info)
{
    g_errors.push_back({info->line, info->message});
    return 0;
}

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// A program whose Sub Event holds the given lines (the first of them is program line 2).
std::string Event(const std::string& lines)
{
    return "Sub Event\r\n" + lines + "End Sub\r\n";
}

struct SHostile
{
    const char* name;
    std::string program;
    bool atParse;      // the error comes when the program is parsed, not when Event runs
    const char* error; // the start of the message; null when Event ends well
    LONG line;         // the program line reported (from 1); 0 when not checked
};

std::vector<SHostile> HostileScripts()
{
    const int deep = 3000; // a 10 KB line and more
    return {
        {"UndimensionedArrayRead", "Dim a()\r\n" + Event("  x = a()\r\n"), false, "Subscript out of range",
         3},
        {"UndimensionedArrayAsStatement", Event("  Dim a()\r\n  a\r\n"), false, "Subscript out of range", 3},
        {"UndimensionedArrayWrite", "Dim a()\r\n" + Event("  a() = 1\r\n"), false, "Subscript out of range",
         3},
        {"UndimensionedArrayAsArgument", "Dim a()\r\nSub Take(v) : End Sub\r\n" + Event("  Take a()\r\n"),
         false, "Subscript out of range", 4},
        {"NestedCalls", Event("  x = " + Repeat("f(", deep) + "1" + Repeat(")", deep) + "\r\n"), true,
         "Program too complex", 2},
        {"NestedArrayCalls", Event("  x = " + Repeat("Array(", deep) + "1" + Repeat(")", deep) + "\r\n"),
         true, "Program too complex", 2},
        {"NestedIndexes", Event("  x = " + Repeat("a(1, ", deep) + "1" + Repeat(")", deep) + "\r\n"), true,
         "Program too complex", 2},
        {"NestedParentheses", Event("  x = " + Repeat("(", deep) + "1" + Repeat(")", deep) + "\r\n"), true,
         "Program too complex", 2},
        {"NestedNot", Event("  x = " + Repeat("Not ", deep) + "y\r\n"), true, "Program too complex", 2},
        {"NestedSigns", Event("  x = " + Repeat("- ", deep) + "1\r\n"), true, "Program too complex", 2},
        {"NestedOneLineIfs", Event("  " + Repeat("If x Then ", deep) + "y = 1\r\n"), true,
         "Program too complex", 2},
        {"NestedBlocks",
         Event(Repeat("If x Then\r\nDo\r\nWith y\r\n", deep) +
               Repeat("End With\r\nLoop\r\nEnd If\r\n", deep)),
         true, "Program too complex", 0},
        {"LongMemberChain", Event("  x = y" + Repeat(".z", deep) + "\r\n"), true, "Program too complex", 2},
        {"LongConcatenation", Event("  x = 1" + Repeat(" & 1", deep) + "\r\n"), true, "Program too complex",
         2},
        {"EndlessLoop", Event("  Do : Loop\r\n"), false,
         "The script was stopped: it ran longer than its time limit", 2},
        {"EndlessRecursionUnderResumeNext", Event("  On Error Resume Next\r\n  Event\r\n  Event\r\n"), false,
         "The script was stopped: it ran longer than its time limit", 0},
        {"Recursion", "Function R(n)\r\n  R = R(n + 1)\r\nEnd Function\r\n" + Event("  x = R(0)\r\n"), false,
         "Out of stack space", 2},
        {"MemoryEater",
         Event("  Dim parts(1000)\r\n  For i = 0 To 1000\r\n    parts(i) = Space(10000000)\r\n  Next\r\n"),
         false, "Out of memory", 4},
        {"DoublingString", Event("  s = \"x\"\r\n  Do\r\n    s = s & s\r\n  Loop\r\n"), false,
         "Out of memory", 4},
        {"CopiesOfALargeArray",
         Event("  ReDim big(4000000)\r\n  Dim copies(100)\r\n  For i = 0 To 100\r\n    c = big\r\n"
               "    c(0) = i\r\n    copies(i) = c\r\n  Next\r\n"),
         false, "Out of memory", 6},
        // Arrays nested deeper than any stack are built and dropped without recursion.
        {"DeeplyNestedArrays", Event("  a = Array(0)\r\n  For i = 1 To 100000 : a = Array(a) : Next\r\n"),
         false, nullptr, 0},
    };
}

TEST(HostileScriptTest, EachEndsInItsErrorAndTheContextGoesOn)
{
    for (const SHostile& c : HostileScripts()) {
        SCOPED_TRACE(c.name);
        g_errors.clear();
        CVbsContext* context = nullptr;
        ASSERT_EQ(VbsCreateContext(nullptr, nullptr, &context), 1);
        VbsSetErrorCallback(context, RecordError);
        // Only the endless scripts meet the time limit: the others' own error must come first,
        // however slow a loaded machine makes their copying.
        const bool endless = c.error != nullptr && std::strstr(c.error, "time limit") != nullptr;
        if (!endless) {
            ASSERT_EQ(VbsSetTimeLimit(context, 120000), 1);
        }
        VbsAddCodeFromText(context, c.program.c_str());
        const auto start = std::chrono::steady_clock::now();
        const int parsed = VbsRun(context);
        EXPECT_EQ(VbsStart(context), 0);
        const int invoked = VbsInvoke(context, "Event", nullptr, nullptr);
        const auto took = std::chrono::steady_clock::now() - start;
        if (endless) {
            EXPECT_LT(took, std::chrono::milliseconds(kVbsDefaultTimeLimitMs + 3000));
        }
        EXPECT_EQ(parsed, c.atParse ? 1 : 0);
        EXPECT_EQ(invoked, c.error ? 1 : 0);
        if (c.error) {
            ASSERT_EQ(g_errors.size(), 1u);
            EXPECT_EQ(g_errors[0].message.substr(0, std::strlen(c.error)), c.error)
                << g_errors[0].message.substr(0, 200);
            if (c.line) {
                EXPECT_EQ(g_errors[0].line, c.line);
            }
        } else {
            EXPECT_TRUE(g_errors.empty());
        }
        // The form goes on: a later text parses and its procedures run.
        VbsAddCodeFromText(context, "Function Ok() : Ok = 1 : End Function\r\n");
        EXPECT_EQ(VbsRun(context), 0);
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(VbsInvoke(context, "Ok", nullptr, &result), 0);
        EXPECT_EQ(result.vt, VT_I2);
        VariantClear(&result);
        VbsDestroyContext(context);
    }
}

// A box that keeps the script waiting as long as its user takes.
class CSlowUser : public IScriptWindowHook
{
public:
    HWND GetMainWindow() override { return nullptr; }
    HWND GetLastActivePopup(HWND window) override { return window; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }
    int MessageBox(HWND, const CString&, const CString&, UINT) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return 1;
    }
    BOOL InputBox(HWND, const CString&, const CString&, const CString&, int, int, CString&) override
    {
        return FALSE;
    }
    int ScriptErrorDialog(UINT, HWND, const CString&, BOOL) override { return IDC_HHENGINE_CONTINUE; }
};

TEST(HostileScriptTest, TheTimeLimitIsTheContextsAndLeavesOutTheUsersTime)
{
    CSlowUser user;
    SetScriptWindowHook(&user);
    g_errors.clear();
    CVbsContext* context = nullptr;
    ASSERT_EQ(VbsCreateContext(nullptr, nullptr, &context), 1);
    VbsSetErrorCallback(context, RecordError);
    ASSERT_EQ(VbsSetTimeLimit(context, 200), 1);
    VbsAddCodeFromText(context, "Sub Spin\r\n  While True : Wend\r\nEnd Sub\r\n"
                                "Sub Ask\r\n  MsgBox \"Sure?\"\r\n  For i = 1 To 1000 : Next\r\nEnd Sub\r\n");
    ASSERT_EQ(VbsRun(context), 0);
    ASSERT_EQ(VbsStart(context), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VbsInvoke(context, "Spin", nullptr, nullptr), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kVbsDefaultTimeLimitMs));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].line, 2);
    EXPECT_EQ(VbsInvoke(context, "Ask", nullptr, nullptr), 0)
        << "the box waited twice the limit for its user";
    EXPECT_EQ(g_errors.size(), 1u);
    VbsDestroyContext(context);
    SetScriptWindowHook(nullptr);
}

} // namespace
