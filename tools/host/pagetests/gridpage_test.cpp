// Pages of the control module's grid on the simulated unit, driven through qxhost's input file:
// cells looked at and clicked by column and row, keys typed into the cell's editor, lists and the
// time dialog, the page's answers to the grid's events, the engine's stop, and what the unit
// holds or was asked afterwards.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using hosttest::SRun;

class QxHostGridPage : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // A new grid's column reads the word at 0x5605 in its first row and each next row the
        // word below; rows added later go on down.
        std::string below = "word 0x55C0";
        for (int i = 0; i < 64; ++i)
            below += " 1";
        StartUnit("device family=1\n" + below + "\nword 0x5600 100 101 102 103 104 105\n");
    }

    // A page of the engine and one grid, `grid`, of the given params.
    std::string Page(const std::string& params) const
    {
        return WriteFile("grid.page", EngineLines() + "control grid PellinX.DynGridCtrl.1 0 30 300 200\n" + params);
    }
    SRun Run(const std::string& params, const std::string& input, const std::string& options = "") const
    {
        const std::string path = WriteFile("grid.input", "wait 1500\naccess 3\n" + input);
        return Host(Page(params), "--run-ms 300 --input '" + path + "' " + options);
    }
    static bool Has(const SRun& run, const std::string& line) { return run.out.find(line) != std::string::npos; }
};

TEST_F(QxHostGridPage, RowsGoneAndBackAreReadAgainAndRefusedCellSettingsKeepTheirValues)
{
    SRun run = Run("",
                   "cell grid 0 0\nset grid.RowsNb=0\nset grid.RowsNb=6\nwait 1500\ncell grid 0 0\ncell grid 0 5\n"
                   "set grid.CellType(0,1)=8\nset grid.CellType(0,2)=9\nset grid.Alignment=1\n"
                   "set grid.Alignment=6\n",
                   "--print grid.RowsNb --print 'grid.CellType(0,1)' --print 'grid.CellFormat(0,1)' "
                   "--print 'grid.CellType(0,2)' --print grid.Alignment");
    EXPECT_EQ(run.status, 4) << run;
    for (const char* line : {"cell grid 0 0 105\ncell grid 0 0 105\ncell grid 0 5 100\n", "grid.RowsNb=6\n",
                             "grid.CellType(0,1)=3\n", "grid.CellFormat(0,1)=10\n",
                             "error grid.CellType(0,2) 0x800A017C\n", "grid.CellType(0,2)=3\n",
                             "error grid.Alignment 0x800A017C\n", "grid.Alignment=6\n"})
        EXPECT_TRUE(Has(run, line)) << line << "\n" << run;
}

// The mouse resting on a cell shows the grid's tip: the value's time stamp, or, for a value read
// over the driver, which brings none, that no time was received yet (string 5508). A click hides
// it; resting on another cell shows it again.
TEST_F(QxHostGridPage, AMouseRestingOnACellShowsItsTip)
{
    SRun run = Run("", "cell grid 0 0\nhovercell grid 0 0\nclickcell grid 0 3\nhovercell grid 0 3\n");
    EXPECT_EQ(run.status, 0) << run;
    for (const char* line : {"tip grid 0 0 Time of the value: not received yet\n",
                             "tip grid 0 3 Time of the value: not received yet\n"})
        EXPECT_TRUE(Has(run, line)) << line << "\n" << run;
}

TEST_F(QxHostGridPage, PollingTheVisibleRowsReadsOnlyThem)
{
    const struct
    {
        const char* pollVisible;
        bool hiddenRead;
    } cases[] = {{"0", true}, {"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pollVisible);
        m_sim.ClearRequestLog();
        SRun run = Run("", std::string("set grid.PollVisible=") + c.pollVisible +
                               "\nset grid.RowsNb=60\nwait 1500\ncell grid 0 0\n");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, "cell grid 0 0 105\n")) << run;
        // Row 27's register, 0x55EA, far out of the grid's 200 pixels (and never one of the six
        // rows of the new grid): asked for in a read of words (function 3 or 4)?
        bool hiddenRead = false;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            // Modbus/TCP: a 7-byte header, then the function, the first register and the count.
            if (b.size() >= 12 && (b[7] == 3 || b[7] == 4)) {
                const long first = b[8] << 8 | b[9];
                const long count = b[10] << 8 | b[11];
                hiddenRead = hiddenRead || (first <= 0x55EA && 0x55EA < first + count);
            }
        }
        EXPECT_EQ(hiddenRead, c.hiddenRead);
    }
}

