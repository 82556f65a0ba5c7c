// What the property frame tests share: the control module registered in the suite's store, and
// one control in a design-mode page whose property frame qxhost opens and drives by its input.
#ifndef QX_TOOLS_HOST_PAGETESTS_PROPERTIESFRAME_H
#define QX_TOOLS_HOST_PAGETESTS_PROPERTIESFRAME_H

#include "../../../util/tests/registry_env.h"
#include "../tests/hosttest.h"
#include "suitestore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

class CPropertiesFrameTest : public CScratchDirTest
{
protected:
    static void SetUpTestSuite() { Store().Make({QXHOST_PELLINX}); }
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
    void TearDown() override
    {
        if (Store().Made()) {
            EXPECT_TRUE(Store().Contents() == Store().Registered())
                << "a test wrote the store its suite shares";
        }
        CScratchDirTest::TearDown();
    }
    // For a test that registers more: a copy of the suite's store of its own.
    void UseOwnStore()
    {
        const std::string own = m_dir + "/store";
        ASSERT_TRUE(Store().CopyTo(own));
        setenv("QX_REGISTRY_DIR", own.c_str(), 1);
    }

    // The control `name` of the ProgID, `size` ("width height") at the page's corner, with its
    // params; the input's lines (the answers of the dialogs the frame opens, then the frame
    // step); the --print options after them.
    hosttest::SRun RunFrame(const std::string& name, const std::string& progId, const std::string& size,
                            const std::string& params, const std::string& input, const std::string& prints)
    {
        const std::string page = m_dir + "/page.txt";
        std::ofstream(page) << "usermode 0\ncontrol " << name << " " << progId << " 0 0 " << size << "\n" << params;
        const std::string file = m_dir + "/input.txt";
        std::ofstream(file) << input;
        return hosttest::RunCommand("QT_QPA_PLATFORM=offscreen " + std::string(QXHOST_PROGRAM) + " --page '" + page +
                                    "' --run-ms 100 --events --properties " + name + " --input '" + file + "'" +
                                    prints);
    }

    static bool Has(const hosttest::SRun& run, const std::string& line)
    {
        return run.out.find(line + "\n") != std::string::npos;
    }
};

#endif
