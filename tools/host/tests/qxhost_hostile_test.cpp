// Hostile forms as an operator opens them in qxhost with the registered viewer, on the simulated
// unit's web server: a script that loops over a message box ends at its cap with the process's
// memory flat, a timer whose every tick shows a box is stopped at the form's window of boxes
// (fast ones by the boxes' own time, slower ones by wall time) while a box a click stays, a global
// code, Initialize, Click or timer's event that fails or runs too long, or a program that does not
// compile, is told to the operator with where it failed (the line of the author's text), a PumpData
// script that enters itself until the stack is spent is told with its place, and PumpData
// scripts that each stay within the time limit are stopped at the form's budget, the operator
// told.
#include "unitforms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using hosttest::BoxLines;
using hosttest::kFormStopped;
using hosttest::SetScriptTimeLimit;

// The lines of the output that are exactly `line`.
size_t CountLines(const std::string& out, const std::string& line)
{
    size_t count = 0;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        if (out.compare(at, end - at, line) == 0)
            ++count;
        at = end + 1;
    }
    return count;
}

class QxHostHostile : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-hostile", {QXHOST_VIEWER, QXHOST_MULTIPELLIN
#ifdef QXHOST_PELLINX
                                      ,
                                      QXHOST_PELLINX
#endif
                                     });
    }
    void SetUp() override
    {
        StartUnit(hosttest::kOperatorUnit);
    }

    // Opens the unit's form in qxhost, headless, answering every box with OK; `more` are
    // options before the form's address (clicks). Its errors are read with its output, so a
    // sanitizer's report is seen.
    hosttest::SMeasuredRun Open(const std::string& form, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args{"--events", "--answer", "ok",
                                      "--size",   "400x260",  "--settle",
                                      "500",      "--png",    (*s_folder / "out.png").string()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form);
        return hosttest::RunMeasured(QXHOST_PROGRAM, args, 120, true);
    }
};

constexpr const char* kPage = "form type=2 text=\"Hostile\"\n"
                              "station 1 name=\"North\" slave=1 port=@MODBUS@\n"
                              "values portflag=1\n"
                              "page 400 260 viewer=1";
constexpr const char* kLayer = "\nlayer 0 \"Everyone\"\n";

TEST_F(QxHostHostile, ALoopOfMessageBoxesEndsAtItsCapWithTheMemoryFlat)
{
    // One box, as any form may show, against a loop that would show them for ever.
    MakeForm("onebox", std::string(kPage) + " script.Declarations=\"MsgBox \\\"x\\\"\"" + kLayer);
    MakeForm("trap", std::string(kPage) + " script.Declarations=\"Do : MsgBox \\\"x\\\" : Loop\"" + kLayer);
    const hosttest::SMeasuredRun one = Open("onebox.dfn");
    ASSERT_EQ(one.status, 0) << one;
    EXPECT_EQ(CountLines(one.out, "box x"), 1u) << one;
    EXPECT_EQ(one.out.find(kFormStopped), std::string::npos) << one;

    const hosttest::SMeasuredRun trap = Open("trap.dfn");
    ASSERT_EQ(trap.status, 0) << trap;
    EXPECT_EQ(CountLines(trap.out, "box x"), 10u) << trap;
    EXPECT_NE(trap.out.find(std::string(kFormStopped) +
                            "General code, line 1\n"
                            "The script was stopped: it showed more than 10 boxes in one run"),
              std::string::npos)
        << trap;
    // Ten boxes cost nothing to speak of; before the cap and the boxes' widgets went, the loop
    // grew by some 50 KB a box until it was killed.
    EXPECT_LT(trap.peakRssKb - one.peakRssKb, 20 * 1024) << one.peakRssKb << " KB, then " << trap.peakRssKb;
}

