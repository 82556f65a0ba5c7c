// The label's five appearances drawn through a device context: framed text, colour spot, bar
// gauge, needle meter and nothing. The control hands over what it holds; nothing here keeps
// state between paints.
#ifndef QX_PELLINX_VALUE_LABELDRAW_H
#define QX_PELLINX_VALUE_LABELDRAW_H

#include "archive/cstring.h"
#include "gdi/dc.h"

#include <functional>

// ---- Appearances of the type library (the label's `Appearance`).
enum : int {
    kAppearanceText = 0,
    kAppearanceColorSpot = 1,
    kAppearanceGauge = 2,
    kAppearanceMeter = 3,
    kAppearanceInvisible = 4,
    kAppearanceGraphic = 5,
};

// ---- Horizontal alignments of the text (the label's `Alignment`); a stored value other
// than these draws as left.
enum : int {
    kAlignLeft = 0,
    kAlignRight = 2,
    kAlignCenter = 6,
};

// What a paint of the label needs, colours already translated to COLORREF.
struct SLabelLook
{
    int m_appearance = kAppearanceText;
    CString m_text;     // the formatted value
    double m_value = 0; // the value as a number; 0 when it is none
    int m_type = 3;     // ADDRESSTYPE
    int m_format = 0;   // FORMATTYPE
    int m_status = 0;   // _STATUS
    long m_minimum = -500;
    long m_maximum = 500;
    COLORREF m_backColor = RGB(255, 255, 255); // the effective one (ambient or BackColor)
    COLORREF m_foreColor = RGB(0, 0, 0);
    COLORREF m_colorOn = RGB(0, 255, 0);
    COLORREF m_colorOff = RGB(255, 0, 0);
    int m_borderWidth = 0;
    int m_alignment = kAlignCenter;
    CFont* m_font = nullptr; // the stock font; null keeps the device context's
};

// Draws the label in the bounds by its appearance; the invisible one draws nothing. The device
// context's colours, pen, brush and font are as they were afterwards.
void DrawLabel(CDC& dc, const CRect& bounds, const SLabelLook& look);
// The text in the fore colour and font, aligned and vertically centred, clipped to the
// rectangle; no background.
void DrawLabelText(CDC& dc, const CRect& rect, const SLabelLook& look);
// The part of a text the label shows in `width` (by `measure`): the text when it fits, else
// without its padding (blanks at its ends and, for a number, the zeros that fill it before its
// first significant digit); overflows tells that even that is wider, and is then drawn from the
// left.
CString FitLabelText(const CString& text, int width, bool number,
                     const std::function<int(const CString&)>& measure, bool& overflows);
// Width nested one-pixel frames in the colour from the rectangle inwards; the rectangle shrinks
// by the width on each side.
void DrawLabelBorder(CDC& dc, CRect& rect, int width, COLORREF color);
// The value as a whole percentage of the range Minimum..Maximum (0..100); outOfRange is set
// when the value lies outside or is not a number.
int LabelScalePosition(const SLabelLook& look, bool& outOfRange);
// A point of the logical 200 x 100 space mapped onto the rectangle.
CPoint LabelLogicalPoint(const CRect& rect, int x, int y);

#endif
