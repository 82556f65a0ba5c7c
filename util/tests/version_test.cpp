// Versions: the version this test program carries as its build embeds it, the version text,
// and the system record.
#include "version.h"

#include "kernel/process.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

// Embeds version 3.5, letter 2, build 117 into this test program; the tests read it back.
QX_MODULE_VERSION(3, 5, 2, 117);

TEST(Version, ModuleCarriesItsEmbeddedVersion)
{
    int major = 0, minor = 0, letter = 0, build = 0;
    // With no module given, the version is read from this program.
    ASSERT_TRUE(ParseVersionResource(major, minor, letter, build));
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(letter, 2);
    EXPECT_EQ(build, 117);
    CString text;
    ASSERT_TRUE(FormatBuildVersion(text));
    EXPECT_EQ(text, "3.05b Build 117");
    // The same through an explicit handle of this program.
    EXPECT_TRUE(
        FormatBuildVersion(text, ModuleOfAddress(reinterpret_cast<const void*>(&ParseVersionResource))));
    EXPECT_EQ(text, "3.05b Build 117");
}

TEST(Version, ModuleWithoutVersionLeavesTheTextAlone)
{
    // The module holding RegOpenKeyExA carries no version, so both calls fail and leave their
    // outputs untouched.
    HMODULE registry = ModuleOfAddress(reinterpret_cast<const void*>(&RegOpenKeyExA));
    ASSERT_NE(registry, nullptr);
    CString text = "unchanged";
    EXPECT_FALSE(FormatBuildVersion(text, registry));
    EXPECT_EQ(text, "unchanged");
    int major = -1, minor = -1, letter = -1, build = -1;
    EXPECT_FALSE(ParseVersionResource(major, minor, letter, build, registry));
    EXPECT_EQ(major, -1);
}

TEST(Version, VersionTexts)
{
    struct Case
    {
        int major, minor, letter, build;
        const char* text;
    };
    // Letters 1 to 26 print as a to z, while 0 and 27 print none. The minor number always takes
    // two digits.
    const Case cases[] = {
        {3, 5, 2, 117, "3.05b Build 117"},
        {3, 5, 0, 117, "3.05 Build 117"},
        {1, 0, 1, 7, "1.00a Build 7"},
        {10, 12, 26, 1, "10.12z Build 1"},
        {1, 2, 27, 3, "1.02 Build 3"},
        {0, 0, 0, 0, "0.00 Build 0"},
        {65535, 99, 0, 65535, "65535.99 Build 65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatVersionText(c.major, c.minor, c.letter, c.build), c.text);
}

TEST(Version, SystemRecord)
{
    OSVERSIONINFO info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // 148 bytes: five DWORDs (20) plus the 128-character CSD text.
    ASSERT_EQ(sizeof info, 148u);
    ASSERT_TRUE(GetWindowsVersion(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    struct utsname name = {};
    ASSERT_EQ(uname(&name), 0);
    // The major version is the leading number of uname's release.
    EXPECT_EQ(info.dwMajorVersion, DWORD(std::atoi(name.release)));
    EXPECT_EQ(info.szCSDVersion[0], '\0');

    // Only the declared size of the 148-byte record is accepted; 156 and a null pointer are both
    // refused.
    info.dwOSVersionInfoSize = 156;
    EXPECT_FALSE(GetWindowsVersion(&info));
    EXPECT_FALSE(GetWindowsVersion(nullptr));
}
