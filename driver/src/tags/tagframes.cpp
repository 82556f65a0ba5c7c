// Building the requests of tag access and decoding their replies.
#include "tagframes.h"

#include "base/textconv.h"
#include "commerror.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tags {

namespace {

// What the acknowledgement of every write repeats of its request: the address and the value
// or count, four bytes from offset 2.
constexpr uint8_t kWriteEcho = 4;

// Every fault found in a reply is thrown as a CNonRecoverableError carrying the given code.
[[noreturn]] void BadReply(DWORD code)
{
    throw CNonRecoverableError(code);
}

// Bits take 8 to a byte, rounded up; words take 2 bytes and any other unit 4. For example, 10 bits
// need 2 bytes and 3 longs need 12.
size_t DataBytesFor(int32_t unit, int32_t count)
{
    size_t n = static_cast<size_t>(count);
    switch (unit) {
    case PELLIN_UNIT_BIT:
        return (n + 7) / 8;
    case PELLIN_UNIT_WORD:
        return 2 * n;
    default:
        return 4 * n;
    }
}

// A long fills two registers, so 62 longs ask for 124 registers.
uint16_t RegisterCount(int32_t unit, int32_t count)
{
    return static_cast<uint16_t>(unit == PELLIN_UNIT_LONG ? 2 * count : count);
}

void StripTrailingSpaces(std::string& text)
{
    // A text of spaces only has no non-space character; npos then makes it empty.
    size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
}

// The unit's 8-bit text up to its NUL, as UTF-8.
std::string UnitTextToUtf8(std::span<const uint8_t> bytes)
{
    // Stops at the first NUL, or at the end of the span when there is none.
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<size_t>(end - bytes.begin()));
    return CodePageToUtf8(raw, CP_OEMCP);
}

} // namespace

// ---- Frames ----

CRequestFrame::CRequestFrame(uint8_t station, uint8_t function)
{
    m_bytes[0] = station;
    m_bytes[1] = function;
    m_length = 2;
}

// Keeps the body within PELLIN_MAX_REQUEST. The array's two further bytes stay free for the CRC,
// which the exchange writes.
void CRequestFrame::Room(size_t count) const
{
    if (m_length + count > PELLIN_MAX_REQUEST)
        RefuseArgument();
}

CRequestFrame& CRequestFrame::Byte(uint8_t value)
{
    Room(1);
    m_bytes[m_length++] = value;
    return *this;
}

CRequestFrame& CRequestFrame::WordHighFirst(uint16_t value)
{
    // Big-endian: 0x1234 goes out as 0x12 then 0x34.
    return Byte(static_cast<uint8_t>(value >> 8)).Byte(static_cast<uint8_t>(value));
}

CRequestFrame& CRequestFrame::WordLowFirst(uint16_t value)
{
    // Low byte first; only the memory request uses this order.
    return Byte(static_cast<uint8_t>(value)).Byte(static_cast<uint8_t>(value >> 8));
}

CRequestFrame& CRequestFrame::Bytes(std::span<const uint8_t> bytes)
{
    Room(bytes.size());
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<ptrdiff_t>(m_length));
    m_length += bytes.size();
    return *this;
}

CRequestFrame& CRequestFrame::ExpectByteCount(uint8_t count)
{
    // Carried to the exchange through Check(); used by the read and memory requests.
    m_check.byteCount = count;
    return *this;
}

CRequestFrame& CRequestFrame::ExpectEcho(uint8_t bytes)
{
    m_check.echoLength = bytes;
    return *this;
}

void CReplyFrame::SetLengthWithCrc(uint32_t length)
{
    // Five bytes is the least a reply can be: station, function, one byte and the two CRC bytes.
    // The stored length excludes the CRC.
    if (length < 5 || length > m_bytes.size())
        BadReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    m_length = length - 2;
}

std::span<const uint8_t> CReplyFrame::CountedData() const
{
    // Byte 2 must count exactly the bytes after it. A 7-byte body needs the value 4 and yields
    // bytes 3 to 6.
    if (m_length < 3 || m_bytes[2] != m_length - 3)
        BadReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    return {m_bytes.data() + 3, m_length - 3};
}

// ---- Values ----

