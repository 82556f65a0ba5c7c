// What runs while a control's frame waits, run as a user runs qxhost's page mode against the
// simulated unit: each wait of the control module that serves the page's messages (the unit's
// list of choices, the write of an operator's entry, pick or toggle, a page's put) held open by
// the input file's `hold` while the unit answers late, and each time the operator is asked (an
// engineer-format label's dialog held up, a cell's editor or list left open), and inside it what a
// page's script or the operator does meanwhile: the grid resized, a column removed, the engine's
// station or port changed (to a unit that describes its terminals otherwise), the engine closed,
// the window closed, a second write, the controls bound anew. No sanitizer report; each write
// reaches the register and the station it was asked for, once, or is refused with its reason; a
// register the unit described (a terminal's) is written at that unit's station or nowhere.
#include "../../common/tests/toolrun.h"
#include "unitpage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

using hosttest::SRun;

// The unit's registers the page writes.
constexpr uint16_t kChoice = 0x0440;      // a choice with its list: "Auto" (2) at first
constexpr uint16_t kWord = 0x0400;        // words from here, a row each
constexpr uint16_t kBit = 0x0020;         // bits from here
constexpr uint16_t kLabel = 0x0500;       // the label's word
constexpr uint16_t kChoiceLabel = 0x0480; // a choice label's, with its list
// Engineer-format terminals: a numeric one (two decimals) written as text at its own register, a
// two-state one whose state goes to the word the unit names (its word C), another word at the
// other unit.
constexpr uint16_t kNumericTerminal = 3;
constexpr uint16_t kTwoStateTerminal = 5;
constexpr uint16_t kStateWord = 0x0070;
constexpr uint16_t kOtherStateWord = 0x0071;

// A wait: what the input does before it and the step it holds open, the unit's request that
// answers late (its bytes from the function code on), and the write it asks for.
struct SWait
{
    const char* what;
    std::string before;        // steps before the hold
    std::string held;          // the step held open; none: the operator is asked meanwhile, not held
    std::string after;         // steps after the meanwhile's (the operator's pick once the list shows)
    std::vector<uint8_t> late; // none: nothing answers late
    uint16_t address;          // where its write goes
    bool bit;                  // a coil
    int value;                 // what it writes (-1: several registers)
    bool operatorsOwn;         // told in a box (else a script's error)
    bool asksAfter;            // the write is asked after the wait (the pick in the list it waited for)
    // The line qxhost prints once the operator was asked or the step held.
    const char* asked = "hold on\n";
    // The control or cell the operator was asked about (SMeanwhile::rebindsAsked).
    const char* target = "";
    // Its register is what the unit described before the meanwhile (a terminal's): asked of
    // another station or unit it is refused (5560), never sent there, nor to `otherAddress`, the
    // register the other unit describes.
    bool learned = false;
    uint16_t otherAddress = 0;
    // A list stays open meanwhile: a change of the grid's rows or columns closes it unpicked.
    bool listOpen = false;
};

// What runs meanwhile, inside the wait.
struct SMeanwhile
{
    const char* what;
    std::string steps;
    // The write's target is unchanged: it must reach the unit, once.
    bool keepsWrite;
    // The engine talks to another station or unit from here on: a write asked afterwards goes
    // there, one asked before never does.
    bool redirects = false;
    // The first column goes: a list of it waited for opens nothing, and nothing is written.
    bool takesChoiceColumn = false;
    // The window goes: nothing is shown afterwards.
    bool closes = false;
    // The label of this register is bound to another: a value it asks for afterwards is refused.
    uint16_t rebinds = 0;
    // The controls and cells it binds anew (SWait::target): a value asked of one is refused.
    std::vector<std::string> rebindsAsked = {};
    // It changes the grid's rows or columns.
    bool reshapes = false;
};

