/* Registration in the registry store, and the exports of a component library.
 *
 * What RegisterComClass writes, under HKEY_CLASSES_ROOT (which lands in the user's
 * Software\Classes, or the machine's when this process may write the machine file):
 *   <ProgID>                    @ = description, CLSID\@ = {clsid}
 *   <VersionIndependentProgID>  @ = description, CLSID\@ = {clsid}, CurVer\@ = <ProgID>
 *   CLSID\{clsid}               replaced as a whole: @ = description, ProgID\@,
 *                               VersionIndependentProgID\@, InprocServer32\@ = library path with
 *                               the value ThreadingModel, TypeLib\@ = {libid} when given.
 * And RegisterTypeLibEntry:
 *   TypeLib\{libid}\<major>.<minor>   @ = help text, 0\linux\@ = library path, FLAGS\@ = "0",
 *                                     HELPDIR\@ = the library's directory. */
#ifndef QX_COM_COMSERVER_H
#define QX_COM_COMSERVER_H

#include "com/objbase.h"
#include "com/unknwn.h"

#include <dlfcn.h>
#include <limits.h>
#include <span>
#include <stdlib.h>
#include <string>

/* Registers one class. progId and versionIndependentProgId may be null (not registered); a
 * ProgID is 1 to 39 letters, digits, '.' or '_', beginning with a letter. threadingModel is
 * "Apartment", "Free", "Both", "Neutral" or null (none written). libraryPath is absolute.
 * E_INVALIDARG for a bad argument (nothing written); SELFREG_E_CLASS when the store refuses a
 * write (what was written for this class is removed again). */
QX_EXPORT HRESULT RegisterComClass(REFCLSID clsid, const char* progId, const char* versionIndependentProgId,
                                   const char* description, const char* threadingModel,
                                   const char* libraryPath, const GUID* typeLib = nullptr);
/* Removes the class key and those ProgID keys that name this class (a ProgID since taken over
 * by another class is left to it). S_OK also when nothing was registered; SELFREG_E_CLASS when
 * the store refuses. */
QX_EXPORT HRESULT UnregisterComClass(REFCLSID clsid, const char* progId,
                                     const char* versionIndependentProgId);
/* Type library entries (see above). E_INVALIDARG for a relative path; TYPE_E_REGISTRYACCESS when
 * the store refuses. Unregistering removes the version key, and the library's key once no
 * version is left. */
QX_EXPORT HRESULT RegisterTypeLibEntry(REFGUID libid, WORD major, WORD minor, const char* helpText,
                                       const char* libraryPath);
QX_EXPORT HRESULT UnregisterTypeLibEntry(REFGUID libid, WORD major, WORD minor);

/* One class of a component library. */
struct CComClassEntry
{
    const CLSID* clsid;
    const char* progId;                   /* versioned, e.g. "Vendor.Thing.1"; may be null */
    const char* versionIndependentProgId; /* e.g. "Vendor.Thing"; may be null */
    const char* description;
    const char* threadingModel;
    /* Makes the class factory (e.g. &CComClassFactory<CThing>::Create); null for a class that
     * is registered but not creatable by clients. */
    HRESULT (*createFactory)(REFIID iid, void** object);
};

/* The type library of a component library. */
struct CComTypeLibEntry
{
    const GUID* libid;
    WORD major;
    WORD minor;
    const char* helpText;
};

/* DllGetClassObject over a class table: CLASS_E_CLASSNOTAVAILABLE for a class not in it or not
 * creatable, E_INVALIDARG for a null out pointer. */
QX_EXPORT HRESULT ComServerGetClassObject(std::span<const CComClassEntry> classes, REFCLSID clsid, REFIID iid,
                                          void** object);
/* DllRegisterServer / DllUnregisterServer over a class table (typeLib may be null; classes
 * then name no type library). A failed registration removes what it wrote. */
QX_EXPORT HRESULT ComServerRegister(std::span<const CComClassEntry> classes, const CComTypeLibEntry* typeLib,
                                    const std::string& libraryPath);
QX_EXPORT HRESULT ComServerUnregister(std::span<const CComClassEntry> classes,
                                      const CComTypeLibEntry* typeLib);

/* The absolute path of the library (or program) that calls it: hidden, so each library's copy
 * names itself. Empty when it cannot be found. */
__attribute__((visibility("hidden"))) inline std::string ComModulePath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ComModulePath), &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved))
        return {};
    return resolved;
}

/* The four exports of a component library over its class table and type library, e.g.
 *   QX_COM_SERVER_EXPORTS(s_classes, &s_typeLib)
 * at namespace scope of one source file. */
#define QX_COM_SERVER_EXPORTS(classes, typeLib)                                                              \
    extern "C" QX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)               \
    {                                                                                                        \
        return ComServerGetClassObject(classes, clsid, iid, object);                                         \
    }                                                                                                        \
    extern "C" QX_EXPORT HRESULT DllCanUnloadNow(void)                                                       \
    {                                                                                                        \
        return g_comModule.CanUnloadNow();                                                                   \
    }                                                                                                        \
    extern "C" QX_EXPORT HRESULT DllRegisterServer(void)                                                     \
    {                                                                                                        \
        return ComServerRegister(classes, typeLib, ComModulePath());                                         \
    }                                                                                                        \
    extern "C" QX_EXPORT HRESULT DllUnregisterServer(void)                                                   \
    {                                                                                                        \
        return ComServerUnregister(classes, typeLib);                                                        \
    }

#endif
