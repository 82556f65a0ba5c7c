/* Block transfers: what one transfer asks, which source pixels each destination pixel takes,
 * and the two ways of carrying it out: pixel by pixel (the reference every code follows) and
 * row by row (what the calls use). Internal to the drawing layer. */
#ifndef QX_GDI_BLIT_H
#define QX_GDI_BLIT_H

#include "gdi/devicecontext.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace qxgdi {

/* The source side of a transfer. */
struct Source
{
    PixelView view;
    int offX = 0; // view position of the source's device (0,0)
    int offY = 0;
    uint32_t bkValue = 0;       // the source DC's background colour in the source's format
    bool nearestToMono = false; // DIB sources: nearest of black and white on a mono destination
    bool sameSurface = false;   // the destination's own pixels
    bool opaque = false;        // every alpha byte is 0xFF (window images and device bitmaps)
    QImage copy;                // a DIB's pixels, decoded
    std::vector<uint8_t> kept;  // the part of the destination's own pixels that the transfer reads
};

struct BlitRequest
{
    RECT dst;   // device; right < left or bottom < top mirrors
    RECT src{}; // device of the source; empty without one (PatBlt)
    DWORD rop = SRCCOPY;
    DWORD backRop = 0; // MaskBlt: the operation where the mask is 0
    const PixelView* mask = nullptr;
    POINT maskOrg{0, 0};
    std::optional<uint32_t> transparent; // source value left out (TransparentBlt)
};

/* What a shrinking transfer does with the source pixels that share one destination pixel. */
enum class Scan {
    Nearest, // COLORONCOLOR: the nearest one, the others dropped
    And,     // BLACKONWHITE: all of them ANDed
    Or,      // WHITEONBLACK: ORed
    Average, // HALFTONE: their mean colour
};

/* The source pixels of each visible destination column (or row): [lo, hi) in the source view,
 * empty (lo == hi) where it falls outside the source. */
struct SourceAxis
{
    std::vector<int> lo, hi;
    bool unit = true;      // one source pixel each
    bool identity = false; // unstretched and unmirrored: one step in the source per step here
    int validFirst = 0;    // the boxes that are not empty: [validFirst, validEnd)
    int validEnd = 0;
};

/* A transfer worked out once: the pixels it may change, the operations, the colours, and the
 * source box of every destination column and row. */
struct BlitPlan
{
    Raster r;
    QRect target;             // surface pixels the transfer covers, within the clip's bounds
    long long dl = 0, dt = 0; // device position of the destination's first column and row
    uint8_t fore = 0xCC;
    uint8_t back = 0xCC;
    const PixelView* mask = nullptr;
    POINT maskOrg{0, 0};
    bool needSource = false;
    bool needPattern = false;
    Paint pattern;
    PixelFormat format = PixelFormat::Rgb32;
    uint32_t dstText = 0, dstBk = 0; // the destination DC's colours as device values
    Source* source = nullptr;
    SourceAxis cols, rows; // indexed from target's left column and top row
    Scan scan = Scan::Nearest;
    std::optional<uint32_t> transparent;

    /* A source value in the destination's format. */
    uint32_t Convert(uint32_t raw) const
    {
        const PixelFormat from = source->view.format;
        if (from == PixelFormat::Mono && format != PixelFormat::Mono)
            return raw ? dstBk : dstText;
        if (from != PixelFormat::Mono && format == PixelFormat::Mono) {
            if (source->nearestToMono)
                return DeviceValue(PixelFormat::Mono, ColorOfValue(raw));
            return raw == source->bkValue ? 1u : 0u;
        }
        return raw;
    }
    /* AND and OR scans of a mono source combine its bits, then convert: black stays black
     * whatever colours stand for it. Everything else is converted first. */
    bool ScanBeforeConvert() const
    {
        return (scan == Scan::And || scan == Scan::Or) && source->view.format == PixelFormat::Mono;
    }
    /* The mean of `count` values in the destination's format from their channel sums. */
    uint32_t Mean(uint64_t r, uint64_t g, uint64_t b, uint64_t count) const
    {
        if (format == PixelFormat::Mono)
            return 2 * b > count ? 1u : 0u; // more white than black
        auto mean = [count](uint64_t sum) { return uint32_t((sum + count / 2) / count); };
        return mean(r) << 16 | mean(g) << 8 | mean(b);
    }
};

/* Pixel by pixel, through the views' accessors. */
void BlitPixels(const BlitPlan& plan);
/* Row by row: whole rows copied, converted and combined at once. The same pixels. */
void BlitRows(const BlitPlan& plan);

/* An unstretched, unmirrored SRCCOPY from an opaque 32-bit source onto 32-bit rows, source
 * pixel (x + dx, y + dy) to surface pixel (x, y) within `target`: the rows moved as they are,
 * without a plan. False (nothing drawn) when it is not that simple: a copy onto its own
 * surface through a clip of several rectangles. */
bool PlainCopy(const Raster& r, const QRect& target, const PixelView& sv, long long dx, long long dy);

/* Moves `rows` rows of `bytes` bytes (a multiple of 4), each row read whole before it is
 * written: icons and check marks (up to 64 bytes) in vectors without a call a row. */
void MoveRows32(uint8_t* d, ptrdiff_t dstep, const uint8_t* s, ptrdiff_t sstep, int rows, size_t bytes);

/* Tests: false sends this thread's transfers pixel by pixel, to compare the two. */
QX_EXPORT void SetRowTransfers(bool on);

} // namespace qxgdi

#endif
