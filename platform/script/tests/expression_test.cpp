// Expressions of the language evaluated by the engine: the subtype and value of each result,
// as a script would see them, and the error each failing expression raises.
#include "scripttest.h"

#include "com/testing/userlocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

using scripttest::CScriptFixture;

// The tables are written in the conventions of a machine without a locale of its own (C); the
// locale of whoever runs them must not change them. The locale tests name their own.
[[maybe_unused]] const bool kLocalePinned = setenv("LC_ALL", "C", 1) == 0;

struct SExpressionCase
{
    const char* expression;
    const char* expected; // "VarType:value", or "error N"
};

// Dates are serial numbers: 45293 is 2 January 2024.
const SExpressionCase kExpressions[] = {
    // Subtypes of literals and overflow promotion: Integer, then Long, then Double.
    {"1 + 2", "2:3"},
    {"32767 + 1", "3:32768"},
    {"2147483647 + 1", "5:2147483648"},
    {"-32768", "3:-32768"},
    {"300 * 300", "3:90000"},
    {"&HFFFF", "2:-1"},
    {"&H8000&", "3:32768"},
    {"&O17", "2:15"},
    {"1.5E3", "5:1500"},
    {"CByte(200) + CByte(100)", "2:300"},
    {"CByte(200) + CByte(50)", "17:250"},
    // Precedence: ^ before unary minus, * / before \ before Mod before + -, & after +.
    {"1 + 2 * 3 ^ 2", "5:19"},
    {"-2 ^ 2", "5:-4"},
    {"2 ^ -1", "5:0.5"},
    {"2 ^ 3 ^ 2", "5:64"},
    {"10 - 4 - 3", "2:3"},
    {"7 Mod 4 \\ 2", "2:1"},
    {"1 + 2 & 3 + 4", "8:37"},
    {"Not 1 = 2", "11:True"},
    {"1 < 2 And 2 < 3", "11:True"},
    // \ and Mod round their operands half to even and keep small subtypes.
    {"10 \\ 3", "2:3"},
    {"-7 \\ 2", "2:-3"},
    {"7.5 \\ 2", "3:4"},
    {"10 Mod 3", "2:1"},
    {"-7 Mod 3", "2:-1"},
    {"5.5 Mod 2", "3:0"},
    {"7 / 2", "5:3.5"},
    {"1 / 3", "5:0.333333333333333"},
    {"CSng(1) / 2", "4:0.5"},
    // + adds numbers and joins texts; text meeting a number is read as a number.
    {"\"1\" + 1", "5:2"},
    {"\"1\" + \"1\"", "8:11"},
    {"\"a\" & 1", "8:a1"},
    {"1 & 2", "8:12"},
    {"True + True", "2:-2"},
    {"True = -1", "11:True"},
    // Null propagates, Empty counts as 0 or "".
    {"Null + 1", "1:Null"},
    {"Null & \"x\"", "8:x"},
    {"Null & Null", "1:Null"},
    {"Empty + Empty", "2:0"},
    {"Empty + 100000", "3:100000"},
    {"Empty & \"x\"", "8:x"},
    {"Len(Null)", "1:Null"},
    {"Null = Null", "1:Null"},
    {"Empty = 0", "11:True"},
    {"Empty = \"\"", "11:True"},
    // Logical operators: bitwise on numbers, three-valued with Null.
    {"Not 0", "2:-1"},
    {"Not True", "11:False"},
    {"Not Null", "1:Null"},
    {"5 And 3", "2:1"},
    {"5 Or 3", "2:7"},
    {"5 Xor 3", "2:6"},
    {"True And Null", "1:Null"},
    {"False And Null", "11:False"},
    {"True Or Null", "11:True"},
    {"Null Or False", "1:Null"},
    {"False Imp Null", "11:True"},
    {"True Eqv False", "11:False"},
    // Comparisons: texts by code unit (a text against a number is in the tables below).
    {"\"abc\" < \"abd\"", "11:True"},
    {"\"B\" < \"a\"", "11:True"},
    {"2 = 2.0", "11:True"},
    {"CSng(0.5) = 0.5", "11:True"},
    // Conversions.
    {"CInt(2.5)", "2:2"},
    {"CInt(3.5)", "2:4"},
    {"CLng(\"  42 \")", "3:42"},
    {"CBool(\"true\")", "11:True"},
    {"CDbl(\"&H10\")", "5:16"},
    {"CStr(1.5E-7)", "8:1.5E-07"},
    {"CStr(1E+20)", "8:1E+20"},
    {"CStr(0.1 + 0.2)", "8:0.3"},
    {"CStr(True)", "8:True"},
    {"Round(2.5)", "5:2"},
    {"Round(-3.5)", "5:-4"},
    {"Round(1.2345, 2)", "5:1.23"},
    {"Int(-2.5)", "5:-3"},
    {"Fix(-2.5)", "5:-2"},
    {"Abs(CInt(-32768))", "3:32768"},
    {"Sgn(-0.1)", "2:-1"},
    // Dates.
    {"#1/2/2024#", "7:45293"},
    {"#2024-01-02 12:00#", "7:45293.5"},
    {"#1/2/2024# + 1", "7:45294"},
    {"#1/31/2024# - #1/1/2024#", "5:30"},
    {"CStr(#1/2/2024 3:04:05 PM#)", "8:1/2/2024 3:04:05 PM"},
    {"CStr(#12:30#)", "8:12:30:00 PM"},
    {"Year(#1/2/2024#) & \"-\" & Month(#1/2/2024#) & \"-\" & Day(#1/2/2024#)", "8:2024-1-2"},
    {"Weekday(#1/2/2024#)", "2:3"},
    {"DateSerial(2024, 13, 1)", "7:45658"},
    {"DateSerial(24, 2, 0)", "7:45322"},
    {"DateAdd(\"m\", 1, #1/31/2024#)", "7:45351"},
    {"DateAdd(\"h\", -1, #1/2/2024#)", "7:45292.9583333333"},
    {"DateDiff(\"d\", #1/1/2024#, #3/1/2024#)", "3:60"},
    {"DateDiff(\"h\", #1/1/2024 10:59#, #1/1/2024 11:01#)", "3:1"},
    {"TimeSerial(25, 0, 0)", "7:1.04166666666667"},
    {"FormatDateTime(#1/2/2024 15:04#, 1)", "8:Tuesday, January 2, 2024"},
    {"FormatDateTime(#1/2/2024 15:04#, 4)", "8:15:04"},
    {"IsDate(\"2/30/2024\")", "11:False"},
    // Texts.
    {"Len(\"abc\")", "3:3"},
    {"Len(12345)", "3:5"},
    {"Mid(\"abcdef\", 2, 3)", "8:bcd"},
    {"Mid(\"abc\", 5)", "8:"},
    {"Left(\"abc\", 10) & Right(\"abc\", 2)", "8:abcbc"},
    {"InStr(\"abcabc\", \"c\")", "3:3"},
    {"InStr(4, \"abcabc\", \"A\", 1)", "3:4"},
    {"InStrRev(\"abcabc\", \"bc\")", "3:5"},
    {"Replace(\"a-b-c\", \"-\", \"+\")", "8:a+b+c"},
    {"Replace(\"aXbxc\", \"x\", \"\", 1, -1, 1)", "8:abc"},
    {"Join(Split(\"a,b,c\", \",\"), \"|\")", "8:a|b|c"},
    {"Split(\"a b\")(1)", "8:b"},
    {"UBound(Split(\"\"))", "3:-1"},
    {"StrComp(\"a\", \"A\", 1)", "2:0"},
    {"StrComp(\"a\", \"B\")", "2:1"},
    {"UCase(\"élan\") & LCase(\"ÀB\")", "8:ÉLANàb"},
    {"Trim(\"  x  \") & \"|\"", "8:x|"},
    {"String(3, \"ab\") & Space(2) & \"|\"", "8:aaa  |"},
    {"StrReverse(\"abc\")", "8:cba"},
    {"Hex(255) & \" \" & Hex(-1) & \" \" & Hex(CLng(-1)) & \" \" & Oct(8)", "8:FF FFFF FFFFFFFF 10"},
    {"Chr(65) & ChrW(8364) & Chr(128)", "8:A€€"},
    {"Asc(\"€\")", "2:128"},
    {"AscW(\"€\")", "2:8364"},
    {"FormatNumber(1234567.891)", "8:1,234,567.89"},
    {"FormatNumber(-0.5, 0)", "8:-1"},
    {"FormatNumber(0.25, 2, 0)", "8:.25"},
    {"FormatPercent(0.256, 1)", "8:25.6%"},
    {"vbCrLf = Chr(13) & Chr(10)", "11:True"},
    {"RGB(255, 128, 0)", "3:33023"},
    // Inspection.
    {"VarType(Array())", "2:8204"},
    {"TypeName(1.5) & TypeName(Empty) & TypeName(Nothing)", "8:DoubleEmptyNothing"},
    {"IsNumeric(\"1e3\") & IsNumeric(\"abc\") & IsNumeric(Empty)", "8:TrueFalseTrue"},
    {"IsObject(Nothing)", "11:True"},
    {"UBound(Array(1, 2, 3))", "3:2"},
    // Errors with their numbers.
    {"1 / 0", "error 11"},
    {"0 / 0", "error 6"},
    {"1E308 * 10", "error 6"},
    {"CInt(40000)", "error 6"},
    {"CInt(\"abc\")", "error 13"},
    {"\"a\" + 1", "error 13"},
    {"CInt(Null)", "error 94"},
    {"Mid(\"abc\", 0)", "error 5"},
    {"Sqr(-1)", "error 5"},
    {"Array(1)(2)", "error 9"},
    {"UBound(5)", "error 13"},
    {"Left(\"a\")", "error 450"},
    {"Nothing Is 1", "error 424"},
    {"Out.NoSuchMember", "error 438"},
    {"Unknown(1)", "error 13"},
};

