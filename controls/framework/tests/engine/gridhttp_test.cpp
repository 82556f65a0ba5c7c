// A grid in the process's engine running its HTTP cycle against the simulated unit's web server:
// a column bound by name shows its tag's value in the row whose register it is and "?" in a row
// whose register is no tag of the unit; the value changes as the unit's does; a write of a cell
// whose tag a reply has named reaches the unit and is shown after it, a write of a cell no reply
// has named only sounds the exclamation.
#include "enginetest.h"
#include "httpunit.h"

#include "../fakecontainer.h"

#include "unitsim.h"

#include "value/dyngridctrl.h"
#include "value/mycug.h"

#include "framework/httpcycle.h"
#include "framework/valuewrite.h"

#include "base/trace.h"
#include "com/dispatch.h"
#include "com/propbag.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace enginetest;
using namespace fakecontainer;

namespace {

using SParams = std::vector<std::pair<std::string, std::string>>;

// Rows 0 and 2 of a column at 0x10 with increment 1 are tags; row 1's register is none.
constexpr const char* kGridHttpUnit = "station 1\n"
                                      "word 0x10 1234 5 6\n"
                                      "webtag NORTH.LEVEL 0x10 word\n";

std::atomic<int> g_beeps{0};

class GridHttp : public HttpUnitTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenHttpPage(400, 300, kGridHttpUnit));
        g_beeps = 0;
        m_previousBeep = SetMessageBeepHandler([](UINT) { ++g_beeps; });
        GetCommEngine().SetAccessLevel(3);
    }
    void TearDown() override
    {
        WaitForValueWrites(20000);
        StopEngine();
        GetCommEngine().SetAccessLevel(1);
        if (m_grid)
            Remove(*m_grid);
        SetMessageBeepHandler(m_previousBeep);
        ClosePage();
    }

    CDynGridCtrl& Place(const SParams& params)
    {
        m_grid = new CDynGridCtrl;
        Activate(*m_grid, params, CRect(0, 0, 300, 200));
        return *m_grid;
    }
    std::string Text(int col, long row) const { return m_grid->GetCellWindow().QuickGetText(col, row); }
    HRESULT WriteCell(int col, long row, LONG number)
    {
        VARIANT args[3];
        for (VARIANT& arg : args) {
            VariantInit(&arg);
            arg.vt = VT_I4;
        }
        args[0].lVal = col;
        args[1].lVal = row;
        args[2].lVal = number;
        CComPtr<IDispatch> dispatch = QueryOf<IDispatch>(*m_grid);
        return InvokeByName(dispatch, "Cellvalue", DISPATCH_PROPERTYPUT, {args, 3}, nullptr);
    }
    // Waits for `count` more replies of the cycle.
    bool Replies(int count)
    {
        const int seen = m_replies.load();
        return PumpUntil([&] { return m_replies.load() >= seen + count; });
    }

    CDynGridCtrl* m_grid = nullptr;
    MessageBeepHandler m_previousBeep = nullptr;
};

TEST_F(GridHttp, ACellShowsItsOwnTagsValueAndAWriteNeedsTheTagAReplyNamed)
{
    CDynGridCtrl& grid = Place({{"RowsNb", "2"},
                                {"ColumnsNb", "1"},
                                {"ColTagId0", "4294967295"},
                                {"ColTagName0", "LEVEL"},
                                {"ColType0", "3"},
                                {"ColAddress0", "16"},
                                {"ColAddressIncrement0", "1"},
                                {"ColWriteLevelReq0", "1"}});
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PumpUntil([&] { return Text(0, 0) == "1234"; })) << Text(0, 0);
    EXPECT_EQ(grid.FindCell(0, 0)->httpTagId, 0x10010u);
    // Row 1's register (0x11, holding 5) is no tag: the cell keeps "?", whatever the unit holds.
    ASSERT_TRUE(Replies(3));
    EXPECT_EQ(Text(0, 1), "?");
    EXPECT_EQ(grid.FindCell(0, 1)->httpTagId, kGridNoHttpTag);

    m_sim.SetWord(0x10, 77);
    ASSERT_TRUE(PumpUntil([&] { return Text(0, 0) == "77"; })) << Text(0, 0);

    struct SCase
    {
        const char* what;
        long row;
        LONG value;
        WORD address;
        uint16_t held;
        HRESULT told;
    };
    // A script's put with nowhere to go is told so, as the label tells it (error 68).
    const SCase cases[] = {
        {"a cell whose tag a reply named", 0, 321, 0x10, 321, S_OK},
        {"a cell no reply named", 1, 99, 0x11, 5, HRESULT(0x800A0044)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_beeps = 0;
        EXPECT_EQ(WriteCell(0, c.row, c.value), c.told);
        ASSERT_TRUE(WaitForValueWrites(20000));
        EXPECT_EQ(m_sim.Word(c.address), c.held);
        EXPECT_EQ(g_beeps.load(), 0);
    }
    // The written value comes back with the cycle; the other cell still shows no value.
    ASSERT_TRUE(PumpUntil([&] { return Text(0, 0) == "321"; })) << Text(0, 0);
    EXPECT_EQ(Text(0, 1), "?");
    EXPECT_TRUE(m_boxes.m_boxes.empty()) << (m_boxes.m_boxes.empty() ? "" : m_boxes.m_boxes.front());
}

} // namespace
