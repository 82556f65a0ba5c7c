// Built-in functions with several arguments and rules of their own: DatePart (intervals, first
// day of the week, first week of the year), FormatCurrency (the tristate arguments) and Filter.
// The value and subtype of each expression, or the error it raises, in the conventions of a
// machine without a locale (the tests of other conventions are with the expressions).
#include "scripttest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using scripttest::CScriptFixture;

struct SCase
{
    const char* expression;
    const char* expected; // "VarType:value", or "error N"
};

void PrintTo(const SCase& c, std::ostream* os)
{
    *os << c.expression;
}

// 15 March 2024 was a Friday, the 75th day of a leap year.
const SCase kDatePart[] = {
    {"DatePart(\"yyyy\", #3/15/2024 1:45:30 PM#)", "2:2024"},
    {"DatePart(\"q\", #3/15/2024#) & DatePart(\"q\", #10/1/2024#)", "8:14"},
    {"DatePart(\"m\", #3/15/2024#)", "2:3"},
    {"DatePart(\"y\", #3/15/2024#)", "2:75"},
    {"DatePart(\"d\", #3/15/2024#)", "2:15"},
    {"DatePart(\"h\", #3/15/2024 1:45:30 PM#)", "2:13"},
    {"DatePart(\"n\", #3/15/2024 1:45:30 PM#)", "2:45"},
    {"DatePart(\"s\", #3/15/2024 1:45:30 PM#)", "2:30"},
    {"DatePart(\"S\", \"3/15/2024 1:45:30 PM\")", "2:30"},
    // The weekday counts from the first day of the week (Sunday unless given).
    {"DatePart(\"w\", #3/15/2024#)", "2:6"},
    {"DatePart(\"w\", #3/15/2024#, vbMonday)", "2:5"},
    {"DatePart(\"w\", #3/15/2024#, vbSaturday)", "2:7"},
    // Weeks of the year: by default the week of 1 January is week 1, and the weeks of a year
    // run on to its end.
    {"DatePart(\"ww\", #1/1/2024#)", "2:1"},
    {"DatePart(\"ww\", #3/15/2024#)", "2:11"},
    {"DatePart(\"ww\", #12/31/2024#)", "2:53"},
    // The first week with four days (the ISO weeks with Monday first): a late December day may
    // be in week 1 of the next year, an early January day in the last week of the year before.
    {"DatePart(\"ww\", #12/30/2024#, vbMonday, vbFirstFourDays)", "2:1"},
    {"DatePart(\"ww\", #1/1/2021#, vbMonday, vbFirstFourDays)", "2:53"},
    {"DatePart(\"ww\", #1/4/2021#, vbMonday, vbFirstFourDays)", "2:1"},
    {"DatePart(\"ww\", #12/31/2026#, vbMonday, vbFirstFourDays)", "2:53"},
    {"DatePart(\"ww\", #1/1/2027#, vbMonday, vbFirstFourDays)", "2:53"},
    // The first full week: days before it belong to the year before.
    {"DatePart(\"ww\", #1/1/2021#, vbMonday, vbFirstFullWeek)", "2:52"},
    {"DatePart(\"ww\", #1/4/2021#, vbMonday, vbFirstFullWeek)", "2:1"},
    {"DatePart(\"ww\", #1/1/100#, vbMonday, vbFirstFullWeek)", "2:52"},
    {"DatePart(\"d\", Null)", "1:Null"},
    {"DatePart(\"x\", #3/15/2024#)", "error 5"},
    {"DatePart(\"d\", #3/15/2024#, 8)", "error 5"},
    {"DatePart(\"ww\", #3/15/2024#, 1, 4)", "error 5"},
    {"DatePart(\"d\", \"no date\")", "error 13"},
    {"DatePart(Null, #3/15/2024#)", "error 94"},
    {"DatePart(\"d\")", "error 450"},
};

