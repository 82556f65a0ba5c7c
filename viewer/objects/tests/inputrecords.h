// The records of spinners, sliders and tick scales, composed field by field from the record
// tables (never from the objects' own writers), for their tests and the form tools'.
#pragma once

#include "indicatorrecords.h"

// The CHyperCtrl record: the object share of version 8, then the group and tab-stop styles.
inline CRecordBuilder& InputCtrlShare(CRecordBuilder& b, const RECT& rect, const char* name,
                                      const char* enable = "1")
{
    HyperObShare(b, rect, name, NothingOwn, enable);
    return b.Dword(0).Dword(0x00010000);
}

// The CSpinnerOb share, version 0 (no tag with version -1): Accelerator, BackColor,
// Orientation, WrapAround, EditBuddy, DecimalBase, IncrAccelerator.
struct SSpinnerFields
{
    DWORD accelerator = 'S';
    DWORD back = 0x00C0C0C0;
    DWORD orientation = 0;
    DWORD wrap = 1;
    DWORD buddy = 0;
    DWORD base = 10;
    DWORD increment = 1;
};
inline CRecordBuilder& SpinnerObShare(CRecordBuilder& b, const SSpinnerFields& f = {}, int version = 0)
{
    if (version >= 0)
        b.Tag(version);
    return b.Dword(f.accelerator)
        .Dword(f.back)
        .Dword(f.orientation)
        .Dword(f.wrap)
        .Dword(f.buddy)
        .Dword(f.base)
        .Dword(f.increment);
}

// The CSpinnerRt share, version 0: HelpHotButton, ValueID, the minimum and maximum formulas.
struct SSpinnerRtFields
{
    DWORD help = 0;
    DWORD valueId = 12;
    SFormula minimum{0, "0.0"};
    SFormula maximum{0, "100.0"};
};
inline CRecordBuilder& SpinnerRtShare(CRecordBuilder& b, const SSpinnerRtFields& f = {}, int version = 0)
{
    if (version >= 0)
        b.Tag(version);
    b.Dword(f.help).Dword(f.valueId);
    RunRecord(b, f.minimum.kind, f.minimum.text);
    return RunRecord(b, f.maximum.kind, f.maximum.text);
}

// A whole CSpinnerRt record.
inline Bytes SpinnerRecord(const RECT& rect, const char* name, const SSpinnerRtFields& rt = {},
                           const SSpinnerFields& ob = {})
{
    CRecordBuilder b;
    InputCtrlShare(b, rect, name);
    SpinnerObShare(b, ob);
    SpinnerRtShare(b, rt);
    return b;
}

// The CSliderOb share, version 0: BackColor, Orientation, TickStyle, position, AutoTicks,
// TickFrequency, Accelerator.
struct SSliderFields
{
    DWORD back = 0x00C0C0C0;
    DWORD orientation = 0;
    DWORD tickStyle = 8;
    DWORD position = 50;
    DWORD autoTicks = 16;
    DWORD frequency = 10;
    DWORD accelerator = 'L';
};
inline CRecordBuilder& SliderObShare(CRecordBuilder& b, const SSliderFields& f = {}, int version = 0)
{
    if (version >= 0)
        b.Tag(version);
    return b.Dword(f.back)
        .Dword(f.orientation)
        .Dword(f.tickStyle)
        .Dword(f.position)
        .Dword(f.autoTicks)
        .Dword(f.frequency)
        .Dword(f.accelerator);
}

// The CSliderRt share: HelpHotButton, ValueID, the minimum and maximum formulas, then
// DisplayID above version 0.
struct SSliderRtFields
{
    DWORD help = 0;
    DWORD valueId = 12;
    SFormula minimum{0, "0.0"};
    SFormula maximum{0, "10.0"};
    DWORD displayId = 13;
};
inline CRecordBuilder& SliderRtShare(CRecordBuilder& b, const SSliderRtFields& f = {}, int version = 1)
{
    if (version >= 0)
        b.Tag(version);
    b.Dword(f.help).Dword(f.valueId);
    RunRecord(b, f.minimum.kind, f.minimum.text);
    RunRecord(b, f.maximum.kind, f.maximum.text);
    if (version > 0)
        b.Dword(f.displayId);
    return b;
}

// A whole CSliderRt record of the current version.
inline Bytes SliderRecord(const RECT& rect, const char* name, const SSliderRtFields& rt = {},
                          const SSliderFields& ob = {})
{
    CRecordBuilder b;
    InputCtrlShare(b, rect, name);
    SliderObShare(b, ob);
    SliderRtShare(b, rt);
    return b;
}

// A whole CTicksOb record: the object share, then version 0: BackColor, ForeColor, the side
// flag, the number of intervals.
struct STicksFields
{
    DWORD back = 0x00FFFFFF;
    DWORD fore = 0x00000000;
    DWORD farShort = 0;
    DWORD intervals = 10;
};
inline Bytes TicksRecord(const RECT& rect, const char* name, const STicksFields& f = {}, int version = 0)
{
    CRecordBuilder b;
    HyperObShare(b, rect, name, NothingOwn);
    if (version >= 0)
        b.Tag(version);
    b.Dword(f.back).Dword(f.fore).Dword(f.farShort).Dword(f.intervals);
    return b;
}
