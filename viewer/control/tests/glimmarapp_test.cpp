// The viewer module: its registration as a container and the shell read it back, with and
// without the browser's entry, and the loading screen's settings from the profile.
#include "control/aboutdlg.h"
#include "control/glimmarapp.h"
#include "control/glimmarctl.h"
#include "control/glimmarview.h"
#include "moduleversion.h"
#include "objects/viewerbundle.h"
#include "viewerresources.h"

#include "bundleresources.h"
#include "language.h"

#include "ui/modal.h"

#include "registry/registry.h"
#include "registry/testing/privatestore.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <optional>
#include <string>

namespace {

// A registry store of the test's own; the program's is put back after it.
class GlimmarModule : public ::testing::Test
{
protected:
    // Each test works on a registry store of its own, which must exist before any key is written.
    void SetUp() override { ASSERT_TRUE(m_store.Made()); }

    static std::optional<std::string> Read(HKEY root, const std::string& keyName, LPCSTR valueName = nullptr)
    {
        return qxtesting::CPrivateRegistryStore::Read(root, keyName, valueName);
    }
    static std::optional<std::string> Classes(const std::string& keyName, LPCSTR valueName = nullptr)
    {
        return Read(HKEY_CLASSES_ROOT, keyName, valueName);
    }

    // The browser path goes in as the default value of its app-path key; strlen + 1 counts the
    // terminating zero that REG_SZ data carries.
    static void SetBrowser(const char* path)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kBrowserAppPathKey, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                 DWORD(strlen(path) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    qxtesting::CPrivateRegistryStore m_store;
};

struct SRow
{
    std::string key;
    LPCSTR value;
    std::optional<std::string> expected;
};

TEST_F(GlimmarModule, RegistersTheControlItsFileTypesAndTheBrowsersVerb)
{
    // The path holds a space, so the verb's command must quote it.
    SetBrowser("/opt/web browser/browse");
    CGlimmarCtlFactory control;
    CGlimmarPropPageFactory page;
    // Both factories register here; unregistering below must take away what they added.
    ASSERT_TRUE(control.UpdateRegistry(TRUE));
    ASSERT_TRUE(page.UpdateRegistry(TRUE));

    const std::string clsid = "CLSID\\{367A49A7-C00F-11D0-8A67-00608C61E0D7}";
    const SRow registered[] = {
        {clsid + "\\ProgID", nullptr, "Dellora.OrvaneView.1"},
        {clsid + "\\Control", nullptr, "<none>"},
        {clsid + "\\MiscStatus\\1", nullptr, "131473"},
        {clsid + "\\TypeLib", nullptr, "{367A49A4-C00F-11D0-8A67-00608C61E0D7}"},
        {clsid + "\\Version", nullptr, "1.0"},
        {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {clsid + "\\EnableFullPage\\.dfn", nullptr, "<none>"},
        {clsid + "\\EnableFullPage\\.svk", nullptr, "<none>"},
        {".dfn", nullptr, "Dellora.Orvane"},
        {".dfn", "Content Type", "application/orvane"},
        {".svk", nullptr, "Sorvik.Orvane"},
        {".svk", "Content Type", "application/sorvik.orvane"},
        {"MIME\\Database\\Content Type\\application/orvane", "Extension", ".dfn"},
        {"MIME\\Database\\Content Type\\application/orvane", "CLSID",
         "{367A49A7-C00F-11D0-8A67-00608C61E0D7}"},
        {"MIME\\Database\\Content Type\\application/sorvik.orvane", "Extension", ".svk"},
        {"Dellora.Orvane\\shell\\View", nullptr, "&View"},
        // The browser's path and the file are quoted.
        {"Dellora.Orvane\\shell\\View\\Command", nullptr, "\"/opt/web browser/browse\" \"%1\""},
        {"Sorvik.Orvane\\shell\\View\\Command", nullptr, "\"/opt/web browser/browse\" \"%1\""},
        {"CLSID\\{367A49A8-C00F-11D0-8A67-00608C61E0D7}\\InprocServer32", "ThreadingModel", "Apartment"},
        {"CLSID\\{367A49A8-C00F-11D0-8A67-00608C61E0D7}\\ProgID", nullptr, std::nullopt},
    };
    // A null value name means the key's default value, shown as "@" in failure messages.
    for (const SRow& row : registered)
        EXPECT_EQ(Classes(row.key, row.value), row.expected)
            << row.key << " " << (row.value ? row.value : "@");

    // Unregistering both factories must leave the rows below.
    ASSERT_TRUE(control.UpdateRegistry(FALSE));
    ASSERT_TRUE(page.UpdateRegistry(FALSE));
    // The extension keeps its key and ProgID; everything else of the types goes.
    const SRow removed[] = {
        {clsid, nullptr, std::nullopt},
        {"Dellora.OrvaneView.1", nullptr, std::nullopt},
        {"CLSID\\{367A49A8-C00F-11D0-8A67-00608C61E0D7}", nullptr, std::nullopt},
        {".dfn", nullptr, "Dellora.Orvane"},
        {".dfn", "Content Type", "<none>"},
        {".svk", "Content Type", "<none>"},
        {"MIME\\Database\\Content Type\\application/orvane", nullptr, std::nullopt},
        {"MIME\\Database\\Content Type\\application/sorvik.orvane", nullptr, std::nullopt},
        {"Dellora.Orvane\\shell\\View", nullptr, std::nullopt},
        {"Sorvik.Orvane\\shell\\View", nullptr, std::nullopt},
    };
    for (const SRow& row : removed)
        EXPECT_EQ(Classes(row.key, row.value), row.expected)
            << row.key << " " << (row.value ? row.value : "@");
    // The browser's entry is only read.
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, kBrowserAppPathKey), "/opt/web browser/browse");
}

TEST_F(GlimmarModule, WithoutTheBrowsersEntryOrWithABadOneThereIsNoVerb)
{
    CGlimmarCtlFactory control;
    // No entry, an empty path, and a path containing a quote: none gives a shell verb, yet the
    // file types are still registered. Each round unregisters before the next one.
    for (const char* browser : {static_cast<const char*>(nullptr), "", "/opt/a\" b"}) {
        if (browser)
            SetBrowser(browser);
        ASSERT_TRUE(control.UpdateRegistry(TRUE));
        EXPECT_EQ(Classes("MIME\\Database\\Content Type\\application/orvane", "Extension"), ".dfn");
        EXPECT_EQ(Classes(".svk", "Content Type"), "application/sorvik.orvane");
        EXPECT_EQ(Classes("Dellora.Orvane\\shell"), std::nullopt) << (browser ? browser : "(none)");
        EXPECT_EQ(Classes("Sorvik.Orvane\\shell"), std::nullopt);
        ASSERT_TRUE(control.UpdateRegistry(FALSE));
    }
}

TEST_F(GlimmarModule, LoadingScreenSettingsFromTheProfile)
{
    // Profile values are written under this registry key, which is why the section path below is
    // where they are read from.
    COleControlModule app("QxTestViewer");
    app.SetRegistryKey("Quillmark");
    const std::string section = "Software\\Quillmark\\QxTestViewer\\LoadingScreen";

    // Nothing there: the defaults, and the markers written back for a user to edit (no "Text").
    SLoadingScreenSettings settings = ReadLoadingScreenSettings(app);
    EXPECT_EQ(settings.m_fontFace, "Futura");
    EXPECT_EQ(settings.m_fontHeight, 16);
    EXPECT_TRUE(settings.m_text.IsEmpty());
    EXPECT_EQ(settings.m_boxWidth, 200);
    EXPECT_EQ(settings.m_boxHeight, 50);
    EXPECT_EQ(settings.m_backColor, 0x8000000Fu);
    EXPECT_EQ(settings.m_foreColor, 0x80000002u);
    const SRow markers[] = {
        {section, "Font", ""},        {section, "FontSize", "-1"},  {section, "Size", "-1"},
        {section, "BackColor", "-1"}, {section, "ForeColor", "-1"}, {section, "Text", "<none>"},
    };
    for (const SRow& row : markers)
        EXPECT_EQ(Read(HKEY_CURRENT_USER, row.key, row.value), row.expected) << row.value;

    // Values a user set: any colour but -1 stands, a negative font size is "not set" and stays.
    app.WriteProfileString("LoadingScreen", "Font", "Sans");
    app.WriteProfileString("LoadingScreen", "Text", "One moment");
    app.WriteProfileInt("LoadingScreen", "FontSize", -2);
    // Size packs width in the high word and height in the low word: (300 << 16) | 100 reads as 300
    // wide and 100 high.
    app.WriteProfileInt("LoadingScreen", "Size", (300 << 16) | 100);
    // -2 is not the -1 marker, so it stands as a colour: 0xFFFFFFFE.
    app.WriteProfileInt("LoadingScreen", "BackColor", -2);
    app.WriteProfileInt("LoadingScreen", "ForeColor", 0x0000FF);
    settings = ReadLoadingScreenSettings(app);
    EXPECT_EQ(settings.m_fontFace, "Sans");
    EXPECT_EQ(settings.m_text, "One moment");
    // FontSize -2 is negative, so the height stays at the default 16, and the stored -2 is not
    // overwritten.
    EXPECT_EQ(settings.m_fontHeight, 16);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, section, "FontSize"), "-2");
    EXPECT_EQ(settings.m_boxWidth, 300);
    EXPECT_EQ(settings.m_boxHeight, 100);
    EXPECT_EQ(settings.m_backColor, 0xFFFFFFFEu);
    EXPECT_EQ(settings.m_foreColor, 0x0000FFu);
}

