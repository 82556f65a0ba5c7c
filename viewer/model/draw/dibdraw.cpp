// CDib: drawing the picture, and turning it for rotated objects.
#include "model/draw/dib.h"
#include "model/draw/diblayout.h"
#include "model/draw/scratchdc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Pixel `x` of a row at `bits` bits per pixel, as its raw value.
uint32_t GetRawPixel(const BYTE* row, int x, int bits)
{
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | uint32_t(row[2 * x + 1]) << 8;
    case 24:
        return row[3 * x] | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    default:
        return LoadLe32(row + 4 * x);
    }
}

void PutRawPixel(BYTE* row, int x, int bits, uint32_t value)
{
    switch (bits) {
    case 1:
        row[x >> 3] = BYTE((row[x >> 3] & ~(0x80 >> (x & 7))) | ((value & 1) << (7 - (x & 7))));
        break;
    case 4:
        row[x >> 1] =
            (x & 1) ? BYTE((row[x >> 1] & 0xF0) | (value & 0x0F)) : BYTE((row[x >> 1] & 0x0F) | (value << 4));
        break;
    case 8:
        row[x] = BYTE(value);
        break;
    case 16:
        row[2 * x] = BYTE(value);
        row[2 * x + 1] = BYTE(value >> 8);
        break;
    case 24:
        row[3 * x] = BYTE(value);
        row[3 * x + 1] = BYTE(value >> 8);
        row[3 * x + 2] = BYTE(value >> 16);
        break;
    default:
        StoreLe32(row + 4 * x, value);
        break;
    }
}

size_t Stride(int64_t width, int bits)
{
    return size_t(((width * bits + 31) / 32) * 4);
}

} // namespace

