// qxrender --page over a form of gauges, pointers and a graph: the gauge's split with its
// caption across it in inverse colours, a gauge filling from the bottom, the pointer's travel
// from 0 to 100 %, and the graph's frame, dotted grid and labels on the page's colour; at other
// zooms each lands on its rectangle scaled once, the graph's label strip scaled with it.
#include "../../../viewer/objects/tests/indicatorrecords.h"
#include "pagerunner.h"

#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace {

// COLORREFs (0x00BBGGRR).

// A gauge or pointer whose value is a constant, in the range 0 to max.
Bytes Indicator(const char* name, const RECT& rect, SUpDownFields fields, const char* value, const char* max)
{
    CRecordBuilder b;
    IndicatorObjectShare(b, rect, name);
    UpDownShare(b, fields);
    return UpDownRtShare(b, {0, value}, {0, "0"}, {0, max});
}

constexpr RECT kSplit{20, 20, 220, 60};    // inner (21, 21)-(219, 59): 198 wide
constexpr RECT kRising{240, 20, 262, 122}; // inner 20 wide, 100 high
constexpr RECT kGraph{20, 170, 260, 310};

Bytes IndicatorForm()
{
    SUpDownFields gauge;
    gauge.orientation = 0;
    gauge.back = kWhiteRef;
    gauge.fore = kRedRef;
    gauge.showExtra = 1;
    gauge.face = "DejaVu Sans";
    gauge.height = -20;
    SUpDownFields rising = gauge;
    rising.orientation = 3;
    rising.showExtra = 0;
    SUpDownFields pointer = gauge;
    pointer.back = kYellowRef;
    pointer.fore = kBlueRef;
    pointer.showExtra = 0;

    SGraphFields graph;
    graph.xDivisions = 2;
    graph.yDivisions = 2;
    graph.clockwise = 1;
    graph.back = kWhiteRef;
    graph.fore = kBlueRef;
    graph.point = kRedRef;
    graph.pointWidth = 1;
    graph.connect = 1;
    graph.face = "DejaVu Sans";
    graph.height = -12;
    SGraphFormulas limits;
    limits.xMin = {0, "0"};
    limits.xMax = {0, "100"};
    limits.yMin = {0, "0"};
    limits.yMax = {0, "50"};
    CRecordBuilder trend;
    IndicatorObjectShare(trend, kGraph, "Trend");
    GraphShare(trend, graph);
    GraphRtShare(trend, limits);

    return FormBodyOf(kPageColour, 280, 320,
                      {{"CGaugeRt", Indicator("Split", kSplit, gauge, "25", "50")},
                       {"CGaugeRt", Indicator("Rising", kRising, rising, "30", "100")},
                       {"CPointerRt", Indicator("Low", {20, 70, 140, 90}, pointer, "0", "100")},
                       {"CPointerRt", Indicator("Half", {20, 100, 140, 120}, pointer, "50", "100")},
                       {"CPointerRt", Indicator("High", {20, 130, 140, 150}, pointer, "100", "100")},
                       {"CGraphRt", trend}});
}

class IndicatorPage : public ::testing::Test
{
protected:
    IndicatorPage()
    {
        WriteFile(m_dir.filePath("form"), IndicatorForm());
        m_page = RenderPage(m_dir.filePath("form"), m_dir.filePath("out.png"));
    }
    QRgb At(int x, int y) const { return m_page.pixel(x, y) & 0xFFFFFF; }
    // Pixels of the rectangle (right and bottom excluded) that pass the test.
    int Count(const RECT& r, const std::function<bool(QRgb)>& test) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += test(At(x, y)) ? 1 : 0;
        return n;
    }
    int Count(const RECT& r, QRgb colour) const
    {
        return Count(r, [colour](QRgb c) { return c == colour; });
    }

    QTemporaryDir m_dir;
    QImage m_page;
};

TEST_F(IndicatorPage, TheGaugeSplitsAtItsShareWithTheCaptionInInverseColours)
{
    ASSERT_FALSE(m_page.isNull());
    // 25 of 0..50 is 50 %: the left 99 of the 198 inner pixels are filled (the row above the
    // caption shows the split), in the frame of the button text colour.
    EXPECT_EQ(Count({21, 23, 120, 24}, kRed), 99);
    EXPECT_EQ(Count({120, 23, 219, 24}, kWhite), 99);
    EXPECT_EQ(At(20, 20), kBlack);
    EXPECT_EQ(At(219, 59), kBlack);
    EXPECT_EQ(At(19, 40), kPage);
    // One caption runs across the split: light ink in the red part, red ink in the white part,
    // both near the middle, and none towards the ends.
    auto light = [](QRgb c) { return qGreen(c) > 128; };
    auto reddish = [](QRgb c) { return qGreen(c) < 128; };
    EXPECT_GT(Count({90, 24, 120, 58}, light), 20);
    EXPECT_GT(Count({120, 24, 150, 58}, reddish), 20);
    EXPECT_EQ(Count({21, 21, 70, 59}, light), 0);
    EXPECT_EQ(Count({170, 21, 219, 59}, reddish), 0);

    // A gauge filling from the bottom: 30 of its 100 rows.
    EXPECT_EQ(Count({241, 91, 261, 121}, kRed), 20 * 30);
    EXPECT_EQ(Count({241, 21, 261, 91}, kWhite), 20 * 70);
}

