// The UI thread and what the framework hooks into Qt's driving of its queue (private to qxui).
#ifndef QX_UI_PUMPHOOKS_H
#define QX_UI_PUMPHOOKS_H

#include "ui/uicore.h"

namespace qxui {

// When Qt's own loop drives the UI thread, each message goes through preTranslate first (the
// framework's PreTranslateMessage; TRUE: handled), and onIdle runs when the queue is empty
// (the framework's OnIdle; TRUE: call again).
struct SPumpHooks
{
    BOOL (*preTranslate)(MSG* msg) = nullptr;
    BOOL (*onIdle)(LONG count) = nullptr;
};
void SetPumpHooks(const SPumpHooks& hooks);

// The calling thread is the one Qt's application object lives on.
bool IsUiThread();
// Lets Qt's loop drive the queue when it belongs to the UI thread.
void BindQueueToQt(const std::shared_ptr<CThreadQueue>& queue);
// The UI thread's id once its queue exists; 0 before.
DWORD UiThreadId();

} // namespace qxui

#endif
