/* Formatted text (DrawText): lines, word breaks, tabs, the prefix character, ellipses,
 * alignment, vertical centring and measuring; the font calls and the remaining extents. */
#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/winerror.h"
#include "gdi/lines.h"
#include "gdi/text.h"

#include <algorithm>
#include <cstring>

namespace qxgdi {

namespace {

/* One line of DrawText: its characters and the index of its underlined prefix character. */
struct TextLine {
    QString text;
    int prefix = -1;
};

struct Layout {
    DeviceContext& dc;
    const RealisedFont& font;
    UINT format;
    int tabWidth;
};

/* Removes prefix markers: "&&" is one "&", "&x" underlines x, a final "&" stays. */
TextLine StripPrefix(const QString& s, UINT format)
{
    TextLine line;
    if (format & DT_NOPREFIX) {
        line.text = s;
        return line;
    }
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
            ++i;
            if (s[i] != QLatin1Char('&') && line.prefix < 0 && !(format & DT_HIDEPREFIX)) line.prefix = int(line.text.size());
        }
        line.text += s[i];
    }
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

/* Breaks a paragraph into lines no wider than `width` at spaces; a word wider than the line
 * stands alone (broken inside only for DT_EDITCONTROL). */
void WrapParagraph(const Layout& l, const TextLine& para, int width, std::vector<TextLine>& out)
{
    const QString& s = para.text;
    qsizetype start = 0;
    while (true) {
        if (TabbedWidth(l, s.mid(start)) <= width) {
            TextLine line{s.mid(start), para.prefix >= start ? int(para.prefix - start) : -1};
            out.push_back(line);
            return;
        }
        // The longest run from `start` that fits, ending before a space.
        qsizetype best = -1;
        for (qsizetype i = start + 1; i <= s.size(); ++i) {
            bool breakHere = i == s.size() || s[i] == QLatin1Char(' ');
            if (!breakHere) continue;
            if (TabbedWidth(l, s.mid(start, i - start)) > width) break;
            best = i;
        }
        if (best < 0) {
            // No space fits: the first word overflows, or is cut where it reaches the edge.
            qsizetype end = start;
            while (end < s.size() && s[end] != QLatin1Char(' ')) ++end;
            if (l.format & DT_EDITCONTROL) {
                end = start + 1;
                while (end < s.size() && TabbedWidth(l, s.mid(start, end + 1 - start)) <= width) ++end;
            }
            best = end;
        }
        if (best >= s.size()) {
            out.push_back(TextLine{s.mid(start), para.prefix >= start ? int(para.prefix - start) : -1});
            return;
        }
        int prefix = para.prefix >= start && para.prefix < best ? int(para.prefix - start) : -1;
        out.push_back(TextLine{s.mid(start, best - start), prefix});
        start = best;
        while (start < s.size() && s[start] == QLatin1Char(' ')) ++start;
        if (start >= s.size()) return;
    }
}

/* Shortens a line to `width` with "...": at its end, at a word, or in the middle of a path. */
void Ellipsise(const Layout& l, TextLine& line, int width)
{
    if (TabbedWidth(l, line.text) <= width) return;
    const QString dots = QStringLiteral("...");
    if (l.format & DT_PATH_ELLIPSIS) {
        qsizetype slash = std::max(line.text.lastIndexOf(QLatin1Char('\\')), line.text.lastIndexOf(QLatin1Char('/')));
        if (slash > 0) {
            QString tail = line.text.mid(slash);
            QString head = line.text.left(slash);
            while (!head.isEmpty() && TabbedWidth(l, head + dots + tail) > width) head.chop(1);
            line.text = head + dots + tail;
            line.prefix = -1;
            return;
        }
    }
    QString head = line.text;
    while (!head.isEmpty() && TabbedWidth(l, head + dots) > width) {
        head.chop(1);
        if (l.format & DT_WORD_ELLIPSIS) {
            qsizetype space = head.lastIndexOf(QLatin1Char(' '));
            head = space > 0 ? head.left(space) : head;
        }
    }
    if (line.prefix >= head.size()) line.prefix = -1;
    line.text = head + dots;
}

} // namespace

int DrawTextDevice(DeviceContext& dc, const QString& text, RECT& r, UINT format, bool& ok)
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

    std::vector<TextLine> lines;
    if (format & DT_SINGLELINE) {
        QString s = text;
        s.remove(QLatin1Char('\r'));
        s.remove(QLatin1Char('\n'));
        lines.push_back(StripPrefix(s, format));
    } else {
        QString s = text;
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (s.endsWith(QLatin1Char('\n'))) s.chop(1); // a final line break opens no line
        for (const QString& para : s.split(QLatin1Char('\n'))) {
            TextLine stripped = StripPrefix(para, format);
            if (format & DT_WORDBREAK) WrapParagraph(l, stripped, width, lines);
            else lines.push_back(stripped);
        }
    }
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        for (TextLine& line : lines) Ellipsise(l, line, width);
    }
    int maxWidth = 0;
    for (const TextLine& line : lines) maxWidth = std::max(maxWidth, TabbedWidth(l, line.text));
    int total = int(lines.size()) * lineHeight;
    ok = true;
    if (format & DT_CALCRECT) {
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
        int lw = TabbedWidth(l, line.text);
        int x = r.left;
        if (format & DT_CENTER) x = r.left + (width - lw) / 2;
        else if (format & DT_RIGHT) x = r.right - lw;
        if (!(format & DT_PREFIXONLY)) {
            if ((format & DT_EXPANDTABS) && line.text.contains(QLatin1Char('\t'))) {
                QStringList parts = line.text.split(QLatin1Char('\t'));
                int px = 0;
                for (qsizetype i = 0; i < parts.size(); ++i) {
                    if (!parts[i].isEmpty()) {
                        DrawRun(dc, POINT{x + px, y}, parts[i], options, &r, nullptr, TA_LEFT | TA_TOP);
                    }
                    px += TextWidth(dc, *font, parts[i]);
                    if (i + 1 < parts.size()) px = (px / l.tabWidth + 1) * l.tabWidth;
                }
            } else if (!line.text.isEmpty()) {
                DrawRun(dc, POINT{x, y}, line.text, options, &r, nullptr, TA_LEFT | TA_TOP);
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

int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format)
{
    auto dc = DcOf(hdc);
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
        dc->Record([=](HDC t) {
            RECT r = keptRect;
            DrawTextA(t, keptText.data(), int(keptText.size()), &r, format);
        });
    }
    QString decoded = DecodeText(*dc, text, length);
    // Laid out in device pixels; a rectangle given in logical units is mapped both ways.
    POINT a = dc->ToDevice(POINT{rect->left, rect->top});
    POINT b = dc->ToDevice(POINT{rect->right, rect->bottom});
    RECT device{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    bool ok = false;
    int height = DrawTextDevice(*dc, decoded, device, format, ok);
    if (!ok) return 0;
    if (measureOnly) {
        POINT br = dc->ToLogical(POINT{device.right, device.bottom});
        POINT tl = dc->ToLogical(POINT{device.left, device.top});
        rect->right = rect->left + (br.x - tl.x);
        rect->bottom = rect->top + (br.y - tl.y);
    }
    return dc->LogicalLengthY(height);
}

int DrawTextW(HDC hdc, LPCWSTR text, int length, LPRECT rect, UINT format)
{
    if (!text) return DrawTextA(hdc, nullptr, 0, rect, format);
    std::u16string_view view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, size_t(length));
    std::string utf8 = Utf16ToUtf8(view);
    return DrawTextA(hdc, utf8.data(), int(utf8.size()), rect, format);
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
