// The viewer's language bundle: its texts (type names of form objects, captions of formulas and
// scripts, what objects show by default) and its pictures (the help and zoom hot-spot buttons).
// The bundle files are viewer/data/OrvaneView<ABR>.xml, which lie beside the viewer module and
// are also compiled in here, so that programs that run form objects without the module (the
// form tools) have the same texts and pictures.
#ifndef QX_OBJECTS_VIEWERBUNDLE_H
#define QX_OBJECTS_VIEWERBUNDLE_H

#include "archive/cstring.h"
#include "gdi/gdiobj.h"

// The module title that names the bundle files.
constexpr LPCSTR kViewerModuleTitle = "OrvaneView";

// The compiled-in bundle of a language by its abbreviation ("ENU", "FRA", any case); null for a
// language the viewer carries no bundle of.
LPCSTR GetViewerBundleText(LPCSTR abbreviation);

// For programs that run form objects without the viewer module: unless a bundle file is the
// module's current one already (LoadLanguageDll), the compiled-in bundle of the language
// (English for one the viewer lacks) becomes the current strings; the bundle's pictures become
// the module's bitmaps (SetModuleBitmapLoader).
void InstallViewerResources(LPCSTR abbreviation = "ENU");

// A picture of the viewer's bundle as a device bitmap that the caller owns: from the current
// bundle file when it has the id, else from the compiled-in bundle installed last (English
// before any). None for an id neither has.
HBITMAP LoadViewerBitmap(UINT id);

#endif
