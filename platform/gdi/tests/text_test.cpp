// Fonts and text: the height sign rule, metrics, extents, underline position, rotated text,
// alignment and DrawText's layouts.
#include "gditest.h"

#include <algorithm>
#include <cstring>

namespace {

// Fixture for the text tests: a 200 by 120 surface whose DC holds at most one font created here,
// which is replaced on each Select and deleted when the fixture ends.
class Text : public SurfaceTest
{
protected:
    Text() : SurfaceTest(200, 120) {}

    // Creates and selects a font in one call, passing the escapement as both escapement and
    // orientation. Each call deletes the font the previous call made. The first call does not
    // delete the DC's initial font, because m_font is still null then.
    HFONT Select(int height, const char* face = "Arial", int escapement = 0, BYTE underline = 0)
    {
        HFONT font = CreateFontA(height, 0, escapement, escapement, FW_NORMAL, 0, underline, 0, ANSI_CHARSET, 0, 0,
                                 NONANTIALIASED_QUALITY, 0, face);
        HGDIOBJ old = SelectObject(m_dc, font);
        if (m_font) DeleteObject(old);
        m_font = font;
        return font;
    }
    ~Text() override
    {
        // Selects the stock font first, so m_font is no longer selected in the DC when it is
        // deleted.
        SelectObject(m_dc, GetStockObject(SYSTEM_FONT));
        if (m_font) DeleteObject(m_font);
    }

    /* The bounding box of every pixel that is not white. */
    QRect Ink() const
    {
        // A default QRect is null, and OR-ing a null rectangle with a pixel gives that pixel. An
        // all-white image therefore gives QRect(), which the tests compare against.
        QRect box;
        for (int y = 0; y < m_image.height(); ++y) {
            for (int x = 0; x < m_image.width(); ++x) {
                if (At(x, y) != RGB(255, 255, 255)) box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

    // The font selected by the last Select, or null before the first.
    HFONT m_font = nullptr;
};

TEST_F(Text, NegativeHeightIsTheCharacterHeightPositiveTheCell)
{
    TEXTMETRIC tm{};
    Select(-20);
    ASSERT_TRUE(GetTextMetrics(m_dc, &tm));
    // With a negative height the cell is taller than asked: the internal leading sits on top of
    // the 20 rows.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20) << "the character height";
    EXPECT_GT(tm.tmInternalLeading, 0);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    Select(20);
    ASSERT_TRUE(GetTextMetrics(m_dc, &tm));
    EXPECT_NEAR(tm.tmHeight, 20, 1) << "the cell height";
    EXPECT_LT(tm.tmHeight - tm.tmInternalLeading, 20);
    // An outline face: it may be drawn at an angle.
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_VECTOR);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    // GDI's bit has the inverted meaning: it is set for a variable-pitch face and clear for a
    // fixed-pitch one.
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH) << "set for a variable-pitch face";
    Select(-20, "Courier New");
    GetTextMetrics(m_dc, &tm);
    EXPECT_FALSE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH) << "clear for a fixed-pitch face";
    // The family sits in the high nibble of tmPitchAndFamily, and the pitch bits in the low one.
    EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, FF_MODERN);
}

