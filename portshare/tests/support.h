// Helpers of the port sharing tests: temporary folders and the probe processes.
#ifndef QX_PORTSHARE_TESTS_SUPPORT_H
#define QX_PORTSHARE_TESTS_SUPPORT_H

#include "com/bstr.h"
#include "kernel/testing/pipedchild.h"
#include "kernel/testing/tempdir.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pstest {

/* A BSTR for the length of a call. */
class CBstr
{
public:
    // Converts the UTF-8 text to a BSTR this object owns and frees on destruction. Copying is
    // deleted, so the string is freed once.
    explicit CBstr(const std::string& text) : m_text(BstrFromUtf8(text)) {}
    ~CBstr() { SysFreeString(m_text); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    // Lets the object be passed where a call takes a BSTR. The pointer is valid only while the
    // CBstr lives.
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

using qxtesting::CTempDir;

/* A child program with piped stdin/stdout; killed at destruction when still running. */
class CProcess
{
public:
    // Starts the program with piped stdin and stdout plus the extra environment. The object takes
    // over the pid and both pipe ends.
    CProcess(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {})
    {
        qxtesting::CPipedChild child = qxtesting::SpawnPipedChild(program, args, env);
        m_pid = child.pid;
        m_input = child.input;
        m_output = child.output;
    }
    ~CProcess()
    {
        Kill();
        if (m_input >= 0)
            close(m_input);
        if (m_output >= 0)
            close(m_output);
    }
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Send(const std::string& line)
    {
        std::string text = line + "\n";
        // Returns false when the input is already closed or the write is partial or fails.
        return m_input >= 0 && write(m_input, text.data(), text.size()) == ssize_t(text.size());
    }
    /* The next output line, or "" (and false) after the time-out or the end of output. */
    bool ReadLine(std::string& line, int timeoutMs = 20000)
    {
        // m_pending keeps bytes read past the end of a line, so the next call starts with them.
        if (qxtesting::ReadPipeLine(m_output, m_pending, line, timeoutMs))
            return true;
        line.clear();
        return false;
    }
    // Returns "" when the send fails or no line comes in time. Fields then gives an empty map, so
    // checks on its fields fail.
    std::string Ask(const std::string& command, int timeoutMs = 20000)
    {
        std::string line;
        if (Send(command))
            ReadLine(line, timeoutMs);
        return line;
    }
    /* Every line until the output ends (bounded), then the exit status. */
    int Finish(std::vector<std::string>* lines = nullptr, int timeoutMs = 20000)
    {
        // Closing stdin first tells the child its input has ended, so a child that reads commands
        // until end of input can exit.
        if (m_input >= 0) {
            close(m_input);
            m_input = -1;
        }
        std::string line;
        while (ReadLine(line, timeoutMs)) {
            if (lines)
                lines->push_back(line);
        }
        // The exit deadline starts only after the output ends. The child is polled every 10 ms and
        // killed once the deadline passes, giving -1.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (m_pid > 0) {
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                // A child killed by SIGKILL (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                Kill();
                return -1;
            }
            usleep(10000);
        }
        return -1;
    }
    void Kill()
    {
        // The blocking waitpid reaps the killed child. Setting m_pid to -1 makes later calls to
        // Kill and the destructor do nothing, and makes Finish return -1.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
};

/* "key=value" words of a line. */
inline std::map<std::string, std::string> Fields(const std::string& line)
{
    // Words are split on single spaces. A word without '=' is skipped, a repeated key keeps its
    // last value, and "k=" maps k to "". For example, "read hr=0x00000000 value=1234" gives hr and
    // value.
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        std::string word = line.substr(pos, end - pos);
        size_t eq = word.find('=');
        if (eq != std::string::npos)
            out[word.substr(0, eq)] = word.substr(eq + 1);
        pos = end + 1;
    }
    return out;
}

} // namespace pstest

#endif
