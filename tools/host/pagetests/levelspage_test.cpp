// Write levels through qxhost --page on the simulated unit, the unit's request log and memory read
// back: a label, a station state and a grid column stored with a level no access level reaches
// (above 3, or one the load could not read as a number of its size) keep it and refuse every way
// to the unit with why, never taken as 0; a level below 0 is every access level's; the puts of a
// level refuse one no access level reaches and leave the level asked. A new-value dialog whose
// OK refused the entry writes nothing, however it is ended.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::SRun;

constexpr uint16_t kLevelLabel = 0x0010;
constexpr uint16_t kLevelStation = 0x0011;
constexpr uint16_t kLevelCell = 0x0012;
constexpr uint16_t kLevelTime = 0x0013;
constexpr uint16_t kLevelFloat = 0x0020;

class QxHostWriteLevels : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // 1.5 as the float at 0x0020; 90 minutes (01:30) at 0x0013.
        StartUnit("device family=5 version=0x0405\nuser \"\" level=3\nword 0x0010 1234 3 5 90\n"
                  "word 0x0020 0x3FC0 0x0000\n");
    }

    // A label, a station state and a one-cell grid, each on its word, each stored with `level`.
    std::string LevelPage(const std::string& level) const
    {
        return WriteFile("levels.page", EngineLines() +
                                            "control lbl PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type 3\n"
                                            "param Address 16\nparam WriteLevelReq " + level + "\n"
                                            "control st PellinX.DynStationStateCtrl.1 0 60 200 24\n"
                                            "param Type 3\nparam Address 17\nparam WriteLevelReq " + level + "\n"
                                            "control grid PellinX.DynGridCtrl.1 0 300 300 100\n"
                                            "param RowsNb 1\nparam ColumnsNb 1\nparam ColType0 3\n"
                                            "param ColAddress0 18\nparam ColWriteLevelReq0 " + level + "\n");
    }

    // No register write (functions 6 and 16 after Modbus/TCP's 7-byte header) reached the unit.
    bool NothingWritten() const
    {
        for (const unitsim::CRequestRecord& record : m_sim.RequestLog()) {
            if (record.bytes.size() > 7 && (record.bytes[7] == 6 || record.bytes[7] == 16))
                return false;
        }
        return true;
    }

    static bool Has(const SRun& run, const std::string& text) { return run.out.find(text) != std::string::npos; }
};

