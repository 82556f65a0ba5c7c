// The engine's rules that need no thread: read batches of both unit families, the driver's
// address class of a tag, request codes from driver errors, the readiness test of a value
// control, the driver exception's message and the driver's binding.
#include "framework/commrequest.h"
#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/pellinexception.h"

#include "base/lasterror.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

// One row of the read-batch table: the index of the set the addresses go into, the addresses
// themselves, the unit family the tables are built for, and the batches expected for that set as
// pairs of first address and count.
struct SBatchCase
{
    const char* name;
    // Index into PolledTagSets::sets. In the expectations below, an entry of set 2 or set 3 covers
    // two addresses, and an entry of set 0 or set 1 covers one.
    int set;
    std::vector<WORD> addresses;
    BOOL smallUnit;
    std::vector<ReadBatch> batches;
};

// Yields count addresses: first, first + step, and so on. The WORD cast wraps past 0xFFFF. For
// example, Run(0, 62, 2) gives 0, 2, ..., 122.
std::vector<WORD> Run(WORD first, int count, int step = 1)
{
    std::vector<WORD> run;
    for (int i = 0; i < count; ++i)
        run.push_back(WORD(first + i * step));
    return run;
}

// Builds times back-to-back batches of count each, starting at first, and then appends tail. For
// example, Repeat(0, 8, 16, {{128, 2}}) yields {0,8}, {8,8}, ... {120,8} and then {128,2}, which
// covers 130 words.
std::vector<ReadBatch> Repeat(WORD first, WORD count, int times, std::vector<ReadBatch> tail = {})
{
    std::vector<ReadBatch> batches;
    for (int i = 0; i < times; ++i)
        batches.push_back({WORD(first + i * count), count});
    batches.insert(batches.end(), tail.begin(), tail.end());
    return batches;
}

class ReadBatches : public ::testing::TestWithParam<SBatchCase>
{
};

// Only set c.set is filled, so every other table must come out empty. The filled set's table must
// equal the expected batches exactly, order included.
TEST_P(ReadBatches, CutEachSetIntoRunsWithinTheFamilysLimits)
{
    const SBatchCase& c = GetParam();
    PolledTagSets sets;
    sets.sets[c.set].insert(c.addresses.begin(), c.addresses.end());
    const ReadBatchTables tables(sets, c.smallUnit);
    EXPECT_EQ(tables.tables[c.set], c.batches);
    for (int other = 0; other < PolledTagSets::kSetCount; ++other) {
        if (other != c.set) {
            EXPECT_TRUE(tables.tables[other].empty());
        }
    }
}

// Traced limits: the hole at 13 splits a run. Two-address entries at 100, 102 and 104 join into
// {100,6}, but 100 and 101 overlap and stay apart. The large family caps words at 123, two-address
// entries at 122 and bits at 800. The small family caps words at 8 and bits at 16, and it gives
// 0x8000, 0x8001 and the entry at 0x8002 a batch each, while 0x7FFF still joins 0x8000. 0xFFFE and
// 0xFFFF join without wrapping.
INSTANTIATE_TEST_SUITE_P(
    Engine, ReadBatches,
    ::testing::Values(SBatchCase{"gap", 1, {10, 11, 12, 14}, FALSE, {{10, 3}, {14, 1}}},
                      SBatchCase{"longs", 2, {100, 102, 104}, FALSE, {{100, 6}}},
                      SBatchCase{"overlappingLongs", 2, {100, 101}, FALSE, {{100, 2}, {101, 2}}},
                      SBatchCase{"floatsApart", 3, {100, 102, 104}, FALSE, {{100, 6}}},
                      SBatchCase{"words130", 1, Run(0, 130), FALSE, {{0, 123}, {123, 7}}},
                      SBatchCase{"words130Small", 1, Run(0, 130), TRUE, Repeat(0, 8, 16, {{128, 2}})},
                      SBatchCase{"small8000", 1, {0x8000, 0x8001}, TRUE, {{0x8000, 1}, {0x8001, 1}}},
                      SBatchCase{"small7FFF", 1, {0x7FFF, 0x8000}, TRUE, {{0x7FFF, 2}}},
                      SBatchCase{"large8000", 1, {0x8000, 0x8001}, FALSE, {{0x8000, 2}}},
                      SBatchCase{"small8000Longs", 2, {0x8000, 0x8002}, TRUE, {{0x8000, 2}, {0x8002, 2}}},
                      SBatchCase{"bits800", 0, Run(0, 800), FALSE, {{0, 800}}},
                      SBatchCase{"bits801", 0, Run(0, 801), FALSE, {{0, 800}, {800, 1}}},
                      SBatchCase{"bitsSmall", 0, Run(0, 17), TRUE, {{0, 16}, {16, 1}}},
                      SBatchCase{"longs122", 2, Run(0, 62, 2), FALSE, {{0, 122}, {122, 2}}},
                      SBatchCase{"topOfTheAddresses", 1, {0xFFFE, 0xFFFF}, FALSE, {{0xFFFE, 2}}},
                      SBatchCase{"none", 1, {}, FALSE, {}}),
    [](const ::testing::TestParamInfo<SBatchCase>& info) { return std::string(info.param.name); });

