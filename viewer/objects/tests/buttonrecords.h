// The records of push buttons, composed field by field from the record tables (never from the
// objects' own writers), for their tests and the form tools'.
#pragma once

#include "drawnrecords.h"

#include <string>

// The CHyperCtrl share: the object share (nothing of its own), then the group and tab-stop
// styles.
inline CRecordBuilder& CtrlShare(CRecordBuilder& b, const RECT& rect, const char* name,
                                 const char* enable = "1", DWORD group = 0, DWORD tabStop = 0x10000)
{
    return HyperObShare(b, rect, name, NothingOwn, enable).Dword(group).Dword(tabStop);
}

// The button's looks: the CBtnCtrlOb share's fields.
struct SButtonFields
{
    std::string text = "&OK";
    DWORD style = 0;
    DWORD back = 0xFFFFFFFF;
    DWORD fore = 0xFFFFFFFF;
    // A ".bmp" block embedded as the picture; empty: no picture (kind 0).
    Bytes picture;
    DWORD transparent = 0xFFFFFFFF;
    LONG layout = 6;
    LONG shape = 0;
    LONG alignment = 6;
    LONG spacer = 5;
    const char* face = "Arial";
    int fontHeight = -13;
    const char* enable = "1";
};

// A picture record of kind 0: tag, kind, name, reserved byte, no transparent colour.
inline CRecordBuilder& NoPictureRecord(CRecordBuilder& b)
{
    return b.Tag(0).Word(0).String("").Byte(0).Dword(0xFFFFFFFF);
}

// The CBtnCtrlOb share of the version (-1: no tag; then the shape only behind the marker
// 0x22222222 when marked is set).
inline CRecordBuilder& ButtonLooksShare(CRecordBuilder& b, const SButtonFields& f, int version = 1,
                                        bool marked = false)
{
    if (version >= 0)
        b.Tag(version);
    b.String(f.text);
    FontRecord(b, f.face, f.fontHeight);
    b.Dword(f.style).Dword(f.back).Dword(f.fore);
    if (f.picture.empty())
        NoPictureRecord(b);
    else
        PictureRecord(b, f.picture, f.transparent);
    b.Int(f.layout);
    if (version >= 0)
        b.Int(f.shape);
    else if (marked)
        b.Dword(0x22222222).Int(f.shape);
    if (version >= 1)
        b.Int(f.alignment).Int(f.spacer);
    return b;
}

// A CBtnCtrlOb record.
inline Bytes ButtonLooksRecord(const RECT& rect, const SButtonFields& f = {}, int version = 1,
                               bool marked = false, const char* name = "Button1")
{
    CRecordBuilder b;
    return ButtonLooksShare(CtrlShare(b, rect, name, f.enable), f, version, marked);
}

// What the run-time button does: the CBtnRteOb share's fields.
struct SButtonAction
{
    LONG type = 11;
    std::string gotoPath;
    // The click script (versions 2 and 3).
    std::string click;
    // The legacy script id (versions 0 to 2, and behind the marker without a tag).
    DWORD scriptId = 0;
    // The help context (versions 1 and 2).
    LONG help = 0;
};

// The CBtnRteOb share of the version (-1: no tag; then the script id only behind the marker
// when marked is set).
inline CRecordBuilder& ButtonActionShare(CRecordBuilder& b, const SButtonAction& a, int version = 3,
                                         bool marked = false)
{
    if (version >= 0)
        b.Tag(version);
    b.Int(a.type).String(a.gotoPath);
    if (version >= 2)
        RunRecord(b, -1, a.click);
    if (version >= 0 && version <= 2)
        b.Dword(a.scriptId);
    if (version == 1 || version == 2)
        b.Int(a.help);
    if (version < 0 && marked)
        b.Dword(0x22222222).Dword(a.scriptId);
    return b;
}

// A CBtnRteOb record: the looks of version 1, the action of the version given.
inline Bytes ButtonRecord(const RECT& rect, const SButtonAction& a = {}, const SButtonFields& f = {},
                          int version = 3, const char* name = "Button1")
{
    CRecordBuilder b;
    ButtonLooksShare(CtrlShare(b, rect, name, f.enable), f);
    return ButtonActionShare(b, a, version);
}
