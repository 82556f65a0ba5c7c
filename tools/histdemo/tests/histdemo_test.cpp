// histdemo as a user runs it against the simulated unit (over Modbus/TCP, through the port sharing
// server registered in a private store): its dump compared with what the unit holds, under faults
// and with records appended between downloads; a newer unit's presentation texts as the chart
// holds them; the chart's pictures checked by their pixels; bad arguments.
#include "kernel/testing/privateruntimedir.h" // the driver's shared section is this run's own

#include "faults.h"
#include "unitsim.h"

#include <dlfcn.h>

#include "../../common/tests/loopbackport.h"
#include "../../common/tests/registeredstore.h"
#include "../../common/tests/toolrun.h"

#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using SDemoRun = tooltest::SToolRun;
using SStep = tooltest::SToolStep;

// The running demo's process, for a step that kills it.
pid_t g_demoPid = 0;

// Runs histdemo. Its standard input gets `input`, then, each time a line begins with a step's
// prefix, that step's action runs and its text follows.
SDemoRun RunScriptedDemo(const std::vector<std::string>& args, const std::string& registry,
                         const std::string& input = "", std::vector<SStep> steps = {})
{
    return tooltest::RunTool(
        HISTDEMO_PROGRAM, args,
        {{"QX_REGISTRY_DIR", registry}, {"QT_QPA_PLATFORM", "offscreen"}, {"TZ", "UTC0"}}, input,
        std::move(steps), 60000, &g_demoPid);
}

// The lines of a run that are not values, for messages.
std::string Lines(const SDemoRun& run)
{
    std::string all;
    for (const std::string& line : run.lines)
        all += line.rfind("value ", 0) == 0 ? "" : line + "\n";
    return all;
}

// The value lines of the dumps, each dump's lines apart.
std::vector<std::vector<std::string>> Dumps(const SDemoRun& run)
{
    std::vector<std::vector<std::string>> dumps(1);
    for (const std::string& line : run.lines) {
        if (line.rfind("value ", 0) == 0)
            dumps.back().push_back(line);
        else if (line.rfind("dump ", 0) == 0)
            dumps.emplace_back();
    }
    dumps.pop_back();
    return dumps;
}

// What a dump of the chart must print for the unit's digital chronology: the tags' curves in
// their order, each in time order (equal times as the unit holds them).
std::vector<std::string> Expected(const std::vector<unitsim::CLoggedRecord>& records, const std::vector<int>& ids)
{
    std::vector<std::string> lines;
    for (int id : ids) {
        std::vector<unitsim::CLoggedRecord> own;
        for (const unitsim::CLoggedRecord& record : records)
            if (record.id == id)
                own.push_back(record);
        std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) {
            return a.time * 1000 + a.ms < b.time * 1000 + b.ms;
        });
        for (const unitsim::CLoggedRecord& record : own) {
            const time_t seconds = time_t(record.time);
            struct tm fields;
            gmtime_r(&seconds, &fields);
            char line[160];
            std::snprintf(line, sizeof line, "value %d %04d-%02d-%02d %02d:%02d:%02d.%03u %.17g", id,
                          fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                          fields.tm_sec, unsigned(record.ms), double(record.value));
            lines.push_back(line);
        }
    }
    return lines;
}

constexpr char kHistDemoStore[] = "qx-histdemo-registry";

class HistDemo : public tooltest::TRegisteredStoreTest<kHistDemoStore>
{
protected:
    void Start(const std::string& unitText)
    {
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    std::vector<std::string> Unit() const { return {"--socket", "127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort())}; }

    unitsim::CUnitSim m_sim;
};

const char* const kChronologyUnit = "device family=0 version=5402\n"
                                    "clock 2024-06-01 12:00:00 frozen\n"
                                    "chrono digital count=40 step=20 seed=7 variables=2\n";

// The requests of one function the unit received (Modbus/TCP: the function after the 7-byte
// header).
size_t Requests(const unitsim::CUnitSim& sim, uint8_t function)
{
    size_t n = 0;
    for (const unitsim::CRequestRecord& record : sim.RequestLog())
        n += record.bytes.size() > 7 && record.bytes[7] == function;
    return n;
}

constexpr uint8_t kLogonFunction = 0x1F;
constexpr uint8_t kDigitalPointersFunction = 0x19;

// An older unit (the chronology a ring in its memory, read after its pointers) and a newer one
// (the chronology a history table of its sessions).
struct SUnitCase
{
    const char* name;
    const char* text;
    bool readsPointers; // the chronology's pointers (0x19), before and after its ring
};
const SUnitCase kUnits[] = {
    {"Older", kChronologyUnit, true},
    {"Newer",
     "device family=7\n"
     "clock 2024-06-01 12:00:00 frozen\n"
     "chrono digital count=40 step=20 seed=7 variables=2\n",
     false},
};

class HistDemoUnits : public HistDemo, public ::testing::WithParamInterface<SUnitCase>
{
};

TEST_P(HistDemoUnits, TheDumpHoldsEachRecordOfTheUnitOnce)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start(GetParam().text));
    std::vector<std::string> args = Unit();
    for (const char* tag : {"chrono:1", "chrono:2"})
        args.insert(args.end(), {"--tag", tag});
    args.push_back("--dump");
    const SDemoRun run = RunScriptedDemo(args, s_store->Path());
    EXPECT_EQ(run.status, 0) << Lines(run);
    EXPECT_TRUE(run.Has("begin"));
    EXPECT_TRUE(run.Has("end TRUE")) << Lines(run);
    EXPECT_TRUE(run.Has("status 5"));
    const auto dumps = Dumps(run);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], Expected(m_sim.LoggedRecords(unitsim::DigitalChrono), {1, 2}));
    // The engine's logon names the unit for the download: the driver logs on no more and reads
    // the table with the requests of the unit's family.
    EXPECT_EQ(Requests(m_sim, kLogonFunction), 1u);
    EXPECT_EQ(Requests(m_sim, kDigitalPointersFunction) > 0, GetParam().readsPointers);
}

