// What runs while a hosted control's frame waits, in a form as an operator meets it in qxhost with
// the registered viewer and control modules on the simulated unit: the grid's waits (the
// operator's typed write, the unit's list of choices for a Choice cell, a script's Cellvalue put)
// held open by the input file's `hold` while the unit answers late, and inside it a script that
// cuts and grows the rows or removes the column, or the window closed, which lets the viewer go of
// the grid while its frame still waits. No sanitizer report, nothing shown after the window went,
// and the write reaches its register once or not at all.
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
        const std::string unit = std::string(hosttest::kOperatorUnit) + "word " + std::to_string(kCellWord) +
                                 " 100\noscstring " + std::to_string(kCellChoice) + " \"Auto\"\nlist " +
                                 std::to_string(kCellChoice) +
                                 " first=2 width=8 \"Off\" \"Manual\" \"Auto\" \"Service\"\n";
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

TEST_F(QxHostGridWaits, AHostedGridsFrameThatWaitsOutlivesWhatAScriptOrAClosedWindowTakesFromIt)
{
    const std::vector<uint8_t> wordWrite = {0x06, uint8_t(kCellWord >> 8), uint8_t(kCellWord)};
    const std::vector<uint8_t> choices = {0x04, uint8_t(kCellChoice >> 8), uint8_t(kCellChoice), 0x00, 0xFF};
    // The cell: its row fills the lower half of the grid.
    const SFormWait waits[] = {
        {"the operator's typed write", kCellWord, 3, "click 200 85\nkey RETURN\ntype 77\n", "key RETURN\n",
         wordWrite},
        // The cell is the grid's current one from the start: a click opens its list.
        {"the cell's list of choices", kCellChoice, 6, "", "click 200 85\n", choices},
        {"a script's Cellvalue put", kCellWord, 3, "", "click 250 170\n", wordWrite},
    };
    const SFormMeanwhile meanwhiles[] = {
        {"a script cuts and grows the rows", "click 50 170\n", false},
        {"a script removes the column", "click 150 170\n", false},
        {"the window closed", "close\n", true},
    };
    for (const SFormWait& wait : waits) {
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
                EXPECT_EQ(run.out.find(report), std::string::npos) << run.out;
            EXPECT_EQ(run.status, 0) << run.out;
            const size_t on = run.out.find("hold on\n");
            ASSERT_NE(on, std::string::npos) << "the step did not wait\n" << run.out;
            if (meanwhile.closes) {
                EXPECT_EQ(run.out.find("box ", on), std::string::npos) << "shown after the window went\n"
                                                                       << run.out;
            }
            EXPECT_LE(WritesTo(wait.address), 1u) << run.out;
        }
    }
}

} // namespace

#endif
