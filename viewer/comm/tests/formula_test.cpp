// The formula parser: precedence and grouping, names from both lists, the literals as written
// (either decimal separator, zero as a real), and every way a formula is refused.
#include "comm/formula.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SFormulaCase
{
    const char* formula;
    bool ok;
    double value;
};

class FormulaFixture : public ::testing::Test
{
protected:
    FormulaFixture()
    {
        // Identifiers and percent names go in separate lists passed to Evaluate. Note holds a
        // text, and every other variable here holds a number.
        m_identifiers.AddTail(CFormulaVariable("__12", 21));
        m_identifiers.AddTail(CFormulaVariable("Level", 2.5));
        m_identifiers.AddTail(CFormulaVariable("Note", "7"));
        m_percentNames.AddTail(CFormulaVariable("%user_input%", 3));
        m_percentNames.AddTail(CFormulaVariable("%new_value%", 0.25));
        m_parser.SetDecimalSeparator('.');
    }

    void Run(const SFormulaCase* cases, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            const SFormulaCase& c = cases[i];
            // The sentinel shows that a refused formula leaves the output untouched.
            double value = -12345.0;
            BOOL ok = m_parser.Evaluate(c.formula, value, &m_identifiers, &m_percentNames);
            EXPECT_EQ(ok != FALSE, c.ok) << '"' << c.formula << '"';
            if (c.ok) {
                EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.formula << '"';
            } else {
                EXPECT_EQ(value, -12345.0) << "a refused formula stores nothing: \"" << c.formula << '"';
            }
        }
    }

    CFormulaParser m_parser;
    CFormulaVarsList m_identifiers;
    CFormulaVarsList m_percentNames;
};

TEST_F(FormulaFixture, EvaluatesWithPrecedenceAndNames)
{
    // In the first case __12 is 21 and %user_input% is 3, so 21*2+3 = 45. 8/2/2 giving 2 and 7-2-1
    // giving 4 show that operators of equal rank group from the left. %NEW_VALUE% matching
    // %new_value% shows that percent names ignore case.
    const SFormulaCase cases[] = {
        {"__12*2+%user_input%", true, 45},
        {"2+3*4", true, 14},
        {"(2+3)*4", true, 20},
        {"8/2/2", true, 2},
        {"7-2-1", true, 4},
        {"0-5", true, -5},
        {"  ( ( 1 ) )\t", true, 1},
        {"1/4", true, 0.25},
        {"%NEW_VALUE%*4", true, 1},
        // A dotted tag name is found whole, or else by the part after its first dot.
        {"Station.Level*2", true, 5},
        {"Level", true, 2.5},
        {"@Level", true, 2.5},
        // A text variable counts as 0.
        {"Note+1", true, 1},
        // Too large for 32 bits: the number as written, not a wrapped one.
        {"4294967296", true, 4294967296.0},
    };
    Run(cases, std::size(cases));
}

TEST_F(FormulaFixture, RefusesWhatIsNotOneWholeExpression)
{
    // There is no unary minus, so "-5" is refused where "0-5" gives -5. A quoted text, a division
    // by zero, a line break inside the formula and any leftover token each refuse the whole
    // formula. The sixteen factors near 1e20 multiply to about 1e320, beyond the largest double.
    const SFormulaCase cases[] = {
        // Tokens left over make the formula wrong (once 3 and 3).
        {"3 4", false, 0},
        {"3)", false, 0},
        {"(3", false, 0},
        {"1+", false, 0},
        {"-5", false, 0},
        {"", false, 0},
        {"\"5\"", false, 0},
        {"1/0", false, 0},
        {"1/(2-2)", false, 0},
        {"unknown+1", false, 0},
        {"%unknown%", false, 0},
        {"1 # 2", false, 0},
        {"1\r\n+2", false, 0},
        {"1.2.3", false, 0},
        {".", false, 0},
        {"@", false, 0},
        // Not finite: no value to write.
        {"99999999999999999999*99999999999999999999*99999999999999999999*99999999999999999999*"
         "99999999999999999999*99999999999999999999*99999999999999999999*99999999999999999999*"
         "99999999999999999999*99999999999999999999*99999999999999999999*99999999999999999999*"
         "99999999999999999999*99999999999999999999*99999999999999999999*99999999999999999999",
         false, 0},
    };
    Run(cases, std::size(cases));
}

