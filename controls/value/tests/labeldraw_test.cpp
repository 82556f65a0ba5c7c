// The label's appearances judged by their pixels on an off-screen picture.
#include "value/labeldraw.h"

#include "framework/basectrl.h"
#include "framework/modulehelpers.h"
#include "value/labelformat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

namespace {

// The canvas is filled with this colour before any drawing, so a pixel that still holds it was
// never painted by the label.
constexpr COLORREF kUntouched = RGB(1, 2, 3);
constexpr COLORREF kBack = RGB(200, 220, 240);
constexpr COLORREF kFore = RGB(0, 0, 128);
constexpr COLORREF kRed = RGB(255, 0, 0);

// An off-screen 32-bit picture to draw a label into.
class CCanvas
{
public:
    // The bitmap is selected into the memory DC before the fill. Otherwise the fill and every
    // later drawing would land on the DC's default 1x1 monochrome bitmap. The DC is attached to a
    // CDC last, so the label code can take a CDC&.
    CCanvas(int width, int height) : m_rect(0, 0, width, height)
    {
        m_dc = ::CreateCompatibleDC(nullptr);
        m_bitmap = ::CreateBitmap(width, height, 1, 32, nullptr);
        m_old = ::SelectObject(m_dc, m_bitmap);
        HBRUSH untouched = ::CreateSolidBrush(kUntouched);
        ::FillRect(m_dc, &m_rect, untouched);
        ::DeleteObject(untouched);
        m_cdc.Attach(m_dc);
    }
    // Detaching first keeps the CDC's own destructor from freeing the DC that DeleteDC frees
    // below. The old bitmap is put back before DeleteObject, because GDI does not delete a bitmap
    // that is still selected.
    ~CCanvas()
    {
        m_cdc.Detach();
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    // A copy would hold the same handles and free them a second time.
    CCanvas(const CCanvas&) = delete;
    CCanvas& operator=(const CCanvas&) = delete;

    CDC& Dc() { return m_cdc; }
    const CRect& Rect() const { return m_rect; }
    // The top byte of GetPixel's result is masked off, so results compare equal to RGB values. A
    // point outside the bitmap gives CLR_INVALID, which masks to white; none of the test colours
    // is white.
    COLORREF At(int x, int y) const { return ::GetPixel(m_dc, x, y) & 0xFFFFFF; }
    // True when some pixel of the area has the colour.
    bool Holds(const CRect& area, COLORREF color) const
    {
        // An empty area has no pixel to match, so the result is false.
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (At(x, y) == color)
                    return true;
        return false;
    }
    // True when every pixel of the area has the colour.
    bool Only(const CRect& area, COLORREF color) const
    {
        // An empty area has no pixel that differs, so the result is true.
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (At(x, y) != color)
                    return false;
        return true;
    }
    // The leftmost and rightmost columns of the area that hold the colour; -1 for none.
    std::pair<int, int> Columns(const CRect& area, COLORREF color) const
    {
        int first = -1, last = -1;
        // The scan runs column by column and breaks at the first match in a column. One hit is
        // enough to count that column. For example, a colour found only in columns 5 and 9 gives
        // {5, 9}.
        for (int x = area.left; x < area.right; ++x)
            for (int y = area.top; y < area.bottom; ++y)
                if (At(x, y) == color) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }

private:
    CRect m_rect;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    CDC m_cdc;
};

// The range 0..100 makes the value equal to the percentage, so a gauge of value 30 fills 30
// percent. Other fields keep whatever SLabelLook gives them.
SLabelLook Look(int appearance, double value, const char* text = "")
{
    SLabelLook look;
    look.m_appearance = appearance;
    look.m_value = value;
    look.m_text = text;
    look.m_backColor = kBack;
    look.m_foreColor = kFore;
    look.m_minimum = 0;
    look.m_maximum = 100;
    return look;
}

// A square of side 2 * radius + 1 around the point.
CRect Around(int x, int y, int radius = 1)
{
    // Right and bottom are exclusive. Around(10, 10) is CRect(9, 9, 12, 12), a 3x3 square that
    // allows one pixel of slack around a computed point.
    return CRect(x - radius, y - radius, x + radius + 1, y + radius + 1);
}

// Each case builds a gauge look and checks both the percentage and the out-of-range flag that
// LabelScalePosition returns.
TEST(LabelDraw, ScalePositions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        int type;
        int format;
        double value;
        const char* text;
        long minimum;
        long maximum;
        int percent;
        bool outOfRange;
    };
    // Worked cases: 250 between swapped bounds 500 and -500 gives (250 + 500) / 1000 = 75. A
    // signed byte at -100 in -128..127 gives 28 * 100 / 255 = 10.98, and 10 is expected. The
    // choice's 50 is what value 0 would give, not 99. Between equal bounds 10 and 10, the value 11
    // is 100 and in range, while 12 is out of range. For the wide-string format the text "40" is
    // read, not the value 90.
    const Case cases[] = {
        {"middle of a word", kAddressWord, 0, 0, "", -500, 500, 50, false},
        {"bounds swapped", kAddressInt, 0, 250, "", 500, -500, 75, false},
        {"at the minimum", kAddressInt, 0, -500, "", -500, 500, 0, false},
        {"at the maximum", kAddressInt, 0, 500, "", -500, 500, 100, false},
        {"below", kAddressInt, 0, -501, "", -500, 500, 0, true},
        {"above", kAddressLong, 0, 501, "", -500, 500, 100, true},
        {"equal bounds, at them", kAddressWord, 0, 10, "", 10, 10, 0, false},
        {"equal bounds, one above", kAddressWord, 0, 11, "", 10, 10, 100, false},
        {"equal bounds, beyond", kAddressWord, 0, 12, "", 10, 10, 100, true},
        {"integers are rounded", kAddressWord, 0, 24.6, "", 0, 100, 25, false},
        {"a long out of its range has none", kAddressLong, 0, 1e12, "", -500, 500, 50, false},
        {"signed byte moves", kAddressSignedByte, 0, -100, "", -128, 127, 10, false},
        {"dword moves", kAddressDWord, 0, 1000, "", 0, 2000, 50, false},
        {"dword beyond a long", kAddressDWord, 0, 3e9, "", 0, 2000000000, 100, true},
        {"float", kAddressFloat, 0, 2.5, "", 0, 10, 25, false},
        {"float NaN", kAddressFloat, 0, nan, "", 0, 10, 0, true},
        {"float infinity", kAddressFloat, 0, inf, "", 0, 10, 100, true},
        {"float minus infinity", kAddressFloat, 0, -inf, "", 0, 10, 0, true},
        {"float beyond a float", kAddressFloat, 0, 1e300, "", 0, 10, 100, true},
        {"string of a number", kAddressString, 0, 0, "75", 0, 100, 75, false},
        {"string of no number", kAddressString, 0, 0, "abc", -500, 500, 50, false},
        {"wide string format", kAddressWord, kFormatStringWide, 90, "40", 0, 100, 40, false},
        {"text tag", kAddressTextTag, 0, 0, "-20", 0, 100, 0, true},
        {"choice has no scale", kAddressChoice, 0, 99, "", -500, 500, 50, false},
    };
    for (const Case& c : cases) {
        SLabelLook look = Look(kAppearanceGauge, c.value, c.text);
        look.m_type = c.type;
        look.m_format = c.format;
        look.m_minimum = c.minimum;
        look.m_maximum = c.maximum;
        // The flag starts as the opposite of the expected result, so a call that never writes it
        // fails the check.
        bool outOfRange = !c.outOfRange;
        EXPECT_EQ(LabelScalePosition(look, outOfRange), c.percent) << c.what;
        EXPECT_EQ(outOfRange, c.outOfRange) << c.what;
    }
}

// A text label's scale reads the number its text begins with alike whatever the C library's
// locale (set from the environment when the machine has it, as the toolkit does): the C form's
// point and the operator's decimal sign are decimal signs, another sign ends the number.
TEST(LabelDraw, AScaleReadsItsTextAlikeInEveryLocale)
{
    // The maximum is 10, so a percentage is ten times the number read. "7,5 bar" under C reads 7
    // and gives 70, because the comma ends the number there. Under de_DE the comma is a decimal
    // sign and gives 75. Under an fr_FR environment with the library left in C, "7,5" still reads
    // 7.5.
    const struct
    {
        const char* environment; // LC_ALL, the operator's locale
        const char* library;     // the C library's locale, where the machine has it
        const char* text;
        int percent;
    } cases[] = {
        {"C", "C", "7.5 bar", 75},
        {"C", "C", "7,5 bar", 70},
        {"de_DE.UTF-8", "de_DE.UTF-8", "7,5 bar", 75},
        {"de_DE.UTF-8", "de_DE.UTF-8", "7.5", 75},
        {"fr_FR.UTF-8", "C", "7,5", 75},
        {"fr_FR.UTF-8", "C", " +7.5", 75},
        {"fr_FR.UTF-8", "C", "2,5e0 %", 25},
    };
    // setenv and setlocale change the whole process, so both settings are saved here and put back
    // at the end. Later tests would otherwise run under the last case's locale.
    const char* saved = std::getenv("LC_ALL");
    const std::string savedEnvironment = saved ? saved : "";
    // A null locale only queries the current setting. The result is copied into a string because
    // the next setlocale call may overwrite the buffer it points to.
    const std::string savedLibrary = std::setlocale(LC_ALL, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " \"" + c.text + "\"");
        setenv("LC_ALL", c.environment, 1);
        // setlocale returns null when the machine lacks the locale. The case is then reported and
        // skipped, so it never runs under the wrong locale.
        if (!std::setlocale(LC_ALL, c.library)) {
            ADD_FAILURE() << "the machine lacks " << c.library;
            continue;
        }
        SLabelLook look = Look(kAppearanceGauge, 0, c.text);
        look.m_type = kAddressString;
        look.m_maximum = 10;
        // The flag starts true, so the check below shows that the call clears it.
        bool outOfRange = true;
        EXPECT_EQ(LabelScalePosition(look, outOfRange), c.percent);
        EXPECT_FALSE(outOfRange);
    }
    std::setlocale(LC_ALL, savedLibrary.c_str());
    if (saved)
        setenv("LC_ALL", savedEnvironment.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(LabelDraw, LogicalPoints)
{
    // The logical space is 200 x 100, mapped onto this 100 x 50 rectangle at offset (10, 20).
    const CRect rect(10, 20, 110, 70);
    EXPECT_EQ(LabelLogicalPoint(rect, 0, 0), CPoint(10, 20));
    EXPECT_EQ(LabelLogicalPoint(rect, 200, 100), CPoint(110, 70));
    // The x coordinate is 10 + 101 * 100 / 200 = 60.5 and the y coordinate is 20 + 51 * 50 / 100 =
    // 45.5. Both are cut down to 60 and 45.
    EXPECT_EQ(LabelLogicalPoint(rect, 101, 51), CPoint(60, 45)); // truncated
}

TEST(LabelDraw, FramedTextBorderAndAlignment)
{
    // Left, right, centre, and a stored alignment the property never accepts.
    struct Case
    {
        int alignment;
        int firstAtMost;
        int lastAtLeast;
    };
    // A bound of 200 or 0 sets no limit. For left alignment, and for the unaccepted 7, the text
    // must start within 4 pixels of the inner edge at 2. For right alignment it must reach column
    // 113, within 4 pixels of the last inner column 117.
    const Case cases[] = {{kAlignLeft, 6, 0}, {kAlignRight, 200, 113}, {kAlignCenter, 200, 0}, {7, 6, 0}};
    for (const Case& c : cases) {
        CCanvas canvas(120, 30);
        SLabelLook look = Look(kAppearanceText, 0, "WWW");
        look.m_alignment = c.alignment;
        look.m_borderWidth = 2;
        DrawLabel(canvas.Dc(), canvas.Rect(), look);
        // Two rings of the fore colour, then the back colour.
        EXPECT_EQ(canvas.At(0, 0), kFore);
        // With a border width of 2 on a 120 x 30 canvas, the rings take columns 0, 1, 118, 119 and
        // rows 0, 1, 28, 29. So (118, 28) lies on the inner ring.
        EXPECT_EQ(canvas.At(1, 15), kFore);
        EXPECT_EQ(canvas.At(118, 28), kFore);
        EXPECT_EQ(canvas.At(2, 2), kBack);
        // The search area leaves out both rings, so only text pixels in the fore colour are found.
        const auto [first, last] = canvas.Columns(CRect(2, 2, 118, 28), kFore);
        // A result of -1 means no text was drawn. ASSERT stops the test there instead of comparing
        // -1 against the bounds.
        ASSERT_GE(first, 2) << c.alignment;
        EXPECT_LE(first, c.firstAtMost) << c.alignment;
        EXPECT_GE(last, c.lastAtLeast) << c.alignment;
        if (c.alignment == kAlignCenter) {
            // The left margin (first - 2) and the right margin (117 - last) may differ by at most
            // 3 pixels.
            EXPECT_LE(std::abs((first - 2) - (117 - last)), 3) << "centred";
        }
    }

    // Without a border the whole control is back colour, and nothing is drawn outside it.
    CCanvas canvas(60, 30);
    SLabelLook look = Look(kAppearanceText, 0, "");
    // The label is drawn into an inset rectangle. (4, 4) lies just outside its top-left corner,
    // and (55, 25) is its excluded bottom-right corner, so both must keep the untouched colour.
    DrawLabel(canvas.Dc(), CRect(5, 5, 55, 25), look);
    EXPECT_TRUE(canvas.Only(CRect(5, 5, 55, 25), kBack));
    EXPECT_EQ(canvas.At(4, 4), kUntouched);
    EXPECT_EQ(canvas.At(55, 25), kUntouched);
}

// A formatted value wider than the label keeps its significant part in view: its padding goes,
// and what still overflows is shown from its start.
TEST(LabelDraw, TextWiderThanTheLabelKeepsItsSignificantPart)
{
    // Eight pixels a character.
    const auto measure = [](const CString& text) { return 8 * text.GetLength(); };
    // At 8 pixels a character, the 120-pixel width holds 15 characters. These 64-character texts
    // measure 512 pixels.
    const std::string blanks(60, ' ');
    const std::string zeros(58, '0');
    const struct
    {
        const char* what;
        std::string text;
        bool number;
        std::string shown;
        bool overflows;
    } cases[] = {
        {"a text that fits stays as it is", "  42  ", true, "  42  ", false},
        {"a left-justified number's blanks", "1234" + blanks, true, "1234", false},
        {"a right-justified number's blanks", blanks + "-17", true, "-17", false},
        {"a zero-filled hexadecimal number", "0x" + zeros + "04d2", true, "0x4d2", false},
        {"a zero-filled negative number", "-" + zeros + "12", true, "-12", false},
        {"zero itself keeps its digit", std::string(64, '0'), true, "0", false},
        {"a fraction's leading zero stays", zeros.substr(0, 20) + "0.5", true, "0.5", false},
        {"a text's zeros are its own", "007" + blanks + "agent x", false, "007" + blanks + "agent x", true},
        {"digits that cannot fit overflow from the start", std::string(30, '9'), true, std::string(30, '9'),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag starts as the opposite of the expected result, so the check shows that
        // FitLabelText writes it.
        bool overflows = !c.overflows;
        const CString shown = FitLabelText(CString(c.text.c_str()), 120, c.number, measure, overflows);
        EXPECT_EQ(std::string(shown.GetString()), c.shown);
        EXPECT_EQ(overflows, c.overflows);
    }

    // Drawn: the digits of "%-64d" appear in a centred label, which clipped them all away.
    CCanvas canvas(120, 30);
    SLabelLook look = Look(kAppearanceText, 1234, ("1234" + blanks).c_str());
    DrawLabel(canvas.Dc(), canvas.Rect(), look);
    // Fore-coloured pixels prove that the digits were drawn despite the 60 trailing blanks.
    EXPECT_TRUE(canvas.Holds(canvas.Rect(), kFore));
    // Digits that cannot all fit begin at the left edge, whatever the alignment.
    CCanvas wide(60, 30);
    look.m_text = std::string(30, '8').c_str();
    look.m_alignment = kAlignRight;
    // The eights overflow the 60-pixel canvas. Even with right alignment, the first fore column
    // must lie within 4 pixels of the left edge.
    DrawLabel(wide.Dc(), wide.Rect(), look);
    const auto [first, last] = wide.Columns(wide.Rect(), kFore);
    // A first column of at least 0 also shows that something was drawn.
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 4);
}

TEST(LabelDraw, BordersBeyondTheControlStopInside)
{
    CCanvas canvas(20, 10);
    SLabelLook look = Look(kAppearanceText, 0, "x");
    // A border of 1000 is far wider than half of the 10-pixel height. The whole control then turns
    // fore-coloured and the back colour shows nowhere.
    look.m_borderWidth = 1000;
    DrawLabel(canvas.Dc(), canvas.Rect(), look);
    EXPECT_TRUE(canvas.Only(canvas.Rect(), kFore));
}

TEST(LabelDraw, ColourSpots)
{
    struct Case
    {
        const char* what;
        double value;
        int status;
        COLORREF centre;
    };
    const COLORREF grey = RGB(128, 128, 128);
    // The value alone picks the spot colour while the status is OK: any nonzero value, even -1,
    // gives green, and zero or NaN gives red. A communication-error or no-value status gives grey
    // whatever the value.
    const Case cases[] = {
        {"on", 1, kStatusOK, RGB(0, 255, 0)},
        {"on, negative", -1, kStatusOK, RGB(0, 255, 0)},
        {"off", 0, kStatusOK, RGB(255, 0, 0)},
        {"communication error", 1, kStatusCommError, grey},
        {"communication error, off", 0, kStatusCommError, grey},
        {"no value", 1, kStatusNoValue, grey},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), kStatusOK, RGB(255, 0, 0)},
    };
    for (const Case& c : cases) {
        CCanvas canvas(40, 40);
        SLabelLook look = Look(kAppearanceColorSpot, c.value, "##");
        look.m_status = c.status;
        look.m_borderWidth = 2;
        DrawLabel(canvas.Dc(), canvas.Rect(), look);
        EXPECT_EQ(canvas.At(20, 20), c.centre) << c.what;
        // The corners keep the back colour, so the spot does not reach them.
        EXPECT_EQ(canvas.At(0, 0), kBack) << c.what;
        EXPECT_EQ(canvas.At(39, 39), kBack) << c.what;
        // A strip from column 0 to 3 at mid-height must meet the 2-pixel ring in the fore colour.
        EXPECT_TRUE(canvas.Holds(CRect(0, 18, 4, 22), kFore)) << c.what << ": the ring";
    }
}

