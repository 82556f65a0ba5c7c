/* Pixels of every surface the layer draws on, and the raster operations over them.
 * Internal to the drawing layer. A device value is 0x00RRGGBB on colour surfaces and 0 or 1
 * (1 white) on monochrome ones; raster operations work on device values bit by bit. */
#ifndef QX_GDI_PIXELS_H
#define QX_GDI_PIXELS_H

#include "base/windefs.h"

#include <cstddef>
#include <cstdint>

namespace qxgdi {

enum class PixelFormat { Mono, Indexed8, Bgr24, Rgb32 };

/* Rows of pixels in memory. Row 0 is the top row; stride is negative for bottom-up DIBs. */
struct PixelView {
    uint8_t* row0 = nullptr;
    ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Rgb32;
    const uint32_t* palette = nullptr; // Indexed8: 256 colour values

    uint8_t* Row(int y) const { return row0 + y * stride; }
    uint32_t Mask() const { return format == PixelFormat::Mono ? 1u : 0xFFFFFFu; }
    uint32_t Get(int x, int y) const { return Read(Row(y), x); }
    /* Pixel x of a row of this view's format (the row may be a copy of one of the view's). */
    uint32_t Read(const uint8_t* row, int x) const
    {
        switch (format) {
        case PixelFormat::Rgb32:
            return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFFu;
        case PixelFormat::Bgr24:
            return row[3 * x] | (row[3 * x + 1] << 8) | (uint32_t(row[3 * x + 2]) << 16);
        case PixelFormat::Mono:
            return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case PixelFormat::Indexed8:
            return palette[row[x]];
        }
        return 0;
    }
    void Put(int x, int y, uint32_t v) const
    {
        uint8_t* row = Row(y);
        switch (format) {
        case PixelFormat::Rgb32:
            reinterpret_cast<uint32_t*>(row)[x] = v | 0xFF000000u;
            break;
        case PixelFormat::Bgr24:
            row[3 * x] = uint8_t(v);
            row[3 * x + 1] = uint8_t(v >> 8);
            row[3 * x + 2] = uint8_t(v >> 16);
            break;
        case PixelFormat::Mono: {
            uint8_t bit = uint8_t(0x80 >> (x & 7));
            if (v & 1) row[x >> 3] |= bit;
            else row[x >> 3] &= uint8_t(~bit);
            break;
        }
        case PixelFormat::Indexed8:
            row[x] = NearestIndex(v);
            break;
        }
    }
    /* The palette entry nearest to a colour value (Indexed8). */
    uint8_t NearestIndex(uint32_t v) const
    {
        int best = 0;
        long bestDistance = -1;
        for (int i = 0; i < 256; ++i) {
            long dr = long((palette[i] >> 16) & 0xFF) - long((v >> 16) & 0xFF);
            long dg = long((palette[i] >> 8) & 0xFF) - long((v >> 8) & 0xFF);
            long db = long(palette[i] & 0xFF) - long(v & 0xFF);
            long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = i;
                if (d == 0) break;
            }
        }
        return uint8_t(best);
    }
};

inline uint32_t ValueOfColor(COLORREF c)
{
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

inline COLORREF ColorOfValue(uint32_t v)
{
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

/* A colour on a surface: exact on colour surfaces, the nearer of black and white on mono. */
inline uint32_t DeviceValue(PixelFormat format, COLORREF c)
{
    if (format != PixelFormat::Mono) return ValueOfColor(c);
    return unsigned(GetRValue(c)) + GetGValue(c) + GetBValue(c) >= 383 ? 1u : 0u;
}

inline COLORREF ColorOfDeviceValue(PixelFormat format, uint32_t v)
{
    if (format == PixelFormat::Mono) return v ? RGB(255, 255, 255) : RGB(0, 0, 0);
    return ColorOfValue(v);
}

// The raster operations' 8- and 16-pixel vector forms are made only inside functions built for
// processors that have them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
/* A ternary raster operation from its truth table: bit (p s d) of `op` (p the high bit) is the
 * result for that combination of pattern, source and destination bits. T is any unsigned word
 * or vector of them: the operation works on every bit alike. Always inlined: a wide vector passed
 * to a call out of a function built for a wider processor is misaligned in unoptimised builds. */
template <class T> [[gnu::always_inline]] inline T Rop3(uint8_t op, T p, T s, T d)
{
    T r = p ^ p;
    for (int i = 0; i < 8; ++i) {
        if (op & (1u << i)) {
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        }
    }
    return r;
}

/* A ternary raster operation: the usual codes by their formulas, every other by its table. */
template <class T> [[gnu::always_inline]] inline T ApplyRop3(uint8_t op, T p, T s, T d)
{
    switch (op) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return p ^ p;
    case 0xFF: return ~(p ^ p);
    case 0x55: return ~d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x33: return ~s;
    case 0x44: return s & ~d;
    case 0x11: return ~(s | d);
    case 0x22: return d & ~s;
    case 0xC0: return p & s;
    case 0xBB: return ~s | d;
    case 0x5A: return p ^ d;
    case 0xAA: return d;
    case 0xB8: return ((p ^ d) & s) ^ p;
    case 0xE2: return ((p ^ d) & s) ^ d;
    default: return Rop3(op, p, s, d);
    }
}
#pragma GCC diagnostic pop

/* A binary raster operation (R2_ code 1..16): its code minus one is the truth table over
 * pen (high bit) and destination. */
inline uint32_t Rop2(int rop2, uint32_t pen, uint32_t dst)
{
    switch (rop2) {
    case 13: // R2_COPYPEN
        return pen;
    case 7: // R2_XORPEN
        return pen ^ dst;
    case 11: // R2_NOP
        return dst;
    case 6: // R2_NOT
        return ~dst;
    default: {
        unsigned t = unsigned(rop2 - 1) & 15;
        uint32_t r = 0;
        if (t & 1) r |= ~pen & ~dst;
        if (t & 2) r |= ~pen & dst;
        if (t & 4) r |= pen & ~dst;
        if (t & 8) r |= pen & dst;
        return r;
    }
    }
}

} // namespace qxgdi

#endif
