// The logged-tag selection control without its windows: the flag word's reading, the folders,
// the list without ambiguous logged tags, the type buttons, FindLoggedTag, ChooseLoggedTag and
// free mode, against the stand-in component's sample plant.
#include "selectionfixture.h"

#include "tagbrowser/dataloggingselectctl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace selectiontest;
using Lines = std::vector<std::string>;

namespace {

TEST(LoggedTagKind, TheFlagWordIsReadInTheOrderOfItsBits)
{
    struct Case
    {
        LONG flags;
        BOOL chronology;
        BOOL digital;
        int type;
        int image;
    };
    const Case cases[] = {
        {0x0200, TRUE, TRUE, 3, 7},    {0x0201, TRUE, TRUE, 3, 7},    {0x1200, TRUE, TRUE, 3, 7},
        {0x0001, TRUE, FALSE, 3, 8},   {0x1001, TRUE, FALSE, 3, 8},   {0x1000, FALSE, FALSE, 0, 9},
        {0x3000, FALSE, FALSE, 0, 9},  {0x2000, FALSE, FALSE, 1, 10}, {0x6000, FALSE, FALSE, 1, 10},
        {0x4000, FALSE, FALSE, 2, 11}, {0x4100, FALSE, FALSE, 2, 11}, {0x0100, FALSE, FALSE, 4, 15},
        {0x0000, FALSE, FALSE, 3, 12}, {0x8C00, FALSE, FALSE, 3, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const SLoggedTagKind kind = LoggedTagKindOf(c.flags);
        EXPECT_EQ(kind.chronology, c.chronology);
        EXPECT_EQ(kind.digital, c.digital);
        EXPECT_EQ(kind.type, c.type);
        EXPECT_EQ(kind.image, c.image);
    }
}

class LoggedSelect : public ::testing::Test
{
protected:
    void Load(BOOL strict)
    {
        control.m_strict = strict;
        control.SetSource(Sample("plant.quorix").c_str());
    }
    // The user types a text into the edit field.
    void Type(const char* text)
    {
        control.List().SetSelection(-1);
        control.List().SetEditText(text);
        control.TextTyped();
    }
    std::string Buttons() const
    {
        std::string out;
        for (BOOL enabled : control.Buttons().enabled)
            out += enabled ? '1' : '0';
        return out;
    }
    CDataLoggingSelectCtl control;
};

TEST_F(LoggedSelect, FoldersByKindAndOneEntryPerUnambiguousName)
{
    Load(TRUE);
    EXPECT_EQ(TreeLines(control.Root()), (Lines{
                                             "0 2 0 PLANT",
                                             "1 0 0 Chronologies",
                                             "2 8 1 Level | Type 3",
                                             "2 7 1 Alarm | Type 3",
                                             "1 0 0 Sampling tables",
                                             "2 9 1 Level | Table, type 0",
                                             "2 10 1 Flow | Table, type 1",
                                             "2 9 1 Flow | Table, type 0",
                                             "2 9 1 Flow | Table, type 0",
                                         }));
    // The two Flow entries of type 0 are told apart by nothing: neither is listed.
    EXPECT_EQ(control.FlatList().size(), 4u);
    EXPECT_EQ(ListTexts(control.List()), (Lines{"Alarm", "Flow", "Level"}));
    EXPECT_EQ(std::vector<CString>(control.Root().m_columnTitles), std::vector<CString>{"Type"});
    // A record: its source tag, table, status and the derived fields.
    const auto* flow = dynamic_cast<QMCDataLoggingTag*>(control.List().Node(1)->m_data);
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->Name, CString("Flow"));
    EXPECT_EQ(flow->Type, 1);
    EXPECT_EQ(flow->TableIndex, 3);
    ASSERT_NE(flow->SourceTag, nullptr);
    EXPECT_EQ(flow->SourceTag->Address, 0x100);
    EXPECT_EQ(flow->Station, control.GetCurrentStation());
    const auto* alarm = dynamic_cast<QMCDataLoggingTag*>(control.List().Node(0)->m_data);
    EXPECT_TRUE(alarm->Chronology);
    EXPECT_TRUE(alarm->Digital);
    EXPECT_EQ(alarm->TableIndex, -1);
    EXPECT_EQ(alarm->Status, 0);
    EXPECT_TRUE(control.IsAmbiguous(control.Root().m_items[0]->m_children.m_items[1]->m_children.m_items[2]));
}

TEST_F(LoggedSelect, ButtonsFollowTheTypedName)
{
    struct Case
    {
        BOOL strict;
        const char* typed;
        const char* enabled; // types 0 to 4
        int checked;
    };
    const Case cases[] = {
        {TRUE, "Level", "10010", 3}, // a chronology and a type 0 entry; the chronology designated
        {TRUE, "level", "10010", 3},
        {TRUE, "Flow", "01000", 1}, // two of type 0 (not enabled) and one of type 1
        {TRUE, "Alarm", "00010", 3},
        {TRUE, "Speed", "00000", -1}, // strict: a name not listed changes nothing
        {FALSE, "Speed", "11111", 4}, // free: an unknown name enables every type
        {FALSE, "Flow", "01000", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CDataLoggingSelectCtl fresh;
        fresh.m_strict = c.strict;
        fresh.SetSource(Sample("plant.quorix").c_str());
        fresh.List().SetSelection(-1);
        fresh.List().SetEditText(c.typed);
        fresh.TextTyped();
        std::string enabled;
        for (BOOL on : fresh.Buttons().enabled)
            enabled += on ? '1' : '0';
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(fresh.GetCheckedType(), c.checked);
    }
}

TEST_F(LoggedSelect, TheCheckedButtonChoosesAmongLoggedTagsOfOneName)
{
    Load(TRUE);
    Type("Level");
    QMCDataLoggingTag tag;
    ASSERT_EQ(control.FindLoggedTag(tag, nullptr), 1);
    EXPECT_TRUE(tag.Chronology);
    EXPECT_EQ(tag.Type, 3);
    EXPECT_EQ(tag.Text, CString("Level changes"));
    control.CheckTypeButton(0);
    ASSERT_EQ(control.FindLoggedTag(tag, nullptr), 1);
    EXPECT_FALSE(tag.Chronology);
    EXPECT_EQ(tag.Type, 0);
    EXPECT_EQ(tag.TableIndex, 2);
    EXPECT_EQ(tag.Station, control.GetCurrentStation());
    ASSERT_NE(tag.SourceTag, nullptr);
    EXPECT_EQ(tag.SourceTag->Name, CString("Level"));
    // And back.
    control.CheckTypeButton(3);
    ASSERT_EQ(control.FindLoggedTag(tag, nullptr), 1);
    EXPECT_TRUE(tag.Chronology);
    // A type the name does not have designates nothing.
    control.CheckTypeButton(2);
    EXPECT_EQ(control.FindLoggedTag(tag, nullptr), 0);
}

TEST_F(LoggedSelect, ChooseByNameAndType)
{
    Load(TRUE);
    struct Case
    {
        const char* name;
        int type;
        int checked;
        LONG table;
    };
    const Case cases[] = {
        {"Level", 0, 0, 2},  {"Level", 3, 3, -1},
        {"Level", 4, 3, -1}, // a type the name lacks: still a Level, the first in tree order
        {"ALARM", 3, 3, -1}, {"Flow", 1, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.type));
        control.ChooseLoggedTag(c.name, c.type);
        EXPECT_EQ(control.GetCheckedType(), c.checked);
        QMCDataLoggingTag tag;
        ASSERT_EQ(control.FindLoggedTag(tag, nullptr), 1);
        EXPECT_EQ(tag.TableIndex, c.table);
    }
    // By name alone: the last of that name in tree order.
    control.ChooseLoggedTagByName("Level");
    EXPECT_EQ(control.GetCheckedType(), 0);
    // Strict: an unknown name is not taken.
    control.ChooseLoggedTag("Speed", 2);
    EXPECT_EQ(control.List().EditText(), CString("Level"));
}

TEST_F(LoggedSelect, FreeModeHandsBackTheTypedNameWithTheCheckedType)
{
    Load(FALSE);
    Type("Speed");
    QMCDataLoggingTag tag;
    ASSERT_EQ(control.FindLoggedTag(tag, nullptr), 1);
    EXPECT_EQ(tag.Name, CString("Speed"));
    EXPECT_EQ(tag.Type, 4);
    control.CheckTypeButton(2);
    ASSERT_EQ(control.FindLoggedTag(tag, nullptr), 1);
    EXPECT_EQ(tag.Type, 2);
    // ChooseLoggedTag of an unknown name types it and checks exactly that type.
    control.ChooseLoggedTag("Pressure", 1);
    EXPECT_EQ(control.List().EditText(), CString("Pressure"));
    EXPECT_EQ(control.GetCheckedType(), 1);
    EXPECT_EQ(Buttons(), "11111");
    // A listed name typed in another case is the listed logged tag.
    Type("flow");
    ASSERT_EQ(control.FindLoggedTag(tag, nullptr), 1);
    EXPECT_EQ(tag.Name, CString("Flow"));
    EXPECT_EQ(tag.TableIndex, 3);
}

TEST_F(LoggedSelect, NoComponentOrNoFileGivesAnEmptyTreeAndNoButtons)
{
    const struct
    {
        const char* file;
        BOOL comboEnabled;
    } cases[] = {{"", FALSE}, {"plant.v2", TRUE}, {"missing.quorix", TRUE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CDataLoggingSelectCtl empty;
        empty.SetSource(*c.file ? Sample(c.file).c_str() : "");
        EXPECT_TRUE(empty.Root().IsEmpty());
        EXPECT_EQ(empty.IsComboEnabled(), c.comboEnabled);
        EXPECT_EQ(std::string(empty.Buttons().enabled, empty.Buttons().enabled + 5), std::string(5, '\0'));
        QMCDataLoggingTag tag;
        EXPECT_EQ(empty.FindLoggedTag(tag, nullptr), 0);
    }
}

} // namespace