TEST(LabelDraw, GaugeBoundaryAtItsPercentage)
{
    // Horizontal: the bar ends at left + width * p / 100; vertical: it starts at bottom - height * p / 100.
    CCanvas wide(100, 20);
    // On a 100 x 20 canvas the bar runs horizontally, and 30 percent of 100 pixels ends it at
    // column 30.
    DrawLabel(wide.Dc(), wide.Rect(), Look(kAppearanceGauge, 30));
    EXPECT_TRUE(wide.Only(CRect(0, 0, 30, 20), kFore));
    EXPECT_TRUE(wide.Only(CRect(30, 0, 100, 20), kBack));

    CCanvas tall(20, 100);
    DrawLabel(tall.Dc(), tall.Rect(), Look(kAppearanceGauge, 30));
    // On a 20 x 100 canvas the bar rises from the bottom: 100 - 30 = 70, so rows 70 to 99 are
    // filled.
    EXPECT_TRUE(tall.Only(CRect(0, 70, 20, 100), kFore));
    EXPECT_TRUE(tall.Only(CRect(0, 0, 20, 70), kBack));

    // With a border the bar is measured inside it.
    CCanvas framed(104, 24);
    SLabelLook look = Look(kAppearanceGauge, 50);
    look.m_borderWidth = 2;
    DrawLabel(framed.Dc(), framed.Rect(), look);
    EXPECT_EQ(framed.At(0, 0), kFore);
    // The inner area is 100 pixels wide, from column 2. At 50 percent the bar ends at 2 + 50 = 52.
    EXPECT_TRUE(framed.Only(CRect(2, 2, 52, 22), kFore));
    EXPECT_TRUE(framed.Only(CRect(52, 2, 102, 22), kBack));
}

