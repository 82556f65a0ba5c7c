// The runtime's services to the model: calls of procedures, and the run settings record with its
// folders.
#include "programtest.h"

#include <sys/stat.h>

namespace {

TEST(HyperRuntime, InstallsItselfAndCallsProcedures)
{
    {
        CHyperRuntime runtime;
        EXPECT_EQ(&GetHyperRuntime(), &runtime);
        EXPECT_EQ(&GetRunSettingsRecord(), &runtime.GetRunSettingsRecord());
        VARIANT result;
        VariantInit(&result);
        // A script that was never bound (its object has no name) runs nothing.
        EXPECT_EQ(runtime.VbsInvoke(nullptr, "", nullptr, &result), 0);
        EXPECT_EQ(runtime.VbsInvoke(nullptr, nullptr, nullptr, &result), 0);
        EXPECT_EQ(result.vt, VT_EMPTY);
        // Without a program there is nothing to call.
        EXPECT_EQ(runtime.VbsInvoke(nullptr, "Button1_Click", nullptr, &result), 1);
    }
    EXPECT_EQ(dynamic_cast<CHyperRuntime*>(&GetHyperRuntime()), nullptr) << "gone with the object";
}

TEST(HyperRuntime, SettingsRecordDefaults)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string saved = data != nullptr ? data : "";
    setenv("XDG_DATA_HOME", "/home/someone/.data", 1);
    CRunSettingsRecord record;
    EXPECT_EQ(record.m_scriptFolder, "/home/someone/.data/Sorvik") << "the user's data folder";
    // A relative data home is no data home.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_NE(UserDataFolder().rfind("relative", 0), 0u);
    if (data != nullptr)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");

    ASSERT_FALSE(record.m_compileFolder.IsEmpty());
    struct stat info
    {
    };
    ASSERT_EQ(stat(record.m_compileFolder, &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << "no one else may enter the compile folder";
    EXPECT_EQ(record.m_formsFolder, ".");
    EXPECT_EQ(record.m_settingsFolder, ".");
    EXPECT_FALSE(record.m_plainColours);
    EXPECT_TRUE(record.m_controlColours);
    EXPECT_FALSE(record.m_compile);
    EXPECT_FALSE(record.m_scriptSwitchA);
    EXPECT_EQ(record.m_windowPosition.x, -1);

    InstallViewerResources("ENU");
    record.LoadFonts();
    EXPECT_EQ(record.m_defaultFont.m_logFont.lfHeight, -13);
    EXPECT_EQ(record.m_secondFont.m_logFont.lfHeight, -11);
}

} // namespace
