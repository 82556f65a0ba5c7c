// Handler tables: the argument rules, 30 entries per table, the matching rule of removal and
// the separation of the threads' own tables.
#include "base/lasterror.h"
#include "pellin.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

void HandlerOne(uintptr_t, uint32_t, uintptr_t) {}
void HandlerTwo(uintptr_t, uint32_t, uintptr_t) {}

constexpr uint32_t kKind = 1;
constexpr int kSlots = 30;

// Runs a check on a thread of its own, so that its thread table starts empty and dies with it.
void OnNewThread(const std::function<void()>& body)
{
    std::thread thread(body);
    thread.join();
}

TEST(ExceptionHandlers, RefuseAnyKindButOneAndANullHandler)
{
    struct Case
    {
        uint32_t kind;
        PellinExceptionHandler handler;
    };
    const Case cases[] = {
        {0, HandlerOne}, {2, HandlerOne}, {0xFFFFFFFF, HandlerOne}, {1, nullptr}, {0, nullptr}};
    for (int global : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " global " << global);
            SetLastError(0);
            EXPECT_FALSE(PellinSetExceptionHandler(c.kind, c.handler, global, 7));
            EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
            SetLastError(0);
            EXPECT_FALSE(PellinRemoveExceptionHandler(c.kind, c.handler, global, 7));
            EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
        }
    }
}

// Each table holds 30 entries; a full one refuses the next with a code, and a freed entry can
// be taken again.
TEST(ExceptionHandlers, EachTableHoldsThirtyEntries)
{
    for (int global : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "global " << global);
        OnNewThread([global] {
            for (int i = 0; i < kSlots; ++i)
                ASSERT_TRUE(PellinSetExceptionHandler(kKind, HandlerOne, global, uintptr_t(1000 + i))) << i;
            SetLastError(0);
            EXPECT_FALSE(PellinSetExceptionHandler(kKind, HandlerOne, global, 2000));
            EXPECT_NE(GetLastError(), 0u);
            EXPECT_TRUE(PellinRemoveExceptionHandler(kKind, HandlerOne, global, 1017));
            EXPECT_TRUE(PellinSetExceptionHandler(kKind, HandlerOne, global, 2000));
            EXPECT_TRUE(PellinRemoveExceptionHandler(kKind, HandlerOne, global, 2000));
            for (int i = 0; i < kSlots; ++i) {
                if (i != 17) {
                    EXPECT_TRUE(PellinRemoveExceptionHandler(kKind, HandlerOne, global, uintptr_t(1000 + i)))
                        << i;
                }
            }
        });
    }
}

// Removal clears every entry whose handler and user value both match, and only those.
TEST(ExceptionHandlers, RemoveClearsEveryExactMatch)
{
    for (int global : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "global " << global);
        OnNewThread([global] {
            ASSERT_TRUE(PellinSetExceptionHandler(kKind, HandlerOne, global, 1));
            ASSERT_TRUE(PellinSetExceptionHandler(kKind, HandlerOne, global, 1));
            ASSERT_TRUE(PellinSetExceptionHandler(kKind, HandlerOne, global, 2));
            ASSERT_TRUE(PellinSetExceptionHandler(kKind, HandlerTwo, global, 1));

            EXPECT_TRUE(PellinRemoveExceptionHandler(kKind, HandlerOne, global, 1));
            SetLastError(0);
            EXPECT_FALSE(PellinRemoveExceptionHandler(kKind, HandlerOne, global, 1))
                << "duplicate left behind";
            EXPECT_EQ(GetLastError(), PELLIN_ERR_NOT_FOUND);
            EXPECT_TRUE(PellinRemoveExceptionHandler(kKind, HandlerOne, global, 2));
            EXPECT_TRUE(PellinRemoveExceptionHandler(kKind, HandlerTwo, global, 1));
            EXPECT_FALSE(PellinRemoveExceptionHandler(kKind, HandlerTwo, global, 1));
        });
    }
}

// A thread's own table is not another thread's; the global one is everybody's.
TEST(ExceptionHandlers, ThreadTablesAreSeparateAndTheGlobalOneShared)
{
    OnNewThread([] {
        ASSERT_TRUE(PellinSetExceptionHandler(kKind, HandlerOne, 0, 5));
        ASSERT_TRUE(PellinSetExceptionHandler(kKind, HandlerOne, 1, 6));
        OnNewThread([] {
            EXPECT_FALSE(PellinRemoveExceptionHandler(kKind, HandlerOne, 0, 5)) << "another thread's entry";
            EXPECT_FALSE(PellinRemoveExceptionHandler(kKind, HandlerOne, 0, 6)) << "a global entry";
            EXPECT_TRUE(PellinRemoveExceptionHandler(kKind, HandlerOne, 1, 6));
        });
        EXPECT_FALSE(PellinRemoveExceptionHandler(kKind, HandlerOne, 1, 5)) << "a thread entry";
        EXPECT_TRUE(PellinRemoveExceptionHandler(kKind, HandlerOne, 0, 5));
    });
}

} // namespace