class QxHostWaits : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit(UnitText());
        // A second unit: a port changed meanwhile names it, and no write asked of the first
        // may reach it.
        unitsim::CUnitSimOptions options;
        options.unitText = UnitText();
        options.unitText = UnitText(true);
        ASSERT_TRUE(m_other.Start(options)) << m_other.Error();
    }
    void TearDown() override
    {
        m_other.Stop();
        CUnitPageTest::TearDown();
    }

    // `other`: the second unit, whose two-state terminal's state goes to another word.
    static std::string UnitText(bool other = false)
    {
        const auto at = [](uint16_t address) { return std::to_string(address); };
        std::string text = "device family=1\n";
        text += "word " + at(kNumericTerminal) + " 12\nword " + at(0xBA00 + kNumericTerminal) +
                " 1\nparam analog " + at(kNumericTerminal) + " type=float decimals=2\n";
        text += "word " + at(kTwoStateTerminal) + " 1\nword " + at(0xBA00 + kTwoStateTerminal) +
                " 32768\nword " + at(0xC100 + kTwoStateTerminal) + " 2\nstring " + at(0xB802) +
                " \"Stopped\"\nstring " + at(0xB902) + " \"Running\"\nword " +
                at(0xC200 + kTwoStateTerminal) + " " + at(other ? kOtherStateWord : kStateWord) + "\nword " +
                at(kStateWord) + " 1 500\n";
        for (int row = 0; row < 3; ++row) {
            const std::string at = std::to_string(kChoice + 16 * row);
            text += "oscstring " + at + " \"Auto\"\nlist " + at +
                    " first=2 width=8 \"Off\" \"Manual\" \"Auto\" \"Service\"\n";
        }
        text += "word " + std::to_string(kWord) + " 100 101 102\n";
        text += "bit " + std::to_string(kBit) + " 0 0 0\n";
        text += "word " + std::to_string(kLabel) + " 500\noscstring " + std::to_string(kChoiceLabel) +
                " \"Auto\"\nlist " + std::to_string(kChoiceLabel) +
                " first=2 width=8 \"Off\" \"Manual\" \"Auto\" \"Service\"\n";
        return text;
    }

    // The page: the engine, a grid of a Choice, a Word and a Digital column and the two
    // engineer-format terminals' (every row the same terminal), a label, a choice label and the
    // terminals' engineer-format labels.
    std::string Page() const
    {
        return EngineLines() +
               "control grid PellinX.DynGridCtrl.1 0 30 600 160\n"
               "param RowsNb 3\nparam ColumnsNb 5\n"
               "param ColAddress0 " +
               std::to_string(kChoice) +
               "\nparam ColAddressIncrement0 16\nparam ColType0 6\nparam ColWriteLevelReq0 1\n"
               "param ColAddress1 " +
               std::to_string(kWord) +
               "\nparam ColType1 3\nparam ColWriteLevelReq1 1\n"
               "param ColAddress2 " +
               std::to_string(kBit) +
               "\nparam ColType2 0\nparam ColWriteLevelReq2 1\n"
               "param ColAddress3 " +
               std::to_string(kTwoStateTerminal) +
               "\nparam ColAddressIncrement3 0\nparam ColType3 3\nparam ColFormat3 9\nparam "
               "ColWriteLevelReq3 1\n"
               "param ColAddress4 " +
               std::to_string(kNumericTerminal) +
               "\nparam ColAddressIncrement4 0\nparam ColType4 3\nparam ColFormat4 9\nparam "
               "ColWriteLevelReq4 1\n"
               "control lbl PellinX.DynLabelCtrl.1 0 200 200 24\nparam Type 3\nparam Address " +
               std::to_string(kLabel) +
               "\nparam WriteLevelReq 1\n"
               "control choice PellinX.DynLabelCtrl.1 0 230 200 24\nparam Type 6\nparam Address " +
               std::to_string(kChoiceLabel) +
               "\nparam WriteLevelReq 1\n"
               "control eng PellinX.DynLabelCtrl.1 0 260 200 24\nparam Type 3\nparam Format 9\nparam "
               "Address " +
               std::to_string(kTwoStateTerminal) +
               "\nparam WriteLevelReq 1\n"
               "control engn PellinX.DynLabelCtrl.1 0 290 200 24\nparam Type 3\nparam Format 9\nparam "
               "Address " +
               std::to_string(kNumericTerminal) + "\nparam WriteLevelReq 1\n";
    }

    // The requests of a unit's log that wrote the register (Modbus/TCP: after the 7 bytes of the
    // header, the function and the first register), with the station each named.
    struct SWrite
    {
        uint8_t station;
        int value; // a single write's value, -1 for several
    };
    static std::vector<SWrite> WritesTo(const unitsim::CUnitSim& unit, uint16_t address, bool bit)
    {
        std::vector<SWrite> writes;
        for (const unitsim::CRequestRecord& record : unit.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() < 12)
                continue;
            const uint8_t function = b[7];
            const bool bits = function == 5 || function == 15;
            if (!bits && function != 6 && function != 16)
                continue;
            const long first = b[8] << 8 | b[9];
            const long count = function == 5 || function == 6 ? 1 : b[10] << 8 | b[11];
            if (bits != bit || address < first || address >= first + count)
                continue;
            int value = -1;
            if (function == 6)
                value = b[10] << 8 | b[11];
            else if (function == 5)
                value = b[10] == 0xFF ? 1 : 0;
            writes.push_back({b[6], value});
        }
        return writes;
    }

    static bool SanitizerSpoke(const std::string& out)
    {
        for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"})
            if (out.find(report) != std::string::npos)
                return true;
        return false;
    }

    // qxhost's lines as they come, each with when it came; the process's end last.
    struct STimedRun
    {
        tooltest::SToolRun run;
        std::chrono::steady_clock::time_point end;
        size_t At(const std::string& prefix, size_t from = 0) const
        {
            for (size_t i = from; i < run.lines.size(); ++i)
                if (run.lines[i].rfind(prefix, 0) == 0)
                    return i;
            return run.lines.size();
        }
        long MsFrom(size_t line) const
        {
            return long(std::chrono::duration_cast<std::chrono::milliseconds>(end - run.times[line]).count());
        }
    };
    // `printed`: a property qxhost prints at the end (--print).
    STimedRun RunTimed(const std::string& input, const std::string& page = "", const char* trace = "",
                       const std::string& printed = "") const
    {
        STimedRun timed;
        std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" 2>&1", QXHOST_PROGRAM, "--page",
                                              WriteFile("waits.page", page.empty() ? Page() : page), "--input",
                                              WriteFile("waits.input", input), "--run-ms", "300", "--events",
                                              "--answer", "ok"};
        if (!printed.empty()) {
            arguments.push_back("--print");
            arguments.push_back(printed);
        }
        timed.run = tooltest::RunTool("/bin/sh", arguments,
                                      {{"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C"}, {"QX_TRACE", trace}}, "",
                                      {}, 60000);
        timed.end = std::chrono::steady_clock::now();
        return timed;
    }

    // A script's put whose wait the page's close ended is told so: the connection closed before
    // it went, or, once the unit has it, the close cut it short. Never the unit's 3 s.
    static void ExpectToldTheClose(const STimedRun& timed, size_t from, size_t sent)
    {
        const std::string out = timed.run.Text();
        const size_t told = timed.At("errortext ", from);
        ASSERT_LT(told, timed.run.lines.size()) << out;
        const std::string& line = timed.run.lines[told];
        const std::string cutShort =
            "The page or form closed before the unit answered the write: it may or may not hold the new value.";
        const std::string closed = "The value is not written: the connection to the unit is closed.";
        if (sent > 0) {
            EXPECT_NE(line.find(cutShort), std::string::npos) << out;
        } else {
            EXPECT_TRUE(line.find(cutShort) != std::string::npos || line.find(closed) != std::string::npos) << out;
        }
    }

    // A dialog held up is answered by its OK once the steps inside it ran.
    SRun Run(const std::string& input) const
    {
        return hosttest::RunCommand("LC_ALL=C QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) +
                                    " --page '" + WriteFile("waits.page", Page()) + "' --input '" +
                                    WriteFile("waits.input", input) + "' --run-ms 300 --events --answer ok 2>&1");
    }

    // Runs the wait with what runs meanwhile and checks what reached the units.
    void Check(const SWait& wait, const SMeanwhile& meanwhile)
    {
        SCOPED_TRACE(std::string(wait.what) + ", meanwhile " + meanwhile.what);
        std::string error;
        ASSERT_TRUE(m_sim.LoadUnitText(UnitText(), &error)) << error;
        m_sim.ClearFaults();
        m_sim.ClearRequestLog();
        m_other.ClearRequestLog();
        // Later than the engine's polls, within the write's bound (the stale time, 2 s at least).
        if (!wait.late.empty())
            m_sim.InjectFault(
                {unitsim::FaultKind::Delay, 1, std::chrono::milliseconds(900), 2, 0, wait.late});
        // @OTHER@: the other unit's socket.
        std::string steps = meanwhile.steps;
        if (const size_t at = steps.find("@OTHER@"); at != std::string::npos)
            steps.replace(at, 7, "127.0.0.1:" + std::to_string(m_other.ModbusTcpPort()));
        // The page reads (its first value) and the operator logs on before anything.
        const std::string during = wait.held.empty() ? steps : "hold\n" + wait.held + steps + "hold end\n";
        const SRun run =
            Run("wait 10000 for grid 1\naccess 3\n" + wait.before + during + wait.after + "wait 300\n");
        EXPECT_FALSE(SanitizerSpoke(run.out)) << run;
        // A script's put whose window went while it waited failed (4, and says so); everything
        // else ran as asked, whatever the unit or the operator refused.
        const bool putFailed = !wait.operatorsOwn && meanwhile.closes;
        EXPECT_EQ(run.status, putFailed ? 4 : 0) << run;
        if (putFailed) {
            EXPECT_NE(run.out.find("qxhost: the put of "), std::string::npos) << run;
        }
        const size_t on = run.out.find(wait.asked);
        ASSERT_NE(on, std::string::npos) << "the step did not wait, or the operator was not asked\n"
                                         << run;
        if (meanwhile.closes) {
            EXPECT_EQ(run.out.find("box ", on), std::string::npos) << "shown after the window went\n"
                                                                   << run;
        }

        // Nothing asked of station 1 of the unit reaches another station or the other unit, and
        // nothing goes twice.
        std::vector<SWrite> writes = WritesTo(m_sim, wait.address, wait.bit);
        std::vector<SWrite> elsewhere = WritesTo(m_other, wait.address, wait.bit);
        if (wait.learned) {
            const std::vector<SWrite> described = WritesTo(m_other, wait.otherAddress, wait.bit);
            elsewhere.insert(elsewhere.end(), described.begin(), described.end());
        }
        if (!(wait.asksAfter && meanwhile.redirects) || wait.learned) {
            for (const SWrite& write : writes)
                EXPECT_EQ(write.station, 1) << run;
            EXPECT_TRUE(elsewhere.empty()) << run;
        } else {
            writes.insert(writes.end(), elsewhere.begin(), elsewhere.end());
        }
        ASSERT_LE(writes.size(), 1u) << "sent twice\n" << run;
        const bool rebound = wait.asksAfter && meanwhile.rebinds == wait.address;
        const bool reboundAsked = std::find(meanwhile.rebindsAsked.begin(), meanwhile.rebindsAsked.end(),
                                            wait.target) != meanwhile.rebindsAsked.end();
        const bool listClosed = wait.listOpen && meanwhile.reshapes;
        const bool kept = meanwhile.keepsWrite && !(wait.asksAfter && meanwhile.takesChoiceColumn) &&
                          !rebound && !reboundAsked && !listClosed;
        if (rebound) {
            EXPECT_NE(run.out.find("box [5570] ", on), std::string::npos) << run;
            EXPECT_TRUE(WritesTo(m_sim, kLabel + 1, false).empty()) << run;
        }
        if (reboundAsked && !meanwhile.closes) {
            EXPECT_NE(run.out.find("box [5570] ", on), std::string::npos) << run;
        }
        // What another station or unit described is never written there: the operator hears the
        // connection changed.
        // (A new connection's logon may have left the operator below the write level: he hears
        // the beep of a click below it first.)
        const auto beeped = [&] { return run.out.find("beep\n", on) != std::string::npos; };
        if (wait.learned && meanwhile.redirects) {
            EXPECT_TRUE(run.out.find("box [5560] ", on) != std::string::npos || beeped()) << run;
        }
        if (writes.size() == 1) {
            EXPECT_EQ(writes[0].value, int(wait.value)) << run;
        } else {
            EXPECT_FALSE(kept) << "not written\n" << run;
            // A write refused after it was asked says why: a box to the operator, an error to a
            // script; a list that never opened asked for nothing, a window gone hears nothing.
            if (wait.operatorsOwn && !wait.asksAfter && !meanwhile.closes) {
                EXPECT_NE(run.out.find("box [55", on), std::string::npos) << run;
            }
            // Asked after the wait, of what changed meanwhile: refused as any write then is.
            if (wait.operatorsOwn && wait.asksAfter && *wait.target && !meanwhile.closes && !listClosed) {
                EXPECT_TRUE(run.out.find("box [", on) != std::string::npos || beeped()) << run;
            }
            if (!wait.operatorsOwn && !meanwhile.closes) {
                EXPECT_NE(run.out.find("errortext ", on), std::string::npos) << run;
            }
        }
        // The second write, asked inside the first's wait, goes too, once.
        if (meanwhile.steps.find("Cellvalue(1,1)") != std::string::npos) {
            const std::vector<SWrite> second = WritesTo(m_sim, kWord + 1, false);
            ASSERT_EQ(second.size(), 1u) << run;
            EXPECT_EQ(second[0].value, 7) << run;
        }
    }

    unitsim::CUnitSim m_other;
};

