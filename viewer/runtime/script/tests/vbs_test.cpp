// The flat script interface the run view uses, the engine host under it, and binary resources
// as text: the worked example of a generated program end to end, error records with their
// line and column, calls, named items, the window hook, and resource texts.
#include "binaryres.h"
#include "hhengine.h"
#include "registry/registry.h"
#include "scriptwindowhook.h"
#include "vbscontext.h"

#include "base/textconv.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A form object as scripts see it: a framework object with automation, its name and a Run
// method that hands control to the test.
class CTestObject : public CCmdTarget
{
public:
    // Automation has to be enabled so GetIDispatch hands scripts an interface that dispatches
    // through the map below.
    CTestObject() { EnableAutomation(); }

    // Converts the stored UTF-8 caption to a BSTR for the script that reads Caption.
    HRESULT GetCaption(BSTR* caption)
    {
        *caption = BstrFromUtf8(m_caption);
        return S_OK;
    }
    HRESULT PutCaption(BSTR caption)
    {
        m_caption = Utf8FromBstr(caption);
        return S_OK;
    }
    // Calls the test's hook when one is set, so a script's Button1.Run can re-enter the context,
    // for example to invoke another procedure or destroy the context; with no hook it just
    // succeeds.
    HRESULT Run() { return run ? run() : S_OK; }

    std::string m_caption;
    std::function<HRESULT()> run;

protected:
    // The Caption getter and setter share dispid 1, so scripts read and assign one property; Run
    // is dispid 2. This class's part goes in before the base class adds its own parts.
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        static const std::array<CDispatchMember, 3> members = {
            DispGet<CTestObject, &CTestObject::GetCaption>("Caption", 1),
            DispPut<CTestObject, &CTestObject::PutCaption>("Caption", 1),
            DispMethod<CTestObject, &CTestObject::Run>("Run", 2),
        };
        parts.push_back(DispatchMapPart<CTestObject>(members));
        CCmdTarget::GetDispatchMap(parts);
    }
};

// One reported script error, reduced to the fields the tests check.
struct CRecordedScriptError
{
    LONG line;
    SHORT column;
    std::string message;
};
// Global because the error callback is a plain function with no user argument; SetUp clears it so
// each test starts with no records.
std::vector<CRecordedScriptError> g_scriptErrors;

// Stores each report and checks the fixed kind 1 and all-ones reserved field that HostCallback
// fills in; it returns 0.
int RecordScriptError(ScriptErrorInfo* info)
{
    g_scriptErrors.push_back({info->line, info->column, info->message});
    EXPECT_EQ(info->kind, 1);
    EXPECT_EQ(info->reserved, DWORD(-1));
    return 0;
}

// A context as the run view makes one: code, error callback, parse, named items, start.
class VbsTest : public ::testing::Test
{
protected:
    // The error callback is installed before any code is parsed, so compile errors are recorded
    // too.
    void SetUp() override
    {
        g_scriptErrors.clear();
        ASSERT_EQ(VbsCreateContext(nullptr, nullptr, &context), 1);
        ASSERT_EQ(VbsSetErrorCallback(context, RecordScriptError), 1);
    }
    void TearDown() override
    {
        VbsDestroyContext(context);
        // A count of 1 means every reference the engine took through named items was released when
        // the context closed.
        EXPECT_EQ(button.RefCount(), 1) << "the engine keeps no reference once its context is gone";
    }

    // Returns VbsRun's result: 0 when parsing succeeded, 1 when it failed. VbsRun clears named
    // items, so tests add them after Load.
    int Load(const std::string& program)
    {
        VbsAddCodeFromText(context, program.c_str());
        return VbsRun(context);
    }
    // Calls a procedure with no arguments; its result described ("11:-1" for True).
    std::string Call(const char* name, int* status = nullptr)
    {
        // VariantInit leaves vt as VT_EMPTY, so a procedure that sets nothing still yields a
        // readable vt.
        VARIANT result;
        VariantInit(&result);
        const int r = VbsInvoke(context, name, nullptr, &result);
        if (status)
            *status = r;
        // The text is the vt number, a colon and the value as text; VARIANT_ALPHABOOL makes
        // booleans read True or False, and a VBScript integer 5 comes back as VT_I2, giving "2:5".
        std::string text = std::to_string(result.vt) + ":";
        VARIANT shown;
        VariantInit(&shown);
        // If the value cannot be converted, the text is only "vt:".
        if (SUCCEEDED(VariantChangeType(&shown, &result, VARIANT_ALPHABOOL, VT_BSTR)))
            text += Utf8FromBstr(shown.bstrVal);
        VariantClear(&shown);
        VariantClear(&result);
        return text;
    }

