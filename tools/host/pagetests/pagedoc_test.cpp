// The page author's reference (docs/pages.md) and its example pages: every file the reference
// shows whole is quoted line for line, and the value controls' page runs on the simulated unit
// as the reference explains it, the operator's write of its input file included. (The history
// page runs in historypage_test.cpp on the unit that logs, the page demo in labelpage_test.cpp.)
#include "unitpage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

// The source tree, from the page demo's script (examples/page/run_page_demo.sh).
std::filesystem::path SourceRoot()
{
    return std::filesystem::path(QXHOST_PAGEDEMO).parent_path().parent_path().parent_path();
}

std::string TextOfFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files the reference shows whole: a line "`examples/page/NAME`:", a blank line, then a
// fenced block; by the file's path, the block's lines.
std::map<std::string, std::string> QuotedFiles(const std::string& reference)
{
    std::map<std::string, std::string> quoted;
    const std::string fence = "```\n";
    for (size_t at = reference.find("\n`examples/page/"); at != std::string::npos;
         at = reference.find("\n`examples/page/", at + 1)) {
        const size_t nameEnd = reference.find("`:\n\n" + fence, at + 2);
        if (nameEnd == std::string::npos || reference.find('\n', at + 1) < nameEnd)
            continue;
        const std::string name = reference.substr(at + 2, nameEnd - at - 2);
        const size_t body = nameEnd + 4 + fence.size();
        const size_t end = reference.find("\n" + fence, body - 1);
        if (end != std::string::npos)
            quoted[name] = reference.substr(body, end + 1 - body);
    }
    return quoted;
}

class QxHostPageDoc : public CUnitPageTest
{
};

TEST_F(QxHostPageDoc, EveryFileTheReferenceShowsWholeIsQuotedLineForLine)
{
    const std::map<std::string, std::string> quoted = QuotedFiles(TextOfFile(SourceRoot() / "docs/pages.md"));
    for (const char* name : {"examples/page/demo.page", "examples/page/history.page", "examples/page/values.page",
                             "examples/page/values.input"})
        EXPECT_EQ(quoted.count(name), 1u) << name << " is not shown whole";
    for (const auto& [name, block] : quoted) {
        const std::filesystem::path file = SourceRoot() / name;
        ASSERT_TRUE(std::filesystem::exists(file)) << name;
        EXPECT_EQ(block, TextOfFile(file)) << name << " differs from what the reference shows";
    }
}

TEST_F(QxHostPageDoc, TheValueControlsPageShowsWhatTheReferenceSaysAndTakesTheOperatorsWrite)
{
    // The demo unit as the page demo runs it, its clock held on a Friday (at noon: the same
    // date in any zone).
    StartUnit(TextOfFile(SourceRoot() / "tools/unitsim/units/demo.unit") +
              "device family=1 name=NORTH\noscstring 0x0200 \"Pump station north\"\n"
              "clock 2024-03-01 12:00:00 frozen\n");
    std::string page = TextOfFile(SourceRoot() / "examples/page/values.page");
    const size_t port = page.find("@MODBUS_PORT@");
    ASSERT_NE(port, std::string::npos);
    page.replace(port, 13, std::to_string(m_sim.ModbusTcpPort()));
    const std::string input = (SourceRoot() / "examples/page/values.input").string();

    std::string prints;
    for (const char* print : {"setpoint.FormattedValue", "pump.FormattedValue", "mode.FormattedValue",
                              "counter.FormattedValue", "line.State", "date.DisplayValue",
                              "words.CellFormattedValue(0,2)", "words.CellFormattedValue(1,1)", "words.RowHeading(2)"})
        prints += std::string(" --print '") + print + "'";
    // The names of the clock's picture in English, whatever the machine's language.
    const SRun run = RunCommand("LC_ALL=C QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) + " --page " +
                                Quote(WriteFile("values.page", page)) + " --size 400x280 --input " +
                                Quote(input) + " --run-ms 1200 --events" + prints);
    EXPECT_EQ(run.status, 0) << run;
    for (const char* line : {
             "setpoint.FormattedValue=set point 1500", "pump.FormattedValue=Running", "mode.FormattedValue=Auto",
             "counter.FormattedValue=0000 0000 0010 1010", "line.State=3", "date.DisplayValue=Fri 1 Mar 2024",
             "words.CellFormattedValue(0,2)=65531", "words.CellFormattedValue(1,1)=off", "words.RowHeading(2)=0x0012",
             // The write's events around its dialog, and the timer's ticks.
             "event setpoint 3", "dialog 203", "event setpoint 4", "event tick 1"})
        EXPECT_NE(run.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << run;
    EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    EXPECT_EQ(m_sim.Word(0x0010), 1500) << "the operator's value in the unit";
}

} // namespace