// Each round mirrors the addresses in a tree set: runs across word and summary boundaries, the
// range's two ends, repeats, and scattered addresses far apart.
TEST(EngineTags, AddressSetHoldsEachAddressOnceInAscendingOrder)
{
    // std::set is the model: after each change the set must list the same addresses in the same
    // order, with the same size and emptiness.
    CAddressSet set;
    std::set<WORD> expected;
    auto check = [&](const char* when) {
        EXPECT_EQ(std::vector<WORD>(set.begin(), set.end()), std::vector<WORD>(expected.begin(), expected.end()))
            << when;
        EXPECT_EQ(set.size(), expected.size()) << when;
        EXPECT_EQ(set.empty(), expected.empty()) << when;
    };
    check("new");
    // A fixed seed for a linear congruential step keeps every round repeatable.
    uint32_t seed = 12345;
    for (int round = 0; round < 3; ++round) {
        for (WORD address : {WORD(0), WORD(63), WORD(64), WORD(4095), WORD(4096), WORD(0xFFC0), WORD(0xFFFF)}) {
            // insert reports true only for an address not yet held, matching the second member of
            // std::set::insert's result.
            EXPECT_EQ(set.insert(address), expected.insert(address).second);
        }
        for (int i = 0; i < 500; ++i) {
            seed = seed * 1103515245 + 12345;
            // seed is 32 bits wide. Shifting by 20 keeps the first two rounds below 4096, dense
            // and full of repeats; the third round's shift by 16 scatters addresses over the whole
            // 16-bit range.
            const WORD address = WORD(seed >> (round == 2 ? 16 : 20));
            EXPECT_EQ(set.insert(address), expected.insert(address).second) << address;
        }
        // 0x7FF0 to 0x8017 is a run that crosses 0x8000, inserted through the iterator-range
        // overload.
        const std::vector<WORD> run = ::Run(0x7FF0, 40);
        set.insert(run.begin(), run.end());
        expected.insert(run.begin(), run.end());
        check("filled");
        EXPECT_TRUE(set.contains(0xFFFF));
        EXPECT_EQ(set.count(0xFFFE), expected.count(0xFFFE));
        // A copy must compare equal, and a move must leave the source empty with begin equal to
        // end. The set is moved back and cleared so the next round reuses it.
        const CAddressSet copy = set;
        EXPECT_EQ(copy, set);
        CAddressSet moved = std::move(set);
        EXPECT_EQ(moved, copy);
        EXPECT_TRUE(set.empty());
        EXPECT_EQ(set.begin(), set.end());
        set = std::move(moved);
        set.clear();
        expected.clear();
        check("cleared");
    }
}

