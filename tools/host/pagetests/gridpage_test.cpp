// Pages of the control module's grid on the simulated unit, driven through qxhost's input file:
// cells looked at and clicked by column and row, keys typed into the cell's editor, and what the
// unit holds or was asked afterwards.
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
    EXPECT_EQ(run.status, 4) << run.out;
    for (const char* line : {"cell grid 0 0 105\ncell grid 0 0 105\ncell grid 0 5 100\n", "grid.RowsNb=6\n",
                             "grid.CellType(0,1)=3\n", "grid.CellFormat(0,1)=10\n",
                             "error grid.CellType(0,2) 0x800A017C\n", "grid.CellType(0,2)=3\n",
                             "error grid.Alignment 0x800A017C\n", "grid.Alignment=6\n"})
        EXPECT_TRUE(Has(run, line)) << line << "\n" << run.out;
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
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(Has(run, "cell grid 0 0 105\n")) << run.out;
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
        {"a number, then letters", writable + "clickcell grid 0 0\nkey RETURN\ntype 12abc\nkey RETURN\n", 12,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.SetWord(0x5605, 105);
        SRun run = Run("", c.input, "--events");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(m_sim.Word(0x5605), c.held) << run.out;
        if (c.box)
            EXPECT_TRUE(Has(run, c.box)) << run.out;
        else
            EXPECT_FALSE(Has(run, "box ")) << run.out;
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
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("cell grid 0 0 Auto\n"), std::string::npos) << run.out;
    // A list page is asked with function 4 and a count of 128 or more.
    int listReads = 0;
    for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
        const std::vector<uint8_t>& b = record.bytes;
        if (b.size() >= 12 && b[7] == 4 && (b[8] << 8 | b[9]) == 0x5605 && (b[10] << 8 | b[11]) >= 128)
            ++listReads;
    }
    EXPECT_EQ(listReads, 1) << run.out;
}

} // namespace