#ifdef QXHOST_PELLINX
TEST_F(QxHostHostile, ATimerThatAsksAtEveryTickIsStoppedAtTheFormsWindowOfBoxes)
{
    // The control module's timer runs its Tick script every 100 ms, and the script asks; each box
    // is answered at once. The form may show boxes in 30 entries within 30 s of the time its
    // boxes leave the operator: the 31st tick is stopped before its box, the operator told once,
    // and the form no longer asks (qxhost settles; otherwise it runs into its time-out, here
    // longer than the 30 boxes take on a loaded machine).
    MakeForm("asking", std::string(kPage) + kLayer +
                           "object CDynTimer Asker 160 100 190 130 layer=0 clsid=PellinX.TimerCtrl.1 "
                           "ocx.Period=100 event.1.Tick=\"MsgBox \\\"tick\\\"\"\n");
    const hosttest::SMeasuredRun run = Open("asking.dfn", {"--timeout", "60000"});
    ASSERT_EQ(run.status, 0) << run;
    // 30 within the window; on a loaded machine a tick's script, box and answer take long enough
    // that the first ticks may leave the window before the 31st, and a few more come in.
    const size_t boxes = CountLines(run.out, "box tick");
    EXPECT_GE(boxes, 30u) << run;
    EXPECT_LE(boxes, 45u) << run;
    const size_t told = run.out.find(kFormStopped);
    ASSERT_NE(told, std::string::npos) << run;
    EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << run;
    // A hosted control's event is its procedure's Ctl_ event.
    EXPECT_EQ(
        run.out.find(std::string(kFormStopped) +
                     "Asker, event Ctl_Tick, line 1\n"
                     "The script was stopped: the scripts showed boxes in more than 30 runs within 30 s"),
        told)
        << run;
    EXPECT_EQ(run.out.find("box tick", told), std::string::npos) << "no box after the stop";
}

TEST_F(QxHostHostile, TimersSlowerThanTheWindowOfBoxesAreStoppedOverWallTime)
{
    // A Tick that asks every 1.2 s or 5 s, each box answered at once, leaves the window of the
    // boxes' own time (30 runs within 30 s) behind; over wall time a form may show boxes in 30
    // runs within 10 minutes, answers included: the 31st tick is stopped before its box, some
    // 37 s or 155 s in, and the operator told once. The settle is longer than a tick, so that
    // qxhost waits for the next. Both run at once: the slow one sets the test's time.
    const struct
    {
        int period; // ms
        int settle;
    } cases[] = {{1200, 2000}, {5000, 6000}};
    std::vector<std::future<hosttest::SMeasuredRun>> runs;
    for (const auto& c : cases) {
        const std::string name = "asking" + std::to_string(c.period);
        MakeForm(name,
                 std::string(kPage) + kLayer +
                     "object CDynTimer Asker 160 100 190 130 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=" +
                     std::to_string(c.period) + " event.1.Tick=\"MsgBox \\\"tick\\\"\"\n");
        const std::vector<std::string> args{"--events",
                                            "--answer",
                                            "ok",
                                            "--size",
                                            "400x260",
                                            "--settle",
                                            std::to_string(c.settle),
                                            "--timeout",
                                            "240000",
                                            "--png",
                                            (*s_folder / (name + ".png")).string(),
                                            "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" +
                                                name + ".dfn"};
        runs.push_back(std::async(std::launch::async,
                                  [args] { return hosttest::RunMeasured(QXHOST_PROGRAM, args, 300); }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].period);
        const hosttest::SMeasuredRun run = runs[i].get();
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(CountLines(run.out, "box tick"), 30u) << run;
        const size_t told = run.out.find(kFormStopped);
        ASSERT_NE(told, std::string::npos) << run;
        EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << run;
        const std::string message = run.out.substr(told + std::string(kFormStopped).size());
        EXPECT_EQ(message.rfind("Asker, event Ctl_Tick, line ", 0), 0u) << run;
        EXPECT_NE(
            message.find("\nThe script was stopped: the scripts showed boxes in more than 30 runs within "
                         "10 min, answers included\n"),
            std::string::npos)
            << run;
        EXPECT_EQ(run.out.find("box tick", told), std::string::npos) << "no box after the stop";
    }
}
#endif

TEST_F(QxHostHostile, AFormThatAsksAtEachClickIsLeftAlone)
{
    // A confirmation a click, clicked six times as fast as qxhost clicks: every box is shown.
    MakeForm("confirm", std::string(kPage) + kLayer +
                            "object CBorderOb Start 10 10 90 90 layer=0 BackColor=255 "
                            "script.Click=\"MsgBox \\\"Start the pump?\\\"\"\n");
    std::vector<std::string> clicks;
    for (int i = 0; i < 6; ++i) {
        clicks.push_back("--click");
        clicks.push_back("50,50");
    }
    const hosttest::SMeasuredRun run = Open("confirm.dfn", clicks);
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(CountLines(run.out, "box Start the pump?"), 6u) << run;
    EXPECT_EQ(run.out.find(kFormStopped), std::string::npos) << run;
}

