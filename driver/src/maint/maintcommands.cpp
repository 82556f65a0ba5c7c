// Exports of the loader's commands (family 0) and of the OS-C commands (families 5 to 8).
#include "commerror.h"
#include "maintexchange.h"
#include "maintframes.h"
#include "maintops.h"

#include "base/textconv.h"

using namespace maint;

namespace {

// Family 0 through its loader, families 5 to 8 through a simple command.
void LoaderOrCommand(HANDLE handle, int32_t deviceType, uint8_t station, int subCode, uint8_t command,
                     uint32_t flags)
{
    // Family 0 sends the loader sub-code and drops the reply, and LoaderRequest checks the family
    // again. Any other family must be 5 to 8 to get the command byte.
    if (FamilyOf(deviceType) == 0) {
        LoaderRequest(handle, deviceType, station, subCode, {}, flags);
        return;
    }
    RequireFamilies(deviceType, 5, 8);
    CRequestFrame frame = BuildSimpleCommand(station, command);
    SendOscCommand(handle, frame, flags);
}

// Checks no device type, so its callers send to any unit.
void Command(HANDLE handle, uint8_t station, uint8_t command, uint32_t flags)
{
    CRequestFrame frame = BuildSimpleCommand(station, command);
    SendOscCommand(handle, frame, flags);
}

// A null buffer is allowed only with length 0, which skips that text. A null buffer with a length
// is refused before any request goes out.
void CheckTextBuffer(const char* text, uint32_t length)
{
    if (!text && length != 0)
        RefuseArgument();
}

// Copies only into a buffer that exists and has a length; CopyUtf8 gets that length.
void CopyText(char* text, uint32_t length, const std::string& value)
{
    if (text && length != 0)
        CopyUtf8(text, length, value);
}

} // namespace

namespace maint {

// Eight status bytes; the first is already turned from a port bit into a port number 1 to 6, or 0.
std::array<uint8_t, 8> ReadLoaderStatus(HANDLE handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    CReplyFrame reply = LoaderRequest(handle, deviceType, station, kLoaderStatus, {}, flags);
    return DecodeLoaderStatus(reply);
}

} // namespace maint

extern "C" {

// Family 0 stops through the loader sub-code and families 5 to 8 through the simple command; other
// device types are refused.
PELLIN_API int PellinStopOS(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        LoaderOrCommand(handle, deviceType, station, kLoaderStopOs, kCommandStopOs, flags);
        return TRUE;
    });
}

// The start takes the same two paths as the stop, with the start codes.
PELLIN_API int PellinStartOS(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        LoaderOrCommand(handle, deviceType, station, kLoaderStartOs, kCommandStartOs, flags);
        return TRUE;
    });
}

// Family 0 only, through LoaderRequest; the reply is not read beyond the exchange's own checks.
PELLIN_API int PellinStartModules(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        LoaderRequest(handle, deviceType, station, kLoaderStartModules, {}, flags);
        return TRUE;
    });
}

PELLIN_API int PellinStopModules(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        LoaderRequest(handle, deviceType, station, kLoaderStopModules, {}, flags);
        return TRUE;
    });
}

// Family 0 only; the reply is dropped.
PELLIN_API int PellinTransferOsToRom(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        LoaderRequest(handle, deviceType, station, kLoaderOsToRom, {}, flags);
        return TRUE;
    });
}

PELLIN_API int PellinF22ResetStartPgmFlag(PellinHandle handle, int32_t deviceType, uint8_t station,
                                          uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // A reply byte of 0 is reported as corrupted memory and any other value as success. A
        // reply without data fails as an illegal reply length.
        CReplyFrame reply = LoaderRequest(handle, deviceType, station, kLoaderResetStartFlag, {}, flags);
        if (LoaderReplyByte(reply) == 0)
            throw CError(PELLIN_ERR_MEMORY_CORRUPTED);
        return TRUE;
    });
}

PELLIN_API int PellinGetLoaderStatus(PellinHandle handle, int32_t deviceType, uint8_t station,
                                     uint8_t* status, uint32_t flags)
{
    // status must have room for eight bytes, and all eight are copied.
    return PellinGuarded(FALSE, [&]() -> int {
        if (!status)
            RefuseArgument();
        std::array<uint8_t, 8> bytes = ReadLoaderStatus(handle, deviceType, station, flags);
        std::copy(bytes.begin(), bytes.end(), status);
        return TRUE;
    });
}

PELLIN_API int PellinSetLoaderDefaultCommParameters(PellinHandle handle, int32_t deviceType, uint8_t station,
                                                    uint8_t port, uint32_t baudRate, uint32_t parity,
                                                    uint32_t size, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The device type is checked before LoaderCommParams, so a wrong type is reported before
        // wrong line values. For example 9600 baud, parity 'N' and size 8 give 0x47, 48, 32 and
        // 0x44 after the port.
        RequireLoaderFamily(deviceType);
        LoaderParams params = LoaderCommParams(port, baudRate, parity, size);
        LoaderRequest(handle, deviceType, station, kLoaderDefaultComm, params, flags);
        return TRUE;
    });
}

