// An input file's values read as --set reads its value, run as a user runs qxhost --page on the
// simulated unit: a text with blanks put by --set and by an input file's set and add, a logged
// tag an input file adds to a chart and then downloads by the chart's own method, and every way
// in refusing what the control refuses with status 4 and the reason on standard error.
#include "unitpage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::SRun;

class QxHostInputValues : public CUnitPageTest
{
protected:
    // An older unit logging two sampling tables, at fixed times.
    void StartLoggingUnit()
    {
        StartUnit("device family=0 version=5402\nclock 2024-06-01 12:00:00\n"
                  "sampling 0 period=60 count=120 start=2024-06-01T10:00:00 wave=sine min=20 max=80 cycle=3600\n"
                  "sampling 1 period=60 count=120 start=2024-06-01T10:00:00 wave=sine min=0 max=40 cycle=1800\n");
    }
    std::string ChartPage()
    {
        return WriteFile("chart.page", EngineLines() + "control chart PellinX.DynChartCtrl.1 0 30 400 250\n");
    }
};

// Every way a page run is given a value takes a text with a blank as --set does.
TEST_F(QxHostInputValues, ATextWithABlankIsTakenAsSetTakesItOnEveryWayIn)
{
    StartLoggingUnit();
    const std::string page = ChartPage();
    struct SCase
    {
        const char* way;
        std::string input;   // the input file's text, none when empty
        std::string options; // more of qxhost's options
        const char* title;   // what the chart's Title holds after
    };
    const SCase cases[] = {
        {"--set, the quotes kept by the shell", "", "--set 'chart.Title=\"Tank 12\"'", "Tank 12"},
        {"--set, the quotes taken by the shell", "", "--set chart.Title=\"Tank 12\"", "Tank 12"},
        {"the input file's set", "set chart.Title=\"Tank 12\"\n", "", "Tank 12"},
        {"the input file's set, a number in quotes", "set chart.Title=\"12\"\n", "", "12"},
        {"the input file's add, a property's value",
         "add chart.LoggedTags PellinX.LoggedTag Name=Flow IsChronology=0 TableIndex=2 Description=\"Flow in\"\n"
         "set chart.Title=\"Tank and flow\"\n",
         "", "Tank and flow"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.way);
        std::string options = c.options;
        if (!c.input.empty())
            options += " --input '" + WriteFile("values.input", c.input) + "'";
        const SRun run = Host(page, options + " --run-ms 300 --png '" + m_dir + "/page.png' --print chart.Title");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_NE(run.out.find(std::string("chart.Title=") + c.title + "\n"), std::string::npos) << run;
        EXPECT_EQ(run.out.find("error "), std::string::npos) << run;
    }
}

