// Regions as sets of pixels, their combinations, and clipping by them.
#include "gditest.h"

namespace {

TEST(Regions, ShapesCoverTheirPixelsByTheRectangleRule)
{
    // Rectangle regions hold the pixels from left/top up to but not including right/bottom, so
    // this one covers x 10..19 and y 10..14, which is what the four probes check.
    HRGN rect = CreateRectRgn(10, 10, 20, 15);
    EXPECT_TRUE(PtInRegion(rect, 10, 10));
    EXPECT_TRUE(PtInRegion(rect, 19, 14));
    EXPECT_FALSE(PtInRegion(rect, 20, 14)) << "right edge excluded";
    EXPECT_FALSE(PtInRegion(rect, 19, 15)) << "bottom edge excluded";
    RECT box{};
    EXPECT_EQ(GetRgnBox(rect, &box), SIMPLEREGION);
    EXPECT_EQ(CRect(box), CRect(10, 10, 20, 15));

    // The ellipse is centred on (10,5) in the box 0..20 by 0..10. Its bounding box equals the
    // rectangle, but it is not one rectangle, so GetRgnBox reports COMPLEXREGION.
    HRGN ellipse = CreateEllipticRgn(0, 0, 20, 10);
    EXPECT_TRUE(PtInRegion(ellipse, 10, 5));
    EXPECT_TRUE(PtInRegion(ellipse, 0, 5)) << "leftmost pixel centre is inside";
    EXPECT_TRUE(PtInRegion(ellipse, 19, 4));
    EXPECT_FALSE(PtInRegion(ellipse, 20, 5));
    EXPECT_FALSE(PtInRegion(ellipse, 0, 0)) << "corners are outside";
    EXPECT_EQ(GetRgnBox(ellipse, &box), COMPLEXREGION);
    EXPECT_EQ(CRect(box), CRect(0, 0, 20, 10));

    const POINT tri[] = {{0, 0}, {8, 0}, {0, 8}};
    // For the right triangle with legs of 8, a pixel is inside roughly while x + y stays below 8:
    // (3,3) gives 6 and is in, (5,5) gives 10 and is out.
    HRGN triangle = CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_TRUE(PtInRegion(triangle, 0, 0));
    EXPECT_TRUE(PtInRegion(triangle, 3, 3));
    EXPECT_FALSE(PtInRegion(triangle, 5, 5));
    // Only the fill modes ALTERNATE and WINDING are valid, so 7 yields no region.
    EXPECT_EQ(CreatePolygonRgn(tri, 3, 7), nullptr) << "unknown fill mode";
    for (HRGN r : {rect, ellipse, triangle}) DeleteObject(r);
}

TEST(Regions, CombineGivesTheComplexityOfTheResult)
{
    // CombineRgn writes into an existing region, so out starts as an empty rectangle. Here a
    // covers x 0..9 and b covers x 5..14, with the same rows, so they overlap in 5..9.
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 0, 15, 10), out = CreateRectRgn(0, 0, 0, 0);
    // Each case gives a mode, the complexity it must return, a pixel that must be in the result
    // and one that must not. XOR leaves two separate strips, 0..4 and 10..14, so only it is
    // complex. COPY takes a alone, so 12 falls outside.
    struct Case {
        int mode;
        int type;
        POINT in, outside;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {7, 5}, {2, 5}},
        {RGN_OR, SIMPLEREGION, {12, 5}, {16, 5}},
        {RGN_XOR, COMPLEXREGION, {2, 5}, {7, 5}},
        {RGN_DIFF, SIMPLEREGION, {2, 5}, {7, 5}},
        {RGN_COPY, SIMPLEREGION, {2, 5}, {12, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.type) << c.mode;
        EXPECT_TRUE(PtInRegion(out, c.in.x, c.in.y)) << c.mode;
        EXPECT_FALSE(PtInRegion(out, c.outside.x, c.outside.y)) << c.mode;
    }
    HRGN far = CreateRectRgn(50, 50, 60, 60);
    // The rectangles share no pixel, so the intersection is empty and reported as NULLREGION.
    EXPECT_EQ(CombineRgn(out, a, far, RGN_AND), NULLREGION);
    EXPECT_EQ(CombineRgn(out, a, b, 9), ERROR);
    // Equal pixels compare equal however the regions were made.
    HRGN whole = CreateRectRgn(0, 0, 15, 10);
    // The loop ended with RGN_COPY, so out is rebuilt as the union before comparing it with the
    // single 0..15 rectangle.
    CombineRgn(out, a, b, RGN_OR);
    EXPECT_TRUE(EqualRgn(out, whole));
    // Shifting by 100 moves the old pixel (0,0) to (100,0) and keeps the result one rectangle.
    EXPECT_EQ(OffsetRgn(out, 100, 0), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(out, 100, 0));
    for (HRGN r : {a, b, out, far, whole}) DeleteObject(r);
}