TEST_F(Text, ExtentsAddUpAndFollowTheMapping)
{
    Select(-16, "Courier New");
    SIZE one{}, three{}, none{};
    ASSERT_TRUE(GetTextExtentPoint32(m_dc, "M", 1, &one));
    ASSERT_TRUE(GetTextExtentPoint32(m_dc, "MMM", 3, &three));
    ASSERT_TRUE(GetTextExtentPoint32(m_dc, "", 0, &none));
    EXPECT_EQ(three.cx, 3 * one.cx) << "fixed pitch";
    EXPECT_EQ(none.cx, 0);
    // An empty string still reports the cell height.
    EXPECT_EQ(none.cy, one.cy);
    int fit = 0, dx[3] = {};
    SIZE whole{};
    // The maximum is two M's wide, so only two of the three fit. dx gets running totals, so its
    // last entry is the whole width.
    ASSERT_TRUE(GetTextExtentExPoint(m_dc, "MMM", 3, 2 * one.cx, &fit, dx, &whole));
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(dx[2], whole.cx);
    SetTextCharacterExtra(m_dc, 2);
    GetTextExtentPoint32(m_dc, "MMM", 3, &three);
    // Each character gains 2 pixels of extra spacing, so 3 characters gain 6.
    EXPECT_EQ(three.cx, 3 * one.cx + 6);
    SetTextCharacterExtra(m_dc, 0);
    // At half the scale the logical extent stays the same, within rounding.
    SetMapMode(m_dc, MM_ANISOTROPIC);
    // A window extent of 2 over a viewport extent of 1 makes one logical unit half a device pixel.
    // The -32 logical font is then 16 pixels, as before, and its logical extent doubles.
    SetWindowExtEx(m_dc, 2, 2, nullptr);
    SetViewportExtEx(m_dc, 1, 1, nullptr);
    Select(-32, "Courier New");
    SIZE scaled{};
    GetTextExtentPoint32(m_dc, "MMM", 3, &scaled);
    // The 6-unit tolerance absorbs rounding when each length is scaled.
    EXPECT_NEAR(scaled.cx, 3 * 2 * one.cx, 6);
    // A negative length is rejected rather than read as NUL-terminated.
    EXPECT_FALSE(GetTextExtentPoint32(m_dc, "M", -1, &scaled));
}

TEST_F(Text, UnderlineLiesBelowTheBaselineWithinTheCell)
{
    Select(-20, "Arial", 0, TRUE);
    SetBkMode(m_dc, TRANSPARENT);
    TEXTMETRIC tm{};
    GetTextMetrics(m_dc, &tm);
    SetTextAlign(m_dc, TA_BASELINE | TA_LEFT);
    TextOut(m_dc, 10, 50, "ooo", 3);
    // The underline is a full row of ink across the text, below the baseline.
    SIZE ext{};
    GetTextExtentPoint32(m_dc, "ooo", 3, &ext);
    int underlineRow = -1;
    // Scans only the rows from the baseline to the bottom of the cell. The last full row found
    // wins.
    for (int y = 50; y < 50 + tm.tmDescent; ++y) {
        bool full = true;
        // Two pixels are trimmed at each end, so the round edges of the first and last o cannot
        // leave a gap in the row.
        for (int x = 12; x < 10 + ext.cx - 2; ++x) full = full && At(x, y) != RGB(255, 255, 255);
        if (full) underlineRow = y;
    }
    EXPECT_GE(underlineRow, 50) << "below the baseline";
    EXPECT_LT(underlineRow, 50 + tm.tmDescent) << "within the cell";
}

TEST_F(Text, AlignmentPlacesTheCellAroundTheReferencePoint)
{
    Select(-14, "Arial");
    SIZE ext{};
    GetTextExtentPoint32(m_dc, "HH", 2, &ext);
    TEXTMETRIC tm{};
    GetTextMetrics(m_dc, &tm);
    // The yellow background marks the whole cell, so Ink() should equal the cell exactly rather
    // than just the glyphs.
    SetBkColor(m_dc, RGB(255, 255, 0));
    struct Case {
        UINT align;
        QRect cell;
    } cases[] = {
        {TA_LEFT | TA_TOP, QRect(100, 50, ext.cx, ext.cy)},
        {TA_RIGHT | TA_TOP, QRect(100 - ext.cx, 50, ext.cx, ext.cy)},
        {TA_CENTER | TA_BOTTOM, QRect(100 - ext.cx / 2, 50 - ext.cy, ext.cx, ext.cy)},
        {TA_LEFT | TA_BASELINE, QRect(100, 50 - tm.tmAscent, ext.cx, ext.cy)},
    };
    for (const Case& c : cases) {
        // Each alignment is checked on a cleared surface, so its ink is measured on its own.
        m_image.fill(0xFFFFFFFF);
        SetTextAlign(m_dc, c.align);
        TextOut(m_dc, 100, 50, "HH", 2);
        EXPECT_EQ(Ink(), c.cell) << "alignment " << c.align;
    }
    // TA_UPDATECP draws at the current position and moves it along.
    SetTextAlign(m_dc, TA_UPDATECP);
    MoveToEx(m_dc, 5, 5, nullptr);
    // With TA_UPDATECP the given (0,0) is ignored. TA_LEFT is zero, so the position moves right by
    // the text's width.
    TextOut(m_dc, 0, 0, "HH", 2);
    POINT cp{};
    GetCurrentPositionEx(m_dc, &cp);
    EXPECT_EQ(cp.x, 5 + ext.cx);
}