    CVbsContext* context = nullptr;
    CTestObject button;
};

TEST_F(VbsTest, CounterButtonDisabledAfterTenClicks)
{
    // The program the run view generates for a page with general code "Dim Counter" and a
    // button with a Click script and an Enable condition (shared declarations first).
    const std::string program = "' shared declarations\r\n"
                                "Dim Counter\r\n"
                                "Sub Button1_Click()\r\n"
                                "Dim This : Set This = Button1\r\n"
                                "Counter = Counter + 1\r\n"
                                "End Sub \r\n"
                                "\r\n"
                                "Function Button1_Enable()\r\n"
                                "Dim This : Set This = Button1\r\n"
                                "Retn = (Counter < 10)\r\n"
                                "Button1_Enable = Retn\r\n"
                                "End Function \r\n"
                                "\r\n";
    ASSERT_EQ(Load(program), 0);
    // Added after Load because VbsRun clears named items; the Click and Enable scripts reach the
    // button through this name.
    ASSERT_EQ(VbsAddNamedItem(context, "Button1", button.GetIDispatch(FALSE), FALSE, FALSE), 1);
    ASSERT_EQ(VbsStart(context), 0);
    int clicks = 0;
    // Mirrors the view by checking the Enable condition before each click. The 15 attempts are
    // more than 10, so the loop ends because Enable turns False: Counter starts Empty, each click
    // adds 1, and at 10 the test Counter < 10 fails.
    for (int attempt = 0; attempt < 15; ++attempt) {
        int status = 1;
        const std::string enabled = Call("Button1_Enable", &status);
        ASSERT_EQ(status, 0);
        if (enabled != "11:True")
            break;
        ASSERT_EQ(VbsInvoke(context, "Button1_Click", nullptr, nullptr), 0);
        ++clicks;
    }
    EXPECT_EQ(clicks, 10);
    EXPECT_EQ(Call("Button1_Enable"), "11:False");
    EXPECT_TRUE(g_scriptErrors.empty());
}

TEST_F(VbsTest, MouseEventArgumentsAndCallFailures)
{
    ASSERT_EQ(Load("Sub Page_MouseDown(Button, Shift, X, Y)\r\n"
                   "  Button1.Caption = Button & \",\" & Shift & \",\" & X & \",\" & Y\r\n"
                   "End Sub\r\n"),
              0);
    VbsAddNamedItem(context, "Button1", button.GetIDispatch(FALSE), FALSE, FALSE);
    VbsStart(context);
    // The view's argument block holds Y, X, Shift, Button in that order.
    VARIANT args[4];
    // DISPPARAMS lists arguments last first, so args[0] = 40 is Y and args[3] = 1 is Button, which
    // gives the caption "1,4,30,40".
    const LONG values[4] = {40, 30, 4, 1};
    for (int i = 0; i < 4; ++i) {
        VariantInit(&args[i]);
        args[i].vt = VT_I4;
        args[i].lVal = values[i];
    }
    // Fields are the argument array, no named-argument ids, 4 arguments and 0 named ones.
    DISPPARAMS params = {args, nullptr, 4, 0};
    EXPECT_EQ(VbsInvoke(context, "Page_MouseDown", &params, nullptr), 0);
    EXPECT_EQ(button.m_caption, "1,4,30,40");
    // One argument for a four-parameter Sub makes Invoke fail, and VbsInvoke reports it as 1.
    DISPPARAMS one = {args, nullptr, 1, 0};
    EXPECT_EQ(VbsInvoke(context, "Page_MouseDown", &one, nullptr), 1) << "wrong argument count";
    // An unknown name already fails at GetIDsOfNames.
    EXPECT_EQ(VbsInvoke(context, "Page_Missing", nullptr, nullptr), 1);
    EXPECT_TRUE(g_scriptErrors.empty()) << "neither is a script error";
}

