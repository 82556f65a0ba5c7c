// qxchart [--events] SCRIPT OUT.png: builds a chart from a script through the charting
// component, drives its mouse, exports and prints as the script says, and writes the picture.
// A bad line is reported with its number; then the exit status is 2 and no picture is written.
#include "../common/toolsupport.h"
#include "chartscript.h"
#include "gdi/pngfile.h"
#include "qxversion.h"

#include <QApplication>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {
const char kChartUsage[] = "usage: qxchart [--events] SCRIPT OUT.png\n       qxchart --version | --help\n";
} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qxchart (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kChartUsage))
        return 0;
    const bool events = argc > 1 && std::strcmp(argv[1], "--events") == 0;
    const std::string problem = qxtool::OperandsProblem(argc, argv, events ? 1 : 0, 2, "SCRIPT and OUT.png");
    if (!problem.empty())
        return qxtool::BadCommandLine("qxchart", problem, kChartUsage);
    const char* scriptPath = argv[argc - 2];
    const char* picturePath = argv[argc - 1];
    QFile in(QString::fromLocal8Bit(scriptPath));
    if (const std::string why = qxtool::InputFileProblem(scriptPath); !why.empty() || !in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qxchart: cannot read %s: %s\n", scriptPath,
                     why.empty() ? in.errorString().toLocal8Bit().constData() : why.c_str());
        return 2;
    }
    QByteArray text = in.readAll();
    qxchart::Script script;
    qxchart::ScriptError error;
    if (!qxchart::ParseScript(std::string_view(text.constData(), size_t(text.size())), script, error)) {
        std::fprintf(stderr, "qxchart: %s:%d: %s\n", scriptPath, error.line, error.message.c_str());
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CChartControl chart;
    chart.SetSize(640, 480);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    if (!qxchart::RunScript(script, chart, std::cout, events, error, pixels, width, height)) {
        std::fprintf(stderr, "qxchart: %s:%d: %s\n", scriptPath, error.line, error.message.c_str());
        return 1;
    }
    QImage picture(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4,
                   QImage::Format_RGB32);
    const std::string why = qxgdi::WritePngFile(picture, picturePath);
    if (!why.empty()) {
        std::fprintf(stderr, "qxchart: cannot write %s: %s\n", picturePath, why.c_str());
        return 1;
    }
    return 0;
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxchart", ToolMain(argc, argv));
}
