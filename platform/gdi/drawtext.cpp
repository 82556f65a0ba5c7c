/* Formatted text (DrawText): lines, word breaks, tabs, the prefix character, ellipses,
 * alignment, vertical centring and measuring; the font calls and the remaining extents. */
#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/winerror.h"
#include "gdi/lines.h"
#include "gdi/text.h"

#include <QFontMetricsF>
#include <QStringDecoder>
#include <QTextLayout>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qxgdi {

namespace {

/* One line of DrawText: its characters, the index of its underlined prefix character, and
 * where each character came from in the caller's text (one more entry for the line's end). */
struct TextLine {
    QString text;
    int prefix = -1;
    std::vector<qsizetype> source;
};

/* A part of the caller's text [from, to) that an ellipsis replaced. */
struct Cut
{
    qsizetype from, to;
};

struct Layout {
    DeviceContext& dc;
    const RealisedFont& font;
    UINT format;
    int tabWidth;
};

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

/* The characters [from, to) of a line, with their sources and prefix. */
TextLine Slice(const TextLine& line, qsizetype from, qsizetype to)
{
    TextLine part;
    part.text = line.text.mid(from, to - from);
    part.source.assign(line.source.begin() + from, line.source.begin() + to + 1);
    if (line.prefix >= from && line.prefix < to)
        part.prefix = int(line.prefix - from);
    return part;
}

/* Removes prefix markers: "&&" is one "&", "&x" underlines x, a final "&" stays. `source`
 * holds where each character of s came from, and its end. */
TextLine StripPrefix(const QString& s, const std::vector<qsizetype>& source, UINT format)
{
    TextLine line;
    if (format & DT_NOPREFIX) {
        line.text = s;
        line.source = source;
        return line;
    }
    if (!s.contains(QLatin1Char('&'))) {
        // No marker: the line is the text as it is (not copied a character at a time).
        line.text = s;
        line.source = source;
        return line;
    }
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
            ++i;
            if (s[i] != QLatin1Char('&') && line.prefix < 0 && !(format & DT_HIDEPREFIX)) {
                line.prefix = int(line.text.size());
            }
        }
        line.text += s[i];
        line.source.push_back(source[size_t(i)]);
    }
    line.source.push_back(source.back());
    return line;
}

int TabbedWidth(const Layout& l, const QString& s)
{
    if (!(l.format & DT_EXPANDTABS) || !s.contains(QLatin1Char('\t'))) return TextWidth(l.dc, l.font, s);
    QStringList parts = s.split(QLatin1Char('\t'));
    int x = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        x += TextWidth(l.dc, l.font, parts[i]);
        if (i + 1 < parts.size()) x = (x / l.tabWidth + 1) * l.tabWidth;
    }
    return x;
}

/* The widths of runs [start, end) of one paragraph, found once for the whole: measuring every
 * candidate line on its own made wrapping cost the square of the paragraph's length. Runs
 * start after a blank and end before one. Without kerning, a run of ASCII characters is as
 * wide as their advances together (exact sums of the font's fixed-point advances, rounded as a
 * whole run is); other Latin, Greek and Cyrillic text is laid out once and a run is the
 * distance between its ends. Tabs to expand, control characters and scripts that shape across
 * words are measured run by run. */
class RunWidths
{
public:
    RunWidths(const Layout& l, const QString& s) : m_l(l), m_s(s)
    {
        bool ascii = true;
        for (QChar c : s) {
            bool plainTab = c == QLatin1Char('\t') && !(l.format & DT_EXPANDTABS);
            if ((c.unicode() < 0x20 && !plainTab) || c.unicode() >= 0x0590)
                return;
            ascii = ascii && c.unicode() < 0x7F;
        }
        QString plain = s;
        plain.replace(QLatin1Char('\t'), QLatin1Char(' ')); // as TextWidth measures a tab
        if (ascii) {
            // The font's advances, asked when it was realised (printable characters only:
            // controls and DEL took the other way above, a plain tab is a space by now).
            const std::array<qreal, 0x80>& advance = l.font.asciiAdvance;
            m_x.assign(size_t(s.size()) + 1, 0);
            for (qsizetype i = 0; i < plain.size(); ++i)
                m_x[size_t(i) + 1] = m_x[size_t(i)] + advance[plain[i].unicode()];
            return;
        }
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        m_layout.emplace(plain, l.font.font);
        m_layout->setTextOption(option);
        m_layout->beginLayout();
        m_line = m_layout->createLine();
        m_layout->endLayout();
        if (!m_line.isValid()) {
            m_layout.reset();
            return;
        }
        m_x.assign(size_t(s.size()) + 1, -1); // found as asked: only the blanks' places are
    }

