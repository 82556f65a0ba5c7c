/*
 * Holds the viewer bundle's pictures and turns them into device bitmaps. InstallViewerResources
 * picks a compiled-in bundle text by abbreviation, makes its strings current unless a bundle file
 * already is, stores its pictures in a mutex-guarded shared store and registers LoadViewerBitmap
 * as the module's bitmap loader. LoadViewerBitmap rereads the current bundle file's pictures
 * whenever that path changes. When nothing was installed, it reads the English compiled-in
 * pictures. It looks an id up in the file's pictures before the compiled-in ones.
 */
#include "objects/viewerbundle.h"

#include "model/object/hotspots.h"

#include "bundleresources.h"
#include "language.h"

#include "base/trace.h"

#include <QImage>

#include <map>
#include <mutex>
#include <strings.h>

// Compiled in from viewer/data/OrvaneView<ABR>.xml by the build.
extern const char* const kViewerBundleENU;
extern const char* const kViewerBundleFRA;

namespace {

struct SViewerPictures
{
    // Guards every field below; both installing and loading take it for their whole update.
    std::mutex lock;
    // The pictures of the installed compiled-in bundle, and of the bundle file read for them.
    std::map<UINT, QImage> builtin;
    std::map<UINT, QImage> file;
    // The bundle path the file map was read for, compared with the current one on each load.
    CString filePath;
    // False until an install or first load has filled builtin; a load then reads the English
    // pictures itself.
    bool builtinRead = false;
};

SViewerPictures& Pictures()
{
    // A function-local static is built on first call, so a load before any install still finds a
    // ready store.
    static SViewerPictures pictures;
    return pictures;
}

// A null text gives an empty map with no trace; problems are traced even when the parse succeeded.
std::map<UINT, QImage> ReadPictures(LPCSTR text)
{
    SBundleResources resources;
    if (text != nullptr && !ParseBundleResources(text, resources))
        Trace("objects", "the viewer's bundle has no pictures");
    for (const std::string& problem : resources.problems)
        Trace("objects", "viewer bundle: %s", problem.c_str());
    return std::move(resources.bitmaps);
}

HBITMAP MakeBitmap(const QImage& picture)
{
    // Pictures that are partly transparent show the button face under them.
    QImage image(picture.size(), QImage::Format_RGB32);
    // Each pixel is blended over gray 0xC0 by its alpha: red 255 at alpha 0.5 gives 255*0.5 +
    // 192*0.5 + 0.5 = 224, green 0 gives 96.5, truncated to 96.
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor over = picture.pixelColor(x, y);
            const QColor under = image.pixelColor(x, y);
            const double a = over.alphaF();
            image.setPixelColor(x, y,
                                QColor(int(over.red() * a + under.red() * (1 - a) + 0.5),
                                       int(over.green() * a + under.green() * (1 - a) + 0.5),
                                       int(over.blue() * a + under.blue() * (1 - a) + 0.5)));
        }
    }
    // Device bitmaps take rows of blue, green, red and a spare byte: RGB32 in memory.
    return CreateBitmap(image.width(), image.height(), 1, 32, image.constBits());
}

} // namespace

LPCSTR GetViewerBundleText(LPCSTR abbreviation)
{
    if (abbreviation == nullptr)
        return nullptr;
    if (strcasecmp(abbreviation, "ENU") == 0)
        return kViewerBundleENU;
    if (strcasecmp(abbreviation, "FRA") == 0)
        return kViewerBundleFRA;
    return nullptr;
}

void InstallViewerResources(LPCSTR abbreviation)
{
    LPCSTR text = GetViewerBundleText(abbreviation);
    if (text == nullptr)
        text = kViewerBundleENU;
    // The string table is replaced only when no bundle file is current, but the pictures below are
    // installed either way.
    if (GetCurrentLanguageBundle().IsEmpty()) {
        SLanguageBundle bundle;
        CString error;
        if (ParseLanguageBundle(text, bundle, error))
            SetResourceStringTable(bundle.strings);
        else
            Trace("objects", "the viewer's bundle does not read: %s", error.GetString());
    }
    {
        SViewerPictures& pictures = Pictures();
        std::lock_guard<std::mutex> guard(pictures.lock);
        // Replaces the earlier compiled-in pictures, so the last install wins.
        pictures.builtin = ReadPictures(text);
        pictures.builtinRead = true;
    }
    // Registered after the pictures are stored, so a load through the loader finds them.
    SetModuleBitmapLoader(&LoadViewerBitmap);
}

HBITMAP LoadViewerBitmap(UINT id)
{
    SViewerPictures& pictures = Pictures();
    std::lock_guard<std::mutex> guard(pictures.lock);
    const CString current = GetCurrentLanguageBundle();
    // Any change of path, to empty included, drops the old file pictures. A file that fails to
    // load leaves the map empty and is not tried again until the path changes.
    if (current != pictures.filePath) {
        pictures.filePath = current;
        pictures.file.clear();
        SBundleResources resources;
        if (!current.IsEmpty() && LoadBundleResources(current, resources))
            pictures.file = std::move(resources.bitmaps);
    }
    if (!pictures.builtinRead) {
        pictures.builtin = ReadPictures(kViewerBundleENU);
        pictures.builtinRead = true;
    }
    for (const std::map<UINT, QImage>* source : {&pictures.file, &pictures.builtin}) {
        auto it = source->find(id);
        if (it != source->end())
            return MakeBitmap(it->second);
    }
    return nullptr;
}
