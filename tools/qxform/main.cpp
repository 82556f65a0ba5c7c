// qxform session [--zoom PCT] [--forms DIR] [--engine] [--time-limit MS] [--size WxH] FORM
// SESSION: runs a form on the form stage (with --engine on the run-time document and view) as the
// session file says and prints what the form does. Bad arguments, a form that
// cannot be read or a bad session line: a message on stderr and status 2; a script error: 1.
// qxform modal [options] FORM SESSION: the form in a modal dialog over the runner's main window.
// qxform program FORM [SESSION] [--blocks | --items]: prints the form's script program.
// qxform members NAME...: what a script reaches of each class.
#include "../common/toolsupport.h"
#include "make.h"
#include "members.h"
#include "programtool.h"
#include "qxversion.h"
#include "session.h"

#ifdef QX_HAVE_VIEWER_OBJECTS
#include "objects/viewerbundle.h"
#endif

#include "archive/exceptions.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Printed after every argument error of session, modal and program, and by HelpAsked for --help.
const char kUsage[] = "usage: qxform session [--zoom PCT] [--forms DIR] [--engine] [--time-limit MS]\n"
                      "                      [--size WxH] [--host single|multi] FORM SESSION\n"
                      "       qxform modal [the options of session] FORM SESSION\n"
                      "       qxform program FORM [SESSION] [--blocks | --items]\n"
                      "       qxform dump [--tables] FILE\n"
                      "       qxform members NAME...\n"
                      "       qxform make DESC OUT [--gzip]\n"
                      "       qxform --version | --help\n"
                      "FORM: a viewer form (header and tables, gzip or plain) or a bare form body (frame\n"
                      "  name, frame object, view record, objects, page).\n"
                      "dump: the form's header, tables and objects one line each; make: a form from such\n"
                      "  lines, and layer and object lines (see docs/viewer-objects.md).\n"
                      "SESSION: one command a line (see docs/viewer-objects.md): var, base, autorecord,\n"
                      "  start, set, pump, cleardata, guievent, record, get, put, call, hit, hotspot,\n"
                      "  render OUT.png; as the user: click OBJ [X Y], dblclick OBJ [X Y], key OBJ KEY\n"
                      "  (Enter Esc Tab Shift+Tab Space Up Down Left Right Home End PageUp PageDown\n"
                      "  Back Delete, one character, Alt+C); type OBJ TEXT, select OBJ TEXT, drag OBJ POS\n"
                      "  (0-100), spin OBJ up|down [N]; when PROCEDURE put OBJ PROP VALUE;\n"
                      "  enabled OBJ, checked OBJ, text OBJ, shot OUT.png (the view window with its\n"
                      "  controls); wait MS (the message loop runs).\n"
                      "Prints write, store, run, goto, help CONTEXT, beep and message TEXT lines\n"
                      "(a message box is answered with its default button).\n"
                      "--engine: the form runs on the run-time document and view; start compiles its\n"
                      "  scripts and runs them in the script engine over the data server and prints\n"
                      "  started or not-started (after duplicate NAME lines); var ... [name NAME] names\n"
                      "  a variable for scripts; a script error prints script-error OBJECT EVENT LINE:\n"
                      "  MESSAGE (on stderr too; the session then ends with status 1); the form's end\n"
                      "  prints closed. --time-limit: milliseconds one entry into the scripts may run\n"
                      "  (5000; 0 none). --size: the view's client area.\n"
                      "  --host: the main window answers the host question (single or multi window);\n"
                      "  a form document that navigation opens prints opened PATH.\n"
                      "modal: the form body in a modal dialog over the runner's main window; start\n"
                      "  shows it, the lines after start run while it shows, and its close prints\n"
                      "  result CODE VALUE (the session's end closes it).\n"
                      "program: the form's script program after the session's lines before start, as\n"
                      "  the engine gets it; --blocks: FIRST LAST CAPTIONID OFFSET OBJECT EVENT a block;\n"
                      "  --items: NAME KIND LATE a declaration. Status 1 when it does not compile.\n"
                      "members: member NAME MEMBER get|put|method PARAMS OPTIONAL for each member of\n"
                      "  each class's type information; NAME a form object class, CDocCommManager (a form's\n"
                      "  CommunicationManager) or a registered ProgID.\n";

// A session file is a person's: lines of any length, but not without end.
constexpr std::streamoff kMaxSessionBytes = 16 * 1024 * 1024;

} // namespace

