// Fixtures of the tests of bordered rectangles, texts and pictures: their records
// (drawnrecords.h) and a surface to draw on with the view's zoom applied.
#pragma once

#include "drawnrecords.h"
#include "objecttest.h"

#include "gdi/tests/gditest.h"

#include <string>

// A surface of its own size with a DC mapped as the view maps it at the zoom: logical units
// scaled by zoom / 100.
class CDrawSurface : public SurfaceTest
{
protected:
    explicit CDrawSurface(int width = 160, int height = 160) : SurfaceTest(width, height) {}
    CDC* Dc() { return CDC::FromHandle(m_dc); }
    void SetZoom(int zoom);
    // A printing DC over the same surface.
    void SetPrinting(BOOL printing);
    void Clear(COLORREF colour = RGB(255, 255, 255));
};
