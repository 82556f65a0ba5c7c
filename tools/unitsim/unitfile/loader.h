/* The unit's maintenance side: the loader and operating-system state that the loader requests
 * (family 0) and the OS-C commands (families 5 to 8) drive, the failures a test scripts for
 * them, and the flash image they write.
 *
 * A command word names a request: 0x1600 + sub-code for the loader request, 0x1500 start
 * program, 0x4100 flash codes, 0x1D00 and 0x2300 flash block writes, 0x6200 RAM write, and the
 * OS-C command with its sub-function (0x4601 to 0x4605, 0x4701 to 0x4705). */
#ifndef QX_UNITSIM_LOADER_H
#define QX_UNITSIM_LOADER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace unitsim {

// A scripted failure: the next `times` requests of the command (0: every one) are answered so
// and not carried out.
struct CScriptStep
{
    uint16_t command = 0;
    uint8_t status = 0;    // the reply's status (for 0x16, its first data byte)
    uint8_t exception = 0; // nonzero: exception reply with this code instead
    unsigned times = 1;
};

// Steps taken in order of their commands; each matches its own command only.
class CScript
{
public:
    void Push(const CScriptStep& step) { m_steps.push_back(step); }
    void Clear() { m_steps.clear(); }
    // The step that answers the next request of `command`, used up by one.
    std::optional<CScriptStep> Take(uint16_t command);
    const std::vector<CScriptStep>& Steps() const { return m_steps; }

private:
    std::vector<CScriptStep> m_steps;
};

// Flash addresses: family 0 bank B offset O is B * 0x10000 + O (banks 0 to 3, O below
// 0x8000); OS-C units use 0x40000 to 0xBFFFF. Erased flash reads 0xFF.
constexpr uint32_t FlashSize = 0xC0000;
constexpr uint32_t OscFlashStart = 0x40000;
constexpr uint32_t BankSize = 0x8000;

class CFlash
{
public:
    // Bytes from address on; what lies past the flash reads 0xFF.
    std::vector<uint8_t> Read(uint32_t address, size_t size) const;
    uint8_t At(uint32_t address) const;
    // False when the bytes do not fit below FlashSize.
    bool Write(uint32_t address, const uint8_t* data, size_t size);
    // True when every byte can be written without setting a bit that is clear.
    bool CanProgram(uint32_t address, const uint8_t* data, size_t size) const;
    void Erase(uint32_t from, uint32_t to);

private:
    std::vector<uint8_t> m_bytes; // empty until the first write: all erased
};

// OS-C flash sectors: [start, end) of the sector that holds the address, for a device type.
std::pair<uint32_t, uint32_t> OscSector(uint16_t deviceType, uint32_t address);

constexpr size_t MaxCommandHistory = 1024;

// A command carried out: its command word and, for the simple OS-C commands (0x4701), the
// command byte; 0 otherwise.
struct CCommandRecord
{
    uint16_t command = 0;
    uint8_t argument = 0;
    bool operator==(const CCommandRecord&) const = default;
};

struct CLoaderState
{
    // Family 0.
    uint8_t port = 1;  // 1 to 6, or 0 for none
    uint8_t level = 2; // the loader level the status reports
    bool programRunning = true;
    bool osRunning = true;
    bool modulesRunning = true;
    unsigned stopPolls = 0;  // stop-program requests answered "stopping" before "stopped"
    unsigned startPolls = 0; // reads of the running bit that give 0 after a program start
    std::array<std::string, 3> card;
    unsigned stopPollsLeft = 0;
    bool stopping = false;
    unsigned startReadsLeft = 0;
    uint8_t startMode = 0;
    std::optional<std::array<uint8_t, 5>> defaultLine; // parameters of sub-codes 3 and 4
    std::optional<uint8_t> terminalPort;
    bool osInRom = false;
    bool startFlag = true;
    bool flashCodes = false;

    // Families 5 to 8.
    bool ioSimulation = false;
    unsigned reboots = 0;
    unsigned kernelReboots = 0;
    unsigned restarts = 0;
    std::optional<std::array<uint8_t, 12>> comParams;
    std::optional<std::array<uint8_t, 8>> redundancy; // the mode byte and the 7 bytes
    std::optional<uint32_t> packages;
    std::optional<std::array<uint8_t, 14>> ramImage;

    // Commands carried out, oldest first.
    std::vector<CCommandRecord> commands;
    CScript script;

    void Record(uint16_t command, uint8_t argument = 0);
    // The 8 bytes of the loader status.
    std::array<uint8_t, 8> Status(const std::array<uint8_t, 6>& versionText) const;
};

} // namespace unitsim

#endif
