// The viewer's help: a request reaches the desktop's opener with the help file of the module's
// language (or the one asked for) as its one argument; without a help file, or without an
// opener, the operator is told in a box; the help's end asks nothing.
#include "control/glimmarhelp.h"

#include "language.h"

#include "ui/help.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder with an opener of our own first on PATH (it writes its arguments, one a line), a help
// file beside a bundle, and the boxes shown.
class GlimmarHelp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qxhelp-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        fs::create_directories(m_folder / "bin");
        const fs::path opener = m_folder / "bin" / "xdg-open";
        const std::string seen = (m_folder / "seen").string();
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << seen
                              << ".tmp\"\nmv \"" << seen << ".tmp\" \"" << seen << "\"\n";
        ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        setenv("PATH", ((m_folder / "bin").string() + ":" + m_savedPath).c_str(), 1);
        m_previous = SetHelpHandler(nullptr);
        InstallGlimmarHelp();
        SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind == EModalKind::MessageBox)
                m_boxes.push_back(loop.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        SetHelpHandler(m_previous);
        setenv("PATH", m_savedPath.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    // What the opener was given, once it ran; empty when it did not run within the time.
    std::string Seen()
    {
        const fs::path seen = m_folder / "seen";
        for (int i = 0; i < 500 && !fs::exists(seen); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(seen);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_folder;
    std::string m_savedPath;
    HelpHandler m_previous;
    std::vector<std::string> m_boxes;
};

TEST_F(GlimmarHelp, OpensTheLanguagesHelpFileOrTheOneAskedFor)
{
    // The module's language chose the bundle "OrvaneViewFRA.xml": its help is beside it.
    const fs::path help = m_folder / "Orvane View FRA.hlp";
    std::ofstream(help) << "help";
    ASSERT_TRUE(SetHelpFileFromDll((m_folder / "Orvane View FRA.xml").c_str()));
    EXPECT_TRUE(WinHelpA(nullptr, nullptr, HELP_CONTEXT, 0x30000 + 12));
    EXPECT_EQ(Seen(), help.string() + "\n");
    fs::remove(m_folder / "seen");

    const fs::path asked = m_folder / "pump; `x`.hlp";
    std::ofstream(asked) << "help";
    EXPECT_TRUE(WinHelpA(nullptr, asked.c_str(), HELP_CONTEXT, 77));
    EXPECT_EQ(Seen(), asked.string() + "\n");
    // A name that is not a file of the machine is not followed: the module's help opens.
    fs::remove(m_folder / "seen");
    EXPECT_TRUE(WinHelpA(nullptr, "-h", HELP_FINDER, 0));
    EXPECT_EQ(Seen(), help.string() + "\n");
    EXPECT_TRUE(m_boxes.empty());

    // Without an opener the operator is told which file could not be opened.
    setenv("PATH", (m_folder / "nothing").c_str(), 1);
    EXPECT_FALSE(WinHelpA(nullptr, nullptr, HELP_CONTEXT, 1));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find(help.string()), std::string::npos) << m_boxes[0];
    // The help's end closes nothing and says nothing.
    EXPECT_TRUE(WinHelpA(nullptr, nullptr, HELP_QUIT, 0));
    EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(GlimmarHelp, WithoutAHelpFileTheOperatorIsToldSo)
{
    // The language's help is gone since it was chosen, and the file asked for is not there.
    const fs::path help = m_folder / "OrvaneViewENU.hlp";
    std::ofstream(help) << "help";
    ASSERT_TRUE(SetHelpFileFromDll((m_folder / "OrvaneViewENU.xml").c_str()));
    fs::remove(help);
    EXPECT_FALSE(WinHelpA(nullptr, (m_folder / "missing.hlp").c_str(), HELP_CONTEXT, 77));
    EXPECT_EQ(m_boxes, std::vector<std::string>{"No help is installed for the viewer."});
    EXPECT_FALSE(fs::exists(m_folder / "seen"));
}

} // namespace
