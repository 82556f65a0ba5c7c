// qxform sessions over a connector tied by its first point to a tank: moving the tank moves that
// point only, hits along the path and on the caption at two zooms, and the arrowheads and the
// caption set by name on one connector.
#include "../../../viewer/objects/tests/connectrecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

namespace {

// A tank over (20, 20, 100, 80) with anchor 4 at the middle of its right edge, (100, 50); a
// connector "Pipe" from there through (200, 50) and (200, 150) to (300, 150), its first point tied
// to that anchor, captioned "Feed water" at the middle of its path, (200, 100).
Bytes ConnectForm()
{
    SBorderFields solid;
    solid.hatch = 99;
    solid.shadow = 0;
    solid.border = 0;
    solid.penWidth = 1;
    const Bytes tank =
        AnchoredBorderRecord("Tank", {20, 20, 100, 80}, {{4, REF_MIDDLERIGHT, 0, 0, 1}}, solid);
    SConnectFields f;
    f.name = "Pipe";
    f.text = "Feed water";
    f.alignment = 6;
    f.fore = 0;
    SPolyFields poly;
    poly.penStyle = 0;
    poly.penWidth = 1;
    poly.fore = 0;
    poly.arrowhead = 0;
    poly.hatch = 99;
    poly.shadow = 0;
    // Relative to the centre of the rectangle, (200, 100).
    poly.points = {{-100, -50}, {0, -50}, {0, 50}, {100, 50}};
    const Bytes pipe = ConnectRecord(true, f, poly, {100, 50, 300, 150});
    return FormBodyOf(kPageColour, 340, 200, {{"CConnectOb", pipe}, {"CBorderOb", tank}});
}

class ConnectSession : public SessionFixture
{
protected:
    int Run(const std::string& session, const QStringList& options = {})
    {
        Write("form", ConnectForm());
        return SessionFixture::Run(session, options);
    }
};

TEST_F(ConnectSession, MovingTheTiedObjectMovesTheFirstPointOnly)
{
    std::string session = "start\n";
    for (int i = 0; i < 4; ++i)
        session +=
            "call Pipe GetPointX " + std::to_string(i) + "\ncall Pipe GetPointY " + std::to_string(i) + "\n";
    session += "call Tank Move 10 20\n";
    for (int i = 0; i < 4; ++i)
        session +=
            "call Pipe GetPointX " + std::to_string(i) + "\ncall Pipe GetPointY " + std::to_string(i) + "\n";
    session += "get Pipe Left\n"
               "get Pipe Top\n"
               "get Pipe Right\n"
               "call Pipe NumberOfPoints\n";
    ASSERT_EQ(Run(session), 0) << m_err;
    auto point = [](int x, int y) {
        return std::vector<std::string>{"Pipe.GetPointX = " + std::to_string(x),
                                        "Pipe.GetPointY = " + std::to_string(y)};
    };
    std::vector<std::string> expected;
    for (const auto& p : {point(100, 50), point(200, 50), point(200, 150), point(300, 150),
                          // The tank's anchor is now at (110, 70).
                          point(110, 70), point(200, 50), point(200, 150), point(300, 150)})
        expected.insert(expected.end(), p.begin(), p.end());
    // The rectangle is the points' box.
    for (const char* line :
         {"Pipe.Left = 110", "Pipe.Top = 50", "Pipe.Right = 300", "Pipe.NumberOfPoints = 4"})
        expected.push_back(line);
    EXPECT_EQ(m_out, expected);
}

TEST_F(ConnectSession, HitsOnThePathAndTheCaptionAtTwoZooms)
{
    struct Case
    {
        int x, y;
        const char* at100;
        const char* at50; // the path's tolerance doubles
    };
    const Case cases[] = {
        {150, 50, "Pipe", "Pipe"},  // on the path
        {150, 54, "Pipe", "Pipe"},  // 4 from it
        {150, 58, "none", "Pipe"},  // 8
        {150, 63, "none", "none"},  // 13
        {150, 46, "none", "none"},  // 4, but above the rectangle
        {204, 130, "Pipe", "Pipe"}, // 4 beside the upright segment
        {208, 130, "none", "Pipe"}, // 8
        {170, 100, "Pipe", "Pipe"}, // on the caption, 30 from the path
        {170, 130, "none", "none"}, // as far from the path, below the caption
        {60, 50, "Tank", "Tank"},   // the tank
        {320, 150, "none", "none"}, // past the last point
    };
    // The caption is laid out when the connector is drawn, as the view paints a form once it
    // is shown.
    std::string session = "start\n"
                          "render page.png\n";
    for (const Case& c : cases)
        session += "hit " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n";
    for (int zoom : {100, 50}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        ASSERT_EQ(Run(session, {"--zoom", QString::number(zoom)}), 0) << m_err;
        std::vector<std::string> expected;
        for (const Case& c : cases)
            expected.push_back(std::string("hit ") + (zoom == 100 ? c.at100 : c.at50));
        EXPECT_EQ(m_out, expected);
    }
}

TEST_F(ConnectSession, ArrowheadAndTextByNameOnOneConnector)
{
    ASSERT_EQ(Run("start\n"
                  "render page.png\n"
                  "hit 170 100\n"
                  "get Pipe Arrowhead\n"
                  "get Pipe Text\n"
                  "put Pipe Arrowhead 3\n"
                  "put Pipe Text Return line\n"
                  "get Pipe Arrowhead\n"
                  "get Pipe Text\n"
                  "put Pipe Text \\t\n"
                  "get Pipe Arrowhead\n"
                  "get Pipe Text\n"
                  "hit 170 100\n"),
              0)
        << m_err;
    const std::vector<std::string> expected = {
        "hit Pipe",
        "Pipe.Arrowhead = 0",
        "Pipe.Text = Feed water",
        "Pipe.Arrowhead = 3",
        "Pipe.Text = Return line",
        "Pipe.Arrowhead = 3",
        "Pipe.Text = \t",
        // A blank caption is neither drawn nor hit.
        "hit none",
    };
    EXPECT_EQ(m_out, expected);
}

} // namespace
