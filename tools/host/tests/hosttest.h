// The host's tests: running a command line as a user does, quoting its arguments, and picking
// lines out of what it printed.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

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

inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace hosttest
