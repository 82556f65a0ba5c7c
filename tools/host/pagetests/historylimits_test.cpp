// The history controls at the edges of what a page and a unit give them, run as a user runs
// qxhost on the simulated unit: an alarm table of more alarms than one read takes, a stored curve
// colour that names none, a page that counts more logged tags than it gives, and a window closed
// while a download trickles in.
#include "unitpage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using hosttest::SRun;

class QxHostHistoryLimits : public CUnitPageTest
{
protected:
    static bool Has(const SRun& run, const std::string& line)
    {
        return run.out.find(line) != std::string::npos;
    }
    // An older unit logging two sampling tables, at fixed times, its clock standing (its pictures
    // the same each run, however long a loaded machine takes between them).
    void StartLoggingUnit()
    {
        StartUnit("device family=0 version=5402\nclock 2024-06-01 12:00:00 frozen\n"
                  "sampling 0 period=60 count=120 start=2024-06-01T10:00:00 wave=sine min=20 max=80 cycle=3600\n"
                  "sampling 1 period=60 count=120 start=2024-06-01T10:00:00 wave=sine min=0 max=40 cycle=1800\n");
    }
    // The chart's pixels, from the page's picture.
    static QImage Chart(const std::string& picture, const QRect& where)
    {
        QImage image;
        if (!image.load(QString::fromStdString(picture)))
            return {};
        return image.copy(where).convertToFormat(QImage::Format_RGB32);
    }
    static bool HasColour(const QImage& image, QRgb colour)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == colour)
                    return true;
        return false;
    }
};

