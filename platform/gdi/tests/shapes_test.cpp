// GDI's pixel rules for lines and shapes: the last pixel of a line, the pen inside a
// rectangle, wide and styled pens, hatches, fill modes, arc directions and mapping modes.
#include "gditest.h"

#include <string>

namespace {

class Shapes : public SurfaceTest
{
protected:
    // A 64 by 64 surface gives each test room for several shapes placed apart.
    Shapes() : SurfaceTest(64, 64) {}

    /* The row y from x0 to x1 (exclusive) as a string: '#' for colour c, '.' otherwise. */
    std::string Row(int y, int x0, int x1, COLORREF c = kBlack) const
    {
        std::string s;
        // Building a whole row as a string lets one expectation show the exact pixel pattern and
        // where it differs.
        for (int x = x0; x < x1; ++x) s += At(x, y) == c ? '#' : '.';
        return s;
    }
    // This is the vertical counterpart of Row: rows y0 up to y1, exclusive, in column x.
    std::string Column(int x, int y0, int y1, COLORREF c = kBlack) const
    {
        std::string s;
        for (int y = y0; y < y1; ++y) s += At(x, y) == c ? '#' : '.';
        return s;
    }
};

TEST_F(Shapes, LineToLeavesOutItsEndPixelInEveryDirection)
{
    struct Case {
        // In each case, last is the final pixel drawn and after is the endpoint, which must stay
        // white.
        POINT from, to, last, after;
    } cases[] = {
        {{10, 10}, {20, 10}, {19, 10}, {20, 10}}, // right
        {{20, 12}, {10, 12}, {11, 12}, {10, 12}}, // left
        {{30, 10}, {30, 20}, {30, 19}, {30, 20}}, // down
        {{32, 20}, {32, 10}, {32, 11}, {32, 10}}, // up
        {{40, 10}, {50, 20}, {49, 19}, {50, 20}}, // diagonal
        {{50, 40}, {40, 30}, {41, 31}, {40, 30}}, // diagonal back
    };
    // The six segments lie apart from one another, so no case can colour another's probe pixels.
    for (const Case& c : cases) {
        MoveToEx(m_dc, c.from.x, c.from.y, nullptr);
        LineTo(m_dc, c.to.x, c.to.y);
        EXPECT_EQ(At(c.from.x, c.from.y), kBlack) << c.from.x << "," << c.from.y;
        EXPECT_EQ(At(c.last.x, c.last.y), kBlack) << c.last.x << "," << c.last.y;
        EXPECT_EQ(At(c.after.x, c.after.y), kWhite) << "end pixel " << c.after.x << "," << c.after.y;
    }
}

TEST_F(Shapes, RectangleKeepsItsOnePixelPenInsideAndFillsWithin)
{
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(m_dc, red);
    // With the one-pixel pen, the outline covers x 10..15 and y 10..13, one less than right and
    // bottom, and the brush fills x 11..14 on rows 11..12.
    Rectangle(m_dc, 10, 10, 16, 14);
    EXPECT_EQ(Row(10, 9, 17), ".######.") << "top edge: 10 to 15";
    EXPECT_EQ(Row(13, 9, 17), ".######.") << "bottom edge on row 13";
    EXPECT_EQ(Row(14, 9, 17), "........") << "nothing on row 14";
    EXPECT_EQ(Row(11, 9, 17, RGB(255, 0, 0)), "..####..") << "the brush inside the pen";
    // Without a pen the fill is one pixel smaller to the right and below.
    SelectObject(m_dc, GetStockObject(NULL_PEN));
    // Without a pen, the fill alone covers x 30..34 and y 10..12.
    Rectangle(m_dc, 30, 10, 36, 14);
    EXPECT_EQ(Row(10, 29, 37, RGB(255, 0, 0)), ".#####..");
    EXPECT_EQ(Row(12, 29, 37, RGB(255, 0, 0)), ".#####..");
    EXPECT_EQ(Row(13, 29, 37, RGB(255, 0, 0)), "........");
    // The stock objects are selected again before red is deleted, so the DC no longer holds it.
    SelectObject(m_dc, GetStockObject(BLACK_PEN));
    SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST_F(Shapes, InsideFramePenStaysWithinTheRectangleAndNullBrushLeavesTheInside)
{
    // The green background makes the inside left by the null brush distinct from anything the pen
    // draws.
    FillSolidRect(0, 0, 64, 64, RGB(0, 255, 0));
    HPEN pen = CreatePen(PS_INSIDEFRAME, 5, kBlack);
    SelectObject(m_dc, pen);
    SelectObject(m_dc, GetStockObject(NULL_BRUSH));
    // The 5-pixel PS_INSIDEFRAME pen lies wholly within 10..39: columns and rows 10..14 and
    // 35..39.
    Rectangle(m_dc, 10, 10, 40, 40);
    // Left edge: columns 10 to 14 black, then the untouched inside.
    EXPECT_EQ(Row(25, 9, 17, kBlack), ".#####..");
    EXPECT_EQ(At(15, 25), RGB(0, 255, 0)) << "a null brush leaves the inside";
    // Right edge: columns 35 to 39, nothing at 40.
    EXPECT_EQ(Row(25, 33, 42, kBlack), "..#####..");
    EXPECT_EQ(Column(25, 9, 17, kBlack), ".#####..");
    EXPECT_EQ(Column(25, 33, 42, kBlack), "..#####..");
    // The same pen without the inside-frame style is centred on the outline.
    HPEN plain = CreatePen(PS_SOLID, 5, RGB(0, 0, 255));
    SelectObject(m_dc, plain);
    Rectangle(m_dc, 50, 50, 60, 60);
    // A centred 5-pixel pen reaches 2 pixels outside the outline, so x 48 is painted for the edge
    // at 50.
    EXPECT_EQ(At(48, 55), RGB(0, 0, 255)) << "reaches outside the rectangle";
    SelectObject(m_dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    DeleteObject(plain);
}

TEST_F(Shapes, FillFrameFocusAndInvertFollowTheRectangleRule)
{
    CDC* dc = CDC::FromHandle(m_dc);
    CBrush blue(RGB(0, 0, 255));
    CRect r(10, 10, 14, 13);
    // FrameRect draws a one-pixel border on x 10..13 and y 10..12.
    dc->FrameRect(&r, &blue);
    EXPECT_EQ(Row(10, 9, 15, RGB(0, 0, 255)), ".####.");
    EXPECT_EQ(Row(11, 9, 15, RGB(0, 0, 255)), ".#..#.");
    EXPECT_EQ(Row(12, 9, 15, RGB(0, 0, 255)), ".####.");
    CRect focus(20, 20, 26, 23);
    // The focus rectangle is dotted: x 20, 22 and 24 on row 20. It is drawn by inversion, so a
    // second call restores the white.
    dc->DrawFocusRect(&focus);
    EXPECT_EQ(Row(20, 19, 27), ".#.#.#..") << "every other pixel";
    dc->DrawFocusRect(&focus);
    EXPECT_EQ(Row(20, 19, 27), "........") << "drawn twice it is gone";
    CRect inv(30, 30, 32, 31);
    // Inverting white over x 30..31 of row 30 turns those pixels black.
    dc->InvertRect(&inv);
    EXPECT_EQ(Row(30, 29, 33), ".##.");
}

TEST_F(Shapes, PenStylesAtOnePixelRepeatTheirDashes)
{
    struct Case {
        int style;
        // These are the first 36 pixels of each one-pixel style: dash is 18 on and 6 off, dot is 3
        // and 3, dash-dot is 9, 6, 3, 6, and dash-dot-dot is 9 followed by 3s.
        const char* first36;
    } cases[] = {
        {PS_DASH, "##################......############"},
        {PS_DOT, "###...###...###...###...###...###..."},
        {PS_DASHDOT, "#########......###......#########..."},
        {PS_DASHDOTDOT, "#########...###...###...#########..."},
        {PS_SOLID, "####################################"},
    };
    int y = 2;
    // TRANSPARENT mode leaves the gaps white, so the strings show only the pen.
    SetBkMode(m_dc, TRANSPARENT);
    for (const Case& c : cases) {
        HPEN pen = CreatePen(c.style, 1, kBlack);
        HGDIOBJ old = SelectObject(m_dc, pen);
        MoveToEx(m_dc, 0, y, nullptr);
        LineTo(m_dc, 60, y);
        EXPECT_EQ(Row(y, 0, 36), c.first36) << "style " << c.style;
        SelectObject(m_dc, old);
        DeleteObject(pen);
        // Rows 3 apart keep the lines from touching one another.
        y += 3;
    }
    // Gaps take the background colour in OPAQUE mode.
    SetBkMode(m_dc, OPAQUE);
    SetBkColor(m_dc, RGB(255, 0, 0));
    HPEN dot = CreatePen(PS_DOT, 1, kBlack);
    SelectObject(m_dc, dot);
    MoveToEx(m_dc, 0, 40, nullptr);
    LineTo(m_dc, 12, 40);
    // The first 3 pixels are black dots, so only the gaps at 3..5 and 9..11 are red.
    EXPECT_EQ(Row(40, 0, 12, RGB(255, 0, 0)), "...###...###");
    SelectObject(m_dc, GetStockObject(BLACK_PEN));
    DeleteObject(dot);
    // Wider than a pixel, a dashed pen draws solid.
    HPEN wide = CreatePen(PS_DASH, 3, kBlack);
    LOGPEN lp{};
    GetObject(wide, sizeof lp, &lp);
    // The object reads back with the solid style, because dashes apply only to one-pixel pens.
    EXPECT_EQ(lp.lopnStyle & PS_STYLE_MASK, UINT(PS_SOLID));
    DeleteObject(wide);
}

TEST_F(Shapes, HatchesFillInTheBackgroundColourOnlyWhenOpaque)
{
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 255));
    SelectObject(m_dc, hatch);
    SelectObject(m_dc, GetStockObject(NULL_PEN));
    SetBkColor(m_dc, RGB(255, 255, 0));
    SetBkMode(m_dc, OPAQUE);
    // With no pen, the rectangle 0..9 by 0..17 fills only x 0..7 and y 0..15, which is two 8-pixel
    // hatch cells high.
    Rectangle(m_dc, 0, 0, 9, 17); // fills 0..7 x 0..15
    SetBkMode(m_dc, TRANSPARENT);
    FillSolidRect(20, 0, 8, 16, RGB(0, 255, 0));
    SetBkMode(m_dc, TRANSPARENT);
    Rectangle(m_dc, 20, 0, 29, 17);
    // The horizontal hatch is the sixth row of each 8-pixel cell, aligned to the device.
    EXPECT_EQ(Column(3, 0, 16, RGB(0, 0, 255)), "......#.......#.");
    EXPECT_EQ(At(3, 0), RGB(255, 255, 0)) << "opaque: the rest in the background colour";
    EXPECT_EQ(Column(23, 0, 16, RGB(0, 0, 255)), "......#.......#.");
    EXPECT_EQ(At(23, 0), RGB(0, 255, 0)) << "transparent: the rest untouched";
    SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(hatch);
    HBRUSH diag = CreateHatchBrush(HS_FDIAGONAL, kBlack);
    SelectObject(m_dc, diag);
    SetBkMode(m_dc, TRANSPARENT);
    // Because 40 is a multiple of 8, the diagonal starts at the rectangle's own corner and moves
    // one pixel right on each row down.
    Rectangle(m_dc, 40, 40, 49, 49);
    EXPECT_EQ(Row(40, 40, 48), "#.......") << "forward diagonal runs down to the right";
    EXPECT_EQ(Row(41, 40, 48), ".#......");
    SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(diag);
    // Style 6 is not accepted as a hatch style, so no brush is made.
    EXPECT_EQ(CreateHatchBrush(6, kBlack), nullptr);
}

TEST_F(Shapes, PolygonFillModesDifferInTheOverlap)
{
    // A five-pointed star drawn in one stroke: its centre is wound twice.
    const POINT star[] = {{10, 50}, {20, 10}, {30, 50}, {5, 25}, {35, 25}};
    SelectObject(m_dc, GetStockObject(NULL_PEN));
    SelectObject(m_dc, GetStockObject(BLACK_BRUSH));
    SetPolyFillMode(m_dc, ALTERNATE);
    Polygon(m_dc, star, 5);
    EXPECT_EQ(At(20, 30), kWhite) << "ALTERNATE leaves the centre";
    EXPECT_EQ(At(20, 15), kBlack) << "a point is filled";
    SetPolyFillMode(m_dc, WINDING);
    Polygon(m_dc, star, 5);
    EXPECT_EQ(At(20, 30), kBlack) << "WINDING fills it";
    // Without a pen a square polygon covers its left and top edges only.
    const POINT square[] = {{40, 40}, {44, 40}, {44, 44}, {40, 44}};
    // The square fills x 40..43 and y 40..43, so row 44 and column 44 stay empty.
    Polygon(m_dc, square, 4);
    EXPECT_EQ(Row(40, 39, 46), ".####..");
    EXPECT_EQ(Row(44, 39, 46), ".......");
    // A single point is not a polygon, so the call fails.
    EXPECT_FALSE(Polygon(m_dc, square, 1));
}

TEST_F(Shapes, ArcsRunCounterClockwiseUnlessTurned)
{
    // From the ray to the right to the ray upwards: the upper right quarter counter-clockwise,
    // the other three quarters clockwise.
    Arc(m_dc, 0, 0, 31, 31, 30, 15, 15, 0);
    EXPECT_EQ(GetArcDirection(m_dc), AD_COUNTERCLOCKWISE);
    // This marks which quarters hold the arc: R is upper right, L upper left, l lower left and r
    // lower right. For each it probes a point near the 45-degree spot on the circle together with
    // two neighbours, to allow for rounding.
    auto quarter = [&](int ox, int oy) {
        std::string s;
        s += At(ox + 26, oy + 4) == kBlack || At(ox + 25, oy + 4) == kBlack || At(ox + 26, oy + 5) == kBlack ? 'R' : '.';
        s += At(ox + 4, oy + 4) == kBlack || At(ox + 5, oy + 4) == kBlack || At(ox + 4, oy + 5) == kBlack ? 'L' : '.';
        s += At(ox + 4, oy + 26) == kBlack || At(ox + 5, oy + 26) == kBlack || At(ox + 4, oy + 25) == kBlack ? 'l' : '.';
        s += At(ox + 26, oy + 26) == kBlack || At(ox + 25, oy + 26) == kBlack || At(ox + 26, oy + 25) == kBlack ? 'r' : '.';
        return s;
    };
    EXPECT_EQ(quarter(0, 0), "R...") << "upper right only";
    SetArcDirection(m_dc, AD_CLOCKWISE);
    // The same rays drawn clockwise in the second box take the long way round, through the other
    // three quarters.
    Arc(m_dc, 32, 32, 63, 63, 62, 47, 47, 32);
    EXPECT_EQ(quarter(32, 32), ".Llr") << "the other three quarters";
    // 3 is not a direction, so the call returns 0 rather than a previous direction.
    EXPECT_EQ(SetArcDirection(m_dc, 3), 0);
}

TEST_F(Shapes, EllipseAndPieStayInsideTheirRectangle)
{
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(m_dc, red);
    // The pen stays inside the box: x 10..30 and y 10..20. The red brush fills the middle, and the
    // box corners such as (11,11) stay outside.
    Ellipse(m_dc, 10, 10, 31, 21);
    EXPECT_EQ(At(10, 15), kBlack) << "leftmost pen pixel on the left edge";
    EXPECT_EQ(At(30, 15), kBlack) << "rightmost on right - 1";
    EXPECT_EQ(At(31, 15), kWhite);
    EXPECT_EQ(At(20, 10), kBlack);
    EXPECT_EQ(At(20, 20), kBlack);
    EXPECT_EQ(At(20, 21), kWhite);
    EXPECT_EQ(At(20, 15), RGB(255, 0, 0));
    EXPECT_EQ(At(11, 11), kWhite) << "corners stay out";
    // A pie from the right ray to the upward ray: the upper right quarter, filled.
    Pie(m_dc, 30, 30, 61, 61, 60, 45, 45, 30);
    EXPECT_EQ(At(50, 38), RGB(255, 0, 0));
    EXPECT_EQ(At(40, 38), kWhite);
    EXPECT_EQ(At(50, 52), kWhite);
    SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST_F(Shapes, WidePenHasRoundEndsByDefaultAndFlatOnesOnRequest)
{
    HPEN round = CreatePen(PS_SOLID, 5, kBlack);
    SelectObject(m_dc, round);
    MoveToEx(m_dc, 10, 10, nullptr);
    LineTo(m_dc, 30, 10);
    // A 5-pixel pen on row 10 spans rows 8..12.
    EXPECT_EQ(Column(20, 6, 15), "..#####..") << "five pixels across";
    // The round cap extends the pen's half-width of 2 beyond the start, to x 8.
    EXPECT_EQ(At(8, 10), kBlack) << "the round end reaches before the start";
    LOGBRUSH lb{BS_SOLID, kBlack, 0};
    // A geometric pen with a flat cap stops exactly at both ends and still leaves out the endpoint
    // at x 30.
    HPEN flat = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT, 5, &lb, 0, nullptr);
    ASSERT_NE(flat, nullptr);
    SelectObject(m_dc, flat);
    MoveToEx(m_dc, 10, 30, nullptr);
    LineTo(m_dc, 30, 30);
    EXPECT_EQ(At(9, 30), kWhite) << "a flat end stops at the start";
    EXPECT_EQ(At(10, 30), kBlack);
    EXPECT_EQ(At(30, 30), kWhite);
    SelectObject(m_dc, GetStockObject(BLACK_PEN));
    DeleteObject(round);
    DeleteObject(flat);
}

TEST_F(Shapes, AnisotropicMappingScalesShapesAndPoints)
{
    CDC* dc = CDC::FromHandle(m_dc);
    dc->SetMapMode(MM_ANISOTROPIC);
    dc->SetWindowExt(100, 100);
    dc->SetViewportExt(50, 25);
    dc->SetViewportOrg(4, 4);
    POINT pts[2] = {{0, 0}, {100, 100}};
    // The device value is logical times viewport extent over window extent plus the viewport
    // origin: 100*50/100+4 = 54 and 100*25/100+4 = 29.
    dc->LPtoDP(pts, 2);
    EXPECT_EQ(pts[0].x, 4);
    EXPECT_EQ(pts[0].y, 4);
    EXPECT_EQ(pts[1].x, 54);
    EXPECT_EQ(pts[1].y, 29);
    POINT back{54, 29};
    dc->DPtoLP(&back, 1);
    EXPECT_EQ(back.x, 100);
    EXPECT_EQ(back.y, 100);
    POINT half{3, 3};
    // 3*50/100 = 1.5 rounds to 2, and adding the origin gives 6.
    dc->LPtoDP(&half, 1);
    EXPECT_EQ(half.x, 6) << "1.5 rounds away from zero";
    // The logical rectangle 0..100 maps to device 4..53 by 4..28, which gives 50 pen pixels on row
    // 4.
    dc->Rectangle(0, 0, 100, 100);
    EXPECT_EQ(Row(4, 3, 55), ".##################################################.");
    EXPECT_EQ(At(53, 28), kBlack) << "bottom right corner at device (53,28)";
    EXPECT_EQ(At(54, 29), kWhite);
    // Isotropic: the viewport gives way so that x and y units stay equal.
    dc->SetMapMode(MM_ISOTROPIC);
    dc->SetWindowExt(100, 100);
    // In MM_ISOTROPIC the requested 50 by 25 viewport shrinks to 25 by 25, the smaller scale on
    // both axes, so that window 100 by 100 still maps to a square.
    dc->SetViewportExt(50, 25);
    CSize ext = dc->GetViewportExt();
    EXPECT_EQ(ext.cx, 25);
    EXPECT_EQ(ext.cy, 25);
    // Extents do not change in MM_TEXT.
    dc->SetMapMode(MM_TEXT);
    dc->SetWindowExt(10, 10);
    // MM_TEXT keeps fixed 1 by 1 extents and ignores the request.
    EXPECT_EQ(dc->GetWindowExt(), CSize(1, 1));
}

TEST_F(Shapes, MetricModeTurnsTheYAxisUp)
{
    // MM_LOMETRIC units are 0.1 mm, so 254 units make one inch. The test expects 96 device pixels
    // per inch, and a negative logical y maps to a positive device y.
    SetMapMode(m_dc, MM_LOMETRIC);
    POINT p{254, -254}; // one inch right, one inch down
    LPtoDP(m_dc, &p, 1);
    EXPECT_EQ(p.x, 96);
    EXPECT_EQ(p.y, 96);
}

TEST_F(Shapes, FloodFillStopsAtTheBorderColour)
{
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    Rectangle(m_dc, 10, 10, 20, 20);
    SelectObject(m_dc, green);
    // The fill spreads from (15,15) until it meets the black outline at 10 and 19, so (25,25)
    // outside stays white.
    EXPECT_TRUE(FloodFill(m_dc, 15, 15, kBlack));
    EXPECT_EQ(At(11, 11), RGB(0, 200, 0));
    EXPECT_EQ(At(18, 18), RGB(0, 200, 0));
    EXPECT_EQ(At(10, 10), kBlack);
    EXPECT_EQ(At(25, 25), kWhite) << "outside the border";
    // Starting on a border-coloured pixel fills nothing and returns false.
    EXPECT_FALSE(FloodFill(m_dc, 10, 10, kBlack)) << "starting on the border";
    SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(green);
}

TEST_F(Shapes, StaleAndStockHandlesAreRefused)
{
    HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
    SelectObject(m_dc, pen);
    // Deleting the selected pen succeeds and kills the handle: a second delete fails, its type
    // reads 0 and it can no longer be selected.
    EXPECT_TRUE(DeleteObject(pen)) << "deleting a selected pen takes its handle";
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_EQ(GetObjectType(pen), 0u);
    EXPECT_EQ(SelectObject(m_dc, pen), nullptr);
    MoveToEx(m_dc, 1, 1, nullptr);
    LineTo(m_dc, 5, 1);
    // The DC still draws with the pen's data, and the old handle value comes back from the next
    // SelectObject.
    EXPECT_EQ(At(2, 1), kBlack) << "the DC keeps drawing with the pen it holds";
    EXPECT_EQ(SelectObject(m_dc, GetStockObject(BLACK_PEN)), pen) << "and hands the old handle back";
    // A pen handle is not a DC, so drawing on it fails.
    EXPECT_FALSE(Rectangle(reinterpret_cast<HDC>(pen), 0, 0, 1, 1));
}

} // namespace
