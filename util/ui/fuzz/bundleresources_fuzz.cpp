// Window resources of a language bundle, as a user's edited bundle file gives them.
#include "bundleresources.h"

#include <QGuiApplication>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The cursor pictures are read by Qt's image readers.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    std::string text(reinterpret_cast<const char*>(data), size);
    SBundleResources resources;
    ParseBundleResources(text.c_str(), resources);
    DWORD style = 0;
    ParseStyleText(text, style);
    return 0;
}
