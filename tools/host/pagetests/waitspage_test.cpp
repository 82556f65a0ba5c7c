// What runs while a control's frame waits, run as a user runs qxhost's page mode against the
// simulated unit: each wait of the control module that serves the page's messages (the unit's
// list of choices, the write of an operator's entry, pick or toggle, a page's put) held open by
// the input file's `hold` while the unit answers late, and inside it what a page's script or the
// operator does meanwhile: the grid resized, a column removed, the engine's station or port
// changed, the engine closed, the window closed, a second write. No sanitizer report; each write
// reaches the register and the station it was asked for, once, or is refused with its reason.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <chrono>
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

// A wait: what the input does before it and the step it holds open, the unit's request that
// answers late (its bytes from the function code on), and the write it asks for.
struct SWait
{
    const char* what;
    std::string before; // steps before the hold
    std::string held;   // the step held open
    std::string after;  // steps after the meanwhile's (the operator's pick once the list shows)
    std::vector<uint8_t> late;
    uint16_t address;  // where its write goes
    bool bit;          // a coil
    uint16_t value;    // what it writes
    bool operatorsOwn; // told in a box (else a script's error)
    bool asksAfter;    // the write is asked after the wait (the pick in the list it waited for)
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
        ASSERT_TRUE(m_other.Start(options)) << m_other.Error();
    }
    void TearDown() override
    {
        m_other.Stop();
        CUnitPageTest::TearDown();
    }

    static std::string UnitText()
    {
        std::string text = "device family=1\n";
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

    // The page: the engine, a grid of a Choice, a Word and a Digital column, and a label.
    std::string Page() const
    {
        return EngineLines() +
               "control grid PellinX.DynGridCtrl.1 0 30 600 160\n"
               "param RowsNb 3\nparam ColumnsNb 3\n"
               "param ColAddress0 " +
               std::to_string(kChoice) +
               "\nparam ColAddressIncrement0 16\nparam ColType0 6\nparam ColWriteLevelReq0 1\n"
               "param ColAddress1 " +
               std::to_string(kWord) +
               "\nparam ColType1 3\nparam ColWriteLevelReq1 1\n"
               "param ColAddress2 " +
               std::to_string(kBit) +
               "\nparam ColType2 0\nparam ColWriteLevelReq2 1\n"
               "control lbl PellinX.DynLabelCtrl.1 0 200 200 24\nparam Type 3\nparam Address " +
               std::to_string(kLabel) +
               "\nparam WriteLevelReq 1\n"
               "control choice PellinX.DynLabelCtrl.1 0 230 200 24\nparam Type 6\nparam Address " +
               std::to_string(kChoiceLabel) + "\nparam WriteLevelReq 1\n";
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

    SRun Run(const std::string& input) const
    {
        return hosttest::RunCommand("LC_ALL=C QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) +
                                    " --page '" + WriteFile("waits.page", Page()) + "' --input '" +
                                    WriteFile("waits.input", input) + "' --run-ms 300 --events 2>&1");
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
        m_sim.InjectFault({unitsim::FaultKind::Delay, 1, std::chrono::milliseconds(900), 2, 0, wait.late});
        // @OTHER@: the other unit's socket.
        std::string steps = meanwhile.steps;
        if (const size_t at = steps.find("@OTHER@"); at != std::string::npos)
            steps.replace(at, 7, "127.0.0.1:" + std::to_string(m_other.ModbusTcpPort()));
        // The page reads (its first value) and the operator logs on before anything.
        const SRun run = Run("wait 10000 for grid 1\naccess 3\n" + wait.before + "hold\n" + wait.held +
                             steps + "hold end\n" + wait.after + "wait 300\n");
        EXPECT_FALSE(SanitizerSpoke(run.out)) << run.out;
        const size_t on = run.out.find("hold on\n");
        ASSERT_NE(on, std::string::npos) << "the step did not wait\n" << run.out;
        if (meanwhile.closes) {
            EXPECT_EQ(run.out.find("box ", on), std::string::npos) << "shown after the window went\n"
                                                                   << run.out;
        }

        // Nothing asked of station 1 of the unit reaches another station or the other unit, and
        // nothing goes twice.
        std::vector<SWrite> writes = WritesTo(m_sim, wait.address, wait.bit);
        const std::vector<SWrite> elsewhere = WritesTo(m_other, wait.address, wait.bit);
        if (!(wait.asksAfter && meanwhile.redirects)) {
            for (const SWrite& write : writes)
                EXPECT_EQ(write.station, 1) << run.out;
            EXPECT_TRUE(elsewhere.empty()) << run.out;
        } else {
            writes.insert(writes.end(), elsewhere.begin(), elsewhere.end());
        }
        ASSERT_LE(writes.size(), 1u) << "sent twice\n" << run.out;
        const bool rebound = wait.asksAfter && meanwhile.rebinds == wait.address;
        const bool kept =
            meanwhile.keepsWrite && !(wait.asksAfter && meanwhile.takesChoiceColumn) && !rebound;
        if (rebound) {
            EXPECT_NE(run.out.find("box [5570] ", on), std::string::npos) << run.out;
            EXPECT_TRUE(WritesTo(m_sim, kLabel + 1, false).empty()) << run.out;
        }
        if (writes.size() == 1) {
            EXPECT_EQ(writes[0].value, int(wait.value)) << run.out;
        } else {
            EXPECT_FALSE(kept) << "not written\n" << run.out;
            // A write refused after it was asked says why: a box to the operator, an error to a
            // script; a list that never opened asked for nothing, a window gone hears nothing.
            if (wait.operatorsOwn && !wait.asksAfter && !meanwhile.closes) {
                EXPECT_NE(run.out.find("box [55", on), std::string::npos) << run.out;
            }
            if (!wait.operatorsOwn && !meanwhile.closes) {
                EXPECT_NE(run.out.find("errortext ", on), std::string::npos) << run.out;
            }
        }
        // The second write, asked inside the first's wait, goes too, once.
        if (meanwhile.steps.find("Cellvalue(1,1)") != std::string::npos) {
            const std::vector<SWrite> second = WritesTo(m_sim, kWord + 1, false);
            ASSERT_EQ(second.size(), 1u) << run.out;
            EXPECT_EQ(second[0].value, 7) << run.out;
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

const std::vector<SWait>& Waits()
{
    static const std::vector<SWait> waits = {
        // The list opens once the unit answered: the operator picks the entry after the one shown.
        {"the grid's list of choices", "cell grid 0 0\n", "clickcell grid 0 0\n", "key DOWN\nkey RETURN\n",
         ListOf(kChoice), kChoice, false, 3, true, true},
        {"a grid cell's typed value", "cell grid 1 0\nclickcell grid 1 0\nkey RETURN\ntype 77\n",
         "key RETURN\n", "", WordWrite(kWord), kWord, false, 77, true, false},
        {"a grid cell's pick", "cell grid 0 0\nclickcell grid 0 0\nkey DOWN\n", "key RETURN\n", "",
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
         kLabel, false, 123, true, true},
        {"a label's list of choices", "dialog 206 select 201 3 ok\n", "click choice 5 5\n", "",
         ListOf(kChoiceLabel), kChoiceLabel, false, 3, true, true},
    };
    return waits;
}

const std::vector<SMeanwhile>& Meanwhiles()
{
    static const std::vector<SMeanwhile> meanwhiles = {
        {"the rows cut and grown past what they held", "set grid.RowsNb=1\nset grid.RowsNb=40\n", true},
        {"a column added", "add grid.Columns PellinX.GridColumn Address=1792 Type=3\n", true},
        {"the first column removed", "call grid.Columns.Remove 0\n", true, false, true},
        {"the station changed", "set engine.SlaveAddress=7\n", false, true},
        {"the port changed", "set engine.CommPort=@OTHER@\n", false, true},
        {"the engine closed", "call engine.Close\n", false},
        {"a second write", "set grid.Cellvalue(1,1)=7\n", true},
        {"the label bound to the next register", "set lbl.Address=" + std::to_string(kLabel + 1) + "\n", true,
         false, false, false, kLabel},
        {"the window closed", "close\n", false, false, false, true},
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

INSTANTIATE_TEST_SUITE_P(Waits, QxHostWaitsEach, ::testing::Range<size_t>(0, 8));

} // namespace
