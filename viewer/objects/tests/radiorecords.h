// The records of radio groups and check boxes, composed field by field from the record tables
// (never from the objects' own writers), for their tests and the form tools'.
#pragma once

#include "drawnrecords.h"

#include <string>
#include <utility>
#include <vector>

// The button style of an object that draws its own face, and two of the system's.
constexpr DWORD kRadioOwnerDrawn = 11;
constexpr DWORD kRadioSystemDrawn = 9;
constexpr DWORD kCheckSystemDrawn = 3;

// The choices of a radio group: text and value.
using RadioChoices = std::vector<std::pair<std::string, LONG>>;

// An empty object picture (kind 0): tag, kind, name, reserved byte, transparent colour.
inline CRecordBuilder& RadioEmptyPicture(CRecordBuilder& b)
{
    return b.Tag(0).Word(0).String("").Byte(0).Dword(0xFFFFFFFF);
}

// The window-backed share: the object share of version 8 (no anchors of its own) with the
// Change script given, then the group and tab-stop styles.
inline CRecordBuilder& RadioCtrlShare(CRecordBuilder& b, const RECT& rect, const char* name, DWORD group = 0,
                                      DWORD tabStop = 0x10000, const char* enable = "1",
                                      const char* change = "")
{
    b.Tag(8).String(name);
    b.Short(short(rect.left)).Short(short(rect.top)).Short(short(rect.right)).Short(short(rect.bottom));
    RunRecord(b, -1, "");         // PumpData
    RunRecord(b, -1, change);     // Change
    b.Dword(0).String("").Int(0); // cursor, tool tip, help id
    RunRecord(b, 0, enable);      // Enable
    RunRecord(b, 0, "1");         // Visible
    RunRecord(b, -1, "");         // Initialize
    b.Short(-1).Byte(0).Short(0); // no group, layer 0
    b.Double(0.0).Byte(0).String("").Byte(1);
    for (int i = 0; i < 4; ++i)
        RunRecord(b, -1, ""); // DblClick, MouseDown, MouseMove, MouseUp
    b.Byte(1);
    RunRecord(b, -1, ""); // DragOver
    RunRecord(b, -1, ""); // Drop
    return b.Dword(group).Dword(tabStop);
}

// The fields the button objects share.
struct SRadioButtonFields
{
    DWORD style = kRadioOwnerDrawn;
    DWORD back = 0x00FFFFFF;
    DWORD fore = 0x00000000;
    // Embedded pictures for the checked and unchecked state; none when empty.
    Bytes checked;
    Bytes unchecked;
    DWORD group = 0;
    const char* enable = "1";
    // The Change script's text (empty: none).
    const char* change = "";
};

// The button share after the window-backed share: font, style, colours, the two pictures.
inline CRecordBuilder& RadioButtonShare(CRecordBuilder& b, const SRadioButtonFields& f)
{
    FontRecord(b).Dword(f.style).Dword(f.back).Dword(f.fore);
    for (const Bytes* picture : {&f.checked, &f.unchecked}) {
        if (picture->empty())
            RadioEmptyPicture(b);
        else
            PictureRecord(b, *picture);
    }
    return b;
}

// A choice list: a WORD count, then text and value of each.
inline CRecordBuilder& RadioChoiceList(CRecordBuilder& b, const RadioChoices& choices)
{
    b.Word(WORD(choices.size()));
    for (const auto& [text, value] : choices)
        b.String(text).Int(value);
    return b;
}

// CRadioOb with its own tag (version 0): tag, the button's shares, AlignTextLeft, choices.
inline Bytes RadioObRecord(const RECT& rect, const RadioChoices& choices, const SRadioButtonFields& f = {},
                           DWORD alignTextLeft = 0, const char* name = "Radio1")
{
    CRecordBuilder b;
    b.Tag(0);
    RadioCtrlShare(b, rect, name, f.group, 0x10000, f.enable, f.change);
    RadioButtonShare(b, f).Dword(alignTextLeft);
    return RadioChoiceList(b, choices);
}

// CRadioOb in the old layout: the window-backed share, AlignTextLeft, BackColor, ForeColor, the
// font, the choices, and the button style behind the marker 0x22222222 when given.
inline Bytes RadioObOldRecord(const RECT& rect, const RadioChoices& choices, bool marker,
                              DWORD style = kRadioSystemDrawn, const char* name = "Radio1")
{
    CRecordBuilder b;
    RadioCtrlShare(b, rect, name);
    b.Dword(0).Dword(0x00FFFFFF).Dword(0x00000000);
    FontRecord(b);
    RadioChoiceList(b, choices);
    if (marker)
        b.Dword(0x22222222).Dword(style);
    return b;
}

// CRadioRt: a CRadioOb record, then tag 0 (left out with tagged false), Value and ValueID.
inline Bytes RadioRtRecord(const Bytes& radioOb, LONG value, LONG valueId, bool tagged = true)
{
    CRecordBuilder b;
    b.Raw(radioOb);
    if (tagged)
        b.Tag(0);
    return b.Int(value).Int(valueId);
}

// CCheckOb: the window-backed share, the button share, check style, AlignTextLeft, Text.
inline Bytes CheckObRecord(const RECT& rect, const char* text, DWORD checkStyle = kCheckSystemDrawn,
                           const SRadioButtonFields& f = {}, DWORD alignTextLeft = 0,
                           const char* name = "Check1")
{
    CRecordBuilder b;
    RadioCtrlShare(b, rect, name, f.group, 0x10000, f.enable, f.change);
    RadioButtonShare(b, f).Dword(checkStyle).Dword(alignTextLeft);
    return b.String(text);
}

// CCheckRt: a CCheckOb record, then Value, ValueID and HelpHotButton (no tag).
inline Bytes CheckRtRecord(const Bytes& checkOb, LONG value, LONG valueId, LONG helpHotButton = 0)
{
    CRecordBuilder b;
    b.Raw(checkOb);
    return b.Int(value).Int(valueId).Int(helpHotButton);
}

// Two square 16 x 16 state pictures: checked green, unchecked red.
inline Bytes RadioCheckedPicture()
{
    return Bmp24(16, 16, std::vector<uint32_t>(256, 0x00FF00));
}
inline Bytes RadioUncheckedPicture()
{
    return Bmp24(16, 16, std::vector<uint32_t>(256, 0xFF0000));
}
