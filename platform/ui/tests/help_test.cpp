// The application's help: requests reach the host's handler with the help file, command and
// context; without a handler they fail.
#include "ui/help.h"
#include "ui/winthread.h"

#include "base/lasterror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SRequest
{
    std::string file;
    UINT command;
    ULONG_PTR data;
    bool operator==(const SRequest&) const = default;
};

// Installs a recorder for one test and takes it out again.
class HelpRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = SetHelpHandler([this](const std::string& file, UINT command, ULONG_PTR data) {
            m_seen.push_back({file, command, data});
            return m_answer;
        });
    }
    void TearDown() override { SetHelpHandler(m_previous); }

    HelpHandler m_previous;
    std::vector<SRequest> m_seen;
    bool m_answer = true;
};

TEST_F(HelpRequests, ReachTheHandlerAsAsked)
{
    EXPECT_TRUE(WinHelpA(nullptr, "/opt/forms/pump.hlp", HELP_CONTEXT, 77));
    EXPECT_TRUE(WinHelpA(nullptr, nullptr, HELP_FINDER, 0));
    m_answer = false;
    EXPECT_FALSE(WinHelpA(nullptr, "pump.hlp", HELP_CONTEXT, 0x30000 + 12));
    const std::vector<SRequest> expected = {
        {"/opt/forms/pump.hlp", HELP_CONTEXT, 77},
        {"", HELP_FINDER, 0},
        {"pump.hlp", HELP_CONTEXT, 0x3000C},
    };
    EXPECT_EQ(m_seen, expected);
}

TEST_F(HelpRequests, TheApplicationAsksWithItsHelpFile)
{
    CWinApp app("Help test");
    app.m_pszHelpFilePath = "/opt/forms/viewer.hlp";
    app.WinHelp(77);
    app.WinHelp(0, HELP_QUIT);
    const std::vector<SRequest> expected = {
        {"/opt/forms/viewer.hlp", HELP_CONTEXT, 77},
        {"/opt/forms/viewer.hlp", HELP_QUIT, 0},
    };
    EXPECT_EQ(m_seen, expected);
}

TEST(Help, WithoutAHandlerFails)
{
    HelpHandler previous = SetHelpHandler(nullptr);
    SetLastError(0);
    EXPECT_FALSE(WinHelpA(nullptr, "pump.hlp", HELP_CONTEXT, 77));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    // Installing answers the one replaced: none here.
    EXPECT_FALSE(SetHelpHandler(previous));
}

} // namespace
