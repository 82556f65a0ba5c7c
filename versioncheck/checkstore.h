// What the version checker keeps in and reads from the registry store: the installed product
// versions (written by the products' installation), the check cookies of the user, and the
// server file of a registered class.
//
// Names that come from a page (product names, origin hosts) are escaped before they become a
// key name or a value name: "\" (which would step into another key), "%" and control
// characters become %XX, so no page can name a key other than its own cookie key. Ordinary
// names are unchanged by it.
#ifndef QX_DURNOK_CHECKSTORE_H
#define QX_DURNOK_CHECKSTORE_H

#include "com/hresult.h"

#include <string>
#include <string_view>

namespace durnok {

// HKEY_CLASSES_ROOT\<this>: one string value per product.
constexpr const char* kVersionsKey = "Quillmark.VersionChecker\\Versions";

std::string EscapeRegistryName(std::string_view name);

// The installed version of a product; empty when the key or value is missing or not text.
std::string ReadInstalledVersion(std::string_view product);

// HKEY_CURRENT_USER\Software\Quillmark\VersionChecker\<product>\Cookies, value <host> =
// version. E_INVALIDARG when the escaped product name is longer than a key name may be;
// E_FAIL when the store refuses.
HRESULT WriteCheckCookie(std::string_view product, std::string_view host, std::string_view version);
// The version noted for the product on that host; false when there is none.
bool ReadCheckCookie(std::string_view product, std::string_view host, std::string& version);

// Where the server file of a class is registered.
enum class EServerLookup {
    Found,      // path holds the file
    NoServer,   // neither InprocServer32 nor LocalServer32 exists, or its value is unreadable
    Unreadable, // the class key could not be opened for another reason
};
// The server file of a class (braced identifier text): InprocServer32's default value, else
// LocalServer32's; a command line is cut just after the first ".exe" (any case) when more
// follows. The path keeps its case: file names here are case-sensitive.
EServerLookup ReadClassServerPath(const std::string& clsidText, std::string& path);

} // namespace durnok

#endif
