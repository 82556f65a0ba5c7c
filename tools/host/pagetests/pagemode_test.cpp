// qxhost --page: the page file's reading, and a page of the module's test library on the
// simulated unit, run as a user runs it: an engine control (a socket, started as its properties
// load) and the data-bound test control, which shows the unit's value and its failure when the
// unit falls silent.
#include "../../../util/tests/registry_env.h"
#include "../pagemode.h"
#include "../tests/hosttest.h"

#include "unitsim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

TEST(QxHostPageFile, ControlsWithTheirParamsAndThePagesSettings)
{
    qxhost::SPageFile page;
    std::string error;
    ASSERT_TRUE(qxhost::ParsePageFile("# a page\r\nusermode 0\nlocale 1031\n\n"
                                      "control engine PellinX.CommEngineCtrl.1 10 10 120 30\n"
                                      "param CommPort 127.0.0.1:502\n"
                                      "param Caption two words\n"
                                      "control value PellinXTest.ValueCtrl.1 140 10 120 30\n",
                                      page, error))
        << error;
    EXPECT_FALSE(page.userMode);
    EXPECT_EQ(page.locale, 1031u);
    ASSERT_EQ(page.controls.size(), 2u);
    EXPECT_EQ(page.controls[0].progId, "PellinX.CommEngineCtrl.1");
    const std::vector<std::pair<std::string, std::string>> params{{"CommPort", "127.0.0.1:502"},
                                                                  {"Caption", "two words"}};
    EXPECT_EQ(page.controls[0].params, params);
    EXPECT_EQ(page.controls[1].x, 140);
    EXPECT_TRUE(page.controls[1].params.empty());
}

TEST(QxHostPageFile, WhatAPageCannotSayIsRefusedWithItsLine)
{
    std::string tooMany;
    for (int i = 0; i < 65; ++i)
        tooMany += "control c" + std::to_string(i) + " A.B 0 0 1 1\n";
    const struct
    {
        std::string text;
        const char* error;
    } cases[] = {
        {"param Address 17\n", "line 1: a param before any control"},
        {"control a A.B 0 0 1\n", "line 1: control NAME PROGID X Y W H"},
        {"control a A.B 0 0 0 1\n", "line 1: a coordinate or size out of 0 to 8192"},
        {"control a A.B -1 0 1 1\n", "line 1: a coordinate or size out of 0 to 8192"},
        {"control a A.B 0 0 9000 1\n", "line 1: a coordinate or size out of 0 to 8192"},
        {"control a A/B 0 0 1 1\n", "line 1: a name of letters, digits, '_' and '.'"},
        {"control a A.B 0 0 1 1\ncontrol a A.B 0 0 1 1\n", "line 2: the name a twice"},
        {"usermode 2\n", "line 1: usermode 0|1"},
        {"locale 70000\n", "line 1: locale ID (0 to 65535)"},
        {"script alert(1)\n", "line 1: unknown script"},
        {std::string(5000, 'x'), "line 1: too long"},
        {tooMany, "line 65: more than 64 controls"},
    };
    for (const auto& c : cases) {
        qxhost::SPageFile page;
        std::string error;
        EXPECT_FALSE(qxhost::ParsePageFile(c.text, page, error)) << c.text.substr(0, 40);
        EXPECT_EQ(error, c.error) << c.text.substr(0, 40);
    }
}

using hosttest::RunCommand;
using hosttest::SRun;

class QxHostPage : public CScratchDirTest
{
protected:
    void SetUp() override
    {
        CScratchDirTest::SetUp();
        for (const char* library : {QXHOST_MULTIPELLIN, QXHOST_PELLINXTEST})
            ASSERT_EQ(RunCommand(std::string(QXHOST_REGSVR) + " '" + library + "' >/dev/null").status, 0)
                << library;
        unitsim::CUnitSimOptions options;
        options.unitText = "device family=1\nword 0x0010 1234 42\n";
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override
    {
        m_sim.Stop();
        CScratchDirTest::TearDown();
    }

    // The page of an engine control on the unit's socket and the test control on register 17.
    std::string WritePage()
    {
        const std::string path = m_dir + "/page.txt";
        std::ofstream page(path);
        page << "usermode 1\n"
             << "control engine PellinX.CommEngineCtrl.1 10 10 120 30\n"
             << "param CommPort 127.0.0.1:" << m_sim.ModbusTcpPort() << "\n"
             << "param BaudRate 0\nparam AutoStart 1\n"
             << "control value PellinXTest.ValueCtrl.1 140 10 120 30\nparam Address 17\n";
        return path;
    }
    SRun Host(const std::string& page, const std::string& options)
    {
        return RunCommand("QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) + " --page '" + page +
                          "' " + options);
    }

    unitsim::CUnitSim m_sim;
};

TEST_F(QxHostPage, TheTestControlShowsTheUnitsValueAndItsFailureWhenTheUnitFallsSilent)
{
    const std::string page = WritePage();
    const std::string png = m_dir + "/page.png";
    SRun run = Host(page, "--run-ms 3000 --png '" + png +
                              "' --print value.Value --print value.Status "
                              "--call engine.Close");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("value.Value=42\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("value.Status=0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("engine.Close=\n"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::file_size(png) > 0);

    // The unit falls silent once the first value came (the test control's change event).
    const std::string command = "QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) + " --page '" +
                                page + "' --run-ms 30000 --events --print value.Value --print value.Status";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char line[512];
    int changes = 0;
    while (fgets(line, sizeof line, pipe)) {
        out += line;
        if (std::string(line) == "event value 1\n" && ++changes == 1)
            m_sim.InjectFault({unitsim::FaultKind::Silence, 0});
    }
    pclose(pipe);
    EXPECT_GE(changes, 2) << out;
    EXPECT_NE(out.find("value.Value=42\n"), std::string::npos) << "the last value stays\n" << out;
    EXPECT_NE(out.find("value.Status=1\n"), std::string::npos) << out;
}

TEST_F(QxHostPage, UnknownMembersAndClassesAreReportedNotGuessed)
{
    const std::string page = WritePage();
    SRun run = Host(page, "--run-ms 0 --print value.Nothing --call nobody.Open");
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.out.find("value.Nothing=?\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("nobody.Open=error"), std::string::npos) << run.out;

    std::ofstream(m_dir + "/bad.txt") << "control x No.Such.Class 0 0 10 10\n";
    EXPECT_EQ(Host(m_dir + "/bad.txt", "--run-ms 0 2>/dev/null").status, 1);
}

} // namespace