// What the control refuses, on every way a page run is given a member: its line on standard
// output as before, status 4, and the reason on standard error. A control the page has not is
// told as that on every way a run names one, never as a member refused: an option is refused
// before anything runs (status 2), an input file's step with its file and line (status 4).
TEST_F(QxHostInputValues, ARefusedMemberOrAControlThePageHasNotSaysWhichOnStandardError)
{
    StartLoggingUnit();
    const std::string page = ChartPage();
    struct SCase
    {
        const char* way;
        std::string input;
        std::string options;
        int status;
        std::string said;
    };
    // A member the control has not: the words a page's script is told of it.
    const std::string kNoMember = "Object doesn't support this property or method";
    const std::string input = m_dir + "/refused.input";
    const SCase cases[] = {
        {"--set", "", "--set chart.NoSuch=1", 4,
         "qxhost: the put of chart.NoSuch failed (0x80020006): " + kNoMember},
        {"the input file's set", "set chart.NoSuch=\"a b\"\n", "", 4,
         "qxhost: the put of chart.NoSuch failed (0x80020006): " + kNoMember},
        {"the input file's call", "call chart.NoSuch 1\n", "", 4,
         "qxhost: the call of chart.NoSuch failed (0x80020006): " + kNoMember},
        {"the input file's add", "add chart.NoSuch PellinX.LoggedTag Name=Flow\n", "", 4,
         "qxhost: the add to chart.NoSuch failed (0x80020006): " + kNoMember},
        {"--call", "", "--call chart.NoSuch", 4,
         "qxhost: the call of chart.NoSuch failed (0x80020006): " + kNoMember},
        {"--print", "", "--print chart.NoSuch", 4,
         "qxhost: chart.NoSuch could not be read (0x80020006): " + kNoMember},
        {"--set of no control", "", "--set nosuch.X=1", 2,
         "qxhost: --set nosuch.X: the page has no control nosuch"},
        {"--call of no control", "", "--call nosuch.Y", 2,
         "qxhost: --call nosuch.Y: the page has no control nosuch"},
        {"--print of no control", "", "--print nosuch.X", 2,
         "qxhost: --print nosuch.X: the page has no control nosuch"},
        {"--properties of no control", "", "--properties nosuch", 2,
         "qxhost: --properties nosuch: the page has no control nosuch"},
        {"--on of no control", "", "--on nosuch.3 x=1", 2,
         "qxhost: --on nosuch.3: the page has no control nosuch"},
        {"the input file's set of no control", "wait 1\nset nosuch.X=1\n", "", 4,
         "qxhost: " + input + ": line 2: the page has no control nosuch"},
        {"the input file's call of no control", "call nosuch.Y\n", "", 4,
         "qxhost: " + input + ": line 1: the page has no control nosuch"},
        {"the input file's call of a member of no control", "call nosuch.Columns.Remove 0\n", "", 4,
         "qxhost: " + input + ": line 1: the page has no control nosuch"},
        {"the input file's add to no control", "add nosuch.LoggedTags PellinX.LoggedTag Name=Flow\n", "", 4,
         "qxhost: " + input + ": line 1: the page has no control nosuch"},
        {"the input file's click on no control", "click nosuch 5 5\n", "", 4,
         "qxhost: " + input + ": line 1: the page has no control nosuch"},
        {"the input file's cell of no control", "cell nosuch 0 0\n", "", 4,
         "qxhost: " + input + ": line 1: the page has no control nosuch"},
        {"the input file's wait on no control's event", "wait 100 for nosuch 1\n", "", 4,
         "qxhost: " + input + ": line 1: the page has no control nosuch"},
        {"the input file's wait on no control's cell", "wait 100 for cell nosuch 0 0\n", "", 4,
         "qxhost: " + input + ": line 1: the page has no control nosuch"},
        // An event no control is ever told to fire would wait out its time: refused before
        // anything runs, on each way in, for one reason.
        {"the input file's wait on a misspelt event", "wait 3000 for chart click\n", "", 2,
         "qxhost: " + input + ": line 1: the event click is neither a number nor a stock event"},
        {"--on a misspelt event", "", "--on chart.click x=1", 2,
         "qxhost: --on: the event click is neither a number nor a stock event"},
        {"the input file's cell of a control that is no grid", "cell engine 0 0\n", "", 4,
         "qxhost: " + input + ": line 1: engine is no grid"},
        {"the input file's wait on the cell of a control that is no grid", "wait 3000 for cell engine 0 0\n", "", 4,
         "qxhost: " + input + ": line 1: engine is no grid"},
        {"a held step on no control: none of the steps held inside it runs",
         "hold\nset nosuch.X=1\nset chart.Title=x\n", "--print chart.Title", 4,
         "qxhost: " + input + ": line 2: the page has no control nosuch"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.way);
        std::string options = c.options;
        if (!c.input.empty())
            options += " --input '" + WriteFile("refused.input", c.input) + "'";
        const SRun run = Host(page, options + " --run-ms 100 2>&1");
        EXPECT_EQ(run.status, c.status) << run;
        EXPECT_NE(run.out.find(c.said + "\n"), std::string::npos) << run;
        if (c.said.find("no control") != std::string::npos) {
            // The control's absence alone: no member of it blamed, nothing of it put.
            EXPECT_EQ(run.out.find(kNoMember), std::string::npos) << run;
            EXPECT_EQ(run.out.find("error "), std::string::npos) << run;
        }
        EXPECT_EQ(run.out.find("chart.Title=x\n"), std::string::npos)
            << "the steps held inside it ran\n" << run;
    }
}

