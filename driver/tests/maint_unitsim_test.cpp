// Maintenance against the simulated unit, which plays the loader and the OS-C operating
// system from the unit's side: program stop, start and load, flash and RAM written and read
// back, the flash files, the commands' effects, and the statuses of a unit that refuses.
#include "maint_support.h"

#include "io/fileio.h"
#include "unitsim_fixture.h"

#include <cstring>
#include <ctime>

using namespace mainttest;
using simtest::Carrier;
using simtest::Carriers;

namespace {

// A unit with its loader (family 0) or its OS-C system, at station 7.
class CSimulatedUnit
{
public:
    // The script always starts with "station 7", and the caller's lines follow. If the simulator
    // fails to start, the handle stays invalid and Ready() is false. The serial line is opened at
    // 19200 baud, which the line test expects to find again.
    CSimulatedUnit(const std::string& unitText, Carrier carrier = Carrier::ModbusTcp, DWORD timeout = 2000)
    {
        unitsim::CUnitSimOptions options;
        options.unitText = "station 7\n" + unitText;
        m_started = m_sim.Start(options);
        if (!m_started)
            return;
        if (carrier == Carrier::Serial)
            m_handle = PellinOpenComA(m_sim.PtyPath().c_str(), 19200, 0, 8, 1);
        else
            m_handle = PellinOpenSocketExA("127.0.0.1", m_sim.ModbusTcpPort(), PELLIN_SOCKET_MODBUS_TCP);
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinSetTimeout(m_handle, static_cast<int>(timeout));
    }
    // The handle is closed before the simulator stops.
    ~CSimulatedUnit()
    {
        if (m_handle != PELLIN_INVALID_HANDLE)
            PellinCloseCom(m_handle);
        m_sim.Stop();
    }
    CSimulatedUnit(const CSimulatedUnit&) = delete;
    CSimulatedUnit& operator=(const CSimulatedUnit&) = delete;

