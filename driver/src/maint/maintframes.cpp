// Building the requests of unit maintenance, decoding their replies, and planning the block
// operations.
#include "maintframes.h"

#include "base/textconv.h"
#include "commerror.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace maint {

namespace {

// Four bytes that open a commit mark, both as EncodeCommit writes it and as ParseDirectory looks
// for it.
constexpr uint8_t kCommitMagic[4] = {'Q', 'X', 'F', 'C'};

[[noreturn]] void BadReply()
{
    // Every short or malformed reply in this file ends with this error.
    throw CNonRecoverableError(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
}

void AppendLe16(std::vector<uint8_t>& bytes, uint16_t value)
{
    // Low byte first: 0x1234 appends 0x34, then 0x12.
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLe32(std::vector<uint8_t>& bytes, uint32_t value)
{
    // Low half first, so 0x12345678 appends 78 56 34 12.
    AppendLe16(bytes, static_cast<uint16_t>(value));
    AppendLe16(bytes, static_cast<uint16_t>(value >> 16));
}

uint16_t Le16(const uint8_t* p)
{
    // Reads back the layout that the Append and Put helpers write.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLe16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* p, uint32_t value)
{
    PutLe16(p, static_cast<uint16_t>(value));
    PutLe16(p + 2, static_cast<uint16_t>(value >> 16));
}

// The first data byte of a counted reply; a reply without one is cut short.
uint8_t FirstDataByte(const CReplyFrame& reply)
{
    std::span<const uint8_t> data = reply.CountedData();
    if (data.empty())
        BadReply();
    return data[0];
}

// Parity as the line functions take it: 0-4, or one of "NnOoEeMmSs".
int ParityNumber(uint32_t parity)
{
    // Values up to 32 pass through unchanged. Larger ones are read as a letter, taken in pairs:
    // 'N' or 'n' gives 0, 'O' 1, 'E' 2, 'M' 3, 'S' 4, and any other value -1.
    if (parity <= 32)
        return static_cast<int>(parity);
    static const char kLetters[] = "NnOoEeMmSs";
    // Values from 256 up are not characters and give -1 without a search.
    const char* at = parity < 256 ? strchr(kLetters, static_cast<int>(parity)) : nullptr;
    return at ? static_cast<int>(at - kLetters) / 2 : -1;
}

// Device types whose flash has 64 KB sectors, two of them cut into parts.
bool HasLargeSectors(int32_t deviceType)
{
    return (deviceType >= 0x0501 && deviceType <= 0x0503) || (deviceType >= 0x0604 && deviceType <= 0x0606);
}

std::vector<uint32_t> SectorErasures(int32_t deviceType, uint32_t sector)
{
    if (HasLargeSectors(deviceType)) {
        // The sectors at 0x70000 and 0x80000 are erased as four parts each. Every other sector,
        // and any sector on other types, is one erasure at its start.
        if (sector == 0x70000)
            return {0x70000, 0x78000, 0x7A000, 0x7C000};
        if (sector == 0x80000)
            return {0x80000, 0x84000, 0x86000, 0x88000};
    }
    return {sector};
}

bool InRamFlashBanks(uint32_t bank)
{
    // Two groups of banks: 7 to 21 and 54 to 85.
    return (bank >= 7 && bank <= 21) || (bank >= 54 && bank <= 85);
}

bool SameRamFlashRange(uint32_t first, uint32_t last)
{
    // Both ends must be in the same group: 20 to 21 passes, 21 to 54 fails although both are in a
    // group, and 21 to 22 fails because 22 is in neither.
    return InRamFlashBanks(first) && InRamFlashBanks(last) && (first <= 21) == (last <= 21);
}

} // namespace

// ---- Device families ----

int FamilyOf(int32_t deviceType)
{
    // The family is the high byte of a 16-bit type, so 0x0603 gives 6. Types outside 0 to 0xFFFF
    // give -1, which fails every family check below.
    if (deviceType < 0 || deviceType > 0xFFFF)
        return -1;
    return deviceType >> 8;
}

void RequireLoaderFamily(int32_t deviceType)
{
    if (FamilyOf(deviceType) != 0)
        throw CError(PELLIN_ERR_INVALID_DEVICE_TYPE);
}

void RequireFamilies(int32_t deviceType, int first, int last)
{
    int family = FamilyOf(deviceType);
    if (family < first || family > last)
        throw CError(PELLIN_ERR_INVALID_DEVICE_TYPE);
}

// ---- Loader ----

bool IsLoaderCode(int subCode)
{
    // Accepts sub-codes 0 to 13 and the status code.
    return (subCode >= 0 && subCode <= 13) || subCode == kLoaderStatus;
}

CRequestFrame BuildLoaderRequest(uint8_t station, int subCode, const LoaderParams& params)
{
    if (!IsLoaderCode(subCode))
        RefuseArgument();
    CRequestFrame frame(station, kLoader);
    frame.Byte(static_cast<uint8_t>(subCode));
    // The stop-program request is the sub-code alone; every other one carries the parameters and a
    // final 0x80.
    if (subCode != kLoaderStopProgram)
        frame.Bytes(params).Byte(0x80);
    return frame;
}

LoaderParams LoaderCommParams(uint8_t port, uint32_t baudRate, uint32_t parity, uint32_t size)
{
    // The loader divides a clock by the byte it gets: 0 or more than a byte cannot be sent.
    if (baudRate < 300 || baudRate > 460800 || size > 63)
        RefuseArgument();
    // Only no parity (0 or 'N') and even parity (2 or 'E') are accepted.
    int number = ParityNumber(parity);
    if (number != 0 && number != 2)
        RefuseArgument();
    // Below 4800 baud the divisor comes from 57600, otherwise from 460800. 300 gives 192, 4800
    // gives 96 and 460800 gives 1, all within a byte, while 200 would give 288.
    bool slow = baudRate < 4800;
    LoaderParams params{};
    params[0] = port;
    params[1] = slow ? 0x07 : 0x47;
    params[2] = static_cast<uint8_t>(slow ? 57600 / baudRate : 460800 / baudRate);
    // A size of at most 63 keeps size × 4 within a byte (252).
    params[3] = static_cast<uint8_t>(size * 4);
    params[4] = number == 0 ? 0x44 : 0x47;
    return params;
}

uint8_t LoaderReplyByte(const CReplyFrame& reply)
{
    return FirstDataByte(reply);
}

uint8_t PortOfStatusByte(uint8_t value)
{
    // A single set bit gives its port, from 0x01 for port 1 to 0x20 for port 6. Zero, several bits
    // or higher bits give 0.
    switch (value) {
    case 0x01:
        return 1;
    case 0x02:
        return 2;
    case 0x04:
        return 3;
    case 0x08:
        return 4;
    case 0x10:
        return 5;
    case 0x20:
        return 6;
    default:
        return 0;
    }
}

std::array<uint8_t, 8> DecodeLoaderStatus(const CReplyFrame& reply)
{
    std::span<const uint8_t> data = reply.CountedData();
    std::array<uint8_t, 8> status{};
    // Fewer than eight data bytes make a malformed reply; bytes past eight are ignored.
    if (data.size() < status.size())
        BadReply();
    std::copy_n(data.begin(), status.size(), status.begin());
    status[0] = PortOfStatusByte(status[0]);
    return status;
}

std::array<std::string, 3> DecodeCardTexts(const CReplyFrame& reply)
{
    std::span<const uint8_t> data = reply.CountedData();
    std::array<std::string, 3> texts;
    size_t at = 0;
    // The texts follow each other, each ended by a zero byte, and a missing terminator in any of
    // the three fails the reply. Each text is converted from the OEM code page.
    for (std::string& text : texts) {
        auto begin = data.begin() + static_cast<ptrdiff_t>(at);
        auto nul = std::find(begin, data.end(), uint8_t{0});
        if (nul == data.end())
            BadReply();
        std::string_view raw(reinterpret_cast<const char*>(data.data()) + at,
                             static_cast<size_t>(nul - begin));
        text = CodePageToUtf8(raw, CP_OEMCP);
        // Steps over the text and its terminator to reach the next one.
        at += raw.size() + 1;
    }
    return texts;
}

CRequestFrame BuildStartProgramRequest(uint8_t station, uint8_t mode)
{
    CRequestFrame frame(station, kStartProgram);
    frame.Byte(mode);
    return frame;
}

uint32_t BaudOfLineCode(uint8_t code)
{
    static constexpr uint32_t kBauds[] = {200,   300,   600,   1200,  2400,  4800,  9600,
                                          14400, 19200, 28800, 38400, 57600, 115200};
    // Only the low four bits pick the rate; codes 13 to 15 give 0.
    code &= 0x0F;
    return code < std::size(kBauds) ? kBauds[code] : 0;
}

uint32_t LineOfImageByte(uint8_t value)
{
    // Bit 7 adds even parity. For example 0x86 gives code 6, which is 9600 baud, with even parity.
    return BaudOfLineCode(value) | ((value & 0x80) ? PELLIN_LINE_EVEN_PARITY : 0);
}

// ---- OS-C commands ----

CRequestFrame BuildOscRequest(uint8_t station, uint8_t command, uint8_t subFunction, int32_t deviceType,
                              std::span<const uint8_t> data)
{
    CRequestFrame frame(station, command);
    frame.Byte(subFunction).Byte(1); // the request version
    // Only device commands carry the device type, high byte first, between the version and the
    // data.
    if (command == kOscDeviceCommand)
        frame.WordHighFirst(static_cast<uint16_t>(deviceType));
    frame.Bytes(data);
    return frame;
}

uint8_t OscReplyStatus(const CReplyFrame& reply)
{
    return FirstDataByte(reply);
}

COscOutcome OscStatusOutcome(uint8_t command, uint8_t status)
{
    // Status 0 is success for every command, with no code.
    if (status == 0)
        return {true, 0};
    // Device commands have their own status table, and statuses not listed give
    // PELLIN_ERR_OSC_ADVANCED.
    if (command == kOscDeviceCommand) {
        switch (status) {
        case 1:
            return {false, PELLIN_ERR_ILLEGAL_FUNCTION};
        case 2:
        case 15:
        case 16:
        case 17:
        case 18:
        case 27:
        case 28:
            return {false, PELLIN_ERR_INVALID_ARGUMENT};
        case 3:
        case 10:
            return {false, PELLIN_ERR_INVALID_DEVICE_TYPE};
        case 11:
            return {false, PELLIN_ERR_ILLEGAL_DATA_ADDRESS};
        case 20:
            return {false, PELLIN_ERR_FLASH_CODES_VOID};
        case 21:
            return {false, PELLIN_ERR_FLASH_ERASE};
        case 22:
        case 23:
            return {false, PELLIN_ERR_FLASH_WRITE};
        case 26:
            // The unit has taken the command and finishes it later.
            return {true, PELLIN_ERR_REQUEST_NOT_COMPLETED};
        case 29:
            return {false, PELLIN_ERR_SLAVE_DEVICE_BUSY};
        default:
            return {false, PELLIN_ERR_OSC_ADVANCED};
        }
    }
    // Other commands share a smaller table. Statuses not listed give PELLIN_ERR_OSC_UNKNOWN, and
    // none of them counts as taken.
    switch (status) {
    case 1:
        return {false, PELLIN_ERR_ILLEGAL_FUNCTION};
    case 2:
    case 10:
    case 20:
    case 30:
    case 40:
        return {false, PELLIN_ERR_INVALID_ARGUMENT};
    case 3:
        return {false, PELLIN_ERR_INVALID_DEVICE_TYPE};
    default:
        return {false, PELLIN_ERR_OSC_UNKNOWN};
    }
}

CRequestFrame BuildOscFlashCodes(uint8_t station, int32_t deviceType, bool shortCodes)
{
    static constexpr uint8_t kShort[] = {0x00, 0x20, 0xD0};
    static constexpr uint8_t kLong[] = {0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30, 0xAA, 0x55, 0xA0};
    std::span<const uint8_t> codes =
        shortCodes ? std::span<const uint8_t>(kShort) : std::span<const uint8_t>(kLong);
    // The data starts with the count of codes, 3 or 9, followed by the codes.
    std::vector<uint8_t> data{static_cast<uint8_t>(codes.size())};
    data.insert(data.end(), codes.begin(), codes.end());
    return BuildOscRequest(station, kOscDeviceCommand, kOscFlashCodes, deviceType, data);
}

CRequestFrame BuildOscEraseSector(uint8_t station, int32_t deviceType, uint32_t address)
{
    std::vector<uint8_t> data;
    // The erase address goes alone, little-endian.
    AppendLe32(data, address);
    return BuildOscRequest(station, kOscDeviceCommand, kOscEraseSector, deviceType, data);
}

CRequestFrame BuildOscFlashWrite(uint8_t station, int32_t deviceType, uint32_t address,
                                 std::span<const uint8_t> block)
{
    // A block must hold 1 to kBlockSize bytes, and its length then goes as one byte after the
    // address.
    if (block.empty() || block.size() > kBlockSize)
        RefuseArgument();
    std::vector<uint8_t> data;
    AppendLe32(data, address);
    data.push_back(static_cast<uint8_t>(block.size()));
    data.insert(data.end(), block.begin(), block.end());
    return BuildOscRequest(station, kOscDeviceCommand, kOscFlashWrite, deviceType, data);
}

CRequestFrame BuildOscCopyRamImage(uint8_t station, int32_t deviceType, uint32_t value1, uint32_t value2,
                                   uint32_t value3, uint16_t value4)
{
    // Three 32-bit values, then one 16-bit value: 14 bytes, little-endian.
    std::vector<uint8_t> data;
    AppendLe32(data, value1);
    AppendLe32(data, value2);
    AppendLe32(data, value3);
    AppendLe16(data, value4);
    return BuildOscRequest(station, kOscDeviceCommand, kOscCopyRamImage, deviceType, data);
}

CRequestFrame BuildOscInstallPackages(uint8_t station, int32_t deviceType, uint32_t value)
{
    // One 32-bit value, little-endian.
    std::vector<uint8_t> data;
    AppendLe32(data, value);
    return BuildOscRequest(station, kOscDeviceCommand, kOscInstallPackages, deviceType, data);
}

CRequestFrame BuildSimpleCommand(uint8_t station, uint8_t command)
{
    const uint8_t data[] = {command};
    // A simple command is the command byte as data under the simple sub-function, with no device
    // type.
    return BuildOscRequest(station, kOscCommand, kOscSimpleCommand, 0, data);
}

CRequestFrame BuildModifyComParams(uint8_t station, const CComParams& params)
{
    std::vector<uint8_t> data{params.byte1};
    AppendLe32(data, params.value);
    data.push_back(params.byte2);
    data.push_back(params.byte3);
    data.push_back(params.byte4);
    AppendLe16(data, params.word1);
    AppendLe16(data, params.word2);
    // Twelve data bytes in all.
    return BuildOscRequest(station, kOscCommand, kOscModifyComParams, 0, data);
}

CRequestFrame BuildOscTerminalMode(uint8_t station, uint8_t port)
{
    const uint8_t data[] = {port};
    return BuildOscRequest(station, kOscCommand, kOscTerminalMode, 0, data);
}

CRequestFrame BuildRedundancyMode(uint8_t station, uint8_t mode, const PellinRedundancyRecord* record)
{
    std::vector<uint8_t> data{mode};
    // A null record sends zeros.
    AppendLe32(data, record ? record->value32 : 0);
    AppendLe16(data, record ? record->value16 : 0);
    data.push_back(record ? record->value8 : 0);
    return BuildOscRequest(station, kOscCommand, kOscRedundancy, 0, data);
}

// ---- Flash, RAM and memory blocks ----

CRequestFrame BuildFlashCodes(uint8_t station)
{
    // These fixed bytes are sent as they are, with no count in front.
    static constexpr uint8_t kCodes[] = {0x65, 0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30, 0xA0};
    CRequestFrame frame(station, kFlashCodes);
    frame.Bytes(kCodes);
    return frame;
}

bool FlashCodesAccepted(const CReplyFrame& reply)
{
    std::span<const uint8_t> data = reply.CountedData();
    // Accepted only when the reply data is the single byte 0.
    return data.size() == 1 && data[0] == 0;
}

CRequestFrame BuildFlashBlock(uint8_t station, uint16_t offset, std::span<const uint8_t> block)
{
    // Both flash-block forms take exactly kBlockSize bytes; BuildBlockRequest pads shorter blocks.
    if (block.size() != kBlockSize)
        RefuseArgument();
    CRequestFrame frame(station, kFlashBlock);
    // This form sends the offset high byte first; the banked form below sends it low byte first,
    // followed by the bank.
    frame.WordHighFirst(offset).Bytes(block);
    return frame;
}

CRequestFrame BuildBankedFlashBlock(uint8_t station, uint16_t offset, uint8_t bank,
                                    std::span<const uint8_t> block)
{
    if (block.size() != kBlockSize)
        RefuseArgument();
    CRequestFrame frame(station, kBankedFlashBlock);
    frame.WordLowFirst(offset).Byte(bank).Bytes(block);
    return frame;
}

uint8_t FlashBlockStatus(const CReplyFrame& reply)
{
    return FirstDataByte(reply);
}

CRequestFrame BuildRamWrite(uint8_t station, uint16_t address, uint8_t area, std::span<const uint8_t> data)
{
    if (data.empty() || data.size() > kBlockSize)
        RefuseArgument();
    CRequestFrame frame(station, kWriteRam);
    // The area goes as area + 4, as in BuildMemoryRead, then the byte count.
    frame.WordLowFirst(address).Byte(static_cast<uint8_t>(area + 4)).Byte(static_cast<uint8_t>(data.size()));
    frame.Bytes(data);
    return frame;
}

CRequestFrame BuildMemoryRead(uint8_t station, uint16_t address, uint8_t area, uint8_t count)
{
    if (count == 0)
        RefuseArgument();
    // The area travels as area + 4 in one byte, so that areas 252 to 255 are the unit's
    // areas -4 to -1 (the flash files are area 254).
    CRequestFrame frame(station, kReadMemory);
    frame.WordLowFirst(address).Byte(static_cast<uint8_t>(area + 4)).Byte(count);
    return frame;
}

void DecodeMemoryBlock(const CReplyFrame& reply, std::span<uint8_t> out)
{
    std::span<const uint8_t> data = reply.CountedData();
    // The reply must hold at least the bytes asked for; extra bytes are ignored.
    if (data.size() < out.size())
        BadReply();
    std::copy_n(data.begin(), out.size(), out.begin());
}

std::vector<CBlock> PlanLoaderFlashWrite(uint32_t address, uint32_t size)
{
    // Bits 15 and 24 to 30 have no meaning: a caller who sets them means another address.
    if (size == 0 || (address & 0x7F008000u) != 0)
        RefuseArgument();
    // Bits 16 to 23 are the bank and bits 0 to 14 the offset; padded is the size rounded up to
    // whole blocks.
    const uint32_t bank = (address >> 16) & 0xFF;
    const uint32_t offset = address & 0x7FFF;
    const uint64_t padded = (uint64_t{size} + kBlockSize - 1) / kBlockSize * kBlockSize;
    std::vector<CBlock> blocks;

    // A bank holds 32 KB; a block past it would land in the next bank (bank 2 in the upper
    // half of the plain form's offsets holds the flash files).
    auto flashBlocks = [&](BlockForm form, uint8_t area, uint32_t first) {
        // The padded length must fit between the offset and the end of the 32 KB bank. The last
        // block keeps its true length and is padded when its request is built.
        if ((first & 0x7FFF) + padded > 0x8000)
            RefuseArgument();
        for (uint32_t at = 0; at < size; at += kBlockSize)
            blocks.push_back({form, area, first + at, at, std::min(kBlockSize, size - at), {}});
    };

    if (address & PELLIN_FLASH_BANKED) {
        // Banked writes reach banks 0 to 3 only.
        if (bank > 3)
            RefuseArgument();
        flashBlocks(BlockForm::BankedFlash, static_cast<uint8_t>(bank), offset);
    } else if (bank == 2 || bank == 3) {
        // In the plain form bank 3 takes offsets 0 to 0x7FFF and bank 2 takes 0x8000 up, so
        // 0x30000 writes from offset 0.
        flashBlocks(BlockForm::Flash, 0, offset + (bank == 2 ? 0x8000 : 0));
    } else {
        // These banks take RAM-write requests, one bank each 32 KB.
        const uint32_t lastBank = bank + static_cast<uint32_t>((uint64_t{offset} + size - 1) / 0x8000);
        if (!SameRamFlashRange(bank, lastBank))
            RefuseArgument();
        uint32_t area = bank;
        uint32_t position = offset;
        // Blocks stop at each bank's end: in that example they fill area 7 up to 0x8000, then go
        // on in area 8 from offset 0.
        for (uint32_t at = 0; at < size;) {
            uint32_t length = std::min({kBlockSize, size - at, 0x8000 - position});
            blocks.push_back({BlockForm::RamWrite, static_cast<uint8_t>(area), position, at, length, {}});
            at += length;
            position += length;
            if (position == 0x8000) {
                position = 0;
                ++area;
            }
        }
    }
    return blocks;
}

std::vector<CBlock> PlanOscFlashWrite(int32_t deviceType, uint32_t address, uint32_t size)
{
    // The range must lie within 0x40000 to 0xC0000, checked in 64 bits so that a large size cannot
    // wrap.
    if (size == 0 || address < 0x40000 || uint64_t{address} + size > 0xC0000)
        RefuseArgument();
    // Sectors are 64 KB on the large-sector types and 4 KB on the others.
    const uint32_t sectorSize = HasLargeSectors(deviceType) ? 0x10000 : 0x1000;
    std::vector<CBlock> blocks;
    std::optional<uint32_t> erased;
    // Blocks never cross a sector, so that each sector is erased before its first byte.
    for (uint32_t at = 0; at < size;) {
        const uint32_t position = address + at;
        const uint32_t sector = position & ~(sectorSize - 1);
        uint32_t length = std::min({kBlockSize, size - at, sector + sectorSize - position});
        CBlock block{BlockForm::OscFlash, 0, position, at, length, {}};
        // erased starts empty, so the first block always carries its sector's erasures and later
        // blocks in the same sector carry none. On a large-sector type, writing from 0x6FF00 puts
        // erasure 0x60000 on the first block and the four parts of 0x70000 on the first block at
        // 0x70000.
        if (erased != sector) {
            block.eraseFirst = SectorErasures(deviceType, sector);
            erased = sector;
        }
        blocks.push_back(std::move(block));
        at += length;
    }
    return blocks;
}

std::vector<CBlock> PlanRamWrite(int32_t deviceType, uint32_t address, uint32_t size)
{
    const int family = FamilyOf(deviceType);
    // Only families 0 and 5 to 8 are accepted.
    if (family != 0 && (family < 5 || family > 8))
        throw CError(PELLIN_ERR_INVALID_DEVICE_TYPE);
    const uint32_t bank = address >> 16;
    const uint32_t offset = address & 0xFFFF;
    // The bank is everything above bit 15 and must be 0 to 2.
    if (bank > 2)
        RefuseArgument();
    uint32_t window = 0x10000;
    // Banks 1 and 2 of family 0 are 32 KB windows, so an offset with bit 15 set is refused there;
    // every other case uses the full 64 KB.
    if (family == 0 && bank != 0) {
        window = 0x8000;
        if (offset & 0x8000)
            RefuseArgument();
    }
    // The write must end within the window. A size of 0 passes and gives no blocks.
    if (uint64_t{offset} + size > window)
        RefuseArgument();
    std::vector<CBlock> blocks;
    for (uint32_t at = 0; at < size;) {
        uint32_t length = std::min(kBlockSize, size - at);
        blocks.push_back({BlockForm::RamWrite, static_cast<uint8_t>(bank), offset + at, at, length, {}});
        at += length;
    }
    return blocks;
}

std::vector<CBlock> PlanMemoryRead(int32_t deviceType, uint32_t address, uint32_t size)
{
    const int family = FamilyOf(deviceType);
    if (family < 0)
        throw CError(PELLIN_ERR_INVALID_DEVICE_TYPE);
    // Family 0 reads in 32 KB areas up to 8 MB, the other families in 64 KB areas up to 16 MB.
    const uint32_t window = family == 0 ? 0x8000 : 0x10000;
    const uint64_t limit = family == 0 ? 0x800000 : 0x1000000;
    if (uint64_t{address} + size > limit)
        RefuseArgument();
    const uint32_t bank = address >> 16;
    uint32_t position = address & 0xFFFF;
    std::vector<CBlock> blocks;
    for (uint32_t at = 0; at < size;) {
        // Offsets past the window move into the following areas. On family 0, address 0x28000
        // reads area 3 at offset 0, and 0x27FF0 with 0x20 bytes splits at the end of area 2.
        const uint32_t area = bank + position / window;
        const uint32_t offset = position % window;
        // Areas of family 0 end at 85, and every area must fit the byte it travels in.
        if ((family == 0 && area > 85) || area > 0xFF)
            RefuseArgument();
        uint32_t length = std::min({kBlockSize, size - at, window - offset});
        blocks.push_back({BlockForm::MemoryRead, static_cast<uint8_t>(area), offset, at, length, {}});
        at += length;
        position += length;
    }
    return blocks;
}

CRequestFrame BuildBlockRequest(uint8_t station, int32_t deviceType, const CBlock& block, const uint8_t* data)
{
    std::span<const uint8_t> bytes;
    // Only reads go without data; writes take their bytes from data at the block's dataAt.
    if (block.form != BlockForm::MemoryRead) {
        if (!data)
            RefuseArgument();
        bytes = {data + block.dataAt, block.length};
    }
    switch (block.form) {
    case BlockForm::RamWrite:
        return BuildRamWrite(station, static_cast<uint16_t>(block.address), block.area, bytes);
    case BlockForm::Flash:
    case BlockForm::BankedFlash: {
        std::array<uint8_t, kBlockSize> padded;
        // Flash blocks are filled with 0xFF after the block's own bytes, so a short last block
        // still goes out at full size.
        padded.fill(0xFF);
        std::copy(bytes.begin(), bytes.end(), padded.begin());
        if (block.form == BlockForm::Flash)
            return BuildFlashBlock(station, static_cast<uint16_t>(block.address), padded);
        return BuildBankedFlashBlock(station, static_cast<uint16_t>(block.address), block.area, padded);
    }
    case BlockForm::OscFlash:
        return BuildOscFlashWrite(station, deviceType, block.address, bytes);
    case BlockForm::MemoryRead:
        return BuildMemoryRead(station, static_cast<uint16_t>(block.address), block.area,
                               static_cast<uint8_t>(block.length));
    }
    // Reached only for a form outside the switch.
    RefuseArgument();
}

// ---- Flash files ----

UnitFileName ToUnitFileName(std::string_view utf8)
{
    std::string unit = Utf8ToCodePage(utf8, CP_OEMCP);
    // A name that converts to nothing is refused. A longer name is cut to the name's size, and a
    // shorter one is followed by zeros.
    if (unit.empty())
        RefuseArgument();
    UnitFileName name{};
    std::copy_n(unit.begin(), std::min(unit.size(), name.size()), name.begin());
    return name;
}

bool SameFileName(const UnitFileName& a, const UnitFileName& b)
{
    // Compares without case up to the first zero byte or kFileNameLength bytes; names that are
    // equal that far match.
    for (size_t i = 0; i < kFileNameLength; ++i) {
        if (std::toupper(a[i]) != std::toupper(b[i]))
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}

bool IsSoundEntry(const CFileEntry& entry)
{
    // A sound entry starts after the directory and ends within the files region; the uint32_t sum
    // keeps offset + size from wrapping at 16 bits.
    return entry.offset >= kDirectorySize && uint32_t{entry.offset} + entry.size <= kFilesRegion;
}

CDirectory ParseDirectory(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kDirectorySize)
        BadReply();
    CDirectory directory;
    // Without the magic the directory counts as absent, with no entries; a buffer that is too
    // short is a bad reply instead.
    if (Le32(bytes.data()) != kDirectoryMagic)
        return directory;
    directory.present = true;
    // The commit value is read only when the mark's magic is present.
    if (std::equal(bytes.begin() + kCommitMarkAt, bytes.begin() + kCommitMarkAt + 4, kCommitMagic))
        directory.commit = Le32(bytes.data() + kCommitMarkAt + 4);
    // The header holds seven entries, whatever its count says.
    const size_t count = std::min<size_t>(bytes[6], kDirectoryEntries);
    for (size_t i = 0; i < count; ++i) {
        // Entries are 16 bytes each, starting at offset 16: the name, then the size at +8, the
        // offset at +10 and the time at +12, little-endian.
        const uint8_t* p = bytes.data() + 16 + 16 * i;
        if (p[0] == 0)
            continue; // a free entry
        CFileEntry entry;
        std::copy_n(p, kFileNameLength, entry.name.begin());
        entry.size = Le16(p + 8);
        entry.offset = Le16(p + 10);
        entry.time = Le32(p + 12);
        directory.entries.push_back(entry);
    }
    return directory;
}

std::array<uint8_t, kDirectorySize> EncodeDirectory(std::span<const CFileEntry> entries, uint32_t commit)
{
    if (entries.size() > kDirectoryEntries)
        RefuseArgument();
    std::array<uint8_t, kDirectorySize> bytes{};
    PutLe32(bytes.data(), kDirectoryMagic);
    // Bytes 4 and 5 are written as 1 and byte 6 as the full entry count. A commit of 0 writes no
    // mark.
    bytes[4] = 1;
    bytes[5] = 1;
    bytes[6] = kDirectoryEntries;
    if (commit) {
        CommitMark mark = EncodeCommit(commit);
        std::copy(mark.begin(), mark.end(), bytes.begin() + kCommitMarkAt);
    }
    // Unused entries stay zero, which ParseDirectory reads as free.
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* p = bytes.data() + 16 + 16 * i;
        std::copy(entries[i].name.begin(), entries[i].name.end(), p);
        PutLe16(p + 8, entries[i].size);
        PutLe16(p + 10, entries[i].offset);
        PutLe32(p + 12, entries[i].time);
    }
    return bytes;
}

CommitMark EncodeCommit(uint32_t commit)
{
    CommitMark mark{};
    std::copy(std::begin(kCommitMagic), std::end(kCommitMagic), mark.begin());
    PutLe32(mark.data() + 4, commit);
    return mark;
}

uint32_t CommitTrailerAt(std::span<const CFileEntry> entries)
{
    // Returns the end of the furthest file, never less than kDirectorySize; an empty list gives
    // kDirectorySize.
    uint32_t end = kDirectorySize;
    for (const CFileEntry& entry : entries)
        end = std::max<uint32_t>(end, uint32_t{entry.offset} + entry.size);
    return end;
}

std::optional<CFileEntry> FindFile(const CDirectory& directory, const UnitFileName& name)
{
    for (const CFileEntry& entry : directory.entries)
        if (SameFileName(entry.name, name))
            return entry;
    return std::nullopt;
}

uint32_t DirectoryTime(int64_t seconds)
{
    // Seconds must be 1 to UINT32_MAX; zero, negative and larger values are refused.
    if (seconds <= 0 || seconds > int64_t{UINT32_MAX})
        RefuseArgument();
    return static_cast<uint32_t>(seconds);
}

std::vector<CPlacedFile> PlaceFiles(const CDirectory& current, const UnitFileName& name, uint32_t size,
                                    uint32_t time)
{
    std::vector<CPlacedFile> files;
    uint32_t next = kDirectorySize;
    // Files other than the named one are packed from kDirectorySize in directory order, each
    // keeping its old offset for the move. With files of 100 and 50 bytes, they go to
    // kDirectorySize and kDirectorySize + 100, and the new file goes to kDirectorySize + 150.
    for (const CFileEntry& entry : current.entries) {
        // A file with the same name is dropped, so the new one replaces it.
        if (SameFileName(entry.name, name))
            continue;
        if (!IsSoundEntry(entry))
            throw CError(PELLIN_ERR_MEMORY_CORRUPTED);
        CFileEntry moved = entry;
        moved.offset = static_cast<uint16_t>(next);
        files.push_back({moved, entry.offset});
        next += entry.size;
    }
    // Refused: a zero size, no free entry left for the new file, or files that together pass
    // kFilesCapacity.
    if (size == 0 || files.size() >= kDirectoryEntries ||
        next - kDirectorySize + uint64_t{size} > kFilesCapacity)
        RefuseArgument();
    CFileEntry added;
    added.name = name;
    added.size = static_cast<uint16_t>(size);
    added.offset = static_cast<uint16_t>(next);
    added.time = time;
    // The added file has no old offset.
    files.push_back({added, std::nullopt});
    return files;
}

std::vector<CBlock> PlanFileRead(uint16_t offset, uint32_t size)
{
    // The read must end within 64 KB, and its blocks go to kFilesArea.
    if (uint32_t{offset} + size > 0x10000)
        RefuseArgument();
    std::vector<CBlock> blocks;
    for (uint32_t at = 0; at < size; at += kBlockSize)
        blocks.push_back(
            {BlockForm::MemoryRead, kFilesArea, offset + at, at, std::min(kBlockSize, size - at), {}});
    return blocks;
}

} // namespace maint
