// The library's module: its start, its resources and texts, and the user's stream setting.
#ifndef QX_CHART_VISTRELMODULE_H
#define QX_CHART_VISTRELMODULE_H

#include "archive/cstring.h"
#include "ui/winuser.h"
#include "vistrel.h"

// The library's window resources (its bundle beside it): menus, cursors, strings.
HINSTANCE GetVistrelResources();
// A text of the library ("??" for an id it lacks).
CString MakeVistrelString(UINT id);

#endif
