// qxrender --page over forms of bordered rectangles, texts and pictures: the hidden style, the
// outline at each zoom with its one-pixel pen, the etched border on screen and printed, the
// shadows, text wrapped, aligned, turned and grey when disabled, and the picture layouts with a
// turned picture and its transparent colour.
#include "../../../viewer/objects/tests/drawnrecords.h"
#include "pagerunner.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// COLORREFs (0x00BBGGRR).

Bytes Border(const char* name, const RECT& rect, SBorderFields fields)
{
    CRecordBuilder b;
    ObjectShare(b, rect, 0.0, {}, "1", name);
    return BorderShare(b, fields);
}

SBorderFields Plain(WORD shadow = 0, DWORD style = 0, LONG pen = 1)
{
    SBorderFields f;
    f.back = kYellowRef;
    f.fore = kRedRef;
    f.penWidth = pen;
    f.penStyle = 0;
    f.hatch = 99;
    f.shadow = shadow;
    f.border = style;
    f.hilite = kBlueRef;
    return f;
}

Bytes Text(const char* name, const RECT& rect, const char* text, DWORD alignment, const char* enable = "1",
           double angle = 0.0, const RECT& rotated = {}, const char* face = "DejaVu Sans")
{
    CRecordBuilder b;
    ObjectShare(b, rect, angle, rotated, enable, name);
    SBorderFields f = Plain();
    f.back = 0xFFFFFFFF; // transparent
    f.penWidth = 0;
    BorderShare(b, f);
    b.Tag(1).String(text).Dword(alignment);
    FontRecord(b, face, -14);
    return b.Int(0);
}

Bytes Picture(const char* name, const RECT& rect, DWORD layout, const Bytes& block, DWORD key = 0xFFFFFFFF,
              double angle = 0.0, const RECT& rotated = {})
{
    CRecordBuilder b;
    ObjectShare(b, rect, angle, rotated, "1", name);
    b.Tag(0).Dword(0xFFFFFFFF);
    PictureRecord(b, block, key);
    return b.Dword(layout);
}

class DrawnPage : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    void Write(const Bytes& bytes) const { WriteFile(Path("form"), bytes); }
    // Renders the form with the options; the picture, or a null one on failure.
    QImage Render(QStringList options = {}) { return RenderPage(Path("form"), Path("out.png"), options); }
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    // Pixels in the rectangle that are not the colour.
    static int CountOther(const QImage& image, const QRect& r, QRgb colour)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += At(image, x, y) != colour;
        return n;
    }

    // The smallest rectangle within the area that holds every pixel not of the page colour.
    static QRect InkBox(const QImage& image, const QRect& area)
    {
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (At(image, x, y) != kPage)
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    QTemporaryDir m_dir;
};

TEST_F(DrawnPage, BordersHiddenPlainShadowedAndAtEachZoom)
{
    Write(FormBodyOf(kPageColour, 200, 120,
                     {{"CBorderOb", Border("Hidden", {10, 10, 60, 50}, Plain(2, 0x8000))},
                      {"CBorderOb", Border("Plain", {80, 20, 160, 80}, Plain())},
                      {"CBorderOb", Border("Shadowed", {20, 70, 60, 100}, Plain(2))}}));
    QImage page = Render();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(CountOther(page, QRect(5, 5, 65, 50), kPage), 0) << "0x8000 draws nothing, no shadow either";
    EXPECT_EQ(At(page, 80, 50), kRed);
    EXPECT_EQ(At(page, 81, 50), kYellow);
    EXPECT_EQ(At(page, 159, 50), kRed);
    EXPECT_EQ(At(page, 160, 50), kPage);
    const QRgb shadow = 0x808080;
    EXPECT_EQ(At(page, 65, 105), shadow);
    EXPECT_EQ(At(page, 65, 75), kPage);

    for (int zoom : {75, 50}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        page = Render({"--zoom", QString::number(zoom)});
        ASSERT_FALSE(page.isNull());
        auto d = [zoom](int v) { return v * zoom / 100; };
        // The pen of one unit is one device pixel, the fill right beside it.
        EXPECT_EQ(At(page, d(80), d(50)), kRed);
        EXPECT_EQ(At(page, d(80) + 1, d(50)), kYellow);
        EXPECT_EQ(At(page, d(120), d(20)), kRed);
        EXPECT_EQ(At(page, d(120), d(20) + 1), kYellow);
        EXPECT_EQ(At(page, d(80) - 1, d(50)), kPage);
    }
}

TEST_F(DrawnPage, EtchedOnScreenAndPrinted)
{
    SBorderFields etched = Plain(0, 1, 3);
    Write(FormBodyOf(kPageColour, 200, 120, {{"CBorderOb", Border("Etched", {40, 40, 100, 80}, etched)}}));
    QImage page = Render();
    ASSERT_FALSE(page.isNull());
    // On screen: a 2-unit edge, no outline in the fore colour.
    EXPECT_NE(At(page, 40, 60), kRed);
    EXPECT_NE(At(page, 41, 60), kRed);
    EXPECT_EQ(At(page, 42, 60), kYellow);
    // Printed: two fore-colour frames less the last unit, a highlight frame one unit in.
    page = Render({"--print"});
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(At(page, 40, 60), kRed);
    EXPECT_EQ(At(page, 41, 60), kBlue);
    EXPECT_EQ(At(page, 42, 60), kYellow);
    EXPECT_EQ(At(page, 98, 60), kRed);
    EXPECT_EQ(At(page, 99, 60), kBlue);
    EXPECT_EQ(At(page, 100, 60), kWhite);
}

