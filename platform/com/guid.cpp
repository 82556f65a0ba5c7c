/*
 * Converts GUIDs to and from the braced text form. Writing goes through GuidToString, whose ASCII
 * text StringFromGUID2 widens and the allocating StringFrom functions reuse. Reading goes through
 * ParseGuid for both the narrow and the OLECHAR entries. The text gives Data1, Data2 and Data3 as
 * numbers, most significant digit first, and Data4 byte by byte.
 */
#include "com/guid.h"

#include "com/objbase.h"
#include "com/unknwn.h"

#include "base/textconv.h"

#include <cstdio>
#include <cstring>

namespace {

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}": 38 characters, nothing before or after.
template <class Char> bool ParseGuid(const Char* text, size_t length, GUID& out)
{
    if (length != QX_GUID_TEXT_LENGTH || text[0] != '{' || text[37] != '}')
        return false;
    BYTE bytes[16];
    size_t at = 1;
    for (int i = 0; i < 16; ++i) {
        // Before bytes 4, 6, 8 and 10 the next character must be a dash; these sit at positions 9,
        // 14, 19 and 24.
        if (at == 9 || at == 14 || at == 19 || at == 24) {
            if (text[at] != '-')
                return false;
            ++at;
        }
        const int hi = HexValue(char16_t(text[at]));
        const int lo = HexValue(char16_t(text[at + 1]));
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = BYTE(hi << 4 | lo);
        at += 2;
    }
    // Example: "{00020400-0000-0000-C000-000000000046}" gives Data1 0x00020400, Data2 and Data3
    // zero, and Data4 starting 0xC0, the value of IID_IDispatch.
    out.Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    out.Data2 = WORD(bytes[4] << 8 | bytes[5]);
    out.Data3 = WORD(bytes[6] << 8 | bytes[7]);
    std::memcpy(out.Data4, bytes + 8, 8);
    return true;
}

size_t Length16(LPCOLESTR text)
{
    size_t n = 0;
    // Stops at 39, one past the only length ParseGuid accepts, so a longer text is read no further
    // and still fails.
    while (text[n] && n <= QX_GUID_TEXT_LENGTH)
        ++n;
    return n;
}

HRESULT StringFromGuidAlloc(REFGUID guid, LPOLESTR* text)
{
    if (!text)
        return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
    if (!*text)
        return E_OUTOFMEMORY;
    StringFromGUID2(guid, *text, CHARS_IN_GUID);
    return S_OK;
}

} // namespace

std::string GuidToString(REFGUID guid)
{
    char text[CHARS_IN_GUID + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3), guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                  guid.Data4[7]);
    return text;
}

std::optional<GUID> GuidFromString(std::string_view text)
{
    GUID guid;
    if (!ParseGuid(text.data(), text.size(), guid))
        return std::nullopt;
    return guid;
}

extern "C" {

int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity)
{
    if (!text || capacity < CHARS_IN_GUID)
        return 0;
    const std::string ascii = GuidToString(guid);
    for (size_t i = 0; i < ascii.size(); ++i)
        text[i] = OLECHAR(ascii[i]);
    text[ascii.size()] = 0;
    return CHARS_IN_GUID;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text)
{
    return StringFromGuidAlloc(clsid, text);
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text)
{
    return StringFromGuidAlloc(iid, text);
}

HRESULT IIDFromString(LPCOLESTR text, LPIID out)
{
    if (!text || !out)
        return E_INVALIDARG;
    // ParseGuid writes out only on success, so a failure sets GUID_NULL here.
    if (!ParseGuid(text, Length16(text), *out)) {
        *out = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out)
{
    if (!text || !out)
        return E_INVALIDARG;
    if (ParseGuid(text, Length16(text), *out))
        return S_OK;
    // Only text that does not open with a brace is tried as a ProgID, so a malformed braced GUID
    // fails rather than being looked up.
    if (text[0] != u'{' && SUCCEEDED(CLSIDFromProgID(text, out)))
        return S_OK;
    *out = GUID_NULL;
    return CO_E_CLASSSTRING;
}

} // extern "C"
