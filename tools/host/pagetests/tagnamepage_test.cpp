// Controls bound by a tag's name in a station file, as a page outside the viewer binds them: the
// registered tag-browser component reads the sample plant's station file, and a label whose
// TagName is set, or a grid column added by name, reads the named tag's register from the
// simulated unit.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::RunCommand;
using hosttest::SRun;

class QxHostTagNamePage : public CUnitPageTest
{
protected:
    static void SetUpTestSuite() { Store().Make({QXHOST_MULTIPELLIN, QXHOST_PELLINX, QXHOST_TAGBROWSE}); }
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // The plant's Level (0x200, an Int), Pumps' Flow (0x100) and Running (bit 0x11), and the
        // spare pump's Flow (0x120), whose name the first Flow shadows.
        StartUnit("device family=1\n"
                  "word 0x0100 17\n"
                  "word 0x0120 18\n"
                  "word 0x0200 321\n"
                  "bit 0x0011 1\n");
    }
    static std::string Plant() { return std::string(QXHOST_TAGBROWSE_SAMPLES) + "/plant.quorix"; }
    static bool Has(const SRun& run, const std::string& line)
    {
        return run.out.find(line + "\n") != std::string::npos;
    }
};

TEST_F(QxHostTagNamePage, ALabelsTagNameReadsThatTagOfTheStationFile)
{
    const struct
    {
        const char* label;
        const char* tag;
        const char* address;
        const char* shown;
    } cases[] = {
        {"level", "Level", "512", "321"},
        // In a group, and in any case.
        {"running", "RUNNING", "17", "1"},
        // A name two groups use: the first in the file.
        {"flow", "Flow", "256", "17"},
    };
    std::string page = EngineLines();
    std::string options = "--run-ms 3000";
    int y = 30;
    for (const auto& c : cases) {
        page += std::string("control ") + c.label + " PellinX.DynLabelCtrl.1 0 " + std::to_string(y) +
                " 200 20\nparam StationFile " + Plant() + "\n";
        options += std::string(" --set ") + c.label + ".TagName=" + c.tag + " --print " + c.label +
                   ".Address --print " + c.label + ".FormattedValue --print " + c.label + ".Status";
        y += 25;
    }
    // A name the file does not hold is refused, and the label keeps its register.
    page += "control other PellinX.DynLabelCtrl.1 0 120 200 20\nparam StationFile " + Plant() +
            "\nparam Address 16\n";
    options += " --set other.TagName=Nowhere --print other.Address --print other.TagName";

    const SRun run = Host(WriteFile("tagnames.page", page), options);
    EXPECT_EQ(run.status, 4) << "the refused name\n" << run;
    for (const auto& c : cases) {
        const std::string name = c.label;
        EXPECT_TRUE(Has(run, name + ".Address=" + c.address)) << name << "\n" << run;
        EXPECT_TRUE(Has(run, name + ".FormattedValue=" + c.shown)) << name << "\n" << run;
        EXPECT_TRUE(Has(run, name + ".Status=0")) << name << "\n" << run;
    }
    EXPECT_NE(run.out.find("error other.TagName 0x"), std::string::npos) << run;
    EXPECT_TRUE(Has(run, "other.Address=16")) << run;
    EXPECT_TRUE(Has(run, "other.TagName=")) << run;
}

// A page that stores the name and the station file: bound through the file as it loads, as the
// put binds it; a name the file lacks reads nothing ("?", and status 3 for a label) rather than
// the register the control would read without it (0x5600, which the unit holds here).
TEST_F(QxHostTagNamePage, AStoredTagNameReadsThatTagOrNothing)
{
    m_sim.SetWord(0x5600, 999);
    const std::string page =
        WriteFile("stored.page",
                  EngineLines() + "control level PellinX.DynLabelCtrl.1 0 30 200 20\nparam StationFile " +
                      Plant() + "\nparam TagName Level\n" +
                      "control nowhere PellinX.DynLabelCtrl.1 0 60 200 20\nparam StationFile " + Plant() +
                      "\nparam TagName Nowhere\n" +
                      "control grid PellinX.DynGridCtrl.1 0 90 300 200\nparam StationFile " + Plant() +
                      "\nparam RowsNb 1\nparam ColumnsNb 2\nparam ColTagName0 Level\n"
                      "param ColTagName1 Nowhere\n");
    const SRun run = Host(page, "--run-ms 3000 --print level.Address --print level.FormattedValue "
                                "--print level.Status --print nowhere.FormattedValue --print nowhere.Status "
                                "--print 'grid.CellAddress(0,0)' --print 'grid.CellFormattedValue(0,0)' "
                                "--print 'grid.CellFormattedValue(1,0)'");
    EXPECT_EQ(run.status, 0) << run;
    for (const char* line : {"level.Address=512", "level.FormattedValue=321", "level.Status=0",
                             "nowhere.FormattedValue=?", "nowhere.Status=3", "grid.CellAddress(0,0)=512",
                             "grid.CellFormattedValue(0,0)=321", "grid.CellFormattedValue(1,0)=?"})
        EXPECT_TRUE(Has(run, line)) << line << "\n" << run;
}

TEST_F(QxHostTagNamePage, AGridColumnAddedByNameReadsThatTagOfTheStationFile)
{
    const std::string page = WriteFile("grid.page", EngineLines() +
                                                        "control grid PellinX.DynGridCtrl.1 0 30 300 200\n"
                                                        "param StationFile " +
                                                        Plant() + "\nparam RowsNb 1\n");
    // As a page's script adds it: a new column object, its name, then the grid's Columns.Add.
    const std::string input =
        WriteFile("grid.input", "wait 1000\n"
                                "add grid.Columns PellinX.GridColumn Heading=Level TagName=Level\n"
                                "wait 2000\n"
                                "cell grid 1 0\n");
    const SRun run = Host(page, "--run-ms 300 --input '" + input + "' --print 'grid.CellAddress(1,0)'");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_TRUE(Has(run, "cell grid 1 0 321")) << run;
    EXPECT_TRUE(Has(run, "grid.CellAddress(1,0)=512")) << run;
}

} // namespace
