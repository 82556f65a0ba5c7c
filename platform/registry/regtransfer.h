// Import and export of .reg text: how a user edits the store by hand while programs use it.
#ifndef QX_REGISTRY_REGTRANSFER_H
#define QX_REGISTRY_REGTRANSFER_H

#include "registry/regfile.h"
#include "registry/registry.h"

#include <string>
#include <string_view>

// Applies a .reg text (version 5.00) to the store: its keys and values are written, "[-key]"
// and "name"=- delete. Keys name HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT
// (or HKCU, HKLM, HKCR); HKEY_CLASSES_ROOT keys go where the store puts new classes.
// The whole text is checked first: a bad line, an unknown root, a whole root deleted or a key
// under HKEY_LOCAL_MACHINE\HARDWARE (built from the machine's devices) changes nothing and
// gives ERROR_BADDB with the line and reason in error. Each store file is then changed under
// its lock, from what it holds at that moment, so changes other programs make meanwhile are
// kept; a file that cannot be read is not written (ERROR_BADDB, error.line 0).
QX_EXPORT LONG RegImportText(std::string_view text, CRegParseError& error);

// The .reg text of a key and all its sub keys as the registry shows them (the files of a
// merged key merged), read while the store's locks on those files are held. The text names
// the key as rootName (for example "HKEY_CURRENT_USER\Software\Quillmark"). Exporting a
// whole HKEY_LOCAL_MACHINE leaves out HARDWARE, which no import takes. ERROR_FILE_NOT_FOUND
// when the key does not exist.
QX_EXPORT LONG RegExportText(HKEY root, LPCSTR subKey, std::string& text);

// The predefined key a root name stands for ("HKEY_CURRENT_USER", "HKCU", any case), and its
// long name; null when it names none of HKCU, HKLM, HKCR.
QX_EXPORT HKEY RegRootFromName(std::string_view name, std::string* longName = nullptr);

#endif
