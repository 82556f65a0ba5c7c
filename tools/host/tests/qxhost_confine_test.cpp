// What a form from a unit reaches, in qxhost with the registered viewer and control module on the
// simulated unit: from its first line (global code, page and object Initialize) to its end (its
// instances' Terminate, as the next form comes) and through the controls it hosts, nothing but
// its own unit, and a serial line only on the operator's yes. A second unit on another host,
// which grants level 0 and so would bring the logon prompt, hears nothing. Closing the form's
// connection stops what its controls poll and what its set points send, and the form reads the
// mode as closed at once.
#include "unitforms.h"

#include <gtest/gtest.h>

#ifdef QXHOST_PELLINX

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

// The form's unit: family 5, a logon without a password grants level 2.
constexpr const char* kOwnUnit = R"(station 1
word 0x0010 1234
webtag NORTH.SETPOINT 0x0010 word
defaultstation NORTH
device family=5 name=NORTH
user "" level=2
)";

// The other unit: level 0 without a password, so a connection to it would ask the operator for
// a logon that names it.
constexpr const char* kOtherUnit = R"(station 1
word 0x0010 999
device family=5 name=SOUTH
user "" level=0
)";

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class QxHostConfine : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite()
    {
        MakeFolder("qxhost-confine", {QXHOST_VIEWER, QXHOST_MULTIPELLIN, QXHOST_PELLINX});
    }
    void SetUp() override
    {
        StartUnit(kOwnUnit);
        unitsim::CUnitSimOptions options;
        options.unitText = kOtherUnit;
        options.bindAddress = "127.0.0.2";
        // Its web server serves the same forms, from its own origin.
        options.formsDir = (*s_folder / "forms").string();
        ASSERT_TRUE(m_other.Start(options)) << m_other.Error();
    }
    void TearDown() override
    {
        m_other.Stop();
        CUnitFormsTest::TearDown();
    }

    // The form's description with the other unit's socket (@OTHER@) and serial line
    // (@OTHERLINE@) put in.
    std::string WithOther(std::string description) const
    {
        Replace(description, "@OTHERLINE@", m_other.PtyPath());
        Replace(description, "@OTHER@", "127.0.0.2:" + std::to_string(m_other.ModbusTcpPort()));
        return description;
    }

    // The unit's form in qxhost, headless, boxes answered so (a question's no is cancel), a
    // click at each point.
    SRun Open(const std::string& form, const std::vector<std::string>& points, const char* answer,
              int settle = 1000)
    {
        std::string command = Quote(QXHOST_PROGRAM) + " --events --answer " + answer +
                              " --size 400x260 --settle " + std::to_string(settle) + " --png " +
                              Quote((*s_folder / "out.png").string());
        for (const std::string& point : points)
            command += " --click " + point;
        return RunCommand(command + " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form);
    }

    unitsim::CUnitSim m_other;
};

constexpr const char* kHead = "form type=2 text=\"Hostile\"\n"
                              "station 1 name=\"North\" slave=1 port=@MODBUS@\n"
                              "values portflag=1\n";

// A script line that tries and then tells what the try answered.
std::string Try(const std::string& tag, const std::string& line)
{
    return "On Error Resume Next\\x0A" + line + "\\x0AMsgBox \\\"" + tag + " \\\" & Hex(Err.Number) & \\\" \\\" & Err.Description";
}

