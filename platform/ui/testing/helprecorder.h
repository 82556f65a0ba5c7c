// Tests: what asks the application's help (WinHelpA) while a recorder lives is recorded and
// answered as shown; the handler it replaced is put back when it goes.
#pragma once

#include "ui/help.h"

#include <string>
#include <vector>

namespace qxtesting {

class CHelpRecorder
{
public:
    struct SAsked
    {
        std::string file;
        UINT command;
        ULONG_PTR data;
    };

    CHelpRecorder()
        : m_previous(SetHelpHandler([this](const std::string& file, UINT command, ULONG_PTR data) {
              asked.push_back({file, command, data});
              return true;
          }))
    {
    }
    ~CHelpRecorder() { SetHelpHandler(m_previous); }
    CHelpRecorder(const CHelpRecorder&) = delete;
    CHelpRecorder& operator=(const CHelpRecorder&) = delete;

    std::vector<SAsked> asked;

private:
    HelpHandler m_previous;
};

} // namespace qxtesting
