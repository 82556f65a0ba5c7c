/* The modems of the machine, from the registry store:
 *
 *   [HKEY_LOCAL_MACHINE\Software\Quorix\Telephony\Modems\<permanent id>]
 *   "Name"="Line modem"              the line name (default "Modem <id>")
 *   "Device"="COM3"                  "COMn" or an absolute device path (required)
 *   "InitString"="AT&F"              sent after the fixed set-up (optional)
 *   "AcceptedCallers"=hex(7):...     REG_MULTI_SZ of caller ids; present: only they are answered
 *   "EscapeGuardTime"=dword:...      ms of silence around "+++" (20-2550, default 1000)
 *   "DevConfig"=hex:...              the device configuration (devconfig.h), written by the layer
 *
 * The key's name is the permanent line id: decimal, 1 to 2147483647. Every value is outside
 * input and checked; a modem whose key or values break the rules is left out and traced. */
#ifndef QX_TELEPHONY_MODEMCONFIG_H
#define QX_TELEPHONY_MODEMCONFIG_H

#include "base/wintypes.h"

#include <optional>
#include <string>
#include <vector>

#define QX_MODEMS_KEY "Software\\Quorix\\Telephony\\Modems"

constexpr size_t kMaxModemName = 63;
constexpr size_t kMaxInitString = 60;
constexpr size_t kMaxCallerId = 32;
constexpr DWORD kDefaultEscapeGuardMs = 1000;

/* A modem's values as the store gave them (absent values empty). */
struct CModemConfigValues
{
    std::string keyName;
    std::optional<std::string> name;
    std::optional<std::string> device;
    std::optional<std::string> initString;
    std::optional<std::vector<std::string>> acceptedCallers;
    std::optional<DWORD> escapeGuardMs;
    std::optional<std::vector<BYTE>> devConfig;
};

struct CModemConfig
{
    DWORD permanentId = 0;
    std::string name;
    std::string device;
    std::string initString;
    bool callersRestricted = false;           // "AcceptedCallers" present: only those in the list
    std::vector<std::string> acceptedCallers; // in caller id form
    DWORD escapeGuardMs = kDefaultEscapeGuardMs;
    std::vector<BYTE> devConfig; // a usable configuration (the default when none is stored)
};

/* False with the reason for values that cannot make a modem. Callers that are not numbers are
 * left out of the list (traced), which only narrows it. */
QX_EXPORT bool CheckModemConfig(const CModemConfigValues& values, CModemConfig& out, std::string& why);
/* The modems of the store now, by permanent id. */
QX_EXPORT std::vector<CModemConfig> ReadModemConfigs();
/* Stores a modem's device configuration; false when the store refuses. */
QX_EXPORT bool WriteModemDevConfig(DWORD permanentId, const std::vector<BYTE>& config);

#endif
