// Helpers for controls that join a dialog's existing controls: a free control id, the windows
// that follow a control among its siblings, and a place in the tab order.
#ifndef QX_UI_DLGITEMS_H
#define QX_UI_DLGITEMS_H

#include "ui/winuser.h"

#include <vector>

// The highest id from `highest` down to 1 that no child of the parent uses; 0 when every one is.
QX_EXPORT UINT FindFreeControlId(HWND parent, UINT highest = 32767);
// Up to `count` windows that follow the window among its siblings, in order.
QX_EXPORT std::vector<HWND> NextSiblings(HWND window, size_t count);
// Moves the window right after `after` in the sibling order, which is the tab order of a dialog.
QX_EXPORT BOOL PlaceAfterInTabOrder(HWND window, HWND after);

#endif
