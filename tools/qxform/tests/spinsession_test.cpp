// qxform session over spinners and sliders, acting as the operator through their windows: arrows
// clicked, thumbs dragged with the mouse upright, inverted and over reversed limits, and what the
// display variable shows at once and a record writes.
#include "../../../viewer/objects/tests/inputrecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A spinner bound to 12 in -100000..100000, one bound to 13 of a horizontal kind, and sliders
// over 0..10: a level one echoing into 15, an upright one, one whose limits run from 10 down to 0.
Bytes SpinForm()
{
    // Each limit is a pair whose second member is its text, so Spin1 runs from -100000 to 100000
    // and the steps taken from 42 in these tests never reach either end.
    SSpinnerRtFields wide;
    wide.valueId = 12;
    wide.minimum = {0, "-100000"};
    wide.maximum = {0, "100000"};
    // Across sets only its variable; its horizontal kind comes from the separate SSpinnerFields
    // passed as the record's fourth argument.
    SSpinnerRtFields across;
    across.valueId = 13;
    SSpinnerFields horizontal;
    horizontal.orientation = 64; // UDS_HORZ
    SSliderRtFields level;
    level.valueId = 14;
    level.displayId = 15;
    // Upright copies level, so it keeps level's default 0..10 limits, but a display id of 0 gives
    // it no echo variable: its drags write nothing until a record.
    SSliderRtFields upright = level;
    upright.valueId = 16;
    upright.displayId = 0;
    SSliderFields vertical;
    vertical.orientation = 2; // TBS_VERT
    // Reversed copies upright, so it has no display, and swaps the two limit texts; no vertical
    // fields are passed for it, so it lies level like Slide1.
    SSliderRtFields reversed = upright;
    reversed.valueId = 17;
    reversed.minimum = {0, "10.0"};
    reversed.maximum = {0, "0.0"};
    // Slide1 is 200 wide and Upright 240 tall, the lengths the zoom test relies on.
    return FormBodyOf(kWhitePageColour, 400, 300,
                      {{"CSpinnerRt", SpinnerRecord({10, 10, 40, 70}, "Spin1", wide)},
                       {"CSpinnerRt", SpinnerRecord({10, 80, 70, 100}, "Across", across, horizontal)},
                       {"CSliderRt", SliderRecord({60, 10, 260, 50}, "Slide1", level)},
                       {"CSliderRt", SliderRecord({300, 10, 340, 250}, "Upright", upright, vertical)},
                       {"CSliderRt", SliderRecord({60, 60, 260, 100}, "Reverse", reversed)}});
}

class SpinSession : public SessionFixture
{
protected:
    // Writes the form afresh for each session, expects status 0 (printing the error stream when it
    // is not) and hands back the output lines for an ordered comparison.
    std::vector<std::string> Lines(const std::string& session)
    {
        Write("form", SpinForm());
        EXPECT_EQ(Run(session), 0) << m_err;
        return m_out;
    }
};

TEST_F(SpinSession, ArrowsStepTheSpinnerAndTheRecordWritesWhereItStands)
{
    // Spin1 starts at 42 under mask 1 and Across at 5 under mask 2: up once gives 43, then down 3
    // gives 40; Across up 2 then down 1 gives 6.
    const std::vector<std::string> out = Lines("var 12 long mask 1 42\n"
                                               "var 13 long mask 2 5\n"
                                               "start\n"
                                               "record\n" // untouched: nothing
                                               "spin Spin1 up\n"
                                               "record\n"
                                               "spin Spin1 down 3\n"
                                               "spin Across up 2\n" // its up arrow is the right half
                                               "spin Across down\n"
                                               "record\n");
    // A record writes only the variables changed since the last one, then one store line per mask
    // touched: the first record is bare, the second stores 0x1, the third both masks.
    EXPECT_EQ(out, (std::vector<std::string>{
                       "record 1",
                       "write 12 43",
                       "store 0x1",
                       "record 1",
                       "write 13 6",
                       "write 12 40",
                       "store 0x1",
                       "store 0x2",
                       "record 1",
                   }));
}

