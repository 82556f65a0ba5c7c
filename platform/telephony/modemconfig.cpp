/*
 * Reads the modems of the registry store, checks each one and writes a modem's device
 * configuration back. ReadModemConfigs walks the subkeys of QX_MODEMS_KEY and reads each value
 * through the Query helpers into a CModemConfigValues. It hands that to CheckModemConfig and keeps
 * only the modems that pass, traced otherwise. The helpers return nullopt only for an absent
 * value; a value that is present but unreadable or of the wrong type comes back as an empty value
 * of its kind, so it is never mistaken for absent.
 */
#include "telephony/modemconfig.h"

#include "telephony/devconfig.h"
#include "telephony/dialstring.h"

#include "base/trace.h"
#include "registry/registry.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

bool IsPrintableAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// "COMn", n from 1 to 256 without leading zeros.
bool IsComName(const std::string& text)
{
    // A length of 4 to 6 allows one to three digits, and a '0' right after "COM" refuses leading
    // zeros; the prefix match ignores case. Examples: "COM0" is refused at once, and "com257"
    // parses to 257 and fails the range.
    if (text.size() < 4 || text.size() > 6 || strncasecmp(text.c_str(), "COM", 3) != 0 || text[3] == '0')
        return false;
    unsigned n = 0;
    for (size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        n = n * 10 + unsigned(text[i] - '0');
    }
    return n >= 1 && n <= 256;
}

bool IsDevicePath(const std::string& text)
{
    // "/dev/ttyS0" passes, while "/dev/../x" and "/dev/." are refused.
    if (text.size() < 2 || text.size() > 255 || text[0] != '/' || !IsPrintableAscii(text))
        return false;
    // No step outside the path as written.
    return text.find("/../") == std::string::npos && text.find("/./") == std::string::npos &&
           !text.ends_with("/..") && !text.ends_with("/.");
}

bool ParsePermanentId(const std::string& key, DWORD& id)
{
    // At most 10 digits keeps n well inside uint64_t. Refusing a leading zero gives each id one
    // spelling, so distinct key names give distinct ids: "007" is refused. "2147483648" has 10
    // digits but fails the upper bound.
    if (key.empty() || key.size() > 10 || key[0] == '0')
        return false;
    uint64_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + uint64_t(c - '0');
    }
    if (n < 1 || n > 0x7FFFFFFF)
        return false;
    id = DWORD(n);
    return true;
}

std::optional<std::vector<BYTE>> QueryBytes(HKEY key, const char* name, DWORD wantedType, DWORD maxSize)
{
    DWORD type = 0;
    DWORD size = 0;
    // Asks for the size only, with no buffer.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The read is capped at maxSize. A larger value, for example 5000 bytes with a cap of 1024,
    // does not fit the 1024 bytes offered, so the second query fails and the value comes back
    // empty.
    std::vector<BYTE> data(std::min(size, maxSize) + 2, 0);
    DWORD got = DWORD(data.size() - 2);
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, data.data(), &got);
    if (rc != ERROR_SUCCESS || type != wantedType) {
        // Present but unreadable or of another type: kept as an empty value of its kind, so
        // that the check refuses it rather than taking it for absent.
        return std::vector<BYTE>{};
    }
    // Keeps only the bytes actually read.
    data.resize(got);
    return data;
}

std::optional<std::string> QueryString(HKEY key, const char* name)
{
    auto bytes = QueryBytes(key, name, REG_SZ, 1024);
    if (!bytes)
        return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    // Cuts at the first NUL, so "COM3\0" gives "COM3". strnlen is bounded by the size, so a value
    // stored without a NUL keeps all of its bytes.
    return text.substr(0, strnlen(text.c_str(), text.size()));
}

std::optional<std::vector<std::string>> QueryMultiString(HKEY key, const char* name)
{
    auto bytes = QueryBytes(key, name, REG_MULTI_SZ, 16384);
    if (!bytes)
        return std::nullopt;
    std::vector<std::string> list;
    std::string current;
    for (BYTE b : *bytes) {
        if (b == 0) {
            // An empty entry ends the list: "a\0b\0\0x" gives {"a", "b"}.
            if (current.empty())
                break;
            list.push_back(current);
            current.clear();
        } else {
            current += char(b);
        }
    }
    // Keeps a last entry that has no terminating NUL.
    if (!current.empty())
        list.push_back(current);
    return list;
}

std::optional<DWORD> QueryDword(HKEY key, const char* name)
{
    auto bytes = QueryBytes(key, name, REG_DWORD, 4);
    if (!bytes)
        return std::nullopt;
    // Both a shorter value and one longer than 4 bytes (whose read fails and comes back empty)
    // reach this line.
    if (bytes->size() != 4)
        return DWORD(0); // refused by the range check
    DWORD value;
    std::memcpy(&value, bytes->data(), 4);
    return value;
}

} // namespace

