// The records of straight lines, composed field by field from the record tables (never from
// the objects' own writers), for their tests and the form tools'.
#pragma once

#include "objectshare.h"

// The CHyperOb share of version 8 of a line: snap ties (orientation, reversed flag, and both
// ends' ties when given) where other objects keep their anchors.
inline CRecordBuilder& LineObjectShare(CRecordBuilder& b, const RECT& rect, DWORD orientation = 0,
                                       BYTE reversed = 1, const char* startObject = nullptr,
                                       short startId = -1, const char* endObject = nullptr, short endId = -1,
                                       const char* name = "Line1")
{
    return HyperObShare(b, rect, name, [&](CRecordBuilder& own) {
        own.Dword(orientation).Byte(reversed);
        if (startObject != nullptr || endObject != nullptr) {
            own.Word(2);
            own.Short(startId).String(startObject ? startObject : "");
            own.Short(endId).String(endObject ? endObject : "");
        } else {
            own.Word(0);
        }
    });
}

// The line's share in a version (-1: without a tag), with the fields that version holds.
struct SLineFields
{
    int version = 2;
    DWORD penStyle = 1; // dashed
    DWORD penWidth = 3;
    DWORD fore = 0x00123456;
    DWORD orientation = 2; // versions 0 and untagged only
    DWORD arrowhead = 3;
    WORD height = 12;
    DWORD anchorColour = 0x00ABCDEF;
};
inline CRecordBuilder& LineShare(CRecordBuilder& b, const SLineFields& f)
{
    if (f.version >= 0)
        b.Tag(f.version);
    b.Dword(f.penStyle).Dword(f.penWidth).Dword(f.fore);
    if (f.version <= 0)
        b.Dword(f.orientation);
    if (f.version >= 1)
        b.Dword(f.arrowhead).Word(f.height);
    if (f.version >= 2)
        b.Dword(f.anchorColour);
    return b;
}