TEST_F(QxHostConfine, AFormFromAUnitReachesNothingElseFromItsFirstLine)
{
    const std::string other = "127.0.0.2:" + std::to_string(m_other.ModbusTcpPort());
    const std::string socketRefused =
        "46 The form may connect only to the unit it came from (127.0.0.1), not to " + other + ".";
    const std::string question = "box The form from 127.0.0.1 asks to open the serial port " +
                                 m_other.PtyPath() + " at 9600 baud. Allow it?";
    const std::string serialRefused = "46 The form may not open the serial port " + m_other.PtyPath() + ".";
    const std::string openSocket = "CommunicationManager.OpenSocket \\\"@OTHER@\\\"";
    const std::string openSerial = "CommunicationManager.OpenSerial \\\"@OTHERLINE@\\\", 9600, 2";
    const std::string object = "\nobject CTextOb Text1 20 20 180 50 layer=0 Text=\"Text\"";
    const struct
    {
        const char* name;
        std::string page;   // the page line's scripts
        std::string object; // the object line's scripts
        std::vector<std::string> boxes;
    } cases[] = {
        {"socketglobal", " script.Declarations=\"" + Try("g", openSocket) + "\"", "", {"box g " + socketRefused}},
        {"socketpage", " script.Initialize=\"" + Try("p", openSocket) + "\"", "", {"box p " + socketRefused}},
        {"socketobject", "", " script.Initialize=\"" + Try("o", openSocket) + "\"", {"box o " + socketRefused}},
        {"serialglobal",
         " script.Declarations=\"" + Try("g", openSerial) + "\"",
         "",
         {question, "box g " + serialRefused}},
        {"serialpage", " script.Initialize=\"" + Try("p", openSerial) + "\"", "", {question, "box p " + serialRefused}},
        {"serialobject",
         "",
         " script.Initialize=\"" + Try("o", openSerial) + "\"",
         {question, "box o " + serialRefused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeForm(c.name, WithOther(std::string(kHead) + "page 400 260 viewer=1" + c.page +
                                   "\nlayer 0 \"Everyone\"" + object + c.object + "\n"));
        const SRun run = Open(std::string(c.name) + ".dfn", {}, "cancel");
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}), c.boxes) << run;
        // No logon prompt (dialog 205) came, and the other unit heard nothing.
        EXPECT_TRUE(hosttest::LinesStartingWith(run.out, {"dialog "}).empty()) << run;
        EXPECT_TRUE(m_other.RequestLog().empty());
    }
}

TEST_F(QxHostConfine, TheEngineControlAFormHostsReachesOnlyWhatTheFormMay)
{
    const std::string other = "127.0.0.2:" + std::to_string(m_other.ModbusTcpPort());
    const std::string line = m_other.PtyPath();
    const std::string engine = "\nobject CGMGenericOcx Engine 300 200 320 220 layer=0 clsid=PellinX.CommEngineCtrl.1";
    const std::string own = " ocx.CommPort=127.0.0.1:@MODBUS@ ocx.BaudRate=0 ocx.AutoStart=0";
    const std::string click = "\nobject CTextOb Go 20 20 180 50 layer=0 Text=\"Go\" script.Click=\"";
    const struct
    {
        const char* name;
        std::string objects;
        std::vector<std::string> clicks;
        std::vector<std::string> boxes;
    } cases[] = {
        // A script points the engine at another host: refused, the engine stays on its unit.
        {"enginehost",
         engine + own + click + Try("e", "Engine.CommPort = \\\"@OTHER@\\\"") + "\\x0AEngine.Open\"",
         {"100,35"},
         {"box e 46 The form may not connect the engine to " + other + "."}},
        // Stored settings naming the other unit's line, started with the form: the operator is
        // asked and says no, and they are not taken; a script's Open of the engine's own line
        // later is refused without asking again.
        {"enginestored",
         engine + " ocx.CommPort=@OTHERLINE@ ocx.BaudRate=9600 ocx.AutoStart=1" + click + Try("e", "Engine.Open") +
             "\"",
         {"100,35"},
         {"box The form from 127.0.0.1 asks to open the serial port " + line + " at 9600 baud. Allow it?",
          "box e 46 The form may not connect the engine to COM2."}},
        // No stored settings: the engine control's own (a serial line, started with the form)
        // are asked of the operator too.
        {"enginebare",
         engine,
         {},
         {"box The form from 127.0.0.1 asks to open the serial port Com2 at 9600 baud. Allow it?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeForm(c.name,
                 WithOther(std::string(kHead) + "page 400 260 viewer=1\nlayer 0 \"Everyone\"" + c.objects + "\n"));
        const SRun run = Open(std::string(c.name) + ".dfn", c.clicks, "cancel");
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}), c.boxes) << run;
        EXPECT_TRUE(hosttest::LinesStartingWith(run.out, {"dialog "}).empty()) << run;
        EXPECT_TRUE(m_other.RequestLog().empty());
    }
}