TEST_F(Text, EscapementTurnsTextAboutItsReferencePoint)
{
    // The escapement is in tenths of a degree: 900 is 90 degrees.
    Select(-16, "Arial", 900);
    SIZE ext{};
    GetTextExtentPoint32(m_dc, "Upwards", 7, &ext);
    SetBkMode(m_dc, TRANSPARENT);
    TextOut(m_dc, 50, 110, "Upwards", 7);
    QRect ink = Ink();
    // Turned 90 degrees counter-clockwise: the text runs up from (50,110), its top to the left.
    EXPECT_GE(ink.left(), 50);
    // After the turn the cell height runs along x and the text width runs along y.
    EXPECT_LE(ink.right(), 50 + ext.cy);
    EXPECT_LE(ink.bottom(), 110);
    EXPECT_GE(ink.top(), 110 - ext.cx);
    EXPECT_GT(ink.height(), ink.width()) << "taller than wide";
}

TEST_F(Text, RasterFacesReportNoOutlineAndDrawLevel)
{
    struct Case
    {
        const char* face;
        bool raster;
    } cases[] = {
        {"MS Sans Serif", true},
        {"ms sans serif", true},
        {"MS Serif", true},
        {"Courier", true},
        {"SYSTEM", true},
        {"Fixedsys", true},
        {"Terminal", true},
        {"Small Fonts", true},
        {"Arial", false},
        {"Courier New", false},
        {"Microsoft Sans Serif", false},
        {"MS Shell Dlg", false},
        {"Times New Roman", false},
        {"Unknown Face", false},
    };
    SetBkMode(m_dc, TRANSPARENT);
    for (const Case& c : cases) {
        // Each check is tagged with the face under test. The lower-case name is expected to match
        // case-insensitively, and the unknown face is expected to get an outline substitute.
        SCOPED_TRACE(c.face);
        Select(-16, c.face);
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(m_dc, &tm));
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_VECTOR) != 0, !c.raster);
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_TRUETYPE) != 0, !c.raster);

        m_image.fill(0xFFFFFFFF);
        TextOut(m_dc, 60, 100, "Upwards", 7);
        ASSERT_FALSE(Ink().isEmpty());
        // The level drawing is kept, so the escaped drawing of a raster face can be compared pixel
        // for pixel.
        const QImage level = m_image.copy();
        m_image.fill(0xFFFFFFFF);
        Select(-16, c.face, 900);
        TextOut(m_dc, 60, 100, "Upwards", 7);
        if (c.raster) {
            EXPECT_EQ(m_image, level) << "a raster face ignores the escapement";
        } else {
            const QRect ink = Ink();
            EXPECT_GT(ink.height(), ink.width()) << "an outline face turns";
            // The turned text runs upward from the reference point, so no ink lies below y = 100.
            EXPECT_LE(ink.bottom(), 100);
        }
    }
}