TEST_F(QxHostGridPage, AnEditTypedIntoACellIsWrittenOnlyWhenEnterEndsIt)
{
    // Cell (0, 0) is the word at 0x5605, holding 105; the operator may write it.
    const std::string writable = "set grid.CellWriteLevelReq(0,0)=1\n";
    const std::string ranged = writable + "set grid.CellCheckRange(0,0)=1\nset grid.CellRangeMin(0,0)=0\n"
                                          "set grid.CellRangeMax(0,0)=100\n";
    const struct
    {
        const char* what;
        std::string input;
        uint16_t held;
        const char* box;
    } cases[] = {
        {"Enter, digits, Enter", writable + "clickcell grid 0 0\nkey RETURN\ntype 42\nkey RETURN\n", 42, nullptr},
        {"Enter, digits, a click on another cell", writable + "clickcell grid 0 0\nkey RETURN\ntype 42\n"
                                                              "clickcell grid 0 3\n",
         105, nullptr},
        {"Escape", writable + "clickcell grid 0 0\nkey RETURN\ntype 42\nkey ESCAPE\n", 105, nullptr},
        {"the top of the range", ranged + "clickcell grid 0 0\nkey RETURN\ntype 100\nkey RETURN\n", 100, nullptr},
        {"past the range", ranged + "clickcell grid 0 0\nkey RETURN\ntype 101\nkey RETURN\n", 105, "box [247] "},
        // The cell's digit mask refuses each letter with a beep: nothing is left to write.
        {"letters", writable + "clickcell grid 0 0\nkey RETURN\ntype abc\nkey RETURN\n", 105, "beep\n"},
        // An entry is read whole: a number followed by letters is no number, and nothing is
        // written.
        {"a number, then letters", writable + "clickcell grid 0 0\nkey RETURN\ntype 12abc\nkey RETURN\n", 105,
         "box [5551] The value is not written: \"12abc\" is not a number (the decimal sign is .).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.SetWord(0x5605, 105);
        SRun run = Run("", c.input, "--events");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_EQ(m_sim.Word(0x5605), c.held) << run;
        if (c.box) {
            EXPECT_TRUE(Has(run, c.box)) << run;
        } else {
            EXPECT_FALSE(Has(run, "box ")) << run;
        }
    }
}

} // namespace

namespace {

// A grid whose first cell is a Choice: its text an OS-C string, its list the unit's.
class QxHostGridChoice : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit("device family=1\n"
                  "word 0x5600 100 101 102 103 104\n"
                  "oscstring 0x5605 \"Auto\"\n"
                  "list 0x5605 first=0 width=8 \"Off\" \"Manual\" \"Auto\" \"Service\"\n");
    }
};

TEST_F(QxHostGridChoice, TheListOfAChoiceCellIsReadFromTheUnitOnce)
{
    const std::string page = WriteFile("choice.page", EngineLines() +
                                                          "control grid PellinX.DynGridCtrl.1 0 30 300 200\n");
    // The cell made current, then its list opened twice (a click on the current cell), closed by
    // Escape in between.
    const std::string input = WriteFile("choice.input", "wait 1500\naccess 3\nset grid.CellWriteLevelReq(0,0)=1\n"
                                                        "set grid.CellType(0,0)=6\nwait 1500\n"
                                                        "cell grid 0 0\nclickcell grid 0 0\nkey ESCAPE\n"
                                                        "clickcell grid 0 0\nkey ESCAPE\n");
    m_sim.ClearRequestLog();
    hosttest::SRun run = Host(page, "--run-ms 300 --input '" + input + "'");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("cell grid 0 0 Auto\n"), std::string::npos) << run;
    // A list page is asked with function 4 and a count of 128 or more.
    int listReads = 0;
    for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
        const std::vector<uint8_t>& b = record.bytes;
        if (b.size() >= 12 && b[7] == 4 && (b[8] << 8 | b[9]) == 0x5605 && (b[10] << 8 | b[11]) >= 128)
            ++listReads;
    }
    EXPECT_EQ(listReads, 1) << run;
}

} // namespace