const SCase kFormatCurrency[] = {
    {"FormatCurrency(1234.567)", "8:$1,234.57"},
    {"FormatCurrency(-1234.567)", "8:-$1,234.57"},
    {"FormatCurrency(\"12.5\")", "8:$12.50"},
    {"FormatCurrency(0.5, 0) & \"|\" & FormatCurrency(1.5, 0) & \"|\" & FormatCurrency(-2.5, 0)",
     "8:$1|$2|-$3"},
    {"FormatCurrency(1, 3)", "8:$1.000"},
    {"FormatCurrency(1, -1)", "8:$1.00"},
    {"FormatCurrency(-0.001)", "8:$0.00"},
    {"FormatCurrency(1E+20, 0)", "8:$100,000,000,000,000,000,000"},
    // The tristates: leading digit, parentheses for negative numbers, grouped digits.
    {"FormatCurrency(0.25, 2, vbFalse)", "8:$.25"},
    {"FormatCurrency(0.25, 2, vbTrue)", "8:$0.25"},
    {"FormatCurrency(-1234.5, , , vbTrue)", "8:($1,234.50)"},
    {"FormatCurrency(-1234.5, , , vbFalse)", "8:-$1,234.50"},
    {"FormatCurrency(-1234.5, , , vbUseDefault)", "8:-$1,234.50"},
    {"FormatCurrency(1234567, 0, , , vbFalse)", "8:$1234567"},
    {"FormatCurrency(1234567, 0, , , vbTrue)", "8:$1,234,567"},
    {"FormatCurrency(Empty)", "8:$0.00"},
    {"FormatCurrency(Null)", "error 94"},
    {"FormatCurrency(\"abc\")", "error 13"},
    {"FormatCurrency(1, 100)", "error 5"},
    {"FormatCurrency(1, -2)", "error 5"},
    {"FormatCurrency(1, 2, 5)", "error 5"},
    {"FormatCurrency(-1, 2, , 1)", "error 5"},
    {"FormatCurrency()", "error 450"},
};

const SCase kFilter[] = {
    {"Join(Filter(Array(\"pump 1\", \"valve\", \"Pump 2\"), \"pump\"), \"|\")", "8:pump 1"},
    {"Join(Filter(Array(\"pump 1\", \"valve\", \"Pump 2\"), \"PUMP\", True, vbTextCompare), \"|\")",
     "8:pump 1|Pump 2"},
    {"Join(Filter(Array(\"pump 1\", \"valve\", \"Pump 2\"), \"pump\", False), \"|\")", "8:valve|Pump 2"},
    {"Join(Filter(Array(\"pump 1\", \"valve\", \"Pump 2\"), \"PUMP\", False, vbTextCompare), \"|\")",
     "8:valve"},
    {"UBound(Filter(Array(\"a\", \"b\"), \"z\"))", "3:-1"},
    {"UBound(Filter(Array(), \"z\"))", "3:-1"},
    {"Join(Filter(Array(\"a\", \"b\"), \"\"), \"|\")", "8:a|b"},
    // Elements are compared, and given back, as texts.
    {"Join(Filter(Array(10, 21, 30, True), \"1\"), \"|\")", "8:10|21"},
    {"VarType(Filter(Array(12), 1)(0))", "2:8"},
    {"LBound(Filter(Array(\"a\", \"b\"), \"b\")) & UBound(Filter(Array(\"a\", \"b\"), \"b\"))", "8:00"},
    {"Filter(\"abc\", \"a\")", "error 13"},
    {"Filter(Null, \"a\")", "error 94"},
    {"Filter(Array(\"a\"), Null)", "error 94"},
    {"Filter(Array(Null), \"a\")", "error 94"},
    {"Filter(Array(\"a\"), \"a\", True, 3)", "error 5"},
    {"Filter(Array(\"a\"))", "error 450"},
};

class BuiltinTest : public ::testing::TestWithParam<SCase>
{
protected:
    // The tables are written in the conventions of a machine without a locale of its own.
    void SetUp() override { setenv("LC_ALL", "C", 1); }
};

TEST_P(BuiltinTest, ValueAndSubtype)
{
    CScriptFixture fixture;
    EXPECT_EQ(fixture.Eval(GetParam().expression), GetParam().expected) << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(DatePart, BuiltinTest, ::testing::ValuesIn(kDatePart));
INSTANTIATE_TEST_SUITE_P(FormatCurrency, BuiltinTest, ::testing::ValuesIn(kFormatCurrency));
INSTANTIATE_TEST_SUITE_P(Filter, BuiltinTest, ::testing::ValuesIn(kFilter));

TEST(BuiltinTest, FilterOfATwoDimensionalArrayIsASubscriptError)
{
    CScriptFixture fixture;
    const std::vector<std::string> lines = fixture.Run(R"(Dim grid(1, 1)
On Error Resume Next
x = Filter(grid, "a")
Out.Write Err.Number)");
    EXPECT_EQ(lines, std::vector<std::string>{"9"});
}

} // namespace