// Traced case: (104 - 100) / 2 is entry 2, so Find returns 33. 106 lies past firstAddress + count
// and 99 lies before firstAddress. Once success is 0, nothing is found at all.
TEST(EngineValues, BlockFindsATagByItsGroupsIndex)
{
    PolledValuesBlock block{};
    block.firstAddress = 100;
    block.count = 6;
    block.group = 2;
    block.success = 1;
    block.values[0] = 11;
    block.values[1] = 22;
    block.values[2] = 33;
    DWORD value = 0;
    EXPECT_TRUE(block.Find(104, value));
    EXPECT_EQ(value, 33u);
    EXPECT_FALSE(block.Find(106, value));
    EXPECT_FALSE(block.Find(99, value));
    block.success = 0;
    EXPECT_FALSE(block.Find(100, value));
}

// With format 0, types 0 to 12 map through the expected table, and format 10 turns every one of
// them into 254. Types 13 and -1 give 0, and type 10 still gives 2 under format 9.
TEST(EngineTags, DriverAddressClassOfATypeAndFormat)
{
    const DWORD expected[13] = {0, 1, 1, 1, 2, 2, 255, 255, 254, 1, 2, 0, 253};
    for (int type = 0; type < 13; ++type) {
        EXPECT_EQ(GetDriverTagType(type, 0), expected[type]) << type;
        EXPECT_EQ(GetDriverTagType(type, 10), 254u) << type;
    }
    EXPECT_EQ(GetDriverTagType(13, 0), 0u);
    EXPECT_EQ(GetDriverTagType(-1, 0), 0u);
    EXPECT_EQ(GetDriverTagType(10, 9), 2u);
}

// Only 0x10000002 and 0x10000003 get codes of their own; any other value, 0 included, becomes
// kRequestCommError. SetStatusFromLastError reads the thread's last error, stores the code in
// m_error and returns it.
TEST(EngineRequests, DriverErrorsBecomeRequestCodes)
{
    EXPECT_EQ(StatusFromDriverError(0x10000002), kRequestBadAddress);
    EXPECT_EQ(StatusFromDriverError(0x10000003), kRequestBadValue);
    EXPECT_EQ(StatusFromDriverError(0x10000000), kRequestCommError);
    EXPECT_EQ(StatusFromDriverError(0), kRequestCommError);
    CCommRequest request(nullptr);
    SetLastError(0x10000003);
    EXPECT_EQ(request.SetStatusFromLastError(), kRequestBadValue);
    EXPECT_EQ(request.m_error, kRequestBadValue);
}

// The test adds two requests, then removes and deletes one itself. The event must be clear on a
// new queue and stay set while a request remains. Leaving the scope must delete the two still
// held, so three destructors run in all.
TEST(EngineRequests, QueueSignalsItsFirstRequestAndOwnsWhatItHolds)
{
    // Counts its own destruction, so the test can see which requests were deleted.
    struct SCounted : CCommRequest
    {
        explicit SCounted(int& deleted) : CCommRequest(nullptr), m_deleted(deleted) {}
        ~SCounted() override { ++m_deleted; }
        int& m_deleted;
    };
    int deleted = 0;
    {
        CCommRequestQueue queue;
        EXPECT_NE(WaitForSingleObject(queue.GetEvent(), 0), WAIT_OBJECT_0);
        queue.Add(new SCounted(deleted));
        queue.Add(new SCounted(deleted));
        EXPECT_EQ(WaitForSingleObject(queue.GetEvent(), 0), WAIT_OBJECT_0);
        delete queue.Remove();
        EXPECT_EQ(WaitForSingleObject(queue.GetEvent(), 0), WAIT_OBJECT_0);
        queue.Add(new SCounted(deleted));
        EXPECT_EQ(queue.GetCount(), 2u);
    }
    EXPECT_EQ(deleted, 3);
}

