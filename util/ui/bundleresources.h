// The window resources of a language bundle: dialog templates, menus, accelerator tables,
// cursors, bitmaps, icons and tool bars, read from the bundle's <dialogs>, <menus>,
// <accelerators>, <cursors>, <bitmaps>, <icons> and <toolbars> sections
// (format in docs/util-ui.md), and the module's resource handle that serves them to the window
// layer together with the module's strings.
#ifndef QX_UTIL_UI_BUNDLERESOURCES_H
#define QX_UTIL_UI_BUNDLERESOURCES_H

#include "ui/resources.h"

#include "archive/cstring.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class MarkupDocument;

// Limits a bundle is held to: a template or menu beyond them is refused, not cut.
constexpr int kMaxDialogControls = 512;
constexpr int kMaxMenuItems = 1024;
constexpr int kMaxMenuDepth = 8;
constexpr int kMaxAccelerators = 512;
constexpr int kMaxResourceText = 4096;
constexpr int kMaxCursorSize = 128;
constexpr int kMaxBitmapSize = 256;
constexpr int kMaxIconSize = 64;
constexpr int kMaxToolBarButtons = 64;

// A tool bar: the size of each picture of its strip (the bitmap of the same id) and its
// buttons' command ids in order, 0 for a separator.
struct SToolBarResource
{
    int width = 16;
    int height = 15;
    std::vector<UINT> buttons;
};

struct SCursorResource
{
    QImage image;
    POINT hotSpot{};
};

struct SBundleResources
{
    std::map<UINT, SDialogTemplate> dialogs;
    std::map<UINT, SMenuTemplate> menus;
    std::map<UINT, std::vector<ACCEL>> accelerators;
    std::map<UINT, SCursorResource> cursors;
    std::map<UINT, QImage> bitmaps;
    std::map<UINT, QImage> icons; // transparency in the alpha
    std::map<UINT, SToolBarResource> toolbars;
    // What was refused, one line each ("dialog 300: control 4: unknown style SS_FOO").
    std::vector<std::string> problems;
};

// Reads the window resources of a bundle's text. A resource with an error is skipped (and
// listed in `problems`); the others are kept. FALSE when the text is not a bundle at all.
bool ParseBundleResources(const char* text, SBundleResources& resources);
// The same for a bundle file.
bool LoadBundleResources(LPCSTR path, SBundleResources& resources);

// A style text: names of the style constants and numbers, joined with '|'
// ("WS_CHILD|WS_VISIBLE|BS_AUTOCHECKBOX|0x100"). FALSE for an unknown name.
bool ParseStyleText(const std::string& text, DWORD& style);

// The module's resource handle for the window layer: the chosen language bundle's resources
// first, then the library's own (the language dialog, in the module's language when the
// library has it, else in English). Made on first use, after LoadLanguageDll.
HINSTANCE GetModuleResources();
// Reads the module's bundle again (a new language chosen in a test, a bundle replaced).
void ReloadModuleResources();
// A tool bar of the module's resources (the bundle's, then the library's); FALSE when neither
// has one of that id.
bool FindModuleToolBar(UINT id, SToolBarResource& toolBar);

#endif
