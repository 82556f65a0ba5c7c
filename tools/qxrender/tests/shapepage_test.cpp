// qxrender --page over forms of highlights and frames: the highlight over the page and over an
// object beneath it at two zooms, a frame's caption set into its top border at the left and the
// right, and the sunken and raised borders at widths 1 and 3.
#include "../../../viewer/objects/tests/drawnrecords.h"
#include "../../../viewer/objects/tests/indicatorrecords.h"
#include "pagerunner.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An indicator object record followed by tag 0 and the highlight value as a single dword.
Bytes Hilite(const char* name, const RECT& rect, DWORD hilite)
{
    CRecordBuilder b;
    IndicatorObjectShare(b, rect, name);
    return b.Tag(0).Dword(hilite);
}

// Back and fore are both blue, so wherever the box shows it reads as solid blue; pen, shadow and
// border are all zero.
Bytes BlueBox(const char* name, const RECT& rect)
{
    CRecordBuilder b;
    ObjectShare(b, rect, 0.0, {}, "1", name);
    SBorderFields f;
    f.back = kBlueRef;
    f.fore = kBlueRef;
    f.penWidth = 0;
    f.hatch = 99;
    f.shadow = 0;
    f.border = 0;
    return BorderShare(b, f);
}

// Fields after tag 0 go in the order the record is read back; the tests below see the red value on
// the top and left of a style 2 frame and the green one on its bottom and right, swapped for style
// 3.
Bytes Frame(const char* name, const RECT& rect, DWORD style, LONG width, const char* text = "",
            DWORD alignment = 0)
{
    CRecordBuilder b;
    IndicatorObjectShare(b, rect, name);
    b.Tag(0).Dword(kWhiteRef).Dword(kRedRef).Int(width).Dword(style).String(text).Dword(alignment).Dword(
        kBlueRef);
    // A negative height, as in a Windows font record, asks for a character height of 14 units.
    FontRecord(b, "DejaVu Sans", -14);
    return b.Dword(kGreenRef);
}

class ShapePage : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    void Write(const Bytes& bytes) const { WriteFile(Path("form"), bytes); }
    QImage Render(QStringList options = {}) { return RenderPage(Path("form"), Path("out.png"), options); }
    // Masks off alpha so pixels compare as 0xRRGGBB.
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    QTemporaryDir m_dir;
};

// The highlight covers 10,10 to 110,60: white under it turns yellow, the blue box beneath turns
// black, and the box and the page outside it keep their colours.
TEST_F(ShapePage, TheHighlightTurnsWhiteYellowAndBlueBlack)
{
    // The highlight comes first in the list: it lies over the box that follows it.
    Write(FormBodyOf(kWhiteRef, 200, 100,
                     {{"CHiliteOb", Hilite("Hi", {10, 10, 110, 60}, 13)},
                      {"CBorderOb", BlueBox("Box", {30, 20, 60, 50})},
                      {"CBorderOb", BlueBox("Outside", {130, 20, 160, 50})}}));
    for (int zoom : {100, 50}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const QImage page = Render({"--zoom", QString::number(zoom)});
        ASSERT_FALSE(page.isNull());
        // Logical coordinates scaled with integer division, so at zoom 50 the point (45,35) is
        // read at (22,17) and (15,15) at (7,7).
        auto at = [&](int x, int y) { return At(page, x * zoom / 100, y * zoom / 100); };
        EXPECT_EQ(at(15, 15), kYellow);
        // (100,55) is still inside the highlight's far corner.
        EXPECT_EQ(at(100, 55), kYellow);
        EXPECT_EQ(at(45, 35), kBlack);
        EXPECT_EQ(at(140, 35), kBlue);
        // (120,35) lies right of the highlight and left of the outside box: plain page.
        EXPECT_EQ(at(120, 35), kWhite);
        EXPECT_EQ(at(45, 70), kWhite);
    }
}

