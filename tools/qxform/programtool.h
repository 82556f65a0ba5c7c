// qxform program FORM [SESSION] [--blocks | --items]: the script program generated for a form,
// after the session's lines before its start (its variables), as the engine gets it.
#ifndef QX_TOOLS_QXFORM_PROGRAMTOOL_H
#define QX_TOOLS_QXFORM_PROGRAMTOOL_H

#include <string>
#include <vector>

namespace qxform {

struct ProgramOptions
{
    enum class Print { Text, Blocks, Items };
    std::string form;
    std::string session; // empty: none
    Print print = Print::Text;
};

// Reads "program FORM [SESSION] [--blocks | --items]"; false with the reason otherwise.
bool ParseProgramArguments(const std::vector<std::string>& args, ProgramOptions& options, std::string& error);

// Prints the program, its blocks or its declarations on standard output: 0; a program that does
// not compile prints its script-error line on standard error: 1; bad arguments, a form that
// cannot be read or a bad session line: 2. A Qt application must exist.
int RunProgram(const ProgramOptions& options);

} // namespace qxform

#endif
