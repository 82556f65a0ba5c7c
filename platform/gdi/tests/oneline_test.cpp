// DrawText draws a text that is one line as it stands (no line break, prefix marker, tab to
// expand, nothing to wrap or cut) without its general layout; the pixels, the height it
// answers and the rectangle it measures must be the general way's. And a text clipped to its
// rectangle inside a clip of one rectangle (no region made) must look as it does through a
// region, whatever the thread's painter drew before.
#include "gditest.h"

#include "gdi/text.h"

#include <QString>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class OneLine : public SurfaceTest
{
protected:
    OneLine() : SurfaceTest(200, 90) {}
    ~OneLine() override { qxgdi::SetOneLineDrawText(true); }

    struct Result
    {
        QImage image;
        int height = 0;
        RECT rect{};
        std::string text; // the caller's buffer afterwards (DT_MODIFYSTRING)
    };
    Result Draw(bool oneLine, const char* text, RECT rect, UINT format)
    {
        qxgdi::SetOneLineDrawText(oneLine);
        m_image.fill(0xFFFFFFFF);
        std::vector<char> buffer(std::strlen(text) + 5, '\0');
        std::memcpy(buffer.data(), text, std::strlen(text));
        Result r;
        r.rect = rect;
        r.height = DrawTextA(m_dc, buffer.data(), int(std::strlen(text)), &r.rect, format);
        r.image = m_image.copy();
        r.text = buffer.data();
        qxgdi::SetOneLineDrawText(true);
        return r;
    }
};

TEST_F(OneLine, TheShortWayGivesTheGeneralWaysPixelsAndMeasures)
{
    const struct
    {
        const char* face;
        int height, weight;
        BYTE italic, underline;
        int escapement;
    } fonts[] = {{"Arial", -13, FW_NORMAL, 0, 0, 0},     {"Times New Roman", -15, FW_BOLD, 1, 0, 0},
                 {"Courier New", -12, FW_NORMAL, 0, 1, 0}, {"MS Sans Serif", 8, FW_NORMAL, 0, 0, 0},
                 {"Symbol", -14, FW_NORMAL, 0, 0, 0},      {"Arial", -13, FW_NORMAL, 0, 0, 300}};
    // Texts of one line, and texts the short way leaves to the general one (a line break, a
    // prefix marker, a tab).
    const char* texts[] = {"12.5",     "A long text that the rectangle cuts", "Gr\u00F6\u00DFe Wy|",
                           "",         "office fi ", "tab\there",
                           "two\nlines", "&Prefix && more",                   "\xCE\x95\xCE\xBB \xD7\xA2\xD7\x91"};
    const UINT formats[] = {DT_SINGLELINE | DT_NOPREFIX,
                            DT_SINGLELINE | DT_CENTER | DT_VCENTER,
                            DT_SINGLELINE | DT_RIGHT | DT_BOTTOM | DT_NOPREFIX,
                            DT_SINGLELINE | DT_NOCLIP | DT_CENTER | DT_BOTTOM,
                            DT_LEFT | DT_VCENTER, // without DT_SINGLELINE: no vertical alignment
                            DT_WORDBREAK | DT_CENTER,
                            DT_WORDBREAK | DT_RIGHT | DT_NOPREFIX,
                            DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING,
                            DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX,
                            DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_RIGHT,
                            DT_SINGLELINE | DT_EXPANDTABS,
                            DT_SINGLELINE | DT_TABSTOP | DT_EXPANDTABS | 0x300,
                            DT_SINGLELINE | DT_PREFIXONLY,
                            DT_CALCRECT | DT_SINGLELINE,
                            DT_CALCRECT | DT_WORDBREAK | DT_CENTER,
                            DT_SINGLELINE | DT_VCENTER | DT_EXTERNALLEADING};
    // Inside, over the surface's edge, narrower than the text, upside down.
    const RECT rects[] = {{6, 4, 190, 40}, {-12, 60, 70, 95}, {50, 30, 80, 41}, {120, 80, 20, 50}};
    // No clip, one rectangle (cutting the texts), a region of two.
    const RECT clips[][2] = {{{0, 0, 0, 0}, {0, 0, 0, 0}}, {{10, 8, 150, 70}, {0, 0, 0, 0}},
                             {{0, 0, 60, 90}, {70, 20, 200, 52}}};
    for (const auto& f : fonts) {
        HFONT font = CreateFontA(f.height, 0, f.escapement, f.escapement, f.weight, f.italic, f.underline, 0,
                                 ANSI_CHARSET, 0, 0, 0, 0, f.face);
        HGDIOBJ old = SelectObject(m_dc, font);
        int n = 0;
        for (const auto& clip : clips) {
            HRGN region = nullptr;
            if (clip[0].right > clip[0].left) {
                region = CreateRectRgnIndirect(&clip[0]);
                if (clip[1].right > clip[1].left) {
                    HRGN second = CreateRectRgnIndirect(&clip[1]);
                    CombineRgn(region, region, second, RGN_OR);
                    DeleteObject(second);
                }
            }
            SelectClipRgn(m_dc, region);
            if (region)
                DeleteObject(region);
            for (const char* text : texts) {
                for (UINT format : formats) {
                    {
                        // Each rectangle in turn; opaque cells, colours and character extra now
                        // and then.
                        ++n;
                        const RECT& rect = rects[(n + (&clip - clips)) % std::size(rects)];
                        SetBkMode(m_dc, n % 3 == 0 ? OPAQUE : TRANSPARENT);
                        SetBkColor(m_dc, RGB(200, 220, 255));
                        SetTextColor(m_dc, n % 2 ? kBlack : kRed);
                        SetTextCharacterExtra(m_dc, n % 5 == 0 ? 1 : 0);
                        const Result general = Draw(false, text, rect, format);
                        const Result shortWay = Draw(true, text, rect, format);
                        const std::string what = std::string(f.face) + " " + std::to_string(f.height) + ", \"" +
                                                 text + "\", format " + std::to_string(format) + ", rect " +
                                                 std::to_string(rect.left) + "," + std::to_string(rect.top) +
                                                 ", clip " + std::to_string(&clip - clips);
                        EXPECT_TRUE(shortWay.image == general.image) << what;
                        EXPECT_EQ(shortWay.height, general.height) << what;
                        EXPECT_TRUE(EqualRect(&shortWay.rect, &general.rect)) << what;
                        EXPECT_EQ(shortWay.text, general.text) << what;
                    }
                }
            }
        }
        SelectClipRgn(m_dc, nullptr);
        SetTextCharacterExtra(m_dc, 0);
        SelectObject(m_dc, old);
        DeleteObject(font);
    }
}

