/*
 * Reads pictures from bytes held in memory. ReadBmpFile checks the 14-byte file header and passes
 * the pixel data to the shared DIB decoder. ReadIconFile picks one entry of an icon directory and
 * decodes it as either a PNG or an icon BMP. The icon BMP path runs the DIB parser on a copy of
 * the header with its height halved. It then builds a one-bit mask from the image's alpha bytes
 * or, when there are none, from its AND rows. Each offset and length read from the bytes is
 * compared with the buffer size before it is used.
 */
#include "gdi/imagefile.h"

#include "gdi/dib.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qxgdi {

namespace {

// Little-endian 16-bit read; the caller must have two readable bytes at p.
uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Little-endian 32-bit read, the byte order both file formats use; four bytes must be readable at
// p.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

/* Decodes an icon's BMP image: a header whose height counts the colour rows and the AND mask's
 * rows together, then colours, the XOR rows and the AND rows. */
bool ReadIconBitmap(const uint8_t* p, size_t size, IconImage& out)
{
    if (size < sizeof(BITMAPINFOHEADER)) return false;
    // The header is copied so that the halved height can be written without touching the caller's
    // bytes.
    std::vector<uint8_t> info(p, p + size);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    // The stored height counts both colour and AND rows, so it must be positive and even: a stored
    // 64 gives 32 rows of each.
    if (header->biHeight <= 0 || header->biHeight % 2 != 0) return false;
    header->biHeight /= 2;
    // The copy's image size is cleared; the XOR size used below is computed from stride and height
    // instead.
    header->biSizeImage = 0;
    DibFormat f;
    if (!ParseDibInfo(reinterpret_cast<const BITMAPINFO*>(info.data()), size, f)) return false;
    if (f.compression != BI_RGB) return false;
    // Pixel data starts after the header and its colour table, whose entry count comes from the
    // parsed format.
    size_t headerBytes = header->biSize + f.colours.size() * sizeof(RGBQUAD);
    if (headerBytes > size) return false;
    size_t xorBytes = f.stride * size_t(f.height);
    size_t andStride = DibStride(f.width, 1);
    size_t andBytes = andStride * size_t(f.height);
    if (size - headerBytes < xorBytes) return false;
    QImage colour = DecodeDib(f, p + headerBytes, xorBytes);
    if (colour.isNull()) return false;
    QImage mask(f.width, f.height, QImage::Format_Mono);
    if (mask.isNull()) return false;
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mask.fill(0);
    const uint8_t* andRows = p + headerBytes + xorBytes;
    // A missing or cut-short AND block leaves the mask unused, so pixels stay opaque unless alpha
    // says otherwise.
    bool haveMask = size - headerBytes - xorBytes >= andBytes;
    QImage argb = colour.convertToFormat(QImage::Format_ARGB32);
    bool alpha = false;
    if (f.bitCount == 32) {
        // 32-bit images carry alpha in the fourth byte; an all-zero alpha means none.
        for (int y = 0; y < f.height && !alpha; ++y) {
            // Rows are stored bottom up, so output row y is stored row height-1-y.
            const uint8_t* row = p + headerBytes + f.stride * size_t(f.height - 1 - y);
            for (int x = 0; x < f.width; ++x) alpha = alpha || row[4 * x + 3] != 0;
        }
    }
    for (int y = 0; y < f.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < f.width; ++x) {
            bool transparent = false;
            if (alpha) {
                const uint8_t* row = p + headerBytes + f.stride * size_t(f.height - 1 - y);
                int a = row[4 * x + 3];
                // Alpha below 128 sets the mask bit, while the colour keeps the exact alpha value.
                transparent = a < 128;
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), a);
            } else if (haveMask) {
                const uint8_t* row = andRows + andStride * size_t(f.height - 1 - y);
                // AND bits are packed most significant first: x = 10 reads bit 5 of byte 1.
                transparent = (row[x >> 3] >> (7 - (x & 7))) & 1;
                if (transparent) line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 0);
            }
            mask.setPixel(x, y, transparent ? 1 : 0);
        }
    }
    out.colour = argb;
    out.mask = mask;
    return true;
}