TEST(LabelDraw, GaugeTextIsInvertedWhereTheBarCoversIt)
{
    CCanvas canvas(120, 30);
    // At 50 percent of 120 pixels the boundary lies at column 60.
    DrawLabel(canvas.Dc(), canvas.Rect(), Look(kAppearanceGauge, 50, "WWWWWWWW"));
    // The text runs across the boundary at 60: fore on back to its right, back on fore to its left.
    const CRect left(0, 0, 60, 30), right(60, 0, 120, 30);
    EXPECT_TRUE(canvas.Holds(left, kBack)) << "inverted text on the bar";
    EXPECT_TRUE(canvas.Holds(left, kFore));
    EXPECT_TRUE(canvas.Holds(right, kFore)) << "text on the back colour";
    EXPECT_TRUE(canvas.Holds(right, kBack));
    // Rows 0 and 1 lie above the text, so there they must be pure bar on the left and pure back on
    // the right.
    EXPECT_TRUE(canvas.Only(CRect(0, 0, 60, 2), kFore)) << "bar above the text";
    EXPECT_TRUE(canvas.Only(CRect(60, 0, 120, 2), kBack));
}

TEST(LabelDraw, GaugeOutOfRangeTextIsRed)
{
    // Below: an empty bar with red text; above: a full bar in red.
    CCanvas below(120, 30);
    // -10 is below the minimum 0. The bar stays empty and the text is red, so no fore pixel
    // appears.
    DrawLabel(below.Dc(), below.Rect(), Look(kAppearanceGauge, -10, "LOW"));
    EXPECT_TRUE(below.Holds(below.Rect(), kRed));
    EXPECT_FALSE(below.Holds(below.Rect(), kFore));
    EXPECT_EQ(below.At(0, 0), kBack);

    CCanvas above(120, 30);
    DrawLabel(above.Dc(), above.Rect(), Look(kAppearanceGauge, 150, "HIGH"));
    // 150 is above the maximum 100, so the full bar is drawn in red. The text is drawn in the back
    // colour over it.
    EXPECT_TRUE(above.Only(CRect(0, 0, 120, 2), kRed));
    EXPECT_TRUE(above.Holds(above.Rect(), kBack)) << "inverted text";

    // A float register holding NaN is out of range, not a percentage.
    CCanvas nan(120, 30);
    SLabelLook look = Look(kAppearanceGauge, std::numeric_limits<double>::quiet_NaN(), "nan");
    look.m_type = kAddressFloat;
    DrawLabel(nan.Dc(), nan.Rect(), look);
    EXPECT_TRUE(nan.Holds(nan.Rect(), kRed));
    // Like a value below the range, NaN leaves the top rows as empty bar and draws the text in
    // red.
    EXPECT_TRUE(nan.Only(CRect(0, 0, 120, 2), kBack));
}

