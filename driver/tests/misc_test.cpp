// PellinFree and PellinGetVersion.
#include "base/lasterror.h"
#include "pellin.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// PellinFree has to return true both for a null pointer and for memory taken from malloc.
TEST(Free, AcceptsNullAndBuffersFromMalloc)
{
    EXPECT_TRUE(PellinFree(nullptr));
    // The sanitizers see a wrong deallocator or a double free here.
    EXPECT_TRUE(PellinFree(malloc(64)));
}

TEST(Version, GivesTheBuildsVersion)
{
    // The outputs start at -1, so a call that wrote nothing would fail the comparisons below.
    int major = -1, minor = -1, build = -1;
    ASSERT_TRUE(PellinGetVersion(&major, &minor, &build));
    EXPECT_EQ(major, PELLIN_VERSION_MAJOR);
    EXPECT_EQ(minor, PELLIN_VERSION_MINOR);
    EXPECT_EQ(build, PELLIN_VERSION_BUILD);
}

TEST(Version, RefusesAMissingOutput)
{
    struct Case
    {
        bool major, minor, build;
    };
    // Each case leaves at least one output null, up to all three; any single missing pointer must
    // make the whole call fail.
    const Case cases[] = {
        {false, true, true}, {true, false, true}, {true, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << c.minor << c.build);
        int major = -1, minor = -1, build = -1;
        // Clearing the last error first means the check below sees the code this call set, not one
        // left from an earlier case.
        SetLastError(0);
        EXPECT_FALSE(PellinGetVersion(c.major ? &major : nullptr, c.minor ? &minor : nullptr,
                                      c.build ? &build : nullptr));
        EXPECT_EQ(GetLastError(), PELLIN_ERR_INVALID_ARGUMENT);
        // A refused call writes none of the outputs, not even the ones it was given.
        EXPECT_EQ(major, -1);
        EXPECT_EQ(minor, -1);
        EXPECT_EQ(build, -1);
    }
}

} // namespace
