/*
 * Builds and reads the byte blob of a modem's device configuration. DefaultModemDevConfig fills a
 * zeroed buffer of kDevConfigSize bytes with a header, the fixed part of a COMMCONFIG and a
 * MODEMSETTINGS at their default offsets. ParseModemDevConfig copies the same parts back out, and
 * it checks the sizes and the provider before it uses the provider offset. Put and Get move values
 * through memcpy, so the blob need not be aligned for any type.
 */
#include "telephony/devconfig.h"

#include <cstring>

namespace {

// Bits of the packed DCB's flag word.
constexpr DWORD kBinary = 1u << 0;
constexpr DWORD kOutxCtsFlow = 1u << 2;
constexpr DWORD kDtrEnable = 1u << 4;     // fDtrControl = DTR_CONTROL_ENABLE
constexpr DWORD kRtsHandshake = 2u << 12; // fRtsControl = RTS_CONTROL_HANDSHAKE
constexpr DWORD kAbortOnError = 1u << 14;

template <class T> void Put(std::vector<BYTE>& blob, size_t offset, const T& value)
{
    std::memcpy(blob.data() + offset, &value, sizeof value);
}

template <class T> T Get(const BYTE* data, size_t offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

} // namespace

std::vector<BYTE> DefaultModemDevConfig()
{
    std::vector<BYTE> blob(kDevConfigSize, 0);
    MODEMDEVCFGHDR header{};
    header.dwSize = DWORD(kDevConfigSize);
    header.dwVersion = MODEMDEVCFG_VERSION;
    COMMCONFIG comm{};
    comm.dwSize = DWORD(kDevConfigSize - kDevConfigCommOffset);
    comm.wVersion = 1;
    comm.dcb.DCBlength = sizeof(PACKEDDCB);
    comm.dcb.BaudRate = 115200;
    // 0x1 + 0x4 + 0x10 + 0x2000 + 0x4000 = 0x6015: binary mode, CTS output flow, DTR on, RTS
    // handshaking and abort on error.
    comm.dcb.fFlags = kBinary | kOutxCtsFlow | kDtrEnable | kRtsHandshake | kAbortOnError;
    comm.dcb.ByteSize = 8;
    comm.dcb.XonChar = 0x11;
    comm.dcb.XoffChar = 0x13;
    comm.dwProviderSubType = PST_MODEM;
    // This is 48, so the settings begin at 12 + 48 = 60, which is kDevConfigSettingsOffset.
    comm.dwProviderOffset = DWORD(offsetof(COMMCONFIG, wcProviderData));
    comm.dwProviderSize = sizeof(MODEMSETTINGS);
    MODEMSETTINGS settings{};
    settings.dwActualSize = sizeof(MODEMSETTINGS);
    settings.dwRequiredSize = sizeof(MODEMSETTINGS);
    settings.dwCallSetupFailTimer = 60;
    settings.dwPreferredModemOptions = MDM_COMPRESSION | MDM_ERROR_CONTROL | MDM_FLOWCONTROL_HARD;
    Put(blob, 0, header);
    // The COMMCONFIG's last member overlaps the settings: write it first.
    std::memcpy(blob.data() + kDevConfigCommOffset, &comm, offsetof(COMMCONFIG, wcProviderData));
    Put(blob, kDevConfigSettingsOffset, settings);
    return blob;
}

std::optional<CModemDevConfig> ParseModemDevConfig(const BYTE* data, size_t size)
{
    if (!data || size < kDevConfigSize)
        return std::nullopt;
    CModemDevConfig config;
    config.header = Get<MODEMDEVCFGHDR>(data, 0);
    // The header must state exactly this blob's size. A larger blob whose header matches it is
    // still accepted.
    if (config.header.dwSize != size)
        return std::nullopt;
    // Only the fixed part up to wcProviderData is read, because the settings after it may sit
    // elsewhere.
    std::memcpy(&config.comm, data + kDevConfigCommOffset, offsetof(COMMCONFIG, wcProviderData));
    if (config.comm.dwProviderSubType != PST_MODEM || config.comm.dcb.DCBlength != sizeof(PACKEDDCB))
        return std::nullopt;
    // The settings must lie whole inside the blob, wherever the provider offset puts them.
    const size_t offset = size_t(config.comm.dwProviderOffset);
    // Written as subtractions so that no sum can wrap. In a 108-byte blob, offset 48 leaves 108 -
    // 12 - 48 = 48 bytes, exactly one MODEMSETTINGS, while offset 49 is refused.
    if (offset > size || size - kDevConfigCommOffset < offset ||
        size - kDevConfigCommOffset - offset < sizeof(MODEMSETTINGS) ||
        config.comm.dwProviderSize < sizeof(MODEMSETTINGS))
        return std::nullopt;
    config.settingsOffset = kDevConfigCommOffset + offset;
    config.settings = Get<MODEMSETTINGS>(data, config.settingsOffset);
    return config;
}
