/*
 * Implements the `program` command. The arguments become ProgramOptions; the optional session file
 * is read whole, and the form is loaded into a CSession. The session's lines then run up to its
 * first `start` line, which sets up variables but does not run the form. The form's script program
 * is compiled with an error hook installed, printed as text, blocks or declarations, and then its
 * scripts are ended. Argument, reading and session-line failures return 2; a program that fails to
 * compile still prints and returns 1.
 */
#include "programtool.h"

#include "../common/toolsupport.h"
#include "session.h"

#include "archive/exceptions.h"

#include <cstdio>
#include <fstream>

namespace qxform {

namespace {

// As a session file: a person's, not without end.
constexpr std::streamoff kMaxSessionBytes = 16 * 1024 * 1024;

// The size is checked before anything is read. Because getline splits only on '\n', lines from
// CRLF files keep their trailing '\r', which IsStart accepts.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (const std::string problem = qxtool::InputFileProblem(path); !problem.empty() || !file) {
        error = "cannot open " + path + (problem.empty() ? "" : ": " + problem);
        return false;
    }
    file.seekg(0, std::ios::end);
    if (file.tellg() > kMaxSessionBytes) {
        error = path + " is larger than 16 MiB";
        return false;
    }
    // The stream is rewound after the size probe; without this, getline would start at the end and
    // read no lines.
    file.seekg(0);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return true;
}

// "start" must be the first word. For example, "  start" and "start x\r" match, but "started" and
// an empty line do not.
bool IsStart(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 5, "start") != 0)
        return false;
    const size_t after = first + 5;
    return after == line.size() || line[after] == ' ' || line[after] == '\t' || line[after] == '\r';
}

} // namespace

// Options may appear anywhere among the files. Giving --blocks or --items a second time, even the
// same one, is rejected. A lone "-" is taken as a file name. The first file is the form and the
// second is the session.
bool ParseProgramArguments(const std::vector<std::string>& args, ProgramOptions& o, std::string& error)
{
    if (args.empty() || args[0] != "program") {
        error = "the command is program";
        return false;
    }
    std::vector<std::string> files;
    bool printChosen = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--blocks" || a == "--items") {
            if (printChosen) {
                error = "--blocks and --items exclude each other";
                return false;
            }
            printChosen = true;
            o.print = a == "--blocks" ? ProgramOptions::Print::Blocks : ProgramOptions::Print::Items;
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || files.size() > 2) {
        error = "a form and at most one session file are needed";
        return false;
    }
    o.form = files[0];
    if (files.size() == 2)
        o.session = files[1];
    return true;
}

int RunProgram(const ProgramOptions& o)
{
    std::vector<std::string> lines;
    std::string error;
    if (!o.session.empty() && !ReadLines(o.session, lines, error)) {
        std::fprintf(stderr, "qxform: %s\n", error.c_str());
        return 2;
    }
    // What the session's lines print goes beside the program, not into it.
    CSession session(stderr);
    Options options;
    options.form = o.form;
    options.session = o.session;
    options.engine = true;
    options.runView = false;
    if (!session.Load(options, error)) {
        std::fprintf(stderr, "qxform: %s: %s\n", o.form.c_str(), error.c_str());
        return 2;
    }
    // The count is 1-based, and no line is skipped before `start`, so on a CException the reported
    // number is the file line that was running.
    int number = 0;
    try {
        // Lines after the first `start` line are never run.
        for (const std::string& line : lines) {
            if (IsStart(line))
                break;
            session.RunLine(line, ++number);
        }
    } catch (SBadLine& bad) {
        std::fprintf(stderr, "qxform: %s:%d: %s\n", o.session.c_str(), bad.line, bad.what.c_str());
        return 2;
    } catch (CException&) {
        std::fprintf(stderr, "qxform: %s:%d: the form failed while it ran\n", o.session.c_str(), number);
        return 2;
    }
    CRuntimeStage& runtime = *session.GetRuntimeStage();
    CScriptProgram& program = runtime.GetProgram();
    bool failed = false;
    // The hook is installed before compiling so that located compile errors are printed and set
    // the failure flag.
    runtime.m_onScriptError = [&failed](const CScriptErrorReport& report) {
        failed = true;
        std::fprintf(stderr, "%s\n", CRuntimeStage::ErrorLine(report).c_str());
    };
    // The generic message appears only when the compile failed without producing a located report,
    // so an error is never reported twice.
    if (!program.CompileScripts(TRUE) && !failed) {
        // A step that failed before the engine saw the program.
        std::fprintf(stderr, "qxform: %s: the program cannot be made\n", o.form.c_str());
        failed = true;
    }
    // The program is printed even when compilation failed; only the exit status shows the failure.
    std::string out;
    switch (o.print) {
    case ProgramOptions::Print::Text:
        out = program.GetProgramText();
        break;
    case ProgramOptions::Print::Blocks:
        out = program.FormatBlocks();
        break;
    case ProgramOptions::Print::Items:
        out = program.FormatDeclarations();
        break;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    // The same call the stage uses to end its scripts, made after printing.
    program.CompileScripts(FALSE);
    return failed ? 1 : 0;
}

} // namespace qxform