// Records logged at one instant (one second on an older unit, one millisecond on a newer one)
// reach each curve in the order they were logged, so that what the curve shows after that
// instant is the state logged last. Six such instants of seven records, so that some go on
// from one block of the download to the next.
TEST_P(HistDemoUnits, RecordsOfOneInstantReachTheCurveInTheOrderLogged)
{
    ASSERT_TRUE(s_registered);
    std::string text = GetParam().text;
    text.replace(text.find("count=40"), 8, "count=0");
    ASSERT_NO_FATAL_FAILURE(Start(text));
    constexpr int64_t kClock = 1717243200; // the unit's frozen clock
    for (int instant = 0; instant < 6; ++instant) {
        for (const auto& [id, value] :
             {std::pair{1, 1}, {2, 0}, {1, 0}, {2, 1}, {1, 1}, {2, instant % 2}, {1, instant % 2}}) {
            unitsim::CLoggedRecord record;
            record.time = kClock - 600 + 60 * instant;
            record.ms = 250;
            record.id = uint16_t(id);
            record.value = uint32_t(value);
            std::string error;
            ASSERT_TRUE(m_sim.AppendLoggedRecord(unitsim::DigitalChrono, record, &error)) << error;
        }
    }
    std::vector<std::string> args = Unit();
    for (const char* tag : {"chrono:1", "chrono:2"})
        args.insert(args.end(), {"--tag", tag});
    args.push_back("--dump");
    const SDemoRun run = RunScriptedDemo(args, s_store->Path());
    EXPECT_EQ(run.status, 0) << Lines(run);
    EXPECT_TRUE(run.Has("end TRUE")) << Lines(run);
    const auto dumps = Dumps(run);
    ASSERT_EQ(dumps.size(), 1u);
    const std::vector<unitsim::CLoggedRecord> logged = m_sim.LoggedRecords(unitsim::DigitalChrono);
    ASSERT_EQ(logged.size(), 42u);
    EXPECT_EQ(dumps[0], Expected(logged, {1, 2}));
}

// A newer unit's table larger than one download takes: the newest records are shown, and the
// operator is told how many the unit holds.
TEST_F(HistDemo, ATableLargerThanADownloadTakesShowsItsNewestRecords)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start("device family=7\n"
                                  "clock 2024-06-01 12:00:00 frozen\n"
                                  "chrono digital count=100003 step=1 seed=7 variables=1\n"));
    std::vector<std::string> args = Unit();
    args.insert(args.end(), {"--tag", "chrono:1", "--dump", "--timeout", "300"});
    const SDemoRun run = tooltest::RunTool(
        HISTDEMO_PROGRAM, args,
        {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}, {"TZ", "UTC0"}}, "", {},
        400000, &g_demoPid);
    EXPECT_EQ(run.status, 0) << Lines(run);
    EXPECT_TRUE(run.Has("end TRUE")) << Lines(run);
    EXPECT_TRUE(
        run.Has("message 5530 The unit's table holds 100003 records, more than one download takes: the "
                "newest 100000 are shown."))
        << Lines(run);
    std::vector<unitsim::CLoggedRecord> logged = m_sim.LoggedRecords(unitsim::DigitalChrono);
    ASSERT_EQ(logged.size(), 100003u);
    logged.erase(logged.begin(), logged.begin() + 3);
    const auto dumps = Dumps(run);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(dumps[0] == Expected(logged, {1})) << "the newest 100000, each once";
}

INSTANTIATE_TEST_SUITE_P(Units, HistDemoUnits, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<SUnitCase>& info) { return info.param.name; });

