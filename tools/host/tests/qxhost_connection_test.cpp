// What a downloaded form may do with the viewer's connection, and what the operator is told when
// a form cannot be opened, in qxhost with the registered module on the simulated unit: a form's
// script reaches only the unit it came from, asks before a serial port and is refused on a no;
// open errors name the form's address and what the server did wrong; the downloaded copy is gone
// once the form is open, even when the viewer is killed; help without a help file says so.
#include "unitforms.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;
namespace fs = std::filesystem;

// The demo's unit: family 5, a logon without a password grants level 2.
constexpr const char* kConnectionUnit = R"(station 1
word 0x0010 1234
device family=5 name=NORTH
user "" level=2
)";

// A type-2 form whose texts, clicked, ask the script's "CommunicationManager" for another host, another
// port of its own unit and a serial port (the line given by @SERIAL@), and one that reads the
// connection the viewer holds for the form.
constexpr const char* kConnectionForm = R"FORM(form type=2 text="Connection"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
object CTextOb Other 20 20 180 50 layer=0 Text="Other" script.Click="On Error Resume Next\x0ACommunicationManager.OpenSocket \"10.0.0.99:502\"\x0AMsgBox \"other \" & Hex(Err.Number) & \" \" & Err.Description"
object CTextOb Near 20 60 180 90 layer=0 Text="Near" script.Click="CommunicationManager.OpenSocket \"127.0.0.1:1\""
object CTextOb Serial 20 100 180 130 layer=0 Text="Serial" script.Click="On Error Resume Next\x0ACommunicationManager.OpenSerial \"@SERIAL@\", 9600, 2\x0AMsgBox \"serial \" & Hex(Err.Number) & \" \" & Err.Description"
object CTextOb Read 20 140 180 170 layer=0 Text="Read" script.Click="MsgBox \"type \" & CommunicationManager.Type & \" at \" & CommunicationManager.TcpIpAddress & \" port \" & CommunicationManager.PortName & \" mode \" & CommunicationManager.CommMode"
)FORM";

constexpr const char* kOther = "100,35";
constexpr const char* kNear = "100,75";
constexpr const char* kSerial = "100,115";
constexpr const char* kRead = "100,155";

// The downloaded copies ("OV...") in a folder.
std::vector<std::string> DownloadedCopies(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind("OV", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

class QxHostConnection : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-connection", {QXHOST_VIEWER, QXHOST_MULTIPELLIN}); }
    void SetUp() override
    {
        StartUnit(kConnectionUnit);
        m_temp = *s_folder /
                 ("tmp-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(m_temp);
    }

    std::string Url(const std::string& form) const
    {
        return "http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/" + form;
    }
    // The form in qxhost, headless, its temporary files in the test's own folder, with a click at
    // each point; the events and, with trace, the traced lines of the resource strings.
    SRun Open(const std::string& form, const std::vector<std::string>& points, const char* answer = "ok",
              bool trace = false, const std::string& options = "")
    {
        std::string command = "TMPDIR=" + Quote(m_temp.string()) + (trace ? " QX_TRACE=util " : " ") +
                              Quote(QXHOST_PROGRAM) + " --events --answer " + answer +
                              " --size 400x260 --settle 1000 " + options + " --png " +
                              Quote((*s_folder / "out.png").string());
        for (const std::string& point : points)
            command += " --click " + point;
        return RunCommand(command + " " + Url(form) + (trace ? " 2>&1" : ""));
    }
    void MakeConnectionForm()
    {
        std::string description = kConnectionForm;
        const size_t at = description.find("@SERIAL@");
        description.replace(at, 8, m_sim.PtyPath());
        MakeForm("connection", description);
    }

    fs::path m_temp;
};

TEST_F(QxHostConnection, AFormsScriptReachesOnlyTheUnitItCameFrom)
{
    MakeConnectionForm();
    const std::string own = "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort());
    const SRun run = Open("connection.dfn", {kOther, kRead, kNear, kRead}, "ok", true);
    ASSERT_EQ(run.status, 0) << run;
    const std::vector<std::string> expected = {
        // Another host: a script error the form can read ("permission denied"), and nothing
        // changes.
        "box other 46 The form may connect only to the unit it came from (127.0.0.1), not to 10.0.0.99:502.",
        "box type 1 at " + own + " port COM1 mode 1",
        // Another port of its own unit is the form's to choose (here one where nothing answers).
        "box The connection 127.0.0.1:1 could not be opened.",
        // Refused: the form has no connection, and says so.
        "box type 1 at 127.0.0.1:1 port COM1 mode 0",
    };
    EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}), expected) << run;
    // The script engine's name for the form's script is in the bundle.
    EXPECT_EQ(run.out.find("unknown resource string id"), std::string::npos) << run;
}

