// Cursor values on the curves, point lookup by the mouse, and the value texts (offset, digital).
#include "charttest.h"

using namespace charttest;

namespace {

struct CursorFixture : ChartTest
{
    // An analog curve on a time axis from 12:00 to 12:20 with points every 10 minutes.
    void SetUp() override
    {
        ChartTest::SetUp();
        chart.SetBottomAxisMinMax(At(12, 0), At(12, 20));
        analog = chart.AddSerie(1, "analog", "", true);
        chart.AddValue(analog, At(12, 0), 10.0);
        chart.AddValue(analog, At(12, 10), 20.0);
        chart.AddValue(analog, At(12, 20), 30.0);
        Settle();
    }
    int X(COleDateTime t) { return chart.BottomAxis().CalcPosValue(t.m_dt); }
    int analog = -1;
};

} // namespace

TEST_F(CursorFixture, InterpolatesBetweenPointsAndHitsThemExactly)
{
    CCharterSerie* s = chart.GetCurve(analog);
    // A column between two points: the value the line shows at that time.
    int x = (X(At(12, 0)) + X(At(12, 10))) / 2;
    s->GetCursorValue(x, 0);
    SerieCursorsData& d = s->GetCursorsData();
    double t = chart.BottomAxis().CalcPosPoint(x);
    double expected = 10 + 10 * (t - At(12, 0).m_dt) / (At(12, 10).m_dt - At(12, 0).m_dt);
    EXPECT_DOUBLE_EQ(d.value[0], expected);
    EXPECT_NEAR(d.value[0], 15, 0.1);
    EXPECT_EQ(d.exact[0], 0);
    EXPECT_EQ(d.index[0], 0);
    // On a point's column: that point, exactly.
    s->GetCursorValue(X(At(12, 10)), 1);
    EXPECT_EQ(d.value[1], 20);
    EXPECT_EQ(d.exact[1], 1);
    EXPECT_EQ(d.index[1], 1);
    EXPECT_EQ(d.valueText[1], CString("20"));
    // Outside the points.
    s->GetCursorValue(X(At(12, 0)) - 3, 0);
    EXPECT_EQ(d.outOfRange[0], 1);
    EXPECT_TRUE(d.valueText[0].IsEmpty());
}

TEST_F(CursorFixture, HalfwayIsFifteen)
{
    // A plot of an even width puts 12:05 on a whole column.
    chart.SetBottomAxisMinMax(At(12, 0), At(12, 10));
    CRect plot = chart.GetPlotRect();
    int x = (plot.left + plot.right) / 2;
    if ((plot.right - plot.left) % 2 != 0) {
        GTEST_SKIP() << "the plot's width is odd";
    }
    CCharterSerie* s = chart.GetCurve(analog);
    s->GetCursorValue(x, 0);
    EXPECT_NEAR(s->GetCursorsData().value[0], 15, 1e-6);
    EXPECT_EQ(s->GetCursorsData().valueText[0], CString("15"));
}

TEST_F(CursorFixture, MinimumAndMaximumBetweenTheCursors)
{
    // A peak between the cursors is the maximum; the difference is the cursors' own.
    chart.AddValue(analog, At(12, 5), 90.0);
    CCharterSerie* s = chart.GetCurve(analog);
    s->GetCursorValue(X(At(12, 0)) + 1, 0);
    s->GetCursorValue(X(At(12, 20)) - 1, 1);
    s->CalcCursorValue();
    SerieCursorsData& d = s->GetCursorsData();
    EXPECT_EQ(d.maxText, CString("90"));
    EXPECT_EQ(d.minText, s->ValueText(std::min(d.value[0], d.value[1])));
    EXPECT_EQ(d.diffText,
              CString(chart.Series(analog)->FormattedValue(std::fabs(d.value[0] - d.value[1])).c_str()));
    // A cursor out of range empties the three texts.
    s->GetCursorValue(1, 0);
    s->CalcCursorValue();
    EXPECT_TRUE(d.maxText.IsEmpty());
    EXPECT_TRUE(d.minText.IsEmpty());
    EXPECT_TRUE(d.diffText.IsEmpty());
}

