// qxrender --page over connectors: arrowheads filled at both tips and the caption on the page
// colour at the middle of the path, at 100 % and zoomed out; a connector of no length draws no
// caption.
#include "../../../viewer/objects/tests/connectrecords.h"
#include "pagerunner.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A red connector of pen width 1 through the absolute points, heads of 16 units at both ends,
// captioned in red (the caption's ForeColor is the connector's), untied.
Bytes Connector(const char* name, const std::vector<POINT>& points, const char* text)
{
    RECT box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const POINT& p : points) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    const POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    SPolyFields poly;
    poly.penStyle = 0;
    poly.penWidth = 1;
    poly.fore = kRedRef;
    poly.arrowhead = 3;
    poly.height = 16;
    poly.hatch = 99;
    poly.shadow = 0;
    poly.points.clear();
    for (const POINT& p : points)
        poly.points.push_back({p.x - centre.x, p.y - centre.y});
    SConnectFields f;
    f.name = name;
    f.startTie = nullptr;
    f.anchorColour = 0xFFFFFFFF;
    f.text = text;
    f.alignment = 6;
    f.fore = kRedRef;
    return ConnectRecord(true, f, poly, box);
}

class ConnectPage : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    QImage Render(QStringList options = {}) { return RenderPage(Path("form"), Path("out.png"), options); }
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    // How many pixels of the area are not of the page colour: zoomed out, the caption's text is
    // shrunk onto the page and its edges blend with it.
    static int Marked(const QImage& image, const QRect& area)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += At(image, x, y) != kPage ? 1 : 0;
        return count;
    }
    QTemporaryDir m_dir;
};

TEST_F(ConnectPage, ArrowheadsAtBothTipsAndTheCaptionAtTheMiddle)
{
    // A flat connector from (20, 60) to (300, 60): one segment, its middle at (160, 60). Beside
    // it a bent one, (20, 140) to (100, 140) to (100, 180) to (300, 180): lengths 80, 40 and
    // 200, half of 320 is passed on the last segment, whose middle is (200, 180).
    WriteFile(Path("form"),
              FormBodyOf(kPageColour, 320, 220,
                         {{"CConnectOb", Connector("Flat", {{20, 60}, {300, 60}}, "MMMM")},
                          {"CConnectOb",
                           Connector("Bent", {{20, 140}, {100, 140}, {100, 180}, {300, 180}}, "MMMM")}}));
    for (int zoom : {100, 50}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const QImage page = Render({"--zoom", QString::number(zoom)});
        ASSERT_FALSE(page.isNull());
        auto at = [&](int x, int y) { return At(page, x * zoom / 100, y * zoom / 100); };
        auto area = [&](int l, int t, int r, int b) {
            return QRect(QPoint(l * zoom / 100, t * zoom / 100),
                         QPoint(r * zoom / 100 - 1, b * zoom / 100 - 1));
        };
        EXPECT_EQ(at(60, 60), kRed) << "the path";
        // Inside each head, off the path's row: filled, not just outlined.
        EXPECT_EQ(at(291, 57), kRed);
        EXPECT_EQ(at(291, 63), kRed);
        EXPECT_EQ(at(29, 57), kRed);
        EXPECT_EQ(at(29, 63), kRed);
        EXPECT_EQ(at(291, 52), kPage);
        EXPECT_EQ(at(310, 60), kPage);
        EXPECT_EQ(at(10, 60), kPage);
        // The bent one: heads at (20, 140) pointing left and (300, 180) pointing right.
        EXPECT_EQ(at(29, 137), kRed);
        EXPECT_EQ(at(291, 183), kRed);
        EXPECT_EQ(at(100, 160), kRed);

        // The caption: text above and below the path's row about the middle, nothing of it
        // far along the path; the path's row is cut where the page colour fills the caption.
        EXPECT_GT(Marked(page, area(140, 50, 180, 58)), 0);
        EXPECT_GT(Marked(page, area(140, 63, 180, 70)), 0);
        EXPECT_EQ(Marked(page, area(60, 50, 100, 58)), 0);
        EXPECT_EQ(Marked(page, area(220, 50, 260, 58)), 0);
        EXPECT_GT(Marked(page, area(180, 170, 220, 178)), 0);
        EXPECT_EQ(Marked(page, area(120, 170, 150, 178)), 0);
        EXPECT_EQ(Marked(page, area(40, 130, 80, 138)), 0) << "none on the first segment";
    }
}

TEST_F(ConnectPage, AConnectorOfNoLengthDrawsNoCaption)
{
    // Three equal points with a caption and heads; a flat connector beside it shows the caption
    // that a path with a middle gets.
    WriteFile(Path("form"),
              FormBodyOf(kPageColour, 320, 120,
                         {{"CConnectOb", Connector("Dot", {{80, 60}, {80, 60}, {80, 60}}, "MMMM")},
                          {"CConnectOb", Connector("Flat", {{180, 60}, {300, 60}}, "MMMM")}}));
    const QImage page = Render();
    ASSERT_FALSE(page.isNull());
    EXPECT_LE(Marked(page, QRect(40, 40, 80, 40)), 1) << "at most the point itself";
    EXPECT_GT(Marked(page, QRect(220, 50, 40, 8)), 0);
}

} // namespace
