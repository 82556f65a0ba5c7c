// The about box with the module's bundle: the control's name and the module's version in the
// title text, the driver's version in its line, "?" for what cannot be asked.
#include "framework/aboutbox.h"
#include "framework/driverbinding.h"

#include "bundleresources.h"
#include "language.h"

#include "ui/modal.h"
#include "ui/winuser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

int FakeVersion(int* major, int* minor, int* build)
{
    *major = 2;
    *minor = 3;
    *build = 41;
    return TRUE;
}

std::string ItemText(HWND dialog, int id)
{
    char text[256] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

TEST(PellinxAboutBox, TheDriversAndTheModulesVersionsWithQuestionMarksForWhatIsMissing)
{
    char pattern[] = "/tmp/qxpellinx-about-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("QX_REGISTRY_DIR", (std::string(pattern) + "/store").c_str(), 1);

    EXPECT_STREQ(FillTextInserts("%s, version %s (100%%)", {"Timer", "8.23"}).GetString(),
                 "Timer, version 8.23 (100%)");
    EXPECT_STREQ(FillTextInserts("%s %d %s", {"a"}).GetString(), "a %d ");

    // Without a registered version object and without a driver.
    SPellinDriver missing{};
    SetPellinDriverForTest(&missing);
    EXPECT_STREQ(FormatDriverVersion().GetString(), "?");
    EXPECT_STREQ(ReadModuleVersionText().GetString(), "?");

    SPellinDriver driver{};
    driver.PellinGetVersion = &FakeVersion;
    SetPellinDriverForTest(&driver);
    EXPECT_STREQ(FormatDriverVersion().GetString(), "2.03 Build 41");

    // The dialog from the module's bundle (beside the test program, named after it).
    ASSERT_TRUE(LoadLanguageDll(1033));
    ReloadModuleResources();
    std::string caption;
    std::string title;
    std::string driverLine;
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        char text[256] = {};
        ::GetWindowTextA(loop.window, text, sizeof text);
        caption = text;
        title = ItemText(loop.window, IDC_ABOUT_TITLE);
        driverLine = ItemText(loop.window, IDC_ABOUT_DRIVER_VERSION);
        return IDOK;
    });
    CDialogAbout dialog(25, 297);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    SetModalLoopHook(previous);
    SetPellinDriverForTest(nullptr);
    EXPECT_EQ(caption, "PellinX Timer Control");
    EXPECT_EQ(title, "PellinX Timer Control, version ?");
    EXPECT_EQ(driverLine, "Communication driver 2.03 Build 41");

    unsetenv("QX_REGISTRY_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}

} // namespace