// The late requests: the list of choices of the grid's first Choice cell (function 4 at its
// address, sequence 255), a word's write (function 6), a coil's (function 5).
std::vector<uint8_t> ListOf(uint16_t address)
{
    return {0x04, uint8_t(address >> 8), uint8_t(address), 0x00, 0xFF};
}
std::vector<uint8_t> WordWrite(uint16_t address)
{
    return {0x06, uint8_t(address >> 8), uint8_t(address)};
}

// The grid's terminals described: a dialog of the engineer-format label, asked of the unit after
// them, shown (and cancelled).
const std::string kTerminalsKnown = "dialog 206 cancel\nclick eng 5 5\nwait 5000 for dialog 206\n";

const std::vector<SWait>& Waits()
{
    static const std::vector<SWait> waits = {
        // The list opens once the unit answered: the operator picks the entry after the one shown.
        {"the grid's list of choices", "wait 10000 for cell grid 0 0\ncell grid 0 0\n", "clickcell grid 0 0\n", "key DOWN\nkey RETURN\n",
         ListOf(kChoice), kChoice, false, 3, true, true},
        {"a grid cell's typed value", "wait 10000 for cell grid 1 0\ncell grid 1 0\nclickcell grid 1 0\nkey RETURN\ntype 77\n",
         "key RETURN\n", "", WordWrite(kWord), kWord, false, 77, true, false},
        {"a grid cell's pick", "wait 10000 for cell grid 0 0\ncell grid 0 0\nclickcell grid 0 0\nkey DOWN\n", "key RETURN\n", "",
         WordWrite(kChoice), kChoice, false, 3, true, false},
        {"a Digital cell toggled",
         "",
         "dblclickcell grid 2 0\n",
         "",
         {0x05, uint8_t(kBit >> 8), uint8_t(kBit)},
         kBit,
         true,
         1,
         true,
         false},
        {"a script's Cellvalue put", "", "set grid.Cellvalue(1,0)=55\n", "", WordWrite(kWord), kWord, false,
         55, false, false},
        {"a label's Value put", "", "set lbl.Value=66\n", "", WordWrite(kLabel), kLabel, false, 66, false,
         false},
        // The dialog's own loop is the first wait: the value is given, and asked, after it.
        {"a label's number dialog", "dialog 203 set 201 123 ok\n", "click lbl 5 5\n", "", WordWrite(kLabel),
         kLabel, false, 123, true, true, "hold on\n", "lbl"},
        {"a label's list of choices", "dialog 206 select 201 3 ok\n", "click choice 5 5\n", "",
         ListOf(kChoiceLabel), kChoiceLabel, false, 3, true, true, "hold on\n", "choice"},
        // The operator asked, and answering after what runs meanwhile: an engineer-format label's
        // dialog held up (it opens once the unit described the terminal; the state proposed and
        // the value shown are what is answered), a cell's editor and an engineer-format cell's
        // list left open.
        {"an engineer-format label's two-state dialog",
         "dialog 206 select 201 1 hold\nclick eng 5 5\nwait 5000 for dialog 206\n",
         "",
         "",
         {},
         kStateWord,
         false,
         1,
         true,
         true,
         "dialog 206\n",
         "eng",
         true,
         kOtherStateWord},
        {"an engineer-format label's float dialog",
         "dialog 226 set 201 12 hold\nclick engn 5 5\nwait 5000 for dialog 226\n",
         "",
         "",
         {},
         kNumericTerminal,
         false,
         -1,
         true,
         true,
         "dialog 226\n",
         "engn",
         true,
         kNumericTerminal},
        {"a grid cell's editor",
         "wait 10000 for cell grid 1 0\ncell grid 1 0\nclickcell grid 1 0\nkey RETURN\ntype 77\n",
         "",
         "key RETURN\n",
         {},
         kWord,
         false,
         77,
         true,
         true,
         "cell grid 1 0 ",
         "grid 1 0"},
        // The unit describes the cells' terminals once the operator may write them: an
        // engineer-format label's dialog asked after them shows once they were answered.
        {"an engineer-format cell's list of states",
         kTerminalsKnown + "wait 10000 for cell grid 3 0\ncell grid 3 0\nclickcell grid 3 0\nkey DOWN\n",
         "",
         "key RETURN\n",
         {},
         kStateWord,
         false,
         0,
         true,
         true,
         "cell grid 3 0 ",
         "grid 3 0",
         true,
         kOtherStateWord,
         true},
        {"an engineer-format cell's editor",
         kTerminalsKnown + "wait 10000 for cell grid 4 0\ncell grid 4 0\nclickcell grid 4 0\nkey RETURN\ntype 7.5\n",
         "",
         "key RETURN\n",
         {},
         kNumericTerminal,
         false,
         -1,
         true,
         true,
         "cell grid 4 0 ",
         "grid 4 0",
         true,
         kNumericTerminal},
        // The unit's list of choices shown to the operator: the entry picked is a position in
        // that unit's list, at that station.
        // The operator logs on again after what ran (a new connection's logon sets the level).
        {"a label's list of choices, its dialog held up",
         "dialog 206 select 201 3 hold\nclick choice 5 5\nwait 5000 for dialog 206\n",
         "",
         "access 3\n",
         {},
         kChoiceLabel,
         false,
         3,
         true,
         true,
         "dialog 206\n",
         "choice",
         true,
         kChoiceLabel},
        {"the grid's list of choices left open",
         "wait 10000 for cell grid 0 0\ncell grid 0 0\nclickcell grid 0 0\nkey DOWN\n",
         "",
         "access 3\nkey RETURN\n",
         {},
         kChoice,
         false,
         3,
         true,
         true,
         "cell grid 0 0 ",
         "grid 0 0",
         true,
         kChoice,
         true},
    };
    return waits;
}

