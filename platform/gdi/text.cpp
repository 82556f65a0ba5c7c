/* Text out: alignment to the reference point, the opaque cell, rotation by escapement,
 * clipping to a rectangle, per-character advances; extents and metrics. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/lines.h"
#include "gdi/pagevectors.h"
#include "gdi/qtpaint.h"
#include "gdi/text.h"

#include <QGuiApplication>
#include <QStringDecoder>
#include <QTextLayout>
#include <QThread>
#include <QTransform>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace qxgdi {

bool QtTextAvailable()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

namespace {

// Whether this thread's painter still exists: an application object destroyed at exit, after
// the thread's own objects, must not reach it. Trivially destructible, so it outlives them.
thread_local bool t_rowPainterGone = false;

struct RowPainter
{
    QImage rows; // over the caller's pixels, owning none
    std::unique_ptr<QPainter> painter;
    QRect clip; // the device clip set last (PainterClip)

    ~RowPainter()
    {
        Drop();
        t_rowPainterGone = true;
    }
    void Drop()
    {
        if (painter) {
            painter->end();
            painter.reset();
        }
        rows = QImage();
        clip = QRect();
    }
};

thread_local RowPainter t_rowPainter;
struct ShapedText;
thread_local std::unique_ptr<std::vector<ShapedText>> t_shaped; // below
std::atomic<bool> g_appPainterDropRegistered{false};

// Run by the application object's destructor on its thread: its fonts go with it.
void DropAppRowPainter()
{
    if (!t_rowPainterGone)
        t_rowPainter.Drop();
    t_shaped.reset();
    g_appPainterDropRegistered = false;
}

} // namespace

namespace {

// What the application's thread keeps of the toolkit's text (its painter, its glyph runs) is let
// go before the application object goes.
void DropBeforeTheApplication()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread() && !g_appPainterDropRegistered.exchange(true))
        qAddPostRoutine(DropAppRowPainter);
}

} // namespace

QPainter& PainterOnRows(const PixelView& view)
{
    RowPainter& kept = t_rowPainter;
    if (!kept.painter || kept.rows.constBits() != view.row0 || kept.rows.width() != view.width ||
        kept.rows.height() != view.height || kept.rows.bytesPerLine() != view.stride) {
        kept.Drop();
        kept.rows = QImage(view.row0, view.width, view.height, view.stride, QImage::Format_RGB32);
        kept.painter = std::make_unique<QPainter>(&kept.rows);
        DropBeforeTheApplication();
    }
    return *kept.painter;
}

QRect& PainterClip()
{
    return t_rowPainter.clip;
}

void SetPainterFont(QPainter& p, const QFont& font)
{
    if (p.font() != font)
        p.setFont(font);
}

void SetPainterPen(QPainter& p, const QColor& color)
{
    const QPen& pen = p.pen();
    if (pen.color() != color || pen.style() != Qt::SolidLine || pen.widthF() != 1 || pen.isCosmetic() ||
        pen.capStyle() != Qt::SquareCap || pen.joinStyle() != Qt::BevelJoin ||
        !pen.isSolid())
        p.setPen(color);
}

const RealisedFont* FontOf(DeviceContext& dc)
{
    if (!QtTextAvailable()) return nullptr;
    auto* font = static_cast<GdiFont*>(dc.m_state.font.get());
    int h = font->m_log.lfHeight;
    int w = font->m_log.lfWidth;
    int dh = h < 0 ? -dc.DeviceLengthY(h) : dc.DeviceLengthY(h);
    if (h != 0 && dh == 0) dh = h < 0 ? -1 : 1;
    int dw = dc.DeviceLengthX(w);
    bool antialias = dc.Format() != PixelFormat::Mono;
    // The DC keeps the last one it was given (and its font object, so that the pointer cannot
    // come to name another font): most texts of a DC are in one font at one size.
    DeviceContext::KeptFont& kept = dc.m_keptFont;
    if (kept.font.get() != font || kept.height != dh || kept.width != dw || kept.antialias != antialias) {
        kept.realised = &font->Realise(dh, dw, antialias);
        kept.font = dc.m_state.font;
        kept.height = dh;
        kept.width = dw;
        kept.antialias = antialias;
    }
    return kept.realised;
}

QString DecodeText(DeviceContext& dc, const char* text, int length)
{
    if (!text || length <= 0) return QString();
    auto* gdiFont = static_cast<GdiFont*>(dc.m_state.font.get());
    const bool symbol = gdiFont->Symbol();
    if (!symbol) {
        // ASCII, as most texts are, reads the same as UTF-8 and as Latin-1, which needs no
        // decoder and no copy of the bytes first.
        int i = 0;
        while (i < length && static_cast<unsigned char>(text[i]) < 0x80)
            ++i;
        if (i == length)
            return QString::fromLatin1(text, length);
    }
    QByteArray bytes(text, length);
    QString decoded;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    decoded = utf8.decode(bytes);
    if (utf8.hasError()) {
        decoded.clear();
        static const char16_t k1252[32] = {u'€', u'?', u'‚', u'ƒ', u'„', u'…', u'†', u'‡', u'ˆ', u'‰', u'Š',
                                           u'‹', u'Œ', u'?', u'Ž', u'?', u'?', u'‘', u'’', u'“', u'”', u'•',
                                           u'–', u'—', u'˜', u'™', u'š', u'›', u'œ', u'?', u'ž', u'Ÿ'};
        for (unsigned char c : bytes) decoded += QChar(c >= 0x80 && c < 0xA0 ? k1252[c - 0x80] : char16_t(c));
    }
    if (symbol) {
        for (QChar& c : decoded) {
            if (c.unicode() <= 0xFF) c = QChar(SymbolCharacter(gdiFont->m_log.lfFaceName, (unsigned char)c.unicode()));
        }
    }
    return decoded;
}

namespace {

QString PlainTabs(const QString& text)
{
    // The toolkit moves a tab to its next stop; here a tab is a character like any other and
    // takes the width of a space. Only DrawText's DT_EXPANDTABS and the tabbed calls widen it.
    if (!text.contains(QLatin1Char('\t')))
        return text;
    QString plain = text;
    plain.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return plain;
}

} // namespace

namespace {

/* The glyph runs of one line of text in `font`, its baseline starting at `at`. */
QList<QGlyphRun> GlyphRunsAt(const QFont& font, const QString& text, QPointF at)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return {};
    QList<QGlyphRun> runs = layout.glyphRuns();
    const QPointF shift = at - QPointF(0, line.ascent());
    for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions) p += shift;
        run.setPositions(positions);
    }
    return runs;
}

} // namespace

