// Decoding of the maintenance replies: every OS-C status and the code it stands for, the
// loader's status bytes and texts, and replies cut short or malformed, which must fail with
// PELLIN_ERR_ILLEGAL_REPLY_LENGTH rather than be read past their end.
#include "maint_support.h"

#include "coresupport.h"
#include "maintframes.h"

#include <cstring>

using namespace mainttest;

namespace {

// One row per command and status byte: 0x46 is the erasure and 0x47 the restart.
struct CStatusCase
{
    uint8_t command;
    uint8_t status;
    bool success;
    DWORD code; // the last error afterwards (0: not looked at)
};

// The same status can mean different things per command. Status 26 lets the erasure succeed with
// PELLIN_ERR_REQUEST_NOT_COMPLETED set, but fails the restart. Statuses not listed fall to
// PELLIN_ERR_OSC_ADVANCED for 0x46 and PELLIN_ERR_OSC_UNKNOWN for 0x47.
std::vector<CStatusCase> StatusCases()
{
    std::vector<CStatusCase> cases = {
        {0x46, 0, true, 0},
        {0x46, 1, false, PELLIN_ERR_ILLEGAL_FUNCTION},
        {0x46, 3, false, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {0x46, 10, false, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {0x46, 11, false, PELLIN_ERR_ILLEGAL_DATA_ADDRESS},
        {0x46, 20, false, PELLIN_ERR_FLASH_CODES_VOID},
        {0x46, 21, false, PELLIN_ERR_FLASH_ERASE},
        {0x46, 22, false, PELLIN_ERR_FLASH_WRITE},
        {0x46, 23, false, PELLIN_ERR_FLASH_WRITE},
        {0x46, 26, true, PELLIN_ERR_REQUEST_NOT_COMPLETED},
        {0x46, 29, false, PELLIN_ERR_SLAVE_DEVICE_BUSY},
        {0x46, 4, false, PELLIN_ERR_OSC_ADVANCED},
        {0x46, 19, false, PELLIN_ERR_OSC_ADVANCED},
        {0x46, 30, false, PELLIN_ERR_OSC_ADVANCED},
        {0x46, 255, false, PELLIN_ERR_OSC_ADVANCED},
        {0x47, 0, true, 0},
        {0x47, 1, false, PELLIN_ERR_ILLEGAL_FUNCTION},
        {0x47, 3, false, PELLIN_ERR_INVALID_DEVICE_TYPE},
        {0x47, 26, false, PELLIN_ERR_OSC_UNKNOWN},
        {0x47, 11, false, PELLIN_ERR_OSC_UNKNOWN},
        {0x47, 4, false, PELLIN_ERR_OSC_UNKNOWN},
        {0x47, 255, false, PELLIN_ERR_OSC_UNKNOWN},
    };
    // The statuses each command maps to PELLIN_ERR_INVALID_ARGUMENT; 10 is among them only for
    // 0x47, since 0x46 maps it to an invalid device type.
    for (uint8_t status : {2, 15, 16, 17, 18, 27, 28})
        cases.push_back({0x46, status, false, PELLIN_ERR_INVALID_ARGUMENT});
    for (uint8_t status : {2, 10, 20, 30, 40})
        cases.push_back({0x47, status, false, PELLIN_ERR_INVALID_ARGUMENT});
    return cases;
}

class MaintOscStatus : public testing::TestWithParam<CStatusCase>
{
};

// Through an export of each command: the erasure (0x46) and the restart (0x47).
TEST_P(MaintOscStatus, DecidesResultAndCode)
{
    const CStatusCase& c = GetParam();
    CCannedUnit unit;
    unit.Queue(OscReply(c.command, c.status));
    // Clearing the code first means the expected code can only come from this call, which matters
    // for status 26, where a success still leaves PELLIN_ERR_REQUEST_NOT_COMPLETED behind.
    SetLastError(0);
    int result = c.command == 0x46
                     ? PellinEraseFlashSector(CCannedUnit::Handle(), 0x0501, kStation, 0x40000, 0)
                     : PellinRestart(CCannedUnit::Handle(), kStation, 0);
    EXPECT_EQ(result != 0, c.success);
    if (c.code != 0) {
        EXPECT_EQ(GetLastError(), c.code) << std::hex << GetLastError();
    }
}

// Builds names such as "Command46Status26"; the command is written as the decimal digits 46 or 47
// so the name stays alphanumeric.
std::string StatusName(const testing::TestParamInfo<CStatusCase>& info)
{
    return "Command" + std::to_string(info.param.command == 0x46 ? 46 : 47) + "Status" +
           std::to_string(info.param.status);
}

INSTANTIATE_TEST_SUITE_P(EveryStatus, MaintOscStatus, testing::ValuesIn(StatusCases()), StatusName);

// A refusal names the command word, the status and the code's text in the log.
TEST(MaintOscStatusLog, RefusalLogsCommandWord)
{
    coretest::CTempDir dir;
    std::string log = dir / "maint.log";
    ASSERT_TRUE(PellinSetDiagnosticFilenameA(log.c_str()));
    // The level only rises in a process: an earlier test may have left it at 2, which logs
    // the refusal as well, so lowering it (refused) is no failure here.
    PellinSetDiagnosticMode(1);
    CCannedUnit unit;
    // Status 40 of the restart command is the refusal PellinReboot must turn into
    // PELLIN_ERR_INVALID_ARGUMENT and log with the command word 4701.
    unit.Queue(OscReply(0x47, 40));
    EXPECT_FALSE(PellinReboot(CCannedUnit::Handle(), 0x0501, kStation, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    EXPECT_NE(
        coretest::ReadWholeFile(log).find(
            "SendCommand (JBusRequest 4701) failed. Device returned response code 40 (Invalid Argument)"),
        std::string::npos)
        << coretest::ReadWholeFile(log);
}

// ---- The loader's replies ----

struct CLoaderStatusCase
{
    uint8_t first;
    uint8_t port;
};

class MaintLoaderStatusPort : public testing::TestWithParam<CLoaderStatusCase>
{
};

// A single bit 0x01 to 0x20 becomes port 1 to 6. No bit, two bits, or bit 0x40 or 0x80 gives 0.
// The other seven bytes are copied unchanged.
TEST_P(MaintLoaderStatusPort, FirstByteBecomesPort)
{
    const CLoaderStatusCase& c = GetParam();
    CCannedUnit unit;
    unit.Queue(CountedReply(kStation, 0x16, {c.first, 0x03, 0x00, 0x00, '5', '4', '0', '2'}));
    uint8_t status[8] = {};
    ASSERT_DRIVER(PellinGetLoaderStatus(CCannedUnit::Handle(), 0, kStation, status, 0));
    EXPECT_EQ(ToHex(status, 8), ToHex(Bytes{c.port, 0x03, 0x00, 0x00, '5', '4', '0', '2'}));
}

INSTANTIATE_TEST_SUITE_P(Bits, MaintLoaderStatusPort,
                         testing::Values(CLoaderStatusCase{0x01, 1}, CLoaderStatusCase{0x02, 2},
                                         CLoaderStatusCase{0x04, 3}, CLoaderStatusCase{0x08, 4},
                                         CLoaderStatusCase{0x10, 5}, CLoaderStatusCase{0x20, 6},
                                         CLoaderStatusCase{0x00, 0}, CLoaderStatusCase{0x03, 0},
                                         CLoaderStatusCase{0x40, 0}, CLoaderStatusCase{0x80, 0},
                                         CLoaderStatusCase{0x21, 0}, CLoaderStatusCase{0xFF, 0}));

TEST(MaintLoaderReplies, CardTextsCutToBuffersBetweenCharacters)
{
    CCannedUnit unit;
    // "Flash 4M", "Ca\x87e" (the unit's c-cedilla), "" in the unit's code page.
    unit.Queue(
        CountedReply(kStation, 0x16, {'F', 'l', 'a', 's', 'h', ' ', '4', 'M', 0, 'C', 'a', 0x87, 'e', 0, 0}));
    // The buffers are 6, 5 and 4 bytes. c is filled with 'x' first, so an empty text left
    // unwritten would show.
    char a[6], b[5], c[4];
    memset(c, 'x', sizeof c);
    ASSERT_DRIVER(PellinIdentifyPCMCIACard(CCannedUnit::Handle(), 0, kStation, a, sizeof a, b, sizeof b, c,
                                           sizeof c, 0));
    // "Flash 4M" keeps five characters plus its terminator in six bytes.
    EXPECT_STREQ(a, "Flash");
    // The unit's 0x87 becomes the two UTF-8 bytes C3 A7, so "Ca" plus those two fill four of the
    // five bytes; 'e' would not fit beside the terminator and is dropped whole.
    EXPECT_STREQ(b, "Ca\xC3\xA7"); // the cut falls before 'e', after the two bytes of the c-cedilla
    EXPECT_STREQ(c, "");
}

TEST(MaintLoaderReplies, ResetStartFlagZeroIsCorruptMemory)
{
    CCannedUnit unit;
    // A reset-flag reply whose byte is 0 means the unit's memory is corrupt, not that the request
    // failed.
    unit.Queue(CountedReply(kStation, 0x16, {0}));
    EXPECT_FALSE(PellinF22ResetStartPgmFlag(CCannedUnit::Handle(), 0, kStation, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_MEMORY_CORRUPTED);
}

TEST(MaintLoaderReplies, FlashCodesRefused)
{
    // A nonzero byte, an extra byte or no byte are all refused with the same code; QueueLoad's
    // single 0 byte is the reply a load accepts.
    for (const Bytes& data : {Bytes{1}, Bytes{0, 0}, Bytes{}}) {
        CCannedUnit unit;
        unit.Queue(CountedReply(kStation, 0x41, data));
        EXPECT_FALSE(PellinSendFlashCodes(CCannedUnit::Handle(), 0, kStation, 0)) << ToHex(data);
        EXPECT_EQ(GetLastError(), PELLIN_ERR_REQUEST_NOT_COMPLETED) << ToHex(data);
    }
}

// ---- Replies too short for what is taken from them ----

struct CShortCase
{
    // The name becomes the test name; call runs the export against the queued reply and returns
    // its result.
    const char* name;
    Bytes reply;
    std::function<int()> call;
};

// The calls are lambdas without captures, so their output buffers live at file scope.
uint8_t g_status[8];
char g_texts[3][8];
uint8_t g_memory[32];

class MaintShortReply : public testing::TestWithParam<CShortCase>
{
protected:
    // Keeps the stop's polls from sleeping.
    CPauseRecorder m_pauses;
};

TEST_P(MaintShortReply, IllegalReplyLength)
{
    const CShortCase& c = GetParam();
    CCannedUnit unit;
    unit.Queue(c.reply);
    memset(g_status, 0xEE, sizeof g_status);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), PELLIN_ERR_ILLEGAL_REPLY_LENGTH) << std::hex << GetLastError();
}

// Taken once at static initialisation so the capture-free lambdas below can use it.
const PellinHandle kUnit = CCannedUnit::Handle();

INSTANTIATE_TEST_SUITE_P(
    Maintenance, MaintShortReply,
    testing::Values(CShortCase{"StatusOfSeven", CountedReply(kStation, 0x16, {1, 2, 3, 4, 5, 6, 7}),
                               [] { return PellinGetLoaderStatus(kUnit, 0, kStation, g_status, 0); }},
                    CShortCase{"CardTextWithoutNul", CountedReply(kStation, 0x16, {'A', 0, 'B', 0, 'C'}),
                               [] {
                                   return PellinIdentifyPCMCIACard(kUnit, 0, kStation, g_texts[0], 8,
                                                                   g_texts[1], 8, g_texts[2], 8, 0);
                               }},
                    CShortCase{"CardTwoTexts", CountedReply(kStation, 0x16, {'A', 0, 'B', 0}),
                               [] {
                                   return PellinIdentifyPCMCIACard(kUnit, 0, kStation, g_texts[0], 8,
                                                                   g_texts[1], 8, g_texts[2], 8, 0);
                               }},
                    CShortCase{"ResetFlagEmpty", CountedReply(kStation, 0x16, {}),
                               [] { return PellinF22ResetStartPgmFlag(kUnit, 0, kStation, 0); }},
                    CShortCase{"StopEmpty", CountedReply(kStation, 0x16, {}),
                               [] { return PellinStopProgram(kUnit, 0, kStation, 0); }},
                    CShortCase{"OscStatusEmpty", CountedReply(kStation, 0x47, {}),
                               [] { return PellinRestart(kUnit, kStation, 0); }},
                    CShortCase{"FlashBlockEmpty", CountedReply(kStation, 0x1D, {}),
                               [] {
                                   static const uint8_t data[1] = {9};
                                   return PellinWriteToFlash(kUnit, 0, kStation, 0x30000, data, 1, nullptr,
                                                             0);
                               }},
                    CShortCase{"MemoryBlockShort", CountedReply(kStation, 0x63, Bytes(31, 0)),
                               [] {
                                   return PellinReadMemory2(kUnit, 0x0501, kStation, 0x10000, 32, g_memory,
                                                            nullptr, 0);
                               }},
                    CShortCase{"DirectoryShort", CountedReply(kStation, 0x63, Bytes(127, 0)),
                               [] {
                                   return PellinReadFile(kUnit, kStation, "A", nullptr, 0, nullptr, nullptr,
                                                         0, nullptr);
                               }}),
    [](const testing::TestParamInfo<CShortCase>& info) { return info.param.name; });

} // namespace
