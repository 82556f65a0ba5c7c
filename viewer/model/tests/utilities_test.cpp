// The rule tables of the shared utilities: angles, grid snap, 1-2-5 steps, rectangles, ring
// sectors, number and line texts, the keyword table, identifiers and temporary file names.
#include "model/files.h"
#include "model/geometry.h"
#include "model/scripttext.h"
#include "model/textforms.h"

#include "archive/exceptions.h"
#include "ui/frame.h"
#include "ui/resources.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double kPi = std::numbers::pi;

// NormalizeDegrees lands in the half-open range (-180, 180]: -180 becomes 180 while 180 stays, and
// 190 becomes -170. DegreesToRadians normalises as well, so 270 degrees comes out as -pi/2 rather
// than 3pi/2.
TEST(Angles, OneCorrectionIntoTheHalfOpenRange)
{
    const struct
    {
        double in;
        double out;
    } degrees[] = {{540, 180}, {900, 0}, {-180, 180}, {180, 180}, {-190, 170}, {190, -170}, {45, 45}};
    for (const auto& c : degrees)
        EXPECT_DOUBLE_EQ(NormalizeDegrees(c.in), c.out) << c.in;
    EXPECT_DOUBLE_EQ(NormalizeRadians(3 * kPi), kPi);
    EXPECT_DOUBLE_EQ(NormalizeRadians(5 * kPi), 0.0);
    EXPECT_DOUBLE_EQ(RadiansToDegrees(-kPi / 2), -90.0);
    EXPECT_DOUBLE_EQ(DegreesToRadians(270), -kPi / 2);
}

// The value snaps to the nearest multiple of step, with half a step taken as step / 2 in integers.
// For step 5 that half is 2, so 7 (2 past 5) goes down to 5 and 8 (3 past) goes up to 10, and
// negative values mirror this. Where the nearer multiple would pass INT_MAX, as 2147483650 does
// for INT_MAX by 10, the value is left unchanged.
TEST(GridSnap, HalfStepIsAnIntegerDivision)
{
    const struct
    {
        int value;
        int step;
        int result;
    } cases[] = {
        {7, 5, 5},
        {8, 5, 10},
        {-7, 5, -5},
        {0, 5, 0},
        {12, 10, 10},
        {9, 0, 9}, // a step of 0 leaves the value
        {2147483647, 10, 2147483647},
    };
    for (const auto& c : cases) {
        int value = c.value;
        RoundToMultiple(value, c.step);
        EXPECT_EQ(value, c.result) << c.value << " by " << c.step;
        EXPECT_EQ(RoundedToMultiple(c.value, c.step), c.result);
    }
}

// With direction 1, RoundToDigits moves away from zero to the next 1, 2 or 5 times a power of ten
// and keeps the sign, so 0.0123 becomes 0.02. With direction -1, 2.5 goes to 2 but 3.7 goes to 5
// and 7.9 to 10. Direction 0 and the value 0 change nothing.
TEST(Rescale125, RoundsToOneTwoFiveSteps)
{
    const struct
    {
        double value;
        int direction;
        double result;
    } rounds[] = {
        {3.7, 1, 5},  {6.2, 1, 10},  {0.0123, 1, 0.02}, {-3.7, 1, -5}, {2.5, -1, 2},
        {3.7, -1, 5}, {7.9, -1, 10}, {1, 0, 1},         {10, 0, 10},   {0, 1, 0},
    };
    for (const auto& c : rounds) {
        double value = c.value;
        CRescale125::RoundToDigits(value, c.direction);
        EXPECT_NEAR(value, c.result, 1e-12) << c.value << " direction " << c.direction;
    }
    // Rescale walks the 1-2-5 ladder by the step count, so 1 with 3 steps goes 1, 2, 5, 10. A
    // start of 0 or -0.0 comes out as 1, and 0.3 with one step gives 1.
    const struct
    {
        double value;
        int steps;
        double result;
    } steps[] = {
        {1, 1, 2},     {2, 1, 5}, {5, 1, 10},    {10, -1, 5}, {5, -1, 2},  {2, -1, 1},
        {0.3, 1, 1.0}, {0, 3, 1}, {-0.0, -2, 1}, {1, 3, 10},  {10, -3, 1},
    };
    for (const auto& c : steps)
        EXPECT_NEAR(CRescale125::Rescale(c.value, c.steps), c.result, 1e-12)
            << c.value << " steps " << c.steps;
    // A step count from a file cannot exhaust the stack.
    EXPECT_TRUE(std::isinf(CRescale125::Rescale(1, 100000)));
}

