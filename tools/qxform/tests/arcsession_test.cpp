// qxform sessions over circles and arcs: hits at two zooms (a circle's corners miss, a filled arc
// is hit only inside its outline), and an arc's angles read and set by name as scripts do.
#include "../../../viewer/objects/tests/shaperecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

namespace {

// A quarter of radius 100 with its centre at (x, 100), bulging to the top-right, filled.
Bytes Quarter(const char* name, LONG x, BYTE wedge)
{
    SArcFields f;
    f.wedge = wedge;
    f.back = 0x0000FFFF;
    f.fore = 0x000000FF;
    f.penWidth = 1;
    return ArcRecord({x, 0, x + 100, 100}, f, name);
}

// A circle over (0, 0, 100, 100), a chord "Bow" over (200, 0, 300, 100) and a pie "Slice" over
// (350, 0, 450, 100).
Bytes ArcForm()
{
    SCircleFields ball;
    ball.hatch = 99;
    ball.shadow = 0;
    return FormBodyOf(kPageColour, 480, 140,
                      {{"CCircleOb", CircleRecord({0, 0, 100, 100}, true, ball, "Ball")},
                       {"CArcOb", Quarter("Bow", 200, 0)},
                       {"CArcOb", Quarter("Slice", 350, 1)}});
}

class ArcSession : public SessionFixture
{
protected:
    int Run(const std::string& session, const QStringList& options = {})
    {
        Write("form", ArcForm());
        return SessionFixture::Run(session, options);
    }
};

TEST_F(ArcSession, HitsInsideTheOutlinesAtTwoZooms)
{
    struct Case
    {
        int x, y;
        const char* hit;
    };
    // From each arc's centre the chord is 70.7 away at 45 degrees and the curve 100.
    const Case cases[] = {
        {50, 50, "Ball"},
        {97, 50, "Ball"},
        {97, 3, "none"},
        {3, 97, "none"},
        {150, 50, "none"},
        // The chord: inside it, below it (in the quarter's wedge) and beyond the curve.
        {260, 40, "Bow"},
        {275, 45, "Bow"},
        {240, 70, "none"},
        {290, 95, "none"},
        {250, 5, "none"},
        {297, 3, "none"},
        // The pie: its wedge too, but not beyond the curve.
        {390, 70, "Slice"},
        {355, 50, "Slice"},
        {418, 32, "Slice"},
        {440, 10, "none"},
        {447, 3, "none"},
        {460, 50, "none"},
    };
    std::string session = "start\n";
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        session += "hit " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n";
        expected.push_back(std::string("hit ") + c.hit);
    }
    for (const char* zoom : {"100", "50"}) {
        SCOPED_TRACE(zoom);
        ASSERT_EQ(Run(session, {"--zoom", zoom}), 0) << m_err;
        EXPECT_EQ(m_out, expected);
    }
}

TEST_F(ArcSession, AnglesByName)
{
    ASSERT_EQ(Run("start\n"
                  "get Bow StartAngle\n"
                  "get Bow EndAngle\n"
                  "put Bow StartAngle 370\n"
                  "put Bow EndAngle -370.5\n"
                  "get Bow StartAngle\n"
                  "get Bow EndAngle\n"
                  "put Bow StartAngle nan\n"
                  "put Bow EndAngle inf\n"
                  "get Bow StartAngle\n"
                  "get Bow EndAngle\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {
        "Bow.StartAngle = 0",
        "Bow.EndAngle = -90",
        "Bow.StartAngle = 10",
        "Bow.EndAngle = -10.5",
        "Bow.StartAngle failed 0x80070057",
        "Bow.EndAngle failed 0x80070057",
        "Bow.StartAngle = 10",
        "Bow.EndAngle = -10.5",
    };
    EXPECT_EQ(m_out, expected);
}

} // namespace
