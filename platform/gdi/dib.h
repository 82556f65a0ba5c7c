/* Device-independent bitmaps: reading their headers, colour tables and pixel rows (1, 4, 8,
 * 16, 24 and 32 bits, bit fields, RLE4 and RLE8) and writing rows in any of those depths.
 * Internal to the drawing layer. DIBs come from files and form records: every length is
 * checked against the bytes there are. */
#ifndef QX_GDI_DIB_H
#define QX_GDI_DIB_H

#include "gdi/pixels.h"
#include "gdi/wingdi.h"

#include <QImage>

#include <cstddef>
#include <vector>

namespace qxgdi {

/* Largest picture taken, in pixels (width times height). */
constexpr long long kMaxDibPixels = 1LL << 25;

struct DibFormat {
    int width = 0;
    int height = 0; // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    DWORD compression = BI_RGB;
    std::vector<uint32_t> colours; // colour values of the table
    uint32_t masks[3] = {0, 0, 0}; // red, green, blue (16 and 32 bits)
    size_t stride = 0;    // bytes of an uncompressed row
    size_t imageSize = 0; // bytes of the pixels (biSizeImage for compressed ones)
};

/* Reads a BITMAPINFO of `infoBytes` bytes (header, masks, colours). False for a header that is
 * not one this layer draws (size, depth, compression, dimensions). */
bool ParseDibInfo(const BITMAPINFO* info, size_t infoBytes, DibFormat& format);
/* The pixels of `bytes` bytes as a 32-bit top-down image; a null image when they fall short
 * or an RLE stream is malformed. */
QImage DecodeDib(const DibFormat& format, const uint8_t* bits, size_t bytes);

/* Bytes of a row of `width` pixels at `bitCount` bits, padded to 4 bytes. */
size_t DibStride(int width, int bitCount);
/* The colour table GetDIBits gives for a depth: black and white, the 16 VGA colours, or a
 * 256-colour table (the VGA colours, a 6x6x6 cube and greys). */
std::vector<uint32_t> DefaultColourTable(int bitCount);
/* Writes row `y` of a view as a DIB row of `bitCount` bits with that colour table. A mono
 * view's 0 and 1 become the table entries nearest to black and white. */
void EncodeDibRow(const PixelView& view, int y, int bitCount, const std::vector<uint32_t>& colours, uint8_t* out);

} // namespace qxgdi

#endif