// Another program of the user that logged on keeping its credentials leaves them in the section
// that every process with the driver loaded shares (the viewer's station logon does). The
// download goes on the engine's logon: it never logs on again with those, which this unit
// refuses.
TEST_F(HistDemo, CredentialsAnotherProgramKeptDoNotDenyTheDownload)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start(kChronologyUnit));
    // The driver loaded now, so that it maps this run's own section (a library linked in would
    // have mapped the user's before the run's directory was made).
    // Never unloaded: what its initialisers allocated stays reachable for the leak check.
    void* driver = dlopen(QX_PELLIN_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_TRUE(driver) << dlerror();
    using SetLoginInfo = int (*)(const char*, uint16_t);
    auto setLoginInfo = reinterpret_cast<SetLoginInfo>(dlsym(driver, "PellinSetLoginInfoA"));
    ASSERT_TRUE(setLoginInfo);
    ASSERT_TRUE(setLoginInfo("Intruder", 0x1234));
    std::vector<std::string> args = Unit();
    args.insert(args.end(), {"--tag", "chrono:1", "--dump"});
    const SDemoRun run = RunScriptedDemo(args, s_store->Path());
    setLoginInfo("", 0);
    dlclose(driver);
    EXPECT_EQ(run.status, 0) << Lines(run);
    EXPECT_TRUE(run.Has("end TRUE")) << Lines(run);
    const auto dumps = Dumps(run);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], Expected(m_sim.LoggedRecords(unitsim::DigitalChrono), {1}));
}

TEST_F(HistDemo, RecordsAppendedWithTheClockSetBackBetweenDownloadsAreShownOnce)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start(kChronologyUnit));
    std::vector<std::string> args = Unit();
    for (const char* tag : {"chrono:1", "chrono:2"})
        args.insert(args.end(), {"--tag", tag});
    args.push_back("--commands");
    std::vector<std::string> first;
    // After the first dump: three records in one second, at a clock set back an hour.
    auto append = [&] {
        first = Expected(m_sim.LoggedRecords(unitsim::DigitalChrono), {1, 2});
        std::string error;
        EXPECT_TRUE(m_sim.AppendLogged(unitsim::DigitalChrono, 3, int64_t(1717239600) * 1000, 200, &error))
            << error;
    };
    const SDemoRun run = RunScriptedDemo(args, s_store->Path(), "wait\ndump\n",
                                         {{"dump ", append, "download\nwait\ndump\nquit\n"}});
    EXPECT_EQ(run.status, 0);
    const auto dumps = Dumps(run);
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[0], first);
    EXPECT_EQ(dumps[1], Expected(m_sim.LoggedRecords(unitsim::DigitalChrono), {1, 2}))
        << "the second download shows the old and the new records, each once";
}

TEST_F(HistDemo, AUnitFallingSilentMidTableEndsFailedAndTheNextDownloadShowsEverything)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start(kChronologyUnit));
    std::vector<std::string> args = Unit();
    args.insert(args.end(), {"--tag", "chrono:1", "--commands", "--timeout", "60"});
    // The unit stops answering at its third read of the table's memory (a dropped connection is
    // opened again by the driver: it does not end a download).
    unitsim::CFault fault{unitsim::FaultKind::Silence};
    fault.times = 0;
    fault.after = 2;
    fault.match = {0x63};
    m_sim.InjectFault(fault);
    const SDemoRun run =
        RunScriptedDemo(args, s_store->Path(), "wait\n",
                        {{"end ", [&] { m_sim.ClearFaults(); }, "download\nwait\ndump\nquit\n"}});
    EXPECT_EQ(run.status, 0);
    std::string all;
    for (const std::string& line : run.lines)
        all += line.rfind("value ", 0) == 0 ? "" : line + "\n";
    EXPECT_TRUE(run.Has("end FALSE")) << "the first download fails\n" << all;
    EXPECT_TRUE(run.Has("status 3")) << all;
    EXPECT_TRUE(run.Has("end TRUE")) << "the second succeeds";
    const auto dumps = Dumps(run);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], Expected(m_sim.LoggedRecords(unitsim::DigitalChrono), {1}));
}