TEST_F(CursorFixture, UnorderedAndDescendingLists)
{
    CCharterSerie* s = chart.GetCurve(analog);
    s->SetXOrder(0);
    s->GetCursorValue(X(At(12, 10)), 0);
    EXPECT_EQ(s->GetCursorsData().valueText[0], CString("Not Ordered !"));
    long x = X(At(12, 5));
    EXPECT_FALSE(s->GetNearestPoint(&x, true));
    // Descending: the same points, found the same way.
    s->SetXOrder(2);
    EXPECT_EQ(chart.Series(analog)->GetOrder(), kChartOrderDescending);
    s->GetCursorValue(X(At(12, 10)), 0);
    EXPECT_EQ(s->GetCursorsData().value[0], 20);
    EXPECT_EQ(s->GetCursorsData().exact[0], 1);
    x = X(At(12, 5));
    ASSERT_TRUE(s->GetNearestPoint(&x, true));
    EXPECT_EQ(x, X(At(12, 0)));
    x = X(At(12, 5));
    ASSERT_TRUE(s->GetNearestPoint(&x, false));
    EXPECT_EQ(x, X(At(12, 10)));
}

TEST_F(CursorFixture, DigitalTextsAndOffsets)
{
    int d = chart.AddSerie(2, "d", "", false);
    chart.SetCurveValueZeroText(d, "Off");
    chart.SetCurveValueOneText(d, "On");
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {{0, "Off"}, {1, "On"}, {0.5, "On"}, {-1, "Off"}};
    CCharterSerie* s = chart.GetCurve(d);
    for (const Case& c : cases)
        EXPECT_EQ(s->ValueText(c.value), CString(c.text)) << c.value;
    // An offset shifts what is drawn, never what the operator reads.
    CCharterSerie* a = chart.GetCurve(analog);
    a->SetOffset(100);
    EXPECT_EQ(chart.Series(analog)->YValue(1), 120);
    CString time, value;
    chart.GetCurveXYValueText(analog, 1, &time, &value);
    EXPECT_EQ(value, CString("20"));
    EXPECT_FALSE(time.IsEmpty());
    a->GetCursorValue(X(At(12, 10)), 0);
    EXPECT_EQ(a->GetCursorsData().valueText[0], CString("20"));
    chart.AddValue(analog, At(12, 15), 25.0);
    EXPECT_EQ(chart.Series(analog)->YValue(2), 125);
    // A negative offset is refused.
    a->SetOffset(-1);
    EXPECT_EQ(a->GetOffset(), 100);
    // Out-of-range point indexes give empty texts and 0.
    chart.GetCurveXYValueText(analog, 99, &time, &value);
    EXPECT_TRUE(time.IsEmpty());
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(chart.GetCurveXValue(analog, 99), 0);
}

TEST_F(CursorFixture, MousePointWithinFourPixels)
{
    CChartSeries* series = chart.Series(analog);
    int px = series->CalcXPos(1), py = series->CalcYPos(1);
    struct Case
    {
        int dx;
        int found;
    } cases[] = {{0, analog}, {4, analog}, {-4, analog}, {5, -1}, {-5, -1}};
    for (const Case& c : cases) {
        long point = -7;
        EXPECT_EQ(chart.GetSeries().GetMousePoint(px + c.dx, py, &point), c.found) << c.dx;
        EXPECT_EQ(point, c.found >= 0 ? 1 : -7) << c.dx;
    }
    // The hover shows the hand over a point.
    chart.OnMouseMove(0, px + 2, py);
    EXPECT_EQ(chart.GetCursorCode(), kChartCursorHand);
    chart.OnMouseMove(0, px + 9, py);
    EXPECT_EQ(chart.GetCursorCode(), kChartCursorArrow);
}
