// CImageList: images kept as pixel rows, the key colour turned transparent when they are added.
#include "ui/imagelist.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

// Images must be 1 to 256 pixels on each side, and the other arguments are ignored. A successful
// call drops every image already held.
BOOL CImageList::Create(int cx, int cy, UINT, int, int)
{
    if (cx < 1 || cy < 1 || cx > 256 || cy > 256)
        return FALSE;
    m_cx = cx;
    m_cy = cy;
    m_images.clear();
    return TRUE;
}

int CImageList::Add(CBitmap* bitmap, COLORREF key)
{
    return bitmap ? Add(HBITMAP(*bitmap), key) : -1;
}

int CImageList::Add(HBITMAP bitmap, COLORREF key)
{
    BITMAP info{};
    // Only 32-bit bitmaps are accepted. A bitmap must hold at least one whole image and be at most
    // 4096 pixels on each side.
    if (m_cx <= 0 || !bitmap || !GetObjectA(bitmap, sizeof(info), &info) || info.bmBitsPixel != 32)
        return -1;
    if (info.bmWidth < m_cx || info.bmHeight < m_cy || info.bmWidth > 4096 || info.bmHeight > 4096)
        return -1;
    std::vector<uint32_t> strip(size_t(info.bmWidth) * size_t(info.bmHeight));
    const LONG bytes = LONG(strip.size() * sizeof(uint32_t));
    if (GetBitmapBits(bitmap, bytes, strip.data()) != bytes)
        return -1;
    // Pixels are 0xAARRGGBB, the key 0x00BBGGRR.
    const uint32_t keyed = (GetRValue(key) << 16) | (GetGValue(key) << 8) | GetBValue(key);
    const int first = GetImageCount();
    // A picture may hold its images in several rows, read left to right, top to bottom.
    for (int top = 0; top + m_cy <= info.bmHeight; top += m_cy) {
        // Partial tiles at the right and bottom edges are dropped. A 48×32 bitmap cut into 16×16
        // images gives 3 per row and 2 rows, 6 images in all.
        for (int left = 0; left + m_cx <= info.bmWidth; left += m_cx) {
            std::vector<uint32_t> image(size_t(m_cx) * size_t(m_cy));
            for (int y = 0; y < m_cy; ++y) {
                for (int x = 0; x < m_cx; ++x) {
                    const uint32_t pixel =
                        strip[size_t(top + y) * size_t(info.bmWidth) + size_t(left + x)] & 0xFFFFFFu;
                    // The source alpha is discarded. Key-coloured pixels become 0, fully
                    // transparent, and every other pixel becomes fully opaque.
                    image[size_t(y) * size_t(m_cx) + size_t(x)] = pixel == keyed ? 0u : (0xFF000000u | pixel);
                }
            }
            m_images.push_back(std::move(image));
        }
    }
    // Returns the index of the first new image, or -1 when the bitmap held no whole tile.
    return GetImageCount() > first ? first : -1;
}

// The pixels must be exactly cx × cy in 0xAARRGGBB form, and they are stored as given.
int CImageList::AddPixels(const std::vector<uint32_t>& pixels)
{
    if (m_cx <= 0 || pixels.size() != size_t(m_cx) * size_t(m_cy))
        return -1;
    m_images.push_back(pixels);
    return GetImageCount() - 1;
}

BOOL CImageList::DeleteImageList()
{
    m_images.clear();
    return TRUE;
}

BOOL CImageList::GetImageInfo(SIZE* size) const
{
    if (!size || m_cx <= 0)
        return FALSE;
    *size = SIZE{m_cx, m_cy};
    return TRUE;
}

const std::vector<uint32_t>* CImageList::Pixels(int image) const
{
    if (image < 0 || image >= GetImageCount())
        return nullptr;
    return &m_images[size_t(image)];
}

BOOL CImageList::Draw(CDC* dc, int image, POINT point, UINT) const
{
    return dc ? Draw(dc->GetSafeHdc(), image, point) : FALSE;
}

// There is no blending: any pixel with a nonzero alpha is drawn opaque, and pixels with zero alpha
// are skipped.
BOOL CImageList::Draw(HDC dc, int image, POINT point) const
{
    const std::vector<uint32_t>* pixels = Pixels(image);
    if (!dc || !pixels)
        return FALSE;
    for (int y = 0; y < m_cy; ++y) {
        for (int x = 0; x < m_cx; ++x) {
            const uint32_t pixel = (*pixels)[size_t(y) * size_t(m_cx) + size_t(x)];
            if (pixel >> 24)
                SetPixelV(dc, point.x + x, point.y + y,
                          RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
        }
    }
    return TRUE;
}