namespace {

// A grid whose cells are made Digital, Time or String by the input, on a unit with bits, words
// and two OS-C strings; the unit is put back before each case.
class QxHostGridCells : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit("device family=1\n"
                  "bit 0x0010 0 1\n"
                  "word 0x5600 100 101 102 103 104 105\n"
                  "oscstring 0x0200 \"North\"\n"
                  "oscstring 0x0210 \"South\"\n");
    }
    void Reset()
    {
        m_sim.SetWord(0x5605, 105);
        m_sim.SetBit(0x0010, false);
        m_sim.SetBit(0x0011, true);
    }
    SRun Run(const std::string& params, const std::string& input, const std::string& options = "") const
    {
        const std::string page = WriteFile(
            "cells.page", EngineLines() + "control grid PellinX.DynGridCtrl.1 0 30 300 200\n" + params);
        const std::string path = WriteFile("cells.input", "wait 1500\naccess 3\n" + input);
        return Host(page, "--run-ms 300 --input '" + path + "' " + options);
    }
    static bool Has(const SRun& run, const std::string& line)
    {
        return run.out.find(line) != std::string::npos;
    }

    // Cell (0, 0) made a writable Digital cell on bit 0x0010 with the given format; the access
    // level given again configures its list.
    static std::string Digital(int format, const std::string& formatString)
    {
        return "set grid.CellWriteLevelReq(0,0)=1\nset grid.CellType(0,0)=0\nset grid.CellAddress(0,0)=16\n"
               "set grid.CellFormat(0,0)=" +
               std::to_string(format) + "\nset grid.CellFormatString(0,0)=\"" + formatString +
               "\"\naccess 3\nwait 1500\n";
    }
};

TEST_F(QxHostGridCells, ADigitalCellsListOffersItsTwoTextsAndWritesTheChosenOne)
{
    const struct
    {
        const char* what;
        int format;
        const char* formatString;
        const char* before;
        const char* after;
    } cases[] = {
        {"the plain format", 0, "%d", "0", "1"},
        {"the custom texts", 1, "Closed/Open", "Closed", "Open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        // The cell made current; a click on it opens its list on the text it shows; the next
        // item chosen.
        SRun run = Run(
            "", Digital(c.format, c.formatString) +
                    "cell grid 0 0\nclickcell grid 0 0\nkey DOWN\nkey RETURN\nwait 1500\ncell grid 0 0\n");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, std::string("cell grid 0 0 ") + c.before + "\n")) << run;
        EXPECT_TRUE(Has(run, std::string("cell grid 0 0 ") + c.after + "\n")) << run;
        EXPECT_TRUE(m_sim.Bit(0x0010)) << run;
        EXPECT_TRUE(m_sim.Bit(0x0011)) << "the neighbour bit";
    }
}

