/*
 * Tests how the runtime directory for named objects is chosen and made, and how object names
 * become file names. The checks cover permissions, existing directories that are refused in favour
 * of one under the home, fallback to XDG_RUNTIME_DIR, escaping into a single file name, length
 * limits, and when a name counts as existing. Each test starts from the CRuntimeDirTest setup,
 * where QX_RUNTIME_DIR names a path that does not yet exist.
 */
#include "kernel/namedobject.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kerneltest.h"

#include <sys/stat.h>

namespace {

class RuntimeDirectoryTest : public CRuntimeDirTest
{
};

// Uses lstat, so a link reports its own mode; a missing path gives 0, which never equals an
// expected mode.
mode_t ModeOf(const std::string& path)
{
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

TEST_F(RuntimeDirectoryTest, CreatedPrivateWhenMissing)
{
    // With the umask at zero, 0700 can only come from the mode the code itself asks for, not from
    // masking.
    mode_t old = umask(0);
    std::string dir = RuntimeDirectory();
    umask(old);
    EXPECT_EQ(dir, m_runtimeDir);
    EXPECT_EQ(ModeOf(m_runtimeDir), mode_t(0700));
    // Found again as it is.
    EXPECT_EQ(RuntimeDirectory(), m_runtimeDir);
}

// An unsafe directory is never used: one of ours in the home takes its place, which no other
// user can have made first; with no usable home either, nothing is made.
TEST_F(RuntimeDirectoryTest, UnsafeDirectoryIsPassedOverForOneInTheHome)
{
    // Only root can chown to another user, so that case cannot be set up otherwise and is skipped.
    const bool root = geteuid() == 0;
    const std::string home = m_base + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    const struct
    {
        const char* what;
        std::function<bool(const std::string&)> make;
    } cases[] = {
        {"open to everybody",
         [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0; }},
        {"readable by the group",
         [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0750) == 0; }},
        {"a symbolic link to a good directory",
         [this](const std::string& p) {
             std::string target = m_base + "/target";
             return mkdir(target.c_str(), 0700) == 0 && symlink(target.c_str(), p.c_str()) == 0;
         }},
        {"a regular file",
         [](const std::string& p) {
             int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0700);
             return fd >= 0 && close(fd) == 0;
         }},
        {"owned by another user",
         [](const std::string& p) {
             return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // Clears the previous case's directory and link target so each case starts from nothing.
        std::filesystem::remove_all(m_runtimeDir, ignored);
        std::filesystem::remove_all(m_base + "/target", ignored);
        if (!c.make(m_runtimeDir)) {
            // Only root can give a directory to another user.
            EXPECT_FALSE(root) << "could not set up";
            continue;
        }
        const std::string dir = RuntimeDirectory();
        // rfind at position 0 is a prefix test: the replacement directory lies under the home with
        // a variable suffix.
        EXPECT_EQ(dir.rfind(home + "/.cache/quorix/run-", 0), 0u) << dir;
        EXPECT_EQ(ModeOf(dir), mode_t(0700));
        EXPECT_EQ(NamedObjectPath("mutex", "X"), dir + "/mutex.X");
        // The unsafe one is left as it was.
        EXPECT_FALSE(std::filesystem::exists(m_base + "/target/mutex.X"));
    }
    // A home where the directory cannot be made: refused, saying why the first one was.
    ASSERT_EQ(chmod(m_runtimeDir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(m_runtimeDir.c_str(), 0777), 0);
    setenv("HOME", (m_base + "/target/missing").c_str(), 1);
    SetLastError(0);
    EXPECT_EQ(RuntimeDirectory(), "");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Without a directory no object path can be made either, so it is empty too.
    EXPECT_EQ(NamedObjectPath("mutex", "X"), "");
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(RuntimeDirectoryTest, FallsBackToTheUserRuntimeDirectory)
{
    // With QX_RUNTIME_DIR gone, the directory is taken as "quorix" under XDG_RUNTIME_DIR.
    unsetenv("QX_RUNTIME_DIR");
    const char* old = getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", m_base.c_str(), 1);
    EXPECT_EQ(RuntimeDirectory(), m_base + "/quorix");
    EXPECT_EQ(ModeOf(m_base + "/quorix"), mode_t(0700));
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(RuntimeDirectoryTest, NamesAreEscapedIntoOneFileOfTheDirectory)
{
    // One of the prefixes "Local\" or "global\", in any case, is dropped once; a second "Local\"
    // stays and its backslash becomes %5C. A leading dot, '/', '\', space, '%', non-ASCII bytes
    // and NUL are percent-encoded byte by byte, so ".." becomes "%2E.". Letters, digits, '-', '_'
    // and later dots are kept.
    const struct
    {
        const char* kind;
        std::string name;
        std::string file;
    } cases[] = {
        {"mutex", "TDriverErrMutex", "mutex.TDriverErrMutex"},
        {"mutex", "Local\\PLX_ACCESS_COM1", "mutex.PLX_ACCESS_COM1"},
        {"shm", "global\\Table", "shm.Table"},
        {"shm", "LOCAL\\Table", "shm.Table"},
        {"mutex", "Local\\Local\\x", "mutex.Local%5Cx"},
        {"mutex", "a-b_c.d", "mutex.a-b_c.d"},
        {"mutex", "../../etc/passwd", "mutex.%2E.%2F..%2Fetc%2Fpasswd"},
        {"mutex", "..", "mutex.%2E."},
        {"mutex", ".hidden", "mutex.%2Ehidden"},
        {"mutex", "a/b\\c d", "mutex.a%2Fb%5Cc%20d"},
        {"mutex", "100%", "mutex.100%25"},
        {"mutex", "caf\xC3\xA9", "mutex.caf%C3%A9"},
        {"mutex", std::string("nul\0x", 5), "mutex.nul%00x"},
        {"mutex", "Case", "mutex.Case"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = NamedObjectPath(c.kind, c.name);
        EXPECT_EQ(path, m_runtimeDir + "/" + c.file);
        // The parent must be exactly the runtime directory, so no name can reach another
        // directory.
        EXPECT_EQ(std::filesystem::path(path).parent_path().string(), m_runtimeDir);
    }
    EXPECT_NE(NamedObjectPath("mutex", "case"), NamedObjectPath("mutex", "Case"));
}

TEST_F(RuntimeDirectoryTest, NameTooLongForAFileIsRefused)
{
    SetLastError(0);
    // 200 slashes escape to 600 characters, which is refused; 240 letters stay 240 and pass.
    EXPECT_EQ(NamedObjectPath("mutex", std::string(200, '/')), "");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_NE(NamedObjectPath("mutex", std::string(240, 'a')), "");
}

TEST_F(RuntimeDirectoryTest, ExistsOnlyWhileHeld)
{
    EXPECT_FALSE(NamedObjectExists("mutex", "Nobody"));
    // A file left behind by a process that ended does not make the object exist.
    std::string path = NamedObjectPath("mutex", "Nobody");
    // A plain file with nobody holding it stays "not existing", so existence depends on more than
    // the file being there.
    int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_FALSE(NamedObjectExists("mutex", "Nobody"));
}

} // namespace
