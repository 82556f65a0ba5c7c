// Pixel rules that forms see directly: an ellipse is its own mirror image both ways, and each
// hatch is the 8 x 8 cell written out here.
#include "gditest.h"

#include <string>
#include <vector>

namespace {

class Fidelity : public SurfaceTest
{
protected:
    Fidelity() : SurfaceTest(160, 160) {}

    /* The first pixel of (x0..x1) x (y0..y1), bounds in, that differs from its mirror image
     * across the box's middle column or middle row; empty when there is none. */
    std::string Asymmetry(int x0, int y0, int x1, int y1) const
    {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (At(x, y) != At(x0 + x1 - x, y))
                    return "left-right at " + Where(x, y);
                if (At(x, y) != At(x, y0 + y1 - y))
                    return "top-bottom at " + Where(x, y);
            }
        }
        return std::string();
    }
    static std::string Where(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
};

TEST_F(Fidelity, EllipsesAreTheirOwnMirrorImages)
{
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(m_dc, red);
    // Every size up to 41 x 41, odd and even, with the pen and without it; then a few placed
    // left of and above the device origin.
    struct Place
    {
        int x, y;
    };
    std::vector<Place> places{{10, 10}};
    for (int size = 1; size <= 41; ++size) {
        for (int other : {1, 2, 3, size, size + 1, 2 * size + 1}) {
            for (bool pen : {true, false}) {
                for (bool flip : {false, true}) {
                    int w = flip ? other : size, h = flip ? size : other;
                    if (w > 120 || h > 120)
                        continue;
                    m_image.fill(0xFFFFFFFF);
                    SelectObject(m_dc, GetStockObject(pen ? BLACK_PEN : NULL_PEN));
                    Ellipse(m_dc, 10, 10, 10 + w, 10 + h);
                    // With a pen the ellipse lies on l..r-1; without, on l..r-2.
                    int last = pen ? 9 : 8;
                    std::string wrong = Asymmetry(10, 10, last + w, last + h);
                    ASSERT_EQ(wrong, "") << w << " x " << h << (pen ? " with pen" : " without pen") << "\n"
                                         << Picture(8, 8, 12 + w, 12 + h);
                }
            }
        }
    }
    for (int origin : {-3, -70, -1000001}) {
        SCOPED_TRACE(origin);
        m_image.fill(0xFFFFFFFF);
        SelectObject(m_dc, GetStockObject(BLACK_PEN));
        SetWindowOrgEx(m_dc, origin, origin, nullptr);
        Ellipse(m_dc, origin + 5, origin + 7, origin + 5 + 37, origin + 7 + 24);
        SetWindowOrgEx(m_dc, 0, 0, nullptr);
        EXPECT_EQ(Asymmetry(5, 7, 5 + 36, 7 + 23), "");
    }
    SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
    SelectObject(m_dc, GetStockObject(BLACK_PEN));
    DeleteObject(red);
}

TEST_F(Fidelity, HatchesAreTheirEightByEightCells)
{
    // Each style's cell, from device (0,0), written out rather than taken from the table.
    struct Case
    {
        int style;
        const char* name;
        const char* cell;
    };
    const Case cases[] = {
        {HS_HORIZONTAL, "horizontal",
         "........\n........\n........\n........\n........\n........\n########\n........\n"},
        {HS_VERTICAL, "vertical",
         "....#...\n....#...\n....#...\n....#...\n....#...\n....#...\n....#...\n....#...\n"},
        {HS_FDIAGONAL, "forward diagonal",
         "#.......\n.#......\n..#.....\n...#....\n....#...\n.....#..\n......#.\n.......#\n"},
        {HS_BDIAGONAL, "backward diagonal",
         ".......#\n......#.\n.....#..\n....#...\n...#....\n..#.....\n.#......\n#.......\n"},
        {HS_CROSS, "cross",
         "....#...\n....#...\n....#...\n....#...\n....#...\n....#...\n########\n....#...\n"},
        {HS_DIAGCROSS, "diagonal cross",
         "#......#\n.#....#.\n..#..#..\n...##...\n...##...\n..#..#..\n.#....#.\n#......#\n"},
    };
    SelectObject(m_dc, GetStockObject(NULL_PEN));
    SetBkMode(m_dc, OPAQUE);
    SetBkColor(m_dc, kRed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBRUSH hatch = CreateHatchBrush(c.style, kBlack);
        SelectObject(m_dc, hatch);
        m_image.fill(0xFFFFFFFF);
        Rectangle(m_dc, 0, 0, 34, 26); // fills 0..32 x 0..24: whole cells and a bit more
        std::string cell = c.cell;
        for (char& ch : cell)
            ch = ch == '.' ? 'r' : ch; // the gaps in the background colour
        EXPECT_EQ(Picture(0, 0, 8, 8), cell);
        // Every cell repeats it, aligned to the device.
        EXPECT_EQ(Picture(16, 8, 24, 16), cell);
        EXPECT_EQ(Picture(24, 16, 32, 24), cell);
        // Moved by the brush origin: the cell starts at (3, 2).
        m_image.fill(0xFFFFFFFF);
        SetBrushOrgEx(m_dc, 3, 2, nullptr);
        Rectangle(m_dc, 0, 0, 34, 26);
        SetBrushOrgEx(m_dc, 0, 0, nullptr);
        EXPECT_EQ(Picture(3, 2, 11, 10), cell);
        SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(hatch);
    }
}

} // namespace
