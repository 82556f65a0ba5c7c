// The layer pieces under the form reader: a loading archive that goes back over a failed probe
// of an optional class forgets what the probe entered, the mirror file that keeps the target
// whole until a save succeeds, and gzip files with a cap on the inflated size.
#include "testclasses.h"

#include "archive/gzipfile.h"
#include "archive/mirrorfile.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

class LayerFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qxlayers-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string PathOf(const char* name) const { return (m_dir / name).string(); }
    void WriteFile(const char* name, const Bytes& bytes) const
    {
        std::ofstream out(PathOf(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes ReadFile(const char* name) const
    {
        std::ifstream in(PathOf(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
};

// A point, then a node whose class the file meets first, then a point of the class stored
// before, then a reference back to the node: indices 1 point class, 2 point, 3 node class,
// 4 node, 5 second point.
Bytes NumberedRecords()
{
    return B({0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00, "CTestPoint",
              1,    0,    0,    0,    2,    0,    0,
              0, //
              0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00, "CTestNode",
              0x01, "n",  0x00, 0x00, 0x00, 0x00, //
              0x01, 0x80, 3,    0,    0,    0,    4,
              0,    0,    0, //
              0x04, 0x00});
}

TEST_F(LayerFileTest, SeekingBackOverAFailedProbeKeepsLaterIndices)
{
    Bytes bytes = NumberedRecords();
    WriteFile("records.bin", bytes);
    for (bool onDisk : {false, true}) {
        for (int bufferSize : {128, 4096}) {
            SCOPED_TRACE(std::string(onDisk ? "disk " : "memory ") + std::to_string(bufferSize));
            std::unique_ptr<CFile> file;
            if (onDisk)
                file = std::make_unique<CFile>(PathOf("records.bin").c_str(), CFile::modeRead);
            else
                file = std::make_unique<CMemFile>(bytes.data(), static_cast<UINT>(bytes.size()));
            CArchive ar(file.get(), CArchive::load, bufferSize);
            std::unique_ptr<CObject> point(ar.ReadObject(RUNTIME_CLASS(CTestPoint)));
            ULONGLONG position = ar.GetPosition();
            // The optional record is absent: the node's class is read, entered and refused.
            try {
                delete ar.ReadObject(RUNTIME_CLASS(CTestVersioned));
                ADD_FAILURE() << "the probe loaded";
            } catch (CArchiveException& e) {
                EXPECT_EQ(e.m_cause, CArchiveException::badClass);
            }
            EXPECT_EQ(ar.Seek(static_cast<LONGLONG>(position), CFile::begin), position);
            std::unique_ptr<CObject> node(ar.ReadObject(RUNTIME_CLASS(CTestNode)));
            std::unique_ptr<CObject> second(ar.ReadObject(RUNTIME_CLASS(CTestPoint)));
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(static_cast<CTestPoint*>(second.get())->m_x, 3);
            EXPECT_EQ(ar.ReadObject(nullptr), node.get()) << "the reference names the node";
        }
    }
}

TEST_F(LayerFileTest, SeekingForwardKeepsWhatWasRead)
{
    Bytes bytes = NumberedRecords();
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    std::unique_ptr<CObject> point(ar.ReadObject(RUNTIME_CLASS(CTestPoint)));
    std::unique_ptr<CObject> node(ar.ReadObject(RUNTIME_CLASS(CTestNode)));
    // A reader that skips to a block's end: the entries before stay.
    ar.Seek(static_cast<LONGLONG>(bytes.size() - 2), CFile::begin);
    EXPECT_EQ(ar.ReadObject(nullptr), node.get());
}

TEST_F(LayerFileTest, MirrorFileReplacesTheTargetOnlyOnASuccessfulClose)
{
    const Bytes oldBytes = B({"old form"});
    const Bytes newBytes = B({"new"});
    enum class End { close, abort, destroy };
    for (End end : {End::close, End::abort, End::destroy}) {
        SCOPED_TRACE(int(end));
        WriteFile("form.qxr", oldBytes);
        ::chmod(PathOf("form.qxr").c_str(), 0640);
        {
            CMirrorFile file;
            ASSERT_TRUE(file.Open(PathOf("form.qxr").c_str(), CFile::modeCreate | CFile::modeWrite));
            EXPECT_EQ(file.GetFilePath(), PathOf("form.qxr").c_str());
            EXPECT_NE(file.GetMirrorPath(), PathOf("form.qxr").c_str());
            file.Write(newBytes.data(), static_cast<UINT>(newBytes.size()));
            EXPECT_EQ(ReadFile("form.qxr"), oldBytes) << "the target is untouched while writing";
            if (end == End::close)
                file.Close();
            else if (end == End::abort)
                file.Abort();
        }
        EXPECT_EQ(ReadFile("form.qxr"), end == End::close ? newBytes : oldBytes);
        EXPECT_EQ(Names(), std::vector<std::string>{"form.qxr"}) << "no mirror is left";
        struct stat st;
        ASSERT_EQ(::stat(PathOf("form.qxr").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

TEST_F(LayerFileTest, MirrorFileFailuresLeaveNothingBehind)
{
    // A target that cannot be replaced: the close throws and the mirror goes.
    std::filesystem::create_directory(m_dir / "folder");
    CMirrorFile file;
    ASSERT_TRUE(file.Open(PathOf("folder").c_str(), CFile::modeCreate | CFile::modeWrite));
    file.Write("x", 1);
    EXPECT_THROW(file.Close(), CFileException);
    EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "folder"));

    // A folder that does not exist: the open fails and names the target.
    CFileException error;
    EXPECT_FALSE(file.Open(PathOf("missing/form.qxr").c_str(), CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_strFileName, PathOf("missing/form.qxr").c_str());

    // Opened to read or to append, it is a plain file.
    WriteFile("plain", B({"abc"}));
    ASSERT_TRUE(
        file.Open(PathOf("plain").c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
    EXPECT_TRUE(file.GetMirrorPath().IsEmpty());
    file.Close();
}

TEST_F(LayerFileTest, MirrorFileWritesWhatALinkNamesAndNeverReplacesADevice)
{
    // A link to a file, a link whose file is not there yet, and a link to a device that refuses
    // every write (a full disk): the link stays a link; the file or the device gets the bytes.
    std::filesystem::create_directory(m_dir / "real");
    WriteFile("real/form.qxr", B({"old form"}));
    std::filesystem::create_symlink("real/form.qxr", m_dir / "link");
    std::filesystem::create_symlink("real/new.qxr", m_dir / "dangling");
    std::filesystem::create_symlink("/dev/full", m_dir / "full");
    // The device's mirror is a temporary file: in a folder of the test's own, to see it go.
    std::filesystem::create_directory(m_dir / "tmp");
    const char* temporary = std::getenv("TMPDIR");
    const std::string keptTemporary = temporary != nullptr ? temporary : "";
    ::setenv("TMPDIR", PathOf("tmp").c_str(), 1);
    const Bytes bytes = B({"new"});
    for (const char* name : {"link", "dangling", "full"}) {
        SCOPED_TRACE(name);
        CMirrorFile file;
        ASSERT_TRUE(file.Open(PathOf(name).c_str(), CFile::modeCreate | CFile::modeWrite));
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        if (std::string(name) == "full") {
            try {
                file.Close();
                ADD_FAILURE() << "a write the device refused closed";
            } catch (CFileException& e) {
                EXPECT_EQ(e.m_cause, CFileException::diskFull);
                EXPECT_EQ(e.m_strFileName, PathOf(name).c_str());
            }
        } else {
            file.Close();
            EXPECT_EQ(ReadFile(name), bytes);
        }
        EXPECT_TRUE(std::filesystem::is_symlink(m_dir / name));
    }
    if (temporary != nullptr)
        ::setenv("TMPDIR", keptTemporary.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "tmp"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"dangling", "full", "link", "real", "tmp"}));
    std::vector<std::string> real;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "real"))
        real.push_back(entry.path().filename().string());
    std::sort(real.begin(), real.end());
    EXPECT_EQ(real, (std::vector<std::string>{"form.qxr", "new.qxr"})) << "no mirror is left";
    // The new file has the permissions creating it in place gives, not the mirror's own.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat created;
    ASSERT_EQ(::stat(PathOf("real/new.qxr").c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 0777, 0666 & ~mask);
    struct stat device;
    ASSERT_EQ(::stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
}

// "hello" as a gzip member: header (1F 8B, deflate, no flags, no time, XFL 2, OS 3), the
// deflated data, CRC-32 0x3610A686 and the length 5.
const Bytes kHello = B({0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, //
                        0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00,                   //
                        0x86, 0xA6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00});

Bytes Inflate(const Bytes& gz, ULONGLONG cap = 1 << 20)
{
    Bytes copy = gz;
    CMemFile source(copy.data(), static_cast<UINT>(copy.size()));
    CMemFile target;
    CGzipFile::Inflate(source, target, cap);
    return target.CopyData();
}

Bytes Deflate(const Bytes& plain)
{
    Bytes copy = plain;
    CMemFile source(copy.data(), static_cast<UINT>(copy.size()));
    CMemFile target;
    CGzipFile::Deflate(source, target);
    return target.CopyData();
}

TEST(GzipFile, InflatesMembersAndWritesOne)
{
    EXPECT_EQ(Inflate(kHello), B({"hello"}));
    EXPECT_EQ(Inflate(Concat({kHello, kHello})), B({"hellohello"}));
    Bytes plain(300000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<BYTE>((i * 31) ^ (i >> 9));
    Bytes gz = Deflate(plain);
    ASSERT_GE(gz.size(), 10u);
    EXPECT_TRUE(CGzipFile::HasSignature(gz.data(), gz.size()));
    EXPECT_EQ(gz[2], 0x08);
    EXPECT_EQ(Inflate(gz), plain);
    EXPECT_EQ(Inflate(Deflate(Bytes())), Bytes());
    EXPECT_EQ(Inflate(gz, plain.size()), plain) << "a cap of the exact size holds";
}

TEST(GzipFile, RefusesBadStreamsWithTheirCause)
{
    struct Case
    {
        const char* what;
        Bytes data;
        ULONGLONG cap;
        int cause;
        LONG osError;
        const char* text;
    };
    Bytes badCrc = kHello;
    badCrc[17] ^= 1;
    Bytes badData = kHello;
    badData[10] = 0xFF;
    const Case cases[] = {
        {"empty", Bytes(), 100, CFileException::invalidFile, ERROR_INVALID_DATA, "damaged"},
        {"not gzip", B({"PK\x03\x04"}), 100, CFileException::invalidFile, ERROR_INVALID_DATA, "damaged"},
        {"bad CRC", badCrc, 100, CFileException::invalidFile, ERROR_INVALID_DATA, "damaged"},
        {"bad data", badData, 100, CFileException::invalidFile, ERROR_INVALID_DATA, "damaged"},
        {"trailing bytes", Concat({kHello, B({0})}), 100, CFileException::invalidFile, ERROR_INVALID_DATA,
         "damaged"},
        {"past the cap", kHello, 4, CFileException::invalidFile, ERROR_FILE_TOO_LARGE, "too large"},
        {"a bomb", Deflate(Bytes(4 << 20)), 1 << 20, CFileException::invalidFile, ERROR_FILE_TOO_LARGE,
         "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Inflate(c.data, c.cap);
            ADD_FAILURE() << "inflated";
        } catch (CFileException& e) {
            EXPECT_EQ(e.m_cause, c.cause);
            EXPECT_EQ(e.m_lOsError, c.osError);
            EXPECT_NE(e.GetErrorText().Find(c.text), -1) << e.GetErrorText().GetString();
        }
    }
    // Every cut of a stream is refused as cut, never read short.
    for (size_t n = 1; n < kHello.size(); ++n) {
        SCOPED_TRACE(n);
        try {
            Inflate(Bytes(kHello.begin(), kHello.begin() + static_cast<std::ptrdiff_t>(n)));
            ADD_FAILURE() << "inflated";
        } catch (CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::endOfFile);
            EXPECT_NE(e.GetErrorText().Find("cut short"), -1);
        }
    }
}

} // namespace