TEST(EngineControls, ReadinessTakesARefreshOnceAndRefusesWithoutHandle)
{
    struct SCase
    {
        bool handle;
        BOOL polling;
        LONG refresh;
        BOOL ready;
        LONG refreshAfter;
    };
    // Traced cases, all but the last with a handle: polling with 0 due is ready and leaves 0. Not
    // polling with 1 due is ready and keeps 1. Not polling with 0 due is not ready. Polling with 2
    // due is not ready and drops to 0. Without a handle the state is not ready, and 1 due stays 1.
    for (const SCase& c :
         {SCase{true, TRUE, 0, TRUE, 0}, SCase{true, FALSE, 1, TRUE, 1}, SCase{true, FALSE, 0, FALSE, 0},
          SCase{true, TRUE, 2, FALSE, 0}, SCase{false, TRUE, 1, FALSE, 1}}) {
        SControlCommState state;
        // Any non-null value marks the handle as present, and null marks it absent.
        state.handle = c.handle ? reinterpret_cast<HANDLE>(intptr_t(1)) : nullptr;
        state.doPolling = c.polling;
        state.refreshDue = c.refresh;
        EXPECT_EQ(IsStateReady(state), c.ready) << c.polling << " " << c.refresh;
        EXPECT_EQ(state.refreshDue.load(), c.refreshAfter);
    }
}

// Returns text only for 0x10000002 and an empty string for any other code.
const char* IllegalAddressText(uint32_t code)
{
    return code == 0x10000002 ? "Illegal data address" : "";
}

// The message is "Pellin: ", the driver's text, two spaces, the code in hex, " - " and the same
// code in decimal (0x10000002 is 268435458). A 10-byte buffer keeps the first 9 characters plus
// the terminator, and the call still succeeds.
TEST(PellinException, MessageHasTheDriversTextAndTheCodeTwice)
{
    SPellinDriver table{};
    table.PellinGetErrorStringA = &IllegalAddressText;
    SetPellinDriverForTest(&table);
    SetLastError(0x10000002);
    // The exception takes the last error when it is built. Its message is read only after the
    // table is unbound again, so the driver's text must already be held by the exception.
    const CPellinException e;
    SetPellinDriverForTest(nullptr);
    EXPECT_EQ(e.m_errorCode, 0x10000002u);
    char buffer[128];
    ASSERT_TRUE(e.GetErrorMessage(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "Pellin: Illegal data address  0x10000002 - 268435458");
    char shortBuffer[10];
    ASSERT_TRUE(e.GetErrorMessage(shortBuffer, sizeof(shortBuffer)));
    EXPECT_STREQ(shortBuffer, "Pellin: I");
    // A zero result throws, and a nonzero result does not.
    EXPECT_THROW(ThrowPellinErrorIfFailed(0), CPellinException);
    EXPECT_NO_THROW(ThrowPellinErrorIfFailed(1));
}

TEST(DriverBinding, MissingFunctionFailsTheCallInsteadOfEndingTheProcess)
{
    // With an empty table, a driver call returns 0 and sets ERROR_PROC_NOT_FOUND, and that code
    // has a readable text of its own.
    SPellinDriver table{}; // nothing bound
    SetPellinDriverForTest(&table);
    int32_t value = 0;
    SetLastError(0);
    EXPECT_EQ(PellinDriver().PellinReadAbsolute(nullptr, 1, 1, 0, 1, &value, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetPellinErrorText(ERROR_PROC_NOT_FOUND),
              CString("The communication driver is not available (a function is missing)."));
    // Unbinds the table so that no later test calls through it.
    SetPellinDriverForTest(nullptr);
}

TEST(DriverBinding, DriverIsLookedForByAbsolutePathsOnly)
{
    // There must be at least one candidate, and each must start at the root and end in
    // /libpellin.so.1.
    const std::vector<CString> paths = GetPellinDriverCandidates();
    ASSERT_FALSE(paths.empty());
    for (const CString& path : paths) {
        EXPECT_EQ(path[0], '/') << static_cast<const char*>(path);
        EXPECT_TRUE(std::string(path).ends_with("/libpellin.so.1")) << static_cast<const char*>(path);
    }
}

} // namespace
