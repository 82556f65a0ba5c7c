// The shared drawing routines on a real surface: mnemonic captions and their underline, 3D
// boxes, glyphs, the checkerboard brush, scroll bar imitations, the tab border, ring sectors
// and the 24-bit surface.
#include "picturefixtures.h"

#include "model/draw/drawroutines.h"
#include "model/draw/offscreen.h"

#include <cmath>

namespace {

// Each test draws onto a 128 x 96 CPictureSurface cleared to kBack and reads single pixels back
// with At, so every check names a pixel that must be painted or must stay kBack. MnemonicCase and
// BoxCase hold table rows, and the loops over them stream a row's caption or name into each failed
// expectation. MnemonicDrawing selects an Arial font and uses Measure to work out from the font's
// own metrics where the underline must fall, so those checks do not depend on the glyph sizes.
// Tests that draw twice clear the surface between the two drawings.
struct MnemonicCase
{
    const char* caption;
    const char* text;
    int index;
    UINT character;
};

TEST(Mnemonic, MarkersAreRemovedAndTheMarkedCharacterFound)
{
    // A doubled "&" becomes a literal one and a trailing "&" stays as it is; every single marker
    // is removed. In "x&&&y" the "&&" gives "&" and "&y" marks "y" at index 2 of "x&y". In the
    // two-byte row the expected character is the code point 0xC9, not the first byte.
    const MnemonicCase cases[] = {
        {"&&Save", "&Save", -1, 0},
        {"Sa&ve", "Save", 2, 'v'},
        {"Save&", "Save&", -1, 0},
        {"Plain", "Plain", -1, 0},
        {"&a&b", "ab", 0, 'a'},
        {"x&&&y", "x&y", 2, 'y'},
        {"&\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", 0, 0xC9}, // a two-byte character
        {"", "", -1, 0},
    };
    for (const MnemonicCase& c : cases) {
        CString text(c.caption);
        // The start value 99 shows that FindMnemonic writes -1 when there is no marker.
        int index = 99;
        FindMnemonic(text, index);
        EXPECT_STREQ(text, c.text) << c.caption;
        EXPECT_EQ(index, c.index) << c.caption;
        EXPECT_EQ(GetMnemonicChar(c.caption), c.character) << c.caption;
    }
}

class DrawingTest : public CPictureSurface
{
protected:
    DrawingTest() : CPictureSurface(128, 96) { FillSolidRect(0, 0, 128, 96, kBack); }
};

class MnemonicDrawing : public DrawingTest
{
protected:
    MnemonicDrawing()
    {
        // A negative height asks GDI for a character height of 13 pixels. With transparent mode
        // only glyph pixels are written, so the rest stays kBack.
        m_font.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
        Dc()->SelectObject(&m_font);
        Dc()->SetBkMode(TRANSPARENT);
        Dc()->SetTextColor(RGB(0, 0, 0));
    }
    // The underline row and the span of "v" in "Save" drawn at x.
    void Measure(int x, int& row, int& left, int& right)
    {
        TEXTMETRIC tm{};
        ASSERT_TRUE(Dc()->GetTextMetrics(&tm));
        // The cell bottom minus the descent is the baseline, and +1 moves one row below it. For
        // example, with cy 15 and descent 3 the row is 10 + 15 - 3 + 1 = 23.
        row = 10 + Dc()->GetTextExtent("Save", 4).cy - tm.tmDescent + 1;
        left = x + Dc()->GetTextExtent("Sa", 2).cx;
        // The right column is inclusive, which is why 1 is subtracted.
        right = left + Dc()->GetTextExtent("v", 1).cx - 1;
    }
    // Counts the black pixels on one row between from and to, both ends included.
    int Underlined(int row, int from, int to)
    {
        int n = 0;
        for (int x = from; x <= to; ++x)
            n += At(x, row) == RGB(0, 0, 0);
        return n;
    }
    CFont m_font;
};

TEST_F(MnemonicDrawing, TheMarkedCharacterIsUnderlinedBelowTheBaseline)
{
    ASSERT_TRUE(DrawTextWithMnemonic(Dc(), 10, 10, 0, nullptr, "Sa&ve"));
    int row = 0, left = 0, right = 0;
    Measure(10, row, left, right);
    EXPECT_EQ(Underlined(row, left, right), right - left + 1);
    // The pixels on either side stay kBack, so the underline covers exactly the "v".
    EXPECT_EQ(At(left - 1, row), kBack);
    EXPECT_EQ(At(right + 1, row), kBack);
    EXPECT_EQ(Underlined(row + 1, 0, 127), 0);
    EXPECT_EQ(Underlined(row - 1, left, right), 0) << "one pixel below the baseline, not on it";

    // Right aligned: the reference point is the end of the text.
    FillSolidRect(0, 0, 128, 96, kBack);
    Dc()->SetTextAlign(TA_RIGHT);
    const int end = 100;
    ASSERT_TRUE(DrawTextWithMnemonic(Dc(), end, 10, 0, nullptr, "Sa&ve"));
    // With TA_RIGHT the drawn text begins at end minus the width of "Save" (the caption without
    // its marker), so Measure starts from there.
    Measure(end - Dc()->GetTextExtent("Save", 4).cx, row, left, right);
    EXPECT_EQ(Underlined(row, left, right), right - left + 1);
    EXPECT_EQ(At(right + 1, row), kBack);
}

TEST_F(MnemonicDrawing, TheUnderlineStaysInsideTheClipRectangle)
{
    int row = 0, left = 0, right = 0;
    Measure(10, row, left, right);
    // The right edge is exclusive, so only columns left and left+1 can be underlined, which gives
    // 2.
    const CRect cut(0, 0, left + 2, 96); // ends inside the "v"
    ASSERT_TRUE(DrawTextWithMnemonic(Dc(), 10, 10, 0, &cut, "Sa&ve"));
    EXPECT_EQ(Underlined(row, left, right), 2);
    FillSolidRect(0, 0, 128, 96, kBack);
    const CRect before(0, 0, left, 96); // ends before it: no underline at all
    ASSERT_TRUE(DrawTextWithMnemonic(Dc(), 10, 10, 0, &before, "Sa&ve"));
    EXPECT_EQ(Underlined(row, 0, 127), 0);
}

struct BoxCase
{
    const char* name;
    UINT flags;
    int light, dark;
    std::vector<std::pair<POINT, COLORREF>> pixels;
};

TEST_F(DrawingTest, ThreeDimensionalBoxes)
{
    // L and D are chosen apart from the system colours, so each pixel shows which edge painted it.
    const COLORREF text = ::GetSysColor(COLOR_BTNTEXT), L = RGB(250, 0, 0), D = RGB(0, 0, 250);
    // The box is (10,10)-(20,20). Light goes on row 10 and column 10, dark on row and column 18,
    // and the button-text colour on 19. With light 2 a second light ring appears at 11. Sunken
    // boxes with dark 3 or 1 paint one ring or none.
    const BoxCase cases[] = {
        {"raised 1/1",
         0,
         1,
         1,
         {{{14, 10}, L},
          {{10, 14}, L},
          {{14, 18}, D},
          {{18, 14}, D},
          {{14, 19}, text},
          {{19, 14}, text},
          {{14, 14}, kBack}}},
        {"raised 2/1", 0, 2, 1, {{{14, 11}, L}, {{11, 14}, L}, {{14, 17}, kBack}, {{14, 18}, D}}},
        {"sunken, dark 3: one pair",
         kBoxSunken,
         1,
         3,
         {{{14, 10}, D},
          {{10, 14}, D},
          {{14, 11}, kBack},
          {{11, 14}, kBack},
          {{14, 18}, kBack},
          {{14, 19}, text}}},
        {"sunken, dark 1: none", kBoxSunken, 1, 1, {{{14, 10}, kBack}, {{19, 14}, text}}},
        {"framed",
         kBoxFramed,
         1,
         1,
         {{{14, 10}, text}, {{10, 14}, text}, {{14, 11}, L}, {{14, 18}, text}, {{14, 17}, D}}},
    };
    for (const BoxCase& c : cases) {
        FillSolidRect(0, 0, 40, 40, kBack);
        Dc()->SetBkColor(RGB(1, 2, 3));
        Draw3DBox(Dc(), CRect(10, 10, 20, 20), c.flags, c.light, L, c.dark, D);
        for (const auto& [at, colour] : c.pixels)
            EXPECT_EQ(At(at.x, at.y), colour) << c.name << " at " << at.x << "," << at.y;
        // Column 20 stays untouched because the rectangle's right edge is exclusive.
        EXPECT_EQ(At(20, 14), kBack) << c.name;
        // Draw3DBox must restore the background colour it changes.
        EXPECT_EQ(Dc()->GetBkColor(), RGB(1, 2, 3)) << c.name;
    }
}

TEST_F(DrawingTest, ThreeDimensionalFrames)
{
    const COLORREF highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT), shadow = ::GetSysColor(COLOR_BTNSHADOW);
    // Width 2 gives highlight rings on rows 10 and 11 and shadow on columns 29 and 28. The sunken
    // frame swaps the two colours.
    Draw3DFrame(Dc(), CRect(10, 10, 30, 30), TRUE, 2);
    Draw3DFrame(Dc(), CRect(40, 10, 60, 30), FALSE, 1);
    EXPECT_EQ(At(20, 10), highlight);
    EXPECT_EQ(At(20, 11), highlight) << "two rings";
    EXPECT_EQ(At(20, 12), kBack);
    EXPECT_EQ(At(29, 20), shadow);
    EXPECT_EQ(At(28, 20), shadow);
    EXPECT_EQ(At(50, 10), shadow) << "sunken: shadow at the top";
    EXPECT_EQ(At(50, 11), kBack);
    EXPECT_EQ(At(50, 29), highlight);
}