void PrintTo(const SExpressionCase& c, std::ostream* os)
{
    *os << c.expression;
}

class ExpressionTest : public ::testing::TestWithParam<SExpressionCase>
{
};

TEST_P(ExpressionTest, ValueAndSubtype)
{
    CScriptFixture fixture;
    EXPECT_EQ(fixture.Eval(GetParam().expression), GetParam().expected) << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(Table, ExpressionTest, ::testing::ValuesIn(kExpressions));

// ---- Comparisons of a variable with a literal ----

// Variables of each kind, constants, and a function whose value is a text, as a form's
// controls give them.
const char* const kComparisonPrelude = R"(
Const Five = 5, FiveText = "5"
Dim Text, Word, Blank, Half, Number, Flag, FlagText, Day, DayText, Unset, NullValue
Text = "5" : Word = "abc" : Blank = "" : Half = "1.5" : Number = 5 : Flag = True
FlagText = "True" : Day = #1/2/2024# : DayText = "1/2/2024" : NullValue = Null
Function GetText() : GetText = "5" : End Function
Function Pick(v)
  Select Case v
    Case 5 : Pick = "five"
    Case 1 To 3 : Pick = "one to three"
    Case Is > 10 : Pick = "above ten"
    Case Else : Pick = "else"
  End Select
End Function
Function LiteralCase()
  Select Case 1
    Case "0" : LiteralCase = "zero"
    Case "1" : LiteralCase = "one"
    Case Else : LiteralCase = "else"
  End Select
End Function
Function PickText(v)
  Select Case v
    Case "5" : PickText = "text five"
    Case "a" To "c" : PickText = "a to c"
    Case Is >= "x" : PickText = "x on"
    Case Else : PickText = "else"
  End Select
End Function
)";