// The lines of a run's output that begin with what.
std::string Lines(const std::string& out, const std::string& what)
{
    std::string lines;
    for (size_t at = 0; at < out.size();) {
        const size_t end = std::min(out.find('\n', at), out.size());
        if (out.compare(at, what.size(), what) == 0)
            lines += out.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return lines;
}

// A table of 100,001 alarms, more than one read takes: the list shows the newest (which the
// driver's and the list's own tests pin), with no failure, and a box names what the unit holds
// and what the list reads, once.
TEST_F(QxHostHistoryLimits, AnAlarmTableOfMoreThanOneReadListsTheNewestAndSaysSo)
{
    StartUnit("device family=7\nalarmtable count=100000 step=60\n");
    std::string error;
    ASSERT_TRUE(m_sim.AppendAlarms(1, &error)) << error;
    ASSERT_EQ(m_sim.LoggedRecords(unitsim::AlarmTable).size(), 100001u);
    const std::string page = EngineLines() + "control alarms PELLINX.AlarmListCtrl.1 0 30 700 300\n";
    // Loading 100,001 rows in the sanitizer build on a busy machine takes from seconds to a minute.
    const std::string input = WriteFile("alarms.input", "wait 120000 for alarms 1\n");
    const SRun run = Host(WriteFile("alarms.page", page),
                          "--events --input '" + input + "' --run-ms 300 --print alarms.Status");
    EXPECT_EQ(run.status, 0) << Lines(run.out, "box");
    // Told by the list's words (its string id is long gone from the host's notes of the texts
    // it loaded once 100,000 rows have loaded theirs).
    EXPECT_EQ(Lines(run.out, "box"),
              "box The unit holds 100001 alarms, more than the list reads (100000): it shows the newest.\n");
    EXPECT_TRUE(Has(run, "alarms.Status=0\n"));
    EXPECT_NE(run.out.find("event alarms 1\n"), std::string::npos) << "alarms listed";
}

// A curve's stored colour that names none (-2, 0x8000FFFF) is drawn in the key's default, white,
// as the page's reference says, not black: the chart's pixels are those of a page giving white.
TEST_F(QxHostHistoryLimits, AStoredCurveColourThatNamesNoneDrawsTheDefault)
{
    StartLoggingUnit();
    const QRect where(0, 30, 400, 250);
    // The picture once the download ended and was drawn, whatever the machine's load: a picture
    // taken at a fixed time could show the curve half drawn.
    const std::string ends = WriteFile("ends.input", "wait 60000 for chart 1\n");
    auto draw = [&](const std::string& colour) {
        const std::string picture = m_dir + "/chart" + colour + ".png";
        const SRun run =
            Host(WriteFile("chart.page",
                           EngineLines() +
                               "control chart PellinX.DynChartCtrl.1 0 30 400 250\nparam NumberLoggedTags 1\n"
                               "param Name0 Level\nparam IsChronology0 0\nparam IsAnalog0 1\nparam TableIndex0 1\n"
                               "param Color0 " +
                               colour + "\n"),
                 "--input '" + ends + "' --run-ms 500 --png '" + picture + "' --print chart.Status");
        EXPECT_EQ(run.status, 0) << colour << "\n" << run;
        EXPECT_TRUE(Has(run, "chart.Status=5\n")) << colour << "\n" << run;
        return Chart(picture, where);
    };
    const QImage white = draw("16777215");
    const QImage black = draw("0");
    ASSERT_FALSE(white.isNull());
    ASSERT_NE(white, black) << "the curve's colour shows in the picture";
    for (const char* none : {"-2", "2147549183"}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(draw(none), white);
    }
    // A put of one is refused, the tag not added.
    const std::string input = WriteFile(
        "add.input", "add chart.LoggedTags PellinX.LoggedTag Name=Flow IsChronology=0 TableIndex=2 Color=-2\n");
    const SRun run = Host(WriteFile("add.page", EngineLines() + "control chart PellinX.DynChartCtrl.1 0 30 400 250\n"),
                          "--input '" + input + "' --run-ms 300");
    EXPECT_EQ(run.status, 4) << run;
    EXPECT_NE(run.out.find("error add chart.LoggedTags 0x800A017C"), std::string::npos) << run;
}

// A page that counts more logged tags than it gives keys for: the given ones are downloaded and
// drawn, and the one that names nothing of the unit is named in a box (and the status text),
// by its index or its name; the download ends well.
TEST_F(QxHostHistoryLimits, APageCountingMoreLoggedTagsThanItGivesNamesTheMissingOne)
{
    StartLoggingUnit();
    const std::string given = "param Name0 Level\nparam IsChronology0 0\nparam IsAnalog0 1\nparam TableIndex0 1\n"
                              "param Color0 255\n"
                              "param Name1 Flow\nparam IsChronology1 0\nparam IsAnalog1 1\nparam TableIndex1 2\n"
                              "param Color1 32768\n";
    const struct
    {
        const char* what;
        const char* progId;
        std::string params;
        const char* box; // null: none
        bool drawn;      // the given curves' colours in the picture
    } cases[] = {
        {"a chart of three, two given", "DynChartCtrl", "param NumberLoggedTags 3\n" + given,
         "box [5521] Not downloaded, no table or tag of the unit given: logged tag 2.\n", true},
        {"a chart of two, two given", "DynChartCtrl", "param NumberLoggedTags 2\n" + given, nullptr, true},
        {"a chart of four, two given, the fourth named only", "DynChartCtrl",
         "param NumberLoggedTags 4\n" + given + "param Name3 Pressure\n",
         "box [5521] Not downloaded, no table or tag of the unit given: logged tag 2, 'Pressure'.\n", true},
        {"a sampling table of three, two given", "DynSamplingCtrl", "param NumberLoggedTags 3\n" + given,
         "box [5521] Not downloaded, no table or tag of the unit given: logged tag 2.\n", false},
        // Tables count from 1: table 0 downloaded the unit's analog chronology as the column's.
        {"a sampling table whose third names table 0", "DynSamplingCtrl",
         "param NumberLoggedTags 3\n" + given +
             "param Name2 Zero\nparam IsChronology2 0\nparam IsAnalog2 1\nparam TableIndex2 0\n",
         "box [5521] Not downloaded, no table or tag of the unit given: 'Zero'.\n", false},
        // Past the unit's 256 tables: asked of the driver, it was refused in a box naming table
        // 259 (or 65539), not the index given.
        {"a sampling table whose third names table 257", "DynSamplingCtrl",
         "param NumberLoggedTags 3\n" + given +
             "param Name2 Big\nparam IsChronology2 0\nparam IsAnalog2 1\nparam TableIndex2 257\n",
         "box [5521] Not downloaded, no table or tag of the unit given: 'Big'.\n", false},
        {"a chart whose third names table 65537", "DynChartCtrl",
         "param NumberLoggedTags 3\n" + given +
             "param Name2 Huge\nparam IsChronology2 0\nparam IsAnalog2 1\nparam TableIndex2 65537\n",
         "box [5521] Not downloaded, no table or tag of the unit given: 'Huge'.\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string picture = m_dir + "/tags.png";
        const SRun run = Host(WriteFile("tags.page", EngineLines() + "control chart PellinX." + c.progId +
                                                         ".1 0 30 400 250\n" + c.params),
                              "--events --run-ms 3000 --png '" + picture + "'");
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_TRUE(Has(run, "event chart 1\n")) << run;
        if (c.box)
            EXPECT_TRUE(Has(run, c.box)) << run;
        else
            EXPECT_FALSE(Has(run, "box ")) << run;
        EXPECT_FALSE(Has(run, "box [280]")) << "no table asked for the missing tag";
        EXPECT_FALSE(Has(run, "box [5507]")) << run;
        if (c.drawn) {
            const QImage chart = Chart(picture, QRect(0, 30, 400, 250));
            EXPECT_TRUE(HasColour(chart, 0xFF0000)) << "Level's red curve";
            EXPECT_TRUE(HasColour(chart, 0x008000)) << "Flow's green curve";
        }
    }
    // A script's tag of a table past the unit's is refused, not added; the last table is taken.
    const std::string input = WriteFile(
        "add.input", "add chart.LoggedTags PellinX.LoggedTag Name=Big IsChronology=0 TableIndex=257\n"
                     "add chart.LoggedTags PellinX.LoggedTag Name=Huge IsChronology=0 TableIndex=65537\n"
                     "add chart.LoggedTags PellinX.LoggedTag Name=Last IsChronology=0 TableIndex=256\n");
    const SRun run = Host(WriteFile("add.page", EngineLines() + "control chart PellinX.DynChartCtrl.1 0 30 400 250\n"),
                          "--input '" + input + "' --run-ms 300");
    EXPECT_EQ(Lines(run.out, "error add"), "error add chart.LoggedTags 0x800A017C\n"
                                           "error add chart.LoggedTags 0x800A017C\n")
        << run;
}

// The window closed while a chart's or a sampling table's download trickles in from the unit:
// the download stops with its window, which waits for it within the engine's stop bound, and
// nothing of it outlives the window. Left running, the download released the engine's port after
// the process had begun to end, into the port sharing module already taken down (AddressSanitizer,
// 1 run in 4).
TEST_F(QxHostHistoryLimits, AWindowClosedWhileADownloadTricklesInStopsItAndEndsClean)
{
    StartUnit("device family=0 version=5402\nclock 2024-06-01 12:00:00 frozen\n"
              "sampling 0 period=60 format=2 count=20000 seed=3\nsampling 1 period=60 format=2 count=20000 seed=5\n");
    // Every history reply a byte a millisecond: the download takes minutes.
    m_sim.InjectFault({unitsim::FaultKind::SplitBytes, 0, std::chrono::milliseconds(1), 2, 0, {0x63}});
    const std::string tags = "param NumberLoggedTags 2\nparam Name0 Level\nparam IsChronology0 0\nparam IsAnalog0 1\n"
                             "param TableIndex0 1\nparam Name1 Flow\nparam IsChronology1 0\nparam IsAnalog1 1\n"
                             "param TableIndex1 2\n";
    for (const char* control : {"DynSamplingCtrl", "DynChartCtrl"}) {
        for (const int after : {0, 100, 200, 300, 450, 600}) {
            SCOPED_TRACE(std::string(control) + ", closed " + std::to_string(after) + " ms into the download");
            const std::string input =
                WriteFile("trickle.input", "wait 10000 for chart 2\nwait " + std::to_string(after) + "\nclose\n");
            const auto start = std::chrono::steady_clock::now();
            const SRun run = Host(WriteFile("trickle.page", EngineLines() + "control chart PellinX." + control +
                                                                ".1 0 30 400 250\n" + tags),
                                  "--events --run-ms 100 --input '" + input + "' 2>&1");
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                    start);
            EXPECT_EQ(run.status, 0) << run;
            EXPECT_FALSE(Has(run, "Sanitizer")) << run;
            EXPECT_FALSE(Has(run, "runtime error")) << run;
            EXPECT_TRUE(Has(run, "event chart 2\n")) << "the download never began\n" << run;
            EXPECT_FALSE(Has(run, "box ")) << run;
            // Its start and the wait before the close, and the stop bound at most.
            EXPECT_LT(took.count(), 15000) << run;
        }
    }
    m_sim.ClearFaults();
}

} // namespace