const std::vector<SMeanwhile>& Meanwhiles()
{
    const auto word = [](int address) { return std::to_string(address); };
    static const std::vector<SMeanwhile> meanwhiles = {
        {.what = "the rows cut and grown past what they held",
         .steps = "set grid.RowsNb=1\nset grid.RowsNb=40\n",
         .keepsWrite = true,
         .reshapes = true},
        {.what = "a column added",
         .steps = "add grid.Columns PellinX.GridColumn Address=1792 Type=3\n",
         .keepsWrite = true,
         .reshapes = true},
        {.what = "the first column removed",
         .steps = "call grid.Columns.Remove 0\n",
         .keepsWrite = true,
         .takesChoiceColumn = true,
         .reshapes = true},
        {.what = "the station changed",
         .steps = "set engine.SlaveAddress=7\n",
         .keepsWrite = false,
         .redirects = true},
        // The other unit names another word for the two-state terminal's state.
        {.what = "the port changed to a unit that describes its terminals otherwise",
         .steps = "set engine.CommPort=@OTHER@\n",
         .keepsWrite = false,
         .redirects = true},
        {.what = "the engine closed", .steps = "call engine.Close\n", .keepsWrite = false},
        {.what = "a second write", .steps = "set grid.Cellvalue(1,1)=7\n", .keepsWrite = true},
        {.what = "the label bound to the next register",
         .steps = "set lbl.Address=" + word(kLabel + 1) + "\n",
         .keepsWrite = true,
         .rebinds = kLabel},
        {.what = "the window closed", .steps = "close\n", .keepsWrite = false, .closes = true},
        {.what = "the labels and cells asked about bound to other registers",
         .steps = "set lbl.Address=" + word(kLabel + 2) + "\nset choice.Address=" + word(kChoiceLabel + 16) +
                  "\nset eng.Address=6\nset engn.Address=4\nset grid.CellAddress(1,0)=" + word(kWord + 1) +
                  "\nset grid.CellAddress(3,0)=6\nset grid.CellAddress(4,0)=4\n",
         .keepsWrite = true,
         .rebindsAsked = {"lbl", "choice", "eng", "engn", "grid 1 0", "grid 3 0", "grid 4 0"}},
        {.what = "the labels and cells asked about given other types",
         .steps =
             "set lbl.Type=2\nset choice.Type=3\nset eng.Type=2\nset engn.Type=2\nset grid.CellType(1,0)=2\n"
             "set grid.CellType(3,0)=2\nset grid.CellType(4,0)=2\n",
         .keepsWrite = true,
         .rebindsAsked = {"lbl", "choice", "eng", "engn", "grid 1 0", "grid 3 0", "grid 4 0"}},
        // The length is the binding's too: a text's registers, which a write covers.
        {.what = "the labels and cells asked about given other lengths",
         .steps = "set lbl.LengthMax=5\nset choice.LengthMax=5\nset eng.LengthMax=5\nset engn.LengthMax=5\n"
                  "set grid.CellLengthMax(1,0)=5\nset grid.CellLengthMax(3,0)=5\nset grid.CellLengthMax(4,0)=5\n",
         .keepsWrite = true,
         .rebindsAsked = {"lbl", "choice", "eng", "engn", "grid 1 0", "grid 3 0", "grid 4 0"}},
    };
    return meanwhiles;
}

class QxHostWaitsEach : public QxHostWaits, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(QxHostWaitsEach, WhatRunsWhileItWaitsLeavesItWholeAndSendsItOnceWhereItWasAsked)
{
    const SWait& wait = Waits()[GetParam()];
    for (const SMeanwhile& meanwhile : Meanwhiles())
        Check(wait, meanwhile);
}

INSTANTIATE_TEST_SUITE_P(Waits, QxHostWaitsEach, ::testing::Range<size_t>(0, Waits().size()));

