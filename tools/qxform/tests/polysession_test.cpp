// qxform sessions over polylines: their points read and set by name as scripts do, indexes out of
// range included, and hits at 100 and 400 % along an open polyline, inside a filled polygon and
// along the edge of a transparent one.
#include "../../../viewer/objects/tests/polyrecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

namespace {

// A polyline over the rectangle with the points given relative to its centre.
Bytes Poly(const char* name, const RECT& rect, std::vector<POINT> points, DWORD back)
{
    SPolyFields f;
    f.penStyle = 0;
    f.penWidth = 1;
    f.back = back;
    f.fore = 0x000000FF;
    f.arrowhead = 2;
    f.hatch = 99;
    f.shadow = 0;
    f.points = std::move(points);
    CRecordBuilder b;
    b.Tag(99);
    PolyObjectShare(b, rect, EPolyLegacy::Marker, true, name);
    return PolyShare(b, f);
}

// "Zig": open, through (20, 50), (150, 50) and (150, 150). "Box": a filled square over (250, 50,
// 330, 130). "Ring": the same square transparent, over (250, 150, 330, 230).
Bytes PolyForm()
{
    const std::vector<POINT> square = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}, {-40, -40}};
    return FormBodyOf(
        kPageColour, 360, 250,
        {{"CPolyLineOb", Poly("Zig", {20, 50, 150, 150}, {{-65, -50}, {65, -50}, {65, 50}}, 0x00FFFFFF)},
         {"CPolyLineOb", Poly("Box", {250, 50, 330, 130}, square, 0x00FF0000)},
         {"CPolyLineOb", Poly("Ring", {250, 150, 330, 230}, square, 0xFFFFFFFF)}});
}

class PolySession : public SessionFixture
{
protected:
    int Run(const std::string& session, const QStringList& options = {})
    {
        Write("form", PolyForm());
        return SessionFixture::Run(session, options);
    }
};

TEST_F(PolySession, PointsByNameWithinTheirRange)
{
    ASSERT_EQ(Run("start\n"
                  "call Zig NumberOfPoints\n"
                  "call Zig GetPointX 0\n"
                  "call Zig GetPointY 0\n"
                  "call Zig GetPointX 2\n"
                  "call Zig GetPointY 2\n"
                  "# out of range: 0\n"
                  "call Zig GetPointX -1\n"
                  "call Zig GetPointY -1\n"
                  "call Zig GetPointX 3\n"
                  "call Zig GetPointY 3\n"
                  "call Zig GetPointX 0x7FFFFFFF\n"
                  "# a point moved out of the rectangle takes it along\n"
                  "call Zig SetPoint 2 200 180\n"
                  "call Zig GetPointX 2\n"
                  "call Zig GetPointY 2\n"
                  "get Zig Right\n"
                  "get Zig Bottom\n"
                  "call Zig GetPointX 1\n"
                  "# out of range: nothing changes\n"
                  "call Zig SetPoint 3 500 500\n"
                  "call Zig SetPoint -1 500 500\n"
                  "call Zig NumberOfPoints\n"
                  "get Zig Right\n"
                  "call Box NumberOfPoints\n"
                  "call Box GetPointX 4\n"
                  "call Box GetPointY 4\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {
        "Zig.NumberOfPoints = 3", "Zig.GetPointX = 20",     "Zig.GetPointY = 50",  "Zig.GetPointX = 150",
        "Zig.GetPointY = 150",    "Zig.GetPointX = 0",      "Zig.GetPointY = 0",   "Zig.GetPointX = 0",
        "Zig.GetPointY = 0",      "Zig.GetPointX = 0",      "Zig.GetPointX = 200", "Zig.GetPointY = 180",
        "Zig.Right = 200",        "Zig.Bottom = 180",       "Zig.GetPointX = 150", "Zig.NumberOfPoints = 3",
        "Zig.Right = 200",        "Box.NumberOfPoints = 5", "Box.GetPointX = 250", "Box.GetPointY = 50",
    };
    EXPECT_EQ(m_out, expected);
}

TEST_F(PolySession, HitsAtTwoZooms)
{
    struct Case
    {
        int x, y;
        const char* at100; // tolerance 5
        const char* at400; // tolerance 1
    };
    const Case cases[] = {
        {85, 50, "Zig", "Zig"},     // on the first segment
        {85, 51, "Zig", "Zig"},     // 1 below it
        {85, 52, "Zig", "none"},    // 2
        {85, 54, "Zig", "none"},    // 4
        {85, 55, "Zig", "none"},    // 5
        {85, 56, "none", "none"},   // 6
        {149, 100, "Zig", "Zig"},   // 1 left of the upright segment
        {145, 100, "Zig", "none"},  // 5
        {144, 100, "none", "none"}, // 6
        {60, 120, "none", "none"},  // in the rectangle, far from the segments
        {290, 90, "Box", "Box"},    // inside the filled square
        {252, 52, "Box", "Box"},
        {333, 90, "none", "none"},  // beside it: no tolerance around a filled polygon
        {290, 190, "none", "none"}, // inside the transparent square
        {290, 153, "Ring", "none"}, // 3 inside its top edge
        {290, 151, "Ring", "Ring"},
    };
    std::string session = "start\n";
    for (const Case& c : cases)
        session += "hit " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n";
    for (int zoom : {100, 400}) {
        SCOPED_TRACE(std::to_string(zoom) + " %");
        ASSERT_EQ(Run(session, {"--zoom", QString::number(zoom)}), 0) << m_err;
        ASSERT_EQ(m_out.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(m_out[i], std::string("hit ") + (zoom == 100 ? cases[i].at100 : cases[i].at400))
                << cases[i].x << ", " << cases[i].y;
    }
}

} // namespace
