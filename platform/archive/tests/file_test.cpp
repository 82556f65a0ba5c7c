// CFile, CMemFile, and an archive that seeks while it loads.
#include "testclasses.h"

#include "base/winerror.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Each test gets a new temporary directory from mkdtemp, and TearDown removes it, so fixed names
// like "data" never clash between tests or runs.
class FileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qxarchive-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a mutable string
        // passed through data(). If it fails, the ASSERT returns from SetUp with m_dir left empty.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    // remove_all deletes the directory and everything the test left in it, such as renamed files.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string PathOf(const char* name) const { return (m_dir / name).string(); }
    // Writes the bytes raw in binary mode and truncates any existing file, so a test can give
    // CFile exact contents to open.
    void WriteFile(const char* name, const Bytes& bytes) const
    {
        std::ofstream out(PathOf(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Reads the whole file back as bytes. A missing file gives an empty Bytes rather than a
    // failure.
    Bytes ReadFile(const char* name) const
    {
        std::ifstream in(PathOf(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path m_dir;
};

TEST_F(FileTest, OpenFailuresGiveTheirCause)
{
    WriteFile("present", B({"x"}));
    std::filesystem::create_directory(m_dir / "folder");
    // A path under a regular file ("present/inside") is badPath, while a path under a missing
    // entry is fileNotFound. A directory opened for reading is accessDenied.
    const struct
    {
        std::string path;
        UINT flags;
        int cause;
    } cases[] = {
        {PathOf("missing"), CFile::modeRead, CFileException::fileNotFound},
        {PathOf("missing/inside"), CFile::modeRead, CFileException::fileNotFound},
        {PathOf("present/inside"), CFile::modeRead, CFileException::badPath},
        {PathOf("folder"), CFile::modeRead, CFileException::accessDenied},
        {"", CFile::modeRead, CFileException::badPath},
        {PathOf("present"), 3u, CFileException::genericException}, // no such access mode
    };
    // Every failed Open must report its cause and the path it was given, and must leave the object
    // closed. SCOPED_TRACE names the path of a row that fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(c.path.c_str(), c.flags, &error));
        EXPECT_EQ(error.m_cause, c.cause);
        EXPECT_EQ(error.m_strFileName, c.path.c_str());
        EXPECT_FALSE(file.IsOpen());
    }
    // Only the missing file checks the OS error code. The constructing form of CFile throws where
    // Open returns false.
    CFileException error;
    CFile file;
    ASSERT_FALSE(file.Open(PathOf("missing").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_THROW(CFile(PathOf("missing").c_str(), CFile::modeRead), CFileException);
}

TEST_F(FileTest, CreateTruncatesUnlessToldNot)
{
    WriteFile("data", B({"old contents"}));
    {
        // modeNoTruncate together with modeCreate keeps the 12 bytes of "old contents". modeCreate
        // alone, in the next block, empties the file.
        CFile file(PathOf("data").c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        EXPECT_EQ(file.GetLength(), 12u);
        // The file opens at position 0, so without SeekToEnd the "!" would overwrite the first
        // byte instead of appending.
        file.SeekToEnd();
        file.Write("!", 1);
    }
    // The block's end destroys the CFile, which has to close the file before it is read back.
    EXPECT_EQ(ReadFile("data"), B({"old contents!"}));
    {
        CFile file(PathOf("data").c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(file.GetLength(), 0u);
        file.Write("new", 3);
        // Close is called explicitly here so that IsOpen can be checked on the same object
        // afterwards.
        file.Close();
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(ReadFile("data"), B({"new"}));
}

TEST_F(FileTest, ExclusiveShareRefusesASecondOpener)
{
    WriteFile("shared", B({"x"}));
    // While first holds shareExclusive, a second open with shareDenyWrite is refused with
    // sharingViolation.
    CFile first(PathOf("shared").c_str(), CFile::modeReadWrite | CFile::shareExclusive);
    CFile second;
    CFileException error;
    EXPECT_FALSE(second.Open(PathOf("shared").c_str(), CFile::modeRead | CFile::shareDenyWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    // A refused create does not truncate what the holder has.
    EXPECT_FALSE(second.Open(PathOf("shared").c_str(),
                             CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error));
    // A create that truncated before it was refused would leave this file empty.
    EXPECT_EQ(ReadFile("shared"), B({"x"}));
    // The test expects an open asking for shareDenyNone to succeed even while first holds the file
    // exclusively.
    EXPECT_TRUE(second.Open(PathOf("shared").c_str(), CFile::modeRead | CFile::shareDenyNone));
    first.Close();
    CFile third;
    // Once first is closed, an exclusive open succeeds even though second is still open with
    // shareDenyNone.
    EXPECT_TRUE(third.Open(PathOf("shared").c_str(), CFile::modeRead | CFile::shareExclusive));
}

TEST_F(FileTest, ReadSeekLengthAndNames)
{
    WriteFile("seek.bin", B({"0123456789"}));
    CFile file(PathOf("seek.bin").c_str(), CFile::modeReadWrite);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(file.GetPosition(), 4u);
    // Seek returns the new absolute position: length 10 minus 2 gives 8.
    EXPECT_EQ(file.Seek(-2, CFile::end), 8u);
    // Only 2 bytes remain after offset 8, so the 16-byte request returns 2.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 2u); // fewer at the end
    EXPECT_EQ(std::string(buffer, 2), "89");
    // At the end, Read returns 0 rather than throwing.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    try {
        // A negative absolute position must throw badSeek. ADD_FAILURE catches the case where
        // nothing is thrown.
        file.Seek(-1, CFile::begin);
        ADD_FAILURE() << "no exception";
    } catch (CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::badSeek);
    }
    // Truncating to 3 leaves "012", which is what moved.bin holds later.
    file.SetLength(3);
    EXPECT_EQ(file.GetLength(), 3u);
    // GetFileName keeps the extension, GetFileTitle drops it, and GetFilePath is the full path
    // given to the constructor.
    EXPECT_EQ(file.GetFileName(), "seek.bin");
    EXPECT_EQ(file.GetFileTitle(), "seek");
    EXPECT_EQ(file.GetFilePath(), PathOf("seek.bin").c_str());
    file.Close();
    CFile::Rename(PathOf("seek.bin").c_str(), PathOf("moved.bin").c_str());
    EXPECT_EQ(ReadFile("moved.bin"), B({"012"}));
    CFile::Remove(PathOf("moved.bin").c_str());
    // Removing a file that is already gone throws.
    EXPECT_THROW(CFile::Remove(PathOf("moved.bin").c_str()), CFileException);
    // Read on a closed CFile throws rather than returning 0.
    EXPECT_THROW(file.Read(buffer, 1), CFileException); // closed
}

TEST(MemFile, FixedBufferRefusesToGrowAndIsNotOverrun)
{
    // The 0xEE guard bytes past the 4-byte length show whether any write went beyond it.
    BYTE storage[8] = {'a', 'b', 'c', 'd', 0xEE, 0xEE, 0xEE, 0xEE};
    // With no grow-by argument, the file's length starts at the full 4 bytes given, and it can
    // never grow.
    CMemFile file(storage, 4);
    EXPECT_EQ(file.GetLength(), 4u);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 4u);
    file.Seek(2, CFile::begin);
    // "XY" at position 2 fills bytes 2 and 3 exactly up to the end. One more byte would need
    // growth, so writing "Z" throws.
    file.Write("XY", 2);
    EXPECT_THROW(file.Write("Z", 1), CMemoryException);
    EXPECT_EQ(storage[2], 'X');
    EXPECT_EQ(storage[4], 0xEE);
    // Detach hands back the caller's buffer and leaves the file empty.
    EXPECT_EQ(file.Detach(), storage);
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST(MemFile, GrowingPastACallersBufferMovesToOurOwn)
{
    BYTE storage[4] = {0, 0, 0, 0};
    // With a grow-by of 16, the caller's 4 bytes are used until a write needs more room.
    CMemFile file(storage, sizeof storage, 16);
    EXPECT_EQ(file.GetLength(), 0u); // with growth the file starts empty
    // 3 bytes fit, so they land in the caller's storage.
    file.Write("abc", 3);
    EXPECT_EQ(storage[0], 'a');
    // 3 + 5 = 8 bytes exceed 4, so the contents move to a block the file allocates.
    file.Write("defgh", 5);
    EXPECT_EQ(storage[3], 0); // the caller's buffer is not written past
    EXPECT_EQ(file.CopyData(), B({"abcdefgh"}));
    BYTE* own = file.Detach();
    EXPECT_NE(own, storage);
    // The detached block is not the caller's, so the test releases it with std::free.
    std::free(own);
}

TEST(MemFile, SeekPastTheEndThenWriteFillsWithZeros)
{
    CMemFile file(4);
    file.Write("ab", 2);
    // Seeking to 5 when the length is 2 is allowed. The write there fills bytes 2 to 4 with zeros,
    // making the length 6.
    file.Seek(5, CFile::begin);
    file.Write("z", 1);
    EXPECT_EQ(file.CopyData(), B({'a', 'b', 0, 0, 0, 'z'}));
    // SetLength pads with zeros, growing the file from 6 to 8.
    file.SetLength(8);
    EXPECT_EQ(file.CopyData(), B({'a', 'b', 0, 0, 0, 'z', 0, 0}));
    // Shrinking to 1 pulls the position back from 6 to the new end.
    file.SetLength(1);
    EXPECT_EQ(file.GetPosition(), 1u);
    // From position 1, an offset of -2 would give -1, so Seek throws.
    EXPECT_THROW(file.Seek(-2, CFile::current), CFileException);
}

// A loading archive reads ahead; Flush and Seek bring the file back to the archive's own
// position, so a reader can look at a value and step back over it.
class ArchiveSeekTest : public FileTest, public testing::WithParamInterface<bool>
{
protected:
    // 10000 bytes is many times the 512- and 128-byte archive buffers below, so seeks and reads
    // cross buffer boundaries.
    static Bytes Pattern()
    {
        Bytes bytes(10000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<BYTE>(i * 7 + i / 256);
        return bytes;
    }
    static DWORD DWordAt(const Bytes& bytes, size_t at)
    {
        // Builds a DWORD little-endian, so bytes 01 02 03 04 give 0x04030201. The top byte is cast
        // to DWORD so the shift by 24 is not done in signed int.
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
               (static_cast<DWORD>(bytes[at + 3]) << 24);
    }

    // The parameter picks a file on disk or in memory.
    std::unique_ptr<CFile> OpenPattern(Bytes& bytes)
    {
        // true reads from disk. false wraps the caller's bytes in a CMemFile, so bytes must
        // outlive the returned file.
        if (GetParam()) {
            WriteFile("pattern.bin", bytes);
            return std::make_unique<CFile>(PathOf("pattern.bin").c_str(), CFile::modeRead);
        }
        return std::make_unique<CMemFile>(bytes.data(), static_cast<UINT>(bytes.size()));
    }
};

TEST_P(ArchiveSeekTest, FlushStepsTheFileBackToTheArchivePosition)
{
    Bytes bytes = Pattern();
    std::unique_ptr<CFile> file = OpenPattern(bytes);
    CArchive ar(file.get(), CArchive::load, 512);
    DWORD d = 0;
    // One DWORD read makes the archive fill up to 512 bytes from the file. Flush must then put the
    // file back at offset 4.
    ar >> d;
    EXPECT_EQ(d, DWordAt(bytes, 0));
    // GetPosition counts the bytes the archive has handed out, not the bytes it has pulled from
    // the file.
    EXPECT_EQ(ar.GetPosition(), 4u);
    EXPECT_EQ(ar.GetBytesLeft(), bytes.size() - 4);
    ar.Flush();
    EXPECT_EQ(file->GetPosition(), 4u);
    // Step back over the value, as a reader of an optional marker does.
    file->Seek(-4, CFile::current);
    // After the raw file seek, the archive reads offset 0 again. This shows it refills from the
    // file's position rather than from its old buffer.
    ar >> d;
    EXPECT_EQ(d, DWordAt(bytes, 0));
}

TEST_P(ArchiveSeekTest, SeekAnywhereAndReadOn)
{
    Bytes bytes = Pattern();
    std::unique_ptr<CFile> file = OpenPattern(bytes);
    CArchive ar(file.get(), CArchive::load, 512);
    // The expected positions chain as follows: 5000; 5004 - 4000 = 1004; 10000 - 8 = 9992; 3; 7 +
    // 600 = 607.
    const struct
    {
        LONGLONG offset;
        UINT from;
        ULONGLONG expected;
    } seeks[] = {
        {5000, CFile::begin, 5000}, {-4000, CFile::current, 1004}, {-8, CFile::end, 9992},
        {3, CFile::begin, 3},       {600, CFile::current, 607},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.expected);
        EXPECT_EQ(ar.Seek(s.offset, s.from), s.expected);
        DWORD d = 0;
        ar >> d;
        EXPECT_EQ(d, DWordAt(bytes, static_cast<size_t>(s.expected)));
        EXPECT_EQ(ar.GetPosition(), s.expected + 4);
    }
    // Only two bytes are left at 9998, so a four-byte read must throw endOfFile rather than return
    // a short value.
    ar.Seek(-2, CFile::end);
    DWORD d = 0;
    try {
        ar >> d;
        ADD_FAILURE() << "no exception";
    } catch (CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
}

TEST_P(ArchiveSeekTest, ProbeForAMarkerAndReadTheSameBytesAgain)
{
    // A DWORD that may be a marker: when it is not, the same bytes are read as data.
    Bytes bytes = Pattern();
    std::unique_ptr<CFile> file = OpenPattern(bytes);
    // The 128-byte buffer and the 6-byte step make many probes straddle a buffer boundary.
    CArchive ar(file.get(), CArchive::load, 128);
    // at + 8 < 2000 keeps every read well inside the 10000-byte pattern.
    for (size_t at = 0; at + 8 < 2000; at += 6) {
        SCOPED_TRACE(at);
        ar.Seek(static_cast<LONGLONG>(at), CFile::begin);
        ULONGLONG noted = ar.GetPosition();
        DWORD probe = 0;
        ar >> probe;
        // Seeking back to the noted position must drop the read-ahead, so the same four bytes are
        // read again.
        ar.Seek(static_cast<LONGLONG>(noted), CFile::begin);
        WORD low = 0;
        WORD high = 0;
        ar >> low >> high;
        // The two WORDs recombine little-endian: low 0x0201 and high 0x0403 give 0x04030201, the
        // probed value.
        EXPECT_EQ(static_cast<DWORD>(low | (high << 16)), probe);
    }
}

// testing::Bool runs each ArchiveSeekTest once in memory (false) and once on disk (true).
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, ArchiveSeekTest, testing::Bool());

TEST_F(FileTest, ArchiveOnADiskFileWithTextLinesAndRawBlocks)
{
    Bytes big(20000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i);
    {
        CFile file(PathOf("archive.bin").c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store, 256);
        EXPECT_EQ(ar.m_strFileName, PathOf("archive.bin").c_str());
        // The text has "\r\n", then "\n", then no line end at all. ReadString into a CString drops
        // "\r\n", while the buffer form keeps "\n".
        ar.WriteString("first line\r\nsecond\nno end");
        ar.Write(big.data(), static_cast<UINT>(big.size())); // larger than the buffer
        ar << CString("tail");
        ar.Close();
    }
    CFile file(PathOf("archive.bin").c_str(), CFile::modeRead);
    CArchive ar(&file, CArchive::load, 256);
    CString line;
    EXPECT_TRUE(ar.ReadString(line));
    EXPECT_EQ(line, "first line");
    char buffer[5];
    // A 5-byte buffer takes at most 4 characters plus the terminator, so "second\n" arrives as
    // "seco" and then "nd\n".
    EXPECT_EQ(ar.ReadString(buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "seco"); // cut to the buffer, always terminated
    EXPECT_EQ(ar.ReadString(buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "nd\n");
    char end[7];
    // "no end" has no line end, so it is read as exactly 6 raw bytes rather than as a line that
    // would run into the binary block.
    ar.ReadExact(end, 6);
    EXPECT_EQ(std::string(end, 6), "no end");
    Bytes back(big.size());
    // Read returns the full 20000 even though the block spans many 256-byte refills.
    EXPECT_EQ(ar.Read(back.data(), static_cast<UINT>(back.size())), big.size());
    EXPECT_EQ(back, big);
    CString tail;
    ar >> tail;
    EXPECT_EQ(tail, "tail");
    // At the end, both ReadString forms report that no line is left.
    EXPECT_FALSE(ar.ReadString(line));
    EXPECT_EQ(ar.ReadString(buffer, sizeof buffer), nullptr);
    EXPECT_TRUE(ar.IsBufferEmpty());
}

TEST(ArchiveStore, DestructorFlushesWhatWasNotClosed)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        // The archive is destroyed without Close, and its buffered DWORD must still reach the
        // file.
        ar << static_cast<DWORD>(0xCAFEF00D);
    }
    // The DWORD is stored little-endian: 0xCAFEF00D becomes 0D F0 FE CA.
    EXPECT_EQ(file.CopyData(), B({0x0D, 0xF0, 0xFE, 0xCA}));
    CMemFile aborted;
    {
        CArchive ar(&aborted, CArchive::store);
        ar << static_cast<DWORD>(1);
        ar.Abort();
    }
    // Abort drops the four buffered bytes, so the file stays empty.
    EXPECT_EQ(aborted.GetLength(), 0u);
}

} // namespace
