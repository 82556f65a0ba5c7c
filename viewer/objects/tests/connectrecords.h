// The records of connectors, and of bordered objects with anchors for them to tie to, composed
// field by field from the record tables (never from the objects' own writers), for their tests
// and the form tools'.
#pragma once

#include "drawnrecords.h"
#include "polyrecords.h"

#include <vector>

// The rectangle of the connector records unless given: centre (60, 45).
constexpr RECT kConnectRect{10, 20, 110, 70}; // centre (60, 45)

// The connector's own record parts: -1 leaves the tag and what it guards out.
struct SConnectFields
{
    int connectVersion = 0; // of CConnectL0
    DWORD anchorColour = 0x00FF8000;
    int captionVersion = 0; // of CConnectOb; ignored for a bare connector
    const char* text = "Feed line";
    DWORD alignment = 2;
    // The caption's share stores ForeColor again: the same as the polyline's share.
    DWORD fore = 0x00123456;
    // The ties: none at all when both objects are nullptr, else two (an empty name for none).
    const char* startTie = "Tank";
    short startAnchor = 4;
    const char* endTie = nullptr;
    short endAnchor = -1;
    const char* name = "Conn1";
};

// A whole connector record without its class: the object share with the ties (orientation 1,
// not reversed), the polyline's share at the rectangle, the bare connector's share and, for a
// CConnectOb, the caption's.
inline Bytes ConnectRecord(bool caption, const SConnectFields& f = {}, const SPolyFields& poly = {},
                           const RECT& rect = kConnectRect)
{
    CRecordBuilder b;
    HyperObShare(b, rect, f.name, [&](CRecordBuilder& own) {
        // The ties: orientation, reversed flag, count, then anchor id and object per end.
        own.Dword(1).Byte(0);
        if (f.startTie == nullptr && f.endTie == nullptr)
            own.Word(0);
        else
            own.Word(2)
                .Short(f.startAnchor)
                .String(f.startTie ? f.startTie : "")
                .Short(f.endAnchor)
                .String(f.endTie ? f.endTie : "");
    });
    PolyShare(b, poly);
    if (f.connectVersion >= 0)
        b.Tag(f.connectVersion).Dword(f.anchorColour);
    if (caption && f.captionVersion >= 0) {
        b.Tag(f.captionVersion).String(f.text).Dword(f.alignment);
        FontRecord(b, "Arial", -16);
        b.Dword(f.fore);
    }
    return b;
}

// An absolute anchor of version 2 at the reference code and offsets, with its start ties counted
// (limits 99), no colour and no label.
struct SAnchor
{
    short id;
    short code;
    int dx = 0;
    int dy = 0;
    short startTies = 0;
};
inline CRecordBuilder& AnchorRecord(CRecordBuilder& b, const SAnchor& a)
{
    b.Tag(2).Short(a.code).Int(a.dx).Int(a.dy).Dword(1).Short(a.id);
    b.Short(a.startTies).Short(99).Short(0).Short(99).Short(0);
    return b.Dword(0xFFFFFFFF).Dword(0).Byte(0);
}

// A bordered object (CBorderOb) at the rectangle with the anchors given: the object share with
// its anchor list (next id past the last, every anchor used), then the bordered share.
inline Bytes AnchoredBorderRecord(const char* name, const RECT& rect, const std::vector<SAnchor>& anchors,
                                  const SBorderFields& border = {})
{
    CRecordBuilder b;
    HyperObShare(b, rect, name, [&](CRecordBuilder& own) {
        short next = 0;
        for (const SAnchor& a : anchors)
            next = a.id >= next ? short(a.id + 1) : next;
        own.Tag(0).Short(next).Short(short(anchors.size())).Word(WORD(anchors.size()));
        for (const SAnchor& a : anchors)
            AnchorRecord(own, a);
    });
    return BorderShare(b, border);
}