TEST_F(Text, ExtTextOutOpaquesAndClipsToItsRectangle)
{
    Select(-20, "Arial");
    SetBkColor(m_dc, RGB(0, 0, 255));
    SetBkMode(m_dc, TRANSPARENT);
    RECT r{10, 10, 30, 20};
    // ETO_OPAQUE fills the rectangle even in TRANSPARENT mode. The text starts at y = 5, above the
    // rectangle, so ETO_CLIPPED cuts off its top.
    ExtTextOut(m_dc, 10, 5, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWW", 4, nullptr);
    // The rectangle's right and bottom edges are exclusive, so (29,19) is its last pixel.
    EXPECT_EQ(At(29, 19), RGB(0, 0, 255)) << "the rectangle is filled";
    QRect ink = Ink();
    EXPECT_EQ(ink, QRect(10, 10, 20, 10)) << "nothing outside the rectangle";
    // Per-character advances put the characters where asked.
    m_image.fill(0xFFFFFFFF);
    SetBkMode(m_dc, TRANSPARENT);
    INT dx[2] = {60, 0};
    ExtTextOut(m_dc, 10, 50, 0, nullptr, "II", 2, dx);
    bool nearStart = false, atSixty = false, between = false;
    // Rows 50 to 74 cover the 20-pixel font's cell. The "between" columns 30 to 59 must stay
    // blank.
    for (int y = 50; y < 75; ++y) {
        for (int x = 10; x < 18; ++x) nearStart = nearStart || At(x, y) != RGB(255, 255, 255);
        for (int x = 70; x < 78; ++x) atSixty = atSixty || At(x, y) != RGB(255, 255, 255);
        for (int x = 30; x < 60; ++x) between = between || At(x, y) != RGB(255, 255, 255);
    }
    EXPECT_TRUE(nearStart);
    EXPECT_TRUE(atSixty);
    EXPECT_FALSE(between);
}

TEST_F(Text, DrawTextBreaksWordsAndMeasures)
{
    Select(-13, "Arial");
    TEXTMETRIC tm{};
    GetTextMetrics(m_dc, &tm);
    SIZE word{};
    GetTextExtentPoint32(m_dc, "word", 4, &word);
    const char* text = "word word word";
    // Room for two words a line: two lines.
    RECT r{0, 0, 2 * word.cx + word.cx / 2, 0};
    // With DT_CALCRECT the returned height counts whole lines (tmHeight each). The rectangle is
    // widened or narrowed to fit the text.
    int h = DrawText(m_dc, text, -1, &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, 2 * tm.tmHeight);
    EXPECT_EQ(r.bottom, 2 * tm.tmHeight);
    SIZE two{};
    GetTextExtentPoint32(m_dc, "word word", 9, &two);
    EXPECT_EQ(r.right, two.cx) << "as wide as the longest line";
    EXPECT_EQ(Ink(), QRect()) << "measuring draws nothing";
    // A single line measures its whole width; hard line breaks count.
    RECT single{5, 5, 6, 6};
    // The starting rectangle is 1 by 1. DT_CALCRECT keeps its left edge and sets its right edge to
    // the full width of the text.
    DrawText(m_dc, text, -1, &single, DT_SINGLELINE | DT_CALCRECT);
    SIZE all{};
    GetTextExtentPoint32(m_dc, text, int(std::strlen(text)), &all);
    EXPECT_EQ(single.right - single.left, all.cx);
    RECT lines{0, 0, 100, 0};
    // CR LF and a lone LF each end a line, giving three lines.
    EXPECT_EQ(DrawText(m_dc, "a\r\nb\nc", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
    // A word longer than the line stays whole on a line of its own.
    RECT narrow{0, 0, word.cx / 2, 0};
    // Neither word fits half a word's width, so each takes its own line rather than being split.
    EXPECT_EQ(DrawText(m_dc, "word word", -1, &narrow, DT_WORDBREAK | DT_CALCRECT), 2 * tm.tmHeight);
}

TEST_F(Text, DrawTextExpandsTabsToEightAverageCharacters)
{
    Select(-13, "Arial");
    TEXTMETRIC tm{};
    GetTextMetrics(m_dc, &tm);
    SIZE a{}, b{};
    GetTextExtentPoint32(m_dc, "a", 1, &a);
    GetTextExtentPoint32(m_dc, "b", 1, &b);
    RECT r{0, 0, 0, 0};
    // Tab stops fall every 8 average character widths. Example: with tmAveCharWidth 5 and b 7
    // wide, "b" starts at 40 and right becomes 47.
    DrawText(m_dc, "a\tb", -1, &r, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
    EXPECT_EQ(r.right, 8 * tm.tmAveCharWidth + b.cx) << "b starts at the first tab stop";
    // DT_TABSTOP puts the tab size in characters in bits 8 to 15 (so it cannot measure).
    RECT box{0, 0, 200, 40};
    SetBkMode(m_dc, TRANSPARENT);
    // The tab size is in the high byte of the format, so stops fall every 2 average characters.
    DrawText(m_dc, "a\tb", -1, &box, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | (2 << 8));
    QRect ink = Ink();
    EXPECT_GE(ink.right(), 2 * tm.tmAveCharWidth) << "b is drawn at the second character";
    EXPECT_LT(ink.right(), 2 * tm.tmAveCharWidth + b.cx + 2);
    // DT_CALCRECT is absent, so DrawText only draws and leaves the rectangle as given.
    EXPECT_EQ(box.right, 200) << "the rectangle is not changed";
}

TEST_F(Text, DrawTextCentresUnderlinesThePrefixAndEllipsises)
{
    Select(-13, "Arial");
    TEXTMETRIC tm{};
    GetTextMetrics(m_dc, &tm);
    SetBkMode(m_dc, TRANSPARENT);
    RECT r{0, 0, 200, 100};
    int bottom = DrawText(m_dc, "&Save", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // DT_VCENTER centres the cell vertically. With tmHeight 16 the top is 42, and DrawText returns
    // 58.
    int top = (100 - tm.tmHeight) / 2;
    EXPECT_EQ(bottom, top + tm.tmHeight) << "offset to the bottom of the text";
    QRect ink = Ink();
    SIZE save{};
    GetTextExtentPoint32(m_dc, "Save", 4, &save);
    EXPECT_NEAR(ink.center().x(), 100, 2) << "centred";
    EXPECT_GE(ink.top(), top);
    // The prefix underline sits one row below the baseline, under the S only.
    int underline = top + tm.tmAscent + 1;
    SIZE s{};
    GetTextExtentPoint32(m_dc, "S", 1, &s);
    // The text is centred horizontally, so "Save" starts at half of what is left over. Its S
    // occupies from left to left + s.cx.
    int left = (200 - save.cx) / 2;
    EXPECT_NE(At(left + 1, underline), RGB(255, 255, 255));
    EXPECT_EQ(At(left + s.cx + 2, underline), RGB(255, 255, 255)) << "not under the a";
    // "&&" is one ampersand and nothing is underlined.
    RECT calc{0, 0, 0, 0};
    DrawText(m_dc, "a&&b", -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    SIZE plain{};
    GetTextExtentPoint32(m_dc, "a&b", 3, &plain);
    // "&&" measures as one ampersand, so the width equals that of "a&b".
    EXPECT_EQ(calc.right, plain.cx);
    // An end ellipsis keeps the line within the rectangle.
    m_image.fill(0xFFFFFFFF);
    RECT box{10, 10, 60, 30};
    // DT_NOCLIP lets drawing go past the box, so only the ellipsis keeps the ink inside it. The
    // box's right edge 60 is exclusive, hence 59.
    DrawText(m_dc, "A line far too long for its box", -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    EXPECT_LE(Ink().right(), 59);
}

TEST_F(Text, FaceMapGivesEveryUsualFaceAnInstalledOne)
{
    // Unknown faces fall back by pitch and family; a symbol face maps its codes.
    for (const char* face : {"MS Sans Serif", "Arial", "Times New Roman", "Courier New", "Tahoma", "Verdana",
                             "Wingdings", "No Such Face"}) {
        Select(-13, face);
        SIZE ext{};
        // Every name, including the unknown one, must yield a font that gives a real extent.
        ASSERT_TRUE(GetTextExtentPoint32(m_dc, "Ab", 2, &ext)) << face;
        EXPECT_GT(ext.cx, 4) << face;
        char name[LF_FACESIZE] = {};
        // GetTextFace reports the requested name, not the substituted face.
        GetTextFaceA(m_dc, sizeof name, name);
        EXPECT_STREQ(name, face) << "the face name is kept as asked";
    }
    // The narrow faces of old forms get the condensed cut, so their texts keep their boxes.
    SIZE arial{}, verdana{};
    Select(-13, "Arial");
    GetTextExtentPoint32(m_dc, "Temperature", 11, &arial);
    Select(-13, "Verdana");
    GetTextExtentPoint32(m_dc, "Temperature", 11, &verdana);
    // Arial must be under 95% of Verdana's width. Example: 60 against 64 gives 6000 < 6080, which
    // passes.
    EXPECT_LT(arial.cx * 100, verdana.cx * 95);
}

} // namespace
