// What runs while a hosted control's frame waits, in a form as an operator meets it in qxhost with
// the registered viewer and control modules on the simulated unit: the grid's waits (the
// operator's typed write, the unit's list of choices for a Choice cell, a script's Cellvalue put)
// held open by the input file's `hold` while the unit answers late, and inside it a script that
// cuts and grows the rows or removes the column, or the window closed, which lets the viewer go of
// the grid while its frame still waits. No sanitizer report, nothing shown after the window went,
// and the write reaches its register once or not at all; on a unit silent for the request, the
// window closed inside ends the run within the stop bound. And a script whose window closed inside
// its wait (a label's or a cell's put, a set point's dialog, an InputBox): whatever it does next
// shows and sends nothing.
#include "../../common/tests/toolrun.h"
#include "unitforms.h"

#include <gtest/gtest.h>

#ifdef QXHOST_PELLINX

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

constexpr uint16_t kCellWord = 0x0400;
constexpr uint16_t kCellChoice = 0x0440;
// The words of a hosted label, a set point asked by its dialog, a set point of a constant and a
// second label.
constexpr uint16_t kLabelWord = 0x0401;
constexpr uint16_t kSetPointWord = 0x0402;
constexpr uint16_t kSecondWord = 0x0403;
constexpr uint16_t kOtherWord = 0x0404;
constexpr uint16_t kActionWord = 0x0405;

// A wait of the grid, the cell it is of, and the unit's request that answers late
// (its bytes from the function code on).
struct SFormWait
{
    const char* what;
    uint16_t address;   // the cell's register
    int type;           // and type
    std::string before; // the input before the hold
    std::string held;   // the step held open
    std::vector<uint8_t> late;
};

// What a script or the operator does meanwhile.
struct SFormMeanwhile
{
    const char* what;
    std::string steps;
    bool closes;
};

