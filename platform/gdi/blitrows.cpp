/* Transfers row by row: each destination row's source values fetched at once (a pointer into
 * the source where nothing needs converting), the raster operation applied a vector of pixels
 * at a time on 32-bit rows and 64 pixels at a time on monochrome ones. The pixels are those of
 * the pixel-by-pixel reference in blit.cpp. */
// The 8- and 16-pixel vectors live only inside functions built for processors that have them.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "gdi/blit.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qxgdi {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// Vectors of 4 pixels everywhere, of 8 or 16 where the processor has them (chosen once, at run
// time, so that one build runs everywhere).
using V4 = uint32_t __attribute__((vector_size(16)));
using V8 = uint32_t __attribute__((vector_size(32)));
using V16 = uint32_t __attribute__((vector_size(64)));

template <class V> [[gnu::always_inline]] inline V Load(const uint32_t* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V> [[gnu::always_inline]] inline void Store(uint32_t* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

/* out[i] = f(p[i], s[i], d[i]) on 32-bit pixels, alpha opaque. `out` may be `d`; neither
 * overlaps `s` or `p` otherwise. Two vectors are read before either is written. */
template <class V, class F>
[[gnu::always_inline]] inline void Loop(F f, const uint32_t* p, const uint32_t* s, const uint32_t* d,
                                        uint32_t* out, int n)
{
    constexpr int lanes = int(sizeof(V) / sizeof(uint32_t));
    const V opaque = V{} + kOpaque;
    int i = 0;
    for (; i + 2 * lanes <= n; i += 2 * lanes) {
        V a = f(Load<V>(p + i), Load<V>(s + i), Load<V>(d + i)) | opaque;
        V b = f(Load<V>(p + i + lanes), Load<V>(s + i + lanes), Load<V>(d + i + lanes)) | opaque;
        Store(out + i, a);
        Store(out + i + lanes, b);
    }
    for (; i < n; ++i)
        out[i] = f(p[i], s[i], d[i]) | kOpaque;
}

template <uint8_t Op> struct Fixed
{
    template <class T> [[gnu::always_inline]] T operator()(T p, T s, T d) const
    {
        return ApplyRop3(Op, p, s, d);
    }
};

struct Table
{
    uint8_t op;
    template <class T> [[gnu::always_inline]] T operator()(T p, T s, T d) const { return Rop3(op, p, s, d); }
};

/* One raster operation over n pixels; `op` matters only to the operations without a formula. */
using RowFunction = void (*)(uint8_t op, const uint32_t* p, const uint32_t* s, const uint32_t* d,
                             uint32_t* out, int n);

template <class F>
void Narrow(uint8_t op, const uint32_t* p, const uint32_t* s, const uint32_t* d, uint32_t* out, int n)
{
    if constexpr (std::is_same_v<F, Table>)
        Loop<V4>(Table{op}, p, s, d, out, n);
    else
        Loop<V4>(F{}, p, s, d, out, n);
}

#if defined(__x86_64__)
template <class F>
__attribute__((target("avx2"))) void Wide(uint8_t op, const uint32_t* p, const uint32_t* s, const uint32_t* d,
                                          uint32_t* out, int n)
{
    if constexpr (std::is_same_v<F, Table>)
        Loop<V8>(Table{op}, p, s, d, out, n);
    else
        Loop<V8>(F{}, p, s, d, out, n);
}
template <class F>
__attribute__((target("avx512f"))) void Widest(uint8_t op, const uint32_t* p, const uint32_t* s,
                                               const uint32_t* d, uint32_t* out, int n)
{
    if constexpr (std::is_same_v<F, Table>)
        Loop<V16>(Table{op}, p, s, d, out, n);
    else
        Loop<V16>(F{}, p, s, d, out, n);
}
int Lanes()
{
    static const int lanes = [] {
        __builtin_cpu_init(); // in case the first transfer comes from a static constructor
        return __builtin_cpu_supports("avx512f") ? 16 : __builtin_cpu_supports("avx2") ? 8 : 4;
    }();
    return lanes;
}
#else
template <class F>
void Wide(uint8_t op, const uint32_t* p, const uint32_t* s, const uint32_t* d, uint32_t* out, int n)
{
    Narrow<F>(op, p, s, d, out, n);
}
template <class F>
void Widest(uint8_t op, const uint32_t* p, const uint32_t* s, const uint32_t* d, uint32_t* out, int n)
{
    Narrow<F>(op, p, s, d, out, n);
}
int Lanes()
{
    return 4;
}
#endif

template <class F> RowFunction Pick()
{
    const int lanes = Lanes();
    return lanes == 16 ? &Widest<F> : lanes == 8 ? &Wide<F> : &Narrow<F>;
}

/* The loop of an operation, picked once for a whole transfer. */
RowFunction RowFunctionOf(uint8_t op)
{
    switch (op) {
    case 0xCC:
        return Pick<Fixed<0xCC>>(); // SRCCOPY
    case 0xF0:
        return Pick<Fixed<0xF0>>(); // PATCOPY
    case 0x00:
        return Pick<Fixed<0x00>>(); // BLACKNESS
    case 0xFF:
        return Pick<Fixed<0xFF>>(); // WHITENESS
    case 0x55:
        return Pick<Fixed<0x55>>(); // DSTINVERT
    case 0x66:
        return Pick<Fixed<0x66>>(); // SRCINVERT
    case 0x88:
        return Pick<Fixed<0x88>>(); // SRCAND
    case 0xEE:
        return Pick<Fixed<0xEE>>(); // SRCPAINT
    case 0x33:
        return Pick<Fixed<0x33>>(); // NOTSRCCOPY
    case 0x44:
        return Pick<Fixed<0x44>>(); // SRCERASE
    case 0x11:
        return Pick<Fixed<0x11>>(); // NOTSRCERASE
    case 0x22:
        return Pick<Fixed<0x22>>();
    case 0xC0:
        return Pick<Fixed<0xC0>>(); // MERGECOPY
    case 0xBB:
        return Pick<Fixed<0xBB>>(); // MERGEPAINT
    case 0x5A:
        return Pick<Fixed<0x5A>>(); // PATINVERT
    case 0xAA:
        return Pick<Fixed<0xAA>>();
    case 0xB8:
        return Pick<Fixed<0xB8>>();
    case 0xE2:
        return Pick<Fixed<0xE2>>();
    default:
        return Pick<Table>();
    }
}

/* The channels of m 32-bit colours added to their sums. */
void AddChannels(const uint32_t* v, uint32_t* red, uint32_t* green, uint32_t* blue, int m)
{
    const V4 byte = V4{} + 0xFFu;
    int c = 0;
    for (; c + 4 <= m; c += 4) {
        const V4 x = Load<V4>(v + c);
        Store(red + c, Load<V4>(red + c) + ((x >> 16) & byte));
        Store(green + c, Load<V4>(green + c) + ((x >> 8) & byte));
        Store(blue + c, Load<V4>(blue + c) + (x & byte));
    }
    for (; c < m; ++c) {
        red[c] += (v[c] >> 16) & 0xFF;
        green[c] += (v[c] >> 8) & 0xFF;
        blue[c] += v[c] & 0xFF;
    }
}

/* (x + d/2) / d, rounded as BlitPlan::Mean rounds, by a multiplication: the estimate from a
 * reciprocal is the quotient or one more, and one step corrects it. d changes seldom. */
class RoundedQuotient
{
public:
    void By(uint64_t d)
    {
        if (d == m_d)
            return;
        m_d = d;
        m_inverse = ((uint64_t(1) << 40) + d - 1) / d;
    }
    uint32_t operator()(uint64_t sum) const
    {
        const uint64_t x = sum + m_d / 2;
        uint64_t quotient = uint64_t((unsigned __int128)x * m_inverse >> 40);
        if (quotient * m_d > x)
            --quotient;
        return uint32_t(quotient);
    }

private:
    uint64_t m_d = 0, m_inverse = 0;
};

/* acc[c] = acc[c] AND (or OR) v[c] for c < m. */
/* out[c] = a[c] AND (or OR) b[c] for n values, a vector at a time; `out` may be `a`. The
 * scans of BLACKONWHITE and WHITEONBLACK are made of these: rows into one, then each column
 * with the next. */
template <bool And, class V>
[[gnu::always_inline]] inline void CombineLoop(uint32_t* out, const uint32_t* a, const uint32_t* b, int n)
{
    constexpr int lanes = int(sizeof(V) / sizeof(uint32_t));
    int c = 0;
    for (; c + lanes <= n; c += lanes) {
        V x = Load<V>(a + c), y = Load<V>(b + c);
        Store(out + c, And ? x & y : x | y);
    }
    for (; c < n; ++c)
        out[c] = And ? a[c] & b[c] : a[c] | b[c];
}

using CombineFunction = void (*)(uint32_t* out, const uint32_t* a, const uint32_t* b, int n);

template <bool And> void CombineNarrow(uint32_t* out, const uint32_t* a, const uint32_t* b, int n)
{
    CombineLoop<And, V4>(out, a, b, n);
}

#if defined(__x86_64__)
template <bool And>
__attribute__((target("avx2"))) void CombineWide(uint32_t* out, const uint32_t* a, const uint32_t* b, int n)
{
    CombineLoop<And, V8>(out, a, b, n);
}
template <bool And>
__attribute__((target("avx512f"))) void CombineWidest(uint32_t* out, const uint32_t* a, const uint32_t* b,
                                                      int n)
{
    CombineLoop<And, V16>(out, a, b, n);
}
#else
template <bool And> void CombineWide(uint32_t* out, const uint32_t* a, const uint32_t* b, int n)
{
    CombineLoop<And, V4>(out, a, b, n);
}
template <bool And> void CombineWidest(uint32_t* out, const uint32_t* a, const uint32_t* b, int n)
{
    CombineLoop<And, V4>(out, a, b, n);
}
#endif

CombineFunction CombineOf(bool both)
{
    const int lanes = Lanes();
    if (both)
        return lanes == 16 ? &CombineWidest<true> : lanes == 8 ? &CombineWide<true> : &CombineNarrow<true>;
    return lanes == 16 ? &CombineWidest<false> : lanes == 8 ? &CombineWide<false> : &CombineNarrow<false>;
}

/* LoadBits near or beyond the ends of the row, byte by byte. */
[[gnu::noinline]] uint64_t LoadBitsAtEnds(const uint8_t* row, int width, long long pos)
{
    if (pos >= width || pos <= -64)
        return 0;
    const long long rowBytes = (width + 7) / 8;
    const long long at = pos >> 3; // rounds down for negative positions too
    const int shift = int(pos & 7);
    // The nine bytes from `at` on, those outside the row 0. Masks meet their row's end on
    // every row: there the row's last eight bytes are read at once.
    uint64_t w = 0;
    if (at >= 0 && at + 9 <= rowBytes) {
        std::memcpy(&w, row + at, 8);
        w = __builtin_bswap64(w);
        if (shift)
            w = (w << shift) | (row[at + 8] >> (8 - shift));
    } else if (at >= 0 && rowBytes >= 8) {
        std::memcpy(&w, row + rowBytes - 8, 8);
        w = (__builtin_bswap64(w) << (8 * (at - (rowBytes - 8)))) << shift; // at is within the last eight
    } else {
        auto byte = [&](long long k) -> uint64_t { return k >= 0 && k < rowBytes ? row[k] : 0; };
        for (long long k = at; k < at + 8; ++k)
            w = (w << 8) | byte(k);
        if (shift)
            w = (w << shift) | (byte(at + 8) >> (8 - shift));
    }
    if (pos < 0)
        w = -pos >= 64 ? 0 : w & (~0ULL >> -pos);
    long long inside = width - pos;
    if (inside < 64)
        w = inside <= 0 ? 0 : w & ~(~0ULL >> inside);
    return w;
}

/* 64 pixels of a monochrome row from pixel `pos` on, the first in the high bit; pixels outside
 * [0, width) read as 0. */
inline uint64_t LoadBits(const uint8_t* row, int width, long long pos)
{
    if (pos < 0 || pos + 64 > width)
        return LoadBitsAtEnds(row, width, pos);
    size_t at = size_t(pos >> 3);
    int shift = int(pos & 7);
    uint64_t w;
    std::memcpy(&w, row + at, 8);
    w = __builtin_bswap64(w);
    if (shift)
        w = (w << shift) | (row[at + 8] >> (8 - shift));
    return w;
}

/* Writes the 64 pixels from pixel `pos` (a multiple of 64) on, as far as the row goes. */
void StoreBits(uint8_t* row, int width, long long pos, uint64_t w)
{
    const long long rowBytes = (width + 7) / 8;
    size_t at = size_t(pos >> 3);
    w = __builtin_bswap64(w);
    if ((long long)at + 8 <= rowBytes) {
        std::memcpy(row + at, &w, 8);
        return;
    }
    uint8_t bytes[8];
    std::memcpy(bytes, &w, 8);
    for (long long k = 0; k < 8 && (long long)at + k < rowBytes; ++k)
        row[at + size_t(k)] = bytes[k];
}

/* The bits of pixels [from, to) of a 64-pixel word that starts at `base`. */
uint64_t Between(long long base, long long from, long long to)
{
    uint64_t head = ~0ULL >> (from - base);
    return to - base >= 64 ? head : head & ~(~0ULL >> (to - base));
}

/* The buffers of a thread's transfers, kept from one to the next: small transfers (check marks,
 * icons) cost little more than their pixels. A transfer never starts another. */
struct Scratch
{
    std::vector<uint32_t> pattern, values, dest, acc, green, blue;
    std::vector<uint8_t> rowCopy, bits;
    std::vector<uint8_t> means[2];
    std::vector<QRect> parts;
    std::vector<std::pair<size_t, size_t>> bands;
    std::vector<int> pairIndex;
};
thread_local Scratch t_scratch;

class RowBlitter
{
public:
    explicit RowBlitter(const BlitPlan& plan)
        : q(plan), r(plan.r), src(plan.needSource ? plan.source : nullptr), m_fore(RowFunctionOf(plan.fore)),
          m_back(RowFunctionOf(plan.back))
    {
        const bool plain = src && q.cols.identity && q.scan == Scan::Nearest &&
                           r.view.format == PixelFormat::Rgb32 && src->view.format == PixelFormat::Rgb32;
        m_direct = plain && !q.mask && q.fore != 0xAA;
        m_directMasked = plain && q.mask;
        for (int k = q.cols.validFirst; k < q.cols.validEnd; ++k)
            m_narrowBoxes = m_narrowBoxes && q.cols.hi[size_t(k)] - q.cols.lo[size_t(k)] <= 2;
        const size_t width = size_t(q.target.width());
        m_pattern.resize(width);
        m_values.resize(width);
        m_dest.resize(width);
        if (q.needPattern && !q.pattern.pattern)
            std::fill(m_pattern.begin(), m_pattern.end(), q.pattern.value);
    }

    void Run()
    {
        // A copy within one surface (unstretched, else the plan keeps what it reads): the rows
        // go from the side the source lies towards, so that each is read before it is
        // written; a row that reads itself is read whole first.
        bool upward = false;
        if (src && src->sameSurface && src->view.row0 == r.view.row0) {
            int j = q.rows.validFirst;
            long long step = (long long)q.rows.lo[size_t(j)] - (q.target.top() + j);
            upward = step < 0;
            m_readWhole = step == 0;
        }
        std::vector<QRect>& parts = m_scratch.parts;
        parts.clear();
        for (const QRect& c : *r.clip) {
            QRect part = c & q.target;
            if (!part.isEmpty())
                parts.push_back(part);
        }
        // The clip's rectangles come in bands of equal rows, the bands top to bottom.
        size_t b = 0;
        std::vector<std::pair<size_t, size_t>>& bands = m_scratch.bands;
        bands.clear();
        while (b < parts.size()) {
            size_t e = b + 1;
            while (e < parts.size() && parts[e].top() == parts[b].top() &&
                   parts[e].bottom() == parts[b].bottom())
                ++e;
            bands.emplace_back(b, e);
            b = e;
        }
        if (upward)
            std::reverse(bands.begin(), bands.end());
        if ((m_direct || m_directMasked) && !(q.needPattern && q.pattern.pattern)) {
            Direct(bands, parts, upward);
            return;
        }
        for (auto [first, end] : bands) {
            const QRect& band = parts[first];
            for (int k = 0; k < band.height(); ++k) {
                int sy = upward ? band.bottom() - k : band.top() + k;
                Row(sy, parts.data() + first, parts.data() + end);
            }
        }
    }

private:
    const BlitPlan& q;
    const Raster& r;
    const Source* src; // null when the operations do not read it
    RowFunction m_fore, m_back;
    Scratch& m_scratch = t_scratch; // one look-up of the thread's buffers
    bool m_readWhole = false;
    static constexpr uint64_t kTabledRows = 16;
    std::vector<uint8_t>* m_means = m_scratch.means; // the means of every sum over `rows`, 2 x `rows` values
    uint64_t m_meanRows = 0;
    bool m_narrowBoxes = true;   // no source box of a column is wider than two pixels
    bool m_direct = false;       // no conversion, mask or stretch: rows go straight to the operation
    bool m_directMasked = false; // the same with a mask
    bool m_opaqueSource = false; // Direct: s points into an opaque source's own rows
    std::vector<uint32_t>&m_pattern = m_scratch.pattern, &m_values = m_scratch.values,
    &m_dest = m_scratch.dest, &m_acc = m_scratch.acc, &m_green = m_scratch.green, &m_blue = m_scratch.blue;
    std::vector<uint8_t>&m_rowCopy = m_scratch.rowCopy, &m_bits = m_scratch.bits;
    const uint8_t* m_copiedRow = nullptr; // the source row that m_rowCopy holds
    std::vector<int>& m_pairIndex = m_scratch.pairIndex;
    int m_pairsFrom = -1, m_pairsEnd = -1; // the target columns m_pairIndex is for

    /* 32-bit rows on both sides, one source pixel per pixel, no brush pattern: each part of a
     * row straight from the source row to the operation. */
    void Direct(const std::vector<std::pair<size_t, size_t>>& bands, const std::vector<QRect>& partList,
                bool upward)
    {
        const PixelView& sv = src->view;
        const int left = q.target.left(), top = q.target.top();
        const bool move = q.fore == 0xCC && src->opaque && !q.mask;
        m_opaqueSource = src->opaque; // Apply may move the rows of a SRCCOPY run
        // Held in locals: the rows' calls could write anywhere for all the compiler knows, so
        // members and the thread's buffers would be looked up again on every row.
        const QRect* parts = partList.data();
        const int *rowLo = q.rows.lo.data(), *rowHi = q.rows.hi.data(), *colLo = q.cols.lo.data();
        const int validFirst = q.cols.validFirst, validEnd = q.cols.validEnd;
        const uint32_t* pattern = m_pattern.data();
        // A picture through a mask: SRCCOPY from opaque pixels where the mask is set and the
        // destination kept where it is clear, or the other way round.
        const bool maskedCopy = q.mask && src->opaque &&
                                ((q.fore == 0xCC && q.back == 0xAA) || (q.fore == 0xAA && q.back == 0xCC));
        for (auto [first, end] : bands) {
            if (maskedCopy) {
                MaskedCopyRows(parts, first, end, upward);
                continue;
            }
            const QRect& band = parts[first];
            // A row that reads itself (a horizontal scroll) is read whole first, unless memmove
            // moves its one part.
            const bool alone = end - first == 1 && !q.mask && (move || !m_readWhole);
            for (int k = 0; k < band.height(); ++k) {
                const int sy = upward ? band.bottom() - k : band.top() + k;
                const size_t j = size_t(sy - top);
                if (rowLo[j] >= rowHi[j])
                    continue;
                m_copiedRow = nullptr;
                const auto* srow =
                    reinterpret_cast<const uint32_t*>(alone ? sv.Row(rowLo[j]) : SourceRow(rowLo[j]));
                auto* drow = reinterpret_cast<uint32_t*>(r.view.Row(sy)) + left;
                for (size_t p = first; p < end; ++p) {
                    const int i0 = std::max(parts[p].left() - left, validFirst);
                    const int i1 = std::min(parts[p].right() + 1 - left, validEnd);
                    if (i0 >= i1)
                        continue;
                    const uint32_t* s = srow + colLo[size_t(i0)];
                    if (move)
                        std::memmove(drow + i0, s, size_t(i1 - i0) * sizeof(uint32_t));
                    else if (q.mask)
                        Operations(sy, left + i0, pattern + i0, s, drow + i0, i1 - i0);
                    else
                        m_fore(q.fore, pattern + i0, s, drow + i0, drow + i0, i1 - i0);
                }
            }
        }
    }

    const uint8_t* SourceRow(int y)
    {
        const uint8_t* row = src->view.Row(y);
        if (!m_readWhole)
            return row;
        if (m_copiedRow != row) {
            size_t bytes = size_t(std::abs(src->view.stride));
            m_rowCopy.assign(row, row + bytes);
            m_copiedRow = row;
        }
        return m_rowCopy.data();
    }

    void Row(int sy, const QRect* first, const QRect* end)
    {
        const int j = sy - q.target.top();
        if (src && q.rows.lo[size_t(j)] >= q.rows.hi[size_t(j)])
            return; // above or below the source
        m_copiedRow = nullptr;
        if (q.needPattern && q.pattern.pattern) {
            const long long y = sy - r.offY;
            const uint32_t* cells = q.pattern.cells + ((y - q.pattern.orgY) & 7) * 8;
            const long long x0 = q.target.left() - r.offX - q.pattern.orgX;
            for (size_t i = 0; i < m_pattern.size(); ++i)
                m_pattern[i] = cells[(x0 + (long long)i) & 7];
        }
        for (const QRect* part = first; part != end; ++part) {
            int i0 = part->left() - q.target.left(), i1 = part->right() + 1 - q.target.left();
            if (src) {
                i0 = std::max(i0, q.cols.validFirst);
                i1 = std::min(i1, q.cols.validEnd);
            }
            if (i0 >= i1)
                continue;
            if (m_direct) {
                // As Direct does, with this row's brush pattern.
                const auto* s = reinterpret_cast<const uint32_t*>(SourceRow(q.rows.lo[size_t(j)])) +
                                q.cols.lo[size_t(i0)];
                uint32_t* d = reinterpret_cast<uint32_t*>(r.view.Row(sy)) + q.target.left() + i0;
                m_fore(q.fore, m_pattern.data() + i0, s, d, d, i1 - i0);
                continue;
            }
            Span(sy, j, i0, i1);
        }
    }

    void Span(int sy, int j, int i0, int i1)
    {
        const int n = i1 - i0;
        const int x = q.target.left() + i0; // surface column
        const uint32_t* p = m_pattern.data() + i0;
        if (r.view.format == PixelFormat::Mono) {
            MonoSpan(sy, j, i0, i1);
            return;
        }
        if (src && q.fore == 0xCC && !q.mask && q.scan == Scan::Nearest &&
            r.view.format == PixelFormat::Rgb32 && src->view.format == PixelFormat::Rgb32) {
            // A stretched copy (Direct takes the others): each source pixel straight to its
            // place, alpha opaque, in one pass.
            const auto* row32 = reinterpret_cast<const uint32_t*>(SourceRow(q.rows.lo[size_t(j)]));
            const int* cols = q.cols.lo.data() + i0;
            uint32_t* d = reinterpret_cast<uint32_t*>(r.view.Row(sy)) + x;
            for (int k = 0; k < n; ++k)
                d[k] = row32[cols[k]] | kOpaque;
            return;
        }
        const uint32_t* s = src ? Fetch(j, i0, i1) : p;
        if (r.view.format == PixelFormat::Rgb32) {
            uint32_t* d = reinterpret_cast<uint32_t*>(r.view.Row(sy)) + x;
            Operations(sy, x, p, s, d, n);
            return;
        }
        // 24-bit and palette rows: their values in and out, the operations on 32-bit values.
        const uint8_t* row = r.view.Row(sy);
        uint32_t* d = m_dest.data();
        for (int k = 0; k < n; ++k)
            d[k] = r.view.Read(row, x + k);
        Operations(sy, x, p, s, d, n);
        for (int k = 0; k < n; ++k)
            r.view.Put(x + k, sy, d[k] & 0xFFFFFFu);
    }

    /* The foreground (or background) operation over n pixels of d, in place. */
    void Apply(bool fore, const uint32_t* p, const uint32_t* s, uint32_t* d, int n) const
    {
        const uint8_t op = fore ? q.fore : q.back;
        if (op == 0xAA)
            return; // the destination as it is
        if (op == 0xCC && m_opaqueSource)
            std::memcpy(d, s, size_t(n) * sizeof(uint32_t)); // alpha already 0xFF
        else
            (fore ? m_fore : m_back)(op, p, s, d, d, n);
    }

    /* The mask's row for surface row sy, null where the mask has none (all 0). */
    const uint8_t* MaskRow(int sy) const
    {
        long long my = q.maskOrg.y + (sy - r.offY - q.dt);
        if (my < 0 || my >= q.mask->height)
            return nullptr;
        return q.mask->Row(int(my));
    }

    long long MaskColumn(int x) const { return q.maskOrg.x + (x - r.offX - q.dl); }

    /* Direct's rows of a masked copy, a band at a time, in a loop of their own: what the rows
     * share stays in registers. The runs of the mask's bits that copy are found a word at a time
     * and copied as they are found (the general way, Operations, costs a call and a choice of
     * operation a run: as much again as the copies). */
    void MaskedCopyRows(const QRect* parts, size_t first, size_t end, bool upward)
    {
        const QRect& band = parts[first];
        // Copies, not references: the copies' stores could reach any of them for all the
        // compiler knows, so they would be read again after each.
        const PixelView mask = *q.mask, sv = src->view, dv = r.view;
        const bool readWhole = m_readWhole;
        const int left = q.target.left(), top = q.target.top();
        const int *rowLo = q.rows.lo.data(), *rowHi = q.rows.hi.data(), *colLo = q.cols.lo.data();
        const int validFirst = q.cols.validFirst, validEnd = q.cols.validEnd;
        const long long maskY = q.maskOrg.y - r.offY - q.dt, maskX = q.maskOrg.x - r.offX - q.dl;
        // The bits that copy are set: the mask's bits, or their complement.
        const uint64_t flip = q.fore == 0xCC ? 0 : ~0ULL;
        for (int k = 0; k < band.height(); ++k) {
            const int sy = upward ? band.bottom() - k : band.top() + k;
            const size_t j = size_t(sy - top);
            if (rowLo[j] >= rowHi[j])
                continue;
            m_copiedRow = nullptr;
            const auto* srow =
                reinterpret_cast<const uint32_t*>(readWhole ? SourceRow(rowLo[j]) : sv.Row(rowLo[j]));
            auto* drow = reinterpret_cast<uint32_t*>(dv.Row(sy)) + left;
            const long long my = maskY + sy;
            const uint8_t* mrow = my >= 0 && my < mask.height ? mask.Row(int(my)) : nullptr;
            for (size_t p = first; p < end; ++p) {
                const int i0 = std::max(parts[p].left() - left, validFirst);
                const int i1 = std::min(parts[p].right() + 1 - left, validEnd);
                if (i0 < i1)
                    MaskedCopy(mrow, mask.width, maskX + left + i0, flip, srow + colLo[size_t(i0)], drow + i0,
                               i1 - i0);
            }
        }
    }

    /* n pixels from s to d where the bits of mask row mrow from column mx on, XOR flip, are set
     * (outside the mask its bits are 0; no row: all 0). */
    [[gnu::always_inline]] static void MaskedCopy(const uint8_t* mrow, int width, long long mx, uint64_t flip,
                                                  const uint32_t* s, uint32_t* d, int n)
    {
        if (!mrow) {
            if (flip)
                std::memcpy(d, s, size_t(n) * sizeof(uint32_t));
            return;
        }
        // The row's words in turn (the mask read once, in step with its bytes where the mask
        // starts on a byte), each word's runs found by counting its bits; a run that reaches a
        // word's end goes on in the next.
        int open = -1; // the first pixel of a run that reached the last word's end
        for (int k = 0; k < n; k += 64) {
            uint64_t w = LoadBits(mrow, width, mx + k) ^ flip;
            if (n - k < 64)
                w &= ~(~0ULL >> (n - k)); // pixels past the row's end clear
            if (open >= 0) {
                const int ones = ~w ? __builtin_clzll(~w) : 64;
                if (ones == 64)
                    continue;
                std::memcpy(d + open, s + open, size_t(k + ones - open) * sizeof(uint32_t));
                open = -1;
                w &= ~0ULL >> ones;
            }
            while (w) {
                const int lead = __builtin_clzll(w);
                const uint64_t rest = ~(w << lead); // its first set bit ends the run
                const int length = rest ? __builtin_clzll(rest) : 64 - lead;
                if (lead + length == 64) {
                    open = k + lead;
                    break;
                }
                std::memcpy(d + k + lead, s + k + lead, size_t(length) * sizeof(uint32_t));
                w &= ~0ULL >> (lead + length);
            }
        }
        if (open >= 0)
            std::memcpy(d + open, s + open, size_t(n - open) * sizeof(uint32_t));
    }

    /* The operation over n pixels at surface column x; with a mask, runs of equal mask bits
     * take the foreground or the background operation. */
    void Operations(int sy, int x, const uint32_t* p, const uint32_t* s, uint32_t* d, int n)
    {
        if (!q.mask) {
            Apply(true, p, s, d, n);
            return;
        }
        const uint8_t* mrow = MaskRow(sy);
        if (!mrow) {
            Apply(false, p, s, d, n);
            return;
        }
        const long long mx = MaskColumn(x);
        const int width = q.mask->width;
        for (int k = 0; k < n;) {
            uint64_t w = LoadBits(mrow, width, mx + k);
            const bool on = w >> 63;
            // The run of equal bits, on through as many words as it fills.
            long long end = k;
            for (;;) {
                uint64_t run = on ? ~w : w;
                end += run ? __builtin_clzll(run) : 64;
                if (run || end >= n)
                    break;
                w = LoadBits(mrow, width, mx + end);
            }
            const int length = int(std::min<long long>(end, n)) - k;
            Apply(on, p + k, s + k, d + k, length);
            k += length;
        }
    }

    /* Monochrome rows, 64 pixels at a time. */
    void MonoSpan(int sy, int j, int i0, int i1)
    {
        const int a = q.target.left() + i0, b = q.target.left() + i1;
        uint8_t* drow = r.view.Row(sy);
        const int dwidth = r.view.width;
        // The source's bits: straight from a mono source, else packed from its values.
        const uint8_t* sbits = nullptr;
        int swidth = 0;
        long long sfirst = 0;
        if (src) {
            if (src->view.format == PixelFormat::Mono && q.cols.identity && q.scan == Scan::Nearest) {
                sbits = SourceRow(q.rows.lo[size_t(j)]);
                swidth = src->view.width;
                sfirst = q.cols.lo[size_t(i0)];
            } else {
                const uint32_t* v = Fetch(j, i0, i1);
                const int n = i1 - i0;
                m_bits.assign(size_t(n + 7) / 8, 0);
                for (int k = 0; k < n; ++k)
                    m_bits[size_t(k) >> 3] |= uint8_t((v[k] & 1) << (7 - (k & 7)));
                sbits = m_bits.data();
                swidth = n;
            }
        }
        uint64_t pattern = 0;
        if (q.needPattern) {
            if (q.pattern.pattern) {
                const long long y = sy - r.offY;
                const uint32_t* cells = q.pattern.cells + ((y - q.pattern.orgY) & 7) * 8;
                const long long shift =
                    (-(long long)r.offX - q.pattern.orgX) & 7; // words start at multiples of 64
                uint64_t byte = 0;
                for (int k = 0; k < 8; ++k)
                    byte |= uint64_t(cells[(k + shift) & 7] & 1) << (7 - k);
                pattern = byte * 0x0101010101010101ULL;
            } else {
                pattern = (q.pattern.value & 1) ? ~0ULL : 0;
            }
        }
        const uint8_t* mrow = q.mask ? MaskRow(sy) : nullptr;
        const long long mfirst = q.mask ? MaskColumn(a) : 0;
        for (long long x = a; x < b;) {
            const long long base = x & ~63LL, end = std::min<long long>(b, base + 64);
            const int shift = int(x - base);
            uint64_t d = LoadBits(drow, dwidth, base);
            uint64_t s = sbits ? LoadBits(sbits, swidth, sfirst + (x - a)) >> shift : 0;
            uint64_t result;
            if (q.mask) {
                uint64_t m = mrow ? LoadBits(mrow, q.mask->width, mfirst + (x - a)) >> shift : 0;
                result = (ApplyRop3(q.fore, pattern, s, d) & m) | (ApplyRop3(q.back, pattern, s, d) & ~m);
            } else {
                result = ApplyRop3(q.fore, pattern, s, d);
            }
            uint64_t keep = Between(base, x, end);
            StoreBits(drow, dwidth, base, (d & ~keep) | (result & keep));
            x = end;
        }
    }

    void Tables(uint64_t rows)
    {
        if (rows == m_meanRows)
            return;
        m_meanRows = rows;
        RoundedQuotient mean;
        for (uint64_t w = 0; w < 2; ++w) {
            const uint64_t count = rows << w;
            mean.By(count);
            m_means[w].resize(size_t(255 * count + 1));
            for (uint64_t sum = 0; sum <= 255 * count; ++sum)
                m_means[w][size_t(sum)] = uint8_t(mean(sum));
        }
    }

    /* The source values of target columns [i0, i1) on row j, in the destination's format
     * (32-bit colours may carry any alpha byte). */
    const uint32_t* Fetch(int j, int i0, int i1)
    {
        const PixelView& v = src->view;
        const int n = i1 - i0;
        uint32_t* out = m_values.data();
        const bool monoOut = q.format == PixelFormat::Mono;
        if (q.scan == Scan::Nearest) {
            const uint8_t* row = SourceRow(q.rows.lo[size_t(j)]);
            const int* cols = q.cols.lo.data() + i0;
            if (v.format == PixelFormat::Rgb32) {
                const uint32_t* row32 = reinterpret_cast<const uint32_t*>(row);
                if (!monoOut) {
                    if (q.cols.identity)
                        return row32 + cols[0];
                    for (int k = 0; k < n; ++k)
                        out[k] = row32[cols[k]];
                    return out;
                }
                if (!src->nearestToMono) {
                    // Colour to monochrome: white where the source has its background colour.
                    const uint32_t bk = src->bkValue;
                    for (int k = 0; k < n; ++k)
                        out[k] = (row32[cols[k]] & 0xFFFFFFu) == bk ? 1u : 0u;
                    return out;
                }
            } else if (v.format == PixelFormat::Mono && !monoOut) {
                const uint32_t one = q.dstBk, zero = q.dstText;
                for (int k = 0; k < n; ++k) {
                    int c = cols[k];
                    out[k] = (row[c >> 3] >> (7 - (c & 7))) & 1 ? one : zero;
                }
                return out;
            }
            for (int k = 0; k < n; ++k)
                out[k] = q.Convert(v.Read(row, cols[k]));
            return out;
        }
        // Shrinking: the box rows combined column by column, then the box columns.
        const SourceAxis& ax = q.cols;
        const int c0 = std::min(ax.lo[size_t(i0)], ax.lo[size_t(i1 - 1)]);
        const int c1 = std::max(ax.hi[size_t(i0)], ax.hi[size_t(i1 - 1)]);
        const int m = c1 - c0;
        const int r0 = q.rows.lo[size_t(j)], r1 = q.rows.hi[size_t(j)];
        m_acc.resize(size_t(2 * m)); // the columns, then (AND and OR) each with the next
        uint32_t* acc = m_acc.data();
        if (q.scan == Scan::Average) {
            m_green.assign(size_t(m), 0);
            m_blue.assign(size_t(m), 0);
            std::fill(acc, acc + m, 0u);
            uint32_t* g = m_green.data();
            uint32_t* b = m_blue.data();
            for (int y = r0; y < r1; ++y)
                AddChannels(Values(v.Row(y), c0, m), acc, g, b, m);
            const uint64_t rows = uint64_t(r1 - r0);
            if (m_narrowBoxes && q.format != PixelFormat::Mono) {
                // One or two columns a box: both added without a branch, the means by one
                // multiplication each.
                const uint32_t *red = acc - c0, *green = g - c0, *blue = b - c0;
                const int* los = ax.lo.data() + i0;
                const int* his = ax.hi.data() + i0;
                if (rows <= kTabledRows) {
                    // Few sums there can be: the means of a box of one and of two columns from
                    // tables.
                    Tables(rows);
                    const uint8_t* ofOne = m_means[0].data();
                    const uint8_t* ofTwo = m_means[1].data();
                    for (int k = 0; k < n; ++k) {
                        const int lo = los[k], last = his[k] - 1;
                        const bool two = last != lo;
                        const uint8_t* table = two ? ofTwo : ofOne;
                        const uint32_t pick = 0u - uint32_t(two);
                        out[k] = uint32_t(table[red[lo] + (red[last] & pick)]) << 16 |
                                 uint32_t(table[green[lo] + (green[last] & pick)]) << 8 |
                                 table[blue[lo] + (blue[last] & pick)];
                    }
                    return out;
                }
                RoundedQuotient mean;
                for (int k = 0; k < n; ++k) {
                    const int lo = los[k], last = his[k] - 1;
                    const uint32_t two = uint32_t(last != lo);
                    const uint32_t pick = 0u - two;
                    const uint64_t count = rows << two;
                    mean.By(count);
                    out[k] = mean(uint64_t(red[lo]) + (red[last] & pick)) << 16 |
                             mean(uint64_t(green[lo]) + (green[last] & pick)) << 8 |
                             mean(uint64_t(blue[lo]) + (blue[last] & pick));
                }
                return out;
            }
            for (int k = 0; k < n; ++k) {
                int lo = ax.lo[size_t(i0 + k)] - c0, hi = ax.hi[size_t(i0 + k)] - c0;
                uint64_t sr = 0, sg = 0, sb = 0;
                for (int c = lo; c < hi; ++c) {
                    sr += acc[c];
                    sg += g[c];
                    sb += b[c];
                }
                out[k] = q.Mean(sr, sg, sb, rows * uint64_t(hi - lo));
            }
            return out;
        }
        const bool before = q.ScanBeforeConvert();
        const bool both = q.scan == Scan::And;
        const CombineFunction combine = CombineOf(both);
        int y = r0;
        if (!before && r1 - r0 >= 2 && v.format == PixelFormat::Rgb32 && q.format != PixelFormat::Mono) {
            // Two rows straight from the source combined in one pass (values pointing into
            // the rows, not into one buffer).
            combine(acc, Values(v.Row(r0), c0, m), Values(v.Row(r0 + 1), c0, m), m);
            y = r0 + 2;
        }
        for (; y < r1; ++y) {
            const uint32_t* values = before ? Raw(v.Row(y), c0, m) : Values(v.Row(y), c0, m);
            if (y == r0)
                std::copy(values, values + m, acc);
            else
                combine(acc, acc, values, m);
        }
        // Straight from 32-bit rows the values still carry their alpha bytes.
        const uint32_t colours = q.format == PixelFormat::Mono ? ~0u : 0xFFFFFFu;
        const int* los = ax.lo.data() + i0;
        const int* his = ax.hi.data() + i0;
        const uint32_t* box = acc - c0; // by source column
        if (m_narrowBoxes && !before) {
            // One or two columns a box: every column combined with the next in one pass, so
            // that each box is one look-up, of a column or of a pair.
            combine(acc + m, acc, acc + 1, m - 1);
            const int* index = PairIndex(i0, i1, c0, m);
            for (int k = 0; k < n; ++k)
                out[k] = acc[index[k]] & colours;
            return out;
        }
        if (m_narrowBoxes) {
            // One or two columns a box, in no regular order: the first and the last, no branch.
            auto pairs = [&](auto combine) {
                if (before) {
                    for (int k = 0; k < n; ++k)
                        out[k] = q.Convert(combine(box[los[k]], box[his[k] - 1]));
                } else {
                    for (int k = 0; k < n; ++k)
                        out[k] = combine(box[los[k]], box[his[k] - 1]) & colours;
                }
            };
            if (both)
                pairs([](uint32_t a, uint32_t b) { return a & b; });
            else
                pairs([](uint32_t a, uint32_t b) { return a | b; });
            return out;
        }
        for (int k = 0; k < n; ++k) {
            int lo = ax.lo[size_t(i0 + k)] - c0, hi = ax.hi[size_t(i0 + k)] - c0;
            // The first and last columns of the box at once (a box is mostly one or two wide).
            uint32_t value;
            if (both) {
                value = acc[lo] & acc[hi - 1];
                for (int c = lo + 1; c < hi - 1; ++c)
                    value &= acc[c];
            } else {
                value = acc[lo] | acc[hi - 1];
                for (int c = lo + 1; c < hi - 1; ++c)
                    value |= acc[c];
            }
            out[k] = before ? q.Convert(value) : value & colours;
        }
        return out;
    }

    /* Where the boxes of target columns [i0, i1) lie among m columns from c0 followed by
     * their pairs: a box of one column at its column, of two at the pair it starts. The same
     * for every row of a part: worked out when the part changes. */
    const int* PairIndex(int i0, int i1, int c0, int m)
    {
        if (i0 != m_pairsFrom || i1 != m_pairsEnd) {
            m_pairIndex.resize(size_t(i1 - i0));
            for (int k = i0; k < i1; ++k) {
                const int lo = q.cols.lo[size_t(k)] - c0;
                m_pairIndex[size_t(k - i0)] = q.cols.hi[size_t(k)] - q.cols.lo[size_t(k)] == 2 ? m + lo : lo;
            }
            m_pairsFrom = i0;
            m_pairsEnd = i1;
        }
        return m_pairIndex.data();
    }

    /* m source values from column c0 of a row in the destination's format: 32-bit colours
     * straight from the row (alpha bytes and all), everything else read and converted. */
    const uint32_t* Values(const uint8_t* row, int c0, int m)
    {
        if (src->view.format == PixelFormat::Rgb32 && q.format != PixelFormat::Mono)
            return reinterpret_cast<const uint32_t*>(row) + c0;
        return Converted(row, c0, m);
    }

    /* m source values from column c0 of a row, as the view reads them. */
    const uint32_t* Raw(const uint8_t* row, int c0, int m)
    {
        m_dest.resize(std::max(m_dest.size(), size_t(m)));
        uint32_t* out = m_dest.data();
        if (src->view.format == PixelFormat::Rgb32) {
            const uint32_t* row32 = reinterpret_cast<const uint32_t*>(row) + c0;
            for (int c = 0; c < m; ++c)
                out[c] = row32[c] & 0xFFFFFFu;
        } else {
            for (int c = 0; c < m; ++c)
                out[c] = src->view.Read(row, c0 + c);
        }
        return out;
    }

    /* The same in the destination's format. */
    const uint32_t* Converted(const uint8_t* row, int c0, int m)
    {
        uint32_t* out = const_cast<uint32_t*>(Raw(row, c0, m));
        const bool same = (src->view.format == PixelFormat::Mono) == (q.format == PixelFormat::Mono);
        if (!same) {
            for (int c = 0; c < m; ++c)
                out[c] = q.Convert(out[c]);
        }
        return out;
    }
};

/* Moves `rows` rows of n bytes (a multiple of 4, at most 64), each row read whole before it
 * is written (so a row may read itself). As few stores as the vectors allow: a small copy's
 * stores land on rows the cache seldom holds, and the processor queues only so many. */
template <class V>
[[gnu::always_inline]] inline void MoveShortRows(uint8_t* d, ptrdiff_t dstep, const uint8_t* s,
                                                 ptrdiff_t sstep, int rows, size_t n)
{
    constexpr size_t w = sizeof(V);
    using V16 = uint8_t __attribute__((vector_size(16)));
    if (n > 2 * w) {
        // Up to 4w bytes (64 bytes in 16-byte vectors): the first and the last 2w, overlapping.
        for (; rows > 0; --rows, d += dstep, s += sstep) {
            V a, b, c, e;
            std::memcpy(&a, s, w);
            std::memcpy(&b, s + w, w);
            std::memcpy(&c, s + n - 2 * w, w);
            std::memcpy(&e, s + n - w, w);
            std::memcpy(d, &a, w);
            std::memcpy(d + w, &b, w);
            std::memcpy(d + n - 2 * w, &c, w);
            std::memcpy(d + n - w, &e, w);
        }
    } else if (n >= w) {
        for (; rows > 0; --rows, d += dstep, s += sstep) {
            V a, b;
            std::memcpy(&a, s, w);
            std::memcpy(&b, s + n - w, w);
            std::memcpy(d, &a, w);
            std::memcpy(d + n - w, &b, w);
        }
    } else if (n >= 16) {
        for (; rows > 0; --rows, d += dstep, s += sstep) {
            V16 a, b;
            std::memcpy(&a, s, 16);
            std::memcpy(&b, s + n - 16, 16);
            std::memcpy(d, &a, 16);
            std::memcpy(d + n - 16, &b, 16);
        }
    } else if (n >= 8) {
        for (; rows > 0; --rows, d += dstep, s += sstep) {
            uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        }
    } else if (n == 4) {
        for (; rows > 0; --rows, d += dstep, s += sstep) {
            uint32_t a;
            std::memcpy(&a, s, 4);
            std::memcpy(d, &a, 4);
        }
    }
}

void MoveShortRows16(uint8_t* d, ptrdiff_t dstep, const uint8_t* s, ptrdiff_t sstep, int rows, size_t n)
{
    MoveShortRows<uint8_t __attribute__((vector_size(16)))>(d, dstep, s, sstep, rows, n);
}

using MoveRows = void (*)(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, int, size_t);
#if defined(__x86_64__)
__attribute__((target("avx2"))) void MoveShortRows32(uint8_t* d, ptrdiff_t dstep, const uint8_t* s,
                                                     ptrdiff_t sstep, int rows, size_t n)
{
    MoveShortRows<uint8_t __attribute__((vector_size(32)))>(d, dstep, s, sstep, rows, n);
}
// Chosen when the library loads: 32-byte vectors where the processor has them.
const MoveRows kMoveShortRows = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? MoveShortRows32 : MoveShortRows16;
}();
#else
const MoveRows kMoveShortRows = MoveShortRows16;
#endif

} // namespace

