// qxform session --engine as a user on the run view's window: clicks on a text and on the page
// reach their scripts with their arguments, a button's click runs its script, text dropped on an
// object, a tooltip, the focus and commands.
#include "../../../viewer/objects/tests/buttonrecords.h"
#include "../../../viewer/objects/tests/drawnrecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A text "Tank" with mouse, click and drop scripts and a tooltip, below a counting button.
Bytes ViewInputForm()
{
    SShareScripts scripts;
    scripts.click = "MsgBox \"click\"";
    scripts.mouseDown = "MsgBox \"down \" & Button & \" \" & Shift & \" \" & X & \" \" & Y";
    scripts.drop = "MsgBox \"dropped \" & Text";
    scripts.toolTip = "Tank level";
    CRecordBuilder text;
    HyperObShare(
        text, {20, 80, 140, 110}, "Tank", [](CRecordBuilder& own) { own.Tag(0).Short(0).Short(0).Word(0); },
        "1", 0.0, {}, scripts);
    BorderShare(text);
    text.Tag(1).String("Tank").Dword(6);
    FontRecord(text).Int(0);
    SButtonAction a;
    a.click = "MsgBox \"pressed\"";
    return FormBodyOf(0x00FFFFFF, 200, 130,
                      {{"CBtnRteOb", ButtonRecord({20, 20, 140, 60}, a)}, {"CTextOb", text}});
}

class InputViewSession : public EngineSessionFixture
{
protected:
    InputViewSession() { Write("form", ViewInputForm()); }

    // What the session printed, the lines that begin with one of the prefixes.
    std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) const
    {
        std::vector<std::string> found;
        for (const std::string& line : m_out) {
            for (const char* prefix : prefixes) {
                if (line.rfind(prefix, 0) == 0) {
                    found.push_back(line);
                    break;
                }
            }
        }
        return found;
    }
};

TEST_F(InputViewSession, ClicksDropsTooltipsFocusAndCommandsGoThroughTheView)
{
    ASSERT_EQ(Run("start\n"
                  "focus\n"
                  "click Button1\n"
                  "down Tank 5 6\n"
                  "up Tank 5 6\n"
                  "down Tank 5 6 right\n"
                  "down Tank 5 6\n"
                  "up Page1 180 120\n"
                  "drop Tank 10 10 level 7\n"
                  "drop Page1 180 120 ctrl nothing\n"
                  "tip Tank 3 3\n"
                  "tip Page1 180 120\n"
                  "command 0x6F10\n",
                  {"--engine"}),
              0)
        << m_err;
    // The scripts' message boxes show what they were given.
    EXPECT_EQ(
        Lines({"message", "drop ", "tip", "focus"}),
        (std::vector<std::string>{"focus Button1", "message pressed", "message down 1 0 5 6", "message click",
                                  "message down 2 0 5 6", "message down 1 0 5 6", "message dropped level 7",
                                  "drop 2", "drop 0", "tip Tank level", "tip "}));
}

TEST_F(InputViewSession, TheLinesNeedTheRunViewAndTakeTheirWords)
{
    EXPECT_NE(Run("start\ndown Tank 5 6\n"), 0);
    EXPECT_NE(m_err.find("--engine"), std::string::npos) << m_err;
    for (const char* line :
         {"down Tank 5", "down Nobody 1 2", "move Tank 1 2 right", "command 0x10000", "down Tank 99999 1"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(Run(std::string("start\n") + line + "\n", {"--engine"}), 0);
        EXPECT_NE(m_err.find("session:2:"), std::string::npos) << m_err;
    }
}

} // namespace
