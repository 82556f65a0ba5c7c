// Pages of the control module's label on the simulated unit over Modbus/TCP, run as a user runs
// qxhost: every type of tag shows the unit's value, a failed read shows "?", the dispatch
// interface refuses what a label cannot hold; and the README's page demo.
#include "unitpage.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hosttest::RunCommand;
using hosttest::SRun;

class QxHostLabelPage : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit("device family=1\n"
                  "bit 0x0000 1 0\n"
                  "word 0x0010 200 -5 40000 -100\n"
                  "long 0x0020 -123456 3000000000\n"
                  // 3.25 as a float, high word first
                  "word 0x0030 0x4050 0x0000\n"
                  // A unit of this family keeps its strings as OS-C strings: a plain
                  // string variable is not where its string read looks.
                  "oscstring 0x0200 \"Pump north\"\n"
                  // A choice tag's text, as the unit gives it for the choice made.
                  "oscstring 0x0240 \"Auto\"\n"
                  "word 0x0040 2\n"
                  // Line states: connected, disconnected, a word no state has, idle.
                  "word 0x0050 2 7 65535 0\n"
                  "list 0x0040 first=0 width=8 page=2 \"Off\" \"Manual\" \"Auto\" \"Service\"\n"
                  // A text tag: two bytes a word, first high ("Tank 3").
                  "word 0x0400 0x5461 0x6E6B 0x2033\n");
    }

    struct SLabel
    {
        const char* name;
        int type;
        int address;
        int lengthMax = 0; // the page's default when 0
    };

    // An engine control on the unit's socket and a label per entry.
    std::string WritePage(const std::vector<SLabel>& labels)
    {
        const std::string path = m_dir + "/labels.txt";
        std::ofstream page(path);
        page << EngineLines();
        int y = 30;
        for (const SLabel& label : labels) {
            page << "control " << label.name << " PellinX.DynLabelCtrl.1 0 " << y << " 200 20\n"
                 << "param Type " << label.type << "\nparam Address " << label.address << "\n";
            if (label.lengthMax > 0)
                page << "param LengthMax " << label.lengthMax << "\n";
            y += 25;
        }
        return path;
    }
};

TEST_F(QxHostLabelPage, EveryTypeShowsTheUnitsValue)
{
    const struct
    {
        SLabel label;
        const char* shown;
    } cases[] = {
        {{"bit", 0, 0}, "1"},           {{"bitoff", 0, 1}, "0"},
        {{"byte", 1, 16}, "200"},       {{"int", 2, 17}, "-5"},
        {{"word", 3, 18}, "40000"},     {{"sbyte", 9, 19}, "-100"},
        {{"long", 4, 32}, "-123456"},   {{"dword", 10, 34}, "3000000000"},
        {{"float", 5, 48}, "3.250000"}, {{"string", 7, 0x200}, "Pump north"},
        {{"choice", 6, 0x240}, "Auto"}, {{"text", 12, 0x400, 6}, "Tank 3"},
    };
    std::vector<SLabel> labels;
    std::string prints;
    for (const auto& c : cases) {
        labels.push_back(c.label);
        prints +=
            std::string(" --print ") + c.label.name + ".FormattedValue --print " + c.label.name + ".Status";
    }
    SRun run = Host(WritePage(labels), "--run-ms 3000" + prints);
    EXPECT_EQ(run.status, 0) << run;
    for (const auto& c : cases) {
        const std::string name = c.label.name;
        EXPECT_NE(run.out.find(name + ".FormattedValue=" + c.shown + "\n"), std::string::npos) << name << "\n"
                                                                                               << run;
        EXPECT_NE(run.out.find(name + ".Status=0\n"), std::string::npos) << name << "\n" << run;
    }
}

