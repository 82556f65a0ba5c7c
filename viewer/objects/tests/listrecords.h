// The records of list boxes and combo boxes, composed field by field from the record tables
// (never from the objects' own writers), for their tests and the form tools'.
#pragma once

#include "drawnrecords.h"

#include <string>
#include <utility>
#include <vector>

// The CHyperCtrl share: the object base of version 8 (nothing of its own), then the group and
// tab-stop styles.
inline CRecordBuilder& ListCtrlShare(CRecordBuilder& b, const RECT& rect, const char* name, DWORD group = 0,
                                     DWORD tabStop = 0x00010000)
{
    HyperObShare(b, rect, name, NothingOwn);
    return b.Dword(group).Dword(tabStop);
}

// A font as old records hold it, without a tag: height, weight, italic, underline, pitch and
// family, face, then the marker and character set, precisions and quality.
inline CRecordBuilder& LegacyFontRecord(CRecordBuilder& b)
{
    return b.Int(-13)
        .Int(700)
        .Byte(1)
        .Byte(0)
        .Byte(34)
        .String("Arial")
        .Dword(0x22222222)
        .Byte(0)
        .Byte(3)
        .Byte(2)
        .Byte(1);
}

// The list box's share in a version (-1: without a tag), with the fields that version holds.
struct SListFields
{
    int version = 4;
    std::string items = "Alpha\r\nBravo\r\nCharlie\r\n";
    std::string selected = "Bravo";
    DWORD accelerator = 'l';
    DWORD useColors = 1;
    DWORD back = 0x00E0FFFF;
    DWORD fore = 0x00800000;
    DWORD unused = 1;
    DWORD extraStyle = 0;
    DWORD sort = 0;
    DWORD horizontal = 0;
    DWORD vertical = 0x00200000;
    DWORD tabstops = 0;
    DWORD wantKey = 0x400;
    DWORD border = 0x00800000;
};
inline CRecordBuilder& ListShare(CRecordBuilder& b, const SListFields& f)
{
    if (f.version >= 0)
        b.Tag(f.version);
    if (f.version > 2)
        b.String(f.items);
    if (f.version > 3)
        b.String(f.selected);
    b.Dword(f.accelerator);
    if (f.version > 0)
        b.Dword(f.useColors).Dword(f.back).Dword(f.fore);
    f.version >= 0 ? FontRecord(b) : LegacyFontRecord(b);
    b.Dword(f.unused)
        .Dword(f.extraStyle)
        .Dword(f.sort)
        .Dword(f.horizontal)
        .Dword(f.vertical)
        .Dword(f.tabstops)
        .Dword(f.wantKey);
    if (f.version > 1)
        b.Dword(f.border);
    return b;
}

// The bound list's share of version 0 (-1: without a tag).
struct SListRtFields
{
    int version = 0;
    DWORD listId = 20;
    DWORD valueId = 21;
    DWORD unused = 0;
    DWORD removeSelection = 0;
    DWORD doLbnChange = 1;
};
inline CRecordBuilder& ListRtShare(CRecordBuilder& b, const SListRtFields& f)
{
    if (f.version >= 0)
        b.Tag(f.version);
    return b.Dword(f.listId).Dword(f.valueId).Dword(f.unused).Dword(f.removeSelection).Dword(f.doLbnChange);
}

inline Bytes ListRecord(const SListFields& list, const RECT& rect = {20, 20, 180, 120},
                        const char* name = "List1")
{
    CRecordBuilder b;
    ListCtrlShare(b, rect, name);
    return ListShare(b, list);
}
inline Bytes ListRtRecord(const SListFields& list, const SListRtFields& bound,
                          const RECT& rect = {20, 20, 180, 120}, const char* name = "List1")
{
    CRecordBuilder b;
    ListCtrlShare(b, rect, name);
    ListShare(b, list);
    return ListRtShare(b, bound);
}

// The combo box's share in a version (-1: without a tag; then the accelerator only behind the
// marker 0x22222222, when `marker` is set).
struct SComboFields
{
    int version = 2;
    bool marker = true;
    DWORD accelerator = 'c';
    DWORD useColors = 1;
    DWORD back = 0x00E0FFFF;
    DWORD fore = 0x00800000;
    DWORD style = 0;
    std::vector<std::pair<std::string, DWORD>> choices = {{"Off", 0}, {"On", 1}, {"Auto", 2}};
    WORD lines = 4;
    DWORD style2 = 0;
    DWORD type = 3;
};
inline CRecordBuilder& ComboShare(CRecordBuilder& b, const SComboFields& f)
{
    if (f.version >= 0)
        b.Tag(f.version).Dword(f.accelerator);
    else if (f.marker)
        b.Dword(0x22222222).Dword(f.accelerator);
    if (f.version > 0)
        b.Dword(f.useColors).Dword(f.back).Dword(f.fore);
    // Behind no tag and no marker a tagged font would read as the combo's own tag.
    f.version >= 0 ? FontRecord(b) : LegacyFontRecord(b);
    b.Dword(f.style).Word(WORD(f.choices.size()));
    for (const auto& [text, key] : f.choices)
        b.String(text).Dword(key);
    b.Word(f.lines);
    if (f.version > 1)
        b.Dword(f.style2).Dword(f.type);
    return b;
}

// The bound combo's share of version 1 (0: without the selected text; -1: without a tag).
struct SComboRtFields
{
    int version = 1;
    DWORD key = 2;
    std::string selected = "Auto";
    DWORD valueId = 30;
    DWORD helpHotButton = 0;
};
inline CRecordBuilder& ComboRtShare(CRecordBuilder& b, const SComboRtFields& f)
{
    if (f.version >= 0)
        b.Tag(f.version);
    b.Dword(f.key);
    if (f.version > 0)
        b.String(f.selected);
    return b.Dword(f.valueId).Dword(f.helpHotButton);
}

inline Bytes ComboRecord(const SComboFields& combo, const RECT& rect = {20, 150, 180, 175},
                         const char* name = "Combo1")
{
    CRecordBuilder b;
    ListCtrlShare(b, rect, name);
    return ComboShare(b, combo);
}
inline Bytes ComboRtRecord(const SComboFields& combo, const SComboRtFields& bound,
                           const RECT& rect = {20, 150, 180, 175}, const char* name = "Combo1")
{
    CRecordBuilder b;
    ListCtrlShare(b, rect, name);
    ComboShare(b, combo);
    return ComboRtShare(b, bound);
}
