// The chart window, its curves and axes, and the staged layout: margins, digital bands, the
// top margin and the time labels' format.
#include "charttest.h"

#include <algorithm>
#include <cmath>

using namespace charttest;

TEST_F(ChartTest, CreatePlacesNothingUntilSizeAndPosition)
{
    CCharter other;
    ASSERT_TRUE(
        other.Create(nullptr, "name", WS_CHILD | WS_VISIBLE, CRect(10, 10, 300, 200), &parent, 31110));
    CRect r;
    other.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(0, 0, 0, 0));
    ASSERT_NE(other.GetToolBar(), nullptr);
    EXPECT_EQ(other.GetToolBar()->GetDlgCtrlID(), int(0xE800));
    other.SetSizeAndPosition(10, 20, 400, 300);
    other.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(10, 20, 410, 320));
    other.GetToolBar()->GetWindowRect(&r);
    EXPECT_EQ(r.Width(), 400);
    EXPECT_EQ(r.Height(), 29);
    // Nothing works before Initialize.
    EXPECT_EQ(other.AddSerie(1, "a", "b", true), -1);
    other.OnKeyDown(VK_RIGHT, 1);
    EXPECT_FALSE(other.IsInitialized());
}

TEST_F(ChartTest, AddSerieColoursAndSides)
{
    struct Case
    {
        bool analog;
        COLORREF colour;
        int right;
    } cases[] = {{true, 0x0000FF, 0},  {true, 0x008000, 1}, {true, 0x0070A0, 0},
                 {false, 0x800000, 1}, {true, 0xFF00FF, 1}, {true, 0xFFFF00, 0},
                 {true, 0xFFFFFF, 1},  {true, 0x000000, 0}, {true, 0x0000FF, 1}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        int n = chart.AddSerie(DWORD(100 + i), ("S" + std::to_string(i)).c_str(), "desc", cases[i].analog);
        EXPECT_EQ(n, int(i));
        EXPECT_EQ(chart.GetCurveLineColor(n), long(cases[i].colour));
        EXPECT_EQ(chart.GetCurveAxisRightSide(n), cases[i].right);
        EXPECT_EQ(chart.GetCurveDigital(n), cases[i].analog ? 0 : 1);
        EXPECT_EQ(chart.GetCurveTag(n), DWORD(100 + i));
        EXPECT_EQ(chart.GetAxes().GetVerticalAxis(n)->GetColor(), long(cases[i].colour));
    }
    EXPECT_EQ(chart.SeriesCount(), 9);
    EXPECT_EQ(chart.CustomAxisCount(), 9);
    // The tool bar's combo lists the curves after its first item.
    EXPECT_EQ(chart.GetToolBar()->GetCombo().GetCount(), 10);
}

