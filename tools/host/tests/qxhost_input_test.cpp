// An operator's input to a form in qxhost, with the registered viewer on the simulated unit, as
// the form mode's input file gives it: the steps a form refuses, each with its line; F5, the
// viewer's reload key, opening the form again with its connection; and an edit and a slider on a
// form that records at each entry (AutoRecord 1): "75" typed and Enter, a thumb dragged end to
// end, each recorded once when the entry ends.
#include "unitforms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

// The demo's unit: family 5, a logon without a password grants level 2.
constexpr const char* kInputUnit = R"(station 1
word 0x0010 1234
device family=5 name=NORTH
user "" level=2
)";

class QxHostInput : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-input", {QXHOST_VIEWER, QXHOST_MULTIPELLIN}); }
    void SetUp() override { StartUnit(kInputUnit); }

    // The unit's form in qxhost, headless, boxes answered OK, the input file's steps run after it
    // settled; stderr with stdout when asked.
    SRun Run(const std::string& form, const std::string& input, bool withErrors = false)
    {
        const std::filesystem::path path = *s_folder / "steps.input";
        std::ofstream(path) << input;
        return RunCommand(Quote(QXHOST_PROGRAM) +
                          " --events --answer ok --size 400x260 --settle 1500 --input " +
                          Quote(path.string()) + " --png " + Quote((*s_folder / "out.png").string()) +
                          " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form +
                          (withErrors ? " 2>&1" : ""));
    }

    // The Modbus writes (functions 6 and 16, after the 7 bytes of the Modbus/TCP header) the unit
    // was sent.
    size_t UnitWrites() const
    {
        size_t writes = 0;
        for (const unitsim::CRequestRecord& request : m_sim.RequestLog())
            if (request.bytes.size() > 7 && (request.bytes[7] == 6 || request.bytes[7] == 16))
                ++writes;
        return writes;
    }
};

// An input file is outside input: a form's file is refused whole, with the line and status 2,
// before anything is shown, for a step a form does not take or one out of its bounds.
TEST_F(QxHostInput, AFormsInputFileIsRefusedWithTheLineItCannotTake)
{
    const struct
    {
        std::string input;
        const char* error;
    } cases[] = {
        {"click 10 20\nclick lbl 10 20\n", "line 2: click X Y (0 to 8192)"},
        {"rclick 10\n", "line 1: rclick X Y (0 to 8192)"},
        {"dblclick 8193 0\n", "line 1: dblclick X Y (0 to 8192)"},
        {"drag 10 20 30\n", "line 1: drag X1 Y1 X2 Y2 (0 to 8192)"},
        {"drag 10 20 30 -1\n", "line 1: drag X1 Y1 X2 Y2 (0 to 8192)"},
        {"wait 5\nkey F13\n", "line 2: key NAME [shift] [ctrl], NAME a key's VK_ name without VK_"},
        {"type\n", "line 1: type TEXT"},
        {"wait 600001\n", "line 1: wait MS [for box TEXT] (0 to 600000)"},
        {"wait 10 for lbl Click\n", "line 1: wait MS [for box TEXT] (0 to 600000)"},
        {"access 2\n",
         "line 1: access is a page's step: a form takes click, dblclick, rclick, drag, key, type, wait, "
         "close, hold, dialog, menu and box hold"},
        {"frame ok\n",
         "line 1: frame is a page's step: a form takes click, dblclick, rclick, drag, key, type, wait, "
         "close, hold, dialog, menu and box hold"},
        {"# a comment\n\nset lbl.Value=1\n",
         "line 3: set is a page's step: a form takes click, dblclick, rclick, drag, key, type, wait, "
         "close, hold, dialog, menu and box hold"},
        {"box ok\n", "line 1: box hold"},
        {"close now\n", "line 1: close"},
        {"hold 2\n", "line 1: hold [end]"},
        {"press 1 2\n", "line 1: unknown press"},
        {std::string(5000, 'k'), "line 1: too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        const SRun run = Run("none.dfn", c.input, true);
        EXPECT_EQ(run.status, 2) << run;
        EXPECT_NE(run.out.find(std::string("steps.input: ") + c.error + "\n"), std::string::npos) << run;
        EXPECT_EQ(run.out.find("readystate"), std::string::npos) << run;
    }
    // Actions need the headless run that carries them out; answers alone do not.
    const std::filesystem::path path = *s_folder / "click.input";
    std::ofstream(path) << "dialog 205 ok\nclick 10 10\n";
    const SRun windowed =
        RunCommand(Quote(QXHOST_PROGRAM) + " --input " + Quote(path.string()) + " none.dfn 2>&1");
    EXPECT_EQ(windowed.status, 2) << windowed;
    EXPECT_NE(windowed.out.find("line 2: steps other than answers need --png"), std::string::npos)
        << windowed;
}

// F5 is the viewer's reload key (its accelerator table 206): pressed in the form, the form opens
// again from the download the control holds and takes up its connection; the page goes on
// working. A key with no window to take it is told and ends with status 4, the picture written.
TEST_F(QxHostInput, FFiveReloadsTheFormAndItGoesOnWorking)
{
    MakeForm("reload", R"FORM(form type=2 text="Reload"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1 script.Initialize="MsgBox \"started\""
layer 0 "Everyone"
object CTextOb Read 20 20 180 50 layer=0 Text="Read" script.Click="MsgBox \"mode \" & CommunicationManager.CommMode"
)FORM");
    // The page away from the text takes the click, and with it the keys.
    const SRun run = Run("reload.dfn", "click 300 200\nkey F5\nclick 100 35\n");
    ASSERT_EQ(run.status, 0) << run;
    // Each box sounds as it shows.
    EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box ", "readystate ", "beep"}),
              (std::vector<std::string>{"readystate 1", "readystate 4", "beep", "box started", "beep",
                                        "box started", "beep", "box mode 1"}))
        << run;
    // The form was fetched once: a reload reads the download again.
    EXPECT_EQ(Requests("/reload.dfn").size(), 1u);

    std::filesystem::remove(*s_folder / "out.png");
    const SRun keyless = Run("reload.dfn", "key F5\n", true);
    EXPECT_EQ(keyless.status, 4) << keyless;
    EXPECT_NE(keyless.out.find("steps.input: line 1: no window has the focus and nothing was clicked"),
              std::string::npos)
        << keyless;
    EXPECT_EQ(hosttest::LinesStartingWith(keyless.out, {"box "}), std::vector<std::string>{"box started"})
        << keyless;
    EXPECT_TRUE(std::filesystem::exists(*s_folder / "out.png"));
}