TEST_F(DrawnPage, TextsWrappedAlignedTurnedAndGrey)
{
    const char* lines = "Pump one Pump two Pump three Pump four";
    Write(FormBodyOf(
        kPageColour, 240, 200,
        {{"CTextOb", Text("Left", {10, 10, 110, 90}, lines, 0)},
         {"CTextOb", Text("Right", {130, 10, 230, 50}, "Tank", 2)},
         {"CTextOb", Text("Grey", {130, 60, 230, 90}, "Tank", 6, "0")},
         {"CTextOb", Text("Turned", {110, 110, 210, 190}, "Turned", 6, "1", 90.0, {130, 140, 190, 160})}}));
    const QImage page = Render();
    ASSERT_FALSE(page.isNull());
    // Wrapped: ink on several lines of the left text, hard by its left edge.
    int rows = 0;
    for (int y = 11; y < 89; ++y)
        rows += CountOther(page, QRect(11, y, 98, 1), kPage) > 0;
    EXPECT_GT(rows, 40);
    EXPECT_GT(CountOther(page, QRect(11, 11, 4, 78), kPage), 0);
    // Right-aligned: ink near the right edge, none at the left.
    EXPECT_GT(CountOther(page, QRect(200, 11, 29, 38), kPage), 0);
    EXPECT_EQ(CountOther(page, QRect(131, 11, 40, 38), kPage), 0);
    // Disabled: no red at all in it.
    int red = 0, ink = 0;
    for (int y = 61; y < 89; ++y)
        for (int x = 131; x < 229; ++x) {
            const QRgb p = At(page, x, y);
            ink += p != kPage;
            red += qRed(p) > qGreen(p) + 60;
        }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(red, 0);
    // Turned a quarter: the ink runs up and down, taller than wide.
    const QRect turned = InkBox(page, QRect(110, 110, 100, 80));
    ASSERT_FALSE(turned.isEmpty());
    EXPECT_GT(turned.height(), 2 * turned.width());
}

TEST_F(DrawnPage, TurnedTextInARasterFaceStaysLevel)
{
    Write(FormBodyOf(kPageColour, 240, 200,
                     {{"CTextOb", Text("Level", {110, 110, 210, 190}, "Turned", 6, "1", 90.0,
                                       {130, 140, 190, 160}, "MS Sans Serif")}}));
    const QImage page = Render();
    ASSERT_FALSE(page.isNull());
    const QRect level = InkBox(page, QRect(110, 110, 100, 80));
    ASSERT_FALSE(level.isEmpty());
    EXPECT_GT(level.width(), 2 * level.height());
}

TEST_F(DrawnPage, PictureLayoutsAndATurnedPictureWithItsKeyColour)
{
    std::vector<uint32_t> framed;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            framed.push_back(x >= 12 && y >= 12 && x < 28 && y < 28 ? 0xFF00FF : 0x00FF00);
    Write(FormBodyOf(kPageColour, 300, 120,
                     {{"CBitmapOb", Picture("TopLeft", {10, 10, 60, 40}, 0, Halves(10, 10))},
                      {"CBitmapOb", Picture("BottomRight", {70, 10, 120, 40}, 2, Halves(10, 10))},
                      {"CBitmapOb", Picture("Centred", {130, 10, 180, 40}, 6, Halves(10, 10))},
                      {"CBitmapOb", Picture("Stretched", {190, 10, 290, 60}, 8, Halves(10, 10))},
                      {"CBitmapOb", Picture("Turned", {20, 60, 80, 120}, 8, Bmp24(40, 40, framed), 0x00FF00FF,
                                            45.0, {30, 70, 70, 110})}}));
    const QImage page = Render();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(At(page, 10, 10), kRed);
    EXPECT_EQ(At(page, 19, 19), kBlue);
    EXPECT_EQ(At(page, 20, 15), kPage);
    EXPECT_EQ(At(page, 110, 30), kRed);
    EXPECT_EQ(At(page, 119, 39), kBlue);
    EXPECT_EQ(At(page, 109, 15), kPage);
    EXPECT_EQ(At(page, 150, 20), kRed);
    EXPECT_EQ(At(page, 159, 29), kBlue);
    EXPECT_EQ(At(page, 149, 20), kPage);
    EXPECT_EQ(At(page, 190, 10), kRed);
    EXPECT_EQ(At(page, 238, 35), kRed);
    EXPECT_EQ(At(page, 241, 35), kBlue);
    EXPECT_EQ(At(page, 289, 59), kBlue);
    // Turned: the key-coloured middle shows the page, the green frame is turned, and the
    // corners of its bounding box are the page's.
    EXPECT_EQ(At(page, 50, 90), kPage);
    EXPECT_EQ(At(page, 50, 65), kGreen);
    EXPECT_EQ(At(page, 25, 90), kGreen);
    EXPECT_EQ(At(page, 22, 62), kPage);
}

} // namespace
