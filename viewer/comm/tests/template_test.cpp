// Message templates: the pieces a text splits into, placeholders filled in from the variables,
// the escaped percent sign, and the malformed and unknown placeholders that Check reports and
// Substitute answers 0 for.
#include "comm/template.h"

#include "resstring.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TemplateFixture : public ::testing::Test
{
protected:
    TemplateFixture()
    {
        // Three variables of three value kinds: an integer, a double and a text.
        m_variables.AddTail(CFormulaVariable("%user_input%", 12));
        m_variables.AddTail(CFormulaVariable("%new_value%", 1.5));
        m_variables.AddTail(CFormulaVariable("%a_b%", "ab"));
        // Error texts come from a global string table, installed here and removed in the
        // destructor so later tests do not see it.
        auto table = std::make_shared<CResourceStringTable>();
        table->Add(IDS_TEMPLATE_SYNTAX, "Bad placeholder");
        table->Add(IDS_TEMPLATE_UNKNOWN_NAME, "Unknown placeholder %1");
        SetResourceStringTable(table);
    }
    ~TemplateFixture() override { SetResourceStringTable(nullptr); }

    CStringParser m_parser;
    CFormulaVarsList m_variables;
};

TEST_F(TemplateFixture, SubstitutesPlaceholders)
{
    // Names match regardless of case, blanks around the whole text are dropped and a double prints
    // with six decimals, so 1.5 gives 1.500000.
    const std::pair<const char*, const char*> cases[] = {
        {"Value %user_input% saved", "Value 12 saved"},
        {"  %USER_INPUT%%new_value% ", "121.500000"},
        {"%a_b% and 100\\% sure", "ab and 100% sure"},
        // An escaped percent sign starts no placeholder; other backslashes are characters.
        {"\\%user_input\\%", "%user_input%"},
        {"a\\b \\", "a\\b \\"},
        // An unknown placeholder gives nothing.
        {"x%unknown%y", "xy"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        // Preset so that a successful Substitute is seen to replace the previous content.
        CString result = "old";
        EXPECT_EQ(m_parser.Substitute(text, result, &m_variables), 1) << text;
        EXPECT_STREQ(result, expected) << text;
    }
}

TEST_F(TemplateFixture, SplitsIntoPieces)
{
    EXPECT_EQ(m_parser.Check("Value %user_input% \\% of %a_b%", &m_variables), 1);
    // A text piece keeps its escape: the backslash stays in the token, unlike in the substituted
    // result.
    const char* expected[] = {"Value ", "%user_input%", " \\% of ", "%a_b%"};
    const CStringList& tokens = m_parser.GetTokens();
    ASSERT_EQ(tokens.GetCount(), INT_PTR(std::size(expected)));
    POSITION pos = tokens.GetHeadPosition();
    for (const char* piece : expected)
        EXPECT_STREQ(tokens.GetNext(pos), piece);
}

TEST_F(TemplateFixture, RefusesMalformedPlaceholders)
{
    struct Case
    {
        const char* text;
        int start;
        int end;
    };
    // start and end are the positions the CParsingError reports for each malformed text, for
    // example 2 and 3 for the percent signs of 50%%.
    const Case cases[] = {
        {"50%%", 2, 3},
        {"50%", 2, 3},
        {"%a__b%", 0, 5},
        {"x %a b%", 2, 4},
        {"%user_input", 0, 11},
        {"%a-b%", 0, 2},
        {" %a%%", 3, 4},
        // The escape takes the backslash before the percent sign, so the last one opens a name.
        {"\\\\%a_b%", 6, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            m_parser.Check(c.text, &m_variables);
            ADD_FAILURE() << "accepted";
        } catch (CParsingError& e) {
            EXPECT_EQ(e.m_start, c.start);
            EXPECT_EQ(e.m_end, c.end);
            EXPECT_STREQ(e.GetErrorText(), "Bad placeholder");
        }
        // A refused text makes Substitute answer 0 and leave the result as it was.
        CString result = "kept";
        EXPECT_EQ(m_parser.Substitute(c.text, result, &m_variables), 0);
        EXPECT_STREQ(result, "kept");
    }
    // The same parser still accepts a good text after all the errors.
    EXPECT_EQ(m_parser.Check("%a_b%", &m_variables), 1);
}

TEST_F(TemplateFixture, CheckReportsTheFirstUnknownPlaceholder)
{
    try {
        m_parser.Check("%user_input% %first% %second%", &m_variables);
        ADD_FAILURE() << "accepted";
    } catch (CParsingError& e) {
        // An unknown name is reported with start and end both 0, and the message names only the
        // first unknown placeholder.
        EXPECT_EQ(e.m_start, 0);
        EXPECT_EQ(e.m_end, 0);
        EXPECT_STREQ(e.GetErrorText(), "Unknown placeholder %first%");
    }
    // Without a variable list even a placeholder known above is refused.
    EXPECT_THROW(m_parser.Check("%user_input%", nullptr), CParsingError);
}

TEST_F(TemplateFixture, RefusesAnOversizedResult)
{
    CFormulaVarsList big;
    big.AddTail(CFormulaVariable("%v%", CString('x', 1000)));
    CString text;
    for (int i = 0; i < 100; ++i)
        text += "%v%";
    CString result = "kept";
    // One hundred copies of a 1000-character value, 100000 characters, are refused; two copies,
    // 2000 characters, are accepted.
    EXPECT_EQ(m_parser.Substitute(text, result, &big), 0);
    EXPECT_STREQ(result, "kept");
    EXPECT_EQ(m_parser.Substitute("%v%%v%", result, &big), 1);
    EXPECT_EQ(result.GetLength(), 2000);
}

} // namespace
