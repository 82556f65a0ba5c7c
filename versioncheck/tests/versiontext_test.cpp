// Version texts: the parser of required versions, and the order of product and cookie versions.
#include "versiontext.h"

#include <gtest/gtest.h>

using namespace durnok;

namespace {

TEST(VersionText, ParseVersion)
{
    struct SCase
    {
        const char* text;
        int requiredParts;
        HRESULT hr;
        SVersion version;
    };
    const SCase cases[] = {
        {"2.1.3", 3, S_OK, {2, 1, 3, 0}},
        {"2.1.3.4", 3, S_OK, {2, 1, 3, 4}},
        {"2.1.3.4.5", 3, S_OK, {2, 1, 3, 4}},
        {"2.1", 3, E_INVALIDARG, {}},
        {"", 3, E_INVALIDARG, {}},
        {"...", 1, E_INVALIDARG, {}},
        // Empty pieces between dots are skipped, not read as 0.
        {"2..1.3", 3, S_OK, {2, 1, 3, 0}},
        {".2.1.3", 3, S_OK, {2, 1, 3, 0}},
        // Each piece: blanks, a sign, digits up to the first other character; none gives 0.
        {" 7. +8.-9.10b", 3, S_OK, {7, 8, -9, 10}},
        {"x.y.z", 3, S_OK, {0, 0, 0, 0}},
        {"99999999999.1.1", 3, S_OK, {INT32_MAX, 1, 1, 0}},
        {"-99999999999.1.1", 3, S_OK, {INT32_MIN, 1, 1, 0}},
        {"1.10", 1, S_OK, {1, 10, 0, 0}},
    };
    for (const SCase& c : cases) {
        SVersion version{-1, -1, -1, -1};
        const HRESULT hr = ParseVersion(c.text, c.requiredParts, version);
        EXPECT_EQ(hr, c.hr) << c.text;
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(version.major, c.version.major) << c.text;
            EXPECT_EQ(version.minor, c.version.minor) << c.text;
            EXPECT_EQ(version.third, c.version.third) << c.text;
            EXPECT_EQ(version.fourth, c.version.fourth) << c.text;
        } else {
            EXPECT_EQ(version.major, -1) << c.text << ": a failed parse changes nothing";
        }
    }
}

TEST(VersionText, OrderIsNumberByNumber)
{
    struct SCase
    {
        const char* a;
        const char* b;
        int order; // sign of the comparison
    };
    const SCase cases[] = {
        {"1.10", "1.9", 1}, // text order would call 1.10 older
        {"1.9", "1.10", -1},
        {"2.0", "10.0", -1},
        {"1.0", "1.0.0.0", 0}, // missing numbers are 0
        {"1.2.3.4", "1.2.3.5", -1},
        {"3", "2.99", 1},
        {"", "1.0", -1}, // nothing installed is older than anything required
        {"", "", 0},
        {"1.0", "", 1}, // nothing required is met by anything
        {"...", "0.0", -1},
        {"1.0 beta", "1.0", 0},
    };
    for (const SCase& c : cases) {
        const int order = CompareVersionTexts(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
}

TEST(VersionText, FourNumberOrderAndText)
{
    EXPECT_TRUE(VersionLessThan({1, 9, 0, 0}, {1, 10, 0, 0}));
    EXPECT_FALSE(VersionLessThan({1, 10, 0, 0}, {1, 9, 0, 0}));
    EXPECT_TRUE(VersionLessThan({1, 2, 3, 4}, {1, 2, 4, 0}));
    EXPECT_FALSE(VersionLessThan({1, 2, 3, 4}, {1, 2, 3, 4}));
    // Signed: -1 is below 0, and shows as its unsigned text.
    EXPECT_TRUE(VersionLessThan({1, -1, 0, 0}, {1, 0, 0, 0}));
    EXPECT_EQ(FormatVersion({1, -1, 0, 7}), "1.4294967295.0.7");
}

} // namespace
