// Helpers of the kernel tests: a private runtime directory per test and a probe process.
#ifndef QX_KERNEL_TESTS_KERNELTEST_H
#define QX_KERNEL_TESTS_KERNELTEST_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

/* Points QX_RUNTIME_DIR at a directory of its own (not created yet, so that the code under
 * test makes it), and removes everything at the end. */
class CRuntimeDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qxkernel-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        m_runtimeDir = m_base + "/run";
        setenv("QX_RUNTIME_DIR", m_runtimeDir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QX_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_base, ignored);
    }

    std::string m_base;
    std::string m_runtimeDir;
};

/* The probe program as a child process driven line by line over pipes. */
class CProbe
{
public:
    CProbe()
    {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        char program[] = QX_KERNEL_PROBE;
        char* argv[] = {program, nullptr};
        if (posix_spawn(&m_pid, program, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
    }
    ~CProbe()
    {
        if (m_in >= 0)
            close(m_in); // the probe exits at the end of its input
        Reap(5000);
        if (m_out >= 0)
            close(m_out);
    }
    CProbe(const CProbe&) = delete;
    CProbe& operator=(const CProbe&) = delete;

    bool Started() const { return m_pid > 0 && m_in >= 0 && m_out >= 0; }
    pid_t Pid() const { return m_pid; }

    /* Sends a command and returns the answer line, or "timeout". */
    std::string Ask(const std::string& command, int timeoutMs = 10000)
    {
        std::string line = command + "\n";
        if (write(m_in, line.data(), line.size()) != ssize_t(line.size()))
            return "write failed";
        std::string answer;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "timeout";
            pollfd entry{m_out, POLLIN, 0};
            if (poll(&entry, 1, int(left.count())) <= 0)
                continue;
            char c = 0;
            if (read(m_out, &c, 1) != 1)
                return "closed";
            if (c == '\n')
                return answer;
            answer += c;
        }
    }

    void Kill()
    {
        if (m_pid > 0)
            kill(m_pid, SIGKILL);
        Reap(5000);
    }

    /* Waits for the probe to end; kills it when it has not within the time. */
    void Reap(int timeoutMs)
    {
        if (m_pid <= 0)
            return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_pid = -1;
    }

    /* Ends the probe by closing its input and waits for it. */
    void Finish()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
        Reap(5000);
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

#endif
