/*
 * Tests named shared memory made through CreateFileMappingA, OpenFileMappingA, MapViewOfFile and
 * UnmapViewOfFile, both within one process and across CProbe children driven by text commands. The
 * fixture's runtime directory holds a "shm.<name>" file per object. The tests check that this file
 * never holds the object's bytes, is private, and cannot be planted. They also check that a
 * "Local\\" prefix names the same object, that sizes must match, and that the object is wiped once
 * no process holds a view.
 */
#include "kernel/sharedmem.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/handles.h"
#include "kernel/namedobject.h"
#include "kerneltest.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace {

class SharedMemoryTest : public CRuntimeDirTest
{
protected:
    // Always asks for unnamed-file-backed memory, with a size below 4 GiB.
    HANDLE Create(const char* name, DWORD size)
    {
        return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    }
    static unsigned char* Map(HANDLE mapping)
    {
        // A length of 0 maps the whole object.
        return static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    static bool AllZero(const unsigned char* bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    }
    // Gives -1 when the runtime directory has no file for the name.
    off_t FileSize(const std::string& name)
    {
        struct stat info
        {
        };
        if (stat((m_runtimeDir + "/shm." + name).c_str(), &info) != 0)
            return -1;
        return info.st_size;
    }
    // The last view of the name is gone: no object, and nothing to open.
    static void ExpectGone(const char* name)
    {
        EXPECT_FALSE(NamedObjectExists("shm", name));
        SetLastError(0);
        EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }
    // True when some file of the runtime directory holds these bytes.
    bool OnDisk(const std::string& bytes)
    {
        // Reads each regular file of the directory whole and searches it; subdirectories are not
        // entered.
        for (const auto& entry : std::filesystem::directory_iterator(m_runtimeDir)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (contents.find(bytes) != std::string::npos)
                return true;
        }
        return false;
    }
    // The name is created anew, not found again, and holds no byte of the old contents.
    void ExpectCreatedAfresh(const char* name, DWORD size)
    {
        // Setting 1234 first means a last error of 0 proves Create cleared it, that is, the object
        // is new; every byte must also be zero.
        SetLastError(1234);
        HANDLE mapping = Create(name, size);
        ASSERT_NE(mapping, nullptr);
        EXPECT_EQ(GetLastError(), 0u);
        unsigned char* view = Map(mapping);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(AllZero(view, size));
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }
};

TEST_F(SharedMemoryTest, UnsupportedRequestsAreRefused)
{
    HANDLE fileLike = reinterpret_cast<HANDLE>(uintptr_t(0x1000 + 4 * 7));
    const struct
    {
        const char* what;
        HANDLE file;
        DWORD protect;
        DWORD sizeHigh;
        DWORD sizeLow;
        const char* name;
        DWORD error;
    } cases[] = {
        {"a real file", fileLike, PAGE_READWRITE, 0, 64, "Name", ERROR_NOT_SUPPORTED},
        {"no name", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 64, nullptr, ERROR_NOT_SUPPORTED},
        {"empty name", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 64, "", ERROR_NOT_SUPPORTED},
        {"size 0", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, "Name", ERROR_INVALID_PARAMETER},
        {"unknown protection", INVALID_HANDLE_VALUE, 0x40, 0, 64, "Name", ERROR_INVALID_PARAMETER},
        {"size past any file", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0xFFFFFFFFu, 0xFFFFFFFFu, "Name",
         ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, c.sizeHigh, c.sizeLow, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Name"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    int notAView = 0;
    SetLastError(0);
    // A pointer that MapViewOfFile never returned is refused.
    EXPECT_FALSE(UnmapViewOfFile(&notAView));
    EXPECT_NE(GetLastError(), 0u);
}

TEST_F(SharedMemoryTest, OneObjectPerNameInTheProcess)
{
    SetLastError(1234);
    HANDLE first = Create("Local\\Table", 3600);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    unsigned char* a = Map(first);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(AllZero(a, 3600));

    // "Local\\Table" and "Table" are one object. The second Create reports ERROR_ALREADY_EXISTS
    // and maps at a different address over the same bytes.
    HANDLE second = Create("Table", 3600);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    unsigned char* b = Map(second);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    memcpy(a + 3590, "0123456789", 10);
    EXPECT_EQ(memcmp(b + 3590, "0123456789", 10), 0);

    SetLastError(0);
    // An existing name with another size is refused, as is a view of 3601 bytes over a 3600-byte
    // object.
    EXPECT_EQ(Create("Table", 4000), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 3601), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    EXPECT_TRUE(UnmapViewOfFile(a));
    EXPECT_TRUE(UnmapViewOfFile(b));
    SetLastError(0);
    // Unmapping the same view twice fails the second time.
    EXPECT_FALSE(UnmapViewOfFile(b));
    EXPECT_NE(GetLastError(), 0u);
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(SharedMemoryTest, ViewOutlivesTheHandleAndTheLastLeaverWipes)
{
    HANDLE mapping = Create("Secret", 100);
    ASSERT_NE(mapping, nullptr);
    unsigned char* view = Map(mapping);
    ASSERT_NE(view, nullptr);
    // Closing the last handle does not end the view; the object lives on while a view does.
    ASSERT_TRUE(CloseHandle(mapping));
    memcpy(view, "password", 8); // still mapped and shared after the handle is gone
    EXPECT_TRUE(NamedObjectExists("shm", "Secret"));

    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, "Secret");
    ASSERT_NE(opened, nullptr);
    const unsigned char* reader =
        static_cast<const unsigned char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(memcmp(reader, "password", 8), 0);
    UnmapViewOfFile(reader);
    CloseHandle(opened);
    // The memory is no file: the named one only says who holds it.
    EXPECT_FALSE(OnDisk("password"));

    ASSERT_TRUE(UnmapViewOfFile(view));
    // After the last view is gone, the file stays in place with size 0 rather than disappearing.
    EXPECT_EQ(FileSize("Secret"), 0); // nothing left behind on disk
    ExpectGone("Secret");
    ASSERT_NO_FATAL_FAILURE(ExpectCreatedAfresh("Secret", 100));
}

TEST_F(SharedMemoryTest, FileAndDirectoryArePrivate)
{
    HANDLE mapping = Create("Modes", 64);
    ASSERT_NE(mapping, nullptr);
    struct stat info
    {
    };
    ASSERT_EQ(lstat((m_runtimeDir + "/shm.Modes").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The object file must be a regular 0600 file owned by the effective uid, inside a 0700
    // directory.
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));
    EXPECT_EQ(info.st_uid, geteuid());
    ASSERT_EQ(lstat(m_runtimeDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0700));
    CloseHandle(mapping);
}

TEST_F(SharedMemoryTest, NameWithPathPartsStaysInTheDirectory)
{
    HANDLE mapping = Create("../../escape/x", 64);
    ASSERT_NE(mapping, nullptr);
    // '/' is written as %2F and a leading '.' as %2E, so "../../escape/x" becomes one file name
    // inside the runtime directory.
    EXPECT_TRUE(std::filesystem::exists(m_runtimeDir + "/shm.%2E.%2F..%2Fescape%2Fx"));
    EXPECT_FALSE(std::filesystem::exists(m_base + "/escape"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape"));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_base)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u); // only the runtime directory
    CloseHandle(mapping);
}

TEST_F(SharedMemoryTest, PlantedFilesAreRefused)
{
    ASSERT_FALSE(RuntimeDirectory().empty());
    const std::string path = m_runtimeDir + "/shm.Planted";
    // Only root can give a file to another uid, so a failed plant is accepted when not running as
    // root.
    const bool root = geteuid() == 0;
    const struct
    {
        const char* what;
        std::function<bool()> plant;
    } cases[] = {
        {"a symbolic link", [&] { return symlink((m_base + "/target").c_str(), path.c_str()) == 0; }},
        {"a FIFO", [&] { return mkfifo(path.c_str(), 0600) == 0; }},
        {"a directory", [&] { return mkdir(path.c_str(), 0700) == 0; }},
        {"a file of another user",
         [&] {
             int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
             bool given = fd >= 0 && fchown(fd, 65534, 65534) == 0;
             close(fd);
             return given;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // Clears whatever the previous case planted at the path.
        std::filesystem::remove_all(path, ignored);
        if (!c.plant()) {
            // Only root can give a file to another user.
            EXPECT_FALSE(root) << "could not set up";
            continue;
        }
        SetLastError(0);
        // Every planted kind makes Create fail with ERROR_ACCESS_DENIED and Open fail, and the
        // symlink's target is never created.
        EXPECT_EQ(Create("Planted", 64), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        SetLastError(0);
        EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Planted"), nullptr);
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_FALSE(std::filesystem::exists(m_base + "/target"));
    }
}

TEST_F(SharedMemoryTest, SecondProcessSeesTheFirstOnesBytes)
{
    CProbe probe;
    ASSERT_TRUE(probe.Started());
    // The probe names the object with the prefix; its 4 bytes at offset 3596 are the last bytes of
    // the 3600.
    ASSERT_EQ(probe.Ask("create-shm Local\\Cross 3600"), "ok 0");
    ASSERT_EQ(probe.Ask("write 3596 deadbeef"), "ok");

    SetLastError(0);
    // A size mismatch is refused across processes too.
    EXPECT_EQ(Create("Cross", 4096), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    HANDLE mapping = Create("Cross", 3600);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    unsigned char* view = Map(mapping);
    ASSERT_NE(view, nullptr);
    const unsigned char expected[] = {0xde, 0xad, 0xbe, 0xef};
    EXPECT_EQ(memcmp(view + 3596, expected, 4), 0);
    // Bytes written here must read back in the probe as "ok 0102".
    memcpy(view, "\x01\x02", 2);
    EXPECT_EQ(probe.Ask("read 0 2"), "ok 0102");

    // The probe leaves; this process still holds it, so nothing is wiped.
    probe.Finish();
    EXPECT_EQ(memcmp(view + 3596, expected, 4), 0);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

TEST_F(SharedMemoryTest, ObjectStartsZeroedAfterEveryHolderEnded)
{
    const struct
    {
        const char* what;
        bool kill;
    } endings[] = {{"holder exits", false}, {"holder is killed", true}};
    // Checks both a clean exit and SIGKILL of the only holder; either way the object must be gone
    // and start again as zeros.
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.what);
        {
            CProbe probe;
            ASSERT_TRUE(probe.Started());
            ASSERT_EQ(probe.Ask("create-shm Credentials 512"), "ok 0");
            ASSERT_EQ(probe.Ask("write 100 73656372657421"), "ok");
            EXPECT_TRUE(NamedObjectExists("shm", "Credentials"));
            if (ending.kill)
                probe.Kill();
            else
                probe.Finish();
        }
        // Not even a holder that was killed leaves the bytes on disk.
        EXPECT_FALSE(OnDisk("secret!"));
        ExpectGone("Credentials");
        ASSERT_NO_FATAL_FAILURE(ExpectCreatedAfresh("Credentials", 512));
    }
}

// A newcomer has the memory from any holder that answers: one that is stopped is passed over
// after a while, one that is gone at once.
TEST_F(SharedMemoryTest, AHolderThatCannotAnswerIsPassedOver)
{
    // In one run the first holder is stopped with SIGSTOP, in the other it is killed. Create must
    // still succeed within 10 s and 2 s respectively.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "first holder killed" : "first holder stopped");
        CProbe first, second;
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(second.Started());
        ASSERT_EQ(first.Ask("create-shm Passed 64"), "ok 0");
        ASSERT_EQ(first.Ask("write 0 c0ffee"), "ok");
        // The second probe also holds the object, so it survives the first holder and can supply
        // the memory.
        ASSERT_EQ(second.Ask("open-shm Passed 64"), "ok 0");
        if (killed)
            first.Kill();
        else
            ASSERT_EQ(kill(first.Pid(), SIGSTOP), 0);
        auto start = std::chrono::steady_clock::now();
        HANDLE mapping = Create("Passed", 64);
        const auto took = std::chrono::steady_clock::now() - start;
        // The first probe is resumed right after Create, so it can exit normally when its CProbe
        // ends.
        if (!killed)
            kill(first.Pid(), SIGCONT);
        ASSERT_NE(mapping, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        EXPECT_LT(took, std::chrono::seconds(killed ? 2 : 10));
        unsigned char* view = Map(mapping);
        ASSERT_NE(view, nullptr);
        const unsigned char expected[] = {0xc0, 0xff, 0xee};
        EXPECT_EQ(memcmp(view, expected, 3), 0);
        view[3] = 0x42;
        // A byte written here at offset 3 must read back in the second probe as "ok 42".
        EXPECT_EQ(second.Ask("read 3 1"), "ok 42");
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }
}

TEST_F(SharedMemoryTest, OpenedByAnotherProcessOnlyWhileItExists)
{
    HANDLE mapping = Create("Visible", 256);
    ASSERT_NE(mapping, nullptr);
    unsigned char* view = Map(mapping);
    ASSERT_NE(view, nullptr);
    view[255] = 0x5A;
    {
        CProbe probe;
        ASSERT_TRUE(probe.Started());
        EXPECT_EQ(probe.Ask("open-shm Visible 256"), "ok 0");
        EXPECT_EQ(probe.Ask("read 255 1"), "ok 5a");
        EXPECT_EQ(probe.Ask("close-shm"), "ok");
    }
    // The probe's leaving did not wipe what this process still holds.
    EXPECT_EQ(view[255], 0x5A);
    UnmapViewOfFile(view);
    CloseHandle(mapping);

    CProbe probe;
    ASSERT_TRUE(probe.Started());
    // With this process's view and handle gone, the object no longer exists, so the probe's open
    // fails with error 2, ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(probe.Ask("open-shm Visible 256"), "fail 2");
}

} // namespace
