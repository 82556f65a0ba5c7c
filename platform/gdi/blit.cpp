/* Block transfers: every ternary raster operation over destination, source and pattern,
 * stretching, mirroring, masks and a transparent colour, with GDI's conversions between
 * monochrome and colour: a mono source's 0 bits take the destination's text colour and its 1
 * bits its background colour; a colour source becomes 1 where it has the source DC's
 * background colour and 0 elsewhere. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/dib.h"
#include "gdi/gdiinternal.h"
#include "gdi/record.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qxgdi {

namespace {

struct Source {
    PixelView view;
    int offX = 0; // surface position of device (0,0)
    int offY = 0;
    uint32_t bkValue = 0;        // the source DC's background colour in the source's format
    bool nearestToMono = false;  // DIB sources: nearest of black and white on a mono destination
    QImage copy;                 // the source's pixels when they are the destination's own
};

struct BlitRequest {
    RECT dst;                 // device; right < left or bottom < top mirrors
    RECT src{};               // device of the source; empty without one (PatBlt)
    DWORD rop = SRCCOPY;
    DWORD backRop = 0;        // MaskBlt: the operation where the mask is 0
    const PixelView* mask = nullptr;
    POINT maskOrg{0, 0};
    std::optional<uint32_t> transparent; // source value left out (TransparentBlt)
};

bool UsesSource(uint8_t op)
{
    return ((op >> 2) & 0x33) != (op & 0x33);
}

bool UsesPattern(uint8_t op)
{
    return ((op >> 4) & 0x0F) != (op & 0x0F);
}

uint32_t Apply(uint8_t op, uint32_t p, uint32_t s, uint32_t d)
{
    switch (op) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0x55: return ~d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x33: return ~s;
    case 0x44: return s & ~d;
    case 0x11: return ~(s | d);
    case 0xC0: return p & s;
    case 0xBB: return ~s | d;
    case 0x5A: return p ^ d;
    case 0xAA: return d;
    case 0xB8: return ((p ^ d) & s) ^ p;
    case 0xE2: return ((p ^ d) & s) ^ d;
    default: return Rop3(op, p, s, d);
    }
}

/* A source pixel in the destination's format. */
uint32_t ConvertSource(const Source& s, uint32_t v, PixelFormat dst, uint32_t dstText, uint32_t dstBk)
{
    bool monoSrc = s.view.format == PixelFormat::Mono;
    bool monoDst = dst == PixelFormat::Mono;
    if (monoSrc && !monoDst) return v ? dstBk : dstText;
    if (!monoSrc && monoDst) {
        if (s.nearestToMono) return DeviceValue(PixelFormat::Mono, ColorOfValue(v));
        return v == s.bkValue ? 1u : 0u;
    }
    return v;
}

