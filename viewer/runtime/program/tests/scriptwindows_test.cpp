// What a form's scripts show goes through the window layer and its modal hook: MsgBox is the
// layer's message box, InputBox a dialog with the prompt and an edit, the script error dialog has
// its three buttons; every entry runs under the wait cursor and the run settings' time limit, the
// form under a budget that follows it, an entry shows at most its boxes and a form its entries
// with boxes within a window.
#include "programtest.h"

#include "scriptwindows.h"

#include "script/scriptengine.h"
#include "ui/commctrl.h"
#include "ui/frame.h"
#include "ui/modal.h"

namespace {

// Reads a dialog item's text into a zeroed 512-byte buffer, so a missing item reads as an empty
// string and longer text comes back cut to 511 characters.
std::string ItemText(HWND dialog, int id)
{
    char text[512] = {};
    GetDlgItemTextA(dialog, id, text, int(sizeof text));
    return text;
}

// Gives every test a page-level Log variable and a GetLog function, because Call can only invoke
// procedures. Script errors are collected rather than shown, and boxes are answered by a hook that
// each test installs.
class ScriptWindowsTest : public ProgramTest
{
protected:
    ScriptWindowsTest()
    {
        // Global code that every event shares. Events write into Log, and tests read it back
        // through Call("GetLog").
        page.m_declarations.SetScriptText("Dim Log\r\n"
                                          "Function GetLog()\r\n"
                                          "GetLog = Log\r\n"
                                          "End Function");
        // Reports are appended in the order they arrive, so tests can count them and check the
        // first one.
        view.program.m_onScriptError = [this](const CScriptErrorReport& report) { errors.push_back(report); };
    }
    // Puts back the hook saved at construction, so one test's answers never reach a later test.
    ~ScriptWindowsTest() override { SetModalLoopHook(m_previousHook); }

    // The hook receives each modal loop's description. Its return value ends the loop with that
    // result, and kModalContinue lets the loop go on handling messages.
    void Answer(ModalLoopHook hook) { SetModalLoopHook(std::move(hook)); }

