/*
 * Builds unique temporary file paths in the folder named by TMP, else TMPDIR, else the current
 * folder, and recognises them later by their four-character prefix. The template overload turns
 * the template's filter string into an extension and hands it to the plain overload, which creates
 * the file and closes it again, so callers get back only a name whose empty file already exists.
 * The folder, system version and exception helpers are thin wrappers over the system calls.
 */
#include "model/files.h"

#include "version.h"

#include "archive/exceptions.h"
#include "ui/frame.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kTempPrefix[] = "~ZAV";

std::string TempFolder()
{
    for (const char* name : {"TMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return ".";
}

} // namespace

CString MakeTempFileName(LPCSTR extension)
{
    const std::string suffix = extension ? extension : "";
    std::string folder = TempFolder();
    // TempFolder never returns an empty text, so back() always has a character to look at.
    if (folder.back() != '/')
        folder += '/';
    std::string path = folder + kTempPrefix + "XXXXXX" + suffix;
    // mkstemps replaces only the six X's and leaves the last suffix.size() characters as they are;
    // the file is opened exclusively and closed at once.
    const int fd = mkstemps(path.data(), int(suffix.size()));
    if (fd < 0)
        return CString();
    ::close(fd);
    return CString(path);
}

CString MakeTempFileName(const CDocTemplate* docTemplate, LPCSTR extension)
{
    if (docTemplate == nullptr)
        return MakeTempFileName(extension);
    CString filter;
    docTemplate->GetDocString(filter, CDocTemplate::filterExt);
    // A filter names its extension after a wild card ("*.zav").
    std::string suffix = filter.GetString();
    const size_t dot = suffix.find('.');
    // For "*.zav;*.zaf" the text from the first dot is ".zav;*.zaf", and cutting it at ';' leaves
    // ".zav"; a filter without a dot gives no extension.
    suffix = dot == std::string::npos ? std::string() : suffix.substr(dot);
    const size_t end = suffix.find(';');
    if (end != std::string::npos)
        suffix.resize(end);
    return MakeTempFileName(suffix.c_str());
}

BOOL IsTempFileName(LPCSTR path)
{
    if (path == nullptr)
        return FALSE;
    const std::string text = path;
    const size_t cut = text.find_last_of("/\\:");
    const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    // Only the first four characters are compared, the length of kTempPrefix.
    return name.size() >= 4 && strncasecmp(name.c_str(), kTempPrefix, 4) == 0;
}

BOOL MakeDirectory(LPCSTR path, BOOL change)
{
    if (path == nullptr || *path == '\0')
        return FALSE;
    ::mkdir(path, 0777);
    if (change && ::chdir(path) != 0)
        return FALSE;
    return TRUE;
}

BOOL IsWindowsVersion4OrLater()
{
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info;
    return GetWindowsVersion(&info) && info.dwMajorVersion > 3;
}

void ThrowNotSupported()
{
    AfxThrowNotSupportedException();
}
