// The viewer's waits while an operator's qxhost serves the thread's messages, on the simulated
// unit: a script's box and input box, a set point's confirmation, its tag value dialog and its list
// of inputs, each held up (the input file's holds) while a form's timer or the operator does what
// a wait lets in: change or hide the objects the waiting frame holds and the station the write
// goes to, cancel the form, navigate, reload (F5), close the window, ask a second write, open
// another connection. No sanitizer report; the script finds its objects after its box, or, its
// window closed, shows nothing more; a write reaches the unit and station it was asked for, once,
// or is refused with its reason. And the
// control module's chart's own menu, under which the operator reloads or closes the form. And the
// viewer's own driver calls on a unit silent for them: a close waits for none longer than the stop
// bound, and a write is sent once.
#include "../../common/tests/toolrun.h"
#include "unitforms.h"

#include <gtest/gtest.h>

#ifdef QXHOST_PELLINX

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

constexpr const char* kUnit = R"(station 1
word 0x0010 1234
word 0x0011 1234
device family=5 name=NORTH
user "" level=2
)";

// Each wait is begun by a script that arms the form's timer first, so that the timer's next tick,
// which only a loop dispatches, comes inside the wait; the timer acts once (ACTION) and says so.
// The scripts read the page and an object after their box, or after the set point's dialog or
// list returned; the set points write 77 to 0x0010 (the typed one as typed, the list's second
// entry); Second writes 88 to 0x0011.
constexpr const char* kForm = R"(form type=2 text="Waits"
station 1 name="North" slave=1 port=@MODBUS@
tag 20 name="Setpoint" station=1 address=16 kind=0 type=1
tag 21 name="Other" station=1 address=17 kind=0 type=1
values portflag=1
page 400 260 viewer=1 script.Declarations="Dim armed"
layer 0 "Everyone"
object CActionButtonOb Confirmed 10 10 130 40 layer=0 Text="Confirmed" action=setpoint sp.tag=20 sp.formula="77" sp.confirm=1 sp.message="Write %new_value%?"
object CActionButtonOb Typed 10 50 130 80 layer=0 Text="Typed" action=setpoint sp.tag=20 sp.input=1 sp.formula="%user_input%"
object CActionButtonOb Pick 10 90 130 120 layer=0 Text="Pick" action=setpoint sp.tag=20 sp.input=0 sp.formula="%user_input%" sp.inputs=Low:11,High:77
object CActionButtonOb Second 10 130 130 160 layer=0 Text="Second" action=setpoint sp.tag=21 sp.formula="88"
object CBorderOb Start 150 10 230 80 layer=0 BackColor=255
object CTextOb ArmBox 250 10 390 40 layer=0 Text="Box" script.Click="armed = 1 : Dim p : Set p = Page1 : MsgBox \"asked\" : MsgBox \"held \" & TypeName(p) & \" \" & Start.BackColor"
object CTextOb ArmInput 250 50 390 80 layer=0 Text="Input" script.Click="armed = 1 : Dim p : Set p = Page1 : InputBox \"asked\" : MsgBox \"held \" & TypeName(p) & \" \" & Start.BackColor"
object CTextOb ArmConfirmed 250 90 390 120 layer=0 Text="Confirm" script.Click="armed = 1 : Confirmed.RunClick"
object CTextOb ArmTyped 250 130 390 160 layer=0 Text="Type" script.Click="armed = 1 : Typed.RunClick : MsgBox \"after \" & TypeName(Page1) & \" \" & Start.BackColor"
object CTextOb ArmPick 250 170 390 200 layer=0 Text="Pick" script.Click="armed = 1 : Pick.RunClick : MsgBox \"after \" & TypeName(Page1) & \" \" & Start.BackColor"
object CDynTimer Asker 160 200 190 230 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=100 event.1.Tick="If armed = 1 Then armed = 2 : ACTION : MsgBox \"acted\""
)";

constexpr const char* kNext = R"(form type=2 text="Next"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1 script.Initialize="MsgBox \"next\""
layer 0 "Everyone"
)";

