// Plain files: dispositions, reads and writes, offsets, errors.
#include "base/lasterror.h"
#include "base/winerror.h"
#include "io/fileio.h"
#include "kernel/handles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary directory, removed in TearDown with errors ignored. mkdtemp
// replaces the X's in place, hence the writable pattern.data().
class FilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qxio-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string PathOf(const char* name) const { return (m_dir / name).string(); }
    // Put and Get use standard streams, not the code under test, so file contents are checked
    // independently of it.
    void Put(const char* name, const std::string& content) const
    {
        std::ofstream(PathOf(name), std::ios::binary) << content;
    }
    std::string Get(const char* name) const
    {
        std::ifstream in(PathOf(name), std::ios::binary);
        // Reads raw bytes, zeros included; a missing file reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_dir;
};

struct CDispositionCase
{
    const char* what;
    bool exists;
    DWORD disposition;
    DWORD access;
    bool opens;
    // Success cases check this too: for example, CREATE_ALWAYS over an existing file opens it,
    // empties it, and still sets ERROR_ALREADY_EXISTS.
    DWORD error;         // the last error after the call, success included
    const char* content; // of the file afterwards; nullptr when it must not exist
};

const DWORD RW = GENERIC_READ | GENERIC_WRITE;

const CDispositionCase kDispositionCases[] = {
    {"create new, missing", false, CREATE_NEW, RW, true, ERROR_SUCCESS, ""},
    {"create new, existing", true, CREATE_NEW, RW, false, ERROR_FILE_EXISTS, "old"},
    {"create always, missing", false, CREATE_ALWAYS, RW, true, ERROR_SUCCESS, ""},
    {"create always, existing", true, CREATE_ALWAYS, RW, true, ERROR_ALREADY_EXISTS, ""},
    {"open existing, missing", false, OPEN_EXISTING, RW, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"open existing, existing", true, OPEN_EXISTING, GENERIC_READ, true, ERROR_SUCCESS, "old"},
    {"open always, missing", false, OPEN_ALWAYS, RW, true, ERROR_SUCCESS, ""},
    {"open always, existing", true, OPEN_ALWAYS, RW, true, ERROR_ALREADY_EXISTS, "old"},
    {"truncate existing, existing", true, TRUNCATE_EXISTING, GENERIC_WRITE, true, ERROR_SUCCESS, ""},
    {"truncate existing, missing", false, TRUNCATE_EXISTING, GENERIC_WRITE, false, ERROR_FILE_NOT_FOUND,
     nullptr},
    {"truncate without write access", true, TRUNCATE_EXISTING, GENERIC_READ, false, ERROR_INVALID_PARAMETER,
     "old"},
    {"disposition 0", true, 0, RW, false, ERROR_INVALID_PARAMETER, "old"},
    {"disposition 6", false, 6, RW, false, ERROR_INVALID_PARAMETER, nullptr},
};

