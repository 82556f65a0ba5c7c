// Path texts: absolute and relative forms against a form's folder, roots, folder and name parts.
#include "fileutil.h"
#include "pathutil.h"
#include "registry_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const char* Show(const char* text)
{
    return text ? text : "(null)";
}

} // namespace

TEST(PathText, AbsolutePathsAndRoots)
{
    struct Case
    {
        const char* path;
        BOOL absolute;
        const char* root;
        BOOL isRoot;
    };
    const Case cases[] = {
        {"/", TRUE, "/", TRUE},
        {"/usr/share/forms/a.dfn", TRUE, "/", FALSE},
        {"forms/a.dfn", FALSE, "", FALSE},
        {"./a.dfn", FALSE, "", FALSE},
        {"", FALSE, "", FALSE},
        {nullptr, FALSE, "", FALSE},
        // A backslash is a character of a name here, not a separator.
        {"\\\\server\\share", FALSE, "", FALSE},
        {"C:\\forms", FALSE, "", FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << Show(c.path);
        EXPECT_EQ(GetPathRoot(c.path), c.root) << Show(c.path);
        EXPECT_EQ(IsRootPath(c.path), c.isRoot) << Show(c.path);
    }
}

TEST(PathText, MakeAbsolutePathClimbsAndJoins)
{
    struct Case
    {
        const char* path;
        const char* base;
        const char* absolute;
    };
    const Case cases[] = {
        {"../a.txt", "/F/G/", "/F/a.txt"},
        {"../a.txt", "/F/G", "/F/a.txt"},
        {"../../a.txt", "/F/G/H/", "/F/a.txt"},
        {"../pics/a.bmp", "/F/G/", "/F/pics/a.bmp"},
        // A base without a separator has no folder to climb or join.
        {"../a.txt", "base", "../a.txt"},
        {"a.txt", "base", "a.txt"},
        {"../a.txt", "", "../a.txt"},
        // Anything else follows the folder part of the base, which may name a file.
        {"a.txt", "/F/G/", "/F/G/a.txt"},
        {"pics/a.bmp", "/F/G/page.dfn", "/F/G/pics/a.bmp"},
        // An absolute path is only normalised.
        {"/x/./y/../z.dfn", "/F/G/", "/x/z.dfn"},
        {"/x//y/", "/F/", "/x/y/"},
        {"/../..", "/F/", "/"},
        // Relative paths the Windows tools wrote use "\\"; in an absolute path it is a character.
        {"..\\stations\\x.stn", "/F/G/", "/F/stations/x.stn"},
        {"..\\..\\x.stn", "/F/G/H/", "/F/x.stn"},
        {"pics\\a.bmp", "/F/G/", "/F/G/pics/a.bmp"},
        {"/x/a\\b", "/F/", "/x/a\\b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeAbsolutePath(c.path, c.base), c.absolute) << c.path << " against " << c.base;
}

TEST(PathText, MakeRelativePathFindsTheSharedFolder)
{
    struct Case
    {
        const char* path;
        const char* base;
        BOOL allowUp;
        const char* relative;
    };
    const Case cases[] = {
        {"/F/G/x.dfn", "/F/G", FALSE, "x.dfn"},
        {"/F/G/x.dfn", "/F/G/", FALSE, "x.dfn"},
        {"/F/G/x.dfn", "/F", FALSE, "G/x.dfn"},
        {"/F/G/H/x.dfn", "/F/", FALSE, "G/H/x.dfn"},
        {"/x.dfn", "/", FALSE, "x.dfn"},
        {"/F/G/x.dfn", "/F/H", TRUE, "../G/x.dfn"},
        {"/F/G/x.dfn", "/F/H/I/", TRUE, "../../G/x.dfn"},
        {"/F/GH/x.dfn", "/F/G", TRUE, "../GH/x.dfn"},
        // Without parent steps, or with nothing but the root in common: unchanged.
        {"/F/G/x.dfn", "/F/H", FALSE, "/F/G/x.dfn"},
        {"/F/G/x.dfn", "/D/F", TRUE, "/F/G/x.dfn"},
        {"/FG/x.dfn", "/F", FALSE, "/FG/x.dfn"},
        {"/FG/x.dfn", "/F", TRUE, "/FG/x.dfn"},
        // Folder names differing in case are other folders on this file system.
        {"/F/G/x.dfn", "/f/g", TRUE, "/F/G/x.dfn"},
        {"rel/x.dfn", "/F", TRUE, "rel/x.dfn"},
        {"/F/G/x.dfn", "", TRUE, "/F/G/x.dfn"},
    };
    for (const Case& c : cases) {
        CString relative = MakeRelativePath(c.path, c.base, c.allowUp);
        EXPECT_EQ(relative, c.relative) << c.path << " against " << c.base;
        // What a form stores comes back as the same file when it is loaded again.
        if (IsAbsolutePath(c.path) && c.base[0] == '/') {
            CString folder = c.base;
            if (folder.Right(1) != "/")
                folder += "/";
            EXPECT_EQ(MakeAbsolutePath(relative, folder), c.path) << c.path << " against " << c.base;
        }
    }
}

TEST(PathText, FolderAndNameParts)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* folderWithSeparator;
        const char* folderLower;
        const char* nameLower;
    };
    const Case cases[] = {
        {"/Forms/Sub/Page.DFN", "/Forms/Sub", "/Forms/Sub/", "/forms/sub", "page.dfn"},
        {"Page.DFN", "", "", "", "page.dfn"},
        {"/Page", "", "/", "", "page"},
        {"/A/B/", "/A/B", "/A/B/", "/a/b", ""},
        {"Rel//Name", "Rel/", "Rel//", "rel", "name"},
        // A colon is part of a name.
        {"C:Page", "", "", "", "c:page"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPathFolder(c.path, FALSE), c.folder) << c.path;
        EXPECT_EQ(GetPathFolder(c.path, TRUE), c.folderWithSeparator) << c.path;
        EXPECT_EQ(GetPathPart(c.path), c.folderWithSeparator) << c.path;
        EXPECT_EQ(GetFolderOfPath(c.path), c.folderLower) << c.path;
        EXPECT_EQ(GetFileNameLower(c.path), c.nameLower) << c.path;
    }
}

class FullPathTest : public CScratchDirTest
{
};

TEST_F(FullPathTest, RelativePathsFollowTheCurrentFolder)
{
    ScopedCurrentDirectory here(m_dir.c_str());
    struct Case
    {
        const char* path;
        std::string full;
        std::string folder;
    };
    const Case cases[] = {
        {"a/./b/../c.txt", m_dir + "/a/c.txt", m_dir + "/a/"},
        {"dir/", m_dir + "/dir/", m_dir + "/dir/"},
        {".", m_dir, m_dir.substr(0, m_dir.rfind('/') + 1)},
        {"/x/../../y", "/y", "/"},
        {"/", "/", "/"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFullPath(c.path), c.full.c_str()) << c.path;
        EXPECT_EQ(GetFullPathFolder(c.path), c.folder.c_str()) << c.path;
    }
    EXPECT_EQ(GetFullPath(std::string(5000, 'n').c_str()), "");
}