// Replies late, trickled a byte at a time, answering another transaction or longer than they
// should be, at the reads of the table's memory: a download either shows exactly what the unit
// holds or ends failed with nothing shown, and the next one, without the fault, shows it all.
TEST_F(HistDemo, RepliesLateTrickledOrForeignNeverShowAValueTheUnitDoesNotHold)
{
    ASSERT_TRUE(s_registered);
    struct SCase
    {
        const char* what;
        unitsim::FaultKind kind;
        int times;
        int delayMs;
    };
    const SCase cases[] = {
        {"late", unitsim::FaultKind::Delay, 0, 300},
        {"trickled", unitsim::FaultKind::SplitBytes, 0, 2},
        {"another transaction's", unitsim::FaultKind::WrongTransactionId, 1, 0},
        {"oversized", unitsim::FaultKind::Oversized, 1, 0},
        {"garbage first", unitsim::FaultKind::GarbageFirst, 1, 0},
    };
    ASSERT_NO_FATAL_FAILURE(Start(kChronologyUnit));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearFaults();
        unitsim::CFault fault{c.kind};
        fault.times = c.times;
        fault.delay = std::chrono::milliseconds(c.delayMs);
        fault.after = 1;
        fault.match = {0x63};
        m_sim.InjectFault(fault);
        std::vector<std::string> args = Unit();
        args.insert(args.end(), {"--tag", "chrono:1", "--tag", "chrono:2", "--commands", "--timeout", "60"});
        const SDemoRun run =
            RunScriptedDemo(args, s_store->Path(), "wait\ndump\n",
                            {{"dump ", [&] { m_sim.ClearFaults(); }, "download\nwait\ndump\nquit\n"}});
        EXPECT_EQ(run.status, 0) << Lines(run);
        const auto expected = Expected(m_sim.LoggedRecords(unitsim::DigitalChrono), {1, 2});
        const auto dumps = Dumps(run);
        ASSERT_EQ(dumps.size(), 2u) << Lines(run);
        const auto firstEnd = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& line) {
            return line.rfind("end ", 0) == 0;
        });
        ASSERT_NE(firstEnd, run.lines.end());
        if (*firstEnd == "end TRUE") {
            EXPECT_EQ(dumps[0], expected);
        } else {
            EXPECT_TRUE(dumps[0].empty()) << "a failed download shows nothing";
        }
        EXPECT_EQ(dumps[1], expected) << Lines(run);
    }
}

// A histdemo killed mid-download gives back what it held (the port's lock, the unit's
// connection): the next one shows everything.
TEST_F(HistDemo, AProcessKilledMidDownloadLeavesTheNextOneEverything)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start(kChronologyUnit));
    unitsim::CFault slow{unitsim::FaultKind::Delay};
    slow.times = 0;
    slow.delay = std::chrono::milliseconds(200);
    slow.match = {0x63};
    m_sim.InjectFault(slow);
    std::vector<std::string> args = Unit();
    args.insert(args.end(), {"--tag", "chrono:1", "--commands", "--timeout", "60"});
    const SDemoRun killed = RunScriptedDemo(args, s_store->Path(), "wait\n",
                                            {{"begin",
                                              [] {
                                                  if (g_demoPid > 0)
                                                      kill(g_demoPid, SIGKILL);
                                              },
                                              ""}});
    EXPECT_EQ(killed.status, -1) << "killed\n" << Lines(killed);
    EXPECT_FALSE(killed.Has("end TRUE"));
    m_sim.ClearFaults();
    std::vector<std::string> again = Unit();
    again.insert(again.end(), {"--tag", "chrono:1", "--dump", "--timeout", "60"});
    const SDemoRun run = RunScriptedDemo(again, s_store->Path());
    EXPECT_EQ(run.status, 0) << Lines(run);
    EXPECT_TRUE(run.Has("end TRUE"));
    const auto dumps = Dumps(run);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], Expected(m_sim.LoggedRecords(unitsim::DigitalChrono), {1}));
}

// The chronology list's rows as the demo prints them: the rows' text after "row ", up to "rows N".
std::vector<std::string> Rows(const SDemoRun& run)
{
    std::vector<std::string> rows;
    for (const std::string& line : run.lines)
        if (line.rfind("row ", 0) == 0)
            rows.push_back(line.substr(4));
    return rows;
}

TEST_F(HistDemo, TheChronologyListsTheRecordsOfItsRangesNewestFirst)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start(kChronologyUnit));
    std::vector<std::string> args = Unit();
    // Tag 1 lies below the range, tag 2 at its first address.
    args.insert(args.end(), {"--control", "chrono", "--ranges", "2-200", "--dump"});
    const SDemoRun run = RunScriptedDemo(args, s_store->Path());
    EXPECT_EQ(run.status, 0);
    std::vector<unitsim::CLoggedRecord> shown;
    for (const unitsim::CLoggedRecord& record : m_sim.LoggedRecords(unitsim::DigitalChrono))
        if (record.id == 2)
            shown.push_back(record);
    // Newest first; equal times as the unit holds them.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        return a.time * 1000 + a.ms > b.time * 1000 + b.ms;
    });
    std::vector<std::string> expected;
    for (const unitsim::CLoggedRecord& record : shown) {
        const time_t seconds = time_t(record.time);
        struct tm fields;
        gmtime_r(&seconds, &fields);
        char line[80];
        std::strftime(line, sizeof line, "%m/%d/%y %H:%M:%S", &fields);
        expected.push_back(std::string(line) + (record.value != 0 ? "|On|2" : "|Off|2"));
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Rows(run), expected);
    EXPECT_TRUE(run.Has("rows " + std::to_string(expected.size())));
}