TEST_F(FilesTest, Dispositions)
{
    for (const CDispositionCase& c : kDispositionCases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // Removes the previous case's file, so only exists decides the starting state.
        fs::remove(PathOf("f"), ignored);
        if (c.exists)
            Put("f", "old");
        // A nonzero preset means success cases pass only if the call set ERROR_SUCCESS itself.
        SetLastError(0xbad);
        HANDLE file = CreateFileA(PathOf("f").c_str(), c.access, 0, nullptr, c.disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        // nullptr content means the call must not have created the file.
        EXPECT_EQ(fs::exists(PathOf("f")), c.content != nullptr);
        if (c.content) {
            EXPECT_EQ(Get("f"), c.content);
        }
    }
}

TEST_F(FilesTest, WriteThenReadBack)
{
    HANDLE file = CreateFileA(PathOf("data.bin").c_str(), RW, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A 100000-byte pattern, byte i being char(i*13+1): i=0 gives 1, i=20 gives 261, which wraps
    // to 5.
    std::string data(100000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + 1);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr));
    EXPECT_EQ(written, data.size());
    EXPECT_TRUE(FlushFileBuffers(file));
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_TRUE(Get("data.bin") == data);

    file = CreateFileA(PathOf("data.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The buffer is 10 bytes longer than the file, so the read comes back short with exactly the
    // file size.
    std::string back(data.size() + 10, '\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, back.data(), DWORD(back.size()), &read, nullptr));
    EXPECT_EQ(read, data.size());
    back.resize(read);
    EXPECT_TRUE(back == data);
    // At the end of the file a read succeeds with nothing.
    ASSERT_TRUE(ReadFile(file, back.data(), 10, &read, nullptr));
    EXPECT_EQ(read, 0u);
    // The handle was opened for reading only.
    SetLastError(0);
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    // A failed write leaves written at zero.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(written, 0u);
    CloseHandle(file);
}

TEST_F(FilesTest, OverlappedOffsetsAddressTheFile)
{
    HANDLE file = CreateFileA(PathOf("o").c_str(), RW, 0, nullptr, CREATE_NEW, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.Offset = 10;
    DWORD count = 0;
    // A disk file completes at once, at the offset given.
    ASSERT_TRUE(WriteFile(file, "tail", 4, &count, &ov));
    // InternalHigh carries the byte count of the completed request.
    EXPECT_EQ(ov.InternalHigh, ULONG_PTR(4));
    // OVERLAPPED is reset before each call, so only the new offset applies.
    ov = {};
    ov.Offset = 2;
    ASSERT_TRUE(WriteFile(file, "ab", 2, &count, &ov));
    ov = {};
    // The file is 14 bytes long. Asking for 8 bytes from offset 9 yields 5: a zero from the gap
    // before "tail", then "tail".
    ov.Offset = 9;
    char buffer[8] = {};
    ASSERT_TRUE(ReadFile(file, buffer, 8, &count, &ov));
    EXPECT_EQ(std::string(buffer, count), std::string("\0tail", 5));
    // After an immediate completion, GetOverlappedResult with no wait reports the same 5 bytes.
    ASSERT_TRUE(GetOverlappedResult(file, &ov, &count, FALSE));
    EXPECT_EQ(count, 5u);
    SetLastError(0);
    // A handle opened with FILE_FLAG_OVERLAPPED refuses a read without an OVERLAPPED.
    EXPECT_FALSE(ReadFile(file, buffer, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(file);
    // Holes the writes skipped (0-1 and 4-9) read as zeros.
    EXPECT_EQ(Get("o"), std::string("\0\0ab\0\0\0\0\0\0tail", 14));
}

TEST_F(FilesTest, OpenErrors)
{
    fs::create_directory(m_dir / "sub");
    struct
    {
        std::string path;
        DWORD error;
    } cases[] = {
        {PathOf("missing"), ERROR_FILE_NOT_FOUND},
        {PathOf("nodir/file"), ERROR_PATH_NOT_FOUND},
        {PathOf("sub"), ERROR_ACCESS_DENIED},
        {"", ERROR_PATH_NOT_FOUND},
        {std::string(PATH_MAX + 10, 'a'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        SetLastError(0);
        EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    // A null name fails with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(FilesTest, RelativeNameIsFromTheCurrentDirectory)
{
    // The working directory is saved, and restored before any EXPECT runs, so a failure never
    // leaves it changed for later tests.
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    // "Com1.txt" is a file name, not a port.
    HANDLE file = CreateFileA("Com1.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    // WriteFile is called only if the open succeeded.
    bool wrote = file != INVALID_HANDLE_VALUE && WriteFile(file, "rel", 3, &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(Get("Com1.txt"), "rel");
}

TEST_F(FilesTest, CommCallsOnAFileFail)
{
    Put("plain", "x");
    HANDLE file = CreateFileA(PathOf("plain").c_str(), RW, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    DWORD status = 0;
    SetLastError(0);
    // Only GetCommState's error code is checked; the other calls are only required to fail.
    EXPECT_FALSE(GetCommState(file, &dcb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    EXPECT_FALSE(SetCommTimeouts(file, &timeouts));
    EXPECT_FALSE(GetCommModemStatus(file, &status));
    EXPECT_FALSE(PurgeComm(file, PURGE_RXCLEAR));
    EXPECT_FALSE(EscapeCommFunction(file, SETDTR));
    CloseHandle(file);
}

TEST_F(FilesTest, WrappedDescriptorIsOwnedByTheHandle)
{
    Put("w", "wrapped");
    int fd = open(PathOf("w").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    HANDLE file = HandleFromDescriptor(fd, false);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[16];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "wrapped");
    EXPECT_TRUE(CloseHandle(file));
    // fcntl failing shows that CloseHandle closed the wrapped descriptor. No other call runs in
    // between, so the number cannot have been reused.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    SetLastError(0);
    // A second close of the same handle fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
