// The label's property frame driven through qxhost --properties with a frame step, as a designer
// uses it: what apply stores, what a refused save keeps, what Cancel drops, and the pages' help.
#include "../pageinput.h"
#include "propertiesframe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hosttest::SRun;

class QxHostLabelProperties : public CPropertiesFrameTest
{
protected:
    // A label in a design-mode page, with its params; the frame answered by `frame`.
    SRun Run(const std::string& params, const std::string& frame, const std::string& prints)
    {
        return RunFrame("label", "PellinX.DynLabelCtrl.1", "200 20", params, "frame " + frame + "\n", prints);
    }
};

TEST_F(QxHostLabelProperties, ApplyStoresWhatThePagesChose)
{
    const struct
    {
        const char* name;
        const char* params;
        const char* frame;
        const char* print;
        const char* expected;
    } cases[] = {
        {"signed byte", "param Type 3\n", "select 224 8 apply", "label.Type", "label.Type=9"},
        {"digital texts", "param Type 0\nparam Format 1\nparam FormatString Off/On\n", "page 1 set 285 Run apply",
         "label.FormatString", "label.FormatString=Off/Run"},
        {"read once", "", "page 4 check 212 0 check 213 1 apply", "label.DoPolling", "label.DoPolling=0"},
        {"no range without a gauge", "param Type 3\nparam Appearance 2\nparam Minimum 5\n",
         "page 2 select 242 0 set 217 9 apply", "label.Minimum", "label.Minimum=5"},
        {"gauge range", "param Type 3\nparam Minimum 5\n", "page 2 select 242 1 set 217 9 apply", "label.Minimum",
         "label.Minimum=9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SRun run = Run(c.params, c.frame, std::string(" --print ") + c.print);
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, c.expected)) << run;
        EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    }
}

TEST_F(QxHostLabelProperties, ARefusedSaveShowsItsMessageAndStoresNothing)
{
    const SRun run = Run("param Type 3\nparam Address 100\n", "select 224 4 set 223 101 apply",
                         " --print label.Address --print label.Type");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("box [256] "), std::string::npos) << run;
    EXPECT_TRUE(Has(run, "label.Address=100")) << run;
    EXPECT_TRUE(Has(run, "label.Type=3")) << run;
}

TEST_F(QxHostLabelProperties, WhatWasNotAppliedIsDropped)
{
    const SRun run = Run("param Type 3\n", "select 224 8 page 4 check 212 0 check 213 1",
                         " --print label.Type --print label.DoPolling");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_TRUE(Has(run, "label.Type=3")) << run;
    EXPECT_TRUE(Has(run, "label.DoPolling=-1")) << run;
}

// Every step that names what is not there (a frame's page, an item of the page shown or of a
// dialog, a list's entry, a control, a cell) says so on stderr with its line and ends the run
// with 4; a frame or dialog so answered is cancelled, what the step set before it not applied.
TEST_F(QxHostLabelProperties, AStepNamingWhatIsNotThereFailsWithItsReason)
{
    const struct
    {
        const char* name;
        const char* input;
        const char* said;
    } cases[] = {
        {"a page past the frame's", "frame page 9 apply\n", "line 1: the property frame has no page 9 (it has "},
        {"an edit the page has not", "frame set 223 12 set 9999 x apply\n",
         "line 1: the property frame's page 0 has no item 9999"},
        {"a button", "frame page 4 click 9999 apply\n", "line 1: the property frame's page 4 has no item 9999"},
        {"a check box", "frame page 4 check 9999 1 apply\n", "line 1: the property frame's page 4 has no item 9999"},
        {"a list's entry", "frame page 2 select 242 99 apply\n",
         "line 1: the property frame's page 2 has no entry 99 in the list 242 (it has "},
        {"an edit taken for a list", "frame select 223 0 apply\n",
         "line 1: the property frame's page 0 has no list 223 (the item is no list or combo box)"},
        {"a dialog's item", "dialog 220 set 9999 x ok\ncall label.AboutBox\n", "line 1: dialog 220 has no item 9999"},
        {"a dialog's button", "dialog 220 click 9999\ncall label.AboutBox\n", "line 1: dialog 220 has no item 9999"},
        {"a control", "wait 1\nclick nobody 5 5\n", "line 2: the page has no control nobody"},
        {"a grid's cell on a label", "cell label 0 0\n", "line 1: label is no grid"},
        {"a wait on a control's event", "wait 100 for nobody 1\n", "line 1: the page has no control nobody"},
        {"a wait on a grid's cell", "wait 100 for cell label 0 0\n", "line 1: label is no grid"},
    };
    const std::string params = "param Type 3\nparam Address 100\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SRun run =
            RunFrame("label", "PellinX.DynLabelCtrl.1", "200 20", params, c.input, " --print label.Address 2>&1");
        EXPECT_EQ(run.status, 4) << run;
        EXPECT_NE(run.out.find("qxhost: " + m_dir + "/input.txt: " + c.said), std::string::npos) << run;
        EXPECT_TRUE(Has(run, "label.Address=100")) << "nothing applied\n" << run;
    }
    // The same steps on what is there: taken, nothing said, status 0.
    const SRun run = RunFrame("label", "PellinX.DynLabelCtrl.1", "200 20", params,
                              "dialog 220 ok\ncall label.AboutBox\nframe page 2 select 242 1 page 0 set 223 12 apply\n",
                              " --print label.Address 2>&1");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_TRUE(Has(run, "label.Address=12")) << run;
    EXPECT_EQ(run.out.find("qxhost: "), std::string::npos) << run;
}

