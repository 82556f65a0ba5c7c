// Fixtures of the picture tests: ".bmp" blocks and icon files composed field by field from
// their documented layouts (never from the model's writer), pixel rows packed by depth, a
// forms folder of its own, and surfaces to draw on.
#pragma once

#include "../../tests/recordbuilder.h"

#include "gdi/tests/gditest.h"
#include "kernel/testing/tempdir.h"
#include "model/standin/standin.h"

#include <string>
#include <vector>

// Raw pixel values, top row first: colour table indexes for 1 to 8 bits, the stored value for
// 16 and 32 bits, 0xRRGGBB for 24 bits.
using PixelRows = std::vector<std::vector<uint32_t>>;

// The background the drawing tests fill before they draw.
constexpr COLORREF kBack = RGB(0, 0, 77);

// Rows of the DIB layout: each row packed at `bits` (high bits first below 8, little-endian
// above), padded to 4 bytes; bottom row first unless topDown.
Bytes PackRows(const PixelRows& rows, int bits, bool topDown = false);

struct BmpFields
{
    int width = 0;
    int height = 0; // negative: top-down
    WORD bits = 24;
    DWORD compression = BI_RGB;
    std::vector<COLORREF> colours; // table entries
    std::vector<DWORD> masks;      // written after a 40-byte header, or inside a larger one
    DWORD headerSize = 40;
    DWORD clrUsed = 0;
    DWORD sizeImage = 0;
    Bytes pixels;
};

// "BM", file length, two zero words, bits offset (right after the table); the information
// header; masks; the table (blue, green, red, 0); the pixels.
Bytes BuildBmp(const BmpFields& fields);
// A picture record: tag, length, block.
Bytes DibRecord(WORD tag, const Bytes& block);
// Loads the block into the picture through its plain record (the CDib share only).
class CDib;
void LoadDib(CDib& dib, const Bytes& block);

// An icon file of one 32 x 32 image at 24 bits: ICONDIR, one ICONDIRENTRY, a BITMAPINFOHEADER of
// double height, the colour rows and the AND mask (1 = transparent).
Bytes BuildIcon(const std::vector<COLORREF>& colours, const std::vector<bool>& transparent);

// A folder of its own under the system's temporary folder, set as the forms folder of a
// stand-in runtime for as long as it lives.
class CFormsFolder
{
public:
    CFormsFolder();
    const std::string& Path() const { return m_dir.Path(); }
    // Writes a file under the folder (parts separated by "/", folders made as needed).
    std::string Write(const std::string& name, const Bytes& bytes) const;

private:
    qxtesting::CTempDir m_dir{"qxpictures"};
    CCallLog m_log;
    CStandInRuntime m_runtime{m_log};
};

// A white surface, its DC as a CDC, and pixel reads.
class CPictureSurface : public SurfaceTest
{
protected:
    explicit CPictureSurface(int width = 64, int height = 64) : SurfaceTest(width, height) {}
    CDC* Dc() { return CDC::FromHandle(m_dc); }
    // The pixels from (x0, y0) on are the expected colours (top row first).
    void ExpectPixels(const PixelRows& expected, int x0, int y0, const char* name) const
    {
        for (size_t y = 0; y < expected.size(); ++y) {
            for (size_t x = 0; x < expected[y].size(); ++x)
                EXPECT_EQ(At(x0 + int(x), y0 + int(y)), expected[y][x]) << name << " at " << x << "," << y;
        }
    }
};

COLORREF ColourOf(const RGBQUAD& q);
