// A desktop secret service of the test's own: a session bus (dbus-daemon with a configuration
// that names no service files, so that nothing is started on demand) and, on it, gnome-keyring's
// secret component with a fresh login keyring unlocked by a password, all in a scratch folder.
// The test points DBUS_SESSION_BUS_ADDRESS at the bus; the keyring can be paused (SIGSTOP) to
// play a service that hangs. Both run as root too (CI).
#pragma once

#include "kernel/testing/tempdir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace secrettest {

class CSecretService
{
public:
    CSecretService() = default;
    CSecretService(const CSecretService&) = delete;
    CSecretService& operator=(const CSecretService&) = delete;
    ~CSecretService() { Stop(); }

    // The bus alone (withKeyring false: a session without a secret service) or with the keyring;
    // false with Error() when either cannot run here.
    bool Start(bool withKeyring)
    {
        if (m_dir.Path().empty())
            return Fail("no scratch folder");
        for (const char* name : {"home", "data", "config", "run"})
            mkdir((m_dir / name).c_str(), 0700);
        const std::string config = m_dir / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << m_dir / "bus"
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        int out = -1;
        m_bus = Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, {},
                      nullptr, &out);
        if (m_bus < 0)
            return Fail("dbus-daemon cannot run (Debian package dbus-daemon)");
        m_address = ReadLine(out);
        close(out);
        if (m_address.empty())
            return Fail("dbus-daemon gave no address");
        if (!withKeyring)
            return true;
        int in = -1;
        m_keyring = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                          {"HOME=" + (m_dir / "home"), "XDG_DATA_HOME=" + (m_dir / "data"),
                           "XDG_CONFIG_HOME=" + (m_dir / "config"), "XDG_RUNTIME_DIR=" + (m_dir / "run"),
                           "DBUS_SESSION_BUS_ADDRESS=" + m_address},
                          &in, nullptr);
        if (m_keyring < 0)
            return Fail("gnome-keyring-daemon cannot run (Debian package gnome-keyring)");
        // The login keyring's password: the keyring is made and unlocked with it.
        const char password[] = "test keyring";
        const bool written = write(in, password, sizeof password - 1) == ssize_t(sizeof password - 1);
        close(in);
        if (!written)
            return Fail("the keyring took no password");
        // Ready once it owns the service's name on the bus.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ServiceOwned()) {
            if (std::chrono::steady_clock::now() > deadline ||
                waitpid(m_keyring, nullptr, WNOHANG) == m_keyring)
                return Fail("gnome-keyring-daemon did not take org.freedesktop.secrets");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    void Pause() { Signal(m_keyring, SIGSTOP); }
    void Resume() { Signal(m_keyring, SIGCONT); }

    void Stop()
    {
        Resume();
        End(m_keyring);
        End(m_bus);
    }

    const std::string& Address() const { return m_address; }
    const std::string& Error() const { return m_error; }
    // Where the keyring keeps its files.
    std::string KeyringFolder() const { return m_dir / "data/keyrings"; }

private:
    bool Fail(const std::string& error)
    {
        m_error = error;
        Stop();
        return false;
    }

    // The program with the environment plus extra; its standard input or output on a pipe
    // when asked (the other end returned), the rest on /dev/null.
    static pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra, int* in,
                       int* out)
    {
        int pipeEnds[2] = {-1, -1};
        if ((in || out) && pipe2(pipeEnds, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (in)
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        if (out)
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        for (const std::string& setting : extra) {
            const std::string name = setting.substr(0, setting.find('=') + 1);
            std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            environment.push_back(setting);
        }
        std::vector<char*> argv, envp;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        for (std::string& setting : environment)
            envp.push_back(setting.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (in) {
            close(pipeEnds[0]);
            *in = pipeEnds[1];
        }
        if (out) {
            close(pipeEnds[1]);
            *out = pipeEnds[0];
        }
        if (pid < 0 && (in || out))
            close(in ? *in : *out);
        return pid;
    }

    static std::string ReadLine(int fd)
    {
        std::string line;
        char c = 0;
        while (read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    bool ServiceOwned() const
    {
        int out = -1;
        const pid_t pid = Spawn({"dbus-send", "--bus=" + m_address, "--print-reply",
                                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                                {}, nullptr, &out);
        if (pid < 0)
            return false;
        std::string reply;
        char buffer[256];
        for (ssize_t got; (got = read(out, buffer, sizeof buffer)) > 0;)
            reply.append(buffer, size_t(got));
        close(out);
        int status = 0;
        waitpid(pid, &status, 0);
        return reply.find("boolean true") != std::string::npos;
    }

    static void Signal(pid_t pid, int signal)
    {
        if (pid > 0)
            kill(pid, signal);
    }

    static void End(pid_t& pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
    }

    qxtesting::CTempDir m_dir{"qx-secrets"};
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
    std::string m_address;
    std::string m_error;
};

} // namespace secrettest
