// The choice lists shared by the label's pages and the grid column's sheet, against their
// documented tables.
#include "value/formatlists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Entries = std::vector<SListEntry>;

// One row of the FormatListEntries table: the four inputs, in the order they are passed, and the
// entries expected back, each a string id with the value it stands for.
struct FormatListCase
{
    const char* name;
    int type;
    int deviceType;
    bool indirect;
    bool hasTagName;
    Entries expected;
};

// Lists shared by the types that are neither digital nor text. kOtherUnknown and kOtherFamily
// carry the entry of value 11, which kOtherPlain lacks, and each of the three ends differently.
const Entries kOtherUnknown{{213, 0}, {352, 11}, {214, 1},  {215, 2},    {216, 3},
                            {217, 4}, {221, 8},  {269, 10}, {5514, 15}, {5515, 14}};
const Entries kOtherFamily{{213, 0}, {352, 11}, {214, 1}, {215, 2}, {216, 3}, {217, 4}, {221, 8}, {269, 10}, {5512, 13}};
const Entries kOtherPlain{{213, 0}, {214, 1}, {215, 2}, {216, 3}, {217, 4}, {221, 8}, {269, 10}, {5512, 14}};

// Takes the list by value, so the shared constant stays as it is and a copy with one entry more
// comes back.
Entries With(Entries entries, SListEntry added)
{
    entries.push_back(added);
    return entries;
}

TEST(FormatListsTest, FormatsByTypeAndDeviceType)
{
    const FormatListCase cases[] = {
        {"text tag, any unit", 12, 0x0312, false, false, {{213, 0}, {352, 11}, {214, 1}}},
        {"text tag never engineer", 12, 0x0042, false, true, {{213, 0}, {352, 11}, {214, 1}}},
        {"digital, family", 0, 0x0300, false, false, {{213, 0}, {267, 1}, {214, 12}, {218, 5}}},
        {"digital, unknown unit is a family", 0, -1, false, true, {{213, 0}, {267, 1}, {214, 12}, {218, 5}}},
        {"digital, plain unit", 0, 0x0042, false, false, {{213, 0}, {267, 1}, {218, 5}}},
        {"digital, plain unit by tag", 0, 0x0042, false, true, {{213, 0}, {267, 1}, {218, 5}, {251, 9}}},
        {"word, unknown unit", 3, -1, false, true, kOtherUnknown},
        {"float, family", 5, 0x0100, false, true, kOtherFamily},
        {"family bits only count", 5, 0x10100, false, true, kOtherFamily},
        {"int, plain unit", 2, 0x00FF, false, false, kOtherPlain},
        {"int, plain unit by tag", 2, 0x00FF, false, true, With(kOtherPlain, {251, 9})},
        {"high word is not a family", 2, 0x10042, false, true, With(kOtherPlain, {251, 9})},
        {"indirect is never engineer", 4, 0, true, true, kOtherPlain},
    };
    // Each case is traced by its name, and the sizes are asserted before the loop, so the index
    // can never run past the expected list.
    for (const FormatListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Entries entries = FormatListEntries(c.type, c.deviceType, c.indirect, c.hasTagName);
        ASSERT_EQ(entries.size(), c.expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].m_stringId, c.expected[i].m_stringId) << "entry " << i;
            EXPECT_EQ(entries[i].m_value, c.expected[i].m_value) << "entry " << i;
        }
    }
}

TEST(FormatListsTest, FormatSelectsItsEntryOrTheFirst)
{
    // In the digital list of a family unit, value 12 sits at index 2 and value 5 at index 3; a
    // value the list does not hold, or an empty list, falls back to index 0.
    const Entries digital = FormatListEntries(0, 0x0300, false, false);
    EXPECT_EQ(FormatListIndex(digital, 12), 2);
    EXPECT_EQ(FormatListIndex(digital, 5), 3);
    EXPECT_EQ(FormatListIndex(digital, 9), 0);   // not offered here
    EXPECT_EQ(FormatListIndex(kOtherUnknown, 14), 9);
    EXPECT_EQ(FormatListIndex({}, 3), 0);
}

