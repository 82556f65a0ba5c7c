// The tooltip control each UI thread shares among the windows that give themselves tooltips
// (CWnd::EnableToolTips), and the flags the framework adds to the tools it finds.
#ifndef QX_UI_TOOLTIPS_H
#define QX_UI_TOOLTIPS_H

#include "ui/commctrl.h"
#include "ui/wnd.h"

// The framework's own marks on a tool found by OnToolHitTest (the two highest bits).
#define TTF_NOTBUTTON 0x80000000u
#define TTF_ALWAYSTIP 0x40000000u

// The thread's tooltip control, made on first use; null when it cannot be made.
QX_EXPORT HWND GetThreadToolTip();

// What a mouse move over a window with tooltips does: asks the window for its tool at the point
// (client coordinates), changes the tool shown when it changed, and relays the move. Windows
// with tooltips enabled get this from their mouse moves; a test may call it directly.
QX_EXPORT void RelayToolTipMove(CWnd* window, POINT point);

#endif
