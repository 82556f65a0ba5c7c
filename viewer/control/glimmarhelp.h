// The viewer's help: what help hot spots, help buttons (type 9) and property pages ask of the
// application's help (ui/help.h). The help file is the one of the module's language (util's
// language choice: the bundle's name with ".hlp"), opened with the desktop's opener; a context
// number cannot be handed to a generic opener, so the file opens at its start. Without a help
// file the operator is told so in a box.
#ifndef QX_CONTROL_GLIMMARHELP_H
#define QX_CONTROL_GLIMMARHELP_H

#include "ui/winuser.h"

#include <string>

// Strings of the viewer's bundle.
enum : UINT {
    IDS_HELP_NOT_INSTALLED = 3124,
    IDS_HELP_NOT_OPENED = 3125, // %1 the help file
};

// Makes ShowGlimmarHelp the process's help handler.
void InstallGlimmarHelp();

// One request: HELP_QUIT closes nothing (there is no viewer of ours to close) and succeeds;
// any other opens the requested file when it is an absolute path of an existing file, else the
// module's help file. FALSE, after a box that says why, when there is none or it cannot be
// opened.
bool ShowGlimmarHelp(const std::string& helpFile, UINT command, ULONG_PTR data);

#endif
