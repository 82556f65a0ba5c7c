// qxrender --page over a form of list and combo boxes: without a view window, and printed, each
// shows its imitation on its rectangle: the list's lines in its fore colour with a focus mark on
// the selected one, the combo's selected text and its button with the down arrow.
#include "../../../viewer/objects/tests/listrecords.h"
#include "pagerunner.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

Bytes ListForm()
{
    SListFields list;
    list.items = "Alpha\r\nBravo\r\nCharlie";
    list.selected = "Bravo";
    list.vertical = 0;
    list.back = 0x00FFFFFF;
    list.fore = 0x000000FF;
    SListRtFields unbound;
    unbound.listId = 0;
    SComboFields combo;
    combo.back = 0x00FFFFFF;
    combo.fore = 0x000000FF;
    SComboRtFields key;
    key.valueId = 0;
    return FormBodyOf(kPageColour, 240, 200,
                      {{"CListBoxRt", ListRtRecord(list, unbound, {20, 20, 140, 100}, "List1")},
                       {"CComboRt", ComboRtRecord(combo, key, {20, 130, 140, 154}, "Combo1")}});
}

class ListPage : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    QImage Render(QStringList options = {}) { return RenderPage(Path("form"), Path("out.png"), options); }
    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    QTemporaryDir m_dir;
};

TEST_F(ListPage, ImitationsOnTheirRectanglesOnScreenAndPrinted)
{
    WriteFile(Path("form"), ListForm());
    for (const bool print : {false, true}) {
        SCOPED_TRACE(print ? "printed" : "on screen");
        const QImage page = Render(print ? QStringList{"--print"} : QStringList{});
        ASSERT_FALSE(page.isNull());
        const QRgb outside = print ? kWhite : kPage;
        EXPECT_EQ(At(page, 10, 60), outside);
        EXPECT_EQ(At(page, 150, 60), outside);
        EXPECT_EQ(At(page, 80, 115), outside);
        // The list: its white background, red lines, and the selected line's focus mark: black
        // dots down its left edge (the sunken edge and 1 inside it), none by the first line.
        EXPECT_EQ(At(page, 130, 90), kWhite);
        int red = 0;
        for (int y = 20; y < 100; ++y)
            for (int x = 20; x < 140; ++x)
                red += At(page, x, y) == kRed;
        EXPECT_GT(red, 30);
        int dots = 0;
        int firstDot = -1;
        for (int y = 23; y < 97; ++y) {
            if (At(page, 23, y) == kBlack) {
                ++dots;
                if (firstDot < 0)
                    firstDot = y;
            }
        }
        EXPECT_GT(dots, 2);
        EXPECT_GT(firstDot, 30); // below the first line
        // The combo: the selected text in red, the button's face and its arrow's tip.
        red = 0;
        for (int y = 130; y < 154; ++y)
            for (int x = 20; x < 120; ++x)
                red += At(page, x, y) == kRed;
        EXPECT_GT(red, 5);
        int arrow = 0;
        // Inside the button's raised box: (123, 132) to (138, 152) less a ring.
        for (int y = 134; y < 150; ++y)
            for (int x = 125; x < 136; ++x)
                arrow += At(page, x, y) == kBlack;
        EXPECT_EQ(arrow, 7 + 5 + 3 + 1);
    }
}

} // namespace