TEST_F(QxHostConnection, ASerialPortOpensOnlyWhenTheOperatorSaysYes)
{
    MakeConnectionForm();
    const std::string own = "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort());
    const std::string question = "box The form from 127.0.0.1 asks to open the serial port " +
                                 m_sim.PtyPath() + " at 9600 baud. Allow it?";
    // No: refused, and not asked again; the form keeps its socket.
    const SRun refused = Open("connection.dfn", {kSerial, kSerial, kRead}, "cancel");
    ASSERT_EQ(refused.status, 0) << refused;
    const std::string refusal =
        "box serial 46 The form may not open the serial port " + m_sim.PtyPath() + ".";
    EXPECT_EQ(
        hosttest::LinesStartingWith(refused.out, {"box "}),
        (std::vector<std::string>{question, refusal, refusal, "box type 1 at " + own + " port COM1 mode 1"}))
        << refused;
    // Yes: the form's connection is the unit's serial line.
    const SRun allowed = Open("connection.dfn", {kSerial, kRead}, "ok");
    ASSERT_EQ(allowed.status, 0) << allowed;
    EXPECT_EQ(hosttest::LinesStartingWith(allowed.out, {"box "}),
              (std::vector<std::string>{question, "box serial 0 ",
                                        "box type 0 at " + own + " port " + m_sim.PtyPath() + " mode 1"}))
        << allowed;
}

// What the script reads of its connection.
constexpr const char* kReadScript =
    "MsgBox \\\"type \\\" & CommunicationManager.Type & \\\" at \\\" & "
    "CommunicationManager.TcpIpAddress & \\\" mode \\\" & CommunicationManager.CommMode";

// CommMode says whether the form has a connection: not after the script closed a web form's
// connection, which holds no port (a refused open: AFormsScriptReachesOnlyTheUnitItCameFrom).
// The forms' station makes the logon follow the open, so the host knows when they settled.
TEST_F(QxHostConnection, CommModeIsZeroAfterAWebFormsClose)
{
    MakeForm("webclose", std::string(R"(form type=1 text="Web"
station 1 name="North"
page 400 260 viewer=1
layer 0 "Everyone"
object CTextOb Read 20 20 180 50 layer=0 Text="Read" script.Click=")") +
                             kReadScript + R"("
object CTextOb Close 20 60 180 90 layer=0 Text="Close" script.Click="CommunicationManager.Close"
)");
    const SRun web = Open("webclose.dfn", {"100,35", "100,75", "100,35"});
    ASSERT_EQ(web.status, 0) << web;
    const std::string unit = "127.0.0.1:" + std::to_string(m_sim.HttpPort());
    EXPECT_EQ(
        hosttest::LinesStartingWith(web.out, {"box "}),
        (std::vector<std::string>{"box type 2 at " + unit + " mode 1", "box type 2 at " + unit + " mode 0"}))
        << web;
}

