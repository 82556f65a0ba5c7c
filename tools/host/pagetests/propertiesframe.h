// What the property frame tests share: the control module registered in the test's store, and
// one control in a design-mode page whose property frame qxhost opens and drives by its input.
#ifndef QX_TOOLS_HOST_PAGETESTS_PROPERTIESFRAME_H
#define QX_TOOLS_HOST_PAGETESTS_PROPERTIESFRAME_H

#include "../../../util/tests/registry_env.h"
#include "../tests/hosttest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

class CPropertiesFrameTest : public CScratchDirTest
{
protected:
    void SetUp() override
    {
        CScratchDirTest::SetUp();
        ASSERT_EQ(hosttest::RunCommand(std::string(QXHOST_REGSVR) + " '" + QXHOST_PELLINX + "' >/dev/null").status,
                  0);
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
