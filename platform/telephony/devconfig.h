/* The device configuration of a data modem ("comm/datamodem" of lineGetDevConfigA and
 * lineSetDevConfigA), as its bytes are kept in the registry store:
 *
 *   offset  size  field
 *   0       12    MODEMDEVCFGHDR: dwSize (the whole blob), dwVersion (0x00010003), fwOptions
 *                 (bit 0 terminal window before dialling, bit 1 after), wWaitBong
 *   12      52    COMMCONFIG: dwSize, wVersion, wReserved, the line settings (28-byte DCB),
 *                 dwProviderSubType (PST_MODEM), dwProviderOffset, dwProviderSize, first byte
 *                 of the provider data
 *   12+dwProviderOffset  48  MODEMSETTINGS
 *
 * All numbers little-endian. The DCB's flag word packs the Win32 bit fields: fBinary bit 0,
 * fParity 1, fOutxCtsFlow 2, fOutxDsrFlow 3, fDtrControl bits 4-5, fDsrSensitivity 6,
 * fTXContinueOnXoff 7, fOutX 8, fInX 9, fErrorChar 10, fNull 11, fRtsControl bits 12-13,
 * fAbortOnError 14. */
#ifndef QX_TELEPHONY_DEVCONFIG_H
#define QX_TELEPHONY_DEVCONFIG_H

#include "base/wintypes.h"

#include <cstddef>
#include <optional>
#include <vector>

#define PST_MODEM 0x00000006u

#define MDM_COMPRESSION 0x00000001u
#define MDM_ERROR_CONTROL 0x00000002u
#define MDM_FLOWCONTROL_HARD 0x00000010u
#define MDM_FLOWCONTROL_SOFT 0x00000020u

#define MODEMDEVCFG_VERSION 0x00010003u

typedef struct modemdevcfghdr_tag
{
    DWORD dwSize;
    DWORD dwVersion;
    WORD fwOptions;
    WORD wWaitBong;
} MODEMDEVCFGHDR;

/* The line settings in their packed 28-byte form. */
typedef struct packeddcb_tag
{
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fFlags;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
} PACKEDDCB;

typedef struct commconfig_tag
{
    DWORD dwSize;
    WORD wVersion;
    WORD wReserved;
    PACKEDDCB dcb;
    DWORD dwProviderSubType;
    DWORD dwProviderOffset;
    DWORD dwProviderSize;
    WCHAR wcProviderData[2];
} COMMCONFIG;

typedef struct modemsettings_tag
{
    DWORD dwActualSize;
    DWORD dwRequiredSize;
    DWORD dwDevSpecificOffset;
    DWORD dwDevSpecificSize;
    DWORD dwCallSetupFailTimer; /* seconds a dial or an answer may take to connect */
    DWORD dwInactivityTimeout;
    DWORD dwSpeakerVolume;
    DWORD dwSpeakerMode;
    DWORD dwPreferredModemOptions; /* MDM_ */
    DWORD dwNegotiatedModemOptions;
    DWORD dwNegotiatedDCERate;
    BYTE abVariablePortion[4];
} MODEMSETTINGS;

static_assert(sizeof(MODEMDEVCFGHDR) == 12, "header layout");
static_assert(sizeof(PACKEDDCB) == 28, "DCB layout");
static_assert(offsetof(COMMCONFIG, dwProviderSubType) == 36 && offsetof(COMMCONFIG, wcProviderData) == 48,
              "COMMCONFIG layout");
static_assert(offsetof(MODEMSETTINGS, dwPreferredModemOptions) == 32 && sizeof(MODEMSETTINGS) == 48,
              "MODEMSETTINGS layout");

/* Where the parts of a blob are (offsets from its first byte). */
constexpr size_t kDevConfigCommOffset = sizeof(MODEMDEVCFGHDR);
constexpr size_t kDevConfigSettingsOffset = kDevConfigCommOffset + offsetof(COMMCONFIG, wcProviderData);
constexpr size_t kDevConfigSize = kDevConfigSettingsOffset + sizeof(MODEMSETTINGS);

/* What a blob says, checked: the header's size equals the blob's, the provider is a modem and
 * its settings lie inside the blob. */
struct CModemDevConfig
{
    MODEMDEVCFGHDR header{};
    COMMCONFIG comm{};
    MODEMSETTINGS settings{};
    size_t settingsOffset = kDevConfigSettingsOffset; // from the blob's start
};

/* A modem's configuration before anything was set: 115200 bits/s, 8 bits, no parity, one
 * stop bit, hardware flow control, error control and compression, 60 s to connect. */
QX_EXPORT std::vector<BYTE> DefaultModemDevConfig();
/* The blob read field by field; none when it is not a modem configuration we can use. */
QX_EXPORT std::optional<CModemDevConfig> ParseModemDevConfig(const BYTE* data, size_t size);

#endif