// The waits: the object clicked to begin it, how the input file holds it up, and what it asks.
enum class EWait { Box, Input, Confirmed, Typed, Pick };
struct SWait
{
    EWait wait;
    const char* name;
    const char* click;
    const char* hold;
};
const SWait kWaits[] = {
    {EWait::Box, "box", "click 320 25", "box hold"},
    {EWait::Input, "input", "click 320 65", "dialog 0 ok hold"},
    {EWait::Confirmed, "confirmed", "click 320 105", "box hold"},
    {EWait::Typed, "typed", "click 320 145", "dialog 133 set 1002 77 ok hold"},
    {EWait::Pick, "pick", "click 320 185", "menu 2 hold"},
};

// What happens while the wait is up: the timer's ACTION, or the operator's steps inside it.
enum class EMeanwhile { Change, Cancel, Navigate, Reload, Close, SecondWrite, Connection };
struct SMeanwhile
{
    EMeanwhile what;
    const char* name;
    std::string action; // the timer's, with @NEXT@ for the next form's address
    std::string steps;  // the operator's, inside the wait
};

// A Modbus/TCP write request of the unit's log: its unit and first address.
struct SWrite
{
    int unit;
    int address;
};

std::vector<SWrite> Writes(const unitsim::CUnitSim& sim)
{
    std::vector<SWrite> writes;
    for (const unitsim::CRequestRecord& request : sim.RequestLog()) {
        const auto& b = request.bytes;
        if (b.size() > 9 && (b[7] == 6 || b[7] == 16))
            writes.push_back({b[6], b[8] << 8 | b[9]});
    }
    return writes;
}

size_t WritesTo(const std::vector<SWrite>& writes, int unit, int address)
{
    return size_t(std::count_if(writes.begin(), writes.end(),
                                [&](const SWrite& w) { return w.unit == unit && w.address == address; }));
}

// The box's text, its lines as --events prints them.
constexpr const char* kChanged = "box The value could not be written to the unit.\nThe connection to the unit "
                                 "changed after the value was asked";

constexpr const char* kDropped = "box The value could not be written to the unit.\nThe form was reloaded, left or "
                                 "closed before the value went out";

class QxHostWaits : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-waits", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX});
    }
    void SetUp() override { StartUnit(kUnit); }

    hosttest::SMeasuredRun Open(const std::string& form, const std::string& steps)
    {
        const std::filesystem::path input = *s_folder / (form + ".input");
        std::ofstream(input) << steps;
        const std::vector<std::string> args{"--events", "--answer",  "ok", "--size",
                                            "400x260",  "--settle",  "500", "--png",
                                            (*s_folder / (form + ".png")).string(),
                                            "--input",  input.string(),
                                            "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form +
                                                ".dfn"};
        // Its errors are read with its output: a sanitizer's report is seen.
        return hosttest::RunMeasured(QXHOST_PROGRAM, args, 180, true);
    }
};

