// histdemo run as a user runs it, for the tests: its lines, its exit status, commands given on
// its standard input as its lines come, and the rows its dumps print.
#ifndef QX_TOOLS_HISTDEMO_TESTS_HISTDEMORUN_H
#define QX_TOOLS_HISTDEMO_TESTS_HISTDEMORUN_H

#include "../../common/tests/toolrun.h"

#include "kernel/testing/tempdir.h"

#include <string>
#include <utility>
#include <vector>

namespace histdemorun {

struct SRun : tooltest::SToolRun
{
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

using SStep = tooltest::SToolStep;

// Runs histdemo with the registry store `registry` in the time zone `zone`; its input gets
// `input`, then each step's text after its line. Input closes after the last step. The run has
// a runtime directory of its own: no other program's driver shares its named objects (the
// credentials another one keeps, a lock it holds), as on an operator's machine running one.
inline SRun RunDemo(const std::vector<std::string>& args, const std::string& registry, const std::string& zone,
                    const std::string& input = "", std::vector<SStep> steps = {})
{
    qxtesting::CTempDir runtime("qx-histdemo-runtime");
    return {tooltest::RunTool(HISTDEMO_PROGRAM, args,
                              {{"QX_REGISTRY_DIR", registry},
                               {"QT_QPA_PLATFORM", "offscreen"},
                               {"TZ", zone},
                               {"QX_RUNTIME_DIR", runtime.Path()}},
                              input, std::move(steps), 60000)};
}

} // namespace histdemorun

#endif
