// DrawText's word wrap adds up character advances instead of measuring every candidate line:
// the lines must be those that measuring each run on its own gives. The reference here breaks
// the text with GetTextExtentPoint32W, one run at a time, and writes its lines one by one; the
// wrapped DrawText must give the same pixels.
#include "gditest.h"

#include <QString>

#include <string>
#include <vector>

namespace {

bool Blank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

int RunWidth(HDC dc, const std::u16string& s, size_t from, size_t to)
{
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(s.data() + from), int(to - from), &size);
    return int(size.cx);
}

/* The longest run from each line's start that fits and ends before a blank; a word wider than
 * the line stands alone; the blanks at a break belong to neither line. */
std::vector<std::u16string> Reference(HDC dc, const std::u16string& s, int width)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (true) {
        size_t best = std::u16string::npos;
        for (size_t i = start + 1; i <= s.size(); ++i) {
            if (i < s.size() && !Blank(s[i]))
                continue;
            if (RunWidth(dc, s, start, i) > width)
                break;
            best = i;
        }
        if (best == std::u16string::npos) {
            best = start;
            while (best < s.size() && !Blank(s[best]))
                ++best;
        }
        lines.push_back(s.substr(start, best - start));
        start = best;
        while (start < s.size() && Blank(s[start]))
            ++start;
        if (start >= s.size())
            return lines;
    }
}

class Wrap : public SurfaceTest
{
protected:
    Wrap() : SurfaceTest(260, 400) {}
};

TEST_F(Wrap, LinesAreThoseOfMeasuringEachRunAlone)
{
    const char16_t* texts[] = {
        u"The pump in the second basin stops when the level falls below the low mark, and starts again "
        u"once the level has risen above the high mark for ten seconds.",
        u"office fluff afflicts fjords; AVATAR Tea Wave LT 1,234.56 kg/m\u00B3 (\u00B1 0.5 %) \u00C4rger "
        u"\u00FCber \u00E9t\u00E9 na\u00EFve co\u00F6perate \u00DF\u00E6\u00F8\u00E5 \u0141\u00F3d\u017A",
        u"tab\tinside a line, ii ll WW MM ... ,,, ;;; iiiiiiiiii WWWWWWWWWW a b c d e f g h i j",
        u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u03BA\u03B5\u03AF\u03BC\u03B5\u03BD\u03BF "
        u"and \u05E2\u05D1\u05E8\u05D9\u05EA mixed in, measured run by run",
        u"Averyveryverylongwordthatdoesnotfitanywhere then short words",
        u"!\"#$%&'() *+,-./ 0123456789 :;<=>?@ ABCDEFGHIJKLM NOPQRSTUVWXYZ [\\]^_` abcdefghijklm "
        u"nopqrstuvwxyz {|}~ fi fl ffl AV To Yo LT P. F, r. y, W. 11 // -- ==",
    };
    const struct
    {
        const char* face;
        int height, weight;
        BYTE italic;
    } fonts[] = {{"Arial", -13, FW_NORMAL, 0},
                 {"Times New Roman", -15, FW_BOLD, 0},
                 {"Courier New", -12, FW_NORMAL, 1},
                 {"Tahoma", -11, FW_NORMAL, 0}};
    for (const auto& f : fonts) {
        HFONT font =
            CreateFontA(f.height, 0, 0, 0, f.weight, f.italic, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, f.face);
        HGDIOBJ old = SelectObject(m_dc, font);
        TEXTMETRICA tm{};
        GetTextMetricsA(m_dc, &tm);
        for (int extra : {0, 1, -1}) {
            SetTextCharacterExtra(m_dc, extra);
            for (const char16_t* text : texts) {
                const std::u16string s(text);
                for (int width : {60, 97, 131, 180, 250}) {
                    m_image.fill(0xFFFFFFFF);
                    RECT r{4, 4, 4 + width, 396};
                    DrawTextW(m_dc, reinterpret_cast<LPCWSTR>(s.c_str()), int(s.size()), &r,
                              DT_WORDBREAK | DT_NOPREFIX);
                    const QImage wrapped = m_image.copy();

                    m_image.fill(0xFFFFFFFF);
                    std::vector<std::u16string> lines = Reference(m_dc, s, width);
                    // Clipped to the whole rectangle, as DrawText clips each of its lines.
                    HRGN clip = CreateRectRgnIndirect(&r);
                    SelectClipRgn(m_dc, clip);
                    DeleteObject(clip);
                    for (size_t k = 0; k < lines.size(); ++k) {
                        RECT line{4, 4 + int(k) * tm.tmHeight, 4 + width, 396};
                        DrawTextW(m_dc, reinterpret_cast<LPCWSTR>(lines[k].c_str()), int(lines[k].size()),
                                  &line, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
                    }
                    SelectClipRgn(m_dc, nullptr);
                    EXPECT_TRUE(m_image == wrapped)
                        << f.face << " " << f.height << ", extra " << extra << ", width " << width << ": "
                        << QString::fromStdU16String(s).toStdString() << " (reference: " << lines.size()
                        << " lines)";
                }
            }
        }
        SetTextCharacterExtra(m_dc, 0);
        SelectObject(m_dc, old);
        DeleteObject(font);
    }
}

} // namespace
