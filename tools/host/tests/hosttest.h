// The host's tests: running a command line as a user does, and quoting its arguments.
#pragma once

#include <array>
#include <cstdio>
#include <string>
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

inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace hosttest
