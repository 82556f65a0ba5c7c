// Where the tag browser of a device type is found: the keys "Quillmark.TagBrowsers\<type>" of
// HKEY_CLASSES_ROOT, each naming its component's ProgID (or braced class id) in its default
// value; the station file filter of the open dialogs, made from the types found there; and the
// one way the module makes the component of a station file.
#ifndef QX_PELLINX_TAGBROWSERLOOKUP_H
#define QX_PELLINX_TAGBROWSERLOOKUP_H

#include "archive/cstring.h"
#include "com/unknwn.h"

#include <functional>
#include <vector>

// The ProgID (or braced class id) of the device type's tag browser; "Dellora.TagBrowser" for
// "Quorix" (any case) and empty for any other type when none is registered.
CString GetTagBrowserProgID(const CString& deviceType);
// The device types that have a tag browser, in the registry's order; "Quorix" alone when none
// does. TRUE.
BOOL GetTagBrowserDeviceTypes(std::vector<CString>& types);
// The filter with each "*.quorix" replaced by the patterns of those types ("*.A;*.B").
CString ExpandStationFileFilter(const CString& filter);

// The device type of a station file: the extension of its file name (the text after the last
// "." of the name after the last "/" or "\"), 1 to 32 letters, digits or "_"; empty otherwise.
// The type names a registry key and so the code loaded: a form names the file.
CString StationFileDeviceType(const CString& stationFile);

// Makes the tag browser of the station file's device type, in-process only. S_OK with the
// component (with a reference for the caller); S_FALSE and null when the type has none (no
// plain device type, nothing registered for it): the file's name chooses only among the classes
// the administrator's key names. The failure of the creation otherwise. `why`, when given, says
// which.
HRESULT CreateStationFileBrowser(const CString& stationFile, IUnknown** component, CString* why = nullptr);

// Makes the component a ProgID or a braced class id names, in-process only whatever the context
// asks; the HRESULT of the creation (CO_E_CLASSSTRING for a malformed class id).
// CreateStationFileBrowser goes through it.
HRESULT CreateTagBrowserObject(IUnknown** object, const CString& progId, IUnknown* outer, DWORD context);
// Tests: makes the tag browsers in CreateTagBrowserObject's place (empty: by ProgID again).
using TagBrowserFactory = std::function<HRESULT(const CString& progId, IUnknown** object)>;
void SetTagBrowserFactoryForTesting(TagBrowserFactory factory);

#endif
