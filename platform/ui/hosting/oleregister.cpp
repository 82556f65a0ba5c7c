// The module object, object factories and the registration calls of control libraries.
#include "ui/oleregister.h"

#include "com/guid.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text of one table entry with %1 ... %9 replaced; FALSE for a %n beyond the symbols.
bool Substitute(LPCSTR text, const LPCSTR* symbols, int symbolCount, std::string& out)
{
    // Entry texts use %1 for symbols[0] up to %9 for symbols[8]. A % followed by anything else is
    // copied as it stands. A null or out-of-range symbol fails the whole entry: with three
    // symbols, %4 returns false.
    out.clear();
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
            const int index = p[1] - '1';
            if (index >= symbolCount || !symbols || !symbols[index])
                return false;
            out += symbols[index];
            ++p;
        } else {
            out += *p;
        }
    }
    return true;
}

bool HasDefaultValue(HKEY key)
{
    DWORD type = 0;
    DWORD size = 0;
    // Only the size of the unnamed value is requested, so success means the key already has a
    // default value, whatever its content.
    return RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

LPCSTR ThreadingModel(int regFlags)
{
    // Neither flag gives null, so the class is registered with no threading model named.
    const bool apartment = regFlags & afxRegApartmentThreading;
    const bool free = regFlags & afxRegFreeThreading;
    if (apartment && free)
        return "Both";
    if (apartment)
        return "Apartment";
    if (free)
        return "Free";
    return nullptr;
}

} // namespace

