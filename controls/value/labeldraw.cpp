#include "value/labeldraw.h"

void DrawLabel(CDC&, const CRect&, const SLabelLook&) {}

void DrawLabelText(CDC&, const CRect&, const SLabelLook&) {}

void DrawLabelBorder(CDC&, CRect& rect, int width, COLORREF)
{
    rect.DeflateRect(width, width);
}

int LabelScalePosition(const SLabelLook&, bool& outOfRange)
{
    outOfRange = false;
    return 0;
}

CPoint LabelLogicalPoint(const CRect& rect, int x, int y)
{
    return CPoint(rect.left + rect.Width() * x / 200, rect.top + rect.Height() * y / 100);
}
