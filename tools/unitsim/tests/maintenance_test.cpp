// The maintenance side: the loader of family-0 units with its state machine and flash, the OS-C
// commands of families 5 to 8 with their statuses, scripted failures, and the RAM write.
#include "familytest.h"

#include <cstdio>

using namespace unitsim;

namespace {

// Drives simulated units, built from unit-file text, through tables of request frames and then
// checks what the model holds. Each test builds a CUnitModel with UnitFrom and hands RunSteps
// named requests, each with the exact reply it must get. Afterwards the test reads model.loader,
// model.flash or model.areas. Steps run in order on one model, so a reply often depends on what
// earlier steps stopped, started, wrote or unlocked; reordering steps changes the expected
// replies. Frames are spaced hex text, station first and function second.
const char* LoaderStatus = "01 16 FF 00 00 00 00 00 80 88 E9";
// Port 1, level 2, program + OS + modules running, "5.40".
const char* StatusAllRunning = "01 16 08 01 02 07 00 35 2E 34 30 1E F8";
const char* StatusProgramStopped = "01 16 08 01 02 06 00 35 2E 34 30 1F 29";
const char* StatusOsStopped = "01 16 08 01 02 04 00 35 2E 34 30 1E CB";
// Stop and start requests for the program, with sub-code 00; the flash test also sends
// StartProgram to show that starting withdraws the flash codes.
const char* StopProgram = "01 16 00 2E 60";
const char* StartProgram = "01 15 00 2E 90";
const char* StartAccepted = "01 15 01 00 11 8C";
const char* ReadRunningBit = "01 01 6E 01 00 01 B0 E2";
const char* BitClear = "01 01 01 00 51 88";
const char* BitSet = "01 01 01 01 90 48";
// The request that unlocks flash block writes on family 0; the flash test also sends a copy with
// one byte changed, which must be refused.
const char* FlashCodes = "01 41 65 AA 55 80 AA 55 30 A0 F9 E7";

// A flash block request: head (station, function, offset...) and 128 bytes of `fill`.
std::string Block(const std::string& head, uint8_t fill)
{
    // The head is taken as bytes and 128 fill bytes follow it. The frame from WithCrc is turned
    // back into uppercase hex with a space after every byte, the same form as the constants above.
    auto bytes = Hex(head);
    bytes.insert(bytes.end(), 128, fill);
    std::string hex;
    for (uint8_t b : WithCrc(bytes)) {
        static const char digits[] = "0123456789ABCDEF";
        hex += digits[b >> 4];
        hex += digits[b & 15];
        hex += ' ';
    }
    return hex;
}

} // namespace

