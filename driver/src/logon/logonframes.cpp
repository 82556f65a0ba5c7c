// Building the logon family's requests and decoding their replies.
#include "logonframes.h"

#include "base/textconv.h"
#include "commerror.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace logon {

namespace {

[[noreturn]] void ShortReply()
{
    // Every decoder that finds too few bytes fails through here with one code.
    throw CNonRecoverableError(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
}

// Upper case as the unit compares passwords: the Latin letters, with their accented forms of
// the first Unicode block (what the unit's 8-bit code page holds of them).
char16_t UpperCase(char16_t c)
{
    // For example, 'é' (0xE9) becomes 'É' (0xC9). 0xF7 is skipped because it is the division sign,
    // which has no upper case. 'ÿ' (0xFF) has its capital at U+0178, outside the block, so it is
    // mapped on its own.
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    return c;
}

class CEvpCipher
{
public:
    // The context may be null if allocation fails; EncryptAccessCode tests Get() before using it.
    CEvpCipher() : m_context(EVP_CIPHER_CTX_new()) {}
    ~CEvpCipher() { EVP_CIPHER_CTX_free(m_context); }
    CEvpCipher(const CEvpCipher&) = delete;
    CEvpCipher& operator=(const CEvpCipher&) = delete;
    EVP_CIPHER_CTX* Get() const { return m_context; }

private:
    EVP_CIPHER_CTX* m_context;
};

} // namespace

// ---- Passwords ----

CUnitPassword::~CUnitPassword()
{
    // The password bytes are zeroed whatever the length, so copies do not outlive their owners in
    // memory.
    explicit_bzero(m_bytes.data(), m_bytes.size());
}

CUnitPassword::CUnitPassword(const CUnitPassword& other) : m_bytes(other.m_bytes), m_length(other.m_length) {}

// The whole array is copied, so bytes past the new length are those of the source, and zero for
// passwords built by the factories.
CUnitPassword& CUnitPassword::operator=(const CUnitPassword& other)
{
    m_bytes = other.m_bytes;
    m_length = other.m_length;
    return *this;
}

CUnitPassword CUnitPassword::FromUtf8(const char* utf8, size_t maxChars)
{
    CUnitPassword password;
    // Null and empty input both give an empty password.
    if (!utf8 || !*utf8)
        return password;
    std::u16string wide = Utf8ToUtf16(utf8);
    for (char16_t& c : wide)
        c = UpperCase(c);
    std::string utf8Upper = Utf16ToUtf8(wide);
    // One byte a character in the unit's code page: the cut counts characters.
    std::string unit = Utf8ToCodePage(utf8Upper, CP_OEMCP);
    // The cut takes the smallest of the converted length, maxChars and the buffer: a 12-character
    // password with maxChars 8 keeps 8 bytes.
    password.m_length = std::min({unit.size(), maxChars, password.m_bytes.size()});
    std::memcpy(password.m_bytes.data(), unit.data(), password.m_length);
    // Every intermediate copy of the text is zeroed before returning.
    explicit_bzero(wide.data(), wide.size() * sizeof(char16_t));
    explicit_bzero(utf8Upper.data(), utf8Upper.size());
    explicit_bzero(unit.data(), unit.size());
    return password;
}

CUnitPassword CUnitPassword::FromUnitBytes(const char* bytes, size_t maxChars)
{
    CUnitPassword password;
    if (!bytes)
        return password;
    // strnlen stops at the first zero or at the limit, so a field without a terminator is still
    // read safely up to the limit.
    password.m_length = strnlen(bytes, std::min(maxChars, password.m_bytes.size()));
    std::memcpy(password.m_bytes.data(), bytes, password.m_length);
    return password;
}

void CUnitPassword::CopyTo(char* field, size_t fieldSize) const
{
    // The field is zero-filled, so a shorter password is padded with zeros. A password as long as
    // the field leaves no terminator.
    std::memset(field, 0, fieldSize);
    std::memcpy(field, m_bytes.data(), std::min(m_length, fieldSize));
}

void WipeFrame(tags::CRequestFrame& frame)
{
    explicit_bzero(frame.Data(), frame.Length());
}

// ---- Logon ----

tags::CRequestFrame BuildLogonRequest(uint8_t station, const CUnitPassword& password, uint16_t accessCode,
                                      uint8_t mode)
{
    // The body is the password field (kLogonPasswordChars bytes, zero-padded), four access-code
    // characters, then the mode byte.
    tags::CRequestFrame frame(station, kLogonFunction);
    std::array<uint8_t, kLogonPasswordChars> field{};
    password.CopyTo(reinterpret_cast<char*>(field.data()), field.size());
    frame.Bytes(field);
    explicit_bzero(field.data(), field.size());
    char digits[5];
    // The code goes as four upper-case hex digits: 0x00AB is sent as "00AB". The fifth byte only
    // holds snprintf's terminator and is not sent.
    snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(accessCode));
    frame.Bytes({reinterpret_cast<const uint8_t*>(digits), 4});
    explicit_bzero(digits, sizeof digits);
    frame.Byte(mode);
    return frame;
}

tags::CRequestFrame BuildRawInfoRequest(uint8_t station)
{
    tags::CRequestFrame frame(station, kLogonFunction);
    // Zero bytes fill both the password and the code field, then mode 2 asks for information.
    const std::array<uint8_t, kLogonPasswordChars + 4> zeros{};
    frame.Bytes(zeros);
    frame.Byte(2);
    return frame;
}