TEST(LabelDraw, LowGaugeShowsOnlyItsTwoParts)
{
    CCanvas canvas(100, 8);
    // On this 8-pixel-high canvas no trace of the text may appear. Only the bar up to column 40
    // and the back colour after it are visible.
    DrawLabel(canvas.Dc(), canvas.Rect(), Look(kAppearanceGauge, 40, "WWWWWWWWWW"));
    EXPECT_TRUE(canvas.Only(CRect(0, 0, 40, 8), kFore));
    EXPECT_TRUE(canvas.Only(CRect(40, 0, 100, 8), kBack));
}

TEST(LabelDraw, GaugeWithEqualBounds)
{
    SLabelLook look = Look(kAppearanceGauge, 7);
    // Between equal bounds, the minimum gives 0 percent and one above gives 100 percent, as in the
    // ScalePositions cases.
    look.m_minimum = look.m_maximum = 7;
    CCanvas canvas(100, 20);
    DrawLabel(canvas.Dc(), canvas.Rect(), look);
    EXPECT_TRUE(canvas.Only(canvas.Rect(), kBack)) << "at the minimum of a one-unit range";
    look.m_value = 8;
    // The same canvas is drawn again. The second picture must cover every pixel of the first to be
    // all fore.
    DrawLabel(canvas.Dc(), canvas.Rect(), look);
    EXPECT_TRUE(canvas.Only(canvas.Rect(), kFore));
}