const SExpressionCase kComparisons[] = {
    // A text against a literal or constant number is read as a number.
    {"Text = 5", "11:True"},
    {"5 = Text", "11:True"},
    {"Text <> 5", "11:False"},
    {"Text < 6", "11:True"},
    {"Text >= 4.5", "11:True"},
    {"Text = Five", "11:True"},
    {"Text = -(-5)", "11:True"},
    {"Text = (2 + 3)", "11:True"},
    {"Half = 1.5", "11:True"},
    {"GetText() = 5", "11:True"},
    {"Text = True", "11:False"},
    {"FlagText = True", "11:True"},
    {"DayText = #1/2/2024#", "11:True"},
    {"Word = 5", "error 13"},
    {"Blank = 0", "error 13"},
    // A number against a literal or constant text is written as text.
    {"Number = \"5\"", "11:True"},
    {"Number = FiveText", "11:True"},
    {"Number < \"10\"", "11:False"},
    {"Flag = \"True\"", "11:True"},
    {"Day = \"1/2/2024\"", "11:True"},
    // Neither side a literal: a number is less than any text.
    {"Number = Text", "11:False"},
    {"Number < Text", "11:True"},
    {"Number > GetText()", "11:False"},
    // Empty is 0 or "", Null is unknown.
    {"Unset = 0", "11:True"},
    {"Unset = \"\"", "11:True"},
    {"Unset < Word", "11:True"},
    {"NullValue = 5", "1:Null"},
    {"Text = Null", "1:Null"},
    // Select Case compares its value with each arm by the same rule.
    {"Pick(\"5\")", "8:five"},
    {"Pick(5)", "8:five"},
    {"Pick(\"2\")", "8:one to three"},
    {"Pick(\"11\")", "8:above ten"},
    {"Pick(7)", "8:else"},
    {"Pick(Null)", "8:else"},
    {"Pick(\"abc\")", "error 13"},
    {"PickText(5)", "8:text five"},
    {"PickText(\"b\")", "8:a to c"},
    {"PickText(\"y\")", "8:x on"},
    {"PickText(4)", "8:else"},
};