TEST_F(QxHostWaits, WhatRunsInsideAWaitLeavesTheWaitingFrameWholeAndEachWriteWhereItWasAsked)
{
    const std::string next =
        "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/next.dfn";
    MakeForm("next", kNext);
    const SMeanwhile meanwhile[] = {
        // The objects the frames hold hidden (their windows go), the confirmed set point turned
        // into a link, the page's colour read after the box changed, the default station's
        // address changed: the write still goes to station 1, where it was asked.
        {EMeanwhile::Change, "change",
         "Typed.Visible = False : Pick.Visible = False : Confirmed.Visible = False : "
         "Confirmed.HyperlinkDestination = \\\"next.dfn\\\" : Start.BackColor = 65280 : DefaultStation.Id = 7",
         "wait 5000 for box acted\n"},
        {EMeanwhile::Cancel, "cancel", "Page1.Cancel", "wait 5000 for box acted\n"},
        {EMeanwhile::Navigate, "navigate", "Page1.HtmlWindow.open \\\"" + next + "\\\", \\\"_self\\\"",
         "wait 5000 for box acted\nwait 1500\n"},
        {EMeanwhile::Reload, "reload", "", "wait 5000 for box acted\nkey F5\nwait 1500\n"},
        {EMeanwhile::Close, "close", "", "wait 5000 for box acted\nclose\n"},
        {EMeanwhile::SecondWrite, "second", "Second.RunClick", "wait 5000 for box acted\nwait 1500\n"},
        {EMeanwhile::Connection, "connection", "CommunicationManager.OpenSocket \\\"127.0.0.1:@MODBUS@\\\"",
         "wait 5000 for box acted\nwait 1500\n"},
    };
    struct SCase
    {
        const SWait* wait;
        const SMeanwhile* meanwhile;
        std::string form;
    };
    std::vector<SCase> cases;
    for (const SMeanwhile& m : meanwhile) {
        std::string description = kForm;
        const std::string action = m.action.empty() ? std::string("armed = 2") : m.action;
        description.replace(description.find("ACTION"), 6, action);
        MakeForm(std::string("waits") + m.name, description);
        for (const SWait& w : kWaits)
            cases.push_back({&w, &m, std::string("waits") + m.name});
    }
    // A few at once: each run is a qxhost of its own, and the unit serves them all; what each
    // wrote is told apart by the unit's words, which each case sets again first, so they run in
    // groups that write nothing in common: one case of each wait at a time would share 0x0010,
    // so one at a time.
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.wait->name) + " while " + c.meanwhile->name);
        m_sim.SetWord(0x10, 1234);
        m_sim.SetWord(0x11, 1234);
        m_sim.ClearRequestLog();
        const hosttest::SMeasuredRun run =
            Open(c.form, std::string(c.wait->hold) + "\n" + c.wait->click + "\n" + c.meanwhile->steps);
        EXPECT_EQ(run.status, 0) << run;
        for (const char* report : {"ERROR: AddressSanitizer", "runtime error", "LeakSanitizer"})
            EXPECT_EQ(run.out.find(report), std::string::npos) << run;
        const std::string boxes = hosttest::BoxLines(run.out);
        const EMeanwhile what = c.meanwhile->what;
        if (c.wait->wait != EWait::Confirmed) {
            // The script's objects stand after its wait, as the timer left them; a script whose
            // window went under its wait goes no further and shows nothing.
            const std::string said = c.wait->wait == EWait::Box || c.wait->wait == EWait::Input ? "box held "
                                                                                                  : "box after ";
            if (what == EMeanwhile::Close)
                EXPECT_EQ(boxes.find(said), std::string::npos) << run;
            else
                EXPECT_NE(boxes.find(said + (what == EMeanwhile::Change ? "Object 65280\n" : "Object 255\n")),
                          std::string::npos)
                    << run;
        }
        const std::vector<SWrite> writes = Writes(m_sim);
        // Nothing goes to another station, and nothing twice.
        for (const SWrite& w : writes)
            EXPECT_EQ(w.unit, 1) << "a write to station " << w.unit << "\n" << run;
        EXPECT_LE(WritesTo(writes, 1, 0x10), 1u) << run;
        EXPECT_LE(WritesTo(writes, 1, 0x11), 1u) << run;
        const bool setPoint = c.wait->wait != EWait::Box && c.wait->wait != EWait::Input;
        const uint16_t word = m_sim.Word(0x10);
        if (!setPoint) {
            EXPECT_EQ(word, 1234) << run;
        } else if (what == EMeanwhile::Connection) {
            // Asked of the connection the form then closed: refused, the operator told why.
            EXPECT_EQ(word, 1234) << run;
            EXPECT_NE(run.out.find(kChanged), std::string::npos) << run;
        } else if (what == EMeanwhile::Close) {
            // The window went with the form before the answer: nothing is sent, nothing told.
            EXPECT_EQ(word, 1234) << run;
            EXPECT_EQ(run.out.find("box The value could not be written"), std::string::npos) << run;
        } else if (what == EMeanwhile::Change || what == EMeanwhile::SecondWrite) {
            EXPECT_EQ(word, 77) << run;
            EXPECT_EQ(WritesTo(writes, 1, 0x10), 1u) << run;
        } else {
            // The form ends or is replaced once the wait returned, and its worker with it: the
            // write asked in the wait is written, or goes unsent with the worker, told to the
            // form's window where it stays (a reload, a navigation); never another value.
            EXPECT_TRUE(word == 77 || word == 1234) << word << "\n" << run;
            if (word == 1234 && (what == EMeanwhile::Reload || what == EMeanwhile::Navigate)) {
                EXPECT_NE(run.out.find(kDropped), std::string::npos) << run;
            }
        }
        if (what == EMeanwhile::SecondWrite) {
            EXPECT_EQ(m_sim.Word(0x11), 88) << run;
            EXPECT_EQ(WritesTo(writes, 1, 0x11), 1u) << run;
        }
        if (what == EMeanwhile::Navigate) {
            EXPECT_NE(boxes.find("box next\n"), std::string::npos) << run;
        }
    }
}