    int operator()(qsizetype start, qsizetype end) const
    {
        if (m_x.empty())
            return TabbedWidth(m_l, m_s.mid(start, end - start));
        return qRound(X(end) - X(start)) + m_l.dc.m_state.textCharExtra * int(end - start);
    }

private:
    const Layout& m_l;
    const QString& m_s;
    std::optional<QTextLayout> m_layout;
    QTextLine m_line;
    mutable std::vector<qreal> m_x; // x at each index; -1 where not yet asked of the layout

    qreal X(qsizetype i) const
    {
        qreal& x = m_x[size_t(i)];
        if (x < 0)
            x = m_line.cursorToX(int(i));
        return x;
    }
};

/* Breaks a paragraph into lines no wider than `width` before a space or a tab; a word wider
 * than the line stands alone (broken inside only for DT_EDITCONTROL). The blanks where a line
 * breaks belong to neither line. */
void WrapParagraph(const Layout& l, const TextLine& para, int width, std::vector<TextLine>& out)
{
    const QString& s = para.text;
    const RunWidths runWidth(l, s);
    qsizetype start = 0;
    while (true) {
        if (runWidth(start, s.size()) <= width) {
            out.push_back(Slice(para, start, s.size()));
            return;
        }
        // The longest run from `start` that fits, ending before a blank.
        qsizetype best = -1;
        for (qsizetype i = start + 1; i <= s.size(); ++i) {
            if (i < s.size() && !IsBlank(s[i]))
                continue;
            if (runWidth(start, i) > width) break;
            best = i;
        }
        if (best < 0) {
            // No blank fits: the first word overflows, or is cut where it reaches the edge.
            qsizetype end = start;
            while (end < s.size() && !IsBlank(s[end]))
                ++end;
            if (l.format & DT_EDITCONTROL) {
                end = start + 1;
                while (end < s.size() && TabbedWidth(l, s.mid(start, end + 1 - start)) <= width) ++end;
            }
            best = end;
        }
        out.push_back(Slice(para, start, best));
        start = best;
        while (start < s.size() && IsBlank(s[start]))
            ++start;
        if (start >= s.size()) return;
    }
}

/* Shortens a line to `width` with "...": at its end, at a word, or in the middle of a path.
 * Gives the part of the caller's text that the dots stand for. */
std::optional<Cut> Ellipsise(const Layout& l, TextLine& line, int width)
{
    if (TabbedWidth(l, line.text) <= width)
        return std::nullopt;
    const QString dots = QStringLiteral("...");
    qsizetype keep = line.text.size(), tail = line.text.size();
    if (l.format & DT_PATH_ELLIPSIS) {
        qsizetype slash = std::max(line.text.lastIndexOf(QLatin1Char('\\')), line.text.lastIndexOf(QLatin1Char('/')));
        if (slash > 0) {
            tail = slash;
            keep = slash;
            while (keep > 0 && TabbedWidth(l, line.text.left(keep) + dots + line.text.mid(tail)) > width)
                --keep;
        }
    }
    if (tail == line.text.size()) {
        while (keep > 0 && TabbedWidth(l, line.text.left(keep) + dots) > width) {
            --keep;
            if (l.format & DT_WORD_ELLIPSIS) {
                qsizetype space = line.text.left(keep).lastIndexOf(QLatin1Char(' '));
                if (space > 0)
                    keep = space;
            }
        }
    }
    // The dots follow the last character kept, before any prefix marker after it.
    Cut cut{keep > 0 ? line.source[size_t(keep - 1)] + 1 : line.source[0], line.source[size_t(tail)]};
    if (line.prefix >= keep || tail < line.text.size())
        line.prefix = -1;
    line.text = line.text.left(keep) + dots + line.text.mid(tail);
    line.source.clear(); // laid out: no longer needed
    return cut;
}

