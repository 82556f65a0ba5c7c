// The tag selection combo without its window: the tree and list read from the stand-in
// component, the list's rules (order, duplicates, current index, SelectByText), FindTag in strict
// and free mode, the order of ClearTree, and the station files that give nothing.
#include "selectionfixture.h"

#include "tagbrowser/tagselectctl.h"

#include "exceptions.h"

#include "ui/modal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace selectiontest;
using Lines = std::vector<std::string>;

namespace {

TEST(TagSelect, ReadsTheStationGroupsAndTagsIntoTreeAndList)
{
    CTagSelectCtl2 combo;
    combo.SetSource(Sample("plant.quorix").c_str(), "Level");
    EXPECT_EQ(TreeLines(combo.Root()),
              (Lines{
                  "0 2 0 PLANT", "1 4 1 Alarm | General alarm |  10", "1 3 1 Level | Tank level | 200",
                  "1 16 1 Message | Operator message | 300", "1 0 0 Pumps", "2 3 1 Flow | Flow rate | 100",
                  "2 4 1 Running |  |  11", "2 0 0 Spare", "3 3 1 Flow | Spare flow | 120", "1 0 0 Empty",
                  "1 4 1 Free |  |  ", // a digital tag's address has a blank in front, even an empty one
              }));
    // One entry per name (Flow of two groups once, the first in tree order), in name order.
    EXPECT_EQ(ListTexts(combo.List()), (Lines{"Alarm", "Flow", "Free", "Level", "Message", "Running"}));
    ASSERT_EQ(combo.List().Node(1)->m_columns.at(0), CString("Flow rate"));
    EXPECT_EQ(combo.FlatList().size(), 7u);
    ASSERT_NE(combo.CurrentNode(), nullptr);
    EXPECT_EQ(combo.CurrentNode()->m_text, CString("Level"));
    EXPECT_EQ(std::vector<CString>(combo.Root().m_columnTitles),
              (std::vector<CString>{"Description", "Address"}));
    EXPECT_EQ(combo.Root().m_columnWidths, (std::vector<int>{100, 50}));
    EXPECT_TRUE(combo.IsComboEnabled());
    EXPECT_TRUE(combo.IsBrowseButtonEnabled());

    // The station's values, those the file lacks kept at their defaults.
    const QMCStation* station = combo.GetCurrentStation();
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(station->Name, CString("PLANT"));
    EXPECT_EQ(station->StationFile, CString(Sample("plant.quorix").c_str()));
    EXPECT_EQ(station->m_slaveAddress, 1);
    EXPECT_TRUE(station->m_slaveAddressRead);
    EXPECT_EQ(station->m_secondAddress, 2);
    EXPECT_EQ(station->m_text1, CString("North works"));
    EXPECT_EQ(station->m_text2, CString("Line \"A\""));

    // A tag's record: terminal block, text length, station.
    auto tagNamed = [&](const char* name) {
        for (QMCTreeItem* node : combo.FlatList())
            if (node->m_text == name)
                return dynamic_cast<QMCTag*>(node->m_data);
        return static_cast<QMCTag*>(nullptr);
    };
    QMCTag* level = tagNamed("Level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Address, 0x200);
    EXPECT_TRUE(level->HasTerminalInfo);
    EXPECT_EQ(level->Terminal.number, 3);
    EXPECT_EQ(level->Terminal.address, 0xC603);
    EXPECT_EQ(level->MaxTextLength, 30);
    EXPECT_EQ(level->Station, station);
    EXPECT_EQ(tagNamed("Message")->MaxTextLength, 40);
    EXPECT_FALSE(tagNamed("Alarm")->HasTerminalInfo);
}

TEST(TagSelect, StationFilesThatGiveNothing)
{
    struct Case
    {
        std::string file;
        bool comboEnabled;
        Lines tree;
    };
    const Case cases[] = {
        {"", false, {}},
        {Sample("plant"), true, {}},                 // no extension
        {Sample("plant.v2"), true, {}},              // a type without a component
        {Sample("missing.quorix"), true, {}},        // Open fails
        {"C:\\dir.quorix\\plant", true, {}},         // the extension of a folder is not the file's
        {Sample("plant.quorix/../plant"), true, {}}, // a path whose file name has no extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CTagSelectCtl2 combo;
        combo.SetSource(c.file.c_str(), "");
        EXPECT_EQ(TreeLines(combo.Root()), c.tree);
        EXPECT_EQ(combo.List().Count(), 0);
        EXPECT_EQ(combo.IsComboEnabled(), c.comboEnabled ? TRUE : FALSE);
        EXPECT_FALSE(combo.IsBrowseButtonEnabled());
        QMCTag tag;
        EXPECT_EQ(combo.FindTag(tag, nullptr), 0);
    }
    // The device type is a plain word of the file name only.
    EXPECT_EQ(StationFileDeviceType("C:\\dir.v2\\station"), CString());
    EXPECT_EQ(StationFileDeviceType("/a/b.c/plant.Quorix"), CString("Quorix"));
    EXPECT_EQ(StationFileDeviceType("plant."), CString());
    EXPECT_EQ(StationFileDeviceType("plant.{3F0A52C1}"), CString());
}

BOOL NoTags(QMCTag*)
{
    return FALSE;
}

BOOL OnlyDigital(QMCTag* tag)
{
    return tag->Kind() == 0;
}

TEST(TagSelect, TheFilterDecidesWhichTagsEnter)
{
    CTagSelectCtl2 none;
    none.SetTagFilter(&NoTags);
    none.SetSource(Sample("plant.quorix").c_str(), "");
    EXPECT_EQ(TreeLines(none.Root()), (Lines{"0 2 0 PLANT", "1 0 0 Pumps", "2 0 0 Spare", "1 0 0 Empty"}));
    EXPECT_EQ(none.List().Count(), 0);
    EXPECT_TRUE(none.IsBrowseButtonEnabled()); // the tree is not empty, though nothing can be chosen
    QMCTag tag;
    EXPECT_EQ(none.FindTag(tag, nullptr), 0);

    CTagSelectCtl2 digital;
    digital.SetTagFilter(&OnlyDigital);
    digital.SetSource(Sample("plant.quorix").c_str(), "");
    EXPECT_EQ(ListTexts(digital.List()), (Lines{"Alarm", "Free", "Running"}));
}

TEST(TagSelect, ATextLengthOutOfRangeEndsTheLoadingAndKeepsWhatWasRead)
{
    CTagSelectCtl2 combo;
    combo.SetSource(Sample("edge.quorix").c_str(), "");
    // The first tag has length 247: nothing after the station is read.
    EXPECT_EQ(TreeLines(combo.Root()), (Lines{"0 2 0 EDGE"}));
    EXPECT_EQ(combo.GetLoadError(), CString("text length"));
    EXPECT_EQ(combo.List().Count(), 0);
    EXPECT_TRUE(combo.IsComboEnabled());
    // What the station file does not give stays as it was.
    const QMCStation* station = combo.GetCurrentStation();
    ASSERT_NE(station, nullptr);
    EXPECT_FALSE(station->m_slaveAddressRead);
    EXPECT_FALSE(station->m_secondAddressRead);
    EXPECT_EQ(station->m_text1, CString());
}

TEST(TagSelect, SelectByTextCurrentIndexAndFindTag)
{
    struct Case
    {
        BOOL strict;
        const char* selectText; // given to SelectByText
        const char* typed;      // then typed over (null: nothing typed)
        int selected;           // SelectByText's answer
        int current;            // the current index afterwards
        int found;              // FindTag's answer
        const char* name;       // the tag's name
        LONG address;
    };
    const Case cases[] = {
        {TRUE, "level", nullptr, 3, 3, 1, "Level", 0x200}, // case ignored
        {TRUE, "Lev", nullptr, -1, -1, 0, "", -1},         // a part designates nothing
        {TRUE, "Flow", nullptr, 1, 1, 1, "Flow", 0x100},   // the first Flow in tree order
        {TRUE, "", "MESSAGE", -1, 4, 1, "Message", 0x300}, // typed whole, any case
        {TRUE, "", "Unknown", -1, -1, 0, "", -1},
        {FALSE, "Unknown", nullptr, -1, -1, 1, "Unknown", -1}, // free: the text is the name
        {FALSE, "Level", nullptr, 3, 3, 1, "Level", 0x200},
        {FALSE, "Level", "Level2", 3, -1, 1, "Level2", -1},
        {FALSE, "", "", -1, -1, 0, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selectText) + " / " + (c.typed ? c.typed : "-"));
        CTagSelectCtl2 combo;
        combo.m_strict = c.strict;
        combo.SetNameValidator(nullptr);
        combo.SetSource(Sample("plant.quorix").c_str(), "");
        EXPECT_EQ(combo.SelectByText(c.selectText), c.selected);
        if (c.typed) {
            // The user's typing leaves the list's selection.
            combo.List().SetSelection(-1);
            combo.List().SetEditText(c.typed);
        }
        EXPECT_EQ(combo.CurrentIndex(), c.current);
        QMCTag tag;
        EXPECT_EQ(combo.FindTag(tag, nullptr), c.found);
        if (c.found) {
            EXPECT_EQ(tag.Name, CString(c.name));
            EXPECT_EQ(tag.Address, c.address);
            if (c.address == -1) {
                EXPECT_EQ(tag.Type, 0);
            }
        }
    }
}

TEST(TagSelect, TheDefaultValidatorAcceptsIdentifiersOnly)
{
    std::vector<std::string> boxes;
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox)
            boxes.push_back(loop.text);
        return IDOK;
    });
    const struct
    {
        const char* name;
        BOOL accepted;
    } cases[] = {{"Level", TRUE}, {"_a1", TRUE}, {"a_b", TRUE}, {"9abc", FALSE},
                 {"a__b", FALSE}, {"", FALSE},   {"a-b", FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        EXPECT_EQ(CTagSelectCtl2::ValidateName(c.name), c.accepted);
        EXPECT_EQ(boxes.size(), c.accepted ? 0u : 1u);
        if (!boxes.empty()) {
            EXPECT_NE(boxes[0].find("begins with a letter"), std::string::npos) << boxes[0];
        }
    }
    SetModalLoopHook(previous);
}