    std::vector<CScriptErrorReport> errors;
    std::vector<SModalLoop> loops;
    // This initialiser runs before the constructor body. It keeps what SetModalLoopHook hands back
    // and clears the hook until a test calls Answer.
    ModalLoopHook m_previousHook = SetModalLoopHook(nullptr);
};

TEST_F(ScriptWindowsTest, TheRuntimeInstallsTheWindowLayer)
{
    // The fixture's runtime installs the layer. A nested runtime neither replaces the layer nor
    // removes it when it is destroyed.
    EXPECT_EQ(GetScriptWindowHook(), &GetWindowLayerScriptHook());
    {
        CHyperRuntime inner;
        EXPECT_EQ(GetScriptWindowHook(), &GetWindowLayerScriptHook());
    }
    EXPECT_EQ(GetScriptWindowHook(), &GetWindowLayerScriptHook()) << "the outer runtime's stays";
}

TEST_F(ScriptWindowsTest, MsgBoxIsTheLayersBoxAndGivesTheButton)
{
    CTextOb& button = AddText("Button1");
    button.m_click.SetScriptText("Log = MsgBox(\"Tank full\", vbYesNo + vbExclamation, \"Level\")");
    ASSERT_TRUE(StartForm());
    // The hook's answer becomes MsgBox's return value: IDNO is 7, which is why GetLog reads "7".
    Answer([this](const SModalLoop& loop) {
        loops.push_back(loop);
        return INT_PTR(IDNO);
    });
    EXPECT_TRUE(button.OnClick());
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].kind, EModalKind::MessageBox);
    EXPECT_EQ(loops[0].text, "Tank full");
    EXPECT_EQ(loops[0].caption, "Level");
    // vbYesNo + vbExclamation reaches the layer as the same flags that MB_YESNO |
    // MB_ICONEXCLAMATION make.
    EXPECT_EQ(loops[0].type, UINT(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_EQ(Call("GetLog"), "7");
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptWindowsTest, ScriptsRunUnderTheWaitCursor)
{
    // Replaces the fixture's declarations, so the global code run by StartForm shows a box of its
    // own.
    page.m_declarations.SetScriptText("Dim Log\r\nMsgBox \"starting\"");
    CTextOb& button = AddText("Button1");
    button.m_click.SetScriptText("MsgBox \"clicked\"");
    std::vector<int> counts;
    Answer([&counts](const SModalLoop&) {
        counts.push_back(AfxGetWaitCursorCount());
        return INT_PTR(IDOK);
    });
    // Taken before StartForm, so both entries should see exactly one extra wait cursor, and the
    // count is back to this value afterwards.
    const int before = AfxGetWaitCursorCount();
    ASSERT_TRUE(StartForm());
    EXPECT_TRUE(button.OnClick());
    // The global code and the event, each once however deep it goes.
    EXPECT_EQ(counts, (std::vector<int>{before + 1, before + 1}));
    EXPECT_EQ(AfxGetWaitCursorCount(), before);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptWindowsTest, AnEntryThatKeepsShowingBoxesIsStoppedAtItsCap)
{
    CTextOb& button = AddText("Button1");
    // Resuming past errors does not get round the cap. The loop still ends after kVbsBoxesPerEntry
    // boxes, with a single report marked as stopped.
    button.m_click.SetScriptText("On Error Resume Next\r\nDo : MsgBox \"x\" : Loop");
    CTextOb& other = AddText("Other");
    other.m_click.SetScriptText("Log = MsgBox(\"again\")");
    ASSERT_TRUE(StartForm());
    int boxes = 0;
    Answer([&boxes](const SModalLoop&) {
        ++boxes;
        return INT_PTR(IDOK);
    });
    button.OnClick();
    EXPECT_EQ(boxes, int(kVbsBoxesPerEntry));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].m_stopped);
    EXPECT_EQ(errors[0].m_objectName, "Button1");
    EXPECT_EQ(errors[0].m_eventName, "Click");
    EXPECT_NE(errors[0].m_message.Find("boxes"), -1) << errors[0].m_message.GetString();
    EXPECT_EQ(view.program.m_runState, 1) << "the form is aborted";
    // The count is the entry's.
    EXPECT_TRUE(other.OnClick());
    EXPECT_EQ(boxes, int(kVbsBoxesPerEntry) + 1);
    EXPECT_EQ(Call("GetLog"), "1");
}

