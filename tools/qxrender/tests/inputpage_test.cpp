// qxrender --page --print over a form of spinners, sliders and a tick scale: printing shows
// the controls' imitations (the spinner's raised halves with their arrows, the slider's channel,
// tick rows and thumb) and the tick scale on the columns of its formula.
#include "../../../viewer/objects/tests/inputrecords.h"
#include "pagerunner.h"

#include "gdi/wingdi.h"
#include "ui/commctrl.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr RECT kSpinner{20, 20, 44, 68};
constexpr RECT kSideways{60, 20, 108, 44};
constexpr RECT kSlider{20, 90, 220, 130};
constexpr RECT kUpright{240, 20, 280, 220};
constexpr RECT kTicks{20, 150, 120, 170};

unsigned Sys(int index)
{
    const COLORREF c = GetSysColor(index);
    return unsigned(GetRValue(c)) << 16 | unsigned(GetGValue(c)) << 8 | GetBValue(c);
}

Bytes InputForm()
{
    SSpinnerFields sideways;
    sideways.orientation = UDS_HORZ;
    SSliderFields ticked;
    ticked.autoTicks = TBS_AUTOTICKS;
    ticked.position = 0;
    SSliderFields upright;
    upright.orientation = TBS_VERT;
    upright.tickStyle = TBS_TOP;
    upright.position = 100;
    SSliderRtFields unbound;
    unbound.valueId = 0;
    unbound.displayId = 0;
    return FormBodyOf(0x00FFFFFF, 300, 240,
                      {
                          {"CSpinnerRt", SpinnerRecord(kSpinner, "Spin1")},
                          {"CSpinnerRt", SpinnerRecord(kSideways, "Spin2", {}, sideways)},
                          {"CSliderRt", SliderRecord(kSlider, "Slide1", unbound, ticked)},
                          {"CSliderRt", SliderRecord(kUpright, "Slide2", unbound, upright)},
                          {"CTicksOb", TicksRecord(kTicks, "Ticks1")},
                      });
}

class InputPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_form = m_dir.filePath("inputs.qxf");
        WriteFile(m_form, InputForm());
        m_image = RenderPage(m_form, m_dir.filePath("inputs.png"), {"--print"});
        ASSERT_FALSE(m_image.isNull());
    }
    unsigned At(int x, int y) const { return m_image.pixel(x, y) & 0xFFFFFFu; }

    QTemporaryDir m_dir;
    QString m_form;
    QImage m_image;
};

TEST_F(InputPage, SpinnersShowTwoRaisedHalvesWithTheirArrows)
{
    // Upright: halves above and below the middle (y 44), arrows up and down in them.
    EXPECT_EQ(At(20, 20), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(20, 44), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(32, 32), Sys(COLOR_BTNTEXT));
    EXPECT_EQ(At(32, 56), Sys(COLOR_BTNTEXT));
    EXPECT_EQ(At(23, 25), Sys(COLOR_BTNFACE));
    // The up arrow narrows upward, the down arrow downward.
    EXPECT_EQ(At(29, 30), Sys(COLOR_BTNFACE));
    EXPECT_EQ(At(29, 33), Sys(COLOR_BTNTEXT));
    EXPECT_EQ(At(29, 58), Sys(COLOR_BTNFACE));
    EXPECT_EQ(At(29, 55), Sys(COLOR_BTNTEXT));
    // Sideways: halves left and right of x 84, arrows left and right.
    EXPECT_EQ(At(84, 20), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(72, 32), Sys(COLOR_BTNTEXT));
    EXPECT_EQ(At(96, 32), Sys(COLOR_BTNTEXT));
    EXPECT_EQ(At(110, 32), 0xFFFFFFu);
}

TEST_F(InputPage, SlidersShowChannelTicksAndThumb)
{
    // Horizontal, ticks on both sides: the channel from x 28 to 212 at y 108 to 112, the thumb
    // at position 0 at its start, tick rows of ten intervals at y 94 and 124.
    EXPECT_EQ(At(45, 108), Sys(COLOR_BTNSHADOW));
    EXPECT_EQ(At(45, 109), Sys(COLOR_BTNTEXT));
    EXPECT_EQ(At(45, 111), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(211, 110), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(28, 99), Sys(COLOR_BTNHIGHLIGHT)); // the thumb's top-left
    EXPECT_EQ(At(38, 110), Sys(COLOR_BTNTEXT));     // its right edge
    EXPECT_EQ(At(30, 105), Sys(COLOR_BTNFACE));     // its face
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(At(33 + (i * 174 - 1) / 10, 95), 0u) << i;
    EXPECT_EQ(At(34, 95), Sys(COLOR_BTNFACE));
    // Upright, inverted: logical 100 is raw 0, at the channel's top; no ticks (none asked for);
    // the thumb's mark 3 from its left, 4 down.
    EXPECT_EQ(At(249, 28), Sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(252, 32), Sys(COLOR_BTNTEXT));
    EXPECT_EQ(At(258, 200), Sys(COLOR_BTNSHADOW)); // the channel's left line further down
}

TEST_F(InputPage, TheTickScaleLiesOnItsFormulasColumns)
{
    for (int column : {0, 9, 19, 29, 39, 49, 59, 69, 79, 89, 99}) {
        EXPECT_EQ(At(20 + column, 160), 0u) << column;
        // The inner lines stop a pixel short at the top.
        const bool outer = column == 0 || column == 99;
        EXPECT_EQ(At(20 + column, 150), outer ? 0u : 0xFFFFFFu) << column;
    }
    EXPECT_EQ(At(25, 160), 0xFFFFFFu);
}

} // namespace
