/* What a printer page draws, kept beside its pixels as vectors: solid rectangles and glyph runs
 * in the page's pixels, in drawing order. A page whose drawing the list holds whole goes to a PDF
 * file or a printer as vectors (text stays text: a page of a list is a few kilobytes, where its
 * picture took most of a megabyte); any other page goes as its picture. Whether the list holds
 * the page whole is not assumed: the list is played on a white page of its own and must give the
 * page's pixels exactly. Internal to the drawing layer. */
#ifndef QX_GDI_PAGEVECTORS_H
#define QX_GDI_PAGEVECTORS_H

#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qxgdi {

class PageVectors
{
public:
    /* Glyphs drawn as DrawRun draws them: the opaque cell first, then the runs in the colour. */
    struct Text {
        QTransform transform;        /* text coordinates to page pixels */
        std::optional<QRegion> clip; /* page pixels; none: nothing clipped */
        std::optional<QRect> opaque; /* text coordinates */
        QColor opaqueColor;
        QColor color;
        QList<QGlyphRun> runs; /* text coordinates */
    };

    /* A solid rectangle of page pixels in 0xRRGGBB; rows of one width and colour that follow
     * each other become one rectangle. */
    void Fill(const QRect& rect, uint32_t rgb);
    void AddText(Text text);
    /* Something was drawn that the list cannot hold: the page goes as its picture. */
    void Spoil() { m_spoiled = true; }
    bool Spoiled() const { return m_spoiled; }
    /* Draws the list on `p`, whose units are the page's pixels. */
    void Play(QPainter& p) const;
    /* Whether the list, played on a white page, gives exactly `page` (32-bit pixels). `scratch`
     * is reused from one page to the next. */
    bool Matches(const QImage& page, QImage& scratch) const;

private:
    struct Item {
        QRect rect; /* a fill, or the bounds of a text */
        uint32_t rgb = 0;
        int text = -1; /* index in m_texts, or -1 for a fill */
    };
    struct RowKey {
        int left, right;
        uint32_t rgb;
        bool operator==(const RowKey&) const = default;
    };
    struct RowKeyHash {
        size_t operator()(const RowKey& k) const
        {
            return (size_t(uint32_t(k.left)) * 0x9E3779B1u) ^ (size_t(uint32_t(k.right)) << 20) ^ k.rgb;
        }
    };
    /* Whether an item after `index` covers part of `rect`, looking at no more than a few. */
    bool CoveredAfter(size_t index, const QRect& rect) const;

    std::vector<Item> m_items;
    std::vector<Text> m_texts;
    std::unordered_map<RowKey, size_t, RowKeyHash> m_lastOfRow;
    bool m_spoiled = false;
};

} // namespace qxgdi

#endif