// The frame's Help asks the shown page's help: the module's pages ask the application's help at
// their own context (template + 0x20000), which qxhost's page mode tells; the timer's page names
// no help, and the frame offers none.
TEST_F(QxHostLabelProperties, TheFramesHelpRunsTheShownPagesHelp)
{
    const struct
    {
        const char* name;
        const char* progId;
        const char* frame;
        std::vector<std::string> helps;
    } cases[] = {
        {"the label's general page, then its appearance page", "PellinX.DynLabelCtrl.1", "help page 2 help",
         {"help 0x200C9", "help 0x200D7"}},
        {"the timer's page", "PellinX.TimerCtrl.1", "help", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SRun run = RunFrame("control", c.progId, "200 20", "", std::string("frame ") + c.frame + "\n", "");
        EXPECT_EQ(run.status, 0) << run;
        std::vector<std::string> helps;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("help ", 0) == 0)
                helps.push_back(line);
        EXPECT_EQ(helps, c.helps) << run;
        EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    }
}

TEST(FrameInput, FrameStepsAndTheirRefusals)
{
    std::vector<qxhost::SInputStep> steps;
    std::string error;
    ASSERT_TRUE(qxhost::ParseInputFile("frame page 2 select 242 1 apply help ok\n", steps, error)) << error;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, qxhost::EInputKind::Dialog);
    EXPECT_EQ(steps[0].number, qxhost::kPropertyFrameId);
    ASSERT_EQ(steps[0].actions.size(), 5u);
    EXPECT_EQ(steps[0].actions[0].kind, qxhost::SDialogAction::Page);
    EXPECT_EQ(steps[0].actions[0].number, 2);
    EXPECT_EQ(steps[0].actions[1].kind, qxhost::SDialogAction::Select);
    EXPECT_EQ(steps[0].actions[2].kind, qxhost::SDialogAction::Apply);
    EXPECT_EQ(steps[0].actions[3].kind, qxhost::SDialogAction::Help);
    EXPECT_EQ(steps[0].actions[4].kind, qxhost::SDialogAction::Ok);

    const struct
    {
        const char* text;
        const char* error;
    } refused[] = {
        {"frame\n", "line 1: frame ACTION..."},
        {"frame page\n", "line 1: page N (0 to 63)"},
        {"frame page 64\n", "line 1: page N (0 to 63)"},
        {"wait 1\nframe apply now\n", "line 2: unknown dialog action now"},
        // A dialog of the control has no pages to turn nor Apply.
        {"dialog 220 page 1\n", "line 1: unknown dialog action page"},
        {"dialog 220 apply\n", "line 1: unknown dialog action apply"},
        {"dialog 220 help\n", "line 1: unknown dialog action help"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(qxhost::ParseInputFile(c.text, steps, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