bool IsValidUnit(int32_t unit)
{
    // Guards the limit tables, which are indexed by the unit value itself.
    return unit == PELLIN_UNIT_BIT || unit == PELLIN_UNIT_WORD || unit == PELLIN_UNIT_LONG;
}

int32_t ReadCountLimit(AccessKind kind, int32_t unit)
{
    // One reply carries at most 255 data bytes, which bounds the long reader.
    static constexpr int32_t kOneRequest[] = {1600, 125, 62};
    static constexpr int32_t kOneReply[] = {2040, 127, 63};
    if (!IsValidUnit(unit))
        return 0;
    // Sizes show the order bit, word, long. 2040 bits, 127 words and 63 longs fill 255, 254 and
    // 252 bytes; the one-request limits give 200, 250 and 248.
    return kind == AccessKind::AbsoluteLong ? kOneReply[unit] : kOneRequest[unit];
}

int32_t WriteCountLimit(int32_t unit)
{
    // 125 words would make a frame of 257 bytes ahead of its CRC.
    static constexpr int32_t kLimits[] = {1600, 124, 62};
    // A multiple write has 7 header bytes (station, function, address, register count, byte
    // count). 124 words or 62 longs add 248 bytes, making 255.
    return IsValidUnit(unit) ? kLimits[unit] : 0;
}

CRequestFrame BuildReadRequest(AccessKind kind, uint8_t station, int32_t unit, uint16_t address,
                               int32_t count)
{
    if (!IsValidUnit(unit) || count < 1 || count > ReadCountLimit(kind, unit))
        RefuseArgument();
    bool bits = unit == PELLIN_UNIT_BIT;
    uint8_t function = kind == AccessKind::ByReference ? (bits ? kReadBitsByRef : kReadWordsByRef)
                                                       : (bits ? kReadBits : kReadWords);
    CRequestFrame frame(station, function);
    // Longs ask for registers, not values: 3 longs send 6.
    frame.WordHighFirst(address).WordHighFirst(RegisterCount(unit, count));
    // One reply carries what one request may ask for: at most 255 bytes.
    frame.ExpectByteCount(static_cast<uint8_t>(DataBytesFor(unit, count)));
    return frame;
}

void DecodeValues(const CReplyFrame& reply, int32_t unit, int32_t count, int32_t* values)
{
    // The reply's own count is checked before the arguments, so a malformed reply fails first.
    std::span<const uint8_t> data = reply.CountedData();
    if (!IsValidUnit(unit) || count < 0)
        RefuseArgument();
    // Exactly what was asked for: any other count answers another request.
    if (data.size() != DataBytesFor(unit, count))
        BadReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        switch (unit) {
        case PELLIN_UNIT_BIT:
            // Bits are least-significant first within each byte: value 9 is bit 1 of data[1].
            values[i] = (data[i / 8] >> (i % 8)) & 1;
            break;
        case PELLIN_UNIT_WORD:
            // A word is big-endian and unsigned, so it decodes to 0 through 65535 with no sign
            // extension.
            values[i] = (data[2 * i] << 8) | data[2 * i + 1];
            break;
        default: {
            const uint8_t* p = &data[4 * i];
            // The high register comes first, and the 32 bits are taken as signed: bytes FF FF FF
            // FE decode to -2.
            uint32_t value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
            values[i] = static_cast<int32_t>(value);
            break;
        }
        }
    }
}

