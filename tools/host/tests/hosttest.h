// The host's tests: running a command line as a user does, quoting its arguments, and picking
// lines out of what it printed.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hosttest {

struct SRun
{
    int status = -1;
    std::string out;
    std::string err; // its errors, apart from its output
};

// Reads a program's output and its errors (`errFd` -1: none apart) until both are closed, or
// until `deadline` (false then). The errors are passed on to the test's own as well, where they
// went before they were kept. `onOutput` is given the output so far at each read of it.
inline bool ReadOutAndErr(int outFd, int errFd, std::string& out, std::string& err,
                          std::chrono::steady_clock::time_point deadline,
                          const std::function<void(const std::string&)>& onOutput = {})
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    char buffer[4096];
    bool ended = true;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now())
                                   .count();
        if (left <= 0 || poll(fds, 2, int(std::min(left, 1LL << 30))) <= 0) {
            ended = false;
            break;
        }
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || fd.revents == 0)
                continue;
            const ssize_t n = read(fd.fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd.fd);
                fd.fd = -1;
            } else if (&fd == &fds[1]) {
                err.append(buffer, size_t(n));
                fwrite(buffer, 1, size_t(n), stderr);
            } else {
                out.append(buffer, size_t(n));
                if (onOutput)
                    onOutput(out);
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    return ended;
}

// Runs a shell command line, its standard output and its errors kept apart.
inline SRun RunCommand(const std::string& command)
{
    SRun run;
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return run;
    }
    ReadOutAndErr(out[0], err[0], run.out, run.err, std::chrono::steady_clock::time_point::max());
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct SMeasuredRun
{
    int status = -1;
    std::string out;
    std::string err; // its errors when not kept among the output
    long peakRssKb = 0; // of the program itself
    double seconds = 0;
};

// A run as a failure's text shows it: its output, then its errors under a line that says so
// (a sanitizer's report or the program's reason is there when it kept them apart).
template <class TRun>
    requires requires(const TRun& run) { run.err; }
std::ostream& operator<<(std::ostream& os, const TRun& run)
{
    os << run.out;
    if (!run.err.empty())
        os << (run.out.empty() || run.out.back() == '\n' ? "" : "\n") << "--- its errors (stderr) ---\n"
           << run.err;
    return os;
}

// Runs a program (no shell between, so that its own peak memory is what wait4 reports), its
// standard output kept, its errors kept apart or, with `errors`, among the output, in the test's
// environment; killed when it takes longer than `limitSeconds`, or once its output holds `endsOn`
// (what says the run cannot come to its end). `onOutput` is given the output so far at each
// read: a test acts on what the program said (on the unit it talks to) while it runs.
inline SMeasuredRun RunMeasured(const char* program, const std::vector<std::string>& args, int limitSeconds,
                                bool errors = false, std::string endsOn = {},
                                const std::function<void(const std::string&)>& onOutput = {})
{
    SMeasuredRun run;
    int out[2];
    int err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (!errors && pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors ? out[1] : err[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err[1] >= 0)
        close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        if (err[0] >= 0)
            close(err[0]);
        return run;
    }
    const auto said = [&](const std::string& output) {
        if (onOutput)
            onOutput(output);
        // Killed, its output is read to its end (what it wrote before).
        if (!endsOn.empty() && output.find(endsOn) != std::string::npos && kill(pid, SIGKILL) == 0)
            endsOn.clear();
    };
    if (!ReadOutAndErr(out[0], err[0], run.out, run.err, start + std::chrono::seconds(limitSeconds), said))
        kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakRssKb = usage.ru_maxrss;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The lines of a run's output that start with one of the prefixes, in order.
inline std::vector<std::string> LinesStartingWith(const std::string& text,
                                                  const std::vector<std::string>& prefixes)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        for (const std::string& prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
                break;
            }
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return lines;
}

// The first lines of the boxes a run printed with --events, in order, each with its line end
// (a box's beep and the other events left out).
inline std::string BoxLines(const std::string& out)
{
    std::string boxes;
    for (const std::string& line : LinesStartingWith(out, {"box "}))
        boxes += line + "\n";
    return boxes;
}

inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace hosttest