class Clipping : public SurfaceTest
{
};

TEST_F(Clipping, SelectedRegionsAndClipRectanglesLimitEveryDrawing)
{
    // The ring is the outer disc minus the inner disc. (5,20) lies in the ring, and (20,20) is the
    // centre of the hole.
    HRGN ring = CreateEllipticRgn(0, 0, 40, 40);
    HRGN hole = CreateEllipticRgn(10, 10, 30, 30);
    CombineRgn(ring, ring, hole, RGN_DIFF);
    EXPECT_EQ(SelectClipRgn(m_dc, ring), COMPLEXREGION);
    DeleteObject(ring); // the DC keeps its own copy
    DeleteObject(hole);
    RECT all{0, 0, 64, 64};
    FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(At(5, 20), RGB(0, 0, 0));
    EXPECT_EQ(At(20, 20), RGB(255, 255, 255)) << "the hole";
    EXPECT_EQ(At(50, 50), RGB(255, 255, 255)) << "outside";
    RECT box{};
    // The clip box is the bounding box of the ring's outer ellipse.
    EXPECT_EQ(GetClipBox(m_dc, &box), COMPLEXREGION);
    EXPECT_EQ(CRect(box), CRect(0, 0, 40, 40));
    EXPECT_FALSE(PtVisible(m_dc, 20, 20));
    EXPECT_TRUE(PtVisible(m_dc, 5, 20));
    // Narrow it further, then take it away.
    IntersectClipRect(m_dc, 0, 0, 3, 64);
    RECT strip{0, 0, 40, 40};
    FillRect(m_dc, &strip, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    EXPECT_EQ(At(2, 20), RGB(128, 128, 128));
    EXPECT_EQ(At(5, 20), RGB(0, 0, 0)) << "clipped by the rectangle";
    // A null region drops the whole clip, including the rectangle intersected above, so the white
    // fill reaches everywhere.
    SelectClipRgn(m_dc, nullptr);
    FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(At(20, 20), RGB(255, 255, 255));
    EXPECT_EQ(At(50, 50), RGB(255, 255, 255));
    // Excluding from an unclipped DC leaves everything but the square 10..19, so (15,15) keeps its
    // white.
    ExcludeClipRect(m_dc, 10, 10, 20, 20);
    FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(At(15, 15), RGB(255, 255, 255));
    EXPECT_EQ(At(25, 15), RGB(0, 0, 0));
    // Restoring a saved state brings its clip back.
    SaveDC(m_dc);
    SelectClipRgn(m_dc, nullptr);
    RestoreDC(m_dc, -1);
    EXPECT_FALSE(PtVisible(m_dc, 15, 15));
}

TEST_F(Clipping, FillAndFrameRegionsUseTheirBrushes)
{
    HRGN r = CreateRectRgn(10, 10, 20, 20);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // The width of 2 and height of 1 set the vertical and horizontal stroke sizes, and both are
    // drawn inside the region's 10..19 square.
    FrameRgn(m_dc, r, red, 2, 1);
    EXPECT_EQ(At(10, 15), RGB(255, 0, 0));
    EXPECT_EQ(At(11, 15), RGB(255, 0, 0)) << "two pixels wide at the sides";
    EXPECT_EQ(At(12, 15), RGB(255, 255, 255));
    EXPECT_EQ(At(15, 10), RGB(255, 0, 0));
    EXPECT_EQ(At(15, 11), RGB(255, 255, 255)) << "one pixel high at top";
    // Inversion flips every bit: the white inside becomes black, and the red frame becomes
    // (0,255,255).
    InvertRgn(m_dc, r);
    EXPECT_EQ(At(15, 15), RGB(0, 0, 0));
    EXPECT_EQ(At(10, 15), RGB(0, 255, 255));
    DeleteObject(r);
    DeleteObject(red);
}

} // namespace
