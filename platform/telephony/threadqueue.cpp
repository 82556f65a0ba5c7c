/*
 * Keeps one message queue per thread id, all guarded by the single mutex g_queuesLock.
 * PostToThread appends and wakes a waiter. TapiGetThreadMessage blocks the calling thread until
 * its own queue holds a message. TapiDispatchThreadMessage hands a message to its line
 * application's callback, but only while ApplicationAlive finds that application.
 * TapiPostThreadQuit queues the message that ends a thread's loop and removes its queue.
 */
#include "threadqueue.h"

#include "kernel/sync.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace qxtapi {

namespace {

struct CThreadQueue
{
    std::deque<TAPITHREADMSG> messages;
    std::condition_variable ready;
};

std::mutex g_queuesLock;
std::map<DWORD, std::shared_ptr<CThreadQueue>>& Queues()
{
    static auto* queues = new std::map<DWORD, std::shared_ptr<CThreadQueue>>; // outlives every thread
    return *queues;
}

std::shared_ptr<CThreadQueue> QueueOf(DWORD threadId)
{
    // operator[] inserts an empty entry for an unseen id, so callers must hold g_queuesLock. A
    // queue made by a post stays until its thread takes a quit.
    auto& queue = Queues()[threadId];
    if (!queue)
        queue = std::make_shared<CThreadQueue>();
    return queue;
}

} // namespace

void PostToThread(DWORD threadId, const TAPITHREADMSG& msg)
{
    std::lock_guard<std::mutex> guard(g_queuesLock);
    auto queue = QueueOf(threadId);
    queue->messages.push_back(msg);
    queue->ready.notify_one();
}

} // namespace qxtapi

using namespace qxtapi;

extern "C" {

BOOL TapiGetThreadMessage(LPTAPITHREADMSG lpMsg)
{
    if (!lpMsg)
        return FALSE;
    const DWORD self = GetCurrentThreadId();
    std::unique_lock<std::mutex> guard(g_queuesLock);
    auto queue = QueueOf(self);
    // The wait releases g_queuesLock while blocked. The local shared_ptr keeps this queue alive
    // even if its map entry is replaced.
    queue->ready.wait(guard, [&] { return !queue->messages.empty(); });
    *lpMsg = queue->messages.front();
    queue->messages.pop_front();
    if (lpMsg->dwQuit) {
        // The thread's loop ends here; whatever else was queued for it goes with the queue.
        Queues().erase(self);
        return FALSE;
    }
    return TRUE;
}

void TapiDispatchThreadMessage(const TAPITHREADMSG* lpMsg)
{
    if (!lpMsg || lpMsg->dwQuit)
        return;
    LINECALLBACK callback = nullptr;
    // The callback is called with no lock of this file held.
    if (!ApplicationAlive(lpMsg->hLineApp, callback) || !callback)
        return;
    callback(lpMsg->hDevice, lpMsg->dwMessage, lpMsg->dwCallbackInstance, lpMsg->dwParam1, lpMsg->dwParam2,
             lpMsg->dwParam3);
}

BOOL TapiPostThreadQuit(DWORD dwThreadId, DWORD dwExitCode)
{
    // Zero is refused as a thread id, and nothing is queued for it.
    if (dwThreadId == 0)
        return FALSE;
    TAPITHREADMSG msg{};
    msg.dwQuit = 1;
    msg.dwExitCode = dwExitCode;
    PostToThread(dwThreadId, msg);
    return TRUE;
}
}
