/*
 * Turns DIB pixel data into 32-bit top-down QImages and turns view rows back into DIB rows.
 * ParseDibInfo checks a BITMAPINFO and fills a DibFormat with dimensions, orientation, channel
 * masks, colour table, stride and pixel byte count. DecodeDib then relies on that format: it reads
 * uncompressed rows itself and hands RLE streams to DecodeRle. EncodeDibRow goes the other way,
 * matching palette depths to a colour table (such as one from DefaultColourTable) by nearest
 * colour.
 */
#include "gdi/dib.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace qxgdi {

namespace {

uint32_t ColourOfQuad(const RGBQUAD& q)
{
    // Table entries are kept as 0x00RRGGBB, the layout every decoder here ORs an opaque alpha
    // onto.
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

/* A channel value of a bit-field pixel, scaled to 8 bits. */
uint32_t Channel(uint32_t pixel, uint32_t mask)
{
    if (!mask) return 0;
    // A nonzero mask always has a set bit, so this loop ends at the lowest one.
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t m = mask >> shift;
    uint32_t v = (pixel & mask) >> shift;
    if (m == 0) return 0;
    // Scales the field to 0..255 with rounding: mask 0x7C00 gives shift 10 and m 31, so v 16
    // becomes (4080 + 15) / 31 = 132 and v 31 becomes 255.
    return (v * 255 + m / 2) / m;
}

// Squared RGB distance; on ties the lowest index wins, and an empty table gives index 0.
int NearestIn(const std::vector<uint32_t>& colours, uint32_t v, std::unordered_map<uint32_t, int>& cache)
{
    auto it = cache.find(v);
    if (it != cache.end()) return it->second;
    int best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < colours.size(); ++i) {
        long dr = long((colours[i] >> 16) & 0xFF) - long((v >> 16) & 0xFF);
        long dg = long((colours[i] >> 8) & 0xFF) - long((v >> 8) & 0xFF);
        long db = long(colours[i] & 0xFF) - long(v & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    // Remembered per colour for the caller's map, so a row of repeated colours searches the table
    // once per colour.
    cache.emplace(v, best);
    return best;
}

bool DecodeRle(const DibFormat& f, const uint8_t* bits, size_t bytes, QImage& image)
{
    // Pixels not reached by the stream stay the first table colour, as a skipped area shows.
    image.fill(f.colours.empty() ? 0xFF000000u : (f.colours[0] | 0xFF000000u));
    bool four = f.compression == BI_RLE4;
    auto colour = [&](unsigned index) -> uint32_t {
        return index < f.colours.size() ? f.colours[index] : 0;
    };
    // ParseDibInfo refuses top-down RLE, so rows normally map bottom-up here.
    int x = 0, y = 0; // y counts rows from the bottom
    size_t i = 0;
    auto put = [&](unsigned index) {
        // Pixels past the image are dropped but still advance x, so later pixels on the line keep
        // their places.
        if (x < f.width && y < f.height) {
            int row = f.topDown ? y : f.height - 1 - y;
            reinterpret_cast<uint32_t*>(image.scanLine(row))[x] = colour(index) | 0xFF000000u;
        }
        ++x;
    };
    // Records are byte pairs; a lone trailing byte is ignored.
    while (i + 1 < bytes) {
        unsigned count = bits[i], value = bits[i + 1];
        i += 2;
        if (count > 0) {
            // RLE4 alternates the high and low nibble: count 5 with 0x12 gives 1, 2, 1, 2, 1.
            for (unsigned k = 0; k < count; ++k) put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: // delta
            // A delta cut off by the end of the data is malformed, and DecodeDib then returns a
            // null image.
            if (i + 1 >= bytes) return false;
            x += bits[i];
            y += bits[i + 1];
            i += 2;
            break;
        default: { // absolute run of `value` pixels, padded to a 16-bit boundary
            // An RLE4 run of 5 pixels takes 3 bytes, padded to 4 so the next record starts on an
            // even offset.
            size_t runBytes = four ? (value + 1) / 2 : value;
            if (i + runBytes > bytes) return false;
            for (unsigned k = 0; k < value; ++k) {
                unsigned b = bits[i + (four ? k / 2 : k)];
                put(four ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            i += runBytes + (runBytes & 1);
            break;
        }
        }
        // Once y has passed the last row, no later record can draw, so decoding stops.
        if (y > f.height) return true;
    }
    return true; // a stream without its end marker keeps what it drew
}

} // namespace

size_t DibStride(int width, int bitCount)
{
    // Width 3 at 24 bits is 72 bits, rounded up to 96 bits, which is 12 bytes.
    return ((size_t(width) * size_t(bitCount) + 31) / 32) * 4;
}

bool ParseDibInfo(const BITMAPINFO* info, size_t infoBytes, DibFormat& f)
{
    if (!info || infoBytes < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER h;
    // Copied out rather than read in place, so the caller's buffer needs no particular alignment.
    std::memcpy(&h, info, sizeof h);
    // With biSize inside infoBytes, the masks and colour table read below stay within the buffer.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > infoBytes) return false;
    // INT32_MIN is refused because negating it below would overflow.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    f = DibFormat{};
    f.width = h.biWidth;
    f.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    f.topDown = h.biHeight < 0;
    f.bitCount = h.biBitCount;
    f.compression = h.biCompression;
    // Multiplied in long long, so huge dimensions are rejected instead of wrapping.
    if (1LL * f.width * f.height > kMaxDibPixels) return false;
    switch (f.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    switch (f.compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
        if (f.bitCount != 8 || f.topDown) return false;
        break;
    case BI_RLE4:
        if (f.bitCount != 4 || f.topDown) return false;
        break;
    case BI_BITFIELDS:
        if (f.bitCount != 16 && f.bitCount != 32) return false;
        break;
    default:
        return false;
    }
    const uint8_t* after = reinterpret_cast<const uint8_t*>(info) + h.biSize;
    size_t left = infoBytes - h.biSize;
    if (f.compression == BI_BITFIELDS) {
        // Masks follow a 40-byte header; larger headers carry them inside.
        if (h.biSize >= 52) {
            // A header of 52 bytes or more holds the three masks at offset 40, already inside
            // biSize.
            std::memcpy(f.masks, reinterpret_cast<const uint8_t*>(info) + 40, 12);
        } else {
            if (left < 12) return false;
            std::memcpy(f.masks, after, 12);
            after += 12;
            left -= 12;
        }
    } else if (f.bitCount == 16) {
        f.masks[0] = 0x7C00;
        f.masks[1] = 0x03E0;
        f.masks[2] = 0x001F;
    } else if (f.bitCount == 32) {
        f.masks[0] = 0xFF0000;
        f.masks[1] = 0x00FF00;
        f.masks[2] = 0x0000FF;
    }
    if (f.bitCount <= 8) {
        // With biClrUsed 0, an 8-bit DIB needs 256 entries, that is 1024 bytes after the header; a
        // larger biClrUsed is capped at the depth's range.
        size_t count = h.biClrUsed ? h.biClrUsed : (size_t(1) << f.bitCount);
        if (count > (size_t(1) << f.bitCount)) count = size_t(1) << f.bitCount;
        if (left < count * sizeof(RGBQUAD)) return false;
        for (size_t i = 0; i < count; ++i) {
            RGBQUAD q;
            std::memcpy(&q, after + i * sizeof q, sizeof q);
            f.colours.push_back(ColourOfQuad(q));
        }
    }
    f.stride = DibStride(f.width, f.bitCount);
    // Compressed sizes come from the header and may be zero; DecodeDib then uses every byte given.
    f.imageSize = (f.compression == BI_RLE4 || f.compression == BI_RLE8) ? h.biSizeImage : f.stride * size_t(f.height);
    return true;
}

QImage DecodeDib(const DibFormat& f, const uint8_t* bits, size_t bytes)
{
    if (!bits || f.width <= 0 || f.height <= 0) return QImage();
    bool rle = f.compression == BI_RLE4 || f.compression == BI_RLE8;
    // Rows that are not there are refused before anything is allocated for them.
    if (!rle && bytes < f.stride * size_t(f.height)) return QImage();
    QImage image(f.width, f.height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    if (rle) {
        // An imageSize of 0 means the whole buffer is the stream.
        if (!DecodeRle(f, bits, std::min(bytes, f.imageSize ? f.imageSize : bytes), image)) return QImage();
        return image;
    }
    // An index beyond a short colour table reads as black.
    auto table = [&](unsigned index) -> uint32_t { return index < f.colours.size() ? f.colours[index] : 0; };
    for (int y = 0; y < f.height; ++y) {
        // Bottom-up DIBs store the last image row first.
        const uint8_t* row = bits + f.stride * size_t(f.topDown ? y : f.height - 1 - y);
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < f.width; ++x) {
            uint32_t v = 0;
            switch (f.bitCount) {
            case 1:
                // One-bit pixels take the most significant bit first.
                v = table((row[x >> 3] >> (7 - (x & 7))) & 1);
                break;
            case 4:
                v = table((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
                break;
            case 8:
                v = table(row[x]);
                break;
            case 16: {
                // A 16-bit pixel is little-endian; without BI_BITFIELDS its masks are the 5-5-5
                // ones set by ParseDibInfo.
                uint32_t p = row[2 * x] | (uint32_t(row[2 * x + 1]) << 8);
                v = (Channel(p, f.masks[0]) << 16) | (Channel(p, f.masks[1]) << 8) | Channel(p, f.masks[2]);
                break;
            }
            case 24:
                v = row[3 * x] | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
                break;
            case 32: {
                uint32_t p;
                std::memcpy(&p, row + 4 * x, 4);
                v = f.compression == BI_BITFIELDS
                        ? (Channel(p, f.masks[0]) << 16) | (Channel(p, f.masks[1]) << 8) | Channel(p, f.masks[2])
                        : (p & 0xFFFFFF);
                break;
            }
            }
            // Every decoded pixel is opaque.
            out[x] = v | 0xFF000000u;
        }
    }
    return image;
}

std::vector<uint32_t> DefaultColourTable(int bitCount)
{
    static const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                     0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    switch (bitCount) {
    case 1:
        return {0x000000, 0xFFFFFF};
    case 4:
        return std::vector<uint32_t>(vga, vga + 16);
    case 8: {
        std::vector<uint32_t> t(vga, vga + 16);
        for (int r = 0; r < 6; ++r) {
            for (int g = 0; g < 6; ++g) {
                for (int b = 0; b < 6; ++b) t.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51));
            }
        }
        // After 16 VGA colours and 216 cube colours, 24 greys fill the table: 8, 18, and so on up
        // to 238.
        for (int i = 0; t.size() < 256; ++i) {
            uint32_t g = uint32_t(8 + i * 10);
            t.push_back(g << 16 | g << 8 | g);
        }
        return t;
    }
    default:
        return {};
    }
}

void EncodeDibRow(const PixelView& view, int y, int bitCount, const std::vector<uint32_t>& colours, uint8_t* out)
{
    // The nearest-colour cache lasts for this row only.
    std::unordered_map<uint32_t, int> cache;
    size_t stride = DibStride(view.width, bitCount);
    // The output must hold DibStride bytes; it is zeroed because the packed depths OR bits in.
    std::memset(out, 0, stride);
    for (int x = 0; x < view.width; ++x) {
        uint32_t v = view.Get(x, y);
        // Mono values 0 and 1 become black and white, which are then matched like any colour.
        if (view.format == PixelFormat::Mono) v = v ? 0xFFFFFF : 0;
        switch (bitCount) {
        case 1:
            // Only the low bit of the matched index is stored.
            if (NearestIn(colours, v, cache) & 1) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
            break;
        case 4: {
            unsigned i = unsigned(NearestIn(colours, v, cache)) & 0x0F;
            out[x >> 1] |= uint8_t((x & 1) ? i : (i << 4));
            break;
        }
        case 8:
            out[x] = uint8_t(NearestIn(colours, v, cache));
            break;
        case 16: {
            // 5-5-5 keeps each channel's top five bits: 0xFF8040 gives 31, 16 and 8, so the pixel
            // is 0x7E08.
            uint32_t p = (((v >> 19) & 0x1F) << 10) | (((v >> 11) & 0x1F) << 5) | ((v >> 3) & 0x1F);
            out[2 * x] = uint8_t(p);
            out[2 * x + 1] = uint8_t(p >> 8);
            break;
        }
        case 24:
            out[3 * x] = uint8_t(v);
            out[3 * x + 1] = uint8_t(v >> 8);
            out[3 * x + 2] = uint8_t(v >> 16);
            break;
        case 32:
            out[4 * x] = uint8_t(v);
            out[4 * x + 1] = uint8_t(v >> 8);
            out[4 * x + 2] = uint8_t(v >> 16);
            // The fourth byte is always written as 0.
            out[4 * x + 3] = 0;
            break;
        }
    }
}

} // namespace qxgdi
