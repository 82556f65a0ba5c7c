// Equations: the table of texts and their values, the default equation and the record.
#include "testserver.h"

#include "server/eqrun.h"

#include "archive/file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(EquationTest, TextsAndTheirValues)
{
    CTestServer server;
    auto* variable = AddTo<CVarDouble>(server, 1);
    variable->SetDouble(4.75);
    struct Case
    {
        const char* text;
        double value; // against the variable
        // Halves round upward: 2.5 gives 3 and -2.5 gives -2. Out-of-range values stop at INT_MAX
        // or INT_MIN.
        LONG rounded; // EvaluateLong against the variable (its long is 4)
        double alone; // without a variable
        size_t nodes;
    } const cases[] = {
        {"$", 4.75, 4, 0, 1},
        {"-$", -4.75, -4, 0, 2},
        {"-12.5", -12.5, -12, -12.5, 2},
        {"-", 0, 0, 0, 2},
        {"3x", 3, 3, 3, 1},
        {"$abc", 4.75, 4, 0, 1},
        {" 5", 5, 5, 5, 1},
        {" $", 0, 0, 0, 1},
        {"2.5", 2.5, 3, 2.5, 1},
        {"-2.5", -2.5, -2, -2.5, 2},
        {"--5", 5, 5, 5, 2},
        {"1e999", HUGE_VAL, INT_MAX, HUGE_VAL, 1},
        {"-1e999", -HUGE_VAL, INT_MIN, -HUGE_VAL, 2},
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CEqRun equation(c.text);
        EXPECT_EQ(equation.GetNodes().GetCount(), INT_PTR(c.nodes)) << c.text;
        EXPECT_EQ(equation.EvaluateDouble(variable), c.value) << c.text;
        EXPECT_EQ(equation.EvaluateLong(variable), c.rounded) << c.text;
        EXPECT_EQ(equation.EvaluateDouble(nullptr), c.alone) << c.text;
        EXPECT_STREQ(equation.GetText(), c.text);
    }
    // NaN is no long.
    EXPECT_TRUE(std::isnan(CEqRun("nan").EvaluateDouble(nullptr)));
    EXPECT_EQ(CEqRun("nan").EvaluateLong(nullptr), 0);
}

TEST(EquationTest, ADefaultEquationHasNoNodesUntilParsed)
{
    CTestServer server;
    auto* variable = AddTo<CVarLong>(server, 1);
    variable->SetLong(9);
    CEqRun equation;
    // The default text is "$", yet it has no nodes and evaluates to 0 until Parse is called.
    EXPECT_STREQ(equation.GetText(), "$");
    EXPECT_EQ(equation.GetNodes().GetCount(), 0);
    EXPECT_EQ(equation.EvaluateDouble(variable), 0);
    EXPECT_TRUE(equation.Parse());
    EXPECT_EQ(equation.EvaluateLong(variable), 9);
    equation.SetText("");
    // An empty text fails to parse and leaves no nodes, so the value falls back to 0.
    EXPECT_FALSE(equation.Parse());
    EXPECT_EQ(equation.EvaluateLong(variable), 0);
}

TEST(EquationTest, TheRecordIsTheTextAndLoadingParsesIt)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        CEqRun("-$").Serialize(ar);
        ar.Close();
    }
    // The record is a length byte followed by the characters.
    EXPECT_EQ(file.CopyData(), (std::vector<BYTE>{0x02, '-', '$'}));
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    CEqRun loaded;
    // Loading parses the text, so the equation evaluates without a call to Parse.
    loaded.Serialize(ar);
    CTestServer server;
    auto* variable = AddTo<CVarLong>(server, 1);
    variable->SetLong(3);
    EXPECT_STREQ(loaded.GetText(), "-$");
    EXPECT_EQ(loaded.EvaluateLong(variable), -3);
}

TEST(EquationTest, HashAndEquationTexts)
{
    // Only the text "#" alone counts as a hash.
    EXPECT_FALSE(CEqRun::IsNotHash("#"));
    EXPECT_TRUE(CEqRun::IsNotHash("##"));
    EXPECT_TRUE(CEqRun::IsNotHash(""));
    EXPECT_TRUE(CEqRun::IsNotHash("$"));
    EXPECT_STREQ(MakeEquationText("-12.5"), "-12.5");
    EXPECT_STREQ(MakeEquationText(nullptr), "");
}

} // namespace
