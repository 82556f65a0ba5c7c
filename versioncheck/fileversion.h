// The version of a component file: which files may be asked about, and reading their version.
//
// A page names a file by path, or a class whose registration names it. Paths from a page are
// taken only inside the product's install prefix (the folder above the one that holds this
// library), so a page cannot learn whether any other file of the machine exists. The macros of
// pages written for the first product, "%sys32%" and "%commonqm%", both stand for the folder of
// the product's libraries, and "\" separates folders as "/" does.
#ifndef QX_DURNOK_FILEVERSION_H
#define QX_DURNOK_FILEVERSION_H

#include "versiontext.h"

#include "com/hresult.h"

#include <string>
#include <string_view>

namespace durnok {

// Longest path a page may give, in bytes.
constexpr size_t kMaxComponentPath = 4095;

// Where the product is installed, taken from this library's own file.
struct SInstallPlace
{
    std::string libraryFolder; // the folder of the product's libraries, without a final "/"
    std::string prefix;        // the folder above it
};
SInstallPlace InstallPlaceOf(const std::string& libraryPath);

// The file a page names: macros replaced, "\" read as "/", relative to the library folder,
// "." and ".." resolved, links followed. E_INVALIDARG for an empty or overlong path;
// E_ACCESSDENIED for one that leads outside the prefix. A file that does not exist is not an
// error: `file` is then empty.
HRESULT ResolvePageFile(std::string_view pagePath, const SInstallPlace& place, std::string& file);

// The stamped version of a file (0.0.0.0 when it carries none, is missing or is no regular
// file): the symbol qx_version_<name>; for a library of ours without one (the driver, whose
// library exports only its API), the version in its file name lib<name>.so.<x>.<y>.<z>.
SVersion ReadFileVersion(const std::string& file);

} // namespace durnok

#endif
