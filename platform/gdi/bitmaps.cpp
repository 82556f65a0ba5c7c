/* Bitmaps: device bitmaps (32-bit and monochrome), DIB sections with their bits in the DIB
 * layout, memory DCs, bits in and out, pattern brushes, single pixels and flood fills. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/bitmaps.h"
#include "gdi/dib.h"
#include "gdi/gdiinternal.h"
#include "gdi/lines.h"
#include "gdi/scan.h"

#include <algorithm>
#include <cstring>

namespace qxgdi {

namespace {

// Points the bitmap's pixel view at its QImage's current bits. It has to run again whenever
// m_image is replaced, since row0 is a raw pointer into that image. Any format other than
// Format_Mono is viewed as 32-bit, and m_rgb32 records whether the format is exactly Format_RGB32.
void SetImageView(GdiBitmap& b)
{
    b.m_view.row0 = b.m_image.bits();
    b.m_view.stride = b.m_image.bytesPerLine();
    b.m_view.width = b.m_image.width();
    b.m_view.height = b.m_image.height();
    b.m_view.format = b.m_image.format() == QImage::Format_Mono ? PixelFormat::Mono : PixelFormat::Rgb32;
    b.m_rgb32 = b.m_image.format() == QImage::Format_RGB32;
}

/* What a memory DC draws on behind the stock bitmap's handle: a 1 x 1 bitmap of its own, so
 * that DCs on different threads share nothing through it. */
std::shared_ptr<GdiBitmap> StockStandIn()
{
    // Each call makes a fresh bitmap. The stock mark makes ClaimBitmap accept it without recording
    // a holder, and makes SelectBitmap swap it for another fresh one.
    auto b = GdiBitmap::MakeDevice(1, 1, true);
    b->m_stock = true;
    return b;
}

HGDIOBJ StockBitmap()
{
    static HGDIOBJ handle = [] {
        auto b = GdiBitmap::MakeDevice(1, 1, true);
        b->m_stock = true;
        return AddObject(b);
    }();
    return handle;
}

/* Device bitmap rows as GetBitmapBits gives them: WORD-aligned, 1 bit or 4 bytes (B G R 0). */
size_t DeviceStride(const GdiBitmap& b)
{
    // Rounds the row's bits up to a multiple of 16 and converts them to bytes. A 10-pixel mono row
    // gives (10 + 15) / 16 = 1 word, so 2 bytes; a 3-pixel 32-bit row gives (96 + 15) / 16 = 6
    // words, so 12 bytes.
    return ((size_t(b.Width()) * size_t(b.m_bitsPixel) + 15) / 16) * 2;
}

} // namespace

std::shared_ptr<GdiBitmap> GdiBitmap::MakeDevice(int width, int height, bool mono)
{
    // Empty sizes and sizes above kMaxDibPixels fail before any allocation. The product is taken
    // in long long, so 50000 x 50000 cannot overflow int.
    if (width <= 0 || height <= 0 || 1LL * width * height > kMaxDibPixels) return nullptr;
    auto b = std::make_shared<GdiBitmap>();
    b->m_image = QImage(width, height, mono ? QImage::Format_Mono : QImage::Format_RGB32);
    // A failed QImage allocation yields a null image, and this returns null; AddBitmap turns that
    // into ERROR_NOT_ENOUGH_MEMORY.
    if (b->m_image.isNull()) return nullptr;
    if (mono) {
        // Index 0 is black and index 1 is white, so a mono pixel value of 1 is white. fill(0) then
        // starts the bitmap black.
        b->m_image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        b->m_image.fill(0);
        b->m_bitsPixel = 1;
    } else {
        // Starts opaque black, with alpha 0xFF as Format_RGB32 holds it.
        b->m_image.fill(0xFF000000u);
        b->m_bitsPixel = 32;
    }
    // Done last, once the image is final, because the view points into its bits.
    SetImageView(*b);
    return b;
}

bool ClaimBitmap(GdiBitmap& bitmap, HDC dc)
{
    // A bitmap is drawn on through one memory DC at a time: claimed in one step, so that two
    // threads cannot both take it.
    if (bitmap.m_stock)
        return true;
    HDC holder = nullptr;
    // On failure, compare_exchange_strong writes the current holder into `holder`. A second claim
    // by the same DC therefore still succeeds, and only a different holder makes it fail.
    return bitmap.m_selectedInto.compare_exchange_strong(holder, dc) || holder == dc;
}

