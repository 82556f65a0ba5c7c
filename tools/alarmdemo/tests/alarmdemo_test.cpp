// alarmdemo as a user runs it, against the simulated unit over Modbus/TCP: the rows are what the
// unit holds, and every acknowledgement the operator asks for reaches the unit at most once,
// whatever the line does to it.
#include "unitsim.h"

#include "../../common/tests/loopbackport.h"
#include "../../common/tests/registeredstore.h"
#include "../../common/tests/toolrun.h"

#include "kernel/testing/pipedchild.h"
#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using SRun = tooltest::SToolRun;

// Names the registered store of the base fixture; a char array with static storage, so it can be
// the template's argument.
constexpr char kAlarmDemoStore[] = "qx-alarmdemo-registry";

// The tests drive the demo as a child process against a simulated unit: Start makes the unit, Run
// or RunOnceRead spawn the demo on its Modbus/TCP port, and Acks reads back the writes the unit
// recorded. Start must come before Sim, Run or Acks, since they dereference m_simHolder.
class AlarmDemo : public tooltest::TRegisteredStoreTest<kAlarmDemoStore>
{
protected:

    // Each call replaces the unit with a new one built from unitText, so a loop that calls Start
    // per case gives each case its own unit. An ASSERT failure here returns only from Start; the
    // caller goes on.
    void Start(const std::string& unitText)
    {
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        m_simHolder = std::make_unique<unitsim::CUnitSim>();
        ASSERT_TRUE(Sim().Start(options)) << Sim().Error();
    }
    // Runs the demo with the commands, then quit.
    SRun Run(const std::vector<std::string>& args, const std::string& commands)
    {
        // The simulator's port comes first and the test's own arguments after it, so a test can
        // add --access, --slave and the like.
        std::vector<std::string> all = {"--socket", "127.0.0.1:" + std::to_string(Sim().ModbusTcpPort())};
        all.insert(all.end(), args.begin(), args.end());
        return tooltest::RunTool(
            ALARMDEMO_PROGRAM, all,
            {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}, {"TZ", "CET-1"}},
            commands + "quit\n", {}, 60000);
    }
    // Runs the demo with standard error among its lines; `commands` go once the list was read
    // (its first "status 0"), then its input ends.
    SRun RunOnceRead(const std::vector<std::string>& args, const std::string& commands)
    {
        // sh runs the program as $0 with the rest as "$@"; exec replaces the shell, so the exit
        // status is the demo's, and 2>&1 puts its error lines among the lines the test reads.
        std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" 2>&1", ALARMDEMO_PROGRAM, "--socket",
                                     "127.0.0.1:" + std::to_string(Sim().ModbusTcpPort())};
        all.insert(all.end(), args.begin(), args.end());
        return tooltest::RunTool("/bin/sh", all,
                                 {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, "",
                                 {{"status 0", nullptr, commands}}, 60000);
    }
    // The rows of the last "rows" listing.
    static std::vector<std::string> LastRows(const SRun& run)
    {
        std::vector<std::string> rows;
        std::vector<std::string> current;
        // A "row " prefix never matches "rows N", whose fourth character is 's'. Row lines after
        // the last listing are dropped, and a run with no listing gives an empty result.
        for (const std::string& line : run.lines) {
            if (line.rfind("row ", 0) == 0)
                current.push_back(line);
            else if (line.rfind("rows ", 0) == 0) {
                // Each listing replaces the one before, so a run with two "rows" commands yields
                // the second.
                rows = current;
                current.clear();
            }
        }
        return rows;
    }
    // The unit's recorded writes in their order, as (address, index) pairs, so they compare
    // directly with a vector literal.
    std::vector<std::pair<int, int>> Acks() const
    {
        std::vector<std::pair<int, int>> acks;
        for (const unitsim::CAckWrite& ack : Sim().Acks())
            acks.emplace_back(ack.address, ack.index);
        return acks;
    }

    unitsim::CUnitSim& Sim() const { return *m_simHolder; }
    std::unique_ptr<unitsim::CUnitSim> m_simHolder;
};

const char* const kAlertUnit =
    "device family=0 name=STATION1 version=5402\n"
    "alarmring newest=3 stored=3\n"
    "alarm 1 class=2 code=0x11 time=\"15/01/26 10:20:30\" field=PUMP1 message=\"Pump 1 failed\"\n"
    "alarm 2 class=2 code=0x11 time=\"15/01/26 10:25:30\" field=PUMP1 message=\"Pump 1 failed\"\n"
    "alarm 3 form=new class=2 flags=0x80 time=\"15/01/26 11:15:42\" field=LEVEL "
    "message=\"50%s \\\"high\\\"\"\n"
    "string 0x8302 \"Night shift\"\n";

