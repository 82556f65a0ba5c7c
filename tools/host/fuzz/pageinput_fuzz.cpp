// qxhost's page input: an input file's steps, member requests and event answers, as any file or
// command line may give them. Nothing may crash, and what is read stays within its bounds.
#include "../pageinput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<qxhost::SInputStep> steps;
    std::string error;
    for (const qxhost::EInputHost host : {qxhost::EInputHost::Page, qxhost::EInputHost::Form}) {
        if (!qxhost::ParseInputFile(text, steps, error, host))
            continue;
        if (steps.size() > 4096)
            std::abort();
        for (const qxhost::SInputStep& step : steps) {
            // A grid cell's column and row have bounds of their own; a point stays on a page.
            const bool cell =
                step.kind == qxhost::EInputKind::Cell || step.kind == qxhost::EInputKind::ClickCell ||
                step.kind == qxhost::EInputKind::DblClickCell || step.kind == qxhost::EInputKind::HoverCell;
            const bool placed = cell ? step.x >= -1 && step.x <= 4095 && step.y >= -1 && step.y <= 999999
                                     : step.x >= 0 && step.x <= 8192 && step.y >= 0 && step.y <= 8192 &&
                                           step.x2 >= 0 && step.x2 <= 8192 && step.y2 >= 0 && step.y2 <= 8192;
            // A form's steps name no control.
            const bool named = host == qxhost::EInputHost::Page || step.control.empty();
            if (step.actions.size() > 64 || !placed || !named || step.set.indexes.size() > 8)
                std::abort();
        }
    }
    const std::string line = text.substr(0, text.find('\n'));
    qxhost::SMemberRequest request;
    qxhost::ParseMemberRequest(line, true, request, error);
    qxhost::ParseMemberRequest(line, false, request, error);
    qxhost::SEventAnswer answer;
    const size_t blank = line.find(' ');
    if (blank != std::string::npos)
        qxhost::ParseEventAnswer(line.substr(0, blank), line.substr(blank + 1), answer, error);
    return 0;
}
