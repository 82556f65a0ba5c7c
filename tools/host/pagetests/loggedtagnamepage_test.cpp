// A chart's logged tags bound by name through the station file, as a page outside the viewer binds
// them, run as a user runs qxhost on the simulated unit: a name the file gives downloads its
// series, one it lacks (or no readable file) is refused when a script adds it and binds nothing
// when the page stores it, never a download told done; and the download's failure box names
// the page's table.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::SRun;

class QxHostLoggedTagName : public CUnitPageTest
{
protected:
    static void SetUpTestSuite() { Store().Make({QXHOST_MULTIPELLIN, QXHOST_PELLINX, QXHOST_TAGBROWSE}); }
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        // The unit's tables 0 and 1: the page's 1 and 2 (the plant's Level hourly is table 2).
        StartUnit("device family=0 version=5402\nclock 2024-06-01 12:00:00 frozen\n"
                  "sampling 0 period=60 count=120 start=2024-06-01T10:00:00 wave=sine min=20 max=80 cycle=3600\n"
                  "sampling 1 period=60 count=120 start=2024-06-01T10:00:00 wave=sine min=0 max=40 cycle=1800\n");
    }
    static std::string Plant() { return std::string(QXHOST_TAGBROWSE_SAMPLES) + "/plant.quorix"; }
    static bool Has(const SRun& run, const std::string& text) { return run.out.find(text) != std::string::npos; }
    std::string ChartPage(const std::string& params) const
    {
        return WriteFile("chart.page", EngineLines() + "control chart PellinX.DynChartCtrl.1 0 30 400 250\n" + params);
    }
};

// Each way a name comes in (a script's add, the page's keys) × a name the file has, one it lacks,
// no station file and one that names no readable file.
TEST_F(QxHostLoggedTagName, ANameTheStationFileLacksIsRefusedOrBindsNothing)
{
    const std::string plant = Plant();
    const std::string download = "call chart.DownloadData\nwait 60000 for chart 1\n";
    const std::string lacks = "The logged tag NoSuchTagXYZ cannot be resolved through the station file " + plant +
                              ": no logged tag NoSuchTagXYZ of type 0";
    const std::string noFile = "The logged tag Level cannot be resolved: the control has no StationFile";
    const struct
    {
        const char* what;
        std::string params; // the page's
        std::string input;
        std::string expected; // in the output
        bool downloaded;      // Status 5, no box 5521
    } cases[] = {
        // Added by a script.
        {"added, a name the file has", "param StationFile " + plant + "\n",
         "add chart.LoggedTags PellinX.LoggedTag Name=X TagName=Level Type=0\n" + download, "chart.Status=5\n",
         true},
        {"added, a name the file lacks", "param StationFile " + plant + "\n",
         "add chart.LoggedTags PellinX.LoggedTag Name=X TagName=NoSuchTagXYZ Type=0\n",
         "error add chart.LoggedTags 0x800A017C\nerrortext add chart.LoggedTags " + lacks + ".\n", false},
        {"added, no station file", "", "add chart.LoggedTags PellinX.LoggedTag Name=X TagName=Level Type=0\n",
         "errortext add chart.LoggedTags " + noFile + ".\n", false},
        {"added after a station file that is not there", "",
         "set chart.StationFile=/nonexistent/st.quorix\n"
         "add chart.LoggedTags PellinX.LoggedTag Name=X TagName=Level Type=0\n",
         "The station file /nonexistent/st.quorix cannot be read: there is no such file.", false},
        {"added after a folder as the station file", "",
         "set chart.StationFile=/tmp\nadd chart.LoggedTags PellinX.LoggedTag Name=X TagName=Level Type=0\n",
         "The station file /tmp cannot be read: it is a folder.", false},
        // Stored by the page.
        {"stored, a name the file has",
         "param StationFile " + plant + "\nparam NumberLoggedTags 1\nparam Name0 X\nparam TagName0 Level\nparam Type0 0\n",
         download, "chart.Status=5\n", true},
        {"stored, a name the file lacks",
         "param StationFile " + plant +
             "\nparam NumberLoggedTags 1\nparam Name0 X\nparam TagName0 NoSuchTagXYZ\nparam Type0 0\n",
         download, "box [5521] Not downloaded, no table or tag of the unit given: 'X' (" + lacks + ").\n", false},
        {"stored, no station file", "param NumberLoggedTags 1\nparam Name0 X\nparam TagName0 Level\nparam Type0 0\n",
         download, "box [5521] Not downloaded, no table or tag of the unit given: 'X' (" + noFile + ").\n", false},
        {"stored, a station file that is not there",
         "param StationFile /nonexistent/st.quorix\nparam NumberLoggedTags 1\nparam Name0 X\nparam TagName0 Level\n"
         "param Type0 0\n",
         download,
         "box [5521] Not downloaded, no table or tag of the unit given: 'X' (The logged tag Level cannot be resolved "
         "through the station file /nonexistent/st.quorix: the station file could not be used: "
         "/nonexistent/st.quorix: cannot open '/nonexistent/st.quorix': No such file or directory).\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SRun run = Host(ChartPage(c.params), "--events --input '" + WriteFile("tags.input", c.input) +
                                                       "' --run-ms 300 --print chart.Status");
        EXPECT_TRUE(Has(run, c.expected)) << run;
        if (c.downloaded) {
            EXPECT_EQ(run.status, 0) << run;
            EXPECT_FALSE(Has(run, "box [")) << run;
        } else {
            EXPECT_FALSE(Has(run, "chart.Status=5\n")) << "never a download told done: " << run;
        }
    }
}

// A table the unit refuses: box 5507 names the page's table and its tag, as box 280 does for a
// table the unit lacks (it gave the driver's number, two more).
TEST_F(QxHostLoggedTagName, ADownloadsFailureBoxNamesThePagesTable)
{
    m_sim.InjectFault({unitsim::FaultKind::Exception, 0, {}, 2, 0, {0x63}});
    const struct
    {
        const char* tag;
        const char* box;
    } cases[] = {
        {"Name=Level IsChronology=0 IsAnalog=1 TableIndex=1", "table 1 of Level"},
        {"Name=Flow IsChronology=0 IsAnalog=1 TableIndex=2", "table 2 of Flow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string input =
            WriteFile("fail.input", std::string("add chart.LoggedTags PellinX.LoggedTag ") + c.tag +
                                        "\ncall chart.DownloadData\nwait 60000 for box 5507\n");
        const SRun run = Host(ChartPage(""), "--events --input '" + input + "' --run-ms 300");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, std::string("box [5507] The download failed: Illegal Data Address (error 10000002, ") +
                                 c.box + ").\n"))
            << run;
    }
}

} // namespace