// The meter drawn on 200 x 100 pixels, so that its logical space is the picture's.
class LabelMeter : public ::testing::Test
{
protected:
    // The point at the radius along the needle of p percent, where the needle pen draws it.
    static CPoint Needle(int percent, double radius)
    {
        // The angle runs from pi at 0 percent (pointing left) through 1.5 pi at 50 (straight up,
        // since sine is -1) to 2 pi at 100 (right). The pivot is at (100, 90). For example,
        // Needle(0, 50) is (100 - 50 - 1, 90 - 1) = (49, 89).
        const double angle = std::numbers::pi + percent * std::numbers::pi / 100;
        return CPoint(int(std::lround(100 + radius * std::cos(angle))) - 1,
                      int(std::lround(90 + radius * std::sin(angle))) - 1);
    }
    // 200 x 100 matches the logical space, so logical points equal pixels.
    CCanvas m_canvas{200, 100};
};

TEST_F(LabelMeter, NeedleEndsAtTheScale)
{
    // Needle(25, 80) gives 100 - 56.57 and 90 - 56.57, rounded to 43 and 33, then minus 1: (42,
    // 32). Points at radii 60 and 80 lie on the needle; the point at 88 is past the scale and must
    // stay clear.
    const CPoint mid = Needle(25, 60), end = Needle(25, 80), beyond = Needle(25, 88);
    DrawLabel(m_canvas.Dc(), m_canvas.Rect(), Look(kAppearanceMeter, 25));
    EXPECT_TRUE(m_canvas.Holds(Around(mid.x, mid.y), RGB(0, 0, 0)));
    EXPECT_TRUE(m_canvas.Holds(Around(end.x, end.y), RGB(0, 0, 0)));
    EXPECT_FALSE(m_canvas.Holds(Around(beyond.x, beyond.y), RGB(0, 0, 0)));
    EXPECT_FALSE(m_canvas.Holds(m_canvas.Rect(), kRed));
    // The face is the back colour darkened by 15.
    EXPECT_EQ(m_canvas.At(150, 50), DarkenColor(kBack, 15));
}

