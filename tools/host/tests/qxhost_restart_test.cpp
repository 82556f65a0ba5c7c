// A form whose unit restarts, as an operator meets it in qxhost: the unit is a process of its
// own, killed after a set point reached it and started again on the same ports 5 s later with
// another value. Set points clicked while it is away fail; once it is back, the next one reads
// and writes the new unit, with no reload of the form.
#include "unitforms.h"

#include "../../common/tests/toolrun.h"
#include "../../common/tests/unitprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

class QxHostRestart : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-restart", {QXHOST_VIEWER, QXHOST_MULTIPELLIN}); }

    static std::string Unit(const std::string& name, int value)
    {
        const std::filesystem::path path = *s_folder / name;
        std::ofstream(path) << "station 1\nword 0x0010 " << value
                            << "\ndevice family=5 name=NORTH\nuser \"\" level=2\n";
        return path.string();
    }
};

TEST_F(QxHostRestart, ASetPointReachesTheUnitAgainAfterItRestarted)
{
    tooltest::CUnitProcess unit(QXHOST_UNITSIM, {"--forms", (*s_folder / "forms").string()});
    ASSERT_TRUE(unit.Start(Unit("before.unit", 1234)));
    const std::filesystem::path source = *s_folder / "restart.desc";
    std::ofstream(source)
        << "form type=2 text=\"Set point\"\nstation 1 name=\"North\" slave=1 port=" << unit.ModbusPort()
        << "\ntag 20 name=\"Setpoint\" station=1 address=16 kind=0 type=1\nvalues portflag=1\n"
           "page 400 260 viewer=1\nlayer 0 \"Everyone\"\n"
           "object CActionButtonOb SetPoint 20 20 180 50 layer=0 Text=\"Set\" action=setpoint "
           "sp.tag=20 sp.formula=\"__20+5\" sp.confirm=1 sp.message=\"Write %new_value%?\"\n";
    const SRun made = RunCommand(Quote(QXHOST_QXFORM) + " make " + Quote(source.string()) + " " +
                                 Quote((*s_folder / "forms" / "restart.dfn").string()) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made;

    // Five clicks 2.5 s apart (each after the form settled): the first reaches the old unit, the
    // second falls in the outage, the last ones come after the unit is back (its start on a
    // loaded machine and the reopen's back-off included).
    bool restarted = false;
    std::vector<std::string> args{"--events", "--answer", "ok",
                                  "--size",   "400x260",  "--settle",
                                  "2500",     "--png",    (*s_folder / "out.png").string()};
    for (int i = 0; i < 5; ++i) {
        args.push_back("--click");
        args.push_back("100,35");
    }
    args.push_back("http://127.0.0.1:" + std::to_string(unit.HttpPort()) + "/restart.dfn");
    const tooltest::SToolRun run =
        tooltest::RunTool(QXHOST_PROGRAM, args, {{"QT_QPA_PLATFORM", "offscreen"}}, "",
                          {{"box Write 1239?",
                            [&] {
                                // The write follows the answer at once; then the unit goes for 5 s.
                                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                unit.Kill();
                                std::this_thread::sleep_for(std::chrono::milliseconds(5000));
                                restarted = unit.Start(Unit("after.unit", 5678));
                            },
                            ""}},
                          40000);
    ASSERT_TRUE(restarted);
    const std::string out = run.Text();
    EXPECT_EQ(run.status, 0) << out;
    const auto first = std::find(run.lines.begin(), run.lines.end(), "box Write 1239?");
    ASSERT_NE(first, run.lines.end()) << out;
    // The set points after the outage: the first reads the new unit's word, each writes its
    // value there.
    std::vector<std::string> written;
    for (auto line = first + 1; line != run.lines.end(); ++line)
        if (line->rfind("box Write ", 0) == 0)
            written.push_back(*line);
    ASSERT_FALSE(written.empty()) << out;
    EXPECT_EQ(written.front(), "box Write 5683?") << out;
    const auto again = std::find(first, run.lines.end(), written.front());
    // A click met the unit away: its set point failed, with the viewer's own words.
    EXPECT_NE(std::find(first, again, "box The value could not be written to the unit."), again) << out;
    const std::string last = written.back().substr(10, written.back().size() - 11);
    EXPECT_EQ(hosttest::ReadWord(unit.ModbusPort(), 1, 0x10), std::optional<uint16_t>(std::stoi(last)))
        << out;
}

} // namespace
