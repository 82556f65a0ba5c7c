// Number pictures and date-time formats of the chart's own interpreter.
#include "chartctl/chartformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One picture, a value, and the text it must give.
struct NumberCase
{
    const char* picture;
    double value;
    const char* text;
};

TEST(ChartFormat, NumberPictures)
{
    ChartLocale locale; // "." decimal, " " group
    // The group mark stays only where a digit follows it: 999.9996 rounds to 1000 first and is
    // grouped after. A value that rounds to zero loses its sign, "#" prints nothing for zero, and
    // "%" appends without scaling. An empty picture prints the plain value.
    const NumberCase cases[] = {
        {"# ##0.###", 1234.5, "1 234.5"},
        {"# ##0.###", 1234567.8912, "1 234 567.891"},
        {"# ##0.###", -1234.5, "-1 234.5"},
        {"# ##0.###", 0, "0"},
        {"# ##0.###", 0.0004, "0"},
        {"# ##0.###", -0.0004, "0"}, // no "-0"
        {"# ##0.###", 999.9996, "1 000"},
        {"0.00", 3.14159, "3.14"},
        {"0.00", 2, "2.00"},
        {"000", 7, "007"},
        {"#.##", 0.5, ".5"},
        {"#,##0", 1234567, "1 234 567"},
        {"0.0 'bar'", 2.25, "2.3 bar"}, // half away is the digits' own rounding: 2.25 is 2.2500..
        {"\"T=\"0", 21, "T=21"},
        {"0%", 12, "12%"},
        {"#", 0, ""},
        {"", 0.1, "0.1"},
        {"0.###", std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {"0.###", std::numeric_limits<double>::infinity(), "Inf"},
        {"0.###", -std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(FormatChartNumber(c.picture, c.value, locale), c.text) << c.picture << " " << c.value;
}

TEST(ChartFormat, NumberTakesTheHostsSeparators)
{
    ChartLocale locale;
    locale.decimal = ",";
    locale.group = ".";
    // The picture's space is only the group position; the text uses the locale's group and decimal
    // marks.
    EXPECT_EQ(FormatChartNumber("# ##0.###", 1234.5, locale), "1.234,5");
    EXPECT_EQ(FormatChartNumber("", 2.5, locale), "2,5");
    // A huge value and a picture with more decimals than a double has stay bounded.
    EXPECT_EQ(FormatChartNumber("0", 1e20, locale), "100000000000000000000");
    EXPECT_EQ(FormatChartNumber("0.0000000000000000000000000000", 1, locale), "1,00000000000000000000");
}

TEST(ChartFormat, DatePartsRoundTrip)
{
    struct Case
    {
        double date;
        ChartDateParts parts;
    };
    // Dates count days from 1899-12-30, and the fraction is the time of day. For -1.25 the day is
    // 12-29 and the .25 counts forward to 06:00, not back from midnight.
    const Case cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0, 0}},
        {2.5, {1900, 1, 1, 12, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {45658.0 + (13 * 3600 + 5 * 60 + 7.25) / 86400.0, {2025, 1, 1, 13, 5, 7, 250}},
    };
    for (const Case& c : cases) {
        ChartDateParts parts;
        ASSERT_TRUE(ChartDateToParts(c.date, parts)) << c.date;
        EXPECT_EQ(parts.year, c.parts.year);
        EXPECT_EQ(parts.month, c.parts.month);
        EXPECT_EQ(parts.day, c.parts.day);
        EXPECT_EQ(parts.hour, c.parts.hour);
        EXPECT_EQ(parts.minute, c.parts.minute);
        EXPECT_EQ(parts.second, c.parts.second);
        EXPECT_EQ(parts.millisecond, c.parts.millisecond);
        EXPECT_NEAR(ChartDateFromParts(c.parts), c.date, 1e-9);
    }
    ChartDateParts parts;
    // NaN and values too large for a calendar date make the conversion fail.
    EXPECT_FALSE(ChartDateToParts(std::nan(""), parts));
    EXPECT_FALSE(ChartDateToParts(1e300, parts));
    EXPECT_FALSE(ChartDateToParts(-1e300, parts));
}

TEST(ChartFormat, DateTimeFormats)
{
    ChartLocale locale;
    // The locale's date separator replaces "/" in the short date, so dd/MM/yyyy shows as
    // 07.03.2026.
    locale.shortDate = "dd/MM/yyyy";
    locale.longTime = "HH:mm:ss";
    locale.dateSeparator = ".";
    double date = ChartDateFromParts({2026, 3, 7, 9, 4, 5, 0});
    struct Case
    {
        const char* format;
        const char* text;
    };
    // "c" is the short date plus the long time; "ddddd" is the short date; "tt" is the long time;
    // "t" drops the seconds; quoted text is copied as it is.
    const Case cases[] = {
        {"c", "07.03.2026 09:04:05"},        {"ddddd", "07.03.2026"}, {"ddddd t", "07.03.2026 09:04"},
        {"ddddd tt", "07.03.2026 09:04:05"}, {"tt", "09:04:05"},      {"'at' t", "at 09:04"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatChartDateTime(c.format, date, locale), c.text) << c.format;
    // A NaN date gives empty text rather than a failure.
    EXPECT_EQ(FormatChartDateTime("c", std::nan(""), locale), "");

    locale.shortDate = "M/d/yy";
    // With a 12-hour long time, "t" still drops the seconds but keeps the hour without a pad and
    // the AM/PM mark, as in 3:04 PM.
    locale.longTime = "h:mm:ss tt";
    EXPECT_EQ(FormatChartDateTime("ddddd t", ChartDateFromParts({2026, 3, 7, 15, 4, 5, 0}), locale),
              "3.7.26 3:04 PM");
}

} // namespace
