/*
 * Answers file-system questions with POSIX calls behind Win32-style names: whether a path or a
 * wildcard name in its folder exists, creating a chain of folders, the current folder, and a
 * module's file, title and folder. Module queries start from GetModuleFileNameA and pass through
 * GetLongPathViaShell, which keeps the name only when lstat finds it. GetModuleTitle and
 * GetModuleFolder cut that result, and GetModuleFolderBuffer fills a process-wide pair of strings
 * once and hands out pointers into them. ScopedCurrentDirectory pairs each chdir with the folder
 * it noted, so its destructor can go back.
 */
#include "fileutil.h"

#include "exceptions.h"
#include "pathutil.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/process.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::literals;

namespace {

// Length in bytes of the UTF-8 sequence that a lead byte starts; a continuation byte or an invalid
// lead counts as 1, so a caller moves on by at least one byte.
size_t Utf8CharLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// "*" any run of characters, "?" one character; everything else as written.
bool MatchWildcard(std::string_view pattern, std::string_view name)
{
    // Byte-wise, case-sensitive matching with one backtrack point: starP is the last '*' seen and
    // starN is how far into the name it reaches. Tracing "a*c" against "abc": 'a' matches, '*'
    // notes starN=1, 'c' fails on 'b', so the star takes 'b' (starN=2) and 'c' then matches.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            // '?' takes a whole UTF-8 character, not a byte, so "?" matches "é".
            n += Utf8CharLength(static_cast<unsigned char>(name[n]));
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            // On a mismatch the last star takes one more character, and matching restarts just
            // after that star.
            starN += Utf8CharLength(static_cast<unsigned char>(name[starN]));
            n = starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size() && n == name.size();
}

HMODULE CallingModule()
{
    // The address of a function of this library names the module this code is linked into.
    return ModuleOfAddress(reinterpret_cast<const void*>(&GetModuleFileNameLong));
}

std::string ModuleFileName(HMODULE module)
{
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    DWORD length = GetModuleFileNameA(module ? module : CallingModule(), buffer.data(), DWORD(buffer.size()));
    // Zero is a failure, and a length that fills the buffer means the name was cut; both give the
    // empty string.
    if (length == 0 || length >= buffer.size())
        return {};
    return std::string(buffer.data(), length);
}

struct SModuleFolder
{
    std::once_flag once;
    std::string withSeparator;
    std::string withoutSeparator;
};

SModuleFolder& ModuleFolder()
{
    static SModuleFolder folder;
    return folder;
}

} // namespace

BOOL FileExists(LPCTSTR path)
{
    if (path == nullptr || path[0] == '\0')
        return FALSE;
    std::string_view text(path);
    size_t slash = text.rfind('/');
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    // Without a wildcard in the last part, lstat decides; it does not follow a final symbolic
    // link, so a link whose target is gone still counts.
    if (name.find_first_of("*?") == std::string_view::npos) {
        struct stat st = {};
        return lstat(path, &st) == 0;
    }
    std::string folder =
        slash == std::string_view::npos ? std::string(".") : std::string(text.substr(0, slash + 1));
    // "*.*" is widened to "*" so that names without a dot match as well.
    std::string_view pattern = name == "*.*"sv ? std::string_view("*") : name;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return FALSE;
    bool found = false;
    while (!found) {
        struct dirent* entry = readdir(dir);
        if (entry == nullptr)
            break;
        // The "." and ".." entries are read like any others, so "*" finds a match in any folder
        // that opens.
        found = MatchWildcard(pattern, entry->d_name);
    }
    closedir(dir);
    return found;
}