TEST_F(VbsTest, ErrorRecordsCountLinesFromOneAndColumnsMinusOne)
{
    // A compile error on line 3 (counted from 0): reported on line 4, with the source line.
    EXPECT_EQ(Load("Dim a\r\n"
                   "Sub Ok : End Sub\r\n"
                   "a = 1\r\n"
                   "  b = (2 *\r\n"),
              1);
    // One record, for the failed parse.
    ASSERT_EQ(g_scriptErrors.size(), 1u);
    EXPECT_EQ(g_scriptErrors[0].line, 4);
    EXPECT_EQ(g_scriptErrors[0].column, 9) << "the engine's position 10 (the line end), less one";
    EXPECT_EQ(g_scriptErrors[0].message, "Expected expression\nSource line:   b = (2 *");
}

TEST_F(VbsTest, RunTimeErrorsAreReportedOnceAndTheFormGoesOn)
{
    ASSERT_EQ(Load("Sub Broken\r\n"
                   "  Button1.Run\r\n"
                   "End Sub\r\n"
                   "Sub Divide\r\n"
                   "  x = 1 / 0\r\n"
                   "End Sub\r\n"
                   "Function Fine() : Fine = 5 : End Function\r\n"
                   "Sub Anonymous : Err.Raise &H80040001 : End Sub\r\n"),
              0);
    VbsAddNamedItem(context, "Button1", button.GetIDispatch(FALSE), FALSE, FALSE);
    VbsStart(context);
    // A failure inside a nested call is reported once, by the call that failed.
    button.run = [this] { return VbsInvoke(context, "Divide", nullptr, nullptr) ? E_FAIL : S_OK; };
    EXPECT_EQ(VbsInvoke(context, "Broken", nullptr, nullptr), 1);
    ASSERT_EQ(g_scriptErrors.size(), 1u);
    EXPECT_EQ(g_scriptErrors[0].line, 5);
    EXPECT_EQ(g_scriptErrors[0].message, "Division by zero\nSource line:   x = 1 / 0");
    // The engine stays disconnected from events after the report, but procedures still run.
    CHHVBScriptEngine* engine = nullptr;
    VbsGetEngine(context, &engine);
    EXPECT_EQ(engine->GetState(), SCRIPTSTATE_DISCONNECTED);
    // Fine returns the VBScript integer 5 as VT_I2.
    EXPECT_EQ(Call("Fine"), "2:5");
    // An error without a description reads "Error".
    EXPECT_EQ(VbsInvoke(context, "Anonymous", nullptr, nullptr), 1);
    ASSERT_EQ(g_scriptErrors.size(), 2u);
    EXPECT_EQ(g_scriptErrors[1].message,
              "Error\nSource line: Sub Anonymous : Err.Raise &H80040001 : End Sub");
}

// An engine error without description or source line, as an engine may hand one over.
class CBareError : public CComObjectRoot<IActiveScriptError>
{
public:
    // Zeroes the exception info apart from scode, so there is no description text.
    HRESULT GetExceptionInfo(EXCEPINFO* info) override
    {
        *info = EXCEPINFO{};
        info->scode = E_FAIL;
        return S_OK;
    }
    HRESULT GetSourcePosition(DWORD* context, ULONG* line, LONG* position) override
    {
        *context = 0;
        *line = 6;
        *position = 0;
        return S_OK;
    }
    // Fails and gives no text, so no "Source line" part is added to the message.
    HRESULT GetSourceLineText(BSTR* line) override
    {
        *line = nullptr;
        return E_FAIL;
    }
};

TEST_F(VbsTest, AnErrorWithoutTextIsErrorAndOnlyTheFirstOfAnEntryCounts)
{
    CHHVBScriptEngine* engine = nullptr;
    VbsGetEngine(context, &engine);
    IActiveScriptError* error = nullptr;
    CreateComObject<CBareError>(IID_IActiveScriptError, reinterpret_cast<void**>(&error));
    // Begins a script entry; only the first error reported within one entry is recorded.
    engine->OnEnterScript();
    engine->OnScriptError(error);
    engine->OnScriptError(error);
    ASSERT_EQ(g_scriptErrors.size(), 1u) << "a second report of one entry is dropped";
    // No description and no source line, so the message is just "Error".
    EXPECT_EQ(g_scriptErrors[0].message, "Error");
    EXPECT_EQ(g_scriptErrors[0].line, 7);
    EXPECT_EQ(g_scriptErrors[0].column, -1);
    engine->OnEnterScript();
    engine->OnScriptError(error);
    EXPECT_EQ(g_scriptErrors.size(), 2u) << "a new entry reports again";
    // Drops the reference CreateComObject gave this test.
    error->Release();
}