TEST(FormatListsTest, TypeListAndItsMapping)
{
    const std::vector<const char*> names = TypeListNames(true);
    const std::vector<std::string> withStation(names.begin(), names.end());
    // 11 names with the station flag and 10 without it; the last name, "TextTag", is the one the
    // flag adds.
    ASSERT_EQ(withStation.size(), 11u);
    EXPECT_EQ(withStation[8], "Byte (Signed)");
    EXPECT_EQ(withStation[9], "DWord");
    EXPECT_EQ(withStation[10], "TextTag");
    EXPECT_EQ(TypeListNames(false).size(), 10u);

    struct Case
    {
        int type;
        bool station;
        int index;
    };
    // Each case is a type, the station flag and the index expected. Types 9 and 10 sit one below
    // their number, at 8 and 9, while 8, 11, 13, -1, and 12 without the station all land on index
    // 2.
    const Case toIndex[] = {{0, false, 0}, {7, true, 7},   {9, false, 8},  {10, false, 9}, {12, true, 10},
                            {12, false, 2}, {8, true, 2},  {11, true, 2},  {-1, true, 2},  {13, true, 2}};
    for (const Case& c : toIndex)
        EXPECT_EQ(TypeToListIndex(c.type, c.station), c.index) << "type " << c.type << " station " << c.station;

    // The reverse mapping: index 10 gives type 12 only with the station flag, and without it, like
    // index 11 or -1, it gives type 2.
    const Case toType[] = {{0, false, 0}, {5, false, 5},  {9, false, 8},  {10, true, 9},
                           {12, true, 10}, {2, false, 10}, {2, true, 11}, {2, true, -1}};
    for (const Case& c : toType)
        EXPECT_EQ(ListIndexToType(c.index, c.station), c.type) << "index " << c.index << " station " << c.station;
}

TEST(FormatListsTest, TwoRegisterTypes)
{
    // Every type from -1 to 13 is checked, so only 4, 5 and 10 may take two registers.
    for (int type = -1; type <= 13; ++type)
        EXPECT_EQ(IsTwoRegisterType(type), type == 4 || type == 5 || type == 10) << type;
}

TEST(FormatListsTest, WriteLevels)
{
    EXPECT_EQ(WriteLevelEntries(false), (Entries{{253, 0}}));
    EXPECT_EQ(WriteLevelEntries(true), (Entries{{253, 0}, {254, 2}, {255, 3}}));
    // Levels 0, 2 and 3 sit at indexes 0, 1 and 2 and are checked both ways; level 1 or 7, and an
    // index outside 0 to 2, fall back to 0.
    const int levels[][2] = {{0, 0}, {2, 1}, {3, 2}};
    for (const auto& pair : levels) {
        EXPECT_EQ(WriteLevelToIndex(pair[0]), pair[1]);
        EXPECT_EQ(IndexToWriteLevel(pair[1]), pair[0]);
    }
    EXPECT_EQ(WriteLevelToIndex(1), 0);
    EXPECT_EQ(WriteLevelToIndex(7), 0);
    EXPECT_EQ(IndexToWriteLevel(-1), 0);
    EXPECT_EQ(IndexToWriteLevel(3), 0);
}

TEST(FormatListsTest, AppearancesAndTheirRange)
{
    // Appearance 1 is offered only with the flag set and 2 and 3 only without it; 2 and 3 are the
    // only ones with a range.
    EXPECT_EQ(AppearanceEntries(true), (Entries{{225, 0}, {219, 1}, {291, 4}}));
    EXPECT_EQ(AppearanceEntries(false), (Entries{{225, 0}, {222, 2}, {224, 3}, {291, 4}}));
    for (int appearance = 0; appearance <= 5; ++appearance)
        EXPECT_EQ(AppearanceHasRange(appearance), appearance == 2 || appearance == 3) << appearance;
}

TEST(FormatListsTest, CentreAlignmentIsEntryOne)
{
    // Alignment 6 maps to index 1 and back, while 0 and 2 keep their own numbers.
    const int pairs[][2] = {{0, 0}, {6, 1}, {2, 2}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(AlignmentToIndex(pair[0]), pair[1]);
        EXPECT_EQ(IndexToAlignment(pair[1]), pair[0]);
    }
}

} // namespace