BOOL AfxOleRegisterHelper(const LPCSTR* entries, const LPCSTR* symbols, int symbolCount, BOOL replace,
                          HKEY root)
{
    if (!entries)
        return FALSE;
    // Each entry is a single string: key text, a NUL, then value text. The table ends at a null
    // pointer.
    for (const LPCSTR* entry = entries; *entry; ++entry) {
        const char* keyText = *entry;
        // This works because every literal carries its own trailing NUL, so an entry written as
        // key text plus one NUL gets an empty value.
        const char* valueText = keyText + std::strlen(keyText) + 1;
        std::string keyName;
        std::string value;
        // An empty key name would make RegCreateKeyExA open root itself, so it fails the table
        // instead.
        if (!Substitute(keyText, symbols, symbolCount, keyName) || keyName.empty() ||
            !Substitute(valueText, symbols, symbolCount, value))
            return FALSE;
        HKEY key = nullptr;
        if (RegCreateKeyExA(root, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return FALSE;
        LONG result = ERROR_SUCCESS;
        // An empty value only creates the key. Without replace, an existing default value is left
        // as it is.
        if (!value.empty() && (replace || !HasDefaultValue(key)))
            result = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    DWORD(value.size() + 1));
        RegCloseKey(key);
        // The first failure stops the walk, and keys already written stay in the registry.
        if (result != ERROR_SUCCESS)
            return FALSE;
    }
    return TRUE;
}

std::string AfxGetModulePath(HINSTANCE module)
{
    if (!module)
        return {};
    char path[PATH_MAX];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A length equal to the buffer size means the path was cut short, so it is treated as no path.
    if (length == 0 || length >= sizeof path)
        return {};
    char resolved[PATH_MAX];
    // Links are resolved where realpath can; otherwise the path as the module reported it is used.
    return realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

BOOL AfxOleRegisterControlClass(HINSTANCE module, REFCLSID clsid, LPCSTR progId, LPCSTR typeName,
                                UINT bitmapId, int regFlags, DWORD miscStatus, REFGUID typeLib,
                                WORD typeLibMajor, WORD typeLibMinor)
{
    const std::string path = AfxGetModulePath(module);
    if (path.empty() || RegisterComClass(clsid, progId, nullptr, typeName ? typeName : "",
                                         ThreadingModel(regFlags), path.c_str(), &typeLib) != S_OK)
        return FALSE;
    const std::string clsidText = GuidToString(clsid);
    const std::string status = std::to_string(miscStatus);
    const std::string bitmap = path + ", " + std::to_string(bitmapId);
    const std::string libid = GuidToString(typeLib);
    const std::string version = std::to_string(typeLibMajor) + "." + std::to_string(typeLibMinor);
    // These are the symbols %1 to %5 in order: class id, misc status, bitmap as path comma id,
    // type library id, and version. For example, major 1 and minor 0 give 1.0.
    const LPCSTR symbols[] = {clsidText.c_str(), status.c_str(), bitmap.c_str(), libid.c_str(),
                              version.c_str()};
    // The literal pair "MiscStatus\0" "0" is joined by the compiler into one entry: a MiscStatus
    // key whose default value is 0.
    static const LPCSTR entries[] = {
        "CLSID\\%1\\Control\0",
        "CLSID\\%1\\MiscStatus\0"
        "0",
        "CLSID\\%1\\MiscStatus\\1\0%2",
        "CLSID\\%1\\ToolboxBitmap32\0%3",
        "CLSID\\%1\\TypeLib\0%4",
        "CLSID\\%1\\Version\0%5",
        nullptr,
    };
    static const LPCSTR insertable[] = {"CLSID\\%1\\Insertable\0", nullptr};
    if (!AfxOleRegisterHelper(entries, symbols, 5, TRUE) ||
        ((regFlags & afxRegInsertable) && !AfxOleRegisterHelper(insertable, symbols, 5, TRUE))) {
        // If any extra entry fails, the class registration is undone as well, so the call reports
        // failure with no class entry left behind.
        UnregisterComClass(clsid, progId, nullptr);
        return FALSE;
    }
    return TRUE;
}

BOOL AfxOleRegisterPropertyPageClass(HINSTANCE module, REFCLSID clsid, LPCSTR typeName, int regFlags)
{
    const std::string path = AfxGetModulePath(module);
    return !path.empty() && RegisterComClass(clsid, nullptr, nullptr, typeName ? typeName : "",
                                             ThreadingModel(regFlags), path.c_str()) == S_OK;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCSTR progId)
{
    return UnregisterComClass(clsid, progId, nullptr) == S_OK;
}

BOOL AfxOleRegisterTypeLib(HINSTANCE module, REFGUID typeLib, WORD major, WORD minor, LPCSTR name)
{
    const std::string path = AfxGetModulePath(module);
    return !path.empty() &&
           RegisterTypeLibEntry(typeLib, major, minor, name ? name : "", path.c_str()) == S_OK;
}

BOOL AfxOleUnregisterTypeLib(REFGUID typeLib, WORD major, WORD minor)
{
    // Only when both numbers are 0xFFFF is every version removed at once, by deleting the
    // library's whole key. A key that is already gone counts as success.
    if (major != 0xFFFF || minor != 0xFFFF)
        return UnregisterTypeLibEntry(typeLib, major, minor) == S_OK;
    const std::string key = "TypeLib\\" + GuidToString(typeLib);
    const LONG result = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// ---- Factories ----------------------------------------------------------------------------------

COleObjectFactory::COleObjectFactory(REFCLSID clsid, PFN_CREATEFACTORY createFactory, LPCSTR progId,
                                     HINSTANCE module, SOleFactoryList& list)
    : m_clsid(clsid), m_createFactory(createFactory), m_progId(progId), m_module(module), m_list(&list)
{
    // The factory is appended at the tail, so the list keeps construction order. The list must
    // outlive every factory on it, because the destructor unlinks through m_list.
    m_prev = list.last;
    if (list.last)
        list.last->m_next = this;
    else
        list.first = this;
    list.last = this;
}

COleObjectFactory::~COleObjectFactory()
{
    if (m_prev)
        m_prev->m_next = m_next;
    else
        m_list->first = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    else
        m_list->last = m_prev;
}

BOOL COleObjectFactory::UpdateRegistry(BOOL bRegister)
{
    if (!bRegister)
        return AfxOleUnregisterClass(m_clsid, m_progId);
    const std::string path = AfxGetModulePath(m_module);
    // The class is registered with apartment threading and the prog id doubling as type name.
    // Unregistering needs no module path.
    return !path.empty() && RegisterComClass(m_clsid, m_progId, nullptr, m_progId ? m_progId : "",
                                             "Apartment", path.c_str()) == S_OK;
}

HRESULT COleObjectFactory::GetClassObject(REFIID iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // A factory without a creation function answers as if the class were unknown.
    if (!m_createFactory)
        return CLASS_E_CLASSNOTAVAILABLE;
    return m_createFactory(iid, object);
}

BOOL COleObjectFactory::UpdateRegistryList(const SOleFactoryList& list, BOOL bRegister)
{
    for (COleObjectFactory* factory = list.first; factory; factory = factory->m_next) {
        // The walk stops at the first factory that fails; factories before it stay registered or
        // unregistered.
        if (!factory->UpdateRegistry(bRegister))
            return FALSE;
    }
    return TRUE;
}

HRESULT COleObjectFactory::GetClassObjectFromList(const SOleFactoryList& list, REFCLSID clsid, REFIID iid,
                                                  void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    for (COleObjectFactory* factory = list.first; factory; factory = factory->m_next) {
        // The first factory with a matching class id answers, and its result is returned even when
        // it fails.
        if (IsEqualGUID(factory->m_clsid, clsid))
            return factory->GetClassObject(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// ---- Module -------------------------------------------------------------------------------------

COleControlModule::COleControlModule(LPCSTR appName) : CWinApp(appName, SLibraryApp()) {}

COleControlModule::~COleControlModule() = default;

BOOL COleControlModule::InitInstance()
{
    return TRUE;
}

int COleControlModule::ExitInstance()
{
    return 0;
}

BOOL COleControlModule::EnsureInitialized()
{
    std::lock_guard<std::mutex> guard(m_initLock);
    // 0 means not tried, 1 initialised, 2 failed. InitInstance runs at most once under the lock,
    // and every later call returns the cached outcome.
    if (m_initState == 0)
        m_initState = InitInstance() ? 1 : 2;
    return m_initState == 1;
}

BOOL COleControlModule::IsInitialized() const
{
    std::lock_guard<std::mutex> guard(m_initLock);
    // This is true after any attempt, including one whose InitInstance failed.
    return m_initState != 0;
}