namespace {

/* The advances of short texts this thread measured last, by font and text: measuring shapes
 * the text, and a window measures the same texts at every paint (centred headings, labels). */
struct MeasuredText
{
    unsigned long long font = 0; // RealisedFont::serial; 0: empty
    QString text;
    int advance = 0;
};
constexpr size_t kMeasuredTexts = 256;
constexpr qsizetype kMeasuredLength = 64;
thread_local std::array<MeasuredText, kMeasuredTexts> t_measured;

int Advance(const RealisedFont& font, const QString& text)
{
    if (text.size() > kMeasuredLength) {
        QFontMetrics fm(font.font);
        return fm.horizontalAdvance(PlainTabs(text));
    }
    MeasuredText& kept = t_measured[(qHash(text) ^ size_t(font.serial)) % kMeasuredTexts];
    if (kept.font != font.serial || kept.text != text) {
        QFontMetrics fm(font.font);
        kept.advance = fm.horizontalAdvance(PlainTabs(text));
        kept.font = font.serial;
        kept.text = QString(text.constData(), text.size()); // its own copy, whatever the caller's was
    }
    return kept.advance;
}

/* The glyph runs of short level texts this thread drew last, by font and text, their baseline
 * at (0, 0): shaping a text cost about as much as drawing its glyphs, and a window draws the
 * same texts at every paint (a grid's cells, the lines of a wrapped label). Only texts of
 * left-to-right scripts without controls (below U+0590), whose runs are laid out as the
 * painter lays out a text it draws at a point. Emptied before the application object goes
 * (its fonts go with it). */
struct ShapedText
{
    unsigned long long font = 0; // RealisedFont::serial; 0: empty
    QString text;
    bool shaped = false; // seen once only: not shaped yet
    QList<QGlyphRun> runs;
};
constexpr size_t kShapedTexts = 4096;
constexpr qsizetype kShapedLength = 64;
thread_local bool t_shapedWay = true;

bool Shapeable(const QString& text)
{
    if (text.isEmpty() || text.size() > kShapedLength)
        return false;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x0590)
            return false;
    }
    return true;
}