TEST_F(LabelMeter, OutOfRangeNeedleRestsBeyondTheScaleInRed)
{
    struct Case
    {
        const char* what;
        double value;
        int percent;
    };
    // An out-of-range needle rests 2 percent beyond the end it passed: -2 below, 102 above. NaN
    // rests like a value below the range.
    const Case cases[] = {{"below", -10, -2},
                          {"above", 500, 102},
                          {"not a number", std::numeric_limits<double>::quiet_NaN(), -2}};
    for (const Case& c : cases) {
        CCanvas canvas(200, 100);
        SLabelLook look = Look(kAppearanceMeter, c.value);
        // A float register is used so that NaN is treated as out of range rather than read as a
        // number.
        look.m_type = kAddressFloat;
        DrawLabel(canvas.Dc(), canvas.Rect(), look);
        const CPoint point = Needle(c.percent, 70);
        EXPECT_TRUE(canvas.Holds(Around(point.x, point.y), kRed)) << c.what;
    }
}

TEST_F(LabelMeter, EqualBoundsPointLeft)
{
    SLabelLook look = Look(kAppearanceMeter, 3);
    look.m_minimum = look.m_maximum = 3;
    DrawLabel(m_canvas.Dc(), m_canvas.Rect(), look);
    // With equal bounds and the value at them, the needle is at 0 percent, pointing left, black
    // and not red.
    const CPoint point = Needle(0, 50);
    EXPECT_TRUE(m_canvas.Holds(Around(point.x, point.y), RGB(0, 0, 0)));
    EXPECT_FALSE(m_canvas.Holds(m_canvas.Rect(), kRed));
}