TEST_F(GlimmarModule, TheScriptsTimeLimitFromTheProfileWithinItsBounds)
{
    COleControlModule app("QxTestViewer");
    app.SetRegistryKey("Quillmark");
    // With nothing set, the default limit is used.
    EXPECT_EQ(ReadScriptTimeLimit(app), kViewerScriptTimeLimitMs) << "not set";
    struct SCase
    {
        int set;
        ULONG limit;
    };
    // The bounds themselves and values between them are taken; 0, 99, one past the maximum and -1
    // all give the default.
    const SCase cases[] = {
        {500, 500},
        {int(kMinViewerScriptTimeLimitMs), kMinViewerScriptTimeLimitMs},
        {int(kMaxViewerScriptTimeLimitMs), kMaxViewerScriptTimeLimitMs},
        {0, kViewerScriptTimeLimitMs}, // no limit is no choice
        {99, kViewerScriptTimeLimitMs},
        {int(kMaxViewerScriptTimeLimitMs) + 1, kViewerScriptTimeLimitMs},
        {-1, kViewerScriptTimeLimitMs},
    };
    for (const SCase& c : cases) {
        // Each write replaces the last, so the cases run in turn on one stored value.
        app.WriteProfileInt("Scripts", "TimeLimit", c.set);
        EXPECT_EQ(ReadScriptTimeLimit(app), c.limit) << c.set;
    }
}