// The page closed inside each held wait while the unit stays silent for the request it waits for
// (the list, the write): the wait ends as its window goes, the engine's stop does not wait for the
// writer's driver call, and the run ends within the stop bound (2 s) of the close, nothing shown
// after it. Before, the wait ran its whole bound, then the stop its 2 s, then the unload.
TEST_F(QxHostWaits, AClosedPageEndsWithinTheStopBoundWhateverWaitsOnASilentUnit)
{
    for (const SWait& wait : Waits()) {
        if (wait.held.empty() || wait.late.empty())
            continue;
        SCOPED_TRACE(wait.what);
        std::string error;
        ASSERT_TRUE(m_sim.LoadUnitText(UnitText(), &error)) << error;
        m_sim.ClearFaults();
        unitsim::CFault silent{unitsim::FaultKind::Silence, 0};
        silent.match = wait.late;
        m_sim.InjectFault(silent);
        const STimedRun timed = RunTimed("wait 10000 for grid 1\naccess 3\n" + wait.before + "hold\n" +
                                         wait.held + "close\nhold end\n");
        const std::string out = timed.run.Text();
        EXPECT_FALSE(SanitizerSpoke(out)) << out;
        // A script's put told it is not written ends the run with 4.
        EXPECT_EQ(timed.run.status, wait.operatorsOwn ? 0 : 4) << out;
        const size_t on = timed.At("hold on");
        ASSERT_LT(on, timed.run.lines.size()) << "the step did not wait\n" << out;
        EXPECT_EQ(timed.At("box ", on), timed.run.lines.size()) << "shown after the window went\n" << out;
        EXPECT_LE(timed.MsFrom(on), 2500) << out;
        if (!wait.operatorsOwn)
            ExpectToldTheClose(timed, on, WritesTo(m_sim, wait.address, wait.bit).size());
    }
    m_sim.ClearFaults();
}

// A label's put held on a unit silent for it, the page closed 0.8 s later, well inside the write's
// 3 s: the script hears that the close cut the write short (it may or may not hold), not that the
// unit took 3 s.
TEST_F(QxHostWaits, AWriteCutShortByTheCloseIsToldSo)
{
    m_sim.ClearRequestLog();
    unitsim::CFault silent{unitsim::FaultKind::Silence, 0};
    silent.match = WordWrite(kLabel);
    m_sim.InjectFault(silent);
    const STimedRun timed = RunTimed("wait 10000 for lbl 1\naccess 3\nhold\nset lbl.Value=7\nwait 800\nclose\nhold end\n");
    m_sim.ClearFaults();
    const std::string out = timed.run.Text();
    EXPECT_FALSE(SanitizerSpoke(out)) << out;
    EXPECT_EQ(timed.run.status, 4) << out;
    const size_t on = timed.At("hold on");
    ASSERT_LT(on, timed.run.lines.size()) << out;
    const size_t sent = WritesTo(m_sim, kLabel, false).size();
    EXPECT_EQ(sent, 1u) << out;
    ExpectToldTheClose(timed, on, sent);
}

// A page's script holds the port's access (the engine control's GetCommAccess) while it moves the
// engine to another unit and writes: the write, asked of a connection that is not the one open,
// goes to neither unit and says why (5560); once the script lets the access go, the engine opens
// on the new port, its values come from there and the next write goes there, once.
TEST_F(QxHostWaits, APortPutUnderAHeldAccessWritesNowhereWrongAndOpensOnRelease)
{
    m_other.SetWord(kLabel, 900);
    m_sim.ClearRequestLog();
    const std::string other = "127.0.0.1:" + std::to_string(m_other.ModbusTcpPort());
    const STimedRun timed =
        RunTimed("wait 10000 for lbl 1\naccess 3\ncall engine.GetCommAccess\nset engine.CommPort=" + other +
                 "\nset lbl.Value=77\ncall engine.ReleaseCommAccess\nwait 10000 for lbl 1 1\n"
                 "access 3\nset lbl.Value=78\nwait 300\n");
    const std::string out = timed.run.Text();
    EXPECT_FALSE(SanitizerSpoke(out)) << out;
    EXPECT_EQ(timed.run.status, 4) << "the refused put's status\n" << out;
    EXPECT_TRUE(
        timed.run.Has("errortext lbl.Value The value is not written: the station or the connection to the "
                      "unit changed while it waited, and it goes only where it was asked to."))
        << out;
    EXPECT_TRUE(WritesTo(m_sim, kLabel, false).empty()) << out;
    const std::vector<SWrite> there = WritesTo(m_other, kLabel, false);
    ASSERT_EQ(there.size(), 1u) << out;
    EXPECT_EQ(there[0].station, 1);
    EXPECT_EQ(there[0].value, 78);
    EXPECT_EQ(m_other.Word(kLabel), 78);
    EXPECT_EQ(timed.At("error lbl.Value", timed.At("call engine.ReleaseCommAccess")), timed.run.lines.size())
        << out;
}

// A port whose connects hang, as behind a firewall that drops them: a listener whose queue is
// full, so that the system answers no further connect.
class CHangingPort
{
public:
    CHangingPort()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_listener, 0) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), size);
            m_fillers.push_back(filler);
        }
    }
    ~CHangingPort()
    {
        for (int filler : m_fillers)
            close(filler);
        close(m_listener);
    }
    int Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

// The engine moved to a port whose connect hangs, then, while it hangs, to another unit: the later
// put is the one that holds. The engine opens on the other unit once the hung connect gave up, the
// page's write goes there, and nothing is told of the port the page left.
TEST_F(QxHostWaits, APortPutWhileAConnectHangsIsWhereTheEngineOpensNext)
{
    const CHangingPort hanging;
    ASSERT_NE(hanging.Port(), 0);
    m_other.SetWord(kLabel, 900);
    m_sim.ClearRequestLog();
    const std::string other = "127.0.0.1:" + std::to_string(m_other.ModbusTcpPort());
    const STimedRun timed = RunTimed("wait 10000 for lbl 1\naccess 3\nset engine.CommPort=127.0.0.1:" +
                                     std::to_string(hanging.Port()) + "\nwait 300\nset engine.CommPort=" + other +
                                     "\nwait 15000 for lbl 1 1\naccess 3\nset lbl.Value=78\nwait 300\n");
    const std::string out = timed.run.Text();
    EXPECT_FALSE(SanitizerSpoke(out)) << out;
    EXPECT_EQ(timed.run.status, 0) << out;
    EXPECT_EQ(out.find("box ["), std::string::npos) << "told of the port it left\n" << out;
    EXPECT_TRUE(WritesTo(m_sim, kLabel, false).empty()) << out;
    const std::vector<SWrite> there = WritesTo(m_other, kLabel, false);
    ASSERT_EQ(there.size(), 1u) << out;
    EXPECT_EQ(there[0].value, 78);
    // The label showed the other unit's value before the put: read there before it was written.
    bool read = false;
    std::string requests;
    for (const unitsim::CRequestRecord& record : m_other.RequestLog()) {
        const std::vector<uint8_t>& b = record.bytes;
        if (b.size() < 12)
            continue;
        const long first = b[8] << 8 | b[9];
        requests += "function " + std::to_string(b[7]) + " at " + std::to_string(first) + "\n";
        if (b[7] == 6 && first == kLabel)
            break;
        read = read || ((b[7] == 3 || b[7] == 4) && kLabel >= first && kLabel < first + (b[10] << 8 | b[11]));
    }
    EXPECT_TRUE(read) << "written before the label showed the other unit\n" << requests << out;
}

