// The library's exports: the class table and the registration of the component.
//
// Unregistering keeps the installed product versions: they live under the component's own
// ProgID key (Quillmark.VersionChecker\Versions) but are the products' installations', so a
// new registration of the component finds them again.
#include "checkstore.h"
#include "versionchecker.h"

#include "com/comserver.h"
#include "registry/registry.h"

#include <vector>

namespace {

// The one class is registered under a numbered ProgID and a version-independent one, with the
// apartment threading model.
const CComClassEntry s_classes[] = {
    {&CLSID_VersionChecker, DURNOK_VERSIONCHECKER_PROGID ".1", DURNOK_VERSIONCHECKER_PROGID,
     "VersionChecker Class", "Apartment", &CComClassFactory<durnok::CVersionChecker>::Create},
};

const CComTypeLibEntry s_typeLib = {&LIBID_DURNOKLib, 1, 0, "Durnok 1.0 Type Library"};

// Each value is kept as its raw type and bytes, so a value of any type is written back unchanged.
struct SSavedValue
{
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

std::vector<SSavedValue> SaveProductVersions()
{
    std::vector<SSavedValue> saved;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, durnok::kVersionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return saved;
    // Enumeration stops at the first failure, which includes running out of values.
    for (DWORD index = 0;; ++index) {
        std::vector<char> name(QX_REG_MAX_VALUE_NAME + 1);
        DWORD nameSize = DWORD(name.size());
        DWORD type = 0;
        DWORD size = 0;
        // A null data pointer asks only for the value's type and size, which then sizes the
        // buffer.
        if (RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            break;
        // nameSize is what RegEnumValueA reported, which does not count the terminator.
        SSavedValue value{std::string(name.data(), nameSize), type, std::vector<BYTE>(size)};
        // A value that cannot be read is left out, and the buffer is cut to the size actually
        // returned.
        if (RegQueryValueExA(key, value.name.c_str(), nullptr, &value.type, value.data.data(), &size) ==
            ERROR_SUCCESS) {
            value.data.resize(size);
            saved.push_back(std::move(value));
        }
    }
    RegCloseKey(key);
    return saved;
}

void RestoreProductVersions(const std::vector<SSavedValue>& saved)
{
    // With nothing saved, the key is not created again, so unregistering leaves no empty Versions
    // key behind.
    if (saved.empty())
        return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, durnok::kVersionsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    for (const SSavedValue& value : saved)
        RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(), DWORD(value.data.size()));
    RegCloseKey(key);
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
    return ComServerRegister(s_classes, &s_typeLib, ComModulePath());
}

extern "C" QX_EXPORT HRESULT DllUnregisterServer(void)
{
    // The values must be read before unregistering removes the ProgID tree and written back after
    // it; the unregistration's result is returned whether or not the restore works.
    const std::vector<SSavedValue> versions = SaveProductVersions();
    const HRESULT hr = ComServerUnregister(s_classes, &s_typeLib);
    RestoreProductVersions(versions);
    return hr;
}
