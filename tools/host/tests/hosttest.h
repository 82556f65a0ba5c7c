// The host's tests: running a command line as a user does, quoting its arguments, and picking
// lines out of what it printed.
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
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
};

// Runs a shell command line, its standard output kept, its errors on the test's.
inline SRun RunCommand(const std::string& command)
{
    SRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), read);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct SMeasuredRun
{
    int status = -1;
    std::string out;
    long peakRssKb = 0; // of the program itself
    double seconds = 0;
};

// Runs a program (no shell between, so that its own peak memory is what wait4 reports), its
// standard output kept, its errors on the test's or, with `errors`, kept among the output, in the
// test's environment; killed when it takes longer than `limitSeconds`, or once its output holds
// `endsOn` (what says the run cannot come to its end). `onOutput` is given the output so far at
// each read: a test acts on what the program said (on the unit it talks to) while it runs.
inline SMeasuredRun RunMeasured(const char* program, const std::vector<std::string>& args, int limitSeconds,
                                bool errors = false, std::string endsOn = {},
                                const std::function<void(const std::string&)>& onOutput = {})
{
    SMeasuredRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errors)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    const auto deadline = start + std::chrono::seconds(limitSeconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.out.append(buffer, size_t(n));
        if (onOutput)
            onOutput(run.out);
        // Killed, its output is read to its end (what it wrote before).
        if (!endsOn.empty() && run.out.find(endsOn) != std::string::npos && kill(pid, SIGKILL) == 0)
            endsOn.clear();
    }
    close(out[0]);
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