TEST_F(HistDemo, TheSamplingTableHasARowPerTimeAndAColumnPerTable)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start("device family=0 version=5402\n"
                                  "clock 2024-06-01 12:00:00 frozen\n"
                                  "sampling 0 period=60 format=2 count=6\n"
                                  "sampling 1 period=120 format=2 count=4\n"));
    std::vector<std::string> args = Unit();
    // The unit's sampling table n is the driver's table n + 1.
    args.insert(args.end(), {"--control", "sampling", "--tag", "table:1", "--tag", "table:2", "--dump"});
    const SDemoRun run = RunScriptedDemo(args, s_store->Path());
    EXPECT_EQ(run.status, 0);
    // Newest row first; a cell holds its table's sample of that time (signed words), or nothing.
    std::map<int64_t, std::vector<std::string>, std::greater<>> cells;
    for (int table : {0, 1})
        for (const unitsim::CLoggedRecord& record : m_sim.LoggedRecords(unitsim::SamplingTable(uint16_t(table)))) {
            std::vector<std::string>& row = cells[int64_t(record.time)];
            row.resize(2);
            row[size_t(table)] = std::to_string(int32_t(record.value));
        }
    std::vector<std::string> expected;
    for (const auto& [seconds, row] : cells) {
        const time_t when = time_t(seconds);
        struct tm fields;
        gmtime_r(&when, &fields);
        char time[40];
        std::strftime(time, sizeof time, "%m/%d/%y %H:%M:%S", &fields);
        expected.push_back(std::string(time) + "|" + row[0] + "|" + row[1]);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Rows(run), expected);
}

// A unit the download does not reach, or a logged tag naming a table the unit has not (status 5
// with the box that tells it), ends the run with 1 and the reason on standard error.
TEST_F(HistDemo, AUnitNotReachedOrATableNotThereEndsWith1AndSaysWhy)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start(kChronologyUnit));
    const tooltest::CLoopbackPort refusing(false);
    const tooltest::CLoopbackPort silent(true);
    ASSERT_NE(refusing.Port(), 0);
    ASSERT_NE(silent.Port(), 0);
    struct SCase
    {
        const char* name;
        std::vector<std::string> args;
        std::string reason;
    };
    const std::string timedOut = "The connection timed out.";
    const std::string missing = "does not exist in the unit.";
    const SCase cases[] = {
        {"refused port", {"--socket", refusing.Socket(), "--tag", "chrono:1"},
         "Failed to open the Modbus socket " + refusing.Socket() + ", error 8000274D: The connection was refused."},
        {"silent listener", {"--socket", silent.Socket(), "--tag", "chrono:1"}, timedOut},
        {"wrong station", {Unit()[0], Unit()[1], "--slave", "7", "--tag", "chrono:1"}, timedOut},
        {"table not there", {Unit()[0], Unit()[1], "--tag", "table:9"}, missing},
        {"table not there beside a tag read", {Unit()[0], Unit()[1], "--tag", "chrono:1", "--tag", "table:9"}, missing},
        {"table not there, sampling", {Unit()[0], Unit()[1], "--control", "sampling", "--tag", "table:9"}, missing},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string>& args = c.args;
        const SDemoRun run = tooltest::RunToolWithErrors(
            HISTDEMO_PROGRAM, args, {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, 90000);
        EXPECT_EQ(run.status, 1) << Lines(run);
        const auto told = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& line) {
            return line.rfind("histdemo: the download ended with status ", 0) == 0;
        });
        ASSERT_NE(told, run.lines.end()) << Lines(run);
        EXPECT_NE(told->find(c.reason), std::string::npos) << *told;
    }
}

// quit and the end of the input wait for the download asked, as wait does: it ends and is the
// run's (it was dropped and told as "ended with status 1"). One the unit holds past --timeout
// is told as a download that did not end. A command with words it does not take is refused with
// its line, and not done (they were dropped: `wait 5` waited, `download extra` downloaded).
TEST_F(HistDemo, QuitAndTheEndOfTheInputWaitForTheDownloadAskedAndExtraWordsAreRefused)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start(kChronologyUnit));
    unitsim::CFault silence{unitsim::FaultKind::Silence};
    silence.times = 0;
    struct SCase
    {
        const char* name;
        std::string input;
        std::vector<SStep> steps;
        int status;
        std::string told; // on stderr, empty for nothing
        size_t succeeded; // downloads that ended TRUE
    };
    const SCase cases[] = {
        {"quit", "wait\ndownload\nquit\n", {}, 0, "", 2},
        {"end of the input", "wait\ndownload\n", {}, 0, "", 2},
        {"quit, the unit silent", "", {{"end TRUE", [&] { m_sim.InjectFault(silence); }, "download\nquit\n"}}, 3,
         "histdemo: the download did not end within 1 s", 1},
        {"wait x", "wait\nwait x\n", {}, 1, "histdemo: wait takes no words after it: wait x", 1},
        {"wait 5", "wait\nwait 5\n", {}, 1, "histdemo: wait takes no words after it: wait 5", 1},
        {"download extra", "wait\ndownload extra\nwait\n", {}, 1,
         "histdemo: download takes no words after it: download extra", 1},
        {"quit now", "wait\nquit now\ndownload\n", {}, 1, "histdemo: quit takes no words after it: quit now", 2},
        {"dump all", "wait\ndump all\n", {}, 1, "histdemo: dump takes no words after it: dump all", 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" 2>&1", HISTDEMO_PROGRAM};
        const std::vector<std::string> unit = Unit();
        args.insert(args.end(), unit.begin(), unit.end());
        args.insert(args.end(), {"--tag", "chrono:1", "--commands", "--timeout", c.status == 3 ? "1" : "60"});
        const SDemoRun run = tooltest::RunTool(
            "/bin/sh", args, {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}, {"TZ", "UTC0"}},
            c.input, c.steps, 60000);
        m_sim.ClearFaults();
        EXPECT_EQ(run.status, c.status) << Lines(run);
        EXPECT_EQ(run.Count("end TRUE"), c.succeeded) << Lines(run);
        EXPECT_FALSE(tooltest::HasPart(run, "the download ended with status")) << Lines(run);
        if (!c.told.empty()) {
            EXPECT_TRUE(run.Has(c.told)) << Lines(run);
        } else {
            EXPECT_FALSE(tooltest::HasPart(run, "histdemo: ")) << Lines(run);
        }
    }
}