tags::CRequestFrame BuildFindStationRequest()
{
    // Station 0 makes this a broadcast: function 0x01 with two words high byte first, 0 and then
    // 1.
    tags::CRequestFrame frame(0, 0x01);
    frame.WordHighFirst(0).WordHighFirst(1);
    return frame;
}

tags::CRequestFrame BuildLoaderStatusRequest(uint8_t station)
{
    tags::CRequestFrame frame(station, kLoaderFunction);
    // The body is 0xFF, five zero parameter bytes, then 0x80.
    frame.Byte(0xFF);
    const std::array<uint8_t, 5> parameters{};
    frame.Bytes(parameters);
    frame.Byte(0x80);
    return frame;
}

std::array<uint8_t, 4> DecodeLoaderVersion(const tags::CReplyFrame& reply)
{
    std::span<const uint8_t> data = reply.CountedData();
    // At least eight counted bytes are needed; the version is the four bytes from offset 4.
    if (data.size() < 8)
        ShortReply();
    std::array<uint8_t, 4> version{};
    std::copy_n(data.begin() + 4, 4, version.begin());
    return version;
}

// ---- Secured logon ----

tags::CRequestFrame BuildChallengeRequest(uint8_t station)
{
    tags::CRequestFrame frame(station, kSecuredFunction);
    frame.Byte(kSecuredChallenge);
    return frame;
}

uint32_t DecodeChallenge(const tags::CReplyFrame& reply)
{
    std::span<const uint8_t> body = reply.Body();
    if (body.size() < 8)
        ShortReply();
    // The challenge is bytes 4 to 7 of the body, low byte first.
    return uint32_t(body[4]) | uint32_t(body[5]) << 8 | uint32_t(body[6]) << 16 | uint32_t(body[7]) << 24;
}

tags::CRequestFrame BuildSecuredLogonRequest(uint8_t station, const CUnitPassword& password,
                                             const std::array<uint8_t, kAesBlock>& encrypted)
{
    tags::CRequestFrame frame(station, kSecuredFunction);
    frame.Byte(kSecuredLogon);
    std::array<uint8_t, kSecuredPasswordChars> field{};
    password.CopyTo(reinterpret_cast<char*>(field.data()), field.size());
    frame.Bytes(field);
    explicit_bzero(field.data(), field.size());
    // The code field is announced as 50 bytes: the encrypted block followed by zero padding up to
    // 50.
    constexpr uint8_t kCodeField = 50;
    frame.Byte(kCodeField);
    frame.Bytes(encrypted);
    const std::array<uint8_t, kCodeField - kAesBlock> padding{};
    frame.Bytes(padding);
    return frame;
}

tags::CRequestFrame BuildSecuredPollRequest(uint8_t station)
{
    tags::CRequestFrame frame(station, kSecuredFunction);
    frame.Byte(kSecuredPoll);
    return frame;
}

uint8_t DecodeSecuredStatus(const tags::CReplyFrame& reply)
{
    std::span<const uint8_t> body = reply.Body();
    // The status is body byte 4, so at least five bytes must be present.
    if (body.size() < 5)
        ShortReply();
    return body[4];
}

bool EncryptAccessCode(const std::array<uint8_t, kAesBlock>& key, uint32_t challenge,
                       std::string_view accessText, std::array<uint8_t, kAesBlock>& encrypted)
{
    std::array<uint8_t, kAesBlock> sessionKey{};
    for (size_t i = 0; i < kAesBlock; ++i)
        sessionKey[i] = static_cast<uint8_t>(key[i] ^ (challenge >> (8 * (i % 4))));
    std::array<uint8_t, kAesBlock> block{};
    // The access text is cut or zero-padded to exactly one block.
    std::copy_n(accessText.begin(), std::min(accessText.size(), block.size()), block.begin());

    bool done = false;
    CEvpCipher cipher;
    int length = 0;
    // Padding is turned off, so one full block must come out; any failing step, or a different
    // length, leaves done false.
    if (cipher.Get() &&
        EVP_EncryptInit_ex(cipher.Get(), EVP_aes_128_ecb(), nullptr, sessionKey.data(), nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(cipher.Get(), 0) == 1 &&
        EVP_EncryptUpdate(cipher.Get(), encrypted.data(), &length, block.data(),
                          static_cast<int>(block.size())) == 1 &&
        length == static_cast<int>(kAesBlock))
        done = true;
    // The key and the plain block are wiped on success and on failure alike.
    explicit_bzero(sessionKey.data(), sessionKey.size());
    explicit_bzero(block.data(), block.size());
    return done;
}

// ---- Raw information ----

void FillRawInfo(std::span<const uint8_t> reply, uint8_t* buffer)
{
    // State and format bytes at least, and a byte count that the reply holds.
    if (reply.size() < 5 || reply[2] != reply.size() - 3)
        ShortReply();
    // The capacity is read before buffer[0] is overwritten with the length filled.
    size_t capacity = buffer[0];
    buffer[1] = reply[0];
    // When format bit 0x40 is set, only the head is filled: 0xFF as the marker and a length of 3.
    if (reply[4] & 0x40) {
        buffer[2] = 0xFF;
        buffer[0] = 3;
        return;
    }
    buffer[2] = 0;
    // The copy is bounded by the reply's data and by the caller's capacity. For example, capacity
    // 20 and a 30-byte reply copy 17 bytes, and buffer[0] becomes 20.
    size_t count = std::min<size_t>(reply.size() - 3, capacity - 3);
    std::memcpy(buffer + 3, reply.data() + 3, count);
    buffer[0] = static_cast<uint8_t>(3 + count);
}

} // namespace logon
