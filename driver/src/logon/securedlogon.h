// The secured logon: a challenge from the unit, the access code encrypted in one AES-128
// block with a key derived from the challenge and the driver's secured-logon key, and a poll
// while the unit says "pending". The key is a setting, never part of the program.
#pragma once

#include "base/wintypes.h"
#include "logonframes.h"
#include "pellin.h"

#include <array>
#include <chrono>
#include <optional>

namespace logon {

// The 16-byte key, wiped when it goes.
class CSecuredKey
{
public:
    explicit CSecuredKey(const std::array<uint8_t, kAesBlock>& bytes) : m_bytes(bytes) {}
    ~CSecuredKey();
    CSecuredKey(const CSecuredKey& other) = default;
    CSecuredKey& operator=(const CSecuredKey& other) = default;
    const std::array<uint8_t, kAesBlock>& Bytes() const { return m_bytes; }

private:
    std::array<uint8_t, kAesBlock> m_bytes;
};

// Where the key is kept: the registry store of the user first, then an owner-only file.
constexpr const char* kSecuredKeyRegistryPath = "Software\\Quillmark\\Pellin";
constexpr const char* kSecuredKeyValueName = "SecuredLogonKey";
constexpr const char* kSecuredKeyFileVariable = "PELLIN_SECURED_LOGON_KEY_FILE";

// The key: the REG_BINARY value of 16 bytes under HKEY_CURRENT_USER, else the file named by
// the environment variable (a regular file of the user, no access for group or others,
// holding 32 hexadecimal digits). Nothing when neither gives one; a refused file is logged
// by its reason, never by its content.
std::optional<CSecuredKey> SecuredLogonKey();

// Longest time the unit may keep a secured logon pending.
constexpr std::chrono::milliseconds kSecuredPendingLimit{30000};
constexpr std::chrono::milliseconds kSecuredPollInterval{20};

// Runs the secured logon and, once accepted, fills record (size preset) by a logon in mode 2.
// Refused: PELLIN_ERR_ACCESS_DENIED (the record's access level set to 0 when the logon reply
// itself refused); no key: PELLIN_ERR_ACCESS_DENIED before anything is sent; pending longer
// than pendingLimit: PELLIN_ERR_REQUEST_NOT_COMPLETED. Throws the failure kinds.
void SecuredLogon(HANDLE handle, uint8_t station, const char* password, const char* accessCodeText,
                  PellinQuorixInfo* record, DWORD flags,
                  std::chrono::milliseconds pendingLimit = kSecuredPendingLimit);

} // namespace logon
