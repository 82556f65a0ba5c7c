// Keyboard focus, activation and mouse capture (one of each per thread, as in Win32, where
// they belong to the thread's input queue), the keyboard state and the cursor position.
#include "ui/backend.h"
#include "ui/controls/controlstate.h"
#include "ui/uicore.h"

#include "base/lasterror.h"
#include "kernel/sync.h"

#include <atomic>
#include <cstring>

using namespace qxui;

namespace {

std::mutex g_cursorPosLock;
POINT g_cursorPos{};

} // namespace

namespace qxui {

void SetCursorPosition(POINT point)
{
    std::lock_guard<std::mutex> guard(g_cursorPosLock);
    g_cursorPos = point;
}

} // namespace qxui

extern "C" {

HWND GetFocus(void)
{
    return CurrentQueue()->m_focus;
}

HWND SetFocus(HWND handle)
{
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    WindowPtr window;
    if (handle) {
        window = CheckWindow(handle);
        if (!window)
            return nullptr;
        if (window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        HWND top = GetAncestor(handle, GA_ROOT);
        if (top && queue->m_active != top && !window->messageOnly) {
            WindowPtr topWindow = LookupWindow(top);
            // Activating may move the focus itself (a dialog restores its control); ours wins.
            if (topWindow && !(topWindow->style & WS_CHILD))
                SetActiveWindow(top);
        }
    }
    HWND old = queue->m_focus;
    if (old == handle)
        return old;
    // The focus has moved before the old window hears of it, as in Win32: one that moves it again
    // from its WM_KILLFOCUS (a parent told by its control) finds it moved, not the old window to be
    // told again without end; the new window hears WM_SETFOCUS only while it still holds it.
    queue->m_focus = handle;
    if (old) {
        if (WindowPtr previous = LookupWindow(old))
            CallWindowProcedure(previous, WM_KILLFOCUS, WPARAM(handle), 0);
    }
    if (!window || queue->m_focus != handle || !IsWindow(handle))
        return old;
    if (window->backend)
        window->backend->SyncFocus();
    CallWindowProcedure(window, WM_SETFOCUS, WPARAM(old), 0);
    if (handle && IsWindow(handle) && queue->m_focus == handle)
        DefaultButtonFollowsFocus(handle);
    return old;
}

HWND GetActiveWindow(void)
{
    return CurrentQueue()->m_active;
}

HWND SetActiveWindow(HWND handle)
{
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    WindowPtr window;
    if (handle) {
        window = CheckWindow(handle);
        if (!window)
            return nullptr;
        if (window->threadId != GetCurrentThreadId() || (window->style & WS_CHILD)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    HWND old = queue->m_active;
    if (old == handle)
        return old;
    if (old) {
        if (WindowPtr previous = LookupWindow(old))
            CallWindowProcedure(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(handle));
    }
    queue->m_active = handle;
    if (!window) {
        if (queue->m_focus)
            SetFocus(nullptr);
        return old;
    }
    if (window->backend)
        window->backend->SyncFocus();
    CallWindowProcedure(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), LPARAM(old));
    return old;
}

HWND GetForegroundWindow(void)
{
    return CurrentQueue()->m_active;
}

BOOL SetForegroundWindow(HWND handle)
{
    return SetActiveWindow(handle) != nullptr || GetActiveWindow() == handle;
}

HWND GetCapture(void)
{
    return CurrentQueue()->m_capture;
}

HWND SetCapture(HWND handle)
{
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    WindowPtr window = CheckWindow(handle);
    if (!window || window->threadId != GetCurrentThreadId())
        return nullptr;
    HWND old = queue->m_capture;
    queue->m_capture = handle;
    if (old && old != handle) {
        if (WindowPtr previous = LookupWindow(old))
            CallWindowProcedure(previous, WM_CAPTURECHANGED, 0, LPARAM(handle));
    }
    return old;
}

BOOL ReleaseCapture(void)
{
    std::shared_ptr<CThreadQueue> queue = CurrentQueue();
    HWND old = queue->m_capture;
    queue->m_capture = nullptr;
    if (old) {
        if (WindowPtr previous = LookupWindow(old))
            CallWindowProcedure(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    BYTE state = CurrentQueue()->m_keyState[virtualKey & 0xFF];
    return SHORT((state & 0x80 ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    BYTE state = CurrentQueue()->m_keyState[virtualKey & 0xFF];
    return SHORT(state & 0x80 ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* state)
{
    if (!state)
        return FALSE;
    std::memcpy(state, CurrentQueue()->m_keyState, 256);
    return TRUE;
}

BOOL SetKeyboardState(const BYTE* state)
{
    if (!state)
        return FALSE;
    std::memcpy(CurrentQueue()->m_keyState, state, 256);
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    std::lock_guard<std::mutex> guard(g_cursorPosLock);
    *point = g_cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    SetCursorPosition(POINT{x, y});
    return TRUE;
}

} // extern "C"
