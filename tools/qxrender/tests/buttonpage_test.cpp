// qxrender --page over push buttons: printed, a button shows its face as the imitation (the
// raised box, the caption in its colour, no focus mark); on screen at 100 and 50 % on its
// rectangle.
#include "../../../viewer/objects/tests/buttonrecords.h"
#include "pagerunner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

Bytes Button(const char* name, const RECT& rect)
{
    SButtonFields f;
    f.text = "&OK";
    f.back = kYellowRef;
    f.fore = kBlueRef;
    f.face = "DejaVu Sans";
    f.fontHeight = -14;
    SButtonAction a;
    a.type = 2;
    a.gotoPath = "Next.frm";
    return ButtonRecord(rect, a, f, 3, name);
}

class ButtonPage : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    QImage Render(QStringList options = {}) { return RenderPage(Path("form"), Path("out.png"), options); }
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    // The pixels of caption ink (blue) in the rectangle.
    static int Ink(const QImage& image, const CRect& r)
    {
        int ink = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                ink += qBlue(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) < 128;
        return ink;
    }
    QTemporaryDir m_dir;
};

TEST_F(ButtonPage, PrintedTheFaceIsTheImitation)
{
    WriteFile(Path("form"),
              FormBodyOf(kWhiteRef, 200, 100, {{"CBtnRteOb", Button("Go", {20, 20, 140, 60})}}));
    const QImage page = Render({"--print"});
    ASSERT_FALSE(page.isNull());
    // The face in its back colour, the raised box's bottom and right edges dark, the caption
    // within the frame, the page white around.
    EXPECT_EQ(At(page, 26, 26), kYellow);
    EXPECT_EQ(At(page, 134, 54), kYellow);
    EXPECT_EQ(qRed(page.pixel(139, 40)) < 128, true);
    EXPECT_EQ(qRed(page.pixel(80, 59)) < 128, true);
    EXPECT_EQ(At(page, 10, 10), kWhite);
    EXPECT_EQ(At(page, 150, 70), kWhite);
    EXPECT_GT(Ink(page, CRect(24, 24, 136, 56)), 10);
    EXPECT_EQ(Ink(page, CRect(0, 0, 200, 20)), 0);
}

TEST_F(ButtonPage, OnScreenAtTwoZoomsOnItsRectangle)
{
    WriteFile(Path("form"),
              FormBodyOf(kWhiteRef, 200, 100, {{"CBtnRteOb", Button("Go", {20, 20, 140, 60})}}));
    for (int zoom : {100, 50}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const QImage page = Render({"--zoom", QString::number(zoom)});
        ASSERT_FALSE(page.isNull());
        auto at = [&](int x, int y) { return At(page, x * zoom / 100, y * zoom / 100); };
        EXPECT_EQ(at(28, 28), kYellow);
        EXPECT_EQ(at(10, 10), kWhite);
        EXPECT_EQ(at(150, 70), kWhite);
        // Inside the face something of the caption shows (shrunk below 100 %: darker pixels).
        int marks = 0;
        for (int y = 26 * zoom / 100; y < 54 * zoom / 100; ++y)
            for (int x = 26 * zoom / 100; x < 134 * zoom / 100; ++x)
                marks += At(page, x, y) != kYellow;
        EXPECT_GT(marks, 5);
    }
}

} // namespace
