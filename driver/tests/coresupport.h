// Helpers of the driver core's tests: temporary directories, files, and the helper programs that
// play the user's other processes (the probe has the driver loaded, the peek has not).
#pragma once

#include "kernel/testing/pipedchild.h"
#include "tempdir_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace coretest {

using testsupport::CTempDir;

using testsupport::ReadWholeFile;

inline bool FileExists(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0;
}

inline unsigned ModeOf(const std::string& path)
{
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0)
        return 0xFFFFFFFFu;
    return info.st_mode & 07777;
}

inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start)); // an unterminated last line is kept, so it shows
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The text ctime gives, without its newline: "Wed Jun 30 21:49:08 1993".
inline const char* CtimePattern()
{
    return "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9][0-9] "
           "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";
}

// A helper program run as another process of the user. Its standard input is a pipe that the
// test closes to let it finish; its standard output is read line by line, with time-outs.
class CHelperProcess
{
public:
    struct Options
    {
        std::string runtimeDir;       // QX_RUNTIME_DIR of the process
        std::string workingDirectory; // empty: the test's own
    };

    CHelperProcess(const std::string& program, const std::vector<std::string>& args, const Options& options)
    {
        qxtesting::CPipedChild child = qxtesting::SpawnPipedChild(
            program, args, {{"QX_RUNTIME_DIR", options.runtimeDir}}, options.workingDirectory);
        m_pid = child.pid;
        m_input = child.input;
        m_output = child.output;
    }

    ~CHelperProcess()
    {
        if (m_pid > 0 && !m_finished) {
            kill(m_pid, SIGKILL);
            int status;
            waitpid(m_pid, &status, 0);
        }
        CloseInput();
        if (m_output >= 0)
            close(m_output);
    }
    CHelperProcess(const CHelperProcess&) = delete;
    CHelperProcess& operator=(const CHelperProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    void Send(const std::string& line)
    {
        std::string text = line + "\n";
        ASSERT_EQ(write(m_input, text.data(), text.size()), ssize_t(text.size()));
    }

    // Closing the input tells a holding probe to go on to its end.
    void CloseInput()
    {
        if (m_input >= 0) {
            close(m_input);
            m_input = -1;
        }
    }

    // The next line of output; false when the output ended or the time ran out.
    bool ReadLine(std::string& line, int timeoutMs = 20000)
    {
        return qxtesting::ReadPipeLine(m_output, m_pending, line, timeoutMs);
    }

    // Reads lines until one equals expected; false when the output ended or the time ran out.
    bool WaitForLine(const std::string& expected, int timeoutMs = 20000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadLine(line, int(left.count())))
                return false;
            if (line == expected)
                return true;
        }
    }

    // Every remaining line of output, up to the end of the process's output.
    std::vector<std::string> ReadAll(int timeoutMs = 30000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_output >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_output, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                break;
            char chunk[4096];
            ssize_t n = read(m_output, chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_pending.append(chunk, size_t(n));
        }
        std::vector<std::string> lines = SplitLines(m_pending);
        m_pending.clear();
        return lines;
    }

    // Exit status after the process ended (closing its input first); -1 when it had to be killed.
    int Finish(int timeoutMs = 30000)
    {
        CloseInput();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0 && !m_finished) {
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_finished = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_finished = true;
                return -1;
            }
            usleep(5000);
        }
        return -1;
    }

    // Ends the process at once, as a crash would.
    void Kill()
    {
        if (m_pid > 0 && !m_finished) {
            kill(m_pid, SIGKILL);
            int status;
            waitpid(m_pid, &status, 0);
            m_finished = true;
        }
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_finished = false;
    std::string m_pending;
};

// "key=value" lines of a probe's dump.
inline std::map<std::string, std::string> KeyValues(const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> values;
    for (const std::string& line : lines) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

} // namespace coretest
