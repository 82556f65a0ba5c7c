// The stand-in view's window, which routes the notifications and keys of the control windows
// of window-backed objects as the form runtime's view does, and paints the page; and input as a
// user gives it to those windows, dispatched as a message loop dispatches it, so that the
// controls send their own notifications.
#ifndef QX_MODEL_STANDIN_VIEWWINDOW_H
#define QX_MODEL_STANDIN_VIEWWINDOW_H

#include "model/services/runview.h"

#include "ui/wnd.h"

#include <functional>
#include <string>

class CHyperCtrl;

class CStandInViewWindow : public CWnd
{
public:
    // The view whose objects the window routes to (none: nothing is routed).
    IHyperRunView* m_view = nullptr;
    // Paints the page into the client area (none: the window shows white).
    std::function<void(CDC* dc, const CRect& client)> m_paint;

    // A control's notification: outside edit mode and while the view is not busy, the object
    // the control-id map holds for the id runs its action (Execute) under the server's lock.
    // TRUE when the id is the view's: in the map, or in the range control ids are drawn from.
    BOOL ForwardCtrlNotify(UINT id, int code);
    // WM_HSCROLL and WM_VSCROLL of a control: the same for its id, with the scroll code,
    // unless the object hosts a control. TRUE when an action ran.
    BOOL ForwardCtrlScroll(int code, HWND control);
    // Enter: the focused button's object (code 0), else the first default button's. TRUE when
    // an action ran.
    BOOL RouteEnter();
    // Alt+key: the object of the accelerator map gets the focus (an edit selects its text).
    // TRUE when the key is in the map.
    BOOL RouteAccessKey(UINT character);
    // Moves the focus from the window-backed object at index start (of those objects, in list
    // order) by step; -1 starts at the last. The number of window-backed objects.
    int FocusNext(int start, int step);

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// ---- Input as a user gives it

// Dispatches one message as the message loop does: PreTranslateMessage of the windows, then
// TranslateMessage and DispatchMessage.
void DispatchAsLoop(MSG& msg);
// Dispatches what is queued for this thread (sent, posted, input, painting, due timers) as the
// loop does, until nothing is left (at most kMaxPumpedMessages).
constexpr int kMaxPumpedMessages = 10000;
void PumpMessagesAsLoop();
// A left press and release at a point of the window's client area (a double click: press,
// release, double-click press, release). A window that is hidden or disabled gets no mouse
// input: its first shown and enabled ancestor gets it at the same place.
void ClickWindow(HWND window, POINT client, BOOL twice);
// The key names of PressKey: "Enter", "Esc", "Tab", "Shift+Tab", "Space", "Up", "Down", "Left",
// "Right", "Home", "End", "PageUp", "PageDown", "Back", "Delete", one printable character, or
// "Alt+" and a letter or digit.
BOOL IsKeyName(const std::string& name);
// The window gets the focus, then the key goes to the focus window (its press, its character,
// its release). FALSE for a name that is no key.
BOOL PressKey(HWND window, const std::string& name);

#endif