// SquareRect squares the rectangle by moving one edge chosen by the handle, and returns TRUE only
// when nothing changed. For the 20 x 10 input, handles 0, 1 and 7 raise the top to 0 and handles
// 2, 3 and 5 lower the bottom to 30. Handle 4 pulls the right edge in to 20 and handle 6 the left
// edge.
TEST(Rectangles, SquareAndZoom)
{
    const struct
    {
        int handle;
        RECT in;
        RECT out;
        BOOL unchanged;
    } squares[] = {
        {0, {10, 10, 30, 20}, {10, 0, 30, 20}, FALSE},
        {1, {10, 10, 30, 20}, {10, 0, 30, 20}, FALSE},
        {2, {10, 10, 30, 20}, {10, 10, 30, 30}, FALSE},
        {3, {10, 10, 30, 20}, {10, 10, 30, 30}, FALSE},
        {4, {10, 10, 30, 20}, {10, 10, 20, 20}, FALSE},
        {5, {10, 10, 30, 20}, {10, 10, 30, 30}, FALSE},
        {6, {10, 10, 30, 20}, {20, 10, 30, 20}, FALSE},
        {7, {10, 10, 30, 20}, {10, 0, 30, 20}, FALSE},
        {2, {0, 0, 5, 5}, {0, 0, 5, 5}, TRUE},
        // A side of 2^32 - 1 from the ends of an int: the edges stop there.
        {0, {INT_MIN, 0, INT_MAX, 10}, {INT_MIN, INT_MIN, INT_MAX, 10}, FALSE},
        {2, {INT_MIN, 0, INT_MAX, 10}, {INT_MIN, 0, INT_MAX, INT_MAX}, FALSE},
        {5, {INT_MIN, 0, INT_MAX, 10}, {INT_MIN, 0, INT_MAX, INT_MAX}, FALSE},
        {7, {INT_MIN, 0, INT_MAX, 10}, {INT_MIN, INT_MIN, INT_MAX, 10}, FALSE},
    };
    for (const auto& c : squares) {
        RECT r = c.in;
        EXPECT_EQ(SquareRect(c.handle, r), c.unchanged) << c.handle;
        EXPECT_EQ(r.left, c.out.left) << c.handle;
        EXPECT_EQ(r.top, c.out.top) << c.handle;
        EXPECT_EQ(r.right, c.out.right) << c.handle;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.handle;
    }
    // ZoomRectCentre scales the centre by the percentage and keeps the size. At 150 percent the
    // first row's centre (20, 40) becomes (30, 60), with the same 20 x 40 around it. In the last
    // row, twice INT_MAX - 10 gives -1, so the 20-wide span runs from -11 to 9.
    const struct
    {
        RECT in;
        int percent;
        RECT out;
    } zooms[] = {
        {{10, 20, 30, 60}, 150, {20, 40, 40, 80}}, // centre (20, 40), 20 x 40
        // The size stays 2^32 - 1 about the centre 0 as far as an int reaches.
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 150, {-INT_MAX, -INT_MAX, INT_MAX, INT_MAX}},
        // A centre that the zoom takes past an int is -1, as the system's MulDiv answers.
        {{INT_MAX - 20, 0, INT_MAX, 20}, 200, {-11, 10, 9, 30}},
    };
    for (const auto& c : zooms) {
        RECT r = c.in;
        ZoomRectCentre(r, c.percent);
        EXPECT_EQ(r.left, c.out.left) << c.in.left;
        EXPECT_EQ(r.top, c.out.top) << c.in.left;
        EXPECT_EQ(r.right, c.out.right) << c.in.left;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.in.left;
    }
}