TEST_F(HistDemo, BadArgumentsEndWith2AndTheVersionIsAnswered)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--tag", "chrono:1"},
                                                 {"--socket", "h"},
                                                 {"--socket", "h", "--tag", "chrono:70000"},
                                                 {"--socket", "h", "--tag", "row:1"},
                                                 {"--socket", "h", "--tag", "table:1", "--control", "chrono"},
                                                 {"--socket", "h", "--tag", "table:1", "--control", "pie"},
                                                 {"--socket", "h", "--serial", "d", "--tag", "table:1"},
                                                 {"--socket", "h", "--tag", "chrono:1", "--png"},
                                                 // A port that is none: no socket to open.
                                                 {"--tag", "chrono:1", "--socket", "127.0.0.1:99999"},
                                                 {"--tag", "chrono:1", "--socket", "127.0.0.1:abc"}}) {
        EXPECT_EQ(RunScriptedDemo(args, "/nonexistent").status, 2) << args.back();
    }
    const SDemoRun version = RunScriptedDemo({"--version"}, "/nonexistent");
    EXPECT_EQ(version.status, 0);
    ASSERT_EQ(version.lines.size(), 1u);
    EXPECT_EQ(version.lines[0].rfind("histdemo ", 0), 0u);
}

// A text as the unit description quotes it.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The texts a newer unit's presentation parameters give, holding format directives and quotes:
// the chart holds each as the unit does (description from the name, units, the states' texts),
// the download meanwhile whole.
TEST_F(HistDemo, PresentationTextsOfANewerUnitAreShownAsTheUnitHoldsThem)
{
    ASSERT_TRUE(s_registered);
    struct SText
    {
        const char* key;    // the tag's key text
        const char* field;  // as histdemo's curves command names it
        const char* option; // the unit description's parameter option
        std::string text;
    };
    const std::vector<SText> texts = {
        {"1", "description", "text2", "Pump \"A\" at 100%1 %s %n"},
        {"1", "one", "true", "On %d \"x\""},
        {"1", "zero", "false", "Off '%1' \"%s"},
        {"2", "description", "text2", "\"Valve\" north %1%2%3 %%s %-999999999s and on past the quote \\ end"},
        {"2", "one", "true", "%s"},
        {"2", "zero", "false", "\""},
        {"5", "description", "text2", "Level %f \"tank\" %1!X! %08.3e"},
        {"5", "units", "text4", "%s m3 \"h\""},
    };
    std::map<std::string, std::string> lines = {{"1", "param twostate 1 type=bool"},
                                                {"2", "param twostate 2 type=bool"},
                                                {"5", "param analog 5 type=float decimals=2"}};
    for (const SText& t : texts)
        lines[t.key] += std::string(" ") + t.option + "=" + Quoted(t.text);
    std::string unit = "device family=7\n"
                       "clock 2024-06-01 12:00:00 frozen\n"
                       "chrono digital count=30 step=60 seed=7 variables=2\n"
                       "chrono analog count=20 step=45 seed=3 variable=5 variables=1\n";
    for (const auto& [key, line] : lines)
        unit += line + "\n";
    ASSERT_NO_FATAL_FAILURE(Start(unit));
    std::vector<std::string> args = Unit();
    args.insert(args.end(),
                {"--tag", "chrono:1", "--tag", "chrono:2", "--tag", "chrono:5:analog", "--commands"});
    const SDemoRun run = RunScriptedDemo(args, s_store->Path(), "wait\ncurves\ndump\nquit\n");
    EXPECT_EQ(run.status, 0) << Lines(run);
    ASSERT_TRUE(run.Has("end TRUE")) << Lines(run);
    EXPECT_TRUE(run.Has("curves 3")) << Lines(run);
    // histdemo prints a backslash (and control bytes) as \xHH, the other bytes as they are.
    auto printed = [](const std::string& text) {
        std::string out;
        for (const char c : text)
            out += c == '\\' ? std::string("\\x5C") : std::string(1, c);
        return out;
    };
    for (const SText& t : texts)
        EXPECT_TRUE(run.Has(std::string("curve ") + t.key + " " + t.field + " " + printed(t.text)))
            << t.key << " " << t.field << " should read: " << t.text << "\n"
            << Lines(run);
    // The status bar's text names no tag: every one got values.
    EXPECT_TRUE(run.Has("statusbar Download done")) << Lines(run);
    const auto dumps = Dumps(run);
    ASSERT_EQ(dumps.size(), 1u);
    std::vector<std::string> expected = Expected(m_sim.LoggedRecords(unitsim::DigitalChrono), {1, 2});
    std::vector<std::string> analog = Expected(m_sim.LoggedRecords(unitsim::AnalogChrono), {5});
    ASSERT_FALSE(analog.empty());
    // Every record of both tables, the digital ones as the unit holds them (the analog values'
    // conversion is the chart's tests' matter).
    ASSERT_EQ(dumps[0].size(), expected.size() + analog.size()) << Lines(run);
    EXPECT_EQ(std::vector<std::string>(dumps[0].begin(), dumps[0].begin() + long(expected.size())), expected);
}

