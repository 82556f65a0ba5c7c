// The host's tests of forms on the simulated unit: a scratch folder with a registry store of its
// own (the libraries a suite needs registered in it), the unit started from a description for
// each test, and forms made with qxform from descriptions into the folder its web server serves.
#pragma once

#include "hosttest.h"
#include "registry/registry.h"
#include "unitsim.h"

#include <QImage>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace hosttest {

// Colours of the test forms' panels as their pictures hold them (0xRRGGBB): one name for every
// file of the program, which a unity build compiles together.
inline constexpr unsigned kRed = 0xFF0000u;
inline constexpr unsigned kGreen = 0x00FF00u;
inline constexpr unsigned kBlue = 0x0000FFu;

// The pixels of a rectangle of the picture are those of the same rectangle moved by dy: two
// texts of a form show the same.
inline bool SameArea(const QImage& image, const QRect& area, int dy)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != image.pixel(x, y + dy))
                return false;
    return true;
}

// Reads holding register `address` of unit `slave` over Modbus/TCP (function 3), as a peer of
// the unit apart from the viewer does.
inline std::optional<uint16_t> ReadWord(uint16_t port, uint8_t slave, uint16_t address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<uint16_t> word;
    const uint8_t request[] = {0, 1, 0, 0, 0, 6, slave, 3, uint8_t(address >> 8), uint8_t(address), 0, 1};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        ::send(fd, request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request)) {
        // Header (7), function, byte count 2, the word.
        uint8_t reply[11];
        size_t got = 0;
        ssize_t n = 0;
        while (got < sizeof reply && (n = ::recv(fd, reply + got, sizeof reply - got, 0)) > 0)
            got += size_t(n);
        if (got == sizeof reply && reply[7] == 3 && reply[8] == 2)
            word = uint16_t(reply[9] << 8 | reply[10]);
    }
    ::close(fd);
    return word;
}

// A family-5 unit NORTH that grants level 2 to a logon without a password: what a form needs
// to open with its scripts running.
inline constexpr const char* kOperatorUnit = R"(station 1
defaultstation NORTH
device family=5 name=NORTH
user "" level=2
)";

// The viewer module's profile key of scripts (the module's title is its library's name).
inline constexpr const char* kScriptsKey = "Software\\Quillmark\\orvaneview\\Scripts";

// What qxhost --events prints of the operator's message about a form its script stopped (the
// bundle's string 27377), before where and why.
inline constexpr const char* kFormStopped = "box This form was stopped because of its script:\n";

// The viewer's time limit of a script entry in the user's profile; 0 removes it.
inline void SetScriptTimeLimit(DWORD milliseconds)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kScriptsKey, &key), ERROR_SUCCESS);
    if (milliseconds == 0)
        RegDeleteValueA(key, "TimeLimit");
    else
        EXPECT_EQ(RegSetValueExA(key, "TimeLimit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&milliseconds),
                                 sizeof milliseconds),
                  ERROR_SUCCESS);
    RegCloseKey(key);
}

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
        ASSERT_EQ(registered.status, 0) << registered;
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
        ASSERT_EQ(made.status, 0) << made;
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
