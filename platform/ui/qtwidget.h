// The Qt side of a window, for programs that mix windows and Qt widgets (a host that puts a
// window into its own Qt user interface, a test that sends Qt input).
#ifndef QX_UI_QTWIDGET_H
#define QX_UI_QTWIDGET_H

#include "ui/winuser.h"

class QWidget;

// The widget that shows a window made on the UI thread; null for any other window.
QX_EXPORT QWidget* WidgetFromHandle(HWND window);

#endif
