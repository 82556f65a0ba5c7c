// Private: reading and writing the class keys of the registry store.
#ifndef QX_COM_COMREGISTRY_H
#define QX_COM_COMREGISTRY_H

#include "com/guid.h"

#include "registry/registry.h"

#include <string>
#include <string_view>

namespace qxcom {

// The longest text value taken from a class key (a library path at most).
constexpr DWORD kMaxClassText = 4096;

// A REG_SZ value (valueName nullptr = default) of HKEY_CLASSES_ROOT\path, without its NUL.
// ERROR_FILE_NOT_FOUND when the key or value is missing; ERROR_INVALID_DATA when it is not
// REG_SZ, longer than kMaxClassText or holds a NUL inside.
LONG ReadClassText(const std::string& path, const char* valueName, std::string& out);

// "CLSID\{...}".
std::string ClsidKeyPath(REFCLSID clsid);

// A ProgID usable as a key name: strict for registration (1 to 39 of letters, digits, '.', '_',
// beginning with a letter), lenient for lookups (no backslash or control character, short
// enough for a key name).
bool IsValidProgId(std::string_view progId, bool strict);

} // namespace qxcom

#endif
