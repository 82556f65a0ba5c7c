// Block operations: how flash writes, RAM writes and memory reads are cut into requests
// (areas, windows, banks, sectors and their erasure), the padded last flash block that never
// reads past the caller's buffer, the loader's re-sends, and the progress callbacks.
#include "maint_support.h"

#include "commerror.h"
#include "maintframes.h"

#include <cstdio>
#include <memory>

using namespace mainttest;
using maint::BlockForm;
using maint::CBlock;

namespace {

// "R7 @7FC0 64" (RAM write to area 7), "F @8000 128", "B3 @0100 3", "E40000 W40F80 128", "M1 @7FF0 16".
std::vector<std::string> Describe(const std::vector<CBlock>& blocks)
{
    // Each sector to erase comes out as its own E entry ahead of the block it precedes, so
    // OscSmallSectors reads E40000, W40FC0 64, E41000, W41000 128.
    std::vector<std::string> texts;
    char text[64];
    for (const CBlock& b : blocks) {
        for (uint32_t sector : b.eraseFirst) {
            snprintf(text, sizeof text, "E%X", sector);
            texts.push_back(text);
        }
        switch (b.form) {
        case BlockForm::RamWrite:
            snprintf(text, sizeof text, "R%u @%04X %u", b.area, b.address, b.length);
            break;
        case BlockForm::Flash:
            snprintf(text, sizeof text, "F @%04X %u", b.address, b.length);
            break;
        case BlockForm::BankedFlash:
            snprintf(text, sizeof text, "B%u @%04X %u", b.area, b.address, b.length);
            break;
        case BlockForm::OscFlash:
            snprintf(text, sizeof text, "W%X %u", b.address, b.length);
            break;
        case BlockForm::MemoryRead:
            snprintf(text, sizeof text, "M%u @%04X %u", b.area, b.address, b.length);
            break;
        }
        texts.push_back(text);
    }
    return texts;
}

// Picks which planner RunPlan calls for a case.
enum class Plan { LoaderFlash, OscFlash, Ram, Memory };

// One planner call and the blocks it must yield, written as Describe prints them; deviceType is
// not passed for LoaderFlash, and the default code covers most of the refused cases.
struct CPlanCase
{
    const char* name;
    Plan plan;
    int32_t deviceType;
    uint32_t address;
    uint32_t size;
    std::vector<std::string> blocks; // empty: refused with the code
    DWORD code = PELLIN_ERR_INVALID_ARGUMENT;
};

// LoaderFlash takes no device type; the return after the switch is reached only for a value
// outside the enum.
std::vector<CBlock> RunPlan(const CPlanCase& c)
{
    switch (c.plan) {
    case Plan::LoaderFlash:
        return maint::PlanLoaderFlashWrite(c.address, c.size);
    case Plan::OscFlash:
        return maint::PlanOscFlashWrite(c.deviceType, c.address, c.size);
    case Plan::Ram:
        return maint::PlanRamWrite(c.deviceType, c.address, c.size);
    case Plan::Memory:
        return maint::PlanMemoryRead(c.deviceType, c.address, c.size);
    }
    return {};
}

class MaintBlockPlans : public testing::TestWithParam<CPlanCase>
{
};

// A refused case must throw. A normal return is a failure, a CCommError's code is compared in hex,
// and any other exception leaves the test through gtest as a failure.
TEST_P(MaintBlockPlans, CutAsTheUnitTakesThem)
{
    const CPlanCase& c = GetParam();
    if (c.blocks.empty()) {
        try {
            RunPlan(c);
            ADD_FAILURE() << "not refused";
        } catch (const CCommError& e) {
            EXPECT_EQ(e.Code(), c.code) << std::hex << e.Code();
        }
        return;
    }
    EXPECT_EQ(Describe(RunPlan(c)), c.blocks);
}

// Worked cuts: Memory300 reads 300 bytes at 0x20000 as 128 + 128 + 44 at offsets 0, 0x80 and 0x100
// of area 2. The address 0x557F80 lies in area 85 at 0x7F80, so 128 bytes end at the window's end,
// while 129 would spill into area 86 and are refused. FlashRamBanks splits 128 bytes at 0x77FC0
// into the last 64 of bank 7 and the first 64 of bank 8. OscLargeSectorInParts erases four sectors
// before its write at 0x70000.
INSTANTIATE_TEST_SUITE_P(
    Maintenance, MaintBlockPlans,
    testing::Values(
        // Memory: family 0 in windows of 32 KB, the area being the bank plus the windows passed.
        CPlanCase{"MemoryAcrossWindowFamily0", Plan::Memory, 0, 0x17FF0, 32, {"M1 @7FF0 16", "M2 @0000 16"}},
        CPlanCase{
            "MemoryAcrossWindowFamily5", Plan::Memory, 0x0501, 0x1FFF0, 32, {"M1 @FFF0 16", "M2 @0000 16"}},
        CPlanCase{
            "Memory300", Plan::Memory, 0x0501, 0x20000, 300, {"M2 @0000 128", "M2 @0080 128", "M2 @0100 44"}},
        CPlanCase{"MemoryLastArea85", Plan::Memory, 0, 0x557F80, 128, {"M85 @7F80 128"}},
        CPlanCase{"MemoryArea86", Plan::Memory, 0, 0x557F80, 129, {}},
        CPlanCase{"MemoryPastFamily0", Plan::Memory, 0x00FF, 0x7FFFFF, 2, {}},
        CPlanCase{"MemoryPastOthers", Plan::Memory, 0x0801, 0xFFFFFF, 2, {}},
        CPlanCase{"MemoryAnyType", Plan::Memory, -1, 0, 1, {}, PELLIN_ERR_INVALID_DEVICE_TYPE},
        // Family-0 flash: banks 2 and 3 by 0x1D, bank 2 in the upper half; the banked form.
        CPlanCase{"FlashBank3", Plan::LoaderFlash, 0, 0x30000, 130, {"F @0000 128", "F @0080 2"}},
        CPlanCase{"FlashBank2", Plan::LoaderFlash, 0, 0x20080, 1, {"F @8080 1"}},
        CPlanCase{"FlashBanked", Plan::LoaderFlash, 0, 0x80010200, 200, {"B1 @0200 128", "B1 @0280 72"}},
        CPlanCase{"FlashBankedBank4", Plan::LoaderFlash, 0, 0x80040000, 1, {}},
        CPlanCase{"FlashBank4", Plan::LoaderFlash, 0, 0x40000, 1, {}},
        CPlanCase{"FlashBit15", Plan::LoaderFlash, 0, 0x38000, 1, {}},
        CPlanCase{"FlashPastBank2", Plan::LoaderFlash, 0, 0x27F80, 129, {}},
        CPlanCase{"FlashPastBank3", Plan::LoaderFlash, 0, 0x37F80, 129, {}},
        CPlanCase{"FlashWholeBank3", Plan::LoaderFlash, 0, 0x37F80, 128, {"F @7F80 128"}},
        CPlanCase{"FlashBankedPastBank", Plan::LoaderFlash, 0, 0x80007F80, 129, {}},
        CPlanCase{"FlashEmpty", Plan::LoaderFlash, 0, 0x30000, 0, {}},
        // Banks 7-21 and 54-85 go by RAM writes, one bank each 32 KB.
        CPlanCase{"FlashRamBanks", Plan::LoaderFlash, 0, 0x77FC0, 128, {"R7 @7FC0 64", "R8 @0000 64"}},
        CPlanCase{"FlashRamBanksLeaveRange", Plan::LoaderFlash, 0, 0x157FC0, 128, {}},
        CPlanCase{"FlashRamBank54", Plan::LoaderFlash, 0, 0x360000, 3, {"R54 @0000 3"}},
        // OS-C flash: 0x40000 to 0xC0000, each sector erased before its first block.
        CPlanCase{"OscFlashBelow", Plan::OscFlash, 0x0601, 0x3FFFF, 1, {}},
        CPlanCase{"OscFlashPastEnd", Plan::OscFlash, 0x0601, 0xBFFFF, 2, {}},
        CPlanCase{"OscFlashToEnd", Plan::OscFlash, 0x0601, 0xBFFFF, 1, {"EBF000", "WBFFFF 1"}},
        CPlanCase{"OscSmallSectors",
                  Plan::OscFlash,
                  0x0601,
                  0x40FC0,
                  192,
                  {"E40000", "W40FC0 64", "E41000", "W41000 128"}},
        CPlanCase{"OscLargeSectorInParts",
                  Plan::OscFlash,
                  0x0502,
                  0x6FF80,
                  256,
                  {"E60000", "W6FF80 128", "E70000", "E78000", "E7A000", "E7C000", "W70000 128"}},
        CPlanCase{"OscLargeSector80000",
                  Plan::OscFlash,
                  0x0605,
                  0x80000,
                  1,
                  {"E80000", "E84000", "E86000", "E88000", "W80000 1"}},
        CPlanCase{"OscOtherTypeSmall", Plan::OscFlash, 0x0504, 0x70000, 1, {"E70000", "W70000 1"}},
        // RAM: bank 0 a window of 64 KB, banks 1 and 2 of 32 KB on family 0.
        CPlanCase{"RamBank0", Plan::Ram, 0, 0x0FF00, 256, {"R0 @FF00 128", "R0 @FF80 128"}},
        CPlanCase{"RamBank0Past", Plan::Ram, 0, 0x0FF00, 257, {}},
        CPlanCase{"RamBank1Offset8000", Plan::Ram, 0, 0x18000, 1, {}},
        CPlanCase{"RamBank2Past", Plan::Ram, 0, 0x27FFF, 2, {}},
        CPlanCase{"RamBank2", Plan::Ram, 0, 0x27F00, 200, {"R2 @7F00 128", "R2 @7F80 72"}},
        CPlanCase{"RamBank3", Plan::Ram, 0, 0x30000, 1, {}},
        CPlanCase{"RamFamily5Bank1", Plan::Ram, 0x0501, 0x18000, 1, {"R1 @8000 1"}},
        CPlanCase{"RamFamily2", Plan::Ram, 0x0201, 0, 1, {}, PELLIN_ERR_INVALID_DEVICE_TYPE}),
    [](const testing::TestParamInfo<CPlanCase>& info) { return info.param.name; });

// ---- Through the exports ----

const Bytes kBlockOk = CountedReply(kStation, 0x1D, {0});
// Status byte 1 instead of 0: the driver sends a refused block again, up to the number of tries
// the re-send test counts.
const Bytes kBlockRefused = CountedReply(kStation, 0x1D, {1});

// A buffer of exactly size bytes on the heap: a read past its end is caught by the sanitizer.
std::unique_ptr<uint8_t[]> Pattern(size_t size)
{
    // Byte i holds i + 1 modulo 256, so in a buffer of up to 256 bytes a value v found in a
    // request came from index v - 1.
    std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    return data;
}

// 130 bytes at 0x30000 plan as F @0000 128 and F @0080 2. Once its 4 header bytes and 2 CRC bytes
// are stripped, the second request must hold bytes 129 and 130, then 0xFF up to a full 128-byte
// block.
TEST(MaintFlashWrite, LastBlockIsAPaddedCopy)
{
    CCannedUnit unit;
    unit.Always(kBlockOk);
    auto data = Pattern(130);
    CProgressRecorder progress;
    ASSERT_DRIVER(PellinWriteToFlash(CCannedUnit::Handle(), 0, kStation, 0x30000, data.get(), 130,
                                     CProgressRecorder::Callback(), 0));
    std::vector<Bytes> requests = unit.Requests();
    ASSERT_EQ(requests.size(), 2u);
    Bytes second(requests[1].begin() + 4, requests[1].end() - 2);
    Bytes expected{129, 130};
    expected.resize(128, 0xFF);
    EXPECT_EQ(ToHex(second), ToHex(expected));
    EXPECT_EQ(ToHex(Bytes(requests[1].begin(), requests[1].begin() + 4)), "07 1D 00 80");
    // One call per block, with the index counting 0 and then 1 of 2 blocks; the memory read below
    // counts down instead.
    EXPECT_EQ(progress.Calls(), (std::vector<CProgressCall>{{4, 0, 2}, {4, 1, 2}}));
}

// Each case queues its refusals and then one acceptance. With 2 refusals the third try lands on
// the acceptance and the write succeeds; with 3, the third try is refused too and the write fails
// after three requests, so a block is sent at most three times.
TEST(MaintFlashWrite, BlockSentAgainWhileRefused)
{
    struct CCase
    {
        int refusals;
        bool written;
    };
    for (CCase c : {CCase{2, true}, CCase{3, false}}) {
        CCannedUnit unit;
        for (int i = 0; i < c.refusals; ++i)
            unit.Queue(kBlockRefused);
        unit.Queue(kBlockOk);
        auto data = Pattern(1);
        EXPECT_EQ(
            PellinWriteToFlash(CCannedUnit::Handle(), 0, kStation, 0x30000, data.get(), 1, nullptr, 0) != 0,
            c.written);
        EXPECT_EQ(unit.Requests().size(), 3u) << c.refusals;
        if (!c.written) {
            EXPECT_EQ(GetLastError(), PELLIN_ERR_SLAVE_DEVICE_FAILURE);
        }
    }
}

// 300 bytes make three blocks of 128, 128 and 44; the stop leaves one block sent, and no request
// follows to undo it.
TEST(MaintFlashWrite, StopFromCallbackKeepsWhatWasWritten)
{
    CCannedUnit unit;
    unit.Always(kBlockOk);
    auto data = Pattern(300);
    CProgressRecorder progress(1);
    EXPECT_FALSE(PellinWriteToFlash(CCannedUnit::Handle(), 0, kStation, 0x30000, data.get(), 300,
                                    CProgressRecorder::Callback(), 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_USER_BREAK);
    EXPECT_EQ(unit.Requests().size(), 1u);
}

// 256 bytes from 0x40F80 on type 0x0601 cross the small-sector boundary at 0x41000, which is 128
// bytes in. That gives erase, write 128, erase, write 128; the fourth reply refuses, so no request
// follows it.
TEST(MaintFlashWrite, OscErasesThenWritesAndStopsAtARefusal)
{
    CCannedUnit unit;
    const Bytes ok = OscReply(0x46, 0);
    unit.Queue(ok);                 // erase 0x40000
    unit.Queue(ok);                 // 128 bytes at 0x40F80
    unit.Queue(ok);                 // erase 0x41000
    unit.Queue(OscReply(0x46, 22)); // the unit cannot write
    auto data = Pattern(256);
    EXPECT_FALSE(
        PellinWriteToFlash(CCannedUnit::Handle(), 0x0601, kStation, 0x40F80, data.get(), 256, nullptr, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_FLASH_WRITE);
    std::vector<Bytes> requests = unit.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(ToHex(Bytes(requests[3].begin(), requests[3].begin() + 11)),
              "07 46 03 01 06 01 00 10 04 00 80");
    EXPECT_EQ(requests[3][11], 129); // the second block starts at the buffer's 129th byte
}

// Three replies of 128, 128 and 44 bytes fill 300 bytes at offsets 0, 128 and 256, so buffer[299]
// is the last byte of the third; progress counts down 2, 1, 0 of 3.
TEST(MaintMemoryRead, CopiesEachBlockAndCountsDown)
{
    CCannedUnit unit;
    Bytes first(128, 0x11), second(128, 0x22), third(44, 0x33);
    unit.Queue(CountedReply(kStation, 0x63, first));
    unit.Queue(CountedReply(kStation, 0x63, second));
    unit.Queue(CountedReply(kStation, 0x63, third));
    std::vector<uint8_t> buffer(300);
    CProgressRecorder progress;
    ASSERT_DRIVER(PellinReadMemory2(CCannedUnit::Handle(), 0x0501, kStation, 0x20000, 300, buffer.data(),
                                    CProgressRecorder::Callback(), 0));
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(buffer[128], 0x22);
    EXPECT_EQ(buffer[299], 0x33);
    EXPECT_EQ(progress.Calls(), (std::vector<CProgressCall>{{4, 2, 3}, {4, 1, 3}, {4, 0, 3}}));
}

TEST(MaintMemoryRead, SizeZeroSendsNothing)
{
    CCannedUnit unit;
    // With size 0 there are no blocks to plan, so the call succeeds with a null buffer and no
    // queued reply.
    EXPECT_TRUE(PellinReadMemory2(CCannedUnit::Handle(), 0, kStation, 0x10000, 0, nullptr, nullptr, 0));
    EXPECT_TRUE(unit.Requests().empty());
}

// 129 bytes at 0x10100 in bank 0 plan as 128 + 1. The address goes low byte first: 00 01 for
// 0x0100 and 80 01 for 0x0180. The second request's first data byte, 0x81, is Pattern's value at
// index 128, and progress comes one call ahead of each block.
TEST(MaintRamWrite, BlocksWithProgressBefore)
{
    CCannedUnit unit;
    unit.Always(CountedReply(kStation, 0x62, {}));
    auto data = Pattern(129);
    CProgressRecorder progress;
    ASSERT_DRIVER(PellinWriteToRAM2(CCannedUnit::Handle(), 0, kStation, 0x10100, data.get(), 129,
                                    CProgressRecorder::Callback(), 0));
    std::vector<Bytes> requests = unit.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(ToHex(Bytes(requests[0].begin(), requests[0].begin() + 6)), "07 62 00 01 05 80");
    EXPECT_EQ(ToHex(requests[1]).substr(0, 20), "07 62 80 01 05 01 81");
    EXPECT_EQ(progress.Calls(), (std::vector<CProgressCall>{{4, 0, 2}, {4, 1, 2}}));
}

} // namespace