TEST(Loader, StateMachine)
{
    // stoppolls=2 makes the first two stop-program requests answer 01 00 (stopping) and the third
    // 01 FF (stopped). startpolls=1 makes one read of the running bit come back clear before it
    // reads set. The card texts set here come back in the card-texts step.
    CUnitModel model = UnitFrom("device family=0 versiontext=352E34300000\n"
                                "loader stoppolls=2 startpolls=1 card=A card2=BC\n");
    // Refused requests answer with 0x96, which is 0x16 with its high bit set. These are the status
    // with a bad parity byte, the one with a trailer other than 80, and sub-code 14; none of them
    // reaches the command list checked below.
    RunSteps(model,
             {
                 {"status", LoaderStatus, StatusAllRunning},
                 {"stop program: stopping", StopProgram, "01 16 01 00 E1 8C"},
                 {"stop program: still stopping", StopProgram, "01 16 01 00 E1 8C"},
                 {"stop program: stopped", StopProgram, "01 16 01 FF A1 CC"},
                 {"stopped stays stopped", StopProgram, "01 16 01 FF A1 CC"},
                 {"status, program stopped", LoaderStatus, StatusProgramStopped},
                 {"stop OS", "01 16 01 00 00 00 00 00 80 97 26", StatusOsStopped},
                 {"start program without OS", StartProgram, StartAccepted},
                 {"it does not run", ReadRunningBit, BitClear},
                 {"start OS", "01 16 02 00 00 00 00 00 80 A4 26", StatusProgramStopped},
                 {"start program", StartProgram, StartAccepted},
                 {"first read: starting", ReadRunningBit, BitClear},
                 {"then running", ReadRunningBit, BitSet},
                 {"status, all running", LoaderStatus, StatusAllRunning},
                 {"default line parameters", "01 16 03 02 47 30 04 47 80 7C 3A", StatusAllRunning},
                 {"parity byte neither 44 nor 47", "01 16 03 02 47 30 04 45 80 7D 5A", "01 96 03 0F A1"},
                 {"trailer not 80", "01 16 FF 00 00 00 00 00 81 49 29", "01 96 03 0F A1"},
                 {"card texts", "01 16 09 00 00 00 00 00 80 1E E6", "01 16 06 41 00 42 43 00 00 0A FB"},
                 {"reset start flag", "01 16 0D 00 00 00 00 00 80 5B 26", "01 16 01 01 20 4C"},
                 {"OS to ROM", "01 16 0C 00 00 00 00 00 80 4B E6", "01 16 01 00 E1 8C"},
                 {"sub-code 14", "01 16 0E 00 00 00 00 00 80 68 26", "01 96 01 8E 60"},
                 {"terminal mode on port 3", "01 16 05 03 00 00 00 00 80 D2 D5", StatusAllRunning},
             });
    const CLoaderState& l = model.loader;
    ASSERT_TRUE(l.defaultLine);
    EXPECT_EQ(std::vector<uint8_t>(l.defaultLine->begin(), l.defaultLine->end()), Hex("02 47 30 04 47"));
    EXPECT_EQ(l.terminalPort, 3);
    EXPECT_FALSE(l.startFlag);
    EXPECT_TRUE(l.osInRom);
    // The list has one record per carried-out request, as function<<8 | sub-code. Four
    // stop-program requests leave 0x1600 once. The status requests leave nothing. 0x1500 appears
    // once, after 0x1602, because the start without a running OS is not recorded. 0x1603 appears
    // once because the bad-parity variant is refused.
    const std::vector<CCommandRecord> carriedOut = {{0x1600}, {0x1601}, {0x1602}, {0x1500}, {0x1603},
                                                    {0x1609}, {0x160D}, {0x160C}, {0x1605}};
    EXPECT_EQ(l.commands, carriedOut);
}

