/* Bitmap helpers shared inside the drawing layer. */
#ifndef QX_GDI_BITMAPS_H
#define QX_GDI_BITMAPS_H

#include "gdi/devicecontext.h"

namespace qxgdi {

/* Selects a bitmap into a memory DC; the previous bitmap's handle, or null when the DC is not
 * a memory DC or the bitmap is selected into another DC. */
HGDIOBJ SelectBitmap(DeviceContext& dc, HBITMAP handle, std::shared_ptr<GdiBitmap> bitmap);
/* Marks a bitmap as selected into `dc`, in one step; false when another DC holds it. The stock
 * bitmap is never marked (each DC draws on a stand-in of its own). */
bool ClaimBitmap(GdiBitmap& bitmap, HDC dc);
/* Clears the mark only if `dc` holds it: a DC never frees a bitmap another DC has taken. */
void ReleaseBitmap(GdiBitmap& bitmap, HDC dc);
/* GetObject of a bitmap: BITMAP, or DIBSECTION for a DIB section asked with room for one. */
int BitmapObjectInfo(const GdiBitmap& bitmap, int size, void* buffer);
/* A bitmap into the table; null (and ERROR_NOT_ENOUGH_MEMORY) for a null bitmap. */
HBITMAP AddBitmap(std::shared_ptr<GdiBitmap> bitmap);
/* Writes 32-bit image rows into a bitmap from `firstRow` on, converted to its format. */
void StoreImage(GdiBitmap& bitmap, const QImage& image, int firstRow);

} // namespace qxgdi

#endif
