// Message hooks: a thread's WH_GETMESSAGE hooks see each message its loops take off the queue
// (GetMessage, and PeekMessage with or without PM_REMOVE, in every loop: the thread's, modal
// ones, Qt's driving of the UI thread) before the loop handles it, and may change it. Hooks
// belong to one thread; the newest is called first and passes the message on with
// CallNextHookEx.
//
// CThreadMessageHook is the framework's use of it for hosted controls: a container's loop
// (a page's, say) does not know the framework's PreTranslateMessage, so a control installs a
// hook that offers each message to it, and neutralises (WM_NULL, no parameters) a message it
// handled. Several controls on one thread share one hook, counted.
#ifndef QX_UI_WINHOOK_H
#define QX_UI_WINHOOK_H

#include "ui/winuser.h"

#define WH_GETMESSAGE 3
#define HC_ACTION 0

typedef struct HHOOK__* HHOOK;
// WH_GETMESSAGE: code HC_ACTION (a negative code must only be passed on), wParam PM_REMOVE or
// PM_NOREMOVE, lParam the MSG*, which the hook may change.
typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

// Installs a hook for the thread threadId (0 is refused: no hook spans threads here); only
// WH_GETMESSAGE exists. Null with the last error set on failure.
QX_EXPORT HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
QX_EXPORT HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
// Removes a hook (also from inside a hook procedure); FALSE for an unknown one.
QX_EXPORT BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the hook installed before hook on the same thread; 0 at the end of the chain.
QX_EXPORT LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

#ifdef __cplusplus

// The calling thread's message filter hook for hosted controls.
class QX_EXPORT CThreadMessageHook
{
public:
    // What a message is offered to; TRUE: handled, the message is neutralised.
    using Filter = BOOL (*)(MSG* msg);

    // Counts one user on the calling thread; the first installs the hook with filter (null:
    // the thread's PreTranslateMessage, AfxPreTranslateMessage). FALSE when it cannot be
    // installed (nothing counted).
    static BOOL Acquire(Filter filter = nullptr);
    // Counts one user less; the last removes the hook. A release without an acquire is ignored.
    static void Release();
    // The users on the calling thread.
    static int UseCount();
};

namespace qxui {
// The window layer's loops call this with each message they take (private to qxui).
void CallMessageHooks(MSG* msg, UINT removeFlags);
} // namespace qxui

#endif

#endif
