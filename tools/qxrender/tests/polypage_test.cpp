// qxrender --page over polygons: the shadow of each style beside its square, none for an open
// polyline, and a hatched square turned by 45 degrees whose hatch fills the turned outline and
// nothing beyond it, at 100 % and zoomed out.
#include "../../../viewer/objects/tests/polyrecords.h"
#include "pagerunner.h"

#include "gdi/wingdi.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A polyline record of the points (relative to the centre of `shape`), red with a pen of 1 over
// a blue fill; turned by `angle` about that centre when it is not 0.
Bytes Poly(const char* name, const RECT& rect, std::vector<POINT> points, WORD shadow, WORD hatch = 99,
           double angle = 0.0, const RECT& shape = {})
{
    SPolyFields f;
    f.penStyle = 0;
    f.penWidth = 1;
    f.back = kBlueRef;
    f.fore = kRedRef;
    f.arrowhead = 0;
    f.hatch = hatch;
    f.shadow = shadow;
    f.points = std::move(points);
    CRecordBuilder b;
    b.Tag(99);
    PolyObjectShare(b, rect, EPolyLegacy::Marker, true, name, angle, shape);
    return PolyShare(b, f);
}

// A closed square of side 60 with its left edge at x, over y 30 to 90.
Bytes Square(const char* name, LONG x, WORD shadow)
{
    return Poly(name, {x, 30, x + 60, 90}, {{-30, -30}, {30, -30}, {30, 30}, {-30, 30}, {-30, -30}}, shadow);
}

class PolyPage : public ::testing::Test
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
};

TEST_F(PolyPage, ShadowsFallByTheirStyle)
{
    // Styles 1, 3 and 4 cast the shadow to the top-left, bottom-left and top-right; 2 and any
    // other style to the bottom-right; 0 none. An open polyline casts none whatever its style.
    WriteFile(Path("form"), FormBodyOf(kWhiteRef, 720, 200,
                                       {{"CPolyLineOb", Square("None", 20, 0)},
                                        {"CPolyLineOb", Square("UpLeft", 120, 1)},
                                        {"CPolyLineOb", Square("DownRight", 220, 2)},
                                        {"CPolyLineOb", Square("DownLeft", 320, 3)},
                                        {"CPolyLineOb", Square("UpRight", 420, 4)},
                                        {"CPolyLineOb", Square("Other", 520, 7)},
                                        {"CPolyLineOb", Poly("Open", {620, 30, 680, 90},
                                                             {{-30, -30}, {30, -30}, {30, 30}}, 2)}}));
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
        for (const Case& c : {Case{20, 0, 0}, Case{120, -1, -1}, Case{220, 1, 1}, Case{320, -1, 1},
                              Case{420, 1, -1}, Case{520, 1, 1}}) {
            SCOPED_TRACE("square at " + std::to_string(c.x) + ", " + std::to_string(zoom) + " %");
            const int cx = c.x + 30, cy = 60;
            EXPECT_EQ(at(cx, cy), kBlue);
            EXPECT_EQ(at(cx, 30), kRed) << "the outline";
            if (c.dx == 0) {
                for (int sx : {-1, 1})
                    for (int sy : {-1, 1})
                        EXPECT_EQ(at(cx + 36 * sx, cy + 36 * sy), kWhite);
                continue;
            }
            // 6 units off the square's corner on the shadow's side, 6 off the other corners.
            EXPECT_EQ(at(cx + 36 * c.dx, cy + 36 * c.dy), shadow);
            EXPECT_EQ(at(cx + 36 * c.dx, cy + 20 * c.dy), shadow) << "beside the square";
            EXPECT_EQ(at(cx - 36 * c.dx, cy - 36 * c.dy), kWhite);
            EXPECT_EQ(at(cx + 36 * c.dx, cy - 36 * c.dy), kWhite);
            EXPECT_EQ(at(cx - 36 * c.dx, cy + 36 * c.dy), kWhite);
            // The shadow lies beneath the square.
            EXPECT_EQ(at(cx + 25 * c.dx, cy + 25 * c.dy), kBlue);
        }
        SCOPED_TRACE("open polyline at " + std::to_string(zoom) + " %");
        EXPECT_EQ(at(650, 35), kWhite) << "not filled";
        EXPECT_EQ(at(686, 96), kWhite) << "no shadow";
        EXPECT_EQ(at(686, 60), kWhite) << "no shadow";
    }
}

TEST_F(PolyPage, ATurnedHatchedPolygonIsHatchedWithinItsTurnedOutline)
{
    // A square of side 80 about (100, 100) turned by 45 degrees: a diamond whose corners lie 56.6
    // from the centre along the axes. Hatched horizontally in red over blue; its shadow style is
    // set, but a turned polygon casts none.
    WriteFile(Path("form"),
              FormBodyOf(kWhiteRef, 200, 200,
                         {{"CPolyLineOb", Poly("Diamond", {43, 43, 157, 157},
                                               {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}, {-40, -40}}, 2,
                                               HS_HORIZONTAL, 45.0, {60, 60, 140, 140})}}));
    for (int zoom : {100, 50}) {
        SCOPED_TRACE(std::to_string(zoom) + " %");
        const QImage image = Render(zoom);
        ASSERT_FALSE(image.isNull());
        const SPage at{image, zoom};
        int red = 0, blue = 0, other = 0, outside = 0;
        for (int y = 30; y < 170; ++y) {
            for (int x = 30; x < 170; ++x) {
                const int d = std::abs(x - 100) + std::abs(y - 100); // from the centre along the axes
                const QRgb colour = at(x, y);
                if (d <= 50) {
                    // Inside the diamond and clear of its outline: hatch lines and ground only.
                    (colour == kRed ? red : colour == kBlue ? blue : other) += 1;
                } else if (d >= 62 && colour != kWhite) {
                    ++outside;
                }
            }
        }
        EXPECT_EQ(other, 0) << "the fill reaches the turned outline";
        EXPECT_GT(red, 0) << "hatch lines";
        EXPECT_GT(blue, red) << "the ground between them";
        EXPECT_EQ(outside, 0) << "nothing beyond the outline, no shadow";
        // The hatch runs level inside the diamond: a device row that is red at the centre is red
        // from 40 units left of it to 40 right.
        auto device = [&](int v) { return v * zoom / 100; };
        int row = -1;
        for (int y = device(90); y <= device(110) && row < 0; ++y)
            if ((image.pixel(device(100), y) & 0xFFFFFF) == kRed)
                row = y;
        ASSERT_GE(row, 0);
        for (int x = device(60); x <= device(140); ++x)
            EXPECT_EQ(image.pixel(x, row) & 0xFFFFFF, kRed) << x;
        // Its corners are drawn: the outline reaches 56.6 units out along each axis.
        auto redBetween = [&](int from, int to, bool across) {
            for (int v = device(from); v <= device(to); ++v)
                if ((image.pixel(across ? v : device(100), across ? device(100) : v) & 0xFFFFFF) == kRed)
                    return true;
            return false;
        };
        EXPECT_TRUE(redBetween(154, 159, true)) << "the right corner";
        EXPECT_TRUE(redBetween(41, 46, false)) << "the top corner";
    }
}

} // namespace