TEST(Loader, FlashCodesBlocksAndTheDirectoryBank)
{
    // The two preset flash lines show which sector the header step erases: at the end 0x20100
    // reads FF, while the byte 33 at 0x24000 survives.
    CUnitModel model = UnitFrom("device family=0\nflash 0x20100 11 22\nflash 0x24000 33\n");
    // The directory header: magic AC 92 4F D5, 1, 1, 7 entries.
    std::string header = Block("01 1D 80 00", 0x00);
    {
        // bytes.begin() + 4 is the first fill byte after the station, the function and the two
        // offset bytes, so the header fields start the block's data.
        auto bytes = Hex(header);
        const uint8_t start[] = {0xAC, 0x92, 0x4F, 0xD5, 0x01, 0x01, 0x07};
        std::copy(std::begin(start), std::end(start), bytes.begin() + 4);
        // Drops the two CRC bytes that Block appended, so that WithCrc can append ones covering
        // the patched bytes. %02X followed by a space gives the same text form Block produces.
        bytes.resize(bytes.size() - 2);
        header.clear();
        for (uint8_t b : WithCrc(bytes)) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", b);
            header += hex;
        }
    }
    // Block writes need the codes: without them, after wrong codes and after the program starts, a
    // block gets status 01. A block at FFC0 runs past 0xFFFF (0xFFC0 + 0x80 = 0x10040) and gets
    // 02. The banked form refuses bank 4 and a block running past its bank, also with 02.
    RunSteps(model, {
                        {"block without codes", header, "01 1D 01 01 51 8E"},
                        {"wrong codes", "01 41 66 AA 55 80 AA 55 30 A0 B9 F2", "01 41 01 01 91 9C"},
                        {"block after wrong codes", header, "01 1D 01 01 51 8E"},
                        {"codes", FlashCodes, "01 41 01 00 50 5C"},
                        {"header at the start of a sector", header, "01 1D 01 00 90 4E"},
                        {"read back from area 254", "01 63 00 00 02 08 C5 64",
                         "01 63 08 AC 92 4F D5 01 01 07 00 7E 6C"},
                        {"the sector was erased first", "01 63 00 01 02 02 14 A3", "01 63 02 FF FF A7 F4"},
                        {"the next sector was not", "01 63 00 40 02 01 04 B6", "01 63 01 33 B0 43"},
                        {"block inside the sector", Block("01 1D 80 80", 0x5A), "01 1D 01 00 90 4E"},
                        {"bank 3 from offset 0", Block("01 1D 00 00", 0x3C), "01 1D 01 00 90 4E"},
                        {"banked form, bank 1", Block("01 23 00 00 01", 0x1B), "01 23 01 00 F1 82"},
                        {"banked form, bank 4", Block("01 23 00 00 04", 0x1B), "01 23 01 02 70 43"},
                        {"banked form past the bank", Block("01 23 C0 7F 01", 0x1B), "01 23 01 02 70 43"},
                        {"past offset 0xFFFF", Block("01 1D FF C0", 0x00), "01 1D 01 02 11 8F"},
                        {"starting the program withdraws the codes", StartProgram, StartAccepted},
                        {"block after the start", header, "01 1D 01 01 51 8E"},
                    });
    // Block "80 00" landed at 0x20000 and "80 80" at 0x20080. So 0x2007F is the header block's
    // last byte, 00, and 5A fills up to 0x200FF. The FF after it is the erased preset 11.
    EXPECT_EQ(model.flash.Read(0x20000, 8), Hex("AC 92 4F D5 01 01 07 00"));
    EXPECT_EQ(model.flash.Read(0x2007F, 3), Hex("00 5A 5A"));
    EXPECT_EQ(model.flash.Read(0x200FF, 2), Hex("5A FF"));
    // The bank-3 block landed at 0x30000 and the bank-1 block at 0x10000. The refused banked
    // blocks wrote nothing, so 0x10080 is still erased.
    EXPECT_EQ(model.flash.Read(0x30000, 1), Hex("3C"));
    EXPECT_EQ(model.flash.Read(0x10000, 1), Hex("1B"));
    EXPECT_EQ(model.flash.Read(0x10080, 1), Hex("FF"));
}

