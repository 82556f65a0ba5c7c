// The framework's side of a control library as a whole: its module object (COleControlModule),
// the object factories it serves and registers (COleObjectFactory), and the registration calls
// for control classes, property pages and type libraries.
//
// What AfxOleRegisterControlClass writes under HKEY_CLASSES_ROOT, beside the component layer's
// class and ProgID keys (com/comserver.h):
//   CLSID\{clsid}\Control              (empty key: the class is a control)
//   CLSID\{clsid}\MiscStatus           @ = "0";  MiscStatus\1\@ = the status bits, decimal
//   CLSID\{clsid}\ToolboxBitmap32      @ = "<library path>, <bitmap id>"
//   CLSID\{clsid}\TypeLib              @ = {libid}
//   CLSID\{clsid}\Version              @ = "<major>.<minor>" of the type library
//   CLSID\{clsid}\Insertable           (only with afxRegInsertable)
//
// The factories and the module object belong to the library that declares them: their list is
// hidden per library, like the component layer's g_comModule, so a program that hosts several
// control libraries registers and serves each one's classes only from that library.
#ifndef QX_UI_OLEREGISTER_H
#define QX_UI_OLEREGISTER_H

#include "ui/winthread.h"

#include "com/comserver.h"
#include "kernel/process.h"
#include "registry/registry.h"

#include <mutex>
#include <string>

// Registration flags of a class: threading model and whether containers may insert it.
enum {
    afxRegDefault = 0x0000,
    afxRegInsertable = 0x0001,
    afxRegApartmentThreading = 0x0002,
    afxRegFreeThreading = 0x0004,
};

// Writes a table of keys and values under root. Each entry is "key\0value" (a C literal gives
// the value's end): the key path is created and, when the value is not empty, set as its
// default value. %1 ... %9 in keys and values are replaced by symbols[0] ... symbols[8]; a
// symbol's text is inserted as it stands, never scanned again. The table ends at a null entry.
// With replace FALSE a default value already present is kept. FALSE at the first key or value
// that cannot be written (what came before it stays), or for a %n without its symbol.
QX_EXPORT BOOL AfxOleRegisterHelper(const LPCSTR* entries, const LPCSTR* symbols, int symbolCount,
                                    BOOL replace, HKEY root = HKEY_CLASSES_ROOT);

// A control class in the library that holds module (any address inside it, see
// AfxGetModuleInstance): the class and its ProgID (typeName as the description), its library
// path and threading model, then the keys above. FALSE when a write failed; what this call
// wrote is then removed again.
QX_EXPORT BOOL AfxOleRegisterControlClass(HINSTANCE module, REFCLSID clsid, LPCSTR progId, LPCSTR typeName,
                                          UINT bitmapId, int regFlags, DWORD miscStatus, REFGUID typeLib,
                                          WORD typeLibMajor, WORD typeLibMinor);
// A property page class: class key with typeName, library path and threading model, no ProgID.
QX_EXPORT BOOL AfxOleRegisterPropertyPageClass(HINSTANCE module, REFCLSID clsid, LPCSTR typeName,
                                               int regFlags = afxRegApartmentThreading);
// Any class: its class key, and its ProgID key when given and still naming this class. TRUE also
// when nothing was registered.
QX_EXPORT BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCSTR progId);
// The type library entry of the library that holds module: TypeLib\{libid}\<major>.<minor>.
QX_EXPORT BOOL AfxOleRegisterTypeLib(HINSTANCE module, REFGUID typeLib, WORD major, WORD minor, LPCSTR name);
// Removes one version of a type library, or with major and minor both 0xFFFF every version (the
// library's whole key). TRUE also when nothing was registered.
QX_EXPORT BOOL AfxOleUnregisterTypeLib(REFGUID typeLib, WORD major = 0xFFFF, WORD minor = 0xFFFF);

// The absolute path of the library that holds module; empty when there is none.
QX_EXPORT std::string AfxGetModulePath(HINSTANCE module);

class COleObjectFactory;

// The factories of one library, in the order they were constructed.
struct SOleFactoryList
{
    COleObjectFactory* first = nullptr;
    COleObjectFactory* last = nullptr;
};

// This library's factories. Hidden, so that each library has its own.
__attribute__((visibility("hidden"))) inline SOleFactoryList g_oleFactories;

// This library's module handle (an address inside it). Hidden, so each library's copy names itself.
__attribute__((visibility("hidden"))) inline HINSTANCE AfxGetModuleInstance()
{
    return ModuleOfAddress(&g_oleFactories);
}

