// The records of edit boxes, composed field by field from the record tables (never from the
// objects' own writers), for their tests and the form tools'.
#pragma once

#include "drawnrecords.h"

#include <string>

// The edit share (CEditCtrlL0) of a version (-1: no tag) with its fields.
struct SEditFields
{
    std::string text = "Hello";
    DWORD useColors = 1;
    DWORD back = 0x00E0FFFF;
    DWORD fore = 0x00800000;
    std::string face = "Arial";
    int height = -13;
    DWORD valueId = 0;
    DWORD helpHotButton = 0;
    DWORD accelerator = 'k';
    DWORD extraStyle = 0;
    DWORD alignment = 0;
    DWORD borderDrawn = 0x00800000; // WS_BORDER
    DWORD readOnly = 0;
};

inline CRecordBuilder& EditShare(CRecordBuilder& b, int version, const SEditFields& f = {})
{
    if (version >= 0)
        b.Tag(version);
    b.String(f.text);
    if (version > 1)
        b.Dword(f.useColors).Dword(f.back).Dword(f.fore);
    FontRecord(b, f.face.c_str(), f.height);
    b.Dword(f.valueId).Dword(f.helpHotButton).Dword(f.accelerator);
    if (version >= 0)
        b.Dword(f.extraStyle).Dword(f.alignment).Dword(f.borderDrawn);
    if (version > 0)
        b.Dword(f.readOnly);
    return b;
}

// The object share (no anchors of its own) and the control's styles: no group, a tab stop.
inline CRecordBuilder& EditCtrlShare(CRecordBuilder& b, const RECT& rect, const char* name)
{
    HyperObShare(b, rect, name, NothingOwn);
    return b.Dword(0).Dword(0x00010000);
}

// A plain or bound edit's whole record.
inline Bytes EditRecordOf(const RECT& rect, const char* name, int version = 2, const SEditFields& f = {})
{
    CRecordBuilder b;
    EditCtrlShare(b, rect, name);
    EditShare(b, version, f);
    return b;
}

// The numeric edits' share: the limits, then the formulas (version 1) or their kinds and texts
// (version 0 and no tag); constant formulas (kind 0) unless kinds are given.
inline CRecordBuilder& LongShare(CRecordBuilder& b, int version, LONG minimum, LONG maximum,
                                 const char* minimumText, const char* maximumText, LONG minimumKind = 0,
                                 LONG maximumKind = 0)
{
    if (version >= 0)
        b.Tag(version);
    b.Int(minimum).Int(maximum);
    if (version >= 1) {
        RunRecord(b, minimumKind, minimumText);
        RunRecord(b, maximumKind, maximumText);
    } else {
        b.Int(minimumKind).Int(maximumKind).String(minimumText).String(maximumText);
    }
    return b;
}

inline CRecordBuilder& DoubleShare(CRecordBuilder& b, int version, double minimum, double maximum,
                                   const char* minimumText, const char* maximumText, LONG minimumKind = 0,
                                   LONG maximumKind = 0)
{
    if (version >= 0)
        b.Tag(version);
    b.Double(minimum).Double(maximum);
    if (version >= 1) {
        RunRecord(b, minimumKind, minimumText);
        RunRecord(b, maximumKind, maximumText);
    } else {
        b.Int(minimumKind).Int(maximumKind).String(minimumText).String(maximumText);
    }
    return b;
}

inline Bytes LongEditRecordOf(const RECT& rect, const char* name, const SEditFields& f, LONG minimum = 0,
                              LONG maximum = 100)
{
    CRecordBuilder b;
    EditCtrlShare(b, rect, name);
    EditShare(b, 2, f);
    const std::string low = std::to_string(minimum), high = std::to_string(maximum);
    LongShare(b, 1, minimum, maximum, low.c_str(), high.c_str());
    return b;
}

inline Bytes DoubleEditRecordOf(const RECT& rect, const char* name, const SEditFields& f)
{
    CRecordBuilder b;
    EditCtrlShare(b, rect, name);
    EditShare(b, 2, f);
    DoubleShare(b, 1, 0.0, 100.0, "0.0", "100.0");
    return b;
}

// The multi-line share: line mode 2, the horizontal and vertical scroll styles.
inline CRecordBuilder& MultiLineShare(CRecordBuilder& b, int version, DWORD horizontal = 0x00000080,
                                      DWORD vertical = 0x00200000)
{
    if (version >= 0)
        b.Tag(version);
    return b.Dword(2).Dword(horizontal).Dword(vertical);
}

inline Bytes MultiLineEditRecordOf(const RECT& rect, const char* name, const SEditFields& f,
                                   DWORD horizontal = 0x00000080, DWORD vertical = 0x00200000)
{
    CRecordBuilder b;
    EditCtrlShare(b, rect, name);
    EditShare(b, 2, f);
    MultiLineShare(b, 0, horizontal, vertical);
    return b;
}