TEST_F(VbsTest, ParsesAddUpAndGlobalCodeWaitsForTheStart)
{
    EXPECT_EQ(Load("Button1.Caption = Button1.Caption & \"a\"\r\n"), 0);
    // A second VbsRun parses the buffered code again, so the engine now holds the statement twice.
    EXPECT_EQ(VbsRun(context), 0) << "the same code parsed again runs twice";
    VbsAddCodeFromText(context, "Function Both() : Both = True : End Function");
    EXPECT_EQ(VbsRun(context), 0);
    // Added after the last VbsRun, which would otherwise have cleared it.
    VbsAddNamedItem(context, "Button1", button.GetIDispatch(FALSE), FALSE, FALSE);
    // Global statements have not run yet, because the engine has not been started.
    EXPECT_EQ(button.m_caption, "");
    EXPECT_EQ(VbsStart(context), 0);
    // Each of the two parsed copies appends "a".
    EXPECT_EQ(button.m_caption, "aa");
    EXPECT_EQ(Call("Both"), "11:True");
}

TEST_F(VbsTest, DestroyingTheContextFromItsOwnScriptWaitsForTheScript)
{
    ASSERT_EQ(Load("Sub Close\r\n"
                   "  Button1.Run\r\n"
                   "  Button1.Caption = \"after\"\r\n"
                   "End Sub\r\n"),
              0);
    VbsAddNamedItem(context, "Button1", button.GetIDispatch(FALSE), FALSE, FALSE);
    VbsStart(context);
    // Destroys the context from inside its own running script and clears the fixture's pointer, so
    // TearDown's destroy call receives null.
    button.run = [this] {
        VbsDestroyContext(context);
        context = nullptr;
        return S_OK;
    };
    // Kept in a local because the fixture's pointer is cleared during the call.
    CVbsContext* running = context;
    // The script does not finish normally once its context is gone, so the call reports failure.
    EXPECT_EQ(VbsInvoke(running, "Close", nullptr, nullptr), 1);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(button.m_caption, "") << "nothing runs after the close";
    EXPECT_TRUE(g_scriptErrors.empty());
}

TEST_F(VbsTest, CodeFromFiles)
{
    char pattern[] = "/tmp/qxvbs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string empty = dir + "/EMPTY.BAS", program = dir + "/COMPILE.BAS";
    // Creates an empty file.
    std::fclose(std::fopen(empty.c_str(), "wb"));
    std::FILE* f = std::fopen(program.c_str(), "wb");
    std::fputs("Function F() : F = 7 : End Function\r\n", f);
    std::fclose(f);
    // A file that cannot be opened is refused with 0.
    EXPECT_EQ(VbsAddCodeFromFile(context, (dir + "/missing.bas").c_str()), 0);
    // An empty file is accepted: zero bytes read from a zero-length file is not a failure.
    EXPECT_EQ(VbsAddCodeFromFile(context, empty.c_str()), 1);
    EXPECT_EQ(VbsRun(context), 0) << "an empty program";
    EXPECT_EQ(VbsAddCodeFromFile(context, program.c_str()), 1);
    EXPECT_EQ(VbsRun(context), 0);
    EXPECT_EQ(VbsStart(context), 0);
    // F returns the VBScript integer 7 as VT_I2.
    EXPECT_EQ(Call("F"), "2:7");
    std::filesystem::remove_all(dir);
}