TEST(Loader, ScriptedFailures)
{
    // Each loaderfail line scripts the replies to requests keyed like the command records. status=
    // answers with that status and exception= with an exception frame. times=2 covers two requests
    // and times=0 keeps refusing, as both code requests show. Without times, only the first
    // matching request is scripted.
    CUnitModel model = UnitFrom("device family=0 versiontext=352E34300000\n"
                                "loaderfail 0x1D00 status=3 times=2\n"
                                "loaderfail 0x160D status=0\n"
                                "loaderfail 0x16FF exception=6\n"
                                "loaderfail 0x1500 status=9\n"
                                "loaderfail 0x4100 exception=0x88 times=0\n");
    std::string block = Block("01 1D 80 00", 0x00);
    // Block 3 gets status 01, the same as a block without codes, because the scripted code request
    // was never carried out. exception=6 shows up as the exception frame 01 96 06.
    RunSteps(model,
             {
                 {"codes refused for good", FlashCodes, "01 C1 88 71 F6"},
                 {"codes refused again", FlashCodes, "01 C1 88 71 F6"},
                 {"block 1", block, "01 1D 01 03 D0 4F"},
                 {"block 2", block, "01 1D 01 03 D0 4F"},
                 {"block 3: the script is used up, no codes", block, "01 1D 01 01 51 8E"},
                 {"start flag: memory corrupted", "01 16 0D 00 00 00 00 00 80 5B 26", "01 16 01 00 E1 8C"},
                 {"start flag: then fine", "01 16 0D 00 00 00 00 00 80 5B 26", "01 16 01 01 20 4C"},
                 {"status: exception", LoaderStatus, "01 96 06 CF A2"},
                 {"status: then fine", LoaderStatus, StatusAllRunning},
                 {"start program refused", StartProgram, "01 15 01 09 D1 8A"},
             });
    // Scripted requests are not carried out: of the two resets only the second counts.
    EXPECT_FALSE(model.loader.startFlag);
    // The refused start and the two status requests add no record either.
    EXPECT_EQ(model.loader.commands, (std::vector<CCommandRecord>{{0x160D}}));
}

TEST(OscCommands, StatusesAndState)
{
    // Family 5 takes OS-C requests: 0x46 for codes, writes, erases and images, and 0x47 for
    // operating commands. Each reply is the function, a count of 01 and a one-byte status.
    CUnitModel model = UnitFrom("device family=5\n");
    const char* ok46 = "01 46 01 00 E1 9D";
    const char* ok47 = "01 47 01 00 B0 5D";
    // Both writes go to the same flash bytes; the final read at 0x70000 shows them. write1234 puts
    // 12 34 there, and write21 later puts 21 in the first byte.
    const char* write1234 = "01 46 03 01 05 01 00 00 07 00 02 12 34 B1 37";
    const char* write21 = "01 46 03 01 05 01 00 00 07 00 01 21 3F 14";
    // A written byte can only lose bits. After 12 (0001 0010), writing 21 (0010 0001) would have
    // to set bits, so it gets 16 until an erase covers that byte. Bad codes and the reboot void
    // the codes. Family 5 answers 0A to packages and 28 to a start without a running OS.
    RunSteps(model,
             {
                 {"request version 2", "01 47 01 02 01 9C 14", "01 47 01 02 31 9C"},
                 {"another device type", "01 46 01 01 06 01 03 00 20 D0 CF 13", "01 46 01 03 A1 9C"},
                 {"write without codes", write1234, "01 46 01 14 E1 92"},
                 {"short codes", "01 46 01 01 05 01 03 00 20 D0 CF 20", ok46},
                 {"bad codes void them", "01 46 01 01 05 01 03 00 20 D1 0E E0", "01 46 01 14 E1 92"},
                 {"write after bad codes", write1234, "01 46 01 14 E1 92"},
                 {"long codes", "01 46 01 01 05 01 09 AA 55 80 AA 55 30 AA 55 A0 A5 AF", ok46},
                 {"write on erased flash", write1234, ok46},
                 {"a bit would have to be set", write21, "01 46 01 16 60 53"},
                 {"erase another part of the sector", "01 46 02 01 05 01 00 A0 07 00 95 3F", ok46},
                 {"still not erased", write21, "01 46 01 16 60 53"},
                 {"erase inside the first part", "01 46 02 01 05 01 10 00 07 00 91 DD", ok46},
                 {"now it writes", write21, ok46},
                 {"below the flash", "01 46 03 01 05 01 FF FF 03 00 01 00 FE 27", "01 46 01 02 60 5C"},
                 {"past the flash", "01 46 03 01 05 01 FF FF 0B 00 02 00 00 B7 41", "01 46 01 02 60 5C"},
                 {"packages are for 7 and 8", "01 46 05 01 05 01 01 00 00 00 D7 37", "01 46 01 0A 61 9A"},
                 {"RAM image", "01 46 04 01 05 01 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E AC B5", ok46},
                 {"stop OS", "01 47 01 01 04 5C E7", ok47},
                 {"start program without OS", "01 47 01 01 03 1D 25", "01 47 01 28 B0 43"},
                 {"start OS", "01 47 01 01 05 9D 27", ok47},
                 {"start program", "01 47 01 01 03 1D 25", ok47},
                 {"command 9", "01 47 01 01 09 9D 22", "01 47 01 02 31 9C"},
                 {"toggle IO simulation", "01 47 01 01 07 1C E6", ok47},
                 {"line parameters", "01 47 02 01 01 80 25 00 00 08 00 01 0A 00 14 00 84 B2", ok47},
                 {"terminal mode", "01 47 04 01 02 CC E4", ok47},
                 {"redundancy", "01 47 05 01 01 11 22 33 44 55 66 77 66 D9", ok47},
                 {"sub-function 3", "01 47 03 01 70 FD", "01 C7 01 B3 F0", true},
                 {"reboot", "01 47 01 01 01 9C E4", ok47},
                 {"the reboot withdrew the codes", write1234, "01 46 01 14 E1 92"},
             });
    // After the reboot the OS and program still run and one reboot is counted. Line parameters,
    // redundancy bytes and RAM image hold the sent payloads: parameter byte 1 is 80 and image byte
    // 13 is 0E.
    const CLoaderState& l = model.loader;
    // The erase took the 34 written before.
    EXPECT_EQ(model.flash.Read(0x70000, 2), Hex("21 FF"));
    EXPECT_TRUE(l.osRunning);
    EXPECT_TRUE(l.programRunning);
    EXPECT_FALSE(l.ioSimulation); // toggled on, then the reboot
    EXPECT_EQ(l.reboots, 1u);
    EXPECT_EQ(l.terminalPort, 2);
    ASSERT_TRUE(l.comParams && l.redundancy && l.ramImage);
    EXPECT_EQ(std::vector<uint8_t>(l.redundancy->begin(), l.redundancy->end()),
              Hex("01 11 22 33 44 55 66 77"));
    EXPECT_EQ((*l.comParams)[1], 0x80);
    EXPECT_EQ((*l.ramImage)[13], 0x0E);
    // The reboot was the last request sent, so its 0x4701 record is the last one.
    EXPECT_EQ(l.commands.back(), (CCommandRecord{0x4701, 1}));
}

