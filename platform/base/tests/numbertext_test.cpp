// Numbers as text: one decimal form, finite values only, the same under every process locale.
#include "base/numbertext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

struct SRealCase
{
    const char* text;
    bool accepted;
    double value;
};

// `value` is compared exactly and is checked only for accepted texts. "1e-400" underflows to zero
// and is accepted, while "1e400" overflows and is refused. "0,1" must be refused even under a
// locale whose decimal mark is a comma.
const SRealCase kRealCases[] = {
    {"0.1", true, 0.1},    {" -12.5\t", true, -12.5}, {"+2", true, 2},
    {".5", true, 0.5},     {"3.", true, 3},           {"1e-3", true, 1e-3},
    {"1E+20", true, 1e20}, {"1e-400", true, 0}, // below the smallest double: the nearest is zero
    {"", false, 0},        {"  ", false, 0},          {".", false, 0},
    {"-", false, 0},       {"1e", false, 0},          {"1e+", false, 0},
    {"1.2.3", false, 0},   {"12abc", false, 0},       {"0,1", false, 0},
    {"1 000", false, 0},   {"0x10", false, 0},        {"0x1p3", false, 0},
    {"nan", false, 0},     {"inf", false, 0},         {"-infinity", false, 0},
    {"1e400", false, 0},   {"-1e309", false, 0},      {"1\n", false, 0},
};

class NumberText : public testing::Test
{
protected:
    // Runs the check in the C locale, then in one whose decimal mark is a comma where the
    // machine has one.
    template <class Check> void InEachLocale(Check check)
    {
        // The name is copied into a std::string because the pointer setlocale returns may be
        // overwritten by the next setlocale call.
        std::string saved = std::setlocale(LC_ALL, nullptr);
        check("C");
        // The first of these locales that the machine has is tried and the loop then stops, so at
        // most one comma locale runs; with none installed, only "C" is checked.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                check(name);
                break;
            }
        }
        // The original locale is restored so that later tests do not run under a changed one.
        std::setlocale(LC_ALL, saved.c_str());
    }
};

TEST_F(NumberText, RealsInOneFormWhateverTheLocale)
{
    InEachLocale([](const char* locale) {
        for (const SRealCase& c : kRealCases) {
            // -7 is never an expected result, so a refused text that still wrote to `value` shows
            // up below.
            double value = -7;
            EXPECT_EQ(ParseRealText(c.text, value), c.accepted) << locale << ": '" << c.text << "'";
            if (c.accepted) {
                // Exact equality: the parser must give the same double that the compiler gives for
                // the literal, e.g. 0.1.
                EXPECT_EQ(value, c.value) << locale << ": '" << c.text << "'";
            } else {
                EXPECT_EQ(value, -7) << "a refused text leaves the value: '" << c.text << "'";
            }
        }
        EXPECT_EQ(FormatRealText(0.1, 15), "0.1") << locale;
        EXPECT_EQ(FormatRealText(-1234.5, 15), "-1234.5") << locale;
        EXPECT_EQ(FormatRealText(1e20, 15), "1e+20") << locale;
        // Six significant digits of 1/3 give "0.333333", and no locale may turn the '.' into a
        // ','.
        EXPECT_EQ(FormatRealText(1.0 / 3, 6), "0.333333") << locale;
    });
}

TEST_F(NumberText, WrittenRealsReadBackExactly)
{
    // Seventeen significant digits are enough to bring any double back unchanged; the extremes
    // denorm_min and max test both ends of the range.
    for (double value : {0.1, -2.5e-300, 123456789.123, std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::denorm_min()}) {
        double back = 0;
        ASSERT_TRUE(ParseRealText(FormatRealText(value, 17), back)) << value;
        EXPECT_EQ(back, value);
    }
    // Out-of-range digit counts are held to what a double has.
    EXPECT_EQ(FormatRealText(0.5, 0), "0.5");
    // A digit count above 17 gives the same text as 17, and 0 still yields a usable text.
    EXPECT_EQ(FormatRealText(0.1, 400), FormatRealText(0.1, 17));
}

TEST_F(NumberText, IntegersWithinSixtyFourBits)
{
    struct SCase
    {
        const char* text;
        bool accepted;
        long long value;
    };
    // Each limit of long long is accepted, and one step past either limit is refused along with
    // any text that is not a whole decimal integer.
    const SCase cases[] = {
        {"0", true, 0},
        {" +42 ", true, 42},
        {"-17", true, -17},
        {"9223372036854775807", true, std::numeric_limits<long long>::max()},
        {"-9223372036854775808", true, std::numeric_limits<long long>::min()},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"1 2", false, 0},
        {"--1", false, 0},
    };
    // Captures `cases` by reference so that the same table runs under each locale.
    InEachLocale([&](const char* locale) {
        for (const SCase& c : cases) {
            long long value = -7;
            EXPECT_EQ(ParseIntegerText(c.text, value), c.accepted) << locale << ": '" << c.text << "'";
            EXPECT_EQ(value, c.accepted ? c.value : -7) << locale << ": '" << c.text << "'";
        }
    });
}

} // namespace
