// The records of gauges, pointers and graphs, composed field by field from the record tables
// (never from the objects' own writers), for their tests and the form tools'.
#pragma once

#include "objectshare.h"

// The CHyperOb share of version 8 at the rectangle, without group, anchors or turn: indicators
// have no anchors of their own.
inline CRecordBuilder& IndicatorObjectShare(CRecordBuilder& b, const RECT& rect, const char* name = "Ind1")
{
    return HyperObShare(b, rect, name, NothingOwn);
}

// A font record of version 0: height, weight, italic, underline, pitch and family, face,
// character set, precisions, quality.
inline CRecordBuilder& IndicatorFont(CRecordBuilder& b, const char* face = "Arial", int height = -11)
{
    return b.Tag(0).Int(height).Int(400).Byte(0).Byte(0).Byte(34).String(face).Byte(0).Byte(3).Byte(2).Byte(
        1);
}

// The CUpDownOb share, version 0: caption, percentage, orientation, back, fore, ShowExtra, font.
struct SUpDownFields
{
    const char* caption = "30%";
    WORD percent = 30;
    WORD orientation = 1;
    DWORD back = 0x00112233;
    DWORD fore = 0x00445566;
    DWORD showExtra = 0;
    const char* face = "Arial";
    int height = -11;
};
inline CRecordBuilder& UpDownShare(CRecordBuilder& b, const SUpDownFields& f = {})
{
    b.Tag(0)
        .String(f.caption)
        .Word(f.percent)
        .Word(f.orientation)
        .Dword(f.back)
        .Dword(f.fore)
        .Dword(f.showExtra);
    return IndicatorFont(b, f.face, f.height);
}

// A formula as its record holds it: kind (0 a constant, else a variable id) and text.
struct SFormula
{
    LONG kind;
    const char* text;
};

// The CUpDownRt share, version 1: the evaluated limits, then the value, minimum and maximum
// formulas.
inline CRecordBuilder& UpDownRtShare(CRecordBuilder& b, SFormula value, SFormula minimum, SFormula maximum,
                                     double min = 0.0, double max = 100.0)
{
    b.Tag(1).Double(min).Double(max);
    RunRecord(b, value.kind, value.text);
    RunRecord(b, minimum.kind, minimum.text);
    return RunRecord(b, maximum.kind, maximum.text);
}

// The CGraphOb share of version 0: divisions (WORDs), Clockwise, back, fore and point colours,
// PointWidth (WORD), ConnectPoints, font.
struct SGraphFields
{
    WORD xDivisions = 4;
    WORD yDivisions = 5;
    DWORD clockwise = 0;
    DWORD back = 0x00FFFFFF;
    DWORD fore = 0x00FF0000;
    DWORD point = 0x000000FF;
    WORD pointWidth = 3;
    DWORD connect = 0;
    const char* face = "Arial";
    int height = -11;
};
inline CRecordBuilder& GraphShare(CRecordBuilder& b, const SGraphFields& f = {})
{
    b.Tag(0)
        .Word(f.xDivisions)
        .Word(f.yDivisions)
        .Dword(f.clockwise)
        .Dword(f.back)
        .Dword(f.fore)
        .Dword(f.point)
        .Word(f.pointWidth)
        .Dword(f.connect);
    return IndicatorFont(b, f.face, f.height);
}

// The CGraphRt share of version 2: the eight formulas.
struct SGraphFormulas
{
    SFormula xValue{26625, "$"};
    SFormula yValue{26625, "$"};
    SFormula xMin{0, "0.0"};
    SFormula yMin{0, "-0.5"};
    SFormula xMax{0, "1.0"};
    SFormula yMax{0, "0.5"};
    SFormula sample{0, "1"};
    SFormula clear{0, "0"};
};
inline CRecordBuilder& GraphRtShare(CRecordBuilder& b, const SGraphFormulas& f = {})
{
    b.Tag(2);
    for (const SFormula& formula : {f.xValue, f.yValue, f.xMin, f.yMin, f.xMax, f.yMax, f.sample, f.clear})
        RunRecord(b, formula.kind, formula.text);
    return b;
}
