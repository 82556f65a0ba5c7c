// The host's tests: running a command line as a user does, and quoting its arguments.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/wait.h>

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

// The lines of a program's output that begin with prefix ("box ", "dialog "), in order.
inline std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0 && end - at >= prefix.size())
            lines.push_back(text.substr(at, end - at));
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
