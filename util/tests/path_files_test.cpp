// Files, folders and the module's own file.
#include "exceptions.h"
#include "fileutil.h"
#include "registry_env.h"

#include "base/lasterror.h"
#include "kernel/process.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// An empty text stands for a failed getcwd, for example when the current folder has been removed.
std::string CurrentDirectory()
{
    char buffer[PATH_MAX] = {};
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

class FilesTest : public CScratchDirTest
{
};

} // namespace

TEST_F(FilesTest, FileExistsMatchesNamesAndWildcards)
{
    WriteFile(Path("Form1.dfn"), "x");
    WriteFile(Path("a[1].txt"), "x");
    // The name holds a two-byte UTF-8 character, so "caf?.bmp" matches only when "?" takes a whole
    // character.
    WriteFile(Path("caf\xC3\xA9.bmp"), "x");
    std::filesystem::create_directory(Path("sub"));
    struct Case
    {
        std::string path;
        BOOL exists;
    };
    const Case cases[] = {
        {Path("Form1.dfn"), TRUE},   {Path("sub"), TRUE},
        {Path("sub/"), TRUE},        {Path("missing.dfn"), FALSE},
        {Path("form1.dfn"), FALSE}, // names differ by case here
        {Path("*.dfn"), TRUE},       {Path("Form?.dfn"), TRUE},
        {Path("F*1.d?n"), TRUE},     {Path("*.xyz"), FALSE},
        {Path("Form??.dfn"), FALSE}, {Path("*.*"), TRUE},
        {Path("a[1].*"), TRUE},                                // brackets are plain characters
        {Path("a?1?.txt"), TRUE},    {Path("caf?.bmp"), TRUE}, // "?" stands for one character, not one byte
        {Path("missing/*"), FALSE},  {"", FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileExists(c.path.c_str()), c.exists) << c.path;
    // A null path answers FALSE instead of failing.
    EXPECT_FALSE(FileExists(nullptr));
}

TEST_F(FilesTest, CreateDirectoryPathMakesMissingParents)
{
    const std::string folder = Path("new");
    CreateDirectoryPath(folder.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_NO_THROW(CreateDirectoryPath(folder.c_str())); // already there: done
    // The data folder of a user who never ran the viewer: several levels missing.
    const std::string deep = Path("home/.local/share/Sorvik");
    CreateDirectoryPath(deep.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // Doubled and trailing separators are accepted; the folder is still made under the plain name.
    EXPECT_NO_THROW(CreateDirectoryPath((Path("home//.local/share/x") + "/").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(Path("home/.local/share/x")));

    struct Case
    {
        std::string path;
        DWORD error;
    };
    WriteFile(Path("plain"), "x");
    const Case cases[] = {
        {Path("plain"), ERROR_ALREADY_EXISTS},
        {Path("plain/child/grandchild"), ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        try {
            CreateDirectoryPath(c.path.c_str());
            ADD_FAILURE() << c.path << " did not throw";
        } catch (CWin32Exception& e) {
            EXPECT_EQ(e.GetErrorCode(), c.error) << c.path;
            std::string text = e.GetErrorText().Str();
            // The error text starts with the path, ": " and a newline, so the first path length
            // plus 3 characters are compared.
            EXPECT_EQ(text.substr(0, c.path.size() + 3), c.path + ": \n") << text;
        }
    }
}

TEST_F(FilesTest, ScopedCurrentDirectoryChangesOnceAndGoesBack)
{
    const std::string start = CurrentDirectory();
    std::filesystem::create_directory(Path("other"));
    {
        ScopedCurrentDirectory scope(m_dir.c_str());
        EXPECT_EQ(CurrentDirectory(), m_dir);
        EXPECT_EQ(GetCurrentFolder(), m_dir.c_str());
        // A change in effect is kept: the second one does nothing.
        EXPECT_TRUE(scope.Change(Path("other").c_str()));
        EXPECT_EQ(CurrentDirectory(), m_dir);
        // Restore goes back to the folder of the start and returns TRUE; a second Restore has
        // nothing to undo and returns FALSE.
        EXPECT_TRUE(scope.Restore());
        EXPECT_EQ(CurrentDirectory(), start);
        EXPECT_FALSE(scope.Restore());
        // After a Restore a new Change takes effect again.
        EXPECT_TRUE(scope.Change(Path("other").c_str()));
        EXPECT_EQ(CurrentDirectory(), Path("other"));
    }
    // Leaving the scope restores the start folder even after several changes.
    EXPECT_EQ(CurrentDirectory(), start);

    // A change to a missing folder does not move, and there is nothing to restore.
    ScopedCurrentDirectory failed(Path("missing").c_str());
    EXPECT_EQ(CurrentDirectory(), start);
    EXPECT_FALSE(failed.Restore());
}

TEST_F(FilesTest, CurrentFolderThatIsGoneThrows)
{
    const std::string start = CurrentDirectory();
    std::filesystem::create_directory(Path("gone"));
    {
        ScopedCurrentDirectory scope(Path("gone").c_str());
        // The current folder is removed while the scope is in it, so its path can no longer be
        // found.
        ASSERT_EQ(rmdir(Path("gone").c_str()), 0);
        EXPECT_THROW(GetCurrentFolder(), CQMResourceException);
    }
    // The scope still returns to the start folder after the exception.
    EXPECT_EQ(CurrentDirectory(), start);
}

TEST_F(FilesTest, LongPathOfAnExistingFile)
{
    WriteFile(Path("page.dfn"), "x");
    ScopedCurrentDirectory here(m_dir.c_str());
    CString full = "untouched";
    // "sub" does not exist in this test's folder, yet the path resolves, so ".." is taken off the
    // text and not through the file system.
    EXPECT_TRUE(GetLongPathViaShell("./sub/../page.dfn", full));
    EXPECT_EQ(full, Path("page.dfn").c_str());
    full = "untouched";
    // On failure the output is left as it was.
    EXPECT_FALSE(GetLongPathViaShell("missing.dfn", full));
    EXPECT_EQ(full, "untouched");
}

TEST(ModuleFile, NameTitleAndFolderOfTheCallingModule)
{
    CString path = GetModuleFileNameLong();
    ASSERT_FALSE(path.IsEmpty());
    EXPECT_EQ(path.Left(1), "/");
    EXPECT_EQ(GetModuleTitle(), "qxutil_tests");
    CString folder = GetModuleFolder();
    // The folder ends with a separator, so folder plus title gives the full path.
    EXPECT_EQ(folder + "qxutil_tests", path);

    // The registry layer is a shared library: its title drops "lib" and ".so".
    HMODULE registry = ModuleOfAddress(reinterpret_cast<const void*>(&RegOpenKeyExA));
    EXPECT_EQ(GetModuleTitle(registry), "qxregistry");
    // The file is the one the loader opened: the soname, which carries the major version.
    std::string registryFile = GetModuleFileNameLong(registry).Str();
    // rfind with position 0 checks that the file name starts with the folder and
    // "libqxregistry.so.".
    EXPECT_EQ(registryFile.rfind((GetModuleFolder(registry) + "libqxregistry.so.").Str(), 0), 0u) << registryFile;
    EXPECT_EQ(GetModuleDirectory(registry), "qxregistry"); // the old name gives the title too

    // Both forms stay valid side by side: asking for one does not change the other.
    LPCTSTR without = GetModuleFolderBuffer(FALSE);
    LPCTSTR with = GetModuleFolderBuffer(TRUE);
    EXPECT_EQ(CString(with), folder);
    // The folder without its separator is one character shorter than the one with it.
    EXPECT_EQ(CString(without), folder.Left(folder.GetLength() - 1));
    // A second call for the same form returns the same buffer.
    EXPECT_EQ(GetModuleFolderBuffer(FALSE), without);
}
