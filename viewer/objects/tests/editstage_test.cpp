// Edit boxes in a form on the form stage with a view window: the windows come with the form's
// start, keys go to them as a message loop hands them on, the view's window routes their
// notifications, and records write only what the user typed, after the range check.
#include "editrecords.h"

#include "objects/editob.h"

#include "model/standin/stage.h"
#include "model/standin/viewwindow.h"

#include "base/trace.h"
#include "ui/modal.h"
#include "ui/winuser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts beeps from the handler installed below. The handler is a lambda without captures, so it
// can only reach a global. The constructor resets it before each test.
int g_beeps = 0;

class EditStage : public ::testing::Test
{
protected:
    EditStage() : m_stage(TRUE)
    {
        // Every modal message is recorded and answered with IDOK at once. A range-check message
        // therefore never blocks, and tests can compare the texts later.
        m_oldHook = SetModalLoopHook([this](const SModalLoop& loop) {
            m_messages.push_back(loop.text);
            return INT_PTR(IDOK);
        });
        g_beeps = 0;
        m_oldBeep = SetMessageBeepHandler([](UINT) { ++g_beeps; });
        // Each value the server is given is logged as "id text". The setup's own SetText and
        // SetDouble calls in Start pass through here too, which is why Start clears the log.
        m_stage.m_server.m_onSet = [this](CStandInVariable& variable) {
            CString text;
            variable.GetText(text, "");
            m_writes.push_back(std::to_string(variable.m_id) + " " + text.Str());
        };
    }
    ~EditStage() override
    {
        // The stage stops before the hooks are restored. Anything the stop raises then still lands
        // in this test's handlers.
        m_stage.Stop();
        SetMessageBeepHandler(m_oldBeep);
        SetModalLoopHook(m_oldHook);
    }
    void Start()
    {
        // These value ids match the variables the server adds after the load: 12 is a string, 11 a
        // double and 10 a long.
        SEditFields text;
        text.valueId = 12;
        SEditFields decimal;
        decimal.valueId = 11;
        SEditFields whole;
        whole.valueId = 10;
        const Bytes body =
            FormBodyOf(0x00FFFFFF, 400, 300,
                       {{"CEditCtrlOb", EditRecordOf({10, 10, 150, 34}, "Text", 2, text)},
                        {"CEditDblOb", DoubleEditRecordOf({10, 50, 150, 74}, "Decimal", decimal)},
                        {"CEditLongOb", LongEditRecordOf({10, 90, 150, 114}, "Whole", whole)}});
        std::string error;
        ASSERT_TRUE(m_stage.Load(body.data(), body.size(), error)) << error;
        // The variables must exist before Start, because Start pulls each edit's value from them.
        m_stage.m_server.Add(12, VARTYPE_STRING)->SetText("ab  ");
        m_stage.m_server.Add(11, VARTYPE_DOUBLE)->SetDouble(3);
        m_stage.m_server.Add(10, VARTYPE_LONG)->SetDouble(42);
        for (UINT id : {10u, 11u, 12u})
            m_stage.m_server.Get(id)->m_storeMask = 1;
        m_stage.Start();
        // This drops the writes logged while the variables were filled, so tests see only writes
        // made by a record.
        m_writes.clear();
    }
    CEditCtrlL0& Edit(const char* name) { return *dynamic_cast<CEditCtrlL0*>(m_stage.FindPart(name)); }
    CString Shown(const char* name)
    {
        CString text;
        Edit(name).GetCtrlWindow()->GetWindowText(text);
        return text;
    }
    // The user selects the whole text and types the keys.
    void Type(const char* name, const char* keys)
    {
        // The whole text is selected first, so the typed keys replace it rather than append to it.
        const HWND window = Edit(name).GetCtrlWindow()->m_hWnd;
        ::SetFocus(window);
        ::SendMessageA(window, EM_SETSEL, 0, -1);
        for (const char* key = keys; *key != '\0'; ++key)
            ASSERT_TRUE(PressKey(window, std::string(1, *key)));
        // Keys pressed above reach the edit, and its notifications reach the view, only once the
        // messages are pumped.
        PumpMessagesAsLoop();
    }
    BOOL Record()
    {
        m_writes.clear();
        m_messages.clear();
        // Both logs are cleared first, so each record's writes and messages are checked alone.
        return m_stage.m_view.Record(TRUE);
    }

    CFormStage m_stage;
    std::vector<std::string> m_writes;
    std::vector<std::string> m_messages;
    ModalLoopHook m_oldHook;
    MessageBeepHandler m_oldBeep = nullptr;
};

TEST_F(EditStage, TheFormsEditsShowTheirValuesAndAnUntouchedRecordWritesNothing)
{
    Start();
    for (const char* name : {"Text", "Decimal", "Whole"})
        ASSERT_TRUE(Edit(name).HasWindow()) << name;
    // The variable holds "ab  ", but the edit shows it with the trailing spaces trimmed. The
    // double 3 is shown as "3.0".
    EXPECT_EQ(Shown("Text"), "ab");
    EXPECT_EQ(Shown("Decimal"), "3.0");
    EXPECT_EQ(Shown("Whole"), "42");
    EXPECT_TRUE(Record());
    EXPECT_TRUE(m_writes.empty());
    // The record wrote nothing, so the untrimmed text stays in the variable.
    EXPECT_EQ(m_stage.m_server.Get(12)->m_string, "ab  ");
}

TEST_F(EditStage, TypedKeysReachTheEditThroughTheViewAndARecordWritesThemAfterTheRangeCheck)
{
    Start();
    // The 'a' is refused with one beep and the digits stay, giving "150".
    Type("Whole", "15a0");
    EXPECT_EQ(Shown("Whole"), "150");
    EXPECT_EQ(Edit("Whole").m_text, "150");
    EXPECT_EQ(g_beeps, 1);
    EXPECT_TRUE(m_stage.m_view.IsModified());
    Type("Text", "xy");
    // 150 is above the range named in the message, so the record fails. Nothing is written, not
    // even the changed text.
    EXPECT_FALSE(Record());
    EXPECT_TRUE(m_writes.empty());
    EXPECT_EQ(m_messages, std::vector<std::string>{"Please enter an integer between 0 and 100."});
    Type("Whole", "50");
    EXPECT_TRUE(Record());
    // With "50" in range, both user changes are written: the long first, then the string.
    EXPECT_EQ(m_writes, (std::vector<std::string>{"10 50", "12 xy"}));
    EXPECT_TRUE(m_messages.empty());
}

} // namespace
