/*
 * Keeps each registry store file as a parsed tree cached per path, checked against stat on every
 * read, and writes changes back through one rename. ReadHiveFile reuses the cached tree while
 * device, inode, size and time are unchanged; a file whose time is too recent to trust is read
 * again and compared as text. ChangeHiveFile holds StoreMutex and a lock file for the whole
 * change: it reads the latest file, lets the caller change a clone, writes the formatted text
 * beside the file, renames it in and primes the cache. CurrentStorePaths picks the user and
 * machine files.
 */
#include "registry/regstore.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "registry/registry.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// A file larger than this is not read; it counts as a bad file and gives ERROR_BADDB.
constexpr size_t kMaxFileSize = 256u * 1024u * 1024u;
// After this long waiting for another process, TakeFileLock gives ERROR_LOCK_VIOLATION.
constexpr auto kLockTimeout = std::chrono::seconds(10);
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;

// What stat tells of one version of a file; present is false for a missing file, so a missing file
// never equals an existing one.
struct CIdentity
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    struct timespec mtime = {};
    bool present = false;

    bool operator==(const CIdentity& o) const
    {
        return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

CIdentity IdentityOf(const struct stat& st)
{
    CIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.present = true;
    return id;
}

ULONGLONG FileTimeOf(const struct timespec& t)
{
    // The Unix epoch in FILETIME ticks plus the time in 100 ns ticks: tv_sec 1 and tv_nsec 250 add
    // 10000000 and 2, the nanoseconds rounded down.
    return kUnixEpochAsFileTime + ULONGLONG(t.tv_sec) * 10000000ull + ULONGLONG(t.tv_nsec) / 100;
}

// File times tick coarsely and inode numbers come back: a new version written within the
// tick of the one read, of the same size, into the inode just freed, looks the same to stat.
// Until its time is safely past, the text read is kept and compared on each read.
constexpr time_t kTimeSettles = 2;

// One entry per path; tree is null while bad is set, and text is kept only while the file is not
// settled.
struct CCachedFile
{
    bool loaded = false;
    CIdentity identity;
    std::shared_ptr<const CRegNode> tree;
    bool bad = false;
    CRegParseError error;
    bool settled = false;
    std::string text; // while not settled
};

bool Settled(const struct timespec& mtime)
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Settled only when more than kTimeSettles seconds have passed: mtime 100 is not settled at
    // now 102 but is at 103.
    return now.tv_sec - mtime.tv_sec > kTimeSettles;
}

std::map<std::string, CCachedFile>& Cache()
{
    static std::map<std::string, CCachedFile> s_cache;
    return s_cache;
}

// The section roots a hive file accepts; the HKEY_CLASSES_ROOT forms carry the path
// Software\Classes they stand for in that hive.
std::vector<CRegRootName> RootNames(const CHiveFileSpec& file)
{
    std::vector<std::string> classes = {"Software", "Classes"};
    if (file.machine)
        return {{"HKEY_LOCAL_MACHINE", {}}, {"HKLM", {}}, {"HKEY_CLASSES_ROOT", classes}, {"HKCR", classes}};
    return {{"HKEY_CURRENT_USER", {}}, {"HKCU", {}}, {"HKEY_CLASSES_ROOT", classes}, {"HKCR", classes}};
}

const char* RootName(const CHiveFileSpec& file)
{
    return file.machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// "/etc/x" gives "/etc", "/x" gives "/" and a name with no slash gives ".".
std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A bad file is everyone's business, not only of those who switched the trace on: it is
// said once for each version of the file.
void ReportBadFile(const std::string& path, const CRegParseError& error)
{
    char line[32] = "";
    if (error.line)
        std::snprintf(line, sizeof line, " line %zu", error.line);
    std::string text = "registry store " + path + line + ": " + error.reason +
                       "; the file is left as it is and nothing is written to it until it is mended";
    if (TraceEnabled("registry")) {
        Trace("registry", "%s", text.c_str());
    } else {
        text = "[registry] " + text + "\n";
        ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
        (void)ignored;
    }
}

// Full disks and refused permissions map to fixed codes; any other errno goes through
// Win32FromErrno.
LONG CodeOfErrno(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    default:
        return LONG(Win32FromErrno(err));
    }
}

// Stops early at end of file or on an error and trims out to the bytes read, so a file that shrank
// after fstat gives shorter text to parse.
bool ReadAll(int fd, std::string& out, size_t size)
{
    out.resize(size);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    out.resize(done);
    return true;
}

