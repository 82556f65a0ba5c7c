// Pages of the control module on the simulated unit over Modbus/TCP, run as a user runs qxhost:
// the module and the port sharing server registered in a store of the suite's, a unit from the
// test's text, a page of an engine control on the unit's socket and the test's controls.
#ifndef QX_HOST_PAGETESTS_UNITPAGE_H
#define QX_HOST_PAGETESTS_UNITPAGE_H

#include "../../../util/tests/registry_env.h"
#include "../tests/hosttest.h"
#include "suitestore.h"

#include "unitsim.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

class CUnitPageTest : public CScratchDirTest
{
protected:
    // A suite that needs more libraries registers them in its own SetUpTestSuite.
    static void SetUpTestSuite() { Store().Make({QXHOST_MULTIPELLIN, QXHOST_PELLINX}); }
    static void TearDownTestSuite() { Store().Remove(); }
    static hosttest::CSuiteStore& Store()
    {
        static hosttest::CSuiteStore store;
        return store;
    }

    void SetUp() override
    {
        CScratchDirTest::SetUp();
        ASSERT_TRUE(Store().Made()) << Store().Why();
        setenv("QX_REGISTRY_DIR", Store().Path().c_str(), 1);
    }
    // Starts the unit; a test calls it from its SetUp or its body.
    void StartUnit(const std::string& unitText, bool http = false)
    {
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        if (http)
            options.httpPort = 0;
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override
    {
        m_sim.Stop();
        if (Store().Made()) {
            EXPECT_TRUE(Store().Contents() == Store().Registered())
                << "a test wrote the store its suite shares";
        }
        CScratchDirTest::TearDown();
    }

    // The engine control's lines: the unit's socket, started as its properties load.
    std::string EngineLines() const
    {
        return "control engine PellinX.CommEngineCtrl.1 0 0 100 20\nparam CommPort 127.0.0.1:" +
               std::to_string(m_sim.ModbusTcpPort()) + "\nparam BaudRate 0\nparam AutoStart 1\n";
    }
    // A file of the scratch directory holding `text`; its path.
    std::string WriteFile(const std::string& name, const std::string& text) const
    {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // qxhost in the C locale: the operator's decimal sign is "." whatever the machine's.
    hosttest::SRun Host(const std::string& page, const std::string& options) const
    {
        return hosttest::RunCommand("LC_ALL=C QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) +
                                    " --page '" + page + "' " + options);
    }

    unitsim::CUnitSim m_sim;
};

#endif