/* The runs of `text` in the painter's font (the realised font's), shaped the second time the
 * text is drawn (a text drawn once is drawn from its characters: laying it out for its runs
 * costs more); null when not kept. */
const QList<QGlyphRun>* ShapedRuns(QPainter& p, const RealisedFont& font, const QString& text)
{
    if (!t_shaped) {
        t_shaped = std::make_unique<std::vector<ShapedText>>(kShapedTexts);
        DropBeforeTheApplication();
    }
    ShapedText& kept = (*t_shaped)[(qHash(text) ^ size_t(font.serial)) % kShapedTexts];
    if (kept.font != font.serial || kept.text != text) {
        kept.font = font.serial;
        kept.text = QString(text.constData(), text.size()); // its own copy, whatever the caller's was
        kept.shaped = false;
        kept.runs.clear();
        return nullptr;
    }
    if (kept.shaped)
        return &kept.runs;
    QTextLayout layout(text, p.font(), p.device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(p.layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    kept.runs.clear();
    if (line.isValid()) {
        kept.runs = layout.glyphRuns();
        const QPointF shift(0, -line.ascent());
        for (QGlyphRun& run : kept.runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF& at : positions)
                at += shift;
            run.setPositions(positions);
        }
    }
    kept.shaped = true;
    return &kept.runs;
}

} // namespace

void SetShapedTexts(bool on)
{
    t_shapedWay = on;
}

int TextWidth(DeviceContext& dc, const RealisedFont& font, const QString& text)
{
    return Advance(font, text) + dc.m_state.textCharExtra * int(text.size());
}

