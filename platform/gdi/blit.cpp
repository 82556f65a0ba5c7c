/* Block transfers: every ternary raster operation over destination, source and pattern,
 * stretching, mirroring, masks and a transparent colour, with GDI's conversions between
 * monochrome and colour: a mono source's 0 bits take the destination's text colour and its 1
 * bits its background colour; a colour source becomes 1 where it has the source DC's
 * background colour and 0 elsewhere. */
#include "gdi/blit.h"
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/dib.h"
#include "gdi/gdiinternal.h"
#include "gdi/record.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

namespace qxgdi {

namespace {

/* A thread's transfers: the path they take, and the axes' buffers, kept from one to the next
 * (one look-up of the thread's storage a transfer). */
struct ThreadTransfers
{
    bool rows = true; // false: pixel by pixel
    SourceAxis cols, rowsAxis;
};
thread_local ThreadTransfers t_transfers;
// Threads whose transfers go pixel by pixel (tests): while there are none, a transfer need not
// look at its thread's storage to know its path.
std::atomic<int> g_pixelThreads{0};

[[gnu::always_inline]] inline bool RowTransfers()
{
    return g_pixelThreads.load(std::memory_order_relaxed) == 0 || t_transfers.rows;
}

bool UsesSource(uint8_t op)
{
    return ((op >> 2) & 0x33) != (op & 0x33);
}

bool UsesPattern(uint8_t op)
{
    return ((op >> 4) & 0x0F) != (op & 0x0F);
}

/* A negative extent runs back from its start pixel, which it includes: x = 3 with width -4
 * covers pixels 0 to 3. */
void Span(long long a, long long b, long long& lo, long long& hi)
{
    if (b < a) {
        lo = b + 1;
        hi = a + 1;
    } else {
        lo = a;
        hi = b;
    }
}

/* The source boxes of `count` destination indices from `first` on, of `dn` in all, taking
 * `sn` source pixels from `s0`. Shrinking with `boxes`, each index takes every source pixel
 * of its share, so that together they take each exactly once; else the nearest one. */
void BuildAxis(SourceAxis& a, long long first, int count, long long dn, long long s0, long long sn,
               bool mirror, bool boxes, int offset, int size)
{
    a.lo.assign(size_t(count), 0);
    a.hi.assign(size_t(count), 0);
    const bool shrink = boxes && sn > dn;
    a.unit = !shrink;
    a.identity = !mirror && sn == dn;
    a.validFirst = count;
    a.validEnd = 0;
    if (a.identity) {
        // One step in the source per step here: the boxes within the source are one run.
        const long long base = s0 + first + offset;
        a.validFirst = int(std::clamp(-base, 0LL, (long long)count));
        a.validEnd = int(std::clamp((long long)size - base, 0LL, (long long)count));
        if (a.validFirst >= a.validEnd) {
            a.validFirst = a.validEnd = 0;
            return;
        }
        for (int k = a.validFirst; k < a.validEnd; ++k) {
            a.lo[size_t(k)] = int(base + k);
            a.hi[size_t(k)] = int(base + k + 1);
        }
        return;
    }
    // Products stay within 64 bits for what any surface shows; beyond, they take 128.
    const bool narrow =
        sn < (1LL << 30) && dn < (1LL << 30) && first + count < (1LL << 30) && first > -(1LL << 30);
    auto share = [&](long long num, long long den) -> long long {
        if (narrow)
            return num * sn / den;
        return (long long)(__int128(num) * sn / den);
    };
    for (int k = 0; k < count; ++k) {
        long long i = first + k, k0, k1;
        if (shrink) {
            k0 = share(i, dn);
            k1 = share(i + 1, dn);
        } else {
            k0 = sn == dn ? i : share(2 * i + 1, 2 * dn);
            k1 = k0 + 1;
        }
        long long lo = (mirror ? s0 + sn - k1 : s0 + k0) + offset;
        long long hi = (mirror ? s0 + sn - k0 : s0 + k1) + offset;
        lo = std::max(lo, 0LL);
        hi = std::min(hi, (long long)size);
        if (lo >= hi)
            continue;
        a.lo[size_t(k)] = int(lo);
        a.hi[size_t(k)] = int(hi);
        a.validFirst = std::min(a.validFirst, k);
        a.validEnd = k + 1;
    }
    if (a.validFirst >= a.validEnd)
        a.validFirst = a.validEnd = 0;
}

/* Keeps the part of the destination's own pixels that the transfer reads, so that it reads
 * them as they were before it started; the boxes then address the copy. */
void KeepSourcePart(BlitPlan& plan)
{
    Source& s = *plan.source;
    auto bounds = [](SourceAxis& a, int& lo, int& hi) {
        lo = INT32_MAX;
        hi = 0;
        for (int k = a.validFirst; k < a.validEnd; ++k) {
            lo = std::min(lo, a.lo[size_t(k)]);
            hi = std::max(hi, a.hi[size_t(k)]);
        }
    };
    int c0, c1, r0, r1;
    bounds(plan.cols, c0, c1);
    bounds(plan.rows, r0, r1);
    if (c0 >= c1 || r0 >= r1)
        return;
    size_t first, bytes;
    switch (s.view.format) {
    case PixelFormat::Mono:
        c0 &= ~7; // whole bytes, the bits where they were
        first = size_t(c0) / 8;
        bytes = size_t(c1 - c0 + 7) / 8;
        break;
    case PixelFormat::Indexed8:
        first = size_t(c0);
        bytes = size_t(c1 - c0);
        break;
    case PixelFormat::Bgr24:
        first = size_t(c0) * 3;
        bytes = size_t(c1 - c0) * 3;
        break;
    default:
        first = size_t(c0) * 4;
        bytes = size_t(c1 - c0) * 4;
        break;
    }
    s.kept.resize(bytes * size_t(r1 - r0));
    for (int y = r0; y < r1; ++y)
        std::memcpy(s.kept.data() + bytes * size_t(y - r0), s.view.Row(y) + first, bytes);
    s.view.row0 = s.kept.data();
    s.view.stride = ptrdiff_t(bytes);
    s.view.width = c1 - c0;
    s.view.height = r1 - r0;
    s.sameSurface = false;
    auto rebase = [](SourceAxis& a, int by) {
        for (int k = a.validFirst; k < a.validEnd; ++k) {
            a.lo[size_t(k)] -= by;
            a.hi[size_t(k)] -= by;
        }
    };
    rebase(plan.cols, c0);
    rebase(plan.rows, r0);
}

/* The source value for destination column i and row j of the target: its box's pixels
 * combined by the scan; none outside the source or where the key colour leaves it out. */
std::optional<uint32_t> SourceAt(const BlitPlan& q, int i, int j)
{
    int c0 = q.cols.lo[size_t(i)], c1 = q.cols.hi[size_t(i)];
    int r0 = q.rows.lo[size_t(j)], r1 = q.rows.hi[size_t(j)];
    if (c0 >= c1 || r0 >= r1)
        return std::nullopt;
    const PixelView& v = q.source->view;
    if (q.scan == Scan::Nearest) {
        uint32_t raw = v.Get(c0, r0);
        if (q.transparent && raw == *q.transparent)
            return std::nullopt;
        return q.Convert(raw);
    }
    if (q.scan == Scan::Average) {
        uint64_t r = 0, g = 0, b = 0;
        for (int y = r0; y < r1; ++y) {
            for (int x = c0; x < c1; ++x) {
                uint32_t c = q.Convert(v.Get(x, y));
                r += (c >> 16) & 0xFF;
                g += (c >> 8) & 0xFF;
                b += c & 0xFF;
            }
        }
        return q.Mean(r, g, b, uint64_t(r1 - r0) * uint64_t(c1 - c0));
    }
    const bool before = q.ScanBeforeConvert();
    uint32_t acc = q.scan == Scan::And ? ~0u : 0u;
    for (int y = r0; y < r1; ++y) {
        for (int x = c0; x < c1; ++x) {
            uint32_t c = v.Get(x, y);
            if (!before)
                c = q.Convert(c);
            acc = q.scan == Scan::And ? acc & c : acc | c;
        }
    }
    return before ? q.Convert(acc) : acc;
}

/* `known`: the destination's raster when the caller already has it. */
bool Blit(DeviceContext& dc, Source* source, const BlitRequest& q, const Raster* known = nullptr)
{
    ThreadTransfers& thread = t_transfers;
    Raster dstRaster = known ? *known : dc.GetRaster();
    if (!dstRaster.valid)
        return true;
    const uint8_t fore = uint8_t(q.rop >> 16);
    const bool needSource =
        UsesSource(fore) || (q.mask && UsesSource(uint8_t(q.backRop >> 16))) || q.transparent;
    if (needSource && !source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    long long dl, dr, dt, db, sl, sr, st, sb;
    Span(q.dst.left, q.dst.right, dl, dr);
    Span(q.dst.top, q.dst.bottom, dt, db);
    Span(q.src.left, q.src.right, sl, sr);
    Span(q.src.top, q.src.bottom, st, sb);
    if (dl == dr || dt == db)
        return true;
    // Only the destination pixels within the clip's bounds are worked out.
    const Raster& rd = dstRaster;
    const QRect bounds = rd.single.isEmpty() ? rd.region->boundingRect() : rd.single;
    long long left = std::max(dl + rd.offX, (long long)bounds.left());
    long long right = std::min(dr + rd.offX, (long long)bounds.right() + 1);
    long long top = std::max(dt + rd.offY, (long long)bounds.top());
    long long bottom = std::min(db + rd.offY, (long long)bounds.bottom() + 1);
    if (left >= right || top >= bottom)
        return true;
    const QRect target(int(left), int(top), int(right - left), int(bottom - top));
    // The copies forms make most (buffers, pictures, scrolling) need no plan.
    const bool mirrorX = (q.dst.right < q.dst.left) != (q.src.right < q.src.left);
    const bool mirrorY = (q.dst.bottom < q.dst.top) != (q.src.bottom < q.src.top);
    if (source && RowTransfers() && fore == 0xCC && !q.mask && !q.transparent && source->opaque &&
        rd.view.format == PixelFormat::Rgb32 && source->view.format == PixelFormat::Rgb32 && !mirrorX &&
        !mirrorY && sr - sl == dr - dl && sb - st == db - dt &&
        PlainCopy(rd, target, source->view, sl + source->offX - dl - rd.offX,
                  st + source->offY - dt - rd.offY))
        return true;

    BlitPlan plan;
    Raster& r = plan.r;
    r = dstRaster;
    plan.fore = fore;
    plan.back = uint8_t(q.backRop >> 16);
    plan.mask = q.mask;
    plan.maskOrg = q.maskOrg;
    plan.transparent = q.transparent;
    plan.needSource = needSource;
    plan.dl = dl;
    plan.dt = dt;
    plan.target = target;

    plan.format = r.view.format;
    plan.dstText = DeviceValue(plan.format, dc.m_state.textColor);
    plan.dstBk = DeviceValue(plan.format, dc.m_state.bkColor);
    plan.needPattern = UsesPattern(plan.fore) || (q.mask && UsesPattern(plan.back));
    if (plan.needPattern && dc.m_state.brush)
        plan.pattern = dc.BrushPaint(*dc.m_state.brush, plan.format);
    if (plan.needPattern && IsDcBrush(dc.m_state.brushHandle))
        plan.pattern.value = DeviceValue(plan.format, dc.m_state.dcBrushColor);

    if (source) {
        plan.source = source;
        // A transparent colour is a source pixel's own value: it takes the nearest one.
        switch (q.transparent ? COLORONCOLOR : dc.m_state.stretchMode) {
        case BLACKONWHITE:
            plan.scan = Scan::And;
            break;
        case WHITEONBLACK:
            plan.scan = Scan::Or;
            break;
        case HALFTONE:
            plan.scan = Scan::Average;
            break;
        default:
            plan.scan = Scan::Nearest;
            break;
        }
        bool boxes = plan.scan != Scan::Nearest;
        plan.cols = std::move(thread.cols);
        plan.rows = std::move(thread.rowsAxis);
        BuildAxis(plan.cols, left - r.offX - dl, plan.target.width(), dr - dl, sl, sr - sl, mirrorX, boxes,
                  source->offX, source->view.width);
        BuildAxis(plan.rows, top - r.offY - dt, plan.target.height(), db - dt, st, sb - st, mirrorY, boxes,
                  source->offY, source->view.height);
        if (plan.cols.unit && plan.rows.unit)
            plan.scan = Scan::Nearest; // nothing shrinks
        // The rows read the destination's own pixels before they are written when each is a
        // step away from where it lands; everything else reads a copy of what it reads.
        bool inOrder = thread.rows && plan.cols.identity && plan.rows.identity;
        if (plan.needSource && source->sameSurface && !inOrder)
            KeepSourcePart(plan);
    }
    if (thread.rows)
        BlitRows(plan);
    else
        BlitPixels(plan);
    if (source) {
        thread.cols = std::move(plan.cols);
        thread.rowsAxis = std::move(plan.rows);
    }
    return true;
}

/* Whether every alpha byte of a DC's pixels (`view`) is 0xFF. Images of Format_RGB32 hold alpha
 * 0xFF in every pixel (the toolkit's rule, and every write of the layer keeps it): window images
 * and device bitmaps, never DIB sections, whose bits their owner writes. */
bool Opaque(const DeviceContext& src, const PixelView& view)
{
    const GdiBitmap* bitmap = src.m_kind == DeviceContext::Kind::Memory    ? src.m_state.bitmap.get()
                              : src.m_kind == DeviceContext::Kind::Printer ? src.m_page.get()
                                                                           : nullptr;
    if (src.m_kind == DeviceContext::Kind::Surface)
        return src.m_surface && src.m_surface->format() == QImage::Format_RGB32;
    // A device bitmap's image is made once and drawn on only through its view.
    return bitmap && !bitmap->m_dibSection && bitmap->m_rgb32 && bitmap->View().row0 == view.row0;
}

/* The source side of a DC: its pixels and colours. */
bool SourceOf(DeviceContext& src, const Raster& dstRaster, Source& out)
{
    POINT offset;
    if (!src.Pixels(out.view, offset))
        return false;
    out.offX = offset.x;
    out.offY = offset.y;
    out.bkValue = DeviceValue(out.view.format, src.m_state.bkColor);
    out.sameSurface = dstRaster.valid && out.view.row0 == dstRaster.view.row0;
    out.opaque = Opaque(src, out.view);
    return true;
}

RECT MappedBox(DeviceContext& dc, int x, int y, int w, int h)
{
    POINT a = dc.ToDevice(POINT{x, y});
    POINT b = dc.ToDevice(POINT{x + w, y + h});
    return RECT{a.x, a.y, b.x, b.y};
}

[[gnu::always_inline]] inline RECT DeviceBox(DeviceContext& dc, int x, int y, int w, int h)
{
    const DcState& s = dc.m_state;
    if (s.mapMode != MM_TEXT || dc.m_playing)
        return MappedBox(dc, x, y, w, h);
    // The usual case: a shift, each corner as ToDevice keeps it.
    auto shift = [](long long v) { return LONG(std::clamp(v, -(1LL << 29), 1LL << 29)); };
    long long ox = (long long)s.viewportOrg.x - s.windowOrg.x,
              oy = (long long)s.viewportOrg.y - s.windowOrg.y;
    const int x1 = x + w, y1 = y + h;
    return RECT{shift(x + ox), shift(y + oy), shift(x1 + ox), shift(y1 + oy)};
}

/* A copy of a view's pixels as a bitmap of its kind (monochrome or 32-bit). */
std::shared_ptr<GdiBitmap> CopyOf(const PixelView& v)
{
    auto copy = GdiBitmap::MakeDevice(v.width, v.height, v.format == PixelFormat::Mono);
    if (!copy) return nullptr;
    PixelView c = copy->View();
    for (int y = 0; y < v.height; ++y) {
        for (int x = 0; x < v.width; ++x) c.Put(x, y, v.Get(x, y));
    }
    return copy;
}

BOOL Transfer(HDC hdcDst, int x, int y, int w, int h, HDC hdcSrc, int xs, int ys, int ws, int hs, DWORD rop,
              HBITMAP maskBitmap = nullptr, int xm = 0, int ym = 0, std::optional<COLORREF> transparent = {},
              bool maskBlt = false);

/* A metafile DC keeps a transfer with copies of the source's and the mask's pixels, replayed
 * from a memory DC that holds the copy. */
void RecordTransfer(DeviceContext& dst, int x, int y, int w, int h, HDC hdcSrc, int xs, int ys, int ws, int hs, DWORD rop,
                    HBITMAP maskBitmap, int xm, int ym, std::optional<COLORREF> transparent, bool maskBlt)
{
    std::shared_ptr<GdiBitmap> source, mask;
    COLORREF srcText = 0, srcBk = RGB(255, 255, 255);
    POINT srcOrigin{0, 0};
    if (auto src = hdcSrc ? DcOf(hdcSrc) : nullptr) {
        PixelView v;
        if (src->Pixels(v, srcOrigin)) source = CopyOf(v);
        // The copy is addressed in the source's device units.
        POINT d = src->ToDevice(POINT{xs, ys});
        POINT e = src->ToDevice(POINT{xs + ws, ys + hs});
        xs = d.x + srcOrigin.x;
        ys = d.y + srcOrigin.y;
        ws = e.x - d.x;
        hs = e.y - d.y;
        srcText = src->m_state.textColor;
        srcBk = src->m_state.bkColor;
    }
    if (auto m = maskBitmap ? Find<GdiBitmap>(maskBitmap) : nullptr) mask = CopyOf(m->View());
    KeptObject keptSource, keptMask;
    keptSource.object = source;
    keptMask.object = mask;
    dst.Record([=](HDC t) {
        HDC memory = nullptr;
        if (keptSource.object) {
            memory = CreateCompatibleDC(nullptr);
            SelectObject(memory, keptSource.Realise());
            SetTextColor(memory, srcText);
            SetBkColor(memory, srcBk);
        }
        Transfer(t, x, y, w, h, memory, xs, ys, ws, hs, rop, static_cast<HBITMAP>(keptMask.Realise()), xm, ym, transparent, maskBlt);
        if (memory) DeleteDC(memory);
    });
}

/* An unstretched SRCCOPY between DCs of the text mapping from an opaque 32-bit source onto
 * 32-bit rows, as Blit does it (PlainCopy), without building the request, the source and the
 * plan: icons and check marks cost little more than their rows. -1 when the copy is not that
 * simple (nothing done), else the call's result. Inlined into the calls, which read their
 * arguments themselves: handing on arguments that came on the stack, the compiler reloads them
 * wider than they were stored, and such a load waits for every pending store (the last copy's
 * rows) to land. */
[[gnu::always_inline]] inline int QuickCopy(HDC hdcDst, int x, int y, int w, int h, HDC hdcSrc, int xs,
                                            int ys)
{
    DeviceContext *dstDc, *srcDc;
    DrawingDcs(hdcDst, hdcSrc, dstDc, srcDc);
    if (!dstDc || !srcDc || dstDc->m_recording)
        return -1; // Transfer reports it, or keeps the call
    DeviceContext& dst = *dstDc;
    DeviceContext& src = *srcDc;
    if (w <= 0 || h <= 0 || dst.m_state.mapMode != MM_TEXT || src.m_state.mapMode != MM_TEXT ||
        dst.m_playing || src.m_playing || !RowTransfers())
        return -1;
    const Raster rd = dst.RasterHere();
    if (!rd.valid)
        return TRUE;
    // The source's pixels, as SourceOf finds them: nothing else of the source counts here.
    PixelView sv;
    POINT so;
    if (rd.view.format != PixelFormat::Rgb32 || !src.PixelsHere(sv, so) || sv.format != PixelFormat::Rgb32 ||
        !Opaque(src, sv))
        return -1;
    const RECT d = DeviceBox(dst, x, y, w, h), s = DeviceBox(src, xs, ys, w, h);
    // Both boxes run forwards (the shift keeps the order); clamped far away they may differ in size.
    const long long dl = d.left, dr = d.right, dt = d.top, db = d.bottom;
    if (dl == dr || dt == db)
        return TRUE;
    if (s.right - s.left != dr - dl || s.bottom - s.top != db - dt)
        return -1;
    const QRect bounds = rd.single.isEmpty() ? rd.region->boundingRect() : rd.single;
    long long left = std::max(dl + rd.offX, (long long)bounds.left());
    long long right = std::min(dr + rd.offX, (long long)bounds.right() + 1);
    long long top = std::max(dt + rd.offY, (long long)bounds.top());
    long long bottom = std::min(db + rd.offY, (long long)bounds.bottom() + 1);
    if (left >= right || top >= bottom)
        return TRUE;
    const long long dx = s.left + so.x - dl - rd.offX, dy = s.top + so.y - dt - rd.offY;
    if (!rd.single.isEmpty() && sv.row0 != rd.view.row0) {
        // One clip rectangle, which holds the target, and another surface: PlainCopy's one
        // part, moved here.
        left = std::max(left, -dx);
        right = std::min(right, sv.width - dx);
        top = std::max(top, -dy);
        bottom = std::min(bottom, sv.height - dy);
        if (left < right && top < bottom)
            MoveRows32(rd.view.Row(int(top)) + 4 * ptrdiff_t(left), rd.view.stride,
                       sv.Row(int(top + dy)) + 4 * ptrdiff_t(left + dx), sv.stride, int(bottom - top),
                       size_t(right - left) * sizeof(uint32_t));
        return TRUE;
    }
    const QRect target(int(left), int(top), int(right - left), int(bottom - top));
    if (!PlainCopy(rd, target, sv, dx, dy))
        return -1;
    return TRUE;
}

BOOL Transfer(HDC hdcDst, int x, int y, int w, int h, HDC hdcSrc, int xs, int ys, int ws, int hs, DWORD rop,
              HBITMAP maskBitmap, int xm, int ym, std::optional<COLORREF> transparent, bool maskBlt)
{
    // No references taken: each call is one of the DCs' uses, which do not delete them.
    DeviceContext* dst = DrawingDc(hdcDst);
    if (!dst) return FALSE;
    if (dst->m_recording) RecordTransfer(*dst, x, y, w, h, hdcSrc, xs, ys, ws, hs, rop, maskBitmap, xm, ym, transparent, maskBlt);
    BlitRequest q;
    q.rop = rop;
    q.dst = DeviceBox(*dst, x, y, w, h);
    Source source;
    Source* src = nullptr;
    DeviceContext* srcDc = nullptr;
    Raster raster;
    const Raster* known = nullptr;
    if (hdcSrc) {
        srcDc = DrawingDc(hdcSrc);
        if (!srcDc) return FALSE;
        raster = dst->GetRaster();
        known = &raster;
        if (SourceOf(*srcDc, raster, source)) src = &source;
        q.src = DeviceBox(*srcDc, xs, ys, ws, hs);
        if (transparent) q.transparent = DeviceValue(source.view.format, *transparent);
    }
    std::shared_ptr<GdiBitmap> maskObject;
    PixelView maskView;
    if (maskBlt) {
        q.backRop = (rop >> 8) & 0x00FF0000;
        q.rop = rop & 0x00FF0000;
        if (maskBitmap) {
            maskObject = Find<GdiBitmap>(maskBitmap);
            if (!maskObject || maskObject->View().format != PixelFormat::Mono) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            maskView = maskObject->View();
            q.mask = &maskView;
            q.maskOrg = POINT{xm, ym};
        }
    }
    return Blit(*dst, src, q, known) ? TRUE : FALSE;
}

/* The bytes of a BITMAPINFO: header, masks and colours. */
size_t InfoBytes(const BITMAPINFO* info, const DibFormat& f)
{
    size_t masks = f.compression == BI_BITFIELDS && info->bmiHeader.biSize < 52 ? 12 : 0;
    return info->bmiHeader.biSize + masks + f.colours.size() * sizeof(RGBQUAD);
}

/* A DIB as a source: decoded to 32 bits, its rows upright. */
bool DibSource(const BITMAPINFO* info, const void* bits, UINT usage, Source& source, DibFormat& format)
{
    if (!info || !bits || usage != DIB_RGB_COLORS) return false;
    if (!ParseDibInfo(info, sizeof(BITMAPINFOHEADER) + 12 + 256 * sizeof(RGBQUAD), format)) return false;
    source.copy = DecodeDib(format, static_cast<const uint8_t*>(bits), format.imageSize);
    if (source.copy.isNull()) return false;
    source.view.row0 = source.copy.bits();
    source.view.stride = source.copy.bytesPerLine();
    source.view.width = source.copy.width();
    source.view.height = source.copy.height();
    source.view.format = PixelFormat::Rgb32;
    source.nearestToMono = true;
    return true;
}

} // namespace

void BlitPixels(const BlitPlan& q)
{
    const Raster& r = q.r;
    const PixelView& view = r.view;
    const uint32_t mask = view.Mask();
    const Paint& pattern = q.pattern;
    for (const QRect& c : *r.clip) {
        QRect part = c & q.target;
        if (part.isEmpty())
            continue;
        for (int sy = part.top(); sy <= part.bottom(); ++sy) {
            long long y = sy - r.offY; // device row
            int j = sy - q.target.top();
            int patternRow = int((y - pattern.orgY) & 7) * 8;
            for (int sx = part.left(); sx <= part.right(); ++sx) {
                long long x = sx - r.offX;
                uint32_t s = 0;
                if (q.needSource) {
                    std::optional<uint32_t> v = SourceAt(q, sx - q.target.left(), j);
                    if (!v)
                        continue; // nothing to take from outside the source
                    s = *v;
                }
                uint8_t op = q.fore;
                if (q.mask) {
                    long long mx = q.maskOrg.x + (x - q.dl), my = q.maskOrg.y + (y - q.dt);
                    bool bit = mx >= 0 && my >= 0 && mx < q.mask->width && my < q.mask->height &&
                               q.mask->Get(int(mx), int(my));
                    op = bit ? q.fore : q.back;
                }
                uint32_t p = 0;
                if (q.needPattern)
                    p = pattern.pattern ? pattern.cells[patternRow + int((x - pattern.orgX) & 7)]
                                        : pattern.value;
                uint32_t d = (op == 0xCC || op == 0xF0 || op == 0x00 || op == 0xFF || op == 0x33)
                                 ? 0
                                 : view.Get(sx, sy);
                view.Put(sx, sy, ApplyRop3(op, p, s, d) & mask);
            }
        }
    }
}

void SetRowTransfers(bool on)
{
    if (t_transfers.rows != on)
        g_pixelThreads.fetch_add(on ? -1 : 1, std::memory_order_relaxed);
    t_transfers.rows = on;
}

} // namespace qxgdi

using namespace qxgdi;

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop)
{
    if (rop == SRCCOPY) {
        if (int done = QuickCopy(dst, x, y, w, h, src, xs, ys); done >= 0)
            return done;
    }
    return Transfer(dst, x, y, w, h, src, xs, ys, w, h, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop)
{
    if (rop == SRCCOPY && w == ws && h == hs) {
        if (int done = QuickCopy(dst, x, y, w, h, src, xs, ys); done >= 0)
            return done;
    }
    return Transfer(dst, x, y, w, h, src, xs, ys, ws, hs, rop);
}

BOOL PatBlt(HDC dst, int x, int y, int w, int h, DWORD rop)
{
    if (UsesSource(uint8_t(rop >> 16))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Transfer(dst, x, y, w, h, nullptr, 0, 0, 0, 0, rop);
}

BOOL MaskBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, HBITMAP mask, int xm, int ym, DWORD rop)
{
    return Transfer(dst, x, y, w, h, src, xs, ys, w, h, rop, mask, xm, ym, {}, true);
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, UINT transparent)
{
    if (!src || w < 0 || h < 0 || ws < 0 || hs < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Transfer(dst, x, y, w, h, src, xs, ys, ws, hs, SRCCOPY, nullptr, 0, 0, COLORREF(transparent));
}

int StretchDIBits(HDC hdc, int x, int y, int w, int h, int xs, int ys, int ws, int hs, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop)
{
    auto dc = DcOf(hdc);
    Source source;
    DibFormat f;
    if (!dc || !DibSource(info, bits, usage, source, f)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (dc->m_recording) {
        auto* head = reinterpret_cast<const uint8_t*>(info);
        std::vector<uint8_t> keptInfo(head, head + InfoBytes(info, f));
        std::vector<uint8_t> keptBits(static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + f.imageSize);
        dc->Record([=](HDC t) {
            StretchDIBits(t, x, y, w, h, xs, ys, ws, hs, keptBits.data(), reinterpret_cast<const BITMAPINFO*>(keptInfo.data()),
                          usage, rop);
        });
    }
    BlitRequest q;
    q.rop = rop;
    q.dst = DeviceBox(*dc, x, y, w, h);
    // The source's y counts from the bottom row of a bottom-up DIB.
    int top = f.topDown ? ys : f.height - ys - hs;
    q.src = RECT{xs, top, xs + ws, top + hs};
    if (!Blit(*dc, &source, q)) return 0;
    return f.height;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD w, DWORD h, int xs, int ys, UINT startScan, UINT scanLines,
                      const void* bits, const BITMAPINFO* info, UINT usage)
{
    auto dc = DcOf(hdc);
    Source source;
    DibFormat f;
    if (!dc || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // `bits` holds `scanLines` rows from scan line `startScan` of the whole picture.
    BITMAPINFOHEADER whole = info->bmiHeader;
    int fullHeight = whole.biHeight < 0 ? -whole.biHeight : whole.biHeight;
    if (startScan >= UINT(fullHeight) || scanLines == 0) return 0;
    scanLines = std::min<UINT>(scanLines, UINT(fullHeight) - startScan);
    std::vector<uint8_t> band(sizeof(BITMAPINFOHEADER) + 12 + 256 * sizeof(RGBQUAD));
    std::memcpy(band.data(), info, std::min(band.size(), size_t(info->bmiHeader.biSize) + 12 + 256 * sizeof(RGBQUAD)));
    auto* bandInfo = reinterpret_cast<BITMAPINFO*>(band.data());
    bandInfo->bmiHeader.biHeight = whole.biHeight < 0 ? -LONG(scanLines) : LONG(scanLines);
    if (!DibSource(bandInfo, bits, usage, source, f)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (dc->m_recording) {
        auto* head = reinterpret_cast<const uint8_t*>(bandInfo);
        std::vector<uint8_t> keptInfo(head, head + InfoBytes(bandInfo, f));
        keptInfo.resize(std::max(keptInfo.size(), sizeof(BITMAPINFOHEADER)));
        auto* keptHeader = reinterpret_cast<BITMAPINFOHEADER*>(keptInfo.data());
        keptHeader->biHeight = whole.biHeight;
        std::vector<uint8_t> keptBits(static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + f.imageSize);
        dc->Record([=](HDC t) {
            SetDIBitsToDevice(t, x, y, w, h, xs, ys, startScan, scanLines, keptBits.data(),
                              reinterpret_cast<const BITMAPINFO*>(keptInfo.data()), usage);
        });
    }
    BlitRequest q;
    q.rop = SRCCOPY;
    q.dst = DeviceBox(*dc, x, y, int(w), int(h));
    int top;
    if (whole.biHeight < 0) {
        top = ys - int(startScan);
    } else {
        // Picture row of the rectangle's top, within the band.
        int bottomUpTop = ys + int(h); // scan line just above the rectangle
        top = int(startScan) + int(scanLines) - bottomUpTop;
    }
    q.src = RECT{xs, top, xs + int(w), top + int(h)};
    if (!Blit(*dc, &source, q)) return 0;
    return int(scanLines);
}

BOOL InvertRect(HDC hdc, LPCRECT rect)
{
    if (!rect) return FALSE;
    return PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}
