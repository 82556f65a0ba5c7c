// The value controls' page decisions without their widgets: the refused saves with their
// messages, the groups a choice shows, and the station state texts.
#include "value/labelpagelogic.h"

#include <gtest/gtest.h>

namespace {

// Types 4, 5 and 10 refuse an odd address with message 256 and take an even one, both 0 and
// 0x10000. Types 2, 3, 9 and 12 take odd addresses with 0, so the refusal depends on the type as
// well as on the address.
TEST(LabelPageLogicTest, OddAddressOfTwoRegisterTypes)
{
    struct Case
    {
        int type;
        DWORD address;
        UINT message;
    };
    const Case cases[] = {
        {4, 101, 256}, {5, 0xFFFF, 256}, {10, 1, 256}, {4, 100, 0}, {5, 0, 0},
        {10, 0x10000, 0}, {3, 101, 0},   {2, 1, 0},    {12, 7, 0},  {9, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckAddressForType(c.type, c.address), c.message) << "type " << c.type << " @" << c.address;
}

// CheckDigitalText refuses any text that holds the separator "/" with 268, even "/" alone, and
// takes an empty text with 0. JoinDigitalTexts puts exactly one "/" between its two texts, so two
// empty texts give "/".
TEST(LabelPageLogicTest, DigitalTextsAndTheirSeparator)
{
    EXPECT_EQ(CheckDigitalText("Off"), 0u);
    EXPECT_EQ(CheckDigitalText(""), 0u);
    EXPECT_EQ(CheckDigitalText("A/B"), 268u);
    EXPECT_EQ(CheckDigitalText("/"), 268u);
    EXPECT_EQ(JoinDigitalTexts("Off", "On"), CString("Off/On"));
    EXPECT_EQ(JoinDigitalTexts("", ""), CString("/"));
}

// Fields are case-sensitive: "%v %c" counts as no field (353), while "%D is %d" passes because its
// %D is there. A second %C gives 354. A bracket directly after %C must close and hold a comma,
// else 358; "%C and (x" passes because its bracket does not follow %C.
TEST(LabelPageLogicTest, BooleanTextFormatStrings)
{
    struct Case
    {
        const char* text;
        UINT message;
    };
    const Case cases[] = {
        {"%V", 0},
        {"%D is %d", 0},
        {"state %C(stopped,running)", 0},
        {"%C", 0},
        {"%C and (x", 0}, // the bracket does not follow %C
        {"", 353},
        {"no field", 353},
        {"%v %c", 353},
        {"%C %C", 354},
        {"%C(a,b) %C(c,d)", 354},
        {"%C(a,b", 358},
        {"%C(ab)", 358},
        {"%C(", 358},
        {"%C(a,b)", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckBooleanTextFormat(c.text), c.message) << '"' << c.text << '"';
}

// The length group shows only for type 12 with at least one of the two flags set; type 7 hides it
// even with both flags true.
TEST(LabelPageLogicTest, LengthGroupOfTheGeneralPage)
{
    EXPECT_TRUE(IsLengthGroupShown(12, true, false));
    EXPECT_TRUE(IsLengthGroupShown(12, false, true));
    EXPECT_FALSE(IsLengthGroupShown(12, false, false));
    EXPECT_FALSE(IsLengthGroupShown(7, true, true));
}

// Each case gives the expected visibility of the three groups and the help text id. For example,
// format 12 with device type 0x300 shows the format string with help 357 for type 0 but help 356
// for type 3, and format 10 with device type -1 shows only the length group.
TEST(LabelPageLogicTest, FormatPageGroups)
{
    struct Case
    {
        int type;
        int format;
        int deviceType;
        bool formatString, digitalTexts, length;
        UINT help;
    };
    const Case cases[] = {
        {3, 1, 0x42, true, false, false, 355},  {0, 1, 0x42, false, true, false, 355},
        {0, 12, 0x300, true, false, false, 357}, {3, 12, 0x300, true, false, false, 356},
        {3, 10, -1, false, false, true, 356},   {0, 0, 0x42, false, false, false, 355},
        {3, 9, 0x42, false, false, false, 355},
    };
    for (const Case& c : cases) {
        const SFormatGroups groups = FormatPageGroups(c.type, c.format, c.deviceType);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " format " << c.format);
        EXPECT_EQ(groups.formatString, c.formatString);
        EXPECT_EQ(groups.digitalTexts, c.digitalTexts);
        EXPECT_EQ(groups.length, c.length);
        EXPECT_EQ(groups.helpText, c.help);
    }
}

// Level 0 turns everything off but keeps the radio as given. Engineer mode keeps the prompt but
// disables the radios. Format 10 moves the radio from 293 to 216 and shows the length group with
// its edit still off.
TEST(LabelPageLogicTest, WritePageEnabling)
{
    struct Case
    {
        const char* name;
        int level, engineer, format, radio;
        bool prompt, radios, range, length, lengthEdit;
        int shownRadio;
    };
    const Case cases[] = {
        {"not writable", 0, 0, 0, 294, false, false, false, false, false, 294},
        {"range", 1, 0, 0, 294, true, true, true, false, false, 294},
        {"length", 2, 0, 1, 216, true, true, false, true, true, 216},
        {"no check", 1, 0, 0, 293, true, true, false, false, false, 293},
        {"engineer mode", 1, 1, 9, 294, true, false, false, false, false, 294},
        {"wide string forces the length", 1, 0, 10, 293, true, false, false, true, false, 216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SWriteEnabling e = WritePageEnabling(c.level, c.engineer != 0, c.format, c.radio);
        EXPECT_EQ(e.prompt, c.prompt);
        EXPECT_EQ(e.radios, c.radios);
        EXPECT_EQ(e.rangeGroup, c.range);
        EXPECT_EQ(e.lengthGroup, c.length);
        EXPECT_EQ(e.lengthEdit, c.lengthEdit);
        EXPECT_EQ(e.radio, c.shownRadio);
    }
}

// The table is read by position, and its string ids run 300 to 307 in order. The bounds are
// ASSERTed before the state indexes seen[], so a bad state stops the test instead of writing past
// the array, and seen[] catches a state listed twice. kStationStateTextProperties is indexed by
// state, not by table position.
TEST(LabelPageLogicTest, StationStateTextsCoverEveryStateOnce)
{
    bool seen[8] = {};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(kStationStateTexts[i].stringId, UINT(300 + i));
        ASSERT_GE(kStationStateTexts[i].state, 0);
        ASSERT_LT(kStationStateTexts[i].state, 8);
        EXPECT_FALSE(seen[kStationStateTexts[i].state]);
        seen[kStationStateTexts[i].state] = true;
    }
    EXPECT_EQ(kStationStateTexts[0].state, 2); // connected first
    EXPECT_EQ(kStationStateTexts[1].state, 7); // then disconnected
    EXPECT_STREQ(kStationStateTextProperties[2], "TextConnected");
    EXPECT_STREQ(kStationStateTextProperties[7], "TextDisconnected");
}

} // namespace
