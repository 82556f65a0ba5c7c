// A unit that hangs with its connection up, under a page run as a user runs qxhost: the engine
// thread waits in the driver for its time-outs and retries (some 15 s a batch), while the page's
// label, grid, station state and clock show their last values as stale within a few poll
// periods, and show values again as soon as fresh ones come.
#include "../../common/tests/toolrun.h"
#include "unitpage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class QxHostStalePage : public CUnitPageTest
{
protected:
    void SetUp() override
    {
        CUnitPageTest::SetUp();
        StartUnit("device family=1\nword 0x0010 200\nword 0x0050 2\n");
    }
    // Every control of the module that shows polled values, at the unit's word 16 and, for the
    // station state, its line state in word 0x50.
    std::string WritePage() const
    {
        return WriteFile("stale.page", EngineLines() +
                                           "control word PellinX.DynLabelCtrl.1 0 30 200 20\nparam Type 3\n"
                                           "param Address 16\n"
                                           "control grid PellinX.DynGridCtrl.1 0 60 300 80\nparam RowsNb 1\n"
                                           "param ColumnsNb 1\nparam ColAddress0 16\nparam ColType0 3\n"
                                           "param ColAddressIncrement0 1\n"
                                           "control state PellinX.DynStationStateCtrl.1 0 150 200 20\n"
                                           "param Type 3\nparam Address 80\n"
                                           "control time PellinX.DynTimeCtrl.1 0 180 200 20\n");
    }
};

// The unit falls silent, its connection up, once every control showed its first value (the clock's
// value comes last, from the request round after the poll's reads). `clear`: the
// unit answers again once the label's value went stale, and the driver's next attempt reads it.
// The values are looked at `lookMs` after the page loaded (the grid's cell then, the others'
// status at the end): silent, some 7 s, before the driver's first batch could have given up
// (two attempts of 5 s at least); answering again, after its attempt under way ran out.
TEST_F(QxHostStalePage, ValuesOfAUnitThatHangsTurnStaleWithinAFewPollPeriodsUntilAFreshOneComes)
{
    const struct
    {
        const char* name;
        bool clear;
        int lookMs;
        const char* shown;
        const char* status;
    } cases[] = {
        {"silent", false, 7500, "?", "1"},
        {"answering again", true, 13000, "200", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.ClearFaults();
        const std::string input = WriteFile("look.input", "wait " + std::to_string(c.lookMs) + "\ncell grid 0 0\n");
        std::vector<tooltest::SToolStep> steps{
            {"event time 2", [&] { m_sim.InjectFault({unitsim::FaultKind::Silence, 0}); }, ""}};
        // The label's first change of state after its value is the stale mark. Silent to the end,
        // the unit answers again once the values were printed: the engine's stop on the way out
        // then waits for the driver's attempt under way only.
        steps.push_back({c.clear ? "event word 2" : "time.Status=", [&] { m_sim.ClearFaults(); }, ""});
        const tooltest::SToolRun run = tooltest::RunTool(
            QXHOST_PROGRAM,
            {"--page", WritePage(), "--input", input, "--events", "--run-ms", "100", "--print", "word.Status",
             "--print", "word.FormattedValue", "--print", "state.Status", "--print", "time.Status"},
            {{"QT_QPA_PLATFORM", "offscreen"}}, "", steps, 30000);
        const std::string out = run.Text();
        EXPECT_EQ(run.status, 0) << out;
        ASSERT_TRUE(run.Has("event time 2")) << out;
        // Each control marked its value stale once (the label's, the grid cell's and the clock's
        // change of status, the station state's disconnection), and, answering again, changed
        // back once; the first change of each was its first value's.
        const struct
        {
            const char* event;
            size_t marks;
        } changes[] = {
            {"event word 2", c.clear ? 3u : 2u},
            {"event grid 2", c.clear ? 3u : 2u},
            {"event time 1", c.clear ? 3u : 2u},
            {"event state 2", 1u},
        };
        for (const auto& change : changes)
            EXPECT_EQ(run.Count(change.event), change.marks) << change.event << "\n" << out;
        EXPECT_TRUE(run.Has(std::string("cell grid 0 0 ") + c.shown)) << out;
        EXPECT_TRUE(run.Has(std::string("word.FormattedValue=") + c.shown)) << out;
        for (const char* control : {"word", "state", "time"})
            EXPECT_TRUE(run.Has(std::string(control) + ".Status=" + c.status)) << control << "\n" << out;
    }
}

} // namespace