// Two literals of different kinds: the literal number reads the literal text as a number (a
// Boolean its words too, a date a date), error 13 when it is none; the text's side does not
// matter, nor which side is which. Constants and expressions of only literals count as literals.
const SExpressionCase kLiteralComparisons[] = {
    {"1 = \"1\"", "11:True"},
    {"\"1\" = 1", "11:True"},
    {"1 <> \"1\"", "11:False"},
    {"1 < \"0\"", "11:False"},
    {"2 < \"10\"", "11:True"},
    {"\"0\" < 1", "11:True"},
    {"1 = \"1.0\"", "11:True"},
    {"1.5 = \" 1.5 \"", "11:True"},
    {"-5 = \"-5\"", "11:True"},
    {"(2 + 3) = \"5\"", "11:True"},
    {"Five = FiveText", "11:True"},
    {"5 = FiveText & \"\"", "11:True"},
    {"&HFF = \"255\"", "11:True"},
    {"True = \"True\"", "11:True"},
    {"True = \"-1\"", "11:True"},
    {"False = \"false\"", "11:True"},
    {"#1/2/2024# = \"1/2/2024\"", "11:True"},
    {"#1/2/2024# < \"2/1/2024\"", "11:True"},
    {"LiteralCase()", "8:one"},
    {"1 = \"a\"", "error 13"},
    {"1 = \"\"", "error 13"},
    {"\"1a\" < 2", "error 13"},
    // Empty and Null literals keep their own rules.
    {"Empty = \"\"", "11:True"},
    {"Empty < \"1\"", "11:True"},
    {"Null = \"1\"", "1:Null"},
};

class ComparisonTest : public ::testing::TestWithParam<SExpressionCase>
{
protected:
    void Check()
    {
        CScriptFixture fixture;
        ASSERT_TRUE(fixture.Run(kComparisonPrelude).empty());
        ASSERT_TRUE(fixture.site->errors.empty());
        EXPECT_EQ(fixture.Eval(GetParam().expression), GetParam().expected) << GetParam().expression;
    }
};

TEST_P(ComparisonTest, VariableAgainstLiteral)
{
    Check();
}

INSTANTIATE_TEST_SUITE_P(Table, ComparisonTest, ::testing::ValuesIn(kComparisons));

class LiteralComparisonTest : public ComparisonTest
{
};

TEST_P(LiteralComparisonTest, LiteralAgainstLiteral)
{
    Check();
}

INSTANTIATE_TEST_SUITE_P(Table, LiteralComparisonTest, ::testing::ValuesIn(kLiteralComparisons));

// ---- The user's conventions ----

using qxtesting::CUserLocaleScope;
using qxtesting::LocaleInstalled;

struct SLocaleCase
{
    const char* locale;
    const char* expression;
    const char* expected;
};

