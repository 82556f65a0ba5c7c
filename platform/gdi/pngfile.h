/* PNG files of the layer's pictures (drawings, pages, charts, a control's pixels), for every
 * program that writes one. */
#ifndef QX_GDI_PNGFILE_H
#define QX_GDI_PNGFILE_H

#include "base/wintypes.h"

#include <QImage>

#include <string>

namespace qxgdi {

/* Writes image as the PNG file path: made in memory, then written whole through a mirror file,
 * so a write the disk refuses is told and leaves an earlier file as it was, and a symbolic
 * link or a device is written, never replaced. Empty when written, else why it was not, and
 * the system's code in *error when it gave one (a caller that tells it as a last error). */
QX_EXPORT std::string WritePngFile(const QImage& image, const char* path, DWORD* error = nullptr);

} // namespace qxgdi

#endif