TEST_F(DrawingTest, CheckAndRadioGlyphs)
{
    const COLORREF window = ::GetSysColor(COLOR_WINDOW), ink = RGB(0, 90, 0);
    Dc()->SetTextColor(ink);
    DrawCheckGlyph(Dc(), CRect(10, 10, 21, 21), TRUE);
    DrawCheckGlyph(Dc(), CRect(30, 10, 41, 21), FALSE);
    // The outline is drawn in the text colour and the inside in the window colour. Only the
    // checked glyph has marks at (13,13) and (13,17).
    EXPECT_EQ(At(10, 15), ink);
    EXPECT_EQ(At(12, 15), window);
    EXPECT_EQ(At(13, 13), ink);
    EXPECT_EQ(At(13, 17), ink);
    EXPECT_EQ(At(33, 13), window);
    EXPECT_EQ(At(21, 15), kBack);

    DrawRadioGlyph(Dc(), CRect(10, 40, 23, 53), TRUE);
    DrawRadioGlyph(Dc(), CRect(30, 40, 43, 53), FALSE);
    EXPECT_EQ(At(16, 40), ink);
    EXPECT_EQ(At(16, 46), ink);
    EXPECT_EQ(At(16, 42), window);
    EXPECT_EQ(At(36, 46), window);
    EXPECT_EQ(At(10, 40), kBack) << "the corner lies outside the circle";
}