bool CheckModemConfig(const CModemConfigValues& values, CModemConfig& out, std::string& why)
{
    // Starting from the defaults means that absent values keep an escape guard of 1000 ms and
    // unrestricted callers.
    out = CModemConfig{};
    if (!ParsePermanentId(values.keyName, out.permanentId)) {
        why = "the key's name is not a permanent id (1 to 2147483647)";
        return false;
    }
    if (!values.device || !(IsComName(*values.device) || IsDevicePath(*values.device))) {
        why = "\"Device\" is missing or neither COMn nor an absolute device path";
        return false;
    }
    out.device = *values.device;
    if (values.name) {
        // Bytes at or above 0x20, including non-ASCII ones, are allowed.
        if (values.name->empty() || values.name->size() > kMaxModemName ||
            std::any_of(values.name->begin(), values.name->end(),
                        [](char c) { return (unsigned char)c < 0x20; })) {
            why = "\"Name\" is empty, longer than 63 bytes or holds control characters";
            return false;
        }
        out.name = *values.name;
    } else {
        // For example, key "5" gives "Modem 5".
        out.name = "Modem " + values.keyName;
    }
    if (values.initString) {
        const std::string& init = *values.initString;
        // An empty InitString is accepted and stored empty. Any other must start with "AT" in
        // either case.
        if (!init.empty() && (init.size() > kMaxInitString || !IsPrintableAscii(init) ||
                              strncasecmp(init.c_str(), "AT", 2) != 0)) {
            why = "\"InitString\" is not one AT command line of printable characters (at most 60)";
            return false;
        }
        out.initString = init;
    }
    if (values.acceptedCallers) {
        // Presence alone restricts, so an empty list, or one whose entries are all left out,
        // leaves no caller accepted.
        out.callersRestricted = true;
        for (const std::string& caller : *values.acceptedCallers) {
            const std::string form = CallerIdForm(caller);
            // An entry is kept only when its caller id form is non-empty, at most 32 bytes long
            // and as long as the dialable form of the same text.
            if (form.empty() || form.size() > kMaxCallerId || form.size() != DialableForm(caller).size()) {
                Trace("telephony", "modem %s: accepted caller '%.40s' is not a number; left out",
                      values.keyName.c_str(), caller.c_str());
                continue;
            }
            out.acceptedCallers.push_back(form);
        }
    }
    if (values.escapeGuardMs) {
        // Both bounds are inclusive.
        if (*values.escapeGuardMs < 20 || *values.escapeGuardMs > 2550) {
            why = "\"EscapeGuardTime\" is outside 20-2550 ms";
            return false;
        }
        out.escapeGuardMs = *values.escapeGuardMs;
    }
    // Starting from the default means stored bytes that ParseModemDevConfig refuses are replaced
    // rather than kept.
    out.devConfig = DefaultModemDevConfig();
    if (values.devConfig) {
        if (ParseModemDevConfig(values.devConfig->data(), values.devConfig->size()))
            out.devConfig = *values.devConfig;
        else
            Trace("telephony", "modem %s: stored device configuration unusable; the default is used",
                  values.keyName.c_str());
    }
    return true;
}

std::vector<CModemConfig> ReadModemConfigs()
{
    std::vector<CModemConfig> modems;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QX_MODEMS_KEY, 0, KEY_READ, &root) != ERROR_SUCCESS)
        return modems;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Reset on each pass because the call overwrites it with the length written.
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(root, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY key = nullptr;
        // A subkey that cannot be opened is skipped without a trace.
        if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        CModemConfigValues values;
        values.keyName = name;
        values.name = QueryString(key, "Name");
        values.device = QueryString(key, "Device");
        values.initString = QueryString(key, "InitString");
        values.acceptedCallers = QueryMultiString(key, "AcceptedCallers");
        values.escapeGuardMs = QueryDword(key, "EscapeGuardTime");
        values.devConfig = QueryBytes(key, "DevConfig", REG_BINARY, 4096);
        // Closed before the check because every value has already been copied out.
        RegCloseKey(key);
        CModemConfig config;
        std::string why;
        if (CheckModemConfig(values, config, why))
            modems.push_back(std::move(config));
        else
            Trace("telephony", "modem '%.40s' left out: %s", name, why.c_str());
    }
    RegCloseKey(root);
    // Enumeration order is not by id, so the list is sorted here; ids are unique, as shown at
    // ParsePermanentId.
    std::sort(modems.begin(), modems.end(),
              [](const CModemConfig& a, const CModemConfig& b) { return a.permanentId < b.permanentId; });
    return modems;
}

bool WriteModemDevConfig(DWORD permanentId, const std::vector<BYTE>& config)
{
    // The key name is the decimal id, the same form ReadModemConfigs accepts: id 12 gives
    // "...\\Modems\\12".
    const std::string path = std::string(QX_MODEMS_KEY) + "\\" + std::to_string(permanentId);
    HKEY key = nullptr;
    // Opens an existing key only, so an id with no key in the store returns false.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return false;
    // The bytes are stored as given; they are parsed only when read back.
    const LONG rc = RegSetValueExA(key, "DevConfig", 0, REG_BINARY, config.data(), DWORD(config.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}
