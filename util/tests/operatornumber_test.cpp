// Numbers as an operator types them: whole, in the decimal sign of the user's locale as the
// environment names it.
#include "operatornumber.h"

#include "com/testing/userlocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using qxtesting::CUserLocaleScope;

TEST(OperatorNumber, ReadsOnlyAWholeNumberInTheOperatorsDecimalSign)
{
    const struct
    {
        const char* locale;
        const char* text;
        bool read;
        double value;
    } cases[] = {
        {"C", "7.5", true, 7.5},
        {"C", " -12 ", true, -12},
        {"C", "-0", true, 0},
        {"C", "1e300", true, 1e300},
        {"C", "7,5", false, 0},
        {"C", "12abc", false, 0},
        {"C", "1,000", false, 0},
        {"C", "", false, 0},
        {"C", "1e400", false, 0},
        {"C", "nan", false, 0},
        {"de_DE.UTF-8", "7,5", true, 7.5},
        {"de_DE.UTF-8", "7.5", false, 0},
        {"de_DE.UTF-8", "-3,25e2", true, -325},
        {"de_DE.UTF-8", "1.000", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "'");
        // The locale named by the case applies only for this loop round, so the cases do not
        // affect each other.
        CUserLocaleScope locale(c.locale);
        double value = 42;
        // Under "C" the decimal sign is "."; a grouping sign, trailing letters, an empty text, an
        // out-of-range "1e400" and "nan" are all refused.
        EXPECT_EQ(ReadOperatorNumber(c.text, value), c.read);
        if (c.read) {
            EXPECT_EQ(value, c.value);
            // "-0" is read as a plain zero: the sign bit of a zero result must not be set.
            EXPECT_FALSE(std::signbit(value) && value == 0);
        }
    }
}

// Read exactly as well: the decimals the entry needs and its digits as typed, whatever a double
// keeps of them, so that no fraction or tiny value passes for a whole number or for 0.
TEST(OperatorNumber, ReadsTheEntryDigitForDigit)
{
    const struct
    {
        const char* locale;
        const char* text;
        bool read;
        bool zero;
        long decimals;
        const char* fixed2; // with two decimals, or "" where they do not hold it
    } cases[] = {
        {"C", "16777217.4", true, false, 1, "16777217.40"},
        {"C", "1e-400", true, false, 400, ""},
        {"C", "4294967295.0000000000000001", true, false, 16, ""},
        {"C", "-0.000", true, true, 0, "0.00"},
        {"C", "1.2e3", true, false, 0, "1200.00"},
        {"C", "-0.075e2", true, false, 1, "-7.50"},
        {"C", "0012.3400", true, false, 2, "12.34"},
        {"C", "1e400", true, false, 0, ""},
        {"C", "1e", false, true, 0, ""},
        {"C", "7,5", false, true, 0, ""},
        {"de_DE.UTF-8", "-3,25", true, false, 2, "-3.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "'");
        CUserLocaleScope locale(c.locale);
        SOperatorNumber number;
        EXPECT_EQ(ReadOperatorNumber(c.text, number), c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(number.zero, c.zero);
        // Decimals count the fraction digits the value needs after the exponent is applied:
        // "-0.075e2" is -7.5, one decimal; "0012.3400" drops its trailing zeros, two; "1.2e3" is
        // 1200, none.
        EXPECT_EQ(number.decimals, c.decimals);
        std::string text;
        // FixedNumberText fails where two decimals cannot hold the number, as with "1e-400"
        // needing 400 or "4294967295.0000000000000001" needing 16.
        EXPECT_EQ(FixedNumberText(number, 2, text), *c.fixed2 != 0);
        if (*c.fixed2) {
            EXPECT_EQ(text, c.fixed2);
        }
    }
    SOperatorNumber beyond;
    // In this form an overflowing entry is still read, as negative infinity, while the double-only
    // reader refuses "1e400".
    ASSERT_TRUE(ReadOperatorNumber("-1e400", beyond));
    EXPECT_TRUE(std::isinf(beyond.value) && beyond.value < 0);
}

TEST(OperatorNumber, WritesTheOperatorsDecimalSign)
{
    const struct
    {
        const char* locale;
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {"C", 7.5, 1, "7.5"},
        {"C", 7.5, 3, "7.500"},
        {"C", -0.0, 2, "0.00"},
        {"C", -0.0001, 2, "0.00"},
        {"C", 0.1, -1, "0.1"},
        {"C", 3.4028234663852886e38, 0, "340282346638528859811704183484516925440"},
        {"de_DE.UTF-8", 7.25, 2, "7,25"},
        {"de_DE.UTF-8", -1.5, -1, "-1,5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CUserLocaleScope locale(c.locale);
        // A negative decimal count asks for the shortest form, so 0.1 stays "0.1"; a negative
        // value that rounds to zero, like -0.0001 at 2, prints without a minus.
        EXPECT_EQ(OperatorNumberText(c.value, c.decimals), c.text);
    }
}

} // namespace
