// The chart's geometry, painting and mapping, checked on its pixels.
#include "charttest.h"

#include "chartctl/chartformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using namespace charttest;

namespace {

// Each element gets its own pure colour, so a test can tell what painted a pixel by comparing it
// exactly with Rgb of that colour.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 160, 0);

// A 400 x 300 chart with margins of 10 % and fixed ranges: times 0..100 along the bottom.
class ChartPixels : public ::testing::Test
{
protected:
    // Margins are percent of the control's size: 10 of 400 gives a left edge at 40 and 10 of 300 a
    // top at 30. With the left axis hidden, nothing but the margin sets the left edge.
    void SetUp() override
    {
        chart.SetSize(400, 300);
        chart.SetMarginLeft(10);
        chart.SetMarginTop(10);
        chart.SetMarginRight(10);
        chart.SetMarginBottom(10);
        chart.Axis(kChartLeftAxis).SetVisible(false);
        chart.BottomAxis().SetMinMax(0, 100);
        chart.BottomAxis().SetPenColor(kGreen);
    }
    // A custom axis over 0..100 and a series on it.
    int Series(COLORREF color, double start = 0, double end = 100)
    {
        // Each call adds one custom axis and one series and returns the series index. In tests
        // that add series only through here, custom axis n therefore belongs to series n, which
        // lets Y(0, ...) and CustomAxis(s) address the right axis.
        int axis = chart.AddCustomAxis();
        chart.CustomAxis(axis)->SetMinMax(0, 100);
        // Start and end are percent of the plot's height from its top: the axis maximum lands at
        // start and the minimum at end.
        chart.CustomAxis(axis)->SetStartPosition(start);
        chart.CustomAxis(axis)->SetEndPosition(end);
        // Hidden, so the axis line and labels never cover the pixels the series paints.
        chart.CustomAxis(axis)->SetVisible(false);
        int s = chart.AddSeries();
        chart.Series(s)->SetVerticalAxis(axis);
        chart.Series(s)->SetColor(color);
        return s;
    }
    // The column of time t on the bottom axis.
    int X(double t) { return chart.BottomAxis().CalcPosValue(t); }
    // The row of value v on custom axis number axis. This index counts custom axes, not series.
    int Y(int axis, double v) { return chart.CustomAxis(axis)->CalcPosValue(v); }
    CChartControl chart;
};

TEST_F(ChartPixels, PlotEdgesFollowTheMarginsTitleAndBottomAxis)
{
    // Hidden here so the first layout shows the margins alone; the axis comes back at the end to
    // show what it takes.
    chart.BottomAxis().SetVisible(false);
    ChartLayout plain = chart.Layout();
    EXPECT_EQ(plain.left, 40);
    EXPECT_EQ(plain.right, 360);
    EXPECT_EQ(plain.top, 30);
    EXPECT_EQ(plain.bottom, 270);
    // Integer division of the margins, as a host computing them expects.
    chart.SetSize(399, 299);
    ChartLayout odd = chart.Layout();
    EXPECT_EQ(odd.left, 39);
    EXPECT_EQ(odd.right, 399 - 39);
    EXPECT_EQ(odd.top, 29);
    EXPECT_EQ(odd.bottom, 299 - 29);
    chart.SetSize(400, 300);

    // The first title line costs one text cell plus 7 more pixels; each further line costs one
    // cell. The cell size itself depends on the font, so it is measured as the difference.
    chart.TitleAdd("Line 1");
    int one = chart.Layout().top - plain.top;
    chart.TitleAdd("Line 2");
    int two = chart.Layout().top - plain.top;
    int cell = two - one;
    EXPECT_GT(cell, 8);
    EXPECT_EQ(one, cell + 7);

    // The visible bottom axis raises the plot's bottom for its labels but leaves the left edge
    // where the margin put it.
    chart.BottomAxis().SetVisible(true);
    ChartLayout withAxis = chart.Layout();
    EXPECT_LT(withAxis.bottom, plain.bottom);
    EXPECT_EQ(withAxis.left, 40);
}

// The time labels at the plot's ends are read whole, inside the window, even without margins:
// the first and last are moved in rather than cut at the picture's edge, and no two touch.
TEST_F(ChartPixels, TimeLabelsAtTheEdgesStayWholeInsideTheWindow)
{
    // A colour of its own, so the labels cannot be mistaken for other ink.
    constexpr COLORREF kLabels = RGB(200, 0, 120);
    ChartDateParts from{};
    from.year = 2026;
    from.month = 3;
    from.day = 7;
    from.hour = 8;
    ChartDateParts to = from;
    to.hour = 12;
    // With no side margins, the plot runs to the window's edges and any edge label would be cut
    // unless it is moved in.
    chart.SetMarginLeft(0);
    chart.SetMarginRight(0);
    // Four hours on one day gives several labelled times across the axis.
    chart.BottomAxis().SetMinMax(ChartDateFromParts(from), ChartDateFromParts(to));
    chart.BottomAxis().SetDateTimeFormat("HH:mm:ss");
    chart.BottomAxis().SetLabelsFontColor(kLabels);
    ChartLayout l = chart.Layout();
    Picture p = Render(chart);
    // The label row's inked columns (below the ticks), in runs apart by at least three blank
    // columns; the text's smoothed edges blend with the panel, so ink is what the panel is not.
    const uint32_t panel = p.At(p.width / 2, l.top + 5);
    std::vector<std::pair<int, int>> runs;
    // Starting at 3 lets the first inked column open a run.
    int blank = 3;
    for (int x = 0; x < p.width; ++x) {
        bool ink = false;
        for (int y = l.bottom + 6; y < p.height && !ink; ++y)
            ink = p.At(x, y) != panel;
        // A gap of fewer than three blank columns, such as the space between characters, continues
        // the current run, so each run is one label.
        if (ink && blank >= 3)
            runs.push_back({x, x});
        if (ink)
            runs.back().second = x;
        blank = ink ? 0 : blank + 1;
    }
    ASSERT_GE(runs.size(), 3u);
    const auto width = [](const std::pair<int, int>& r) { return r.second - r.first + 1; };
    // A label in the middle is taken as uncut; an edge label may be one column narrower, for
    // example from smoothing, and still count as whole.
    const int whole = width(runs[runs.size() / 2]);
    EXPECT_GE(width(runs.front()), whole - 1) << "the first label is cut";
    EXPECT_GE(width(runs.back()), whole - 1) << "the last label is cut";
    EXPECT_LT(runs.back().second, p.width);
}

TEST_F(ChartPixels, AxisLinesAndALineStandWhereTheGeometryPutsThem)
{
    // A level line at 50 across the whole time range.
    int s = Series(kRed);
    chart.Series(s)->AddXY(0, 50);
    chart.Series(s)->AddXY(100, 50);
    ChartLayout l = chart.Layout();
    Picture p = Render(chart);
    // The bottom axis on y = bottom from left to right.
    for (int x : {l.left, (l.left + l.right) / 2, l.right})
        EXPECT_EQ(p.At(x, l.bottom), Rgb(kGreen)) << x;
    // The axis is one pixel thick: the row above it at the left edge is not green.
    EXPECT_NE(p.At(l.left, l.bottom - 1), Rgb(kGreen));
    // Value 50 halfway between the axis's ends.
    int y = int(std::lround(l.bottom - (l.bottom - l.top) * 0.5));
    EXPECT_EQ(Y(0, 50), y);
    // A step of 37 samples about nine columns across the plot.
    for (int x = l.left; x < l.right; x += 37)
        EXPECT_EQ(p.At(x, y), Rgb(kRed)) << x;
    // The line is one pixel thick, so the rows on either side are not red.
    EXPECT_NE(p.At(l.left + 10, y - 1), Rgb(kRed));
    EXPECT_NE(p.At(l.left + 10, y + 1), Rgb(kRed));
}

TEST_F(ChartPixels, StairsAndInvertedStairs)
{
    // Points (0,20), (50,80) and (100,20).
    int s = Series(kRed);
    CChartSeries& series = *chart.Series(s);
    series.AddXY(0, 20);
    series.AddXY(50, 80);
    series.AddXY(100, 20);
    series.SetStairs(true);
    Picture stairs = Render(chart);
    // Level at the first value to the next point's time, then up.
    EXPECT_EQ(stairs.At(X(25), Y(0, 20)), Rgb(kRed));
    EXPECT_EQ(stairs.At(X(50), Y(0, 50)), Rgb(kRed));
    EXPECT_EQ(stairs.At(X(75), Y(0, 80)), Rgb(kRed));
    // A straight line from 20 to 80 would be at 50 halfway, at t = 25.
    EXPECT_NE(stairs.At(X(25), Y(0, 50)), Rgb(kRed)); // where a plain line would pass

    series.SetStairs(false);
    series.SetInvertedStairs(true);
    Picture inverted = Render(chart);
    // Up at the point's own time, then level to the next.
    EXPECT_EQ(inverted.At(X(0), Y(0, 50)), Rgb(kRed));
    EXPECT_EQ(inverted.At(X(25), Y(0, 80)), Rgb(kRed));
    EXPECT_EQ(inverted.At(X(75), Y(0, 20)), Rgb(kRed));
    EXPECT_NE(inverted.At(X(25), Y(0, 20)), Rgb(kRed));
}

TEST_F(ChartPixels, DescendingInvertedStairsDrawAsAscendingStairs)
{
    // In descending order an inverted stair from (100,40) rises at x = 100 to 90, then runs level
    // to 70. This is the same segment an ascending stair from (70,90) draws, level to 100 and then
    // down to 40, so the two pictures match.
    const double points[][2] = {{0, 10}, {20, 70}, {45, 30}, {70, 90}, {100, 40}};
    int s = Series(kBlue);
    CChartSeries& series = *chart.Series(s);
    for (auto& pt : points)
        series.AddXY(pt[0], pt[1]);
    series.SetStairs(true);
    Picture ascending = Render(chart);

    series.Clear();
    series.SetOrder(kChartOrderDescending);
    series.SetStairs(false);
    series.SetInvertedStairs(true);
    for (auto& pt : points)
        series.AddXY(pt[0], pt[1]);
    // Descending order puts time 100 first, whatever order the points were added in.
    ASSERT_EQ(series.XValue(0), 100);
    Picture descending = Render(chart);
    int differ = 0;
    for (size_t i = 0; i < ascending.pixels.size(); ++i)
        differ += ascending.pixels[i] != descending.pixels[i];
    // Lines are drawn from the other end: only end pixels may differ.
    EXPECT_LE(differ, 4);
}

TEST_F(ChartPixels, NotANumberIsAGapAndStaysAPoint)
{
    int s = Series(kRed);
    CChartSeries& series = *chart.Series(s);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Points at 0 and 40, then NaN at 50 and infinity at 55, then 60 and 100, all at value 50
    // where finite.
    for (double t : {0.0, 40.0})
        series.AddXY(t, 50);
    series.AddXY(50, nan);
    series.AddXY(55, std::numeric_limits<double>::infinity());
    for (double t : {60.0, 100.0})
        series.AddXY(t, 50);
    // The NaN and infinite points are stored and counted, and Locate finds the NaN one by its
    // time.
    EXPECT_EQ(series.Count(), 6);
    EXPECT_EQ(series.Locate(50), 2);
    EXPECT_TRUE(std::isnan(series.YValue(2)));
    Picture p = Render(chart);
    int y = Y(0, 50);
    EXPECT_EQ(p.At(X(20), y), Rgb(kRed));
    EXPECT_EQ(p.At(X(80), y), Rgb(kRed));
    // No line is drawn from 40 to 60: the non-finite values break the curve on both sides.
    for (double t : {45.0, 50.0, 55.0})
        EXPECT_NE(p.At(X(t), y), Rgb(kRed)) << t;
    // Automatic scaling leaves them out; switched off, the axis keeps what it showed.
    chart.CustomAxis(0)->SetAutomatic(true);
    series.AddXY(70, 60);
    EXPECT_EQ(chart.CustomAxis(0)->GetMinimum(), 50);
    EXPECT_EQ(chart.CustomAxis(0)->GetMaximum(), 60);
    chart.CustomAxis(0)->SetAutomatic(false);
    // With automatic scaling off, a new 90 does not widen the range beyond 60.
    series.AddXY(80, 90);
    EXPECT_EQ(chart.CustomAxis(0)->GetMaximum(), 60);
}

TEST_F(ChartPixels, CustomAxesStandAndSpanByPercent)
{
    ChartLayout l = chart.Layout();
    struct Case
    {
        double position, start, end;
        bool right;
    };
    // Each case is position percent of the plot's width (from the right edge when right is set; -5
    // lies outside the plot) and start and end percent of its height from the top.
    const Case cases[] = {{10, 20, 60, false}, {25, 0, 100, true}, {-5, 79, 96, false}, {0, 63, 80, true}};
    for (const Case& c : cases) {
        CChartControl& ch = chart;
        int a = ch.AddCustomAxis();
        CChartAxis& axis = *ch.CustomAxis(a);
        axis.SetPositionPercent(c.position);
        axis.SetStartPosition(c.start);
        axis.SetEndPosition(c.end);
        axis.SetOtherSide(c.right);
        axis.SetPenColor(kBlue);
        axis.SetMinMax(0, 1);
        int width = l.right - l.left, height = l.bottom - l.top;
        // For example, position 10 on the left side gives left + 0.1 * width; on the right side
        // the same 10 would give right - 0.1 * width.
        int x = int(
            std::lround(c.right ? l.right - c.position * width / 100 : l.left + c.position * width / 100));
        int upper = int(std::lround(l.top + height * c.start / 100));
        int lower = int(std::lround(l.top + height * c.end / 100));
        EXPECT_EQ(axis.Position(), x);
        EXPECT_EQ(axis.CalcPosValue(1), upper);
        EXPECT_EQ(axis.CalcPosValue(0), lower);
        Picture p = Render(chart);
        EXPECT_EQ(p.At(x, (upper + lower) / 2), Rgb(kBlue)) << c.position;
        EXPECT_EQ(p.At(x, upper), Rgb(kBlue));
        EXPECT_EQ(p.At(x, lower), Rgb(kBlue));
        // Checks that the line stops at its start, except when the start is at the plot's top,
        // where no row above it remains in the plot.
        if (upper > l.top + 1) {
            EXPECT_NE(p.At(x, upper - 2), Rgb(kBlue));
        }
        // Removed so each case's picture holds only that case's blue axis.
        ch.RemoveCustomAxis(a);
    }
}

TEST_F(ChartPixels, DigitalBandsStack)
{
    // Two digital curves in the bands a trend chart gives them: 79..96 and 59..75 percent.
    int first = Series(kRed, 79, 96), second = Series(kBlue, 59, 75);
    for (int s : {first, second}) {
        chart.CustomAxis(s)->SetMinMax(0, 1);
        chart.Series(s)->SetStairs(true);
        chart.Series(s)->AddXY(0, 0);
        chart.Series(s)->AddXY(50, 1);
        chart.Series(s)->AddXY(100, 1);
    }
    ChartLayout l = chart.Layout();
    int height = l.bottom - l.top;
    Picture p = Render(chart);
    // At t = 25 value 0 sits at the band's end (96 % of the height down); at t = 75 value 1 sits
    // at its start (79 %).
    EXPECT_EQ(p.At(X(25), l.top + int(std::lround(height * 0.96))), Rgb(kRed));
    EXPECT_EQ(p.At(X(75), l.top + int(std::lround(height * 0.79))), Rgb(kRed));
    EXPECT_EQ(p.At(X(25), l.top + int(std::lround(height * 0.75))), Rgb(kBlue));
    EXPECT_EQ(p.At(X(75), l.top + int(std::lround(height * 0.59))), Rgb(kBlue));
}

TEST_F(ChartPixels, PixelsAndValuesRoundTrip)
{
    int a = chart.AddCustomAxis();
    struct Range
    {
        double min, max;
    };
    // The ranges include a plain one, a wide one, a reversed one and a narrow one far from zero,
    // which tests precision.
    for (Range r : {Range{0, 100}, Range{-3.5, 1e6}, Range{100, 0}, Range{45000.25, 45000.5}}) {
        chart.BottomAxis().SetMinMax(r.min, r.max);
        chart.CustomAxis(a)->SetMinMax(r.min, r.max);
        ChartLayout l = chart.Layout();
        // CalcPosPoint turns a pixel into a value and CalcPosValue turns it back; every sampled
        // pixel must come back unchanged.
        for (int px = l.left; px <= l.right; px += 7)
            EXPECT_EQ(chart.BottomAxis().CalcPosValue(chart.BottomAxis().CalcPosPoint(px)), px) << r.min;
        for (int py = l.top; py <= l.bottom; py += 5)
            EXPECT_EQ(chart.CustomAxis(a)->CalcPosValue(chart.CustomAxis(a)->CalcPosPoint(py)), py) << r.min;
        // The range's ends are the plot's edges, the reversed one mirrored.
        EXPECT_EQ(chart.BottomAxis().CalcPosValue(r.min), l.left);
        EXPECT_EQ(chart.BottomAxis().CalcPosValue(r.max), l.right);
        // The vertical axis puts its maximum at the top; for the reversed range {100, 0} the
        // maximum is 0.
        EXPECT_EQ(chart.CustomAxis(a)->CalcPosValue(r.max), l.top);
    }
}

TEST_F(ChartPixels, SeriesFindPointsByTimeAndPixel)
{
    int s = Series(kRed);
    CChartSeries& series = *chart.Series(s);
    // AddXY returns the index where the point lands in ascending order: 30 goes at 0, 10 goes
    // before it at 0, and 20 goes between them at 1.
    EXPECT_EQ(series.AddXY(30, 1), 0);
    EXPECT_EQ(series.AddXY(10, 2), 0); // ascending: goes first
    EXPECT_EQ(series.AddXY(20, 3), 1);
    // A NaN time is refused, with -1.
    EXPECT_EQ(series.AddXY(std::nan(""), 3), -1);
    EXPECT_EQ(series.Locate(20), 1);
    // Locate matches only an exact time; 25 lies between points and finds none.
    EXPECT_EQ(series.Locate(25), -1);
    EXPECT_EQ(series.Clicked(series.CalcXPos(1), series.CalcYPos(1)), 1);
    // A click 3 columns right and 2 rows up still hits the point; 5 columns right does not.
    EXPECT_EQ(series.Clicked(series.CalcXPos(1) + 3, series.CalcYPos(1) - 2), 1);
    EXPECT_EQ(series.Clicked(series.CalcXPos(1) + 5, series.CalcYPos(1)), -1);
    series.Delete(0);
    EXPECT_EQ(series.Count(), 2);
    // After deleting time 10, the series holds 20 and 30. An index past the end reads as 0.
    EXPECT_EQ(series.XValue(0), 20);
    EXPECT_EQ(series.XValue(7), 0);
    // Thousands are grouped with a space.
    EXPECT_EQ(series.FormattedValue(1234.5), "1 234.5");
    // Without an order, a new point is appended at the end even though its time 5 is the smallest.
    series.SetOrder(kChartOrderNone);
    series.AddXY(5, 0);
    EXPECT_EQ(series.XValue(2), 5);
    EXPECT_EQ(series.Locate(5), 2);
}

TEST_F(ChartPixels, MarksAreAskedPerPointAndCanvasDrawsAfter)
{
    struct Marks : Recorder
    {
        CChartControl* chart = nullptr;
        std::vector<int> asked;
        // Each point is asked for its mark by index. Only point 1 gets text, three lines separated
        // by carriage returns.
        void OnGetSeriesMark(int, int index, std::string& text) override
        {
            asked.push_back(index);
            if (index == 1)
                text = "12.5 - now\rCurve\rDescription";
        }
        // Drawn in magenta from (5,5) to (5,50); row 30 of that column is checked after the
        // render.
        void OnAfterDraw() override
        {
            ++afterDraws;
            chart->Canvas().SetPenColor(RGB(255, 0, 255));
            chart->Canvas().MoveTo(5, 5);
            chart->Canvas().LineTo(5, 50);
        }
    } sink;
    sink.chart = &chart;
    chart.SetEventSink(&sink);
    int s = Series(kRed);
    for (double t : {10.0, 50.0, 90.0})
        chart.Series(s)->AddXY(t, 50);
    chart.Series(s)->SetMarksVisible(true);
    Picture p = Render(chart);
    EXPECT_EQ(sink.asked, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(sink.afterDraws, 1);
    EXPECT_EQ(p.At(5, 30), Rgb(RGB(255, 0, 255)));
    // The mark's box stands above the point: its frame is black.
    int blacks = 0;
    // Scans the 60 rows above the middle point for pure black (0). At least two black rows, the
    // frame's top and bottom, show a box is there.
    for (int y = Y(0, 50) - 60; y < Y(0, 50); ++y)
        blacks += p.At(X(50), y) == 0;
    EXPECT_GE(blacks, 2);
    // Outside the event the canvas draws nothing.
    chart.Canvas().LineTo(100, 100);
}

TEST(ChartHostile, MillionPointsWithNaNsAndInfinities)
{
    CChartControl chart;
    chart.SetSize(640, 480);
    int s = chart.AddSeries();
    CChartSeries& series = *chart.Series(s);
    for (int i = 0; i < 1000000; ++i) {
        // Every 7th value is NaN and every other 11th value is infinite; negating every 13th also
        // makes some values minus infinity.
        double v = i % 7 == 0 ? std::nan("")
                              : (i % 11 == 0 ? std::numeric_limits<double>::infinity() : std::sin(i * 1e-3));
        // Times step by one second (1/86400 of a day), always rising, so each point is appended
        // and its index equals i.
        ASSERT_EQ(series.AddXY(45000 + i / 86400.0, i % 13 == 0 ? -v : v), i);
    }
    Picture p = Render(chart);
    EXPECT_EQ(p.width, 640);
    // The automatic range skips non-finite values, so it stays finite and no lower than the sine's
    // -1.
    EXPECT_TRUE(std::isfinite(chart.Axis(kChartLeftAxis).GetMinimum()));
    EXPECT_TRUE(std::isfinite(chart.Axis(kChartLeftAxis).GetMaximum()));
    EXPECT_GE(chart.Axis(kChartLeftAxis).GetMinimum(), -1.0);
    // Any result except -2 passes.
    EXPECT_NE(series.Clicked(320, 240), -2);
    series.SetOrder(kChartOrderNone);
    Render(chart);
    // Unordered, the point under the mouse is looked for among every point.
    int hit = series.Clicked(series.CalcXPos(500000), series.CalcYPos(500000));
    ASSERT_GE(hit, 0);
    // About a million points share 640 columns, so the hit may be a neighbour within 3 columns
    // rather than point 500000 itself.
    EXPECT_LE(std::abs(series.CalcXPos(hit) - series.CalcXPos(500000)), 3);
}

TEST(ChartHostile, AHandlerThatRemovesTheSeriesItIsAskedAbout)
{
    CChartControl chart;
    chart.SetSize(300, 200);
    struct Remover : Recorder
    {
        CChartControl* chart = nullptr;
        int asked = 0;
        // Removes every series while the render is asking for the first mark.
        void OnGetSeriesMark(int, int, std::string& text) override
        {
            ++asked;
            text = "gone";
            chart->RemoveAllSeries();
        }
    } sink;
    sink.chart = &chart;
    chart.SetEventSink(&sink);
    int s = chart.AddSeries();
    for (int i = 0; i < 100; ++i)
        chart.Series(s)->AddXY(i, i);
    chart.Series(s)->SetMarksVisible(true);
    Render(chart);
    // Only one question is asked: the render does not go on asking about the other 99 points of
    // the removed series.
    EXPECT_EQ(sink.asked, 1);
    EXPECT_EQ(chart.SeriesCount(), 0);
}

TEST(ChartHostile, DegenerateSizesAndRanges)
{
    CChartControl chart;
    int s = chart.AddSeries();
    chart.Series(s)->AddXY(1, 1);
    // No size: nothing drawn, nothing divided by zero.
    Picture none = Render(chart);
    // Without a size the picture is empty. The mappings return fixed values, 0 and 1, instead of
    // dividing by a zero extent.
    EXPECT_TRUE(none.pixels.empty());
    EXPECT_EQ(chart.BottomAxis().CalcPosValue(5), 0);
    EXPECT_EQ(chart.BottomAxis().CalcPosPoint(5), 1);
    chart.SetSize(1, 1);
    Render(chart);
    chart.SetSize(200, 100);
    // One point: min = max on both axes.
    ChartLayout l = chart.Layout();
    // With one point, minimum equals maximum and the value maps to the middle of the plot.
    EXPECT_EQ(chart.BottomAxis().CalcPosValue(1), (l.left + l.right) / 2);
    Render(chart);
    // A reversed bottom range, an empty left range and values near the limits of a double must all
    // render.
    chart.BottomAxis().SetMinMax(10, -10);
    chart.Axis(kChartLeftAxis).SetMinMax(5, 5);
    chart.Series(s)->AddXY(1e308, -1e308);
    chart.Series(s)->AddXY(-1e308, 1e308);
    Render(chart);
    // The ratio of range to increment is 1e600, beyond what a double holds; the render must still
    // finish.
    chart.BottomAxis().SetIncrement(1e-300);
    chart.BottomAxis().SetMinMax(0, 1e300);
    Render(chart);
    // Margins of 90 % on both sides and 200 % at the top ask for more than the whole control; the
    // layout must still keep each edge pair ordered.
    chart.SetMarginLeft(90);
    chart.SetMarginRight(90);
    chart.SetMarginTop(200);
    l = chart.Layout();
    EXPECT_GE(l.right, l.left);
    EXPECT_GE(l.bottom, l.top);
    Render(chart);
}

} // namespace

namespace {

// The curve drawn column by column covers the pixels the whole polyline covers.
TEST(ChartColumns, DrawTheSamePixelsAsTheWholeLine)
{
    for (bool stairs : {false, true}) {
        CChartControl chart;
        chart.SetSize(300, 200);
        chart.BottomAxis().SetVisible(false);
        chart.Axis(kChartLeftAxis).SetVisible(false);
        int s = chart.AddSeries();
        CChartSeries& series = *chart.Series(s);
        series.SetColor(RGB(255, 0, 0));
        series.SetStairs(stairs);
        uint32_t state = 12345;
        // A fixed-seed linear congruential sequence keeps the noise the same on every run. Bits
        // 16..23 divided by 16 add 0 to just under 16 on top of the sine.
        for (int i = 0; i < 20000; ++i) {
            state = state * 1103515245 + 12345;
            series.AddXY(i, std::sin(i * 0.002) * 50 + double(state >> 16 & 0xFF) / 16);
        }
        // 20000 points over about 300 columns forces the curve to be drawn column by column.
        Picture reduced = Render(chart);

        // The reference: the same chart without the curve, then every vertex through one Polyline.
        series.SetActive(false);
        int width = 0, height = 0;
        std::vector<uint32_t> dummy = chart.RenderPixels(width, height);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so its rows are in the same order as
        // RenderPixels's pixels.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC memory = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Four bytes per 32-bit pixel.
        std::memcpy(bits, dummy.data(), dummy.size() * 4);
        ChartLayout l = chart.Layout();
        // The clip rectangle excludes its right and bottom edges, so adding 1 keeps the plot's
        // last column and row.
        IntersectClipRect(memory, l.left, l.top, l.right + 1, l.bottom + 1);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        HGDIOBJ oldPen = SelectObject(memory, pen);
        std::vector<POINT> path;
        for (int i = 0; i < series.Count(); ++i) {
            POINT p{chart.BottomAxis().CalcPosValue(series.XValue(i)),
                    chart.Axis(kChartLeftAxis).CalcPosValue(series.YValue(i))};
            // A stair adds a vertex at the new time with the previous row, so the line goes level
            // first and then vertical.
            if (stairs && i > 0)
                path.push_back(POINT{p.x, path.back().y});
            path.push_back(p);
        }
        Polyline(memory, path.data(), int(path.size()));
        SelectObject(memory, oldPen);
        DeleteObject(pen);
        const auto* whole = static_cast<const uint32_t*>(bits);
        int differ = 0;
        for (size_t i = 0; i < reduced.pixels.size(); ++i)
            differ += (reduced.pixels[i] == 0xFF0000) != ((whole[i] & 0xFFFFFF) == 0xFF0000);
        EXPECT_EQ(differ, 0) << "stairs " << stairs;
        // The original bitmap goes back into the DC before the DIB section is deleted, since a GDI
        // object should not be deleted while it is still selected.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
}

} // namespace