// --set and an input file's set read their argument through one parse: each takes what the other
// takes, quotes and blanks as they stand, and refuses what the other refuses for the same reason.
TEST_F(QxHostInputValues, SetAndAnInputFilesSetTakeAndRefuseTheSameArguments)
{
    StartLoggingUnit();
    const std::string page =
        WriteFile("set.page", EngineLines() + "control chart PellinX.DynChartCtrl.1 0 30 400 250\n"
                                              "control grid PellinX.DynGridCtrl.1 0 290 300 100\n"
                                              "param RowsNb 2\nparam ColumnsNb 2\n");
    const struct
    {
        const char* argument;
        const char* printed; // what it put, as --print gives it; none: refused
        const char* reason;  // why it is refused
    } cases[] = {
        {"chart.Title=\"Tank 12\"", "chart.Title=Tank 12", ""},
        {"chart.Title=\"Tank 12", "chart.Title=\"Tank 12", ""},
        {"chart.Title=Tank \"12", "chart.Title=Tank \"12", ""},
        {"chart.Title=Tank 12", "chart.Title=Tank 12", ""},
        {"grid.CellType( 0 , 1 )=5", "grid.CellType(0,1)=5", ""},
        {"chart.Title", nullptr, "NAME.MEMBER=VALUE expected in chart.Title"},
        {"chart.Title(1=2", nullptr, "an index list without ')' in chart.Title(1=2"},
        {"chart=1", nullptr, "NAME.MEMBER expected in chart=1"},
        {"grid.CellType(0,)=5", nullptr, "indexes are 1 to 8 values in grid.CellType(0,)=5"},
    };
    const std::string input = m_dir + "/set.input";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        WriteFile("set.input", "set " + std::string(c.argument) + "\n");
        const std::string prints = " --run-ms 0 --print chart.Title --print 'grid.CellType(0,1)' 2>&1";
        const SRun option = Host(page, "--set " + hosttest::Quote(c.argument) + prints);
        const SRun step = Host(page, "--input '" + input + "'" + prints);
        if (c.printed) {
            for (const SRun* run : {&option, &step}) {
                EXPECT_EQ(run->status, 0) << run->out;
                EXPECT_NE(run->out.find(c.printed + std::string("\n")), std::string::npos) << run->out;
            }
        } else {
            EXPECT_EQ(option.status, 2) << option;
            EXPECT_NE(option.out.find("qxhost: --set: " + std::string(c.reason) + "\n"), std::string::npos)
                << option;
            EXPECT_EQ(step.status, 2) << step;
            EXPECT_NE(step.out.find("qxhost: " + input + ": line 1: set NAME.PROP=VALUE: " + c.reason + "\n"),
                      std::string::npos)
                << step;
        }
    }
}