TEST_F(ChartTest, AddValueScalesAfterTheFirstPointsOnly)
{
    int a = chart.AddSerie(1, "a", "", true);
    int d = chart.AddSerie(2, "d", "", false);
    chart.AddValue(a, At(12, 0), 50.0);
    double lo = 0, hi = 0;
    chart.GetCurveMinMax(a, &lo, &hi);
    EXPECT_EQ(chart.GetCurveAutoScale(a), 0);
    EXPECT_EQ(lo, 49);
    EXPECT_EQ(hi, 51);
    chart.AddValue(a, At(12, 1), 80.0);
    EXPECT_EQ(chart.GetCurveAutoScale(a), 1);
    chart.AddValue(a, At(12, 2), 3.0);
    EXPECT_EQ(chart.GetCurveAutoScale(a), 1);
    // A gap is a point but sets no range.
    int g = chart.AddSerie(3, "g", "", true);
    chart.AddValue(g, At(12, 0), std::nan(""));
    EXPECT_EQ(chart.GetCurveValueCount(g), 1);
    EXPECT_EQ(chart.GetCurveAutoScale(g), 1);
    chart.GetCurveMinMax(g, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    // A digital curve keeps its axis; a bad index does nothing.
    chart.AddValue(d, At(12, 0), 1.0);
    EXPECT_EQ(chart.GetCurveAutoScale(d), 1);
    chart.AddValue(7, At(12, 0), 1.0);
    chart.AddValue(-1, At(12, 0), 1.0);
    EXPECT_EQ(chart.GetCurveValueCount(7), 0);
}

TEST_F(ChartTest, DigitalBandsStackFromTheBottom)
{
    struct Case
    {
        int curves;
        std::vector<std::pair<double, double>> bands;
    } cases[] = {{1, {{79, 96}}}, {5, {{83, 97}, {63, 80}, {43, 60}, {23, 40}, {3, 20}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curves);
        while (chart.GetCurveCount())
            chart.RemoveCurve(0);
        chart.AddSerie(0, "analog", "", true);
        for (int i = 0; i < c.curves; ++i)
            chart.AddSerie(DWORD(i), "d", "", false);
        EXPECT_TRUE(chart.PlaceDigitalSeriesAxis());
        for (int i = 0; i < c.curves; ++i) {
            CCharterVerticalAxis* a = chart.GetAxes().GetVerticalAxis(i + 1);
            EXPECT_EQ(a->GetStartPosition(), c.bands[size_t(i)].first) << i;
            EXPECT_EQ(a->GetEndPosition(), c.bands[size_t(i)].second) << i;
            EXPECT_EQ(a->GetRightSide(), 1);
        }
    }
    while (chart.GetCurveCount())
        chart.RemoveCurve(0);
    chart.AddSerie(0, "analog", "", true);
    EXPECT_FALSE(chart.PlaceDigitalSeriesAxis());
}

TEST_F(ChartTest, MarginsAndAxisPlaces)
{
    // Without analog axes: 33 pixels on each side.
    Settle();
    EXPECT_EQ(chart.GetMarginLeft(), int(33 * 100.0 / width + 0.5));
    EXPECT_EQ(chart.GetMarginRight(), int(33 * 100.0 / width + 0.5));
    EXPECT_EQ(chart.GetMarginTop(), int(40 * 100.0 / height + 0.5));
    // Two analog axes on the left, one on the right, a digital curve: 50 more on the right.
    int a = chart.AddSerie(1, "a", "", true);
    int b = chart.AddSerie(2, "b", "", true);
    int c = chart.AddSerie(3, "c", "", true);
    chart.SetCurveAxisRightSide(c, 0);
    chart.AddSerie(4, "d", "", false);
    Settle();
    int wa = chart.GetAxes().GetVerticalAxis(a)->GetLabelsMaxWidth();
    int wb = chart.GetAxes().GetVerticalAxis(b)->GetLabelsMaxWidth();
    int wc = chart.GetAxes().GetVerticalAxis(c)->GetLabelsMaxWidth();
    int left = wa + 33 + wc + 33, right = 50 + wb + 33;
    EXPECT_EQ(chart.GetMarginLeft(), int(left * 100.0 / width + 0.5));
    EXPECT_EQ(chart.GetMarginRight(), int(right * 100.0 / width + 0.5));
    double r = width - (left + right);
    EXPECT_DOUBLE_EQ(chart.GetAxes().GetVerticalAxis(a)->GetPosition(), 0);
    EXPECT_DOUBLE_EQ(chart.GetAxes().GetVerticalAxis(c)->GetPosition(), -((wa + 33) / r * 100));
    EXPECT_DOUBLE_EQ(chart.GetAxes().GetVerticalAxis(b)->GetPosition(), -((20 + 33) / r * 100));
    // Labels wider than the window change nothing.
    chart.SetSizeAndPosition(0, 0, 60, height);
    int before = chart.GetMarginLeft();
    chart.PlaceAxes();
    EXPECT_EQ(chart.GetMarginLeft(), before);
}

// Three axes with labels of ten characters and more, two on the left: when points widen the
// labels the layout runs again, so neighbours' labels (and titles) keep apart and inside the
// window; a window too narrow for all of them leaves out the outermost axis of the fuller side.
TEST_F(ChartTest, WideLabelsOfNeighbouringAxesKeepApartAndInsideTheWindow)
{
    const int a = chart.AddSerie(1, "Alpha", "", true); // left
    const int b = chart.AddSerie(2, "Beta", "", true);  // right
    const int c = chart.AddSerie(3, "Gamma", "", true); // left, outside Alpha
    Settle();                                           // laid out for the labels of 0 to 100
    const struct
    {
        int curve;
        double first, second;
    } points[] = {
        {a, 1234567.891, 9876543.219}, {b, -7654321.125, 7654321.5}, {c, -3333333.333, 8888888.888}};
    for (const auto& p : points) {
        chart.AddValue(p.curve, COleDateTime(45352.0), p.first);
        chart.AddValue(p.curve, COleDateTime(45352.5), p.second);
    }
    Settle();
    auto labels = [&](int i) { return int(chart.GetAxes().GetVerticalAxis(i)->GetLabelsMaxWidth()); };
    ASSERT_GE(labels(a), 40);
    // Where each shown axis's labels reach: its line and the labels' far edge (ticks 4, gap 2).
    auto expectApart = [&](int w, const std::vector<int>& shown) {
        for (int i : {a, b, c}) {
            const bool visible = chart.CustomAxis(i)->GetVisible();
            EXPECT_EQ(visible, std::find(shown.begin(), shown.end(), i) != shown.end()) << i;
            if (!visible)
                continue;
            const int x = chart.CustomAxis(i)->Position();
            const bool right = chart.GetCurveAxisRightSide(i) != 0;
            const int far = right ? x + 6 + labels(i) : x - 6 - labels(i);
            EXPECT_GE(std::min(x, far), 0) << i;
            EXPECT_LE(std::max(x, far), w) << i;
        }
        if (chart.CustomAxis(c)->GetVisible()) {
            // Gamma's line (its labels go left from it) leaves Alpha's labels and title room.
            const int alphaLabels = chart.CustomAxis(a)->Position() - 6 - labels(a);
            EXPECT_LE(chart.CustomAxis(c)->Position() + 20, alphaLabels);
        }
    };
    {
        SCOPED_TRACE("wide enough");
        expectApart(width, {a, b, c});
    }
    {
        SCOPED_TRACE("too narrow for three");
        const int narrow = labels(a) + labels(b) + labels(c) + 3 * 33 - 10;
        chart.SetSizeAndPosition(0, 0, narrow, height);
        Settle();
        expectApart(narrow, {a, b});
    }
    {
        SCOPED_TRACE("wide again");
        chart.SetSizeAndPosition(0, 0, width, height);
        Settle();
        expectApart(width, {a, b, c});
    }
}

TEST_F(ChartTest, TopMarginLeavesRoomForCursorLabels)
{
    struct Case
    {
        int cursors;
        const char* title;
        int margin;
    } cases[] = {{0, "", 40},
                 {0, "Title", 40},
                 {1, "", 70},
                 {2, "", 70},
                 {2, "Title", 70 - (std::abs(chart.GetTitleFontHeight()) + 7)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cursors) + c.title);
        chart.SetPanelTitle(c.title);
        chart.SetCursorsState(c.cursors);
        Settle();
        EXPECT_EQ(chart.GetMarginTop(), int(c.margin * 100.0 / height + 0.5));
    }
}

TEST_F(ChartTest, TimeLabelFormatFollowsTheSpan)
{
    struct Case
    {
        double span; // days
        const char* format;
    } cases[] = {{30.0 / 1440, "ddddd tt"},
                 {5.0 / 24, "ddddd t"},
                 {2.0, "ddddd"},
                 {59.0 / 1440, "ddddd tt"},
                 {1.0, "ddddd"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        double from = Date(2024, 3, 1, 8);
        chart.SetBottomAxisMinMax(from, from + c.span);
        chart.AutomaticBottomAxisFormat();
        EXPECT_EQ(chart.GetAxes().GetBottomAxis().GetLabelFormat(), CString(c.format));
        EXPECT_EQ(chart.BottomAxis().GetDateTimeFormat(), c.format);
    }
}

TEST_F(ChartTest, AxisSettings)
{
    int a = chart.AddSerie(1, "a", "Pressure", true);
    chart.SetCurveUnits(a, "bar");
    chart.SetCurveDescription(a, "Flow");
    EXPECT_EQ(chart.GetAxes().GetVerticalAxis(a)->GetName(), CString("Flow bar"));
    EXPECT_EQ(chart.CustomAxis(a)->GetTitle(), "Flow bar");
    // A digital axis shows a long name cut to eight characters and a full stop.
    int d = chart.AddSerie(2, "d", "", false);
    struct Case
    {
        const char* name;
        const char* shown;
    } cases[] = {{"Valve state 12", "Valve st."}, {"Nine char", "Nine char"}, {"Ten chars!", "Ten char."}};
    for (const Case& c : cases) {
        chart.GetAxes().GetVerticalAxis(d)->SetName(c.name);
        EXPECT_EQ(chart.CustomAxis(d)->GetTitle(), c.shown);
        EXPECT_EQ(chart.GetAxes().GetVerticalAxis(d)->GetName(), CString(c.name));
    }
    // Automatic scaling switched off keeps the range shown.
    chart.AddValue(a, At(10, 0), 5.0);
    chart.AddValue(a, At(10, 1), 25.0);
    chart.SetCurveAutoScale(a, 0);
    double lo = 0, hi = 0;
    chart.GetCurveMinMax(a, &lo, &hi);
    EXPECT_EQ(lo, chart.CustomAxis(a)->GetMinimum());
    EXPECT_EQ(hi, chart.CustomAxis(a)->GetMaximum());
    EXPECT_LE(lo, 5.0);
    EXPECT_GE(hi, 25.0);
    // Bad indexes do nothing.
    chart.SetCurveMinMax(9, 1, 2);
    chart.RemoveCurve(9);
    EXPECT_EQ(chart.GetCurveCount(), 2);
    EXPECT_EQ(chart.GetAxes().GetVerticalAxisCount(), 2);
}
