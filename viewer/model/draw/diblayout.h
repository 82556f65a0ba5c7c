// The layout of a picture block, as the picture classes read and build it. Internal to the
// model's drawing code.
#ifndef QX_MODEL_DRAW_DIBLAYOUT_H
#define QX_MODEL_DRAW_DIBLAYOUT_H

#include "gdi/wingdi.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kDibFileHeaderSize = 14;
// The drawing layer's largest picture, in pixels.
constexpr uint64_t kMaxDibPixels = uint64_t(1) << 25;

// Where the parts of a valid block lie.
struct SDibLayout
{
    BITMAPINFOHEADER header{};
    int height = 0; // rows
    bool topDown = false;
    size_t stride = 0;     // bytes of an uncompressed row
    DWORD colours = 0;     // colour table entries
    DWORD tableOffset = 0; // from the block's start
    DWORD tableEnd = 0;    // end of header, masks and table
    DWORD bitsOffset = 0;
    uint64_t bitsSize = 0; // bytes of pixels the drawing reads
};

// False when the block is not a picture (see CDib::IsValidBlock).
bool ReadDibLayout(const BYTE* block, size_t length, SDibLayout& layout);

// A 40-byte header with a full colour table, for the drawing layer's calls that fill one. The
// layer reads 12 bytes (room for masks) beyond a full table after any header: they are spare.
struct SPackedInfo
{
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
    BYTE spare[12];
};

// A header of a bottom-up uncompressed picture of the size and depth; the table left clear.
inline SPackedInfo MakePackedInfo(LONG width, LONG height, WORD bitCount)
{
    SPackedInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = bitCount;
    info.header.biCompression = BI_RGB;
    return info;
}

inline bool IsRle(DWORD compression)
{
    return compression == BI_RLE4 || compression == BI_RLE8;
}

inline DWORD LoadLe32(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

inline void StoreLe32(BYTE* p, DWORD value)
{
    p[0] = BYTE(value);
    p[1] = BYTE(value >> 8);
    p[2] = BYTE(value >> 16);
    p[3] = BYTE(value >> 24);
}

// "BM", the block's length, two reserved words, the bits offset.
inline void WriteDibFileHeader(BYTE* block, DWORD length, DWORD bitsOffset)
{
    block[0] = 'B';
    block[1] = 'M';
    StoreLe32(block + 2, length);
    StoreLe32(block + 6, 0);
    StoreLe32(block + 10, bitsOffset);
}

#endif