namespace {

QColor QtColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

int DrawRun(DeviceContext& dc, POINT ref, const QString& given, UINT options, const RECT* deviceRect,
            const int* dx, UINT align, const RealisedFont* known)
{
    const bool tabs = given.contains(QLatin1Char('\t'));
    const QString plain = tabs ? PlainTabs(given) : QString();
    const QString& text = tabs ? plain : given; // no copy of the caller's text
    const RealisedFont* font = known ? known : FontOf(dc);
    if (!font) return 0;
    Raster r = dc.GetRaster();
    const TEXTMETRICA& tm = font->metrics;
    // The advance is needed to place the text, for its opaque cell and for the current position.
    bool measure = (align & (TA_CENTER | TA_RIGHT | TA_UPDATECP)) || dc.m_state.bkMode == OPAQUE;
    int width = 0;
    if (dx) {
        for (qsizetype i = 0; i < text.size(); ++i) width += dx[i];
    } else if (measure) {
        width = TextWidth(dc, *font, text);
    } else {
        width = int(tm.tmMaxCharWidth) * int(text.size()); // a bound for the area (the font's maxWidth)
    }
    int ox = 0, oy = 0;
    if ((align & TA_CENTER) == TA_CENTER) ox = -width / 2;
    else if (align & TA_RIGHT) ox = -width;
    if ((align & TA_BASELINE) == TA_BASELINE) oy = -tm.tmAscent;
    else if (align & TA_BOTTOM) oy = -tm.tmHeight;

    // A raster face cannot turn: its text stays level, as its metrics say.
    auto* gdiFont = static_cast<GdiFont*>(dc.m_state.font.get());
    double angle = (tm.tmPitchAndFamily & TMPF_VECTOR) ? gdiFont->m_log.lfEscapement / 10.0 : 0.0;
    QTransform toDevice;
    toDevice.translate(ref.x, ref.y);
    toDevice.rotate(-angle);
    QRect cell(ox, oy, width, tm.tmHeight);

    if (deviceRect && (options & ETO_OPAQUE)) {
        FillDeviceRect(r, *deviceRect, dc.SolidPaint(dc.m_state.bkColor, r.view.format));
        r = dc.GetRaster();
    }
    Raster clipped = r;
    std::vector<QRect> rects;
    QRegion region;
    if (deviceRect && (options & ETO_CLIPPED)) {
        QRect box(QPoint(deviceRect->left, deviceRect->top), QPoint(deviceRect->right - 1, deviceRect->bottom - 1));
        box = box.normalized().translated(r.offX, r.offY);
        if (!r.single.isEmpty() && !r.vectors) {
            // The DC's clip is one rectangle (a window's, a cell's): so is its part in the box,
            // with no region made and set for each text (a grid draws hundreds a paint).
            clipped.single = r.single & box;
            clipped.clip = nullptr;
            clipped.region = nullptr;
            clipped.valid = !clipped.single.isEmpty();
        } else {
            region = *r.region & box;
            rects.assign(region.begin(), region.end());
            clipped.clip = &rects;
            clipped.region = &region;
            clipped.single = QRect(); // the region's way
            clipped.valid = !rects.empty();
        }
    }
    QRect bounds = toDevice.mapRect(cell).adjusted(-2, -2, 2, 2);
    bool opaque = dc.m_state.bkMode == OPAQUE;
    COLORREF fore = dc.m_state.textColor, back = dc.m_state.bkColor;
    if (clipped.vectors) {
        // A printer page: glyph runs laid out once, drawn on the page and kept for its vectors,
        // so that both show the same glyphs at the same places.
        PageVectors::Text item;
        item.color = QtColor(fore);
        if (opaque) {
            item.opaque = cell;
            item.opaqueColor = QtColor(back);
        }
        if (!dx && dc.m_state.textCharExtra == 0) {
            item.runs = GlyphRunsAt(font->font, text, QPointF(ox, oy + tm.tmAscent));
        } else {
            int x = ox;
            for (qsizetype i = 0; i < text.size(); ++i) {
                item.runs += GlyphRunsAt(font->font, text.mid(i, 1), QPointF(x, oy + tm.tmAscent));
                x += dx ? dx[i] : QFontMetrics(font->font).horizontalAdvance(text.at(i)) + dc.m_state.textCharExtra;
            }
        }
        bool whole = clipped.valid && clipped.clip->size() == 1 &&
                     clipped.clip->front() == QRect(0, 0, clipped.view.width, clipped.view.height);
        if (clipped.valid && !whole) item.clip = *clipped.region;
        PageVectors* vectors = clipped.vectors;
        PaintWithQt(clipped, bounds, toDevice, [&](QPainter& p) {
            item.transform = p.worldTransform();
            if (item.opaque) p.fillRect(*item.opaque, item.opaqueColor);
            p.setPen(item.color);
            for (const QGlyphRun& run : item.runs) p.drawGlyphRun(QPointF(0, 0), run);
            vectors->AddText(std::move(item));
        });
        return width;
    }
    // Level text is drawn at its device place under the painter's transform of the surface, which
    // then stays as it is from one text to the next (the same pixels: the glyphs' places are
    // the same whole-pixel translations); turned text under its own transform.
    const bool level = angle == 0;
    const int at = level ? ref.x : 0, atY = level ? ref.y : 0;
    PaintWithQt(clipped, bounds, level ? QTransform() : toDevice, [&](QPainter& p) {
        if (opaque) p.fillRect(cell.translated(at, atY), QtColor(back));
        SetPainterFont(p, font->font);
        SetPainterPen(p, QtColor(fore));
        if (!dx && dc.m_state.textCharExtra == 0) {
            const QPointF baseline(at + ox, atY + oy + tm.tmAscent);
            // Kept runs give the painter's own pixels, but for the underline and strike-out lines
            // of runs under a translation, which the painter places otherwise.
            const bool lines = font->font.underline() || font->font.strikeOut();
            if (level && t_shapedWay && (!lines || p.worldTransform().isIdentity()) && Shapeable(text)) {
                if (const QList<QGlyphRun>* runs = ShapedRuns(p, *font, text)) {
                    for (const QGlyphRun& run : *runs)
                        p.drawGlyphRun(baseline, run);
                    return;
                }
            }
            p.drawText(baseline, text);
            return;
        }
        int x = ox;
        for (qsizetype i = 0; i < text.size(); ++i) {
            p.drawText(QPointF(at + x, atY + oy + tm.tmAscent), text.mid(i, 1));
            x += dx ? dx[i] : QFontMetrics(font->font).horizontalAdvance(text.at(i)) + dc.m_state.textCharExtra;
        }
    });
    return width;
}

} // namespace qxgdi