/* The caller's text split at its line breaks (CR LF, CR or LF), or made one line with the
 * breaks left out, each character with its place in the text. */
std::vector<std::pair<QString, std::vector<qsizetype>>> Paragraphs(const QString& text, bool single)
{
    std::vector<std::pair<QString, std::vector<qsizetype>>> out(1);
    // Each stretch between breaks is taken whole: copying a character at a time cost more than
    // laying the text out.
    auto take = [&](qsizetype from, qsizetype to) {
        out.back().first += QStringView(text).mid(from, to - from);
        for (qsizetype k = from; k < to; ++k)
            out.back().second.push_back(k);
    };
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        take(from, i);
        from = i + 1;
        if (single)
            continue;
        out.back().second.push_back(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            from = ++i + 1;
        if (i + 1 < text.size())
            out.emplace_back(); // a final line break opens no line
    }
    if (from == 0 && out.size() == 1)
        out.back().first = text; // no break: the text itself, shared
    else
        out.back().first += QStringView(text).mid(from);
    for (qsizetype k = from; k < text.size(); ++k)
        out.back().second.push_back(k);
    if (out.back().second.size() == size_t(out.back().first.size()))
        out.back().second.push_back(text.size());
    return out;
}

// Tests: false sends this thread's DrawText calls the general way, to compare the two.
thread_local bool t_oneLineWay = true;

/* A text that is one line as it stands (no line break, no prefix marker, no tab to expand,
 * nothing to wrap or cut with an ellipsis) drawn or measured as the general way below draws
 * its one line, without splitting it and copying it character by character with the sources
 * of its characters. Most texts are such a line: a grid's cells, labels, buttons. Nothing
 * when the text needs the general way. */
std::optional<int> OneLine(const Layout& l, const QString& text, RECT& r, int lineHeight)
{
    const UINT format = l.format;
    for (QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
            (c == QLatin1Char('&') && !(format & DT_NOPREFIX)) ||
            (c == QLatin1Char('\t') && (format & DT_EXPANDTABS)))
            return std::nullopt;
    }
    const int width = r.right - r.left;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && RunWidths(l, text)(0, text.size()) > width)
        return std::nullopt; // WrapParagraph's test for a paragraph that fits whole
    // Measured once, and only where the line needs it: each measure shapes the text.
    std::optional<int> measured;
    auto lineWidth = [&] {
        if (!measured)
            measured = TextWidth(l.dc, l.font, text);
        return *measured;
    };
    if ((format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) && lineWidth() > width)
        return std::nullopt;
    if (format & DT_CALCRECT) {
        r.right = r.left + lineWidth();
        r.bottom = r.top + lineHeight;
        return lineHeight;
    }
    int y = r.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = r.top + ((r.bottom - r.top) - lineHeight) / 2;
        else if (format & DT_BOTTOM) y = r.bottom - lineHeight;
    }
    int x = r.left;
    if (format & DT_CENTER) x = r.left + (width - lineWidth()) / 2;
    else if (format & DT_RIGHT) x = r.right - lineWidth();
    if (!(format & DT_PREFIXONLY) && !text.isEmpty())
        DrawRun(l.dc, POINT{x, y}, text, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, &r, nullptr, TA_LEFT | TA_TOP,
                &l.font);
    return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y + lineHeight - r.top : lineHeight;
}

} // namespace

void SetOneLineDrawText(bool on)
{
    t_oneLineWay = on;
}

/* Lays out and draws (or measures) text in a device rectangle; `cuts` receives the parts of
 * the text that ellipses replaced, in order. */
