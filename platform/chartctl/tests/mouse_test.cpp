// Zoom and scroll by the mouse, the events they fire, and the window's messages.
#include "charttest.h"

#include "ui/qtwidget.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>

using namespace charttest;

namespace {

// Before each test the fixture builds a 500x300 chart of 11 points at t = 0, 10, ..., 100 and
// attaches the recorder. It takes the layout once, so l holds the plot's edges for the automatic
// 0..100 span.
class ChartMouse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        chart.SetSize(500, 300);
        chart.SetEventSink(&sink);
        int s = chart.AddSeries();
        for (int t = 0; t <= 100; t += 10)
            chart.Series(s)->AddXY(t, t % 20);
        l = chart.Layout();
    }
    // X maps a time to its pixel through the bottom axis.
    int X(double t) { return chart.BottomAxis().CalcPosValue(t); }
    // Each drag is a down, a move halfway, a move to the end and an up, which is why every
    // expected sequence has two MouseMove lines.
    void Drag(int button, int x0, int y0, int x1, int y1)
    {
        chart.MouseDown(button, 0, x0, y0);
        chart.MouseMove(0, (x0 + x1) / 2, (y0 + y1) / 2);
        chart.MouseMove(0, x1, y1);
        chart.MouseUp(button, 0, x1, y1);
    }
    // This is one pixel of the bottom axis in time units; it is the tolerance for zoom edges that
    // land on whole pixels.
    double PixelTime() { return 100.0 / (l.right - l.left); }
    CChartControl chart;
    Recorder sink;
    ChartLayout l;
};

TEST_F(ChartMouse, LeftDragZoomsTheBottomAxisAndBackUndoes)
{
    int y = (l.top + l.bottom) / 2;
    Drag(kChartButtonLeft, X(20), y, X(60), y + 30);
    // Zoom is fired before MouseUp, while the up is being handled.
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"MouseDown 1 0", "MouseMove", "MouseMove", "Zoom", "MouseUp 1"}));
    EXPECT_NEAR(chart.BottomAxis().GetMinimum(), 20, PixelTime());
    EXPECT_NEAR(chart.BottomAxis().GetMaximum(), 60, PixelTime());
    EXPECT_FALSE(chart.BottomAxis().GetAutomatic());
    // A second zoom inside the first, then one drag back undoes both.
    Drag(kChartButtonLeft, l.left + 10, y, l.right - 10, y + 10);
    sink.events.clear();
    Drag(kChartButtonLeft, X(50), y, X(50) - 40, y - 40);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"MouseDown 1 0", "MouseMove", "MouseMove", "UndoZoom", "MouseUp 1"}));
    EXPECT_TRUE(chart.BottomAxis().GetAutomatic());
    // Layout recomputes the automatic limits before they are read.
    chart.Layout();
    EXPECT_EQ(chart.BottomAxis().GetMinimum(), 0);
    EXPECT_EQ(chart.BottomAxis().GetMaximum(), 100);
}

TEST_F(ChartMouse, DragsThatDoNothing)
{
    int y = (l.top + l.bottom) / 2;
    struct Case
    {
        const char* what;
        int x0, y0, x1, y1;
    };
    // None of these zooms: a 1-pixel move, a drag whose x decreases, and a drag that starts left
    // of the plot.
    const Case cases[] = {
        {"a click", X(50), y, X(50) + 1, y + 1},
        {"towards the lower left", X(50), y, X(20), y + 30},
        {"from outside the plot", l.left - 5, y, X(60), y + 30},
    };
    for (const Case& c : cases) {
        sink.events.clear();
        Drag(kChartButtonLeft, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(sink.events,
                  (std::vector<std::string>{"MouseDown 1 0", "MouseMove", "MouseMove", "MouseUp 1"}))
            << c.what;
        EXPECT_TRUE(chart.BottomAxis().GetAutomatic()) << c.what;
    }
    // With zoom switched off, even the drag that zoomed above fires no Zoom and leaves the axis
    // automatic.
    chart.SetZoomAllowed(false);
    sink.events.clear();
    Drag(kChartButtonLeft, X(20), y, X(60), y + 30);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"MouseDown 1 0", "MouseMove", "MouseMove", "MouseUp 1"}));
    EXPECT_TRUE(chart.BottomAxis().GetAutomatic());
}

