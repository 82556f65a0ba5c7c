// Stretch modes, pixel by pixel: when a transfer shrinks, BLACKONWHITE ANDs the source pixels
// that meet in one destination pixel (a thin black line or a small text survives a zoom
// below 100 %), WHITEONBLACK ORs them, COLORONCOLOR keeps the nearest one and HALFTONE
// averages them; enlarging repeats pixels in every mode.
#include "gditest.h"

#include <string>
#include <vector>

namespace {

/* Pictures written as rows of characters, one a pixel. */
COLORREF ColourOf(char c)
{
    switch (c) {
    case '#':
        return RGB(0, 0, 0);
    case '.':
        return RGB(255, 255, 255);
    case 'r':
        return RGB(255, 0, 0);
    case 'b':
        return RGB(0, 0, 255);
    case 'g':
        return RGB(191, 191, 191); // three white and one black
    case 'p':
        return RGB(128, 0, 128); // red and blue halved
    case 'h':
        return RGB(128, 64, 128); // black, white, red and blue quartered
    case 'x':
        return RGB(0xF0, 0x0F, 0xFF);
    case 'y':
        return RGB(0x3C, 0xFF, 0x0F);
    case '&':
        return RGB(0x30, 0x0F, 0x0F); // x AND y
    case '|':
        return RGB(0xFC, 0xFF, 0xFF); // x OR y
    }
    return RGB(1, 2, 3);
}

char CharOf(COLORREF c)
{
    for (char k : std::string("#.rbgphxy&|")) {
        if (ColourOf(k) == c)
            return k;
    }
    return '?';
}

/* A memory DC holding a bitmap of the picture. */
struct Picture
{
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    int width = 0, height = 0;

    Picture(int w, int h, bool mono) : width(w), height(h)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(w, h, 1, mono ? 1 : 32, nullptr);
        old = SelectObject(dc, bitmap);
    }
    Picture(const std::vector<std::string>& rows, bool mono)
        : Picture(int(rows[0].size()), int(rows.size()), mono)
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                SetPixel(dc, x, y, ColourOf(rows[size_t(y)][size_t(x)]));
        }
    }
    ~Picture()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x)
                row += CharOf(GetPixel(dc, x, y));
            rows.push_back(row);
        }
        return rows;
    }
};

struct Case
{
    const char* what;
    std::vector<std::string> source;
    bool monoSource;
    int mode;
    int width, height; // of the destination; negative mirrors
    std::vector<std::string> expected;
    bool monoDestination = false;
};

TEST(StretchModes, ShrinkingCombinesTheSourcePixelsOfEachDestinationPixel)
{
    const std::vector<std::string> dots = {"#...", "....", "....", "..#."};
    const std::vector<std::string> blackLine = {"...", "...", "###", "...", "...", "..."};
    const std::vector<std::string> whiteLine = {"###", "###", "...", "###", "###", "###"};
    const Case cases[] = {
        {"black dots, AND", dots, true, BLACKONWHITE, 2, 2, {"#.", ".#"}},
        {"black dots, OR", dots, true, WHITEONBLACK, 2, 2, {"..", ".."}},
        {"black dots, nearest (columns and rows 1 and 3)", dots, true, COLORONCOLOR, 2, 2, {"..", ".."}},
        {"black dots, mean (one in four)", dots, true, HALFTONE, 2, 2, {"g.", ".g"}},
        {"thin black line, AND keeps it", blackLine, true, BLACKONWHITE, 3, 2, {"###", "..."}},
        {"thin black line, nearest drops it", blackLine, true, COLORONCOLOR, 3, 2, {"...", "..."}},
        {"thin black line, colour pixels ANDed", blackLine, false, BLACKONWHITE, 3, 2, {"###", "..."}},
        {"thin white line, OR keeps it", whiteLine, true, WHITEONBLACK, 3, 2, {"...", "###"}},
        {"thin white line, AND drops it", whiteLine, true, BLACKONWHITE, 3, 2, {"###", "###"}},
        {"colour values ANDed", {"xy"}, false, BLACKONWHITE, 1, 1, {"&"}},
        {"colour values ORed", {"xy"}, false, WHITEONBLACK, 1, 1, {"|"}},
        {"colours averaged", {"#.", "rb"}, false, HALFTONE, 1, 1, {"h"}},
        {"nearest colour (column 1)", {"#.", "rb"}, false, COLORONCOLOR, 1, 1, {"b"}},
        {"one axis shrinks, the other is copied", {"#...", ".#.."}, false, BLACKONWHITE, 2, 2, {"#.", "#."}},
        {"mirrored shrink combines mirrored boxes", {"#...", "...."}, true, BLACKONWHITE, -2, 1, {".#"}},
        {"enlarging repeats pixels, whatever the mode", {"#."}, true, BLACKONWHITE, 4, 1, {"##.."}},
        {"enlarging repeats pixels, averaging too", {"#r"}, false, HALFTONE, 4, 2, {"##rr", "##rr"}},
        {"colour to mono: AND of the converted bits", {"r.", ".."}, false, BLACKONWHITE, 1, 1, {"#"}, true},
        {"colour to mono: OR of the converted bits", {"r.", ".."}, false, WHITEONBLACK, 1, 1, {"."}, true},
        {"colour to mono: mean of the converted bits", {"r.", ".."}, false, HALFTONE, 1, 1, {"."}, true},
    };
    for (const Case& c : cases) {
        Picture src(c.source, c.monoSource);
        Picture dst(std::abs(c.width), std::abs(c.height), c.monoDestination);
        SetStretchBltMode(dst.dc, c.mode);
        SetBkColor(src.dc, RGB(255, 255, 255)); // colour to mono: white becomes 1 (white)
        int x = c.width < 0 ? -c.width - 1 : 0, y = c.height < 0 ? -c.height - 1 : 0;
        ASSERT_TRUE(StretchBlt(dst.dc, x, y, c.width, c.height, src.dc, 0, 0, src.width, src.height, SRCCOPY))
            << c.what;
        EXPECT_EQ(dst.Rows(), c.expected) << c.what;
    }
}