int DrawTextDevice(DeviceContext& dc, const QString& text, RECT& r, UINT format, bool& ok,
                   std::vector<Cut>& cuts)
{
    ok = false;
    const RealisedFont* font = FontOf(dc);
    if (!font) return 0;
    const TEXTMETRICA& tm = font->metrics;
    int tabChars = 8;
    if (format & DT_TABSTOP) {
        tabChars = int((format >> 8) & 0xFF);
        format &= ~0xFF00u; // the high byte holds the tab size, not flags
        if (tabChars == 0) tabChars = 8;
    }
    Layout l{dc, *font, format, std::max(1, tabChars * int(tm.tmAveCharWidth))};
    int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    int width = r.right - r.left;
    if (t_oneLineWay) {
        if (std::optional<int> height = OneLine(l, text, r, lineHeight)) {
            ok = true;
            return *height;
        }
    }

    std::vector<TextLine> lines;
    for (const auto& [para, source] : Paragraphs(text, format & DT_SINGLELINE)) {
        TextLine stripped = StripPrefix(para, source, format);
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
            WrapParagraph(l, stripped, width, lines);
        else
            lines.push_back(std::move(stripped));
    }
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        for (TextLine& line : lines) {
            if (auto cut = Ellipsise(l, line, width))
                cuts.push_back(*cut);
        }
    }
    int total = int(lines.size()) * lineHeight;
    ok = true;
    if (format & DT_CALCRECT) {
        int maxWidth = 0;
        for (const TextLine& line : lines) maxWidth = std::max(maxWidth, TabbedWidth(l, line.text));
        r.right = r.left + maxWidth;
        r.bottom = r.top + total;
        return total;
    }
    int y = r.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = r.top + ((r.bottom - r.top) - lineHeight) / 2;
        else if (format & DT_BOTTOM) y = r.bottom - lineHeight;
    }
    int result = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y + total - r.top : total;
    Raster raster = dc.GetRaster();
    Paint underline = dc.SolidPaint(dc.m_state.textColor, raster.view.format);
    underline.rop2 = R2_COPYPEN;
    UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    for (const TextLine& line : lines) {
        // Measured only where it moves the line: each measure shapes the line again.
        int lw = (format & (DT_CENTER | DT_RIGHT)) ? TabbedWidth(l, line.text) : 0;
        int x = r.left;
        if (format & DT_CENTER) x = r.left + (width - lw) / 2;
        else if (format & DT_RIGHT) x = r.right - lw;
        if (!(format & DT_PREFIXONLY)) {
            if ((format & DT_EXPANDTABS) && line.text.contains(QLatin1Char('\t'))) {
                QStringList parts = line.text.split(QLatin1Char('\t'));
                int px = 0;
                for (qsizetype i = 0; i < parts.size(); ++i) {
                    if (!parts[i].isEmpty()) {
                        DrawRun(dc, POINT{x + px, y}, parts[i], options, &r, nullptr, TA_LEFT | TA_TOP, font);
                    }
                    px += TextWidth(dc, *font, parts[i]);
                    if (i + 1 < parts.size()) px = (px / l.tabWidth + 1) * l.tabWidth;
                }
            } else if (!line.text.isEmpty()) {
                DrawRun(dc, POINT{x, y}, line.text, options, &r, nullptr, TA_LEFT | TA_TOP, font);
            }
        }
        if (line.prefix >= 0 && line.prefix < line.text.size()) {
            int ux = x + TabbedWidth(l, line.text.left(line.prefix));
            int uw = TextWidth(dc, *font, line.text.mid(line.prefix, 1));
            int uy = y + tm.tmAscent + 1;
            int x0 = ux, x1 = ux + uw;
            if (!(format & DT_NOCLIP)) {
                x0 = std::max(x0, int(r.left));
                x1 = std::min(x1, int(r.right));
                if (uy < r.top || uy >= r.bottom) x1 = x0;
            }
            if (x0 < x1) raster.Span(uy, x0, x1, underline);
        }
        y += lineHeight;
    }
    return result;
}

} // namespace qxgdi

