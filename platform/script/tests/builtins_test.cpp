// Built-in functions with several arguments and rules of their own: DatePart (intervals, first
// day of the week, first week of the year), FormatCurrency (the tristate arguments), Filter,
// CCur and the Currency it makes, Escape and Unescape, GetLocale and SetLocale. The value and
// subtype of each expression, or the error it raises, in the conventions of a machine without a
// locale (the tests of other conventions are with the expressions).
#include "scripttest.h"

#include "com/testing/userlocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <vector>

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

// Currency (VarType 6) is a whole number of ten-thousandths: text keeps every digit, numbers and
// text round half to even at the fourth decimal, + - * stay exact, / gives a Double.
const SCase kCurrency[] = {
    {"CCur(1.5)", "6:1.5"},
    {"VarType(CCur(1)) & TypeName(CCur(1))", "8:6Currency"},
    {"CCur(\"1234.56789\")", "6:1234.5679"},
    {"CCur(\"0.00005\") & \"|\" & CCur(\"0.00015\") & \"|\" & CCur(\"0.000051\")", "8:0|0.0002|0.0001"},
    {"CCur(\"922337203685477.5807\")", "6:922337203685477.5807"},
    {"CCur(\"-922337203685477.5808\")", "6:-922337203685477.5808"},
    {"CCur(\"$1,234.50\") & \"|\" & CCur(\"1.5E3\") & \"|\" & CCur(\"&HFF\") & \"|\" & CCur(\"(2)\")",
     "8:1234.5|1500|255|-2"},
    {"CCur(True) & \"|\" & CCur(Empty) & \"|\" & CCur(#1/2/2024 12:00#)", "8:-1|0|45293.5"},
    {"CStr(CCur(\"1234.5000\")) & \"|\" & CStr(CCur(-0.25)) & \"|\" & CCur(\"12345678901.2345\")",
     "8:1234.5|-0.25|12345678901.2345"},
    // Arithmetic: exact where Doubles are not.
    {"CCur(0.1) + CCur(0.2) = CCur(0.3)", "11:True"},
    {"CCur(\"922337203685477.5807\") > CCur(\"922337203685477.5806\")", "11:True"},
    {"CCur(1.5) + 1", "6:2.5"},
    {"CCur(1.5) * CCur(1.5)", "6:2.25"},
    {"CCur(\"0.0001\") * CCur(\"0.5\") & \"|\" & CCur(\"0.0003\") * CCur(\"0.5\")", "8:0|0.0002"},
    {"CCur(1.5) + CSng(1.5)", "6:3"},
    {"CCur(1.5) + 1.5", "5:3"},
    {"CCur(1.5) + \"1.5\"", "5:3"},
    {"CCur(10) / 4", "5:2.5"},
    {"CCur(7.5) \\ 2", "3:4"},
    {"CCur(1) + #1/2/2024#", "7:45294"},
    {"-CCur(\"922337203685477.5807\")", "6:-922337203685477.5807"},
    {"CCur(2) = 2", "11:True"},
    {"CCur(2.5) < 2.6", "11:True"},
    // The numeric functions keep the subtype; whole numbers round half to even.
    {"Abs(CCur(-1.5)) & \"|\" & Int(CCur(-1.5)) & \"|\" & Fix(CCur(-1.5))", "8:1.5|-2|-1"},
    {"VarType(Int(CCur(1.5)))", "2:6"},
    {"Round(CCur(2.5)) & \"|\" & Round(CCur(\"1.2345\"), 3) & \"|\" & Round(CCur(\"1.2355\"), 3)",
     "8:2|1.234|1.236"},
    {"CLng(CCur(2.5)) & \"|\" & CInt(CCur(3.5)) & \"|\" & Hex(CCur(255)) & \"|\" & IsNumeric(CCur(1))",
     "8:2|4|FF|True"},
    // The formats write every digit of a Currency, rounded half away from zero.
    {"FormatCurrency(CCur(\"922337203685477.5807\"))", "8:$922,337,203,685,477.58"},
    {"FormatCurrency(CCur(\"-1234.565\")) & \"|\" & FormatNumber(CCur(\"0.125\"), 2) & \"|\" & "
     "FormatNumber(CCur(1), 6)",
     "8:-$1,234.57|0.13|1.000000"},
    {"FormatPercent(CCur(\"0.12345\"), 2)", "8:12.34%"},
    // Errors: past the range, no number, Null, no argument.
    {"CCur(\"922337203685477.5808\")", "error 6"},
    {"CCur(1E15)", "error 6"},
    {"CCur(\"922337203685477\") + 1", "error 6"},
    {"CCur(\"922337203685477\") * 2", "error 6"},
    {"-CCur(\"-922337203685477.5808\")", "error 6"},
    {"CCur(\"abc\")", "error 13"},
    {"CCur(\"1e99999999\")", "error 6"},
    {"CCur(Null)", "error 94"},
    {"CCur()", "error 450"},
};

