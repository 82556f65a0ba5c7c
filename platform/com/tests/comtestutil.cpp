/*
 * Runs a child program with its stdout and stderr sent to a new temporary file, polls until it
 * ends or a deadline passes, and kills it if the deadline passes. Then it reads the file into the
 * caller's string and deletes the file, so output is returned even when the run timed out.
 */
#include "comtestutil.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace comtest {

int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* output,
               int timeoutMs)
{
    char outPattern[] = "/tmp/qxcom-run-XXXXXX";
    const int outFd = mkstemp(outPattern);
    if (outFd < 0)
        return -1;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Both streams share one file, so their text is mixed in the order it was written. If
        // execv fails, the child exits with 127, which the caller gets as an ordinary exit status.
        dup2(outFd, 1);
        dup2(outFd, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outFd);
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 10 ms instead of blocking so the deadline can be checked. A failed fork (pid
    // below 0) or a timeoutMs of zero or less skips the loop.
    while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a kill, the blocking waitpid reaps the child so it does not stay a zombie.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (output) {
        std::ifstream in(outPattern);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    unlink(outPattern);
    // Returns -1 on a timeout, a failed fork, or death by a signal; otherwise the child's own exit
    // code.
    if (!ended || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace comtest
