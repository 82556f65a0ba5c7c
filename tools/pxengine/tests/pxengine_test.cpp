// pxengine as a user runs it: against the simulated unit over Modbus/TCP (through the port
// sharing server registered in a private store), a unit that restarts, a port that cannot be
// opened, bad arguments.
#include "unitsim.h"

#include "../../common/tests/loopbackport.h"
#include "../../common/tests/registeredstore.h"
#include "../../common/tests/toolrun.h"
#include "../../common/tests/unitprocess.h"

#include "registry/registry.h"

#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using SRun = tooltest::SToolRun;

// A unit file shipped beside the tool for its documented examples.
std::string SampleUnit(const char* name)
{
    std::ifstream in(std::string(QX_SOURCE_DIR "/tools/pxengine/samples/") + name);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SRun RunEngine(const std::vector<std::string>& args, const std::string& registry)
{
    return tooltest::RunTool(PXENGINE_PROGRAM, args, {{"QX_REGISTRY_DIR", registry}, {"QT_QPA_PLATFORM", "offscreen"}},
                             "", {}, 20000);
}

constexpr char kPxEngineStore[] = "qx-pxengine-registry";

class PxEngine : public tooltest::TRegisteredStoreTest<kPxEngineStore>
{
protected:
};

TEST_F(PxEngine, PollsRequestsAndWritesAgainstTheUnit)
{
    ASSERT_TRUE(s_registered);
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=1\nword 0x10 1234 42\nbit 0 1 0 1\nlong 0x20 305419896\n"
                       "oscstring 0x300 \"Line 2\"\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    const SRun run = RunEngine({"--socket", "127.0.0.1:" + std::to_string(sim.ModbusTcpPort()), "--words",
                                "16,17", "--bits", "0,2", "--longs", "32", "--request", "string:255:768:0",
                                "--write", "48=12", "--polls", "2"},
                               s_store->Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.Has("poll 1"));
    EXPECT_TRUE(run.Has("batch group=1 first=16 count=2 ok=1 values=1234,42"));
    EXPECT_TRUE(run.Has("batch group=0 first=0 count=1 ok=1 values=1"));
    EXPECT_TRUE(run.Has("batch group=2 first=32 count=2 ok=1 values=305419896"));
    EXPECT_TRUE(run.Has("request string error=0 text=\"Line 2\""));
    EXPECT_TRUE(run.Has("write 48 ok=1"));
    EXPECT_TRUE(run.Has("stopped"));
    EXPECT_EQ(sim.Word(0x30), 12);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back().rfind("stop ms=", 0), 0u);
}

// A float's value text is data: printed in the C form whatever the user's locale, one the C
// library has (German, which the toolkit sets) or lacks (French).
TEST_F(PxEngine, AValueTextIsPrintedInTheCFormInEveryLocale)
{
    ASSERT_TRUE(s_registered);
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=1\nlong 0x10 1095049912\n"
                       "param analog 0x10 type=float decimals=2 value=12.345\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        SCOPED_TRACE(locale);
        const SRun run = tooltest::RunTool(
            PXENGINE_PROGRAM,
            {"--socket", "127.0.0.1:" + std::to_string(sim.ModbusTcpPort()), "--request", "presentation:16:4",
             "--polls", "1"},
            {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", locale}}, "", {},
            20000);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.Has("request presentation error=0 short=\"\" long=\"\" value=\"12.35\" raw=0"));
    }
}

constexpr char kPxEngineRestartStore[] = "qx-pxengine-restart-registry";

// A unit that restarts: its polls every 50 ms, set as a user sets the period.
class PxEngineRestart : public tooltest::TRegisteredStoreTest<kPxEngineRestartStore>
{
protected:
    static bool SetCyclePeriod(DWORD ms)
    {
        setenv("QX_REGISTRY_DIR", s_store->Path().c_str(), 1);
        HKEY key = nullptr;
        bool written =
            RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillmark\\PellinX", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS;
        if (written) {
            written = RegSetValueExA(key, "TcpCyclePeriod", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ms),
                                     sizeof ms) == ERROR_SUCCESS;
            RegCloseKey(key);
        }
        unsetenv("QX_REGISTRY_DIR");
        return written;
    }
};

