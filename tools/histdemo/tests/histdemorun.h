// histdemo run as a user runs it, for the tests: its lines, its exit status, commands given on
// its standard input as its lines come, and the rows its dumps print.
#ifndef QX_TOOLS_HISTDEMO_TESTS_HISTDEMORUN_H
#define QX_TOOLS_HISTDEMO_TESTS_HISTDEMORUN_H

#include "kernel/testing/pipedchild.h"
#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace histdemorun {

struct SRun
{
    int status = -1;
    std::vector<std::string> lines;

    bool Has(const std::string& wanted) const
    {
        for (const std::string& line : lines)
            if (line == wanted)
                return true;
        return false;
    }
    // Every line but the values and rows, for a failure's message.
    std::string Events() const
    {
        std::string all;
        for (const std::string& line : lines)
            if (line.rfind("value ", 0) != 0 && line.rfind("row ", 0) != 0)
                all += line + "\n";
        return all;
    }
    // The rows of each dump ("row " taken off), each dump's apart.
    std::vector<std::vector<std::string>> RowDumps() const
    {
        std::vector<std::vector<std::string>> dumps(1);
        for (const std::string& line : lines) {
            if (line.rfind("row ", 0) == 0)
                dumps.back().push_back(line.substr(4));
            else if (line.rfind("rows ", 0) == 0)
                dumps.emplace_back();
        }
        dumps.pop_back();
        return dumps;
    }
};

// When a line begins with `prefix`, `action` runs and `then` is written to histdemo's input.
struct SStep
{
    std::string prefix;
    std::function<void()> action;
    std::string then;
};

// Runs histdemo with the registry store `registry` in the time zone `zone`; its input gets
// `input`, then each step's text after its line. Input closes after the last step. The run has
// a runtime directory of its own: no other program's driver shares its named objects (the
// credentials another one keeps, a lock it holds), as on an operator's machine running one.
inline SRun RunDemo(const std::vector<std::string>& args, const std::string& registry, const std::string& zone,
                    const std::string& input = "", std::vector<SStep> steps = {})
{
    SRun run;
    qxtesting::CTempDir runtime("qx-histdemo-runtime");
    qxtesting::CPipedChild child =
        qxtesting::SpawnPipedChild(HISTDEMO_PROGRAM, args,
                                   {{"QX_REGISTRY_DIR", registry},
                                    {"QT_QPA_PLATFORM", "offscreen"},
                                    {"TZ", zone},
                                    {"QX_RUNTIME_DIR", runtime.Path()}});
    if (child.pid <= 0)
        return run;
    auto send = [&](const std::string& text) {
        if (!text.empty() && write(child.input, text.data(), text.size()) != ssize_t(text.size()))
            ADD_FAILURE() << "the commands were not written";
    };
    send(input);
    size_t step = 0;
    if (steps.empty())
        close(child.input);
    std::string pending;
    std::string line;
    while (qxtesting::ReadPipeLine(child.output, pending, line, 60000)) {
        run.lines.push_back(line);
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
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace histdemorun

#endif
