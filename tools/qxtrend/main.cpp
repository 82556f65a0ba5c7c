// qxtrend SCRIPT [OUT.png]: builds a trend chart window from a script, drives its mouse, keys,
// commands and menus as the script says, prints its reports and writes the picture.
// A bad line is reported with its number; then the exit status is 2 and nothing runs.
#include "../common/toolsupport.h"
#include "gdi/pngfile.h"
#include "qxversion.h"
#include "trendscript.h"

#include <QApplication>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {
const char kTrendUsage[] = "usage: qxtrend SCRIPT [OUT.png]\n       qxtrend --version | --help\n";
} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qxtrend (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kTrendUsage))
        return 0;
    const std::string problem =
        qxtool::OperandsProblem(argc, argv, 0, argc == 3 ? 2 : 1, "SCRIPT and, if wanted, OUT.png");
    if (!problem.empty())
        return qxtool::BadCommandLine("qxtrend", problem, kTrendUsage);
    const char* scriptPath = argv[1];
    QFile in(QString::fromLocal8Bit(scriptPath));
    if (const std::string why = qxtool::InputFileProblem(scriptPath); !why.empty() || !in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qxtrend: cannot read %s: %s\n", scriptPath,
                     why.empty() ? in.errorString().toLocal8Bit().constData() : why.c_str());
        return 2;
    }
    QByteArray text = in.readAll();
    qxtrend::Script script;
    qxtrend::ScriptError error;
    if (!qxtrend::ParseScript(std::string_view(text.constData(), size_t(text.size())), script, error)) {
        std::fprintf(stderr, "qxtrend: %s:%d: %s\n", scriptPath, error.line, error.message.c_str());
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<unsigned> pixels;
    int width = 0, height = 0;
    std::vector<qxtrend::ScriptError> warnings;
    bool ran = qxtrend::RunScript(script, std::cout, pixels, width, height, error, warnings);
    std::cout.flush();
    for (const qxtrend::ScriptError& warning : warnings)
        std::fprintf(stderr, "qxtrend: %s:%d: %s\n", scriptPath, warning.line, warning.message.c_str());
    if (!ran && error.line == 0) {
        // A configuration file that cannot be had or read.
        std::fprintf(stderr, "qxtrend: %s\n", error.message.c_str());
        return 2;
    }
    if (!ran) {
        std::fprintf(stderr, "qxtrend: %s:%d: %s\n", scriptPath, error.line, error.message.c_str());
        return 1;
    }
    if (argc == 3) {
        QImage picture(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4,
                       QImage::Format_RGB32);
        const std::string why = qxgdi::WritePngFile(picture, argv[2]);
        if (!why.empty()) {
            std::fprintf(stderr, "qxtrend: cannot write %s: %s\n", argv[2], why.c_str());
            return 1;
        }
    }
    return 0;
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxtrend", ToolMain(argc, argv));
}