TEST_F(IndicatorPage, ThePointerTravelsTheObjectLessItsHeight)
{
    ASSERT_FALSE(m_page.isNull());
    // 120 wide and 20 high: the apex moves 100 pixels from 0 % to 100 %.
    const struct
    {
        const char* name;
        int top, apex;
    } pointers[] = {{"Low", 70, 30}, {"Half", 100, 80}, {"High", 130, 130}};
    for (const auto& p : pointers) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(At(p.apex, p.top), kBlue);
        EXPECT_EQ(At(p.apex, p.top + 15), kYellow);
        EXPECT_EQ(At(p.apex - 10, p.top + 19), kBlue); // the base's ends
        EXPECT_EQ(At(p.apex + 10, p.top + 19), kBlue);
        for (const auto& other : pointers)
            if (other.apex != p.apex) {
                EXPECT_EQ(At(other.apex, p.top + 15), kPage) << other.name;
            }
    }
}

TEST_F(IndicatorPage, TheGraphHasAFrameADottedGridAndLabelsOnThePage)
{
    ASSERT_FALSE(m_page.isNull());
    // The frame stands one text height right of the object's left edge and above its bottom:
    // the strips for the labels.
    int frameLeft = kGraph.left;
    while (frameLeft < kGraph.right && At(frameLeft, kGraph.top) != kBlue)
        ++frameLeft;
    const int strip = frameLeft - kGraph.left;
    ASSERT_GT(strip, 8);
    ASSERT_LT(strip, 30);
    const int frameRight = kGraph.right - 1;
    const int frameBottom = kGraph.bottom - strip - 1;
    // (The zoom hot spot covers the bottom-left corner.)
    for (int y : {kGraph.top, kGraph.top + 60, frameBottom - 20}) {
        EXPECT_EQ(At(frameLeft, y), kBlue) << y;
        EXPECT_EQ(At(frameRight, y), kBlue) << y;
    }
    EXPECT_EQ(At(frameRight, frameBottom), kBlue);
    EXPECT_EQ(At(frameLeft + 40, frameBottom), kBlue);
    EXPECT_EQ(At(frameLeft + 40, frameBottom + 1), kPage);
    EXPECT_EQ(At(frameLeft + 3, kGraph.top + 3), kWhite);

    // One dotted line per inner division, through the middle of each axis: short runs of blue.
    const RECT plot{frameLeft + 1, kGraph.top + 1, frameRight, frameBottom};
    const int middleX = (plot.left + plot.right) / 2;
    const int middleY = (plot.top + plot.bottom) / 2;
    auto dotted = [](int from, int to, const std::function<QRgb(int)>& at) {
        int blue = 0, run = 0, longest = 0;
        for (int i = from; i < to; ++i) {
            run = at(i) == kBlue ? run + 1 : 0;
            blue += run > 0;
            longest = std::max(longest, run);
        }
        return std::pair{blue, longest};
    };
    int gridLines = 0;
    for (int x = plot.left; x < plot.right; ++x) {
        const auto [blue, longest] = dotted(plot.top, plot.bottom, [&](int y) { return At(x, y); });
        if (std::abs(x - middleX) <= 1 && blue > 1) {
            ++gridLines;
            EXPECT_GT(blue, (plot.bottom - plot.top) / 4) << x;
            EXPECT_LT(blue, (plot.bottom - plot.top) * 3 / 4) << x;
            EXPECT_LE(longest, 4) << x;
        } else {
            EXPECT_LE(blue, 1) << "column " << x;
        }
    }
    EXPECT_EQ(gridLines, 1);
    gridLines = 0;
    for (int y = plot.top; y < plot.bottom; ++y) {
        const auto [blue, longest] = dotted(plot.left, plot.right, [&](int x) { return At(x, y); });
        if (std::abs(y - middleY) <= 1 && blue > 1) {
            ++gridLines;
            EXPECT_GT(blue, (plot.right - plot.left) / 4) << y;
            EXPECT_LT(blue, (plot.right - plot.left) * 3 / 4) << y;
            EXPECT_LE(longest, 4) << y;
        } else {
            EXPECT_LE(blue, 1) << "row " << y;
        }
    }
    EXPECT_EQ(gridLines, 1);

    // Labels in blue on the page's colour: 0, 50 and 100 below the plot (left-aligned,
    // centred, right-aligned), 0, 25 and 50 turned along the left edge, with page between.
    auto ink = [](QRgb c) { return qBlue(c) > 128 && qRed(c) < 128; };
    const int below = frameBottom + 1;
    EXPECT_GT(Count({frameLeft, below, frameLeft + 12, kGraph.bottom}, ink), 5);
    EXPECT_GT(Count({middleX - 10, below, middleX + 10, kGraph.bottom}, ink), 5);
    EXPECT_GT(Count({frameRight - 24, below, frameRight + 1, kGraph.bottom}, ink), 5);
    EXPECT_EQ(Count({frameLeft + 16, below, middleX - 16, kGraph.bottom}, ink), 0);
    EXPECT_EQ(Count({middleX + 16, below, frameRight - 30, kGraph.bottom}, ink), 0);
    EXPECT_GT(Count({kGraph.left, kGraph.top, frameLeft, kGraph.top + 20}, ink), 5);
    EXPECT_GT(Count({kGraph.left, middleY - 10, frameLeft, middleY + 10}, ink), 5);
    EXPECT_GT(Count({kGraph.left, frameBottom - 12, frameLeft, frameBottom}, ink), 5);
    EXPECT_EQ(Count({kGraph.left, kGraph.top + 30, frameLeft, middleY - 16}, ink), 0);
    EXPECT_EQ(Count({kGraph.left, middleY + 16, frameLeft, frameBottom - 20}, ink), 0);
    EXPECT_EQ(At(kGraph.left + 1, middleY - 20), kPage);
    // Both Y limits are constants: the zoom hot spot's button lies on the bottom-left corner.
    EXPECT_NE(At(kGraph.left + 8, kGraph.bottom - 8), kPage);
}

