// What the tests of gauges, pointers and graphs share: their records (indicatorrecords.h), a
// round trip, and a surface with the stage's page.
#pragma once

#include "indicatorrecords.h"
#include "objecttest.h"

#include "gdi/tests/gditest.h"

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