PELLIN_API int PellinIdentifyPCMCIACard(PellinHandle handle, int32_t deviceType, uint8_t station, char* text1,
                                        uint32_t length1, char* text2, uint32_t length2, char* text3,
                                        uint32_t length3, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // All three buffers are checked before the request, so a bad one sends nothing.
        CheckTextBuffer(text1, length1);
        CheckTextBuffer(text2, length2);
        CheckTextBuffer(text3, length3);
        CReplyFrame reply = LoaderRequest(handle, deviceType, station, kLoaderIdentifyCard, {}, flags);
        // The reply holds three zero-ended texts in the OEM code page. Each is converted to UTF-8
        // and handed to CopyUtf8 with its own buffer length.
        std::array<std::string, 3> texts = DecodeCardTexts(reply);
        CopyText(text1, length1, texts[0]);
        CopyText(text2, length2, texts[1]);
        CopyText(text3, length3, texts[2]);
        return TRUE;
    });
}

PELLIN_API int PellinSwitchToTerminalMode(PellinHandle handle, int32_t deviceType, uint8_t station,
                                          uint8_t port, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (FamilyOf(deviceType) == 0) {
            // The unit leaves the protocol on that port: one attempt only.
            LoaderParams params{port};
            // The port is the first loader parameter.
            LoaderRequest(handle, deviceType, station, kLoaderTerminalMode, params, flags, 1);
            return TRUE;
        }
        // Families 5 to 8 send their own terminal-mode request, which is checked by its OS-C
        // status.
        RequireFamilies(deviceType, 5, 8);
        CRequestFrame frame = BuildOscTerminalMode(station, port);
        SendOscCommand(handle, frame, flags);
        return TRUE;
    });
}

PELLIN_API int PellinReboot(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // Reboot needs families 5 to 8. The kernel reboot, restart and simulation toggle below
        // take no device type and check none.
        RequireFamilies(deviceType, 5, 8);
        Command(handle, station, kCommandReboot, flags);
        return TRUE;
    });
}

PELLIN_API int PellinKernelReboot(PellinHandle handle, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        Command(handle, station, kCommandKernelReboot, flags);
        return TRUE;
    });
}

PELLIN_API int PellinRestart(PellinHandle handle, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        Command(handle, station, kCommandRestart, flags);
        return TRUE;
    });
}

PELLIN_API int PellinToggleIOSimulationMode(PellinHandle handle, uint8_t station, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        Command(handle, station, kCommandToggleSimulation, flags);
        return TRUE;
    });
}

PELLIN_API int PellinInstallPackages(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t value,
                                     uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // Only families 7 and 8 are accepted; the device type travels in the request after the
        // sub-function and version.
        RequireFamilies(deviceType, 7, 8);
        CRequestFrame frame = BuildOscInstallPackages(station, deviceType, value);
        SendOscCommand(handle, frame, flags);
        return TRUE;
    });
}

PELLIN_API int PellinModifyComParams(PellinHandle handle, int32_t deviceType, uint8_t station, uint8_t byte1,
                                     uint32_t value, uint8_t byte2, uint8_t byte3, uint8_t byte4,
                                     uint16_t word1, uint16_t word2, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The seven values go in the order byte1, value, byte2 to byte4, word1, word2,
        // little-endian. The device type is checked but not sent.
        RequireFamilies(deviceType, 5, 8);
        CRequestFrame frame =
            BuildModifyComParams(station, {byte1, value, byte2, byte3, byte4, word1, word2});
        SendOscCommand(handle, frame, flags);
        return TRUE;
    });
}

PELLIN_API int PellinSetRedundancyMode(PellinHandle handle, uint8_t station, uint8_t mode,
                                       const PellinRedundancyRecord* record, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // A null record sends zeros for its three values.
        CRequestFrame frame = BuildRedundancyMode(station, mode, record);
        SendOscCommand(handle, frame, flags);
        return TRUE;
    });
}

PELLIN_API int PellinEraseFlashSector(PellinHandle handle, int32_t deviceType, uint8_t station,
                                      uint32_t address, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // Only families 5 and 6 are accepted. One erase request goes out for exactly this address,
        // without the split of large sectors that PlanOscFlashWrite applies.
        RequireFamilies(deviceType, 5, 6);
        CRequestFrame frame = BuildOscEraseSector(station, deviceType, address);
        SendOscCommand(handle, frame, flags);
        return TRUE;
    });
}

PELLIN_API int PellinCopyRamImageToFlash(PellinHandle handle, int32_t deviceType, uint8_t station,
                                         uint32_t value1, uint32_t value2, uint32_t value3, uint16_t value4,
                                         uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // Only families 5 and 6 are accepted. The request carries three 32-bit values and one
        // 16-bit value, little-endian, after the device type.
        RequireFamilies(deviceType, 5, 6);
        CRequestFrame frame = BuildOscCopyRamImage(station, deviceType, value1, value2, value3, value4);
        SendOscCommand(handle, frame, flags);
        return TRUE;
    });
}

} // extern "C"
