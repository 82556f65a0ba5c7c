/* Who the unit is: its device description (the fields of the logon reply), its users with
 * passwords and access codes, the state of the secured logon, and the line setting it answers
 * at on the pseudo-terminal. */
#ifndef QX_UNITSIM_DEVICE_H
#define QX_UNITSIM_DEVICE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace unitsim {

enum class LogonReply : uint8_t { Old, V1, V2 };

// Bytes of the old-format logon reply ahead of its CRC: the shortest still holds the second
// name, the longest every field.
constexpr size_t MinOldReply = 91;
constexpr size_t MaxOldReply = 123;

struct CDeviceInfo
{
    uint8_t family = 0;
    uint16_t type = 0x0005;
    LogonReply reply = LogonReply::Old;
    size_t oldLength = MaxOldReply;
    uint8_t state = 0;
    // In the unit's code page, at most 12 bytes (8 in the old format, cut there).
    std::string product = "QUORIX";
    std::string name = "UNITSIM";
    std::string second = "SIMULATED";
    uint16_t version = 5402;
    std::array<uint8_t, 6> versionText{'5', '.', '4', '0', 0, 0};
    uint16_t hardware = 0;
    uint16_t options = 0;
    uint16_t portCaps = 0;
    uint8_t portByte = 0; // old format, reply byte 101
    uint8_t config = 0;   // old format, reply byte 106 and memory area -1 offset 13
    uint16_t ports = 0;   // old format, memory area -1 offset 71
    uint16_t word60 = 0, word68 = 0, word70 = 0, word72 = 0, word76 = 0;
    uint16_t word108 = 0, word110 = 0, word112 = 0;
    uint32_t value88 = 0, value92 = 0, value96 = 0, value104 = 0;
    uint8_t byte100 = 0, byte101 = 0;
    std::array<uint8_t, 4> bytes78{};
    bool secured = false; // v2: the unit requires the secured logon

    // The defaults of a family: its device type and reply format.
    static CDeviceInfo ForFamily(uint8_t family);
    // The family whose clock, loader or ring the unit has: 0, 1 (type 0x0101 only for the
    // clock), 5 to 8 for OS-C.
    bool IsOsc() const { return family >= 5 && family <= 8; }
};

struct CUser
{
    std::string password; // upper-cased, at most 20 characters; empty for the information logon
    uint16_t code = 0;
    uint8_t level = 0;
};

// The password field of the secured logon, and the part of it a plain logon carries.
constexpr size_t SecuredPasswordSize = 20;
constexpr size_t LogonPasswordSize = 8;

struct CSecuredLogon
{
    // Setup.
    std::optional<std::array<uint8_t, 16>> key;
    std::optional<uint32_t> fixedChallenge;
    unsigned pendingPolls = 0;
    bool pendingForever = false;

    // State.
    uint32_t challenge = 0;
    bool challengeOpen = false; // a challenge was handed out and not answered yet
    bool pending = false;
    unsigned pendingLeft = 0;
    uint8_t pendingStatus = 0;      // what the polls answer once no longer pending
    uint8_t pendingLevel = 0;       // granted when that answer is "accepted"
    std::optional<uint8_t> granted; // the level that information logons report now
};

// The line setting the unit answers at. Only the speed: a pseudo-terminal keeps no parity
// (the kernel clears it whatever a client sets), so the unit cannot tell one.
struct CLineSetting
{
    uint32_t baud = 9600;
};

// The user whose password (its first characters, as many as `password` has room for) and
// access code a logon names; nullptr when none does.
const CUser* FindUser(const std::vector<CUser>& users, const std::string& password, size_t room,
                      uint16_t code);

// AES-128 of one block under the key, each key byte XORed with byte (i mod 4) of the
// challenge (low byte first). False when the cipher cannot be set up.
bool DecryptSecuredBlock(const std::array<uint8_t, 16>& key, uint32_t challenge, const uint8_t* in,
                         uint8_t* out);
bool EncryptSecuredBlock(const std::array<uint8_t, 16>& key, uint32_t challenge, const uint8_t* in,
                         uint8_t* out);

} // namespace unitsim

#endif
