#include "kernel/namedobject.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "base/winerror.h"
#include "kernel/namedfile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string BaseDirectory()
{
    const char* overridden = getenv("QX_RUNTIME_DIR");
    if (overridden && *overridden)
        return overridden;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/quorix";
    return "/tmp/quorix-" + std::to_string(geteuid());
}

bool KeptAsIs(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

/* Makes the directory (mode 0700) when missing and checks it: a directory, not a link, ours,
 * mode exactly 0700. ERROR_SUCCESS or why not. */
DWORD MakePrivateDirectory(std::string& dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken bits from the mode we check below.
        chmod(dir.c_str(), 0700);
    } else if (errno != EEXIST) {
        return Win32FromErrno(errno);
    }
    // lstat: a symbolic link in place of the directory is refused, whatever it points to.
    struct stat info
    {
    };
    if (lstat(dir.c_str(), &info) != 0)
        return Win32FromErrno(errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 07777) != 0700)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

/* In the user's home, which no other user can write: $HOME/.cache/quorix/run-<host> (the host,
 * because a home may be shared between machines whose processes must not meet). Empty when
 * there is no home or a level on the way cannot be made. */
std::string FallbackDirectory()
{
    const char* home = getenv("HOME");
    std::string base = home && home[0] == '/' ? home : "";
    if (base.empty()) {
        if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
            base = entry->pw_dir;
    }
    if (base.empty())
        return {};
    char host[65] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        snprintf(host, sizeof host, "localhost");
    std::string hostPart;
    for (const char* c = host; *c && hostPart.size() < 32; ++c)
        hostPart += KeptAsIs(static_cast<unsigned char>(*c)) && *c != '.' ? *c : '_';
    std::string path = base;
    for (const char* level : {"/.cache", "/.cache/quorix"}) {
        path = base + level;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    return path + "/run-" + hostPart;
}

std::string_view WithoutNamespace(std::string_view name)
{
    for (std::string_view prefix : {std::string_view("Local\\"), std::string_view("Global\\")}) {
        if (name.size() >= prefix.size() && strncasecmp(name.data(), prefix.data(), prefix.size()) == 0)
            return name.substr(prefix.size());
    }
    return name;
}

} // namespace

std::string RuntimeDirectory()
{
    std::string dir = BaseDirectory();
    const DWORD error = MakePrivateDirectory(dir);
    if (error == ERROR_SUCCESS)
        return dir;
    // Unusable (made first by another user, opened to others, not a directory): every named
    // object would fail. Another directory of ours, which no other user can have made first,
    // keeps the processes of this user together.
    std::string fallback = FallbackDirectory();
    if (!fallback.empty() && MakePrivateDirectory(fallback) == ERROR_SUCCESS) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            Trace("kernel", "runtime directory %s unusable (error %u): using %s", dir.c_str(),
                  unsigned(error), fallback.c_str());
        return fallback;
    }
    SetLastError(error);
    return {};
}

std::string NamedObjectPath(std::string_view kind, std::string_view name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string file(kind);
    file += '.';
    name = WithoutNamespace(name);
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A leading dot is escaped too, so that the escaped name alone is never "." or "..".
        if (KeptAsIs(c) && !(i == 0 && c == '.')) {
            file += char(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 0xF];
        }
    }
    if (file.size() > NAME_MAX) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    std::string dir = RuntimeDirectory();
    if (dir.empty())
        return {};
    return dir + "/" + file;
}

bool NamedObjectExists(std::string_view kind, std::string_view name)
{
    LastErrorKeeper keep;
    std::string path = NamedObjectPath(kind, name);
    if (path.empty())
        return false;
    int fd = OpenNamedObjectFile(path, false);
    if (fd < 0)
        return false;
    bool exists = OtherHoldsByte(fd, kExistenceByte);
    close(fd);
    return exists;
}

bool LockByte(int fd, short type, off_t byte, bool wait)
{
    struct flock lock
    {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool OtherHoldsByte(int fd, off_t byte)
{
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

int OpenNamedObjectFile(const std::string& path, bool create)
{
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        if (errno == ENOENT)
            SetLastError(ERROR_FILE_NOT_FOUND);
        else if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            SetLastErrorFromErrno(errno);
        return -1;
    }
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    // O_NONBLOCK only kept a FIFO planted at the path from blocking the open.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if ((info.st_mode & 07777) != 0600)
        fchmod(fd, 0600);
    return fd;
}

CInitLock::CInitLock(int fd) : m_fd(fd), m_held(LockByte(fd, F_WRLCK, kInitByte, true)) {}

CInitLock::~CInitLock()
{
    Release();
}

void CInitLock::Release()
{
    if (m_held)
        LockByte(m_fd, F_UNLCK, kInitByte, false);
    m_held = false;
}