// A station state control on a register takes its value as the unit's line state code, from a
// Word register as from an Int one; a word no state has is unknown.
TEST_F(QxHostLabelPage, AStationStateShowsTheLineStateOfItsRegister)
{
    const struct
    {
        const char* name;
        int type;
        int address;
        int state; // ConnectedState: 1 connected, 0 disconnected, 2 unknown
    } cases[] = {
        {"word", 3, 0x50, 1},
        {"int", 2, 0x51, 0},
        {"nostate", 3, 0x52, 2},
    };
    std::string page = EngineLines();
    std::string prints;
    int y = 30;
    for (const auto& c : cases) {
        page += std::string("control ") + c.name + " PellinX.DynStationStateCtrl.1 0 " + std::to_string(y) +
                " 200 20\nparam Type " + std::to_string(c.type) + "\nparam Address " +
                std::to_string(c.address) + "\n";
        prints += std::string(" --print ") + c.name + ".Status --print " + c.name + ".State";
        y += 25;
    }
    SRun run = Host(WriteFile("stations.page", page), "--run-ms 3000" + prints);
    EXPECT_EQ(run.status, 0) << run;
    for (const auto& c : cases) {
        const std::string name = c.name;
        EXPECT_NE(run.out.find(name + ".Status=0\n"), std::string::npos) << run;
        EXPECT_NE(run.out.find(name + ".State=" + std::to_string(c.state) + "\n"), std::string::npos)
            << run;
    }
}

// The station state's pictures are the control module's own (its bundle beside the library):
// a page shows each state's picture, read back from the page's PNG pixel for pixel, in controls
// of the pictures' size.
TEST_F(QxHostLabelPage, AStationStateShowsThePictureOfItsState)
{
    std::ifstream file(std::filesystem::path(QXHOST_PELLINX).parent_path() / "pellinxENU.xml");
    const std::string bundle((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto picture = [&](int id) {
        const std::string start = "<bitmap id=\"" + std::to_string(id) + "\">";
        const size_t at = bundle.find(start);
        if (at == std::string::npos)
            return QImage();
        const size_t from = at + start.size();
        const QByteArray text = QByteArray::fromStdString(bundle.substr(from, bundle.find('<', from) - from));
        return QImage::fromData(QByteArray::fromBase64(text), "PNG").convertToFormat(QImage::Format_RGB32);
    };
    const struct
    {
        const char* name;
        int address;
        int picture;
    } cases[] = {
        {"connected", 0x50, 238},
        {"disconnected", 0x51, 237},
        {"nostate", 0x52, 239},
        {"idle", 0x53, 291},
    };
    std::string page = EngineLines();
    int x = 10;
    for (const auto& c : cases) {
        page += std::string("control ") + c.name + " PellinX.DynStationStateCtrl.1 " + std::to_string(x) +
                " 40 48 32\nparam Type 3\nparam Address " + std::to_string(c.address) +
                "\nparam Appearance 5\n";
        x += 60;
    }
    const std::string png = m_dir + "/stations.png";
    SRun run = Host(WriteFile("pictures.page", page), "--size 300x100 --run-ms 2000 --png '" + png + "'");
    EXPECT_EQ(run.status, 0) << run;
    const QImage shown = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shown.isNull());
    x = 10;
    for (const auto& c : cases) {
        const QImage expected = picture(c.picture);
        ASSERT_EQ(expected.size(), QSize(48, 32)) << c.name;
        int differing = 0;
        for (int py = 0; py < 32; ++py)
            for (int px = 0; px < 48; ++px)
                differing += shown.pixel(x + px, 40 + py) != expected.pixel(px, py);
        EXPECT_EQ(differing, 0) << c.name << ": the pixels of picture " << c.picture;
        x += 60;
    }
}

// A page being designed (usermode 0) communicates with nothing: its engine control's AutoStart,
// or a call of its Open, opens no port, socket or serial line (the simulated unit's
// pseudo-terminal), nor the default Com2, so no box comes; the same page run reads the unit.
TEST_F(QxHostLabelPage, ADesignedPageOpensNothing)
{
    const std::string label =
        "control word PellinX.DynLabelCtrl.1 0 30 200 20\nparam Type 3\nparam Address 16\n";
    const std::string options = "--run-ms 1500 --events --call engine.Open --print word.FormattedValue 2>&1";
    const struct
    {
        const char* what;
        std::string engine;
    } designed[] = {
        {"a socket", EngineLines()},
        {"a serial line", "control engine PellinX.CommEngineCtrl.1 0 0 100 20\nparam CommPort " +
                              m_sim.PtyPath() + "\nparam BaudRate 9600\nparam AutoStart 1\n"},
        {"the default port", "control engine PellinX.CommEngineCtrl.1 0 0 100 20\n"},
    };
    // The designed pages at once: none may reach the unit.
    std::vector<std::future<SRun>> runs;
    for (size_t i = 0; i < std::size(designed); ++i) {
        const std::string page =
            WriteFile("design" + std::to_string(i) + ".page", "usermode 0\n" + designed[i].engine + label);
        runs.push_back(
            std::async(std::launch::async, [this, page, &options] { return Host(page, options); }));
    }
    for (size_t i = 0; i < std::size(designed); ++i) {
        const char* what = designed[i].what;
        const SRun run = runs[i].get();
        EXPECT_EQ(run.status, 0) << what << "\n" << run;
        EXPECT_EQ(run.out.find("box"), std::string::npos) << what << "\n" << run;
        EXPECT_EQ(run.out.find("qxhost:"), std::string::npos) << what << "\n" << run;
        EXPECT_NE(run.out.find("word.FormattedValue=?\n"), std::string::npos) << what << "\n" << run;
    }
    EXPECT_TRUE(m_sim.RequestLog().empty());

    // The same page run reads the unit.
    const SRun run = Host(WriteFile("run.page", "usermode 1\n" + EngineLines() + label), options);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("word.FormattedValue=200\n"), std::string::npos) << run;
    EXPECT_FALSE(m_sim.RequestLog().empty());
}