TEST(RingSector, PointsAndLimits)
{
    std::vector<POINT> points;
    BOOL fullTurn = TRUE;
    // A quarter from 12 o'clock to 3 o'clock in 4 segments a turn: one segment, four points.
    ASSERT_TRUE(ComputeRingSector(100, 100, 10, 20, 0, kPi / 2, 4, points, fullTurn));
    EXPECT_FALSE(fullTurn);
    // Angle 0 points up (smaller y) and turns towards +x. The inner arc runs from 12 to 3 o'clock
    // at radius 10, then the outer arc returns from 3 to 12 o'clock at radius 20.
    const std::vector<std::pair<LONG, LONG>> expected = {{100, 90}, {110, 100}, {120, 100}, {100, 80}};
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].x, expected[i].first) << i;
        EXPECT_EQ(points[i].y, expected[i].second) << i;
    }
    // Zero segments still draws one: no division by zero.
    ASSERT_TRUE(ComputeRingSector(0, 0, 5, 10, 0, kPi, 0, points, fullTurn));
    EXPECT_EQ(points.size(), 4u);
    // A full turn closes; its last inner point lies on its first.
    ASSERT_TRUE(ComputeRingSector(0, 0, 5, 10, 0, 2 * kPi, 36, points, fullTurn));
    EXPECT_TRUE(fullTurn);
    // 36 segments give 37 points on each arc, and the inner arc's last point, index 36, comes back
    // to its first.
    EXPECT_EQ(points.size(), 2u * 36 + 2);
    EXPECT_EQ(points.front().x, points[36].x);
    EXPECT_EQ(points.front().y, points[36].y);
    // Nothing for a tiny sweep, an inverted ring or a sweep that is not a number.
    EXPECT_FALSE(ComputeRingSector(0, 0, 5, 10, 0, 0.005, 36, points, fullTurn));
    // A refused call leaves the vector empty, not holding the previous sector.
    EXPECT_TRUE(points.empty());
    EXPECT_FALSE(ComputeRingSector(0, 0, 10, 5, 0, 1, 36, points, fullTurn));
    EXPECT_FALSE(ComputeRingSector(0, 0, 5, 10, 0, std::nan(""), 36, points, fullTurn));
    // Points beyond an int are kept at its ends, not wrapped.
    ASSERT_TRUE(ComputeRingSector(INT_MAX, INT_MIN, 5, INT_MAX, 0, kPi, 4, points, fullTurn));
    for (const POINT& p : points) {
        EXPECT_GE(p.x, INT_MAX - 5);
        // With the centre at (INT_MAX, INT_MIN) and an outer radius of INT_MAX, x stays within 5
        // of INT_MAX and y stays no higher than INT_MIN + INT_MAX, that is -1.
        EXPECT_LE(p.y, INT_MIN + INT_MAX);
    }
    EXPECT_EQ(points.back().x, INT_MAX);
    // A segment count from a file does not decide the size unchecked.
    ASSERT_TRUE(ComputeRingSector(0, 0, 5, 10, 0, kPi, 2000000000, points, fullTurn));
    // The segments drawn are capped at kMaxRingSegments, so this half turn still yields 2 *
    // kMaxRingSegments + 2 points.
    EXPECT_EQ(points.size(), size_t(2 * kMaxRingSegments + 2));
}

