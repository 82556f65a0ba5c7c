// The README's history page (examples/page/run_history_demo.sh, beside the page demo): the
// demo unit as an older unit that logs, a trend chart, the chronology list, a sampling table and
// the alarm list downloading from it through qxhost's page mode.
#include "../tests/hosttest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(QxHostHistoryDemo, TheReadmesHistoryPageDownloadsEveryControlWithoutABox)
{
    char pattern[] = "/tmp/qxhost-history-demo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string picture = dir + "/history.png";
    const std::string script =
        (std::filesystem::path(QXHOST_PAGEDEMO).parent_path() / "run_history_demo.sh").string();
    const hosttest::SRun run = hosttest::RunCommand(
        "QT_QPA_PLATFORM=offscreen bash " + hosttest::Quote(script) + " " + hosttest::Quote(QXHOST_UNITSIM) + " " +
        hosttest::Quote(QXHOST_PROGRAM) + " " + hosttest::Quote(QXHOST_REGSVR) + " " +
        hosttest::Quote(QXHOST_PELLINX) + " " + hosttest::Quote(QXHOST_MULTIPELLIN) + " " + hosttest::Quote(picture));
    EXPECT_EQ(run.status, 0) << run.out;
    // The chart's download succeeded; both lists ended theirs (event 1) and no control showed
    // a box (a failed download shows one).
    EXPECT_NE(run.out.find("chart.Status=5\n"), std::string::npos) << run.out;
    for (const char* list : {"chrono", "sampling"}) {
        EXPECT_NE(run.out.find(std::string("event ") + list + " 2\n"), std::string::npos) << list << "\n" << run.out;
        EXPECT_NE(run.out.find(std::string("event ") + list + " 1\n"), std::string::npos) << list << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("box "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("alarms.Status="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the page with the unit's logged data and alarms: " + picture), std::string::npos)
        << run.out;
    EXPECT_GT(std::filesystem::file_size(picture), 0u);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