// Retries on EINTR; an error or a write of zero bytes gives false.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Makes the missing folders of a path; folders of the per-user store are private.
bool MakeDirectories(const std::string& dir, mode_t mode)
{
    struct stat st = {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Parents are made first; the recursion ends at "/" or "." since DirectoryOf gives those back
    // unchanged.
    std::string parent = DirectoryOf(dir);
    if (parent != dir && !MakeDirectories(parent, mode))
        return false;
    // EEXIST counts as success, for a folder made meanwhile by someone else.
    return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// The lock file beside the store file: an OFD lock, so a writer that dies releases it. Waiting
// polls, since a blocking lock cannot time out; the short sleeps keep waiters from starving.
// Within the process the lock is counted, so a caller that holds it (an export reading several
// files at once) may change a file it has locked; StoreMutex guards the count.
struct CHeldLock
{
    int fd = -1;
    // How many CStoreFileLock objects in this process hold the path; the lock file is closed when
    // it drops to zero.
    int count = 0;
};

std::map<std::string, CHeldLock>& HeldLocks()
{
    static std::map<std::string, CHeldLock> s_held;
    return s_held;
}

LONG TakeFileLock(const std::string& path, int& fd)
{
    fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return CodeOfErrno(errno);
    struct flock lock = {};
    // l_len stays 0, so the lock covers the whole lock file.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    auto deadline = std::chrono::steady_clock::now() + kLockTimeout;
    auto pause = std::chrono::microseconds(20);
    // F_OFD_SETLK does not wait; EAGAIN, EACCES and EINTR mean try again, after pauses of 20, 40,
    // 80, 160, then 200 µs each.
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            LONG code = CodeOfErrno(errno);
            ::close(fd);
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            Trace("registry", "%s: the store stayed locked by another process", path.c_str());
            ::close(fd);
            return ERROR_LOCK_VIOLATION;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(200));
    }
    return ERROR_SUCCESS;
}

// Writes the text beside the file, makes it durable and puts it in place in one rename.
LONG WriteAtomically(const CHiveFileSpec& file, const std::string& text, CIdentity& written)
{
    // A store file that is a link (a user's dotfiles kept elsewhere) stays a link: the file it
    // points to is the one replaced.
    std::string target = file.path;
    struct stat link = {};
    if (::lstat(file.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(file.path.c_str(), resolved))
            return CodeOfErrno(errno);
        target = resolved;
    }
    std::string temp = target + ".tmp"; // only a lock holder writes it: one name is enough
    // New files get 0644 under /etc and 0600 elsewhere; an existing file keeps its own permission
    // bits.
    mode_t mode = file.machine && file.path.rfind("/etc/", 0) == 0 ? 0644 : 0600;
    struct stat old = {};
    if (::stat(target.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    // O_NOFOLLOW makes the open fail if the temp name is a symbolic link.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return CodeOfErrno(errno);
    struct stat st = {};
    // The data is synced before the rename, so the file name never shows partial text; fstat takes
    // the identity of the new file, which the rename keeps.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    // Saved before close, which may change errno.
    int err = errno;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        if (ok)
            err = errno;
        ::unlink(temp.c_str());
        Trace("registry", "%s: writing failed (errno %d); the last good file stays", file.path.c_str(), err);
        return CodeOfErrno(err);
    }
    // Syncing the folder makes the rename itself durable; a failure here is not reported.
    int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    written = IdentityOf(st);
    return ERROR_SUCCESS;
}

std::string ConfigHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only absolute paths are used; otherwise HOME, then the password entry, then /tmp.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && home[0] == '/') {
        base = home;
    } else {
        struct passwd pw = {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && pw.pw_dir)
            base = pw.pw_dir;
        else
            base = "/tmp";
    }
    return base + "/.config";
}

bool SystemFileWritable(const std::string& path)
{
    // A missing file counts as writable when its folder is, or when that folder is missing too and
    // its parent is writable, since ChangeHiveFile makes the missing folders.
    if (::access(path.c_str(), W_OK) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    std::string dir = DirectoryOf(path);
    if (::access(dir.c_str(), W_OK) == 0)
        return true;
    return errno == ENOENT && ::access(DirectoryOf(dir).c_str(), W_OK) == 0;
}

} // namespace

LONG CStoreFileLock::Acquire(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    // A lock this object already held is given up first, so one object never counts twice.
    Release();
    CHeldLock& held = HeldLocks()[path];
    if (held.count == 0) {
        LONG result = TakeFileLock(path, held.fd);
        if (result != ERROR_SUCCESS) {
            // The map entry made by operator[] is removed so a failed attempt leaves no count
            // behind.
            HeldLocks().erase(path);
            return result;
        }
    }
    ++held.count;
    m_path = path;
    m_held = true;
    return ERROR_SUCCESS;
}

void CStoreFileLock::Release()
{
    if (!m_held)
        return;
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    auto it = HeldLocks().find(m_path);
    if (it != HeldLocks().end() && --it->second.count == 0) {
        ::close(it->second.fd); // closing the only descriptor of the description releases the lock
        HeldLocks().erase(it);
    }
    m_held = false;
}

ULONGLONG FileTimeNow()
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return FileTimeOf(now);
}

std::recursive_mutex& StoreMutex()
{
    static std::recursive_mutex s_mutex;
    return s_mutex;
}