void CreateDirectoryPath(LPCTSTR path)
{
    if (path == nullptr || path[0] == '\0') {
        // A null or empty path fails as ERROR_PATH_NOT_FOUND with the context ": ".
        SetLastError(ERROR_PATH_NOT_FOUND);
        ThrowWin32Exception(": ", TRUE);
    }
    // Each missing folder from the first one down, as the form header's data folder and the
    // viewer's user folder need.
    std::string text(path);
    // Each pass makes one prefix that ends before a '/'. For "/a/b/", pos 1 gives "/a" and pos 3
    // gives "/a/b"; runs of '/' are skipped, and pos is npos after the last part, which marks the
    // final folder for the error choice below.
    for (size_t pos = text.find_first_not_of('/'); pos != std::string::npos;) {
        size_t end = text.find('/', pos);
        pos = end == std::string::npos ? end : text.find_first_not_of('/', end);
        std::string folder = text.substr(0, end);
        if (mkdir(folder.c_str(), 0777) == 0)
            continue;
        int err = errno;
        struct stat st = {};
        // EEXIST also comes for a file of that name, so stat checks that it is a folder.
        if (err == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue; // already there
        if (err == EEXIST)
            SetLastError(pos == std::string::npos ? ERROR_ALREADY_EXISTS
                                                  : ERROR_PATH_NOT_FOUND); // a file in the way
        else if (err == ENOENT || err == ENOTDIR)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            SetLastErrorFromErrno(err);
        CString context(path);
        context += ": ";
        ThrowWin32Exception(context, TRUE);
    }
}

CString GetCurrentFolder()
{
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        ThrowQMResourceException(__FILE__, __LINE__);
    return CString(buffer.data());
}

ScopedCurrentDirectory::ScopedCurrentDirectory(LPCTSTR folder)
{
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    // When getcwd fails, m_saved stays empty and Change refuses, so no change is made without a
    // folder to return to.
    if (getcwd(buffer.data(), buffer.size()) != nullptr)
        m_saved = buffer.data();
    if (folder != nullptr)
        Change(folder);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory()
{
    Restore();
}

BOOL ScopedCurrentDirectory::Change(LPCTSTR folder)
{
    // A second change while one is in effect keeps the first, so Restore always returns to the
    // folder noted at construction.
    if (m_changed)
        return TRUE;
    if (folder == nullptr || m_saved.IsEmpty() || chdir(folder) != 0)
        return FALSE;
    m_changed = true;
    return TRUE;
}

BOOL ScopedCurrentDirectory::Restore()
{
    if (!m_changed)
        return FALSE;
    // The flag is cleared before chdir, so the destructor does not try again after a failed
    // return.
    m_changed = false;
    return chdir(m_saved) == 0;
}

BOOL GetLongPathViaShell(LPCTSTR path, CString& longPath)
{
    if (path == nullptr || path[0] == '\0')
        return FALSE;
    // Resolved as text first, as a full path name is, then looked for.
    CString full = GetFullPath(path);
    struct stat st = {};
    if (full.IsEmpty() || lstat(full, &st) != 0)
        return FALSE;
    longPath = full;
    return TRUE;
}

CString GetModuleFileNameLong(HMODULE module)
{
    std::string name = ModuleFileName(module);
    if (name.empty())
        return CString();
    CString longName;
    if (GetLongPathViaShell(name.c_str(), longName))
        return longName;
    return CString(name);
}

CString GetModuleTitle(HMODULE module)
{
    CString path = GetModuleFileNameLong(module);
    std::string_view name(path.Str());
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // A shared library: "libName.so" or "libName.so.1.2" is known as Name.
    size_t so = name.find(".so");
    // ".so" must end the name or be followed by '.', so "libfoo.so.1.2" gives "foo", while
    // "a.soap" falls through to the extension cut. Only the first ".so" is looked at.
    if (so != std::string_view::npos && (so + 3 == name.size() || name[so + 3] == '.')) {
        name = name.substr(0, so);
        // A name that is only "lib" keeps it.
        if (name.substr(0, 3) == "lib"sv && name.size() > 3)
            name.remove_prefix(3);
        return CString(name);
    }
    size_t dot = name.rfind('.');
    // A leading dot does not start an extension, so ".hidden" stays whole.
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return CString(name);
}

CString GetModuleFolder(HMODULE module)
{
    CString path = GetModuleFileNameLong(module);
    return GetPathFolder(path, TRUE);
}

LPCTSTR GetModuleFolderBuffer(BOOL keepSeparator)
{
    SModuleFolder& folder = ModuleFolder();
    // call_once makes the first caller fill both strings while any others wait; the strings never
    // change afterwards, so the returned pointers stay valid for the process.
    std::call_once(folder.once, [&folder] {
        folder.withSeparator = GetModuleFolder(nullptr).Str();
        folder.withoutSeparator = folder.withSeparator;
        // The copy drops its last character, the separator; an empty folder stays empty in both.
        if (!folder.withoutSeparator.empty())
            folder.withoutSeparator.pop_back();
    });
    return keepSeparator ? folder.withSeparator.c_str() : folder.withoutSeparator.c_str();
}
