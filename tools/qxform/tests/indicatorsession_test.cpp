// qxform sessions over a gauge and graphs: the gauge following its variable through 25, -5, 75
// and NaN of 0..50 (its split in the rendered page), the graph's sampling with duplicates judged
// by the ranges, its clearing, a script's XMaxEq, the zoom hot spot from 0.5 to 0.2 and back, and
// a record over them that writes and stores nothing.
#include "../../../viewer/objects/tests/indicatorrecords.h"
#include "sessionrunner.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlue = 0x0000FF;

// COLORREFs (0x00BBGGRR).
constexpr DWORD kWhiteRef = 0x00FFFFFF;
constexpr DWORD kRedRef = 0x000000FF;
constexpr DWORD kBlueRef = 0x00FF0000;

constexpr RECT kGauge{10, 10, 112, 32}; // inner (11, 11)-(111, 31): 100 pixels wide
constexpr RECT kTrend{10, 50, 250, 200};

// Gauge on variable 12 in 0..50; Trend samples X 20 and Y 21 in 1000..1010 and 100..101 and is
// cleared by variable 22; Zoom keeps its defaults but for Y 0..0.5.
Bytes IndicatorForm()
{
    SUpDownFields bar;
    bar.orientation = 0;
    bar.back = kWhiteRef;
    bar.fore = kRedRef;
    bar.showExtra = 0;
    CRecordBuilder gauge;
    IndicatorObjectShare(gauge, kGauge, "Gauge");
    UpDownShare(gauge, bar);
    UpDownRtShare(gauge, {12, "$"}, {0, "0"}, {0, "50"});

    SGraphFields plot;
    plot.xDivisions = 2;
    plot.yDivisions = 2;
    plot.clockwise = 1;
    plot.back = kWhiteRef;
    plot.fore = kBlueRef;
    plot.point = kRedRef;
    plot.pointWidth = 5; // marks that can be counted
    plot.connect = 0;
    SGraphFormulas samples;
    samples.xValue = {20, "$"};
    samples.yValue = {21, "$"};
    samples.xMin = {0, "1000"};
    samples.xMax = {0, "1010"};
    samples.yMin = {0, "100"};
    samples.yMax = {0, "101"};
    samples.clear = {22, "$"};
    CRecordBuilder trend;
    IndicatorObjectShare(trend, kTrend, "Trend");
    GraphShare(trend, plot);
    GraphRtShare(trend, samples);

    SGraphFormulas zoomed;
    zoomed.yMin = {0, "0"};
    zoomed.yMax = {0, "0.5"};
    CRecordBuilder zoom;
    IndicatorObjectShare(zoom, {10, 210, 130, 290}, "Zoom");
    GraphShare(zoom, plot);
    GraphRtShare(zoom, zoomed);

    return FormBodyOf(kPageColour, 260, 300, {{"CGaugeRt", gauge}, {"CGraphRt", trend}, {"CGraphRt", zoom}});
}

// The variables of the form, before start.
const char* const kVariables = "var 12 double mask 0x4 25\n"
                               "var 20 double mask 0x1 1001\n"
                               "var 21 double mask 0x1 100.1\n"
                               "var 22 long mask 0x2 0\n";

class IndicatorSession : public SessionFixture
{
protected:
    int Run(const std::string& session)
    {
        Write("form", IndicatorForm());
        return SessionFixture::Run(session);
    }
    QImage Page(const char* name) const { return QImage(Path(name)); }
    // The gauge's filled pixels along a row of its inner rectangle: its percentage.
    static int Filled(const QImage& page)
    {
        int n = 0;
        for (int x = kGauge.left + 1; x < kGauge.right - 1; ++x)
            n += (page.pixel(x, 20) & 0xFFFFFF) == kRed;
        return n;
    }
    // How far the middle of the red pixels in the trend's rectangle lies right of its frame.
    static double MarkOffset(const QImage& page)
    {
        int frame = kTrend.left;
        while (frame < kTrend.right && (page.pixel(frame, kTrend.top) & 0xFFFFFF) != kBlue)
            ++frame;
        long sum = 0, n = 0;
        for (int y = kTrend.top; y < kTrend.bottom; ++y)
            for (int x = kTrend.left; x < kTrend.right; ++x)
                if ((page.pixel(x, y) & 0xFFFFFF) == kRed)
                    sum += x, ++n;
        return n == 0 ? -1.0 : double(sum) / double(n) - frame;
    }
    // The red point marks in the trend's rectangle, as groups of touching pixels.
    static int Marks(const QImage& page)
    {
        const int w = kTrend.right - kTrend.left;
        const int h = kTrend.bottom - kTrend.top;
        std::vector<bool> seen(size_t(w * h), false);
        auto red = [&](int x, int y) {
            return (page.pixel(kTrend.left + x, kTrend.top + y) & 0xFFFFFF) == kRed;
        };
        int marks = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (seen[size_t(y * w + x)] || !red(x, y))
                    continue;
                ++marks;
                std::vector<std::pair<int, int>> todo{{x, y}};
                seen[size_t(y * w + x)] = true;
                while (!todo.empty()) {
                    const auto [cx, cy] = todo.back();
                    todo.pop_back();
                    for (const auto& [nx, ny] :
                         {std::pair{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}})
                        if (nx >= 0 && ny >= 0 && nx < w && ny < h && !seen[size_t(ny * w + nx)] &&
                            red(nx, ny)) {
                            seen[size_t(ny * w + nx)] = true;
                            todo.emplace_back(nx, ny);
                        }
                }
            }
        return marks;
    }
};