// Script literals keep the point and month/day/year; values are read and written as the user
// does. The C locale has the English (United States) conventions, where a comma groups digits.
const SLocaleCase kLocaleCases[] = {
    {"C", "CDbl(\"1.5\")", "5:1.5"},
    {"C", "CDbl(\"1,5\")", "5:15"},
    {"C", "CStr(1.5)", "8:1.5"},
    {"C", "IsNumeric(\"1,5\") & IsNumeric(\"1.5\") & IsNumeric(\"1,5,\") & IsNumeric(\"1.5.\")",
     "8:TrueTrueFalseFalse"},
    {"C", "CDbl(\"($1,234.50)\") & \"|\" & CDbl(\" 2- \") & \"|\" & CDbl(\"1.5E3\")", "8:-1234.5|-2|1500"},
    {"C", "\"1.5\" + 1", "5:2.5"},
    {"C", "FormatNumber(1234.5, 1) & \"|\" & FormatCurrency(-1234.567)", "8:1,234.5|-$1,234.57"},
    {"C", "CStr(#1/2/2024 3:04:05 PM#)", "8:1/2/2024 3:04:05 PM"},
    {"C", "CDate(\"1/2/2024\") = #1/2/2024#", "11:True"},
    {"C", "Weekday(#1/7/2024#, vbUseSystemDayOfWeek)", "2:1"},
    {"C", "MonthName(1) & \"|\" & FormatDateTime(#1/2/2024#, vbLongDate)",
     "8:January|Tuesday, January 2, 2024"},
    {"de_DE.UTF-8", "CDbl(\"1,5\")", "5:1.5"},
    {"de_DE.UTF-8", "CDbl(\"1.5\")", "5:15"},
    {"de_DE.UTF-8", "CStr(1.5)", "8:1,5"},
    {"de_DE.UTF-8", "1.5 & \"|\" & CStr(1.5E-7)", "8:1,5|1,5E-07"},
    {"de_DE.UTF-8", "IsNumeric(\"1,5\") & IsNumeric(\"1.5\") & IsNumeric(\"1,5,\") & IsNumeric(\"1.234,5\")",
     "8:TrueTrueFalseTrue"},
    {"de_DE.UTF-8", "\"1,5\" + 1", "5:2.5"},
    {"de_DE.UTF-8", "CStr(1.5) = 1.5", "11:True"},
    {"de_DE.UTF-8", "CDbl(\"1.234,5 €\")", "5:1234.5"},
    {"de_DE.UTF-8", "FormatNumber(1234.5, 1) & \"|\" & FormatPercent(0.256, 1)", "8:1.234,5|25,6%"},
    {"de_DE.UTF-8", "FormatCurrency(-1234.567)", "8:-1.234,57 €"},
    {"de_DE.UTF-8", "CStr(#1/2/2024 3:04:05 PM#) & \"|\" & CStr(#12:30#)", "8:02.01.2024 15:04:05|12:30:00"},
    {"de_DE.UTF-8", "CDate(\"02.01.2024\") = #1/2/2024#", "11:True"},
    {"de_DE.UTF-8", "Weekday(#1/7/2024#, vbUseSystemDayOfWeek)", "2:7"},
    {"de_DE.UTF-8", "DatePart(\"ww\", #12/30/2024#, vbUseSystemDayOfWeek, vbUseSystem)", "2:1"},
    {"de_DE.UTF-8",
     "MonthName(1) & \"|\" & FormatDateTime(#1/2/2024#, vbLongDate) & \"|\" & CDate(\"2. Januar 2024\")",
     "8:Januar|Dienstag, 2. Januar 2024|02.01.2024"},
};

void PrintTo(const SLocaleCase& c, std::ostream* os)
{
    *os << c.locale << ": " << c.expression;
}

class LocaleTest : public ::testing::TestWithParam<SLocaleCase>
{
};

TEST_P(LocaleTest, ReadAndWrittenAsTheUserDoes)
{
    const SLocaleCase& c = GetParam();
    // The conventions are ICU's: the machine need not have the locale installed.
    CUserLocaleScope user(c.locale);
    CScriptFixture fixture;
    EXPECT_EQ(fixture.Eval(c.expression), c.expected) << c.locale << ": " << c.expression;
}

INSTANTIATE_TEST_SUITE_P(Table, LocaleTest, ::testing::ValuesIn(kLocaleCases));

TEST(LocaleTest, TheUsersConventionsComeFromTheEnvironmentNotTheProcessLocale)
{
    // The C library's process-wide locale belongs to the host (a toolkit sets it from the
    // environment at start): the engine neither reads nor changes it.
    if (!LocaleInstalled("de_DE.UTF-8")) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine (scripts/setup.sh makes it)";
    }
    const char* saved = setlocale(LC_ALL, nullptr);
    const std::string keep = saved ? saved : "C";
    ASSERT_TRUE(setlocale(LC_ALL, "de_DE.UTF-8"));
    {
        CScriptFixture fixture;
        EXPECT_EQ(fixture.Eval("CStr(1.5) & \"|\" & CDbl(\"2.5\") & \"|\" & FormatNumber(1234.5, 1)"),
                  "8:1.5|2.5|1,234.5");
    }
    setlocale(LC_ALL, "C");
    {
        // A user's locale takes effect at the next entry into the engine that is already running.
        CScriptFixture fixture;
        EXPECT_EQ(fixture.Eval("CStr(1.5)"), "8:1.5");
        CUserLocaleScope user("de_DE.UTF-8");
        EXPECT_EQ(fixture.Eval("CStr(1.5)"), "8:1,5");
        EXPECT_EQ(std::string(setlocale(LC_NUMERIC, nullptr)), "C");
    }
    setlocale(LC_ALL, keep.c_str());
}

} // namespace
