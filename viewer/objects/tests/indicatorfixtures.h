// What the tests of gauges, pointers and graphs share: the object share of their records (they
// have no anchors of their own), the font record, and a surface with the stage's page.
#pragma once

#include "objecttest.h"

#include "gdi/tests/gditest.h"

// The CHyperOb share of version 8 at the rectangle, without group, anchors or turn.
inline CRecordBuilder& IndicatorObjectShare(CRecordBuilder& b, const RECT& rect)
{
    b.Tag(8).String("Ind1");
    b.Short(short(rect.left)).Short(short(rect.top)).Short(short(rect.right)).Short(short(rect.bottom));
    RunRecord(b, -1, "");         // PumpData
    RunRecord(b, -1, "");         // Click
    b.Dword(0).String("").Int(0); // cursor, tool tip, help id
    RunRecord(b, 0, "1");         // Enable
    RunRecord(b, 0, "1");         // Visible
    RunRecord(b, -1, "");         // Initialize
    b.Short(-1).Byte(0).Short(0); // no group, layer 0
    b.Double(0.0);
    b.Byte(0).String("").Byte(1); // reserved, tag text
    for (int i = 0; i < 4; ++i)
        RunRecord(b, -1, ""); // DblClick, MouseDown, MouseMove, MouseUp
    b.Byte(1);
    RunRecord(b, -1, ""); // DragOver
    RunRecord(b, -1, ""); // Drop
    return b;
}

// A font record of version 0.
inline CRecordBuilder& IndicatorFont(CRecordBuilder& b)
{
    return b.Tag(0).Int(-11).Int(400).Byte(0).Byte(0).Byte(34).String("Arial").Byte(0).Byte(3).Byte(2).Byte(
        1);
}

// Store, load into a new object of the class, store again: the same bytes.
template <class T> void ExpectStableRecord(T& object)
{
    const Bytes stored = StoreRecord(object);
    T again;
    LoadRecord(stored, again);
    EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
}

// A white surface and a stage whose page is white.
class CIndicatorSurface : public SurfaceTest
{
protected:
    explicit CIndicatorSurface(int width = 200, int height = 160) : SurfaceTest(width, height) {}
    CDC* Dc() { return CDC::FromHandle(m_dc); }
    // How many pixels of the rectangle have the colour.
    int Count(const RECT& rect, COLORREF colour) const
    {
        int n = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                n += At(x, y) == colour;
        return n;
    }
    template <class Test> int CountWhere(const RECT& rect, Test test) const
    {
        int n = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                n += test(At(x, y)) ? 1 : 0;
        return n;
    }
    CObjectStage m_stage;
};
