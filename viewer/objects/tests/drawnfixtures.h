// Fixtures of the tests of bordered rectangles, texts and pictures: their records composed field
// by field from the record tables, a surface to draw on with the view's zoom applied, and small
// ".bmp" blocks.
#pragma once

#include "objecttest.h"

#include "gdi/tests/gditest.h"

#include <string>

// The shares' tags.
constexpr DWORD kVersionTag0 = 0xBACDCD00u;

// The CHyperOb share of version 8 of an object with anchors of its own (an empty list), at the
// rectangle, turned by the angle (with the rotated bounds when it is not 0).
inline CRecordBuilder& ObjectShare(CRecordBuilder& b, const RECT& rect, double angle = 0.0,
                                   const RECT& rotated = {})
{
    b.Tag(8).String("Obj1");
    b.Short(short(rect.left)).Short(short(rect.top)).Short(short(rect.right)).Short(short(rect.bottom));
    RunRecord(b, -1, "");               // PumpData
    RunRecord(b, -1, "");               // Click
    b.Dword(0).String("").Int(0);       // cursor, tool tip, help id
    RunRecord(b, 0, "1");               // Enable
    RunRecord(b, 0, "1");               // Visible
    RunRecord(b, -1, "");               // Initialize
    b.Short(-1).Byte(0).Short(0);       // no group, layer 0
    b.Tag(0).Short(0).Short(0).Word(0); // anchors: next id, used count, none
    b.Double(angle);
    if (angle != 0.0)
        b.Short(short(rotated.left))
            .Short(short(rotated.top))
            .Short(short(rotated.right))
            .Short(short(rotated.bottom));
    b.Byte(0).String("").Byte(1); // reserved, tag text
    for (int i = 0; i < 4; ++i)
        RunRecord(b, -1, ""); // DblClick, MouseDown, MouseMove, MouseUp
    b.Byte(1);
    RunRecord(b, -1, ""); // DragOver
    RunRecord(b, -1, ""); // Drop
    return b;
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
Bytes Bmp24(int width, int height, const std::vector<uint32_t>& pixels);
// An embedded picture's record (kind 1) of the block, with its transparent colour.
CRecordBuilder& PictureRecord(CRecordBuilder& b, const Bytes& block, DWORD transparent = 0xFFFFFFFF);

// A surface of its own size with a DC mapped as the view maps it at the zoom: logical units
// scaled by zoom / 100.
class CDrawSurface : public SurfaceTest
{
protected:
    explicit CDrawSurface(int width = 160, int height = 160) : SurfaceTest(width, height) {}
    CDC* Dc() { return CDC::FromHandle(m_dc); }
    void SetZoom(int zoom);
    // A printing DC over the same surface.
    void SetPrinting(BOOL printing);
    void Clear(COLORREF colour = RGB(255, 255, 255));
};