    bool Ready() const { return m_started && m_handle != PELLIN_INVALID_HANDLE; }
    std::string Error() const { return m_sim.Error(); }
    PellinHandle Handle() const { return m_handle; }
    unitsim::CUnitSim& Sim() { return m_sim; }

private:
    unitsim::CUnitSim m_sim;
    bool m_started = false;
    PellinHandle m_handle = PELLIN_INVALID_HANDLE;
};

// On failure prints the simulator's error and the last driver error.
#define ASSERT_READY(unit)                                                                                   \
    ASSERT_TRUE((unit).Ready()) << (unit).Error() << " error 0x" << std::hex << GetLastError()

// Byte i is seed + 7i, cut to 8 bits: seed 3 gives 3, 10, 17. Because 7 is odd, any 256
// consecutive bytes are all different, so a shifted or misplaced block shows up.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// ---- Family 0: the loader ----

class MaintSimLoader : public testing::TestWithParam<Carrier>
{
protected:
    CPauseRecorder m_pauses;
};

TEST_P(MaintSimLoader, CommandsChangeTheLoaderState)
{
    CSimulatedUnit unit("device family=0\nloader port=2 card=\"Flash 4M\" card2=\"Rev B\" card3=\"\"\n",
                        GetParam());
    ASSERT_READY(unit);
    PellinHandle h = unit.Handle();

    uint8_t status[8] = {};
    ASSERT_DRIVER(PellinGetLoaderStatus(h, 0, kStation, status, 0));
    // The port bit 0x02 of the loader comes back as the port number 2.
    EXPECT_EQ(status[0], 2); // port 2, the loader's bit 0x02
    EXPECT_EQ(memcmp(status + 4, "5.40", 4), 0);

    ASSERT_DRIVER(PellinStopModules(h, 0, kStation, 0));
    EXPECT_FALSE(unit.Sim().Loader().modulesRunning);
    ASSERT_DRIVER(PellinStartModules(h, 0, kStation, 0));
    EXPECT_TRUE(unit.Sim().Loader().modulesRunning);
    ASSERT_DRIVER(PellinStopOS(h, 0, kStation, 0));
    EXPECT_FALSE(unit.Sim().Loader().osRunning);
    ASSERT_DRIVER(PellinStartOS(h, 0, kStation, 0));
    EXPECT_TRUE(unit.Sim().Loader().osRunning);

    // The simulator records the five bytes the default-line request carried; the test compares
    // them as written.
    ASSERT_DRIVER(PellinSetLoaderDefaultCommParameters(h, 0, kStation, 2, 9600, 'e', 8, 0));
    std::optional<std::array<uint8_t, 5>> line = unit.Sim().Loader().defaultLine;
    ASSERT_TRUE(line);
    EXPECT_EQ(ToHex(Bytes(line->begin(), line->end())), "02 47 30 20 47");

    char a[16], b[16], c[16];
    ASSERT_DRIVER(PellinIdentifyPCMCIACard(h, 0, kStation, a, sizeof a, b, sizeof b, c, sizeof c, 0));
    EXPECT_STREQ(a, "Flash 4M");
    EXPECT_STREQ(b, "Rev B");
    EXPECT_STREQ(c, "");

    ASSERT_DRIVER(PellinTransferOsToRom(h, 0, kStation, 0));
    EXPECT_TRUE(unit.Sim().Loader().osInRom);
    ASSERT_DRIVER(PellinF22ResetStartPgmFlag(h, 0, kStation, 0));
    EXPECT_FALSE(unit.Sim().Loader().startFlag);
    ASSERT_DRIVER(PellinSwitchToTerminalMode(h, 0, kStation, 3, 0));
    EXPECT_EQ(unit.Sim().Loader().terminalPort, std::optional<uint8_t>(3));
}

TEST_P(MaintSimLoader, StopAndStartTheProgram)
{
    CSimulatedUnit unit("device family=0\nloader stoppolls=2 startpolls=1\n", GetParam());
    ASSERT_READY(unit);
    ASSERT_DRIVER(PellinStopProgram(unit.Handle(), 0, kStation, 0));
    EXPECT_FALSE(unit.Sim().Loader().programRunning);
    EXPECT_EQ(CPauseRecorder::Pauses(), (std::vector<DWORD>{500, 500}));

    // A second recorder clears the shared list, so only the start's pauses are compared: 1500 ms
    // after the start request, then 500 ms before the next poll.
    CPauseRecorder restarted;
    ASSERT_DRIVER(PellinStartProgram(unit.Handle(), 0, kStation, kStation, 0, 0));
    EXPECT_TRUE(unit.Sim().Loader().programRunning);
    EXPECT_EQ(CPauseRecorder::Pauses(), (std::vector<DWORD>{1500, 500}));
}

TEST_P(MaintSimLoader, RefusalsOfTheLoader)
{
    // The reset flag answers 0 (corrupt memory). The flash codes are refused once, so the second
    // attempt succeeds. The flash block is refused three times, ending with
    // PELLIN_ERR_SLAVE_DEVICE_FAILURE while the flash keeps its erased 0xFF bytes.
    CSimulatedUnit unit("device family=0\n"
                        "loaderfail 0x160D status=0\n"
                        "loaderfail 0x4100 status=1\n"
                        "loaderfail 0x1D00 status=1 times=3\n",
                        GetParam());
    ASSERT_READY(unit);
    PellinHandle h = unit.Handle();
    EXPECT_FALSE(PellinF22ResetStartPgmFlag(h, 0, kStation, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_MEMORY_CORRUPTED);
    EXPECT_FALSE(PellinSendFlashCodes(h, 0, kStation, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_REQUEST_NOT_COMPLETED);
    ASSERT_DRIVER(PellinSendFlashCodes(h, 0, kStation, 0));
    const uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_FALSE(PellinWriteToFlash(h, 0, kStation, 0x30000, block, sizeof block, nullptr, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_SLAVE_DEVICE_FAILURE);
    EXPECT_EQ(unit.Sim().Flash(0x30000, 4), Bytes(4, 0xFF));
}

TEST_P(MaintSimLoader, LoadsAProgram)
{
    CSimulatedUnit unit("device family=0\nloader port=1 stoppolls=1 startpolls=2\n", GetParam());
    ASSERT_READY(unit);
    std::vector<uint8_t> image = Pattern(1000, 3);
    // For port 1 the line byte sits at offset 52, one before the port-2 byte at 53 in the canned
    // image.
    image[52] = 0x08; // port 1: 19200 baud, no parity
    CProgressRecorder progress;
    time_t before = time(nullptr);
    ASSERT_DRIVER(PellinSendProgram(unit.Handle(), 0, kStation, kStation, image.data(), 1000,
                                    CProgressRecorder::Callback(), 0));
    // 1000 bytes go out as eight 128-byte blocks, 1024 bytes, so the last block's 24 extra bytes
    // are written as 0xFF.
    EXPECT_EQ(unit.Sim().Flash(0x30000, 1000), image);
    EXPECT_EQ(unit.Sim().Flash(0x30000 + 1000, 24), Bytes(24, 0xFF)); // the padding of the last block
    unitsim::CLoaderState loader = unit.Sim().Loader();
    EXPECT_TRUE(loader.programRunning);
    EXPECT_LE(std::llabs(unit.Sim().Clock() - before), 5);

    // Event 5 carries port 1 here, the port in the loader status.
    std::vector<CProgressCall> expected{{2, 0, 0}, {3, 0, 0}};
    for (uintptr_t i = 0; i < 8; ++i)
        expected.push_back({4, i, 8});
    expected.push_back({5, 1, 0});
    expected.push_back({1, 0, 0});
    EXPECT_EQ(progress.Calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Carriers, MaintSimLoader, testing::Values(Carrier::Serial, Carrier::ModbusTcp),
                         Carriers);

// The running program answers on the line of its image's port: the start looks for it there
// and keeps that line once it answers.
TEST(MaintSimLine, StartFindsTheProgramOnItsLine)
{
    // The short 100 ms time-out keeps the polls on the wrong line quick. After the program answers
    // at 9600 baud with even parity, the line keeps those settings instead of returning to 19200.
    CSimulatedUnit unit("device family=0\nline baud=9600\n", Carrier::Serial, 100);
    ASSERT_READY(unit);
    CPauseRecorder pauses;
    ASSERT_DRIVER(
        PellinStartProgram(unit.Handle(), 0, kStation, kStation, 9600 | PELLIN_LINE_EVEN_PARITY, 0));
    DCB settings{};
    settings.DCBlength = sizeof settings;
    ASSERT_TRUE(GetCommState(unit.Handle(), &settings));
    EXPECT_EQ(settings.BaudRate, 9600u);
    EXPECT_EQ(settings.Parity, EVENPARITY);
}

TEST(MaintSimLine, LineRestoredWhenTheProgramNeverAnswers)
{
    // The program answers only at 4800, so no poll at 9600 even succeeds. The call fails as not
    // completed and the line is back at the 19200 baud, no parity, it was opened with.
    CSimulatedUnit unit("device family=0\nline baud=4800\n", Carrier::Serial, 50);
    ASSERT_READY(unit);
    CPauseRecorder pauses;
    EXPECT_FALSE(PellinStartProgram(unit.Handle(), 0, kStation, kStation, 9600 | PELLIN_LINE_EVEN_PARITY, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_REQUEST_NOT_COMPLETED);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    ASSERT_TRUE(GetCommState(unit.Handle(), &settings));
    EXPECT_EQ(settings.BaudRate, 19200u);
    EXPECT_EQ(settings.Parity, NOPARITY);
}

// A block that starts a 16 KB sector waits for the loader's erasure; others do not, and the
// line's time-outs are as before afterwards.
TEST(MaintSimLine, SectorStartWaitsLonger)
{
    CSimulatedUnit unit("device family=0\n", Carrier::Serial, 500);
    ASSERT_READY(unit);
    PellinHandle h = unit.Handle();
    // One attempt per request, so a reply that misses its wait fails at once; the old retry count
    // is restored at the end.
    int retries = PellinSetNumberOfRetries(1);
    ASSERT_DRIVER(PellinSendFlashCodes(h, 0, kStation, 0));
    const uint8_t block[2] = {0x12, 0x34};
    // 0x34000 is a multiple of 16 KB, so its block waits out the 1000 ms delay despite the 500 ms
    // time-out. 0x34080 is not, so the same delay ends it with PELLIN_ERR_COMMUNICATION. The
    // handle's time-out reads 500 after both.
    unit.Sim().InjectFault({unitsim::FaultKind::Delay, 1, std::chrono::milliseconds(1000)});
    EXPECT_DRIVER(PellinWriteToFlash(h, 0, kStation, 0x34000, block, 2, nullptr, 0));
    EXPECT_EQ(PellinGetTimeout(h), 500);
    unit.Sim().InjectFault({unitsim::FaultKind::Delay, 1, std::chrono::milliseconds(1000)});
    EXPECT_FALSE(PellinWriteToFlash(h, 0, kStation, 0x34080, block, 2, nullptr, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_COMMUNICATION);
    EXPECT_EQ(PellinGetTimeout(h), 500);
    PellinSetNumberOfRetries(retries);
    EXPECT_EQ(unit.Sim().Flash(0x34000, 2), Bytes(block, block + 2));
}

// ---- Flash files and memory of family 0 ----

TEST(MaintSimFiles, FilesKeptSideBySide)
{
    CSimulatedUnit unit("device family=0\n");
    ASSERT_READY(unit);
    PellinHandle h = unit.Handle();
    std::vector<uint8_t> alpha = Pattern(300, 1), beta = Pattern(50, 2), gamma = Pattern(10, 3);
    ASSERT_DRIVER(PellinCreateFile(h, kStation, "ALPHA", alpha.data(), 300, 0));
    ASSERT_DRIVER(PellinCreateFile(h, kStation, "beta", beta.data(), 50, 0));
    // Names match regardless of case: "alpha" replaces ALPHA, and "BETA" later finds beta.
    ASSERT_DRIVER(PellinCreateFile(h, kStation, "alpha", gamma.data(), 10, 0)); // replaces ALPHA

    std::vector<uint8_t> buffer(400);
    uint32_t size = 0;
    int64_t stamp = 0;
    CProgressRecorder progress;
    ASSERT_DRIVER(PellinReadFile(h, kStation, "BETA", buffer.data(), 400, &stamp, &size, 0,
                                 CProgressRecorder::Callback()));
    EXPECT_EQ(size, 50u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 50), beta);
    EXPECT_LE(std::llabs(stamp - static_cast<int64_t>(time(nullptr))), 5);
    // 50 bytes fit in one block, so one progress call reports block 0 of 1.
    EXPECT_EQ(progress.Calls(), (std::vector<CProgressCall>{{4, 0, 1}}));
    ASSERT_DRIVER(PellinReadFile(h, kStation, "ALPHA", buffer.data(), 400, nullptr, &size, 0, nullptr));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 10), gamma);

    EXPECT_FALSE(PellinReadFile(h, kStation, "GAMMA", buffer.data(), 400, nullptr, &size, 0, nullptr));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_NOT_FOUND);
    // The directory in the unit's flash: magic, two entries.
    EXPECT_EQ(ToHex(unit.Sim().Flash(0x20000, 7)), "AC 92 4F D5 01 01 07");
}

// The link fails after the first flash block of a new file: the unit has erased the sector and
// written the new directory, not the files' data. Reading a file of it fails as corrupt rather
// than handing out erased bytes, and the next file created starts afresh.
TEST(MaintSimFiles, WriteCutShortNeverReadsAsWhole)
{
    // The 300 ms time-out keeps the dropped connection from stalling the test.
    CSimulatedUnit unit("device family=0\n", Carrier::ModbusTcp, 300);
    ASSERT_READY(unit);
    PellinHandle h = unit.Handle();
    std::vector<uint8_t> alpha = Pattern(300, 1), gamma = Pattern(2000, 3), delta = Pattern(40, 4);
    ASSERT_DRIVER(PellinCreateFile(h, kStation, "ALPHA", alpha.data(), 300, 0));
    // Directory, its trailer, ALPHA's three blocks, the flash codes and one flash block go through.
    unit.Sim().InjectFault(unitsim::CFault{unitsim::FaultKind::Delay, 7, std::chrono::milliseconds(0)});
    unit.Sim().InjectFault(unitsim::CFault{unitsim::FaultKind::DropConnection, 0});
    EXPECT_FALSE(PellinCreateFile(h, kStation, "GAMMA", gamma.data(), 2000, 0));
    unit.Sim().ClearFaults();
    EXPECT_EQ(ToHex(unit.Sim().Flash(0x20000, 4)), "AC 92 4F D5"); // the new directory is there

    std::vector<uint8_t> buffer(300);
    uint32_t size = 0;
    for (const char* name : {"ALPHA", "GAMMA"}) {
        SCOPED_TRACE(name);
        // Both ALPHA, written before, and GAMMA, cut short, fail as corrupt instead of returning
        // erased bytes under the new directory.
        EXPECT_FALSE(PellinReadFile(h, kStation, name, buffer.data(), 300, nullptr, &size, 0, nullptr));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_MEMORY_CORRUPTED);
    }
    ASSERT_DRIVER(PellinCreateFile(h, kStation, "DELTA", delta.data(), 40, 0));
    ASSERT_DRIVER(PellinReadFile(h, kStation, "DELTA", buffer.data(), 300, nullptr, &size, 0, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 40), delta);
    // ALPHA is not found once DELTA is written: the directory written for DELTA no longer lists
    // it.
    EXPECT_FALSE(PellinReadFile(h, kStation, "ALPHA", buffer.data(), 300, nullptr, &size, 0, nullptr));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_NOT_FOUND);
}

TEST(MaintSimMemory, RamWrittenAndReadAcrossAreas)
{
    CSimulatedUnit unit("device family=0\n");
    ASSERT_READY(unit);
    PellinHandle h = unit.Handle();
    std::vector<uint8_t> low = Pattern(16, 0x10), high = Pattern(300, 0x40);
    // The 16 bytes end at 0x18000 and the 300 bytes start at 0x20000. Reading 316 bytes from
    // 0x17FF0 returns the two back to back, so the read continues in area 2 once area 1's 16 bytes
    // are done.
    ASSERT_DRIVER(PellinWriteToRAM2(h, 0, kStation, 0x17FF0, low.data(), 16, nullptr, 0));
    ASSERT_DRIVER(PellinWriteToRAM2(h, 0, kStation, 0x20000, high.data(), 300, nullptr, 0));
    std::vector<uint8_t> back(316);
    CProgressRecorder progress;
    ASSERT_DRIVER(
        PellinReadMemory2(h, 0, kStation, 0x17FF0, 316, back.data(), CProgressRecorder::Callback(), 0));
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 16), low);
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 16, back.end()), high);
    EXPECT_EQ(progress.Calls().size(), 4u); // 16 in area 1, then 128, 128, 44 in area 2
    EXPECT_EQ(unit.Sim().Memory(2).size(), 300u);

    const uint8_t two[] = {0xAB, 0xCD};
    // Writes two bytes at 0x0100 of area 9; only the first is checked.
    ASSERT_DRIVER(PellinWriteToRAM(h, kStation, 0x0100, 9, 2, two, 0));
    std::vector<uint8_t> area9 = unit.Sim().Memory(9);
    ASSERT_GE(area9.size(), 0x102u);
    EXPECT_EQ(area9[0x100], 0xAB);
}