TEST(OscCommands, FamiliesAndScript)
{
    // status=40 is decimal, so the scripted reply carries 0x28. With no times it covers only the
    // first start-OS request, and the second one is carried out.
    CUnitModel family7 = UnitFrom("device family=7\nloaderfail 0x4701 status=40\n");
    const char* startOs = "01 47 01 01 05 9D 27";
    RunSteps(family7,
             {
                 {"packages", "01 46 05 01 07 01 01 00 00 00 D6 D5", "01 46 01 00 E1 9D"},
                 {"flash codes are for 5 and 6", "01 46 01 01 07 01 03 00 20 D0 CE C2", "01 46 01 0A 61 9A"},
                 {"scripted status", startOs, "01 47 01 28 B0 43"},
                 {"then carried out", startOs, "01 47 01 00 B0 5D"},
             });
    // Family 7 takes packages and counts them but refuses flash codes with 0A, the reverse of
    // family 5.
    EXPECT_EQ(family7.loader.packages, 1u);

    // Family 0 has the loader instead; a unit without a family has neither.
    for (const char* text : {"device family=0", "word 1 1"}) {
        // Without OS-C support, both functions answer exception 01 with the function's high bit
        // set (C7, C6).
        SCOPED_TRACE(text);
        CUnitModel model = UnitFrom(text);
        RunSteps(model, {{"0x47", startOs, "01 C7 01 B3 F0"},
                         {"0x46", "01 46 01 01 05 01 03 00 20 D0 CF 20", "01 C6 01 B2 60"}});
    }
    // Family 5 refuses the loader's 0x16 and 0x15 with exception 01 in turn.
    CUnitModel family5 = UnitFrom("device family=5");
    RunSteps(family5,
             {{"loader", LoaderStatus, "01 96 01 8E 60"}, {"start", StartProgram, "01 95 01 8E 90"}});
}