TEST_F(VbsTest, SmallEntries)
{
    int view = 0;
    void* data = nullptr;
    // The name is ignored: the context holds one user-data slot, so any name reads it back.
    EXPECT_EQ(VbsSetUserData(context, "gpHyperCallingView", &view), 1);
    EXPECT_EQ(VbsGetUserData(context, "ignored", &data), 1);
    EXPECT_EQ(data, &view);
    double value = 1;
    // Always 0.
    EXPECT_EQ(VbsSetValue1(context, "x", &value), 0);
    EXPECT_EQ(VbsTypedDeclarations(), 0);
    EXPECT_EQ(VbsEnableDebugging("Forms"), 0) << "no script debugger here";
    // The -1 value stops debugging; the result is 0 because debugging is not active afterwards.
    EXPECT_EQ(VbsEnableDebugging(reinterpret_cast<LPCTSTR>(intptr_t(-1))), 0);
    EXPECT_EQ(VbsSetBreakpointAtLine(context, 1, TRUE), 1);
    EXPECT_EQ(VbsAddTypeLib(context, GUID_NULL, 1, 0), 1) << "the engine reads no type libraries";
    DWORD out = 5;
    // Zeroes the output even though the context is null.
    EXPECT_EQ(VbsReserved3(nullptr, &out), 0);
    EXPECT_EQ(out, 0u);
}

// ---- The host under the flat interface ----

class CTestHook : public IScriptWindowHook
{
public:
    // A fixed main-window handle; as an integer it is 256, the owner recorded by MessageBox.
    HWND GetMainWindow() override { return reinterpret_cast<HWND>(intptr_t(0x100)); }
    HWND GetLastActivePopup(HWND window) override { return window; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }
    // Records text, caption, type and owner separated by "|" and answers 6, which the script sees
    // as MsgBox's result.
    int MessageBox(HWND owner, const CString& text, const CString& caption, UINT type) override
    {
        boxes.push_back(std::string(text) + "|" + std::string(caption) + "|" + std::to_string(type) + "|" +
                        std::to_string(reinterpret_cast<intptr_t>(owner)));
        return 6;
    }
    // Records the prompt and answers the default text plus "!", so the test can see the default
    // passed through.
    BOOL InputBox(HWND, const CString& prompt, const CString&, const CString& initial, int, int,
                  CString& answer) override
    {
        boxes.push_back("input " + std::string(prompt));
        answer = initial + "!";
        return TRUE;
    }
    // Records the template id, " debug" when the debugger is enabled, and the text, then returns
    // the answer the test chose.
    int ScriptErrorDialog(UINT templateId, HWND, const CString& text, BOOL debuggerEnabled) override
    {
        dialogs.push_back(std::to_string(templateId) + (debuggerEnabled ? " debug" : "") + "|" + std::string(text));
        return answer;
    }

    std::vector<std::string> boxes;
    std::vector<std::string> dialogs;
    // By default the dialog answers Continue.
    int answer = IDC_HHENGINE_CONTINUE;
};

class HostTest : public ::testing::Test
{
protected:
    // The hook is installed before the engine exists, so every box and dialog goes to it. The
    // engine is named "Page", the caption the box test expects.
    void SetUp() override
    {
        SetScriptWindowHook(&hook);
        engine = DYNAMIC_DOWNCAST(CHHVBScriptEngine, RUNTIME_CLASS(CHHVBScriptEngine)->CreateObject());
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(SUCCEEDED(engine->InitEngine(nullptr, "Page", nullptr, FALSE)));
    }
    void TearDown() override
    {
        // Closed before its last reference is released; the object's count going back to 1 shows
        // the engine dropped its item.
        engine->Close();
        engine->ExternalRelease();
        SetScriptWindowHook(nullptr);
        EXPECT_EQ(object.RefCount(), 1);
    }

    CTestHook hook;
    CHHVBScriptEngine* engine = nullptr;
    CTestObject object;
};