// A web form's address goes to the unit as it is, "/" and ":" and all, so that a unit reading the
// query raw finds it; the station the unit names for it is where a set point by name writes.
TEST_F(QxHostConnection, AWebFormsPathReachesTheUnitAsItIsAndASetPointByNameWritesToItsStation)
{
    const std::string form = Url("webpath.dfn");
    std::string error;
    ASSERT_TRUE(m_sim.LoadUnitText(std::string(kConnectionUnit) +
                                       "word 0x0011 0\n"
                                       "webtag NORTH.SETPOINT 0x0010 word\n"
                                       "webtag SOUTH.SETPOINT 0x0011 word\n"
                                       "defaultstation NORTH\n"
                                       "defaultstation SOUTH path=\"" +
                                       form + "\"\n",
                                   &error))
        << error;
    MakeForm("webpath", R"(form type=1 text="Web"
station 1 name="North"
page 400 260 viewer=1
layer 0 "Everyone"
object CActionButtonOb Set 20 20 180 50 layer=0 Text="Set" action=setpoint sp.tagname="SETPOINT" sp.formula="77"
)");
    const SRun run = Open("webpath.dfn", {"100,35"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(Requests("/system/getdefaultstation.bin"),
              std::vector<std::string>{"/system/getdefaultstation.bin?path=" + form});
    EXPECT_EQ(m_sim.Word(0x0011), 77);
    EXPECT_EQ(m_sim.Word(0x0010), 1234);
}

TEST_F(QxHostConnection, OpenErrorsNameTheFormsAddressAndWhatTheServerDidWrong)
{
    MakeForm("plain", R"(form type=2 text="Plain"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 200 100 viewer=1
layer 0 "Everyone"
)");
    std::ofstream(*s_folder / "forms" / "bad.dfn") << "this is no form";
    // Version words above 1000.
    std::ofstream(*s_folder / "forms" / "new.dfn", std::ios::binary)
        << std::string("\xE9\x03\x00\x00\x04\x00\x00\x00", 8);
    const size_t plainSize = fs::file_size(*s_folder / "forms" / "plain.dfn");
    struct SCase
    {
        const char* name;
        const char* form;
        std::optional<unitsim::HttpFaultKind> fault;
        std::optional<size_t> length;
        std::vector<std::string> boxTexts; // in the one box shown; none: no box
        int status;                        // 5: the form did not load
    };
    const std::string invalid = "The server returned an invalid or unrecognized response.";
    const SCase cases[] = {
        {"not a form", "bad.dfn", {}, {}, {"Failed to open document \"" + Url("bad.dfn") + "\"."}, 5},
        {"a version too high",
         "new.dfn",
         {},
         {},
         {Url("new.dfn") + " is not a form file of a version this viewer can read."},
         5},
        {"a reply that is not HTTP",
         "plain.dfn",
         unitsim::HttpFaultKind::NotHttp,
         {},
         {"The form " + Url("plain.dfn") + " cannot be loaded.", invalid},
         5},
        {"two lengths",
         "plain.dfn",
         unitsim::HttpFaultKind::TwoLengths,
         {},
         {"The form " + Url("plain.dfn") + " cannot be loaded.", invalid},
         5},
        {"the same length twice", "plain.dfn", unitsim::HttpFaultKind::TwoLengths, plainSize, {}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) {
            unitsim::CHttpFault fault;
            fault.path = std::string("/") + c.form;
            fault.kind = *c.fault;
            fault.length = c.length;
            m_sim.InjectHttpFault(fault);
        }
        const SRun run = Open(c.form, {});
        ASSERT_EQ(run.status, c.status) << run;
        const std::vector<std::string> boxes = hosttest::LinesStartingWith(run.out, {"box "});
        if (c.boxTexts.empty()) {
            EXPECT_TRUE(boxes.empty()) << run;
        } else {
            EXPECT_EQ(boxes.size(), 1u) << run;
            for (const std::string& text : c.boxTexts)
                EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run;
        }
        // Never the downloaded copy, never a protocol it did not use.
        EXPECT_EQ(run.out.find(m_temp.string()), std::string::npos) << run;
        EXPECT_EQ(run.out.find("recognized protocol"), std::string::npos) << run;
        EXPECT_EQ(DownloadedCopies(m_temp), std::vector<std::string>{});
        m_sim.ClearFaults();
    }
}

// A form that does not load: qxhost ends with 5 and says why on its error output (the box's
// text on one line), and its picture shows the viewer's whole text, not a cut one. A form the
// unit does not have, and a unit whose web server is gone.
TEST_F(QxHostConnection, AFormThatDoesNotLoadEndsWith5AndSaysWhy)
{
    struct SCase
    {
        const char* form;
        bool unitGone;
    };
    const fs::path picture = *s_folder / "failed.png";
    for (const SCase c : {SCase{"missing.dfn", false}, SCase{"start.dfn", true}}) {
        const std::string url = Url(c.form);
        SCOPED_TRACE(url);
        if (c.unitGone)
            m_sim.Stop();
        fs::remove(picture);
        const SRun run =
            RunCommand(Quote(QXHOST_PROGRAM) + " --answer ok --size 400x260 --settle 300 --png " +
                       Quote(picture.string()) + " " + Quote(url) + " 2>&1");
        EXPECT_EQ(run.status, 5) << run;
        EXPECT_NE(run.out.find("qxhost: the form did not load: The form " + url + " cannot be loaded. "),
                  std::string::npos)
            << run;
        // The failure's code as the 32-bit value it is.
        EXPECT_NE(run.out.find(c.unitGone ? " (0x80072efd)\n" : "404. (0x800c0005)\n"), std::string::npos)
            << run;
        // The viewer's text of a form it has not, centred: its ink keeps clear of the picture's
        // sides and is wider than the default box of 200 pixels that used to cut it.
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(picture.string())));
        const QRgb back = image.pixel(2, 2);
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != back) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0) << "no text";
        EXPECT_GT(left, 20);
        EXPECT_LT(right, image.width() - 20);
        EXPECT_GT(right - left, 200);
    }
}