TEST(OscCommands, SectorsByDeviceType)
{
    // Each case gives a device type, an address and the expected sector as [from, to), where to is
    // one past the end. For example, 0x6FFFF of type 0x0501 lies in 0x60000 to 0x70000, which is
    // 64 KiB, while 0x85000 lies in an 8 KiB sector from 0x84000.
    const struct
    {
        uint16_t type;
        uint32_t address;
        uint32_t from, to;
    } cases[] = {
        {0x0501, 0x40000, 0x40000, 0x50000}, {0x0501, 0x6FFFF, 0x60000, 0x70000},
        {0x0502, 0x70000, 0x70000, 0x78000}, {0x0503, 0x79FFF, 0x78000, 0x7A000},
        {0x0604, 0x7A000, 0x7A000, 0x7C000}, {0x0605, 0x7FFFF, 0x7C000, 0x80000},
        {0x0606, 0x80000, 0x80000, 0x84000}, {0x0501, 0x85000, 0x84000, 0x86000},
        {0x0501, 0x87FFF, 0x86000, 0x88000}, {0x0501, 0x88000, 0x88000, 0x90000},
        {0x0501, 0x90000, 0x90000, 0xA0000}, {0x0504, 0x70000, 0x70000, 0x71000},
        {0x0601, 0x45678, 0x45000, 0x46000}, {0x0607, 0x80FFF, 0x80000, 0x81000},
    };
    for (const auto& c : cases) {
        // std::hex makes a failing case print type and address in hex, as written in the table.
        SCOPED_TRACE(testing::Message() << std::hex << c.type << " " << c.address);
        EXPECT_EQ(OscSector(c.type, c.address), std::make_pair(c.from, c.to));
    }
}

TEST(RamWrite, WritesAreasAndRefusesTheRest)
{
    // On family 0, a write extends area 6, a count of 0 gets exception 03, and writes to the
    // directory bank or past the system area's bytes get 02. A write within the system area
    // succeeds and reads back.
    CUnitModel model = UnitFrom("device family=0\n");
    RunSteps(model,
             {
                 {"area 6 grows", "01 62 10 00 0A 02 AB CD DC 2C", "01 62 01 00 A1 96"},
                 {"read back", "01 63 10 00 0A 02 46 63", "01 63 02 AB CD 18 E1"},
                 {"count 0", "01 62 10 00 0A 00 FA 62", "01 E2 03 28 A1"},
                 {"not into the directory bank", "01 62 00 00 02 01 AA 23 AD", "01 E2 02 E9 61"},
                 {"the system area, within its bytes", "01 62 0D 00 03 01 5A 5F E8", "01 62 01 00 A1 96"},
                 {"read the configuration byte", "01 63 0D 00 03 01 06 5E", "01 63 01 5A 70 6D"},
                 {"the system area does not grow", "01 62 48 00 03 02 01 02 EC 5C", "01 E2 02 E9 61"},
             });
    // Only the first write reached area 6, and it grew the area to 0x12 bytes.
    EXPECT_EQ(model.areas.at(6).size(), 0x12u);

    // A unit with no device line still scripts the RAM write: status 04 once, then the same write
    // is carried out.
    CUnitModel scripted = UnitFrom("loaderfail 0x6200 status=4\n");
    RunSteps(scripted, {{"scripted", "01 62 10 00 0A 02 AB CD DC 2C", "01 62 01 04 A0 55"},
                        {"then written", "01 62 10 00 0A 02 AB CD DC 2C", "01 62 01 00 A1 96"}});
}
