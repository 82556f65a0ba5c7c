// The frames of tag access as values: each request is built and each reply decoded here, in
// one place, so that the exports never assemble or pick apart bytes themselves. Builders
// refuse what a frame cannot carry (PELLIN_ERR_INVALID_ARGUMENT); decoders trust nothing of a
// reply beyond what its length proves (PELLIN_ERR_ILLEGAL_REPLY_LENGTH and the codes named).
#pragma once

#include "base/wintypes.h"
#include "jbusrequest.h"
#include "pellin.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tags {

// Function codes of tag access.
constexpr uint8_t kReadBits = 0x01;
constexpr uint8_t kReadOscWords = 0x03;
constexpr uint8_t kReadWords = 0x04;
constexpr uint8_t kWriteBit = 0x05;
constexpr uint8_t kWriteWord = 0x06;
constexpr uint8_t kWriteBits = 0x0F;
constexpr uint8_t kWriteWords = 0x10;
constexpr uint8_t kPresentation = 0x45;
constexpr uint8_t kReadBitsByRef = 0x5D;
constexpr uint8_t kReadWordsByRef = 0x5E;
constexpr uint8_t kWriteBitsByRef = 0x5F;
constexpr uint8_t kWriteWordsByRef = 0x60;
constexpr uint8_t kReadMemory = 0x63;

// One request as the exchange takes it: station, function, data, then two bytes of room for
// the CRC, which the exchange fills in.
class CRequestFrame
{
public:
    CRequestFrame(uint8_t station, uint8_t function);

    CRequestFrame& Byte(uint8_t value);
    CRequestFrame& WordHighFirst(uint16_t value);
    CRequestFrame& WordLowFirst(uint16_t value);
    CRequestFrame& Bytes(std::span<const uint8_t> bytes);
    // What the reply must carry to answer this request and no other: the byte count asked
    // for, or the bytes from offset 2 on that a write's reply repeats.
    CRequestFrame& ExpectByteCount(uint8_t count);
    CRequestFrame& ExpectEcho(uint8_t bytes);
    const CReplyCheck& Check() const { return m_check; }

    uint8_t Station() const { return m_bytes[0]; }
    uint8_t Function() const { return m_bytes[1]; }
    // Length with the CRC's two bytes, as the exchange counts it.
    uint32_t Length() const { return static_cast<uint32_t>(m_length + 2); }
    uint8_t* Data() { return m_bytes.data(); }
    // The bytes ahead of the CRC.
    std::span<const uint8_t> Body() const { return {m_bytes.data(), m_length}; }

private:
    void Room(size_t count) const;

    std::array<uint8_t, PELLIN_MAX_REQUEST + 2> m_bytes{};
    size_t m_length = 0;
    CReplyCheck m_check;
};

// A checked reply from the station byte on.
class CReplyFrame
{
public:
    uint8_t* Buffer() { return m_bytes.data(); }
    static constexpr size_t Capacity() { return PELLIN_MAX_REPLY; }
    // The length the exchange reported (CRC included); refuses one the buffer cannot hold or
    // too short for station, function and a byte.
    void SetLengthWithCrc(uint32_t length);
    // Bytes ahead of the CRC.
    size_t Length() const { return m_length; }
    std::span<const uint8_t> Body() const { return {m_bytes.data(), m_length}; }
    // The data of a reply whose third byte counts them; the count must match the length.
    std::span<const uint8_t> CountedData() const;

private:
    std::array<uint8_t, PELLIN_MAX_REPLY> m_bytes{};
    size_t m_length = 0;
};

// ---- Values ----

enum class AccessKind {
    Absolute,     // functions 1 and 4, one reply's worth
    ByReference,  // functions 93 and 94 on a variable reference
    AbsoluteLong, // functions 1 and 4 up to what one reply can carry
};

bool IsValidUnit(int32_t unit);
// Largest count of one read, or of one write (AccessKind::Absolute or ByReference).
int32_t ReadCountLimit(AccessKind kind, int32_t unit);
int32_t WriteCountLimit(int32_t unit);

CRequestFrame BuildReadRequest(AccessKind kind, uint8_t station, int32_t unit, uint16_t address,
                               int32_t count);
// Decodes count values of a read reply; fewer data bytes than they need fail.
void DecodeValues(const CReplyFrame& reply, int32_t unit, int32_t count, int32_t* values);
CRequestFrame BuildWriteRequest(bool byReference, uint8_t station, int32_t unit, uint16_t address,
                                int32_t count, const int32_t* values);

// ---- Strings and text ----

// The largest string a string variable takes, in the unit's bytes.
constexpr size_t kStringVariableBytes = 63;
// Largest count of PellinReadText and PellinWriteText (the writer's is what one frame carries).
constexpr uint32_t kReadTextLimit = 250;
constexpr uint32_t kWriteTextLimit = 248;

CRequestFrame BuildStringReadRequest(bool osc, uint8_t station, uint16_t address);
// The string of a read reply as UTF-8 up to the unit's NUL (data that begins with one is the
// empty text), at most maxBytes bytes, trailing spaces removed and an unset string (only ".")
// empty.
std::string DecodeStringReply(const CReplyFrame& reply, size_t maxBytes);
// The UTF-8 text as the unit's bytes, at most kStringVariableBytes of them.
std::string StringToUnit(std::string_view utf8);
CRequestFrame BuildStringWriteRequest(uint8_t station, uint16_t address, std::string_view utf8);
// The unit's bytes and their NUL packed two to a word, first byte high.
std::vector<int32_t> PackOscString(std::string_view utf8);
// Bytes packed two to a word, first byte high, an odd last low byte 0.
std::vector<int32_t> PackText(std::span<const uint8_t> bytes);
void UnpackText(std::span<const int32_t> words, std::span<uint8_t> bytes);

// ---- Memory ----

CRequestFrame BuildMemoryRequest(uint8_t station, uint16_t address, uint8_t area, uint8_t size);
// Copies size bytes of a memory reply; fewer fail.
void DecodeMemoryReply(const CReplyFrame& reply, uint8_t size, uint8_t* buffer);

// ---- List of choices ----

// Replies of one list at most: the request's sequence word counts down from 255.
constexpr int kMaxChoicePages = 256;

CRequestFrame BuildChoiceRequest(uint8_t station, uint16_t address, uint16_t sequence);

struct CChoicePage
{
    bool more = false;
    size_t width = 0;               // of an item in the reply
    std::vector<std::string> items; // UTF-8, trailing spaces removed
};
// One reply's page; the first data byte is the caller's to keep (it is kept even when the
// page is refused).
CChoicePage ParseChoicePage(std::span<const uint8_t> data);

// The items of every page in one malloc'd block of count slots of width bytes, each slot a
// NUL-terminated item; width is the widest reply's item width plus one, or more when an item
// grew longer on its way to UTF-8.
struct CChoiceBlock
{
    char* items = nullptr;
    int32_t count = 0;
    int32_t width = 0;
};
CChoiceBlock LayOutChoices(const std::vector<std::string>& items, size_t widestReplyWidth);

} // namespace tags
