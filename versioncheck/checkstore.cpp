// The version checker's registry keys.
#include "checkstore.h"

#include "registry/registry.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace durnok {

namespace {

// CookieKeyPath replaces the "%s" with the escaped product name by a string replace; no formatting
// function reads this text.
constexpr const char* kCookiesKeyFormat = "Software\\Quillmark\\VersionChecker\\%s\\Cookies";
// Server paths longer than this are not file names.
constexpr DWORD kMaxServerPath = 4096;

// Owns one open key and closes it on destruction, so every return path releases it. It cannot be
// copied, so the key is closed only once. operator& hands out the handle's address so that the
// registry calls can fill it in.
class CKey
{
public:
    CKey() = default;
    ~CKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    CKey(const CKey&) = delete;
    CKey& operator=(const CKey&) = delete;
    PHKEY operator&() { return &m_key; }
    operator HKEY() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// A text value of any length up to maxBytes, cut at its first zero. Not text: ERROR_INVALID_DATA.
LONG ReadText(HKEY key, const char* name, DWORD maxBytes, std::string& text)
{
    text.clear();
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and learns only the value's type and size.
    LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS)
        return result;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    if (size > maxBytes)
        return ERROR_MORE_DATA;
    // One extra zeroed byte makes sure a value stored without a terminator still ends in zero.
    std::vector<BYTE> data(size + 1, 0);
    result = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    if (result != ERROR_SUCCESS)
        return result;
    const char* start = reinterpret_cast<const char*>(data.data());
    // Bounded by both the size reported and the buffer, then cut at the first zero, so the
    // terminator and anything behind it are dropped.
    text.assign(start, strnlen(start, std::min<size_t>(size, data.size())));
    return ERROR_SUCCESS;
}

bool CookieKeyPath(std::string_view product, std::string& path)
{
    const std::string name = EscapeRegistryName(product);
    // An empty product name, or one whose escaped form is too long for a key name, gets no path.
    if (name.empty() || name.size() > QX_REG_MAX_KEY_NAME)
        return false;
    path = kCookiesKeyFormat;
    path.replace(path.find("%s"), 2, name);
    return true;
}

} // namespace

std::string EscapeRegistryName(std::string_view name)
{
    static const char s_hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Each such byte becomes '%' and two upper-case hex digits, so "a\\b" becomes "a%5Cb".
        // Escaping '%' as well keeps the mapping one-to-one: a literal "%5C" in a name becomes
        // "%255C".
        if (c == '\\' || c == '%' || byte < 0x20 || byte == 0x7F) {
            out += '%';
            out += s_hex[byte >> 4];
            out += s_hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string ReadInstalledVersion(std::string_view product)
{
    CKey key;
    std::string version;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kVersionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return version;
    // The product's escaped name is the value name. On any failure the result is empty, never
    // partial text.
    if (ReadText(key, EscapeRegistryName(product).c_str(), QX_REG_MAX_DATA, version) != ERROR_SUCCESS)
        version.clear();
    return version;
}

HRESULT WriteCheckCookie(std::string_view product, std::string_view host, std::string_view version)
{
    std::string path;
    if (!CookieKeyPath(product, path))
        return E_INVALIDARG;
    CKey key;
    // Creates the cookie key when it is missing.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const std::string value(version);
    // The byte count includes the terminating zero, as REG_SZ data expects. The escaped host is
    // the value name.
    if (RegSetValueExA(key, EscapeRegistryName(host).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD(value.size() + 1)) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

bool ReadCheckCookie(std::string_view product, std::string_view host, std::string& version)
{
    version.clear();
    std::string path;
    CKey key;
    if (!CookieKeyPath(product, path) ||
        RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    return ReadText(key, EscapeRegistryName(host).c_str(), QX_REG_MAX_DATA, version) == ERROR_SUCCESS;
}

EServerLookup ReadClassServerPath(const std::string& clsidText, std::string& path)
{
    path.clear();
    const std::string classKey = "CLSID\\" + clsidText;
    CKey key;
    LONG result =
        RegOpenKeyExA(HKEY_CLASSES_ROOT, (classKey + "\\InProcServer32").c_str(), 0, KEY_READ, &key);
    // Only a missing InprocServer32 key falls back to LocalServer32; any other open error gives
    // Unreadable.
    if (result == ERROR_FILE_NOT_FOUND) {
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (classKey + "\\LocalServer32").c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return EServerLookup::NoServer;
    } else if (result != ERROR_SUCCESS) {
        return EServerLookup::Unreadable;
    }
    // A null value name reads the key's default value.
    if (ReadText(key, nullptr, kMaxServerPath, path) != ERROR_SUCCESS) {
        path.clear();
        return EServerLookup::NoServer;
    }
    // A program's command line: the switches after the program's name go.
    for (size_t at = 0; at + 4 < path.size(); ++at) {
        if (strncasecmp(path.c_str() + at, ".exe", 4) == 0) {
            path.resize(at + 4);
            break;
        }
    }
    return EServerLookup::Found;
}

} // namespace durnok