// The object factory of one class of a control library: it joins its library's list when it is
// constructed (a static object of the library), serves DllGetClassObject and registers the
// class. A control or page class derives its own factory to register as a control or page.
class QX_EXPORT COleObjectFactory
{
public:
    // The class table's way of making the class factory: e.g. &COleControlFactory<T>::Create,
    // or &CComClassFactory<T>::Create; null for a class registered but not creatable.
    typedef HRESULT (*PFN_CREATEFACTORY)(REFIID iid, void** object);

    // progId may be null (none registered).
    __attribute__((visibility("hidden")))
    COleObjectFactory(REFCLSID clsid, PFN_CREATEFACTORY createFactory, LPCSTR progId)
        : COleObjectFactory(clsid, createFactory, progId, AfxGetModuleInstance(), g_oleFactories)
    {
    }
    virtual ~COleObjectFactory();
    COleObjectFactory(const COleObjectFactory&) = delete;
    COleObjectFactory& operator=(const COleObjectFactory&) = delete;

    REFCLSID GetClassID() const { return m_clsid; }
    LPCSTR GetProgID() const { return m_progId; }
    HINSTANCE GetModule() const { return m_module; }

    // Registers (TRUE) or unregisters (FALSE) the class. This one is the plain server
    // registration: class key with the ProgID as description, library path, apartment threading.
    virtual BOOL UpdateRegistry(BOOL bRegister);
    // The class factory, asked for iid. CLASS_E_CLASSNOTAVAILABLE when the class is not creatable.
    HRESULT GetClassObject(REFIID iid, void** object);

    // Every factory of this library, in construction order; FALSE at the first that fails.
    __attribute__((visibility("hidden"))) static BOOL UpdateRegistryAll(BOOL bRegister)
    {
        return UpdateRegistryList(g_oleFactories, bRegister);
    }

    static BOOL UpdateRegistryList(const SOleFactoryList& list, BOOL bRegister);
    static HRESULT GetClassObjectFromList(const SOleFactoryList& list, REFCLSID clsid, REFIID iid,
                                          void** object);

protected:
    COleObjectFactory(REFCLSID clsid, PFN_CREATEFACTORY createFactory, LPCSTR progId, HINSTANCE module,
                      SOleFactoryList& list);

    CLSID m_clsid;
    PFN_CREATEFACTORY m_createFactory;
    LPCSTR m_progId;
    HINSTANCE m_module;

private:
    SOleFactoryList* m_list;
    COleObjectFactory* m_next = nullptr;
    COleObjectFactory* m_prev = nullptr;
};

// DllGetClassObject and DllCanUnloadNow of a control library over its factories.
__attribute__((visibility("hidden"))) inline HRESULT AfxDllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                          void** object)
{
    return COleObjectFactory::GetClassObjectFromList(g_oleFactories, clsid, iid, object);
}
__attribute__((visibility("hidden"))) inline HRESULT AfxDllCanUnloadNow()
{
    return g_comModule.CanUnloadNow();
}

// DllGetClassObject and DllCanUnloadNow of a control library whose module object is app: the
// module starts on the first request for a class (E_FAIL when its InitInstance refused), e.g.
//   QX_OLE_CONTROL_MODULE_EXPORTS(theApp)
// at namespace scope of one source file; the library writes its own registration exports.
#define QX_OLE_CONTROL_MODULE_EXPORTS(app)                                                                   \
    extern "C" QX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)               \
    {                                                                                                        \
        if (object)                                                                                          \
            *object = nullptr;                                                                               \
        if (!(app).EnsureInitialized())                                                                      \
            return E_FAIL;                                                                                   \
        return AfxDllGetClassObject(clsid, iid, object);                                                     \
    }                                                                                                        \
    extern "C" QX_EXPORT HRESULT DllCanUnloadNow(void)                                                       \
    {                                                                                                        \
        return AfxDllCanUnloadNow();                                                                         \
    }

// The module object of a control library: one static object per library. It is an application
// object of the library's own (name, registry key, profile) that leaves the hosting program's
// application alone. The library's exports run InitInstance once, on the first thread that asks
// for a class (EnsureInitialized), not while the library is being loaded.
class QX_EXPORT COleControlModule : public CWinApp
{
public:
    explicit COleControlModule(LPCSTR appName = nullptr);
    ~COleControlModule() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // InitInstance the first time, its answer ever after. Thread-safe.
    BOOL EnsureInitialized();
    // TRUE once InitInstance ran.
    BOOL IsInitialized() const;

private:
    mutable std::mutex m_initLock;
    int m_initState = 0; // 0 not run, 1 succeeded, 2 failed
};

#endif