// Records the order in which nodes are deleted.
class CRecordingCombo : public CTagSelectCtl2
{
public:
    std::vector<std::string> deleted;
    void OnDeleteItem(QMCTreeItem* node) override
    {
        deleted.push_back(node->m_text.GetString());
        CTagSelectCtl2::OnDeleteItem(node);
    }
};

TEST(TagSelect, ClearTreeDeletesChildrenFirstAndEmptiesEverything)
{
    CRecordingCombo combo;
    combo.SetSource(Sample("plant.quorix").c_str(), "");
    combo.SelectByText("Alarm");
    combo.ClearTree();
    EXPECT_EQ(combo.deleted, (Lines{"Alarm", "Level", "Message", "Flow", "Running", "Flow", "Spare", "Pumps",
                                    "Empty", "Free", "PLANT"}));
    EXPECT_TRUE(combo.Root().IsEmpty());
    EXPECT_TRUE(combo.Root().m_columnTitles.empty());
    EXPECT_TRUE(combo.Root().m_columnWidths.empty());
    EXPECT_TRUE(combo.FlatList().empty());
    EXPECT_EQ(combo.List().Count(), 0);
    EXPECT_EQ(combo.GetCurrentStation(), nullptr);
    EXPECT_EQ(combo.GetStationFile(), CString());
    EXPECT_FALSE(combo.IsBrowseButtonEnabled());
    EXPECT_EQ(combo.GetSelectedItem(), nullptr);
    combo.deleted.clear();
}

