// Drawing routines the form objects share: captions with a mnemonic character, 3D boxes and
// frames, imitations of scroll bars, check boxes and radio buttons, the tab border, the ring
// sector and a 24-bit surface. Each works on the DC it is given and keeps no state.
#ifndef QX_MODEL_DRAW_DRAWROUTINES_H
#define QX_MODEL_DRAW_DRAWROUTINES_H

#include "archive/cstring.h"
#include "gdi/dc.h"

// Draw3DBox flags: sunken (a pressed button) and a black frame first (the default button).
constexpr UINT kBoxSunken = 0x0001;
constexpr UINT kBoxFramed = 0x4000;

// Removes the mnemonic markers: "&&" stands for "&", "&" before another character marks that
// character (index: its byte position in the result; the first one marked), a lone "&" at the
// end stays. index is -1 when nothing is marked.
void FindMnemonic(CString& text, int& index);
// The marked character (its code point), 0 when none.
UINT GetMnemonicChar(LPCTSTR text);
// Writes the caption without markers (ExtTextOut with the options and clip rectangle) and
// underlines the marked character one pixel below the baseline in the text colour, within the
// clip rectangle's left edge and right edge less one. The result is the text output's.
BOOL DrawTextWithMnemonic(CDC* dc, int x, int y, UINT options, const CRect* clip, LPCTSTR caption);

// The classic button box: a frame in the button-text colour with kBoxFramed; the bottom and
// right edges in button text; then sunken: darkWidth / 2 dark lines along the top and left;
// raised: max(lightWidth, darkWidth) rings, dark bottom-right lines while below darkWidth,
// light top-left lines while below lightWidth.
void Draw3DBox(CDC* dc, CRect rect, UINT flags, int lightWidth, COLORREF light, int darkWidth, COLORREF dark);
// width rings of highlight and shadow, raised (highlight top-left) or sunken.
void Draw3DFrame(CDC* dc, CRect rect, BOOL raised, int width);
// A horizontal scroll bar along the bottom and/or a vertical one along the right edge, with
// their arrows; with both, the corner square. The rectangle loses what they cover.
void DrawScrollBarFrames(CDC* dc, CRect& rect, BOOL horizontal, BOOL vertical);
// A box outline in the text colour over the window colour, with a corner-to-corner cross when set.
void DrawCheckGlyph(CDC* dc, const CRect& box, BOOL set);
// A circle in the text colour over the window colour, with a filled dot 3 pixels inside when set.
void DrawRadioGlyph(CDC* dc, const CRect& box, BOOL set);
// Swaps left and right, and top and bottom, when they are reversed.
void NormalizeRect(CRect& rect);

// The frame of a tab-shaped push button (highlight, text and shadow colours).
void DrawTabBorder(CDC* dc, CRect rect, int unused, BOOL flat);
// A ring sector filled in the colour, outlined in button text (outline set) or the colour.
// Angles in radians from the upward vertical (ComputeRingSector).
void DrawRingSector(CDC* dc, int centreX, int centreY, int innerRadius, int outerRadius, double start,
                    double end, int segments, COLORREF colour, BOOL outline);
// A bottom-up 24-bit surface selected into a new memory DC (compatible with the DC, the
// screen without one), its width the rectangle's rounded up to a multiple of 32. The image
// size, 0 when it cannot be made. The caller deletes the DC, then the bitmap.
DWORD Create24BitDibSection(CDC* dc, const CRect& rect, CDC& memoryDC, CBitmap& bitmap, void** bits);

#endif