HBITMAP CDib::MakeDeviceBitmap(CDC* dc, BOOL monoAsBlackWhite) const
{
    std::vector<BYTE> info = MakeDrawInfo();
    if (info.empty() || dc == nullptr)
        return nullptr;
    if (monoAsBlackWhite && m_bitCount == 1) {
        // The two entries become black and white, so that the picture's bits are the mono bits.
        static const BYTE blackWhite[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
        std::memcpy(info.data() + LoadLe32(info.data()), blackWhite, sizeof blackWhite);
    }
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(info.data());
    return ::CreateDIBitmap(dc->m_hDC, header, CBM_INIT, GetBits(),
                            reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
}

CBitmap* CDib::CreateDDB(CDC* dc, CSize& size)
{
    size = CSize(0, 0);
    if (m_dataSize == 0 || dc == nullptr)
        return nullptr;
    // A memory DC makes bitmaps like the one it holds: a 1 x 1 of the wanted kind goes in first.
    HBITMAP one = m_bitCount == 1 ? ::CreateBitmap(1, 1, 1, 1, nullptr)
                                  : ::CreateBitmap(1, 1, UINT(dc->GetDeviceCaps(PLANES)),
                                                   UINT(dc->GetDeviceCaps(BITSPIXEL)), nullptr);
    HGDIOBJ previous = one != nullptr ? ::SelectObject(dc->m_hDC, one) : nullptr;
    if (previous == nullptr) {
        if (one != nullptr)
            ::DeleteObject(one);
        return nullptr;
    }
    HBITMAP ddb = MakeDeviceBitmap(dc, TRUE);
    ::SelectObject(dc->m_hDC, ddb != nullptr ? static_cast<HGDIOBJ>(ddb) : previous);
    ::DeleteObject(one);
    if (ddb == nullptr)
        return nullptr;
    size = GetSize();
    return CBitmap::FromHandle(static_cast<HBITMAP>(previous));
}

BOOL CDib::SetBitsToDevice(CDC* dc, int x, int y) const
{
    std::vector<BYTE> info = MakeDrawInfo();
    if (info.empty() || dc == nullptr)
        return FALSE;
    const int width = GetWidth(), height = GetHeight();
    return ::SetDIBitsToDevice(dc->m_hDC, x, y, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), GetBits(),
                               reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS) != 0;
}

BOOL CDib::StretchToDevice(CDC* dc, int x, int y, int width, int height) const
{
    std::vector<BYTE> info = MakeDrawInfo();
    if (info.empty() || dc == nullptr)
        return FALSE;
    return ::StretchDIBits(dc->m_hDC, x, y, width, height, 0, 0, GetWidth(), GetHeight(), GetBits(),
                           reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY) != 0;
}

BOOL CDib::DrawTransparent(CDC* dc, int x, int y, int width, int height, COLORREF transparent) const
{
    if (m_dataSize == 0 || dc == nullptr)
        return FALSE;
    const int w = GetWidth(), h = GetHeight();
    // The picture in its own colours (also a 1-bit one), and a mask white where it is transparent.
    CScratchDC image(dc), mask(dc);
    if (!image.HoldNew(1, 1, FALSE) || !image.Hold(MakeDeviceBitmap(image.Get(), FALSE)) ||
        !mask.HoldNew(w, h, TRUE))
        return FALSE;
    image->SetBkColor(transparent);
    mask->BitBlt(0, 0, w, h, image.Get(), 0, 0, SRCCOPY);
    image->SetBkColor(RGB(0, 0, 0));
    image->SetTextColor(RGB(255, 255, 255));
    image->BitBlt(0, 0, w, h, mask.Get(), 0, 0, SRCAND);

    const int mode = dc->SetStretchBltMode(COLORONCOLOR);
    const COLORREF back = dc->SetBkColor(RGB(255, 255, 255));
    const COLORREF text = dc->SetTextColor(RGB(0, 0, 0));
    dc->StretchBlt(x, y, width, height, mask.Get(), 0, 0, w, h, SRCAND);
    const BOOL done = dc->StretchBlt(x, y, width, height, image.Get(), 0, 0, w, h, SRCPAINT);
    dc->SetStretchBltMode(mode);
    dc->SetBkColor(back);
    dc->SetTextColor(text);
    return done;
}

BOOL CDib::TransferPixels(POINT p0, POINT p1, POINT p2, POINT p3, CDib& target, CDib& mask,
                          POINT& topLeft) const
{
    SDibLayout source;
    if (m_dataSize == 0 || !ReadDibLayout(m_block.data(), m_block.size(), source) ||
        IsRle(source.header.biCompression) || &target == this || &mask == this || &target == &mask)
        return FALSE;
    const int64_t minX = std::min({p0.x, p1.x, p2.x, p3.x}), maxX = std::max({p0.x, p1.x, p2.x, p3.x});
    const int64_t minY = std::min({p0.y, p1.y, p2.y, p3.y}), maxY = std::max({p0.y, p1.y, p2.y, p3.y});
    const int64_t boxWidth = maxX - minX + 1, boxHeight = maxY - minY + 1;
    if (boxWidth > int64_t(kMaxDibPixels) || boxHeight > int64_t(kMaxDibPixels) ||
        uint64_t(boxWidth) * uint64_t(boxHeight) > kMaxDibPixels)
        return FALSE;
    const int bits = source.header.biBitCount;

    // The target: the source's header, masks and colours over the box; the mask: 1 bit, 1 white.
    const size_t head = source.tableEnd;
    const size_t targetStride = Stride(boxWidth, bits), maskStride = Stride(boxWidth, 1);
    std::vector<BYTE> turned(head + targetStride * size_t(boxHeight), 0);
    std::memcpy(turned.data(), m_block.data(), head);
    WriteDibFileHeader(turned.data(), DWORD(turned.size()), DWORD(head));
    StoreLe32(turned.data() + 18, DWORD(boxWidth));
    StoreLe32(turned.data() + 22, DWORD(boxHeight));
    StoreLe32(turned.data() + 34, DWORD(targetStride * size_t(boxHeight)));
    if (bits > 8)
        StoreLe32(turned.data() + 46, 0); // a table the source may carry beside its pixels is not copied

    const size_t maskHead = kDibFileHeaderSize + sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD);
    std::vector<BYTE> cover(maskHead + maskStride * size_t(boxHeight), 0);
    WriteDibFileHeader(cover.data(), DWORD(cover.size()), DWORD(maskHead));
    BITMAPINFOHEADER mh{};
    mh.biSize = sizeof mh;
    mh.biWidth = LONG(boxWidth);
    mh.biHeight = LONG(boxHeight);
    mh.biPlanes = 1;
    mh.biBitCount = 1;
    mh.biSizeImage = DWORD(maskStride * size_t(boxHeight));
    std::memcpy(cover.data() + kDibFileHeaderSize, &mh, sizeof mh);
    std::memset(cover.data() + maskHead - sizeof(RGBQUAD), 0xFF, 3);

    const double a = p0.x, b = p0.y, c = p1.x, d = p1.y, e = p2.x, f = p2.y;
    const double W = GetWidth(), H = source.height;
    const BYTE* srcBits = GetBits();
    BYTE* dstBits = turned.data() + head;
    BYTE* maskBits = cover.data() + maskHead;
    // Target pixel (tx, ty) of the box shows source pixel (u, v).
    auto copy = [&](int64_t tx, int64_t ty, int u, int v) {
        const int row = source.topDown ? v : source.height - 1 - v;
        const BYTE* srcRow = srcBits + source.stride * size_t(row);
        PutRawPixel(dstBits + targetStride * size_t(boxHeight - 1 - ty), int(tx), bits,
                    GetRawPixel(srcRow, u, bits));
        PutRawPixel(maskBits + maskStride * size_t(boxHeight - 1 - ty), int(tx), 1, 1);
    };
    const double D = (e - a) * (d - b) - (f - b) * (c - a);
    if (D != 0) {
        // Each target pixel, taken relative to P0, maps back through the inverse of the affine
        // map that sends the source's corners to P0, P1 and P2.
        for (int64_t ty = 0; ty < boxHeight; ++ty) {
            const double y = double(minY + ty) - b;
            for (int64_t tx = 0; tx < boxWidth; ++tx) {
                const double x = double(minX + tx) - a;
                const double u = std::trunc(x * (f - b) * (1 - W) / D + y * (e - a) * (W - 1) / D);
                const double v = std::trunc(x * (d - b) * (H - 1) / D + y * (c - a) * (1 - H) / D);
                if (u >= 0 && u < W && v >= 0 && v < H)
                    copy(tx, ty, int(u), int(v));
            }
        }
    } else {
        // Corners on one line (a picture one pixel wide or high, or one squashed flat) have no
        // inverse: the picture lies along the segment between the two corners farthest apart,
        // and each point of it shows the source pixel whose place along each edge is nearest.
        const POINT corners[4] = {p0, p1, p2, p3};
        POINT from = p0, to = p0;
        double longest = -1;
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                const double dx = double(corners[j].x) - corners[i].x,
                             dy = double(corners[j].y) - corners[i].y;
                if (dx * dx + dy * dy > longest) {
                    longest = dx * dx + dy * dy;
                    from = corners[i];
                    to = corners[j];
                }
            }
        }
        // The place along an edge from P0 to (ex, ey) that spans `size` pixels.
        auto along = [](double x, double y, double ex, double ey, double size) {
            const double length = ex * ex + ey * ey;
            const double t = length > 0 ? std::clamp((x * ex + y * ey) / length, 0.0, 1.0) : 0.0;
            return int(std::floor(t * (size - 1) + 0.5));
        };
        const int64_t steps =
            std::max(std::llabs(int64_t(to.x) - from.x), std::llabs(int64_t(to.y) - from.y));
        for (int64_t k = 0; k <= steps; ++k) {
            const double t = steps == 0 ? 0.0 : double(k) / double(steps);
            const int64_t px = from.x + std::llround(t * (double(to.x) - from.x));
            const int64_t py = from.y + std::llround(t * (double(to.y) - from.y));
            const double x = double(px) - a, y = double(py) - b;
            copy(px - minX, py - minY, along(x, y, c - a, d - b, W), along(x, y, e - a, f - b, H));
        }
    }
    if (!target.AdoptBlock(std::move(turned)) || !mask.AdoptBlock(std::move(cover))) {
        target.Free();
        mask.Free();
        return FALSE;
    }
    topLeft = POINT{LONG(minX), LONG(minY)};
    return TRUE;
}