class QxHostGridWaits : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-gridwaits", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX});
    }
    void SetUp() override
    {
        std::string unit = std::string(hosttest::kOperatorUnit);
        for (const uint16_t word :
             {kCellWord, kLabelWord, kSetPointWord, kSecondWord, kOtherWord, kActionWord})
            unit += "word " + std::to_string(word) + " 100\n";
        unit += "oscstring " + std::to_string(kCellChoice) + " \"Auto\"\nlist " +
                std::to_string(kCellChoice) + " first=2 width=8 \"Off\" \"Manual\" \"Auto\" \"Service\"\n";
        StartUnit(unit.c_str());
    }

    // A form of one grid of one cell (the whole of its lower half) and the buttons a script
    // changes it with: Rows (cut to none, then grown past what the cells held) and Remove (the
    // column), and Put (a script's write of 55).
    // A form of one grid of one cell (the whole of its lower half, bound by the page's Initialize
    // as a form's script binds it: the cell's register and type, write level 1) and the buttons a
    // script changes it with: Rows (cut to none, then grown past what the cells held), Remove (the
    // column), and Put (a script's write of 55).
    static std::string Form(uint16_t address, int type)
    {
        return "form type=2 text=\"Waits\"\n"
               "station 1 name=\"North\" file=\"north.stn\" slave=1 port=@MODBUS@\nvalues portflag=1\n"
               "page 400 200 viewer=1 script.Initialize=\"Cells.CellAddress(0, 0) = " +
               std::to_string(address) + "\\x0ACells.CellType(0, 0) = " + std::to_string(type) +
               "\\x0ACells.CellWriteLevelReq(0, 0) = 1\"\nlayer 0 \"Everyone\"\n"
               "object CDynGrid Cells 10 10 390 110 layer=0 clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=1 "
               "event.1.OnValueChanged=\"If Cells.RowsNb = 1 Then MsgBox \\\"value\\\"\"\n"
               "object CBorderOb Rows 10 150 90 190 layer=0 BackColor=255 "
               "script.Click=\"Cells.RowsNb = 0\\x0ACells.RowsNb = 40\"\n"
               "object CBorderOb Remove 110 150 190 190 layer=0 BackColor=255 "
               "script.Click=\"Cells.Columns.Remove 0\"\n"
               "object CBorderOb Put 210 150 290 190 layer=0 BackColor=255 "
               "script.Click=\"On Error Resume Next\\x0ACells.Cellvalue(0, 0) = 55\"\n";
    }

    // The grid's form with what a script may reach after its wait: a label Lbl and another,
    // Other; a set point Typed that asks its value by its dialog, one Second of a constant, a link
    // to `next`; and Go, a set point button (99 to its word) whose press (Enter: it has the focus)
    // runs `script` (description quoting) under On Error Resume Next, then its own write.
    static std::string ThenForm(const std::string& next, const std::string& script)
    {
        const auto word = [](uint16_t address) { return std::to_string(address); };
        const auto label = [&](const char* name, int left, uint16_t address) {
            return "object CDynLabel " + std::string(name) + " " + std::to_string(left) + " 115 " +
                   std::to_string(left + 50) +
                   " 145 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=" + word(address) +
                   " ocx.Type=3 ocx.WriteLevelReq=1\n";
        };
        std::string form = Form(kCellWord, 3);
        // Go has the focus once the form is live, for the operator's Enter.
        const std::string ready = "MsgBox \\\"value\\\"";
        form.insert(form.find(ready) + ready.size(), " : Go.SetFocus");
        form.insert(form.find("values "),
                    "tag 20 name=\"Setpoint\" station=1 address=" + word(kSetPointWord) +
                        " kind=0 type=1\ntag 21 name=\"Second\" station=1 address=" + word(kSecondWord) +
                        " kind=0 type=1\ntag 22 name=\"Action\" station=1 address=" + word(kActionWord) +
                        " kind=0 type=1\n");
        return form + label("Lbl", 280, kLabelWord) + label("Other", 340, kOtherWord) +
               "object CActionButtonOb Typed 10 115 90 145 layer=0 Text=\"Typed\" action=setpoint sp.tag=20 "
               "sp.input=1 sp.formula=\"%user_input%\"\n"
               "object CActionButtonOb Second 100 115 180 145 layer=0 Text=\"Second\" action=setpoint "
               "sp.tag=21 sp.formula=\"88\"\n"
               "object CActionButtonOb Link 190 115 270 145 layer=0 Text=\"Link\" action=hyperlink:" +
               next + "\n" +
               "object CActionButtonOb Go 310 150 390 190 layer=0 Text=\"Go\" action=setpoint sp.tag=22 "
               "sp.formula=\"99\" script.Click=\"On Error Resume Next\\x0A" +
               script + "\"\n";
    }

    SRun Run(const std::string& steps)
    {
        const std::filesystem::path input = *s_folder / "steps.input";
        std::ofstream(input) << steps;
        return RunCommand("LC_ALL=C timeout 300 " + Quote(QXHOST_PROGRAM) +
                          " --events --answer ok --settle 500 --size 400x200 --input " +
                          Quote(input.string()) + " --png " + Quote((*s_folder / "out.png").string()) +
                          " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/gridwaits.dfn 2>&1");
    }

    // The writes of the unit's log (Modbus/TCP: after the 7 bytes of the header, the function and
    // the first register) of one word.
    size_t WritesTo(uint16_t address) const
    {
        size_t writes = 0;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() >= 10 && (b[7] == 6 || b[7] == 16) && (b[8] << 8 | b[9]) == address)
                ++writes;
        }
        return writes;
    }
};

// The grid's waits.
const std::vector<SFormWait>& FormWaits()
{
    static const std::vector<uint8_t> wordWrite = {0x06, uint8_t(kCellWord >> 8), uint8_t(kCellWord)};
    static const std::vector<uint8_t> choices = {0x04, uint8_t(kCellChoice >> 8), uint8_t(kCellChoice), 0x00,
                                                 0xFF};
    // The cell: its row fills the lower half of the grid.
    static const std::vector<SFormWait> waits = {
        {"the operator's typed write", kCellWord, 3, "click 200 85\nkey RETURN\ntype 77\n", "key RETURN\n",
         wordWrite},
        // The cell is the grid's current one from the start: a click opens its list.
        {"the cell's list of choices", kCellChoice, 6, "", "click 200 85\n", choices},
        {"a script's Cellvalue put", kCellWord, 3, "", "click 250 170\n", wordWrite},
    };
    return waits;
}

