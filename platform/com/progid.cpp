/*
 * Maps between ProgIDs and class ids through the class registry helpers in comregistry.h: a
 * ProgID's "CLSID" key holds the class id as text, and a class key's "ProgID" key holds the name.
 * The narrow CLSIDFromProgID does the lookup, and the wide one converts UTF-16 to UTF-8 and
 * forwards to it. ProgIDFromCLSID hands back the name in CoTaskMemAlloc memory, which the caller
 * frees with CoTaskMemFree.
 */
#include "com/objbase.h"

#include "comregistry.h"

#include "base/textconv.h"

#include <cstring>

HRESULT CLSIDFromProgID(const char* progId, LPCLSID clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    *clsid = CLSID_NULL;
    // The ProgID becomes a key path: one that could name another key is not looked up.
    if (!qxcom::IsValidProgId(progId, false))
        return CO_E_CLASSSTRING;
    std::string text;
    const LONG read = qxcom::ReadClassText(std::string(progId) + "\\CLSID", nullptr, text);
    // A missing key or unreadable data both mean no such class, unlike a store that cannot be read
    // at all.
    if (read == ERROR_FILE_NOT_FOUND || read == ERROR_INVALID_DATA)
        return CO_E_CLASSSTRING;
    if (read != ERROR_SUCCESS)
        return REGDB_E_READREGDB; // the store could not be read: not the same as no such class
    std::optional<GUID> guid = GuidFromString(text);
    if (!guid)
        return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

// Empty both when the class has no ProgID and when the read fails; callers cannot tell these
// apart.
std::string ProgIdOfClsid(REFCLSID clsid)
{
    std::string text;
    if (qxcom::ReadClassText(qxcom::ClsidKeyPath(clsid) + "\\ProgID", nullptr, text) != ERROR_SUCCESS)
        return {};
    return text;
}

extern "C" {

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    return CLSIDFromProgID(Utf16ToUtf8(progId).c_str(), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (!progId)
        return E_INVALIDARG;
    *progId = nullptr;
    std::string text;
    const LONG read = qxcom::ReadClassText(qxcom::ClsidKeyPath(clsid) + "\\ProgID", nullptr, text);
    // Not-found and invalid data are not store failures; they go on to the empty-text check below.
    if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND && read != ERROR_INVALID_DATA)
        return REGDB_E_READREGDB;
    if (text.empty())
        return REGDB_E_CLASSNOTREG;
    const std::u16string wide = Utf8ToUtf16(text);
    *progId = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!*progId)
        return E_OUTOFMEMORY;
    std::memcpy(*progId, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return S_OK;
}

} // extern "C"