TEST_F(FormulaFixture, ReadsRealsExactlyWithEitherSeparator)
{
    // "0.0" is a real zero, so dividing by it is refused just as dividing by the integer 0 is. A
    // separator with digits on only one side, as in ".5" or "5.", still makes a number.
    const SFormulaCase point[] = {
        {"0.0", true, 0},
        {"1/0.0", false, 0},
        {"0.0+2", true, 2},
        {"1.5", true, 1.5},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"0.1+0.2", true, 0.1 + 0.2},
        // Under a "." locale a comma is no separator.
        {"1,5", false, 0},
    };
    Run(point, std::size(point));

    // With ',' as the separator both ',' and '.' are read, but a number holding both, such as
    // "1,5.2", is refused.
    m_parser.SetDecimalSeparator(',');
    const SFormulaCase comma[] = {
        {"1,5", true, 1.5}, {"1.5", true, 1.5}, {"2,5*2", true, 5}, {"0,0", true, 0}, {"1,5.2", false, 0},
    };
    Run(comma, std::size(comma));
}

TEST_F(FormulaFixture, BoundsNesting)
{
    // A hundred nested parentheses evaluate, while a hundred thousand make Evaluate return FALSE.
    std::string deep = std::string(100, '(') + "7" + std::string(100, ')');
    double value = 0;
    EXPECT_TRUE(m_parser.Evaluate(deep.c_str(), value, &m_identifiers, &m_percentNames));
    EXPECT_EQ(value, 7);
    std::string tooDeep = std::string(100000, '(') + "7" + std::string(100000, ')');
    EXPECT_FALSE(m_parser.Evaluate(tooDeep.c_str(), value, &m_identifiers, &m_percentNames));
}

TEST(FormulaTokens, TypesPositionsAndValues)
{
    struct Case
    {
        int type;
        int start;
        int end;
        const char* text;
    };
    CLexicalAnalyser lexer;
    lexer.SetDecimalSeparator('.');
    lexer.AddSymbol("+", TOKEN_PLUS);
    // Positions are indexes into the trimmed text, and end is inclusive. "a.b_1" spans 0 to 4, and
    // the quoted text spans 14 to 18 with its quotes, though its text drops them. The '@' of "@nm"
    // is inside the span 29 to 31 but not in the text. END sits at 32, the trimmed length.
    lexer.Tokenize("  a.b_1 + %x_1% \"q r\" 12 0.0 # @nm\r\n");
    const Case cases[] = {
        {TOKEN_IDENTIFIER, 0, 4, "a.b_1"}, {TOKEN_PLUS, 6, 6, "+"},          {TOKEN_PERCENT, 8, 12, "%x_1%"},
        {TOKEN_TEXT, 14, 18, "q r"},       {TOKEN_INTEGER, 20, 21, "12"},    {TOKEN_REAL, 23, 25, "0.0"},
        {TOKEN_INVALID, 27, 27, "#"},      {TOKEN_IDENTIFIER, 29, 31, "nm"}, {TOKEN_END, 32, 32, ""},
    };
    for (const Case& c : cases) {
        CToken token = lexer.Next();
        EXPECT_EQ(token.m_type, c.type) << c.text;
        EXPECT_EQ(token.m_start, c.start) << c.text;
        EXPECT_EQ(token.m_end, c.end) << c.text;
        EXPECT_STREQ(token.m_text, c.text);
    }
    // Once END has been read, Peek and Next both give TOKEN_NONE.
    EXPECT_EQ(lexer.Peek().m_type, TOKEN_NONE);
    EXPECT_EQ(lexer.Next().m_type, TOKEN_NONE);

    // A new Tokenize restarts the stream. An integer token carries m_integer and a real token
    // carries m_real, and "0.0" is kept as a real.
    lexer.Tokenize("12 0.0");
    EXPECT_EQ(lexer.Next().m_value.m_integer, 12);
    CToken zero = lexer.Next();
    EXPECT_EQ(zero.m_type, TOKEN_REAL);
    EXPECT_EQ(zero.m_value.m_real, 0.0);
}

