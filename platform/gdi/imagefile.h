/* Picture files: ".bmp" files and icon files (".ico", with BMP or PNG images inside).
 * Internal to the drawing layer. Both come from outside: every offset and size is checked
 * against the bytes there are. */
#ifndef QX_GDI_IMAGEFILE_H
#define QX_GDI_IMAGEFILE_H

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace qxgdi {

/* A ".bmp" file as a 32-bit image and its bit count; a null image when it is not one. */
QImage ReadBmpFile(const uint8_t* bytes, size_t size, int* bitCount = nullptr);

/* One image of an icon file: its colours (alpha kept) and its mask (1 where the picture
 * shows through, as the icon's AND mask has it). */
struct IconImage {
    QImage colour; // Format_ARGB32
    QImage mask;   // Format_Mono: 1 = transparent
};
/* The image of an icon file nearest to the wanted size (0: the first image's size), the
 * deepest among equals. False when the file is not an icon file. */
bool ReadIconFile(const uint8_t* bytes, size_t size, int wantWidth, int wantHeight, IconImage& out);

} // namespace qxgdi

#endif
