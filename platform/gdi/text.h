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

} // namespace qxgdi

#endif