// The unit is killed after the engine read it and started again on its port with other values,
// 0.2 s later (polls meet it away) or 5 s later (the reopens back off meanwhile): the engine
// polls it again on its own, with no restart of pxengine, and the values are the new unit's.
TEST_F(PxEngineRestart, AUnitKilledAndStartedAgainOnItsPortIsPolledAgain)
{
    ASSERT_TRUE(s_registered);
    ASSERT_TRUE(SetCyclePeriod(50));
    qxtesting::CTempDir dir("qx-pxengine-restart");
    const std::string before = dir.Path() + "/before.unit";
    const std::string after = dir.Path() + "/after.unit";
    std::ofstream(before) << "device family=1\nword 0x10 1234 42\n";
    std::ofstream(after) << "device family=1\nword 0x10 5678 43\n";
    const std::string old = "batch group=1 first=16 count=2 ok=1 values=1234,42";
    const std::string fresh = "batch group=1 first=16 count=2 ok=1 values=5678,43";
    const std::string failed = "batch group=1 first=16 count=2 ok=0";
    struct SCase
    {
        int downMs;
        const char* seconds; // the run: the down time, the unit's start on a loaded machine, the
                             // back-off's ceiling (2 s) and a poll
        bool outageSeen;     // polls certainly fell in the down time
    };
    for (const SCase& c : {SCase{200, "7", false}, SCase{5000, "13", true}}) {
        SCOPED_TRACE("down " + std::to_string(c.downMs) + " ms");
        tooltest::CUnitProcess unit(QX_UNITSIM_PROGRAM);
        ASSERT_TRUE(unit.Start(before));
        bool restarted = false;
        const SRun run =
            tooltest::RunTool(PXENGINE_PROGRAM,
                              {"--socket", "127.0.0.1:" + std::to_string(unit.ModbusPort()), "--words",
                               "16,17", "--seconds", c.seconds},
                              {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, "",
                              {{old,
                                [&] {
                                    unit.Kill();
                                    std::this_thread::sleep_for(std::chrono::milliseconds(c.downMs));
                                    restarted = unit.Start(after);
                                },
                                ""}},
                              20000);
        ASSERT_TRUE(restarted);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.Has("stopped"));
        const auto first = std::find(run.lines.begin(), run.lines.end(), old);
        const auto back = std::find(first, run.lines.end(), fresh);
        ASSERT_NE(back, run.lines.end()) << "the restarted unit was never read";
        if (c.outageSeen) {
            EXPECT_NE(std::find(first, back, failed), back) << "no poll fell in the outage";
        }
        // Once back, every poll reads it: nothing is left of the old connection.
        EXPECT_EQ(std::find(back, run.lines.end(), failed), run.lines.end());
        EXPECT_EQ(std::find(back, run.lines.end(), old), run.lines.end());
        for (const std::string& line : run.lines)
            EXPECT_NE(line.rfind("box ", 0), 0u) << line;
    }
}

// The documented command on the shipped unit: one poll, then the write, made before the poll
// count ends the run. A write the unit refuses, or one the run ended before, is a failure
// (status 1), not a quiet 0.
TEST_F(PxEngine, OnePollThenItsWritesAndAFailedWriteEndsWith1)
{
    ASSERT_TRUE(s_registered);
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = SampleUnit("engine.unit");
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    const std::string socket = "127.0.0.1:" + std::to_string(sim.ModbusTcpPort());
    const SRun run = RunEngine({"--socket", socket, "--words", "16,17", "--request", "string:255:768:0",
                                "--write", "48=12", "--polls", "1"},
                               s_store->Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.Has("request string error=0 text=\"Line 2\""));
    EXPECT_TRUE(run.Has("batch group=1 first=16 count=2 ok=1 values=1234,42"));
    EXPECT_TRUE(run.Has("write 48 ok=1"));
    EXPECT_EQ(sim.Word(0x30), 12);

    // The unit answers every write with an exception.
    for (const uint8_t function : {uint8_t(0x06), uint8_t(0x10)}) {
        unitsim::CFault refused{unitsim::FaultKind::Exception};
        refused.times = 0;
        refused.match = {function};
        sim.InjectFault(refused);
    }
    const SRun failed =
        RunEngine({"--socket", socket, "--words", "16", "--write", "49=7", "--polls", "1"}, s_store->Path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.Has("write 49 ok=0"));
    EXPECT_EQ(sim.Word(0x31), 0);
    sim.ClearFaults();

    // Cut before the first poll: the write was never made.
    const SRun cut = RunEngine(
        {"--socket", socket, "--words", "16", "--write", "50=7", "--polls", "1", "--stop-after-ms", "0"},
        s_store->Path());
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(cut.Has("write 50 ok=0"));
    EXPECT_EQ(sim.Word(0x32), 0);
}

