// qxrender --page over circles and arcs: a pie, a chord and an open arc side by side, and circles
// casting their shadows in the four directions, at 100 % and zoomed out.
#include "../../../viewer/objects/tests/shaperecords.h"
#include "pagerunner.h"

#include "gdi/wingdi.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr DWORD kTransparent = 0xFFFFFFFF;

// A quarter of a circle of radius 60 with its centre at (x, 80), bulging to the top-right.
Bytes Quarter(const char* name, LONG x, BYTE wedge, DWORD back)
{
    SArcFields f;
    f.wedge = wedge;
    f.rx = 60;
    f.ry = 60;
    f.dx = 0;
    f.dy = 60;
    f.back = back;
    f.fore = kRedRef;
    f.penWidth = 1;
    return ArcRecord({x, 20, x + 60, 80}, f, name);
}

// A solid blue circle of radius 30 at (x + 30, 130) with a red outline and the shadow style.
Bytes Ball(const char* name, LONG x, WORD shadow)
{
    SCircleFields f;
    f.back = kBlueRef;
    f.fore = kRedRef;
    f.penWidth = 1;
    f.penStyle = 0;
    f.hatch = 99;
    f.shadow = shadow;
    return CircleRecord({x, 100, x + 60, 160}, true, f, name);
}

class ArcPage : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    QImage Render(int zoom)
    {
        return RenderPage(Path("form"), Path("out.png"), {"--zoom", QString::number(zoom)});
    }
    QTemporaryDir m_dir;
};

// Reads the rendered page at logical coordinates.
struct SPage
{
    const QImage& image;
    int zoom;
    QRgb operator()(int x, int y) const { return image.pixel(x * zoom / 100, y * zoom / 100) & 0xFFFFFF; }
    // The colour at the point or a pixel next to it (a curve's pixels may lie either side).
    bool Near(int x, int y, QRgb colour) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((image.pixel(x * zoom / 100 + dx, y * zoom / 100 + dy) & 0xFFFFFF) == colour)
                    return true;
        return false;
    }
};

TEST_F(ArcPage, PieChordAndArc)
{
    WriteFile(Path("form"), FormBodyOf(kWhiteRef, 260, 100,
                                       {{"CArcOb", Quarter("Pie", 20, 1, kYellowRef)},
                                        {"CArcOb", Quarter("Chord", 100, 0, kYellowRef)},
                                        {"CArcOb", Quarter("Open", 180, 0, kTransparent)}}));
    struct Case
    {
        const char* name;
        int cx;
        QRgb insideChord;
        QRgb belowChord;
        bool sides;
    };
    for (int zoom : {100, 50}) {
        const QImage image = Render(zoom);
        ASSERT_FALSE(image.isNull());
        const SPage at{image, zoom};
        for (const Case& c :
             {Case{"pie", 20, kYellow, kYellow, true}, Case{"chord", 100, kYellow, kWhite, false},
              Case{"arc", 180, kWhite, kWhite, false}}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(zoom) + " %");
            const int cy = 80;
            EXPECT_TRUE(at.Near(c.cx + 42, cy - 42, kRed)) << "the curve at 45 degrees";
            EXPECT_TRUE(at.Near(c.cx + 60, cy - 2, kRed)) << "the curve's start";
            EXPECT_EQ(at(c.cx + 36, cy - 36), c.insideChord);
            EXPECT_EQ(at(c.cx + 14, cy - 14), c.belowChord);
            EXPECT_EQ(at(c.cx + 52, cy - 52), kWhite) << "outside the curve";
            EXPECT_EQ(at(c.cx - 10, cy - 30), kWhite) << "the rest of the circle";
            EXPECT_EQ(at(c.cx + 30, cy + 10), kWhite) << "the rest of the circle";
            // Only the pie draws its sides from the centre.
            EXPECT_EQ(at.Near(c.cx + 30, cy, kRed), c.sides);
            EXPECT_EQ(at.Near(c.cx, cy - 30, kRed), c.sides);
        }
    }
}

TEST_F(ArcPage, CircleShadowsFallEachWay)
{
    // Styles 1 to 4 cast the shadow 10 units to the top-left, bottom-right, bottom-left and
    // top-right; 0 casts none.
    WriteFile(Path("form"), FormBodyOf(kWhiteRef, 420, 190,
                                       {{"CCircleOb", Ball("Ball0", 20, 0)},
                                        {"CCircleOb", Ball("Ball1", 100, 1)},
                                        {"CCircleOb", Ball("Ball2", 180, 2)},
                                        {"CCircleOb", Ball("Ball3", 260, 3)},
                                        {"CCircleOb", Ball("Ball4", 340, 4)}}));
    const COLORREF shadowRef = ::GetSysColor(COLOR_BTNSHADOW);
    const QRgb shadow = qRgb(GetRValue(shadowRef), GetGValue(shadowRef), GetBValue(shadowRef)) & 0xFFFFFF;
    ASSERT_NE(shadow, kWhite);
    struct Case
    {
        int x;
        int dx, dy; // the shadow's direction; 0 for none
    };
    for (int zoom : {100, 50}) {
        const QImage image = Render(zoom);
        ASSERT_FALSE(image.isNull());
        const SPage at{image, zoom};
        for (const Case& c :
             {Case{20, 0, 0}, Case{100, -1, -1}, Case{180, 1, 1}, Case{260, -1, 1}, Case{340, 1, -1}}) {
            SCOPED_TRACE("circle at " + std::to_string(c.x) + ", " + std::to_string(zoom) + " %");
            const int cx = c.x + 30, cy = 130;
            EXPECT_EQ(at(cx, cy), kBlue);
            EXPECT_TRUE(at.Near(cx, 100, kRed)) << "the outline";
            if (c.dx == 0) {
                for (int sx : {-1, 1})
                    for (int sy : {-1, 1})
                        EXPECT_EQ(at(cx + 26 * sx, cy + 26 * sy), kWhite);
                continue;
            }
            // 37 units out along the diagonal: off the circle, on its shadow; the corner on the
            // other side stays the page's.
            EXPECT_EQ(at(cx + 26 * c.dx, cy + 26 * c.dy), shadow);
            EXPECT_EQ(at(cx - 26 * c.dx, cy - 26 * c.dy), kWhite);
            EXPECT_EQ(at(cx + 26 * c.dx, cy - 26 * c.dy), kWhite);
            // The shadow lies beneath the circle.
            EXPECT_EQ(at(cx + 15 * c.dx, cy + 15 * c.dy), kBlue);
        }
    }
}

} // namespace
