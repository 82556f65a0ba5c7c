/* Drawing with QPainter onto a DC's pixels, for what Qt draws as GDI does (glyphs).
 * Internal to the drawing layer. */
#ifndef QX_GDI_QTPAINT_H
#define QX_GDI_QTPAINT_H

#include "gdi/devicecontext.h"

#include <QPainter>

namespace qxgdi {

/* Whether a Qt application object exists, without which Qt cannot draw text. */
bool QtTextAvailable();
/* A painter over 32-bit rows, kept active per thread from one call to the next while the rows
 * stay the same: beginning a painter, and finding its font's engine again for a new painter's
 * font, cost more than drawing a short text (a grid's cells). Its state is what the last user
 * left: a user sets the transform, the clip, the pen and (with SetPainterFont) the font it
 * draws with. Ended when other rows are painted, when the thread ends, and for the application's
 * thread before the application object goes. */
QPainter& PainterOnRows(const PixelView& view);
/* Sets the font unless the painter already draws with one equal to it: setting a font makes a
 * new font of the painter's own, whose engine Qt then looks up again. */
void SetPainterFont(QPainter& p, const QFont& font);

/* Runs `draw` with a QPainter over the raster's pixels in device coordinates, clipped: on the
 * pixels themselves when they are 32-bit top-down rows (with the thread's kept painter), else
 * on a 32-bit copy of `area` (device coordinates) that is written back through the clip. */
template <class F> void PaintWithQt(const Raster& r, QRect area, F draw)
{
    if (!r.valid) return;
    QRect surfaceArea = area.translated(r.offX, r.offY) & QRect(0, 0, r.view.width, r.view.height);
    surfaceArea &= r.region->boundingRect();
    if (surfaceArea.isEmpty()) return;
    if (r.view.format == PixelFormat::Rgb32 && r.view.stride > 0) {
        QPainter& p = PainterOnRows(r.view);
        p.resetTransform();
        bool whole = r.clip->size() == 1 && r.clip->front() == QRect(0, 0, r.view.width, r.view.height);
        if (whole)
            p.setClipping(false);
        else
            p.setClipRegion(*r.region);
        p.translate(r.offX, r.offY);
        draw(p);
        return;
    }
    QImage copy(surfaceArea.size(), QImage::Format_RGB32);
    for (int y = 0; y < copy.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            uint32_t v = r.view.Get(surfaceArea.x() + x, surfaceArea.y() + y);
            if (r.view.format == PixelFormat::Mono) v = v ? 0xFFFFFF : 0;
            row[x] = v | 0xFF000000u;
        }
    }
    {
        QPainter p(&copy);
        p.setClipRegion(r.region->translated(-surfaceArea.x(), -surfaceArea.y()));
        p.translate(r.offX - surfaceArea.x(), r.offY - surfaceArea.y());
        draw(p);
    }
    for (const QRect& c : *r.clip) {
        QRect part = c & surfaceArea;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* row = reinterpret_cast<const uint32_t*>(copy.constScanLine(y - surfaceArea.y()));
            for (int x = part.left(); x <= part.right(); ++x) {
                uint32_t v = row[x - surfaceArea.x()] & 0xFFFFFF;
                r.view.Put(x, y, DeviceValue(r.view.format, ColorOfValue(v)));
            }
        }
    }
}

} // namespace qxgdi

#endif