// A write whose first acknowledgement is bad (another address, another function, oversized,
// garbage first) is sent again and acknowledged: it is told as made, where the good reply of the
// second sending was taken and the write still told as unanswered within its bound.
TEST_F(PxEngine, AWriteWhoseFirstAcknowledgementIsBadIsMadeOnItsSecondSending)
{
    ASSERT_TRUE(s_registered);
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=1\nword 0x10 1234\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    const std::pair<const char*, unitsim::FaultKind> faults[] = {
        {"another address", unitsim::FaultKind::EchoMismatch},
        {"another function", unitsim::FaultKind::WrongFunction},
        {"oversized", unitsim::FaultKind::Oversized},
        {"garbage first", unitsim::FaultKind::GarbageFirst},
    };
    const std::pair<const char*, std::vector<std::string>> ports[] = {
        {"socket", {"--socket", "127.0.0.1:" + std::to_string(sim.ModbusTcpPort())}},
        {"line", {"--serial", sim.PtyPath(), "--parity", "none"}},
    };
    int value = 40;
    for (const auto& [port, portArgs] : ports) {
        for (const auto& [what, kind] : faults) {
            SCOPED_TRACE(std::string(port) + ", " + what);
            ++value;
            unitsim::CFault bad{kind};
            bad.match = {0x06, 0x00, 0x30};
            sim.InjectFault(bad);
            sim.ClearRequestLog();
            std::vector<std::string> args = portArgs;
            for (const std::string& arg : {std::string("--words"), std::string("16"), std::string("--write"),
                                           "48=" + std::to_string(value), std::string("--polls"), std::string("1")})
                args.push_back(arg);
            const SRun run = RunEngine(args, s_store->Path());
            sim.ClearFaults();
            EXPECT_EQ(run.status, 0) << run.Text();
            EXPECT_TRUE(run.Has("write 48 ok=1")) << run.Text();
            EXPECT_EQ(sim.Word(0x30), value);
            // The fault met the first sending: the write went out twice.
            const std::vector<uint8_t> write = {0x06, 0x00, 0x30, 0x00, uint8_t(value)};
            const std::vector<unitsim::CRequestRecord> log = sim.RequestLog();
            const auto sendings = std::count_if(log.begin(), log.end(), [&](const auto& r) {
                return std::search(r.bytes.begin(), r.bytes.end(), write.begin(), write.end()) != r.bytes.end();
            });
            EXPECT_EQ(sendings, 2);
        }
    }
}

// --polls N shows N polls, whatever the engine begins while the run ends: on a line, where no
// pause parts the polls, and on a socket while a write the unit answers late holds the run.
TEST_F(PxEngine, ThePollsAskedAreThePollsShown)
{
    ASSERT_TRUE(s_registered);
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=1\nword 0x10 1234\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    std::vector<unitsim::CFault> lateWrites;
    for (const uint8_t function : {uint8_t(0x06), uint8_t(0x10)}) {
        unitsim::CFault late{unitsim::FaultKind::Delay};
        late.delay = std::chrono::milliseconds(1500);
        late.match = {function};
        lateWrites.push_back(late);
    }
    struct SCase
    {
        const char* name;
        std::vector<std::string> args;
        std::vector<unitsim::CFault> faults;
    };
    const SCase cases[] = {
        {"line", {"--serial", sim.PtyPath(), "--parity", "none", "--words", "16", "--polls", "1"}, {}},
        {"socket, a late write",
         {"--socket", "127.0.0.1:" + std::to_string(sim.ModbusTcpPort()), "--words", "16", "--write", "48=12",
          "--polls", "1"},
         lateWrites},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const unitsim::CFault& fault : c.faults)
            sim.InjectFault(fault);
        const SRun run = tooltest::RunToolWithErrors(
            PXENGINE_PROGRAM, c.args, {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}},
            60000);
        sim.ClearFaults();
        EXPECT_EQ(run.status, 0) << run.Text();
        EXPECT_EQ(run.Count("poll 1"), 1u) << run.Text();
        EXPECT_FALSE(tooltest::HasPart(run, "poll 2")) << run.Text();
        EXPECT_EQ(run.Count("batch group=1 first=16 count=1 ok=1 values=1234"), 1u) << run.Text();
    }
    EXPECT_EQ(sim.Word(0x30), 12);
}