// A form that asks its unit for something (the logon of its tags' connection) and hears nothing
// from it read nothing: qxhost writes the picture, then ends with 5 and says why on its error
// output, whatever the form's boxes said (a refused port's box alone ended 0). A form without a
// tag asks nothing, and a form whose unit answered once read something: both end 0 on a unit
// that answers them no more. The viewer retries a failed logon: a unit that answers the retry
// read something however soon the form settled, and the verdict is the connection's the form's
// script left it on.
TEST_F(QxHostConnection, AFormWhoseUnitAnswersNothingEndsWith5AndSaysWhy)
{
    const std::string port = std::to_string(m_sim.ModbusTcpPort());
    // @PORT@: where the form's station is; "Again" opens the form's connection anew, as its
    // script may on its own unit; "Near" opens a port nothing listens at.
    const std::string tagged = R"(form type=2 text="Tagged"
station 1 name="North" slave=1 port=@PORT@
tag 20 name="Setpoint" station=1 address=16 kind=0 type=1
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
object CTextOb Again 20 20 180 50 layer=0 Text="Again" script.Click="CommunicationManager.OpenSocket \"127.0.0.1:@MODBUS@\""
object CTextOb Near 20 60 180 90 layer=0 Text="Near" script.Click="CommunicationManager.OpenSocket \"127.0.0.1:1\""
)";
    const auto formAt = [&](std::string description, const std::string& at) {
        description.replace(description.find("@PORT@"), 6, at);
        return description;
    };
    MakeForm("tagged", formAt(tagged, port));
    // Nothing listens at port 1.
    MakeForm("refusedport", formAt(tagged, "1"));
    MakeForm("untagged", R"(form type=2 text="Untagged"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
)");
    // Logons are the unit's function 0x1F; `times` of them meet the fault (0: every one), after
    // `after` passed.
    const auto logons = [](unitsim::FaultKind kind, int times = 0, int after = 0) {
        unitsim::CFault fault{kind};
        fault.times = times;
        fault.after = after;
        fault.exceptionCode = 0x84;
        fault.match = {0x1F};
        return fault;
    };
    struct SCase
    {
        const char* name;
        const char* form;
        std::optional<unitsim::CFault> fault;
        std::vector<std::string> clicks;
        std::string options; // qxhost's, besides the test's own
        int status;
        std::string told; // the line on the error output, up to where the time would be; none: none
        std::string toldEnd;
        // The logons that reached the unit, at least; set: one came on a connection after the
        // first logon's (a script's new open; the driver's own second try may make one too).
        size_t logons;
        bool reopened;
        std::string box; // a line the events show; none: none checked
    };
    const std::string silent = "qxhost: the form read nothing: The unit 127.0.0.1:" + port +
                               " (station 1) has answered none of the form's requests in ";
    // A unit that never answers is told once --timeout ran out: a short one keeps the run short.
    const std::string shortWait = "--timeout 12000";
    const std::string refusedPort =
        "qxhost: the form's connection did not open: The connection 127.0.0.1:1 could not be opened, error "
        "8000274D: The connection was refused.\n";
    const SCase cases[] = {
        {"its unit answers", "tagged.dfn", {}, {}, "", 0, "", "", 1, false, ""},
        {"its unit is silent",
         "tagged.dfn",
         logons(unitsim::FaultKind::Silence),
         {},
         shortWait,
         5,
         silent,
         " s: The connection timed out.\n",
         2,
         false,
         ""},
        // The driver tries each request twice: both go unanswered, the viewer's retry is answered.
        {"its unit is silent for one logon, then answers the retry",
         "tagged.dfn",
         logons(unitsim::FaultKind::Silence, 2),
         {},
         "",
         0,
         "",
         "",
         3,
         false,
         ""},
        {"its unit refuses the logon",
         "tagged.dfn",
         logons(unitsim::FaultKind::Exception),
         {},
         shortWait,
         5,
         silent,
         " s: Access denied\n",
         2,
         false,
         ""},
        // Settled long before the retry: the run waits for it all the same.
        {"its unit refuses one logon, then answers the retry",
         "tagged.dfn",
         logons(unitsim::FaultKind::Exception, 1),
         {},
         "--settle 100",
         0,
         "",
         "",
         2,
         false,
         ""},
        {"its port is refused", "refusedport.dfn", {}, {}, "", 5, refusedPort, "", 0, false, ""},
        {"it has no tag", "untagged.dfn", logons(unitsim::FaultKind::Silence), {}, "", 0, "", "", 0, false, ""},
        {"its unit answered, then refused the form's next logon",
         "tagged.dfn",
         logons(unitsim::FaultKind::Exception, 0, 1),
         {"100,35"},
         "",
         0,
         "",
         "",
         2,
         true,
         ""},
        // The click comes while the silent unit's logon is under way: the script's open waits
        // behind it, and the verdict waits for the open.
        {"its script left its silent unit for a refused port",
         "tagged.dfn",
         logons(unitsim::FaultKind::Silence),
         {"100,75"},
         "",
         5,
         refusedPort,
         "",
         2,
         false,
         "box The connection 127.0.0.1:1 could not be opened."},
    };
    const fs::path picture = *s_folder / "out.png";
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.ClearFaults();
        if (c.fault)
            m_sim.InjectFault(*c.fault);
        fs::remove(picture);
        m_sim.ClearRequestLog();
        const SRun run = Open(c.form, c.clicks, "ok", false, c.options);
        EXPECT_EQ(run.status, c.status) << run;
        EXPECT_TRUE(fs::exists(picture)) << run;
        // The unit's log (the function after the 7 bytes of the Modbus/TCP header): the logons
        // the row is about reached it.
        std::vector<uint32_t> logonConnections;
        for (const unitsim::CRequestRecord& request : m_sim.RequestLog())
            if (request.bytes.size() > 7 && request.bytes[7] == 0x1F)
                logonConnections.push_back(request.connection);
        EXPECT_GE(logonConnections.size(), c.logons) << run;
        if (c.reopened) {
            EXPECT_TRUE(std::any_of(logonConnections.begin(), logonConnections.end(),
                                    [&](uint32_t connection) { return connection > logonConnections.front(); }))
                << run;
        }
        if (!c.box.empty()) {
            EXPECT_NE(run.out.find(c.box), std::string::npos) << run;
        }
        if (c.told.empty()) {
            EXPECT_EQ(run.err.find("qxhost: "), std::string::npos) << run;
            continue;
        }
        // The line as told: what it begins with, the seconds waited, what it ends with.
        const size_t told = run.err.find(c.told);
        ASSERT_NE(told, std::string::npos) << run;
        const std::string line = run.err.substr(told, run.err.find('\n', told) + 1 - told);
        ASSERT_GE(line.size(), c.told.size() + c.toldEnd.size()) << run;
        EXPECT_EQ(line.substr(line.size() - c.toldEnd.size()), c.toldEnd) << run;
        const std::string seconds =
            line.substr(c.told.size(), line.size() - c.told.size() - c.toldEnd.size());
        EXPECT_EQ(seconds.find_first_not_of("0123456789."), std::string::npos) << run;
    }
    m_sim.ClearFaults();
}