TEST_F(QxHostGridWaits, AHostedGridsFrameThatWaitsOutlivesWhatAScriptOrAClosedWindowTakesFromIt)
{
    const SFormMeanwhile meanwhiles[] = {
        {"a script cuts and grows the rows", "click 50 170\n", false},
        {"a script removes the column", "click 150 170\n", false},
        {"the window closed", "close\n", true},
    };
    for (const SFormWait& wait : FormWaits()) {
        MakeForm("gridwaits", Form(wait.address, wait.type));
        for (const SFormMeanwhile& meanwhile : meanwhiles) {
            SCOPED_TRACE(std::string(wait.what) + ", meanwhile " + meanwhile.what);
            m_sim.ClearFaults();
            m_sim.ClearRequestLog();
            m_sim.InjectFault(
                {unitsim::FaultKind::Delay, 1, std::chrono::milliseconds(900), 2, 0, wait.late});
            const SRun run = Run("wait 20000 for box value\n" + wait.before + "hold\n" + wait.held +
                                 meanwhile.steps + "hold end\nwait 300\n");
            for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"})
                EXPECT_EQ(run.out.find(report), std::string::npos) << run;
            EXPECT_EQ(run.status, 0) << run;
            const size_t on = run.out.find("hold on\n");
            ASSERT_NE(on, std::string::npos) << "the step did not wait\n" << run;
            if (meanwhile.closes) {
                EXPECT_EQ(run.out.find("box ", on), std::string::npos) << "shown after the window went\n"
                                                                       << run;
            }
            EXPECT_LE(WritesTo(wait.address), 1u) << run;
        }
    }
}

// The grid's context menu is a wait too: its command goes to the cell it was opened on, as that
// cell was bound. A script run while the menu is up (a button clicked inside it) gives the cell
// another length or removes its column: the menu's "Change the value..." is refused with 5570,
// opens no editor and writes nothing; with nothing changed it is not refused.
TEST_F(QxHostGridWaits, TheGridsMenuCommandGoesToTheCellAsItWasBound)
{
    const struct
    {
        const char* what;
        std::string steps; // run while the menu is up
        bool refused;
    } cases[] = {
        {"nothing", "", false},
        {"a script gives the cell another length", "click 350 170\n", true},
        {"a script removes the column", "click 150 170\n", true},
    };
    MakeForm("gridwaits", Form(kCellWord, 3) +
                              "object CBorderOb Length 300 150 390 190 layer=0 BackColor=255 "
                              "script.Click=\"Cells.CellLengthMax(0, 0) = 20\"\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearRequestLog();
        m_sim.SetWord(kCellWord, 100);
        const SRun run = Run("wait 20000 for box value\nmenu 1000 hold\nrclick 200 85\n" + c.steps +
                             "hold end\nwait 300\ntype 77\nkey RETURN\nwait 300\n");
        EXPECT_EQ(run.status, 0) << run;
        const size_t on = run.out.find("menu answered\n");
        if (on == std::string::npos) {
            ADD_FAILURE() << "the menu was not held\n" << run;
            continue;
        }
        EXPECT_EQ(run.out.find("box The value is not written: its cell or label was removed", on) !=
                      std::string::npos,
                  c.refused)
            << run;
        if (c.refused) {
            EXPECT_EQ(WritesTo(kCellWord), 0u) << run;
            EXPECT_EQ(m_sim.Word(kCellWord), 100) << run;
        }
    }
}

// The form's window closed inside each of the grid's waits while the unit stays silent for the
// request it waits for: the frame's wait ends as the window goes and the engine's stop does not
// wait for the writer's driver call, so qxhost ends within the stop bound (2 s) of the close,
// nothing shown after it. Before, it ended some 5 s later.
TEST_F(QxHostGridWaits, AFormClosedInsideAWaitOnASilentUnitEndsWithinTheStopBound)
{
    for (const SFormWait& wait : FormWaits()) {
        SCOPED_TRACE(wait.what);
        MakeForm("gridwaits", Form(wait.address, wait.type));
        m_sim.ClearFaults();
        unitsim::CFault silent{unitsim::FaultKind::Silence, 0};
        silent.match = wait.late;
        m_sim.InjectFault(silent);
        const std::filesystem::path input = *s_folder / "steps.input";
        std::ofstream(input) << "wait 20000 for box value\n" + wait.before + "hold\n" + wait.held +
                                    "close\nhold end\n";
        const tooltest::SToolRun run = tooltest::RunTool(
            "/bin/sh",
            {"-c", "exec \"$0\" \"$@\" 2>&1", QXHOST_PROGRAM, "--events", "--answer", "ok", "--settle", "500",
             "--size", "400x200", "--input", input.string(), "--png", (*s_folder / "out.png").string(),
             "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/gridwaits.dfn"},
            {{"LC_ALL", "C"}, {"QT_QPA_PLATFORM", "offscreen"}}, "", {}, 60000);
        const auto end = std::chrono::steady_clock::now();
        m_sim.ClearFaults();
        const std::string out = run.Text();
        for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"})
            EXPECT_EQ(out.find(report), std::string::npos) << out;
        EXPECT_EQ(run.status, 0) << out;
        size_t on = 0;
        while (on < run.lines.size() && run.lines[on] != "hold on")
            ++on;
        ASSERT_LT(on, run.lines.size()) << "the step did not wait\n" << out;
        for (size_t i = on; i < run.lines.size(); ++i)
            EXPECT_NE(run.lines[i].rfind("box ", 0), 0u) << "shown after the window went\n" << out;
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(end - run.times[on]).count(), 2500)
            << out;
    }
}

