// An image list: equal-sized images cut from strip bitmaps, with one colour keyed out as
// transparent, drawn by index into a device context.
#ifndef QX_UI_IMAGELIST_H
#define QX_UI_IMAGELIST_H

#include "ui/wnd.h"

#include <cstdint>
#include <vector>

class QX_EXPORT CImageList
{
public:
    CImageList() = default;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Starts an empty list of images cx by cy pixels. FALSE for a size outside 1 to 256.
    BOOL Create(int cx, int cy, UINT flags = 0, int initial = 0, int grow = 0);
    // Adds the images of a strip bitmap (cut left to right, row by row of images; a rest
    // narrower or lower than one image dropped), pixels of the key colour transparent. The index of the first
    // image added, -1 when none was.
    int Add(CBitmap* bitmap, COLORREF key);
    int Add(HBITMAP bitmap, COLORREF key);
    // Adds one image from pixels 0xAARRGGBB, row by row (cx × cy of them); -1 for a wrong count.
    int AddPixels(const std::vector<uint32_t>& pixels);
    BOOL DeleteImageList();

    int GetImageCount() const { return int(m_images.size()); }
    BOOL GetImageInfo(SIZE* size) const;
    int Width() const { return m_cx; }
    int Height() const { return m_cy; }
    // The pixels of one image (0 alpha where transparent); null for a bad index.
    const std::vector<uint32_t>* Pixels(int image) const;
    // Draws an image with its top left corner at the point; FALSE for a bad index.
    BOOL Draw(CDC* dc, int image, POINT point, UINT style = 0) const;
    BOOL Draw(HDC dc, int image, POINT point) const;

private:
    int m_cx = 0;
    int m_cy = 0;
    std::vector<std::vector<uint32_t>> m_images;
};

#endif
