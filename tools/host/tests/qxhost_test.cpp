// qxhost as a user runs it: the demo on its simulated unit (the ready states, and a picture
// showing the layer the unit's level grants and not the one above it), and its refusals.
#include "hosttest.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using hosttest::Quote;
using hosttest::RunCommand;
using hosttest::SRun;

class QxHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qxhost-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    fs::path m_folder;
};

TEST_F(QxHost, TheDemosFormShowsTheLayerTheUnitsLevelGrants)
{
    const std::string picture = (m_folder / "demo.png").string();
    const SRun run =
        RunCommand("bash " + Quote(QXHOST_DEMO) + " " + Quote(QXHOST_UNITSIM) + " " + Quote(QXHOST_QXFORM) +
                   " " + Quote(QXHOST_PROGRAM) + " " + Quote(QXHOST_REGSVR) + " " + Quote(QXHOST_VIEWER) +
                   " " + Quote(QXHOST_MULTIPELLIN) + " " + Quote(picture));
    ASSERT_EQ(run.status, 0) << run;
    EXPECT_NE(run.out.find("readystate 1\nreadystate 4\n"), std::string::npos) << run;
    EXPECT_EQ(run.out.find("box "), std::string::npos) << run;

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture)));
    ASSERT_EQ(image.width(), 400);
    ASSERT_EQ(image.height(), 260);
    // Level 2: the operator's green panel, and where the service's red one would be, the page.
    EXPECT_EQ(image.pixelColor(100, 175).rgb() & 0xFFFFFF, 0x00FF00u);
    const QRgb service = image.pixelColor(300, 175).rgb() & 0xFFFFFF;
    EXPECT_NE(service, 0xFF0000u);
    EXPECT_EQ(service, image.pixelColor(5, 250).rgb() & 0xFFFFFF);
}

// A form of a local file opens from its path (relative, in a folder whose name a URL would
// read otherwise) and from its file:// URL: the page beside it reaches the file, where a page
// without an address counted as a remote one and refused it.
TEST_F(QxHost, AFormOfALocalFileOpensByItsPathAndItsUrl)
{
    setenv("QX_REGISTRY_DIR", (m_folder / "store").c_str(), 1);
    const SRun registered =
        RunCommand(Quote(QXHOST_REGSVR) + " " + Quote(QXHOST_VIEWER) + " " + Quote(QXHOST_MULTIPELLIN));
    ASSERT_EQ(registered.status, 0) << registered;
    const fs::path folder = m_folder / "my forms #1";
    fs::create_directories(folder);
    const std::string desc = (m_folder / "local.desc").string();
    std::ofstream(desc) << "form type=2 text=\"Local\"\npage 400 260 viewer=1\nlayer 0 \"Everyone\"\n"
                           "object CBorderOb Panel 10 60 190 200 layer=0 BackColor=65280\n";
    ASSERT_EQ(RunCommand(Quote(QXHOST_QXFORM) + " make " + Quote(desc) + " " + Quote((folder / "local.dfn").string()))
                  .status,
              0);
    const std::string picture = (m_folder / "local.png").string();
    for (const std::string& document :
         {std::string("'my forms #1/local.dfn'"), Quote("file://" + (m_folder / "my%20forms%20%231/local.dfn").string())}) {
        SCOPED_TRACE(document);
        fs::remove(picture);
        const SRun run = RunCommand("cd " + Quote(m_folder.string()) + " && " + Quote(QXHOST_PROGRAM) +
                                    " --events --size 400x260 --png " + Quote(picture) + " " + document + " 2>&1");
        // What the form's connection says (it has no station) is the form's doing, not its load.
        EXPECT_EQ(run.status, 0) << run;
        EXPECT_EQ(run.out.find("cannot be loaded"), std::string::npos) << run;
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(picture))) << run;
        EXPECT_EQ(image.pixelColor(100, 130).rgb() & 0xFFFFFF, 0x00FF00u) << "the form's green panel";
    }
    unsetenv("QX_REGISTRY_DIR");
}