// Escape keeps the letters and digits of ASCII and @*_+-./, writes other characters as %XX and
// those beyond 255 as %uXXXX; Unescape reads both and leaves any other % as it is.
const SCase kEscape[] = {
    {"Escape(\"Tank 1/2: 50%\")", "8:Tank%201/2%3A%2050%25"},
    {"Escape(\"@*_+-./AZaz09\")", "8:@*_+-./AZaz09"},
    {"Escape(\"\u00e4\u20ac\" & Chr(13))", "8:%E4%u20AC%0D"},
    {"Escape(\"\") & \"|\" & Escape(12.5) & \"|\" & Escape(True)", "8:|12.5|True"},
    {"Escape(Null)", "1:Null"},
    {"Unescape(\"%41%u20ac%E4%2f\")", "8:A\u20ac\u00e4/"},
    {"Unescape(\"50%|%4|%u12G4|%zz|%\")", "8:50%|%4|%u12G4|%zz|%"},
    {"Unescape(\"%u0041%41%%41\")", "8:AA%A"},
    {"Unescape(Escape(ChrW(0) & \"x y\" & ChrW(65535) & ChrW(255))) = ChrW(0) & \"x y\" & ChrW(65535) & "
     "ChrW(255)",
     "11:True"},
    {"Len(Escape(String(10, ChrW(8364))))", "3:60"},
    {"Unescape(Null)", "1:Null"},
    {"Escape()", "error 450"},
    {"Unescape(\"a\", \"b\")", "error 450"},
};

