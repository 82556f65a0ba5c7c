// The command that registers one of the build's or installed tree's component libraries, for a
// tool to print when what it needs is not in the registry store.
#ifndef QX_TOOLS_COMMON_REGISTERCOMMAND_H
#define QX_TOOLS_COMMON_REGISTERCOMMAND_H

#include <unistd.h>

#include <climits>
#include <string>

namespace qxtool {

// The qxregsvr and the library beside this program (bin/ and lib/ of the same tree) when they are
// there, else the names alone.
inline std::string RegisterCommand(const char* library)
{
    std::string folder;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        folder.assign(self, size_t(length));
        folder.erase(folder.rfind('/') + 1);
    }
    const std::string regsvr = folder + "qxregsvr";
    char libraries[PATH_MAX];
    if (!folder.empty() && access(regsvr.c_str(), X_OK) == 0 &&
        realpath((folder + "../lib").c_str(), libraries)) {
        const std::string path = std::string(libraries) + "/" + library;
        if (access(path.c_str(), R_OK) == 0)
            return regsvr + " " + path;
    }
    return std::string("qxregsvr ") + library;
}

} // namespace qxtool

#endif
