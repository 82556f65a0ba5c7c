// The records of circles and arcs, composed field by field from the record tables (never from
// the objects' own writers), for their tests and the form tools'.
#pragma once

#include "drawnrecords.h"

// The circle's share of version 0 after its object share (with anchors).
struct SCircleFields
{
    DWORD back = 0x00C0FFEE;
    DWORD fore = 0x00123456;
    LONG penWidth = 3;
    DWORD penStyle = 2;
    WORD hatch = 5;
    WORD shadow = 2;
};
inline Bytes CircleRecord(const RECT& rect, bool tagged = true, const SCircleFields& f = {},
                          const char* name = "Obj1")
{
    CRecordBuilder b;
    ObjectShare(b, rect, 0.0, {}, "1", name);
    if (tagged)
        b.Tag(0);
    return b.Dword(f.back)
        .Dword(f.fore)
        .Int(f.penWidth)
        .Dword(f.penStyle)
        .Dword(f.hatch | DWORD(f.shadow) << 16);
}

// The arc's share of version 1: colours, pen, then the geometry.
struct SArcFields
{
    BYTE wedge = 0;
    double start = 0.0;
    double end = -90.0;
    LONG rx = 100;
    LONG ry = 100;
    LONG dx = 0;
    LONG dy = 100;
    DWORD back = 0x00C0FFEE;
    DWORD fore = 0x00123456;
    LONG penWidth = 2;
    DWORD penStyle = 0;
};

// The CHyperOb share of an object without anchors of its own (the arc), not turned.
inline CRecordBuilder& PlainShare(CRecordBuilder& b, const RECT& rect, const char* name = "Arc1")
{
    return HyperObShare(b, rect, name, NothingOwn);
}

// A quarter circle of radius 100 at (10, 120): its bounds are the object's rectangle, so the
// record is the one the arc writes.
inline Bytes ArcRecord(const RECT& rect = {10, 20, 110, 120}, const SArcFields& f = {},
                       const char* name = "Arc1")
{
    CRecordBuilder b;
    PlainShare(b, rect, name).Tag(1).Dword(f.back).Dword(f.fore).Int(f.penWidth).Dword(f.penStyle);
    return b.Byte(f.wedge).Double(f.start).Double(f.end).Int(f.rx).Int(f.ry).Int(f.dx).Int(f.dy);
}

// Versions 0 and untagged (-1): a quadrant code in place of the geometry.
inline Bytes LegacyArcRecord(const RECT& rect, int version, WORD code)
{
    CRecordBuilder b;
    PlainShare(b, rect);
    if (version >= 0)
        b.Tag(version);
    return b.Dword(0x00C0FFEE).Dword(0x00123456).Int(2).Dword(0).Word(code);
}
