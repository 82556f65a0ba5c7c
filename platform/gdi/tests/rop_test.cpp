// Raster operations: every ternary code against its truth table, the codes the system draws
// with on a three-colour fixture, the binary (pen) operations, and GDI's conversions between
// monochrome and colour in transfers.
#include "gditest.h"

#include <cstdint>

namespace {

/* A memory DC holding a bitmap, deleted with it. */
struct MemoryDc {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    MemoryDc(int w, int h, bool mono)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateBitmap(w, h, 1, 32, nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~MemoryDc()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

/* The 8 combinations of pattern, source and destination bits as 8 pixels of mono bitmaps:
 * pixel i has P = bit 2, S = bit 1, D = bit 0 of i. Then pixel i of the result must be bit i
 * of the operation's truth table. */
TEST(TernaryRop, EveryCodeFollowsItsTruthTable)
{
    MemoryDc src(8, 1, true), dst(8, 1, true), pat(8, 8, true);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) SetPixel(pat.dc, x, y, (x >> 2) & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    }
    for (int x = 0; x < 8; ++x) SetPixel(src.dc, x, 0, (x >> 1) & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0));
    HBRUSH brush = CreatePatternBrush(pat.bitmap);
    // A mono pattern on a mono surface: 0 bits take the text colour, 1 bits the background.
    SetTextColor(dst.dc, RGB(0, 0, 0));
    SetBkColor(dst.dc, RGB(255, 255, 255));
    SelectObject(dst.dc, brush);
    for (int op = 0; op < 256; ++op) {
        for (int x = 0; x < 8; ++x) SetPixel(dst.dc, x, 0, x & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        DWORD rop = DWORD(op) << 16;
        ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 8, 1, src.dc, 0, 0, rop)) << op;
        for (int x = 0; x < 8; ++x) {
            bool expected = (op >> x) & 1;
            EXPECT_EQ(GetPixel(dst.dc, x, 0), expected ? RGB(255, 255, 255) : RGB(0, 0, 0))
                << "operation 0x" << std::hex << op << " for P S D = " << ((x >> 2) & 1) << ((x >> 1) & 1) << (x & 1);
        }
    }
    SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

/* The operations the system uses, on colour pixels: each checked against the operation's
 * boolean formula over destination, source and pattern values. */
TEST(TernaryRop, SystemCodesOnThreeColours)
{
    const uint32_t d = 0xF0300F, s = 0x3CC355, p = 0x0F55CC; // RRGGBB
    struct Case {
        DWORD rop;
        const char* name;
        uint32_t (*formula)(uint32_t p, uint32_t s, uint32_t d);
    } cases[] = {
        {SRCCOPY, "S", [](uint32_t, uint32_t s, uint32_t) { return s; }},
        {SRCPAINT, "S|D", [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
        {SRCAND, "S&D", [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
        {SRCINVERT, "S^D", [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
        {SRCERASE, "S&~D", [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
        {NOTSRCCOPY, "~S", [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
        {NOTSRCERASE, "~(S|D)", [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
        {MERGECOPY, "P&S", [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
        {MERGEPAINT, "~S|D", [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
        {PATCOPY, "P", [](uint32_t p, uint32_t, uint32_t) { return p; }},
        {PATPAINT, "P|~S|D", [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
        {PATINVERT, "P^D", [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
        {DSTINVERT, "~D", [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
        {BLACKNESS, "0", [](uint32_t, uint32_t, uint32_t) { return 0u; }},
        {WHITENESS, "1", [](uint32_t, uint32_t, uint32_t) { return ~0u; }},
        {0x00B8074A, "(P^D)&S^P", [](uint32_t p, uint32_t s, uint32_t d) { return ((p ^ d) & s) ^ p; }},
        {0x00E20746, "(P^D)&S^D", [](uint32_t p, uint32_t s, uint32_t d) { return ((p ^ d) & s) ^ d; }},
        {0x00220326, "D&~S", [](uint32_t, uint32_t s, uint32_t d) { return d & ~s; }},
    };
    auto colour = [](uint32_t v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); };
    MemoryDc src(1, 1, false), dst(1, 1, false);
    SetPixel(src.dc, 0, 0, colour(s));
    HBRUSH brush = CreateSolidBrush(colour(p));
    SelectObject(dst.dc, brush);
    for (const Case& c : cases) {
        SetPixel(dst.dc, 0, 0, colour(d));
        ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop)) << c.name;
        EXPECT_EQ(GetPixel(dst.dc, 0, 0), colour(c.formula(p, s, d) & 0xFFFFFF)) << c.name;
    }
    SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY)) << "a source operation needs a source";
    EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 1, 1, SRCCOPY)) << "PatBlt takes no source";
}

TEST(BinaryRop, EveryPenOperationOnColourBits)
{
    const uint32_t pen = 0x0F55CC, dst = 0xF0300F; // values as RRGGBB
    struct Case {
        int rop2;
        uint32_t expected;
    } cases[] = {
        {R2_BLACK, 0},
        {R2_NOTMERGEPEN, ~(pen | dst)},
        {R2_MASKNOTPEN, ~pen & dst},
        {R2_NOTCOPYPEN, ~pen},
        {R2_MASKPENNOT, pen & ~dst},
        {R2_NOT, ~dst},
        {R2_XORPEN, pen ^ dst},
        {R2_NOTMASKPEN, ~(pen & dst)},
        {R2_MASKPEN, pen & dst},
        {R2_NOTXORPEN, ~(pen ^ dst)},
        {R2_NOP, dst},
        {R2_MERGENOTPEN, ~pen | dst},
        {R2_COPYPEN, pen},
        {R2_MERGEPENNOT, pen | ~dst},
        {R2_MERGEPEN, pen | dst},
        {R2_WHITE, 0xFFFFFF},
    };
    MemoryDc m(1, 1, false);
    for (const Case& c : cases) {
        SetPixel(m.dc, 0, 0, RGB(0xF0, 0x30, 0x0F));
        SetROP2(m.dc, c.rop2);
        HBRUSH brush = CreateSolidBrush(RGB(0x0F, 0x55, 0xCC));
        HGDIOBJ old = SelectObject(m.dc, brush);
        SelectObject(m.dc, GetStockObject(NULL_PEN));
        // A rectangle's inside: one pixel at (0,0) of the box 0..2 without a pen.
        Rectangle(m.dc, 0, 0, 2, 2);
        SelectObject(m.dc, old);
        DeleteObject(brush);
        uint32_t v = c.expected & 0xFFFFFF;
        EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(v >> 16, (v >> 8) & 0xFF, v & 0xFF)) << "R2 code " << c.rop2;
    }
    EXPECT_EQ(SetROP2(m.dc, 0), 0) << "codes run from 1 to 16";
}

TEST(MonoConversion, MonoSourceTakesTheDestinationsTextAndBackgroundColours)
{
    MemoryDc mono(2, 1, true), colour(2, 1, false);
    SetPixel(mono.dc, 0, 0, RGB(0, 0, 0));
    SetPixel(mono.dc, 1, 0, RGB(255, 255, 255));
    SetTextColor(colour.dc, RGB(200, 0, 0));
    SetBkColor(colour.dc, RGB(0, 0, 200));
    // The source DC's own colours play no part.
    SetTextColor(mono.dc, RGB(0, 255, 0));
    SetBkColor(mono.dc, RGB(0, 255, 0));
    BitBlt(colour.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(colour.dc, 0, 0), RGB(200, 0, 0)) << "0 bits: text colour";
    EXPECT_EQ(GetPixel(colour.dc, 1, 0), RGB(0, 0, 200)) << "1 bits: background colour";
}

TEST(MonoConversion, ColourSourceIsWhiteWhereItHasTheSourcesBackgroundColour)
{
    MemoryDc colour(3, 1, false), mono(3, 1, true);
    SetPixel(colour.dc, 0, 0, RGB(10, 20, 30));
    SetPixel(colour.dc, 1, 0, RGB(255, 255, 255));
    SetPixel(colour.dc, 2, 0, RGB(10, 20, 31));
    SetBkColor(colour.dc, RGB(10, 20, 30));
    BitBlt(mono.dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(mono.dc, 0, 0), RGB(255, 255, 255)) << "the background colour exactly";
    EXPECT_EQ(GetPixel(mono.dc, 1, 0), RGB(0, 0, 0)) << "white is not the background colour here";
    EXPECT_EQ(GetPixel(mono.dc, 2, 0), RGB(0, 0, 0)) << "a near colour is not it either";
}

/* The transparent drawing the system's pictures use: a mask made by colour-to-mono
 * conversion, then the mask ANDed in and the picture (black where transparent) ORed in. */
TEST(MonoConversion, MaskAndPaintShowThePictureOnlyWhereItIsNotTheKeyColour)
{
    const COLORREF key = RGB(255, 0, 255);
    MemoryDc picture(2, 1, false), mask(2, 1, true), screen(2, 1, false);
    SetPixel(picture.dc, 0, 0, key);
    SetPixel(picture.dc, 1, 0, RGB(0, 128, 0));
    SetBkColor(picture.dc, key);
    BitBlt(mask.dc, 0, 0, 2, 1, picture.dc, 0, 0, SRCCOPY);
    // Black out the key colour in the picture: the mask's 1 bits come in white, D & ~S.
    SetTextColor(picture.dc, RGB(0, 0, 0));
    SetBkColor(picture.dc, RGB(255, 255, 255));
    BitBlt(picture.dc, 0, 0, 2, 1, mask.dc, 0, 0, 0x00220326); // D & ~S
    SetPixel(screen.dc, 0, 0, RGB(50, 60, 70));
    SetPixel(screen.dc, 1, 0, RGB(50, 60, 70));
    SetTextColor(screen.dc, RGB(0, 0, 0));
    SetBkColor(screen.dc, RGB(255, 255, 255));
    BitBlt(screen.dc, 0, 0, 2, 1, mask.dc, 0, 0, SRCAND);
    BitBlt(screen.dc, 0, 0, 2, 1, picture.dc, 0, 0, SRCPAINT);
    EXPECT_EQ(GetPixel(screen.dc, 0, 0), RGB(50, 60, 70));
    EXPECT_EQ(GetPixel(screen.dc, 1, 0), RGB(0, 128, 0));
}

TEST(Transfers, MaskBltChoosesForegroundOrBackgroundOperationByTheMaskBit)
{
    MemoryDc src(2, 1, false), dst(2, 1, false), mask(2, 1, true);
    SetPixel(src.dc, 0, 0, RGB(1, 2, 3));
    SetPixel(src.dc, 1, 0, RGB(1, 2, 3));
    SetPixel(dst.dc, 0, 0, RGB(9, 9, 9));
    SetPixel(dst.dc, 1, 0, RGB(9, 9, 9));
    SetPixel(mask.dc, 0, 0, RGB(255, 255, 255)); // 1: foreground
    SetPixel(mask.dc, 1, 0, RGB(0, 0, 0));       // 0: background
    ASSERT_TRUE(MaskBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, mask.bitmap, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(9, 9, 9)) << "0xAA keeps the destination";
    EXPECT_FALSE(MaskBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, src.bitmap, 0, 0, SRCCOPY)) << "the mask must be mono";
}

TEST(Transfers, TransparentBltLeavesTheKeyColourOutAndStretches)
{
    MemoryDc src(2, 1, false), dst(4, 1, false);
    SetPixel(src.dc, 0, 0, RGB(255, 0, 255));
    SetPixel(src.dc, 1, 0, RGB(0, 0, 255));
    for (int x = 0; x < 4; ++x) SetPixel(dst.dc, x, 0, RGB(7, 7, 7));
    ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(7, 7, 7));
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(7, 7, 7));
    EXPECT_EQ(GetPixel(dst.dc, 2, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dst.dc, 3, 0), RGB(0, 0, 255));
}

TEST(Transfers, StretchMirrorsWithANegativeExtentAndOverlapReadsTheOldPixels)
{
    MemoryDc m(4, 1, false);
    const COLORREF c[4] = {RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0), RGB(4, 0, 0)};
    for (int x = 0; x < 4; ++x) SetPixel(m.dc, x, 0, c[x]);
    MemoryDc mirror(4, 1, false);
    StretchBlt(mirror.dc, 3, 0, -4, 1, m.dc, 0, 0, 4, 1, SRCCOPY);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(mirror.dc, x, 0), c[3 - x]) << x;
    // Scrolling within one bitmap: a copy one to the right reads the pixels as they were.
    BitBlt(m.dc, 1, 0, 3, 1, m.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(m.dc, 1, 0), c[0]);
    EXPECT_EQ(GetPixel(m.dc, 2, 0), c[1]);
    EXPECT_EQ(GetPixel(m.dc, 3, 0), c[2]);
}

} // namespace
