/*
 * Maps a picture name from a form to a regular file below a folder. IsConfinedPictureName refuses
 * names that could leave the folder or name a device. ResolvePictureName then walks the parts from
 * the folder, matching each one exactly or else without regard to case, and checks that the end is
 * a regular file.
 */
#include "model/draw/picturepath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitParts(const char* name)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            // Empty and "." parts are dropped, so "a//./b\c" gives a, b and c.
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }
    return parts;
}

bool IsDeviceName(const std::string& part)
{
    // Only the part before the first dot counts: "com1.png" is COM1, while "COM0" and "CONX" are
    // not devices.
    const std::string base = part.substr(0, part.find('.'));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"}) {
        if (strcasecmp(base.c_str(), device) == 0)
            return true;
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
        (strncasecmp(base.c_str(), "COM", 3) == 0 || strncasecmp(base.c_str(), "LPT", 3) == 0))
        return true;
    return false;
}

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat counts a symbolic link as existing even when what it points to does not.
    return lstat(path.c_str(), &st) == 0;
}

// The entry of the folder whose name equals the part without regard to case; the first in
// name order, so that the same folder always gives the same file.
bool FindWithoutCase(const std::string& folder, const std::string& part, std::string& found)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool any = false;
    while (const dirent* entry = readdir(dir)) {
        // When several entries match without regard to case, the least by byte comparison is kept;
        // a folder that cannot be opened finds nothing.
        if (strcasecmp(entry->d_name, part.c_str()) == 0 && (!any || found > entry->d_name)) {
            found = entry->d_name;
            any = true;
        }
    }
    closedir(dir);
    return any;
}

} // namespace

BOOL IsConfinedPictureName(LPCTSTR name)
{
    if (name == nullptr || *name == '\0' || *name == '/' || *name == '\\')
        return FALSE;
    for (const char* p = name; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == ':')
            return FALSE;
    }
    const std::vector<std::string> parts = SplitParts(name);
    if (parts.empty())
        return FALSE;
    for (const std::string& part : parts) {
        if (part == ".." || IsDeviceName(part))
            return FALSE;
    }
    return TRUE;
}

BOOL ResolvePictureName(LPCTSTR folder, LPCTSTR name, CString& path)
{
    if (!IsConfinedPictureName(name))
        return FALSE;
    // A null or empty folder means the current one.
    std::string current = folder != nullptr && *folder != '\0' ? folder : ".";
    for (const std::string& part : SplitParts(name)) {
        std::string next = current + "/" + part;
        if (!Exists(next)) {
            std::string found;
            if (!FindWithoutCase(current, part, found))
                return FALSE;
            next = current + "/" + found;
        }
        current = std::move(next);
    }
    struct stat st;
    // stat follows links, so this check is on what the path finally leads to.
    if (stat(current.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return FALSE;
    path = CString(current.c_str());
    return TRUE;
}