TEST_F(QxHostConnection, TheDownloadedCopyIsGoneOnceTheFormIsOpenEvenWhenTheViewerIsKilled)
{
    MakeForm("alive", R"(form type=2 text="Alive"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
object CTextOb Open 20 20 180 50 layer=0 Text="Open" script.Click="MsgBox \"open\""
)");
    const fs::path events = m_temp.parent_path() / "alive-events.txt";
    // The click's box says the form is open and running; the viewer then waits out its settling
    // time, and is killed meanwhile.
    const std::string command =
        "TMPDIR=" + Quote(m_temp.string()) + " " + Quote(QXHOST_PROGRAM) +
        " --events --answer ok --size 400x260 --settle 3000 --timeout 60000 --click 100,35 --png " +
        Quote((*s_folder / "out.png").string()) + " " + Url("alive.dfn") + " > " + Quote(events.string()) +
        " & pid=$!; for i in $(seq 600); do grep -q '^box open' " + Quote(events.string()) +
        " && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done; kill -9 $pid 2>/dev/null; wait $pid "
        "2>/dev/null; cat " +
        Quote(events.string());
    const SRun run = RunCommand(command);
    ASSERT_NE(run.out.find("box open\n"), std::string::npos) << run;
    EXPECT_EQ(DownloadedCopies(m_temp), std::vector<std::string>{});
}

TEST_F(QxHostConnection, AHelpButtonWithoutAHelpFileSaysSo)
{
    MakeForm("help", R"(form type=2 text="Help"
station 1 name="North" slave=1 port=@MODBUS@
values portflag=1
page 400 260 viewer=1
layer 0 "Everyone"
object CBtnRteOb Help 20 20 180 50 layer=0 Text="Help" ButtonType=9 HelpContextID=77
)");
    const SRun run = Open("help.dfn", {"100,35"});
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_EQ(hosttest::LinesStartingWith(run.out, {"box "}),
              std::vector<std::string>{"box No help is installed for the viewer."})
        << run;
}

} // namespace
