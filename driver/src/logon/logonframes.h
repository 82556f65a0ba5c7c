// The frames of the logon family as values: the logon request, the station search, the
// loader status and configuration reads of old units, the secured logon's challenge, logon and
// poll, and the raw information buffer. Frames that carry a password or an access code are
// wiped by their owner once sent, and never logged.
#pragma once

#include "base/wintypes.h"
#include "tagframes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace logon {

constexpr uint8_t kLogonFunction = 0x1F;
constexpr uint8_t kSecuredFunction = 0x44;
constexpr uint8_t kSecuredLogon = 0x01;
constexpr uint8_t kSecuredPoll = 0x02;
constexpr uint8_t kSecuredChallenge = 0x03;
constexpr uint8_t kLoaderFunction = 0x16;

// Password characters of a plain logon and of the secured logon.
constexpr size_t kLogonPasswordChars = 8;
constexpr size_t kSecuredPasswordChars = 20;
// Characters of the access-code text the secured logon keeps, and encrypts (one AES block).
constexpr size_t kSecondLogonChars = 8;
constexpr size_t kAesBlock = 16;

// A password as the unit receives it: upper-cased, in the unit's code page, one byte a
// character. The same bytes are sent and kept, so every later logon with kept credentials
// sends what the first one sent. Wiped when it goes.
class CUnitPassword
{
public:
    CUnitPassword() = default;
    ~CUnitPassword();
    CUnitPassword(const CUnitPassword& other);
    CUnitPassword& operator=(const CUnitPassword& other);

    // From the caller's UTF-8 text (nullptr: empty), upper-cased and cut to maxChars.
    static CUnitPassword FromUtf8(const char* utf8, size_t maxChars);
    // From bytes already in the unit's form (kept credentials), cut to maxChars.
    static CUnitPassword FromUnitBytes(const char* bytes, size_t maxChars);

    std::string_view Bytes() const { return {m_bytes.data(), m_length}; }
    bool Empty() const { return m_length == 0; }
    // Copies into a field of fieldSize bytes, NUL-padded (fieldSize > Bytes().size()).
    void CopyTo(char* field, size_t fieldSize) const;

private:
    std::array<char, kSecuredPasswordChars> m_bytes{};
    size_t m_length = 0;
};

// Zeroes a frame's bytes (a frame that carried a password).
void WipeFrame(tags::CRequestFrame& frame);

// Station, 0x1F, the password in 8 bytes, the access code as four upper-case hex digits, the
// mode byte.
tags::CRequestFrame BuildLogonRequest(uint8_t station, const CUnitPassword& password, uint16_t accessCode,
                                      uint8_t mode);
// The same request with password and access code bytes all 0 and mode 2.
tags::CRequestFrame BuildRawInfoRequest(uint8_t station);
// The broadcast read (station 0, function 1, address 0, count 1) whose answer names the station.
tags::CRequestFrame BuildFindStationRequest();
// The loader's status (sub-code 255).
tags::CRequestFrame BuildLoaderStatusRequest(uint8_t station);
// The second 32-bit value of a loader status reply, as its four bytes.
std::array<uint8_t, 4> DecodeLoaderVersion(const tags::CReplyFrame& reply);

// ---- Secured logon ----

tags::CRequestFrame BuildChallengeRequest(uint8_t station);
// The 32-bit challenge of reply bytes 4 to 7, low byte first.
uint32_t DecodeChallenge(const tags::CReplyFrame& reply);
// Station, 0x44, 0x01, the password in 20 bytes, 50, the encrypted block and 34 zero bytes.
tags::CRequestFrame BuildSecuredLogonRequest(uint8_t station, const CUnitPassword& password,
                                             const std::array<uint8_t, kAesBlock>& encrypted);
tags::CRequestFrame BuildSecuredPollRequest(uint8_t station);
// The status byte (reply byte 4) of a secured logon or poll reply: 1 accepted, 2 pending.
uint8_t DecodeSecuredStatus(const tags::CReplyFrame& reply);
constexpr uint8_t kSecuredAccepted = 1;
constexpr uint8_t kSecuredPending = 2;

// The AES-128 block of the secured logon: the key with each byte XORed with byte (i mod 4)
// of the challenge (low byte first) encrypts the first 16 bytes of the access-code text,
// zero-padded. False when the cipher could not run.
bool EncryptAccessCode(const std::array<uint8_t, kAesBlock>& key, uint32_t challenge,
                       std::string_view accessText, std::array<uint8_t, kAesBlock>& encrypted);

// ---- Raw information ----

// Fills PellinGetQuorixInfo's counted buffer from a logon reply (from its station byte,
// without the CRC); buffer[0] holds the capacity on entry (at least 3).
void FillRawInfo(std::span<const uint8_t> reply, uint8_t* buffer);

} // namespace logon