TEST_F(QxHost, RefusesBadArgumentsAndAnUnregisteredControl)
{
    const std::string program = Quote(QXHOST_PROGRAM);
    // A form's input file names no control (the form is one); its action steps, as the clicks
    // and prints, are made only with --png; a file that cannot be read ends the run, with why.
    const std::string input = (m_folder / "input.txt").string();
    std::ofstream(input) << "dialog 205 ok\nmenu 32808\nclick viewer 10 10\n";
    const std::string actions = (m_folder / "actions.txt").string();
    std::ofstream(actions) << "dialog 205 ok\nclick 10 10\n";
    const std::string none = (m_folder / "none.txt").string();
    const std::string folder = m_folder.string();
    struct SCase
    {
        std::string args;
        int status;
        std::string said; // the first line on standard error; not checked when empty
    };
    const SCase cases[] = {
        {"", 2, "qxhost: no document"},
        {"--size 0x10 unit:80", 2, ""},
        {"--size 800 unit:80", 2, ""},
        {"--click 1 unit:80", 2, "qxhost: --click takes X,Y"},
        {"--rclick 5 unit:80", 2, "qxhost: --rclick takes X,Y"},
        {"--answer maybe unit:80", 2, ""},
        {"--timeout -1 unit:80", 2, ""},
        {"--param =x unit:80", 2, ""},
        {"--bogus unit:80", 2, "qxhost: unknown option --bogus"},
        {"unit:80 --bogus", 2, "qxhost: unknown option --bogus"},
        // The usage asked for wherever it stands.
        {"unit:80 --help", 0, ""},
        {"--answer ok --help unit:80", 0, ""},
        {"unit:80 other:80", 2, ""},
        {"--png", 2, ""},
        {"unit:80 --input", 2, ""},
        // What only --png makes, refused without it before anything runs (a window would run
        // on with it never made).
        {"--print PellinXTest.ValueCtrl.1.Value unit:80", 2, "qxhost: --print needs --png"},
        {"--click 50,220 unit:80", 2, "qxhost: --click needs --png"},
        {"--answer ok --rclick 5,5 --click 1,1 unit:80", 2, "qxhost: --rclick needs --png"},
        {"--input " + Quote(actions) + " unit:80", 2,
         "qxhost: " + actions + ": line 2: steps other than answers need --png"},
        {"--png out.png --print Value unit:80", 2, ""},
        {"--png out.png --print Value. unit:80", 2, ""},
        {"--input " + Quote(input) + " unit:80", 2, "qxhost: " + input + ": line 3: click X Y (0 to 8192)"},
        {"--input " + Quote(none) + " unit:80", 1, "qxhost: cannot read " + none + ": No such file or directory"},
        {"--png out.png --input " + Quote(folder) + " unit:80", 1,
         "qxhost: cannot read " + folder + ": Is a directory"},
        // A store without the viewer: no control.
        {"--png out.png unit:80", 1, ""},
    };
    setenv("QX_REGISTRY_DIR", (m_folder / "empty-store").c_str(), 1);
    const std::string errors = (m_folder / "errors.txt").string();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.args);
        const SRun run = RunCommand("cd " + Quote(folder) + " && " + program + " " + c.args + " 2>" + Quote(errors));
        std::ifstream file(errors);
        const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(run.status, c.status) << run << said;
        if (!c.said.empty()) {
            EXPECT_EQ(said.substr(0, said.find('\n')), c.said) << said;
        }
    }
    unsetenv("QX_REGISTRY_DIR");
    const SRun version = RunCommand(program + " --version");
    EXPECT_EQ(version.status, 0) << version;
    EXPECT_EQ(version.out.rfind("qxhost (Quorix) ", 0), 0u) << version;
}

} // namespace
