// qxdraw in.txt out.png: runs the drawing calls of a text file through CDC on a white 24-bit
// surface and writes the picture. A bad line is reported with its number; then the exit
// status is 2 and no picture is written.
#include "../common/toolsupport.h"
#include "drawscript.h"
#include "gdi/pngfile.h"
#include "qxversion.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

namespace {
// A script larger than any drawing needs is refused before it is read.
constexpr size_t kMaxScriptBytes = size_t(16) << 20;
const char kDrawUsage[] = "usage: qxdraw in.txt out.png\n       qxdraw --version | --help\n";
} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qxdraw (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kDrawUsage))
        return 0;
    const std::string problem = qxtool::OperandsProblem(argc, argv, 0, 2, "in.txt and out.png");
    if (!problem.empty())
        return qxtool::BadCommandLine("qxdraw", problem, kDrawUsage);
    std::string text;
    if (const std::string why = qxtool::ReadInputFile(argv[1], kMaxScriptBytes, text); !why.empty()) {
        std::fprintf(stderr, "qxdraw: cannot read %s: %s\n", argv[1], why.c_str());
        return 2;
    }
    qxdraw::Script script;
    qxdraw::ParseError error;
    if (!qxdraw::ParseScript(text, script, error)) {
        std::fprintf(stderr, "qxdraw: %s:%d: %s\n", argv[1], error.line, error.message.c_str());
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage picture = qxdraw::RunScript(script);
    const std::string why = qxgdi::WritePngFile(picture, argv[2]);
    if (!why.empty()) {
        std::fprintf(stderr, "qxdraw: cannot write %s: %s\n", argv[2], why.c_str());
        return 1;
    }
    return 0;
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxdraw", ToolMain(argc, argv));
}
