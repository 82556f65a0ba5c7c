// The telephony queues of threads: where a line application's callbacks wait for the thread
// that owns it. Private to the layer.
#ifndef QX_TELEPHONY_THREADQUEUE_H
#define QX_TELEPHONY_THREADQUEUE_H

#include "telephony/tapi.h"

namespace qxtapi {

/* Queues a message for a thread (its queue is made on first use). */
void PostToThread(DWORD threadId, const TAPITHREADMSG& msg);
/* Whether the application is still there: a message of an ended one is dropped. */
bool ApplicationAlive(HLINEAPP app, LINECALLBACK& callback);

} // namespace qxtapi

#endif