void ReleaseBitmap(GdiBitmap& bitmap, HDC dc)
{
    // Swaps in null only when `dc` is the holder. On a mismatch, only the local copy of `dc` is
    // overwritten and the bitmap's mark stays.
    bitmap.m_selectedInto.compare_exchange_strong(dc, nullptr);
}

HGDIOBJ SelectBitmap(DeviceContext& dc, HBITMAP handle, std::shared_ptr<GdiBitmap> bitmap)
{
    // Only memory DCs take bitmaps.
    if (dc.m_kind != DeviceContext::Kind::Memory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bitmap->m_stock) {
        bitmap = StockStandIn();
    } else if (!ClaimBitmap(*bitmap, dc.m_handle)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DcState& s = dc.m_state;
    HGDIOBJ previous = s.bitmapHandle;
    // The old bitmap is released only after the new one is claimed, so a failed claim leaves the
    // DC's selection as it was. Re-selecting the same bitmap skips the release, so the claim just
    // made is not undone.
    if (s.bitmap && s.bitmap != bitmap)
        ReleaseBitmap(*s.bitmap, dc.m_handle);
    s.bitmap = std::move(bitmap);
    s.bitmapHandle = handle;
    // Called after the surface is swapped, so the DC refreshes clip state that depended on the old
    // surface's size.
    dc.ClipChanged();
    return previous;
}

// DIB sections report their DIB stride and bits pointer. Device bitmaps report the WORD-aligned
// GetBitmapBits stride and a null bmBits.
int BitmapObjectInfo(const GdiBitmap& b, int size, void* buffer)
{
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = b.Width();
    bm.bmHeight = b.Height();
    bm.bmPlanes = 1;
    bm.bmBitsPixel = WORD(b.m_bitsPixel);
    if (b.m_dibSection) {
        bm.bmWidthBytes = LONG(DibStride(b.Width(), b.m_bitsPixel));
        bm.bmBits = b.m_dibBits.get();
    } else {
        bm.bmWidthBytes = LONG(DeviceStride(b));
    }
    // A DIBSECTION is written only on a size query or when the buffer can hold all of it. A DIB
    // section asked with a smaller buffer falls through and gets a BITMAP, cut to `size` bytes.
    if (b.m_dibSection && (!buffer || size >= int(sizeof(DIBSECTION)))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = b.m_dibHeader;
        if (!buffer) return sizeof ds;
        std::memcpy(buffer, &ds, sizeof ds);
        return sizeof ds;
    }
    if (!buffer) return sizeof bm;
    // A size of zero or less copies nothing and returns 0; a size of 8 copies the BITMAP's first 8
    // bytes and returns 8.
    int n = std::min<int>(size, sizeof bm);
    if (n <= 0) return 0;
    std::memcpy(buffer, &bm, size_t(n));
    return n;
}

HBITMAP AddBitmap(std::shared_ptr<GdiBitmap> bitmap)
{
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(AddObject(std::move(bitmap)));
}

/* Writes decoded DIB rows into a bitmap, converted to its format. */
void StoreImage(GdiBitmap& b, const QImage& image, int firstRow)
{
    // Rows outside the bitmap are skipped, and columns past the narrower of the two widths are
    // dropped. An image larger than the bitmap is clipped, not written out of range.
    PixelView v = b.View();
    for (int y = 0; y < image.height(); ++y) {
        int row = firstRow + y;
        if (row < 0 || row >= v.height) continue;
        auto* in = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < std::min(v.width, image.width()); ++x) {
            // The alpha byte is masked off, and the remaining RGB value is converted to a colour
            // and then to the bitmap format's own pixel value.
            v.Put(x, row, DeviceValue(v.format, ColorOfValue(in[x] & 0xFFFFFF)));
        }
    }
}

} // namespace qxgdi

using namespace qxgdi;

