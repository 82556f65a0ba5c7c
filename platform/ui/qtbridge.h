// The widget behind each window made on the UI thread (private to qxui).
//
// Widgets show; windows decide. Every mouse and key event a widget gets becomes an input
// message in the thread's queue, so that it passes through the message loop, PreTranslateMessage,
// IsDialogMessage, accelerators and window procedures (subclassed ones too) exactly as the
// system's code expects. A control's own procedure then acts on the message: most keep their
// state themselves and only show it through their Qt widget; the edit control hands the
// message back to its QLineEdit as a Qt event (Replay), so that Qt does the editing.
#ifndef QX_UI_QTBRIDGE_H
#define QX_UI_QTBRIDGE_H

#include "ui/backend.h"

#include <QEvent>

class QWidget;

namespace qxui {

// The widget of a window on the UI thread, or null.
QWidget* WidgetOf(HWND window);
template <class T> T* WidgetAs(HWND window)
{
    return dynamic_cast<T*>(WidgetOf(window));
}

// A widget over a Qt control's widget (the list view's owner layer) that shows the window's
// surface over what the control draws: each change of the surface repaints it there.
void SetSurfaceLayer(HWND window, QWidget* layer);

// Hands a message to the window's Qt widget as the Qt event it stands for (an edit control's
// default handling of keys, characters and mouse input). FALSE when there is no such event.
bool ReplayToWidget(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The MK_* flags of Qt's mouse buttons and keyboard modifiers.
WPARAM MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// Qt key and modifier codes for a virtual key, and back.
int QtKeyFromVirtualKey(WPARAM vk);
WPARAM VirtualKeyFromQtKey(int key);

// Destroys a window whose own events are over (a modal dialog whose loop returned) and deletes
// its widget, its children's with it, at once instead of when Qt is back in its loop: a program
// that shows one box after another without going back there (a script's loop of message boxes)
// would otherwise keep the widgets of every one.
void DestroyEndedWindow(HWND window);

// Deletes the widgets of destroyed windows that Qt still holds for later (the widget may be in
// one of its own events when its window goes). Called by the thread's message retrieval when no
// window procedure is running; nothing goes while a window's widget is handling a Qt event
// (CWidgetEventScope), and a widget released inside a Qt event still under way waits for Qt.
void DeleteReleasedWidgets();

// Held while a window's widget, or a filter of ours on it, handles a Qt event: what that event
// calls (a drop's handler that shows a box) may retrieve messages with no window procedure
// running, and must not have the widget deleted under the event.
class CWidgetEventScope
{
public:
    CWidgetEventScope();
    ~CWidgetEventScope();
    CWidgetEventScope(const CWidgetEventScope&) = delete;
    CWidgetEventScope& operator=(const CWidgetEventScope&) = delete;
};

// Installs the widget factory (done once when the first window is made).
void InstallQtBackend();

// Registers the built-in control classes (done once when the first window is made).
void RegisterControlClasses();

} // namespace qxui

#endif