TEST_F(HostTest, NamedItemsAreFoundWithoutRegardToCaseUnlessAsked)
{
    engine->AddNamedItem("Button1", object.GetIDispatch(FALSE), SCRIPTITEM_ISVISIBLE, FALSE, TRUE);
    IUnknown* found = nullptr;
    // The item is found by a differently cased name while case sensitivity is off.
    EXPECT_EQ(engine->GetItemInfo(u"BUTTON1", SCRIPTINFO_IUNKNOWN, &found, nullptr), S_OK);
    ASSERT_NE(found, nullptr);
    found->Release();
    // An unknown name gives E_UNEXPECTED.
    EXPECT_EQ(engine->GetItemInfo(u"Missing", SCRIPTINFO_IUNKNOWN, &found, nullptr), E_UNEXPECTED);
    // A null output pointer gives E_INVALIDARG.
    EXPECT_EQ(engine->GetItemInfo(u"Button1", SCRIPTINFO_IUNKNOWN, nullptr, nullptr), E_INVALIDARG);
    engine->ClearNamedItems();
    // With case sensitivity on, the same upper-case lookup no longer finds the item.
    engine->SetCaseSensitive(TRUE);
    engine->AddNamedItem("Button1", object.GetIDispatch(FALSE), SCRIPTITEM_ISVISIBLE, FALSE, FALSE);
    EXPECT_EQ(engine->GetItemInfo(u"BUTTON1", SCRIPTINFO_IUNKNOWN, &found, nullptr), E_UNEXPECTED);
    // An item registered with no object is known by name but yields E_FAIL.
    engine->AddNamedItem("Empty", nullptr, SCRIPTITEM_ISVISIBLE, FALSE, FALSE);
    EXPECT_EQ(engine->GetItemInfo(u"Empty", SCRIPTINFO_IUNKNOWN, &found, nullptr), E_FAIL);
}

TEST_F(HostTest, WithoutACallbackErrorsGoToTheDialog)
{
    // A compile error shows the compile template, a run-time one the other.
    EXPECT_TRUE(FAILED(engine->ParseCode("x = (", nullptr, nullptr, TRUE)));
    ASSERT_EQ(hook.dialogs.size(), 1u);
    // Each dialog record starts with the template id, which tells the compile template from the
    // run-time one.
    EXPECT_EQ(hook.dialogs[0].substr(0, 6), "28249|");
    EXPECT_NE(hook.dialogs[0].find("Expected expression"), std::string::npos);
    engine->AddNamedItem("Button1", object.GetIDispatch(FALSE), SCRIPTITEM_ISVISIBLE, TRUE, FALSE);
    ASSERT_TRUE(SUCCEEDED(engine->ParseCode("Sub Fail : Button1.Caption = 1 / 0 : End Sub\r\n"
                                            "Sub Ok : Button1.Caption = \"ok\" : End Sub",
                                            nullptr, nullptr, FALSE)));
    ASSERT_TRUE(SUCCEEDED(engine->Start(FALSE)));
    // Continue: the engine is connected again after the report.
    engine->CallProcedure("Fail", "");
    ASSERT_EQ(hook.dialogs.size(), 2u);
    EXPECT_EQ(hook.dialogs[1].substr(0, 6), "28248|");
    EXPECT_EQ(engine->GetState(), SCRIPTSTATE_CONNECTED);
    // Stop: the engine goes back to initialised once the script is left.
    hook.answer = IDC_HHENGINE_STOP;
    engine->CallProcedure("Fail", "");
    // The error was answered Stop, so the engine has fallen back to initialised.
    EXPECT_EQ(engine->GetState(), SCRIPTSTATE_INITIALIZED);
    engine->CallProcedure("Ok", "");
    EXPECT_EQ(object.m_caption, "") << "a stopped engine runs nothing";
}

TEST_F(HostTest, BoxesOfScriptsGoThroughTheHook)
{
    engine->AddNamedItem("Button1", object.GetIDispatch(FALSE), SCRIPTITEM_ISVISIBLE, TRUE, FALSE);
    engine->ParseCode("Button1.Caption = MsgBox(\"Sure?\", 4) & InputBox(\"Name\", , \"x\")", nullptr, nullptr,
                      FALSE);
    engine->Start(FALSE);
    // MsgBox answers 6 and InputBox returns its default "x" plus "!", which gives "6x!".
    EXPECT_EQ(object.m_caption, "6x!");
    // The message box is owned by the hook's main window 0x100, recorded as 256, and carries the
    // caption "Page".
    EXPECT_EQ(hook.boxes, (std::vector<std::string>{"Sure?|Page|4|256", "input Name"}));
}