// Without the port sharing server every open would fail with nothing said: the tool says why
// and the command that registers it, and ends with 1 before it starts the engine. That command,
// run as printed, makes the next run poll the unit.
TEST(PxEngineAlone, WithoutThePortSharingServerSaysWhyAndTheCommandThatRegistersIt)
{
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=1\nword 0x10 1234\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    qxtesting::CTempDir empty("qx-pxengine-empty");
    const std::map<std::string, std::string> env{{"QX_REGISTRY_DIR", empty.Path()},
                                                 {"QT_QPA_PLATFORM", "offscreen"}};
    const std::vector<std::string> args{
        "--socket", "127.0.0.1:" + std::to_string(sim.ModbusTcpPort()), "--words", "16", "--polls", "1"};
    const SRun run = tooltest::RunToolWithErrors(PXENGINE_PROGRAM, args, env, 20000);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(tooltest::HasPart(
        run, "pxengine: the port sharing server MultiPellin.SerialPorts is not registered"));
    EXPECT_FALSE(tooltest::HasPart(run, "poll 1"));
    const std::string prefix = "pxengine: register it with: ";
    const auto said = std::find_if(run.lines.begin(), run.lines.end(),
                                   [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    ASSERT_NE(said, run.lines.end());
    const std::string command =
        "QX_REGISTRY_DIR=" + empty.Path() + " " + said->substr(prefix.size()) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const SRun registered = tooltest::RunToolWithErrors(PXENGINE_PROGRAM, args, env, 20000);
    EXPECT_EQ(registered.status, 0);
    EXPECT_TRUE(registered.Has("batch group=1 first=16 count=1 ok=1 values=1234"));
}

TEST_F(PxEngine, PortThatCannotOpenEndsWith1AndBadArgumentsWith2)
{
    ASSERT_TRUE(s_registered);
    const SRun failed =
        RunEngine({"--serial", "/dev/qx-no-such-line", "--words", "1", "--polls", "1"}, s_store->Path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.Has("box Failed to open the serial port /dev/qx-no-such-line, error 80070002: "
                           "The file or device was not found."));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--polls", "1"},
                                                 {"--socket", "h", "--serial", "d", "--polls", "1"},
                                                 {"--socket", "h"},
                                                 {"--socket", "h", "--polls", "1", "--write", "x=1"},
                                                 {"--socket", "h", "--polls", "1", "--request", "terminal:1"},
                                                 {"--socket", "h", "--polls", "1", "--words", "70000"},
                                                 // A port that is none: no socket to open.
                                                 {"--polls", "1", "--socket", "127.0.0.1:99999"},
                                                 {"--polls", "1", "--socket", "127.0.0.1:0"},
                                                 {"--polls", "1", "--socket", "127.0.0.1:abc"}}) {
        EXPECT_EQ(RunEngine(args, s_store->Path()).status, 2) << args.back();
    }
}

// The unit refuses, or never answers, every read of the text at 0x300 (function 3).
unitsim::CFault TextReadFault(unitsim::FaultKind kind)
{
    unitsim::CFault fault{kind};
    fault.times = 0;
    fault.match = {0x03, 0x03, 0x00};
    return fault;
}

// The unit answers, or never answers, every write of a word to 0x31 (function 6).
unitsim::CFault WordWriteFault(unitsim::FaultKind kind)
{
    unitsim::CFault fault{kind};
    fault.times = 0;
    fault.match = {0x06, 0x00, 0x31};
    return fault;
}