TEST_F(DrawingTest, TheHalftoneBrushIsACheckerboard)
{
    HBRUSH brush = MakeHalftoneBrush(Dc());
    ASSERT_NE(brush, nullptr);
    // Black and white make the two cells of the pattern differ.
    Dc()->SetTextColor(RGB(0, 0, 0));
    Dc()->SetBkColor(RGB(255, 255, 255));
    const CRect area(5, 5, 25, 25);
    ::FillRect(m_dc, &area, brush);
    ::DeleteObject(brush);
    // The loops stop at 23, so x+1 and y+1 stay inside the filled area's columns and rows 5..24.
    for (int y = 5; y < 24; ++y) {
        for (int x = 5; x < 24; ++x) {
            // Horizontal neighbours differ while diagonal ones match, which makes a checkerboard.
            EXPECT_NE(At(x, y), At(x + 1, y)) << x << "," << y;
            EXPECT_EQ(At(x, y), At(x + 1, y + 1)) << x << "," << y;
        }
    }
}

TEST_F(DrawingTest, ScrollBarImitations)
{
    const int cx = ::GetSystemMetrics(SM_CXVSCROLL), cy = ::GetSystemMetrics(SM_CYHSCROLL);
    CRect both(0, 0, 100, 80);
    DrawScrollBarFrames(Dc(), both, TRUE, TRUE);
    // The rectangle is shrunk by the bars drawn, leaving the area that is still free.
    EXPECT_EQ(both, CRect(0, 0, 100 - cx, 80 - cy));
    EXPECT_EQ(At(50, 80 - cy / 2), ::GetSysColor(COLOR_SCROLLBAR));
    EXPECT_EQ(At(100 - cx / 2, 40), ::GetSysColor(COLOR_SCROLLBAR));
    // Where both bars meet, the corner square is button face rather than track.
    EXPECT_EQ(At(100 - cx / 2, 80 - cy / 2), ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(At(99, 79), ::GetSysColor(COLOR_WINDOW));
    EXPECT_NE(At(cx / 2, 80 - cy / 2), ::GetSysColor(COLOR_SCROLLBAR)) << "an arrow button at the start";

    FillSolidRect(0, 0, 128, 96, kBack);
    CRect horizontal(0, 0, 100, 80);
    DrawScrollBarFrames(Dc(), horizontal, TRUE, FALSE);
    EXPECT_EQ(horizontal, CRect(0, 0, 100, 80 - cy));
    // With no vertical bar there is no corner square, so the horizontal bar reaches column 99.
    EXPECT_NE(At(99 - cx / 2, 80 - cy / 2), kBack) << "the bar runs to the right edge";
    EXPECT_EQ(At(99 - cx / 2, 40), kBack);
}

TEST_F(DrawingTest, TabBorder)
{
    DrawTabBorder(Dc(), CRect(10, 10, 50, 30), 0, FALSE);
    const COLORREF highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    EXPECT_EQ(At(30, 29), highlight) << "the line along the bottom";
    EXPECT_EQ(At(11, 20), highlight) << "left, after shrinking by 1 and 2";
    EXPECT_EQ(At(12, 13), highlight) << "the cut corner";
    EXPECT_EQ(At(11, 12), kBack);
    EXPECT_EQ(At(30, 12), highlight);
    // On the right side a shadow column at 47 lies inside a text-coloured column at 48.
    EXPECT_EQ(At(47, 20), ::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(At(48, 20), ::GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(At(48, 13), kBack);

    FillSolidRect(0, 0, 128, 96, kBack);
    DrawTabBorder(Dc(), CRect(10, 10, 50, 30), 0, TRUE);
    EXPECT_EQ(At(10, 20), highlight) << "flat: not shrunk";
    EXPECT_EQ(At(30, 29), kBack);
}

TEST_F(DrawingTest, RingSectors)
{
    const COLORREF fill = RGB(200, 100, 0);
    const double pi = std::acos(-1.0);
    // The point (32,17) lies 15 above the centre, midway between radii 10 and 20.
    DrawRingSector(Dc(), 32, 32, 10, 20, 0, 0.005, 36, fill, TRUE);
    EXPECT_EQ(At(32, 17), kBack) << "a sweep below 0.01 draws nothing";
    // From the top clockwise to the bottom: the right half.
    DrawRingSector(Dc(), 32, 32, 10, 20, 0, pi, 36, fill, FALSE);
    EXPECT_EQ(At(47, 32), fill);
    EXPECT_EQ(At(17, 32), kBack);
    EXPECT_EQ(At(32, 32), kBack);
    // A closed ring with an outline has no seam where it starts.
    FillSolidRect(0, 0, 128, 96, kBack);
    DrawRingSector(Dc(), 64, 48, 10, 20, 0, 2 * pi, 36, fill, TRUE);
    EXPECT_EQ(At(64, 33), fill);
    EXPECT_EQ(At(49, 48), fill);
    // The outer edge at radius 20 on the right carries the button-text outline.
    EXPECT_EQ(At(64 + 20, 48), ::GetSysColor(COLOR_BTNTEXT));
    // No segments still draws one: a quarter becomes a quadrilateral.
    FillSolidRect(0, 0, 128, 96, kBack);
    // Angle 0 is the top, so the corners are (32,22), (32,12), (52,32) and (42,32). The point
    // (40,25) lies between the chords x-y=10 and x-y=20.
    DrawRingSector(Dc(), 32, 32, 10, 20, 0, pi / 2, 0, fill, FALSE);
    EXPECT_EQ(At(40, 25), fill);
}

TEST(Surface24, WidthRoundedUpToThirtyTwoAndRowsBottomUp)
{
    CDC memory;
    CBitmap bitmap;
    void* bits = nullptr;
    // The rectangle is 33 x 10. Its width is rounded up to 64, so stride = 4*((64*24+31)/32) = 192
    // and the size is 1920.
    const DWORD size = Create24BitDibSection(nullptr, CRect(5, 5, 38, 15), memory, bitmap, &bits);
    const DWORD stride = 4 * ((64 * 24 + 31) / 32);
    EXPECT_EQ(size, stride * 10);
    ASSERT_NE(bits, nullptr);
    BITMAP bm{};
    bitmap.GetBitmap(&bm);
    EXPECT_EQ(bm.bmWidth, 64);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    // Rows are stored bottom up, so pixel (0,0) lands in the last row. Its bytes are blue, green,
    // red, so byte 0 is 3 and byte 2 is 1.
    memory.SetPixel(0, 0, RGB(1, 2, 3));
    const BYTE* lastRow = static_cast<const BYTE*>(bits) + stride * 9;
    EXPECT_EQ(lastRow[0], 3);
    EXPECT_EQ(lastRow[2], 1);
    CDC none;
    CBitmap nothing;
    // A zero width returns 0 and sets bits back to null.
    EXPECT_EQ(Create24BitDibSection(nullptr, CRect(0, 0, 0, 10), none, nothing, &bits), 0u);
    EXPECT_EQ(bits, nullptr);
}

} // namespace
