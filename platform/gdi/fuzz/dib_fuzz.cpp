// DIBs and ".bmp" files from outside: headers, colour tables, rows and RLE streams.
// The input is tried as a whole ".bmp" file and as a packed DIB (header, colours, bits).
#include "gdi/dib.h"
#include "gdi/imagefile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int bitCount = 0;
    qxgdi::ReadBmpFile(data, size, &bitCount);
    qxgdi::DibFormat f;
    if (qxgdi::ParseDibInfo(reinterpret_cast<const BITMAPINFO*>(data), size, f)) {
        size_t header = reinterpret_cast<const BITMAPINFOHEADER*>(data)->biSize + f.colours.size() * 4;
        if (header <= size) qxgdi::DecodeDib(f, data + header, size - header);
    }
    return 0;
}