// An older unit's terminal information (its records' terminal 1): the name and the states'
// texts, read as strings from the unit's memory, holding directives and quotes; the chart holds
// them as the unit does. Each fills its field of the terminal information (a name 21
// characters, a state's text 8), a quote last.
TEST_F(HistDemo, TerminalTextsOfAnOlderUnitAreShownAsTheUnitHoldsThem)
{
    ASSERT_TRUE(s_registered);
    struct SText
    {
        const char* field;   // as histdemo's curves command names it
        const char* address; // the string's word address: terminal 1's name, state texts 0 and 1
        std::string text;
    };
    const std::vector<SText> texts = {
        {"name", "0xC001", "\"P\" %1 %s %n '%d' \"x\""},
        {"zero", "0xB800", "Off \"%s\""},
        {"one", "0xB900", "%1 \"On\""},
    };
    std::string unit = "device family=0 version=5402\n"
                       "clock 2024-06-01 12:00:00 frozen\n"
                       "chrono digital count=30 step=60 seed=7 variables=1 terminals=2\n";
    for (const SText& t : texts)
        unit += std::string("string ") + t.address + " " + Quoted(t.text) + "\n";
    ASSERT_NO_FATAL_FAILURE(Start(unit));
    std::vector<std::string> args = Unit();
    args.insert(args.end(), {"--tag", "chrono:1", "--commands"});
    const SDemoRun run = RunScriptedDemo(args, s_store->Path(), "wait\ncurves\ndump\nquit\n");
    EXPECT_EQ(run.status, 0) << Lines(run);
    ASSERT_TRUE(run.Has("end TRUE")) << Lines(run);
    for (const SText& t : texts)
        EXPECT_TRUE(run.Has(std::string("curve 1 ") + t.field + " " + t.text))
            << t.field << " should read: " << t.text << "\n"
            << Lines(run);
    const auto dumps = Dumps(run);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], Expected(m_sim.LoggedRecords(unitsim::DigitalChrono), {1}));
}