// The box of the pixels in the area that are not the page's colour.
QRect Ink(const QImage& image, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) != kPage)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The graph's label strip: from the object's left edge to its frame along the frame's top row.
int GraphStrip(const QImage& image, int zoom)
{
    const QRect ink = Ink(image, QRect(QPoint(kGraph.left, kGraph.top) * zoom / 100,
                                       QPoint(kGraph.right, kGraph.bottom) * zoom / 100 - QPoint(1, 1)));
    int x = ink.left();
    while (x <= ink.right() && (image.pixel(x, ink.top()) & 0xFFFFFF) != kBlue)
        ++x;
    return x - kGraph.left * zoom / 100;
}

TEST(ZoomedIndicatorPage, IndicatorsLandOnTheirRectanglesScaledOnce)
{
    QTemporaryDir dir;
    const QString form = dir.filePath("form"), out = dir.filePath("out.png");
    WriteFile(form, IndicatorForm());
    const int strip = GraphStrip(RenderPage(form, out), 100);
    // What each draws, in form units (right and bottom included): the gauges' frames, the half
    // pointer's triangle, the graph's frame on its top and right.
    const struct
    {
        const char* name;
        QRect drawn;
    } objects[] = {
        {"split gauge", QRect(QPoint(20, 20), QPoint(219, 59))},
        {"rising gauge", QRect(QPoint(240, 20), QPoint(261, 121))},
        {"half pointer", QRect(QPoint(70, 100), QPoint(90, 119))},
    };
    for (int zoom : {50, 200}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const QImage page = RenderPage(form, out, {"--zoom", QString::number(zoom)});
        ASSERT_EQ(page.size(), QSize(280, 320) * zoom / 100);
        // A unit's pen or frame covers up to two pixels at 200 %.
        auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
        auto scaled = [zoom](const QRect& r) {
            return QRect(r.topLeft() * zoom / 100,
                         (r.bottomRight() + QPoint(1, 1)) * zoom / 100 - QPoint(1, 1));
        };
        for (const auto& object : objects) {
            SCOPED_TRACE(object.name);
            const QRect expected = scaled(object.drawn);
            const QRect ink = Ink(page, expected.adjusted(-4, -4, 4, 4));
            EXPECT_TRUE(near(ink.left(), expected.left()) && near(ink.top(), expected.top()) &&
                        near(ink.right(), expected.right()) && near(ink.bottom(), expected.bottom()))
                << "drawn over " << ink.left() << "," << ink.top() << " to " << ink.right() << ","
                << ink.bottom() << ", not " << expected.left() << "," << expected.top() << " to "
                << expected.right() << "," << expected.bottom();
        }
        const QRect graph =
            scaled(QRect(QPoint(kGraph.left, kGraph.top), QPoint(kGraph.right - 1, kGraph.bottom - 1)));
        const QRect ink = Ink(page, graph.adjusted(-4, -4, 4, 4));
        EXPECT_TRUE(near(ink.top(), graph.top()) && near(ink.right(), graph.right()))
            << "the graph's frame at " << ink.top() << " and " << ink.right() << ", not " << graph.top()
            << " and " << graph.right();
        EXPECT_TRUE(near(GraphStrip(page, zoom), strip * zoom / 100))
            << "a strip of " << GraphStrip(page, zoom) << " for " << strip << " at 100";
    }
}

} // namespace
