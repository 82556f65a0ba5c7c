/* The window layer's way into the drawing layer: a device context over a window's backing
 * image. */
#ifndef QX_GDI_SURFACE_H
#define QX_GDI_SURFACE_H

#include "base/windefs.h"

class QImage;
class QRegion;

/* A device context that draws on `surface` (QImage::Format_RGB32 or
 * Format_ARGB32_Premultiplied), with device point (0,0) at `origin` in the image and
 * everything clipped to `clip` (device coordinates; an empty region clips nothing).
 * The image must outlive the DC; it may be resized or replaced in place meanwhile.
 * Freed with DeleteDC. Null for a null image or another format. */
QX_EXPORT HDC CreateSurfaceDC(QImage* surface, POINT origin, const QRegion& clip);

#endif
