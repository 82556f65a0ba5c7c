/*
 * Provides per-family device defaults, finds the user a logon names, and encrypts or decrypts one
 * 16-byte block for the secured logon. The block cipher is OpenSSL's AES-128 in ECB mode with
 * padding off, keyed by the stored key mixed with the challenge.
 */
#include "device.h"

#include <memory>
#include <openssl/evp.h>

namespace unitsim {

CDeviceInfo CDeviceInfo::ForFamily(uint8_t family)
{
    CDeviceInfo device;
    device.family = family;
    switch (family) {
    case 0:
        device.type = 0x0005;
        device.reply = LogonReply::Old;
        break;
    case 1:
        device.type = 0x0101;
        device.reply = LogonReply::V1;
        break;
    case 5:
        device.type = 0x0501;
        device.reply = LogonReply::V2;
        break;
    case 6:
        device.type = 0x0604;
        device.reply = LogonReply::V2;
        break;
    default:
        // Family in the high byte, 1 in the low: family 7 gives 0x0701 and a V2 reply, family 3
        // gives 0x0301 and V1.
        device.type = static_cast<uint16_t>(family << 8 | 1);
        device.reply = family >= 5 && family <= 8 ? LogonReply::V2 : LogonReply::V1;
        break;
    }
    return device;
}

const CUser* FindUser(const std::vector<CUser>& users, const std::string& password, size_t room,
                      uint16_t code)
{
    for (const CUser& user : users) {
        // Only the first `room` characters of the stored password are compared. The first match in
        // vector order wins, so a duplicate password and code pair resolves to the earlier user.
        if (user.code == code && user.password.substr(0, room) == password)
            return &user;
    }
    return nullptr;
}

namespace {

bool Cipher(const std::array<uint8_t, 16>& key, uint32_t challenge, const uint8_t* in, uint8_t* out,
            bool encrypt)
{
    uint8_t mixed[16];
    for (size_t i = 0; i < 16; ++i)
        mixed[i] = static_cast<uint8_t>(key[i] ^ (challenge >> (8 * (i % 4))));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    int outLength = 0;
    // Stops at the first failing step; exactly 16 bytes must come out of one unpadded block.
    bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, mixed, nullptr, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
        EVP_CipherUpdate(ctx.get(), out, &outLength, in, 16) == 1 && outLength == 16;
    // The mixed key is wiped on success and failure alike.
    OPENSSL_cleanse(mixed, sizeof mixed);
    return ok;
}

} // namespace

bool DecryptSecuredBlock(const std::array<uint8_t, 16>& key, uint32_t challenge, const uint8_t* in,
                         uint8_t* out)
{
    return Cipher(key, challenge, in, out, false);
}

bool EncryptSecuredBlock(const std::array<uint8_t, 16>& key, uint32_t challenge, const uint8_t* in,
                         uint8_t* out)
{
    return Cipher(key, challenge, in, out, true);
}

} // namespace unitsim