TEST_F(QxHostLabelPage, AReadFailingAfterValuesCameShowsAQuestionMarkAndCommError)
{
    // The unit falls silent once the label's first value came (its change event).
    const std::string command = "QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) + " --page '" +
                                WritePage({{"word", 3, 16}}) +
                                "' --run-ms 30000 --events --print word.FormattedValue --print word.Status";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char line[512];
    bool silenced = false;
    size_t commStateAfter = 0;
    while (fgets(line, sizeof line, pipe)) {
        out += line;
        const std::string text = line;
        if (text == "event word 1\n" && !silenced) {
            m_sim.InjectFault({unitsim::FaultKind::Silence, 0});
            silenced = true;
        } else if (text == "event word 2\n" && silenced) {
            ++commStateAfter;
        }
    }
    EXPECT_EQ(pclose(pipe), 0) << out;
    ASSERT_TRUE(silenced) << "no value before the silence\n" << out;
    EXPECT_EQ(commStateAfter, 1u) << out;
    EXPECT_NE(out.find("word.FormattedValue=?\n"), std::string::npos) << out;
    EXPECT_NE(out.find("word.Status=1\n"), std::string::npos) << out;
}

// A unit that never answers (its socket opens, no reply comes: a silent listener, a station
// number the unit is not, a unit that takes the logon and answers no read) leaves the page with
// nothing read: the labels show "?", and the run says which unit answered no read for how long
// and ends with 5, as a page whose engine did not connect does. A page that read and then lost its unit ran (the test above, and
// stalepage_test.cpp).
TEST_F(QxHostLabelPage, AUnitThatNeverAnswersEndsThePageWithWhyAnd5)
{
    const std::string label =
        "control word PellinX.DynLabelCtrl.1 0 30 200 20\nparam Type 3\nparam Address 16\n";
    const std::string silent = WriteFile("silent.page", EngineLines() + label);
    // A unit of its own (two processes on one socket share its connection and its access), asked
    // for a station it is not.
    unitsim::CUnitSim unit;
    unitsim::CUnitSimOptions unitOptions;
    unitOptions.unitText = "device family=1\nword 0x0010 200\n";
    ASSERT_TRUE(unit.Start(unitOptions)) << unit.Error();
    const std::string other =
        WriteFile("station7.page", "control engine PellinX.CommEngineCtrl.1 0 0 100 20\n"
                                   "param CommPort 127.0.0.1:" +
                                       std::to_string(unit.ModbusTcpPort()) +
                                       "\nparam BaudRate 0\nparam AutoStart 1\n"
                                       "param SlaveAddress 7\n" +
                                       label);
    // One that takes the logon and answers no read of a register (function 4 reads the word): the
    // logon gave no control a value.
    unitsim::CUnitSim logonOnly;
    ASSERT_TRUE(logonOnly.Start(unitOptions)) << logonOnly.Error();
    logonOnly.InjectFault({.kind = unitsim::FaultKind::Silence, .times = 0, .match = {0x04}});
    const std::string logon = WriteFile("logon.page", "control engine PellinX.CommEngineCtrl.1 0 0 100 20\n"
                                                      "param CommPort 127.0.0.1:" +
                                                          std::to_string(logonOnly.ModbusTcpPort()) +
                                                          "\nparam BaudRate 0\nparam AutoStart 1\n" + label);
    const std::string options = " --run-ms 3000 --print word.FormattedValue --print word.Status 2>&1";
    m_sim.InjectFault({unitsim::FaultKind::Silence, 0});
    // All at once: each waits out its run.
    auto silentRun = std::async(std::launch::async, [&] { return Host(silent, options); });
    auto otherRun = std::async(std::launch::async, [&] { return Host(other, options); });
    auto logonRun = std::async(std::launch::async, [&] { return Host(logon, options); });
    const struct
    {
        const char* what;
        SRun run;
        int station;
        uint16_t port;
    } cases[] = {
        {"a silent unit", silentRun.get(), 1, m_sim.ModbusTcpPort()},
        {"another station", otherRun.get(), 7, unit.ModbusTcpPort()},
        {"a unit answering the logon only", logonRun.get(), 1, logonOnly.ModbusTcpPort()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run.status, 5) << c.what << "\n" << c.run;
        EXPECT_NE(c.run.out.find("word.FormattedValue=?\n"), std::string::npos) << c.what << "\n"
                                                                                << c.run;
        EXPECT_EQ(c.run.out.find("word.Status=0\n"), std::string::npos) << c.what << "\n" << c.run;
        const std::regex reason("qxhost: the page read nothing: Station " + std::to_string(c.station) +
                                " on the Modbus socket 127\\.0\\.0\\.1:" + std::to_string(c.port) +
                                " has answered no read in [0-9]+\\.[0-9] s[.:]");
        EXPECT_TRUE(std::regex_search(c.run.out, reason)) << c.what << "\n" << c.run;
    }
}