// Every failure of a run ends it with 1 and its reason on standard error: a port refused, a
// listener that never answers, a station that is not there, a value the tag's type refuses (the
// default type is Byte), a request the unit refuses or never answers (their values read), a write
// the unit acknowledges wrongly (told as that, at once, not as a unit that did not answer) or not
// at all.
TEST_F(PxEngine, EveryFailureEndsWith1AndSaysWhy)
{
    ASSERT_TRUE(s_registered);
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    // Terminal 5's state texts at an index that would wrap past 0xFFFF onto register 0x0010.
    options.unitText = "device family=1\nword 0x10 1234\noscstring 0x300 \"Line 2\"\n"
                       "word 0xBA05 0\nword 0xC105 0x4810\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    const tooltest::CLoopbackPort refusing(false);
    const tooltest::CLoopbackPort silent(true);
    ASSERT_NE(refusing.Port(), 0);
    ASSERT_NE(silent.Port(), 0);
    const std::string unit = "127.0.0.1:" + std::to_string(sim.ModbusTcpPort());
    const std::string unread = "pxengine: the values from 16 (group 1, 1) were not read at the last poll";
    const std::vector<std::string> request{"--socket", unit, "--words", "16", "--request", "string:255:768:0",
                                           "--polls", "1"};
    struct SCase
    {
        const char* name;
        std::vector<std::string> args;
        std::string reason;
        std::vector<unitsim::CFault> faults; // the unit's, for this run
        std::string shown;                   // a line the run prints besides, empty for none
    };
    const SCase cases[] = {
        {"refused port", {"--socket", refusing.Socket(), "--words", "16", "--polls", "2"},
         "pxengine: Failed to open the Modbus socket " + refusing.Socket() +
             ", error 8000274D: The connection was refused.",
         {}, ""},
        {"silent listener", {"--socket", silent.Socket(), "--words", "16", "--polls", "2"}, unread, {}, ""},
        {"wrong station", {"--socket", unit, "--slave", "7", "--words", "16", "--polls", "2"}, unread, {}, ""},
        {"refused value", {"--socket", unit, "--words", "16", "--write", "0x30=999", "--polls", "1"},
         "pxengine: the write to 48 failed: The value is not written: 999 is outside the range 0 to 255.", {}, ""},
        {"refused request", request,
         "pxengine: the request string:255:768:0 failed: the unit refused its address (error 3)",
         {TextReadFault(unitsim::FaultKind::Exception)}, "batch group=1 first=16 count=1 ok=1 values=1234"},
        // Refused before anything is asked: read as terminal 44, or at 0x0010 wrapped.
        {"terminal past the last",
         {"--socket", unit, "--words", "16", "--request", "terminal:300:1", "--polls", "1"},
         "pxengine: the request terminal:300:1 failed: the unit refused its address (error 3)",
         {},
         "batch group=1 first=16 count=1 ok=1 values=1234"},
        {"texts past the last register",
         {"--socket", unit, "--words", "16", "--request", "terminal:5:3", "--polls", "1"},
         "pxengine: the request terminal:5:3 failed: the unit refused its address (error 3)",
         {},
         "batch group=1 first=16 count=1 ok=1 values=1234"},
        // A text tag's bytes two to a register, judged before the driver as a wide string's
        // registers are: the driver's refusal was told as a failed line.
        {"text tag past the last register",
         {"--socket", unit, "--words", "16", "--request", "string:253:65535:3", "--polls", "1"},
         "pxengine: the request string:253:65535:3 failed: the unit refused its address (error 3)",
         {},
         "batch group=1 first=16 count=1 ok=1 values=1234"},
        {"text tag written past the last register",
         {"--socket", unit, "--words", "16", "--write", "65535=ABC:12", "--polls", "1"},
         "pxengine: the write to 65535 failed: The value could not be written to the unit: Illegal Data Address",
         {},
         "batch group=1 first=16 count=1 ok=1 values=1234"},
        {"write acknowledged wrongly",
         {"--socket", unit, "--words", "16", "--write", "49=7", "--polls", "1"},
         "pxengine: the write to 49 failed: The unit answered the write with a reply that does not acknowledge it "
         "(another address, function, station or transaction, or a damaged reply): it may or may not hold the new "
         "value.",
         {WordWriteFault(unitsim::FaultKind::EchoMismatch)},
         "write 49 ok=0"},
        {"write unanswered",
         {"--socket", unit, "--words", "16", "--write", "49=8", "--polls", "1"},
         "pxengine: the write to 49 failed: The unit did not answer the write within 3 seconds: it may or may not "
         "hold the new value.",
         {WordWriteFault(unitsim::FaultKind::Silence)},
         "write 49 ok=0"},
        {"unanswered request", request,
         "pxengine: the request string:255:768:0 failed: the unit did not answer it, refused it or the line "
         "failed (error 1)",
         {TextReadFault(unitsim::FaultKind::Silence)}, "batch group=1 first=16 count=1 ok=1 values=1234"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const unitsim::CFault& fault : c.faults)
            sim.InjectFault(fault);
        const SRun run = tooltest::RunToolWithErrors(
            PXENGINE_PROGRAM, c.args, {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}},
            60000);
        sim.ClearFaults();
        EXPECT_EQ(run.status, 1) << run.Text();
        EXPECT_TRUE(run.Has(c.reason)) << run.Text();
        if (!c.shown.empty()) {
            EXPECT_TRUE(run.Has(c.shown)) << run.Text();
        }
    }
    EXPECT_EQ(sim.Word(0x30), 0);
}

