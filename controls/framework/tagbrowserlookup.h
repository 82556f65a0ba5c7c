// Where the tag browser of a device type is found: the keys "Quillmark.TagBrowsers\<type>" of
// HKEY_CLASSES_ROOT, each naming its component's ProgID in its default value; and the station
// file filter of the open dialogs, made from the types found there.
#ifndef QX_PELLINX_TAGBROWSERLOOKUP_H
#define QX_PELLINX_TAGBROWSERLOOKUP_H

#include "archive/cstring.h"

#include <vector>

// The ProgID of the device type's tag browser; "Dellora.TagBrowser" for "Quorix" (any case)
// and empty for any other type when none is registered.
CString GetTagBrowserProgID(const CString& deviceType);
// The device types that have a tag browser, in the registry's order; "Quorix" alone when none
// does. TRUE.
BOOL GetTagBrowserDeviceTypes(std::vector<CString>& types);
// The filter with each "*.quorix" replaced by the patterns of those types ("*.A;*.B").
CString ExpandStationFileFilter(const CString& filter);

#endif