TEST_F(IndicatorSession, TheGaugeFollowsItsVariableClampedAndNaNAtZero)
{
    ASSERT_EQ(Run(std::string(kVariables) + "start\n"
                                            "render 25.png\n"
                                            "set 12 -5\n"
                                            "pump\n"
                                            "render -5.png\n"
                                            "set 12 75\n"
                                            "pump\n"
                                            "render 75.png\n"
                                            "set 12 nan\n"
                                            "pump\n"
                                            "var 12\n"
                                            "render nan.png\n"
                                            "get Gauge Minimum\n"
                                            "get Gauge Maximum\n"
                                            "get Gauge Orientation\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {"var 12 nan", "Gauge.Minimum = 0", "Gauge.Maximum = 50",
                                               "Gauge.Orientation = 0"};
    EXPECT_EQ(m_out, expected);
    // 25 of 0..50 fills half of the 100 inner pixels; below and above the range nothing and
    // all; NaN nothing.
    const struct
    {
        const char* picture;
        int filled;
    } steps[] = {{"25.png", 50}, {"-5.png", 0}, {"75.png", 100}, {"nan.png", 0}};
    for (const auto& s : steps) {
        const QImage page = Page(s.picture);
        ASSERT_FALSE(page.isNull()) << s.picture;
        EXPECT_EQ(Filled(page), s.filled) << s.picture;
        EXPECT_EQ(page.pixel(kGauge.right - 2, 20) & 0xFFFFFF, s.filled == 100 ? kRed : kWhite) << s.picture;
    }
}

TEST_F(IndicatorSession, TheGraphSamplesInTheReplayPassAndDropsDuplicatesByTheRanges)
{
    // One hundredth of the ranges is 0.1 in X and 0.01 in Y; of the maxima it would be 10.1
    // and 1.01, and every point after the second would be dropped.
    ASSERT_EQ(Run(std::string(kVariables) + "start\n"
                                            "pump 1\n"
                                            "set 20 1003\nset 21 100.3\npump 1\n"
                                            "set 20 1003.05\nset 21 100.305\npump 1\n" // a duplicate
                                            "set 20 1006\nset 21 100.6\npump 1\n"
                                            "pump 1\n"                          // the same again
                                            "set 20 1008\nset 21 100.8\npump\n" // no sample
                                            "render three.png\n"
                                            "pump 1\n"
                                            "render four.png\n"
                                            "set 22 1\npump\n" // the clear condition waits for a sample pass
                                            "render still.png\n"
                                            "pump 1\n" // cleared, then this pass's own sample
                                            "set 22 0\n"
                                            "render one.png\n"
                                            "cleardata\n"
                                            "render none.png\n"),
              0)
        << m_err;
    EXPECT_TRUE(m_out.empty());
    const struct
    {
        const char* picture;
        int marks;
    } steps[] = {{"three.png", 3}, {"four.png", 4}, {"still.png", 4}, {"one.png", 1}, {"none.png", 0}};
    for (const auto& s : steps) {
        const QImage page = Page(s.picture);
        ASSERT_FALSE(page.isNull()) << s.picture;
        EXPECT_EQ(Marks(page), s.marks) << s.picture;
    }
}

TEST_F(IndicatorSession, XMaxEqByScriptAndTheZoomFromHalfToAFifthAndBack)
{
    ASSERT_EQ(Run(std::string(kVariables) + "start\n"
                                            "pump 1\n"
                                            "get Trend XMaxEq\n"
                                            "render narrow.png\n"
                                            "put Trend XMaxEq 1020\n"
                                            "get Trend XMaxEq\n"
                                            "render wide.png\n"
                                            "set 20 1015\nset 21 100.5\npump 1\n" // in the new range
                                            "render wider.png\n"
                                            "get Zoom YMaxEq\n"
                                            "hotspot Zoom 27933 upper\n"
                                            "get Zoom YMaxEq\n"
                                            "get Zoom YMinEq\n"
                                            "hotspot Zoom 27933 lower\n"
                                            "get Zoom YMaxEq\n"
                                            "hotspot Zoom 27933 lower\n"
                                            "get Zoom YMaxEq\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {
        "Trend.XMaxEq = 1010", "Trend.XMaxEq = 1020", "Zoom.YMaxEq = 0.5", "Zoom.YMaxEq = 0.2",
        "Zoom.YMinEq = 0",     "Zoom.YMaxEq = 0.5",   "Zoom.YMaxEq = 1",
    };
    EXPECT_EQ(m_out, expected);
    // The put repaints with the new X max at once: the point at 1001 comes half as far from
    // the plot's left edge; the next sample pass takes a point beyond the old range.
    const double narrow = MarkOffset(Page("narrow.png"));
    const double wide = MarkOffset(Page("wide.png"));
    EXPECT_GT(narrow, 15.0);
    EXPECT_NEAR(wide, narrow / 2, 1.0);
    EXPECT_EQ(Marks(Page("wider.png")), 2);
}

TEST_F(IndicatorSession, ARecordOverTheIndicatorsWritesAndStoresNothing)
{
    ASSERT_EQ(Run(std::string(kVariables) + "start\n"
                                            "pump 1\n"
                                            "set 12 30\n"
                                            "set 20 1005\n"
                                            "pump 1\n"
                                            "hotspot Zoom 27933 upper\n"
                                            "record\n"
                                            "guievent\n"
                                            "record\n"
                                            "var 12\n"
                                            "var 20\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {"record 1", "record 1", "var 12 30", "var 20 1005"};
    EXPECT_EQ(m_out, expected);
}

TEST_F(IndicatorSession, APumpFlagIsZeroOrOne)
{
    EXPECT_EQ(Run("start\npump 0\npump 2\n"), 2);
    EXPECT_NE(m_err.find(":3: pump takes 0 or 1"), std::string::npos) << m_err;
}

} // namespace
