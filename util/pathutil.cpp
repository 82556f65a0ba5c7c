/*
 * Works on path texts alone, with "/" as the only separator. The helpers in the anonymous
 * namespace cut and join views. GetFullPath anchors a relative path on the process's current
 * folder and folds "." and ".." as text. MakeAbsolutePath and MakeRelativePath convert between
 * absolute paths and paths against a base folder. The folder and name splitters all cut at the
 * last "/", and two of them also lower the case of their result; only CurrentFolder (through
 * getcwd) and GetUserDataFolder (through two environment variables) look outside the texts they
 * are given.
 */
#include "pathutil.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace std::literals;

namespace {

// A null pointer becomes an empty view, so every caller can treat null and "" alike.
std::string_view View(LPCTSTR text)
{
    return text ? std::string_view(text) : std::string_view();
}

bool StartsWithParentStep(std::string_view path)
{
    // substr clamps to the length, so a path shorter than three characters simply compares
    // unequal.
    return path.substr(0, 3) == "../"sv;
}

// Up to and including the last "/"; empty without one.
std::string FolderPart(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Removes one final "/" only: "a//" becomes "a/".
std::string WithoutFinalSeparator(std::string_view path)
{
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

std::string CurrentFolder()
{
    // PATH_MAX plus one zeroed bytes; when getcwd fails the empty text tells callers that no full
    // path can be formed.
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return {};
    return buffer.data();
}

} // namespace

BOOL IsAbsolutePath(LPCTSTR path)
{
    return path != nullptr && path[0] == '/';
}

CString GetPathRoot(LPCTSTR path)
{
    return IsAbsolutePath(path) ? CString("/") : CString();
}

BOOL IsRootPath(LPCTSTR path)
{
    return IsAbsolutePath(path) && GetPathRoot(path) == path;
}

CString GetFullPath(LPCTSTR path)
{
    std::string_view given = View(path);
    if (given.empty())
        return CString();
    std::string full;
    if (given[0] == '/') {
        full = std::string(given);
    } else {
        full = CurrentFolder();
        if (full.empty())
            return CString();
        full += '/';
        full += given;
    }
    // "." and ".." are resolved as text, as full path names are formed: links are not followed.
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    // Splits on every "/": empty parts (from "//" or the leading "/") and "." are dropped, and
    // ".." removes the last kept part or is ignored at the top, so "/a/../../b/./c" keeps b and c.
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == "."sv)
            continue;
        if (part == ".."sv) {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (std::string_view part : parts) {
        result += '/';
        result += part;
    }
    // A path that cancels out entirely (such as "/..") becomes "/", and a final "/" of the input
    // is kept so a folder stays a folder: "/a/b/" gives "/a/b/".
    if (result.empty() || (full.back() == '/' && result != "/"))
        result += '/';
    // A result as long as PATH_MAX or longer counts as not formable.
    if (result.size() >= PATH_MAX)
        return CString();
    return CString(result);
}

CString MakeAbsolutePath(LPCTSTR path, LPCTSTR base)
{
    std::string current(View(path));
    std::string folder(View(base));
    // Relative paths in files the Windows tools wrote separate their folders with "\"
    // ("..\stations\x.stn"); an absolute path is ours, and a "\" in it is part of a name.
    if (current.empty() || current[0] != '/') {
        for (char& c : current) {
            if (c == '\\')
                c = '/';
        }
    }
    // Each pass over a leading "../" drops one folder from the base: "../../x" against "/F/G/"
    // trims the base to "/F/", then to "/", leaving "x". The loop stops when the base has no
    // folder left or the path no longer starts with "../"; a path that is or becomes absolute is
    // handed to GetFullPath instead.
    for (;;) {
        if (!current.empty() && current[0] == '/')
            return GetFullPath(current.c_str());
        if (!StartsWithParentStep(current) || folder.empty())
            break;
        std::string trimmed = WithoutFinalSeparator(folder);
        size_t slash = trimmed.rfind('/');
        if (slash == std::string::npos)
            break;
        folder = trimmed.substr(0, slash + 1);
        current.erase(0, 3);
    }
    // What remains joins the base's folder part up to its last "/": a base "/F/G/form.frm"
    // contributes "/F/G/", and a base without "/" contributes nothing.
    return CString(FolderPart(folder) + current);
}

CString MakeRelativePath(LPCTSTR path, LPCTSTR base, BOOL allowUp)
{
    std::string_view full = View(path);
    std::string_view baseText = View(base);
    if (!IsAbsolutePath(path) || baseText.empty())
        return CString(full);

    // The path is absolute here, so it holds a "/" and slash is never npos.
    size_t slash = full.rfind('/');
    std::string_view folder = full.substr(0, slash);
    std::string_view name = full.substr(slash + 1);
    std::string baseFolder = WithoutFinalSeparator(baseText);

    // Names are compared as written: on this file system "Forms" and "forms" are two folders.
    if (folder == baseFolder)
        return CString(name);
    std::string below = baseFolder + "/";
    // Folder below the base: "/F/G/H" against "/F/G" gives "H/name". The added "/" keeps "/F/GX"
    // from matching "/F/G".
    if (folder.substr(0, below.size()) == below)
        return CString(std::string(folder.substr(below.size())) + "/" + std::string(name));
    if (!allowUp)
        return CString(full);

    std::string d = std::string(folder) + "/";
    std::string b = baseFolder + "/";
    // The longest leading run of whole folders the two share.
    size_t common = 0;
    // common ends just after the last "/" reached before the texts differ, so only whole folder
    // names count: "/F/AB/" and "/F/AC/" share "/F/".
    for (size_t i = 0; i < d.size() && i < b.size() && d[i] == b[i]; ++i) {
        if (d[i] == '/')
            common = i + 1;
    }
    std::string shared = d.substr(0, common);
    // When the two share only the root, the full path is returned rather than a climb up to "/".
    if (shared.empty() || IsRootPath(shared.c_str()))
        return CString(full);
    std::string result;
    // One "../" per base folder below the shared part: base "/F/G/H/" and shared "/F/" give
    // "../../".
    for (size_t i = common; i < b.size(); ++i) {
        if (b[i] == '/')
            result += "../";
    }
    // The path after the shared part follows, so "/F/X/n" becomes "../../X/n".
    result += full.substr(common);
    return CString(result);
}

CString GetPathFolder(LPCTSTR path, BOOL keepSeparator)
{
    std::string_view text = View(path);
    size_t slash = text.rfind('/');
    if (slash == std::string_view::npos)
        return CString();
    return CString(text.substr(0, keepSeparator ? slash + 1 : slash));
}

CString GetPathPart(LPCTSTR path)
{
    return GetPathFolder(path, TRUE);
}

CString GetFolderOfPath(LPCTSTR path)
{
    std::string_view text = View(path);
    size_t slash = text.rfind('/');
    if (slash == std::string_view::npos)
        return CString();
    // The last "/" is already cut away, so WithoutFinalSeparator drops a second one only when the
    // path ends in "//".
    CString folder(WithoutFinalSeparator(text.substr(0, slash)));
    folder.MakeLower();
    return folder;
}

CString GetFileNameLower(LPCTSTR path)
{
    std::string_view text = View(path);
    size_t slash = text.rfind('/');
    CString name(slash == std::string_view::npos ? text : text.substr(slash + 1));
    name.MakeLower();
    return name;
}

CString GetFullPathFolder(LPCTSTR path, BOOL /*flag*/)
{
    CString full = GetFullPath(path);
    if (full.IsEmpty())
        return CString();
    // The folder is taken up to the last "/" of the normalised path; for "/" itself the result is
    // "/".
    return CString(FolderPart(full.Str()));
}

CString GetUserDataFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // Each variable counts only when it holds an absolute path; a relative or empty value falls
    // through to the next choice.
    if (data != nullptr && data[0] == '/')
        return CString(data) + "/Sorvik";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return CString(home) + "/.local/share/Sorvik";
    return CString();
}
