// What the generated program accepts from a form as names and argument lists.
#include "scriptnames.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptNamesTest, Names)
{
    // The failing names cover a leading digit or underscore, a blank, a dot, a quote, and a line
    // break that would carry an extra statement into the program.
    const std::pair<const char*, bool> cases[] = {
        {"Button1", true},    {"Tank_level", true}, {"Vanne\xC3\xA9", true}, {"", false},
        {"1st", false},       {"_x", false},        {"A B", false},          {"X()\r\nExecute \"y\"", false},
        {"Name'", false},     {"a.b", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(bool(IsScriptName(text)), ok) << text;
    EXPECT_FALSE(IsScriptName(nullptr));
    // 256 letters is one past the 255 limit.
    EXPECT_FALSE(IsScriptName(std::string(256, 'a').c_str()));
}

TEST(ScriptNamesTest, ParameterLists)
{
    // Type clauses, empty slots, nested parentheses, text after the closing one, and a passing
    // mode without its name all fail.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"()", true},
        {"(X, Y)", true},
        {"( Button ,Shift,X , Y )", true},
        {"(ByVal X, ByRef Y)", true},
        {"(Text, Effect, Button, Shift, X, Y)", true},
        {"(X As Single)", false},
        {"(X, )", false},
        {"(X) : Execute \"y\"", false},
        {"()\r\nSet o = Nothing\r\nSub X(", false},
        {"(X ' comment", false},
        {"(X(1))", false},
        {"X, Y", false},
        {"(ByVal)", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(bool(IsScriptParameterList(text)), ok) << text;
}

} // namespace
