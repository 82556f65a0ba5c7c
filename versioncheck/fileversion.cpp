// The version of a component file.
#include "fileversion.h"

#include "elfversion.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace durnok {

namespace {

// The size comes from fstat when the file is opened, and Read refuses any range outside it before
// touching the file.
class CFileSource : public IByteSource
{
public:
    CFileSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, void* out, size_t size) const override
    {
        if (offset > m_size || size > m_size - offset)
            return false;
        auto* bytes = static_cast<char*>(out);
        while (size > 0) {
            // pread may return fewer bytes than asked, so the loop continues; an interrupted call
            // is retried, and 0 (the file ended sooner, e.g. shrunk after fstat) fails.
            const ssize_t got = pread(m_fd, bytes, size, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            bytes += got;
            offset += uint64_t(got);
            size -= size_t(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

// "/usr/lib/x.so" gives "/usr/lib" and "/x" gives "/"; without a slash the result is empty, which
// leaves the prefix empty and makes ResolvePageFile refuse.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with)
{
    // The search resumes after the inserted text, so a replacement that contains the macro is not
    // expanded again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// An absolute path with ".", ".." and repeated "/" resolved as text (links are not followed);
// ".." above the root stays at the root.
std::string NormalisePath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    // <= lets the part after the last slash be taken too; e.g. "/a/./b/../c" keeps a and c and
    // gives "/a/c".
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

bool IsInside(const std::string& path, const std::string& folder)
{
    // The path must be longer, so the folder itself is not inside it, and the added "/" keeps
    // "/opt/qx" from counting as inside "/opt/q".
    const std::string base = folder == "/" ? folder : folder + "/";
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0;
}

// The version in a library's file name: "libpellin.so.1.0.0" gives 1.0.0.0.
bool VersionFromFileName(const std::string& file, SVersion& version)
{
    // When there is no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is used.
    const std::string name = file.substr(file.rfind('/') + 1);
    const size_t so = name.rfind(".so.");
    // For "libpellin.so.1.0.0", ".so." is found at 9 and numbers is "1.0.0".
    if (name.compare(0, 3, "lib") != 0 || so == std::string::npos)
        return false;
    const std::string numbers = name.substr(so + 4);
    if (numbers.empty() || numbers.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    return SUCCEEDED(ParseVersion(numbers, 1, version));
}

} // namespace

SInstallPlace InstallPlaceOf(const std::string& libraryPath)
{
    SInstallPlace place;
    place.libraryFolder = FolderOf(libraryPath);
    place.prefix = FolderOf(place.libraryFolder);
    return place;
}

HRESULT ResolvePageFile(std::string_view pagePath, const SInstallPlace& place, std::string& file)
{
    file.clear();
    // An embedded NUL would cut the path short once it reaches realpath.
    if (pagePath.empty() || pagePath.size() > kMaxComponentPath ||
        pagePath.find('\0') != std::string_view::npos)
        return E_INVALIDARG;
    if (place.prefix.empty())
        return E_ACCESSDENIED;
    std::string path(pagePath);
    ReplaceAll(path, "%sys32%", place.libraryFolder);
    ReplaceAll(path, "%commonqm%", place.libraryFolder);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // Checked after the backslashes became slashes, so "\x" counts as absolute too.
    if (path[0] != '/')
        path = place.libraryFolder + "/" + path;
    path = NormalisePath(path);
    // Decided on the text first, so that nothing outside is even looked at.
    if (!IsInside(path, place.prefix))
        return E_ACCESSDENIED;
    char resolved[PATH_MAX];
    // realpath fails for a file that does not exist; that is not an error, and file stays empty.
    if (!realpath(path.c_str(), resolved))
        return S_OK;
    // A link inside that leads outside is refused as well.
    char prefix[PATH_MAX];
    // The prefix is resolved as well, so a prefix reached through a link is compared in the same
    // resolved form.
    if (!realpath(place.prefix.c_str(), prefix) || !IsInside(resolved, prefix))
        return E_ACCESSDENIED;
    file = resolved;
    return S_OK;
}

SVersion ReadFileVersion(const std::string& file)
{
    SVersion version;
    if (file.empty() || file[0] != '/')
        return version;
    // Not following a last link would refuse the library links of an installed tree; realpath
    // gives the name the links lead to, whose name carries the version.
    char resolved[PATH_MAX];
    if (!realpath(file.c_str(), resolved))
        return version;
    // O_NONBLOCK keeps opening a FIFO from waiting; S_ISREG then rejects anything but a regular
    // file.
    const int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return version;
    struct stat info
    {
    };
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        CFileSource source(fd, uint64_t(info.st_size));
        SVersion found;
        const EElfVersion result = ReadElfVersion(source, found);
        // The file-name fallback applies only to an ELF file without the symbol; a file that is
        // not ELF keeps 0.0.0.0.
        if (result == EElfVersion::Found ||
            (result == EElfVersion::NoVersion && VersionFromFileName(resolved, found)))
            version = found;
    }
    close(fd);
    return version;
}

} // namespace durnok
