// The simulated unit as a process of its own, for the tools' tests of a unit that goes away: it
// is killed as a power cut ends a unit (SIGKILL, nothing closed in order) and started again on
// the same Modbus/TCP and web server ports.
#ifndef QX_TOOLS_COMMON_TESTS_UNITPROCESS_H
#define QX_TOOLS_COMMON_TESTS_UNITPROCESS_H

#include "kernel/testing/pipedchild.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace tooltest {

class CUnitProcess
{
public:
    // `extra`: more options of every start (`--forms DIR`).
    explicit CUnitProcess(std::string program, std::vector<std::string> extra = {})
        : m_program(std::move(program)), m_extra(std::move(extra))
    {
    }
    ~CUnitProcess() { Kill(); }
    CUnitProcess(const CUnitProcess&) = delete;
    CUnitProcess& operator=(const CUnitProcess&) = delete;

    // Starts the unit described by the file; ports 0 take free ones, the first start's ports
    // are kept for the next starts. False when it did not print its endpoints in 10 s.
    bool Start(const std::string& unitFile)
    {
        Kill();
        const std::vector<std::string> args{"--unit",        unitFile,
                                            "--modbus-port", std::to_string(m_modbusPort),
                                            "--http-port",   std::to_string(m_httpPort)};
        std::vector<std::string> all = args;
        all.insert(all.end(), m_extra.begin(), m_extra.end());
        m_child = qxtesting::SpawnPipedChild(m_program, all, {});
        if (m_child.pid <= 0)
            return false;
        std::string pending;
        std::string line;
        bool modbus = false;
        bool http = false;
        while (!(modbus && http) && qxtesting::ReadPipeLine(m_child.output, pending, line, 10000)) {
            const size_t equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = line.substr(0, equals);
            const long port = std::strtol(line.c_str() + equals + 1, nullptr, 10);
            if (key == "modbus_tcp") {
                m_modbusPort = uint16_t(port);
                modbus = true;
            } else if (key == "http") {
                m_httpPort = uint16_t(port);
                http = true;
            }
        }
        return modbus && http;
    }

    void Kill()
    {
        if (m_child.pid > 0) {
            ::kill(m_child.pid, SIGKILL);
            int status = 0;
            waitpid(m_child.pid, &status, 0);
        }
        if (m_child.input >= 0)
            close(m_child.input);
        if (m_child.output >= 0)
            close(m_child.output);
        m_child = qxtesting::CPipedChild{};
    }

    uint16_t ModbusPort() const { return m_modbusPort; }
    uint16_t HttpPort() const { return m_httpPort; }

private:
    std::string m_program;
    std::vector<std::string> m_extra;
    qxtesting::CPipedChild m_child;
    uint16_t m_modbusPort = 0;
    uint16_t m_httpPort = 0;
};

} // namespace tooltest

#endif