// Alarm 1 is asked for twice by ack and again through the selection of 1 and 2; the unit must
// record 1 and 2 once each and 3 never.
TEST_F(AlarmDemo, AlertsSharingACodeEachHaveARowAndEachAcknowledgementReachesTheUnitOnce)
{
    ASSERT_TRUE(s_registered);
    Start(kAlertUnit);
    // With --access 3 the demo sets that level before each ack command; wait 3 keeps it pumping so
    // the list can read the unit before rows.
    const SRun run =
        Run({"--access", "3"}, "wait 3\nrows\nack 1\nack 1\nack 3\nselect 1 2\nacksel\nwait 3\nrows\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.Count("status 0") >= 1);
    EXPECT_EQ(run.Count("ack 1 TRUE"), 1u);
    EXPECT_EQ(run.Count("ack 1 FALSE"), 1u) << "the second, while the first is under way";
    EXPECT_EQ(run.Count("ack 3 FALSE"), 1u) << "already acknowledged";
    // Both writes go to one address, and alarm 1 appears once despite its second ack and the
    // selection.
    EXPECT_EQ(Acks(), (std::vector<std::pair<int, int>>{{0x5617, 1}, {0x5617, 2}}));
    const std::vector<std::string> rows = LastRows(run);
    ASSERT_EQ(rows.size(), 3u);
    // Rows are listed newest first; the eight characters compared are the index, then the state
    // image, each followed by a space.
    EXPECT_EQ(rows[0].substr(0, 8), "row 3 1 ");
    // The addressee, status and message cells in that order, each quoted by the demo: the
    // message's %s stays literal and its quotes come out backslash-escaped.
    EXPECT_NE(rows[0].find("\"Night shift\" \"Ack\" \"50%s \\\"high\\\"\""), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].substr(0, 8), "row 2 1 ") << "the same code, its own row";
    EXPECT_EQ(rows[2].substr(0, 8), "row 1 1 ");
}

TEST_F(AlarmDemo, AnAlertReplacedInTheRingAndOneAcknowledgedAtThePanelShowAsTheUnitHoldsThem)
{
    ASSERT_TRUE(s_registered);
    Start(kAlertUnit);
    std::string error;
    const SRun first = Run({"--access", "3"}, "wait 3\nrows\n");
    ASSERT_EQ(LastRows(first).size(), 3u);
    // Alarm 2 is overwritten in the ring by one with another time, field and message, between the
    // two runs.
    ASSERT_TRUE(Sim().RunUnitLine(
        "alarm 2 class=2 time=\"15/01/26 12:00:00\" field=GATE message=\"Gate open\"", &error))
        << error;
    ASSERT_TRUE(Sim().AcknowledgeAlarm(1, &error)) << error;
    const SRun second = Run({"--access", "3"}, "wait 3\nrows\n");
    const std::vector<std::string> rows = LastRows(second);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 8), "row 2 0 ") << "newest first";
    EXPECT_NE(rows[0].find("\"Gate open\""), std::string::npos) << rows[0];
    EXPECT_EQ(rows[2].substr(0, 8), "row 1 1 ") << "acknowledged at the panel";
    // The panel acknowledgement is made by the simulator itself, so neither run of the demo wrote
    // anything.
    EXPECT_TRUE(Acks().empty());
}

TEST_F(AlarmDemo, TableUnitsAcknowledgeThroughTheRegisterOfTheirVersion)
{
    ASSERT_TRUE(s_registered);
    struct SCase
    {
        const char* version;
        int reg;
    };
    // Start per case gives each version a fresh unit, so Acks holds only that case's writes.
    for (const SCase c : {SCase{"0x0405", 0xFF31}, SCase{"0x0311", 0xFF31}, SCase{"0x0310", 0xFF09}}) {
        Start(std::string("device family=6 type=0x0601 version=") + c.version +
              "\nalarmtable count=4 step=3600\n");
        const SRun run = Run({"--access", "3"}, "wait 3\nackall\nwait 3\nrows\n");
        // Box ids the demo prints as message lines: 261 is expected once per run and 238 never.
        EXPECT_EQ(run.Count("message 261"), 1u) << c.version;
        const std::vector<std::pair<int, int>> acks = Acks();
        EXPECT_FALSE(acks.empty()) << c.version;
        std::vector<int> indexes;
        for (const auto& ack : acks) {
            EXPECT_EQ(ack.first, c.reg) << c.version;
            indexes.push_back(ack.second);
        }
        // Sorting puts equal indexes side by side, so adjacent_find finds none exactly when each
        // index was written once; {3, 1, 3} sorts to {1, 3, 3} and it stops at the first 3.
        std::sort(indexes.begin(), indexes.end());
        EXPECT_EQ(std::adjacent_find(indexes.begin(), indexes.end()), indexes.end()) << "each once";
        EXPECT_EQ(run.Count("message 238"), 0u) << c.version;
    }
}