TEST_F(OneLine, KeptGlyphRunsGiveThePaintersPixels)
{
    // Level texts drawn from the glyph runs kept for them must look as the painter draws them
    // from their characters: fonts with and without decorations, hinting and smoothing, texts
    // drawn a first, second and third time, clipped and not, on 32-bit rows from their top-left,
    // from another origin (a translation, under which the toolkit places a run's underline
    // otherwise), and through the copy of other pixels.
    const struct
    {
        const char* face;
        int height, weight;
        BYTE italic, underline, strike, quality;
    } fonts[] = {{"Arial", -13, FW_NORMAL, 0, 0, 0, 0},          {"Times New Roman", -15, FW_BOLD, 1, 0, 0, 0},
                 {"Courier New", -12, FW_NORMAL, 0, 1, 0, 0},     {"Tahoma", -11, FW_NORMAL, 0, 0, 1, 0},
                 {"MS Sans Serif", 8, FW_NORMAL, 0, 1, 1, 0},     {"Symbol", -14, FW_NORMAL, 0, 0, 0, 0},
                 {"Arial", -12, FW_NORMAL, 0, 0, 0, NONANTIALIASED_QUALITY}, {"Georgia", -22, FW_NORMAL, 1, 1, 0, 0}};
    const char* texts[] = {"12.5", "Wy|gq \xC3\x85ngstr\xC3\xB6m", "office fluff fi", "AVATAR To. Wa",
                           "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD \xD0\x96\xD0\xB8",
                           "\xD7\xA2\xD7\x91 mixed", "tab\there", "A text long enough to pass the rectangle"};
    auto scene = [&](HDC dc, bool kept) {
        qxgdi::SetShapedTexts(kept);
        int n = 0;
        for (const auto& f : fonts) {
            HFONT font = CreateFontA(f.height, 0, 0, 0, f.weight, f.italic, f.underline, f.strike, ANSI_CHARSET, 0,
                                     0, f.quality, 0, f.face);
            HGDIOBJ old = SelectObject(dc, font);
            for (int time = 0; time < 3; ++time) { // drawn, shaped and kept, drawn from what was kept
                for (const char* text : texts) {
                    ++n;
                    const int x = (n * 37) % 150 - 10, y = (n * 23) % 80;
                    SetBkMode(dc, n % 4 == 0 ? OPAQUE : TRANSPARENT);
                    SetTextColor(dc, n % 3 ? kBlack : kBlue);
                    RECT box{x + 5, y + 2, x + 70, y + 14};
                    if (n % 2)
                        ExtTextOutA(dc, x, y, ETO_CLIPPED, &box, text, UINT(std::strlen(text)), nullptr);
                    else
                        TextOutA(dc, x, y, text, int(std::strlen(text)));
                }
            }
            SelectObject(dc, old);
            DeleteObject(font);
        }
        qxgdi::SetShapedTexts(true);
    };
    for (int target = 0; target < 3; ++target) {
        QImage pictures[2];
        for (int kept = 0; kept < 2; ++kept) {
            if (target == 0) {
                m_image.fill(0xFFFFFFFF);
                scene(m_dc, kept);
                pictures[kept] = m_image.copy();
                continue;
            }
            if (target == 1) {
                QImage moved(210, 100, QImage::Format_RGB32);
                moved.fill(0xFFFFFFFF);
                HDC dc = CreateSurfaceDC(&moved, POINT{7, 5}, QRegion());
                scene(dc, kept);
                DeleteDC(dc);
                pictures[kept] = moved;
                continue;
            }
            // A 24-bit section: drawn on a copy of the pixels.
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = 200;
            info.bmiHeader.biHeight = -90;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 24;
            void* bits = nullptr;
            HDC memory = CreateCompatibleDC(nullptr);
            HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            HGDIOBJ old = SelectObject(memory, section);
            PatBlt(memory, 0, 0, 200, 90, WHITENESS);
            scene(memory, kept);
            pictures[kept] = QImage(static_cast<const uchar*>(bits), 200, 90, (200 * 3 + 3) / 4 * 4,
                                    QImage::Format_BGR888).copy();
            SelectObject(memory, old);
            DeleteObject(section);
            DeleteDC(memory);
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << (target == 2 ? "24-bit section" : target ? "moved origin" : "32-bit rows");
    }
}

TEST_F(OneLine, ClippedTextLooksTheSameThroughOneRectangleOrARegion)
{
    // The same texts clipped to their rectangles, once inside a clip of one rectangle and once
    // inside a region of two whose second part lies far from them (the same pixels in the
    // end); between the texts a turned one elsewhere, and a text on another DC, so that the
    // thread's painter comes to each text from another transform, clip and surface.
    QImage other(200, 90, QImage::Format_RGB32);
    other.fill(0xFFFFFFFF);
    HDC otherDc = CreateSurfaceDC(&other, POINT{0, 0}, QRegion());
    HFONT level = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 1, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    HFONT turned = CreateFontA(-13, 0, 900, 900, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    SelectObject(otherDc, level);
    const RECT boxes[] = {{4, 4, 60, 20}, {30, 10, 100, 24}, {-5, 30, 44, 47}, {70, 40, 72, 60}, {8, 60, 140, 75}};
    const char* texts[] = {"Wy|gq 123", "ABCDEFGHIJKLMNOP", "\xC3\x85ngstr\xC3\xB6m", "||||", "centre"};
    auto draw = [&](bool region, bool between) {
        m_image.fill(0xFFFFFFFF);
        HRGN clip = CreateRectRgn(2, 2, 198, 88);
        if (region) {
            HRGN far = CreateRectRgn(0, 88, 10, 90);
            CombineRgn(clip, clip, far, RGN_OR);
            DeleteObject(far);
        }
        SelectClipRgn(m_dc, clip);
        DeleteObject(clip);
        // Each text twice, the other drawing between the two when asked: the painter that comes
        // back to the surface must clip the second as the first.
        for (size_t k = 0; k < 2 * std::size(boxes); ++k) {
            const size_t i = k / 2;
            const RECT& box = boxes[i];
            SetBkMode(m_dc, i % 2 ? OPAQUE : TRANSPARENT);
            SetBkColor(m_dc, kYellow);
            HGDIOBJ old = SelectObject(m_dc, level);
            if (i % 2)
                ExtTextOutA(m_dc, box.left + 1, box.top - 3, ETO_CLIPPED | ETO_OPAQUE, &box, texts[i],
                            UINT(std::strlen(texts[i])), nullptr);
            else {
                RECT r = box;
                DrawTextA(m_dc, texts[i], -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
            }
            if (between && k % 2 == 0) {
                // Text on another surface clipped to the same rectangle, before the same text
                // again.
                ExtTextOutA(otherDc, box.left, box.top, ETO_CLIPPED, &box, "x", 1, nullptr);
            } else if (between) {
                // Turned text on the part of the surface the boxes leave alone, and text on
                // another surface, in either order.
                if (i % 2 == 0)
                    TextOutA(otherDc, 3, 3, "x", 1);
                SelectObject(m_dc, turned);
                TextOutA(m_dc, 175, 80, "up", 2);
                if (i % 2)
                    TextOutA(otherDc, 3, 3, "x", 1);
            }
            SelectObject(m_dc, old);
        }
        SelectClipRgn(m_dc, nullptr);
        QImage picture = m_image.copy(0, 0, 160, 88);
        return picture;
    };
    const QImage alone = draw(false, false);
    EXPECT_TRUE(draw(true, false) == alone) << "through a region";
    EXPECT_TRUE(draw(false, true) == alone) << "one rectangle, after other drawing";
    EXPECT_TRUE(draw(true, true) == alone) << "a region, after other drawing";
    int drawn = 0;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x)
            drawn += alone.pixel(x, y) != 0xFFFFFFFFu;
    EXPECT_GT(drawn, 200) << "the texts and their cells were drawn";
    DeleteDC(otherDc);
    DeleteObject(level);
    DeleteObject(turned);
}

TEST_F(OneLine, MeasuresFollowTheFontWhateverWasMeasuredBefore)
{
    // The thread keeps the advances it measured last; fonts made and deleted in turn (a new one
    // may take a deleted one's place in memory) must each measure as a thread that never
    // measured anything does.
    const char* texts[] = {"C1", "12", "Wide WWW", "iii", "C1 "};
    const struct
    {
        const char* face;
        int height, weight;
    } fonts[] = {{"Arial", -13, FW_NORMAL}, {"Arial", -13, FW_BOLD}, {"Courier New", -13, FW_NORMAL},
                 {"Arial", -20, FW_NORMAL}, {"Arial", -13, FW_NORMAL}, {"Times New Roman", -9, FW_NORMAL}};
    auto measure = [&](HDC dc, HFONT font) {
        HGDIOBJ old = SelectObject(dc, font);
        std::vector<LONG> widths;
        for (const char* text : texts) {
            SIZE size{};
            GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
            widths.push_back(size.cx);
            RECT r{0, 0, 0, 0};
            DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            widths.push_back(r.right);
        }
        SelectObject(dc, old);
        return widths;
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& f : fonts) {
            HFONT font = CreateFontA(f.height, 0, 0, 0, f.weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, f.face);
            const std::vector<LONG> here = measure(m_dc, font);
            std::vector<LONG> fresh;
            std::thread([&] {
                QImage image(8, 8, QImage::Format_RGB32);
                HDC dc = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
                fresh = measure(dc, font);
                DeleteDC(dc);
            }).join();
            EXPECT_EQ(here, fresh) << f.face << " " << f.height << " " << f.weight;
            DeleteObject(font);
        }
    }
}

} // namespace
