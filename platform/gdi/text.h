/* Text over a DC: the realised font, decoding, measuring and drawing runs of text.
 * Internal to the drawing layer. */
#ifndef QX_GDI_TEXT_H
#define QX_GDI_TEXT_H

#include "gdi/devicecontext.h"
#include "gdi/fonts.h"

#include <QString>

namespace qxgdi {

/* The selected font at the DC's device size; null without a Qt application object. */
const RealisedFont* FontOf(DeviceContext& dc);
/* The characters of UTF-8 text (a symbol font's codes through its table). Bytes that are not
 * UTF-8 are taken as Windows-1252 codes. */
QString DecodeText(DeviceContext& dc, const char* text, int length);
/* Advance of the text in device pixels with the DC's character extra. */
int TextWidth(DeviceContext& dc, const RealisedFont& font, const QString& text);
/* Draws a run at a device reference point placed by `align` (TA_ flags), rotated by the
 * font's escapement, over an opaque cell in OPAQUE mode. ETO_OPAQUE fills `deviceRect` with
 * the background colour, ETO_CLIPPED clips to it. `dx` gives each character's advance in
 * device pixels (null: the font's). Returns the run's advance when the alignment, an opaque
 * cell or TA_UPDATECP needed it measured (else a bound of it). `font`: FontOf(dc) when the caller
 * has it (the lines of DrawText). */
int DrawRun(DeviceContext& dc, POINT ref, const QString& text, UINT options, const RECT* deviceRect,
            const int* dx, UINT align, const RealisedFont* font = nullptr);

/* Tests: false sends this thread's DrawText calls the general way (the text split into lines
 * and laid out) even when the text is one line as it stands, to compare the two. */
QX_EXPORT void SetOneLineDrawText(bool on);
/* Tests: false makes this thread's level texts drawn by the painter from their characters
 * (shaped at every call) instead of from the glyph runs kept for them, to compare the two. */
QX_EXPORT void SetShapedTexts(bool on);

} // namespace qxgdi

#endif