TEST_F(SpinSession, ADraggedThumbEchoesAtOnceAndRecordsItsValue)
{
    // Slide1 spans 0..10, so POS 70 is 7; display 15 gets 2.5 at start and 7 as soon as the thumb
    // lands, while value 14 keeps 2.5 until the record.
    const std::vector<std::string> out = Lines("var 14 double mask 1 2.5\n"
                                               "var 15 double 0\n"
                                               "start\n"
                                               "var 15\n" // the binding shows the value
                                               "drag Slide1 70\n"
                                               "var 15\n"
                                               "var 14\n"
                                               "record\n"
                                               "drag Slide1 70\n" // where it stands: nothing
                                               "record\n");
    // The second drag to 70 leaves the value at 7, so the final record writes nothing.
    EXPECT_EQ(out, (std::vector<std::string>{
                       "write 15 2.5",
                       "var 15 2.5",
                       "write 15 7",
                       "var 15 7",
                       "var 14 2.5",
                       "write 14 7",
                       "store 0x1",
                       "record 1", // the display holds 7 already

                       "record 1",
                   }));
}

TEST_F(SpinSession, UprightSlidersRunInvertedAndReversedLimitsTheOtherWay)
{
    // Upright starts at 3 (mask 1) and Reverse at 10 (mask 2); POS 70 on Upright reads 7, and POS
    // 100 on Reverse reads 0, the text of its maximum field, so its positions count down from 10.
    const std::vector<std::string> out = Lines("var 16 double mask 1 3\n"
                                               "var 17 double mask 2 10\n"
                                               "start\n"
                                               "get Upright Value\n"
                                               "get Reverse Value\n"
                                               "drag Upright 70\n"
                                               "get Upright Value\n"
                                               "drag Reverse 100\n" // the far end is the minimum 0
                                               "get Reverse Value\n"
                                               "record\n");
    // Both values changed, so the record writes each and stores both masks; neither slider has a
    // display, so nothing is written before the record.
    EXPECT_EQ(out, (std::vector<std::string>{
                       "Upright.Value = 3",
                       "Reverse.Value = 10",
                       "Upright.Value = 7",
                       "Reverse.Value = 0",
                       "write 17 0",
                       "write 16 7",
                       "store 0x1",
                       "store 0x2",
                       "record 1",
                   }));
}

TEST_F(SpinSession, BadLines)
{
    struct Case
    {
        const char* line;
        const char* error;
    };
    // Each range is probed just outside it: 0 and 1001 for N, -1 and 101 for POS; a spinner and a
    // slider are each given to the other's command, and lines cut short must give the usage text.
    const Case cases[] = {
        {"spin Slide1 up", "Slide1 is no spinner"},
        {"spin Spin1 sideways", "the arrow is up or down"},
        {"spin Spin1 up 0", "N is a number from 1 to 1000"},
        {"spin Spin1 up 1001", "N is a number from 1 to 1000"},
        {"spin Spin1", "usage: spin OBJ up|down [N]"},
        {"drag Spin1 5", "Spin1 is no slider"},
        {"drag Slide1 101", "POS is a number from 0 to 100"},
        {"drag Slide1 -1", "POS is a number from 0 to 100"},
        {"drag Slide1", "usage: drag OBJ POS"},
        {"drag Nothing 5", "no object is named Nothing"},
    };
    for (const Case& c : cases) {
        Write("form", SpinForm());
        // Each case is a run of its own whose second line is the bad one, hence the "session:2: "
        // prefix and status 2.
        EXPECT_EQ(Run(std::string("start\n") + c.line + "\n"), 2) << c.line;
        EXPECT_NE(m_err.find(std::string("session:2: ") + c.error), std::string::npos)
            << c.line << ": " << m_err;
    }
}

TEST_F(SpinSession, ArrowsAndThumbsAtLargerZooms)
{
    // At 50 % the level slider is shorter than its 101 positions: 70 is out of the mouse's reach.
    for (const char* zoom : {"200", "400"}) {
        Write("form", SpinForm());
        // Spin1 up 2 gives 44, Slide1 at 70 gives 7 (echoed into 15), Upright at 20 gives 2 with
        // no echo; every mask is 1, so a single store follows the writes.
        ASSERT_EQ(Run("var 12 long mask 1 42\n"
                      "var 14 double mask 1 2.5\n"
                      "var 15 double 0\n"
                      "var 16 double mask 1 3\n"
                      "start\n"
                      "spin Spin1 up 2\n"
                      "drag Slide1 70\n"
                      "drag Upright 20\n"
                      "record\n",
                      {"--zoom", zoom}),
                  0)
            << m_err;
        // The same lines are expected at both zooms, so a zoom must not change which value a thumb
        // position or an arrow click reaches.
        EXPECT_EQ(m_out, (std::vector<std::string>{"write 15 2.5", "write 15 7", "write 16 2", "write 14 7",
                                                   "write 12 44", "store 0x1", "record 1"}))
            << zoom;
    }
}

} // namespace
