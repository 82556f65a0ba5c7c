/*
 * Reads and checks text values from the class registry store, and builds and validates the key
 * names used with it. ReadClassText asks for the value's size first, then reads it, returning
 * ERROR_INVALID_DATA for anything that is not clean text. IsValidProgId has a strict form for
 * names being registered and a loose form for any name that can serve as a key.
 */
#include "comregistry.h"

#include <vector>

namespace qxcom {

LONG ReadClassText(const std::string& path, const char* valueName, std::string& out)
{
    out.clear();
    HKEY key = nullptr;
    LONG result = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS)
        return result;
    DWORD type = 0;
    DWORD size = 0;
    result = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    // The size includes the terminating NUL, so text of exactly kMaxClassText characters still
    // passes.
    if (result == ERROR_SUCCESS && (type != REG_SZ || size > kMaxClassText + 1))
        result = ERROR_INVALID_DATA;
    // One byte more than reported, so the buffer is never empty when the size is 0.
    std::vector<char> data(size + 1, '\0');
    if (result == ERROR_SUCCESS)
        result =
            RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(key);
    if (result == ERROR_MORE_DATA) // changed by another process in between: read it on the next call
        result = ERROR_INVALID_DATA;
    if (result != ERROR_SUCCESS)
        return result;
    std::string text(data.data(), size);
    // Trailing NULs are dropped. A NUL left inside, as in "a\0b", means the value is not one
    // string.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    if (text.find('\0') != std::string::npos)
        return ERROR_INVALID_DATA;
    out = std::move(text);
    return ERROR_SUCCESS;
}

std::string ClsidKeyPath(REFCLSID clsid)
{
    return "CLSID\\" + GuidToString(clsid);
}

bool IsValidProgId(std::string_view progId, bool strict)
{
    if (progId.empty())
        return false;
    if (strict) {
        const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        // Strict form: at most 39 characters, starting with a letter, using only letters, digits,
        // '.' and '_'. "Qx.Document.1" passes; "1Doc" and "Qx-Doc" fail.
        if (progId.size() > 39 || !letter(progId[0]))
            return false;
        for (char c : progId) {
            if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_')
                return false;
        }
        return true;
    }
    if (progId.size() > QX_REG_MAX_KEY_NAME)
        return false;
    for (char c : progId) {
        // A backslash would split the name into nested keys.
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

} // namespace qxcom
