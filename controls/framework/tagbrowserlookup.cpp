// Where the tag browser of a device type is found (tagbrowserlookup.h).
#include "framework/tagbrowserlookup.h"

#include "registry.h"

#include "com/objbase.h"
#include "registry/registry.h"

#include <optional>
#include <string>
#include <utility>

namespace {

constexpr char kTagBrowsersKey[] = "Quillmark.TagBrowsers\\";
constexpr char kDefaultDeviceType[] = "Quorix";
constexpr char kStationFilePattern[] = "*.quorix";
constexpr size_t kMaxDeviceTypeLength = 32;

TagBrowserFactory g_tagBrowserFactory;

} // namespace

CString GetTagBrowserProgID(const CString& deviceType)
{
    CRegistry registry;
    CString progId;
    // A type holding a key separator would reach another key than its own.
    if (deviceType.Find('\\') < 0 && registry.Connect(HKEY_CLASSES_ROOT) &&
        registry.Open(CString(kTagBrowsersKey) + deviceType, KEY_READ) && registry.QueryValue("", progId) &&
        !progId.IsEmpty())
        return progId;
    if (deviceType.CompareNoCase(kDefaultDeviceType) == 0)
        return "Dellora.TagBrowser";
    return CString();
}

BOOL GetTagBrowserDeviceTypes(std::vector<CString>& types)
{
    const size_t before = types.size();
    CRegistry registry;
    if (registry.Connect(HKEY_CLASSES_ROOT) && registry.Open(kTagBrowsersKey, KEY_READ)) {
        CString name;
        CString className;
        for (DWORD index = 0; registry.EnumerateKeys(index, name, className); ++index)
            types.push_back(name);
    }
    if (types.size() == before)
        types.push_back(kDefaultDeviceType);
    return TRUE;
}

CString ExpandStationFileFilter(const CString& filter)
{
    std::vector<CString> types;
    GetTagBrowserDeviceTypes(types);
    std::string patterns;
    for (const CString& type : types) {
        if (!patterns.empty())
            patterns += ';';
        patterns += "*.";
        patterns += type.GetString();
    }
    CString text = filter;
    text.Replace(kStationFilePattern, patterns.c_str());
    return text;
}

CString StationFileDeviceType(const CString& stationFile)
{
    const std::string& path = stationFile.Str();
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return CString();
    const std::string type = name.substr(dot + 1);
    if (type.size() > kMaxDeviceTypeLength)
        return CString();
    for (char c : type) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain)
            return CString();
    }
    return CString(type.c_str());
}

HRESULT CreateTagBrowserObject(IUnknown** object, const CString& progId, IUnknown* outer, DWORD)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (g_tagBrowserFactory)
        return g_tagBrowserFactory(progId, object);
    // The administrator's key may name the component by its class id as well as by a ProgID.
    CLSID clsid{};
    if (!progId.IsEmpty() && progId[0] == '{') {
        const std::optional<GUID> classId = GuidFromString(progId.Str());
        if (!classId)
            return CO_E_CLASSSTRING;
        clsid = *classId;
    } else if (const HRESULT hr = CLSIDFromProgID(progId.GetString(), &clsid); FAILED(hr)) {
        return hr;
    }
    // The component reads files a form names: it runs in this process, never as a server the
    // registry could name elsewhere.
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(object));
}

void SetTagBrowserFactoryForTesting(TagBrowserFactory factory)
{
    g_tagBrowserFactory = std::move(factory);
}

HRESULT CreateStationFileBrowser(const CString& stationFile, IUnknown** component, CString* why)
{
    auto fail = [&](HRESULT hr, const CString& text) {
        if (why)
            *why = text;
        return hr;
    };
    if (!component)
        return E_POINTER;
    *component = nullptr;
    const CString type = StationFileDeviceType(stationFile);
    if (type.IsEmpty())
        return fail(S_FALSE, "no device type in the station file's name");
    // The form names only the file, and its type is a plain word: the class made is the one the
    // administrator registered for that type, by ProgID or by class id.
    const CString progId = GetTagBrowserProgID(type);
    if (progId.IsEmpty())
        return fail(S_FALSE, "no tag browser for the device type " + type);
    IUnknown* made = nullptr;
    const HRESULT hr = CreateTagBrowserObject(&made, progId, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !made) {
        if (made)
            made->Release();
        const bool registered = hr != REGDB_E_CLASSNOTREG && hr != CO_E_CLASSSTRING;
        return fail(FAILED(hr) ? hr : E_FAIL,
                    "the tag browser " + progId +
                        (registered ? " could not be created" : " is not registered"));
    }
    *component = made;
    return S_OK;
}
