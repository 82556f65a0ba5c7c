// Forms opened through the compressed file: plain and gzip forms, the short and near-gzip
// files that stay plain, the path a gzip form answers, the forms that are refused (a bomb, a cut
// or damaged stream) with no temporary file left, and forms written compressed.
#include "control/compressedfile.h"

#include "archive/gzipfile.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using Bytes = std::vector<BYTE>;
namespace fs = std::filesystem;

// Deflates the bytes through CGzipFile into memory. The copy gives CMemFile a buffer it may
// change, which the const argument cannot.
Bytes Gzip(const Bytes& plain)
{
    Bytes copy = plain;
    CMemFile source(copy.data(), static_cast<UINT>(copy.size()));
    CMemFile target;
    CGzipFile::Deflate(source, target);
    return target.CopyData();
}

// The bytes up to the terminator, without it; an embedded \x1F\x8B stays.
Bytes Text(const char* text)
{
    return Bytes(text, text + std::char_traits<char>::length(text));
}

class CompressedFileTest : public testing::Test
{
protected:
    // Each test gets its own root from mkdtemp, holding a forms folder and a temporary one. TMPDIR
    // points at the latter, so the inflated copies the compressed file makes can be counted there.
    // The root itself is made under the temporary folder as it was before.
    void SetUp() override
    {
        m_root = MakeDir("qxcontrol-XXXXXX");
        m_forms = m_root / "forms";
        m_temp = m_root / "temp";
        fs::create_directories(m_forms);
        fs::create_directories(m_temp);
        const char* old = std::getenv("TMPDIR");
        m_oldTemp = old != nullptr ? old : "";
        // Tells an unset TMPDIR from an empty one, so TearDown either puts the old value back or
        // unsets it.
        m_hadTemp = old != nullptr;
        ::setenv("TMPDIR", m_temp.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadTemp)
            ::setenv("TMPDIR", m_oldTemp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // Removes the root after TMPDIR is put back.
        fs::remove_all(m_root);
    }
    static fs::path MakeDir(const char* name)
    {
        std::string pattern = (fs::temp_directory_path() / name).string();
        // mkdtemp fills in the XXXXXX in place; EXPECT rather than ASSERT since the function
        // returns a value.
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }

    std::string Form(const char* name) const { return (m_forms / name).string(); }
    void WriteForm(const char* name, const Bytes& bytes) const
    {
        std::ofstream out(Form(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes ReadForm(const char* name) const
    {
        std::ifstream in(Form(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static Bytes ReadAll(CFile& file)
    {
        Bytes bytes;
        BYTE block[1000];
        // Read gives 0 at the end, which ends the loop.
        while (UINT got = file.Read(block, sizeof(block)))
            bytes.insert(bytes.end(), block, block + got);
        return bytes;
    }
    size_t TempCount() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(m_temp), {}));
    }
    size_t FormCount() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(m_forms), {}));
    }

    fs::path m_root, m_forms, m_temp;
    std::string m_oldTemp;
    bool m_hadTemp = false;
};

TEST_F(CompressedFileTest, ReadsPlainAndGzipForms)
{
    // The gzip signature inside the body: only the first two bytes decide whether a form is gzip.
    const Bytes body = Text("form body \x1F\x8B inside");
    struct Case
    {
        const char* what;
        Bytes file;
        Bytes read;
        BOOL compressed;
    };
    const Case cases[] = {
        {"plain", body, body, FALSE},
        {"gzip", Gzip(body), body, TRUE},
        // Fewer than two bytes: plain, read from its start.
        {"one byte", Bytes{0x1F}, Bytes{0x1F}, FALSE},
        {"1F without 8B", Bytes{0x1F, 0x8C, 0x08}, Bytes{0x1F, 0x8C, 0x08}, FALSE},
        {"empty", Bytes(), Bytes(), FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteForm("f.qxr", c.file);
        CGMCompressedFile file;
        CFileException error;
        ASSERT_TRUE(file.Open(Form("f.qxr").c_str(), CFile::modeRead | CFile::shareDenyWrite, &error))
            << error.GetErrorText().GetString();
        EXPECT_EQ(file.IsCompressed(), c.compressed);
        EXPECT_EQ(ReadAll(file), c.read);
        // The document's messages name the form asked for, not the copy read.
        EXPECT_EQ(file.GetFilePath(), Form("f.qxr").c_str());
        EXPECT_EQ(file.GetFileName(), "f.qxr");
        // An open gzip form is read from one inflated copy in the temporary folder, and closing
        // removes it.
        EXPECT_EQ(TempCount(), c.compressed ? 1u : 0u);
        if (c.compressed) {
            const CString copy = file.GetInflatedPath();
            EXPECT_EQ(fs::path(copy.GetString()).parent_path(), m_temp);
            // The copy's name starts with "QXR".
            EXPECT_EQ(fs::path(copy.GetString()).filename().string().rfind("QXR", 0), 0u);
            struct stat st;
            ASSERT_EQ(::stat(copy, &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy is the owner's only";
        }
        file.Close();
        EXPECT_EQ(TempCount(), 0u);
    }

    // Without the flag a gzip form is read as it is.
    WriteForm("f.qxr", Gzip(body));
    // FALSE turns inflating off, so the gzip bytes themselves are read.
    CGMCompressedFile raw(FALSE);
    ASSERT_TRUE(raw.Open(Form("f.qxr").c_str(), CFile::modeRead));
    EXPECT_EQ(ReadAll(raw), Gzip(body));
}

TEST_F(CompressedFileTest, RefusesBadGzipFormsAndLeavesNoTemporaryFile)
{
    Bytes good = Gzip(Bytes(5000, 'x'));
    Bytes damaged = good;
    damaged[good.size() - 6] ^= 0x55; // in the CRC
    struct Case
    {
        const char* what;
        Bytes file;
        int cause;
        LONG osError;
    };
    // A 3 MiB stream of zeros inflates past the 1 MiB limit set below and is refused as too large.
    // A stream missing its last three bytes, or holding only the signature, ends early. The
    // damaged CRC is refused as invalid data.
    const Case cases[] = {
        {"bomb", Gzip(Bytes(3 << 20)), CFileException::invalidFile, ERROR_FILE_TOO_LARGE},
        {"cut", Bytes(good.begin(), good.end() - 3), CFileException::endOfFile, ERROR_HANDLE_EOF},
        {"signature only", Bytes{0x1F, 0x8B}, CFileException::endOfFile, ERROR_HANDLE_EOF},
        {"damaged", damaged, CFileException::invalidFile, ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteForm("f.qxr", c.file);
        CGMCompressedFile file;
        file.SetMaxInflatedSize(1 << 20);
        CFileException error;
        EXPECT_FALSE(file.Open(Form("f.qxr").c_str(), CFile::modeRead, &error));
        EXPECT_EQ(error.m_cause, c.cause);
        EXPECT_EQ(error.m_lOsError, c.osError);
        // The error names the form asked for, not a temporary copy.
        EXPECT_EQ(error.m_strFileName, Form("f.qxr").c_str());
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(TempCount(), 0u);
    }
    // A temporary folder that cannot be written: refused, nothing made.
    ::setenv("TMPDIR", (m_root / "missing").c_str(), 1);
    // A good gzip form, so only the missing temporary folder can make the open fail.
    WriteForm("f.qxr", good);
    CGMCompressedFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(Form("f.qxr").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_strFileName, Form("f.qxr").c_str());
}

// Written bytes become the compressed form only on Close. Destroying the file without Close keeps
// the old form, and no second file is left beside it.
TEST_F(CompressedFileTest, WritesFormsCompressedOnlyOnASuccessfulClose)
{
    const Bytes body = Text("the new form");
    WriteForm("f.qxr", Text("old"));
    {
        CGMCompressedFile file;
        ASSERT_TRUE(file.Open(Form("f.qxr").c_str(), CFile::modeCreate | CFile::modeWrite));
        file.Write(body.data(), static_cast<UINT>(body.size()));
        file.Close();
    }
    EXPECT_EQ(ReadForm("f.qxr"), Gzip(body));
    EXPECT_EQ(FormCount(), 1u);
    CGMCompressedFile reader;
    ASSERT_TRUE(reader.Open(Form("f.qxr").c_str(), CFile::modeRead));
    EXPECT_EQ(ReadAll(reader), body);
    reader.Close();

    // A save that does not finish keeps the form as it was.
    {
        CGMCompressedFile file;
        ASSERT_TRUE(file.Open(Form("f.qxr").c_str(), CFile::modeCreate | CFile::modeWrite));
        // No Close: the file goes out of scope with the save unfinished.
        file.Write("half", 4);
    }
    EXPECT_EQ(ReadForm("f.qxr"), Gzip(body));
    EXPECT_EQ(FormCount(), 1u);

    // Not compressed: written as it is.
    CGMCompressedFile plain(FALSE);
    ASSERT_TRUE(plain.Open(Form("p.qxr").c_str(), CFile::modeCreate | CFile::modeWrite));
    plain.Write(body.data(), static_cast<UINT>(body.size()));
    plain.Close();
    EXPECT_EQ(ReadForm("p.qxr"), body);

    // A folder that cannot be written to: refused at the open.
    CGMCompressedFile refused;
    CFileException error;
    EXPECT_FALSE(
        refused.Open((m_root / "missing" / "f.qxr").c_str(), CFile::modeCreate | CFile::modeWrite, &error));
    // The missing folder is reported as file not found, and no temporary file is made for it.
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(TempCount(), 0u);
}

} // namespace
