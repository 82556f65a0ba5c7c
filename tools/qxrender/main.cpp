// qxrender [options] FIXTURE OUT.png: draws the form object or picture of a fixture and writes
// the picture; qxrender --page [options] FORM OUT.png paints a whole form. Bad arguments, a
// fixture that draws nothing or a form that cannot be read: status 2 and no picture; a picture
// that cannot be written: status 1.
#include "../common/toolsupport.h"
#include "gdi/pngfile.h"
#include "qxversion.h"
#include "render.h"

#ifdef QX_HAVE_VIEWER_OBJECTS
#include "objects/viewerbundle.h"
#endif

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: qxrender [--size WxH] [--forms DIR] [--at X,Y] [--stretch WxH] [--tile L,T,R,B]\n"
    "                [--dimmed] [--back RRGGBB] FIXTURE OUT.png\n"
    "       qxrender --page [--zoom PCT] [--print] [--size WxH] [--forms DIR] FORM OUT.png\n"
    "       qxrender --version | --help\n"
    "FIXTURE: an archive of one form object (its class, then its record), or a\n"
    "picture file (.bmp, .ico, .png, .jpg, .gif) drawn as an object's picture.\n"
    "FORM: a viewer form as qxform make writes it (gzip or plain), or a bare form body\n"
    "(frame name, frame object, view record, objects, page).\n";

} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qxrender (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kUsage))
        return 0;
    qxrender::Options options;
    std::string error;
    if (!qxrender::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "qxrender: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
#ifdef QX_HAVE_VIEWER_OBJECTS
    InstallViewerResources("ENU");
#endif
    const QImage picture =
        options.page ? qxrender::RenderPage(options, error) : qxrender::Render(options, error);
    if (picture.isNull()) {
        std::fprintf(stderr, "qxrender: %s: %s\n", options.fixture.c_str(), error.c_str());
        return 2;
    }
    const std::string why = qxgdi::WritePngFile(picture, options.output.c_str());
    if (!why.empty()) {
        std::fprintf(stderr, "qxrender: cannot write %s: %s\n", options.output.c_str(), why.c_str());
        return 1;
    }
    return 0;
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxrender", ToolMain(argc, argv));
}
