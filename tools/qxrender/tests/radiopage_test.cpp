// qxrender --page over radio groups and check boxes, which have no windows there: owner-drawn
// items show their state pictures, the checked one for the item of the group's value and for a
// checked box, on the page, printed and at half size; system-drawn ones draw the standard glyphs.
#include "../../../viewer/objects/tests/radiorecords.h"
#include "pagerunner.h"

#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// The checked picture is kGreen, the unchecked one kRed.

QRgb At(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

int CountOther(const QImage& image, const QRect& area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += At(image, x, y) != colour;
    return count;
}

class RadioPage : public ::testing::Test
{
protected:
    Bytes Form(DWORD style, bool pictures)
    {
        SRadioButtonFields f;
        f.style = style;
        if (pictures) {
            f.checked = RadioCheckedPicture();
            f.unchecked = RadioUncheckedPicture();
        }
        // Three rows of 30 from y 20; a box 24 high beside them. No text: the glyphs stand alone.
        const RadioChoices choices = {{"", 0}, {"", 5}, {"", 9}};
        return FormBodyOf(kPageColour, 240, 120,
                          {{"CRadioRt", RadioRtRecord(RadioObRecord({10, 20, 110, 110}, choices, f), 5, 0)},
                           {"CCheckRt", CheckRtRecord(CheckObRecord({130, 20, 230, 44}, "", 3, f), 1, 0)}});
    }
    QImage Render(const Bytes& form, const QStringList& options = {})
    {
        WriteFile(m_dir.filePath("form"), form);
        return RenderPage(m_dir.filePath("form"), m_dir.filePath("out.png"), options);
    }

    QTemporaryDir m_dir;
};

TEST_F(RadioPage, OwnerDrawnItemsShowTheirStatePictures)
{
    for (const bool printing : {false, true}) {
        SCOPED_TRACE(printing ? "printed" : "on screen");
        const QImage page =
            Render(Form(kRadioOwnerDrawn, true), printing ? QStringList{"--print"} : QStringList{});
        ASSERT_FALSE(page.isNull());
        // Without text a 16 x 16 box stands in the middle of its row, one unit low: rows of 30
        // from 20, the box from x 52.
        EXPECT_EQ(At(page, 60, 36), kRed);
        EXPECT_EQ(At(page, 60, 66), kGreen) << "the item of value 5";
        EXPECT_EQ(At(page, 60, 96), kRed);
        // The box: its rectangle moved up and left by one, the box moved back.
        EXPECT_EQ(At(page, 180, 32), kGreen);
        // Around the pictures the objects' white back colour.
        EXPECT_EQ(At(page, 40, 36), kWhite);
        EXPECT_EQ(At(page, 5, 36), printing ? kWhite : kPage);
    }
    // At half size the same pictures on the halved rows.
    const QImage half = Render(Form(kRadioOwnerDrawn, true), {"--zoom", "50"});
    ASSERT_FALSE(half.isNull());
    EXPECT_EQ(At(half, 30, 33), kGreen);
    EXPECT_EQ(At(half, 30, 18), kRed);
}

TEST_F(RadioPage, WithoutPicturesTheStandardGlyphsAreDrawn)
{
    for (const DWORD style : {kRadioOwnerDrawn, kRadioSystemDrawn}) {
        SCOPED_TRACE(style);
        const QImage page = Render(Form(style, false), {"--print"});
        ASSERT_FALSE(page.isNull());
        // A glyph of 13 in each row and in the box, nothing of the pictures' colours.
        for (int row = 0; row < 3; ++row)
            EXPECT_GT(CountOther(page, QRect(53, 20 + 30 * row + 8, 14, 14), kWhite), 0) << row;
        EXPECT_GT(CountOther(page, QRect(173, 26, 14, 14), kWhite), 0);
        EXPECT_NE(At(page, 60, 66), kGreen);
        // The checked item differs from the unchecked ones.
        EXPECT_NE(page.copy(53, 58, 14, 14), page.copy(53, 28, 14, 14));
    }
}

} // namespace
