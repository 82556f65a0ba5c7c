// The module's version: the texts of its numbers and the interface that reports them.
#include "moduleversion.h"

#include "com/bstr.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs the four numbers (major, minor, sub-minor, build) with the text
// FormatModuleVersion must give. The minor is expected with two digits and a sub-minor of 1 to 26
// as a letter, so {3, 5, 2, 10} gives "3.05b Build 10".
TEST(ModuleVersion, TextsOfTheNumbers)
{
    struct SCase
    {
        SModuleVersion version;
        const char* text;
    };
    const SCase cases[] = {
        {{12, 0, 0, 1497}, "12.00 Build 1497"},
        {{3, 5, 2, 10}, "3.05b Build 10"},
        {{3, 5, 1, 10}, "3.05a Build 10"},
        {{3, 5, 26, 10}, "3.05z Build 10"},
        // No letter past "z" and none below "a".
        {{3, 5, 27, 10}, "3.05.27 Build 10"},
        {{3, 5, -1, 10}, "3.05.-1 Build 10"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(FormatModuleVersion(c.version), CString(c.text)) << c.text;
}

TEST(ModuleVersion, TheInterfaceReportsTheNumbersAndTheText)
{
    auto* info = new CModuleVersionInfo(SModuleVersion{3, 5, 2, 10});
    IVersionInfo* version = nullptr;
    // The reference taken by this query keeps the object alive past the InternalRelease that
    // follows. The final version->Release() gives that reference back.
    ASSERT_EQ(info->InternalQueryInterface(IID_IVersionInfo, reinterpret_cast<void**>(&version)), S_OK);
    info->InternalRelease();
    LONG numbers[4] = {};
    EXPECT_EQ(version->get_Major(&numbers[0]), S_OK);
    EXPECT_EQ(version->get_Minor(&numbers[1]), S_OK);
    EXPECT_EQ(version->get_SubMinor(&numbers[2]), S_OK);
    EXPECT_EQ(version->get_Build(&numbers[3]), S_OK);
    EXPECT_EQ(numbers[0], 3);
    EXPECT_EQ(numbers[1], 5);
    EXPECT_EQ(numbers[2], 2);
    EXPECT_EQ(numbers[3], 10);
    // A null out pointer must be refused with E_POINTER rather than written through.
    EXPECT_EQ(version->get_Build(nullptr), E_POINTER);
    BSTR text = nullptr;
    ASSERT_EQ(version->get_VersionString(&text), S_OK);
    EXPECT_EQ(Utf8FromBstr(text), "3.05b Build 10");
    // The getter hands over a newly allocated BSTR, so the caller frees it.
    SysFreeString(text);
    version->Release();
}

TEST(ModuleVersion, TheBuiltVersionIsTheModules)
{
    // The built numbers change from build to build, so only loose checks are made: a major of at
    // least 1 and a text that is not empty.
    const SModuleVersion built = BuiltModuleVersion();
    EXPECT_GE(built.major, 1);
    EXPECT_FALSE(FormatModuleVersion(built).IsEmpty());
}

} // namespace
