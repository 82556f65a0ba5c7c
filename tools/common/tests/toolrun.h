// A tool run as a user runs it, for the tools' tests: its standard input fed as its lines come,
// its lines and its exit status collected.
#ifndef QX_TOOLS_COMMON_TESTS_TOOLRUN_H
#define QX_TOOLS_COMMON_TESTS_TOOLRUN_H

#include "kernel/testing/pipedchild.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tooltest {

struct SToolRun
{
    int status = -1; // the exit status, -1 when the tool did not exit by itself
    std::vector<std::string> lines;
    // When each line was read: a tool's pace (a timer's ticks, how long a wait held it).
    std::vector<std::chrono::steady_clock::time_point> times;

    bool Has(const std::string& wanted) const
    {
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    }
    size_t Count(const std::string& wanted) const { return size_t(std::count(lines.begin(), lines.end(), wanted)); }
    // The lines as the tool wrote them (a failure's message).
    std::string Text() const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
};

// When a line begins with `prefix`, `action` runs and `then` is written to the tool's input.
struct SToolStep
{
    std::string prefix;
    std::function<void()> action;
    std::string then;
};

// Runs `program` with this process's environment, `env` replaced or added. Its input gets
// `input`, then each step's text after its line; input closes after the last step (at once
// when there is none). Each line is waited for up to `lineTimeoutMs`. `running`, when given,
// holds the tool's process while it runs (for a step that kills it) and 0 after.
inline SToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, const std::string& input,
                        std::vector<SToolStep> steps, int lineTimeoutMs, pid_t* running = nullptr)
{
    SToolRun run;
    qxtesting::CPipedChild child = qxtesting::SpawnPipedChild(program, args, env);
    if (child.pid <= 0)
        return run;
    if (running)
        *running = child.pid;
    auto send = [&](const std::string& text) {
        if (!text.empty() && write(child.input, text.data(), text.size()) != ssize_t(text.size())) {
            ADD_FAILURE() << "the commands were not written";
        }
    };
    send(input);
    size_t step = 0;
    if (steps.empty())
        close(child.input);
    std::string pending;
    std::string line;
    while (qxtesting::ReadPipeLine(child.output, pending, line, lineTimeoutMs)) {
        run.lines.push_back(line);
        run.times.push_back(std::chrono::steady_clock::now());
        if (step < steps.size() && line.rfind(steps[step].prefix, 0) == 0) {
            if (steps[step].action)
                steps[step].action();
            send(steps[step].then);
            if (++step == steps.size())
                close(child.input);
        }
    }
    if (step < steps.size())
        close(child.input);
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (running)
        *running = 0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs `program` as RunTool does with no input, its standard error merged into the lines (the
// reason a tool gives for a failure).
inline SToolRun RunToolWithErrors(const std::string& program, const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env, int lineTimeoutMs)
{
    std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" 2>&1", program};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return RunTool("/bin/sh", shellArgs, env, "", {}, lineTimeoutMs);
}

// TRUE when a line holds `part`.
inline bool HasPart(const SToolRun& run, const std::string& part)
{
    return std::any_of(run.lines.begin(), run.lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

} // namespace tooltest

#endif