// The unit's writes (functions 5, 6, 15 and 16, after the 7 bytes of the Modbus/TCP header).
size_t ModbusWrites(const unitsim::CUnitSim& sim)
{
    size_t writes = 0;
    for (const unitsim::CRequestRecord& request : sim.RequestLog())
        if (request.bytes.size() > 7 &&
            (request.bytes[7] == 5 || request.bytes[7] == 6 || request.bytes[7] == 15 || request.bytes[7] == 16))
            ++writes;
    return writes;
}

// A write's TYPE and FORMAT: a type a tag has and a format of that type reach the unit as the
// type writes; type 11 (the viewer's, a coil for the driver) and 8 are refused, as a format the
// type has not (it was written as format 0) and one past the engine's table; what is refused
// reaches nothing.
TEST_F(PxEngine, AWriteTakesTheTypesAndTheirFormatsAndRefusesOthers)
{
    ASSERT_TRUE(s_registered);
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.unitText = "device family=1\nword 0x10 1234\n";
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    const std::string unit = "127.0.0.1:" + std::to_string(sim.ModbusTcpPort());
    const std::string byteFormats = "0 Default, 1 Custom, 2 Day, 3 Month, 4 Time, 5 On_Off, 6 ColorSpot, 7 State, "
                                    "8 Binary, 9 EngineerFormat, 11 ValueUnit, 12 BooleanText";
    struct SCase
    {
        const char* write;
        int status;
        std::string reason;    // on stderr, empty for none
        uint16_t word48 = 0;   // the unit's register 48 after the run
        uint16_t word49 = 0;
        bool coil48 = false;
    };
    const SCase cases[] = {
        {"48=1:0", 0, "", 0, 0, true},
        {"48=12:0", 1, "pxengine: the write to 48 failed: The value is not written: 12 is outside the range 0 to 1."},
        {"48=12:11", 2, "pxengine: type 11 is no type of a tag that a write takes"},
        {"48=1:11", 2, "pxengine: type 11 is no type of a tag that a write takes"},
        {"48=AB:8", 2,
         "pxengine: type 8 is no type of a tag that a write takes (a wide string is 3, Word, with format 10, "
         "StringWide)"},
        {"48=12:13", 2, "pxengine: bad type: '13'"},
        {"48=12", 0, "", 12},
        {"48=-7:2:8", 0, "", 0xFFF9},
        {"48=AB:3:10", 0, "", 'A', 'B'},
        {"48=AB:1:10", 2, "pxengine: format 10 (StringWide) is not a format of type 1 (Byte), which has " + byteFormats},
        {"48=7:1:16", 2, "pxengine: format 16 is not a format of type 1 (Byte), which has " + byteFormats},
        {"48=7:1:255", 2, "pxengine: format 255 is not a format of type 1 (Byte), which has " + byteFormats},
        {"48=1.5:5:8", 2,
         "pxengine: format 8 (Binary) is not a format of type 5 (Float), which has 0 Default, 1 Custom, "
         "6 ColorSpot, 7 State, 9 EngineerFormat, 11 ValueUnit"},
        {"48=7:12:2", 2,
         "pxengine: format 2 (Day) is not a format of type 12 (TextTag), which has 0 Default, 1 Custom, "
         "6 ColorSpot, 7 State, 11 ValueUnit"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.write);
        sim.SetWord(48, 0);
        sim.SetWord(49, 0);
        sim.SetBit(48, false);
        sim.ClearRequestLog();
        const SRun run = tooltest::RunToolWithErrors(
            PXENGINE_PROGRAM, {"--socket", unit, "--words", "16", "--write", c.write, "--polls", "1"},
            {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, 60000);
        EXPECT_EQ(run.status, c.status) << run.Text();
        if (!c.reason.empty()) {
            EXPECT_TRUE(run.Has(c.reason)) << run.Text();
        }
        EXPECT_EQ(ModbusWrites(sim), c.status == 0 ? 1u : 0u) << run.Text();
        EXPECT_EQ(sim.Word(48), c.word48);
        EXPECT_EQ(sim.Word(49), c.word49);
        EXPECT_EQ(sim.Bit(48), c.coil48);
    }
}

// The sample unit with its web server.
bool StartHttpUnit(unitsim::CUnitSim& sim)
{
    unitsim::CUnitSimOptions options;
    options.httpPort = 0;
    options.unitText = SampleUnit("http.unit");
    return sim.Start(options);
}

// --http: the HTTP cycle against the simulated unit's web server, a write after the first pass,
// a server that is not there.
TEST_F(PxEngine, HttpPassesAndAWriteAgainstTheUnitsWebServer)
{
    unitsim::CUnitSim sim;
    ASSERT_TRUE(StartHttpUnit(sim)) << sim.Error();
    const SRun run = RunEngine({"--http", "127.0.0.1:" + std::to_string(sim.HttpPort()), "--tag-id",
                                "0x20010", "--tag-name", "S.P", "--station", "2", "--write-http",
                                "0x20011=42", "--period", "50", "--polls", "3"},
                               s_store->Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.Count("post id=4294967295 full bytes=42"), 1u);
    EXPECT_GE(run.Count("post id=1 empty bytes=8"), 2u);
    EXPECT_GE(run.Count("reply id=1 level=3 values=2 descs=1 states=1"), 3u);
    EXPECT_GE(run.Count("value id=0x00020010 vt=3 value=1234 stale=0"), 3u);
    EXPECT_GE(run.Count("state station=2 name=\"Nord\" state=2"), 3u);
    EXPECT_EQ(run.Count("write id=0x00020011"), 1u);
    EXPECT_GE(run.Count("value id=0x00020011 vt=3 value=42 stale=0"), 1u);
    EXPECT_EQ(run.Count("unregister id=1"), 1u);
    EXPECT_EQ(run.Count("stopped"), 1u);
    EXPECT_EQ(sim.Word(0x11), 42);
}

// A write whose reply trickles in past the tool's 20 s bound: the unit may hold it (here it does),
// and pxengine says so, as a control tells it. It said "could not be written: " and no reason.
TEST_F(PxEngine, HttpAWriteUnansweredWithinItsBoundSaysItMayHold)
{
    unitsim::CUnitSim sim;
    ASSERT_TRUE(StartHttpUnit(sim)) << sim.Error();
    unitsim::CHttpFault trickle;
    trickle.path = "/system/settagvalue.bin";
    trickle.kind = unitsim::HttpFaultKind::Trickle;
    trickle.delay = std::chrono::milliseconds(500);
    sim.InjectHttpFault(trickle);
    const SRun run = tooltest::RunToolWithErrors(
        PXENGINE_PROGRAM,
        {"--http", "127.0.0.1:" + std::to_string(sim.HttpPort()), "--tag-id", "0x20010", "--station", "2",
         "--write-http", "0x20011=42", "--period", "50", "--polls", "1"},
        {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, 60000);
    const std::string told = "The unit did not answer the write within 20 seconds: it may or may not hold the new "
                             "value.";
    EXPECT_EQ(run.status, 1) << run.Text();
    EXPECT_EQ(run.Count("box " + told), 1u) << run.Text();
    EXPECT_TRUE(run.Has("pxengine: the write to 0x00020011 failed: " + told)) << run.Text();
    EXPECT_EQ(sim.Word(0x11), 42);
}

TEST_F(PxEngine, HttpAServerThatIsNotThereCostsPassesAndEndsWith1)
{
    unitsim::CUnitSim sim;
    unitsim::CUnitSimOptions options;
    options.httpPort = 0;
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    const std::string host = "127.0.0.1:" + std::to_string(sim.HttpPort());
    sim.Stop();
    const SRun run = tooltest::RunToolWithErrors(
        PXENGINE_PROGRAM, {"--http", host, "--tag-id", "1", "--period", "50", "--polls", "2"},
        {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, 20000);
    EXPECT_EQ(run.status, 1) << run.Text();
    EXPECT_EQ(run.Count("pass failed: A connection with the server could not be established."), 2u);
    EXPECT_TRUE(run.Has("pxengine: the last pass failed: A connection with the server could not be established."))
        << run.Text();
    EXPECT_EQ(run.Count("unregister id=1"), 0u);
}

// A tag or station asked for that the unit's reply lacks, by every way of asking, and a pass the
// unit's page refuses with an HTTP status: each said on standard error, the run ends 1.
TEST_F(PxEngine, HttpATagOrStationNotThereOrAPageRefusedEndsWith1AndSaysWhy)
{
    ASSERT_TRUE(s_registered);
    unitsim::CUnitSim sim;
    ASSERT_TRUE(StartHttpUnit(sim)) << sim.Error();
    const std::string host = "127.0.0.1:" + std::to_string(sim.HttpPort());
    struct SCase
    {
        std::vector<std::string> args;
        std::string reason;
        int status; // of the unit's page on every pass, 0 for none
    };
    const SCase cases[] = {
        {{"--tag-id", "0x29999", "--station", "2"}, "pxengine: no value of the tag 0x00029999 in the unit's reply", 0},
        {{"--text-id", "0x29999:8", "--station", "2"}, "pxengine: no value of the tag 0x00029999 in the unit's reply", 0},
        {{"--tag-name", "NO.SUCH"}, "pxengine: no tag named NO.SUCH in the unit's reply", 0},
        {{"--text-name", "NO.SUCH:8"}, "pxengine: no tag named NO.SUCH in the unit's reply", 0},
        {{"--tag-id", "0x20010", "--station", "9"}, "pxengine: no state of the station 9 in the unit's reply", 0},
        {{"--station-name", "Nowhere"}, "pxengine: no station named Nowhere in the unit's reply", 0},
        {{"--tag-id", "0x20010"},
         "pxengine: the last pass failed: the unit's page answered HTTP status 500: An internet error occurred (0).",
         500},
        {{"--tag-id", "0x20010"},
         "pxengine: the last pass failed: the unit's page answered HTTP status 404: An internet error occurred (0).",
         404},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.reason);
        if (c.status != 0) {
            unitsim::CHttpFault refusal;
            refusal.path = "*";
            refusal.times = 0;
            refusal.status = c.status;
            sim.InjectHttpFault(refusal);
        }
        std::vector<std::string> args{"--http", host, "--period", "50", "--polls", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const SRun run = tooltest::RunToolWithErrors(
            PXENGINE_PROGRAM, args, {{"QX_REGISTRY_DIR", s_store->Path()}, {"QT_QPA_PLATFORM", "offscreen"}}, 20000);
        if (c.status != 0)
            sim.ClearFaults();
        EXPECT_EQ(run.status, 1) << run.Text();
        EXPECT_TRUE(run.Has(c.reason)) << run.Text();
    }
}

TEST_F(PxEngine, HttpBadArguments)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--http"},
                                               {"--http", "h", "--polls", "0"},
                                               {"--http", "h", "--text-id", "5", "--polls", "1"},
                                               // A number a double keeps only as 0 is no value.
                                               {"--http", "h", "--polls", "1", "--write-http", "5=1e-400"},
                                               {"--http", "h", "--polls", "1", "--write-http", "5=-1e400"}}) {
        EXPECT_EQ(RunEngine(args, s_store->Path()).status, 2) << args.back();
    }
}

} // namespace