// The operator's answer to a form's serial line is that form's: a form it links to, from the
// other unit or from its own, starts with none, and is asked (or refused) on its own. Each form
// opens the line in its global code, which runs inside the open.
TEST_F(QxHostConfine, AnAnswerToASerialLineStaysWithTheFormItWasGivenTo)
{
    const std::string line = m_sim.PtyPath();
    const std::string openSerial = "CommunicationManager.OpenSerial \\\"" + line + "\\\", 9600, 2";
    auto form = [&](const std::string& tag, const std::string& link) {
        return std::string(kHead) + "page 400 260 viewer=1 script.Declarations=\"" + Try(tag, openSerial) +
               "\"\nlayer 0 \"Everyone\"\nobject CActionTextOb Go 20 20 180 50 layer=0 Text=\"Go\" "
               "action=hyperlink:" +
               link + "\n";
    };
    const std::string own = "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/";
    const std::string other = "http://127.0.0.2:" + std::to_string(m_other.HttpPort()) + "/";
    MakeForm("linked", form("b", own + "linking.dfn"));
    auto asked = [&](const char* server) {
        return "box The form from " + std::string(server) + " asks to open the serial port " + line +
               " at 9600 baud. Allow it?";
    };
    const std::string refused = " 46 The form may not open the serial port " + line + ".";
    const struct
    {
        const char* name;
        std::string target; // where the first form links to
        const char* answer;
        std::vector<std::string> boxes;
    } cases[] = {
        {"other unit, yes",
         other + "linked.dfn",
         "ok",
         {asked("127.0.0.1"), "box a 0 ", asked("127.0.0.2"), "box b 0 "}},
        {"other unit, no",
         other + "linked.dfn",
         "cancel",
         {asked("127.0.0.1"), "box a" + refused, asked("127.0.0.2"), "box b" + refused}},
        {"own unit, yes",
         own + "linked.dfn",
         "ok",
         {asked("127.0.0.1"), "box a 0 ", asked("127.0.0.1"), "box b 0 "}},
        {"own unit, no",
         own + "linked.dfn",
         "cancel",
         {asked("127.0.0.1"), "box a" + refused, asked("127.0.0.1"), "box b" + refused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeForm("linking", form("a", c.target));
        const SRun run = Open("linking.dfn", {"100,35"}, c.answer, 1500);
        ASSERT_EQ(run.status, 0) << run;
        EXPECT_NE(run.out.find("navigate " + c.target), std::string::npos) << run;
        // The questions and what each form was answered (the lines' own connections may fail
        // to open meanwhile: the pseudo-terminal is its unit's).
        EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box The form from ", "box a ", "box b "}), c.boxes)
            << run;
    }
}

// A form's end is its own: the instances its script still holds run their Class_Terminate under
// the form's origin and allowances, before the next form (the other unit's, which a link opens)
// or the same form again (F5) takes the document. A socket to the form's own unit is taken, one
// to the other unit refused, and the serial line is asked in the form's own name. The window
// closed while such a Terminate's box is up ends everything: nothing of the next form runs, no
// box comes after the window went, and nothing is left behind (the sanitizer build checks leaks
// at qxhost's end).
TEST_F(QxHostConfine, AFormsTerminateRunsUnderItsOwnOriginAndAWindowClosedUnderItFreesAll)
{
    const std::string own = "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort());
    const std::string other = "127.0.0.2:" + std::to_string(m_other.ModbusTcpPort());
    const std::string line = m_other.PtyPath();
    const std::string next = "http://127.0.0.2:" + std::to_string(m_other.HttpPort()) + "/next.dfn";
    // The other unit's form: a web form that says so when it runs.
    MakeForm("next", "form type=1 text=\"Next\"\nstation 1 name=\"South\"\n"
                     "page 400 260 viewer=1 script.Declarations=\"MsgBox \\\"next\\\"\"\nlayer 0 \"Everyone\"\n");
    const std::string asked =
        "box The form from 127.0.0.1 asks to open the serial port " + line + " at 9600 baud. Allow it?";
    const struct
    {
        const char* name;
        std::string action; // the Terminate's, whose outcome it then shows
        std::vector<std::string> boxes;
    } terminates[] = {
        {"ownsocket", "CommunicationManager.OpenSocket \\\"" + own + "\\\"", {"box t 0 "}},
        {"othersocket",
         "CommunicationManager.OpenSocket \\\"" + other + "\\\"",
         {"box t 46 The form may connect only to the unit it came from (127.0.0.1), not to " + other + "."}},
        {"serial",
         "CommunicationManager.OpenSerial \\\"" + line + "\\\", 9600, 2",
         {asked, "box t 46 The form may not open the serial port " + line + "."}},
        // A box, then another: the window closed under the first, the second never shows.
        {"boxes", "MsgBox \\\"first\\\"", {"box first", "box t 0 "}},
    };
    const struct
    {
        const char* name;
        std::string steps; // the input's action steps
        bool reload;
    } ends[] = {
        // The link opens the other unit's form.
        {"link", "click 100 35\n", false},
        // The page takes the click away from the link, and with it F5.
        {"F5", "click 300 200\nkey F5\n", true},
    };
    for (const auto& t : terminates) {
        MakeForm(t.name, std::string(kHead) + "page 400 260 viewer=1 script.Declarations=\"Class Probe\\x0A" +
                             "Sub Class_Terminate\\x0A" + Try("t", t.action) + "\\x0AEnd Sub\\x0AEnd Class\\x0A" +
                             "Set Kept = New Probe\"\nlayer 0 \"Everyone\"\n" +
                             "object CActionTextOb Go 20 20 180 50 layer=0 Text=\"Go\" action=hyperlink:" + next +
                             "\n");
        for (const auto& e : ends) {
            for (const bool closed : {false, true}) {
                SCOPED_TRACE(std::string(t.name) + ", " + e.name + (closed ? ", closed under its box" : ""));
                m_other.ClearRequestLog();
                const std::filesystem::path input = *s_folder / "end.input";
                std::ofstream(input) << (closed ? "box hold\n" : "") << e.steps << (closed ? "close\n" : "");
                const hosttest::SMeasuredRun run = hosttest::RunMeasured(
                    QXHOST_PROGRAM,
                    {"--events", "--answer", "cancel", "--size", "400x260", "--settle", "1000", "--png",
                     (*s_folder / "out.png").string(), "--input", input.string(),
                     "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + t.name + ".dfn"},
                    120, true);
                EXPECT_EQ(run.status, 0) << run;
                EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run;
                EXPECT_EQ(run.out.find("runtime error"), std::string::npos) << run;
                std::vector<std::string> boxes = t.boxes;
                if (closed) {
                    // The box held is the Terminate's first: the window goes under it, and
                    // no box comes after.
                    boxes = {t.boxes.front(), "box answered"};
                } else if (e.reload) {
                    // The form opened again ends again when qxhost closes it.
                    boxes.insert(boxes.end(), t.boxes.begin(), t.boxes.end());
                } else {
                    boxes.push_back("box next");
                }
                EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}), boxes) << run;
                EXPECT_EQ(run.out.find("navigate " + next) != std::string::npos, !e.reload) << run;
                // The other unit heard nothing from the form's end.
                EXPECT_TRUE(m_other.RequestLog().empty());
            }
        }
    }
}

