/* Drawing with QPainter onto a DC's pixels, for what Qt draws as GDI does (glyphs).
 * Internal to the drawing layer. */
#ifndef QX_GDI_QTPAINT_H
#define QX_GDI_QTPAINT_H

#include "gdi/devicecontext.h"

#include <QPainter>

#include <cmath>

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
/* The clip PaintWithQt set last on that painter, in device pixels: the whole rows when it
 * clips nothing, a null rectangle when unknown (a region, a new painter). */
QRect& PainterClip();
/* Sets the font unless the painter already draws with one equal to it: setting a font makes a
 * new font of the painter's own, whose engine Qt then looks up again. */
void SetPainterFont(QPainter& p, const QFont& font);
/* Sets a pen of `color` (QPen(color): the only pens a kept painter is given) unless the
 * painter has it: a new pen makes the painter set its pen up again for the next text. */
void SetPainterPen(QPainter& p, const QColor& color);

/* Runs `draw` with a QPainter over the raster's pixels, clipped, its world transform `device`
 * followed by the surface's offset (so `draw` works in device coordinates moved by `device`):
 * on the pixels themselves when they are 32-bit top-down rows (with the thread's kept painter),
 * else on a 32-bit copy of `area` (device coordinates) that is written back through the clip.
 * The clip is `single` when that is not empty (its `clip` and `region` then need not be set),
 * else the region. */
template <class F> void PaintWithQt(const Raster& r, QRect area, const QTransform& device, F draw)
{
    if (!r.valid) return;
    const bool single = !r.single.isEmpty();
    QRect surfaceArea = area.translated(r.offX, r.offY) & QRect(0, 0, r.view.width, r.view.height);
    surfaceArea &= single ? r.single : r.region->boundingRect();
    if (surfaceArea.isEmpty()) return;
    if (r.view.format == PixelFormat::Rgb32 && r.view.stride > 0) {
        QPainter& p = PainterOnRows(r.view);
        QRect& kept = PainterClip();
        const QRect all(0, 0, r.view.width, r.view.height);
        if (single ? r.single == all : r.clip->size() == 1 && r.clip->front() == all) {
            if (kept != all)
                p.setClipping(false);
            kept = all;
        } else if (single && kept == r.single) {
            // Clipped as the last text was (the lines of one DrawText).
        } else {
            // The clip is given in the painter's coordinates. Under the whole-pixel translation
            // the last user left (a level text's) the rectangle is moved back by it instead:
            // each change of the transform makes the painter set its pen up again.
            const QTransform& now = p.worldTransform();
            const bool moved = single && now.type() <= QTransform::TxTranslate && std::abs(now.dx()) < 1e9 &&
                               std::abs(now.dy()) < 1e9 && now.dx() == int(now.dx()) && now.dy() == int(now.dy());
            if (!moved)
                p.resetTransform();
            if (single)
                p.setClipRect(moved ? r.single.translated(-int(now.dx()), -int(now.dy())) : r.single);
            else
                p.setClipRegion(*r.region);
            kept = single ? r.single : QRect();
        }
        const QTransform world = device * QTransform::fromTranslate(r.offX, r.offY);
        if (p.worldTransform() != world)
            p.setTransform(world);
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
        if (single)
            p.setClipRect(r.single.translated(-surfaceArea.x(), -surfaceArea.y()));
        else
            p.setClipRegion(r.region->translated(-surfaceArea.x(), -surfaceArea.y()));
        p.setTransform(device * QTransform::fromTranslate(r.offX - surfaceArea.x(), r.offY - surfaceArea.y()));
        draw(p);
    }
    auto writeBack = [&](const QRect& c) {
        QRect part = c & surfaceArea;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* row = reinterpret_cast<const uint32_t*>(copy.constScanLine(y - surfaceArea.y()));
            for (int x = part.left(); x <= part.right(); ++x) {
                uint32_t v = row[x - surfaceArea.x()] & 0xFFFFFF;
                r.view.Put(x, y, DeviceValue(r.view.format, ColorOfValue(v)));
            }
        }
    };
    if (single) {
        writeBack(r.single);
        return;
    }
    for (const QRect& c : *r.clip)
        writeBack(c);
}

} // namespace qxgdi

#endif
