/*
 * Implements the drawing side of a device context: finding the DeviceContext behind a handle,
 * mapping between logical and device coordinates and lengths, turning colours and brushes into a
 * Paint, and writing that Paint into pixels through a list of clip rectangles. A drawing call
 * resolves its HDC with DcOf or DrawingDc, maps its coordinates with ToDevice, builds a Paint with
 * SolidPaint or BrushPaint and hands spans or rectangles to a Raster. While m_playing is set,
 * every mapping in either direction also applies the playback scale and offset. When a Raster has
 * vectors, each write also reaches them, as a filled rectangle for a solid copy or as Spoil for
 * anything else. Unlink cuts the CDC wrappers loose under WrapperLock.
 */
#include "gdi/devicecontext.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/dc.h"
#include "gdi/lines.h"
#include "gdi/pagevectors.h"
#include "gdi/printjob.h"

#include <algorithm>
#include <climits>
#include <immintrin.h>
#include <cmath>
#include <cstdlib>

namespace qxgdi {

namespace {

/* a * b / c rounded half away from zero, as the platform's MulDiv; a 32-bit value, whatever
 * the operands. */
long long MulDivRound(long long a, long long b, long long c)
{
    // A zero divisor gives 0 rather than a fault.
    if (c == 0) return 0;
    __int128 n = __int128(a) * b;
    bool negative = (n < 0) != (c < 0);
    __int128 an = n < 0 ? -n : n, ac = c < 0 ? -__int128(c) : __int128(c);
    // Half the divisor is added before dividing the magnitudes: a = 7, b = 1, c = 2 gives (14 + 2)
    // / 4 = 4, so 3.5 becomes 4 and -3.5 becomes -4; the 128-bit product keeps a * b from
    // overflowing before the division.
    __int128 q = (an * 2 + ac) / (ac * 2);
    // The clamp is symmetric, so INT_MIN is never returned.
    return (long long)std::clamp<__int128>(negative ? -q : q, -INT_MAX, INT_MAX);
}

/* Device points given to 32-bit callers: far beyond any surface, and room left to add a
 * size or an offset. */
constexpr long long kNear = 1LL << 29;

} // namespace

std::shared_ptr<DeviceContext> DcOf(HDC dc)
{
    // Every drawing call starts here: the object's type tells a DC without a dynamic cast.
    std::shared_ptr<GdiObject> found = FindObject(dc);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DWORD type = found->Type();
    // Only the three DC object types pass; any other object, such as a pen handle passed as an
    // HDC, fails with ERROR_INVALID_HANDLE, like an unknown handle above.
    if (type != OBJ_DC && type != OBJ_MEMDC && type != OBJ_METADC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* object = static_cast<DeviceContext*>(found.get());
    // Aliasing constructor: the result shares ownership of the found object, keeping it alive
    // while the caller holds it, but points at its DeviceContext.
    return std::shared_ptr<DeviceContext>(std::move(found), object);
}

// Applies the same type test as DcOf, but works through PeekObject and returns a bare pointer, so
// it takes no shared ownership.
DeviceContext* DrawingDc(HDC dc)
{
    DWORD type;
    GdiObject* found = PeekObject(dc, type);
    if (type != OBJ_DC && type != OBJ_MEMDC && type != OBJ_METADC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<DeviceContext*>(found);
}

void DeviceContext::Unlink()
{
    // Declared outside the locked block, so the temporary wrapper is destroyed only after
    // WrapperLock has been released.
    std::unique_ptr<CDC> temporary;
    {
        std::lock_guard<std::mutex> hold(WrapperLock());
        // Its handles are cleared first, so its destruction finds no DC to delete.
        if (m_temporary) m_temporary->m_hDC = m_temporary->m_hAttribDC = nullptr;
        temporary = std::move(m_temporary);
        if (m_permanent) {
            // Each field is cleared only when it names this DC, because the other field may name a
            // different DC, and that one is kept.
            if (m_permanent->m_hDC == m_handle) m_permanent->m_hDC = nullptr;
            if (m_permanent->m_hAttribDC == m_handle) m_permanent->m_hAttribDC = nullptr;
        }
        m_permanent = nullptr;
    }
}

bool DeviceContext::Pixels(PixelView& view, POINT& offset)
{
    return PixelsHere(view, offset);
}

PixelFormat DeviceContext::Format()
{
    PixelView view;
    POINT offset;
    return Pixels(view, offset) ? view.format : PixelFormat::Rgb32;
}

Raster DeviceContext::GetRaster()
{
    return RasterHere();
}

void DeviceContext::ComputeClip(const QRect& bounds, POINT offset, const void* bits)
{
    // The clip starts at bounds. The surface clip applies only to Kind::Surface and only when it
    // is non-empty, and the DC clip is also shifted by offset. Example: bounds (0, 0, 100, 100),
    // clip (10, 10, 20, 20) and offset (5, 5) leave (15, 15, 20, 20).
    QRegion region(bounds);
    if (m_kind == Kind::Surface && !m_surfaceClip.isEmpty()) {
        region &= m_surfaceClip.translated(offset.x, offset.y);
    }
    if (m_state.clip)
        region &= m_state.clip->translated(offset.x, offset.y);
    // The rectangles keep QRegion's top-to-bottom banded order, which the binary searches in
    // Raster::Visible and Span need from a clip list.
    m_clipRects.assign(region.begin(), region.end());
    m_clipRegion = region;
    m_clipFor = bounds;
    m_clipBits = bits;
    m_clipDirty = false;
}

POINT DeviceContext::ToDevice(POINT p) const
{
    DevicePoint d = ToDevice64(*this, p);
    // Each axis is clamped to ±kNear: a point that maps to 3e9 comes back as 536870912.
    return POINT{LONG(std::clamp(d.x, -kNear, kNear)), LONG(std::clamp(d.y, -kNear, kNear))};
}

POINT DeviceContext::ToLogical(POINT p) const
{
    const DcState& s = m_state;
    // During playback, the playback offset and scale are undone first, then rounded and clamped,
    // before the DC's own mapping is reversed.
    if (m_playing) {
        p = POINT{LONG(std::clamp(DeviceRound((p.x - m_playDx) / m_playSx), -kNear, kNear)),
                  LONG(std::clamp(DeviceRound((p.y - m_playDy) / m_playSy), -kNear, kNear))};
    }
    long long x = (long long)p.x - s.viewportOrg.x, y = (long long)p.y - s.viewportOrg.y;
    // MM_TEXT skips the extents. Otherwise a viewport extent of 2 against a window extent of 1
    // halves distances: device x 10 with both origins 0 gives logical 5. A zero viewport extent
    // gives 0 through MulDivRound.
    if (s.mapMode != MM_TEXT) {
        x = MulDivRound(x, s.windowExt.cx, s.viewportExt.cx);
        y = MulDivRound(y, s.windowExt.cy, s.viewportExt.cy);
    }
    return POINT{LONG(std::clamp<long long>(x + s.windowOrg.x, INT_MIN, INT_MAX)),
                 LONG(std::clamp<long long>(y + s.windowOrg.y, INT_MIN, INT_MAX))};
}

namespace {

/* A length scaled by n / d, sign dropped, within 32 bits. */
int ScaledLength(int length, long long n, long long d, bool scaled)
{
    long long v = scaled ? MulDivRound(length, n, d) : length;
    // Unscaled INT_MIN is first raised to -INT_MAX so that its absolute value fits, which gives
    // INT_MAX. Scaled: length -5 with n = 2 and d = 1 gives 10.
    return int(std::min(std::llabs(std::max<long long>(v, -INT_MAX)), (long long)INT_MAX));
}

int PlayedLength(int length, double scale)
{
    // The scale's sign is dropped and the product is rounded and clamped to 0..INT_MAX: length 10
    // at scale -1.5 gives 15.
    return int(std::clamp(DeviceRound(length * std::abs(scale)), 0LL, (long long)INT_MAX));
}

} // namespace

int DeviceContext::DeviceLengthX(int logical) const
{
    // A length has no origin, so only the extents and the playback scale apply, and a flipped axis
    // still gives a positive length. Example: viewport 3 over window 2 turns 7 into 10.5, which
    // rounds to 11.
    int d = ScaledLength(logical, m_state.viewportExt.cx, m_state.windowExt.cx, m_state.mapMode != MM_TEXT);
    return m_playing ? PlayedLength(d, m_playSx) : d;
}

int DeviceContext::DeviceLengthY(int logical) const
{
    int d = ScaledLength(logical, m_state.viewportExt.cy, m_state.windowExt.cy, m_state.mapMode != MM_TEXT);
    return m_playing ? PlayedLength(d, m_playSy) : d;
}

int DeviceContext::LogicalLengthX(int device) const
{
    // Undoes the playback scale first, by dividing by it, and the extents second, the reverse of
    // DeviceLengthX.
    if (m_playing) device = PlayedLength(device, 1 / m_playSx);
    return ScaledLength(device, m_state.windowExt.cx, m_state.viewportExt.cx, m_state.mapMode != MM_TEXT);
}

int DeviceContext::LogicalLengthY(int device) const
{
    if (m_playing) device = PlayedLength(device, 1 / m_playSy);
    return ScaledLength(device, m_state.windowExt.cy, m_state.viewportExt.cy, m_state.mapMode != MM_TEXT);
}

RECT DeviceContext::ToDevice(const RECT& r) const
{
    // Corners are mapped on their own and not reordered, so a flipped axis gives left > right or
    // top > bottom.
    POINT a = ToDevice(POINT{r.left, r.top});
    POINT b = ToDevice(POINT{r.right, r.bottom});
    return RECT{a.x, a.y, b.x, b.y};
}

namespace {

/* Hatch cells, one byte a row, the leftmost pixel in the high bit. */
const uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00}, // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0xFF, 0x08}, // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // HS_DIAGCROSS
};

} // namespace

Paint DeviceContext::SolidPaint(COLORREF color, PixelFormat format) const
{
    Paint p;
    p.value = DeviceValue(format, color);
    p.rop2 = m_state.rop2;
    return p;
}

Paint DeviceContext::BrushPaint(const GdiBrush& brush, PixelFormat format) const
{
    Paint p;
    p.rop2 = m_state.rop2;
    p.orgX = m_state.brushOrg.x;
    p.orgY = m_state.brushOrg.y;
    switch (brush.m_style) {
    case BS_SOLID:
        p.value = DeviceValue(format, brush.m_color);
        break;
    case BS_HATCHED: {
        p.pattern = true;
        uint32_t fore = DeviceValue(format, brush.m_color);
        uint32_t back = DeviceValue(format, m_state.bkColor);
        // A hatch index outside 0..5 is clamped to the nearest table row.
        const uint8_t* rows = kHatches[std::clamp(brush.m_hatch, 0, 5)];
        p.drawn = 0;
        for (int i = 0; i < 64; ++i) {
            // Cell i is row i / 8, column i % 8, read from bit 7 - column: i = 10 reads row 1, bit
            // 5.
            bool line = (rows[i / 8] >> (7 - i % 8)) & 1;
            p.cells[i] = line ? fore : back;
            // Line cells are always drawn. Background cells are drawn only when bkMode is OPAQUE,
            // so a transparent background leaves those pixels as they are.
            if (line || m_state.bkMode == OPAQUE) p.drawn |= uint64_t(1) << i;
        }
        break;
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT:
        p.pattern = true;
        for (int i = 0; i < 64; ++i) {
            uint32_t v = brush.m_pattern[i];
            if (brush.m_monoPattern) {
                // A monochrome pattern maps a nonzero cell to the background colour and a zero
                // cell to the text colour.
                p.cells[i] = DeviceValue(format, v ? m_state.bkColor : m_state.textColor);
            } else {
                p.cells[i] = format == PixelFormat::Mono ? DeviceValue(format, ColorOfValue(v)) : v;
            }
        }
        break;
    default:
        // Any other style paints nothing: no cell is marked drawn, so SurfaceSpan neither writes
        // pixels nor spoils vectors for it.
        p.drawn = 0;
        p.pattern = true;
        break;
    }
    return p;
}

bool Raster::Visible(int x, int y) const
{
    if (!valid) return false;
    // offX and offY move coordinates into surface space. The search finds the first rectangle
    // whose inclusive bottom reaches sy, and the scan stops at the first rectangle that starts
    // below sy.
    int sx = x + offX, sy = y + offY;
    auto it = std::lower_bound(clip->begin(), clip->end(), sy,
                               [](const QRect& r, int v) { return r.bottom() < v; });
    for (; it != clip->end() && it->top() <= sy; ++it) {
        if (sx >= it->left() && sx <= it->right()) return true;
    }
    return false;
}

void Raster::Span(int y, int x0, int x1, const Paint& paint) const
{
    // The span is half-open, [x0, x1), so an empty or reversed span draws nothing.
    if (!valid || x0 >= x1) return;
    int sy = y + offY;
    int sx0 = x0 + offX, sx1 = x1 + offX;
    // A single clip rectangle needs no search; right() + 1 turns QRect's inclusive edge into an
    // exclusive one.
    if (clip->size() == 1) {
        const QRect& c = clip->front();
        if (sy < c.top() || sy > c.bottom()) return;
        int a = std::max(sx0, c.left()), b = std::min(sx1, c.right() + 1);
        // The DC row y is passed along with the surface row, so patterns line up with DC
        // coordinates and not with the surface.
        if (a < b) SurfaceSpan(sy, a, b, y, paint);
        return;
    }
    auto it = std::lower_bound(clip->begin(), clip->end(), sy,
                               [](const QRect& r, int v) { return r.bottom() < v; });
    for (; it != clip->end() && it->top() <= sy; ++it) {
        int a = std::max(sx0, it->left());
        int b = std::min(sx1, it->right() + 1);
        if (a < b) SurfaceSpan(sy, a, b, y, paint);
    }
}

namespace {

/* Fills `rows` rows of n 32-bit pixels with vector stores, AVX2 where the processor has it:
 * an unaligned store at each end (overlapping the aligned middle) spares a scalar loop. The
 * rows loop inside, so that a rectangle costs one call and one choice of width. Solid fills
 * are most of what forms draw. */
__attribute__((target("avx2"))) void Fill32Avx2(uint8_t* row, ptrdiff_t stride, int rows, size_t n,
                                                uint32_t v)
{
    // Fewer than 8 pixels cannot take the two full-width end stores without writing outside the
    // row, so they are stored one by one.
    if (n < 8) {
        for (; rows > 0; --rows, row += stride) {
            auto* p = reinterpret_cast<uint32_t*>(row);
            for (size_t i = 0; i < n; ++i)
                p[i] = v;
        }
        return;
    }
    __m256i x = _mm256_set1_epi32(int(v));
    for (; rows > 0; --rows, row += stride) {
        auto* p = reinterpret_cast<uint32_t*>(row);
        uint32_t* end = p + n;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
        // Moves to the next 32-byte boundary strictly past the start, which the first store
        // already covered: a row at 0x1004 continues at 0x1020, and so does one at 0x1000.
        p = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(p) + 32) & ~uintptr_t(31));
        for (; p + 32 <= end; p += 32) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(p), x);
            _mm256_store_si256(reinterpret_cast<__m256i*>(p + 8), x);
            _mm256_store_si256(reinterpret_cast<__m256i*>(p + 16), x);
            _mm256_store_si256(reinterpret_cast<__m256i*>(p + 24), x);
        }
        for (; p + 8 <= end; p += 8)
            _mm256_store_si256(reinterpret_cast<__m256i*>(p), x);
        // Ends exactly at end and overlaps earlier stores: with n = 8 at 0x1004 no aligned store
        // runs, and both end stores cover the same eight pixels.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 8), x);
    }
}

