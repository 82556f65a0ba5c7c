// DrawText's tabs (widened only when asked to), word breaks at tabs, and the shown text written
// back into the caller's buffer for an ellipsis.
#include "gditest.h"

#include <cstring>
#include <string>

namespace {

class FormattedText : public SurfaceTest
{
protected:
    FormattedText() : SurfaceTest(240, 80)
    {
        m_font = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                             "Arial");
        SelectObject(m_dc, m_font);
        SetBkMode(m_dc, TRANSPARENT);
        GetTextMetrics(m_dc, &m_tm);
    }
    ~FormattedText() override
    {
        SelectObject(m_dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(m_font);
    }

    int Extent(const char* s)
    {
        SIZE size{};
        GetTextExtentPoint32(m_dc, s, int(std::strlen(s)), &size);
        return size.cx;
    }
    /* The bounding box of the ink in rows [y0, y1). */
    QRect Ink(int y0, int y1) const
    {
        QRect box;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < m_image.width(); ++x) {
                if (At(x, y) != RGB(255, 255, 255))
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

    HFONT m_font = nullptr;
    TEXTMETRIC m_tm{};
};

TEST_F(FormattedText, ATabWidensOnlyWithExpandTabs)
{
    const int stop = 8 * m_tm.tmAveCharWidth;
    // Unexpanded, a tab is one narrow character, as it is for TextOut and the extents.
    RECT plain{0, 0, 0, 0};
    DrawText(m_dc, "a\tb", -1, &plain, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(plain.right, Extent("a\tb"));
    EXPECT_LT(plain.right, stop) << "b does not move to a tab stop";
    EXPECT_LE(Extent("a\tb"), Extent("a b"));
    RECT expanded{0, 0, 0, 0};
    DrawText(m_dc, "a\tb", -1, &expanded, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
    EXPECT_EQ(expanded.right, stop + Extent("b"));

    // Drawn, the b lies just after the a.
    RECT box{0, 0, 240, 40};
    DrawText(m_dc, "a\tb", -1, &box, DT_SINGLELINE);
    EXPECT_LT(Ink(0, 40).right(), plain.right + 2);
    m_image.fill(0xFFFFFFFF);
    DrawText(m_dc, "a\tb", -1, &box, DT_SINGLELINE | DT_EXPANDTABS);
    EXPECT_GE(Ink(0, 40).right(), stop);
}

TEST_F(FormattedText, AWordAfterATabWrapsToTheNextLine)
{
    // Room for the first word and the tab stop after it, not for the word after the tab.
    const int stop = 8 * m_tm.tmAveCharWidth;
    const int width = stop + Extent("W") / 2;
    const int h = m_tm.tmHeight;
    for (UINT tabs : {UINT(DT_EXPANDTABS), 0u}) {
        SCOPED_TRACE(tabs);
        const char* text = tabs ? "ab\tWWWWWW" : "abcdef\tWWWWWW";
        RECT calc{0, 0, width, 0};
        EXPECT_EQ(DrawText(m_dc, text, -1, &calc, DT_WORDBREAK | tabs | DT_CALCRECT), 2 * h);
        EXPECT_EQ(calc.right, Extent("WWWWWW")) << "the longer line is the second one";

        m_image.fill(0xFFFFFFFF);
        RECT box{0, 0, width, 2 * h};
        EXPECT_EQ(DrawText(m_dc, text, -1, &box, DT_WORDBREAK | tabs), 2 * h);
        QRect second = Ink(h, 2 * h);
        ASSERT_FALSE(second.isEmpty()) << "the word after the tab is on the second line";
        EXPECT_LT(second.left(), 3) << "from the left edge";
    }
    // A line that starts with a tab keeps it: the word after it begins at the tab stop.
    RECT calc{0, 0, 240, 0};
    DrawText(m_dc, "\tb", -1, &calc, DT_WORDBREAK | DT_EXPANDTABS | DT_CALCRECT);
    EXPECT_EQ(calc.right, stop + Extent("b"));
}

/* A caller's buffer: the text, then room for the ellipsis and a guard that must stay. */
struct Buffer
{
    explicit Buffer(const std::string& text) : bytes(text)
    {
        bytes.push_back('\0');
        bytes.append(4, '#'); // the documented room: up to four more characters
        bytes.append(8, '!');
    }
    std::string Shown() const { return std::string(bytes.c_str()); }
    bool GuardKept() const { return bytes.substr(bytes.size() - 8) == std::string(8, '!'); }
    std::string bytes;
};

TEST_F(FormattedText, ModifyStringWritesTheShownTextBack)
{
    const int room = Extent("A long line of text") - 1;
    struct Case
    {
        const char* text;
        UINT format;
        const char* shownStart; // the shown text begins so, and
        const char* shownEnd;   // ends so
        bool changed;
    };
    const Case cases[] = {
        {"A long line of text that does not fit", DT_END_ELLIPSIS, "A long", "...", true},
        {"C:\\Programs\\Some long folder name\\file.txt", DT_PATH_ELLIPSIS, "C:\\", "...\\file.txt", true},
        // Prefix markers stay in what is written back, so the text can be drawn again.
        {"&Save the long line of text to a file", DT_END_ELLIPSIS, "&Save", "...", true},
        {"Short", DT_END_ELLIPSIS, "Short", "Short", false},
        // Without an ellipsis nothing is changed, and a single character too wide still fits
        // the ellipsis in the documented room.
        {"A long line of text that does not fit", 0, "A long", "fit", false},
        {"WW", DT_END_ELLIPSIS, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Buffer buffer(c.text);
        RECT box{0, 0, std::strcmp(c.text, "WW") == 0 ? Extent("W") : room, 40};
        int length = int(std::strlen(c.text));
        EXPECT_GT(
            DrawText(m_dc, buffer.bytes.data(), length, &box, DT_SINGLELINE | DT_MODIFYSTRING | c.format), 0);
        std::string shown = buffer.Shown();
        EXPECT_TRUE(buffer.GuardKept());
        EXPECT_EQ(shown == c.text, !c.changed) << shown;
        EXPECT_EQ(shown.rfind(c.shownStart, 0), 0u) << shown;
        EXPECT_GE(shown.size(), std::strlen(c.shownEnd));
        EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), std::strlen(c.shownEnd))), c.shownEnd)
            << shown;
        if (c.changed) {
            // What was written back measures as what was drawn: within the box.
            RECT again{0, 0, 0, 0};
            DrawText(m_dc, shown.c_str(), -1, &again, DT_SINGLELINE | DT_CALCRECT);
            EXPECT_LE(again.right, std::max(int(box.right), Extent("...")));
        }
    }

    // Without DT_MODIFYSTRING the caller's text stays as it was.
    Buffer untouched("A long line of text that does not fit");
    RECT box{0, 0, room, 40};
    DrawText(m_dc, untouched.bytes.data(), -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_EQ(untouched.Shown(), "A long line of text that does not fit");

    // The wide version writes UTF-16 back, a character outside ASCII included.
    std::u16string wide = u"Fläche eines langen Textes ohne Ende";
    std::u16string wideBuffer = wide + u'\0' + std::u16string(4, u'#') + std::u16string(8, u'!');
    RECT wideBox{0, 0, room, 40};
    DrawTextW(m_dc, wideBuffer.data(), int(wide.size()), &wideBox,
              DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
    std::u16string shown(wideBuffer.c_str());
    EXPECT_NE(shown, wide);
    EXPECT_EQ(shown.rfind(u"Fläche", 0), 0u);
    EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
    EXPECT_EQ(wideBuffer.substr(wideBuffer.size() - 8), std::u16string(8, u'!'));
}

} // namespace