CRequestFrame BuildWriteRequest(bool byReference, uint8_t station, int32_t unit, uint16_t address,
                                int32_t count, const int32_t* values)
{
    // Station 0 is refused for every write, unlike reads.
    if (station == 0 || !IsValidUnit(unit) || count < 1 || count > WriteCountLimit(unit) || !values)
        RefuseArgument();
    bool bits = unit == PELLIN_UNIT_BIT;
    uint16_t registers = RegisterCount(unit, count);

    // Only a single register by absolute address uses the single-write functions. A single long is
    // two registers and takes the multiple-write path.
    if (!byReference && registers == 1) {
        CRequestFrame frame(station, bits ? kWriteBit : kWriteWord);
        frame.WordHighFirst(address);
        // Any nonzero bit value is sent as 0xFF00 and zero as 0x0000; a word value keeps its low
        // 16 bits.
        frame.WordHighFirst(bits ? (values[0] ? 0xFF00 : 0x0000) : static_cast<uint16_t>(values[0]));
        // The acknowledgement repeats the address and the value.
        frame.ExpectEcho(kWriteEcho);
        return frame;
    }

    uint8_t function =
        byReference ? (bits ? kWriteBitsByRef : kWriteWordsByRef) : (bits ? kWriteBits : kWriteWords);
    size_t byteCount = DataBytesFor(unit, count);
    CRequestFrame frame(station, function);
    frame.WordHighFirst(address).WordHighFirst(registers).Byte(static_cast<uint8_t>(byteCount));
    // The acknowledgement repeats the address and the count.
    frame.ExpectEcho(kWriteEcho);
    if (bits) {
        std::vector<uint8_t> packed(byteCount, 0);
        // Packed least-significant first, the same layout DecodeValues reads.
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            if (values[i])
                packed[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        }
        frame.Bytes(packed);
    } else if (unit == PELLIN_UNIT_WORD) {
        for (int32_t i = 0; i < count; ++i)
            frame.WordHighFirst(static_cast<uint16_t>(values[i]));
    } else {
        for (int32_t i = 0; i < count; ++i) {
            uint32_t value = static_cast<uint32_t>(values[i]);
            // The high half goes first, matching the two registers DecodeValues joins.
            frame.WordHighFirst(static_cast<uint16_t>(value >> 16))
                .WordHighFirst(static_cast<uint16_t>(value));
        }
    }
    return frame;
}

// ---- Strings and text ----

CRequestFrame BuildStringReadRequest(bool osc, uint8_t station, uint16_t address)
{
    // osc selects function 3 rather than 4. One register is asked for, and no byte count is
    // expected, so the reply's length is taken as it comes.
    CRequestFrame frame(station, osc ? kReadOscWords : kReadWords);
    frame.WordHighFirst(address).WordHighFirst(1);
    return frame;
}

std::string DecodeStringReply(const CReplyFrame& reply, size_t maxBytes)
{
    // The text ends at the unit's NUL: data that begins with one is the empty text (an unset
    // state text of a terminal, an addressee without a name).
    std::string text = UnitTextToUtf8(reply.CountedData());
    // Cut to at most maxBytes by Utf8CutLength before the spaces are stripped.
    text.resize(Utf8CutLength(text, maxBytes));
    StripTrailingSpaces(text);
    // A text of dots only, such as "...", is the unit's unset string and becomes empty.
    if (!text.empty() && text.find_first_not_of('.') == std::string::npos)
        text.clear();
    return text;
}

std::string StringToUnit(std::string_view utf8)
{
    return Utf8ToUnitBytes(utf8, kStringVariableBytes);
}

CRequestFrame BuildStringWriteRequest(uint8_t station, uint16_t address, std::string_view utf8)
{
    if (station == 0)
        RefuseArgument();
    std::string unit = StringToUnit(utf8);
    // The zero-filled field pads a shorter string with NULs, so 63 bytes are always sent.
    std::array<uint8_t, kStringVariableBytes> field{};
    std::copy(unit.begin(), unit.end(), field.begin());
    // The unit takes this function with a fixed field in place of the usual byte count.
    CRequestFrame frame(station, kWriteWords);
    // The register word carries the byte count 63, and no separate byte-count byte follows.
    frame.WordHighFirst(address).WordHighFirst(kStringVariableBytes).Bytes(field);
    frame.ExpectEcho(kWriteEcho);
    return frame;
}

std::vector<int32_t> PackOscString(std::string_view utf8)
{
    std::string unit = StringToUnit(utf8);
    // The appended NUL marks the end for the unit. Two bytes b0 b1 become three and pack into the
    // words (b0 << 8 | b1) and 0.
    unit.push_back('\0');
    return PackText({reinterpret_cast<const uint8_t*>(unit.data()), unit.size()});
}

