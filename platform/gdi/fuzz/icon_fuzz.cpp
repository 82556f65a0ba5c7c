// Icon files from outside: the directory, its entries' offsets and sizes, BMP and PNG images.
#include "gdi/imagefile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qxgdi::IconImage image;
    qxgdi::ReadIconFile(data, size, 32, 32, image);
    qxgdi::ReadIconFile(data, size, 0, 0, image);
    return 0;
}