TEST_F(ScriptWindowsTest, AFormThatKeepsAskingIsStoppedAtItsWindowOfBoxesUntilItStartsAgain)
{
    // An event that asks, run again and again at once: the form's entries with boxes within the
    // window are its own, the one after them stopped before its box, and a form started again
    // counts afresh.
    CTextOb& button = AddText("Button1");
    button.m_click.SetScriptText("MsgBox \"again?\"");
    ASSERT_TRUE(StartForm());
    int boxes = 0;
    Answer([&boxes](const SModalLoop&) {
        ++boxes;
        return INT_PTR(IDOK);
    });
    // Each of these clicks is a separate entry with one box, and every one fits within the window.
    for (ULONG i = 0; i < kVbsBoxEntriesPerWindow; ++i)
        EXPECT_TRUE(button.OnClick()) << i;
    EXPECT_TRUE(errors.empty());
    // The click one past the window is stopped before its box appears, so the box count stays at
    // kVbsBoxEntriesPerWindow.
    button.OnClick();
    EXPECT_EQ(boxes, int(kVbsBoxEntriesPerWindow));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].m_stopped);
    EXPECT_EQ(errors[0].m_objectName, "Button1");
    EXPECT_EQ(errors[0].m_eventName, "Click");
    EXPECT_NE(errors[0].m_message.Find("showed boxes in more than"), -1) << errors[0].m_message.GetString();
    EXPECT_EQ(view.program.m_runState, 1) << "the form is aborted";

    // Compiling and starting again resets the form's count of entries with boxes, so this click
    // shows its box without a new report.
    ASSERT_TRUE(StartForm());
    EXPECT_TRUE(button.OnClick());
    EXPECT_EQ(boxes, int(kVbsBoxEntriesPerWindow) + 1);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ScriptWindowsTest, InputBoxShowsThePromptAndTakesTheTypedText)
{
    CTextOb& button = AddText("Button1");
    // The position is given in twips. 1500 and 3000 arrive as 100 and 200, fifteen twips to one
    // unit.
    button.m_click.SetScriptText(
        "Log = \"[\" & InputBox(\"Operator name?\", \"Log on\", \"anon\", 1500, 3000) & \"]\"");
    ASSERT_TRUE(StartForm());

    struct Case
    {
        const char* typed; // none: cancelled
        const char* log;
    };
    // Covers typed text, a cleared edit and a cancel. Cancel yields an empty string, so it logs
    // "[]" just as the cleared edit does.
    for (const Case& c : {Case{"Ada", "[Ada]"}, Case{"", "[]"}, Case{nullptr, "[]"}}) {
        SCOPED_TRACE(c.typed ? c.typed : "cancelled");
        loops.clear();
        Answer([this, c](const SModalLoop& loop) {
            loops.push_back(loop);
            HWND dialog = loop.window;
            char caption[64] = {};
            GetWindowTextA(dialog, caption, int(sizeof caption));
            EXPECT_STREQ(caption, "Log on");
            EXPECT_EQ(ItemText(dialog, IDC_SCRIPT_INPUT_PROMPT), "Operator name?");
            EXPECT_EQ(ItemText(dialog, IDC_SCRIPT_INPUT_EDIT), "anon");
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_SCRIPT_INPUT_EDIT));
            RECT rect{};
            GetWindowRect(dialog, &rect);
            EXPECT_EQ(rect.left, 100) << "twips";
            EXPECT_EQ(rect.top, 200);
            if (c.typed == nullptr)
                return INT_PTR(IDCANCEL);
            // Posting Enter rather than closing the dialog directly lets the dialog's own loop
            // handle the key and finish with the edited text.
            SetDlgItemTextA(dialog, IDC_SCRIPT_INPUT_EDIT, c.typed);
            PostMessageA(GetDlgItem(dialog, IDC_SCRIPT_INPUT_EDIT), WM_KEYDOWN, VK_RETURN, 1);
            // Keeps the modal loop running, so the posted key is what ends it.
            return kModalContinue;
        });
        EXPECT_TRUE(button.OnClick());
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0].kind, EModalKind::Dialog);
        EXPECT_EQ(Call("GetLog"), c.log);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptWindowsTest, TheErrorDialogHasItsButtonsAndNoDebugger)
{
    struct Case
    {
        UINT templateId;
        int button; // 0: Escape
        int answer;
    };
    // Stop on the run-time template, Continue on the compile template, and Escape, which answers
    // Continue.
    for (const Case& c : {Case{IDD_HHENGINE_ERROR, IDC_HHENGINE_STOP, IDC_HHENGINE_STOP},
                          Case{IDD_HHENGINE_COMPILE_ERROR, IDC_HHENGINE_CONTINUE, IDC_HHENGINE_CONTINUE},
                          Case{IDD_HHENGINE_ERROR, 0, IDC_HHENGINE_CONTINUE}}) {
        SCOPED_TRACE(c.button);
        Answer([c](const SModalLoop& loop) {
            HWND dialog = loop.window;
            EXPECT_EQ(ItemText(dialog, IDC_HHENGINE_ERROR_TEXT), "Line 3\nType mismatch");
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_HHENGINE_CONTINUE)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_HHENGINE_STOP)));
            // The debugger button is present but disabled, so only Continue and Stop can close the
            // dialog.
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_HHENGINE_DEBUG)));
            if (c.button == 0)
                PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 1);
            else
                SendDlgItemMessageA(dialog, c.button, BM_CLICK, 0, 0);
            return kModalContinue;
        });
        EXPECT_EQ(GetWindowLayerScriptHook().ScriptErrorDialog(c.templateId, nullptr, "Line 3\nType mismatch",
                                                               FALSE),
                  c.answer);
    }
}