// A form's script whose wait the window closed under goes no further: after a label's or a cell's
// put waiting for the late unit, a set point's dialog or an InputBox, each held while the window
// is closed, whatever the script would do next (a box, an input box, a control's about box, the
// serial line's question, a navigation, another write through the form's connection or a hosted
// label) shows nothing and sends nothing, nor does the button's own write after its script; the
// write under way is left to end on its writer.
TEST_F(QxHostGridWaits, AScriptWhoseWindowClosedInsideItsWaitShowsAndSendsNothingMore)
{
    const std::string next = "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/next.dfn";
    const struct
    {
        const char* what;
        std::string script; // the wait
        std::string held;   // the input: the wait held open, the window closed inside
        std::string marker; // the line qxhost printed just before the close
        std::vector<uint8_t> late;
    } waits[] = {
        {"a label's Value put",
         "Lbl.Value = 55",
         "hold\nkey RETURN\nclose\n",
         "hold on\n",
         {0x06, uint8_t(kLabelWord >> 8), uint8_t(kLabelWord)}},
        {"a cell's Cellvalue put",
         "Cells.Cellvalue(0, 0) = 55",
         "hold\nkey RETURN\nclose\n",
         "hold on\n",
         {0x06, uint8_t(kCellWord >> 8), uint8_t(kCellWord)}},
        {"a set point's dialog",
         "Typed.RunClick",
         "dialog 133 set 1002 77 ok hold\nkey RETURN\nclose\n",
         "dialog 133\n",
         {}},
        {"an InputBox",
         "x = InputBox(\\\"asked\\\")",
         "dialog 0 ok hold\nkey RETURN\nclose\n",
         "dialog 0\n",
         {}},
    };
    const struct
    {
        const char* what;
        std::string script;
    } thens[] = {
        {"a MsgBox", "MsgBox \\\"after\\\""},
        {"an InputBox", "x = InputBox(\\\"again\\\")"},
        {"a control's about box", "Lbl.AboutBox"},
        {"the serial line's question", "CommunicationManager.OpenSerial \\\"COM7\\\", 9600, 2"},
        {"the page's open", "Page1.HtmlWindow.open \\\"" + next + "\\\", \\\"_self\\\""},
        {"a link", "Link.RunClick"},
        {"a set point's write", "Second.RunClick"},
        {"a label's write", "Other.Value = 66"},
    };
    for (const auto& wait : waits) {
        for (const auto& then : thens) {
            SCOPED_TRACE(std::string(wait.what) + " waits, then " + then.what);
            MakeForm("gridwaits", ThenForm(next, wait.script + "\\x0A" + then.script));
            m_sim.ClearFaults();
            m_sim.ClearRequestLog();
            if (!wait.late.empty())
                m_sim.InjectFault(
                    {unitsim::FaultKind::Delay, 1, std::chrono::milliseconds(900), 2, 0, wait.late});
            const SRun run = Run("wait 20000 for box value\n" + wait.held);
            for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"})
                EXPECT_EQ(run.out.find(report), std::string::npos) << run;
            EXPECT_EQ(run.status, 0) << run;
            const size_t closed = run.out.find(wait.marker);
            if (closed == std::string::npos) {
                ADD_FAILURE() << "the wait was not held\n" << run;
                continue;
            }
            const std::vector<std::string> after = hosttest::LinesStartingWith(
                run.out.substr(closed + wait.marker.size()), {"box ", "dialog ", "navigate ", "menu "});
            for (const std::string& line : after)
                EXPECT_TRUE(line == "dialog answered" || line == "box answered")
                    << "shown after the window went: " << line << "\n"
                    << run;
            // The write under way ends on its writer, once at most; none is asked after the close.
            EXPECT_LE(WritesTo(kLabelWord), 1u) << run;
            EXPECT_LE(WritesTo(kCellWord), 1u) << run;
            EXPECT_EQ(WritesTo(kSetPointWord), 0u) << run;
            EXPECT_EQ(WritesTo(kSecondWord), 0u) << run;
            EXPECT_EQ(WritesTo(kOtherWord), 0u) << run;
            EXPECT_EQ(WritesTo(kActionWord), 0u) << run;
        }
    }
}

} // namespace

#endif
