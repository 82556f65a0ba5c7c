// qxrender --page over a form of straight lines: arrowheads filled at both tips, at 100 % and
// zoomed out, and a line of no length that draws no arrowhead.
#include "../../../viewer/objects/tests/linerecords.h"
#include "pagerunner.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A solid red line of pen width 1 with the arrowheads and height given.
Bytes Line(const char* name, const RECT& rect, DWORD orientation, DWORD arrowhead, WORD height)
{
    CRecordBuilder b;
    LineObjectShare(b, rect, orientation, 1, nullptr, -1, nullptr, -1, name);
    SLineFields f;
    f.penStyle = 0;
    f.penWidth = 1;
    f.fore = kRedRef;
    f.arrowhead = arrowhead;
    f.height = height;
    f.anchorColour = 0xFFFFFFFF;
    return LineShare(b, f);
}

class LinePage : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    QImage Render(QStringList options = {}) { return RenderPage(Path("form"), Path("out.png"), options); }
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    QTemporaryDir m_dir;
};

TEST_F(LinePage, ArrowheadsAreFilledAtBothTips)
{
    // A flat line from (20, 40) to (140, 40) and a falling one from (20, 80) to (140, 140), both
    // with heads of 16 units at both ends; a point with heads.
    WriteFile(Path("form"), FormBodyOf(kPageColour, 200, 180,
                                       {{"CLineOb", Line("Flat", {20, 40, 140, 41}, 6, 3, 16)},
                                        {"CLineOb", Line("Falling", {20, 80, 140, 140}, 0, 3, 16)},
                                        {"CLineOb", Line("Point", {170, 20, 170, 20}, 0, 3, 16)}}));
    for (int zoom : {100, 50}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const QImage page = Render({"--zoom", QString::number(zoom)});
        ASSERT_FALSE(page.isNull());
        auto at = [&](int x, int y) { return At(page, x * zoom / 100, y * zoom / 100); };
        EXPECT_EQ(at(80, 40), kRed) << "the flat line";
        // Inside each head, off the line's row: filled, not just outlined.
        EXPECT_EQ(at(131, 37), kRed);
        EXPECT_EQ(at(131, 43), kRed);
        EXPECT_EQ(at(29, 37), kRed);
        EXPECT_EQ(at(29, 43), kRed);
        EXPECT_EQ(at(80, 34), kPage);
        EXPECT_EQ(at(150, 40), kPage);
        EXPECT_EQ(at(10, 40), kPage);
        // The falling line: inside the heads beside each tip, across the line.
        EXPECT_EQ(at(80, 110), kRed);
        EXPECT_EQ(at(133, 133), kRed);
        EXPECT_EQ(at(128, 139), kRed);
        EXPECT_EQ(at(27, 87), kRed);
        EXPECT_EQ(at(32, 81), kRed);
        EXPECT_EQ(at(60, 80), kPage);
        // A point draws no head around it.
        EXPECT_EQ(at(165, 20), kPage);
        EXPECT_EQ(at(175, 20), kPage);
        EXPECT_EQ(at(170, 15), kPage);
    }
}

} // namespace