TEST_F(QxHostHostile, AScriptThatCancelsItsFormKeepsItsObjectsUntilItReturns)
{
    // The page's Cancel closes the form's frame; the box after it dispatches that close while the
    // script still holds the page and an object, which it uses once the box returns. The form
    // ends when the script has returned, and nothing it held is freed under it (the sanitizer
    // build reports a use after free and the host's status is not 0).
    const std::string script = "Dim p : Set p = Page1 : p.Cancel : MsgBox \\\"after\\\" : "
                               "MsgBox \\\"held \\\" & p.Color & \\\" \\\" & Start.BackColor";
    struct Case
    {
        const char* name;
        std::string where; // the page's or the object's script
        std::vector<std::string> more;
    };
    const Case cases[] = {
        {"cancelglobal", " script.Declarations=\"" + script + "\"", {}},
        {"cancelinit", " script.Initialize=\"" + script + "\"", {}},
        {"cancelclick", "", {"--click", "50,50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeForm(c.name, std::string(kPage) + c.where + kLayer +
                             "object CBorderOb Start 10 10 90 90 layer=0 BackColor=255" +
                             (c.where.empty() ? " script.Click=\"" + script + "\"" : std::string()) + "\n");
        const hosttest::SMeasuredRun run = Open(std::string(c.name) + ".dfn", c.more);
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_NE(BoxLines(run.out).find("box after\nbox held -1 255\n"), std::string::npos) << run;
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
        EXPECT_EQ(run.out.find(kFormStopped), std::string::npos) << run;
    }
}

TEST_F(QxHostHostile, AFormEndedOrReplacedUnderItsScriptWaitsForTheScriptToReturn)
{
    // Every way a form ends or is replaced, taken while its script has a box up (held through the
    // input's steps, or dispatched by the box's own loop): the script runs to its end with the
    // form's objects standing, the form ends after it, a navigation happens once after it, and
    // nothing is freed under the script (the sanitizer build reports a use after free and the
    // host's status is not 0). The window closed under the box stops the script instead: it
    // unwinds with its objects standing and shows nothing more.
    MakeForm("nextform", std::string(kPage) + " script.Declarations=\"MsgBox \\\"next\\\"\"" + kLayer);
    const std::string held = "MsgBox \\\"held \\\" & TypeName(p) & \\\" \\\" & Start.BackColor";
    enum EWhere { Click, Global, Tick };
    struct Case
    {
        const char* name;
        std::string script; // the Start object's Click, the page's global code, or a timer's Tick
        EWhere where;
        std::string input;  // the input file's steps
        const char* expect; // the boxes in order
    };
    const Case cases[] = {
        {"opendoc", "Dim p : Set p = Page1 : p.OpenDoc \\\"nextform.dfn\\\" : MsgBox \\\"asked\\\" : " + held,
         Click, "click 50 50\n", "box asked\nbox held Object 255\n"},
        {"opendoctwice",
         "Dim p : Set p = Page1 : p.OpenDoc \\\"nextform.dfn\\\" : p.OpenDoc \\\"nextform.dfn\\\" : "
         "MsgBox \\\"asked\\\" : " +
             held,
         Click, "click 50 50\n", "box asked\nbox held Object 255\n"},
        {"opendocclose",
         "Dim p : Set p = Page1 : p.OpenDoc \\\"nextform.dfn\\\" : MsgBox \\\"asked\\\" : " + held, Click,
         "box hold\nclick 50 50\nclose\n", "box asked\nbox answered\n"},
        {"clickclose", "Dim p : Set p = Page1 : MsgBox \\\"asked\\\" : " + held, Click,
         "box hold\nclick 50 50\nclose\n", "box asked\nbox answered\n"},
        // The window closed while the form is still opening: its global code's box is up.
        {"globalclose", "Dim p : Set p = Page1 : MsgBox \\\"asked\\\" : " + held, Global, "box hold\nclose\n",
         "box asked\nbox answered\n"},
        {"cancelclose", "Dim p : Set p = Page1 : p.Cancel : MsgBox \\\"asked\\\" : " + held, Click,
         "box hold\nclick 50 50\nclose\n", "box asked\nbox answered\n"},
        // A hosted control's event reaches the script from the control's own window.
        {"tickcancel", "Dim p : Set p = Page1 : p.Cancel : MsgBox \\\"asked\\\" : " + held, Tick,
         "wait 1500\n", "box asked\nbox held Object 255\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page =
            std::string(kPage) + (c.where == Global ? " script.Declarations=\"" + c.script + "\"" : "");
        std::string objects = "object CBorderOb Start 10 10 90 90 layer=0 BackColor=255";
        if (c.where == Click)
            objects += " script.Click=\"" + c.script + "\"";
        if (c.where == Tick)
            objects +=
                "\nobject CDynTimer Asker 160 100 190 130 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=200 "
                "event.1.Tick=\"" +
                c.script + "\"";
        MakeForm(c.name, page + kLayer + objects + "\n");
        const std::filesystem::path input = *s_folder / (std::string(c.name) + ".input");
        std::ofstream(input) << c.input;
        const hosttest::SMeasuredRun run = Open(std::string(c.name) + ".dfn", {"--input", input.string()});
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_NE(BoxLines(run.out).find(c.expect), std::string::npos) << run;
        if (c.input.find("close") != std::string::npos) {
            EXPECT_EQ(BoxLines(run.out).find("box held"), std::string::npos) << run;
        }
        EXPECT_LE(CountLines(run.out, "box next"), 1u) << run;
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
        EXPECT_EQ(run.out.find(kFormStopped), std::string::npos) << run;
    }
}

TEST_F(QxHostHostile, AFailingScriptIsToldToTheOperatorWithWhereItFailed)
{
    struct Case
    {
        const char* name;
        std::string description;
        const char* told; // after kFormStopped
        std::vector<std::string> more = {};
    };
    // Each entry is told at the author's own line, whatever the runtime wrote before it.
    const Case cases[] = {
        {"globalcode", std::string(kPage) + " script.Declarations=\"Dim a\\x0Aa = 1 / 0\"" + kLayer,
         "General code, line 2\nDivision by zero"},
        {"initialize",
         std::string(kPage) + kLayer +
             "object CTextOb Label1 20 20 200 50 layer=0 Text=\"Level\" script.Initialize=\"x = 1 / 0\"\n",
         "Label1, event Initialize, line 1\nDivision by zero"},
        {"initialize2",
         std::string(kPage) + kLayer +
             "object CTextOb Label1 20 20 200 50 layer=0 Text=\"Level\" script.Initialize=\"x = 1\\x0Ax = 1 "
             "/ 0\"\n",
         "Label1, event Initialize, line 2\nDivision by zero"},
        {"pageinitialize", std::string(kPage) + " script.Initialize=\"Call Missing()\"" + kLayer,
         "Page1, event Initialize, line 1\nType mismatch: 'Missing'"},
        {"click",
         std::string(kPage) + kLayer +
             "object CBorderOb Start 10 10 90 90 layer=0 BackColor=255 script.Click=\"x = 1\\x0Ax = 1 / "
             "0\"\n",
         "Start, event Click, line 2\nDivision by zero",
         {"--click", "50,50"}},
#ifdef QXHOST_PELLINX
        {"tick",
         std::string(kPage) + kLayer +
             "object CDynTimer Ticker 160 100 190 130 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=100 "
             "event.1.Tick=\"x = 1\\x0Ax = 1 / 0\"\n",
         "Ticker, event Ctl_Tick, line 2\nDivision by zero"},
#endif
        {"compile", std::string(kPage) + " script.Declarations=\"If x Then\"" + kLayer,
         "General code, line 2\nExpected 'End'"},
        {"timelimit", std::string(kPage) + " script.Declarations=\"Do : Loop\"" + kLayer,
         "General code, line 1\nThe script was stopped: it ran longer than its time limit"},
    };
    // The endless global code is stopped after 500 ms, not 5 s.
    SetScriptTimeLimit(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeForm(c.name, c.description);
        const hosttest::SMeasuredRun run = Open(std::string(c.name) + ".dfn", c.more);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_NE(run.out.find(std::string(kFormStopped) + c.told), std::string::npos) << run;
        // Once per form.
        const size_t told = run.out.find(kFormStopped);
        EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << run;
    }
    SetScriptTimeLimit(0);
}

TEST_F(QxHostHostile, InstancesTheScriptStillHoldsRunTheirTerminateAtTheEndWithinTheFormsLimits)
{
    // Kept and Other hold an instance each when qxhost closes the form: each Terminate runs then,
    // once, in the order of the variables; one that loops is stopped at the time limit and one
    // that asks for ever at the boxes of an entry, and qxhost ends normally.
    struct Case
    {
        const char* name;
        const char* terminate;
        std::vector<std::string> boxes; // the lines "box ..." in order
    };
    const Case cases[] = {
        {"terminate", "MsgBox \\\"end \\\" & Me.Name", {"box end kept", "box end other"}},
        {"endless", "Do : Loop", {}},
        {"asking",
         "Do : MsgBox \\\"x\\\" : Loop",
         {"box x", "box x", "box x", "box x", "box x", "box x", "box x", "box x", "box x", "box x"}},
    };
    SetScriptTimeLimit(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeForm(c.name, std::string(kPage) + " script.Declarations=\"Class Probe\\x0APublic Name\\x0A" +
                             "Sub Class_Terminate : " + c.terminate + " : End Sub\\x0AEnd Class\\x0A" +
                             "Set Kept = New Probe : Kept.Name = \\\"kept\\\"\\x0A" +
                             "Set Other = New Probe : Other.Name = \\\"other\\\"\"" + kLayer);
        const hosttest::SMeasuredRun run = Open(std::string(c.name) + ".dfn");
        ASSERT_EQ(run.status, 0) << run;
        std::vector<std::string> boxes;
        for (size_t at = run.out.find("box "); at != std::string::npos; at = run.out.find("box ", at + 1)) {
            if (at == 0 || run.out[at - 1] == '\n')
                boxes.push_back(run.out.substr(at, run.out.find('\n', at) - at));
        }
        EXPECT_EQ(boxes, c.boxes) << run;
        EXPECT_LT(run.seconds, 60.0) << "the end of the form does not hold qxhost";
    }
    SetScriptTimeLimit(0);
}

TEST_F(QxHostHostile, APumpDataScriptThatEntersItselfUntilTheStackIsSpentIsToldWhereItCalled)
{
    // Label1's PumpData pumps every view again, which runs Label1's PumpData again ...: the
    // entry that cannot begin for the stack fails at the call, as the operator is told, and the
    // viewer stays up.
    MakeForm("reenter", std::string(kPage) + kLayer +
                            "object CTextOb Label1 20 20 200 50 layer=0 Text=\"Level\" "
                            "script.PumpData=\"Frame1.PumpDataAll\"\n");
    const hosttest::SMeasuredRun run = Open("reenter.dfn");
    ASSERT_EQ(run.status, 0) << run;
    const size_t told = run.out.find(kFormStopped);
    ASSERT_NE(told, std::string::npos) << run;
    EXPECT_EQ(run.out.find(kFormStopped, told + 1), std::string::npos) << run;
    EXPECT_EQ(run.out.find(std::string(kFormStopped) + "Label1, event PumpData, line 1\nOut of stack space"),
              told)
        << run;
}

TEST_F(QxHostHostile, PumpDataScriptsEachWithinTheLimitAreStoppedAtTheFormsBudget)
{
    // A limit of 500 ms a script gives the form 1 s within 2 s; each object's PumpData takes
    // 300 ms of the pass, so the fourth passes the budget.
    SetScriptTimeLimit(500);
    std::string description = std::string(kPage) + kLayer;
    for (int i = 1; i <= 6; ++i)
        description +=
            "object CTextOb Slow" + std::to_string(i) + " 20 " + std::to_string(i * 30) + " 200 " +
            std::to_string(i * 30 + 25) +
            " layer=0 Text=\"Slow\" script.PumpData=\"t = Timer\\x0ADo While Timer >= t And Timer < t + "
            "0.3 : Loop\"\n";
    MakeForm("slow", description);
    const hosttest::SMeasuredRun run = Open("slow.dfn");
    SetScriptTimeLimit(0);
    ASSERT_EQ(run.status, 0) << run;
    const size_t told = run.out.find(kFormStopped);
    ASSERT_NE(told, std::string::npos) << run;
    const std::string message = run.out.substr(told + std::string(kFormStopped).size());
    EXPECT_NE(message.find(", event PumpData, line "), std::string::npos) << run;
    EXPECT_NE(message.find("\nThe script was stopped: the scripts ran longer than 1 s within 2 s"),
              std::string::npos)
        << run;
    EXPECT_LT(run.seconds, 60.0) << "the form does not hold the window for good";
}

} // namespace
