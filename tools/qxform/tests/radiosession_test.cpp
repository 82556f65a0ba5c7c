// qxform session over radio groups and check boxes, acting as the operator through their
// windows: rows of 30 for three items in 90 and no windows for none, clicks that change the
// value (and one on the checked item that does not), Index and Value by name, a Change script
// that sets Value, an unbound group through a GUI event, the check cycles, a string variable,
// the help hot button, and what a record writes.
#include "../../../viewer/objects/tests/radiorecords.h"
#include "sessionrunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const RadioChoices kThree = {{"Off", 0}, {"Low", 5}, {"High", 9}};

// A bound group, an empty one and a free one whose value matches no item.
Bytes RadioForm()
{
    SRadioButtonFields f;
    f.style = kRadioSystemDrawn;
    f.change = "Beep";
    return FormBodyOf(
        kPageColour, 400, 200,
        {{"CRadioRt", RadioRtRecord(RadioObRecord({10, 20, 110, 110}, kThree, f, 0, "Radio1"), 5, 40)},
         {"CRadioRt", RadioRtRecord(RadioObRecord({10, 120, 110, 150}, {}, f, 0, "Empty"), 0, 0)},
         {"CRadioRt", RadioRtRecord(RadioObRecord({130, 20, 230, 110}, kThree, f, 0, "Free"), 4, 0)}});
}

// Check boxes of two and three states, drawn by the system or by the object, bound to a bool or
// a string variable, with the help hot button beside the text on the right and on the left.
Bytes CheckForm()
{
    auto check = [](const char* name, int row, DWORD style, DWORD checkStyle, LONG valueId, LONG help = 0,
                    DWORD align = 0) {
        SRadioButtonFields f;
        f.style = style;
        f.change = "Beep";
        const RECT rect{10, 10 + 30 * row, 110, 34 + 30 * row};
        return std::make_pair(
            std::string("CCheckRt"),
            CheckRtRecord(CheckObRecord(rect, "Pump", checkStyle, f, align, name), 0, valueId, help));
    };
    return FormBodyOf(kPageColour, 200, 240,
                      {check("Two", 0, kCheckSystemDrawn, 3, 50), check("Three", 1, kCheckSystemDrawn, 6, 0),
                       check("Owner", 2, kRadioOwnerDrawn, 6, 0), check("Text", 3, kCheckSystemDrawn, 3, 51),
                       check("Help", 4, kCheckSystemDrawn, 3, 12, 1),
                       check("HelpLeft", 5, kCheckSystemDrawn, 3, 12, 1, 0x20)});
}

class RadioSession : public SessionFixture
{
protected:
    std::vector<std::string> Lines(const std::string& session, const Bytes& form)
    {
        Write("form", form);
        EXPECT_EQ(Run(session), 0) << m_err;
        return m_out;
    }
};

TEST_F(RadioSession, RowsClicksIndexAndTheRecordOfABoundGroup)
{
    const std::vector<std::string> out = Lines("var 40 long mask 4 9\n"
                                               "start\n"
                                               "checked Radio1\n"
                                               "checked Empty\n"
                                               "record\n"
                                               "click Radio1 50 15\n"
                                               "click Radio1 50 15\n" // the checked item again
                                               "checked Radio1\n"
                                               "record\n"
                                               "click Radio1 50 75\n" // the third row of 30
                                               "checked Radio1\n"
                                               "put Radio1 Index 5\n"
                                               "get Radio1 Index\n"
                                               "get Radio1 Value\n"
                                               "get Free Index\n",
                                               RadioForm());
    EXPECT_EQ(out, (std::vector<std::string>{
                       "checked Radio1 0 0 1", // the variable's 9
                       "checked Empty",        // no items, no windows
                       "record 1",             // untouched: nothing written
                       "run Radio1_Change", "checked Radio1 1 0 0", "write 40 0", "store 0x4", "record 1",
                       "run Radio1_Change", "checked Radio1 0 0 1", "Radio1.Index = 2", "Radio1.Value = 9",
                       "Free.Index = -1", // its 4 matches no item
                   }));
    // No windows, nothing to click.
    Write("form", RadioForm());
    EXPECT_EQ(Run("start\nclick Empty\n"), 2);
    EXPECT_NE(m_err.find("Empty has no control window"), std::string::npos) << m_err;
}

