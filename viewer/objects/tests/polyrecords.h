// The records of polylines, composed field by field from the record tables (never from the
// objects' own writers), for their tests and the form tools'.
#pragma once

#include "objectshare.h"

#include <vector>

// What a polyline keeps in the CHyperOb share where others keep their legacy data.
enum class EPolyLegacy {
    Marker,  // the DWORD 0xABCD1234
    Records, // an old editor's attributed records: a DWORD, a BYTE, two (WORD, string) pairs
};

// The CHyperOb share of version 8 of a polyline: the legacy data, then its anchors (an empty
// list) unless the record is an old one, which has none.
inline CRecordBuilder& PolyObjectShare(CRecordBuilder& b, const RECT& rect,
                                       EPolyLegacy legacy = EPolyLegacy::Marker, bool anchors = true,
                                       const char* name = "Poly1", double angle = 0.0,
                                       const RECT& rotated = {})
{
    return HyperObShare(
        b, rect, name,
        [&](CRecordBuilder& own) {
            if (legacy == EPolyLegacy::Marker)
                own.Dword(0xABCD1234u);
            else
                own.Dword(7).Byte(1).Word(2).Word(10).String("alpha").Word(11).String("beta");
            if (anchors)
                own.Tag(0).Short(0).Short(0).Word(0);
        },
        "1", angle, rotated);
}

// The polyline's own share: the tag of CBasePolyOb (-1: none), then its fields and points
// (relative to the centre of the rectangle).
struct SPolyFields
{
    int version = 0;
    DWORD penStyle = 2; // dotted
    LONG penWidth = 3;
    DWORD back = 0x00C0FFEE;
    DWORD fore = 0x00123456;
    DWORD arrowhead = 3;
    WORD height = 12;
    WORD hatch = 5;
    WORD shadow = 2;
    std::vector<POINT> points = {{-50, -25}, {50, -25}, {50, 25}};
};
inline CRecordBuilder& PolyShare(CRecordBuilder& b, const SPolyFields& f)
{
    if (f.version >= 0)
        b.Tag(f.version);
    b.Dword(f.penStyle).Int(f.penWidth).Dword(f.back).Dword(f.fore).Dword(f.arrowhead).Word(f.height);
    b.Word(f.hatch).Word(f.shadow).Word(WORD(f.points.size()));
    for (const POINT& p : f.points)
        b.Int(p.x).Int(p.y);
    return b;
}

// A whole polyline record without its class: the polyline's tag (version 99) unless old, the
// object share at the rectangle, the polyline's share.
inline CRecordBuilder& PolyLineRecord(CRecordBuilder& b, const RECT& rect, const SPolyFields& f = {},
                                      bool old = false, EPolyLegacy legacy = EPolyLegacy::Marker)
{
    if (!old)
        b.Tag(99);
    PolyObjectShare(b, rect, legacy, !old);
    return PolyShare(b, f);
}

// A polyline's record as a member of group `group`: the object share's group index (WORD),
// has-group flag (BYTE) and, when `carries`, the group record of version 1: the id, the
// rectangle as four 32-bit values, the code "Pumps", symbol 0x55, the group-anchors flag and one
// anchor (version 2: the group's top-right corner, id 3, absolute, no ties, no label). The rest
// is as PolyLineRecord writes it.
inline Bytes GroupedPolyLineRecord(const RECT& rect, short group, bool carries, const RECT& groupRect,
                                   const SPolyFields& f = {}, const char* name = "Poly1")
{
    CRecordBuilder share;
    size_t own = 0;
    HyperObShare(share, rect, name, [&](CRecordBuilder& b) {
        own = b.Data().size();
        b.Dword(0xABCD1234u).Tag(0).Short(0).Short(0).Word(0);
    });
    // Group index, has-group and layer lie just before the polyline's own data.
    const Bytes& plain = share.Data();
    CRecordBuilder b;
    b.Tag(99);
    b.Raw(Bytes(plain.begin(), plain.begin() + std::ptrdiff_t(own - 5)));
    b.Short(group).Byte(carries ? 1 : 0);
    if (carries) {
        b.Tag(1).Int(group).Int(groupRect.left).Int(groupRect.top).Int(groupRect.right).Int(groupRect.bottom);
        b.String("Pumps").Dword(0x55).Byte(1);
        b.Tag(0).Short(4).Short(0).Word(1);
        b.Tag(2).Short(1).Int(0).Int(0).Dword(1).Short(3);
        b.Short(0).Short(99).Short(0).Short(99).Short(0).Dword(0xFFFFFFFF).Dword(0).Byte(0);
    }
    b.Short(0); // layer
    b.Raw(Bytes(plain.begin() + std::ptrdiff_t(own), plain.end()));
    PolyShare(b, f);
    return b;
}