TEST_F(QxHostWaits, AChartsMenuOutlivesTheFormItsOperatorReloadsOrClosesUnderIt)
{
    // The control module's chart opens its context menu from the chart's own window, outside any
    // entry into the form, yet within the form's window: the operator's F5 in the menu's loop
    // reloads the form once the menu and what its choice opens (the legend, the data view) ended;
    // closing the window ends the menu, the chart and its control go there, and the menu's choice
    // goes nowhere after.
    MakeForm("chart", R"(form type=2 text="Chart"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1 script.Initialize="MsgBox \"started\""
layer 0 "Everyone"
object CDynChart Trend 10 10 390 250 layer=0 clsid=PellinX.DynChartCtrl.1
)");
    const struct
    {
        const char* name;
        const char* steps;
    } cases[] = {
        {"reload, legend", "menu 32772 hold\nrclick 200 150\nkey F5\nwait 2000\n"},
        {"reload, data view", "menu 32823 hold\nrclick 200 150\nkey F5\nwait 2000\n"},
        {"close, legend", "menu 32772 hold\nrclick 200 150\nclose\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const hosttest::SMeasuredRun run = Open("chart", c.steps);
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_NE(run.out.find("menu answered\n"), std::string::npos) << run;
        for (const char* report : {"ERROR: AddressSanitizer", "runtime error", "LeakSanitizer"})
            EXPECT_EQ(run.out.find(report), std::string::npos) << run;
        // Reloaded after the menu, not under it.
        const std::vector<std::string> events = hosttest::LinesStartingWith(run.out, {"box ", "menu answered"});
        const bool reloads = std::string(c.name).rfind("reload", 0) == 0;
        std::vector<std::string> expected{"box started", "menu answered"};
        if (reloads)
            expected.push_back("box started");
        EXPECT_EQ(events, expected) << run;
    }
}

// A hosted control's dialog is a loop of the control's own window, which no entry into the form
// runs: a navigation, a form's Cancel or the window's close asked under it (a timer's script,
// armed by the control's RequestUserModification so that its next tick comes inside the dialog)
// waits for its answer as under the viewer's own set point dialog. The answer goes to the form it
// was asked for, once; the frame the dialog disabled is enabled again ("modal off" after the
// dialog's answer); the next form shows nothing before. Before, the next form loaded under the
// dialog, its OK wrote nothing without a word and the frame stayed disabled for the rest of the
// run.
TEST_F(QxHostWaits, AHostedControlsDialogHoldsANavigationOrCancelAsTheViewersOwnDoes)
{
    // The hosted controls' engine takes the unit's default station.
    m_sim.Stop();
    StartUnit((std::string(hosttest::kOperatorUnit) + "word 0x0010 1234\nword 0x0012 90\n").c_str());
    const std::string next = "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/next.dfn";
    MakeForm("next", kNext);
    const char* form = R"(form type=2 text="Hosted"
station 1 name="North" file="north.stn" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1 script.Declarations="Dim armed, read" script.Initialize="Cells.CellAddress(0, 0) = 18\x0ACells.CellType(0, 0) = 3\x0ACells.CellFormat(0, 0) = 4\x0ACells.CellWriteLevelReq(0, 0) = 1"
layer 0 "Everyone"
object CDynLabel Lbl 10 10 140 40 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=16 ocx.Type=3 ocx.WriteLevelReq=1 event.1.OnValueChanged="read = read Or 1 : If read = 3 Then MsgBox \"read\"" event.3.RequestUserModification="armed = 1"
object CDynGrid Cells 10 100 390 200 layer=0 clsid=PellinX.DynGridCtrl.1 ocx.RowsNb=1 event.1.OnValueChanged="read = read Or 2 : If read = 3 Then MsgBox \"read\"" event.4.RequestUserModification="armed = 1"
object CDynTimer Asker 160 50 190 80 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=100 event.1.Tick="If armed = 1 Then armed = 2 : ACTION : MsgBox \"acted\""
)";
    const struct
    {
        const char* name;
        const char* answer; // the dialog's, not held: the `hold` line keeps it up
        const char* click;
        const char* dialog; // its --events line
        int address;
        uint16_t written;
    } dialogs[] = {
        {"the label's number dialog", "dialog 203 set 201 77 ok", "click 70 25", "dialog 203", 0x10, 77},
        {"the grid's time dialog", "dialog 232 set 340 2 set 203 5 ok", "dblclick 200 150", "dialog 232", 0x12, 125},
    };
    enum class EAsk { Navigate, Cancel, Close };
    const struct
    {
        EAsk ask;
        const char* name;
        std::string action;
        const char* steps; // inside the dialog, once the timer acted
    } asks[] = {
        {EAsk::Navigate, "navigate", "Page1.HtmlWindow.open \\\"" + next + "\\\", \\\"_self\\\"", "wait 500\n"},
        {EAsk::Cancel, "cancel", "Page1.Cancel", "wait 500\n"},
        {EAsk::Close, "close", "armed = 2", "close\n"},
    };
    for (const auto& ask : asks) {
        std::string description = form;
        description.replace(description.find("ACTION"), 6, ask.action);
        MakeForm(std::string("hosted") + ask.name, description);
    }
    for (const auto& d : dialogs)
        for (const auto& ask : asks) {
            SCOPED_TRACE(std::string(d.name) + ", " + ask.name);
            m_sim.SetWord(0x10, 1234);
            m_sim.SetWord(0x12, 90);
            m_sim.ClearRequestLog();
            const hosttest::SMeasuredRun run =
                Open(std::string("hosted") + ask.name, "wait 10000 for box read\n" + std::string(d.answer) + "\nhold\n" + d.click +
                                                           "\nwait 5000 for box acted\n" + ask.steps +
                                                           "hold end\nwait 2000 for box next\n");
            EXPECT_EQ(run.status, 0) << run;
            for (const char* report : {"ERROR: AddressSanitizer", "runtime error", "LeakSanitizer"})
                EXPECT_EQ(run.out.find(report), std::string::npos) << run;
            const std::vector<std::string> events =
                hosttest::LinesStartingWith(run.out, {"box ", "dialog ", "modal ", "readystate "});
            const auto at = [&](const std::string& line) {
                return std::find(events.begin(), events.end(), line) - events.begin();
            };
            const std::vector<SWrite> writes = Writes(m_sim);
            for (const SWrite& w : writes)
                EXPECT_EQ(w.unit, 1) << "a write to station " << w.unit << "\n" << run;
            ASSERT_LT(at("modal on"), at("box acted")) << run;
            if (ask.ask == EAsk::Close) {
                // The window went with the dialog: nothing written or shown after.
                EXPECT_EQ(writes.size(), 0u) << run;
                EXPECT_EQ(hosttest::BoxLines(run.out), "box read\nbox acted\n") << run;
                continue;
            }
            // Answered under its own form, then the frame enabled, then the next form.
            EXPECT_EQ(WritesTo(writes, 1, d.address), 1u) << run;
            EXPECT_EQ(m_sim.Word(d.address), d.written) << run;
            const auto answered = at(d.dialog);
            ASSERT_LT(answered, std::ssize(events)) << run;
            EXPECT_LT(at("box acted"), answered) << run;
            EXPECT_EQ(std::count(events.begin(), events.end(), "modal off"), 1) << run;
            EXPECT_LT(answered, at("modal off")) << run;
            if (ask.ask == EAsk::Navigate) {
                EXPECT_LT(at("modal off"), at("box next")) << run;
                EXPECT_EQ(events.back(), "box next") << run;
            }
        }
}

