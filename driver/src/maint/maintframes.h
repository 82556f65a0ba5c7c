// The frames of unit maintenance as values: the loader requests of family 0, the OS-C
// commands of families 5 to 8, the flash, RAM and memory blocks, the program start, and the
// flash file directory. Builders refuse what a frame cannot carry (PELLIN_ERR_INVALID_ARGUMENT);
// decoders trust nothing of a reply beyond what its length proves
// (PELLIN_ERR_ILLEGAL_REPLY_LENGTH).
#pragma once

#include "base/wintypes.h"
#include "pellin.h"
#include "tagframes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace maint {

using tags::CReplyFrame;
using tags::CRequestFrame;

// Function codes of maintenance.
constexpr uint8_t kStartProgram = 0x15;
constexpr uint8_t kLoader = 0x16;
constexpr uint8_t kFlashBlock = 0x1D;
constexpr uint8_t kBankedFlashBlock = 0x23;
constexpr uint8_t kFlashCodes = 0x41;
constexpr uint8_t kOscDeviceCommand = 0x46;
constexpr uint8_t kOscCommand = 0x47;
constexpr uint8_t kWriteRam = 0x62;
constexpr uint8_t kReadMemory = 0x63;

// Flash, RAM and memory move in blocks of at most this many bytes.
constexpr uint32_t kBlockSize = 128;

// ---- Device families ----

// The family of a device type (its high byte), or -1 for a value that is no device type.
int FamilyOf(int32_t deviceType);
// Throw PELLIN_ERR_INVALID_DEVICE_TYPE unless the device type is of family 0, or of one of
// the families first to last.
void RequireLoaderFamily(int32_t deviceType);
void RequireFamilies(int32_t deviceType, int first, int last);

// ---- Loader (family 0) ----

enum LoaderCode : uint8_t {
    kLoaderStopProgram = 0,
    kLoaderStopOs = 1,
    kLoaderStartOs = 2,
    kLoaderDefaultComm = 3,
    kLoaderDefaultComm2 = 4,
    kLoaderTerminalMode = 5,
    kLoaderStartModules = 7,
    kLoaderStopModules = 8,
    kLoaderIdentifyCard = 9,
    kLoaderOsToRom = 12,
    kLoaderResetStartFlag = 13,
    kLoaderStatus = 255,
};
// Parameters of a loader request: its bytes 3 to 7.
using LoaderParams = std::array<uint8_t, 5>;

bool IsLoaderCode(int subCode);
// Station, 0x16, the sub-code, the parameters, 0x80; the stop of the program is the short
// form (station, 0x16, 0x00).
CRequestFrame BuildLoaderRequest(uint8_t station, int subCode, const LoaderParams& params = {});
// Parameters of sub-codes 3 and 4: the port, the baud rate's divisor form, size × 4, parity.
LoaderParams LoaderCommParams(uint8_t port, uint32_t baudRate, uint32_t parity, uint32_t size);
// The first data byte of a loader reply.
uint8_t LoaderReplyByte(const CReplyFrame& reply);
// The port the loader's first status byte names: 1 to 6 for a single one of bits 0 to 5, else 0.
uint8_t PortOfStatusByte(uint8_t value);
// The 8 status bytes a caller gets: the reply's data bytes 0 to 7, byte 0 as the port.
std::array<uint8_t, 8> DecodeLoaderStatus(const CReplyFrame& reply);
// The three NUL-terminated texts of the card identification, as UTF-8.
std::array<std::string, 3> DecodeCardTexts(const CReplyFrame& reply);

// Station, 0x15, the start mode.
CRequestFrame BuildStartProgramRequest(uint8_t station, uint8_t mode);

// Baud rate of a program image's line code (its low nibble); 0 for codes 13 to 15.
uint32_t BaudOfLineCode(uint8_t code);
// The line value of an image's line byte: baud rate, PELLIN_LINE_EVEN_PARITY for bit 7.
uint32_t LineOfImageByte(uint8_t value);

// ---- OS-C commands (families 5 to 8) ----

// Station, command, sub-function, 1, for 0x46 the device type (high byte first), the data.
CRequestFrame BuildOscRequest(uint8_t station, uint8_t command, uint8_t subFunction, int32_t deviceType,
                              std::span<const uint8_t> data);
// The status byte of a command's reply.
uint8_t OscReplyStatus(const CReplyFrame& reply);