// The locale of a script: the user's (1033 without a locale of its own) until SetLocale names
// another by identifier or tag; SetLocale gives the one before.
const SCase kLocale[] = {
    {"GetLocale()", "3:1033"},
    {"SetLocale(1031)", "3:1033"},
    {"SetLocale(\"de-DE\") & \"|\" & GetLocale()", "8:1033|1031"},
    {"SetLocale(\"FR\") & \"|\" & GetLocale() & \"|\" & SetLocale(\"en_gb\") & \"|\" & GetLocale()",
     "8:1033|1036|1036|2057"},
    {"SetLocale(2057) & \"|\" & SetLocale(0) & \"|\" & GetLocale()", "8:1033|2057|1033"},
    {"SetLocale(1031) & \"|\" & SetLocale(1024) & \"|\" & GetLocale()", "8:1033|1031|1033"},
    {"SetLocale(12345)", "error 5"},
    {"SetLocale(\"xx-YY\")", "error 5"},
    {"SetLocale(\"\")", "error 5"},
    {"SetLocale(\"de-DE-x\")", "error 5"},
    {"SetLocale(Null)", "error 94"},
    {"SetLocale()", "error 450"},
    {"GetLocale(1)", "error 450"},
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
INSTANTIATE_TEST_SUITE_P(Currency, BuiltinTest, ::testing::ValuesIn(kCurrency));
INSTANTIATE_TEST_SUITE_P(Escape, BuiltinTest, ::testing::ValuesIn(kEscape));
INSTANTIATE_TEST_SUITE_P(Locale, BuiltinTest, ::testing::ValuesIn(kLocale));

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

namespace {

TEST(BuiltinTest, ACurrencyCrossesInterfacesAsACurrency)
{
    // A host hands a VT_CY in and gets one back, every digit kept.
    CScriptFixture fixture;
    ASSERT_TRUE(fixture
                    .Run("Function Kind(v) : Kind = TypeName(v) & \" \" & v : End Function\n"
                         "Function Twice(v) : Twice = v * 2 : End Function")
                    .empty());
    VARIANT cy;
    VariantInit(&cy);
    cy.vt = VT_CY;
    cy.cyVal.int64 = 4611686018427387903; // 461168601842738.7903
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(fixture.Call("Kind", {cy}, &result), S_OK);
    EXPECT_EQ(scripttest::Describe(result), "8:Currency 461168601842738.7903");
    VariantClear(&result);
    ASSERT_EQ(fixture.Call("Twice", {cy}, &result), S_OK);
    EXPECT_EQ(scripttest::Describe(result), "6:922337203685477.5806");
    VariantClear(&result);
    EXPECT_EQ(fixture.Run("Out.WriteTyped CCur(\"-0.0001\"), CCur(3) / 2"),
              (std::vector<std::string>{"6:-0.0001 5:1.5"}));
}

TEST(BuiltinTest, SetLocaleChangesTheConventionsOfItsOwnEngineOnly)
{
    // Two forms' engines on one thread, and the process around them: SetLocale in one changes
    // how that engine reads and writes values, and nothing else.
    setenv("LC_ALL", "C", 1);
    const char* before = setlocale(LC_ALL, nullptr);
    const std::string processLocale = before ? before : "";
    CScriptFixture first, second;
    EXPECT_EQ(first.Eval("SetLocale(\"de-DE\")"), "3:1033");
    EXPECT_EQ(first.Eval("GetLocale()"), "3:1031");
    EXPECT_EQ(second.Eval("GetLocale()"), "3:1033");
    EXPECT_EQ(first.Eval("CStr(1.5) & \"|\" & CDbl(\"1,5\") & \"|\" & FormatCurrency(-1234.567) & \"|\" & "
                         "CCur(\"1.234,5\")"),
              "8:1,5|1,5|-1.234,57 \u20ac|1234,5");
    EXPECT_EQ(second.Eval("CStr(1.5) & \"|\" & CDbl(\"1,5\") & \"|\" & FormatCurrency(-1234.567)"),
              "8:1.5|15|-$1,234.57");
    // An entry of the other engine nested in this one's run (a host's object calling into
    // another form) has its own conventions, and this run has its own again afterwards.
    std::string nested;
    first.out->hook = [&second, &nested](DISPPARAMS*, VARIANT*) {
        nested = second.Eval("CStr(2.5)");
        return S_OK;
    };
    first.out->lines.clear();
    EXPECT_EQ(first.Run("Out.Write CStr(1.5)\nOut.Hook\nOut.Write CStr(1.5)"),
              (std::vector<std::string>{"1,5", "1,5"}));
    EXPECT_EQ(nested, "8:2.5");
    // The form that chose a locale goes back to the user's, as scripts do: old = SetLocale(x)
    // ... SetLocale old.
    first.out->lines.clear();
    EXPECT_EQ(
        first.Run("old = SetLocale(2057)\nSetLocale 1036\nSetLocale old\nOut.Write GetLocale(), CStr(1.5)"),
        (std::vector<std::string>{"1031 1,5"}));
    first.out->lines.clear();
    EXPECT_EQ(first.Run("SetLocale 0\nOut.Write GetLocale(), CStr(1.5)"),
              (std::vector<std::string>{"1033 1.5"}));
    const char* after = setlocale(LC_ALL, nullptr);
    EXPECT_EQ(std::string(after ? after : ""), processLocale);
    EXPECT_STREQ(std::getenv("LC_ALL"), "C");
}

struct SChosenCase
{
    int lcid;
    const char* expression;
    const char* expected;
};

void PrintTo(const SChosenCase& c, std::ostream* os)
{
    *os << "SetLocale " << c.lcid << ": " << c.expression;
}

// What a form that chose a locale reads and writes, its conventions from ICU's data: the user
// here has the C locale, and this machine need not have the chosen one (setup generates only
// de_DE; fr_FR is none of its locales). 1033 is what every machine has.
const SChosenCase kChosenLocale[] = {
    {1033, "FormatDateTime(#12/15/2026#, vbLongDate) & \"|\" & MonthName(9) & \"|\" & MonthName(9, True)",
     "8:Tuesday, December 15, 2026|September|Sep"},
    {1033, "WeekdayName(3) & \"|\" & WeekdayName(3, True) & \"|\" & CStr(#12/15/2026 10:30#)",
     "8:Tuesday|Tue|12/15/2026 10:30:00 AM"},
    {1036, "CStr(1.5) & \"|\" & CDbl(\"1,5\") + 1 & \"|\" & MonthName(1)", "8:1,5|2,5|janvier"},
    {1036, "MonthName(1, True) & \"|\" & WeekdayName(1) & \"|\" & WeekdayName(1, True)",
     "8:janv.|dimanche|dim."},
    {1036, "FormatDateTime(#12/15/2026#, vbLongDate)", "8:mardi 15 d\u00e9cembre 2026"},
    {1036, "CStr(#12/15/2026 10:30#) & \"|\" & CStr(#12/15/2026#) & \"|\" & CStr(#10:30 PM#)",
     "8:15/12/2026 10:30:00|15/12/2026|22:30:00"},
    {1036, "CDate(\"15/12/2026\") = #12/15/2026# And CDate(\"mardi 15 d\u00e9cembre 2026\") = #12/15/2026#",
     "11:True"},
    {1036, "FormatCurrency(-1234.567) & \"|\" & FormatNumber(1234.5, 1)",
     "8:-1\u202f234,57 \u20ac|1\u202f234,5"},
    {1036, "CCur(\"1\u202f234,5 \u20ac\") & \"|\" & IsNumeric(\"1.5\")", "8:1234,5|False"},
    {1036,
     "Weekday(#1/7/2024#, vbUseSystemDayOfWeek) & \"|\" & "
     "DatePart(\"ww\", #12/30/2024#, vbUseSystemDayOfWeek, vbUseSystem)",
     "8:7|1"},
    {1031, "FormatDateTime(#12/15/2026#, vbLongDate) & \"|\" & CStr(#12/15/2026 4:30 PM#)",
     "8:Dienstag, 15. Dezember 2026|15.12.2026 16:30:00"},
    {2057, "CStr(#12/15/2026 10:30#) & \"|\" & FormatCurrency(2.5)", "8:15/12/2026 10:30:00|\u00a32.50"},
    {1041, "CStr(#12/15/2026 10:30#)", "8:2026/12/15 10:30:00"},
};

class ChosenLocaleTest : public ::testing::TestWithParam<SChosenCase>
{
};

TEST_P(ChosenLocaleTest, ComesFromIcuOnAMachineWithTheCLocale)
{
    const SChosenCase& c = GetParam();
    const qxtesting::CUserLocaleScope user("C");
    CScriptFixture fixture;
    EXPECT_EQ(fixture.Eval("SetLocale(" + std::to_string(c.lcid) + ")"), "3:1033");
    EXPECT_EQ(fixture.Eval(c.expression), c.expected) << c.lcid << ": " << c.expression;
}

INSTANTIATE_TEST_SUITE_P(Table, ChosenLocaleTest, ::testing::ValuesIn(kChosenLocale));

} // namespace
