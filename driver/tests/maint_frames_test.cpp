// Every maintenance request as it leaves the driver, byte for byte: the frames are written
// out from the protocol's tables with their CRCs, and captured through the alternate I/O
// table while a canned unit answers.
#include "maint_support.h"

#include <functional>

using namespace mainttest;

namespace {

// Every driver call in this file goes through this handle, and its requests and replies pass
// through the CCannedUnit that each test creates.
PellinHandle FramesUnit()
{
    return CCannedUnit::Handle();
}

const Bytes kOscOk46 = OscReply(0x46, 0);
const Bytes kOscOk47 = OscReply(0x47, 0);
// A reply to the 0x16 loader command with eight zero bytes, which is enough for every loader call
// below that does not need a particular answer.
const Bytes kLoaderOk = CountedReply(kStation, 0x16, {0, 0, 0, 0, 0, 0, 0, 0});

// One case: a call that returns the driver's result, the replies queued before it in order, and
// the complete request frames it must send, CRCs included.
struct CFrameCase
{
    const char* name;
    std::function<int()> call;
    std::vector<Bytes> replies;
    std::vector<Bytes> requests;
};

const uint8_t kThree[] = {0x01, 0x02, 0x03};
const uint8_t kTwo[] = {0x11, 0x22};
const uint8_t kRam[] = {0xAA, 0xBB};
const PellinRedundancyRecord kRecord{0x0A0B0C0D, 0x0E0F, 0x10};
// These buffers are at namespace scope so that the capture-less lambdas can hand the driver
// somewhere to write its output.
uint8_t g_buffer[64];
char g_text[3][16];

const std::vector<CFrameCase>& FrameCases()
{
    // The vector is built once, so the cases and the buffers their lambdas use outlive every test
    // that runs them.
    static const std::vector<CFrameCase> cases = {
        // Loader of family 0: station, 0x16, sub-code, five parameters, 0x80.
        {"StopOS",
         [] { return PellinStopOS(FramesUnit(), 0, kStation, 0); },
         {kLoaderOk},
         {Hex("07 16 01 00 00 00 00 00 80 BC 86")}},
        {"StartOS",
         [] { return PellinStartOS(FramesUnit(), 0x12, kStation, 0); },
         {kLoaderOk},
         {Hex("07 16 02 00 00 00 00 00 80 8F 86")}},
        {"LoaderComm9600Even",
         [] { return PellinSetLoaderDefaultCommParameters(FramesUnit(), 0, kStation, 2, 9600, 'E', 8, 0); },
         {kLoaderOk},
         {Hex("07 16 03 02 47 30 20 47 80 17 91")}},
        {"LoaderComm2400None",
         [] { return PellinSetLoaderDefaultCommParameters(FramesUnit(), 0, kStation, 1, 2400, 0, 8, 0); },
         {kLoaderOk},
         {Hex("07 16 03 01 07 18 20 44 80 1F 3D")}},
        {"TerminalModeLoader",
         [] { return PellinSwitchToTerminalMode(FramesUnit(), 0, kStation, 3, 0); },
         {kLoaderOk},
         {Hex("07 16 05 03 00 00 00 00 80 F9 75")}},
        {"StartModules",
         [] { return PellinStartModules(FramesUnit(), 0, kStation, 0); },
         {kLoaderOk},
         {Hex("07 16 07 00 00 00 00 00 80 DA 86")}},
        {"StopModules",
         [] { return PellinStopModules(FramesUnit(), 0, kStation, 0); },
         {kLoaderOk},
         {Hex("07 16 08 00 00 00 00 00 80 25 86")}},
        {"IdentifyCard",
         [] {
             // The reply carries three NUL-ended texts, one for each 16-byte buffer.
             return PellinIdentifyPCMCIACard(FramesUnit(), 0, kStation, g_text[0], 16, g_text[1], 16,
                                             g_text[2], 16, 0);
         },
         {CountedReply(kStation, 0x16, {'A', 0, 'B', 0, 'C', 0})},
         {Hex("07 16 09 00 00 00 00 00 80 35 46")}},
        {"OsToRom",
         [] { return PellinTransferOsToRom(FramesUnit(), 0, kStation, 0); },
         {kLoaderOk},
         {Hex("07 16 0C 00 00 00 00 00 80 60 46")}},
        {"ResetStartFlag",
         [] { return PellinF22ResetStartPgmFlag(FramesUnit(), 0, kStation, 0); },
         {CountedReply(kStation, 0x16, {1})},
         {Hex("07 16 0D 00 00 00 00 00 80 70 86")}},
        {"LoaderStatus",
         [] { return PellinGetLoaderStatus(FramesUnit(), 0, kStation, g_buffer, 0); },
         {kLoaderOk},
         {Hex("07 16 FF 00 00 00 00 00 80 A3 49")}},
        // The stop of the program is the short form.
        {"StopProgramLoader",
         [] { return PellinStopProgram(FramesUnit(), 0, kStation, 0); },
         {CountedReply(kStation, 0x16, {0xFF})},
         {Hex("07 16 00 CE 61")}},
        // Start: 0x15 with flags >> 1, then the run bit (class 5, address 1) of the new station.
        {"StartProgramLoader",
         [] { return PellinStartProgram(FramesUnit(), 0, kStation, kStation, 0, 0x04); },
         {CountedReply(kStation, 0x15, {}), CountedReply(kStation, 0x01, {0x01})},
         {Hex("07 15 02 4F 50"), Hex("07 01 6E 01 00 01 B0 84")}},
        {"FlashCodesLoader",
         [] { return PellinSendFlashCodes(FramesUnit(), 0, kStation, 0); },
         {CountedReply(kStation, 0x41, {0})},
         {Hex("07 41 65 AA 55 80 AA 55 30 A0 19 F8")}},
        // One block of 128 bytes: three of the caller's and 125 of erased flash.
        {"FlashBlock",
         [] {
             // Address 0x30000 is sent as "00 00", its low 16 bits. The 3 data bytes and 125 fill
             // bytes make up the 128-byte block.
             return PellinWriteToFlash(FramesUnit(), 0, kStation, 0x30000, kThree, sizeof kThree, nullptr, 0);
         },
         {CountedReply(kStation, 0x1D, {0})},
         {Frame("07 1D 00 00 01 02 03", 125, 0xFF, "33 75")}},
        {"BankedFlashBlock",
         [] {
             // The address's low 16 bits, 0x0100, travel as "00 01", and only this banked form
             // adds 03, the bits above them.
             return PellinWriteToFlash(FramesUnit(), 0, kStation, 0x80030100, kThree, sizeof kThree, nullptr,
                                       0);
         },
         {CountedReply(kStation, 0x23, {0})},
         {Frame("07 23 00 01 03 01 02 03", 125, 0xFF, "71 C4")}},
        {"MaintRamWrite",
         [] { return PellinWriteToRAM(FramesUnit(), kStation, 0x1234, 1, sizeof kRam, kRam, 0); },
         {CountedReply(kStation, 0x62, {0})},
         {Hex("07 62 34 12 05 02 AA BB 61 83")}},
        // Bank 1 offset 0x7FF0 for 32 bytes: 16 in area 1, 16 in area 2 from 0.
        {"MemoryAcrossWindows",
         [] { return PellinReadMemory2(FramesUnit(), 0, kStation, 0x17FF0, 32, g_buffer, nullptr, 0); },
         {CountedReply(kStation, 0x63, Bytes(16, 1)), CountedReply(kStation, 0x63, Bytes(16, 2))},
         {Hex("07 63 F0 7F 05 10 C5 E0"), Hex("07 63 00 00 06 10 C7 C8")}},
        // The flash files' directory: area 254 travels as 2.
        {"MaintFileDirectory",
         [] {
             // The directory here is all zeros and so has no magic. Not finding the file still
             // counts as a pass, since only the directory request is checked.
             return PellinReadFile(FramesUnit(), kStation, "A", nullptr, 0, nullptr, nullptr, 0, nullptr) ||
                    GetLastError() == PELLIN_ERR_NOT_FOUND;
         },
         {CountedReply(kStation, 0x63, Bytes(128, 0))},
         {Hex("07 63 00 00 02 80 C5 64")}},
        // OS-C 0x46: sub-function, 1, the device type high byte first, the data.
        {"FlashCodesOsc",
         [] { return PellinSendFlashCodes(FramesUnit(), 0x0502, kStation, 0); },
         {kOscOk46},
         {Hex("07 46 01 01 05 02 09 AA 55 80 AA 55 30 AA 55 A0 29 49")}},
        {"ShortFlashCodesOsc",
         [] { return PellinSendFlashCodes(FramesUnit(), 0x0502, kStation, PELLIN_MAINT_SHORT_FLASH_CODES); },
         {kOscOk46},
         {Hex("07 46 01 01 05 02 03 00 20 D0 6B 3F")}},
        {"EraseSector",
         [] { return PellinEraseFlashSector(FramesUnit(), 0x0502, kStation, 0x51000, 0); },
         {kOscOk46},
         {Hex("07 46 02 01 05 02 00 10 05 00 31 A7")}},
        // The first block of a sector is preceded by its erasure.
        {"FlashWriteOsc",
         [] {
             // The erase of the sector at 0x40000 is sent first. The write then repeats the
             // address and adds the count 02 and the two bytes.
             return PellinWriteToFlash(FramesUnit(), 0x0601, kStation, 0x40000, kTwo, sizeof kTwo, nullptr,
                                       0);
         },
         {kOscOk46, kOscOk46},
         {Hex("07 46 02 01 06 01 00 00 04 00 75 C1"), Hex("07 46 03 01 06 01 00 00 04 00 02 11 22 69 3F")}},
        {"CopyRamImage",
         [] {
             // The three 32-bit values and the 16-bit one each travel low byte first, in argument
             // order.
             return PellinCopyRamImageToFlash(FramesUnit(), 0x0502, kStation, 0x11223344, 0x55667788,
                                              0x99AABBCC, 0xDDEE, 0);
         },
         {kOscOk46},
         {Hex("07 46 04 01 05 02 44 33 22 11 88 77 66 55 CC BB AA 99 EE DD BA 05")}},
        {"InstallPackages",
         [] { return PellinInstallPackages(FramesUnit(), 0x0701, kStation, 0x01020304, 0); },
         {kOscOk46},
         {Hex("07 46 05 01 07 01 04 03 02 01 06 A6")}},
        // OS-C 0x47: sub-function, 1, the data (no device type).
        {"Reboot",
         [] { return PellinReboot(FramesUnit(), 0x0501, kStation, 0); },
         {kOscOk47},
         {Hex("07 47 01 01 01 14 E4")}},
        {"StopProgramOsc",
         [] { return PellinStopProgram(FramesUnit(), 0x0601, kStation, 0); },
         {kOscOk47},
         {Hex("07 47 01 01 02 54 E5")}},
        {"StartProgramOsc",
         [] { return PellinStartProgram(FramesUnit(), 0x0701, kStation, kStation, 0, 0); },
         {kOscOk47},
         {Hex("07 47 01 01 03 95 25")}},
        {"StopOSOsc",
         [] { return PellinStopOS(FramesUnit(), 0x0801, kStation, 0); },
         {kOscOk47},
         {Hex("07 47 01 01 04 D4 E7")}},
        {"StartOSOsc",
         [] { return PellinStartOS(FramesUnit(), 0x0501, kStation, 0); },
         {kOscOk47},
         {Hex("07 47 01 01 05 15 27")}},
        {"ToggleSimulation",
         [] { return PellinToggleIOSimulationMode(FramesUnit(), kStation, 0); },
         {kOscOk47},
         {Hex("07 47 01 01 07 94 E6")}},
        {"KernelReboot",
         [] { return PellinKernelReboot(FramesUnit(), kStation, 0); },
         {kOscOk47},
         {Hex("07 47 01 01 08 D4 E2")}},
        {"Restart",
         [] { return PellinRestart(FramesUnit(), kStation, 0); },
         {kOscOk47},
         {Hex("07 47 01 01 0A 55 23")}},
        {"ModifyComParams",
         [] {
             // 115200 is 0x1C200, sent as "00 C2 01 00". The two 16-bit values follow low byte
             // first.
             return PellinModifyComParams(FramesUnit(), 0x0801, kStation, 2, 115200, 8, 0, 1, 0x1234, 0x5678,
                                          0);
         },
         {kOscOk47},
         {Hex("07 47 02 01 02 00 C2 01 00 08 00 01 34 12 78 56 12 19")}},
        {"TerminalModeOsc",
         [] { return PellinSwitchToTerminalMode(FramesUnit(), 0x0501, kStation, 3, 0); },
         {kOscOk47},
         {Hex("07 47 04 01 03 85 24")}},
        {"Redundancy",
         [] { return PellinSetRedundancyMode(FramesUnit(), kStation, 2, &kRecord, 0); },
         {kOscOk47},
         {Hex("07 47 05 01 02 0D 0C 0B 0A 0F 0E 10 0D 9F")}},
        {"RedundancyWithoutRecord",
         [] { return PellinSetRedundancyMode(FramesUnit(), kStation, 2, nullptr, 0); },
         {kOscOk47},
         {Hex("07 47 05 01 02 00 00 00 00 00 00 00 42 25")}},
    };
    return cases;
}

class MaintFrames : public testing::TestWithParam<CFrameCase>
{
protected:
    CPauseRecorder m_pauses;
};

TEST_P(MaintFrames, RequestBytes)
{
    const CFrameCase& c = GetParam();
    CCannedUnit unit;
    // The replies are queued in the order the call will ask for them. A call that sends more
    // requests than there are replies runs out.
    for (const Bytes& reply : c.replies)
        unit.Queue(reply);
    EXPECT_TRUE(c.call()) << "error 0x" << std::hex << GetLastError();
    // Comparing the whole list at once also catches a request that is missing or one too many.
    EXPECT_EQ(HexFrames(unit.Requests()), HexFrames(c.requests));
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, MaintFrames, testing::ValuesIn(FrameCases()),
                         [](const testing::TestParamInfo<CFrameCase>& info) { return info.param.name; });

// Argument and family checks refuse before anything is sent.
struct CRefusalCase
{
    const char* name;
    std::function<int()> call;
    DWORD code;
};

const std::vector<CRefusalCase>& RefusalCases()
{
    // Loader calls accept only family 0, the high byte of the device type, and device type -1 is
    // refused as well. The serial settings, missing output buffers, RAM writes of 0 or 129 bytes,
    // an empty file name and more than 32000 bytes are refused as bad arguments.
    static const std::vector<CRefusalCase> cases = {
        {"LoaderOfFamily5", [] { return PellinStopModules(FramesUnit(), 0x0501, kStation, 0); },
         PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"LoaderOfAnyType", [] { return PellinGetLoaderStatus(FramesUnit(), -1, kStation, g_buffer, 0); },
         PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"StopOsOfFamily2", [] { return PellinStopOS(FramesUnit(), 0x0201, kStation, 0); },
         PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"RebootOfFamily0", [] { return PellinReboot(FramesUnit(), 0x0001, kStation, 0); },
         PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"PackagesOfFamily6", [] { return PellinInstallPackages(FramesUnit(), 0x0601, kStation, 1, 0); },
         PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"EraseOfFamily7", [] { return PellinEraseFlashSector(FramesUnit(), 0x0701, kStation, 0x40000, 0); },
         PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"FlashCodesOfFamily7", [] { return PellinSendFlashCodes(FramesUnit(), 0x0701, kStation, 0); },
         PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"TerminalModeOfFamily1",
         [] { return PellinSwitchToTerminalMode(FramesUnit(), 0x0101, kStation, 1, 0); },
         PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"LoaderComm200Baud",
         [] { return PellinSetLoaderDefaultCommParameters(FramesUnit(), 0, kStation, 1, 200, 0, 8, 0); },
         PELLIN_ERR_INVALID_ARGUMENT},
        {"LoaderCommOddParity",
         [] { return PellinSetLoaderDefaultCommParameters(FramesUnit(), 0, kStation, 1, 9600, 'O', 8, 0); },
         PELLIN_ERR_INVALID_ARGUMENT},
        {"LoaderCommDivisorZero",
         [] { return PellinSetLoaderDefaultCommParameters(FramesUnit(), 0, kStation, 1, 921600, 0, 8, 0); },
         PELLIN_ERR_INVALID_ARGUMENT},
        {"LoaderCommSizeOverByte",
         [] { return PellinSetLoaderDefaultCommParameters(FramesUnit(), 0, kStation, 1, 9600, 0, 64, 0); },
         PELLIN_ERR_INVALID_ARGUMENT},
        {"StatusWithoutBuffer", [] { return PellinGetLoaderStatus(FramesUnit(), 0, kStation, nullptr, 0); },
         PELLIN_ERR_INVALID_ARGUMENT},
        {"CardTextWithoutBuffer",
         [] {
             return PellinIdentifyPCMCIACard(FramesUnit(), 0, kStation, nullptr, 5, nullptr, 0, nullptr, 0,
                                             0);
         },
         PELLIN_ERR_INVALID_ARGUMENT},
        {"RamWriteOf129", [] { return PellinWriteToRAM(FramesUnit(), kStation, 0, 0, 129, g_buffer, 0); },
         PELLIN_ERR_INVALID_ARGUMENT},
        {"RamWriteOf0", [] { return PellinWriteToRAM(FramesUnit(), kStation, 0, 0, 0, g_buffer, 0); },
         PELLIN_ERR_INVALID_ARGUMENT},
        {"ProgramOfFamily5",
         [] { return PellinSendProgram(FramesUnit(), 0x0501, kStation, kStation, g_buffer, 64, nullptr, 0); },
         PELLIN_ERR_INVALID_DEVICE_TYPE},
        {"FileWithoutName", [] { return PellinCreateFile(FramesUnit(), kStation, "", g_buffer, 4, 0); },
         PELLIN_ERR_INVALID_ARGUMENT},
        {"FileOver32000", [] { return PellinCreateFile(FramesUnit(), kStation, "BIG", g_buffer, 32001, 0); },
         PELLIN_ERR_INVALID_ARGUMENT},
    };
    return cases;
}

class MaintRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(MaintRefusals, NothingSent)
{
    const CRefusalCase& c = GetParam();
    CCannedUnit unit;
    // Clearing the error first means the code checked below must have been set by this call, not
    // left over from an earlier test.
    SetLastError(0);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.code) << std::hex << GetLastError();
    // An empty request list proves the checks run before anything reaches the unit.
    EXPECT_TRUE(unit.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(BeforeAnyRequest, MaintRefusals, testing::ValuesIn(RefusalCases()),
                         [](const testing::TestParamInfo<CRefusalCase>& info) { return info.param.name; });

} // namespace
