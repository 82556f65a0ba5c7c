/*
 * Tests the process-wide handle table through RegisterHandle, LookupHandle, LookupHandleAs and
 * CloseHandle. Values start at 0x1000 and go up in steps of four. Closing a handle drops the
 * table's reference, but outside references keep the object alive. Stale and malformed values are
 * refused with ERROR_INVALID_HANDLE. A full table of 2^20 entries refuses new handles until one is
 * closed. All tests share one table, so each closes what it registered.
 */
#include "kernel/handles.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// A minimal registrable object; m_value shows that a lookup returns the very instance that was
// registered.
struct CTestObject : KernelObject
{
    int m_value = 0;
};

// The handle as an integer, so its base offset and spacing can be checked.
uintptr_t Value(HANDLE handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

TEST(HandleTable, ValuesAreMultiplesOfFourFromTheBase)
{
    std::vector<HANDLE> handles;
    for (int i = 0; i < 8; ++i) {
        HANDLE handle = RegisterHandle(std::make_shared<CTestObject>());
        ASSERT_NE(handle, nullptr);
        // For example, 0x1008 passes, since (0x1008 - 0x1000) % 4 == 0; 0x1006 would fail.
        EXPECT_GE(Value(handle), 0x1000u);
        EXPECT_EQ((Value(handle) - 0x1000u) % 4, 0u);
        handles.push_back(handle);
    }
    // A set drops duplicates, so equal sizes mean the eight live handles all got distinct values.
    EXPECT_EQ(std::set<HANDLE>(handles.begin(), handles.end()).size(), handles.size());
    for (HANDLE handle : handles)
        EXPECT_TRUE(CloseHandle(handle));
}

TEST(HandleTable, LookupFindsTheObjectUntilClosed)
{
    auto object = std::make_shared<CTestObject>();
    object->m_value = 42;
    HANDLE handle = RegisterHandle(object);
    ASSERT_NE(handle, nullptr);
    auto found = LookupHandleAs<CTestObject>(handle);
    // Compares shared pointers, so equality means the registered instance itself came back, not a
    // copy.
    ASSERT_EQ(found, object);
    EXPECT_EQ(found->m_value, 42);
    ASSERT_TRUE(CloseHandle(handle));
    EXPECT_EQ(LookupHandle(handle), nullptr);

    SetLastError(0);
    // A second close of the same value must fail rather than succeed twice.
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(HandleTable, ClosedValueIsNotHandedOutAgainAtOnce)
{
    // A stale copy of a closed value must not name the next objects made; values come back
    // only after the search for free slots has gone round the table.
    std::set<HANDLE> seen;
    // Each of the 100 register/close pairs must yield a value never seen before in this loop.
    for (int i = 0; i < 100; ++i) {
        HANDLE handle = RegisterHandle(std::make_shared<CTestObject>());
        ASSERT_NE(handle, nullptr);
        EXPECT_TRUE(seen.insert(handle).second) << "value reused after " << i << " rounds";
        ASSERT_TRUE(CloseHandle(handle));
    }
}

TEST(HandleTable, ObjectOutlivesItsHandleWhileAUserHoldsIt)
{
    std::weak_ptr<CTestObject> watch;
    HANDLE handle = nullptr;
    {
        auto object = std::make_shared<CTestObject>();
        watch = object;
        handle = RegisterHandle(object);
        ASSERT_NE(handle, nullptr);
    }
    // The lookup's shared pointer is a second owner: closing removes only the table's reference,
    // so the object dies when user is reset.
    auto user = LookupHandle(handle);
    ASSERT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(watch.expired());
    user.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(HandleTable, InvalidValuesAreRefused)
{
    HANDLE open = RegisterHandle(std::make_shared<CTestObject>());
    ASSERT_NE(open, nullptr);
    // 0xFFC is one step below the 0x1000 base; open+1 and open+2 are not multiples of four from
    // the base; 0x1000 + 4 * 2^20 is the first value after the last slot.
    const struct
    {
        const char* what;
        HANDLE handle;
    } cases[] = {
        {"null", nullptr},
        {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
        {"below the base", reinterpret_cast<HANDLE>(0xFFC)},
        {"between two values", reinterpret_cast<HANDLE>(Value(open) + 1)},
        {"next to a live value", reinterpret_cast<HANDLE>(Value(open) + 2)},
        {"past the table", reinterpret_cast<HANDLE>(0x1000 + 4 * (uintptr_t(1) << 20))},
        {"far out", reinterpret_cast<HANDLE>(uintptr_t(0x7FFFFFFFFFF0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LookupHandle(c.handle), nullptr);
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(c.handle));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    // Refusing the neighbours left the real handle alone.
    EXPECT_NE(LookupHandle(open), nullptr);
    EXPECT_TRUE(CloseHandle(open));

    SetLastError(0);
    // A null object is refused at registration, and some last error is set.
    EXPECT_EQ(RegisterHandle(nullptr), nullptr);
    EXPECT_NE(GetLastError(), 0u);
}

TEST(HandleTable, FullTableRefusesAndRecoversWhenAHandleCloses)
{
    // Runs in a process of its own under ctest; the table holds 2^20 entries at most.
    auto object = std::make_shared<CTestObject>();
    std::vector<HANDLE> handles;
    // Reserving up front avoids about twenty reallocations of a million-entry vector while the
    // table fills.
    handles.reserve(size_t(1) << 20);
    for (;;) {
        // The same object is registered over and over, so only one instance exists however many
        // slots fill.
        HANDLE handle = RegisterHandle(object);
        if (!handle)
            break;
        handles.push_back(handle);
        ASSERT_LE(handles.size(), size_t(1) << 20);
    }
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // Whatever other tests of this process left open, the table ends at its last value.
    EXPECT_GE(handles.size(), (size_t(1) << 20) - 64);
    // The last slot is index 2^20 - 1, so the highest value is 0x1000 + 4 * 1048575 = 0x400FFC.
    uintptr_t highest = 0;
    for (HANDLE handle : handles)
        highest = std::max(highest, Value(handle));
    EXPECT_EQ(highest, 0x1000u + 4 * ((uintptr_t(1) << 20) - 1));

    // After the table is full, closing one handle in the middle leaves exactly one free slot, so
    // the next registration must land on that value.
    HANDLE freed = handles[handles.size() / 2];
    ASSERT_TRUE(CloseHandle(freed));
    HANDLE again = RegisterHandle(object);
    EXPECT_EQ(again, freed); // the only free slot
    handles[handles.size() / 2] = again;
    for (HANDLE handle : handles)
        ASSERT_TRUE(CloseHandle(handle));
    // Each handle held a reference to object; after every close, only the local one remains.
    EXPECT_EQ(object.use_count(), 1);
}

} // namespace
