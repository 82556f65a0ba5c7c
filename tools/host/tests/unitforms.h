// The host's tests of forms on the simulated unit: a scratch folder with a registry store of its
// own (the libraries a suite needs registered in it), the unit started from a description for
// each test, and forms made with qxform from descriptions into the folder its web server serves.
#pragma once

#include "hosttest.h"
#include "unitsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hosttest {

class CUnitFormsTest : public ::testing::Test
{
protected:
    // The folder (named after prefix) and its store, with each library registered.
    static void MakeFolder(const char* prefix, const std::vector<std::string>& libraries)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        s_folder = new std::filesystem::path(pattern);
        std::filesystem::create_directories(*s_folder / "forms");
        setenv("QX_REGISTRY_DIR", (*s_folder / "registry").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::string command = Quote(QXHOST_REGSVR);
        for (const std::string& library : libraries)
            command += " " + Quote(library);
        const SRun registered = RunCommand(command + " 2>&1");
        ASSERT_EQ(registered.status, 0) << registered.out;
    }
    static void TearDownTestSuite()
    {
        unsetenv("QX_REGISTRY_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(*s_folder, ignored);
        delete s_folder;
        s_folder = nullptr;
    }

    // The unit of the description, its web server on a free port serving the folder's forms.
    void StartUnit(const char* unitText)
    {
        unitsim::CUnitSimOptions options;
        options.unitText = unitText;
        options.httpPort = 0;
        options.formsDir = (*s_folder / "forms").string();
        ASSERT_TRUE(m_sim.Start(options)) << m_sim.Error();
    }
    void TearDown() override { m_sim.Stop(); }

    // Makes forms/NAME.dfn from a description's lines; @MODBUS@ is the unit's Modbus/TCP port.
    void MakeForm(const std::string& name, std::string description)
    {
        const std::string port = std::to_string(m_sim.ModbusTcpPort());
        for (size_t at = description.find("@MODBUS@"); at != std::string::npos;
             at = description.find("@MODBUS@"))
            description.replace(at, 8, port);
        const std::filesystem::path source = *s_folder / (name + ".desc");
        std::ofstream(source) << description;
        const SRun made = RunCommand(Quote(QXHOST_QXFORM) + " make " + Quote(source.string()) + " " +
                                     Quote((*s_folder / "forms" / (name + ".dfn")).string()) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
    }

    // The targets of the web server's requests whose path starts so.
    std::vector<std::string> Requests(const std::string& prefix) const
    {
        std::vector<std::string> targets;
        for (const auto& record : m_sim.HttpLog())
            if (record.target.rfind(prefix, 0) == 0)
                targets.push_back(record.target);
        return targets;
    }

    static inline std::filesystem::path* s_folder = nullptr;
    unitsim::CUnitSim m_sim;
};

} // namespace hosttest
