/* Finding and creating classes. In-process only: a class is the library registered for its
 * CLSID in the registry store, HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (default value =
 * the library's absolute path), and its ProgID is HKEY_CLASSES_ROOT\<ProgID>\CLSID.
 *
 * Since a registry value decides which code runs, a library is loaded only when its registered
 * path is absolute, the file is a regular file owned by this user or root and not writable by
 * group or others, and so is every directory above it (a directory writable by others is
 * allowed only with the sticky bit, as /tmp has it). Anything else is refused with
 * E_ACCESSDENIED and traced under "com". A loaded library stays loaded until
 * CoFreeUnusedLibraries(Ex) finds that its DllCanUnloadNow answers S_OK and has answered so,
 * unused, for the unload delay. */
#ifndef QX_COM_OBJBASE_H
#define QX_COM_OBJBASE_H

#include "base/wintypes.h"
#include "com/guid.h"
#include "com/hresult.h"
#include "com/unknwn.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

/* The four exports of a component library, looked up by these names. */
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID clsid, REFIID iid, LPVOID* object);
typedef HRESULT (*LPFNCANUNLOADNOW)(void);
typedef HRESULT (*LPFNREGISTERSERVER)(void);
#define QX_DLLGETCLASSOBJECT_NAME "DllGetClassObject"
#define QX_DLLCANUNLOADNOW_NAME "DllCanUnloadNow"
#define QX_DLLREGISTERSERVER_NAME "DllRegisterServer"
#define QX_DLLUNREGISTERSERVER_NAME "DllUnregisterServer"

#ifdef __cplusplus
extern "C" {
#endif

/* Bookkeeping of the thread's use of the layer; there are no apartments and creation does
 * not require it. S_OK for the thread's first call, S_FALSE for a nested one,
 * RPC_E_CHANGED_MODE (not counted) when the thread asked for the other model before. */
QX_EXPORT HRESULT CoInitialize(LPVOID reserved);
QX_EXPORT HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
/* Ends one CoInitialize(Ex) of the thread. A call without a matching initialisation does
 * nothing. Libraries are not unloaded here. */
QX_EXPORT void CoUninitialize(void);

/* The class factory (or other interface iid of the class object) of clsid, from its
 * registered library. REGDB_E_CLASSNOTREG when the class, or an in-process server for it, is
 * not registered (or context lacks CLSCTX_INPROC_SERVER); REGDB_E_INVALIDVALUE for a
 * registered path that is empty or not text; E_ACCESSDENIED for a library path refused (see
 * above); CO_E_DLLNOTFOUND when it does not load; CO_E_ERRORINDLL when it lacks
 * DllGetClassObject; else what DllGetClassObject answers. serverInfo must be null. */
QX_EXPORT HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID iid,
                                   LPVOID* object);
/* Class objects of this process: a program (a test, say) offers a class it holds itself, found
 * by CoGetClassObject before any registered library. The object is held until revoked.
 * flags and context are not used. E_INVALIDARG for a null object or cookie. */
QX_EXPORT HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD context, DWORD flags,
                                        LPDWORD cookie);
/* Takes back a class object of CoRegisterClassObject; E_INVALIDARG for an unknown cookie. */
QX_EXPORT HRESULT CoRevokeClassObject(DWORD cookie);
/* A new object of clsid through its class factory; the errors of CoGetClassObject, then those
 * of IClassFactory::CreateInstance (CLASS_E_NOAGGREGATION, E_NOINTERFACE...). */
QX_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                   LPVOID* object);
/* Unloads every loaded library whose DllCanUnloadNow answers S_OK and has answered S_OK, with
 * no class object asked of it, since a call at least `delay` ms before (one without that
 * export stays loaded). The delay covers the last instructions that a thread releasing the
 * last object still runs in the library. INFINITE means the default, 2000 ms; 0 unloads at
 * once, for a caller that knows no thread is still inside. CoFreeUnusedLibraries uses the
 * default. */
QX_EXPORT void CoFreeUnusedLibraries(void);
QX_EXPORT void CoFreeUnusedLibrariesEx(DWORD delay, DWORD reserved);

/* The CLSID registered for a ProgID (versioned or version-independent). CO_E_CLASSSTRING for
 * a ProgID that is not registered, not a valid key name, or whose CLSID value is not a GUID. */
QX_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
/* The versioned ProgID of clsid, from CoTaskMemAlloc. REGDB_E_CLASSNOTREG when it has none. */
QX_EXPORT HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

#ifdef __cplusplus
}

#include <string>

/* UTF-8 forms. */
QX_EXPORT HRESULT CLSIDFromProgID(const char* progId, LPCLSID clsid);
/* The versioned ProgID of clsid, or an empty string when it has none. */
QX_EXPORT std::string ProgIdOfClsid(REFCLSID clsid);
/* The number of component libraries loaded now (for diagnostics and tests). */
QX_EXPORT size_t LoadedComLibraryCount();
/* Why a library path would be refused, or an empty string when it may be loaded. */
QX_EXPORT std::string ComLibraryPathProblem(const std::string& path);
#endif

#endif
