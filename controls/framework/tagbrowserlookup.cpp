// Where the tag browser of a device type is found (tagbrowserlookup.h).
#include "framework/tagbrowserlookup.h"

#include "registry.h"

#include "registry/registry.h"

namespace {

constexpr char kTagBrowsersKey[] = "Quillmark.TagBrowsers\\";
constexpr char kDefaultDeviceType[] = "Quorix";
constexpr char kStationFilePattern[] = "*.quorix";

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