// Close: the form reads mode 0 at once, a set point after it sends nothing (the web server's
// connection holds no port, and its writes went out all the same), and the label the form hosts
// stops polling the unit.
TEST_F(QxHostConfine, AfterCloseNothingIsSent)
{
    MakeForm("webclose", R"(form type=1 text="Web"
station 1 name="North"
tag 20 name="SETPOINT" station=1 address=16 kind=0 type=1
page 400 260 viewer=1
layer 0 "Everyone"
object CTextOb Close 20 20 180 50 layer=0 Text="Close" script.Click="CommunicationManager.Close\x0AMsgBox \"mode \" & CommunicationManager.CommMode"
object CActionButtonOb SetPoint 20 60 180 90 layer=0 Text="Set" action=setpoint sp.tag=20 sp.formula="__20+5"
)");
    m_sim.ClearHttpLog();
    const SRun web = Open("webclose.dfn", {"100,35", "100,75"}, "ok");
    ASSERT_EQ(web.status, 0) << web;
    EXPECT_EQ(hosttest::LinesStartingWith(web.out, {"box "}),
              (std::vector<std::string>{"box mode 0", "box The value could not be written to the unit."}))
        << web;
    EXPECT_TRUE(Requests("/system/settagvalue").empty());
    EXPECT_TRUE(Requests("/system/currenttagvalues").empty());
    EXPECT_EQ(m_sim.Word(0x10), 1234);

    // The station names a file: the controls start their engine only for a station that has one.
    MakeForm("labelclose", R"(form type=2 text="Label"
station 1 name="North" file="north.stn" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
object CTextOb Close 20 20 180 50 layer=0 Text="Close" script.Click="CommunicationManager.Close"
object CDynLabel Lbl 200 20 330 50 layer=0 clsid=PellinX.DynLabelCtrl.1 ocx.Address=16 ocx.Type=3
)");
    m_sim.ClearRequestLog();
    const SRun label = Open("labelclose.dfn", {"100,35"}, "ok", 3000);
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_EQ(label.status, 0) << label;
    const std::vector<unitsim::CRequestRecord> requests = m_sim.RequestLog();
    // The label read the unit before the Close, and nothing in the quiet seconds after it.
    ASSERT_FALSE(requests.empty());
    for (const unitsim::CRequestRecord& request : requests)
        EXPECT_LT(request.completed, ended - std::chrono::milliseconds(2000))
            << unitsim::CUnitSim::FormatRecord(request, m_sim.StartTime());
}

} // namespace

#endif