// A write and a list of choices asked under a page's own access of a unit silent for them: the
// write is sent once, and each waits no longer than a write's asker does (the stale time, 3 s here;
// the list's repeats share it), told as unanswered or not read; the page goes on, and a close
// after it ends within the stop bound.
TEST_F(QxHostWaits, AWriteOrListUnderAHeldAccessToASilentUnitIsBoundedAsAnyWrite)
{
    const struct
    {
        const char* what;
        std::vector<uint8_t> silenced;
        std::string asks;
        std::string told; // the first line after the ask that tells its end
        int status;       // a script's put told it is not written ends the run with 4
    } asks[] = {
        {"a label's put", WordWrite(kLabel), "set lbl.Value=77\n",
         "errortext lbl.Value The unit did not answer the write within 3 seconds: it may or may not hold the "
         "new "
         "value.",
         4},
        {"a choice label's list", ListOf(kChoiceLabel), "dialog 206 select 201 3 ok\nclick choice 5 5\n",
         "box [264] ", 0},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.what);
        m_sim.ClearRequestLog();
        unitsim::CFault silent{unitsim::FaultKind::Silence, 0};
        silent.match = ask.silenced;
        m_sim.InjectFault(silent);
        const STimedRun timed = RunTimed("wait 10000 for lbl 1\naccess 3\ncall engine.GetCommAccess\n" +
                                         ask.asks + "call engine.ReleaseCommAccess\nclose\n");
        m_sim.ClearFaults();
        const std::string out = timed.run.Text();
        EXPECT_FALSE(SanitizerSpoke(out)) << out;
        EXPECT_EQ(timed.run.status, ask.status) << out;
        const size_t taken = timed.At("call engine.GetCommAccess=");
        const size_t told = timed.At(ask.told, taken);
        ASSERT_LT(told, timed.run.lines.size()) << out;
        EXPECT_LE(timed.MsFrom(taken), 3000 + 2500) << out;
        EXPECT_LE(WritesTo(m_sim, kLabel, false).size(), 1u) << out;
        EXPECT_TRUE(WritesTo(m_sim, kChoiceLabel, false).empty()) << out;
    }
}

// An alarm's acknowledgement is a write of the alarm's number: asked of the alarms the list read
// from station 1, it goes to station 1 over that connection or nowhere. The engine is held busy
// (the page holds its access) while the station or port changes after the ask, or before it while
// the list still shows station 1's alarms: the other station's or unit's alarm of that number is
// never acknowledged, and the asker hears why, a script's call by its error, else in a box.
TEST_F(QxHostWaits, AnAlarmAcknowledgedGoesToTheStationItWasShownForOrNowhere)
{
    const std::string unit = "device family=5 version=0x0405\nuser \"\" level=3\nword " +
                             std::to_string(kLabel) + " 500\nalarmtable count=6 step=3600\n";
    const std::string page =
        EngineLines() + "control lbl PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type 3\nparam Address " +
        std::to_string(kLabel) +
        "\ncontrol alarms PELLINX.AlarmListCtrl.1 0 60 700 200\nparam AcknowledgeLevelReq 2\n";
    const std::string moved = "The value is not written: the station or the connection to the unit changed "
                              "while it waited, and it goes only where it was asked to.";
    const struct
    {
        const char* what;
        std::string steps; // the last waits for what tells its end
        std::string told;  // the line that tells it was refused; none: acknowledged at station 1
        std::set<int> acknowledged = {7}; // at station 1 when not refused
    } asks[] = {
        // Its alarm shown acknowledged once the unit took it.
        {"a script's Acknowledge, nothing changed", "call alarms.Acknowledge 7\nwait 20000 for alarms 2\n",
         ""},
        {"a script's Acknowledge, the station changed before it ran",
         "call engine.GetCommAccess\ncall alarms.Acknowledge 7\nset engine.SlaveAddress=2\n"
         "call engine.ReleaseCommAccess\nwait 20000 for box 5560\n",
         "box [5560] " + moved},
        {"the operator's button, the station changed before it ran",
         "call engine.GetCommAccess\nclick alarms 100 108\nclick alarms 22 22\nset engine.SlaveAddress=2\n"
         "call engine.ReleaseCommAccess\nwait 20000 for box 5560\n",
         "box [5560] " + moved},
        {"the station changed, then a script's Acknowledge of station 1's alarm still shown",
         "call engine.GetCommAccess\nset engine.SlaveAddress=2\ncall alarms.Acknowledge 7\n"
         "call engine.ReleaseCommAccess\n",
         "errortext alarms.Acknowledge " + moved},
        // The port put's stop answers the request unrun, while the connection it was asked of
        // closes.
        {"a script's Acknowledge, the port changed to another unit before it ran",
         "call engine.GetCommAccess\ncall alarms.Acknowledge 7\nset engine.CommPort=@OTHER@\n"
         "call engine.ReleaseCommAccess\nwait 20000 for box 5556\n",
         "box [5556] "},
        // The operator's menu on alarm 7's row: its command runs once the menu has closed.
        {"the operator's menu, nothing changed",
         "click alarms 100 108\nmenu 32768\nrclick alarms 100 108\nwait 20000 for alarms 2\n", ""},
        // "Acknowledge all" asks first: the yes is for the rows shown as the question opened, read
        // over that connection. Inside it the port moves to the other unit and the list shows that
        // unit's alarms, or the engine closes and opens again on the same unit.
        {"a script's AcknowledgeAll, the port moved to the other unit inside its question",
         "msgbox 261 ok hold\ncall alarms.AcknowledgeAll\nset engine.CommPort=@OTHER@\n"
         "wait 20000 for alarms 4 1\n",
         "errortext alarms.AcknowledgeAll " + moved},
        {"the operator's Acknowledge all, the port moved to the other unit inside its question",
         "msgbox 261 ok hold\nclick alarms 46 22\nset engine.CommPort=@OTHER@\nwait 20000 for alarms 4 1\n",
         "box [5560] " + moved},
        {"a script's AcknowledgeAll, the engine closed and opened again inside its question",
         "msgbox 261 ok hold\ncall alarms.AcknowledgeAll\ncall engine.Close\ncall engine.Open\n"
         "wait 20000 for alarms 4 1\n",
         "errortext alarms.AcknowledgeAll " + moved},
        // Nothing moved: every alarm shown unacknowledged goes to station 1.
        {"a script's AcknowledgeAll, nothing changed inside its question",
         "msgbox 261 ok hold\ncall alarms.AcknowledgeAll\nhold end\nwait 20000 for alarms 2\n", "",
         {2, 3, 6, 7, 8, 9}},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.what);
        std::string error;
        for (unitsim::CUnitSim* sim : {&m_sim, &m_other}) {
            ASSERT_TRUE(sim->LoadUnitText(unit, &error)) << error;
            // Alarms 7 to 9, unacknowledged: each unit has its own alarm 7.
            ASSERT_TRUE(sim->AppendAlarms(3, &error)) << error;
            sim->ClearRequestLog();
        }
        // And the other unit alarms 10 to 13 this one never had: a list moved there shows them.
        ASSERT_TRUE(m_other.AppendAlarms(4, &error)) << error;
        std::string steps = ask.steps;
        if (const size_t at = steps.find("@OTHER@"); at != std::string::npos)
            steps.replace(at, 7, "127.0.0.1:" + std::to_string(m_other.ModbusTcpPort()));
        const STimedRun timed =
            RunTimed("wait 10000 for lbl 1\naccess 3\nwait 10000 for alarms 4\n" + steps, page);
        const std::string out = timed.run.Text();
        EXPECT_FALSE(SanitizerSpoke(out)) << out;
        // A script's call told it is refused ends the run with 4.
        EXPECT_EQ(timed.run.status, ask.told.rfind("errortext ", 0) == 0 ? 4 : 0) << out;
        // What moved inside the question showed in the list before the yes.
        if (ask.steps.find("for alarms 4 1\n") != std::string::npos) {
            const size_t asked = timed.At("box [261] ");
            const size_t answered = timed.At("box 261 answered", asked);
            ASSERT_LT(answered, timed.run.lines.size()) << out;
            EXPECT_LT(timed.At("event alarms 4", asked), answered) << "the list did not change inside\n" << out;
        }
        for (const SWrite& write : WritesTo(m_sim, 0xFF31, false))
            EXPECT_EQ(write.station, 1) << out;
        EXPECT_TRUE(WritesTo(m_other, 0xFF31, false).empty()) << out;
        EXPECT_TRUE(m_other.Acks().empty()) << out;
        if (ask.told.empty()) {
            // Each once.
            std::set<int> acknowledged;
            for (const auto& ack : m_sim.Acks())
                acknowledged.insert(ack.index);
            EXPECT_EQ(m_sim.Acks().size(), ask.acknowledged.size()) << out;
            EXPECT_EQ(acknowledged, ask.acknowledged) << out;
            // No box but the question.
            for (size_t box = timed.At("box ["); box < timed.run.lines.size(); box = timed.At("box [", box + 1))
                EXPECT_EQ(timed.run.lines[box].rfind("box [261] ", 0), 0u) << out;
        } else {
            EXPECT_TRUE(m_sim.Acks().empty()) << out;
            EXPECT_LT(timed.At(ask.told), timed.run.lines.size()) << out;
        }
    }
}