/* A mono source's bits are combined before they take the destination's colours: a box with
 * any 0 bit takes the text colour under AND, whatever colour that is. */
TEST(StretchModes, MonoBitsAreCombinedBeforeTheyTakeTheDestinationsColours)
{
    const struct
    {
        int mode;
        char expected;
    } cases[] = {{BLACKONWHITE, 'r'}, {WHITEONBLACK, 'b'}, {HALFTONE, 'p'}, {COLORONCOLOR, 'b'}};
    for (const auto& c : cases) {
        Picture src({"#."}, true);
        Picture dst(1, 1, false);
        SetTextColor(dst.dc, ColourOf('r'));
        SetBkColor(dst.dc, ColourOf('b'));
        SetStretchBltMode(dst.dc, c.mode);
        ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
        EXPECT_EQ(CharOf(GetPixel(dst.dc, 0, 0)), c.expected) << "mode " << c.mode;
    }
}

/* A zoomed-out copy through the mapping (the same logical size on both sides) shrinks too. */
TEST(StretchModes, CopyThroughAZoomedMappingKeepsThinLines)
{
    Picture src({"....", "####", "....", "...."}, false);
    Picture dst(2, 2, false);
    SetMapMode(dst.dc, MM_ANISOTROPIC);
    SetWindowExtEx(dst.dc, 4, 4, nullptr);
    SetViewportExtEx(dst.dc, 2, 2, nullptr); // 50 %
    EXPECT_EQ(GetStretchBltMode(dst.dc), BLACKONWHITE) << "the default mode";
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, SRCCOPY));
    SetMapMode(dst.dc, MM_TEXT);
    EXPECT_EQ(dst.Rows(), (std::vector<std::string>{"##", ".."}));
}

TEST(StretchModes, DibSourcesFollowTheModeToo)
{
    // Two pixels of a 24-bit DIB, black then white (B G R, row padded to 8 bytes).
    const uint8_t bits[8] = {0, 0, 0, 255, 255, 255, 0, 0};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    const struct
    {
        int mode;
        char expected;
    } cases[] = {{BLACKONWHITE, '#'}, {WHITEONBLACK, '.'}, {COLORONCOLOR, '.'}};
    for (const auto& c : cases) {
        Picture dst(1, 1, false);
        SetStretchBltMode(dst.dc, c.mode);
        ASSERT_EQ(StretchDIBits(dst.dc, 0, 0, 1, 1, 0, 0, 2, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY), 1);
        EXPECT_EQ(CharOf(GetPixel(dst.dc, 0, 0)), c.expected) << "mode " << c.mode;
    }
}

TEST(StretchModes, SetStretchBltModeKeepsTheFourModesOnly)
{
    Picture dc(1, 1, false);
    EXPECT_EQ(SetStretchBltMode(dc.dc, HALFTONE), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(dc.dc, 0), 0);
    EXPECT_EQ(SetStretchBltMode(dc.dc, 5), 0);
    EXPECT_EQ(GetStretchBltMode(dc.dc), HALFTONE) << "a refused mode changes nothing";
}

} // namespace