TEST(TagRecords, CopiesKeepOrEmptyTheTerminalBlock)
{
    QMCTag source;
    source.Name = "Level";
    source.HasTerminalInfo = FALSE;
    source.Terminal.number = 9;
    QMCTag target;
    target.HasTerminalInfo = TRUE;
    target.Terminal.number = 4;
    target.Terminal.text5 = "old";
    target.Terminal.texts[2] = "old";
    target = source;
    EXPECT_EQ(target.Name, CString("Level"));
    EXPECT_FALSE(target.HasTerminalInfo);
    EXPECT_EQ(target.Terminal.number, 4); // kept
    EXPECT_EQ(target.Terminal.text5, CString());
    EXPECT_EQ(target.Terminal.texts[2], CString());
    source.HasTerminalInfo = TRUE;
    source.Terminal.text5 = "new";
    target = source;
    EXPECT_EQ(target.Terminal.number, 9);
    EXPECT_EQ(target.Terminal.text5, CString("new"));
}

// In the viewer a name without its station is looked for under a "Tags" folder only (any depth,
// case ignored), as the default station's name and a dot and the name, or as the name alone; a
// tree with nothing in it raises string 5511.
TEST(TagSelect, FindViewerTagLooksUnderTheTagsFolderOnly)
{
    const std::filesystem::path form =
        std::filesystem::temp_directory_path() / ("qx-viewertags-" + std::to_string(getpid()) + ".quorix");
    std::ofstream(form) << "station North\n"
                           "tag \"North.Outside\" address=0x10 type=2\n"
                           "group Other\n"
                           "    tag \"North.Level\" address=0x12 type=2\n"
                           "end\n"
                           "group tags\n"
                           "    tag \"North.Temp\" address=0x20 type=4\n"
                           "    tag Bare address=0x24 type=0\n"
                           "    group Pumps\n"
                           "        tag \"North.Flow\" address=0x22 type=0x12\n"
                           "    end\n"
                           "end\n";
    CTagSelectCtl2 combo;
    combo.SetSource(form.string().c_str(), "");
    const struct
    {
        const char* station;
        const char* name;
        const char* found; // null: none
    } cases[] = {
        {"North", "Temp", "North.Temp"},  {"NORTH", "temp", "North.Temp"}, {"North", "Flow", "North.Flow"},
        {"North", "Bare", "Bare"},        {"", "Bare", "Bare"},            {"North", "Level", nullptr},
        {"North", "Outside", nullptr},    {"South", "Temp", nullptr},      {"North", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.station) + "/" + c.name);
        const QMCTag* tag = combo.FindViewerTag(c.station, c.name);
        if (!c.found) {
            EXPECT_EQ(tag, nullptr);
            continue;
        }
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->Name, CString(c.found));
    }
    std::filesystem::remove(form);

    CTagSelectCtl2 empty;
    empty.SetSource(Sample("missing.quorix").c_str(), "");
    EXPECT_THROW(empty.FindViewerTag("North", "Temp"), CStringException);
}

} // namespace