// ---- Families 5 to 8: OS-C ----

TEST(MaintSimOsc, FlashSectorsErasedAndWritten)
{
    CSimulatedUnit unit("device family=5 type=0x0502\n");
    ASSERT_READY(unit);
    PellinHandle h = unit.Handle();
    std::vector<uint8_t> data = Pattern(256, 9);
    // Before the flash codes are sent, the OS-C unit refuses the write with
    // PELLIN_ERR_FLASH_CODES_VOID.
    EXPECT_FALSE(PellinWriteToFlash(h, 0x0502, kStation, 0x6FF80, data.data(), 256, nullptr, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_FLASH_CODES_VOID);

    unit.Sim().SetFlash(0x70100, {0x00, 0x00}); // programmed bytes the erasure must clear
    ASSERT_DRIVER(PellinSendFlashCodes(h, 0x0502, kStation, 0));
    CProgressRecorder progress;
    // 256 bytes from 0x6FF80 reach 0x7007F and enter the sector at 0x70000. That sector is erased
    // whole, so the programmed bytes at 0x70100 become 0xFF even though no data was written there.
    ASSERT_DRIVER(
        PellinWriteToFlash(h, 0x0502, kStation, 0x6FF80, data.data(), 256, CProgressRecorder::Callback(), 0));
    EXPECT_EQ(unit.Sim().Flash(0x6FF80, 256), data);
    EXPECT_EQ(unit.Sim().Flash(0x70100, 2), Bytes(2, 0xFF));
    EXPECT_EQ(progress.Calls(), (std::vector<CProgressCall>{{4, 0, 2}, {4, 1, 2}}));
}

TEST(MaintSimOsc, CommandsReachTheUnit)
{
    CSimulatedUnit unit("device family=7\n");
    ASSERT_READY(unit);
    PellinHandle h = unit.Handle();
    const int32_t type = 0x0701;
    ASSERT_DRIVER(PellinReboot(h, type, kStation, 0));
    ASSERT_DRIVER(PellinKernelReboot(h, kStation, 0));
    ASSERT_DRIVER(PellinRestart(h, kStation, 0));
    ASSERT_DRIVER(PellinToggleIOSimulationMode(h, kStation, 0));
    ASSERT_DRIVER(PellinInstallPackages(h, type, kStation, 0xCAFE0001, 0));
    ASSERT_DRIVER(PellinModifyComParams(h, type, kStation, 2, 115200, 8, 0, 1, 0x1234, 0x5678, 0));
    PellinRedundancyRecord record{0x0A0B0C0D, 0x0E0F, 0x10};
    ASSERT_DRIVER(PellinSetRedundancyMode(h, kStation, 2, &record, 0));
    ASSERT_DRIVER(PellinSwitchToTerminalMode(h, type, kStation, 4, 0));

    unitsim::CLoaderState loader = unit.Sim().Loader();
    EXPECT_EQ(loader.reboots, 1u);
    EXPECT_EQ(loader.kernelReboots, 1u);
    EXPECT_EQ(loader.restarts, 1u);
    EXPECT_TRUE(loader.ioSimulation);
    EXPECT_EQ(loader.packages, std::optional<uint32_t>(0xCAFE0001));
    ASSERT_TRUE(loader.comParams);
    // Port 2, then 115200 as the little-endian 00 C2 01 00, then 8, 0 and 1, then 0x1234 and
    // 0x5678 each low byte first.
    EXPECT_EQ(ToHex(Bytes(loader.comParams->begin(), loader.comParams->end())),
              "02 00 C2 01 00 08 00 01 34 12 78 56");
    ASSERT_TRUE(loader.redundancy);
    // Mode 2, then the record's three fields in little-endian order.
    EXPECT_EQ(ToHex(Bytes(loader.redundancy->begin(), loader.redundancy->end())), "02 0D 0C 0B 0A 0F 0E 10");
    EXPECT_EQ(loader.terminalPort, std::optional<uint8_t>(4));
}

TEST(MaintSimOsc, ProgramAndSystemControl)
{
    CSimulatedUnit unit("device family=6\n");
    ASSERT_READY(unit);
    PellinHandle h = unit.Handle();
    const int32_t type = 0x0604;
    // Stopping the OS also stops the program.
    ASSERT_DRIVER(PellinStopOS(h, type, kStation, 0));
    EXPECT_FALSE(unit.Sim().Loader().osRunning);
    EXPECT_FALSE(unit.Sim().Loader().programRunning);
    // Starting the program without its system: status 40 of 0x4701.
    EXPECT_FALSE(PellinStartProgram(h, type, kStation, kStation, 0, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
    ASSERT_DRIVER(PellinStartOS(h, type, kStation, 0));
    ASSERT_DRIVER(PellinStartProgram(h, type, kStation, kStation, 0, 0));
    EXPECT_TRUE(unit.Sim().Loader().programRunning);
    ASSERT_DRIVER(PellinStopProgram(h, type, kStation, 0));
    EXPECT_FALSE(unit.Sim().Loader().programRunning);
    ASSERT_DRIVER(PellinSendFlashCodes(h, type, kStation, PELLIN_MAINT_SHORT_FLASH_CODES));
    ASSERT_DRIVER(PellinCopyRamImageToFlash(h, type, kStation, 1, 2, 3, 4, 0));
    ASSERT_TRUE(unit.Sim().Loader().ramImage);
}

struct CSimStatusCase
{
    const char* name;
    const char* script;
    bool success;
    DWORD code;
};

class MaintSimOscStatus : public testing::TestWithParam<CSimStatusCase>
{
};

TEST_P(MaintSimOscStatus, StatusOfTheUnit)
{
    // The script follows "device family=5"; no flash codes are sent, so an empty script leaves the
    // erasure to refuse for that reason.
    const CSimStatusCase& c = GetParam();
    CSimulatedUnit unit(std::string("device family=5\n") + c.script + "\n");
    ASSERT_READY(unit);
    SetLastError(0);
    // Unlike the canned status test, the code is always checked, including the success with status
    // 26.
    int result = PellinEraseFlashSector(unit.Handle(), 0x0501, kStation, 0x50000, 0);
    EXPECT_EQ(result != 0, c.success);
    EXPECT_EQ(GetLastError(), c.code) << std::hex << GetLastError();
}

// Each loaderfail line replaces the unit's answer to the erasure with the status given, or with a
// Modbus exception, which maps to PELLIN_ERR_ILLEGAL_DATA_ADDRESS.
INSTANTIATE_TEST_SUITE_P(
    Scripted, MaintSimOscStatus,
    testing::Values(
        CSimStatusCase{"NoFlashCodes", "", false, PELLIN_ERR_FLASH_CODES_VOID},
        CSimStatusCase{"TakenLater", "loaderfail 0x4602 status=26", true, PELLIN_ERR_REQUEST_NOT_COMPLETED},
        CSimStatusCase{"EraseFailed", "loaderfail 0x4602 status=21", false, PELLIN_ERR_FLASH_ERASE},
        CSimStatusCase{"Busy", "loaderfail 0x4602 status=29", false, PELLIN_ERR_SLAVE_DEVICE_BUSY},
        CSimStatusCase{"Unknown", "loaderfail 0x4602 status=99", false, PELLIN_ERR_OSC_ADVANCED},
        CSimStatusCase{"Exception", "loaderfail 0x4602 exception=2", false, PELLIN_ERR_ILLEGAL_DATA_ADDRESS}),
    [](const testing::TestParamInfo<CSimStatusCase>& info) { return info.param.name; });

// A device type other than the unit's is refused by the unit with status 3.
TEST(MaintSimOsc, OtherDeviceTypeRefused)
{
    CSimulatedUnit unit("device family=5 type=0x0501\n");
    ASSERT_READY(unit);
    // The request names 0x0503 while the unit is 0x0501.
    EXPECT_FALSE(PellinSendFlashCodes(unit.Handle(), 0x0503, kStation, 0));
    EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_DEVICE_TYPE);
}

} // namespace