CStorePaths CurrentStorePaths()
{
    CStorePaths paths;
    const char* dir = std::getenv("QX_REGISTRY_DIR");
    // An empty QX_REGISTRY_DIR counts as unset; when set, both files sit in it and no system file
    // is merged.
    bool overridden = dir && dir[0] != '\0';
    std::string userDir = overridden ? std::string(dir) : ConfigHome() + "/quorix";
    paths.user = {userDir + "/user.reg", false};
    if (overridden) {
        paths.machine = {userDir + "/machine.reg", true};
        return paths;
    }
    const std::string system = "/etc/quorix/machine.reg";
    if (SystemFileWritable(system)) {
        paths.machine = {system, true};
    } else {
        paths.machine = {userDir + "/machine.reg", true};
        paths.machineReadOnly = {system, true};
    }
    return paths;
}

LONG ReadHiveFile(const CHiveFileSpec& file, CFileSnapshot& out)
{
    CCachedFile& cached = Cache()[file.path];
    struct stat st = {};
    if (::stat(file.path.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return CodeOfErrno(errno);
        // ENOTDIR counts as missing too; the empty tree is made once and shared until the file
        // appears.
        if (!cached.loaded || cached.identity.present) {
            cached = CCachedFile{};
            cached.loaded = true;
            cached.tree = std::make_shared<CRegNode>();
        }
        out.tree = cached.tree;
        out.lastWrite = 0;
        return ERROR_SUCCESS;
    }
    // Even an unchanged identity is read again while not settled, since stat alone cannot tell two
    // quick versions apart.
    bool reload = !cached.loaded || !(cached.identity == IdentityOf(st));
    if (!reload && cached.settled) {
        if (cached.bad)
            return ERROR_BADDB;
        out.tree = cached.tree;
        out.lastWrite = FileTimeOf(cached.identity.mtime);
        return ERROR_SUCCESS;
    }
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return CodeOfErrno(errno);
    // The identity is taken from the opened descriptor, so it describes the text actually read.
    struct stat opened = {};
    std::string text;
    CCachedFile fresh;
    fresh.loaded = true;
    // Bad files count as settled, so they are not read again until their identity changes.
    fresh.settled = true;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        fresh.bad = true;
        fresh.error = {0, "not a regular file"};
    } else if (size_t(opened.st_size) > kMaxFileSize) {
        fresh.bad = true;
        fresh.error = {0, "larger than the store reads"};
    } else {
        ReadAll(fd, text, size_t(opened.st_size));
        fresh.settled = Settled(opened.st_mtim);
    }
    ::close(fd);
    fresh.identity = IdentityOf(opened);
    // Same identity and same text: the cached tree stays; once settled the kept text is dropped
    // and later reads take the fast path.
    if (!reload && fresh.identity == cached.identity && text == cached.text) {
        if (fresh.settled) {
            cached.settled = true;
            cached.text = std::string();
        }
    } else {
        if (!fresh.bad) {
            auto tree = std::make_shared<CRegNode>();
            if (ParseRegText(text, RootNames(file), *tree, fresh.error))
                fresh.tree = std::move(tree);
            else
                fresh.bad = true;
        }
        if (!fresh.settled)
            fresh.text = std::move(text);
        // A bad file is reported only once for each identity.
        bool sameBadFile = cached.loaded && cached.bad && cached.identity == fresh.identity;
        cached = std::move(fresh);
        if (cached.bad && !sameBadFile)
            ReportBadFile(file.path, cached.error);
    }
    if (cached.bad)
        return ERROR_BADDB;
    out.tree = cached.tree;
    out.lastWrite = FileTimeOf(cached.identity.mtime);
    return ERROR_SUCCESS;
}

LONG ChangeHiveFile(const CHiveFileSpec& file,
                    const std::function<LONG(CRegNode& root, bool& changed)>& apply)
{
    std::lock_guard<std::recursive_mutex> guard(StoreMutex());
    // Folders under /etc get 0755; per-user folders 0700.
    mode_t dirMode = file.path.rfind("/etc/", 0) == 0 ? 0755 : 0700;
    if (!MakeDirectories(DirectoryOf(file.path), dirMode))
        return CodeOfErrno(errno);
    CStoreFileLock lock;
    LONG result = lock.Acquire(file.path);
    if (result != ERROR_SUCCESS)
        return result;
    CFileSnapshot current;
    // Read under the lock, so the tree holds the last change of any process; ERROR_BADDB stops
    // here and leaves a bad file as it is.
    result = ReadHiveFile(file, current);
    if (result != ERROR_SUCCESS)
        return result;
    // The change is made on a clone because readers may share the cached tree; an error or no
    // change leaves disk and cache untouched.
    std::unique_ptr<CRegNode> copy = current.tree->Clone();
    bool changed = false;
    result = apply(*copy, changed);
    if (result != ERROR_SUCCESS || !changed)
        return result;
    CIdentity written;
    std::string text = FormatRegText(*copy, RootName(file));
    result = WriteAtomically(file, text, written);
    if (result != ERROR_SUCCESS)
        return result;
    CCachedFile& cached = Cache()[file.path];
    // The cache takes the written text and identity; settled stays false, so the next read
    // compares the text while the new time is too recent.
    cached = CCachedFile{};
    cached.loaded = true;
    cached.identity = written;
    cached.text = std::move(text);
    cached.tree = std::shared_ptr<const CRegNode>(std::move(copy));
    return ERROR_SUCCESS;
}
