// Files opened for the user: the desktop's opener gets the path as its one argument, never
// through a shell, and only for an existing file named by an absolute path.
#include "ui/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A folder with an opener of our own first on PATH: it writes how many arguments it got and
// each on a line of its own.
class DesktopOpener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qxshell-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        const fs::path opener = m_folder / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \""
                              << (m_folder / "seen.tmp").string() << "\"\nmv \""
                              << (m_folder / "seen.tmp").string() << "\" \"" << (m_folder / "seen").string()
                              << "\"\n";
        ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        setenv("PATH", (m_folder.string() + ":" + m_savedPath).c_str(), 1);
    }
    void TearDown() override
    {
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
};

TEST_F(DesktopOpener, GetsAnExistingFileAsItsOneArgument)
{
    const fs::path file = m_folder / "help; rm -rf $HOME `x`.hlp";
    std::ofstream(file) << "help";
    ASSERT_TRUE(OpenFileWithDesktopOpener(file.string()));
    EXPECT_EQ(Seen(), "1\n" + file.string() + "\n");
}

TEST_F(DesktopOpener, RefusesWhatIsNoFileOfTheMachine)
{
    const std::string refused[] = {
        "", "help.hlp", "-h", (m_folder / "missing.hlp").string(), m_folder.string(), "http://unit/help.hlp"};
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(OpenFileWithDesktopOpener(path));
    }
    EXPECT_FALSE(fs::exists(m_folder / "seen"));
}

} // namespace