TEST_F(AlarmDemo, AWriteLostOrCutIsReportedAndNeverSentAgain)
{
    ASSERT_TRUE(s_registered);
    struct SCase
    {
        unitsim::FaultKind kind;
        // 0 for Silence and 1 for DropMidReply: the count of writes the unit must hold after the
        // run.
        size_t carried; // what the unit carried out
    };
    for (const SCase c :
         {SCase{unitsim::FaultKind::Silence, 0}, SCase{unitsim::FaultKind::DropMidReply, 1}}) {
        Start(kAlertUnit);
        unitsim::CFault fault{c.kind};
        fault.match = {0x06, 0x56, 0x17};
        Sim().InjectFault(fault);
        // The twelve-second wait keeps the demo pumping so the failed write can end in its box
        // before rows and quit.
        const SRun run = Run({"--access", "3"}, "wait 3\nack 1\nwait 12\nrows\n");
        EXPECT_EQ(run.Count("ack 1 TRUE"), 1u);
        EXPECT_EQ(run.Count("message 238"), 1u) << "the failure is said";
        // A resend after the failure would raise this count above carried.
        EXPECT_EQ(Sim().Acks().size(), c.carried) << "never sent again";
    }
}

// An acknowledgement answered TRUE reaches the unit however the run ends right after it: the
// demo's quit and the input's end wait for its answer before the list closes.
TEST_F(AlarmDemo, AnAcknowledgementAskedReachesTheUnitBeforeTheRunEnds)
{
    ASSERT_TRUE(s_registered);
    struct SCase
    {
        const char* name;
        std::string commands;
        int index;
    };
    const SCase cases[] = {
        {"quit", "ack 1\nquit\n", 1},
        {"end of input", "ack 2\n", 2},
        {"selected, then quit", "select 1\nacksel\nquit\n", 1},
    };
    // Each case starts a fresh unit, so Acks holds only its own write; the end-of-input case has
    // no quit and relies on the input closing.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(kAlertUnit);
        const SRun run = RunOnceRead({"--access", "3"}, c.commands);
        EXPECT_EQ(run.status, 0) << run.Text();
        EXPECT_EQ(Acks(), (std::vector<std::pair<int, int>>{{0x5617, c.index}})) << run.Text();
    }
    // One the unit never answers is told, and the run ends 1.
    Start(kAlertUnit);
    unitsim::CFault fault{unitsim::FaultKind::Silence};
    fault.match = {0x06, 0x56, 0x17};
    // The same fault as in the test above; here the run must end 1 with the box id and a line on
    // standard error, and the unit must have recorded nothing.
    Sim().InjectFault(fault);
    const SRun run = RunOnceRead({"--access", "3"}, "ack 1\nquit\n");
    EXPECT_EQ(run.status, 1) << run.Text();
    EXPECT_EQ(run.Count("message 238"), 1u) << run.Text();
    EXPECT_TRUE(tooltest::HasPart(run, "alarmdemo: ")) << run.Text();
    EXPECT_TRUE(Acks().empty());
}

