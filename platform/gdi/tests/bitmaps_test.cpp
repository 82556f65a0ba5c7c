// Bitmaps and DIBs: memory DCs, DIB section layouts, bits in and out, DIB sources with their
// bottom-up rows and RLE streams, pattern brushes, icons and picture files.
#include "gditest.h"

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

/* A BITMAPINFO with room for 256 colours, laid out field by field. */
struct Info {
    // The header is followed directly by 256 colour entries, so the struct can be read as a
    // BITMAPINFO with a full colour table (see Get). Every field starts zeroed.
    BITMAPINFOHEADER header{};
    RGBQUAD colours[256]{};
    // biSize is set to 40, the size of BITMAPINFOHEADER. biSizeImage and biClrUsed are left at 0
    // for the tests to fill in.
    Info(int w, int h, int bits, DWORD compression = BI_RGB)
    {
        header.biSize = 40;
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = WORD(bits);
        header.biCompression = compression;
    }
    const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
    BITMAPINFO* Get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

TEST(DibSection, BottomUpRowsKeepTheTopRowLast)
{
    // A 3x2 image at 24 bits has rows of 9 bytes, padded to 12, so the section holds 24 bytes.
    // That is the biSizeImage value checked below.
    Info info(3, 2, 24);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    SetPixel(dc, 0, 0, RGB(0x11, 0x22, 0x33)); // top left
    SetPixel(dc, 2, 1, RGB(0x44, 0x55, 0x66)); // bottom right
    auto* b = static_cast<uint8_t*>(bits);
    // Rows of 3 pixels are 9 bytes padded to 12; the bottom row comes first; B G R order.
    const uint8_t topLeft[3] = {0x33, 0x22, 0x11};
    const uint8_t bottomRight[3] = {0x66, 0x55, 0x44};
    // Because the section is bottom-up, the top row (y=0) is the second row stored, at byte 12.
    // Pixel (0,0) is therefore at bytes 12 to 14.
    EXPECT_EQ(std::memcmp(b + 12, topLeft, 3), 0);
    // Pixel (2,1) sits in the bottom row, which is stored first at byte 0. Its x of 2 times 3
    // bytes puts it at byte 6.
    EXPECT_EQ(std::memcmp(b + 6, bottomRight, 3), 0);
    // Writing the bits changes what the DC reads.
    b[12 + 3] = 0xFF;
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0xFF));
    DIBSECTION ds{};
    EXPECT_EQ(GetObject(section, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 24u);
    // Top-down when the height is negative.
    Info down(1, -2, 32);
    void* downBits = nullptr;
    HBITMAP topDown = CreateDIBSection(nullptr, down.Get(), DIB_RGB_COLORS, &downBits, nullptr, 0);
    SelectObject(dc, topDown);
    SetPixel(dc, 0, 0, RGB(1, 2, 3));
    EXPECT_EQ(static_cast<uint8_t*>(downBits)[0], 3);
    SelectObject(dc, old);
    DeleteObject(topDown);
    DeleteObject(section);
    DeleteDC(dc);
    Info odd(4, 4, 16);
    // A DIB section of 16 bits per pixel is refused with a null handle.
    EXPECT_EQ(CreateDIBSection(nullptr, odd.Get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << "16 bits not drawn on";
}

TEST(MemoryDc, StartsMonochromeAndABitmapGoesIntoOneDcAtATime)
{
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    // The reported depth is 32 even though a new memory DC holds a mono bitmap.
    EXPECT_EQ(GetDeviceCaps(a, BITSPIXEL), 32) << "the device's depth, not the selected bitmap's";
    EXPECT_EQ(GetDeviceCaps(a, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    // A width of 4 at 1 bit per pixel is 4 bits, rounded up to one WORD, which gives the 2 bytes
    // checked below.
    HBITMAP compatible = CreateCompatibleBitmap(a, 4, 4);
    BITMAP bm{};
    GetObject(compatible, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1) << "compatible with the 1x1 mono bitmap a new memory DC holds";
    EXPECT_EQ(bm.bmWidthBytes, 2) << "rows are WORD-aligned";
    HBITMAP colour = CreateBitmap(4, 4, 1, 32, nullptr);
    HGDIOBJ oldA = SelectObject(a, colour);
    ASSERT_NE(oldA, nullptr);
    // A bitmap selected into one DC cannot be selected into a second DC. The failed call returns
    // null and leaves b as it was.
    EXPECT_EQ(SelectObject(b, colour), nullptr) << "already selected into a";
    // Once a holds a 32-bit bitmap, bitmaps made compatible with a also take 32 bits.
    HBITMAP second = CreateCompatibleBitmap(a, 2, 2);
    GetObject(second, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32) << "now compatible with a colour bitmap";
    SelectObject(a, oldA);
    EXPECT_NE(SelectObject(b, colour), nullptr) << "free again";
    // b still holds colour after this call. It is released only by DeleteDC(b), which is why
    // colour is deleted after both DCs are gone.
    SelectObject(b, GetStockObject(WHITE_BRUSH));
    for (HBITMAP h : {compatible, second}) DeleteObject(h);
    DeleteDC(a);
    DeleteDC(b);
    DeleteObject(colour);
    QImage image(4, 4, QImage::Format_RGB32);
    HDC surface = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    // A surface DC refuses a bitmap selection.
    EXPECT_EQ(SelectObject(surface, colour), nullptr);
    DeleteDC(surface);
}

/* Memory DCs where `a` saved its state holding `shared`, then selected `own`, and `b` took
 * `shared` meanwhile. */
class SavedBitmap : public ::testing::Test
{
protected:
    SavedBitmap()
    {
        m_stock = SelectObject(m_a, m_shared);
        SetTextColor(m_a, RGB(1, 2, 3));
        m_level = SaveDC(m_a);
        SelectObject(m_a, m_own);
        SetTextColor(m_a, RGB(4, 5, 6));
        m_oldB = SelectObject(m_b, m_shared);
    }
    ~SavedBitmap() override
    {
        for (HDC dc : {m_a, m_b, m_c})
            DeleteDC(dc);
        for (HBITMAP h : {m_shared, m_own})
            DeleteObject(h);
    }

    // m_c is never drawn on; it only checks which bitmaps are free. A selection into m_c returns
    // null while another DC holds the bitmap.
    HDC m_a = CreateCompatibleDC(nullptr), m_b = CreateCompatibleDC(nullptr),
        m_c = CreateCompatibleDC(nullptr);
    HBITMAP m_shared = CreateBitmap(4, 4, 1, 32, nullptr), m_own = CreateBitmap(4, 4, 1, 32, nullptr);
    // m_stock keeps the bitmap a held when it was created; the second half of the test selects it
    // back into a.
    HGDIOBJ m_stock = nullptr, m_oldB = nullptr;
    int m_level = 0;
};

TEST_F(SavedBitmap, RestoreKeepsTheHeldBitmapWhenTheSavedOneIsTaken)
{
    ASSERT_NE(m_oldB, nullptr) << "a let go of the bitmap when it selected another";
    // Restoring the level brings back the text colour. It cannot bring back m_shared while b holds
    // it.
    ASSERT_TRUE(RestoreDC(m_a, m_level));
    EXPECT_EQ(GetTextColor(m_a), RGB(1, 2, 3)) << "the rest of the state is restored";
    EXPECT_EQ(GetCurrentObject(m_a, OBJ_BITMAP), m_own) << "b holds the saved bitmap";
    SetPixel(m_b, 0, 0, RGB(0, 0, 255));
    SetPixel(m_a, 0, 0, RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m_b, 0, 0), RGB(0, 0, 255)) << "a draws on its own bitmap";
    EXPECT_EQ(SelectObject(m_c, m_shared), nullptr) << "still b's";
    EXPECT_EQ(SelectObject(m_c, m_own), nullptr) << "still a's";
    EXPECT_EQ(RestoreDC(m_a, -1), FALSE) << "the level is gone";

    // Once b lets go, a restore takes the saved bitmap back and frees the one it held.
    SelectObject(m_b, m_oldB);
    SaveDC(m_a);
    SelectObject(m_a, m_shared);
    ASSERT_TRUE(SaveDC(m_a));
    SelectObject(m_a, m_stock);
    ASSERT_TRUE(RestoreDC(m_a, -1));
    EXPECT_EQ(GetCurrentObject(m_a, OBJ_BITMAP), m_shared);
    EXPECT_EQ(SelectObject(m_b, m_shared), nullptr) << "a's again";
    ASSERT_TRUE(RestoreDC(m_a, -1));
    EXPECT_EQ(GetCurrentObject(m_a, OBJ_BITMAP), m_own);
    EXPECT_NE(SelectObject(m_b, m_shared), nullptr) << "released by the restore";
}

TEST_F(SavedBitmap, DeletingTheDcLeavesAnotherDcsBitmapHeld)
{
    // Deleting a releases m_own, which a held at that point. It does not affect m_shared, which
    // belongs to b.
    ASSERT_TRUE(DeleteDC(m_a));
    m_a = nullptr;
    EXPECT_EQ(SelectObject(m_c, m_shared), nullptr) << "b still holds it";
    EXPECT_NE(SelectObject(m_c, m_own), nullptr) << "a's own bitmap is free";
}

TEST(DibBits, GetDIBitsDescribesThenCopiesRowsBottomUp)
{
    HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetPixel(dc, 0, 0, RGB(10, 20, 30));
    SetPixel(dc, 2, 1, RGB(40, 50, 60));
    SelectObject(dc, old);
    // A blank header with zero depth and null bits asks GetDIBits only to describe the bitmap. The
    // call fills in the width, height and the bitmap's own depth.
    Info info(0, 0, 0);
    ASSERT_TRUE(GetDIBits(dc, bitmap, 0, 2, nullptr, info.Get(), DIB_RGB_COLORS));
    EXPECT_EQ(info.header.biWidth, 3);
    EXPECT_EQ(info.header.biHeight, 2);
    EXPECT_EQ(info.header.biBitCount, 32);
    info.header.biBitCount = 24;
    // When the requested compression is RLE8, no size is reported. After a return to BI_RGB, a 3x2
    // image at 24 bits gives rows of 12 bytes, 24 in all.
    info.header.biCompression = BI_RLE8; // not produced: no image size, rows uncompressed
    ASSERT_TRUE(GetDIBits(dc, bitmap, 0, 2, nullptr, info.Get(), DIB_RGB_COLORS));
    EXPECT_EQ(info.header.biSizeImage, 0u);
    info.header.biCompression = BI_RGB;
    GetDIBits(dc, bitmap, 0, 2, nullptr, info.Get(), DIB_RGB_COLORS);
    EXPECT_EQ(info.header.biSizeImage, 24u);
    // The 0xAA fill makes any byte GetDIBits skipped visible, padding included. The return value
    // is the number of rows copied.
    std::vector<uint8_t> rows(24, 0xAA);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, 2, rows.data(), info.Get(), DIB_RGB_COLORS), 2);
    // The bottom row is copied first, and pixels are in B G R order. Pixel (2,1) is at bytes 6 to
    // 8, and bytes 9 to 11 are padding that was written as 0.
    const uint8_t bottomRow[12] = {0, 0, 0, 0, 0, 0, 60, 50, 40, 0, 0, 0};
    const uint8_t topRow[12] = {30, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(rows.data(), bottomRow, 12), 0);
    EXPECT_EQ(std::memcmp(rows.data() + 12, topRow, 12), 0);
    // And back: SetDIBits into another bitmap gives the same pixels.
    HBITMAP copy = CreateBitmap(3, 2, 1, 32, nullptr);
    EXPECT_EQ(SetDIBits(dc, copy, 0, 2, rows.data(), info.Get(), DIB_RGB_COLORS), 2);
    SelectObject(dc, copy);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(40, 50, 60));
    SelectObject(dc, old);
    // One bit per pixel: a black and white table, 1 for white.
    Info mono(3, 2, 1);
    std::vector<uint8_t> monoRows(8, 0);
    GetDIBits(dc, copy, 0, 2, monoRows.data(), mono.Get(), DIB_RGB_COLORS);
    EXPECT_EQ(mono.colours[1].rgbRed, 255);
    // Byte 0 holds the bottom row: black, black and (40,50,60). The test expects all three to map
    // to the black entry, bit 0.
    EXPECT_EQ(monoRows[0], 0x00) << "bottom row black";
    DeleteObject(copy);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

class DibSource : public SurfaceTest
{
protected:
    DibSource() : SurfaceTest(8, 8) {}
};

TEST_F(DibSource, StretchDIBitsCountsTheSourceRowsFromTheBottom)
{
    // A 1x4 8-bit DIB, bottom row first: colour indices 0 1 2 3 from the bottom.
    Info info(1, 4, 8);
    info.colours[0] = {0, 0, 255, 0};   // red
    info.colours[1] = {0, 255, 0, 0};   // green
    info.colours[2] = {255, 0, 0, 0};   // blue
    info.colours[3] = {0, 255, 255, 0}; // yellow
    info.header.biClrUsed = 4;
    const uint8_t bits[16] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    // The return value is the number of source rows drawn, 4.
    EXPECT_EQ(StretchDIBits(m_dc, 0, 0, 1, 4, 0, 0, 1, 4, bits, info.Get(), DIB_RGB_COLORS, SRCCOPY), 4);
    EXPECT_EQ(At(0, 0), RGB(255, 255, 0)) << "upright: the last row is the top";
    EXPECT_EQ(At(0, 3), RGB(255, 0, 0));
    // Source y 1, height 2: rows 1 and 2 from the bottom (green, blue), drawn upright.
    StretchDIBits(m_dc, 2, 0, 1, 2, 0, 1, 1, 2, bits, info.Get(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(At(2, 0), RGB(0, 0, 255));
    EXPECT_EQ(At(2, 1), RGB(0, 255, 0));
    // Doubled.
    StretchDIBits(m_dc, 4, 0, 2, 8, 0, 0, 1, 4, bits, info.Get(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(At(5, 1), RGB(255, 255, 0));
    EXPECT_EQ(At(4, 6), RGB(255, 0, 0));
    // A bit count of 7 is refused: nothing is drawn and the result is 0.
    Info bad(1, 4, 7);
    EXPECT_EQ(StretchDIBits(m_dc, 0, 0, 1, 4, 0, 0, 1, 4, bits, bad.Get(), DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST_F(DibSource, RleStreamsDecodeRunsAbsoluteRunsDeltasAndLineEnds)
{
    Info info(6, 3, 8, BI_RLE8);
    // With the B G R order of RGBQUAD, index 1 is red, index 2 is green and index 3 is blue. This
    // is what the expected pixels below follow.
    info.colours[1] = {0, 0, 255, 0};
    info.colours[2] = {0, 255, 0, 0};
    info.colours[3] = {255, 0, 0, 0};
    info.header.biClrUsed = 4;
    const uint8_t rle[] = {
        3, 1,          // bottom row: three of colour 1
        0, 3, 2, 3, 2, 0, // absolute run of three: 2 3 2, padded to a word
        0, 0,          // end of line
        0, 2, 4, 1,    // delta: 4 right, 1 up: to (4, top row)
        2, 3,          // two of colour 3
        0, 1,          // end of bitmap
    };
    info.header.biSizeImage = sizeof rle;
    // The decoding is traced in the test's expectations. Red fills x 0 to 2 of the bottom row (y
    // 2), and the absolute run puts green at x 3 and blue at x 4. The end of line moves to y 1,
    // and the delta moves to (4, 0), where blue fills x 4 and 5.
    ASSERT_EQ(StretchDIBits(m_dc, 0, 0, 6, 3, 0, 0, 6, 3, rle, info.Get(), DIB_RGB_COLORS, SRCCOPY), 3);
    EXPECT_EQ(At(0, 2), RGB(255, 0, 0)) << "bottom row";
    EXPECT_EQ(At(3, 2), RGB(0, 255, 0));
    EXPECT_EQ(At(4, 2), RGB(0, 0, 255));
    EXPECT_EQ(At(4, 0), RGB(0, 0, 255)) << "after the delta, top row";
    EXPECT_EQ(At(5, 0), RGB(0, 0, 255));
    // A stream cut inside an absolute run is refused.
    const uint8_t cut[] = {0, 5, 1, 2};
    info.header.biSizeImage = sizeof cut;
    EXPECT_EQ(StretchDIBits(m_dc, 0, 0, 6, 3, 0, 0, 6, 3, cut, info.Get(), DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST_F(DibSource, PatternBrushesRepeatAndMonoOnesTakeTheTextColours)
{
    // Only the high byte of each WORD carries the 8 pixels. Mono bitmap rows are WORD-aligned, so
    // each row is written as that byte followed by a zero byte, 16 bytes in all.
    const WORD rows[8] = {0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00, 0x5500, 0xAA00}; // checkerboard
    uint8_t bits[16];
    for (int i = 0; i < 8; ++i) {
        bits[2 * i] = uint8_t(rows[i] >> 8);
        bits[2 * i + 1] = 0;
    }
    HBITMAP checker = CreateBitmap(8, 8, 1, 1, bits);
    HBRUSH brush = CreatePatternBrush(checker);
    // With a mono pattern, 0 bits take the text colour and 1 bits take the background colour. Row
    // 0, 0x55 = 01010101, starts with a 0 bit, and row 1, 0xAA, starts with a 1 bit.
    SetTextColor(m_dc, RGB(255, 0, 0));
    SetBkColor(m_dc, RGB(0, 0, 255));
    RECT r{0, 0, 8, 8};
    FillRect(m_dc, &r, brush);
    EXPECT_EQ(At(0, 0), RGB(255, 0, 0)) << "bit 0: text colour";
    EXPECT_EQ(At(1, 0), RGB(0, 0, 255)) << "bit 1: background colour";
    EXPECT_EQ(At(0, 1), RGB(0, 0, 255));
    DeleteObject(brush);
    DeleteObject(checker);
}

TEST_F(DibSource, CreateDIBitmapFollowsTheDepthOfTheDc)
{
    HDC dc = CreateCompatibleDC(nullptr);
    Info info(2, 1, 24);
    // A 2x1 image at 24 bits: red (0, 0, 255 in B G R), then white, with the row padded to 8
    // bytes.
    const uint8_t bits[8] = {0, 0, 255, 255, 255, 255, 0, 0};
    // A fresh memory DC still holds its mono bitmap, so the new bitmap is 1 bit per pixel. After a
    // 32-bit bitmap is selected, the same call gives 32 bits.
    HBITMAP mono = CreateDIBitmap(dc, &info.header, CBM_INIT, bits, info.Get(), DIB_RGB_COLORS);
    BITMAP bm{};
    GetObject(mono, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HBITMAP one = CreateBitmap(1, 1, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, one);
    HBITMAP colour = CreateDIBitmap(dc, &info.header, CBM_INIT, bits, info.Get(), DIB_RGB_COLORS);
    GetObject(colour, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    SelectObject(dc, colour);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), kWhite);
    SelectObject(dc, old);
    for (HBITMAP h : {mono, one, colour}) DeleteObject(h);
    DeleteDC(dc);
}

TEST_F(DibSource, IconsDrawMaskThenImage)
{
    // A 2x1 icon: pixel 0 transparent (mask 1, image black), pixel 1 opaque red.
    HBITMAP mask = CreateBitmap(2, 1, 1, 1, nullptr);
    HBITMAP image = CreateBitmap(2, 1, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mask);
    SetPixel(dc, 0, 0, kWhite);
    SelectObject(dc, image);
    SetPixel(dc, 1, 0, RGB(255, 0, 0));
    SelectObject(dc, old);
    // The fields in order are: an icon rather than a cursor, hotspot (0,0), the mask, and the
    // colour image.
    ICONINFO ii{TRUE, 0, 0, mask, image};
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_NE(icon, nullptr);
    // The source bitmaps are deleted before drawing. The expectations show the icon keeps its own
    // pixels.
    DeleteObject(mask);
    DeleteObject(image);
    FillSolidRect(0, 0, 8, 8, RGB(0, 255, 0));
    ASSERT_TRUE(DrawIconEx(m_dc, 2, 2, icon, 0, 0, 0, nullptr, DI_NORMAL));
    // Where the mask bit is 1 and the image is black, the background shows through. Where the mask
    // is 0, the image is drawn.
    EXPECT_EQ(At(2, 2), RGB(0, 255, 0)) << "the background shows through";
    EXPECT_EQ(At(3, 2), RGB(255, 0, 0));
    // DI_MASK copies only the mask: the set bit comes out white and the clear bit black.
    DrawIconEx(m_dc, 2, 4, icon, 0, 0, 0, nullptr, DI_MASK);
    EXPECT_EQ(At(2, 4), kWhite) << "the mask alone, copied";
    EXPECT_EQ(At(3, 4), RGB(0, 0, 0));
    // An icon is not a GDI object: GetObjectType gives 0 and DeleteObject fails, so DestroyIcon is
    // what frees it.
    EXPECT_EQ(GetObjectType(icon), 0u) << "not a GDI object";
    EXPECT_FALSE(DeleteObject(icon));
    EXPECT_TRUE(DestroyIcon(icon));
    DeleteDC(dc);
}

TEST(PictureFiles, BmpFileLoadsAndBadOnesAreRefused)
{
    QTemporaryDir dir;
    // A 2x1 24-bit file: file header (14), info header (40), one row padded to 8 bytes.
    std::vector<uint8_t> file = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file header
                                 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // info header
                                 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0};                 // red, blue
    std::string path = (dir.path() + "/two.bmp").toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The pixel bytes 00 00 FF are B G R for red, and FF 00 00 are blue.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 255));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    // Cut short, or not a picture: refused.
    std::string cut = (dir.path() + "/cut.bmp").toStdString();
    // 58 bytes are the 54 header bytes plus only 4 of the 8 pixel bytes. That is refused as a
    // bitmap, and also as an icon.
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 58);
    EXPECT_EQ(LoadImageA(nullptr, cut.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, cut.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(LoadImageA(nullptr, "/nonexistent.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    DeleteDC(dc);
}

TEST(PictureFiles, IconFileGivesItsImageAndMask)
{
    QTemporaryDir dir;
    // One 2x2 entry, 24 bits: directory (6), entry (16), header (40, height doubled), XOR rows
    // of 8 bytes, AND rows of 4 bytes; the top left pixel transparent.
    std::vector<uint8_t> f = {0, 0, 1, 0, 1, 0,                                   // directory
                              2, 2, 0, 0, 1, 0, 24, 0, 64, 0, 0, 0, 22, 0, 0, 0, // entry: 64 bytes at 22
                              40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0xFF, 0, 0, 0xFF, 0, 0, 0,       // bottom XOR row: green green
                              0, 0, 0, 0xFF, 0, 0, 0, 0,          // top XOR row: black, blue
                              0x00, 0, 0, 0,                      // bottom AND row: opaque
                              0x80, 0, 0, 0};                     // top AND row: first transparent
    std::string path = (dir.path() + "/i.ico").toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    auto icon = static_cast<HICON>(LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(icon, nullptr);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(qRgb(200, 200, 200));
    HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    // The top AND row is 0x80, which sets bit 0 and makes (0,0) transparent, so the gray fill
    // stays. The other pixels come from the XOR rows, read bottom-up.
    EXPECT_EQ(image.pixel(0, 0), qRgb(200, 200, 200));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 255, 0));
    DeleteDC(dc);
    DestroyIcon(icon);
    // An entry that points past the file's end is refused.
    f[18] = 200;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    EXPECT_EQ(LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
}

} // namespace
