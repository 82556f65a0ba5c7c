// Drawing the pictures of form objects: tiles, transparency, off-screen pictures, dimming.
#include "model/draw/diblayout.h"
#include "model/draw/offscreen.h"
#include "model/draw/scratchdc.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

bool SameSize(SIZE a, SIZE b)
{
    return a.cx == b.cx && a.cy == b.cy;
}

int FloorMod(int64_t value, int modulus)
{
    const int64_t r = value % modulus;
    return int(r < 0 ? r + modulus : r);
}

// The first tile's corner of a grid of tiles of size s over the rectangle: on multiples of s,
// shifted by the drawn size d when the picture has no transparent colour (k is CLR_INVALID).
// It may lie beyond an int left of or above the rectangle.
struct STileStart
{
    int64_t x, y;
};

STileStart TileGridStart(const CRect& r, CSize s, CSize d, COLORREF k)
{
    const CSize shift = k == CLR_INVALID ? d : CSize(0, 0);
    return {r.left - FloorMod(int64_t(r.left) + shift.cx, s.cx),
            r.top - FloorMod(int64_t(r.top) + shift.cy, s.cy)};
}

// place(x, y, width, height, xSource, ySource) for each tile of the grid that starts at (x0, y0)
// and steps by the tile size, over the rectangle; tiles are cut at its edges (a grid that
// starts left of or above the rectangle does not paint outside it).
template <class Place> void ForEachTile(const CRect& r, int64_t x0, int64_t y0, CSize tile, Place place)
{
    for (int64_t y = y0; y < r.bottom; y += tile.cy) {
        const int64_t top = std::max<int64_t>(y, r.top), bottom = std::min<int64_t>(y + tile.cy, r.bottom);
        for (int64_t x = x0; x < r.right; x += tile.cx) {
            const int64_t left = std::max<int64_t>(x, r.left),
                          right = std::min<int64_t>(x + tile.cx, r.right);
            if (left < right && top < bottom)
                place(int(left), int(top), int(right - left), int(bottom - top), int(left - x), int(top - y));
        }
    }
}

// Tiles are drawn from a block of whole copies of the picture, at least kTileBlock pixels each
// way, so that a page tiled with a one-pixel pattern takes a few hundred transfers rather than
// one per pixel. The block is of the picture's kind (monochrome or colour); a long thin picture
// whose block would be large is tiled as it is.
constexpr int kTileBlock = 64;
constexpr int64_t kMaxTileBlockPixels = int64_t(1) << 18;

class CTileBlock
{
public:
    CTileBlock(CDC* picture, CSize s, CDC* reference) : m_dc(picture), m_size(s), m_scratch(reference)
    {
        const CSize block(s.cx * std::max(1, kTileBlock / s.cx), s.cy * std::max(1, kTileBlock / s.cy));
        if (SameSize(block, s) || int64_t(block.cx) * block.cy > kMaxTileBlockPixels)
            return;
        BITMAP bm{};
        HGDIOBJ held = ::GetCurrentObject(picture->m_hDC, OBJ_BITMAP);
        const BOOL mono = held != nullptr && ::GetObjectA(held, sizeof bm, &bm) != 0 && bm.bmBitsPixel == 1;
        if (!m_scratch.HoldNew(block.cx, block.cy, mono))
            return;
        CDC* dc = m_scratch.Get();
        for (int x = 0; x < block.cx; x += s.cx)
            dc->BitBlt(x, 0, s.cx, s.cy, picture, 0, 0, SRCCOPY);
        for (int y = s.cy; y < block.cy; y += s.cy)
            dc->BitBlt(0, y, block.cx, s.cy, dc, 0, 0, SRCCOPY);
        m_dc = dc;
        m_size = block;
    }
    CDC* m_dc;
    CSize m_size;

private:
    CScratchDC m_scratch;
};