void Fill32Sse2(uint8_t* row, ptrdiff_t stride, int rows, size_t n, uint32_t v)
{
    if (n < 4) {
        for (; rows > 0; --rows, row += stride) {
            auto* p = reinterpret_cast<uint32_t*>(row);
            for (size_t i = 0; i < n; ++i)
                p[i] = v;
        }
        return;
    }
    __m128i x = _mm_set1_epi32(int(v));
    for (; rows > 0; --rows, row += stride) {
        auto* p = reinterpret_cast<uint32_t*>(row);
        uint32_t* end = p + n;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
        p = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(p) + 16) & ~uintptr_t(15));
        for (; p + 16 <= end; p += 16) {
            _mm_store_si128(reinterpret_cast<__m128i*>(p), x);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 4), x);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 8), x);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 12), x);
        }
        for (; p + 4 <= end; p += 4)
            _mm_store_si128(reinterpret_cast<__m128i*>(p), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 4), x);
    }
}

using FillRows = void (*)(uint8_t*, ptrdiff_t, int, size_t, uint32_t);
// Chosen when the library loads, so that a fill asks nothing of the processor.
const FillRows kFill32 = [] {
    // __builtin_cpu_init comes first because this initializer can run before the runtime's own CPU
    // detection, and __builtin_cpu_supports depends on that detection.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Fill32Avx2 : Fill32Sse2;
}();

} // namespace

