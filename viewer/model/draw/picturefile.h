// The picture files a form may name besides bitmaps and icons: PNG, JPEG and GIF, read with
// Qt's image readers. The picture classes use it as their loader hook.
#ifndef QX_MODEL_DRAW_PICTUREFILE_H
#define QX_MODEL_DRAW_PICTUREFILE_H

#include "archive/cstring.h"
#include "gdi/wingdi.h"

#include <QImage>

#include <cstddef>

// The first image of a PNG, JPEG or GIF file held in memory, as 32-bit ARGB; a null image for
// anything else (other formats too), an unreadable file or one of more than 2^25 pixels.
QImage DecodePictureFile(const BYTE* bytes, size_t size);
// The image as a 24-bit bitmap. Pixels less than half opaque become the transparent colour
// (chosen as for icons, ChooseKeyColour) and it is reported; null for a null image.
HBITMAP MakePictureBitmap(const QImage& image, COLORREF* transparent);
// The loader hook: the file read, decoded and made a bitmap; null when it is no such picture.
HBITMAP ReadPictureFile(LPCTSTR path, COLORREF* transparent);

#endif