// HasSmallFraction is TRUE in these rows when the first digit after the point is 0. A first
// fraction digit above 0, no point, or no number gives FALSE.
TEST(NumberTexts, FractionsAndTrailingZeros)
{
    const struct
    {
        const char* text;
        BOOL small;
    } fractions[] = {{"1.05", TRUE}, {"-2.09", TRUE}, {"1.1", FALSE},  {"3", FALSE},
                     {"abc", FALSE}, {"0.5x", FALSE}, {"0.0999", TRUE}};
    for (const auto& c : fractions)
        EXPECT_EQ(HasSmallFraction(c.text), c.small) << c.text;

    // Tracing 12.000 with dropPoint: the point is at index 2, and the loop turns the last two
    // zeros into the fill and stops at index 4. The remaining ".0" then goes too, and the '\0'
    // fill cuts the text to "12". In "12." there is no digit after the point, so nothing changes.
    const struct
    {
        const char* in;
        char fill;
        BOOL dropPoint;
        const char* out;
    } zeros[] = {
        {"100", '\0', FALSE, "100"},      {"1.50", '\0', FALSE, "1.5"},   {"12.500", '\0', FALSE, "12.5"},
        {"12.000", '\0', FALSE, "12.0"},  {"2.0", '\0', TRUE, "2"},       {"12.000", '\0', TRUE, "12"},
        {"12.500", ' ', FALSE, "12.5  "}, {"1.20  ", '\0', FALSE, "1.2"}, {"12.", '\0', TRUE, "12."},
    };
    for (const auto& c : zeros) {
        CString text(c.in);
        TrimTrailingZeros(text, c.fill, c.dropPoint);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// CR LF and LF CR count as one break and two equal characters as two. The returned count is the
// new length, and no CR or LF survives.
TEST(LineTexts, EscapesTrimsAndCounts)
{
    const struct
    {
        const char* in;
        const char* out;
    } escapes[] = {
        {"a\r\n\r\nb", "a\\r\\n\\r\\nb"}, // an empty line: two escapes
        {"a\nb", "a\\r\\nb"},
        {"a\n\rb", "a\\r\\nb"},
        {"a\n\nb", "a\\r\\n\\r\\nb"}, // two line feeds are two breaks
        {"x\r", "x\\r\\n"},
        {"plain", "plain"},
    };
    for (const auto& c : escapes) {
        CString text(c.in);
        EXPECT_EQ(EscapeNewlines(text), int(std::strlen(c.out)));
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(text.FindOneOf("\r\n"), -1);
    }
    CString back("a\\r\\nb\\r\\n");
    UnescapeNewlines(back);
    EXPECT_EQ(back, "a\r\nb\r\n");

    CString lines("abc\r\n\n");
    EXPECT_TRUE(TrimTrailingNewlines(lines));
    EXPECT_EQ(lines, "abc");
    EXPECT_FALSE(TrimTrailingNewlines(lines));
    CString blanks("  \t");
    TrimTrailingBlanks(blanks);
    EXPECT_EQ(blanks, " ") << "the first character stays";
    CString word("ab \t ");
    TrimTrailingBlanks(word);
    EXPECT_EQ(word, "ab");
    // Only line feeds are counted, so a last line without one adds nothing.
    EXPECT_EQ(CountLines("a\nb\r\nc"), 2);
    EXPECT_EQ(CountLines(""), 0);
}

// Each index of the table maps to its keyword text. The last two indexes and any index outside the
// table give an empty text.
TEST(ScriptTexts, KeywordsBlankScriptsAndIdentifiers)
{
    const char* const keywords[] = {"Boolean", "Integer",    "Long", "Single", "Double",    "String",
                                    "Variant", "Object",     ", ",   "(",      ")",         "ByVal ",
                                    " As ",    " As Object", "Dim ", "Sub ",   "Function ", "End ",
                                    "'",       "_",          "",     ""};
    for (int i = 0; i < int(std::size(keywords)); ++i)
        EXPECT_EQ(GetVbTypeName(i), keywords[i]) << i;
    EXPECT_EQ(GetVbTypeName(-1), "");
    EXPECT_EQ(GetVbTypeName(1000), "");

    // Only blanks and whole-line ' comments count as empty. Code after a comment line, code before
    // a comment and a Rem line do not.
    const struct
    {
        const char* text;
        BOOL empty;
    } blanks[] = {{"", TRUE},
                  {" \t\r\n", TRUE},
                  {"' only a comment", TRUE},
                  {"'a\r\n  'b\n", TRUE},
                  {"'a\r\nx = 1", FALSE},
                  {"x ' trailing", FALSE},
                  {"Rem old style", FALSE}};
    for (const auto& c : blanks)
        EXPECT_EQ(IsScriptTextEmpty(c.text), c.empty) << c.text;

    // MakeScriptIdentifier keeps letters, digits and underscores, and drops digits until a letter
    // or underscore has come, so 99 becomes empty. Bytes above 0x7F are dropped too, and the new
    // length is returned.
    const struct
    {
        const char* in;
        const char* out;
    } identifiers[] = {
        {"1a--b", "ab"}, {"Tank level", "Tanklevel"}, {"_x9", "_x9"}, {"99", ""}, {"\xC3\xA9t\xC3\xA9", "t"}};
    for (const auto& c : identifiers) {
        CString text(c.in);
        EXPECT_EQ(MakeScriptIdentifier(text), int(std::strlen(c.out)));
        EXPECT_EQ(text, c.out);
    }
}

// A resource module holding one document template's string.
class CTemplateStrings : public IResourceModule
{
public:
    explicit CTemplateStrings(std::string text) : m_text(std::move(text)) {}
    const SDialogTemplate* FindDialog(UINT) const override { return nullptr; }
    const SMenuTemplate* FindMenu(UINT) const override { return nullptr; }
    const std::vector<ACCEL>* FindAccelerators(UINT) const override { return nullptr; }
    bool FindCursor(UINT, QImage&, POINT&) const override { return false; }
    // The text is handed out for any id, but only 900, the id the template below is built with,
    // counts as found.
    bool FindString(UINT id, std::string& text) const override
    {
        text = m_text;
        return id == 900;
    }

private:
    std::string m_text;
};

// TMP points at a fresh folder so the names are made there, and the caller's value is put back at
// the end.
TEST(TempFiles, TemplateGivesTheExtension)
{
    char folder[] = "/tmp/qx-model-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* saved = std::getenv("TMP");
    const std::string savedTmp = saved ? saved : "";
    setenv("TMP", folder, 1);
    const HINSTANCE savedModule = AfxGetResourceHandle();
    // The extension comes from the template's field after the filter name, taking the first entry
    // of a list such as *.zav;*.zv2, and it overrides the one given. A template string without
    // that field gives no extension.
    const struct
    {
        const char* strings;
        const char* given;
        const char* suffix; // of the name made
    } cases[] = {
        {"\nForm\nForm\nForms (*.zav)\n.zav\nForm.Document", nullptr, ".zav"},
        {"\nForm\nForm\nForms (*.zav)\n*.zav;*.zv2\n", ".dfn", ".zav"},
        {"Title only", ".dfn", "XXXXXX"}, // no such field: no extension, whatever was given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strings);
        CTemplateStrings strings(c.strings);
        const HINSTANCE module = RegisterResourceModule(&strings);
        AfxSetResourceHandle(module);
        CSingleDocTemplate docTemplate(900, nullptr, nullptr, nullptr);
        const CString name = MakeTempFileName(&docTemplate, c.given);
        // The previous resource handle is restored before the module is unregistered, so no handle
        // to a removed module stays current.
        AfxSetResourceHandle(savedModule);
        UnregisterResourceModule(module);
        ASSERT_FALSE(name.IsEmpty());
        const std::string text = name.GetString();
        if (std::string(c.suffix) == "XXXXXX") {
            EXPECT_EQ(text.find('.', std::string(folder).size()), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.substr(text.size() - 4), c.suffix);
        }
        unlink(name);
    }
    // Without a template, the extension given.
    const CString plain = MakeTempFileName(nullptr, ".dfn");
    EXPECT_EQ(plain.Right(4), ".dfn");
    unlink(plain);
    if (saved)
        setenv("TMP", savedTmp.c_str(), 1);
    else
        unsetenv("TMP");
    rmdir(folder);
}

TEST(TempFiles, NamesAreMadeExclusivelyAndRecognised)
{
    char folder[] = "/tmp/qx-model-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* saved = std::getenv("TMP");
    const std::string savedTmp = saved ? saved : "";
    setenv("TMP", folder, 1);
    const CString a = MakeTempFileName(".dfn");
    const CString b = MakeTempFileName(".dfn");
    // TMP is restored right after the two calls, before any assertion can end the test early.
    if (saved)
        setenv("TMP", savedTmp.c_str(), 1);
    else
        unsetenv("TMP");
    ASSERT_FALSE(a.IsEmpty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.Find(folder), 0);
    EXPECT_EQ(a.Right(4), ".dfn");
    struct stat st;
    EXPECT_EQ(stat(a, &st), 0) << "the name is taken by an empty file";
    EXPECT_TRUE(IsTempFileName(a));
    unlink(a);
    unlink(b);
    rmdir(folder);

    const struct
    {
        const char* path;
        BOOL temp;
    } names[] = {{"/any/where/~zav12.tmp", TRUE}, {"C:\\forms\\~ZAVab.dfn", TRUE}, {"d:~Zav", TRUE},
                 {"/tmp/~za.dfn", FALSE},         {"/~zav/form.dfn", FALSE},       {"", FALSE}};
    for (const auto& c : names)
        EXPECT_EQ(IsTempFileName(c.path), c.temp) << c.path;
}

// MakeDirectory with TRUE also makes the folder, new or existing, the working folder. It makes one
// level only, so a missing parent fails.
TEST(Directories, MakeAndChange)
{
    char folder[] = "/tmp/qx-model-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string sub = std::string(folder) + "/forms";
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_TRUE(MakeDirectory(sub.c_str(), FALSE));
    EXPECT_TRUE(MakeDirectory(sub.c_str(), TRUE)) << "an existing folder is no error";
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), sub);
    // The working folder is put back before the folders are removed, so the process does not stay
    // inside a deleted one.
    ASSERT_EQ(chdir(here), 0);
    EXPECT_FALSE(MakeDirectory((sub + "/missing/deeper").c_str(), TRUE));
    EXPECT_FALSE(MakeDirectory("", FALSE));
    rmdir(sub.c_str());
    rmdir(folder);
    EXPECT_THROW(ThrowNotSupported(), CNotSupportedException);
    EXPECT_TRUE(IsWindowsVersion4OrLater());
}

} // namespace
