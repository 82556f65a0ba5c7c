// Blocks of temporary variable ids lent between the two fixed entries.
#include "model/tempids.h"

#include <gtest/gtest.h>

namespace {

int owners[4];

std::vector<std::pair<WORD, WORD>> Blocks(const CTempIDObArray& array)
{
    std::vector<std::pair<WORD, WORD>> blocks;
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        blocks.emplace_back(array.GetEntry(i)->m_first, array.GetEntry(i)->m_count);
    return blocks;
}

TEST(TempIds, FirstFitBetweenTheFixedEntries)
{
    CTempIDObArray array;
    EXPECT_EQ(Blocks(array), (std::vector<std::pair<WORD, WORD>>{{0x8000, 1}, {0xFFFF, 1}}));
    EXPECT_EQ(AllocateTempIds(array, &owners[0], 5), 0x8001);
    EXPECT_EQ(AllocateTempIds(array, &owners[1], 5), 0x8006);
    // The first owner's block returns; a smaller request takes the start of that gap.
    EXPECT_TRUE(FreeTempIds(array, &owners[0]));
    EXPECT_EQ(AllocateTempIds(array, &owners[2], 3), 0x8001);
    EXPECT_EQ(Blocks(array),
              (std::vector<std::pair<WORD, WORD>>{{0x8000, 1}, {0x8001, 3}, {0x8006, 5}, {0xFFFF, 1}}));
    // Too large for the two ids left in the first gap: after the second block.
    EXPECT_EQ(AllocateTempIds(array, &owners[3], 4), 0x800B);
    EXPECT_FALSE(FreeTempIds(array, &owners[0])) << "an owner with no block";
    EXPECT_FALSE(FreeTempIds(array, nullptr)) << "the fixed entries are never returned";
}

TEST(TempIds, RequestsLargerThanEveryGapChangeNothing)
{
    const struct
    {
        const char* name;
        int taken;   // a first block of this size, lent before
        int request; // then this
        WORD first;
    } cases[] = {
        {"the whole space", 0, 0x7FFE, 0x8001},
        {"one id more than the space", 0, 0x7FFF, 0},
        // 0x8001 + 0xFFFF wraps to 0x8000 in 16 bits, which would have "fitted".
        {"a count that wraps past the top", 0, 0xFFFF, 0},
        {"the rest after a block", 0x7000, 0x0FFE, 0xF001},
        // 0xF001 + 0x1000 wraps to 0x0001 in 16 bits.
        {"a gap end that wraps", 0x7000, 0x1000, 0},
        {"beyond 16 bits", 0, 0x10001, 0},
        {"negative", 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempIDObArray array;
        if (c.taken) {
            ASSERT_EQ(AllocateTempIds(array, &owners[0], c.taken), 0x8001);
        }
        const INT_PTR before = array.GetSize();
        EXPECT_EQ(AllocateTempIds(array, &owners[1], c.request), c.first);
        EXPECT_EQ(array.GetSize(), before + (c.first ? 1 : 0));
    }
}

} // namespace
