// The engine never waits on the operator: while a control's dialog is up, the engine polls the
// page's other controls. An engineer-format label asks the unit about its terminal through the
// engine, which hands the answer to the label in a SendMessage; the label's new-value dialog is
// held up (qxhost's `dialog ID hold`) while another label on a moving register keeps changing
// and keeps a good status. The window layer traces a modal loop begun inside another thread's
// send: the run's trace must not show one. A page closed under the held dialog ends within the
// engine's stop bound (the engine traces a stop that waited it out).
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::SRun;

// Terminal 3 numeric with two decimals (the float dialog, 226); 0x0020 a ramp that moves at
// every poll.
constexpr const char* kUnit = "device family=1\n"
                              "word 0x0003 12\n"
                              "word 0xBA03 0x0001\n"
                              "param analog 0x0003 type=float decimals=2\n"
                              "wave word 0x0020 ramp period=600 min=0 max=60000\n";

constexpr const char* kInsideSend = "inside another thread's SendMessage";
constexpr const char* kStopWaitedOut = "still in a driver call";

size_t CountOf(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

class QxHostOperatorWait : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit(kUnit);
    }
    std::string Page() const
    {
        return WriteFile("wait.page", EngineLines() +
                                          "control eng PellinX.DynLabelCtrl.1 0 30 200 20\n"
                                          "param Format 9\nparam Type 3\nparam Address 3\nparam WriteLevelReq 1\n"
                                          "control moving PellinX.DynLabelCtrl.1 0 60 200 20\n"
                                          "param Type 3\nparam Address 32\n");
    }
    // The run's output and its stderr together: the window layer's trace among its lines.
    SRun Run(const std::string& input, const std::string& options) const
    {
        return hosttest::RunCommand("LC_ALL=C QT_QPA_PLATFORM=offscreen QX_TRACE=ui,pellinx " +
                                    std::string(QXHOST_PROGRAM) + " --page '" + Page() + "' --input '" +
                                    WriteFile("wait.input", input) + "' " + options + " 2>&1");
    }
};

// The terminal's dialog held while the moving label changes four times (the engine's polls go
// on, some 4 s: past the 3 s after which a value not renewed is shown as stale), then cancelled.
TEST_F(QxHostOperatorWait, TheEnginePollsWhileALabelsDialogIsUp)
{
    SRun run = Run("wait 20000 for moving 1\naccess 3\ndialog 226 hold\nclick eng 5 5\n"
                   "wait 20000 for dialog 226\n"
                   // Inside the held dialog.
                   "wait 20000 for moving 1 4\n",
                   "--run-ms 0 --events --print moving.Status");
    EXPECT_EQ(run.status, 0) << run;
    const size_t shown = run.out.find("dialog 226\n");
    const size_t answered = run.out.find("dialog 226 answered\n");
    ASSERT_NE(shown, std::string::npos) << run;
    ASSERT_NE(answered, std::string::npos) << run;
    const std::string meanwhile = run.out.substr(shown, answered - shown);
    EXPECT_GE(CountOf(meanwhile, "event moving 1\n"), 4u) << "the engine stopped while the dialog was up\n"
                                                          << run;
    EXPECT_EQ(CountOf(meanwhile, "event moving 2\n"), 0u) << "the moving label's status changed\n" << run;
    EXPECT_NE(run.out.find("moving.Status=0\n"), std::string::npos) << run;
    EXPECT_EQ(run.out.find(kInsideSend), std::string::npos) << run;
    // Cancelled: nothing written.
    EXPECT_EQ(m_sim.Word(0x0003), 12);
}

// The operator closes the page while the dialog is up, after a poll inside it: the dialog goes
// with the window, the engine stops within its bound, and nothing is shown after.
TEST_F(QxHostOperatorWait, APageClosedUnderTheDialogEndsAtOnce)
{
    SRun run = Run("wait 20000 for moving 1\naccess 3\ndialog 226 hold\nclick eng 5 5\n"
                   "wait 20000 for dialog 226\n"
                   "wait 20000 for moving 1 1\nclose\n",
                   "--run-ms 0 --events");
    EXPECT_EQ(run.status, 0) << run;
    const size_t shown = run.out.find("dialog 226\n");
    const size_t answered = run.out.find("dialog 226 answered\n");
    ASSERT_NE(shown, std::string::npos) << run;
    ASSERT_NE(answered, std::string::npos) << run;
    EXPECT_NE(run.out.substr(shown, answered - shown).find("event moving 1\n"), std::string::npos)
        << "closed before a poll inside the dialog\n"
        << run;
    EXPECT_EQ(run.out.find("box ", answered), std::string::npos) << "a box after the close\n" << run;
    EXPECT_EQ(run.out.find(kStopWaitedOut), std::string::npos) << run;
    EXPECT_EQ(run.out.find(kInsideSend), std::string::npos) << run;
    EXPECT_EQ(m_sim.Word(0x0003), 12);
}

} // namespace