// Answers for a dialog or menu that never shows are told by their lines; the run's status stays.
TEST_F(QxHostInput, AnswersForWhatNeverShowedAreToldByTheirLines)
{
    MakeForm("spare", R"FORM(form type=2 text="Spare"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
)FORM");
    const SRun run = Run("spare.dfn", "dialog 999 set 201 1234 ok\nmenu 32799\nclick 300 200\n", true);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("steps.input: line 1: no dialog 999 showed for this answer\n"), std::string::npos)
        << run;
    EXPECT_NE(run.out.find("steps.input: line 2: no menu showed for this answer\n"), std::string::npos) << run;
}

// A form that records at each entry (AutoRecord 1) with an edit and a slider bound to variables of
// its own: what the operator types is recorded once, when Enter ends it, and a thumb dragged from
// one end to the other once, when it is let go. The Change scripts run at each key and each move
// and note any value the variables took before the entry ended: none. The form's own variables
// stay the form's: nothing is written to the unit.
TEST_F(QxHostInput, AnEntryIsRecordedOnceWhenItEnds)
{
    MakeForm("entries", R"FORM(form type=2 text="Entries"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
local Amount long value="0"
local Level double value="0"
page 400 260 viewer=1 autorecord=1 script.Declarations="Dim Seen, Changes"
layer 0 "Everyone"
object CEditCtrlOb Entry 20 20 180 45 layer=0 ValueID=65280 script.Change="Changes = Changes + 1\x0AIf Amount.Value <> 0 Then Seen = Seen & \" \" & Amount.Value"
object CSliderRt Thumb 20 60 220 100 layer=0 ValueID=65281 MinimumEq=0 MaximumEq=10 script.Change="Changes = Changes + 1\x0AIf Level.Value <> 0 Then Seen = Seen & \" \" & Level.Value"
object CTextOb Show 20 200 180 230 layer=0 Text="Show" script.Click="MsgBox \"seen\" & Seen & \", \" & Changes & \" changes, now \" & Amount.Value & \" and \" & Level.Value"
)FORM");
    m_sim.ClearRequestLog();
    const SRun run =
        Run("entries.dfn", "click 100 32\ntype 75\nkey RETURN\ndrag 24 80 216 80\nclick 100 215\n");
    ASSERT_EQ(run.status, 0) << run;
    // Seven changes: two keys and the thumb's five moves (its release, where the last move left
    // it, moves it no more); the variables took nothing before each entry ended.
    EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}),
              std::vector<std::string>{"box seen, 7 changes, now 75 and 10"})
        << run;
    EXPECT_EQ(UnitWrites(), 0u);
}

} // namespace
