// Edit boxes: the imitation, printed and drawn around and under the window of a flat-framed edit.
#include "objects/editob.h"

#include "model/draw/drawroutines.h"

#include "gdi/dc.h"

CRect CEditCtrlL0::GetImitationRect()
{
    CRect rect;
    GetDeviceRect(rect, nullptr);
    NarrowForHelpHotSpot(rect, m_helpHotButton, kHelpSpotMarginEdit);
    return rect;
}

void CEditCtrlL0::DrawImitation(CDC* dc)
{
    // In logical units: the view's DC maps them through the zoom itself.
    CRect rect = GetImitationRect();
    if (rect.IsRectEmpty())
        return;
    if (m_borderDrawn != 0) {
        // Outside the frame the page shows (white on paper); the frame is a plain black line
        // in the flat look, else the sunken edge of the window's client edge.
        dc->FillSolidRect(&rect, dc->IsPrinting() ? RGB(255, 255, 255) : GetPageColor());
        if (IsFlatFramed()) {
            CRect frame = rect;
            frame.DeflateRect(1, 1);
            CBrush black(RGB(0, 0, 0));
            dc->FrameRect(&frame, &black);
        } else {
            dc->DrawEdge(&rect, EDGE_SUNKEN, BF_RECT);
        }
        rect.DeflateRect(2, 2);
        if (rect.IsRectEmpty())
            return;
    }
    COLORREF back = 0;
    GetBackColor(back);
    dc->FillSolidRect(&rect, back);
    const COLORREF oldBack = dc->SetBkColor(back);
    DrawScrollBarFrames(dc, rect, HasHorizontalScrollBar(), HasVerticalScrollBar());
    dc->SetBkColor(oldBack);

    COLORREF fore = GetSysColor(COLOR_BTNTEXT);
    if (m_useColors != 0)
        GetForeColor(fore);
    LOGFONT logFont{};
    CopyLogFont(logFont, TRUE);
    CFont font;
    CFont* oldFont = font.CreateFontIndirect(&logFont) ? dc->SelectObject(&font) : nullptr;
    const COLORREF oldColor = dc->SetTextColor(fore);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    UINT format = DT_NOPREFIX | DT_WORDBREAK | DT_EXPANDTABS;
    if (m_alignment == AlignCentre)
        format |= DT_CENTER;
    else if (m_alignment == AlignRight)
        format |= DT_RIGHT;
    rect.DeflateRect(2, 2);
    if (!rect.IsRectEmpty())
        dc->DrawText(GetWindowTextOrText(), &rect, format);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColor);
    if (oldFont != nullptr)
        dc->SelectObject(oldFont);
}
