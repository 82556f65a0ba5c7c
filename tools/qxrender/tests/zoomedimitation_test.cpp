// qxrender --page at zooms other than 100: the imitation of a window-backed object (white,
// framed in black) lands on the object's rectangle scaled once by the view's mapping.
#include "pagerunner.h"
#include "recordbuilder.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ZoomedPage, ImitationsLandOnTheirObjectsRectangle)
{
    // The object at 40,20 to 120,80 of a 200 x 120 page. A hosted control without a control
    // (its state block empty) draws the same imitation.
    const RECT place{40, 20, 120, 80};
    const Bytes ocx = CRecordBuilder().Raw(HyperCtrlRecordOf("Ocx", place)).Tag(0).Dword(0); // no state bytes
    const std::pair<std::string, Bytes> objects[] = {
        {"CHyperCtrl", HyperCtrlRecordOf("Edit", place)},
        {"CHyperOcx", ocx},
    };
    QTemporaryDir dir;
    const QString form = dir.filePath("form"), out = dir.filePath("out.png");
    for (const auto& object : objects) {
        WriteFile(form, FormBodyOf(kPageColour, 200, 120, {object}));
        for (int zoom : {50, 100, 200}) {
            SCOPED_TRACE(object.first + " at zoom " + std::to_string(zoom));
            const QImage image = RenderPage(form, out, {"--zoom", QString::number(zoom)});
            ASSERT_EQ(image.size(), QSize(200 * zoom / 100, 120 * zoom / 100));
            auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
            const int l = place.left * zoom / 100, t = place.top * zoom / 100;
            const int r = place.right * zoom / 100 - 1, b = place.bottom * zoom / 100 - 1;
            const int midY = (t + b) / 2;
            EXPECT_EQ(at(l - 1, midY), kPage);
            EXPECT_EQ(at(l, midY), kBlack) << "the left side of the frame";
            EXPECT_EQ(at(l + 1, t + 1), kWhite);
            EXPECT_EQ(at(r, midY), kBlack) << "the right side";
            EXPECT_EQ(at(r + 1, midY), kPage);
            EXPECT_EQ(at(l + 2, t), kBlack) << "the top";
            EXPECT_EQ(at(l + 2, t - 1), kPage);
            EXPECT_EQ(at(l + 2, b), kBlack) << "the bottom";
            EXPECT_EQ(at(l + 2, b + 1), kPage);
        }
    }
}

} // namespace
