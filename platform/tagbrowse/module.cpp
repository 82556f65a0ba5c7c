// The library's exports: the stand-in browser's class, and the device type "Quorix" that names
// it under Quillmark.TagBrowsers.
#include "browser.h"

#include "com/comserver.h"
#include "registry/registry.h"

#include <cstring>

namespace {

// Serves one COM class from a single class table that DllGetClassObject searches and both
// registration calls walk. Registering adds the class, then sets the device type's key to this
// ProgID, and removes the class again if that key cannot be written. Unregistering deletes the key
// only while it still names this ProgID, then unregisters the class whatever that check found.
const CComClassEntry s_classes[] = {
    {&CLSID_QuorixTagBrowser, QX_TAGBROWSER_PROGID ".1", QX_TAGBROWSER_PROGID, "Quorix Tag Browser", "Both",
     &CComClassFactory<tagbrowse::CTagBrowser>::Create},
};

constexpr const char* kDeviceTypeKey = QX_TAGBROWSERS_KEY "\\Quorix";

// The device type's key names our ProgID; a key another component has since taken is left to it.
bool DeviceTypeIsOurs()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kDeviceTypeKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char value[256] = {};
    // One byte short of the buffer, so the zeroed last byte still ends the string when the stored
    // value fills the space without its own terminator.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    // A missing default value, a value of another type or another ProgID all count as not ours.
    return result == ERROR_SUCCESS && type == REG_SZ && std::strcmp(value, QX_TAGBROWSER_PROGID) == 0;
}

} // namespace

extern "C" QX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    return ComServerGetClassObject(s_classes, clsid, iid, object);
}

extern "C" QX_EXPORT HRESULT DllCanUnloadNow(void)
{
    return g_comModule.CanUnloadNow();
}

extern "C" QX_EXPORT HRESULT DllRegisterServer(void)
{
    HRESULT hr = ComServerRegister(s_classes, nullptr, ComModulePath());
    if (FAILED(hr))
        return hr;
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_CLASSES_ROOT, kDeviceTypeKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_WRITE, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        result = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(QX_TAGBROWSER_PROGID),
                                DWORD(std::strlen(QX_TAGBROWSER_PROGID) + 1));
        RegCloseKey(key);
    }
    // Reached with the failure of either the create or the set; the class registered above is
    // removed so that no half registration stays.
    if (result != ERROR_SUCCESS) {
        ComServerUnregister(s_classes, nullptr);
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

extern "C" QX_EXPORT HRESULT DllUnregisterServer(void)
{
    if (DeviceTypeIsOurs())
        RegDeleteTreeA(HKEY_CLASSES_ROOT, kDeviceTypeKey);
    return ComServerUnregister(s_classes, nullptr);
}
