// Registration of classes and type libraries in the registry store, and the class table
// behind a component library's exports.
#include "com/comserver.h"

#include "comregistry.h"

#include "base/trace.h"

#include <cstdio>
#include <cstring>

namespace {

using qxcom::ClsidKeyPath;
using qxcom::IsValidProgId;
using qxcom::ReadClassText;

// Creates the key under HKEY_CLASSES_ROOT if it is missing and writes text as REG_SZ; a null
// valueName writes the key's default value. The size passed includes the terminating NUL. The key
// is closed whether or not the write succeeded.
LONG SetText(const std::string& path, const char* valueName, const std::string& text)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_WRITE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    result = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            DWORD(text.size() + 1));
    RegCloseKey(key);
    return result;
}

LONG DeleteTree(const std::string& path)
{
    const LONG result = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
    // A missing key counts as deleted, so clearing before a write and unregistering twice both
    // succeed.
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

bool IsThreadingModel(const char* model)
{
    // The match is exact and case-sensitive; "apartment" is refused.
    static const char* const s_models[] = {"Apartment", "Free", "Both", "Neutral"};
    for (const char* known : s_models) {
        if (std::strcmp(model, known) == 0)
            return true;
    }
    return false;
}

bool HasControlCharacter(const char* text)
{
    for (; *text; ++text) {
        // The cast keeps bytes of 0x80 and above, such as UTF-8, from reading as negative and
        // being counted.
        if (static_cast<unsigned char>(*text) < 0x20)
            return true;
    }
    return false;
}

// An absolute path without control characters, resolved when the file exists.
bool UsableLibraryPath(const char* path, std::string& out)
{
    if (!path || path[0] != '/' || std::strlen(path) >= PATH_MAX || HasControlCharacter(path))
        return false;
    char resolved[PATH_MAX];
    // A path that resolves is stored with its links resolved; one that does not, for example a
    // file not yet installed, is stored as given.
    out = realpath(path, resolved) ? resolved : path;
    return true;
}

// Removes a ProgID key only while it still names this class.
LONG UnregisterProgId(REFCLSID clsid, const std::string& progId)
{
    // The loose check is used here, so any name that can be a key is considered; a name that
    // cannot is treated as nothing to remove.
    if (!IsValidProgId(progId, false))
        return ERROR_SUCCESS;
    std::string text;
    if (ReadClassText(progId + "\\CLSID", nullptr, text) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    std::optional<GUID> named = GuidFromString(text);
    // A ProgID that now names another class, or no readable GUID, is left in place and still
    // counts as success.
    if (!named || !IsEqualGUID(*named, clsid))
        return ERROR_SUCCESS;
    return DeleteTree(progId);
}

std::string VersionKeyPath(REFGUID libid, WORD major, WORD minor)
{
    char version[16];
    // The version is lowercase hex: major 1, minor 10 gives "1.a". Sixteen bytes hold two
    // four-digit WORDs, the dot and the NUL.
    std::snprintf(version, sizeof version, "%x.%x", unsigned(major), unsigned(minor));
    return "TypeLib\\" + GuidToString(libid) + "\\" + version;
}

} // namespace

HRESULT RegisterComClass(REFCLSID clsid, const char* progId, const char* versionIndependentProgId,
                         const char* description, const char* threadingModel, const char* libraryPath,
                         const GUID* typeLib)
{
    std::string path;
    // Every argument is checked before any write, so invalid input changes nothing in the store.
    if ((progId && !IsValidProgId(progId, true)) ||
        (versionIndependentProgId && !IsValidProgId(versionIndependentProgId, true)) ||
        (threadingModel && !IsThreadingModel(threadingModel)) ||
        (description && HasControlCharacter(description)) || !UsableLibraryPath(libraryPath, path))
        return E_INVALIDARG;
    const std::string desc = description ? description : "";
    const std::string clsidText = GuidToString(clsid);
    const std::string classKey = ClsidKeyPath(clsid);

    // The old class key is removed first, so values from an earlier registration, such as a
    // ThreadingModel no longer given, do not survive.
    LONG result = DeleteTree(classKey);
    // Each write runs only while every earlier step has succeeded; result keeps the first error.
    const auto step = [&](const std::string& key, const char* name, const std::string& text) {
        if (result == ERROR_SUCCESS)
            result = SetText(key, name, text);
    };
    step(classKey, nullptr, desc);
    step(classKey + "\\InprocServer32", nullptr, path);
    if (threadingModel)
        step(classKey + "\\InprocServer32", "ThreadingModel", threadingModel);
    if (progId)
        step(classKey + "\\ProgID", nullptr, progId);
    if (versionIndependentProgId)
        step(classKey + "\\VersionIndependentProgID", nullptr, versionIndependentProgId);
    if (typeLib)
        step(classKey + "\\TypeLib", nullptr, GuidToString(*typeLib));
    if (progId) {
        step(progId, nullptr, desc);
        step(std::string(progId) + "\\CLSID", nullptr, clsidText);
    }
    if (versionIndependentProgId) {
        step(versionIndependentProgId, nullptr, desc);
        step(std::string(versionIndependentProgId) + "\\CLSID", nullptr, clsidText);
        if (progId)
            step(std::string(versionIndependentProgId) + "\\CurVer", nullptr, progId);
    }
    // Any failure, including the first delete, is undone through UnregisterComClass. It removes
    // ProgID keys only while they still name this class, so another class's ProgIDs are kept.
    if (result != ERROR_SUCCESS) {
        Trace("com", "registering %s failed: %ld", clsidText.c_str(), long(result));
        UnregisterComClass(clsid, progId, versionIndependentProgId);
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT UnregisterComClass(REFCLSID clsid, const char* progId, const char* versionIndependentProgId)
{
    const std::string classKey = ClsidKeyPath(clsid);
    // ProgIDs not given are taken from the class key, so that none is left pointing at nothing.
    std::string versioned = progId ? progId : "";
    std::string independent = versionIndependentProgId ? versionIndependentProgId : "";
    // ReadClassText empties the string when the value is missing, so an absent name stays empty
    // and is skipped below.
    if (versioned.empty())
        ReadClassText(classKey + "\\ProgID", nullptr, versioned);
    if (independent.empty())
        ReadClassText(classKey + "\\VersionIndependentProgID", nullptr, independent);
    LONG result = ERROR_SUCCESS;
    // Both names are tried even after a failure. Only the first error is kept, and the class key
    // is deleted last, after the names were read from it.
    for (const std::string& name : {versioned, independent}) {
        if (!name.empty()) {
            const LONG one = UnregisterProgId(clsid, name);
            if (result == ERROR_SUCCESS)
                result = one;
        }
    }
    const LONG one = DeleteTree(classKey);
    if (result == ERROR_SUCCESS)
        result = one;
    return result == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT RegisterTypeLibEntry(REFGUID libid, WORD major, WORD minor, const char* helpText,
                             const char* libraryPath)
{
    std::string path;
    if (!UsableLibraryPath(libraryPath, path) || (helpText && HasControlCharacter(helpText)))
        return E_INVALIDARG;
    const std::string key = VersionKeyPath(libid, major, minor);
    LONG result = DeleteTree(key);
    if (result == ERROR_SUCCESS)
        result = SetText(key, nullptr, helpText ? helpText : "");
    // The library path goes under locale 0, in the "linux" subkey.
    if (result == ERROR_SUCCESS)
        result = SetText(key + "\\0\\linux", nullptr, path);
    if (result == ERROR_SUCCESS)
        result = SetText(key + "\\FLAGS", nullptr, "0");
    // The directory keeps its trailing slash: "/opt/qx/lib.so" gives "/opt/qx/". The path is
    // absolute, so rfind always finds a slash.
    if (result == ERROR_SUCCESS)
        result = SetText(key + "\\HELPDIR", nullptr, path.substr(0, path.rfind('/') + 1));
    if (result != ERROR_SUCCESS) {
        UnregisterTypeLibEntry(libid, major, minor);
        return TYPE_E_REGISTRYACCESS;
    }
    return S_OK;
}

HRESULT UnregisterTypeLibEntry(REFGUID libid, WORD major, WORD minor)
{
    LONG result = DeleteTree(VersionKeyPath(libid, major, minor));
    const std::string libKey = "TypeLib\\" + GuidToString(libid);
    HKEY key = nullptr;
    // The library's own key is removed only when no version keys remain. If it cannot be opened,
    // for example because it is already gone, the result stays a success.
    if (result == ERROR_SUCCESS &&
        RegOpenKeyExA(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD subKeys = 0;
        const LONG info = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
        if (info == ERROR_SUCCESS && subKeys == 0)
            result = DeleteTree(libKey);
    }
    return result == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT ComServerGetClassObject(std::span<const CComClassEntry> classes, REFCLSID clsid, REFIID iid,
                                void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    for (const CComClassEntry& entry : classes) {
        // The first entry with this CLSID decides; a later entry with the same CLSID is never
        // reached.
        if (entry.clsid && IsEqualCLSID(*entry.clsid, clsid))
            return entry.createFactory ? entry.createFactory(iid, object) : CLASS_E_CLASSNOTAVAILABLE;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServerRegister(std::span<const CComClassEntry> classes, const CComTypeLibEntry* typeLib,
                          const std::string& libraryPath)
{
    if (libraryPath.empty())
        return E_UNEXPECTED; // the library could not find its own path
    HRESULT hr = S_OK;
    // The type library is registered first, because each class's TypeLib value names it. If it
    // fails, no class is touched.
    if (typeLib && typeLib->libid)
        hr = RegisterTypeLibEntry(*typeLib->libid, typeLib->major, typeLib->minor, typeLib->helpText,
                                  libraryPath.c_str());
    // E_INVALIDARG passes through unchanged; any other failure becomes SELFREG_E_TYPELIB.
    if (FAILED(hr))
        return hr == E_INVALIDARG ? hr : SELFREG_E_TYPELIB;
    const GUID* libid = typeLib ? typeLib->libid : nullptr;
    for (const CComClassEntry& entry : classes) {
        if (!entry.clsid)
            continue;
        hr = RegisterComClass(*entry.clsid, entry.progId, entry.versionIndependentProgId, entry.description,
                              entry.threadingModel, libraryPath.c_str(), libid);
        if (FAILED(hr)) {
            // Half a registration would leave ProgIDs that lead nowhere.
            ComServerUnregister(classes, typeLib);
            return hr;
        }
    }
    return S_OK;
}

HRESULT ComServerUnregister(std::span<const CComClassEntry> classes, const CComTypeLibEntry* typeLib)
{
    HRESULT first = S_OK;
    // Every entry is attempted even after a failure, and the first failing HRESULT is the one
    // returned.
    for (const CComClassEntry& entry : classes) {
        if (!entry.clsid)
            continue;
        const HRESULT hr = UnregisterComClass(*entry.clsid, entry.progId, entry.versionIndependentProgId);
        if (SUCCEEDED(first))
            first = hr;
    }
    if (typeLib && typeLib->libid) {
        const HRESULT hr = UnregisterTypeLibEntry(*typeLib->libid, typeLib->major, typeLib->minor);
        if (SUCCEEDED(first))
            first = hr;
    }
    return first;
}