void Raster::Rect(int x0, int y0, int x1, int y1, const Paint& paint) const
{
    if (!valid || x0 >= x1 || y0 >= y1) return;
    // x1 and y1 are exclusive while QRect corners are inclusive: (0, 0, 10, 5) with offsets (2, 3)
    // becomes (2, 3) to (11, 7).
    QRect target(QPoint(x0 + offX, y0 + offY), QPoint(x1 - 1 + offX, y1 - 1 + offY));
    // The fast path needs a plain copy of one colour into a 32-bit surface; anything else goes
    // through SurfaceSpan row by row.
    bool solid = !paint.pattern && paint.rop2 == R2_COPYPEN && view.format == PixelFormat::Rgb32;
    for (const QRect& c : *clip) {
        QRect part = c & target;
        if (part.isEmpty()) continue;
        if (solid) {
            if (vectors) vectors->Fill(part, paint.value);
            kFill32(view.Row(part.top()) + 4 * ptrdiff_t(part.left()), view.stride, part.height(),
                    size_t(part.width()), paint.value | 0xFF000000u);
            continue;
        }
        for (int sy = part.top(); sy <= part.bottom(); ++sy) SurfaceSpan(sy, part.left(), part.right() + 1, sy - offY, paint);
    }
}

void Raster::SurfaceSpan(int sy, int sx0, int sx1, int dy, const Paint& paint) const
{
    const uint32_t mask = view.Mask();
    if (vectors) {
        // A solid colour is a rectangle; a pattern or a combination with the pixels there is not.
        if (!paint.pattern && paint.rop2 == R2_COPYPEN && view.format == PixelFormat::Rgb32)
            vectors->Fill(QRect(sx0, sy, sx1 - sx0, 1), paint.value);
        else if (paint.pattern ? paint.drawn != 0 : paint.rop2 != R2_NOP)
            vectors->Spoil();
    }
    if (!paint.pattern) {
        if (paint.rop2 == R2_NOP) return;
        if (view.format == PixelFormat::Rgb32 && paint.rop2 == R2_COPYPEN) {
            if (sx1 - sx0 < 8) {
                // Outlines are mostly runs of a few pixels: no call for those.
                auto* p = reinterpret_cast<uint32_t*>(view.Row(sy));
                for (int x = sx0; x < sx1; ++x)
                    p[x] = paint.value | 0xFF000000u;
                return;
            }
            // A stride of 0 with one row makes kFill32 fill this row only.
            kFill32(view.Row(sy) + 4 * ptrdiff_t(sx0), 0, 1, size_t(sx1 - sx0), paint.value | 0xFF000000u);
            return;
        }
        for (int x = sx0; x < sx1; ++x) {
            // Rop2 combines the paint with the pixel already there, and the mask keeps the result
            // within the format's bits.
            view.Put(x, sy, Rop2(paint.rop2, paint.value, view.Get(x, sy)) & mask);
        }
        return;
    }
    // & 7 acts as a modulo that stays non-negative: dy = -1 with orgY = 0 gives row 7, cells 56 to
    // 63.
    int row = ((dy - paint.orgY) & 7) * 8;
    for (int x = sx0; x < sx1; ++x) {
        // Subtracting offX turns the surface column back into a DC column, so pattern columns also
        // follow the brush origin.
        int cell = row + ((x - offX - paint.orgX) & 7);
        if (!((paint.drawn >> cell) & 1)) continue;
        view.Put(x, sy, Rop2(paint.rop2, paint.cells[cell], view.Get(x, sy)) & mask);
    }
}

} // namespace qxgdi
