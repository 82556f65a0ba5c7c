/* A printer page's drawing as vectors (pagevectors.h). */
#include "gdi/pagevectors.h"

#include <cstring>

namespace qxgdi {

namespace {

/* Items looked back over when a row would extend an earlier rectangle: a line drawn pixel by
 * pixel extends the last item; beyond a few, a new rectangle costs less than the search. */
constexpr size_t kLookBack = 32;

} // namespace

bool PageVectors::CoveredAfter(size_t index, const QRect& rect) const
{
    if (m_items.size() - index - 1 > kLookBack) return true;
    for (size_t i = index + 1; i < m_items.size(); ++i) {
        if (m_items[i].rect.intersects(rect)) return true;
    }
    return false;
}

void PageVectors::Fill(const QRect& rect, uint32_t rgb)
{
    if (rect.isEmpty()) return;
    rgb &= 0xFFFFFFu;
    const RowKey key{rect.left(), rect.right(), rgb};
    auto found = m_lastOfRow.find(key);
    if (found != m_lastOfRow.end()) {
        Item& last = m_items[found->second];
        // The rows just below it, with nothing drawn since over the new rows: the same picture
        // in one rectangle.
        if (last.rect.bottom() + 1 == rect.top() && !CoveredAfter(found->second, rect)) {
            last.rect.setBottom(rect.bottom());
            return;
        }
    }
    m_items.push_back(Item{rect, rgb, -1});
    m_lastOfRow[key] = m_items.size() - 1;
}

void PageVectors::AddText(Text text)
{
    QRectF bounds;
    for (const QGlyphRun& run : text.runs) bounds |= run.boundingRect();
    if (text.opaque) bounds |= QRectF(*text.opaque);
    QRect area = text.transform.mapRect(bounds).toAlignedRect().adjusted(-2, -2, 2, 2);
    if (text.clip) area &= text.clip->boundingRect();
    m_items.push_back(Item{area, 0, int(m_texts.size())});
    m_texts.push_back(std::move(text));
}

void PageVectors::Play(QPainter& p) const
{
    for (const Item& item : m_items) {
        if (item.text < 0) {
            p.fillRect(item.rect, QColor(QRgb(item.rgb)));
            continue;
        }
        const Text& text = m_texts[size_t(item.text)];
        p.save();
        if (text.clip) p.setClipRegion(*text.clip);
        p.setTransform(text.transform, true);
        if (text.opaque) p.fillRect(*text.opaque, text.opaqueColor);
        p.setPen(text.color);
        for (const QGlyphRun& run : text.runs) p.drawGlyphRun(QPointF(0, 0), run);
        p.restore();
    }
}

bool PageVectors::Matches(const QImage& page, QImage& scratch) const
{
    if (m_spoiled || page.format() != QImage::Format_RGB32) return false;
    if (scratch.size() != page.size() || scratch.format() != QImage::Format_RGB32)
        scratch = QImage(page.size(), QImage::Format_RGB32);
    if (scratch.isNull()) return false;
    scratch.fill(0xFFFFFFFFu);
    {
        QPainter p(&scratch);
        Play(p);
    }
    const size_t bytes = size_t(page.width()) * 4;
    for (int y = 0; y < page.height(); ++y) {
        if (std::memcmp(page.constScanLine(y), scratch.constScanLine(y), bytes) != 0) return false;
    }
    return true;
}

} // namespace qxgdi