bool Blit(DeviceContext& dc, const Source* source, const BlitRequest& q)
{
    Raster r = dc.GetRaster();
    if (!r.valid) return true;
    uint8_t fore = uint8_t(q.rop >> 16), back = uint8_t(q.backRop >> 16);
    bool needSource = UsesSource(fore) || (q.mask && UsesSource(back)) || q.transparent;
    if (needSource && !source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A negative extent runs back from its start pixel, which it includes: x = 3 with width
    // -4 covers pixels 0 to 3.
    auto span = [](int a, int b, int& lo, int& hi) {
        if (b < a) {
            lo = b + 1;
            hi = a + 1;
        } else {
            lo = a;
            hi = b;
        }
    };
    int dl, dr, dt, db, sl, sr, st, sb;
    span(q.dst.left, q.dst.right, dl, dr);
    span(q.dst.top, q.dst.bottom, dt, db);
    span(q.src.left, q.src.right, sl, sr);
    span(q.src.top, q.src.bottom, st, sb);
    int dw = dr - dl, dh = db - dt;
    if (dw == 0 || dh == 0) return true;
    bool mirrorX = (q.dst.right < q.dst.left) != (q.src.right < q.src.left);
    bool mirrorY = (q.dst.bottom < q.dst.top) != (q.src.bottom < q.src.top);
    int asw = sr - sl, ash = sb - st;

    const PixelFormat format = r.view.format;
    const uint32_t mask = r.view.Mask();
    const uint32_t dstText = DeviceValue(format, dc.m_state.textColor);
    const uint32_t dstBk = DeviceValue(format, dc.m_state.bkColor);
    auto brush = dc.m_state.brush;
    Paint pattern;
    bool needPattern = UsesPattern(fore) || (q.mask && UsesPattern(back));
    if (needPattern && brush) pattern = dc.BrushPaint(*brush, format);
    if (needPattern && IsDcBrush(dc.m_state.brushHandle)) pattern.value = DeviceValue(format, dc.m_state.dcBrushColor);

    // Source column and row of each destination column and row (nearest pixel centre).
    std::vector<int> columns(size_t(dw), 0), rows(size_t(dh), 0);
    if (source) {
        for (int i = 0; i < dw; ++i) {
            int k = asw == dw ? i : int((2LL * i + 1) * asw / (2LL * dw));
            columns[size_t(i)] = sl + (mirrorX ? asw - 1 - k : k);
        }
        for (int i = 0; i < dh; ++i) {
            int k = ash == dh ? i : int((2LL * i + 1) * ash / (2LL * dh));
            rows[size_t(i)] = st + (mirrorY ? ash - 1 - k : k);
        }
    }
    QRect target(QPoint(dl + r.offX, dt + r.offY), QPoint(dr - 1 + r.offX, db - 1 + r.offY));
    for (const QRect& c : *r.clip) {
        QRect part = c & target;
        if (part.isEmpty()) continue;
        for (int sy = part.top(); sy <= part.bottom(); ++sy) {
            int y = sy - r.offY; // device row
            int srcRow = source ? rows[size_t(y - dt)] + source->offY : 0;
            bool rowInSource = source && srcRow >= 0 && srcRow < source->view.height;
            int patternRow = ((y - pattern.orgY) & 7) * 8;
            for (int sx = part.left(); sx <= part.right(); ++sx) {
                int x = sx - r.offX;
                uint32_t s = 0;
                if (source) {
                    int srcCol = columns[size_t(x - dl)] + source->offX;
                    if (!rowInSource || srcCol < 0 || srcCol >= source->view.width) {
                        if (needSource) continue; // nothing to take from outside the source
                    } else {
                        uint32_t raw = source->view.Get(srcCol, srcRow);
                        if (q.transparent && raw == *q.transparent) continue;
                        s = ConvertSource(*source, raw, format, dstText, dstBk);
                    }
                }
                uint8_t op = fore;
                if (q.mask) {
                    int mx = q.maskOrg.x + (x - dl), my = q.maskOrg.y + (y - dt);
                    bool bit = mx >= 0 && my >= 0 && mx < q.mask->width && my < q.mask->height && q.mask->Get(mx, my);
                    op = bit ? fore : back;
                }
                uint32_t p = 0;
                if (needPattern) {
                    if (pattern.pattern) {
                        int cell = patternRow + ((x - pattern.orgX) & 7);
                        p = pattern.cells[cell];
                    } else {
                        p = pattern.value;
                    }
                }
                uint32_t d = (op == 0xCC || op == 0xF0 || op == 0x00 || op == 0xFF || op == 0x33) ? 0 : r.view.Get(sx, sy);
                r.view.Put(sx, sy, Apply(op, p, s, d) & mask);
            }
        }
    }
    return true;
}

/* The source side of a DC: its pixels and colours; a copy when they are the destination's. */
bool SourceOf(DeviceContext& src, const Raster& dstRaster, Source& out)
{
    POINT offset;
    if (!src.Pixels(out.view, offset)) return false;
    out.offX = offset.x;
    out.offY = offset.y;
    out.bkValue = DeviceValue(out.view.format, src.m_state.bkColor);
    if (dstRaster.valid && out.view.row0 == dstRaster.view.row0) {
        // Overlapping copies read the pixels as they were before the transfer.
        out.copy = QImage(out.view.width, out.view.height, QImage::Format_RGB32);
        if (out.copy.isNull()) return false;
        PixelView v;
        v.row0 = out.copy.bits();
        v.stride = out.copy.bytesPerLine();
        v.width = out.view.width;
        v.height = out.view.height;
        v.format = out.view.format == PixelFormat::Mono ? PixelFormat::Mono : PixelFormat::Rgb32;
        if (v.format == PixelFormat::Mono) {
            out.copy = QImage(out.view.width, out.view.height, QImage::Format_Mono);
            v.row0 = out.copy.bits();
            v.stride = out.copy.bytesPerLine();
        }
        for (int y = 0; y < v.height; ++y) {
            for (int x = 0; x < v.width; ++x) v.Put(x, y, out.view.Get(x, y));
        }
        out.view = v;
    }
    return true;
}

RECT DeviceBox(DeviceContext& dc, int x, int y, int w, int h)
{
    POINT a = dc.ToDevice(POINT{x, y});
    POINT b = dc.ToDevice(POINT{x + w, y + h});
    return RECT{a.x, a.y, b.x, b.y};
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

BOOL Transfer(HDC hdcDst, int x, int y, int w, int h, HDC hdcSrc, int xs, int ys, int ws, int hs, DWORD rop,
              HBITMAP maskBitmap, int xm, int ym, std::optional<COLORREF> transparent, bool maskBlt)
{
    auto dst = DcOf(hdcDst);
    if (!dst) return FALSE;
    if (dst->m_recording) RecordTransfer(*dst, x, y, w, h, hdcSrc, xs, ys, ws, hs, rop, maskBitmap, xm, ym, transparent, maskBlt);
    BlitRequest q;
    q.rop = rop;
    q.dst = DeviceBox(*dst, x, y, w, h);
    Source source;
    Source* src = nullptr;
    std::shared_ptr<DeviceContext> srcDc;
    if (hdcSrc) {
        srcDc = DcOf(hdcSrc);
        if (!srcDc) return FALSE;
        Raster raster = dst->GetRaster();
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
    return Blit(*dst, src, q) ? TRUE : FALSE;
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

} // namespace qxgdi

using namespace qxgdi;

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop)
{
    return Transfer(dst, x, y, w, h, src, xs, ys, w, h, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop)
{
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