// A row the list does not show, named to ack or select, or an acknowledgement of the selected
// with none: the command is not done, the reason is on standard error and the run ends 1.
TEST_F(AlarmDemo, ARowTheListHasNotIsToldAndNothingIsAcknowledged)
{
    ASSERT_TRUE(s_registered);
    // Start is called once for all cases, so the unit's record builds up over every run and the
    // single check after the loop covers them all.
    Start(kAlertUnit);
    struct SCase
    {
        std::string commands;
        std::string reason;
    };
    // Indexes the list does not show, words that are not numbers, and acksel with nothing
    // selected; "1 99" must select nothing although 1 is shown.
    const SCase cases[] = {
        {"ack 99\n", "alarmdemo: no alarm 99 in the list"},
        {"ack 0\n", "alarmdemo: no alarm 0 in the list"},
        {"select 7 8\nacksel\n", "alarmdemo: no alarm 7 in the list"},
        {"select 1 99\nacksel\n", "alarmdemo: no alarm 99 in the list"},
        {"select abc\nacksel\n", "alarmdemo: bad index 'abc'"},
        {"select 1 x2\nacksel\n", "alarmdemo: bad index 'x2'"},
        {"acksel\n", "alarmdemo: no row selected"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.commands);
        // The commands go only once the list was read, so a "no alarm" reason comes from its rows
        // and not from an unread list.
        const SRun run = RunOnceRead({"--access", "3"}, c.commands + "quit\n");
        EXPECT_EQ(run.status, 1) << run.Text();
        EXPECT_TRUE(run.Has(c.reason)) << run.Text();
    }
    EXPECT_TRUE(Acks().empty()) << "a selection with a row not there selects none";
}

// The printout as the default printer writes it: its pages, and the document's title.
struct SPdf
{
    int pages = 0;
    std::string bytes;
};

// A file that cannot be read gives empty bytes and 0 pages.
SPdf ReadPdf(const std::string& path)
{
    SPdf pdf;
    std::ifstream in(path, std::ios::binary);
    pdf.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Each search restarts one past the last hit; the 12-byte compare rejects a hit followed by
    // 's', so "/Type /Pages" counts 0 and "/Type /Page " counts 1.
    for (size_t at = pdf.bytes.find("/Type /Page"); at != std::string::npos;
         at = pdf.bytes.find("/Type /Page", at + 1))
        if (pdf.bytes.compare(at, 12, "/Type /Pages") != 0)
            ++pdf.pages;
    return pdf;
}

TEST_F(AlarmDemo, PrintingTheListWritesEveryRowOnPagesUnderItsTitle)
{
    ASSERT_TRUE(s_registered);
    const qxtesting::CTempDir dir("qx-alarmdemo-print");
    struct SCase
    {
        const char* unit;
        int minPages;
        int maxPages;
    };
    // The three-alarm unit must fit on one page; 150 table rows must take between 3 and 8 pages.
    for (const SCase c : {SCase{kAlertUnit, 1, 1},
                          SCase{"device family=6 type=0x0601 version=0x0405\nalarmtable count=150 step=60\n", 3, 8}}) {
        Start(c.unit);
        const std::string file = dir.Path() + "/list.pdf";
        // Removed first so a file left from the previous case can't pass as this print's output.
        std::remove(file.c_str());
        // A file that cannot be made and one whose writes are refused (a link to /dev/full, never
        // the device itself: a writer that replaced its file would replace the device).
        const std::string full = dir.Path() + "/full.pdf";
        std::remove(full.c_str());
        // symlink fails when the path already exists, hence the remove just before it.
        ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
        // Three prints in one run: one that must succeed and two that must fail, each with its own
        // reason on standard error.
        const SRun run = RunOnceRead({"--access", "3"}, "print " + file + "\nprint /nonexistent/dir/x.pdf\nprint " +
                                                            full + "\n");
        EXPECT_EQ(run.Count("print 1"), 1u) << c.unit << run.Text();
        EXPECT_EQ(run.Count("print 0"), 2u) << "each is a failure\n" << run.Text();
        EXPECT_TRUE(run.Has("alarmdemo: cannot write " + full + ": There is not enough space on the disk.")) << run.Text();
        EXPECT_TRUE(run.Has("alarmdemo: cannot write /nonexistent/dir/x.pdf: The file or device was not found."))
            << run.Text();
        EXPECT_EQ(run.status, 1) << "and ends the run with 1";
        struct stat link{};
        // lstat does not follow the link, so this checks that the link itself is still there, not
        // a regular file put in its place.
        EXPECT_TRUE(lstat(full.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) << "the link is written through";
        const SPdf pdf = ReadPdf(file);
        EXPECT_EQ(pdf.bytes.substr(0, 5), "%PDF-");
        EXPECT_GE(pdf.pages, c.minPages) << c.unit;
        EXPECT_LE(pdf.pages, c.maxPages) << c.unit;
        // String 239, in UTF-16 as the document's title.
        const std::string title("/Title (\xFE\xFF\0A\0l\0a\0r\0m\0s)", 20);
        EXPECT_NE(pdf.bytes.find(title), std::string::npos) << c.unit;
    }
}

TEST_F(AlarmDemo, VersionAndBadArguments)
{
    SRun run;
    // --version must print its line and exit 0 with no unit and no registry.
    qxtesting::CPipedChild child = qxtesting::SpawnPipedChild(ALARMDEMO_PROGRAM, {"--version"}, {});
    ASSERT_GT(child.pid, 0);
    close(child.input);
    std::string pending;
    std::string line;
    ASSERT_TRUE(qxtesting::ReadPipeLine(child.output, pending, line, 10000));
    EXPECT_EQ(line.rfind("alarmdemo (Quorix) ", 0), 0u) << line;
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Each must exit 2: no arguments, both transports, level 1, access outside 0..3, an unknown
    // flag, a port above 65535 and a port that is no number.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"--socket", "h", "--serial", "d"},
                                                 {"--socket", "h", "--level", "1"},
                                                 {"--socket", "h", "--access", "9"},
                                                 {"--socket", "h", "--what"},
                                                 // A port that is none: no socket to open.
                                                 {"--socket", "127.0.0.1:99999"},
                                                 {"--socket", "127.0.0.1:abc"}}) {
        qxtesting::CPipedChild bad = qxtesting::SpawnPipedChild(ALARMDEMO_PROGRAM, args, {});
        ASSERT_GT(bad.pid, 0);
        close(bad.input);
        close(bad.output);
        waitpid(bad.pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 2) << (args.empty() ? "none" : args.back());
    }
}