// A script's own limits, read from its engine.
SCRIPTLIMITS LimitsOf(CVbsContext* context)
{
    // Stays all zeros when the engine or its limits interface cannot be reached.
    SCRIPTLIMITS limits{};
    CHHVBScriptEngine* engine = nullptr;
    // VbsGetEngine signals success with 1; any other result leaves the limits zeroed.
    if (VbsGetEngine(context, &engine) != 1 || engine == nullptr)
        return limits;
    IScriptRunLimits* run = nullptr;
    if (SUCCEEDED(
            engine->GetScript()->QueryInterface(IID_IScriptRunLimits, reinterpret_cast<void**>(&run)))) {
        run->GetLimits(&limits);
        run->Release();
    }
    return limits;
}

TEST_F(ScriptWindowsTest, EveryEntryRunsUnderTheSettingsTimeLimit)
{
    CTextOb& button = AddText("Button1");
    // Log is written before the endless loop starts, so only the time limit ends this entry, and
    // "in " survives the stop.
    button.m_click.SetScriptText("Log = Log & \"in \"\r\nDo\r\nLoop");
    CTextOb& other = AddText("Other");
    other.m_click.SetScriptText("Log = Log & \"other \"");

    EXPECT_EQ(Settings().m_scriptTimeLimitMs, 5000u) << "unless set";
    // Limits are taken when the form starts, so the setting must change before StartForm; 0 means
    // no limit.
    Settings().m_scriptTimeLimitMs = 0;
    ASSERT_TRUE(StartForm());
    EXPECT_EQ(LimitsOf(view.program.GetContext()).runTimeLimitMs, 0u) << "0: none";

    Settings().m_scriptTimeLimitMs = 200;
    ASSERT_TRUE(StartForm());
    const SCRIPTLIMITS limits = LimitsOf(view.program.GetContext());
    EXPECT_EQ(limits.runTimeLimitMs, 200u);
    // Worked from 200 ms: the budget is two limits, 400 ms, and its window is twice the budget,
    // 800 ms.
    EXPECT_EQ(limits.budgetMs, 400u) << "two limits";
    EXPECT_EQ(limits.budgetWindowMs, 800u) << "within twice that";
    EXPECT_EQ(limits.maxBoxesPerEntry, kVbsBoxesPerEntry);
    EXPECT_EQ(limits.maxBoxEntries, kVbsBoxEntriesPerWindow);
    EXPECT_EQ(limits.boxWindowMs, kVbsBoxWindowMs);
    button.OnClick();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].m_stopped);
    EXPECT_EQ(errors[0].m_objectName, "Button1");
    EXPECT_EQ(errors[0].m_eventName, "Click");
    EXPECT_EQ(view.program.m_runState, 1) << "the form is aborted";
    // The engine takes the next entry as before.
    EXPECT_TRUE(other.OnClick());
    // The aborted entry's "in " stays in Log, and the next entry appends after it.
    EXPECT_EQ(Call("GetLog"), "in other ");
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ScriptWindowsTest, EntriesEachWithinTheLimitAreStoppedAtTheFormsBudget)
{
    // Each click runs 200 ms, well below the limit of 500; the budget is 1 s within 2 s.
    CTextOb& button = AddText("Button1");
    // Busy-waits 0.2 s of Timer. The Timer >= t test also ends the loop if Timer wraps at
    // midnight.
    button.m_click.SetScriptText("t = Timer\r\n"
                                 "Do While Timer >= t And Timer < t + 0.2 : Loop");
    Settings().m_scriptTimeLimitMs = 500;
    ASSERT_TRUE(StartForm());
    int clicks = 0;
    // Clicks until the first report arrives, with at most 20 clicks in case none ever comes.
    while (clicks < 20 && errors.empty()) {
        button.OnClick();
        ++clicks;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].m_stopped);
    EXPECT_EQ(errors[0].m_eventName, "Click");
    // A 500 ms limit gives a 1000 ms budget within 2000 ms, so five clicks of 200 ms reach it.
    EXPECT_NE(errors[0].m_message.Find("longer than 1 s within 2 s"), -1) << errors[0].m_message.GetString();
    // About five clicks fit, fewer where a loaded machine makes each take longer.
    EXPECT_GE(clicks, 3);
    EXPECT_LE(clicks, 7);
    EXPECT_EQ(view.program.m_runState, 1) << "the form is aborted";
}

} // namespace