// The chart's picture: a downloaded digital curve drawn in its colour, holding each record's
// value from the record's time to the next one's; a second picture after the tag is removed has
// no curve left. The pictures go to the test's own folder.
TEST_F(HistDemo, ThePictureDrawsTheDownloadedCurveAsTheChartShowsIt)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start("device family=0 version=5402\n"
                                  "clock 2024-06-01 12:00:00 frozen\n"
                                  "chrono digital count=24 step=60 seed=7 variables=1\n"));
    qxtesting::CTempDir folder("qx-histdemo-png");
    const std::string first = folder.Path() + "/first.png";
    const std::string emptied = folder.Path() + "/emptied.png";
    std::vector<std::string> args = Unit();
    args.insert(args.end(), {"--tag", "chrono:1", "--commands"});
    const SDemoRun run = RunScriptedDemo(args, s_store->Path(),
                                         "wait\npng " + first + "\nremove 1\npng " + emptied + "\nquit\n");
    EXPECT_EQ(run.status, 0) << Lines(run);
    ASSERT_TRUE(run.Has("end TRUE")) << Lines(run);
    ASSERT_TRUE(run.Has("png " + first)) << Lines(run);
    ASSERT_TRUE(run.Has("png " + emptied)) << Lines(run);

    std::vector<unitsim::CLoggedRecord> records = m_sim.LoggedRecords(unitsim::DigitalChrono);
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.time * 1000 + a.ms < b.time * 1000 + b.ms;
    });
    ASSERT_GE(records.size(), 3u);
    const bool bothValues =
        std::any_of(records.begin(), records.end(), [](const auto& r) { return r.value != 0; }) &&
        std::any_of(records.begin(), records.end(), [](const auto& r) { return r.value == 0; });
    ASSERT_TRUE(bothValues) << "the unit's curve steps";

    // The first tag's colour is blue.
    auto blue = [](const QImage& image, int x, int y) {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            return false;
        const QRgb p = image.pixel(x, y);
        return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) > 200;
    };
    auto inkNear = [&](const QImage& image, int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (blue(image, x + dx, y + dy))
                    return true;
        return false;
    };
    const QImage shown(QString::fromStdString(first));
    ASSERT_FALSE(shown.isNull()) << "no picture at " << first;
    // The curve's two levels: the rows with a long run of its colour, on above off.
    std::vector<int> levelRows;
    for (int y = 0; y < shown.height(); ++y) {
        int count = 0;
        for (int x = 0; x < shown.width(); ++x)
            count += blue(shown, x, y);
        if (count >= 20)
            levelRows.push_back(y);
    }
    ASSERT_FALSE(levelRows.empty()) << "no curve drawn";
    const int yOn = levelRows.front(), yOff = levelRows.back();
    ASSERT_GT(yOff - yOn, 6);
    // Its axis on the right: the rightmost column of the colour from one level to the other;
    // the curve lies left of it, from its first record's time to its last one's.
    int axis = -1;
    for (int x = shown.width() - 1; x >= 0 && axis < 0; --x) {
        int count = 0;
        for (int y = yOn; y <= yOff; ++y)
            count += blue(shown, x, y);
        if (count >= (yOff - yOn) * 9 / 10)
            axis = x;
    }
    ASSERT_GT(axis, 0);
    int left = -1, right = -1;
    for (int x = 0; x < axis - 2; ++x)
        if (blue(shown, x, yOn) || blue(shown, x, yOff)) {
            left = left < 0 ? x : left;
            right = x;
        }
    ASSERT_GT(right - left, 200) << "the curve spans the chart";
    const double t0 = double(records.front().time), t1 = double(records.back().time);
    auto column = [&](double t) { return left + int((t - t0) / (t1 - t0) * (right - left) + 0.5); };
    // Between two records the curve holds the older one's value.
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        const int a = column(double(records[i].time)), b = column(double(records[i + 1].time));
        if (b - a < 8)
            continue;
        const int middle = (a + b) / 2;
        const bool on = records[i].value != 0;
        EXPECT_TRUE(inkNear(shown, middle, on ? yOn : yOff)) << "record " << i << " at x " << middle;
        EXPECT_FALSE(inkNear(shown, middle, on ? yOff : yOn)) << "record " << i << " at x " << middle;
    }

    // The tag removed, no curve is left in the plot.
    const QImage after(QString::fromStdString(emptied));
    ASSERT_FALSE(after.isNull());
    int leftover = 0;
    for (int y = yOn; y <= yOff; ++y)
        for (int x = left; x <= right; ++x)
            leftover += blue(after, x, y);
    EXPECT_EQ(leftover, 0);
}

// --png after the download: the picture is written where it is asked, holding the curve.
TEST_F(HistDemo, PngOptionWritesThePictureAfterTheDownload)
{
    ASSERT_TRUE(s_registered);
    ASSERT_NO_FATAL_FAILURE(Start(kChronologyUnit));
    qxtesting::CTempDir folder("qx-histdemo-png");
    const std::string file = folder.Path() + "/chart.png";
    std::vector<std::string> args = Unit();
    args.insert(args.end(), {"--tag", "chrono:1", "--png", file});
    const SDemoRun run = RunScriptedDemo(args, s_store->Path());
    EXPECT_EQ(run.status, 0) << Lines(run);
    const QImage shown(QString::fromStdString(file));
    ASSERT_FALSE(shown.isNull());
    int ink = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            ink += qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) > 200;
        }
    EXPECT_GT(ink, 100) << "the curve is drawn";
    // A folder that cannot take it: the run says so in its status.
    std::vector<std::string> bad = Unit();
    bad.insert(bad.end(), {"--tag", "chrono:1", "--png", folder.Path() + "/missing/chart.png"});
    EXPECT_EQ(RunScriptedDemo(bad, s_store->Path()).status, 1);
}

// Without the port sharing server the engine could open nothing: the demo says why and the
// command that registers it, and ends with 1 before it hosts the control.
TEST(HistdemoAlone, WithoutThePortSharingServerSaysWhyAndTheCommandThatRegistersIt)
{
    qxtesting::CTempDir empty("qx-histdemo-empty");
    const tooltest::SToolRun run = tooltest::RunToolWithErrors(
        HISTDEMO_PROGRAM, {"--socket", "127.0.0.1:1", "--tag", "chrono:1"},
        {{"QX_REGISTRY_DIR", empty.Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, 30000);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(tooltest::HasPart(
        run, "histdemo: the port sharing server MultiPellin.SerialPorts is not registered"));
    EXPECT_TRUE(tooltest::HasPart(run, "histdemo: register it with: "));
    EXPECT_TRUE(tooltest::HasPart(run, "qxregsvr "));
    EXPECT_FALSE(tooltest::HasPart(run, "end "));
}

} // namespace
