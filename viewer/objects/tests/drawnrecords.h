// The records of bordered rectangles, texts and pictures, composed field by field from the
// record tables (never from the objects' own writers), for their tests and the form tools'.
#pragma once

#include "objectshare.h"

#include <vector>

// The shares' tags.
constexpr DWORD kVersionTag0 = 0xBACDCD00u;

// The CHyperOb share of version 8 of an object with anchors of its own (an empty list), at the
// rectangle, turned by the angle (with the rotated bounds when it is not 0), with its name and
// Enable condition.
inline CRecordBuilder& ObjectShare(CRecordBuilder& b, const RECT& rect, double angle = 0.0,
                                   const RECT& rotated = {}, const char* enable = "1",
                                   const char* name = "Obj1")
{
    return HyperObShare(
        b, rect, name, [](CRecordBuilder& own) { own.Tag(0).Short(0).Short(0).Word(0); }, // anchors: none
        enable, angle, rotated);
}

// The bordered share of version 1.
struct SBorderFields
{
    DWORD back = 0x00C0FFEE;
    DWORD fore = 0x00123456;
    LONG penWidth = 3;
    DWORD penStyle = 2;
    WORD hatch = 5;
    WORD shadow = 2;
    DWORD border = 6;
    DWORD hilite = 0x00ABCDEF;
};
inline CRecordBuilder& BorderShare(CRecordBuilder& b, const SBorderFields& f = {})
{
    return b.Tag(1)
        .Dword(f.back)
        .Dword(f.fore)
        .Int(f.penWidth)
        .Dword(f.penStyle)
        .Dword(DWORD(f.hatch) | DWORD(f.shadow) << 16)
        .Dword(f.border)
        .Dword(f.hilite);
}

// A font record of version 0: height, weight, italic, underline, pitch and family, face,
// character set, precisions, quality.
inline CRecordBuilder& FontRecord(CRecordBuilder& b, const char* face = "Arial", int height = -13)
{
    return b.Tag(0).Int(height).Int(700).Byte(1).Byte(0).Byte(34).String(face).Byte(0).Byte(3).Byte(2).Byte(
        1);
}

// A ".bmp" block at 24 bits, top row first in the pixels given (0xRRGGBB).
inline Bytes Bmp24(int width, int height, const std::vector<uint32_t>& pixels)
{
    const int stride = (width * 3 + 3) & ~3;
    const DWORD size = DWORD(54 + stride * height);
    CRecordBuilder b;
    b.Byte('B').Byte('M').Dword(size).Word(0).Word(0).Dword(54);
    // 40-byte header: size, 1 plane, 24 bits, no compression, the rest 0.
    b.Dword(40).Int(width).Int(height).Word(1).Word(24).Dword(0).Dword(0).Int(0).Int(0).Dword(0).Dword(0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y * width + x)];
            b.Byte(BYTE(p)).Byte(BYTE(p >> 8)).Byte(BYTE(p >> 16));
        }
        for (int pad = width * 3; pad < stride; ++pad)
            b.Byte(0);
    }
    return b;
}

// A picture w x h: the left half red, the right half blue.
inline Bytes Halves(int w, int h)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.push_back(x < w / 2 ? 0xFF0000 : 0x0000FF);
    return Bmp24(w, h, pixels);
}

// An embedded picture's record (kind 1) of the block, with its transparent colour: the picture
// tag, kind, name, reserved byte, colour, then "BA", the length and the block.
inline CRecordBuilder& PictureRecord(CRecordBuilder& b, const Bytes& block, DWORD transparent = 0xFFFFFFFF)
{
    b.Tag(0).Word(1).String("pic.bmp").Byte(0).Dword(transparent);
    return b.Byte('B').Byte('A').Dword(DWORD(block.size())).Raw(block);
}
