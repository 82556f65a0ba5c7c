// qxform sessions over bordered rectangles and texts: a bound text following a relative variable
// and showing string 26624 for an empty value, hits that pass through a transparent frame and
// land on a text, PenStyle and BorderStyle by name, and a record that writes and stores nothing.
#include "../../../viewer/objects/tests/drawnrecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

SBorderFields Transparent()
{
    SBorderFields f;
    f.back = 0xFFFFFFFF;
    f.fore = 0x000000FF;
    f.penWidth = 1;
    f.penStyle = 0;
    f.hatch = 99;
    f.shadow = 0;
    f.border = 0;
    f.hilite = 0xFFFFFFFF;
    return f;
}

// A bound text on 0xFF05, a transparent frame and a transparent text.
Bytes DrawnForm()
{
    CRecordBuilder value;
    ObjectShare(value, {10, 10, 110, 40}, 0.0, {}, "1", "Value");
    BorderShare(value, Transparent());
    value.Tag(1).String("?").Dword(6);
    FontRecord(value).Int(0);
    value.Tag(1);
    RunRecord(value, 0xFF05, "$").String("");

    CRecordBuilder frame;
    ObjectShare(frame, {10, 50, 110, 110}, 0.0, {}, "1", "Frame");
    BorderShare(frame, Transparent());

    CRecordBuilder label;
    ObjectShare(label, {120, 50, 220, 110}, 0.0, {}, "1", "Label");
    BorderShare(label, Transparent());
    label.Tag(1).String("Tank").Dword(6);
    FontRecord(label).Int(0);

    return FormBodyOf(kPageColour, 240, 120, {{"CTextRt", value}, {"CBorderOb", frame}, {"CTextOb", label}});
}

class DrawnSession : public SessionFixture
{
protected:
    int Run(const std::string& session)
    {
        Write("form", DrawnForm());
        return SessionFixture::Run(session);
    }
};

TEST_F(DrawnSession, ABoundTextFollowsARelativeVariable)
{
    ASSERT_EQ(Run("var 105 string 12.5 bar\n"
                  "base 100\n"
                  "start\n"
                  "get Value Text\n"
                  "set 105 13\n"
                  "pump\n"
                  "get Value Text\n"
                  "set 105 \n"
                  "pump\n"
                  "get Value Text\n"
                  "put Value Format %d\n"
                  "get Value Format\n"),
              0)
        << m_err;
    // The empty value shows string 26624 of the viewer's bundle.
    const std::vector<std::string> expected = {"Value.Text = 12.5 bar", "Value.Text = 13", "Value.Text = ---",
                                               "Value.Format = %d"};
    EXPECT_EQ(m_out, expected);
}

TEST_F(DrawnSession, HitsPassThroughATransparentFrameAndLandOnAText)
{
    ASSERT_EQ(Run("start\n"
                  "hit 60 80\n"  // the frame's interior
                  "hit 12 80\n"  // its edge band
                  "hit 170 80\n" // the text's transparent middle
                  "hit 230 80\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {"hit none", "hit Frame", "hit Label", "hit none"};
    EXPECT_EQ(m_out, expected);
}

TEST_F(DrawnSession, PenStyleAndBorderStyleByNameAndARecordThatWritesNothing)
{
    ASSERT_EQ(Run("var 105 long mask 0x4 7\n"
                  "base 100\n"
                  "start\n"
                  "put Frame BorderStyle 1\n"
                  "put Frame PenStyle 2\n"
                  "get Frame BorderStyle\n"
                  "get Frame PenStyle\n"
                  "put Label BorderStyle 32768\n"
                  "get Label BorderStyle\n"
                  "get Label PenStyle\n"
                  "record\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {"Frame.BorderStyle = 1", "Frame.PenStyle = 2",
                                               "Label.BorderStyle = 32768", "Label.PenStyle = 0", "record 1"};
    EXPECT_EQ(m_out, expected);
    for (const std::string& line : m_out) {
        EXPECT_NE(line.rfind("write", 0), 0u) << line;
        EXPECT_NE(line.rfind("store", 0), 0u) << line;
    }
}

} // namespace