// The engine closed by a script while its thread is left in a driver call (an acknowledgement
// the unit never answers): the close waits its stop bound once; the window's close after it, the
// host's and the module's end do not wait for the same call again (the module's end waited
// 0.5 s more), and tracing stays safe at the exit the call it was left in delays (the module's
// exit handlers trace).
TEST_F(QxHostWaits, AnEngineLeftInADriverCallIsWaitedForOnceWhateverStopsItAfter)
{
    std::string error;
    ASSERT_TRUE(m_sim.LoadUnitText("device family=5 version=0x0405\nuser \"\" level=3\nword " +
                                       std::to_string(kLabel) + " 500\nalarmtable count=6 step=3600\n",
                                   &error))
        << error;
    ASSERT_TRUE(m_sim.AppendAlarms(3, &error)) << error;
    unitsim::CFault silent{unitsim::FaultKind::Silence, 0};
    silent.match = WordWrite(0xFF31);
    m_sim.InjectFault(silent);
    const std::string page =
        EngineLines() + "control lbl PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type 3\nparam Address " +
        std::to_string(kLabel) + "\ncontrol alarms PELLINX.AlarmListCtrl.1 0 60 700 200\n";
    // A port put first (to the same unit): its stop waits and leaves the thread in the call, its
    // start takes the thread back; the Close after it waited the whole bound again.
    const std::string put = "set engine.CommPort=127.0.0.1:" + std::to_string(m_sim.ModbusTcpPort()) + "\n";
    const std::pair<std::string, const char*> runs[] = {{"", ""}, {"", "pellinx"}, {put, ""}, {put, "pellinx"}};
    for (const auto& [before, trace] : runs) {
        SCOPED_TRACE(std::string("QX_TRACE=") + trace + " " + before);
        m_sim.ClearRequestLog();
        const STimedRun timed = RunTimed("wait 10000 for lbl 1\naccess 3\nwait 10000 for alarms 4\n"
                                         "call alarms.Acknowledge 7\nwait 1500\n" + before +
                                             "call engine.Close\nclose\n",
                                         page, trace);
        const std::string out = timed.run.Text();
        EXPECT_FALSE(SanitizerSpoke(out)) << out;
        EXPECT_EQ(timed.run.status, 0) << out;
        const size_t closed = timed.At("call engine.Close");
        ASSERT_LT(closed, timed.run.lines.size()) << out;
        // Another stop's wait for the call would take its whole 2 s, the module's end's its 0.5 s:
        // the end without either takes some 40 ms.
        EXPECT_LE(timed.MsFrom(closed), 400) << out;
        // The acknowledgement went, once, and the engine's Close found the thread in its call.
        EXPECT_EQ(WritesTo(m_sim, 0xFF31, false).size(), 1u) << out;
        // One stop waited its whole bound (the first: the Close's, or the put's), no other.
        if (*trace) {
            size_t waited = 0;
            for (const std::string& line : timed.run.lines)
                waited += line.find("the engine thread is still in a driver call: it ends with it") != std::string::npos;
            EXPECT_EQ(waited, 1u) << out;
        }
    }
    m_sim.ClearFaults();
}