bool ReadIconPng(const uint8_t* p, size_t size, IconImage& out)
{
    QImage image;
    // The loader takes an int length, so the size is capped at INT32_MAX.
    if (!image.loadFromData(p, int(std::min<size_t>(size, INT32_MAX)), "PNG")) return false;
    // Same pixel limit as for DIBs; the product is taken in 64 bits so it cannot overflow.
    if (1LL * image.width() * image.height() > kMaxDibPixels) return false;
    out.colour = image.convertToFormat(QImage::Format_ARGB32);
    out.mask = QImage(image.width(), image.height(), QImage::Format_Mono);
    out.mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < image.height(); ++y) {
        // Mask bit 1 where alpha is under 128, the same threshold the BMP path uses.
        for (int x = 0; x < image.width(); ++x) out.mask.setPixel(x, y, qAlpha(out.colour.pixel(x, y)) < 128 ? 1 : 0);
    }
    return true;
}

} // namespace

QImage ReadBmpFile(const uint8_t* bytes, size_t size, int* bitCount)
{
    const size_t fileHeader = 14;
    // The buffer needs the file header and a whole info header, and must start with the "BM"
    // signature.
    if (!bytes || size < fileHeader + sizeof(BITMAPINFOHEADER) || bytes[0] != 'B' || bytes[1] != 'M') return QImage();
    // The 32-bit value at byte 10 of the file header is where the pixel data begins.
    uint32_t offBits = U32(bytes + 10);
    DibFormat f;
    if (!ParseDibInfo(reinterpret_cast<const BITMAPINFO*>(bytes + fileHeader), size - fileHeader, f)) return QImage();
    // Pixels may not start inside the two headers or past the end of the buffer.
    if (offBits < fileHeader + sizeof(BITMAPINFOHEADER) || offBits > size) return QImage();
    if (bitCount) *bitCount = f.bitCount;
    size_t available = size - offBits;
    // For RLE data, a nonzero declared image size bounds the run stream; otherwise every byte from
    // offBits to the end is passed on.
    size_t wanted = f.imageSize && (f.compression == BI_RLE4 || f.compression == BI_RLE8) ? std::min(f.imageSize, available) : available;
    return DecodeDib(f, bytes + offBits, wanted);
}

bool ReadIconFile(const uint8_t* bytes, size_t size, int wantWidth, int wantHeight, IconImage& out)
{
    // Six-byte icon header: reserved zero, type 1 (icon) or 2 (cursor), then the entry count.
    if (!bytes || size < 6 || U16(bytes) != 0 || (U16(bytes + 2) != 1 && U16(bytes + 2) != 2)) return false;
    int count = U16(bytes + 4);
    // Each directory entry is 16 bytes, and all of them must fit in the buffer.
    if (count == 0 || size < 6 + size_t(count) * 16) return false;
    int best = -1;
    long bestScore = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = bytes + 6 + 16 * i;
        // A width or height byte of 0 stands for 256.
        int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        int bits = U16(e + 6);
        // With no wanted size, the first entry's size overwrites the arguments and so becomes the
        // target for every later entry.
        if (wantWidth <= 0 || wantHeight <= 0) {
            wantWidth = w;
            wantHeight = h;
        }
        // Size distance dominates, and among equal distances more bits win. Example: wanting
        // 32x32, a 32x32 8-bit entry scores -8, a 32x32 32-bit entry -32 and a 48x48 32-bit entry
        // 3168, so the 32-bit 32x32 entry is chosen. On a tie the earlier entry stays.
        long score = (std::labs(w - wantWidth) + std::labs(h - wantHeight)) * 100 - bits;
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    const uint8_t* e = bytes + 6 + 16 * best;
    uint32_t length = U32(e + 8), offset = U32(e + 12);
    // Written so that offset plus length cannot overflow; at least 8 bytes keeps the signature
    // compare in bounds.
    if (offset >= size || length > size - offset || length < 8) return false;
    const uint8_t* image = bytes + offset;
    // The PNG signature; anything else is read as a BMP without a file header.
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(image, png, 8) == 0) return ReadIconPng(image, length, out);
    return ReadIconBitmap(image, length, out);
}

} // namespace qxgdi