using namespace qxgdi;

namespace {

/* Where each UTF-16 unit of the decoded text starts in its bytes, and the end; empty when
 * the two do not match. */
std::vector<size_t> UnitBytes(const char* text, int length, qsizetype units)
{
    std::vector<size_t> at;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString check = utf8.decode(QByteArrayView(text, length));
    if (utf8.hasError()) {
        for (int i = 0; i <= length; ++i)
            at.push_back(size_t(i)); // one code a byte
    } else {
        for (size_t i = 0; i < size_t(length);) {
            auto lead = static_cast<unsigned char>(text[i]);
            size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            at.insert(at.end(), n == 4 ? 2 : 1, i); // a surrogate pair for four bytes
            i += n;
        }
        at.push_back(size_t(length));
    }
    if (at.size() != size_t(units) + 1 || at.back() != size_t(length))
        at.clear();
    return at;
}

/* DrawText of UTF-8 (or Windows-1252) text. With DT_MODIFYSTRING, `shown` receives the text
 * as shown when an ellipsis changed it: the caller's bytes with each cut part replaced by
 * "...", prefix markers kept. */
int DrawTextBytes(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format,
                  std::optional<std::string>& shown)
{
    // No reference taken, as for the other drawing calls: the DC's one user does not delete it
    // meanwhile.
    DeviceContext* dc = DrawingDc(hdc);
    if (!dc || !rect || (!text && length != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (length < 0) length = text ? int(std::strlen(text)) : 0;
    // With DT_TABSTOP, bits 8 to 15 are the tab size: DT_CALCRECT cannot be among them.
    bool measureOnly = (format & DT_CALCRECT) && !(format & DT_TABSTOP);
    if (dc->m_recording && !measureOnly) {
        std::string keptText(text ? text : "", size_t(length));
        RECT keptRect = *rect;
        UINT keptFormat = format & ~UINT(DT_MODIFYSTRING); // the copy has no room to write to
        dc->Record([=](HDC t) {
            RECT r = keptRect;
            DrawTextA(t, keptText.data(), int(keptText.size()), &r, keptFormat);
        });
    }
    QString decoded = DecodeText(*dc, text, length);
    // Laid out in device pixels; a rectangle given in logical units is mapped both ways.
    POINT a = dc->ToDevice(POINT{rect->left, rect->top});
    POINT b = dc->ToDevice(POINT{rect->right, rect->bottom});
    RECT device{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    bool ok = false;
    std::vector<Cut> cuts;
    int height = DrawTextDevice(*dc, decoded, device, format, ok, cuts);
    if (!ok) return 0;
    if (measureOnly) {
        POINT br = dc->ToLogical(POINT{device.right, device.bottom});
        POINT tl = dc->ToLogical(POINT{device.left, device.top});
        rect->right = rect->left + (br.x - tl.x);
        rect->bottom = rect->top + (br.y - tl.y);
    }
    if ((format & DT_MODIFYSTRING) && !cuts.empty() && text) {
        std::vector<size_t> at = UnitBytes(text, length, decoded.size());
        std::string out;
        size_t from = 0;
        for (const Cut& cut : cuts) {
            if (at.empty() || cut.from < 0 || cut.to > decoded.size() || cut.from > cut.to ||
                at[size_t(cut.from)] < from) {
                at.clear();
                break;
            }
            out.append(text + from, at[size_t(cut.from)] - from);
            out += "...";
            from = at[size_t(cut.to)];
        }
        out.append(text + from, size_t(length) - from);
        if (!at.empty())
            shown = std::move(out);
    }
    return dc->LogicalLengthY(height);
}

} // namespace

int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format)
{
    std::optional<std::string> shown;
    int height = DrawTextBytes(hdc, text, length, rect, format, shown);
    // The caller's buffer has room for four characters more than the text (the terminator
    // among them); an ellipsis adds at most three.
    if (shown && shown->size() + 1 <= (length < 0 ? std::strlen(text) : size_t(length)) + 4) {
        char* buffer = const_cast<char*>(text); // DT_MODIFYSTRING: the text is the caller's buffer
        std::memcpy(buffer, shown->c_str(), shown->size() + 1);
    }
    return height;
}

int DrawTextW(HDC hdc, LPCWSTR text, int length, LPRECT rect, UINT format)
{
    if (!text) return DrawTextA(hdc, nullptr, 0, rect, format);
    std::u16string_view view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, size_t(length));
    std::string utf8 = Utf16ToUtf8(view);
    std::optional<std::string> shown;
    int height = DrawTextBytes(hdc, utf8.data(), int(utf8.size()), rect, format, shown);
    if (shown) {
        std::u16string wide = Utf8ToUtf16(*shown);
        if (wide.size() + 1 <= view.size() + 4) {
            auto* buffer = const_cast<WCHAR*>(text);
            std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, buffer);
        }
    }
    return height;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length)
{
    if (length < 0 || (!text && length > 0)) return FALSE;
    std::string utf8 = text ? Utf16ToUtf8(std::u16string_view(text, size_t(length))) : std::string();
    return TextOutA(hdc, x, y, utf8.data(), int(utf8.size()));
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, LPSIZE size)
{
    if (length < 0 || (!text && length > 0)) return FALSE;
    std::string utf8 = text ? Utf16ToUtf8(std::u16string_view(text, size_t(length))) : std::string();
    return GetTextExtentPoint32A(hdc, utf8.data(), int(utf8.size()), size);
}

