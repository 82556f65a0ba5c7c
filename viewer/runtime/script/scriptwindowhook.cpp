/*
 * Keeps the process's one window hook in an atomic pointer, stored with release order and read
 * with acquire order.
 */
#include "scriptwindowhook.h"

#include <atomic>

namespace {
std::atomic<IScriptWindowHook*> g_hook{nullptr};
} // namespace

void SetScriptWindowHook(IScriptWindowHook* hook)
{
    g_hook.store(hook, std::memory_order_release);
}

IScriptWindowHook* GetScriptWindowHook()
{
    return g_hook.load(std::memory_order_acquire);
}