// An add refused says what refused it, as a refused put does: the error and errortext lines and
// the reason on standard error, naming the class no one registered or the property the new object
// refused, in the object's own words (else a script's words for its code).
TEST_F(QxHostInputValues, ARefusedAddNamesWhatRefusedIt)
{
    StartLoggingUnit();
    const std::string page = ChartPage();
    const struct
    {
        const char* step;
        const char* code;
        const char* reason;
    } cases[] = {
        {"add chart.LoggedTags PellinX.LoggedTag Name=L TableIndex=300", "0x800A017C",
         "TableIndex=300 refused: Invalid property value"},
        {"add chart.LoggedTags PellinX.LoggedTag Name=L Color=-5", "0x800A017C",
         "Color=-5 refused: Invalid property value"},
        {"add chart.LoggedTags PellinX.LoggedTag Name=L LineWidth=99", "0x800A017C",
         "LineWidth=99 refused: Invalid property value"},
        {"add chart.LoggedTags PellinX.LoggedTag Name=L Nope=1", "0x80020006",
         "Nope=1 refused: Object doesn't support this property or method"},
        {"add chart.LoggedTags PellinX.NoSuch Name=1", "0x800401F3", "PellinX.NoSuch names no registered class"},
        {"add chart.Title PellinX.LoggedTag Name=L", "0x80020005", "chart.Title is no collection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const std::string input = WriteFile("add.input", c.step + std::string("\n"));
        const SRun run = Host(page, "--input '" + input + "' --run-ms 0 2>&1");
        const std::string collection = std::string(c.step).substr(4, std::string(c.step).find(' ', 4) - 4);
        EXPECT_EQ(run.status, 4) << run;
        EXPECT_NE(run.out.find("error add " + collection + " " + c.code + "\nerrortext add " + collection + " " +
                               c.reason + "\n"),
                  std::string::npos)
            << run;
        EXPECT_NE(run.out.find("qxhost: the add to " + collection + " failed (" + c.code + "): " + c.reason + "\n"),
                  std::string::npos)
            << run;
    }
}

// A method that refuses with its own words is told them whether --call or an input file's call
// calls it (--call gave the code alone).
TEST_F(QxHostInputValues, ARefusedCallSaysTheObjectsWordsOnEveryWayIn)
{
    StartLoggingUnit();
    const std::string page =
        WriteFile("alarms.page", EngineLines() + "control alarms PELLINX.AlarmListCtrl.1 0 30 700 200\n"
                                                 "param AcknowledgeLevelReq 7\n");
    const std::string said =
        "qxhost: the call of alarms.AcknowledgeAll failed (0x800A0046): The alarms are not acknowledged: the "
        "list was stored with acknowledge level 7, which no access level reaches. Set its level to 0, 1, 2 or 3.\n";
    const std::string input = WriteFile("call.input", "call alarms.AcknowledgeAll\n");
    for (const std::string& way : {std::string("--call alarms.AcknowledgeAll"), "--input '" + input + "'"}) {
        SCOPED_TRACE(way);
        const SRun run = Host(page, way + " --run-ms 0 2>&1");
        EXPECT_EQ(run.status, 4) << run;
        EXPECT_NE(run.out.find(said), std::string::npos) << run;
    }
}

// A logged tag an input file adds downloads when the file asks for it as a page's script does,
// by the chart's DownloadData: the table's curve is drawn in the tag's colour.
TEST_F(QxHostInputValues, ALoggedTagAnInputFileAddsDownloadsWhenTheFileCallsDownloadData)
{
    StartLoggingUnit();
    const std::string picture = m_dir + "/chart.png";
    const std::string input =
        WriteFile("download.input",
                  "add chart.LoggedTags PellinX.LoggedTag Name=Flow IsChronology=0 IsAnalog=1 TableIndex=2 "
                  "Color=255 Description=\"Flow in\"\n"
                  "call chart.DownloadData\n"
                  "wait 60000 for chart 1\n");
    const SRun run = Host(ChartPage(), "--input '" + input + "' --run-ms 300 --png '" + picture +
                                           "' --print chart.Status");
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("call chart.DownloadData=-1\n"), std::string::npos) << run;
    EXPECT_NE(run.out.find("chart.Status=5\n"), std::string::npos) << run;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture))) << run;
    const QImage chart = image.copy(QRect(0, 30, 400, 250)).convertToFormat(QImage::Format_RGB32);
    bool red = false;
    for (int y = 0; y < chart.height() && !red; ++y)
        for (int x = 0; x < chart.width() && !red; ++x)
            red = (chart.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_TRUE(red) << "the downloaded curve is drawn in the tag's colour";
}

} // namespace