using namespace qxgdi;

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT length, const INT* dx)
{
    auto dc = DcOf(hdc);
    if (!dc) return FALSE;
    if (length > 0 && !text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dc->m_recording) {
        std::string keptText(text ? text : "", length);
        std::optional<RECT> keptRect;
        if (rect) keptRect = *rect;
        std::vector<INT> keptDx;
        if (dx) keptDx.assign(dx, dx + length);
        dc->Record([=](HDC t) {
            ExtTextOutA(t, x, y, options, keptRect ? &*keptRect : nullptr, keptText.data(), UINT(keptText.size()),
                        keptDx.empty() ? nullptr : keptDx.data());
        });
    }
    bool updateCp = dc->m_state.textAlign & TA_UPDATECP;
    POINT logical = updateCp ? dc->m_state.position : POINT{x, y};
    RECT deviceRect{};
    if (rect) deviceRect = dc->ToDevice(*rect);
    if (rect) {
        if (deviceRect.left > deviceRect.right) std::swap(deviceRect.left, deviceRect.right);
        if (deviceRect.top > deviceRect.bottom) std::swap(deviceRect.top, deviceRect.bottom);
    }
    QString decoded = DecodeText(*dc, text, int(length));
    std::vector<int> deviceDx;
    if (dx) {
        // lpDx gives one advance per byte of the text; a multi-byte character takes the sum.
        std::string_view bytes(text, length);
        size_t i = 0;
        while (i < bytes.size()) {
            size_t n = 1;
            unsigned char c = (unsigned char)bytes[i];
            if (c >= 0xF0) n = 4;
            else if (c >= 0xE0) n = 3;
            else if (c >= 0xC0) n = 2;
            int sum = 0;
            for (size_t k = 0; k < n && i + k < bytes.size(); ++k) sum += dx[i + k];
            deviceDx.push_back(dc->DeviceLengthX(sum));
            i += n;
        }
        deviceDx.resize(size_t(decoded.size()), 0);
    }
    if (decoded.isEmpty()) {
        if (rect && (options & ETO_OPAQUE)) {
            Raster r = dc->GetRaster();
            FillDeviceRect(r, deviceRect, dc->SolidPaint(dc->m_state.bkColor, r.view.format));
        }
        return TRUE;
    }
    if (!QtTextAvailable()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int width = DrawRun(*dc, dc->ToDevice(logical), decoded, options, rect ? &deviceRect : nullptr,
                        dx ? deviceDx.data() : nullptr, dc->m_state.textAlign);
    if (updateCp) {
        UINT align = dc->m_state.textAlign;
        int advance = dc->LogicalLengthX(width);
        if ((align & TA_CENTER) == TA_CENTER) advance = 0;
        else if (align & TA_RIGHT) advance = -advance;
        dc->m_state.position.x += advance;
    }
    return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length)
{
    if (length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutA(hdc, x, y, 0, nullptr, text, UINT(length), nullptr);
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size)
{
    auto dc = DcOf(hdc);
    if (!dc || !size || length < 0 || (length > 0 && !text)) return FALSE;
    const RealisedFont* font = FontOf(*dc);
    if (!font) return FALSE;
    QString decoded = DecodeText(*dc, text, length);
    size->cx = dc->LogicalLengthX(decoded.isEmpty() ? 0 : TextWidth(*dc, *font, decoded));
    size->cy = dc->LogicalLengthY(font->metrics.tmHeight);
    return TRUE;
}

BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA metrics)
{
    auto dc = DcOf(hdc);
    if (!dc || !metrics) return FALSE;
    const RealisedFont* font = FontOf(*dc);
    if (!font) return FALSE;
    *metrics = font->metrics;
    // Reported in logical units, as every length of the DC.
    if (dc->m_state.mapMode != MM_TEXT) {
        LONG* ys[] = {&metrics->tmHeight, &metrics->tmAscent, &metrics->tmDescent, &metrics->tmInternalLeading,
                      &metrics->tmExternalLeading};
        for (LONG* v : ys) *v = dc->LogicalLengthY(*v);
        metrics->tmAveCharWidth = dc->LogicalLengthX(metrics->tmAveCharWidth);
        metrics->tmMaxCharWidth = dc->LogicalLengthX(metrics->tmMaxCharWidth);
    }
    return TRUE;
}
