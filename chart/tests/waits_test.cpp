// The chart's waits (its context menu, its curves menu, its data view and picture dialogs) serve
// the host's messages, in which the host may end the chart's form and delete the chart, or add
// and remove curves. The waits run from a message of their own and find the chart again after:
// a chart deleted meanwhile is not touched and its choice goes nowhere; a curve the host removed
// meanwhile leaves a choice made from the menu's list naming no curve.
#include "charttest.h"

#include "chartlegend.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace charttest;

class ChartWaits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateParent(parent));
        chart = new CCharter;
        ASSERT_TRUE(chart->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(5, 5, 300, 200), &parent,
                                  CVistrel::kChartId));
        chart->SetSizeAndPosition(0, 0, 600, 400);
        chart->Initialize();
        parent.ShowWindow(SW_SHOW);
        for (int n = 0; n < 2; ++n)
            chart->AddSerie(DWORD(n + 1), n ? "level" : "flow", n ? "Tank level" : "Inflow", true);
        Pump();
    }
    void TearDown() override
    {
        SetModalLoopHook(previousHook);
        if (chart != nullptr) {
            chart->DestroyWindow();
            delete chart;
        }
    }
    // What the thread has posted runs (the waits' own messages among it).
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    // The host ends the chart's form inside the next wait: its window and the chart go, as the
    // control that holds it goes with its form; the wait then takes `answer`.
    void EndChartInsideTheWait(INT_PTR answer)
    {
        previousHook = SetModalLoopHook([this, answer](const SModalLoop& loop) -> INT_PTR {
            kinds.push_back(loop.kind);
            if (chart != nullptr) {
                chart->DestroyWindow();
                delete std::exchange(chart, nullptr);
            }
            return loop.kind == EModalKind::Menu ? answer : IDCANCEL;
        });
    }

    CParent parent;
    CCharter* chart = nullptr;
    ModalLoopHook previousHook;
    std::vector<EModalKind> kinds;
};

TEST_F(ChartWaits, AChartDeletedInsideItsWaitIsNotTouchedAfterIt)
{
    // Each choice acts on the chart after the wait: the cursors and the tool bar, the legend's
    // window, the client's command posted to the parent, a curve's points. The sanitizer build
    // reports any use of the deleted chart; the parent hears nothing of a chart that is gone.
    struct Case
    {
        const char* name;
        bool rightClick; // else the tool bar's command
        UINT command;
        INT_PTR answer;
        EModalKind kind;
    };
    const Case cases[] = {
        {"context menu, cursors", true, 0, ID_MENU_CURSORS_2, EModalKind::Menu},
        {"context menu, legend", true, 0, ID_MENU_LEGEND, EModalKind::Menu},
        {"context menu, the client's item", true, 0, 40001, EModalKind::Menu},
        {"curves menu", false, ID_CHART_POINTS_MENU, 1, EModalKind::Menu},
        {"data view", false, ID_CHART_DATA_VIEW, 0, EModalKind::Dialog},
        {"picture export", false, ID_CHART_COPY, 0, EModalKind::Dialog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        kinds.clear();
        parent.commands.clear();
        parent.DestroyWindow();
        SetUp();
        EndChartInsideTheWait(c.answer);
        const HWND window = chart->m_hWnd;
        if (c.rightClick) {
            const CRect plot = chart->GetPlotRect();
            SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(plot.CenterPoint().x, plot.CenterPoint().y));
            SendMessageA(window, WM_RBUTTONUP, 0, MAKELPARAM(plot.CenterPoint().x, plot.CenterPoint().y));
        } else {
            // As the tool bar's button sends it.
            SendMessageA(window, WM_COMMAND, c.command, 0);
        }
        Pump();
        EXPECT_EQ(chart, nullptr) << "the wait came";
        EXPECT_EQ(kinds, std::vector<EModalKind>{c.kind});
        EXPECT_TRUE(parent.commands.empty());
        EXPECT_FALSE(::IsWindow(window));
    }
}

TEST_F(ChartWaits, ACurveTheHostRemovesInsideTheCurvesMenuLeavesTheChoiceNamingNone)
{
    // The menu lists flow (1) and level (2); the operator picks flow, but the host removed it
    // meanwhile: item 1 would be level now, whose points stay as they were.
    ASSERT_EQ(chart->GetCurvePointVisibility(1), 0);
    previousHook = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
        kinds.push_back(loop.kind);
        chart->RemoveCurve(0);
        return 1;
    });
    SendMessageA(chart->m_hWnd, WM_COMMAND, ID_CHART_POINTS_MENU, 0);
    Pump();
    ASSERT_EQ(kinds, std::vector<EModalKind>{EModalKind::Menu});
    ASSERT_EQ(chart->GetCurveCount(), 1);
    EXPECT_EQ(chart->GetCurvePointVisibility(0), 0) << "level, now the first curve";
    EXPECT_FALSE(chart->GetToolBar()->IsPressed(ID_CHART_POINTS_MENU));
    // Without a change the same choice toggles its curve.
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return 1; });
    SendMessageA(chart->m_hWnd, WM_COMMAND, ID_CHART_POINTS_MENU, 0);
    Pump();
    EXPECT_EQ(chart->GetCurvePointVisibility(0), 1);
}

} // namespace