TEST_F(ShapePage, ACaptionInterruptsTheTopBorderAtTheLeftAndTheRight)
{
    // Alignment 0 sets the caption at the left, alignment 2 at the right; both frames are
    // otherwise alike.
    Write(FormBodyOf(kWhiteRef, 300, 200,
                     {{"CRectOb", Frame("Left", {130, 20, 280, 80}, 0, 1, "Pump", 0)},
                      {"CRectOb", Frame("Right", {130, 100, 280, 160}, 0, 1, "Pump", 2)}}));
    const QImage page = Render();
    ASSERT_FALSE(page.isNull());
    for (int top : {20, 100}) {
        SCOPED_TRACE("frame at " + std::to_string(top));
        // The border line lies below the frame's top by 3/8 of the caption's height.
        int line = -1;
        // The first red pixel downwards in any of three columns gives the line; columns near both
        // ends and the middle let the scan find it whichever part the caption interrupts, within
        // 20 rows of the top.
        for (int y = top; y < top + 20 && line < 0; ++y)
            if (At(page, 200, y) == kRed || At(page, 135, y) == kRed || At(page, 275, y) == kRed)
                line = y;
        // The line must sit strictly below the frame's top.
        ASSERT_GT(line, top);
        // Ten rows below the line, column 130 is on the frame's left side.
        EXPECT_EQ(At(page, 130, line + 10), kRed) << "the left side";
        // The caption stands 7 units in, plus 2 of its own margin.
        if (top == 20) {
            // 135 lies before 130 + 7, where the gap starts; 142 is past 130 + 7 + 2, inside the
            // caption's gap; 275 is past the caption.
            EXPECT_EQ(At(page, 135, line), kRed);
            EXPECT_NE(At(page, 142, line), kRed);
            EXPECT_EQ(At(page, 275, line), kRed);
        } else {
            // Mirrored for the right caption: 268 falls in the gap, while 276 lies beyond 280 - 7
            // and is the line again.
            EXPECT_EQ(At(page, 135, line), kRed);
            EXPECT_NE(At(page, 268, line), kRed);
            EXPECT_EQ(At(page, 276, line), kRed);
        }
    }
}

TEST_F(ShapePage, SunkenAndRaisedBordersAtWidthsOneAndThree)
{
    // Style 2 frames are the sunken ones and style 3 the raised ones, each drawn at widths 1 and
    // 3.
    Write(FormBodyOf(kWhiteRef, 120, 180,
                     {{"CRectOb", Frame("S1", {10, 10, 50, 50}, 2, 1)},
                      {"CRectOb", Frame("S3", {60, 10, 100, 50}, 2, 3)},
                      {"CRectOb", Frame("R1", {10, 60, 50, 100}, 3, 1)},
                      {"CRectOb", Frame("R3", {60, 60, 100, 100}, 3, 3)}}));
    const QImage page = Render();
    ASSERT_FALSE(page.isNull());
    struct Pixel
    {
        int x, y;
        QRgb colour;
    };
    // Offsets from each frame's top-left corner; each frame is 40 units square.
    struct Case
    {
        int left, top;
        std::vector<Pixel> pixels;
    };
    // At width 1 the sunken frame is red top and left, green bottom and right, and the raised one
    // swaps them. At width 3 the sunken frame has two red outer columns and a black third one at
    // offset 2, two green rows at the bottom with white at 37; the raised frame is black at its
    // outer bottom and right (39) with red just inside (38).
    const std::vector<Case> cases = {
        {10, 10, {{0, 20, kRed}, {20, 0, kRed}, {20, 39, kGreen}, {39, 20, kGreen}, {20, 20, kWhite}}},
        {60,
         10,
         {{0, 20, kRed},
          {1, 20, kRed},
          {2, 20, kBlack},
          {20, 2, kBlack},
          {20, 39, kGreen},
          {20, 38, kGreen},
          {20, 37, kWhite},
          {37, 20, kWhite},
          {39, 20, kGreen}}},
        {10, 60, {{0, 20, kGreen}, {20, 0, kGreen}, {39, 20, kRed}, {20, 39, kRed}}},
        {60,
         60,
         {{0, 20, kGreen},
          {2, 20, kWhite},
          {20, 1, kGreen},
          {20, 39, kBlack},
          {39, 20, kBlack},
          {38, 20, kRed},
          {20, 20, kWhite}}},
    };
    // Offsets are added to each frame's own corner, so every case checks the same relative points
    // on its own frame.
    for (const Case& c : cases) {
        SCOPED_TRACE("frame at " + std::to_string(c.left) + ", " + std::to_string(c.top));
        for (const Pixel& p : c.pixels)
            EXPECT_EQ(At(page, c.left + p.x, c.top + p.y), p.colour) << p.x << ", " << p.y;
    }
}

} // namespace
