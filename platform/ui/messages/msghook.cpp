// Message hooks of a thread and the framework's use-counted filter hook.
#include "ui/winhook.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "kernel/sync.h"
#include "ui/winthread.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct SHook
{
    // Value handed back to callers as the HHOOK; it is never 0, so a valid hook handle is never
    // null.
    uintptr_t id = 0;
    DWORD threadId = 0;
    HOOKPROC proc = nullptr;
    // Set by UnhookWindowsHookEx under g_hookLock just before the record leaves its chain; a
    // record that a running hook procedure still holds through a shared_ptr keeps existing after
    // that.
    bool removed = false;
};

std::mutex g_hookLock;
// Ids only grow and are assigned under g_hookLock, so a higher id always means a later install on
// the same thread; NextHook relies on that order when its hook is no longer in the chain.
uintptr_t g_nextId = 1;
// Per thread, oldest first.
std::map<DWORD, std::vector<std::shared_ptr<SHook>>> g_threadHooks;

// Linear search over every thread's chain; the caller must hold g_hookLock.
std::shared_ptr<SHook> FindHook(HHOOK hook)
{
    const uintptr_t id = reinterpret_cast<uintptr_t>(hook);
    for (auto& [thread, chain] : g_threadHooks)
        for (auto& entry : chain)
            if (entry->id == id)
                return entry;
    return nullptr;
}

// The live hook installed on the same thread before `after` (newest first walk), or null.
std::shared_ptr<SHook> NextHook(const SHook* after)
{
    auto it = g_threadHooks.find(after->threadId);
    if (it == g_threadHooks.end())
        return nullptr;
    // The chain is oldest first, so stepping toward begin() walks from newer to older hooks.
    // Example: ids 3, 5, 8 with after = 8 returns 5; after = 3 returns null.
    const auto& chain = it->second;
    auto at = std::find_if(chain.begin(), chain.end(), [&](const auto& h) { return h.get() == after; });
    // Because ids follow install order, the last remaining entry with a lower id is the hook that
    // was installed just before. Example: chain 3, 8 and after = 5 (already unhooked) returns 3.
    if (at == chain.end()) {
        // Removed meanwhile: its place is between the hooks of lower and higher ids.
        for (auto back = chain.rbegin(); back != chain.rend(); ++back)
            if ((*back)->id < after->id && !(*back)->removed)
                return *back;
        return nullptr;
    }
    while (at != chain.begin()) {
        --at;
        if (!(*at)->removed)
            return *at;
    }
    return nullptr;
}

LRESULT CallHook(const std::shared_ptr<SHook>& hook, int code, WPARAM wParam, LPARAM lParam)
{
    // A null next hook ends the chain with 0.
    return hook ? hook->proc(code, wParam, lParam) : 0;
}

} // namespace

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    // Only thread-local WH_GETMESSAGE hooks exist here; global hooks (thread 0) and other hook
    // kinds fail with ERROR_INVALID_PARAMETER.
    if (idHook != WH_GETMESSAGE || !proc || threadId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto hook = std::make_shared<SHook>();
    hook->threadId = threadId;
    hook->proc = proc;
    std::lock_guard<std::mutex> guard(g_hookLock);
    // The id is taken under the same lock as the push_back, so ids and chain order always agree.
    hook->id = g_nextId++;
    // Appending keeps the newest hook at back(), which is the one CallMessageHooks calls first.
    g_threadHooks[threadId].push_back(hook);
    return reinterpret_cast<HHOOK>(hook->id);
}

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId)
{
    return SetWindowsHookExA(idHook, proc, module, threadId);
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    std::shared_ptr<SHook> found = FindHook(hook);
    if (!found) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    found->removed = true;
    auto& chain = g_threadHooks[found->threadId];
    // std::erase compares the shared_ptr values, so only this record goes, even if another
    // thread's chain is searched by the same id.
    std::erase(chain, found);
    // Empty thread entries are dropped so that CallMessageHooks finds nothing for that thread.
    if (chain.empty())
        g_threadHooks.erase(found->threadId);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<SHook> next;
    {
        // The successor is found under the lock, but the call below runs without it: a hook
        // procedure may install or remove hooks, and locking the non-recursive std::mutex again on
        // the same thread would deadlock.
        std::lock_guard<std::mutex> guard(g_hookLock);
        std::shared_ptr<SHook> current = FindHook(hook);
        if (current)
            next = NextHook(current.get());
    }
    return CallHook(next, code, wParam, lParam);
}