void MoveRows32(uint8_t* d, ptrdiff_t dstep, const uint8_t* s, ptrdiff_t sstep, int rows, size_t bytes)
{
    if (bytes <= 64) {
        kMoveShortRows(d, dstep, s, sstep, rows, bytes);
        return;
    }
    for (int k = 0; k < rows; ++k, d += dstep, s += sstep)
        std::memmove(d, s, bytes);
}

bool PlainCopy(const Raster& r, const QRect& target, const PixelView& sv, long long dx, long long dy)
{
    const bool same = sv.row0 == r.view.row0;
    if (same && r.clip->size() != 1)
        return false; // the parts' order would matter: the plan's path keeps it
    // The target's pixels whose source lies within the source.
    const long long left = std::max<long long>(target.left(), -dx);
    const long long right = std::min<long long>(target.right() + 1, sv.width - dx);
    const long long top = std::max<long long>(target.top(), -dy);
    const long long bottom = std::min<long long>(target.bottom() + 1, sv.height - dy);
    if (left >= right || top >= bottom)
        return true;
    for (const QRect& c : *r.clip) {
        // The part of the clip's rectangle within them (in place of the toolkit's call).
        const int l = std::max<long long>(c.left(), left), t = std::max<long long>(c.top(), top);
        const int rr = std::min<long long>(c.right() + 1, right),
                  b = std::min<long long>(c.bottom() + 1, bottom);
        if (l >= rr || t >= b)
            continue;
        const QRect part(l, t, rr - l, b - t);
        const size_t bytes = size_t(part.width()) * sizeof(uint32_t);
        const int sx = int(part.left() + dx);
        // Onto itself the rows run away from the side the source lies towards; memmove takes
        // care of a row that reads itself.
        const bool upward = same && dy < 0;
        const int step = upward ? -1 : 1;
        const int first = upward ? part.bottom() : part.top();
        uint8_t* d = r.view.Row(first) + 4 * ptrdiff_t(part.left());
        const uint8_t* from = sv.Row(int(first + dy)) + 4 * ptrdiff_t(sx);
        const ptrdiff_t dstep = step * r.view.stride, sstep = step * sv.stride;
        MoveRows32(d, dstep, from, sstep, part.height(), bytes);
    }
    return true;
}

void BlitRows(const BlitPlan& plan)
{
    if (plan.transparent) {
        // The key colour leaves single pixels out: those transfers go pixel by pixel.
        BlitPixels(plan);
        return;
    }
    RowBlitter(plan).Run();
}

} // namespace qxgdi
