// The W forms: UTF-16 names and string data over the A forms.
#include "registry/registry.h"

#include "base/textconv.h"
#include "registry/regfile.h"

#include <cstring>
#include <vector>

namespace {

// A null name gives an empty string, so the callers below test the original pointer again to keep
// null apart from "".
std::string Narrow(LPCWSTR text)
{
    return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

} // namespace

extern "C" {

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    std::string sub = Narrow(subKey);
    return RegOpenKeyExA(key, subKey ? sub.c_str() : nullptr, options, access, result);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR /*className*/, DWORD options,
                     REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    std::string sub = Narrow(subKey);
    // The class text is dropped here and null is passed in its place.
    return RegCreateKeyExA(key, subKey ? sub.c_str() : nullptr, reserved, nullptr, options, access, security,
                           result, disposition);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize)
{
    // Checked here because the A form is only ever called below with a dataSize of its own, so a
    // missing dataSize would otherwise pass unnoticed.
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    std::string name = Narrow(valueName);
    DWORD valueType = 0;
    DWORD size = 0;
    // Asks for the type and size only; the loop reads the data into a buffer of that size.
    LONG r = RegQueryValueExA(key, name.c_str(), nullptr, &valueType, nullptr, &size);
    std::vector<BYTE> bytes;
    // The value may grow between the two reads; read again until it fits.
    while (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
        bytes.resize(size);
        DWORD got = size;
        r = RegQueryValueExA(key, name.c_str(), nullptr, &valueType, bytes.data(), &got);
        if (r == ERROR_SUCCESS) {
            bytes.resize(got);
            break;
        }
        // On ERROR_MORE_DATA the A form left the size now needed in got, which becomes the next
        // buffer size; any other error ends the loop.
        size = got;
    }
    if (r != ERROR_SUCCESS)
        return r;
    if (type)
        *type = valueType;
    // String data becomes UTF-16, each unit stored as two bytes, low byte first, so the size
    // reported is in bytes of UTF-16: 5 units give 10 bytes.
    if (IsStringType(valueType)) {
        std::u16string wide =
            StringBytesToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        bytes.resize(wide.size() * 2);
        for (size_t i = 0; i < wide.size(); ++i) {
            bytes[2 * i] = BYTE(wide[i] & 0xFF);
            bytes[2 * i + 1] = BYTE(wide[i] >> 8);
        }
    }
    // With no dataSize only the type is reported; with dataSize but no data only the size.
    if (!dataSize)
        return ERROR_SUCCESS;
    DWORD room = *dataSize;
    *dataSize = DWORD(bytes.size());
    if (!data)
        return ERROR_SUCCESS;
    if (room < bytes.size())
        return ERROR_MORE_DATA;
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize)
{
    // The limit is checked against the UTF-16 byte count, before conversion.
    if ((!data && dataSize > 0) || dataSize > QX_REG_MAX_DATA)
        return ERROR_INVALID_PARAMETER;
    std::string name = Narrow(valueName);
    if (!IsStringType(type))
        return RegSetValueExA(key, name.c_str(), reserved, type, data, dataSize);
    // Bytes are taken in pairs, low byte first; an odd last byte is not read, so dataSize 7 gives
    // 3 units.
    std::u16string wide(dataSize / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    std::string text;
    if (!Utf16ToStringBytes(wide, text))
        return ERROR_INVALID_PARAMETER; // a lone surrogate stands for no bytes
    return RegSetValueExA(key, name.c_str(), reserved, type, reinterpret_cast<const BYTE*>(text.data()),
                          DWORD(text.size()));
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    std::string name = Narrow(valueName);
    return RegDeleteValueA(key, name.c_str());
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    std::string sub = Narrow(subKey);
    return RegDeleteKeyA(key, subKey ? sub.c_str() : nullptr);
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey)
{
    std::string sub = Narrow(subKey);
    return RegDeleteTreeA(key, subKey ? sub.c_str() : nullptr);
}

} // extern "C"