TEST_F(ChartMouse, RightDragScrolls)
{
    int y = (l.top + l.bottom) / 2;
    // Saved to show that scroll mode 1 leaves the left axis alone.
    double leftBefore = chart.Axis(kChartLeftAxis).GetMinimum();
    Drag(kChartButtonRight, X(50), y, X(50) + 50, y + 20);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"MouseDown 2 0", "MouseMove", "MouseMove", "Scroll", "MouseUp 2"}));
    // Dragged right: earlier times come into view, the span stays.
    EXPECT_NEAR(chart.BottomAxis().GetMinimum(), -50 * PixelTime(), 1e-9);
    EXPECT_NEAR(chart.BottomAxis().GetMaximum() - chart.BottomAxis().GetMinimum(), 100, 1e-9);
    EXPECT_EQ(chart.Axis(kChartLeftAxis).GetMinimum(), leftBefore); // mode 1: the bottom axis only

    // Mode 3 also scrolls the left axis: a drag down by 20 pixels raises its minimum.
    chart.SetScrollMode(3);
    Drag(kChartButtonRight, X(50), y, X(50), y + 20);
    EXPECT_GT(chart.Axis(kChartLeftAxis).GetMinimum(), leftBefore);

    // UndoZoom makes the axes automatic again, so the mode 0 check starts from the automatic
    // state; mode 0 neither scrolls nor fires Scroll.
    chart.UndoZoom();
    chart.SetScrollMode(0);
    sink.events.clear();
    Drag(kChartButtonRight, X(50), y, X(50) + 50, y);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"MouseDown 2 0", "MouseMove", "MouseMove", "MouseUp 2"}));
    EXPECT_TRUE(chart.BottomAxis().GetAutomatic());
}

TEST_F(ChartMouse, AHandlerMaySwitchZoomOffBeforeTheDragStarts)
{
    struct Off : Recorder
    {
        CChartControl* chart;
        // The chart fires MouseDown before it starts the drag, so switching zoom off here stops
        // this drag from zooming.
        void OnMouseDown(int, int, int, int) override { chart->SetZoomAllowed(false); }
    } off;
    off.chart = &chart;
    chart.SetEventSink(&off);
    int y = (l.top + l.bottom) / 2;
    Drag(kChartButtonLeft, X(20), y, X(60), y + 30);
    EXPECT_TRUE(chart.BottomAxis().GetAutomatic());
}

TEST(ChartWindow, MessagesReachTheChart)
{
    WNDCLASSA cls{};
    cls.lpfnWndProc = DefWindowProcA;
    cls.lpszClassName = "QxChartTestParent";
    RegisterClassA(&cls);
    HWND parent = CreateWindowExA(0, "QxChartTestParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    CWnd* parentWnd = CWnd::FromHandle(parent);
    Recorder sink;
    CChartControl chart;
    chart.SetEventSink(&sink);
    // Creating the window at zero size leaves the width at 0; the later move is the only Resize in
    // the recorded sequence.
    ASSERT_TRUE(chart.Create(WS_VISIBLE, CRect(0, 0, 0, 0), parentWnd, 31110));
    EXPECT_EQ(chart.GetWidth(), 0);
    chart.MoveWindow(0, 0, 320, 200);
    EXPECT_EQ(chart.GetWidth(), 320);
    EXPECT_EQ(chart.GetHeight(), 200);
    ShowWindow(parent, SW_SHOW);
    UpdateWindow(chart.m_hWnd);
    EXPECT_GE(sink.afterDraws, 1);
    ChartLayout l = chart.Layout();
    int x = (l.left + l.right) / 2, y = (l.top + l.bottom) / 2;
    // MK_SHIFT arrives as shift 1, and the button down takes the mouse capture until the up
    // releases it.
    SendMessageA(chart.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(x, y));
    EXPECT_EQ(GetCapture(), chart.m_hWnd);
    SendMessageA(chart.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 40, y + 40));
    SendMessageA(chart.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x + 40, y + 40));
    SendMessageA(chart.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(x, y));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"Resize", "MouseDown 1 1", "MouseMove", "Zoom",
                                                     "MouseUp 1", "DblClick"}));
    EXPECT_EQ(GetCapture(), nullptr);
    // A repaint asked from OnAfterDraw paints again after this paint, as a host's staged
    // layout needs.
    struct Staged : Recorder
    {
        CChartControl* chart;
        void OnAfterDraw() override
        {
            if (++afterDraws < 3)
                chart->Repaint();
        }
    } staged;
    staged.chart = &chart;
    chart.SetEventSink(&staged);
    chart.Repaint();
    for (int i = 0; i < 5; ++i)
        UpdateWindow(chart.m_hWnd);
    EXPECT_EQ(staged.afterDraws, 3);
    // Cursor codes are kept and answered.
    chart.SetCursorCode(kChartCursorHand);
    EXPECT_EQ(chart.GetCursorCode(), kChartCursorHand);
    DestroyWindow(parent);
    // Destroying the parent destroys the chart's window too and clears m_hWnd.
    EXPECT_EQ(chart.m_hWnd, nullptr);
}

} // namespace