TEST(AboutTemplate, EachPercentSTakesTheNextText)
{
    struct SCase
    {
        const char* text;
        std::initializer_list<CString> inserts;
        const char* filled;
    };
    const SCase cases[] = {
        {"%s, version %s", {"Viewer", "1.00 Build 0"}, "Viewer, version 1.00 Build 0"},
        {"Driver %s", {}, "Driver "},
        // Only %s is read: a text's own % and a %d stay as they are, an insert is not read again.
        {"100% %d %s", {"%s"}, "100% %d %s"},
        {"%s%s%s", {"a", "b"}, "ab"},
    };
    // A %s with no insert left becomes empty, as "Driver %s" and "%s%s%s" with two inserts show.
    for (const SCase& c : cases)
        EXPECT_EQ(FillAboutTemplate(c.text, c.inserts), CString(c.filled)) << c.text;
}

// The about box from the viewer's English bundle, looked at while it is up.
struct SAboutSeen
{
    std::string title, product, driver, controls;
    bool copyrightShown = false;
    int height = 0;
};

SAboutSeen ShowAbout()
{
    // The dialog needs an application object, made once per process; the statics keep argc and
    // argv alive for as long as QApplication uses them.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "qxviewercontrol_tests";
        static char* argv[] = {name, nullptr};
        static QApplication* s_app = new QApplication(argc, argv);
        (void)s_app;
    }
    // Resources are installed for this scope, and the dialog template comes from the English
    // bundle parsed here.
    CViewerResourcesScope installed;
    SBundleResources resources;
    EXPECT_TRUE(ParseBundleResources(GetViewerBundleText("ENU"), resources));
    SAboutSeen seen;
    auto text = [](HWND window, int id) {
        char buffer[512] = {};
        ::GetDlgItemTextA(window, id, buffer, int(sizeof buffer));
        return std::string(buffer);
    };
    // The hook stands in for the dialog's loop: it reads the controls while the box is up and
    // returns IDOK, which DoModal must pass back; any other kind of modal gets IDCANCEL.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        char title[256] = {};
        ::GetWindowTextA(loop.window, title, int(sizeof title));
        seen.title = title;
        seen.product = text(loop.window, 1336);
        seen.driver = text(loop.window, 1072);
        seen.controls = text(loop.window, 1073);
        seen.copyrightShown = ::IsWindowVisible(::GetDlgItem(loop.window, 202));
        RECT frame{};
        ::GetWindowRect(loop.window, &frame);
        // Outer height including the caption; the branded test compares it to caption height plus
        // 78.
        seen.height = frame.bottom - frame.top;
        return IDOK;
    });
    CAboutDlg about;
    about.m_moduleTitle = "QxTestViewer";
    about.SetTemplate(&resources.dialogs.at(IDD_GLIMMAR_ABOUT));
    EXPECT_EQ(about.DoModal(), IDOK);
    // The hook is removed so that later modals run normally.
    SetModalLoopHook(nullptr);
    return seen;
}