// Every way in at the highest access level: a script's puts and UserModification, the operator's
// clicks on the label and the station state, Enter on the cell. The number dialog is answered
// with 77 should it open; it must not.
TEST_F(QxHostWriteLevels, AStoredLevelNoAccessLevelReachesRefusesEveryWayWithWhy)
{
    const std::string hint = ", which no access level reaches. Set its level to 0, 1, 2 or 3.";
    const std::string noNumber =
        "The value is not written: it was stored with a write level that is no number of its size" + hint;
    const struct
    {
        const char* stored;
        std::string labelWords; // the label's and the station state's
        std::string cellWords;
        const char* labelKept;
        const char* cellKept;
        // The page loader tells the value is none of the property's type (a warning: the page runs).
        bool labelNotOfType;
        bool columnNotOfType;
    } cases[] = {
        {"7", "The value is not written: it was stored with write level 7" + hint,
         "The value is not written: it was stored with write level 7" + hint, "7", "7", false, false},
        {"4", "The value is not written: it was stored with write level 4" + hint,
         "The value is not written: it was stored with write level 4" + hint, "4", "4", false, false},
        // A label's level is a long and keeps it; a column's is a short, which cannot: no level,
        // where it was taken as 0 and every script wrote the cell at any access level.
        {"65538", "The value is not written: it was stored with write level 65538" + hint, noNumber, "65538",
         "32767", false, true},
        {"abc", noNumber, noNumber, "32767", "32767", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stored ") + c.stored);
        m_sim.ClearRequestLog();
        const std::string input = WriteFile(
            "levels.input", "wait 10000 for lbl 1\naccess 3\nwait 10000 for cell grid 0 0\n"
                            "dialog 203 set 201 77 ok\nset lbl.Value=99\nset grid.Cellvalue(0,0)=43\n"
                            "call lbl.UserModification\nclick lbl 5 5\nclick st 5 5\nclickcell grid 0 0\n"
                            "key RETURN\nwait 300\n");
        const SRun run = Host(LevelPage(c.stored), "--run-ms 300 --answer ok --events --input '" + input +
                                                       "' --print lbl.WriteLevelReq --print "
                                                       "'grid.CellWriteLevelReq(0,0)' 2>&1");
        EXPECT_EQ(run.status, 4) << run;
        const std::string notOfType = " " + std::string(c.stored) + " is not of the type ";
        EXPECT_EQ(Has(run, "qxhost: lbl: param WriteLevelReq" + notOfType), c.labelNotOfType) << run;
        EXPECT_EQ(Has(run, "qxhost: grid: param ColWriteLevelReq0" + notOfType), c.columnNotOfType) << run;
        // No dialog opened: its answer was left, and told so.
        EXPECT_FALSE(Has(run, "\ndialog 203\n")) << run;
        EXPECT_TRUE(Has(run, "no dialog 203 showed for this answer")) << run;
        // The same words as the alarm list's, the script's error 70 as its.
        EXPECT_TRUE(Has(run, "error lbl.Value 0x800A0046\nerrortext lbl.Value " + c.labelWords + "\n")) << run;
        EXPECT_TRUE(Has(run, "error grid.Cellvalue(0,0) 0x800A0046\nerrortext grid.Cellvalue(0,0) " + c.cellWords +
                                 "\n"))
            << run;
        EXPECT_TRUE(Has(run, "errortext lbl.UserModification " + c.labelWords + "\n")) << run;
        // The operator's label, station state and cell: a box each, not a beep a logon would mend.
        const std::string labelBox = "] " + c.labelWords + "\n";
        const size_t first = run.out.find(labelBox);
        ASSERT_NE(first, std::string::npos) << run;
        EXPECT_NE(run.out.find(labelBox, first + 1), std::string::npos) << run;
        EXPECT_TRUE(Has(run, "] " + c.cellWords + "\n")) << run;
        // Kept as stored: it reads back so, and the page saves it so.
        EXPECT_TRUE(Has(run, "lbl.WriteLevelReq=" + std::string(c.labelKept) + "\n")) << run;
        EXPECT_TRUE(Has(run, "grid.CellWriteLevelReq(0,0)=" + std::string(c.cellKept) + "\n")) << run;
        EXPECT_TRUE(NothingWritten()) << run;
        EXPECT_EQ(m_sim.Word(kLevelLabel), 1234) << run;
        EXPECT_EQ(m_sim.Word(kLevelStation), 3) << run;
        EXPECT_EQ(m_sim.Word(kLevelCell), 5) << run;
    }
}

// A level below 0 is reached by every access level, the lowest included, as the comparison with
// the access level always gave it: a page that stores one asks for no protection.
TEST_F(QxHostWriteLevels, AStoredLevelBelowZeroIsEveryAccessLevels)
{
    const std::string input =
        WriteFile("below.input", "wait 10000 for lbl 1\naccess 0\nwait 10000 for cell grid 0 0\n"
                                 "dialog 203 set 201 77 ok\nset lbl.Value=99\nset grid.Cellvalue(0,0)=43\n"
                                 "click st 5 5\nwait 300\n");
    const SRun run = Host(LevelPage("-5"), "--run-ms 300 --answer ok --events --input '" + input + "' 2>&1");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_TRUE(Has(run, "dialog 203\n")) << run;
    EXPECT_EQ(m_sim.Word(kLevelLabel), 99) << run;
    EXPECT_EQ(m_sim.Word(kLevelStation), 77) << run;
    EXPECT_EQ(m_sim.Word(kLevelCell), 43) << run;
}

// The puts of the label's and the cell's level, and a column added with one, refuse a level no
// access level reaches (380) and keep the one asked: a script below it still writes nothing.
TEST_F(QxHostWriteLevels, APutOfALevelNoAccessLevelReachesIsRefusedAndTheLevelAskedStands)
{
    const struct
    {
        const char* step;
        const char* name;
    } puts[] = {
        {"set lbl.WriteLevelReq=7", "lbl.WriteLevelReq"},
        {"set lbl.WriteLevelReq=4", "lbl.WriteLevelReq"},
        {"set lbl.WriteLevelReq=65538", "lbl.WriteLevelReq"},
        {"set grid.CellWriteLevelReq(0,0)=9", "grid.CellWriteLevelReq(0,0)"},
        {"set grid.CellWriteLevelReq(0,0)=4", "grid.CellWriteLevelReq(0,0)"},
        {"add grid.Columns PellinX.GridColumn Heading=X WriteLevelReq=7", "add grid.Columns"},
    };
    for (const auto& put : puts) {
        SCOPED_TRACE(put.step);
        m_sim.ClearRequestLog();
        const std::string input =
            WriteFile("puts.input", "wait 10000 for lbl 1\naccess 3\nwait 10000 for cell grid 0 0\n" +
                                        std::string(put.step) +
                                        "\naccess 1\nset lbl.Value=99\nset grid.Cellvalue(0,0)=43\n");
        const SRun run = Host(LevelPage("2"), "--run-ms 300 --events --input '" + input +
                                                  "' --print lbl.WriteLevelReq --print "
                                                  "'grid.CellWriteLevelReq(0,0)' 2>&1");
        EXPECT_EQ(run.status, 4) << run;
        EXPECT_TRUE(Has(run, "error " + std::string(put.name) + " 0x800A017C\n")) << run;
        EXPECT_TRUE(Has(run, "lbl.WriteLevelReq=2\n")) << run;
        EXPECT_TRUE(Has(run, "grid.CellWriteLevelReq(0,0)=2\n")) << run;
        const std::string below = "The value is not written: it needs access level 2, and the access level is 1. "
                                  "Log on with more rights to write it.\n";
        EXPECT_TRUE(Has(run, "errortext lbl.Value " + below)) << run;
        EXPECT_TRUE(Has(run, "errortext grid.Cellvalue(0,0) " + below)) << run;
        EXPECT_TRUE(NothingWritten()) << run;
    }
}

// The operator's entry refused by the dialog's OK ("abc", 99 minutes), then the dialog answered as
// --answer says: nothing is written, where the label wrote the value its dialog opened on. An
// entry mended after the refusal is written as typed.
TEST_F(QxHostWriteLevels, ADialogWhoseOkRefusedTheEntryWritesNothing)
{
    const std::string page =
        WriteFile("dialogs.page", EngineLines() +
                                      "control flt PellinX.DynLabelCtrl.1 0 30 200 24\nparam Type 5\n"
                                      "param Address 32\nparam WriteLevelReq 2\n"
                                      "control num PellinX.DynLabelCtrl.1 0 60 200 24\nparam Type 3\n"
                                      "param Address 16\nparam WriteLevelReq 2\n"
                                      "control tm PellinX.DynLabelCtrl.1 0 90 200 24\nparam Type 3\n"
                                      "param Address 19\nparam Format 4\nparam WriteLevelReq 2\n"
                                      "control grid PellinX.DynGridCtrl.1 0 300 300 100\nparam RowsNb 1\n"
                                      "param ColumnsNb 1\nparam ColType0 3\nparam ColAddress0 19\n"
                                      "param ColFormat0 4\nparam ColWriteLevelReq0 2\n");
    const std::string notNumber = "box [5551] The value is not written: \"abc\" is not a number";
    const std::string minutes = "box Please enter an integer between 0 and 59.";
    const struct
    {
        const char* what;
        std::string steps;
        const char* answer;
        std::string box;
        uint16_t address;
        uint16_t left; // the register's value after the run
        bool written = false;
    } cases[] = {
        {"the label's float dialog", "dialog 226 set 201 abc ok\nclick flt 5 5\n", "ok", notNumber, kLevelFloat,
         0x3FC0},
        {"the label's float dialog, cancel", "dialog 226 set 201 abc ok\nclick flt 5 5\n", "cancel", notNumber,
         kLevelFloat, 0x3FC0},
        {"the label's number dialog", "dialog 203 set 201 abc ok\nclick num 5 5\n", "ok", notNumber, kLevelLabel,
         1234},
        {"the label's time dialog", "dialog 232 set 203 99 ok\nclick tm 5 5\n", "ok", minutes, kLevelTime, 90},
        {"the grid's time dialog", "dialog 232 set 203 99 ok\nclickcell grid 0 0\nkey RETURN\n", "ok", minutes,
         kLevelTime, 90},
        {"the label's number dialog, mended", "dialog 203 set 201 abc ok set 201 77 ok\nclick num 5 5\n", "ok",
         notNumber, kLevelLabel, 77, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim.ClearRequestLog();
        const std::string input = WriteFile(
            "dialogs.input", "wait 10000 for flt 1\naccess 3\nwait 10000 for cell grid 0 0\n" + c.steps + "wait 300\n");
        const SRun run = Host(page, "--run-ms 300 --answer " + std::string(c.answer) + " --events --input '" +
                                        input + "' 2>&1");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, c.box)) << run;
        EXPECT_EQ(m_sim.Word(c.address), c.left) << run;
        EXPECT_EQ(NothingWritten(), !c.written) << run;
    }
}

} // namespace
