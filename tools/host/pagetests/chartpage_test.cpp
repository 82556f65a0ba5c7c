// The trend chart's tool bar used through qxhost's page mode as an operator uses it: a press on the
// tracking combo (with and without cursors, the combo then disabled or enabled), the combo worked
// with the keys and closed, the bar's buttons clicked after it. The combo's focus notifications
// reach the chart through the bar; a press once sent them back and forth until the stack ran out.
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::SRun;

class QxHostChartBar : public CUnitPageTest
{
};

TEST_F(QxHostChartBar, TheTrackingComboPressedAndUsed)
{
    // The chart at (10, 40); in its coordinates the combo's field is at (270, 14) and the data
    // view's button at (555, 15) (dialog 8021).
    const struct
    {
        const char* what;
        const char* steps;
        const char* shown; // a line the output holds, or null
    } cases[] = {
        {"the combo pressed, no cursors (the combo disabled)", "click chart 270 14\n", nullptr},
        {"the combo pressed with two cursors, an item stepped to, the list closed, keys on the chart",
         "set chart.VisibleCursors=2\nclick chart 270 14\nkey DOWN\nkey F4\nkey RIGHT shift\nkey ADD\n", nullptr},
        {"the combo pressed twice (dropped, then closed by the press)",
         "set chart.VisibleCursors=1\nclick chart 270 14\nclick chart 270 14\n", nullptr},
        {"the combo pressed, then the data view's button", "set chart.VisibleCursors=2\nclick chart 270 14\n"
                                                           "click chart 555 15\n",
         "dialog 8021\n"},
    };
    const std::string page = WriteFile("chart.page", "control chart PellinX.DynChartCtrl.1 10 40 760 220\n");
    for (const auto& c : cases) {
        const std::string input = WriteFile("chart.input", c.steps);
        const SRun run = Host(page, "--input '" + input + "' --run-ms 100 --events --answer ok");
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run;
        EXPECT_NE(run.out.find("event chart ReadyStateChange\n"), std::string::npos) << c.what << "\n" << run;
        if (c.shown) {
            EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.what << "\n" << run;
        }
    }
}

} // namespace