HDC CreateCompatibleDC(HDC hdc)
{
    std::shared_ptr<DeviceContext> reference;
    // A null hdc is allowed and gives a DC with no reference. A non-null handle that names no DC
    // fails.
    if (hdc && !(reference = DcOf(hdc))) return nullptr;
    auto dc = std::make_shared<DeviceContext>(DeviceContext::Kind::Memory);
    HDC handle = AddDc(dc);
    dc->m_state.bitmap = StockStandIn();
    dc->m_state.bitmapHandle = StockBitmap();
    // Only the printing flag is taken from the reference DC.
    if (reference) dc->m_printing = reference->m_printing;
    return handle;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPixel, const void* bits)
{
    // Only one plane and at most 32 bits per pixel are accepted, and negative sizes fail.
    if (width < 0 || height < 0 || planes != 1 || bitsPixel > 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A zero width or height gives a 1 x 1 monochrome bitmap instead of failing.
    if (width == 0 || height == 0) return AddBitmap(GdiBitmap::MakeDevice(1, 1, true));
    // Only a 1-bit request makes a monochrome bitmap; every other depth is stored as 32-bit.
    auto b = GdiBitmap::MakeDevice(width, height, bitsPixel == 1);
    if (b && bits) {
        // The initial rows are WORD-aligned, in the given depth.
        size_t stride = ((size_t(width) * bitsPixel + 15) / 16) * 2;
        auto* src = static_cast<const uint8_t*>(bits);
        PixelView v = b->View();
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = src + stride * size_t(y);
            for (int x = 0; x < width; ++x) {
                uint32_t value = 0;
                switch (bitsPixel) {
                case 1:
                    // Bits run most significant first: x = 10 reads byte 1, bit 5.
                    value = (row[x >> 3] >> (7 - (x & 7))) & 1;
                    break;
                case 24:
                    // Bytes are B, G, R in memory, assembled into 0x00RRGGBB.
                    value = row[3 * x] | (row[3 * x + 1] << 8) | (uint32_t(row[3 * x + 2]) << 16);
                    break;
                case 32:
                    // The fourth byte of each 32-bit pixel is not read.
                    value = row[4 * x] | (row[4 * x + 1] << 8) | (uint32_t(row[4 * x + 2]) << 16);
                    break;
                default:
                    continue;
                }
                v.Put(x, y, value);
            }
        }
    }
    return AddBitmap(b);
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm)
{
    if (!bm) return nullptr;
    return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    auto dc = DcOf(hdc);
    if (!dc || width < 0 || height < 0) return nullptr;
    if (width == 0 || height == 0) return AddBitmap(GdiBitmap::MakeDevice(1, 1, true));
    // The new bitmap is monochrome only when the DC's surface format is Mono, otherwise 32-bit.
    return AddBitmap(GdiBitmap::MakeDevice(width, height, dc->Format() == PixelFormat::Mono));
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset)
{
    (void)hdc;
    (void)section; // the bits always live in the layer's own memory
    (void)offset;
    // Cleared first, so every failure path leaves *bits null.
    if (bits) *bits = nullptr;
    DibFormat f;
    // The byte limit handed to ParseDibInfo: a header, three 32-bit masks and a full 256-entry
    // colour table.
    size_t infoBytes = sizeof(BITMAPINFOHEADER) + 12 + 256 * sizeof(RGBQUAD);
    // Usage other than DIB_RGB_COLORS fails, as do RLE compression and any depth other than 1, 8,
    // 24 or 32.
    if (usage != DIB_RGB_COLORS || !info || !ParseDibInfo(info, infoBytes, f) || f.compression == BI_RLE4 ||
        f.compression == BI_RLE8 || (f.bitCount != 1 && f.bitCount != 8 && f.bitCount != 24 && f.bitCount != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_shared<GdiBitmap>();
    size_t bytes = f.stride * size_t(f.height);
    // The trailing () zeroes the buffer. nothrow turns an allocation failure into a null pointer,
    // which is checked next.
    b->m_dibBits.reset(new (std::nothrow) uint8_t[bytes]());
    if (!b->m_dibBits) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->m_dibSection = true;
    std::memcpy(&b->m_dibHeader, info, sizeof(BITMAPINFOHEADER));
    // biSizeImage is replaced by the real buffer size, whatever the caller gave.
    b->m_dibHeader.biSizeImage = DWORD(bytes);
    b->m_bitsPixel = f.bitCount;
    PixelView& v = b->m_view;
    v.width = f.width;
    v.height = f.height;
    v.stride = f.topDown ? ptrdiff_t(f.stride) : -ptrdiff_t(f.stride);
    // A bottom-up DIB stores its last row first. row0 points at the last stored row and the stride
    // is negative, so row y is always at row0 + y * stride. With height 4 and stride 8, row0 is
    // bits + 24 and row 1 is at bits + 16.
    v.row0 = f.topDown ? b->m_dibBits.get() : b->m_dibBits.get() + f.stride * size_t(f.height - 1);
    switch (f.bitCount) {
    case 1:
        v.format = PixelFormat::Mono;
        break;
    case 8:
        // Pixels are colour values to the drawing code: reads look them up, writes take the
        // nearest entry.
        v.format = PixelFormat::Indexed8;
        b->m_palette = f.colours;
        // Padded to 256 entries, so every byte value indexes an entry.
        b->m_palette.resize(256, 0);
        v.palette = b->m_palette.data();
        break;
    case 24:
        v.format = PixelFormat::Bgr24;
        break;
    default:
        v.format = PixelFormat::Rgb32;
        break;
    }
    // The 1-bit table is kept for GetDIBits to report; it is not attached to the mono view.
    if (f.bitCount == 1) b->m_palette = f.colours;
    if (bits) *bits = b->m_dibBits.get();
    return AddBitmap(b);
}

LONG GetBitmapBits(HBITMAP handle, LONG size, LPVOID bits)
{
    auto b = Find<GdiBitmap>(handle);
    // Fails with 0 for an unknown handle or a negative size.
    if (!b || size < 0) return 0;
    size_t stride = DeviceStride(*b);
    size_t total = stride * size_t(b->Height());
    // A null buffer asks for the size, stride times height: a 10 x 3 mono bitmap needs 2 * 3 = 6
    // bytes.
    if (!bits) return LONG(total);
    auto* out = static_cast<uint8_t*>(bits);
    size_t n = std::min(total, size_t(size));
    // At most `size` bytes are written. They are zeroed first because mono bits are ORed in and
    // the fourth byte of each 32-bit pixel stays 0.
    std::memset(out, 0, n);
    PixelView v = b->View();
    for (int y = 0; y < v.height && stride * size_t(y) < n; ++y) {
        uint8_t* row = out + stride * size_t(y);
        // The last row may be cut short by `size`; pixels whose bytes lie past it are left out.
        size_t rowBytes = std::min(stride, n - stride * size_t(y));
        for (int x = 0; x < v.width; ++x) {
            uint32_t value = v.Get(x, y);
            if (b->m_bitsPixel == 1) {
                if (size_t(x >> 3) < rowBytes && value) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            } else if (size_t(4 * x + 3) < rowBytes) {
                row[4 * x] = uint8_t(value);
                row[4 * x + 1] = uint8_t(value >> 8);
                row[4 * x + 2] = uint8_t(value >> 16);
            }
        }
    }
    return LONG(n);
}

LONG SetBitmapBits(HBITMAP handle, DWORD size, const void* bits)
{
    auto b = Find<GdiBitmap>(handle);
    // Returns 0 for an unknown handle or a null buffer.
    if (!b || !bits) return 0;
    size_t stride = DeviceStride(*b);
    // Only the first `size` bytes are read. A pixel is set only when its bytes lie within that
    // count, so a short buffer updates the leading pixels and leaves the rest.
    size_t n = std::min(stride * size_t(b->Height()), size_t(size));
    auto* in = static_cast<const uint8_t*>(bits);
    PixelView v = b->View();
    for (int y = 0; y < v.height; ++y) {
        const uint8_t* row = in + stride * size_t(y);
        for (int x = 0; x < v.width; ++x) {
            if (b->m_bitsPixel == 1) {
                size_t at = stride * size_t(y) + size_t(x >> 3);
                if (at < n) v.Put(x, y, (row[x >> 3] >> (7 - (x & 7))) & 1);
            } else {
                // Tests the offset of the pixel's red byte, the last of its bytes that is read.
                size_t at = stride * size_t(y) + size_t(4 * x + 2);
                if (at < n) v.Put(x, y, row[4 * x] | (row[4 * x + 1] << 8) | (uint32_t(row[4 * x + 2]) << 16));
            }
        }
    }
    return LONG(n);
}

int GetDIBits(HDC hdc, HBITMAP handle, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage)
{
    auto dc = DcOf(hdc);
    auto b = Find<GdiBitmap>(handle);
    if (!dc || !b || !info || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& h = info->bmiHeader;
    // A header shorter than BITMAPINFOHEADER fails without setting an error.
    if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    // biBitCount 0 is the size query. The header is filled from the bitmap at its own depth with
    // the DIB stride, and no colour table or bits are written.
    if (h.biBitCount == 0) {
        // Describe the bitmap itself; no colour table.
        h.biWidth = b->Width();
        h.biHeight = b->Height();
        h.biPlanes = 1;
        h.biBitCount = WORD(b->m_bitsPixel);
        h.biCompression = BI_RGB;
        h.biSizeImage = DWORD(DibStride(b->Width(), b->m_bitsPixel) * size_t(b->Height()));
        return 1;
    }
    int bitCount = h.biBitCount;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
        return 0;
    }
    bool rle = h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8;
    h.biWidth = b->Width();
    // The caller's sign of biHeight picks the output's row order; the magnitude is replaced by the
    // bitmap's height.
    bool topDown = h.biHeight < 0;
    h.biHeight = topDown ? -b->Height() : b->Height();
    h.biPlanes = 1;
    size_t stride = DibStride(b->Width(), bitCount);
    // Compressed rows are not produced: a caller asking for them learns no image size and
    // takes the rows uncompressed.
    h.biSizeImage = rle ? 0 : DWORD(stride * size_t(b->Height()));
    std::vector<uint32_t> colours = DefaultColourTable(bitCount);
    // A DIB section read back at its own depth of 8 bits or less reports its own palette, cut to
    // 2^bitCount entries. Everything else gets the default table for the requested depth.
    if (b->m_dibSection && int(b->m_palette.size()) > 0 && bitCount == b->m_bitsPixel && bitCount <= 8) {
        colours.assign(b->m_palette.begin(), b->m_palette.begin() + std::min<size_t>(b->m_palette.size(), size_t(1) << bitCount));
    }
    for (size_t i = 0; i < colours.size(); ++i) {
        // Each 0x00RRGGBB value becomes an RGBQUAD of blue, green, red and 0.
        RGBQUAD q{BYTE(colours[i]), BYTE(colours[i] >> 8), BYTE(colours[i] >> 16), 0};
        info->bmiColors[i] = q;
    }
    if (bitCount <= 8) h.biClrUsed = 0;
    // With no bits buffer, only the header and colour table are filled, and 1 is returned.
    if (!bits) return 1;
    // Compressed output is not produced: with a buffer given, an RLE request returns 0.
    if (rle) return 0;
    if (h.biCompression != BI_RGB) h.biCompression = BI_RGB;
    int height = b->Height();
    if (start >= UINT(height)) return 0;
    UINT count = std::min<UINT>(lines, UINT(height) - start);
    auto* out = static_cast<uint8_t*>(bits);
    PixelView v = b->View();
    for (UINT i = 0; i < count; ++i) {
        // Scan line `start + i` counts from the bottom in a bottom-up DIB.
        UINT scan = start + i;
        int y = topDown ? int(scan) : height - 1 - int(scan);
        EncodeDibRow(v, y, bitCount, colours, out + stride * i);
    }
    return int(count);
}

int SetDIBits(HDC hdc, HBITMAP handle, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    (void)hdc;
    auto b = Find<GdiBitmap>(handle);
    DibFormat f;
    if (!b || !bits || usage != DIB_RGB_COLORS || !ParseDibInfo(info, sizeof(BITMAPINFOHEADER) + 12 + 256 * sizeof(RGBQUAD), f)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // `lines` rows from scan line `start` (counted from the bottom of a bottom-up DIB).
    if (start >= UINT(f.height)) return 0;
    UINT count = std::min<UINT>(lines, UINT(f.height) - start);
    DibFormat part = f;
    part.height = int(count);
    // An uncompressed or BI_BITFIELDS band is stride times count bytes; a compressed one passes
    // the header's whole image size.
    part.imageSize = f.compression == BI_RGB || f.compression == BI_BITFIELDS ? f.stride * count : f.imageSize;
    QImage image = DecodeDib(part, static_cast<const uint8_t*>(bits),
                             f.compression == BI_RGB || f.compression == BI_BITFIELDS ? f.stride * count : f.imageSize);
    if (image.isNull()) return 0;
    // For a bottom-up DIB of height 10, start 2 and count 3 give first row 10 - 2 - 3 = 5, so the
    // band fills rows 5 to 7.
    int firstRow = f.topDown ? int(start) : f.height - int(start) - int(count);
    StoreImage(*b, image, firstRow);
    return int(count);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage)
{
    auto dc = DcOf(hdc);
    // The width must be positive and the height non-zero. A negative (top-down) height is allowed,
    // and its magnitude is used.
    if (!dc || !header || header->biWidth <= 0 || header->biHeight == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    // Compatible with the DC's surface: monochrome on a memory DC that holds a mono bitmap.
    HBITMAP handle = AddBitmap(GdiBitmap::MakeDevice(header->biWidth, height, dc->Format() == PixelFormat::Mono));
    if (handle && (init & CBM_INIT) && bits && info) {
        // If SetDIBits copies nothing, the new bitmap is deleted and null is returned, so a failed
        // CBM_INIT leaves no handle behind.
        if (SetDIBits(hdc, handle, 0, UINT(height), bits, info, usage) == 0) {
            DeleteObject(handle);
            return nullptr;
        }
    }
    return handle;
}

HBRUSH CreatePatternBrush(HBITMAP handle)
{
    auto b = Find<GdiBitmap>(handle);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto brush = std::make_shared<GdiBrush>();
    brush->m_style = BS_PATTERN;
    // The brush keeps the bitmap's handle but copies its pixel values now, so later drawing on the
    // bitmap does not change the brush's cells.
    brush->m_patternBitmap = handle;
    PixelView v = b->View();
    brush->m_monoPattern = v.format == PixelFormat::Mono;
    // The top-left 8x8 cell, a smaller bitmap repeated within it.
    for (int i = 0; i < 64; ++i) brush->m_pattern[i] = v.Get((i % 8) % v.width, (i / 8) % v.height);
    return static_cast<HBRUSH>(AddObject(brush));
}

HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage)
{
    DibFormat f;
    auto* info = static_cast<const BITMAPINFO*>(packedDib);
    size_t infoBytes = sizeof(BITMAPINFOHEADER) + 12 + 256 * sizeof(RGBQUAD);
    if (!packedDib || usage != DIB_RGB_COLORS || !ParseDibInfo(info, infoBytes, f)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The pixels follow the header, the colour table and, for BI_BITFIELDS with a header under 52
    // bytes, three DWORD masks (12 bytes).
    size_t headerBytes = info->bmiHeader.biSize + f.colours.size() * sizeof(RGBQUAD) +
                         (f.compression == BI_BITFIELDS && info->bmiHeader.biSize < 52 ? 12 : 0);
    QImage image = DecodeDib(f, static_cast<const uint8_t*>(packedDib) + headerBytes, f.imageSize);
    if (image.isNull()) return nullptr;
    auto brush = std::make_shared<GdiBrush>();
    brush->m_style = BS_DIBPATTERN;
    for (int i = 0; i < 64; ++i) {
        // Wrapped like CreatePatternBrush's cells, with alpha cleared to leave 0x00RRGGBB.
        brush->m_pattern[i] = image.pixel((i % 8) % image.width(), (i / 8) % image.height()) & 0xFFFFFF;
    }
    return static_cast<HBRUSH>(AddObject(brush));
}

BOOL SetBitmapDimensionEx(HBITMAP handle, int width, int height, LPSIZE previous)
{
    auto b = Find<GdiBitmap>(handle);
    if (!b) return FALSE;
    // The old value is written out before it is replaced; the dimension is only stored here for
    // GetBitmapDimensionEx.
    if (previous) *previous = b->m_dimension;
    b->m_dimension = SIZE{width, height};
    return TRUE;
}

BOOL GetBitmapDimensionEx(HBITMAP handle, LPSIZE size)
{
    auto b = Find<GdiBitmap>(handle);
    if (!b || !size) return FALSE;
    *size = b->m_dimension;
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    auto dc = DcOf(hdc);
    if (!dc) return CLR_INVALID;
    // Recorded before any early return, so a recording DC keeps the call even when the point turns
    // out not to be visible.
    dc->Record([=](HDC t) { SetPixel(t, x, y, color); });
    Raster r = dc->GetRaster();
    POINT d = dc->ToDevice(POINT{x, y});
    // The logical point is mapped to device units. A point that Visible rejects returns
    // CLR_INVALID and writes nothing.
    if (!r.Visible(d.x, d.y)) return CLR_INVALID;
    Paint paint = dc->SolidPaint(color, r.view.format);
    // Forced to a plain copy, whatever the DC's ROP2 mode.
    paint.rop2 = R2_COPYPEN;
    r.Pixel(d.x, d.y, paint);
    // Reads the pixel back after the write, so the result is the colour actually stored, converted
    // from the surface's format.
    return ColorOfDeviceValue(r.view.format, r.view.Get(d.x + r.offX, d.y + r.offY));
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color)
{
    return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    auto dc = DcOf(hdc);
    if (!dc) return CLR_INVALID;
    Raster r = dc->GetRaster();
    POINT d = dc->ToDevice(POINT{x, y});
    if (!r.Visible(d.x, d.y)) return CLR_INVALID;
    // The view is addressed with the raster's offsets added, as SetPixel does.
    return ColorOfDeviceValue(r.view.format, r.view.Get(d.x + r.offX, d.y + r.offY));
}

BOOL ExtFloodFill(HDC hdc, int x, int y, COLORREF color, UINT type)
{
    auto dc = DcOf(hdc);
    // Only the two fill types are accepted.
    if (!dc || (type != FLOODFILLBORDER && type != FLOODFILLSURFACE)) return FALSE;
    dc->Record([=](HDC t) { ExtFloodFill(t, x, y, color, type); });
    Raster r = dc->GetRaster();
    POINT start = dc->ToDevice(POINT{x, y});
    if (!r.Visible(start.x, start.y)) return FALSE;
    // Pixels are compared as device values, so colours that convert to the same value count as
    // equal.
    uint32_t key = DeviceValue(r.view.format, color);
    // `value` and `fillable` take raster coordinates; offX and offY shift them into the view.
    auto value = [&](int px, int py) { return r.view.Get(px + r.offX, py + r.offY); };
    // Border: fill up to pixels of the colour; surface: fill the pixels of the colour.
    auto fillable = [&](int px, int py) {
        if (!r.Visible(px, py)) return false;
        return type == FLOODFILLBORDER ? value(px, py) != key : value(px, py) == key;
    };
    // A start pixel that cannot be filled returns FALSE and paints nothing.
    if (!fillable(start.x, start.y)) return FALSE;
    // Find every pixel first, then paint: the brush may not change what counts as filled.
    int w = r.view.width, h = r.view.height;
    // One flag per view pixel marks those already in a span, so no pixel joins two spans and the
    // loop ends.
    std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
    std::vector<Span> spans;
    std::vector<POINT> stack{start};
    while (!stack.empty()) {
        POINT p = stack.back();
        stack.pop_back();
        int sx = p.x + r.offX, sy = p.y + r.offY;
        // A point can be pushed more than once; a repeat that is already covered is dropped here.
        if (seen[size_t(sy) * size_t(w) + size_t(sx)] || !fillable(p.x, p.y)) continue;
        int x0 = p.x, x1 = p.x;
        while (fillable(x0 - 1, p.y) && !seen[size_t(sy) * size_t(w) + size_t(x0 - 1 + r.offX)]) --x0;
        while (fillable(x1 + 1, p.y) && !seen[size_t(sy) * size_t(w) + size_t(x1 + 1 + r.offX)]) ++x1;
        for (int i = x0; i <= x1; ++i) seen[size_t(sy) * size_t(w) + size_t(i + r.offX)] = 1;
        // The span's end is exclusive, hence x1 + 1.
        spans.push_back(Span{p.y, x0, x1 + 1});
        for (int ny : {p.y - 1, p.y + 1}) {
            // Rows outside the view are skipped. In the row above and below, every unseen pixel
            // that can be filled is pushed.
            if (ny + r.offY < 0 || ny + r.offY >= h) continue;
            for (int i = x0; i <= x1; ++i) {
                if (!seen[size_t(ny + r.offY) * size_t(w) + size_t(i + r.offX)] && fillable(i, ny)) stack.push_back(POINT{i, ny});
            }
        }
    }
    auto brush = dc->m_state.brush;
    // With no brush, or a null brush, the area is still found, nothing is painted, and TRUE is
    // returned.
    if (!brush || brush->m_style == BS_NULL) return TRUE;
    Paint paint = dc->BrushPaint(*brush, r.view.format);
    for (const Span& s : spans) r.Span(s.y, s.x0, s.x1, paint);
    return TRUE;
}

BOOL FloodFill(HDC hdc, int x, int y, COLORREF color)
{
    // FloodFill is the border form: it fills up to pixels of `color`.
    return ExtFloodFill(hdc, x, y, color, FLOODFILLBORDER);
}