struct COscOutcome
{
    bool success;
    DWORD code; // 0 for status 0; the code the status stands for otherwise
};
COscOutcome OscStatusOutcome(uint8_t command, uint8_t status);

// Sub-functions and the commands of 0x4701.
constexpr uint8_t kOscFlashCodes = 0x01;
constexpr uint8_t kOscEraseSector = 0x02;
constexpr uint8_t kOscFlashWrite = 0x03;
constexpr uint8_t kOscCopyRamImage = 0x04;
constexpr uint8_t kOscInstallPackages = 0x05;
constexpr uint8_t kOscSimpleCommand = 0x01;
constexpr uint8_t kOscModifyComParams = 0x02;
constexpr uint8_t kOscTerminalMode = 0x04;
constexpr uint8_t kOscRedundancy = 0x05;

enum SimpleCommand : uint8_t {
    kCommandReboot = 1,
    kCommandStopProgram = 2,
    kCommandStartProgram = 3,
    kCommandStopOs = 4,
    kCommandStartOs = 5,
    kCommandToggleSimulation = 7,
    kCommandKernelReboot = 8,
    kCommandRestart = 10,
};

CRequestFrame BuildOscFlashCodes(uint8_t station, int32_t deviceType, bool shortCodes);
CRequestFrame BuildOscEraseSector(uint8_t station, int32_t deviceType, uint32_t address);
CRequestFrame BuildOscFlashWrite(uint8_t station, int32_t deviceType, uint32_t address,
                                 std::span<const uint8_t> data);
CRequestFrame BuildOscCopyRamImage(uint8_t station, int32_t deviceType, uint32_t value1, uint32_t value2,
                                   uint32_t value3, uint16_t value4);
CRequestFrame BuildOscInstallPackages(uint8_t station, int32_t deviceType, uint32_t value);
CRequestFrame BuildSimpleCommand(uint8_t station, uint8_t command);
struct CComParams
{
    uint8_t byte1;
    uint32_t value;
    uint8_t byte2, byte3, byte4;
    uint16_t word1, word2;
};
CRequestFrame BuildModifyComParams(uint8_t station, const CComParams& params);
CRequestFrame BuildOscTerminalMode(uint8_t station, uint8_t port);
CRequestFrame BuildRedundancyMode(uint8_t station, uint8_t mode, const PellinRedundancyRecord* record);

// ---- Flash, RAM and memory blocks ----

// The family-0 flash codes: station, 0x41, 0x65, AA 55 80 AA 55 30 A0.
CRequestFrame BuildFlashCodes(uint8_t station);
// The unit took the codes when its reply is a byte count of 1 and a 0.
bool FlashCodesAccepted(const CReplyFrame& reply);
// One 128-byte flash block: offset high byte first (0x1D), or low byte first and the bank (0x23).
CRequestFrame BuildFlashBlock(uint8_t station, uint16_t offset, std::span<const uint8_t> block);
CRequestFrame BuildBankedFlashBlock(uint8_t station, uint16_t offset, uint8_t bank,
                                    std::span<const uint8_t> block);
// The status byte of a flash block's reply (0: written).
uint8_t FlashBlockStatus(const CReplyFrame& reply);
// Station, 0x62, address low byte first, (area + 4) mod 256, count, data (1 to 128 bytes).
CRequestFrame BuildRamWrite(uint8_t station, uint16_t address, uint8_t area, std::span<const uint8_t> data);
// Station, 0x63, address low byte first, (area + 4) mod 256, count (1 to 255).
CRequestFrame BuildMemoryRead(uint8_t station, uint16_t address, uint8_t area, uint8_t count);
// Copies the reply's first out.size() bytes; a reply with fewer fails.
void DecodeMemoryBlock(const CReplyFrame& reply, std::span<uint8_t> out);

// What one request of a block operation carries.
enum class BlockForm : uint8_t {
    RamWrite,    // 0x62 to an area and an offset in it
    Flash,       // 0x1D at a 16-bit offset, 128 bytes
    BankedFlash, // 0x23 at a bank and a 16-bit offset, 128 bytes
    OscFlash,    // 0x4603 at a 32-bit address
    MemoryRead,  // 0x63 from an area and an offset in it
};

struct CBlock
{
    BlockForm form;
    uint8_t area;                     // RamWrite, MemoryRead: the area; BankedFlash: the bank
    uint32_t address;                 // offset in the area or bank; OscFlash: the flash address
    uint32_t dataAt;                  // where the block's bytes are in the caller's buffer
    uint32_t length;                  // how many of them (a flash block is sent padded to 128)
    std::vector<uint32_t> eraseFirst; // OscFlash: the sector addresses to erase before it
};