// A chart's or sampling table's download asked right after the engine closed and opened again, or
// after a port put to another unit, while the download asked before is still in a read the unit
// answers late: the new ask waits for the new connection as a write does, and reads the unit the
// engine talks to now. The earlier download's end (its connection closed under it) is no longer
// told as the new one's: it ended the new ask at once, "Communication Error" or "The handle is not
// valid" in a box, nothing read.
TEST_F(QxHostWaits, ADownloadAskedAsTheEngineOpensAgainReadsOverTheNewConnection)
{
    const auto unit = [](const char* name, int low) {
        const std::string at = std::to_string(low);
        return std::string("device family=0 version=5402 name=") + name +
               "\nsampling 0 period=60 format=2 count=120 start=1797433030 seed=3 wave=sine min=" + at +
               " max=" + std::to_string(low + 60) + " cycle=5400 noise=1\nsampling 1 period=120 format=2 count=120 "
               "start=1797433030 seed=5 wave=sine min=" + at + " max=" + std::to_string(low + 30) +
               " cycle=2400 noise=4\nsampling 2 period=60 format=2 count=120 start=1797433030 seed=8 wave=sine min=" +
               at + " max=" + std::to_string(low + 90) + " cycle=3600\n";
    };
    std::string error;
    ASSERT_TRUE(m_sim.LoadUnitText(unit("NORTH", 20), &error)) << error;
    ASSERT_TRUE(m_other.LoadUnitText(unit("SOUTH", 220), &error)) << error;
    // Each control downloads the three tables: a request each, the later ones still to take the
    // port as the engine closes.
    std::string tags = "param NumberLoggedTags 3\n";
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        tags += "param Name" + n + " T" + n + "\nparam IsChronology" + n + " 0\nparam IsAnalog" + n +
                " 1\nparam TableIndex" + n + " " + std::to_string(i + 1) + "\n";
    }
    const std::string page = EngineLines() + "control chart PellinX.DynChartCtrl.1 0 30 600 200\n" + tags +
                             "control sampling PellinX.DynSamplingCtrl.1 0 240 600 150\n" + tags;
    const std::string other = "127.0.0.1:" + std::to_string(m_other.ModbusTcpPort());
    const struct
    {
        const char* control;
        const char* what;
        std::string between; // between the two asks, the first still in a read
        bool moves;          // the engine talks to the other unit afterwards
    } asks[] = {
        {"chart", "closed and opened", "call engine.Close\ncall engine.Open\n", false},
        {"sampling", "closed and opened", "call engine.Close\ncall engine.Open\n", false},
        {"chart", "moved to the other unit", "set engine.CommPort=" + other + "\n", true},
        {"sampling", "moved to the other unit", "set engine.CommPort=" + other + "\n", true},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(std::string(ask.control) + ", the engine " + ask.what);
        // Every memory read of the first unit answered 150 ms late: the first download is in one.
        m_sim.ClearFaults();
        m_sim.InjectFault({unitsim::FaultKind::Delay, 0, std::chrono::milliseconds(150), 2, 0, {0x63}});
        m_other.ClearRequestLog();
        const std::string control = ask.control;
        const std::string download = "call " + control + ".DownloadData\n";
        const STimedRun timed = RunTimed("wait 20000 for chart 1\nwait 20000 for sampling 1\n" + download +
                                             "wait 20000 for " + control + " 2 1\nwait 300\n" + ask.between +
                                             download + "wait 20000 for " + control + " 1 1\nwait 300\n",
                                         page, "", control == "chart" ? "chart.Status" : "");
        m_sim.ClearFaults();
        const std::string out = timed.run.Text();
        EXPECT_FALSE(SanitizerSpoke(out)) << out;
        EXPECT_EQ(timed.run.status, 0) << out;
        EXPECT_EQ(timed.At("box ["), timed.run.lines.size()) << "a download told as failed\n" << out;
        // The second ask ended, and as the chart tells it, downloaded (5; failed is 3).
        const std::string called = "call " + control + ".DownloadData=";
        const size_t asked = timed.At(called, timed.At(called) + 1);
        ASSERT_LT(asked, timed.run.lines.size()) << out;
        EXPECT_LT(timed.At("event " + control + " 1", asked), timed.run.lines.size()) << out;
        if (control == "chart") {
            EXPECT_TRUE(timed.run.Has("chart.Status=5")) << out;
        }
        // Moved, the new unit's tables were read.
        bool read = false;
        for (const unitsim::CRequestRecord& record : m_other.RequestLog())
            read = read || (record.bytes.size() > 7 && record.bytes[7] == 0x63);
        EXPECT_EQ(read, ask.moves) << out;
    }
}

// A page closed while the engine's thread waits for the unit's late answer to the alarm list's read,
// at moments around the stop bound (2 s): where the answer comes just after the close gave up on
// the thread, the thread lets its port go while the process ends, and the port sharing module's
// state must still be whole then. It was freed with the module's other statics first
// (AddressSanitizer, 8 runs of 8 in a window some 20 ms wide, or a process hung as the report met
// the leak check); a close anywhere else in the wait passes either way, so the moments step
// across the window and run at once.
TEST_F(QxHostWaits, APortLetGoByAThreadLeftAtTheEndFindsThePortSharingStateWhole)
{
    std::string error;
    ASSERT_TRUE(m_sim.LoadUnitText("device family=5\nuser \"\" level=2\nalarmtable count=3 step=3600\n", &error))
        << error;
    // Every alarm read answered 2.5 s late.
    m_sim.InjectFault({unitsim::FaultKind::Delay, 0, std::chrono::milliseconds(2500), 2, 0, {0x49}});
    const std::string page = WriteFile("left.page", EngineLines() + "control alarms PELLINX.AlarmListCtrl.1 0 30 700 150\n");
    const std::string silent = "qxhost: the page read nothing: Station 1 on the Modbus socket 127.0.0.1:" +
                               std::to_string(m_sim.ModbusTcpPort()) + " has answered no read in ";
    std::vector<std::pair<int, std::future<SRun>>> runs;
    for (int at = 2400; at <= 2600; at += 10) {
        const std::string input = WriteFile("left" + std::to_string(at) + ".input",
                                            "wait " + std::to_string(at) + "\nclose\n");
        // A report at the end met the leak check and hung the process: bounded, it is seen.
        const std::string command = "LC_ALL=C QT_QPA_PLATFORM=offscreen timeout 60 " + std::string(QXHOST_PROGRAM) +
                                    " --page '" +
                                    page + "' --input '" + input + "' --run-ms 100 2>&1";
        runs.emplace_back(at, std::async(std::launch::async, [command] { return hosttest::RunCommand(command); }));
        // A few at once: many shift the moments they close at past the window.
        if (runs.size() % 4 == 0 || at == 2600) {
            for (auto& [closed, future] : runs) {
                SCOPED_TRACE("closed at " + std::to_string(closed) + " ms");
                const SRun run = future.get();
                EXPECT_FALSE(SanitizerSpoke(run.out)) << run;
                // Ended whole (not hung: 124), the page's verdict told: its one read was never
                // answered before the close, well past the first ask.
                EXPECT_EQ(run.status, 5) << run;
                EXPECT_NE(run.out.find(silent), std::string::npos) << run;
            }
            runs.clear();
        }
    }
    m_sim.ClearFaults();
}

} // namespace
