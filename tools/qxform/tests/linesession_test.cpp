// qxform sessions over straight lines: hits along a line at two zooms, and its ends moved and
// read by name as scripts do.
#include "../../../viewer/objects/tests/linerecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

namespace {

// A falling line of slope 3/4 over (0, 0, 400, 300): a point is |3x - 4y| / 5 from it.
Bytes LineForm()
{
    CRecordBuilder pipe;
    LineObjectShare(pipe, {0, 0, 400, 300}, 0, 1, nullptr, -1, nullptr, -1, "Pipe");
    SLineFields f;
    f.penStyle = 0;
    f.penWidth = 1;
    f.fore = 0x000000FF;
    f.arrowhead = 2;
    f.height = 8;
    f.anchorColour = 0xFFFFFFFF;
    LineShare(pipe, f);
    return FormBodyOf(kPageColour, 420, 320, {{"CLineOb", pipe}});
}

class LineSession : public SessionFixture
{
protected:
    int Run(const std::string& session, const QStringList& options = {})
    {
        Write("form", LineForm());
        return SessionFixture::Run(session, options);
    }
};

TEST_F(LineSession, HitsAlongTheLineAtTwoZooms)
{
    // 5 and 6.2 units away at 100 %; 10 and 11.2 at 50 %, where the tolerance is 10.
    const std::string session = "start\n"
                                "hit 103 71\n"
                                "hit 101 68\n"
                                "hit 106 67\n"
                                "hit 104 64\n"
                                "hit 300 10\n";
    ASSERT_EQ(Run(session), 0) << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"hit Pipe", "hit none", "hit none", "hit none", "hit none"}));
    ASSERT_EQ(Run(session, {"--zoom", "50"}), 0) << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"hit Pipe", "hit Pipe", "hit Pipe", "hit none", "hit none"}));
}

TEST_F(LineSession, EndsByName)
{
    ASSERT_EQ(Run("start\n"
                  "get Pipe X1\n"
                  "get Pipe X2\n"
                  "call Pipe SetEndPoints 110 20 10 70\n"
                  "get Pipe X1\n"
                  "get Pipe Y1\n"
                  "get Pipe X2\n"
                  "get Pipe Y2\n"
                  "put Pipe Y1 100\n"
                  "get Pipe X1\n"
                  "get Pipe Y1\n"
                  "get Pipe Y2\n"
                  "call Pipe Move 5 5\n"
                  "get Pipe X1\n"
                  "get Pipe Y2\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {
        "Pipe.X1 = 0",   "Pipe.X2 = 400", "Pipe.X1 = 110", "Pipe.Y1 = 20",  "Pipe.X2 = 10", "Pipe.Y2 = 70",
        "Pipe.X1 = 110", "Pipe.Y1 = 100", "Pipe.Y2 = 70",  "Pipe.X1 = 115", "Pipe.Y2 = 75",
    };
    EXPECT_EQ(m_out, expected);
}

} // namespace