TEST_F(GlimmarModule, AboutBoxShowsTheBuiltVersionsOrTheBranding)
{
    // The version text, formatted as the module formats its built version, is expected in both the
    // product line and the controls line.
    const std::string version = FormatModuleVersion(BuiltModuleVersion()).GetString();
    SAboutSeen standard = ShowAbout();
    EXPECT_EQ(standard.title, "About Orvane Viewer");
    EXPECT_EQ(standard.product, "Orvane Viewer, version " + version);
    EXPECT_EQ(standard.controls, "Data-bound controls: version " + version);
    EXPECT_NE(standard.driver.find(" Build "), std::string::npos) << standard.driver;
    EXPECT_TRUE(standard.copyrightShown);

    HKEY key = nullptr;
    // A product name under the module's key makes the second box branded.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Quillmark\\QxTestViewer", &key), ERROR_SUCCESS);
    const char name[] = "Acme Plant View";
    ASSERT_EQ(
        RegSetValueExA(key, "OEMProductName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name),
        ERROR_SUCCESS);
    RegCloseKey(key);
    SAboutSeen branded = ShowAbout();
    EXPECT_EQ(branded.title, "About Acme Plant View");
    EXPECT_EQ(branded.product, "Acme Plant View, version " + version);
    // The branded box ends there: shorter, without the maker's lines and the other versions.
    EXPECT_FALSE(branded.copyrightShown);
    EXPECT_EQ(branded.height, GetSystemMetrics(SM_CYCAPTION) + 78);
    // In the branded box the driver line keeps its template, unfilled.
    EXPECT_EQ(branded.driver, "Communication driver: version %s");
}

// The module's start chooses its language bundle, and the controls a form hosts take that
// language as their locale; without a bundle the module does not start and the locale stays.
TEST_F(GlimmarModule, HostedControlsTakeTheLanguageOfTheChosenBundle)
{
    namespace fs = std::filesystem;
    // The module here is the test program: its bundle lies beside it for the test's time.
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // The bundle's file name is the module title plus the language code, placed beside the
    // program.
    const std::string title = GetLanguageModuleTitle(program.c_str()).GetString();
    const fs::path bundle = program.parent_path() / (title + "FRA.xml");
    SetLanguageProfile("Quillmark", title.c_str());
    // The profile's language is set before the bundle file exists.
    ASSERT_TRUE(SetLanguageId(0x040C));
    std::ofstream(bundle, std::ios::binary) << GetViewerBundleText("FRA");
    std::vector<std::string> boxes;
    // Message boxes are collected: a good start shows none, while a start without its bundle shows
    // at least one.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox)
            boxes.push_back(loop.text);
        return IDOK;
    });
    const WORD saved = GetResourceLanguage();
    // The resource language starts as 0x0409, so the change to 0x040C can be seen to come from the
    // load.
    SetResourceLanguage(0x0409);

    EXPECT_TRUE(LoadGlimmarLanguage());
    EXPECT_EQ(GetCurrentLanguageId(), 0x040C);
    EXPECT_EQ(GetResourceLanguage(), 0x040C);
    EXPECT_TRUE(boxes.empty());

    fs::remove(bundle);
    // With the bundle removed the load fails and reports it in a box, while the resource language
    // keeps 0x040C.
    EXPECT_FALSE(LoadGlimmarLanguage());
    EXPECT_FALSE(boxes.empty());
    EXPECT_EQ(GetResourceLanguage(), 0x040C);

    // The hook, resource language and profile are put back for the tests that follow.
    SetModalLoopHook(nullptr);
    SetResourceLanguage(saved);
    SetLanguageProfile(nullptr, nullptr);
}

} // namespace
