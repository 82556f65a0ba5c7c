/*
 * Tests CSharedTable, a block of memory shared between processes by name and guarded by a named
 * mutex. The tests open it with a memory name, a mutex name and a size, and check that bad
 * arguments are refused. They check that the first opener finds the bytes zeroed and that other
 * instances and a separate probe process see the same bytes. They also check that the lock is
 * recursive within a thread and excludes other threads and processes until the holding process
 * dies.
 */
#include "kernel/sharedtable.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kerneltest.h"

#include <cstring>

namespace {

// Matches the size the probe is asked to open ("open-shm QX_TABLE 360"); the probe's requests name
// the objects without the "Local\\" prefix.
constexpr size_t kSize = 360;
constexpr char kMemory[] = "Local\\QX_TABLE";
constexpr char kMutex[] = "Local\\QX_TABLE_MUTEX";

// Returns true for count 0.
bool AllZero(const unsigned char* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

class SharedTableTest : public CRuntimeDirTest
{
};

// A refused Open leaves the table closed. Lock on a table that was never opened fails with
// ERROR_INVALID_HANDLE, and Unlock fails with ERROR_NOT_OWNER.
TEST_F(SharedTableTest, BadUseIsRefused)
{
    CSharedTable table;
    const struct
    {
        const char* what;
        const char* memory;
        const char* mutex;
        size_t size;
    } cases[] = {
        {"no memory name", nullptr, kMutex, kSize},
        {"empty memory name", "", kMutex, kSize},
        {"no mutex name", kMemory, nullptr, kSize},
        {"size 0", kMemory, kMutex, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table.Open(c.memory, c.mutex, c.size), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_FALSE(table.IsOpen());
    }
    EXPECT_EQ(table.Lock(0), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(table.Unlock());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));

    ASSERT_EQ(table.Open(kMemory, kMutex, kSize), DWORD(ERROR_SUCCESS));
    // Once a name is open, its size is fixed: a second Open with the same arguments succeeds, but
    // a different size is refused on this instance and on another one.
    EXPECT_EQ(table.Open(kMemory, kMutex, kSize), DWORD(ERROR_SUCCESS)) << "opening again is harmless";
    EXPECT_EQ(table.Open(kMemory, kMutex, kSize + 1), DWORD(ERROR_INVALID_PARAMETER));
    CSharedTable other;
    EXPECT_EQ(other.Open(kMemory, kMutex, kSize * 2), DWORD(ERROR_INVALID_PARAMETER)) << "another size";
    EXPECT_FALSE(other.IsOpen());
    // Unlock without a matching Lock fails even on an open table.
    EXPECT_FALSE(table.Unlock()) << "not held";
}

// The first process finds an empty (zeroed) table, a second process sees its bytes and its
// own writes come back, and after everyone left the next start is empty again.
TEST_F(SharedTableTest, TheFirstHolderFindsItEmptyAndTheOthersShareIt)
{
    {
        CSharedTable table;
        ASSERT_EQ(table.Open(kMemory, kMutex, kSize), DWORD(ERROR_SUCCESS));
        EXPECT_TRUE(table.Created());
        ASSERT_EQ(table.Size(), kSize);
        EXPECT_TRUE(AllZero(table.Data(), kSize));
        {
            // The write happens under the lock, which this scope releases before the second
            // instance and the probe look at the bytes.
            CSharedTableLock lock(table, 1000);
            ASSERT_TRUE(lock.Held());
            memcpy(table.Data() + 100, "\x01\x02\x03", 3);
        }
        // The first instance still holds the memory, so this Open attaches instead of creating.
        CSharedTable second;
        ASSERT_EQ(second.Open(kMemory, kMutex, kSize), DWORD(ERROR_SUCCESS));
        EXPECT_FALSE(second.Created());

        // The probe is another process: it reads offset 100 back as hex "010203", and its byte
        // 0xA5 written at offset 200 shows up here under the lock.
        CProbe probe;
        ASSERT_TRUE(probe.Started());
        EXPECT_EQ(probe.Ask("open-shm QX_TABLE 360"), "ok 0");
        EXPECT_EQ(probe.Ask("read 100 3"), "ok 010203");
        EXPECT_EQ(probe.Ask("write 200 a5"), "ok");
        CSharedTableLock lock(table, 1000);
        ASSERT_TRUE(lock.Held());
        EXPECT_EQ(table.Data()[200], 0xA5);
    }
    // Both instances and the probe are gone at the end of the block above, so this Open creates
    // the table afresh and finds it zeroed.
    CSharedTable again;
    ASSERT_EQ(again.Open(kMemory, kMutex, kSize), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(again.Created());
    EXPECT_TRUE(AllZero(again.Data(), kSize));
}

// Lock counts per owning thread: two Locks need two Unlocks, and a third Unlock fails. Another
// thread times out after 50 ms until the count reaches zero, then gets the lock and gives it back.
TEST_F(SharedTableTest, TheLockIsRecursiveHereAndExcludesOtherThreads)
{
    CSharedTable table;
    ASSERT_EQ(table.Open(kMemory, kMutex, kSize), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(table.Lock(0), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(table.Lock(0), DWORD(ERROR_SUCCESS)) << "the owner takes it again";
    DWORD other = 0;
    std::thread([&] { other = table.Lock(50); }).join();
    EXPECT_EQ(other, DWORD(ERROR_TIMEOUT));
    EXPECT_TRUE(table.Unlock());
    std::thread([&] { other = table.Lock(50); }).join();
    EXPECT_EQ(other, DWORD(ERROR_TIMEOUT)) << "still held once";
    EXPECT_TRUE(table.Unlock());
    EXPECT_FALSE(table.Unlock());
    std::thread([&] {
        other = table.Lock(50);
        if (other == ERROR_SUCCESS)
            table.Unlock();
    }).join();
    EXPECT_EQ(other, DWORD(ERROR_SUCCESS));
}

// The probe process creates the mutex and keeps it, so our Lock runs into its 150 ms timeout.
TEST_F(SharedTableTest, AnotherProcessHoldingTheLockTimesUsOutUntilItDies)
{
    CProbe holder;
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(holder.Ask("create-mutex QX_TABLE_MUTEX 1"), "ok 0");
    CSharedTable table;
    ASSERT_EQ(table.Open(kMemory, kMutex, kSize), DWORD(ERROR_SUCCESS));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(table.Lock(150), DWORD(ERROR_TIMEOUT));
    // Checks that the wait really lasted about its timeout, allowing 10 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
    holder.Kill();
    // Once the holding process is killed, the lock becomes free within 2000 ms.
    ASSERT_EQ(table.Lock(2000), DWORD(ERROR_SUCCESS)) << "a dead holder lets go";
    EXPECT_TRUE(table.Unlock());
}

} // namespace