TEST(LabelDraw, InvisibleDrawsNothingAndEveryAppearanceGivesTheContextBack)
{
    for (int appearance :
         std::initializer_list<int>{kAppearanceText, kAppearanceColorSpot, kAppearanceGauge, kAppearanceMeter,
                                    kAppearanceInvisible, kAppearanceGraphic, 99}) {
        CCanvas canvas(80, 40);
        CDC& dc = canvas.Dc();
        // Distinctive colours, pen and brush are chosen so that anything DrawLabel leaves selected
        // or set shows up as a difference.
        dc.SetTextColor(RGB(1, 1, 1));
        dc.SetBkColor(RGB(2, 2, 2));
        CPen pen(PS_SOLID, 1, RGB(3, 3, 3));
        CBrush brush(RGB(4, 4, 4));
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&brush);
        // No font is selected here, so the DC's current font handle is recorded to compare with
        // afterwards.
        const HGDIOBJ font = ::GetCurrentObject(dc.GetSafeHdc(), OBJ_FONT);
        SLabelLook look = Look(appearance, 50, "50");
        look.m_borderWidth = 1;
        DrawLabel(dc, canvas.Rect(), look);
        EXPECT_EQ(dc.GetTextColor(), RGB(1, 1, 1)) << appearance;
        EXPECT_EQ(dc.GetBkColor(), RGB(2, 2, 2)) << appearance;
        EXPECT_EQ(::GetCurrentObject(dc.GetSafeHdc(), OBJ_PEN), pen.m_hObject) << appearance;
        EXPECT_EQ(::GetCurrentObject(dc.GetSafeHdc(), OBJ_BRUSH), brush.m_hObject) << appearance;
        EXPECT_EQ(::GetCurrentObject(dc.GetSafeHdc(), OBJ_FONT), font) << appearance;
        // The invisible appearance must leave every pixel untouched. Every other appearance, 99
        // included, must paint every pixel.
        if (appearance == kAppearanceInvisible) {
            EXPECT_TRUE(canvas.Only(canvas.Rect(), kUntouched));
        } else {
            EXPECT_FALSE(canvas.Holds(canvas.Rect(), kUntouched)) << appearance;
        }
        // The old pen and brush are put back before the CPen and CBrush go out of scope ahead of
        // the canvas. GDI objects still selected into the DC cannot be deleted.
        dc.SelectObject(oldPen);
        dc.SelectObject(oldBrush);
    }
}

} // namespace