BOOL GetTextExtentExPointA(HDC hdc, LPCSTR text, int length, int maxExtent, LPINT fit, LPINT dx, LPSIZE size)
{
    auto dc = DcOf(hdc);
    if (!dc || !size || length < 0 || (length > 0 && !text)) return FALSE;
    const RealisedFont* font = FontOf(*dc);
    if (!font) return FALSE;
    QString decoded = DecodeText(*dc, text, length);
    // Cumulative extents per character, in logical units.
    int fitCount = 0;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        int extent = dc->LogicalLengthX(TextWidth(*dc, *font, decoded.left(i + 1)));
        if (dx) dx[i] = extent;
        if (extent <= maxExtent) fitCount = int(i + 1);
    }
    if (fit) *fit = fitCount;
    size->cx = dc->LogicalLengthX(TextWidth(*dc, *font, decoded));
    size->cy = dc->LogicalLengthY(font->metrics.tmHeight);
    return TRUE;
}

BOOL GetCharWidth32A(HDC hdc, UINT first, UINT last, LPINT widths)
{
    auto dc = DcOf(hdc);
    if (!dc || !widths || last < first || last - first > 0xFFFF) return FALSE;
    const RealisedFont* font = FontOf(*dc);
    if (!font) return FALSE;
    QFontMetrics fm(font->font);
    auto* gdiFont = static_cast<GdiFont*>(dc->m_state.font.get());
    bool symbol = MapFace(gdiFont->m_log.lfFaceName, gdiFont->m_log.lfPitchAndFamily).symbol;
    for (UINT c = first; c <= last; ++c) {
        char16_t ch = symbol && c <= 0xFF ? SymbolCharacter(gdiFont->m_log.lfFaceName, (unsigned char)c) : char16_t(c);
        widths[c - first] = dc->LogicalLengthX(fm.horizontalAdvance(QChar(ch)));
    }
    return TRUE;
}

BOOL GetCharWidthA(HDC hdc, UINT first, UINT last, LPINT widths)
{
    return GetCharWidth32A(hdc, first, last, widths);
}

int GetTextFaceA(HDC hdc, int size, LPSTR face)
{
    auto dc = DcOf(hdc);
    if (!dc) return 0;
    auto* font = static_cast<GdiFont*>(dc->m_state.font.get());
    const char* name = font->m_log.lfFaceName;
    int length = int(strnlen(name, LF_FACESIZE));
    if (!face) return length + 1;
    if (size <= 0) return 0;
    int n = std::min(length, size - 1);
    std::memcpy(face, name, size_t(n));
    face[n] = 0;
    return n + 1;
}