// What a control does not read of a page's params is named on stderr as the control loads (a
// misspelt key, a key its other keys make it ignore, a value not of its property's type, a key
// given twice): the control's default stands in for each, and the page still runs.
TEST_F(QxHostLabelPage, AParamTheControlDoesNotReadIsNamedAndThePageRuns)
{
    const std::string page =
        EngineLines() + "control spelt PellinX.DynLabelCtrl.1 0 30 200 20\nparam Type 3\nparam Adress 16\n"
                        "control hex PellinX.DynLabelCtrl.1 0 55 200 20\nparam Type 3\nparam Address 0x11\n"
                        "control spot PellinX.DynLabelCtrl.1 0 80 200 20\nparam Type 3\nparam Address 16\n"
                        "param ColorSpotOn 255\n"
                        "control twice PellinX.DynLabelCtrl.1 0 105 200 20\nparam Type 3\nparam Address 16\n"
                        "param address 17\n"
                        "control clean PellinX.DynLabelCtrl.1 0 130 200 20\nparam Type 3\nparam Address 16\n";
    SRun run = Host(WriteFile("unread.page", page),
                    "--run-ms 2000 --print twice.FormattedValue --print clean.FormattedValue 2>&1");
    EXPECT_EQ(run.status, 0) << run;
    std::vector<std::string> named;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("qxhost:", 0) == 0)
            named.push_back(line);
    }
    EXPECT_EQ(named,
              (std::vector<std::string>{
                  "qxhost: spelt: param Adress is read by no property of PellinX.DynLabelCtrl.1",
                  "qxhost: hex: param Address 0x11 is not of the type PellinX.DynLabelCtrl.1 reads: not "
                  "taken",
                  "qxhost: spot: param ColorSpotOn is read by no property of PellinX.DynLabelCtrl.1",
                  "qxhost: twice: param address given twice: the last is taken",
              }))
        << run;
    EXPECT_NE(run.out.find("twice.FormattedValue=65531\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("clean.FormattedValue=200\n"), std::string::npos) << run;
}

// A page whose engine does not connect shows no values: the engine's reason, with the driver's
// text for its code, goes to stderr and the run ends with a status of its own; the same page on
// the unit ran, and says nothing there.
TEST_F(QxHostLabelPage, AnEngineThatDoesNotConnectSaysWhyAndEndsWith5)
{
    const std::string label =
        "control word PellinX.DynLabelCtrl.1 0 30 200 20\nparam Type 3\nparam Address 16\n";
    // Nothing listens on port 1 of this machine.
    const std::string closed = WriteFile("closed.page", "control engine PellinX.CommEngineCtrl.1 0 0 100 20\n"
                                                        "param CommPort 127.0.0.1:1\nparam BaudRate 0\n"
                                                        "param AutoStart 1\n" +
                                                            label);
    const std::string reason =
        "Failed to open the Modbus socket 127.0.0.1:1, error 8000274D: The connection was refused.";
    SRun run = Host(closed, "--run-ms 2000 --events --print word.FormattedValue 2>&1");
    EXPECT_EQ(run.status, 5) << run;
    EXPECT_NE(run.out.find("qxhost: the page's engine did not connect: " + reason + "\n"), std::string::npos)
        << run;
    EXPECT_NE(run.out.find("box [272] " + reason + "\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("word.FormattedValue=?\n"), std::string::npos) << run;
    // The operator's Open of that port (a page's call, no script asking) shows the same box.
    run = Host(WriteFile("asked.page", "control engine PellinX.CommEngineCtrl.1 0 0 100 20\n"
                                       "param CommPort 127.0.0.1:1\nparam BaudRate 0\nparam AutoStart 0\n" +
                                           label),
               "--input " + WriteFile("open.input", "call engine.Open\nwait 5000 for word 2\n") +
                   " --run-ms 2000 --events 2>&1");
    EXPECT_EQ(run.status, 5) << run;
    EXPECT_NE(run.out.find("box [272] " + reason + "\n"), std::string::npos) << run;
    // A failure of the run's own comes first (a print of a member the label has not).
    run = Host(closed, "--run-ms 2000 --print word.Nothing 2>&1");
    EXPECT_EQ(run.status, 4) << run;
    EXPECT_NE(run.out.find("qxhost: the page's engine did not connect: " + reason + "\n"), std::string::npos)
        << run;

    run =
        Host(WriteFile("unit.page", EngineLines() + label), "--run-ms 2000 --print word.FormattedValue 2>&1");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("word.FormattedValue=200\n"), std::string::npos) << run;
    EXPECT_EQ(run.out.find("qxhost:"), std::string::npos) << run;
}

TEST_F(QxHostLabelPage, TheDispatchInterfaceRefusesWhatALabelCannotHoldAndKeepsTheOldValue)
{
    const struct
    {
        const char* put;
        const char* kept;
    } refused[] = {
        {"lbl.Address=65536", "lbl.Address=16"}, {"lbl.Address=-1", "lbl.Address=16"},
        {"lbl.Alignment=1", "lbl.Alignment=6"},  {"lbl.BorderWidth=101", "lbl.BorderWidth=0"},
        {"lbl.LengthMax=0", "lbl.LengthMax=1"},  {"lbl.Appearance=5", "lbl.Appearance=0"},
    };
    const std::string page = WritePage({{"lbl", 3, 16}});
    for (const auto& c : refused) {
        const std::string put = c.put;
        const std::string property = put.substr(0, put.find('='));
        SRun run = Host(page, "--run-ms 0 --set " + put + " --print " + property);
        EXPECT_EQ(run.status, 4) << put << "\n" << run;
        EXPECT_NE(run.out.find("error " + property + " 0x800A017C\n"), std::string::npos) << put << "\n"
                                                                                          << run;
        EXPECT_NE(run.out.find(std::string(c.kept) + "\n"), std::string::npos) << put << "\n" << run;
    }
    // The internal wide-string type is taken as a string shown wide.
    SRun run = Host(page, "--run-ms 0 --set lbl.Type=8 --print lbl.Type --print lbl.Format");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("lbl.Type=3\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("lbl.Format=10\n"), std::string::npos) << run;
}

TEST_F(QxHostLabelPage, AnEventsByReferenceArgumentTakesTheValueTheHostAnswers)
{
    // The label asks its container for the text to show (event 5, one by-reference argument).
    const std::string page = WritePage({{"word", 3, 18}, {"int", 2, 17}, {"byte", 1, 16}});
    SRun run =
        Host(page, "--run-ms 2000 --on word.5 Text=OVERRIDE --on int.5 '#1=\"12\"' --on byte.5 '#2=7' "
                   "--print word.FormattedValue --print int.FormattedValue --print byte.FormattedValue 2>&1");
    // The answer for an argument the event has not is told, and fails the run.
    EXPECT_EQ(run.status, 4) << run;
    EXPECT_NE(run.out.find("qxhost: event byte 5 has no such by-reference argument for 7\n"), std::string::npos)
        << run;
    EXPECT_NE(run.out.find("word.FormattedValue=OVERRIDE\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("int.FormattedValue=12\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("byte.FormattedValue=200\n"), std::string::npos) << "no second argument\n"
                                                                            << run;
}

TEST(QxHostPageDemo, TheReadmesPageShowsTheDemoUnitsValues)
{
    char pattern[] = "/tmp/qxhost-page-demo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string picture = dir + "/page.png";
    SRun run = RunCommand("QT_QPA_PLATFORM=offscreen bash " + hosttest::Quote(QXHOST_PAGEDEMO) + " " +
                          hosttest::Quote(QXHOST_UNITSIM) + " " + hosttest::Quote(QXHOST_PROGRAM) + " " +
                          hosttest::Quote(QXHOST_REGSVR) + " " + hosttest::Quote(QXHOST_PELLINX) + " " +
                          hosttest::Quote(QXHOST_MULTIPELLIN) + " " + hosttest::Quote(picture));
    EXPECT_EQ(run.status, 0) << run;
    for (const char* label : {"level", "flow", "pump", "station", "batch"})
        EXPECT_NE(run.out.find(std::string(label) + ".Status=0\n"), std::string::npos) << label << "\n"
                                                                                       << run;
    EXPECT_NE(run.out.find("flow.FormattedValue="), std::string::npos) << run;
    EXPECT_NE(run.out.find(" m3/h\n"), std::string::npos) << run;
    // The station's name the README promises, as the unit holds it.
    EXPECT_NE(run.out.find("station.FormattedValue=Pump station north\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("the page with the unit's values: " + picture), std::string::npos) << run;
    EXPECT_GT(std::filesystem::file_size(picture), 0u);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