// The viewer's own calls to a unit silent for them (a set point's write, the logon of a connection
// a script opened, a web form's station call and database download, which its worker asks of the
// unit's web server), a box held up while the operator closes the window: qxhost ends within the
// stop bound of the close, nothing is shown after it, and the call reached the unit once. Before,
// the close joined the worker behind the driver's time-outs (4 to 14 s), and the driver sent the
// write again on its next connection after the window went; a write told as not written had been
// sent twice.
TEST_F(QxHostWaits, AClosedFormWaitsForNoDriverCallPastTheStopBoundAndAWriteIsSentOnce)
{
    MakeForm("silentweb", R"(form type=1 text="Silent web"
page 400 260 viewer=1
layer 0 "Everyone"
object CActionButtonOb CallSouth 10 10 130 40 layer=0 Text="Call" action=call:SOUTH
object CActionButtonOb Download 10 50 130 80 layer=0 Text="Download" action=download:SOUTH
object CTextOb AskCall 150 10 390 40 layer=0 Text="Call" script.Click="CallSouth.RunClick : MsgBox \"asked\""
object CTextOb AskDownload 150 50 390 80 layer=0 Text="Download" script.Click="Download.RunClick : MsgBox \"asked\""
)");
    MakeForm("silentcall", R"(form type=2 text="Silent"
station 1 name="North" slave=1 port=@MODBUS@
tag 20 name="Setpoint" station=1 address=16 kind=0 type=1
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
object CActionButtonOb SetPoint 10 10 130 40 layer=0 Text="Set" action=setpoint sp.tag=20 sp.formula="77"
object CTextOb Write 150 10 390 40 layer=0 Text="Write" script.Click="SetPoint.RunClick : MsgBox \"asked\""
object CTextOb Logon 150 50 390 80 layer=0 Text="Logon" script.Click="CommunicationManager.OpenSocket \"127.0.0.1:@MODBUS@\" : MsgBox \"asked\""
)");
    const std::vector<uint8_t> write{0x06, 0x00, 0x10};
    const std::vector<uint8_t> logon{0x1F};
    const struct
    {
        const char* what;
        std::vector<uint8_t> silentFor; // a driver call's request
        int times; // of the fault; 0: every one
        int after; // the matching requests answered first (the form's own logon)
        std::string steps;
        bool closes;
        const char* form = "silentcall";
        const char* stalled = nullptr; // the web server's page that answers nothing meanwhile
    } cases[] = {
        // The unit answers the write's second sending: only a write sent again changes the word.
        {"a set point's write, the window closed", write, 1, 0, "box hold\nclick 270 25\nwait 1000\nclose\n", true},
        {"a script's connection's logon, the window closed", logon, 0, 1, "box hold\nclick 270 65\nwait 1000\nclose\n",
         true},
        {"a set point's write, told", write, 0, 0,
         "click 270 25\nwait 20000 for box \"The value could not be written to the unit.\"\n", false},
        {"a station call, the window closed", {}, 0, 0, "box hold\nclick 270 25\nwait 1000\nclose\n", true,
         "silentweb", "/system/callstation.bin"},
        {"a database download, the window closed", {}, 0, 0, "box hold\nclick 270 65\nwait 1000\nclose\n", true,
         "silentweb", "/system/downloaddb.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.SetWord(0x10, 1234);
        m_sim.ClearFaults();
        m_sim.ClearRequestLog();
        m_sim.ClearHttpLog();
        if (c.stalled) {
            // Longer than the close may take: the request is still unanswered when it ends.
            unitsim::CHttpFault stall;
            stall.path = c.stalled;
            stall.kind = unitsim::HttpFaultKind::Stall;
            stall.delay = std::chrono::milliseconds(6000);
            m_sim.InjectHttpFault(stall);
        } else {
            unitsim::CFault silent{unitsim::FaultKind::Silence, c.times};
            silent.after = c.after;
            silent.match = c.silentFor;
            m_sim.InjectFault(silent);
        }
        const std::filesystem::path input = *s_folder / "silentcall.input";
        std::ofstream(input) << c.steps;
        const tooltest::SToolRun run = tooltest::RunTool(
            "/bin/sh",
            {"-c", "exec \"$0\" \"$@\" 2>&1", QXHOST_PROGRAM, "--events", "--answer", "ok", "--settle", "500",
             "--size", "400x260", "--timeout", "60000", "--input", input.string(), "--png",
             (*s_folder / "silentcall.png").string(),
             "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + c.form + ".dfn"},
            {{"LC_ALL", "C"}, {"QT_QPA_PLATFORM", "offscreen"}}, "", {}, 90000);
        const auto end = std::chrono::steady_clock::now();
        m_sim.ClearFaults();
        const std::string out = run.Text();
        for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"})
            EXPECT_EQ(out.find(report), std::string::npos) << out;
        EXPECT_EQ(run.status, 0) << out;
        size_t requests = 0;
        for (const unitsim::CRequestRecord& request : m_sim.RequestLog()) {
            const auto& b = request.bytes;
            if (b.size() >= 7 + c.silentFor.size() && std::equal(c.silentFor.begin(), c.silentFor.end(), b.begin() + 7))
                ++requests;
        }
        if (!c.closes) {
            EXPECT_EQ(run.Count("box The value could not be written to the unit."), 1u) << out;
            EXPECT_EQ(requests, 1u) << out;
            EXPECT_EQ(m_sim.Word(0x10), 1234) << out;
            continue;
        }
        size_t asked = 0;
        while (asked < run.lines.size() && run.lines[asked] != "box asked")
            ++asked;
        ASSERT_LT(asked, run.lines.size()) << out;
        // The call was under way when the window closed: the unit heard it (the logon: the form's
        // own, then the script's); a write once. The web server logs a stalled request once its
        // stall ended.
        if (c.stalled) {
            const auto heard = [&] {
                size_t n = 0;
                for (const unitsim::CHttpLogRecord& record : m_sim.HttpLog())
                    n += record.target.rfind(std::string(c.stalled) + "?station=SOUTH", 0) == 0;
                return n;
            };
            const size_t logged = m_sim.HttpLog().size();
            if (heard() == 0)
                m_sim.WaitForHttpRequests(logged + 1, std::chrono::seconds(60));
            EXPECT_EQ(heard(), 1u) << out;
        } else if (c.silentFor == write) {
            EXPECT_EQ(requests, 1u) << out;
        } else {
            EXPECT_GE(requests, size_t(1 + c.after)) << out;
        }
        EXPECT_EQ(m_sim.Word(0x10), 1234) << out;
        for (size_t i = asked + 1; i < run.lines.size(); ++i)
            EXPECT_NE(run.lines[i].rfind("box ", 0) == 0 && run.lines[i] != "box answered", true)
                << "shown after the window went\n" << out;
        // The box's wait, then the close within the stop bound (2 s) and the program's end.
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(end - run.times[asked]).count(), 1000 + 2500)
            << out;
    }
}

TEST_F(QxHostWaits, WritesAFormDroppedAreToldOnceAndNothingShowsAfterTheWindowWent)
{
    // A set point's writes still waiting when the form loads again go unsent, and its window hears
    // of them once for the load, with how many: the operator's F5 is told so, uncharged (a script's
    // load counts it among the loaded form's boxes: qxhost_boxbudget_test). Told one box each, they
    // nested, each loop serving the next completion before it showed: a window closed inside the
    // innermost left the others to show after it, as it did for writes the unit refused.
    const std::string here = "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/";
    auto form = [](const std::string& tick) {
        return "form type=2 text=\"Dropped\"\n"
               "station 1 name=\"North\" slave=1 port=@MODBUS@\n"
               "tag 20 name=\"Setpoint\" station=1 address=16 kind=0 type=1\n"
               "values portflag=1\n"
               "page 400 260 viewer=1 script.Declarations=\"Dim n, i\"\n"
               "layer 0 \"Everyone\"\n"
               "object CActionButtonOb SetPoint 10 10 130 40 layer=0 Text=\"Set\" action=setpoint sp.tag=20 "
               "sp.formula=\"77\"\n"
               "object CTextOb Many 150 10 390 40 layer=0 Text=\"Many\" "
               "script.Click=\"For i = 1 To 15 : SetPoint.RunClick : Next\"\n"
               "object CDynTimer Asker 160 200 190 230 layer=0 clsid=PellinX.TimerCtrl.1 ocx.Period=100 "
               "event.1.Tick=\"n = n + 1\\x0AIf n = 3 Then\\x0A" +
               tick + "\\x0AEnd If\"\n";
    };
    const std::string fiveWrites = "For i = 1 To 5\\x0ASetPoint.RunClick\\x0ANext";
    const std::vector<uint8_t> write{0x06, 0x00, 0x10};
    const unitsim::CFault slow{unitsim::FaultKind::Delay, 0, std::chrono::milliseconds(100), 2, 0, write};
    const unitsim::CFault slower{unitsim::FaultKind::Delay, 0, std::chrono::milliseconds(1000), 2, 0, write};
    const unitsim::CFault refused{unitsim::FaultKind::Exception, 0, {}, 2, 0, write};
    const struct
    {
        const char* name;
        std::string tick; // at the timer's third tick; @SELF@ the form's own address
        unitsim::CFault fault;
        std::string steps;
        bool closes; // inside the first box; else the operator's F5 right after his click
    } rows[] = {
        {"droppedbyf5", "n = n", slower, "click 270 25\nkey F5\n", false},
        {"closeindropped", fiveWrites + "\\x0APage1.HtmlWindow.open \\\"@SELF@\\\", \\\"_self\\\"", slow,
         "box hold\nclose\n", true},
        {"closeinrefused", fiveWrites, refused, "box hold\nclose\n", true},
    };
    // The dropped writes' line, of one value or of several.
    constexpr const char* kToldDropped = "The form was reloaded, left or closed before ";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string tick = row.tick;
        if (const size_t at = tick.find("@SELF@"); at != std::string::npos)
            tick.replace(at, 6, here + row.name + ".dfn");
        MakeForm(row.name, form(tick));
        m_sim.ClearFaults();
        m_sim.ClearRequestLog();
        m_sim.SetWord(0x10, 1234);
        m_sim.InjectFault(row.fault);
        const std::filesystem::path input = *s_folder / (std::string(row.name) + ".input");
        std::ofstream(input) << row.steps;
        const hosttest::SMeasuredRun run = hosttest::RunMeasured(
            QXHOST_PROGRAM,
            {"--events", "--answer", "ok", "--size", "400x260", "--settle", "500", "--timeout", "60000",
             "--png", (*s_folder / (std::string(row.name) + ".png")).string(), "--input", input.string(),
             here + row.name + ".dfn"},
            120, true);
        m_sim.ClearFaults();
        const std::string& out = run.out;
        for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"})
            EXPECT_EQ(out.find(report), std::string::npos) << out;
        EXPECT_EQ(run.status, 0) << out;
        const std::vector<SWrite> writes = Writes(m_sim);
        if (!row.closes) {
            EXPECT_EQ(out.find(hosttest::kFormStopped), std::string::npos) << out;
            // Its line names how many values went unsent.
            EXPECT_EQ(hosttest::LinesStartingWith(out, {kToldDropped}).size(), 1u) << out;
            EXPECT_NE(out.find(" values went out: none of them was sent."), std::string::npos) << out;
            EXPECT_LE(writes.size(), 2u) << out;
            continue;
        }
        const std::vector<std::string> lines = hosttest::LinesStartingWith(out, {""});
        auto answered = std::find(lines.begin(), lines.end(), "box answered");
        ASSERT_NE(answered, lines.end()) << out;
        for (auto line = answered + 1; line != lines.end(); ++line)
            EXPECT_FALSE(line->rfind("box ", 0) == 0 || line->rfind("dialog ", 0) == 0)
                << "shown after the window went\n"
                << out;
        EXPECT_LE(writes.size(), 5u) << out;
    }
}

} // namespace

#endif