// Printers get device-independent bits: the picture DC's bitmap fetched as a DIB and stretched.
void PrintPicture(CDC* pictureDC, CPoint p, CSize s, CSize d, CDC* target)
{
    HBITMAP held = static_cast<HBITMAP>(::GetCurrentObject(pictureDC->m_hDC, OBJ_BITMAP));
    BITMAP bm{};
    if (held == nullptr || ::GetObjectA(held, sizeof bm, &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return;
    SPackedInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biBitCount = bm.bmBitsPixel == 1 ? 1 : 24;
    auto* bitmapInfo = reinterpret_cast<BITMAPINFO*>(&info);
    if (::GetDIBits(pictureDC->m_hDC, held, 0, UINT(bm.bmHeight), nullptr, bitmapInfo, DIB_RGB_COLORS) == 0)
        return;
    std::vector<BYTE> bits(info.header.biSizeImage);
    if (::GetDIBits(pictureDC->m_hDC, held, 0, UINT(bm.bmHeight), bits.data(), bitmapInfo, DIB_RGB_COLORS) ==
        0)
        return;
    const int width = std::min<int>(s.cx, bm.bmWidth), height = std::min<int>(s.cy, bm.bmHeight);
    ::StretchDIBits(target->m_hDC, p.x, p.y, d.cx, d.cy, 0, bm.bmHeight - height, width, height, bits.data(),
                    bitmapInfo, DIB_RGB_COLORS, SRCCOPY);
}

// The picture copied or stretched from (0, 0, s) into (p, d) with a raster operation.
void BlitPicture(CDC* pictureDC, CPoint p, CSize s, CSize d, CDC* target, DWORD rop)
{
    if (SameSize(d, s)) {
        target->BitBlt(p.x, p.y, s.cx, s.cy, pictureDC, 0, 0, rop);
        return;
    }
    const int mode = target->SetStretchBltMode(COLORONCOLOR);
    target->StretchBlt(p.x, p.y, d.cx, d.cy, pictureDC, 0, 0, s.cx, s.cy, rop);
    target->SetStretchBltMode(mode);
}

} // namespace

void CExtDib::DrawTiled(CDC* pictureDC, CPoint p, CSize s, CSize d, COLORREF k, CDC* target,
                        const CRect* tile)
{
    if (pictureDC == nullptr || target == nullptr || s.cx <= 0 || s.cy <= 0 || d.cx <= 0 || d.cy <= 0)
        return;
    if (k == CLR_INVALID || target->IsPrinting()) {
        if (tile != nullptr) {
            const STileStart start = TileGridStart(*tile, s, d, CLR_INVALID);
            CTileBlock block(pictureDC, s, target);
            ForEachTile(*tile, start.x, start.y, block.m_size,
                        [&](int x, int y, int w, int h, int xs, int ys) {
                            target->BitBlt(x, y, w, h, block.m_dc, xs, ys, SRCCOPY);
                        });
        } else if (target->IsPrinting()) {
            PrintPicture(pictureDC, p, s, d, target);
        } else {
            BlitPicture(pictureDC, p, s, d, target, SRCCOPY);
        }
        return;
    }

    // The mask method: where the mask is white (the transparent colour) the target stays; the
    // picture with its transparent pixels blacked out is OR'ed into the black left elsewhere.
    CDC* source = pictureDC;
    CSize w = s;
    CScratchDC stretched(target);
    if (!SameSize(d, s) && tile == nullptr) {
        if (!stretched.HoldNew(d.cx, d.cy, FALSE))
            return;
        BlitPicture(pictureDC, CPoint(0, 0), s, d, stretched.Get(), SRCCOPY);
        source = stretched.Get();
        w = d;
    }
    std::optional<CTileBlock> block;
    if (tile != nullptr) {
        block.emplace(pictureDC, s, target);
        source = block->m_dc;
        w = block->m_size;
    }
    CScratchDC mask(target), opaque(target);
    if (!mask.HoldNew(w.cx, w.cy, TRUE) || !opaque.HoldNew(w.cx, w.cy, FALSE))
        return;
    const COLORREF sourceBack = source->SetBkColor(k);
    mask->BitBlt(0, 0, w.cx, w.cy, source, 0, 0, SRCCOPY);
    source->SetBkColor(sourceBack);
    opaque->BitBlt(0, 0, w.cx, w.cy, source, 0, 0, SRCCOPY);
    opaque->SetBkColor(RGB(0, 0, 0));
    opaque->SetTextColor(RGB(255, 255, 255));
    opaque->BitBlt(0, 0, w.cx, w.cy, mask.Get(), 0, 0, SRCAND);

    const COLORREF back = target->SetBkColor(RGB(255, 255, 255));
    const COLORREF text = target->SetTextColor(RGB(0, 0, 0));
    auto place = [&](int x, int y, int width, int height, int xs, int ys) {
        target->BitBlt(x, y, width, height, mask.Get(), xs, ys, SRCAND);
        target->BitBlt(x, y, width, height, opaque.Get(), xs, ys, SRCPAINT);
    };
    if (tile != nullptr) {
        const STileStart start = TileGridStart(*tile, s, d, k);
        ForEachTile(*tile, start.x, start.y, w, place);
    } else {
        place(p.x, p.y, w.cx, w.cy, 0, 0);
    }
    target->SetBkColor(back);
    target->SetTextColor(text);
}

// ---- Off-screen pictures

COffscreenPicture::~COffscreenPicture()
{
    ReleaseOffscreenDC(*this);
}

BOOL PrepareOffscreenDC(CDib* picture, COffscreenPicture& offscreen, HWND window, BOOL force,
                        HPALETTE palette)
{
    (void)window;
    (void)palette;
    ReleaseOffscreenDC(offscreen);
    if (picture == nullptr || (picture->GetDataSize() == 0 && !force))
        return FALSE;
    auto* dc = new CDC;
    if (!dc->CreateCompatibleDC(nullptr)) {
        delete dc;
        return FALSE;
    }
    CSize size;
    CBitmap* first = picture->CreateDDB(dc, size);
    if (first == nullptr) {
        delete dc;
        return FALSE;
    }
    offscreen.m_dc = dc;
    offscreen.m_firstBitmap = first;
    offscreen.m_size = size;
    return TRUE;
}

void ReleaseOffscreenDC(COffscreenPicture& offscreen)
{
    if (offscreen.m_dc == nullptr)
        return;
    if (offscreen.m_firstBitmap != nullptr) {
        HGDIOBJ picture = ::SelectObject(offscreen.m_dc->m_hDC, offscreen.m_firstBitmap->m_hObject);
        if (picture != nullptr)
            ::DeleteObject(picture);
    }
    delete offscreen.m_dc;
    offscreen.m_dc = nullptr;
    offscreen.m_firstBitmap = nullptr;
    offscreen.m_size = CSize(0, 0);
}

HBRUSH MakeHalftoneBrush(CDC* dc)
{
    (void)dc;
    // Rows are WORD-aligned: one byte of pixels and one of padding.
    static const BYTE checkerboard[16] = {0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0,
                                          0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0};
    HBITMAP pattern = ::CreateBitmap(8, 8, 1, 1, checkerboard);
    if (pattern == nullptr)
        return nullptr;
    HBRUSH brush = ::CreatePatternBrush(pattern);
    ::DeleteObject(pattern);
    return brush;
}

void DrawPicture(const COffscreenPicture& offscreen, const CExtDib* picture, CPoint position, CSize size,
                 CSize sourceSize, COLORREF colour, CDC* dc, UINT flags, const CRect* tile)
{
    if (!offscreen.IsReady() || dc == nullptr)
        return;
    const COLORREF key = picture != nullptr ? picture->m_transparent : CLR_INVALID;
    CExtDib::DrawTiled(offscreen.m_dc, position, sourceSize, size, key, dc, tile);
    if (!(flags & kPictureDimmed) || dc->IsPrinting())
        return;
    // colour ^ picture, AND the checkerboard, ^ picture: the checkerboard's white pixels show
    // the colour, its black ones the picture.
    const CRect area = tile != nullptr ? *tile : CRect(position, size);
    if (sourceSize.cx <= 0 || sourceSize.cy <= 0)
        return;
    std::optional<CTileBlock> block;
    if (tile != nullptr)
        block.emplace(offscreen.m_dc, sourceSize, dc);
    // The tiles lie where DrawTiled put them.
    const STileStart start = tile != nullptr ? TileGridStart(*tile, sourceSize, size, key) : STileStart{0, 0};
    auto xorPicture = [&] {
        if (tile != nullptr)
            ForEachTile(area, start.x, start.y, block->m_size,
                        [&](int x, int y, int w, int h, int xs, int ys) {
                            dc->BitBlt(x, y, w, h, block->m_dc, xs, ys, SRCINVERT);
                        });
        else
            BlitPicture(offscreen.m_dc, position, sourceSize, size, dc, SRCINVERT);
    };
    HBRUSH halftone = MakeHalftoneBrush(dc);
    if (halftone == nullptr)
        return;
    dc->FillSolidRect(&area, colour);
    xorPicture();
    const COLORREF back = dc->SetBkColor(RGB(255, 255, 255));
    const COLORREF text = dc->SetTextColor(RGB(0, 0, 0));
    HGDIOBJ oldBrush = ::SelectObject(dc->m_hDC, halftone);
    dc->PatBlt(area.left, area.top, area.Width(), area.Height(), 0x00A000C9); // DPa
    ::SelectObject(dc->m_hDC, oldBrush);
    ::DeleteObject(halftone);
    dc->SetBkColor(back);
    dc->SetTextColor(text);
    xorPicture();
}

void DrawPictureAt(const COffscreenPicture& offscreen, const CExtDib* picture, CPoint position, CSize size,
                   COLORREF colour, CDC* dc, UINT flags, const CRect* tile)
{
    DrawPicture(offscreen, picture, position, size, size, colour, dc, flags, tile);
}