namespace qxui {

void CallMessageHooks(MSG* msg, UINT removeFlags)
{
    // Only the newest hook is called here; each procedure reaches the older ones by calling
    // CallNextHookEx itself. wParam is PM_REMOVE when the message was taken out of the queue, else
    // 0.
    std::shared_ptr<SHook> newest;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        auto it = g_threadHooks.find(GetCurrentThreadId());
        if (it == g_threadHooks.end() || it->second.empty())
            return;
        newest = it->second.back();
    }
    CallHook(newest, HC_ACTION, WPARAM(removeFlags & PM_REMOVE), reinterpret_cast<LPARAM>(msg));
}

} // namespace qxui

// ---- CThreadMessageHook --------------------------------------------------------------------

namespace {

struct SFilterHook
{
    HHOOK hook = nullptr;
    int uses = 0;
    // Set only by the Acquire that installs the hook; later Acquires on the thread keep the first
    // filter and only add a use.
    CThreadMessageHook::Filter filter = nullptr;
};

std::mutex g_filterLock;
std::map<DWORD, SFilterHook> g_filterHooks;

LRESULT FilterHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK self = nullptr;
    // Handle and filter are read under g_filterLock and the lock is dropped before the filter and
    // CallNextHookEx run, so neither runs with it held.
    CThreadMessageHook::Filter filter = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_filterLock);
        auto it = g_filterHooks.find(GetCurrentThreadId());
        if (it != g_filterHooks.end()) {
            self = it->second.hook;
            filter = it->second.filter;
        }
    }
    auto* msg = reinterpret_cast<MSG*>(lParam);
    // Only messages actually removed are filtered, so a message peeked and later removed goes
    // through the filter once; a message already turned into WM_NULL is passed on untouched.
    if (code >= 0 && wParam == PM_REMOVE && msg && msg->message != WM_NULL) {
        const BOOL handled = filter ? filter(msg) : AfxPreTranslateMessage(msg);
        if (handled) {
            // A handled message becomes WM_NULL with zero parameters, so the caller's loop sees an
            // empty message instead of dispatching it.
            msg->message = WM_NULL;
            msg->wParam = 0;
            msg->lParam = 0;
        }
    }
    // The rest of the chain still runs whether or not the message was handled.
    return CallNextHookEx(self, code, wParam, lParam);
}

} // namespace

BOOL CThreadMessageHook::Acquire(Filter filter)
{
    const DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(g_filterLock);
    SFilterHook& entry = g_filterHooks[thread];
    if (!entry.hook) {
        // g_filterLock is held while SetWindowsHookExA takes g_hookLock; Release takes them in the
        // same order.
        entry.hook = SetWindowsHookExA(WH_GETMESSAGE, FilterHookProc, nullptr, thread);
        if (!entry.hook) {
            // operator[] created the entry; erasing it keeps a failed Acquire from leaving an
            // entry with no hook and zero uses.
            g_filterHooks.erase(thread);
            return FALSE;
        }
        entry.filter = filter;
    }
    ++entry.uses;
    return TRUE;
}

void CThreadMessageHook::Release()
{
    std::lock_guard<std::mutex> guard(g_filterLock);
    auto it = g_filterHooks.find(GetCurrentThreadId());
    if (it == g_filterHooks.end())
        return;
    // The hook goes only when the last use is released; a Release on a thread without an entry
    // does nothing.
    if (--it->second.uses == 0) {
        UnhookWindowsHookEx(it->second.hook);
        g_filterHooks.erase(it);
    }
}

int CThreadMessageHook::UseCount()
{
    std::lock_guard<std::mutex> guard(g_filterLock);
    auto it = g_filterHooks.find(GetCurrentThreadId());
    return it == g_filterHooks.end() ? 0 : it->second.uses;
}