// A unit the demo does not reach: each failure is told by the engine's box, then the run ends 1
// with the reason and the list not read on standard error, and no row.
TEST_F(AlarmDemo, AUnitNotReachedEndsWith1AndSaysWhy)
{
    ASSERT_TRUE(s_registered);
    Start(kAlertUnit);
    const tooltest::CLoopbackPort refusing(false);
    const tooltest::CLoopbackPort silent(true);
    ASSERT_NE(refusing.Port(), 0);
    ASSERT_NE(silent.Port(), 0);
    const std::string unit = "127.0.0.1:" + std::to_string(Sim().ModbusTcpPort());
    struct SCase
    {
        const char* name;
        std::vector<std::string> args;
        std::string reason;
    };
    const std::string timedOut = "alarmdemo: Pellin: The connection timed out.";
    // The wrong station reaches the real unit with --slave 7, so the socket opens and the failure
    // is the same time-out as the silent listener's.
    const SCase cases[] = {
        {"refused port", {"--socket", refusing.Socket()},
         "alarmdemo: Failed to open the Modbus socket " + refusing.Socket() +
             ", error 8000274D: The connection was refused."},
        {"silent listener", {"--socket", silent.Socket()}, timedOut},
        {"wrong station", {"--socket", unit, "--slave", "7"}, timedOut},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same sh wrapper as in RunOnceRead, so error lines are among the lines read.
        std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" 2>&1", ALARMDEMO_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The rows asked for once the box told the failure; the input's end ends the run.
        const SRun run = tooltest::RunTool(
            "/bin/sh", args, {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, "",
            {{"message ", nullptr, "rows\n"}}, 60000);
        EXPECT_EQ(run.status, 1) << run.Text();
        EXPECT_TRUE(tooltest::HasPart(run, c.reason)) << run.Text();
        EXPECT_TRUE(tooltest::HasPart(run, "alarmdemo: the alarms were not read: ")) << run.Text();
        // "rows 0": the list shows nothing from a unit it never read.
        EXPECT_TRUE(run.Has("rows 0")) << run.Text();
    }
    EXPECT_TRUE(Acks().empty());
}

// Without the port sharing server the engine could open nothing: the demo says why and the
// command that registers it, and ends with 1 before it hosts the control.
TEST(AlarmdemoAlone, WithoutThePortSharingServerSaysWhyAndTheCommandThatRegistersIt)
{
    // An empty directory as the registry, so nothing is registered in it.
    qxtesting::CTempDir empty("qx-alarmdemo-empty");
    const tooltest::SToolRun run = tooltest::RunToolWithErrors(
        ALARMDEMO_PROGRAM, {"--socket", "127.0.0.1:1"},
        {{"QX_REGISTRY_DIR", empty.Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, 30000);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(tooltest::HasPart(
        run, "alarmdemo: the port sharing server MultiPellin.SerialPorts is not registered"));
    EXPECT_TRUE(tooltest::HasPart(run, "alarmdemo: register it with: "));
    EXPECT_TRUE(tooltest::HasPart(run, "qxregsvr "));
    // No rows listing at all, since the demo ends before it hosts the control.
    EXPECT_FALSE(tooltest::HasPart(run, "rows "));
}

} // namespace