TEST(FormulaTokens, WordSymbolsDoNotMatchTheStartOfAWord)
{
    CLexicalAnalyser lexer;
    lexer.AddSymbol("mod", 20);
    // A word symbol matches only when no name character follows it. So "modulo" stays an
    // identifier, while "mod(" still yields the symbol.
    lexer.Tokenize("mod modulo mod(");
    EXPECT_EQ(lexer.Next().m_type, 20);
    CToken word = lexer.Next();
    EXPECT_EQ(word.m_type, TOKEN_IDENTIFIER);
    EXPECT_STREQ(word.m_text, "modulo");
    EXPECT_EQ(lexer.Next().m_type, 20);
}

TEST(FormulaNames, CollectsIdentifiersInReverse)
{
    CFormulaParser parser;
    CStringList names;
    // The percent name is not collected and the repeated __1 is kept, which gives three names.
    parser.CollectVariables("__1*2+%in%+A.B+__1", names);
    ASSERT_EQ(names.GetCount(), 3);
    POSITION pos = names.GetHeadPosition();
    EXPECT_STREQ(names.GetNext(pos), "__1");
    EXPECT_STREQ(names.GetNext(pos), "A.B");
    EXPECT_STREQ(names.GetNext(pos), "__1");
}

TEST(FormulaNames, IdentifiersAndDottedParts)
{
    // A name may start with an underscore and contain a dot. It may not start with a digit,
    // contain "__" or '-', or be wrapped in percent signs, and the empty string is refused.
    const std::pair<const char*, BOOL> identifiers[] = {
        {"Level", TRUE}, {"_a.b", TRUE},  {"a1", TRUE},   {"", FALSE},
        {"1a", FALSE},   {"a__b", FALSE}, {"a-b", FALSE}, {"%a%", FALSE},
    };
    for (const auto& [name, valid] : identifiers)
        EXPECT_EQ(IsValidIdentifier(name), valid) << name;

    // Both functions split at the first dot. A name with no dot gives an empty prefix and the
    // whole name as the suffix.
    EXPECT_STREQ(DottedNamePrefix("Station.Level.X"), "Station");
    EXPECT_STREQ(DottedNameSuffix("Station.Level.X"), "Level.X");
    EXPECT_STREQ(DottedNamePrefix("Level"), "");
    EXPECT_STREQ(DottedNameSuffix("Level"), "Level");
}

TEST(FormulaNames, VariablesAsNumbersAndTexts)
{
    struct Case
    {
        CFormulaVariable variable;
        double number;
        const char* text;
    };
    // A real prints with six decimals, and a text or empty variable counts as 0.
    const Case cases[] = {
        {CFormulaVariable("a", 12), 12, "12"},
        {CFormulaVariable("a", 1.5), 1.5, "1.500000"},
        {CFormulaVariable("a", "x y"), 0, "x y"},
        {CFormulaVariable("a"), 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.variable.AsDouble(), c.number) << c.text;
        EXPECT_STREQ(c.variable.AsText(), c.text);
    }

    CFormulaVarsList list;
    list.AddTail(CFormulaVariable("Tag", 1));
    list.AddTail(CFormulaVariable("TAG", 2));
    CFormulaVariable found;
    // The look-up ignores case and takes the first match, so "tag" finds Tag with 1, not TAG with
    // 2. A longer name such as "tags" does not match.
    ASSERT_TRUE(FindFormulaVariable(list, "tag", found));
    EXPECT_EQ(found.m_integer, 1);
    EXPECT_FALSE(FindFormulaVariable(list, "tags", found));
}

} // namespace