// Sends each subcommand to its runner in turn: --version, help, dump and make, members, program,
// and otherwise session or modal through ParseArguments. Each path starts QApplication only after
// its own checks pass, so bad arguments return status 2 without starting Qt.
static int ToolMain(int argc, char** argv)
{
    // --version counts only as the sole argument; with anything else it goes to the parsers below.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qxform (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kUsage))
        return 0;
    // dump and make are chosen with any number of arguments. members needs at least one NAME, so a
    // bare members falls through to the session parser.
    const bool formTool = argc >= 2 && (std::strcmp(argv[1], "dump") == 0 || std::strcmp(argv[1], "make") == 0);
    const bool members = argc >= 3 && std::strcmp(argv[1], "members") == 0;
    // Any argument that starts with '-' and is longer than a lone dash is refused as an unknown
    // option before Qt starts; a lone "-" is taken as a name.
    if (members)
        for (int i = 2; i < argc; ++i)
            if (argv[i][0] == '-' && argv[i][1] != 0)
                return qxtool::BadCommandLine("qxform", std::string("members: unknown option '") + argv[i] + "'",
                                              kUsage);
    if (formTool || members) {
        // The offscreen platform is used unless the caller chose one, so the tool runs without a
        // display. It must be set before QApplication is constructed, because the platform is
        // picked then.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
#ifdef QX_HAVE_VIEWER_OBJECTS
        InstallViewerResources("ENU");
#endif
        // members gets the names alone, while RunFormTool gets dump or make as args[0], which
        // RunDump and RunMake skip.
        if (members)
            return qxform::RunMembers(std::vector<std::string>(argv + 2, argv + argc));
        return qxform::RunFormTool(std::vector<std::string>(argv + 1, argv + argc));
    }
    if (argc >= 2 && std::strcmp(argv[1], "program") == 0) {
        qxform::ProgramOptions program;
        std::string error;
        // The program options are parsed before Qt starts, so a bad line costs no application
        // start-up.
        if (!qxform::ParseProgramArguments(std::vector<std::string>(argv + 1, argv + argc), program, error)) {
            std::fprintf(stderr, "qxform: %s\n%s", error.c_str(), kUsage);
            return 2;
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
#ifdef QX_HAVE_VIEWER_OBJECTS
        InstallViewerResources("ENU");
#endif
        return qxform::RunProgram(program);
    }
    qxform::Options options;
    std::string error;
    // Every other first word goes to the session or modal parser, which also reports unknown
    // commands.
    if (!qxform::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "qxform: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    std::ifstream file(options.session, std::ios::binary);
    // Either a problem reported by InputFileProblem or a stream that failed to open ends with
    // status 2; the problem text is appended after ": " only when there is one.
    if (const std::string problem = qxtool::InputFileProblem(options.session); !problem.empty() || !file) {
        std::fprintf(stderr, "qxform: cannot open %s%s%s\n", options.session.c_str(), problem.empty() ? "" : ": ",
                     problem.c_str());
        return 2;
    }
    // The size comes from seeking to the end; a file of exactly 16 MiB is still accepted. The
    // stream is then rewound for reading.
    file.seekg(0, std::ios::end);
    if (file.tellg() > kMaxSessionBytes) {
        std::fprintf(stderr, "qxform: %s is larger than 16 MiB\n", options.session.c_str());
        return 2;
    }
    file.seekg(0);
    std::vector<std::string> lines;
    // The file is read in binary, so a CRLF file keeps its '\r' at the end of each line.
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#ifdef QX_HAVE_VIEWER_OBJECTS
    InstallViewerResources("ENU");
#endif
    // The session prints what the form does to standard output. A form it cannot load gives status
    // 2, with the form's path in the message.
    qxform::CSession session(stdout);
    if (!session.Load(options, error)) {
        std::fprintf(stderr, "qxform: %s: %s\n", options.form.c_str(), error.c_str());
        return 2;
    }
    try {
        session.Run(lines);
    } catch (qxform::SBadLine& bad) {
        std::fflush(stdout);
        std::fprintf(stderr, "qxform: %s:%d: %s\n", options.session.c_str(), bad.line, bad.what.c_str());
        return 2;
    } catch (CException&) {
        std::fflush(stdout);
        std::fprintf(stderr, "qxform: %s:%d: the form failed while it ran\n", options.session.c_str(),
                     session.GetLineNumber());
        return 2;
    }
    // A script error ends the form: the session failed, as a program that does not compile does.
    return session.GetScriptErrors() > 0 ? 1 : 0;
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxform", ToolMain(argc, argv));
}