// Plans of the block operations; each refuses its arguments before anything is sent.
std::vector<CBlock> PlanLoaderFlashWrite(uint32_t address, uint32_t size);
std::vector<CBlock> PlanOscFlashWrite(int32_t deviceType, uint32_t address, uint32_t size);
std::vector<CBlock> PlanRamWrite(int32_t deviceType, uint32_t address, uint32_t size);
std::vector<CBlock> PlanMemoryRead(int32_t deviceType, uint32_t address, uint32_t size);
// The request of a planned block; a flash block whose data ends before 128 bytes goes as a
// padded copy (0xFF, erased flash), so the caller's buffer is never read past its end.
CRequestFrame BuildBlockRequest(uint8_t station, int32_t deviceType, const CBlock& block,
                                const uint8_t* data);

// ---- Flash files ----

constexpr uint32_t kDirectoryMagic = 0xD54F92ACu;
constexpr size_t kDirectorySize = 128;
constexpr size_t kDirectoryEntries = 7;
constexpr size_t kFileNameLength = 8;
constexpr uint32_t kFilesFlashAddress = 0x20000;
constexpr uint8_t kFilesArea = 254;
// Bytes of file data the files' flash region holds after the directory.
constexpr uint32_t kFilesCapacity = 32000;
// The region the directory and the data lie in, as read from the files' area.
constexpr uint32_t kFilesRegion = 0x8000;

using UnitFileName = std::array<uint8_t, kFileNameLength>;

struct CFileEntry
{
    UnitFileName name{};
    uint16_t size = 0;
    uint16_t offset = 0;
    uint32_t time = 0;
};

// A name as the unit keeps it: the unit's code page, cut to 8 bytes, NUL-padded. An empty
// name is refused.
UnitFileName ToUnitFileName(std::string_view utf8);
// Equal names, case ignored (the unit's names are plain letters and digits).
bool SameFileName(const UnitFileName& a, const UnitFileName& b);
// The entry's data lies after the directory and inside the region.
bool IsSoundEntry(const CFileEntry& entry);

// A directory this driver writes carries a commit mark in its reserved bytes (8-11 "QXFC",
// 12-15 a number drawn for that write, never 0), and the same 8 bytes follow the last file's
// data. The unit erases the flash sector under the directory as its first block is written, so
// the files a directory names are whole only once that trailer, written last, is there: a
// write cut short leaves a directory without it. Directories of other writers carry no mark.
constexpr size_t kCommitMarkAt = 8;
constexpr size_t kCommitSize = 8;
using CommitMark = std::array<uint8_t, kCommitSize>;

struct CDirectory
{
    bool present = false;            // the magic was there
    std::vector<CFileEntry> entries; // used entries, in directory order
    uint32_t commit = 0;             // the number of its commit mark; 0: none
};
CDirectory ParseDirectory(std::span<const uint8_t> bytes);
// commit 0 writes no mark.
std::array<uint8_t, kDirectorySize> EncodeDirectory(std::span<const CFileEntry> entries, uint32_t commit = 0);
CommitMark EncodeCommit(uint32_t commit);
// Where the commit trailer of a directory lies: after the data that lies furthest.
uint32_t CommitTrailerAt(std::span<const CFileEntry> entries);
std::optional<CFileEntry> FindFile(const CDirectory& directory, const UnitFileName& name);
// A time as the directory keeps it: seconds since 1970 in 32 bits, unsigned.
uint32_t DirectoryTime(int64_t seconds);

// A file of the new directory and, for a file kept from the old one, where its data is now.
struct CPlacedFile
{
    CFileEntry entry;
    std::optional<uint16_t> from;
};
// The files after adding one: the others kept in their order (a file of the same name is
// replaced), the new one last, the data of each following the one before from the end of the
// directory on. A kept entry that does not lie inside the region fails with
// PELLIN_ERR_MEMORY_CORRUPTED (it cannot be carried over); more than seven files or more data
// than the region holds with PELLIN_ERR_INVALID_ARGUMENT.
std::vector<CPlacedFile> PlaceFiles(const CDirectory& current, const UnitFileName& name, uint32_t size,
                                    uint32_t time);
// The reads of size bytes of a file's data from offset on.
std::vector<CBlock> PlanFileRead(uint16_t offset, uint32_t size);

} // namespace maint