std::vector<int32_t> PackText(std::span<const uint8_t> bytes)
{
    // Zero-filled, so an odd last byte leaves its word's low half 0.
    std::vector<int32_t> words((bytes.size() + 1) / 2, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        words[i / 2] |= i % 2 == 0 ? bytes[i] << 8 : bytes[i];
    return words;
}

void UnpackText(std::span<const int32_t> words, std::span<uint8_t> bytes)
{
    // There must be a word for every two bytes asked for, rounded up; 5 bytes need 3 words.
    if (words.size() < (bytes.size() + 1) / 2)
        RefuseArgument();
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint32_t word = static_cast<uint32_t>(words[i / 2]);
        bytes[i] = static_cast<uint8_t>(i % 2 == 0 ? word >> 8 : word);
    }
}

// ---- Memory ----

CRequestFrame BuildMemoryRequest(uint8_t station, uint16_t address, uint8_t area, uint8_t size)
{
    // The area travels as area + 4 in one byte.
    if (area > 251 || size == 0)
        RefuseArgument();
    CRequestFrame frame(station, kReadMemory);
    // The area is sent as area + 4, which the check of area ≤ 251 keeps within a byte. The reply
    // must count exactly size bytes.
    frame.WordLowFirst(address).Byte(static_cast<uint8_t>(area + 4)).Byte(size);
    frame.ExpectByteCount(size);
    return frame;
}

void DecodeMemoryReply(const CReplyFrame& reply, uint8_t size, uint8_t* buffer)
{
    std::span<const uint8_t> data = reply.CountedData();
    // A longer data part is accepted; only its first size bytes are copied.
    if (data.size() < size)
        BadReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    std::copy_n(data.begin(), size, buffer);
}

// ---- List of choices ----

CRequestFrame BuildChoiceRequest(uint8_t station, uint16_t address, uint16_t sequence)
{
    CRequestFrame frame(station, kReadWords);
    // The second word is the caller's sequence, not a register count.
    frame.WordHighFirst(address).WordHighFirst(sequence);
    return frame;
}

CChoicePage ParseChoicePage(std::span<const uint8_t> data)
{
    // A variable without a list answers with dots only.
    if (!data.empty() && std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == '.'; }))
        BadReply(PELLIN_ERR_ILLEGAL_DATA_ADDRESS);
    // first, flags, two unused bytes, item width
    constexpr size_t kHeader = 5;
    // The first byte is not read here.
    if (data.size() < kHeader)
        BadReply(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
    uint8_t flags = data[1];
    // The low four bits of the flags must be zero; bit 7 says another page follows.
    if (flags & 0x0F)
        BadReply(PELLIN_ERR_UNKNOWN_ANSWER_VERSION);
    CChoicePage page;
    page.more = (flags & 0x80) != 0;
    page.width = data[4];
    std::span<const uint8_t> items = data.subspan(kHeader);
    // The items must fill whole slots: 20 bytes at width 10 give 2 items, while width 0 or 25
    // bytes are refused.
    if (page.width == 0 || items.size() % page.width != 0)
        BadReply(PELLIN_ERR_ILLEGAL_DATA_VALUE);
    for (size_t at = 0; at < items.size(); at += page.width) {
        // Each item ends at its first NUL or at its slot's width.
        std::string item = UnitTextToUtf8(items.subspan(at, page.width));
        StripTrailingSpaces(item);
        page.items.push_back(std::move(item));
    }
    return page;
}

CChoiceBlock LayOutChoices(const std::vector<std::string>& items, size_t widestReplyWidth)
{
    // One byte more than the widest item leaves room for the NUL. A reply width of 10 with an item
    // of 12 UTF-8 bytes gives width 13.
    size_t width = widestReplyWidth + 1;
    for (const std::string& item : items)
        width = std::max(width, item.size() + 1);
    size_t total = width * items.size();
    // calloc zero-fills, which supplies each slot's NUL. At least one byte is taken, so an empty
    // list still gets a block the caller frees.
    char* block = static_cast<char*>(calloc(std::max<size_t>(total, 1), 1));
    if (!block)
        throw COutOfMemoryError();
    for (size_t i = 0; i < items.size(); ++i)
        memcpy(block + i * width, items[i].data(), items[i].size());
    return {block, static_cast<int32_t>(items.size()), static_cast<int32_t>(width)};
}

} // namespace tags