TEST_F(RadioSession, AChangeScriptThatSetsValueEndsWithOneItemChecked)
{
    const std::vector<std::string> out = Lines("when Free_Change put Free Value 9\n"
                                               "start\n"
                                               "click Free 50 45\n"
                                               "checked Free\n"
                                               "guievent\n" // unbound: the choice stays
                                               "checked Free\n"
                                               "put Free Bitmap on.png\n"
                                               "get Free Bitmap\n"
                                               "get Free Value\n"
                                               "record\n",
                                               RadioForm());
    EXPECT_EQ(out, (std::vector<std::string>{
                       "run Free_Change", // the click on Low
                       "run Free_Change", // the script's 9; its second put changes nothing
                       "checked Free 0 0 1",
                       "checked Free 0 0 1",
                       "Free.Bitmap = on.png",
                       "Free.Value = 9",
                       "record 1",
                   }));
}

TEST_F(RadioSession, CheckCyclesStringVariablesAndTheRecord)
{
    const std::vector<std::string> out = Lines("var 50 bool mask 2 0\n"
                                               "var 51 string mask 1 1\n"
                                               "start\n"
                                               "click Two\n"
                                               "click Two\n"
                                               "record\n" // back at the variable's 0
                                               "click Two\n"
                                               "record\n"
                                               "click Three\n"
                                               "checked Three\n"
                                               "click Three\n"
                                               "checked Three\n"
                                               "click Three\n"
                                               "checked Three\n"
                                               "put Two Check 2\n"
                                               "get Two Value\n"
                                               "put Three Check 2\n"
                                               "click Three\n"
                                               "get Three Value\n"
                                               "click Owner\n"
                                               "click Owner\n"
                                               "click Owner\n"
                                               "get Owner Value\n"
                                               "get Text Value\n"
                                               "click Text\n"
                                               "record\n",
                                               CheckForm());
    // clang-format off
    EXPECT_EQ(out, (std::vector<std::string>{
        "run Two_Change", "run Two_Change", "record 1",
        "run Two_Change", "write 50 1", "store 0x2", "record 1",
        "run Three_Change", "checked Three 1",
        "run Three_Change", "checked Three 2",
        "run Three_Change", "checked Three 0",
        "run Two_Change", "Two.Value = 0", // 2 on two states
        "run Three_Change", "run Three_Change", "Three.Value = 0",
        "run Owner_Change", "run Owner_Change", "run Owner_Change",
        "Owner.Value = 1", // owner-drawn: 0 and 1 only
        "Text.Value = 0",  // a string variable reads 0 ...
        "run Text_Change",
        "write 50 0", "store 0x2", "record 1", // Two, put to 0 since; Text is never written
    }));
    // clang-format on
}

TEST_F(RadioSession, TheHelpHotButtonNarrowsTheBoxAndAsksHelpForTheValueId)
{
    struct Case
    {
        const char* object;
        int inside; // the last unit of the narrowed box
    };
    for (const Case& c : {Case{"Help", 79}, Case{"HelpLeft", 69}}) {
        SCOPED_TRACE(c.object);
        const std::string o = c.object;
        const std::vector<std::string> out = Lines("start\nclick " + o + " " + std::to_string(c.inside) +
                                                       " 12\nhotspot " + o + " 27932 upper\n",
                                                   CheckForm());
        EXPECT_EQ(out, (std::vector<std::string>{"run " + o + "_Change", "help 196620"})); // 0x3000C
        EXPECT_EQ(Run("start\nclick " + o + " " + std::to_string(c.inside + 2) + " 12\n"), 2);
        EXPECT_NE(m_err.find("no control window at that point"), std::string::npos) << m_err;
    }
}

TEST_F(RadioSession, AtZoom200TheWindowsStandOnTheScaledRowsAndBox)
{
    Write("form", RadioForm());
    ASSERT_EQ(Run("start\nchecked Radio1\nclick Radio1 50 75\nchecked Radio1\n", {"--zoom", "200"}), 0)
        << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"checked Radio1 0 1 0", "run Radio1_Change",
                                               "checked Radio1 0 0 1"}));
    Write("form", CheckForm());
    ASSERT_EQ(Run("start\nclick Help 79 12\n", {"--zoom", "200"}), 0) << m_err;
    EXPECT_EQ(m_out, (std::vector<std::string>{"run Help_Change"}));
    EXPECT_EQ(Run("start\nclick Help 81 12\n", {"--zoom", "200"}), 2);
}

} // namespace
