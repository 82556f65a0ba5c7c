// The form objects' hot spot pictures as an operator sees them in qxhost with the registered
// viewer: the help button beside a slider and a combo box whose HelpHotButton is set. The viewer
// module's own start gives the objects their pictures; no test installs them (the form tools and
// the objects' own tests install the compiled-in bundle themselves, which the host never does).
#include "unitforms.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace {

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

class QxHostHotSpots : public hosttest::CUnitFormsTest
{
protected:
    static void SetUpTestSuite() { MakeFolder("qxhost-hotspots", {QXHOST_VIEWER, QXHOST_MULTIPELLIN}); }
    void SetUp() override { StartUnit(hosttest::kOperatorUnit); }
};

// Whether the rectangle holds a dark pixel: the "?" of the help button, drawn on the page's
// light face where the control was narrowed for it.
bool HasDarkPixel(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 0x60 && c.green() < 0x60 && c.blue() < 0x60)
                return true;
        }
    return false;
}

TEST_F(QxHostHotSpots, AHelpHotButtonShowsItsPictureBesideTheControl)
{
    MakeForm("help", "form type=2 text=\"Help\"\nstation 1 name=\"North\" slave=1 port=@MODBUS@\n"
                     "values portflag=1\npage 300 120 viewer=1\nlayer 0 \"Everyone\"\n"
                     "object CSliderRt Slider 20 20 200 60 layer=0 HelpHotButton=1\n"
                     "object CComboRt Combo 20 70 200 100 layer=0 HelpHotButton=1\n");
    const std::string png = (*s_folder / "help.png").string();
    const SRun run = RunCommand(Quote(QXHOST_PROGRAM) + " --size 300x120 --settle 500 --png " + Quote(png) +
                                " http://127.0.0.1:" + std::to_string(m_sim.HttpPort()) + "/help.dfn 2>&1");
    ASSERT_EQ(run.status, 0) << run;
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    // The button with its "?" at each control's right end (without its picture, only the
    // slider's light groove and the page's face are there; the combo's dark arrow is left of it).
    EXPECT_TRUE(HasDarkPixel(image, QRect(QPoint(150, 21), QPoint(199, 59)))) << "beside the slider";
    EXPECT_TRUE(HasDarkPixel(image, QRect(QPoint(176, 71), QPoint(199, 99)))) << "beside the combo box";
}

} // namespace