TEST(BinaryResTest, LoadCountsTheLinesOfAResource)
{
    CBinaryRes res;
    CMemFile out;
    int lines = 0;
    EXPECT_EQ(res.Load(HVW_IDU_VBSDECLS, &out, &lines), 1);
    // The built-in declarations resource counts as two lines.
    EXPECT_EQ(lines, 2);
    EXPECT_GT(out.GetLength(), 0u);
    // Five bytes, an odd length, with two newlines; the final "c" has no newline and does not add
    // a line.
    static const BYTE odd[] = {'a', '\n', 'b', '\n', 'c'};
    CBinaryRes::RegisterResource("test_odd", odd);
    CMemFile copy;
    lines = 0;
    EXPECT_EQ(res.Load("TEST_ODD", &copy, &lines), 1) << "names compare without case";
    EXPECT_EQ(lines, 2);
    // All five bytes are copied, including the last one that has no partner byte.
    ASSERT_EQ(copy.GetLength(), sizeof odd) << "the odd last byte is written too";
    // An unknown name and a null name both load nothing and return 0.
    EXPECT_EQ(res.Load("missing", &copy, &lines), 0);
    EXPECT_EQ(res.Load(nullptr, &copy, &lines), 0);
}

TEST(BinaryResTest, ResourceScriptText)
{
    struct SCase
    {
        std::vector<BYTE> data;
        const char* text;
    };
    const SCase cases[] = {
        {{'A', 'B', 'C'}, "IDU_X RCDATA\nBEGIN\n\t0x4241, 0x0043, \nEND\n"},
        {{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0},
         "IDU_X RCDATA\nBEGIN\n\t0x0001, 0x0002, 0x0003, 0x0004, 0x0005, \n\t0x0006, \nEND\n"},
    };
    CBinaryRes res;
    for (const SCase& c : cases) {
        CMemFile out;
        EXPECT_EQ(res.WriteRcText(c.data.data(), c.data.size(), "IDU_X", out), 1);
        std::string text(size_t(out.GetLength()), '\0');
        out.SeekToBegin();
        out.Read(text.data(), UINT(text.size()));
        EXPECT_EQ(text, c.text);
    }
    CMemFile none;
    // With no data nothing is written and the result is 0.
    EXPECT_EQ(res.WriteRcText(nullptr, 0, "IDU_X", none), 0);
    EXPECT_EQ(none.GetLength(), 0u);
}

TEST(BinaryResTest, ResourceNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"form.dfn", "IDU_FORM"}, {"a.b.c", "IDU_A.B"}, {".profile", "IDU_.PROFILE"}, {"plain", "IDU_PLAIN"}};
    for (const auto& [file, name] : cases)
        EXPECT_STREQ(MakeResourceName(file), name) << file;
}

TEST(TypeLibTest, FoundThroughTheClassEntry)
{
    char pattern[] = "/tmp/qxvbs-reg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Points the registry at a fresh temporary directory, so the keys written below are the only
    // ones.
    setenv("QX_REGISTRY_DIR", pattern, 1);
    const char* clsid = "{0CD7B5C1-F3EB-4912-8F09-679C549A2E32}";
    const std::string base = std::string("Software\\Classes\\CLSID\\") + clsid;
    // Creates a key under HKEY_CURRENT_USER and sets its default value to the string, counting its
    // terminating null.
    auto write = [](const std::string& path, const char* value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1));
        RegCloseKey(key);
    };
    write(base + "\\Typelib", "{367122DC-B573-4A3A-BF9C-8A4D1BF06023}");
    write(base + "\\Version", "2.5");
    GUID library;
    DWORD major = 0, minor = 0;
    // The class's Typelib key gives the library GUID, and its Version "2.5" splits into major 2
    // and minor 5.
    EXPECT_TRUE(CHHEngineRaw::FindTypeLib(clsid, &library, &major, &minor));
    EXPECT_EQ(GuidToString(library), "{367122DC-B573-4A3A-BF9C-8A4D1BF06023}");
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 5u);
    // A class with no entry and a name that is not a GUID both fail.
    EXPECT_FALSE(CHHEngineRaw::FindTypeLib("{6C2FD034-F783-4DD1-B1CB-3A1D2D6016FC}", &library, &major, &minor));
    EXPECT_FALSE(CHHEngineRaw::FindTypeLib("Not.Registered", &library, &major, &minor));
    unsetenv("QX_REGISTRY_DIR");
    std::filesystem::remove_all(pattern);
}

} // namespace
