// A page of the control module whose unit restarts, run as a user runs qxhost: the unit is a
// process of its own, killed while the page runs and started again on the same port with other
// values, 0.2 s and 5 s later. Labels, a grid, the alarm list and a chart's download read the
// new unit again with no reload of the page; so does a page whose only user of the engine is a
// chart, whose download asked while the unit was away met its refused reconnect.
#include "../../../util/tests/registry_env.h"
#include "../../common/tests/toolrun.h"
#include "../../common/tests/unitprocess.h"
#include "../tests/hosttest.h"

#include "registry/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class QxHostRestartPage : public CScratchDirTest
{
protected:
    void SetUp() override
    {
        CScratchDirTest::SetUp();
        const hosttest::SRun registered = hosttest::RunCommand(std::string(QXHOST_REGSVR) + " '" +
                                                               QXHOST_MULTIPELLIN + "' '" + QXHOST_PELLINX + "'");
        ASSERT_EQ(registered.status, 0) << registered;
        // Polls every 100 ms, set as a user sets the period.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quillmark\\PellinX", 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD period = 100;
        EXPECT_EQ(RegSetValueExA(key, "TcpCyclePeriod", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&period),
                                 sizeof period),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // An older unit that logs a sampling table and keeps alarms in its ring; `value` in the
    // label's word, one more in the grid's first row, `alarms` the lines of its ring.
    std::string Unit(const std::string& name, int value, const std::string& alarms) const
    {
        const long start = long(std::time(nullptr)) - 7200;
        const std::string path = Path(name);
        WriteFile(path, "device family=0 version=5402 name=NORTH\n"
                        "word 0x0010 " +
                            std::to_string(value) + "\nword 0x0020 " + std::to_string(value + 1) +
                            "\nsampling 0 period=60 format=2 count=120 start=" + std::to_string(start) +
                            " seed=3\n" + alarms);
        return path;
    }
};

TEST_F(QxHostRestartPage, EveryControlReadsTheUnitAgainAfterItRestarts)
{
    tooltest::CUnitProcess unit(QXHOST_UNITSIM);
    const std::string before =
        Unit("before.unit", 1234,
             "alarmring newest=1 stored=1\nalarm 1 class=2 code=0x11 time=\"01/06/24 10:00:00\" field=PUMP1 "
             "message=\"Pump 1 failed\"\n");
    const std::string after =
        Unit("after.unit", 5678,
             "alarmring newest=2 stored=2\nalarm 1 class=2 code=0x11 time=\"01/06/24 10:00:00\" field=PUMP1 "
             "message=\"Pump 1 failed\"\nalarm 2 class=1 code=0x12 time=\"01/06/24 11:00:00\" field=LEVEL "
             "message=\"Tank level high\"\n");
    struct SCase
    {
        int downMs;
        int waitMs; // after the page loaded: the outage, the unit's start on a loaded machine,
                    // the reopen's back-off (2 s at most) and a poll
    };
    for (const SCase& c : {SCase{200, 7000}, SCase{5000, 12000}}) {
        SCOPED_TRACE("down " + std::to_string(c.downMs) + " ms");
        ASSERT_TRUE(unit.Start(before));
        const std::string page = Path("restart.page");
        WriteFile(page,
                  "control engine PellinX.CommEngineCtrl.1 0 0 100 20\nparam CommPort 127.0.0.1:" +
                      std::to_string(unit.ModbusPort()) +
                      "\nparam BaudRate 0\nparam AutoStart 1\n"
                      "control label PellinX.DynLabelCtrl.1 0 30 200 20\nparam Type 3\nparam Address 16\n"
                      "control grid PellinX.DynGridCtrl.1 0 60 300 120\nparam RowsNb 2\nparam ColumnsNb 1\n"
                      "param ColAddress0 32\nparam ColType0 3\nparam ColAddressIncrement0 1\n"
                      "control chart PellinX.DynChartCtrl.1 0 190 300 150\nparam NumberLoggedTags 1\n"
                      "param Name0 Level\nparam IsChronology0 0\nparam IsAnalog0 1\nparam TableIndex0 1\n"
                      "control alarms PELLINX.AlarmListCtrl.1 0 350 400 120\n");
        // The unit goes and comes back while the page waits; then the grid's first cell, and a
        // download asked from the chart's menu as an operator asks it. A right click on a point
        // of the curve marks the point instead, so it is tried at three places of the plot; the
        // one answer opens one download.
        const std::string input = Path("restart.input");
        WriteFile(input, "wait " + std::to_string(c.waitMs) +
                             "\ncell grid 0 0\nmenu 32770\nrclick chart 150 75\nrclick chart 220 45\nrclick "
                             "chart 80 105\nwait 4000\n");
        bool restarted = false;
        const tooltest::SToolRun run =
            tooltest::RunTool(QXHOST_PROGRAM,
                              {"--page", page, "--input", input, "--events", "--run-ms", "300", "--print",
                               "label.FormattedValue", "--print", "label.Status", "--print", "chart.Status",
                               "--print", "alarms.Status"},
                              {{"QT_QPA_PLATFORM", "offscreen"}}, "",
                              {{"event chart 1",
                                [&] {
                                    // The chart's first download ended: the page reads the unit. Now it goes.
                                    unit.Kill();
                                    std::this_thread::sleep_for(std::chrono::milliseconds(c.downMs));
                                    restarted = unit.Start(after);
                                },
                                ""}},
                              c.waitMs + 30000);
        ASSERT_TRUE(restarted);
        const std::string out = run.Text();
        EXPECT_EQ(run.status, 0) << out;
        const auto killed = std::find(run.lines.begin(), run.lines.end(), "event chart 1");
        ASSERT_NE(killed, run.lines.end()) << out;
        // The alarm list listed the old unit's alarm once; another new one can only be the new
        // unit's second alarm, or its first listed again after the failure cleared the list.
        const auto listed = std::find(run.lines.begin(), run.lines.end(), "event alarms 1");
        ASSERT_NE(listed, run.lines.end()) << out;
        EXPECT_NE(std::find(std::max(std::next(listed), killed), run.lines.end(), "event alarms 1"),
                  run.lines.end())
            << out;
        // The grid's row and the label show the new unit's words, read as good.
        const auto cell = std::find(killed, run.lines.end(), "cell grid 0 0 5679");
        ASSERT_NE(cell, run.lines.end()) << out;
        for (const char* wanted :
             {"label.FormattedValue=5678", "label.Status=0", "chart.Status=5", "alarms.Status=0"})
            EXPECT_NE(std::find(cell, run.lines.end(), wanted), run.lines.end()) << wanted << "\n" << out;
        // The download asked after the unit came back began and ended well.
        const auto begun = std::find(cell, run.lines.end(), "event chart 2");
        ASSERT_NE(begun, run.lines.end()) << out;
        EXPECT_NE(std::find(begun, run.lines.end(), "event chart 1"), run.lines.end()) << out;
        for (const std::string& line : run.lines)
            EXPECT_NE(line.rfind("box ", 0), 0u) << line;
        unit.Kill();
    }
}

// A chart alone: nothing polls, so only its downloads meet the connection. The one asked while
// the unit is away fails on the driver's refused reconnect; the first one asked after the unit
// came back reads the new unit (it once failed on the connection the driver had given up).
TEST_F(QxHostRestartPage, AChartAlonesFirstDownloadAfterTheUnitCameBackSucceeds)
{
    tooltest::CUnitProcess unit(QXHOST_UNITSIM);
    ASSERT_TRUE(unit.Start(Unit("before.unit", 1234, "")));
    const std::string after = Unit("after.unit", 5678, "");
    const std::string page = Path("chart.page");
    WriteFile(page, "control engine PellinX.CommEngineCtrl.1 0 0 100 20\nparam CommPort 127.0.0.1:" +
                        std::to_string(unit.ModbusPort()) +
                        "\nparam BaudRate 0\nparam AutoStart 1\n"
                        "control chart PellinX.DynChartCtrl.1 0 30 300 150\nparam NumberLoggedTags 1\n"
                        "param Name0 Level\nparam IsChronology0 0\nparam IsAnalog0 1\nparam TableIndex0 1\n");
    // A download asked from the chart's menu (a right click on a point of the curve marks the
    // point instead, so it is tried at three places of the plot), while the unit is away, then
    // again once it is back: it is started again as soon as the first one failed.
    const std::string ask = "menu 32770\nrclick chart 150 75\nrclick chart 220 45\nrclick chart 80 105\n";
    const std::string input = Path("chart.input");
    WriteFile(input, "wait 2000\n" + ask + "wait 8000\n" + ask + "wait 4000\n");
    bool restarted = false;
    const tooltest::SToolRun run = tooltest::RunTool(
        QXHOST_PROGRAM,
        {"--page", page, "--input", input, "--events", "--run-ms", "300", "--print", "chart.Status"},
        {{"QT_QPA_PLATFORM", "offscreen"}}, "",
        {{"event chart 1", [&] { unit.Kill(); }, ""},
         {"box [5507] ", [&] { restarted = unit.Start(after); }, ""}},
        40000);
    ASSERT_TRUE(restarted);
    const std::string out = run.Text();
    EXPECT_EQ(run.status, 0) << out;
    // One failure, while the unit was away; then a download that began and ended well.
    const auto failed = std::find_if(run.lines.begin(), run.lines.end(),
                                     [](const std::string& line) { return line.rfind("box ", 0) == 0; });
    ASSERT_NE(failed, run.lines.end()) << out;
    for (auto line = std::next(failed); line != run.lines.end(); ++line)
        EXPECT_NE(line->rfind("box ", 0), 0u) << *line << "\n" << out;
    const auto begun = std::find(failed, run.lines.end(), "event chart 2");
    ASSERT_NE(begun, run.lines.end()) << out;
    EXPECT_NE(std::find(begun, run.lines.end(), "event chart 1"), run.lines.end()) << out;
    EXPECT_TRUE(run.Has("chart.Status=5")) << out;
    unit.Kill();
}

} // namespace
