// Versions of component files: which paths a page may name, and the version read from a
// library's file without loading it.
#include "elfversion.h"
#include "fileversion.h"
#include "support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace durnok;
using namespace durnoktest;

namespace {

std::string Text(const SVersion& version)
{
    return FormatVersion(version);
}

const std::string kFileProjectVersion = std::string(DURNOK_PROJECT_VERSION) + ".0";

TEST(FileVersion, StampedLibrariesOfTheBuild)
{
    // A component library carries qx_version_<name>; the driver only its API, and its version in
    // the name of the file its links lead to.
    EXPECT_EQ(Text(ReadFileVersion(DURNOK_MULTIPELLIN_LIBRARY)), kFileProjectVersion);
    EXPECT_EQ(Text(ReadFileVersion(DURNOK_PELLIN_LIBRARY)), kFileProjectVersion);

    CTempDir dir;
    struct SCase
    {
        const char* source;
        const char* name;
        const char* expected;
    };
    const SCase cases[] = {
        {DURNOK_MULTIPELLIN_LIBRARY, "libother.so",
         kFileProjectVersion.c_str()},                      // the symbol, whatever the name
        {DURNOK_PELLIN_LIBRARY, "libpellin.so", "0.0.0.0"}, // neither symbol nor numbered name
        {DURNOK_PELLIN_LIBRARY, "libpellin.so.4.5.6", "4.5.6.0"},
        {DURNOK_PELLIN_LIBRARY, "libpellin.so.4.x", "0.0.0.0"},
    };
    for (const SCase& c : cases) {
        const std::string path = dir.Path() + "/" + c.name;
        ASSERT_TRUE(CopyFile(c.source, path));
        EXPECT_EQ(Text(ReadFileVersion(path)), c.expected) << c.name;
    }
    // A link is read as the file it leads to.
    ASSERT_EQ(symlink((dir.Path() + "/libpellin.so.4.5.6").c_str(), (dir.Path() + "/libpellin.so.4").c_str()),
              0);
    EXPECT_EQ(Text(ReadFileVersion(dir.Path() + "/libpellin.so.4")), "4.5.6.0");
}

TEST(FileVersion, FilesWithoutAVersion)
{
    CTempDir dir;
    const std::string library = ReadFile(DURNOK_MULTIPELLIN_LIBRARY);
    ASSERT_GT(library.size(), 4096u);
    // A library cut short anywhere (a copy that stopped) has no version, and reading it stays
    // inside what is there.
    for (const size_t size : {size_t(0), size_t(4), size_t(16), size_t(63), size_t(64), library.size() / 2,
                              library.size() - 64, library.size() - 1}) {
        const std::string path = dir.Path() + "/libcut.so." + std::to_string(size);
        ASSERT_TRUE(WriteFile(path, library.substr(0, size)));
        EXPECT_EQ(Text(ReadFileVersion(path)), "0.0.0.0") << size;
    }
    ASSERT_TRUE(WriteFile(dir.Path() + "/notes.txt", "1.2.3\n"));
    ASSERT_EQ(mkfifo((dir.Path() + "/pipe").c_str(), 0600), 0);
    for (const std::string& path : {dir.Path() + "/notes.txt", dir.Path(), dir.Path() + "/pipe",
                                    dir.Path() + "/missing.so", std::string("relative.so"), std::string()})
        EXPECT_EQ(Text(ReadFileVersion(path)), "0.0.0.0") << path;
}

TEST(FileVersion, PagePathsStayInsideThePrefix)
{
    CTempDir tree;
    const std::string prefix = tree.Path() + "/opt";
    const std::string lib = prefix + "/lib";
    ASSERT_EQ(mkdir(prefix.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(lib.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((prefix + "/share").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree.Path() + "/optx").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(lib + "/libx.so.2.3.4", "x"));
    ASSERT_TRUE(WriteFile(prefix + "/share/doc.txt", "x"));
    ASSERT_TRUE(WriteFile(tree.Path() + "/optx/secret", "x"));
    ASSERT_EQ(symlink("/etc/hostname", (lib + "/out").c_str()), 0);
    ASSERT_EQ(symlink("libx.so.2.3.4", (lib + "/libx.so").c_str()), 0);
    const SInstallPlace place = InstallPlaceOf(lib + "/libdurnok.so.1.0.0");
    EXPECT_EQ(place.libraryFolder, lib);
    EXPECT_EQ(place.prefix, prefix);

    struct SCase
    {
        std::string path;
        HRESULT hr;
        std::string file;
    };
    const SCase cases[] = {
        // The old pages' macros name the library folder, and "\" separates folders.
        {"%sys32%\\libx.so.2.3.4", S_OK, lib + "/libx.so.2.3.4"},
        {"%commonqm%/libx.so.2.3.4", S_OK, lib + "/libx.so.2.3.4"},
        {"libx.so", S_OK, lib + "/libx.so.2.3.4"},
        {"../share/doc.txt", S_OK, prefix + "/share/doc.txt"},
        {lib + "/./../share//doc.txt", S_OK, prefix + "/share/doc.txt"},
        {lib + "/missing.so", S_OK, ""},
        // Outside: refused whether the file exists or not, so nothing is learnt about it.
        {"/etc/passwd", E_ACCESSDENIED, ""},
        {"/nonexistent/file", E_ACCESSDENIED, ""},
        {"%sys32%/../../optx/secret", E_ACCESSDENIED, ""},
        {tree.Path() + "/optx/secret", E_ACCESSDENIED, ""},
        {prefix, E_ACCESSDENIED, ""},
        {"%SYS32%/libx.so", S_OK, ""},      // macros are case-sensitive: a folder of that name
        {lib + "/out", E_ACCESSDENIED, ""}, // a link that leads outside
        {"", E_INVALIDARG, ""},
        {std::string(kMaxComponentPath + 1, 'a'), E_INVALIDARG, ""},
    };
    for (const SCase& c : cases) {
        std::string file = "untouched";
        EXPECT_EQ(ResolvePageFile(c.path, place, file), c.hr) << c.path.substr(0, 80);
        EXPECT_EQ(file, c.file) << c.path.substr(0, 80);
    }
}

} // namespace

namespace {

class CMemorySource : public IByteSource
{
public:
    explicit CMemorySource(std::string bytes) : m_bytes(std::move(bytes)) {}
    uint64_t Size() const override { return m_bytes.size(); }
    bool Read(uint64_t offset, void* out, size_t size) const override
    {
        if (offset > m_bytes.size() || size > m_bytes.size() - offset)
            return false;
        std::memcpy(out, m_bytes.data() + offset, size);
        return true;
    }

private:
    std::string m_bytes;
};

TEST(ElfVersion, HandMadeFiles)
{
    // The fuzzer's seeds: ELF files laid out by hand, field by field, each with a dynamic symbol
    // qx_version_seed in a .rodata section.
    struct SCase
    {
        const char* seed;
        EElfVersion result;
        const char* version;
    };
    const SCase cases[] = {
        {"elf64_version", EElfVersion::Found, "1.2.3.0"},
        {"elf32_version", EElfVersion::Found, "4.5.6.0"},
        {"elf64_text_version", EElfVersion::NoVersion, "0.0.0.0"}, // "beta" is no version
        {"elf64_cut", EElfVersion::NotElf, "0.0.0.0"},             // section headers cut off
    };
    for (const SCase& c : cases) {
        const std::string bytes = ReadFile(std::string(DURNOK_FUZZ_CORPUS) + "/" + c.seed);
        ASSERT_FALSE(bytes.empty()) << c.seed;
        SVersion version;
        EXPECT_EQ(ReadElfVersion(CMemorySource(bytes), version), c.result) << c.seed;
        EXPECT_EQ(FormatVersion(version), c.version) << c.seed;
    }
}

} // namespace