TEST_F(QxHostGridCells, CancelInRequestApplyModificationLeavesTheUnitAsItWas)
{
    // Cell (0, 0) is the word at 0x5605, holding 105 (1 h 45 min as a time).
    const std::string writable = "set grid.CellWriteLevelReq(0,0)=1\n";
    const struct
    {
        const char* what;
        std::string input;
        uint16_t written; // the word 0x5605 when the write goes through; a bit: 0 or 1
        bool bit;
    } cases[] = {
        {"a typed value", writable + "clickcell grid 0 0\nkey RETURN\ntype 42\nkey RETURN\n", 42, false},
        {"the time dialog",
         writable + "set grid.CellFormat(0,0)=4\naccess 3\ndialog 232 set 340 2 set 203 5 ok\n"
                    "clickcell grid 0 0\nkey RETURN\n",
         125, false},
        {"an item chosen from a list",
         Digital(1, "Closed/Open") + "cell grid 0 0\nclickcell grid 0 0\nkey DOWN\nkey RETURN\n", 1, true},
    };
    for (const auto& c : cases)
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (cancel ? ", cancelled" : ", applied"));
            Reset();
            // Event 5 is RequestApplyModification (column, row, value, Cancel).
            SRun run = Run("", c.input, cancel ? "--events --on grid.5 '#4=1'" : "--events");
            EXPECT_EQ(run.status, 0) << run;
            EXPECT_TRUE(Has(run, "event grid 5\n")) << run;
            EXPECT_FALSE(Has(run, "box ")) << run;
            if (c.bit) {
                EXPECT_EQ(m_sim.Bit(0x0010), !cancel) << run;
            } else {
                EXPECT_EQ(m_sim.Word(0x5605), cancel ? 105 : c.written) << run;
            }
        }
}

TEST_F(QxHostGridCells, AfterTheEngineStopsEveryCellShowsAQuestionMarkAndSaysSo)
{
    // The values read, then the engine moved to a port where nothing answers: its thread stops
    // at once (and again when the port does not open); the cells are looked at right after.
    SRun run = Run("", "cell grid 0 5\nset engine.CommPort=\"127.0.0.1:1\"\ncell grid 0 0\ncell grid 0 5\n",
                   "--events");
    // The engine's connection did not open: the run says so by its status.
    EXPECT_EQ(run.status, 5) << run;
    const size_t read = run.out.find("cell grid 0 5 100\n");
    ASSERT_NE(read, std::string::npos) << run;
    // The port's failure may show its boxes between the two cells' lines.
    const size_t shown = run.out.find("cell grid 0 0 ?\n", read);
    ASSERT_NE(shown, std::string::npos) << run;
    EXPECT_NE(run.out.find("cell grid 0 5 ?\n", shown), std::string::npos) << run;
    // OnStatusChanged (event 2) for each of the six cells at each stop seen by then.
    int changed = 0;
    for (size_t at = run.out.find("event grid 2\n", read); at != std::string::npos && at < shown;
         at = run.out.find("event grid 2\n", at + 1))
        ++changed;
    EXPECT_GE(changed, 6) << run;
    EXPECT_EQ(changed % 6, 0) << run;
}

TEST_F(QxHostGridCells, StringCellsAreReadTogetherAndAFailedReadMarksOnlyItsOwnCell)
{
    // A column of two strings 16 words apart; the unit refuses every read of the second.
    const std::string params = "param RowsNb 2\nparam ColumnsNb 1\nparam ColAddress0 512\nparam ColType0 7\n"
                               "param ColAddressIncrement0 16\n";
    const struct
    {
        const char* what;
        bool fault;
        const char* second;
    } cases[] = {{"both read", false, "South"}, {"the second refused", true, "?"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearFaults();
        if (c.fault)
            // Function 3 at 0x0210: the OS-C string's read.
            m_sim.InjectFault({unitsim::FaultKind::Exception, 0, {}, 2, 0, {0x03, 0x02, 0x10}});
        m_sim.ClearRequestLog();
        SRun run = Run(params, "cell grid 0 0\ncell grid 0 1\n");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, "cell grid 0 0 North\n")) << run;
        EXPECT_TRUE(Has(run, std::string("cell grid 0 1 ") + c.second + "\n")) << run;
        // Both strings were asked for, in the column's order.
        std::vector<long> stringReads;
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            const std::vector<uint8_t>& b = record.bytes;
            if (b.size() >= 12 && b[7] == 3 && (b[8] << 8 | b[9]) >= 0x0200 && (b[8] << 8 | b[9]) < 0x0220)
                stringReads.push_back(b[8] << 8 | b[9]);
        }
        ASSERT_GE(stringReads.size(), 2u) << run;
        EXPECT_EQ(stringReads[0], 0x0200);
        EXPECT_EQ(stringReads[1], 0x0210);
    }
    m_sim.ClearFaults();
}

} // namespace