namespace {

DWORD TabbedExtent(HDC hdc, LPCSTR text, int length, int tabs, const INT* stops, int origin, bool draw, int x, int y)
{
    auto dc = DcOf(hdc);
    if (!dc || length < 0 || (length > 0 && !text)) return 0;
    if (draw && dc->m_recording) {
        std::string keptText(text ? text : "", size_t(length));
        std::vector<INT> keptStops;
        if (stops && tabs > 0) keptStops.assign(stops, stops + tabs);
        dc->Record([=](HDC t) {
            TabbedTextOutA(t, x, y, keptText.data(), int(keptText.size()), tabs, keptStops.empty() ? nullptr : keptStops.data(), origin);
        });
    }
    const RealisedFont* font = FontOf(*dc);
    if (!font) return 0;
    QString decoded = DecodeText(*dc, text, length);
    // Tab stops in logical units from `origin`; one value is a repeated stop, none means
    // eight average characters.
    int every = 8 * dc->LogicalLengthX(font->metrics.tmAveCharWidth);
    if (tabs == 1 && stops) every = stops[0];
    auto nextStop = [&](int at) {
        if (tabs > 1 && stops) {
            for (int i = 0; i < tabs; ++i) {
                if (origin + stops[i] > at) return origin + stops[i];
            }
        }
        int step = std::max(1, every);
        return origin + ((at - origin) / step + 1) * step;
    };
    int cx = x;
    QStringList parts = decoded.split(QLatin1Char('\t'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (draw && !parts[i].isEmpty()) {
            DrawRun(*dc, dc->ToDevice(POINT{cx, y}), parts[i], 0, nullptr, nullptr, dc->m_state.textAlign & ~UINT(TA_UPDATECP));
        }
        cx += dc->LogicalLengthX(TextWidth(*dc, *font, parts[i]));
        if (i + 1 < parts.size()) cx = nextStop(cx);
    }
    int height = dc->LogicalLengthY(font->metrics.tmHeight);
    return DWORD(MAKELONG(cx - x, height));
}

} // namespace

DWORD GetTabbedTextExtentA(HDC hdc, LPCSTR text, int length, int tabs, const INT* stops)
{
    return TabbedExtent(hdc, text, length, tabs, stops, 0, false, 0, 0);
}

LONG TabbedTextOutA(HDC hdc, int x, int y, LPCSTR text, int length, int tabs, const INT* stops, int origin)
{
    return LONG(TabbedExtent(hdc, text, length, tabs, stops, origin, true, x, y));
}

HFONT CreateFontIndirectA(const LOGFONTA* log)
{
    if (!log) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto font = std::make_shared<GdiFont>();
    font->m_log = *log;
    font->m_log.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(AddObject(font));
}

HFONT CreateFontIndirectW(const LOGFONTW* log)
{
    if (!log) return nullptr;
    LOGFONTA a;
    std::memcpy(&a, log, offsetof(LOGFONTA, lfFaceName));
    size_t n = 0;
    while (n < LF_FACESIZE && log->lfFaceName[n]) ++n;
    CopyUtf8(a.lfFaceName, LF_FACESIZE, Utf16ToUtf8(std::u16string_view(log->lfFaceName, n)));
    return CreateFontIndirectA(&a);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face)
{
    LOGFONTA log{};
    log.lfHeight = height;
    log.lfWidth = width;
    log.lfEscapement = escapement;
    log.lfOrientation = orientation;
    log.lfWeight = weight;
    log.lfItalic = BYTE(italic);
    log.lfUnderline = BYTE(underline);
    log.lfStrikeOut = BYTE(strikeOut);
    log.lfCharSet = BYTE(charSet);
    log.lfOutPrecision = BYTE(outPrecision);
    log.lfClipPrecision = BYTE(clipPrecision);
    log.lfQuality = BYTE(quality);
    log.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (face) CopyUtf8(log.lfFaceName, LF_FACESIZE, face);
    return CreateFontIndirectA(&log);
}
